// dlexupw: the update wizard. Installs the update packages waiting in a folder, has the module
// library merge each one into the database and verifies the version the package announced.
//
//   dlexupw UPDATE_FOLDER/        exactly one argument; only its folder part is used
//   dlexupw --help                the usage; any other option is a usage error (exit 2)
//
// The module library (libvltdlex.so) must lie beside this program. One wizard runs at a time:
// a second start ends at once. Honours LEX_SHOTS and LEX_SHOTS_RUN (ui/widgets/shots.h);
// $DLEXUPW_PACKAGE_TIMEOUT (seconds, above 0 and at most 604800, fractions allowed; 30 minutes
// when unset) limits how long one package may run; any other value is refused at start.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>

#include "platform/fsutil.h"
#include "platform/session.h"
#include "ui/widgets/messagebox.h"
#include "ui/widgets/shots.h"
#include "wizard/core/wizardcore.h"
#include "wizard/widgets/wizardwindow.h"

namespace {

// The usage line and the help, printed by --help and (the line) by an unknown option.
constexpr const char* kUsage = "usage: dlexupw UPDATE_FOLDER/";
constexpr const char* kHelp =
    "\n"
    "The update wizard: installs the update packages dlup????.exe waiting in UPDATE_FOLDER (only\n"
    "the folder part of the argument is used), has the module library merge each one into the\n"
    "database and verifies the version the package announced. The module library\n"
    "libvltdlex.so must lie beside this program. One wizard runs at a time: a second start\n"
    "ends at once. Any other number of arguments is refused in a message box.\n"
    "\n"
    "Environment: DLEXUPW_PACKAGE_TIMEOUT (seconds one package may run: above 0, at most\n"
    "604800, fractions allowed; 30 minutes when unset; any other value is refused at the\n"
    "start), LEX_SHOTS and LEX_SHOTS_RUN (pictures and steps).\n";

}  // namespace

int main(int argc, char** argv) {
  // Taken before Qt removes the options it knows: every argument counts.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Help and option errors come before the guard and the window system: they need no display.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("%s\n%s", kUsage, kHelp);
    return 0;
  }
  // The module starts the wizard with a path; an option is a person's mistake, answered here.
  if (args.size() == 1 && args[0].starts_with("-")) {
    std::fprintf(stderr, "dlexupw: unknown option %s\n%s\n", args[0].c_str(), kUsage);
    return 2;
  }
  // A second wizard ends before it touches the window system.
  lex::NamedMutex mutex(lex::wizard::kMutexName);
  try {
    if (!mutex.TryAcquire()) return 0;
  } catch (const std::exception& error) {
    // Without the guard two wizards could run the same packages at once.
    std::fprintf(stderr, "dlexupw: %s\n", error.what());
    return 1;
  }
  QApplication app(argc, argv);
  // The application title names the message boxes; set as the name, not as a display name,
  // so that no platform appends it to the window's own caption.
  QApplication::setApplicationName(lex::ui::toQString(lex::wizard::ApplicationTitle()));
  lex::ui::installQtTranslations();
  lex::ui::installMessageBoxes();

  const std::filesystem::path self = lex::programFile();
  std::optional<lex::wizard::StartParameters> parameters;
  {
    // The boxes of a refused start are grabbed as well; no window of ours exists yet.
    QWidget none;
    const std::unique_ptr<lex::ui::Shots> shots = lex::ui::Shots::FromEnvironment(none);
    lex::ui::BoxNotices boxes;
    parameters = lex::wizard::CheckStartParameters(args, self, boxes);
  }
  if (!parameters) return 0;

  lex::wizard::WizardWindow window(std::move(*parameters));
  // Watching before the window shows, so that its first picture is taken as it appears.
  const std::unique_ptr<lex::ui::Shots> shots = lex::ui::Shots::FromEnvironment(window);
  window.show();
  // The run goes by itself and closes the window when it is over. Steps are started only when
  // some are given: after the last one the facility closes whatever is open, and a box of the
  // run could be closed so before it is grabbed.
  const char* steps = std::getenv("LEX_SHOTS_RUN");
  if (shots && steps && *steps) shots->Start();
  return app.exec();
}
