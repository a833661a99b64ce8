// lexhost: the stand-in host of the module library.
//
//   lexhost [--library FILE]                          the host window with the module's menu
//   lexhost [--library FILE] check NUMBER DATE [NUMBER DATE ...]
//                                                     S_OK, S_FALSE or E_FAIL, then the list,
//                                                     for each pair in turn (one module start)
//   lexhost [--library FILE] show NUMBER DATE [FIND]  asks the module to show a document
//   lexhost [--library FILE] search                   runs the menu command Сервис -> Лексория
//   lexhost --help                                    the usage, before Qt starts
//
// The library is FILE, else $VLTDLEX_LIBRARY, else libvltdlex.so beside this program. Dates are
// "dd.mm.yyyy". Output is UTF-8; exit status 0 on success, 1 on failure, 2 on bad usage.
// The host window honours LEX_SHOTS and LEX_SHOTS_RUN (ui/widgets/shots.h), the module's
// windows included. So do the commands, which have no window of their own: every window the
// module shows is grabbed and every box answered from the start, and the steps run from the
// first module window that waits for a person (a dialog other than the boxes and the
// start-up check, which closes by itself); at their end that window is closed as Escape
// would close it, so that the command returns.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>

#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "tools/lexhost/hostcore.h"
#include "tools/lexhost/hostwindow.h"
#include "ui/widgets/messagebox.h"
#include "ui/widgets/shots.h"

namespace {

// The usage line and the help, printed by --help and (the line) by every usage error.
constexpr const char* kUsage =
    "usage: lexhost [--library FILE] [check NUMBER DATE [NUMBER DATE ...] | show NUMBER DATE [FIND] | search]";
constexpr const char* kHelp =
    "\n"
    "The stand-in host program of the module library. Without a command it shows the host\n"
    "window with the module's menu (Сервис -> Лексория).\n"
    "\n"
    "  check NUMBER DATE ...   asks the module about each document in turn (one module start):\n"
    "                          S_OK, S_FALSE or E_FAIL, then the list\n"
    "  show NUMBER DATE [FIND] asks the module to show a document\n"
    "  search                  runs the menu command Сервис -> Лексория\n"
    "  --library FILE          the module library (else $VLTDLEX_LIBRARY, else libvltdlex.so\n"
    "                          beside this program)\n"
    "  --help                  this text\n"
    "\n"
    "DATE is dd.mm.yyyy. Environment: VLTDLEX_LIBRARY, VLTDLEX_REGISTRY (the registry file),\n"
    "LEXHOST_CONFIG (the host's settings file), LEX_SHOTS and LEX_SHOTS_RUN (pictures and steps).\n"
    "Exit status: 0 on success, 1 on failure, 2 on bad usage.\n";

int usage() {
  std::fprintf(stderr, "%s\n", kUsage);
  return 2;
}

bool isHelp(const char* arg) { return std::string_view(arg) == "--help" || std::string_view(arg) == "-h"; }

bool parseDate(const std::string& text, double& date) {
  const auto parsed = lex::parseDate(text);
  if (!parsed) return false;
  date = *parsed;
  return true;
}

// Releases the module; a library that refuses to unload is reported.
int finish(lexhost::ModuleHost& host, int status) {
  if (!host.Shutdown()) {
    std::fprintf(stderr, "lexhost: the module library still has live objects and stays loaded\n");
    return status ? status : 1;
  }
  return status;
}

// Starts the steps of LEX_SHOTS_RUN once the module shows a window that waits for a person.
class StepStarter : public QObject {
 public:
  explicit StepStarter(lex::ui::Shots& shots) : shots_(shots) { qApp->installEventFilter(this); }
  ~StepStarter() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!started_ && event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->isWindow() && qobject_cast<QDialog*>(widget) && !qobject_cast<QMessageBox*>(widget) &&
          widget->objectName() != QLatin1String("fmDBProgress")) {
        started_ = true;
        shots_.Start();
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  lex::ui::Shots& shots_;  // the pictures and steps of the command
  bool started_ = false;   // the steps have been started
};

}  // namespace

int main(int argc, char** argv) {
  // Help before Qt starts: it needs no display and loads no library.
  if ((argc == 2 && isHelp(argv[1])) || (argc == 4 && std::string_view(argv[1]) == "--library" && isHelp(argv[3]))) {
    std::printf("%s\n%s", kUsage, kHelp);
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("lexhost"));
  QApplication::setApplicationDisplayName(QStringLiteral("Тарвис"));
  // The workstation speaks Russian, Qt's own texts included (when their translations exist).
  lex::ui::installQtTranslations();

  std::vector<std::string> args(argv + 1, argv + argc);
  std::filesystem::path library;
  if (args.size() >= 2 && args[0] == "--library") {
    library = args[1];
    args.erase(args.begin(), args.begin() + 2);
  } else if (const char* env = std::getenv("VLTDLEX_LIBRARY"); env && *env) {
    library = env;
  } else {
    library = lexhost::DefaultLibrary();
  }
  const std::string command = args.empty() ? std::string() : args[0];
  double date = 0;
  std::vector<double> checkDates;
  if (command == "check") {
    if (args.size() < 3 || args.size() % 2 == 0) return usage();
    for (size_t k = 2; k < args.size(); k += 2)
      if (!parseDate(args[k], checkDates.emplace_back())) return usage();
  }
  if (command == "show" && (args.size() < 3 || args.size() > 4 || !parseDate(args[2], date))) return usage();
  if (command == "search" && args.size() != 1) return usage();
  if (!command.empty() && command != "check" && command != "show" && command != "search") return usage();

  lexhost::ModuleHost host(library, lexhost::DefaultConfigFile());
  try {
    if (command.empty()) {
      int status = 0;
      {
        lexhost::HostWindow window(host);
        window.Attach();
        host.Start();
        window.RebuildMenu();
        window.show();
        // LEX_SHOTS: pictures of the host window and of every window the module shows in it.
        const std::unique_ptr<lex::ui::Shots> shots = lex::ui::Shots::FromEnvironment(window);
        if (shots) shots->Start();
        status = app.exec();
      }
      return finish(host, status);
    }
    // The commands' stand-in for a host window: Shots closes it after the last step.
    QWidget commandWindow;
    commandWindow.setObjectName(QStringLiteral("lexhost"));
    const std::unique_ptr<lex::ui::Shots> shots = lex::ui::Shots::FromEnvironment(commandWindow);
    const std::unique_ptr<StepStarter> starter = shots ? std::make_unique<StepStarter>(*shots) : nullptr;
    host.Start();
    if (command == "check") {
      for (size_t k = 0; k < checkDates.size(); ++k) {
        const lexhost::ModuleHost::CheckResult result = host.Check(args[1 + 2 * k], checkDates[k]);
        std::printf("%s\n", lexhost::HResultName(result.code).c_str());
        for (const std::string& entry : result.entries) std::printf("%s\n", entry.c_str());
      }
      return finish(host, 0);
    }
    if (command == "show") {
      const HRESULT hr = host.Show(args[1], date, args.size() == 4 ? args[3] : std::string());
      if (hr != S_OK) std::fprintf(stderr, "lexhost: ShowDocument: %s\n", lexhost::HResultName(hr).c_str());
      return finish(host, hr == S_OK ? 0 : 1);
    }
    const HRESULT hr = host.Execute({"Сервис", "Лексория"});
    if (hr != S_OK) std::fprintf(stderr, "lexhost: the menu command: %s\n", lexhost::HResultName(hr).c_str());
    return finish(host, hr == S_OK ? 0 : 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lexhost: %s\n", e.what());
    return finish(host, 1);
  }
}
