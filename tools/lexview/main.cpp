// lexview: a stand-alone reader of a database folder, one document in a window with the viewer.
//
//   lexview DIR ID [--tab NAME]                     show the document (Ctrl+F finds, F3 and
//                                                   Shift+F3 step through the matches)
//   lexview DIR ID [--tab NAME] [--font-size N] [--size WxH] [--find TEXT] [--line N]
//           --png FILE                              render the same window into a PNG and exit
//   lexview DIR ID --main [--find TEXT] [--png FILE]  the module's main window with the
//                                                   document, as a reader without a host
//   lexview [DIR]                                   the main window with the search form, on
//                                                   DIR or the folder the registry names (how
//                                                   the desktop entry starts it)
//   lexview --help                                  the usage, before Qt starts
//
// NAME is a view name ("Текст", "Справка", "Ссылки"). With --png the program runs on Qt's
// offscreen platform unless QT_QPA_PLATFORM names another. Progress of the database load and
// messages go to stderr in the PNG mode; exit status 0 on success, 1 with a one-line message
// on failure, 2 on a usage error. LEX_SHOTS and LEX_SHOTS_RUN (ui/widgets/shots.h) grab the
// window and what the steps open; without a display they run offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/datamodule.h"
#include "database/progress.h"
#include "database/reporting.h"
#include "mainwindow/widgets/mainwindow.h"
#include "module/windows.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "settings/core/registrylayout.h"
#include "ui/widgets/messagebox.h"
#include "ui/widgets/shots.h"
#include "viewer/widgets/finddialog.h"
#include "viewer/widgets/sview.h"

namespace {

using namespace lex;

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Arguments {
  std::filesystem::path dir;
  int32_t id = 0;
  std::string tab;  // Windows-1251; empty: the text view
  std::optional<int32_t> fontSize;
  int width = 900, height = 640;
  std::optional<std::string> find;  // Windows-1251
  std::optional<int32_t> line;
  std::optional<std::string> png;
  bool main = false;  // the module's main window instead of the bare viewer
  bool search = false;  // no ID: the main window opens the search form
  bool help = false;  // --help: the text below, nothing opened
};

// The usage line and the help, printed by --help and (the line) by every usage error.
constexpr const char* kUsage =
    "usage: lexview DIR ID [--tab NAME] [--font-size N] [--size WxH] [--find TEXT] [--line N] [--png FILE] [--main]\n"
    "       lexview [DIR]";
constexpr const char* kHelp =
    "\n"
    "A stand-alone reader of a database folder: shows document ID of DIR in the viewer window\n"
    "(links, labels, card, reference list; Ctrl+F finds, F3 and Shift+F3 step through the\n"
    "matches).\n"
    "\n"
    "Without ID it opens the module's main window with the search form, on DIR or, without\n"
    "DIR, on the database folder the registry names (VLTDLEX_REGISTRY chooses the registry\n"
    "file); cancelling the form ends the program.\n"
    "\n"
    "  --tab NAME        open the view NAME (\"Текст\", \"Справка\", \"Ссылки\")\n"
    "  --main            the module's main window with the document, as a reader without a host\n"
    "  --png FILE        render the window offscreen into a PNG and exit\n"
    "  --font-size N     font size of the text, 1 to 200 (with --png)\n"
    "  --size WxH        window size, 50x50 to 10000x10000 (with --png)\n"
    "  --find TEXT       find TEXT in the document\n"
    "  --line N          scroll to line N (with --png)\n"
    "  --help            this text\n"
    "\n"
    "Environment: LEX_SHOTS=DIR grabs every window, dialog, menu and box into DIR with its\n"
    "widget tree as JSON; LEX_SHOTS_RUN runs steps in it. QT_QPA_PLATFORM chooses the platform.\n"
    "Exit status: 0 on success, 1 with a one-line message on failure, 2 on a usage error.\n";

int32_t number(const std::string& text, const char* what) {
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
    throw UsageError(std::string("not a number for ") + what + ": " + text);
  return value;
}

Arguments parse(int argc, char** argv) {
  Arguments a;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--tab") {
      a.tab = utf8ToCp1251(value());
    } else if (arg == "--font-size") {
      a.fontSize = number(value(), "--font-size");
      if (*a.fontSize < 1 || *a.fontSize > 200) throw UsageError("--font-size must be 1..200");
    } else if (arg == "--size") {
      const std::string size = value();
      const size_t x = size.find('x');
      if (x == std::string::npos) throw UsageError("--size takes WxH");
      a.width = number(size.substr(0, x), "--size");
      a.height = number(size.substr(x + 1), "--size");
      if (a.width < 50 || a.height < 50 || a.width > 10000 || a.height > 10000)
        throw UsageError("--size must lie between 50x50 and 10000x10000");
    } else if (arg == "--find") {
      a.find = utf8ToCp1251(value());
    } else if (arg == "--line") {
      a.line = number(value(), "--line");
    } else if (arg == "--png") {
      a.png = value();
    } else if (arg == "--main") {
      a.main = true;
    } else if (arg == "--help" || arg == "-h") {
      a.help = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      throw UsageError("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (a.help) return a;
  if (positional.size() > 2) throw UsageError(kUsage);
  if (!positional.empty()) a.dir = positional[0];
  if (positional.size() == 2) {
    a.id = number(positional[1], "ID");
    return a;
  }
  // No document: the reader starts where a person starts, at the search form.
  if (a.png || !a.tab.empty() || a.find || a.line) throw UsageError(kUsage);
  a.main = a.search = true;
  return a;
}

// The database load's stages on stderr.
class StderrProgress : public DbProgress {
 public:
  void SetStage(std::string_view title) override { std::fprintf(stderr, "%s\n", cp1251ToUtf8(title).c_str()); }
  void SetLabel(int, std::string_view) override {}
  void ShowGaugePanel(bool) override {}
  void SetGauge(int) override {}
  // The load's boxes are the window's, grabbed and answered by the steps like any other.
  Notices& notices() override { return boxes_; }

 private:
  ui::BoxNotices boxes_;  // the program's message function
};

// Starts the steps once a modal window (the search form) is up and runs its loop, so that they
// meet it and it is grabbed before the first step acts, however long it took to come up.
void startStepsInModal(ui::Shots& shots) {
  QTimer::singleShot(10, &shots, [&shots] {
    if (QApplication::activeModalWidget()) shots.Start();
    else startStepsInModal(shots);
  });
}

// The module's main window: the document opened as a found one (recorded in the history),
// the whole menu and tool bar at hand.
int runMain(const Arguments& args, QApplication& app) {
  InstallModuleWindows();
  TfmMain window;
  TSView& view = window.Viewer();
  // The pictures and steps start before the load: a warning the load shows (a dictionary
  // update that cannot be installed) is grabbed and answered by the steps like any window.
  const std::unique_ptr<ui::Shots> shots = args.png ? nullptr : ui::Shots::FromEnvironment(window, [&](int32_t id) {
    // As a followed link: recorded in the history, shown on the document page.
    if (!view.OpenDocument(id, true, DocumentModel::TextView())) return false;
    window.ShowPage(kDocumentPage);
    return true;
  });
  // With the search form the steps start once the form is up, so that they meet it.
  if (shots && !args.search) shots->Start();

  StderrProgress progress;
  view.Db().DatabasePath = args.dir;
  const std::string failure = LoadDatabase(view.Db(), progress);
  if (!failure.empty()) throw std::runtime_error("the database could not be loaded: " + cp1251ToUtf8(failure));
  if (args.search) {
    if (args.fontSize) view.SetFontSize(*args.fontSize);
    window.show();
    // Inside the event loop: a cancelled form closes the window, which then ends the loop.
    QTimer::singleShot(0, &window, [&window, &shots] {
      if (shots) startStepsInModal(*shots);
      window.FindDocExecute();
    });
    return app.exec();
  }
  if (!view.Db().FindDocumentRow(args.id))
    throw std::runtime_error("no document " + std::to_string(args.id) + " in the database");
  if (args.fontSize) view.SetFontSize(*args.fontSize);
  window.show();
  window.OpenFoundDocument(args.id);
  if (args.find && !view.FindText(0, *args.find, window.MatchCount, true, false))
    std::fprintf(stderr, "not found: %s\n", cp1251ToUtf8(*args.find).c_str());
  window.MatchIndex = 0;
  window.UpdateSearchButtonsVisibility();
  if (args.png) {
    // The page comes up on the window's timer.
    QElapsedTimer waited;
    waited.start();
    while (window.CurrentPageKind() != kDocumentPage && waited.elapsed() < 5000)
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (window.CurrentPageKind() != kDocumentPage) throw std::runtime_error("the document page did not come up");
    QApplication::processEvents();
    if (!window.grab().save(QString::fromStdString(*args.png), "PNG"))
      throw std::runtime_error("cannot write " + *args.png);
    return 0;
  }
  return app.exec();
}

int run(Arguments args, QApplication& app) {
  if (args.dir.empty()) {
    args.dir = pathFromCp1251(settings::ReadDatabasePath());
    if (args.dir.empty())
      throw std::runtime_error("no database folder is registered: give the folder as DIR");
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(args.dir, ec))
    throw std::runtime_error("no such database folder: " + args.dir.string());
  if (args.main) return runMain(args, app);

  DataModule data;
  QWidget window;
  window.setObjectName(QStringLiteral("lexview"));
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new TSView(data, &window);
  layout->addWidget(view);

  StderrProgress progress;
  view->Db().DatabasePath = args.dir;
  const std::string failure = LoadDatabase(view->Db(), progress);
  if (!failure.empty()) throw std::runtime_error("the database could not be loaded: " + cp1251ToUtf8(failure));

  if (args.fontSize) view->SetFontSize(*args.fontSize);
  window.resize(args.width, args.height);
  // The text view first, as a reader arrives at a document: it builds the view tabs, which
  // the card view keeps as it finds them.
  const std::string tab = args.tab.empty() ? DocumentModel::TextView() : args.tab;
  if (!view->OpenDocument(args.id, true, DocumentModel::TextView()) ||
      (tab != DocumentModel::TextView() && !view->OpenDocument(args.id, true, tab)))
    throw std::runtime_error("no document " + std::to_string(args.id) + " in the database");
  window.setWindowTitle(QStringLiteral("[Вельт] Лексория - [") + ui::toQString(view->Model().DocName()) +
                        QStringLiteral("]"));
  if (args.line) view->GotoLine(0, {}, false, *args.line);

  int32_t matchCount = 0, matchIndex = 0;
  if (args.find) {
    if (!view->FindText(0, *args.find, matchCount, true, false))
      std::fprintf(stderr, "not found: %s\n", cp1251ToUtf8(*args.find).c_str());
    else std::fprintf(stderr, "%d matches\n", matchCount);
  }

  window.show();
  view->setFocus();
  window.activateWindow();

  if (args.png) {
    QApplication::processEvents();
    if (!window.grab().save(QString::fromStdString(*args.png), "PNG"))
      throw std::runtime_error("cannot write " + *args.png);
    return 0;
  }

  // Find in the shown document, as the main window offers it.
  TfmFindDialog findDialog(&window);
  auto* find = new QShortcut(QKeySequence::Find, &window);
  QObject::connect(find, &QShortcut::activated, &window, [&] {
    if (ui::runModal(findDialog) != QDialog::Accepted) return;
    matchIndex = 0;
    if (!view->FindText(0, findDialog.SearchText(), matchCount, true, findDialog.CaseSensitive()))
      showMessage(cp("Указанная строка не найдена."), MsgIcon::Information);
  });
  auto* next = new QShortcut(QKeySequence::FindNext, &window);
  QObject::connect(next, &QShortcut::activated, &window, [&] {
    if (matchIndex + 1 < matchCount) view->GotoMatch(++matchIndex);
  });
  auto* previous = new QShortcut(QKeySequence::FindPrevious, &window);
  QObject::connect(previous, &QShortcut::activated, &window, [&] {
    if (matchIndex > 0) view->GotoMatch(--matchIndex);
  });
  // LEX_SHOTS: pictures of every window shown, LEX_SHOTS_RUN: steps that reach the others.
  const std::unique_ptr<ui::Shots> shots = ui::Shots::FromEnvironment(
      window, [&](int32_t id) { return view->OpenDocument(id, true, std::string_view()); });
  if (shots) shots->Start();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  try {
    args = parse(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "lexview: %s\n", e.what());
    if (std::string_view(e.what()) != kUsage) std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  // Before Qt starts: help needs no display.
  if (args.help) {
    std::printf("%s\n%s", kUsage, kHelp);
    return 0;
  }
  // Offscreen when there is no screen to show the window on: a PNG, or pictures without a display.
  const bool shots = std::getenv("LEX_SHOTS") && *std::getenv("LEX_SHOTS");
  if ((args.png || (shots && !std::getenv("DISPLAY"))) && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Лексория"));
  ui::installQtTranslations();
  if (args.png) {
    // Nobody is there to answer a box: messages are printed.
    setMessageHandler([](std::string_view text, MsgIcon, MsgButtons) {
      std::fprintf(stderr, "%s\n", cp1251ToUtf8(text).c_str());
      return MsgResult::Ok;
    });
  } else {
    ui::installMessageBoxes();
  }
  try {
    return run(args, app);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lexview: %s\n", cp1251ToUtf8(errorText(e)).c_str());
    // Started from a desktop menu nobody reads stderr: say it in a box as well.
    if (args.search && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")))
      showMessage(errorText(e), MsgIcon::Error);
    return 1;
  }
}
