// The update wizard without its window: the start parameters, the package list, running one
// package, reloading the database through the module library, verifying the installed
// version and removing package files.
//
// The wizard is started with exactly one argument, a path whose folder part is the update
// folder (the module passes that folder itself, ending in '/'). Packages are executables
// "dlup" + number + ".exe" in that folder; files sharing a package's base name belong to it.
// A package is run with the single argument "SILENT_MODE" in the update folder and must leave
// the installed-version code (maintenance/core/version.h) in the registry value INSTALLED_UPDATE,
// its trailing digits being the package's number.
//
// Package names are bytes as the file system gives them: they are never converted into the
// core's code page and back (a name the code page cannot hold would come back as another
// name), never split at '\\' and never used as patterns. A name holding '/' or '\\' names
// no file of the update folder and is refused.
//
// Messages reach the user through the notice channel the caller gives (platform/notices.h);
// texts are Windows-1251 as in the core.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/core/version.h"
#include "platform/notices.h"

namespace lex::wizard {

namespace fs = std::filesystem;

// The single-instance guard, and the top-level window the module looks for before it starts
// a wizard of its own (class and the application title, one space).
inline constexpr const char* kMutexName = "06660820-cd0a-11dd-ad8b-0800200c9a66";
inline constexpr const char* kWindowClass = "TfmMain";
std::string ApplicationTitle();  // "Мастер обновлений"
std::string WindowCaption();     // "Мастер  обновлений" (two spaces, as the window shows it)

// A failure of one package; the message (Windows-1251) goes into the installation error box.
class WizardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A package of the update folder.
struct PackageFile {
  std::string name;  // as the list shows it: the name on disk in lower case (UTF-8 bytes)
  std::string file;  // the name on disk, bytes
  bool operator==(const PackageFile&) const = default;
};

struct StartParameters {
  fs::path parameterPath;             // the argument as given
  fs::path updateFolder;              // its folder part, with a trailing separator
  fs::path wizardFolder;              // the program's own folder, with a trailing separator
  std::vector<PackageFile> packages;  // "dlup*.exe" of the update folder, in listing order
  std::chrono::milliseconds packageLimit{};  // PackageTimeLimit()
};

// Checks the command-line arguments (without the program name) of the program file
// `programFile` and $DLEXUPW_PACKAGE_TIMEOUT. Each refusal tells its box on `notices` and
// gives nullopt. A package whose name holds '/' or '\\' is left out of the list with a
// warning box.
std::optional<StartParameters> CheckStartParameters(const std::vector<std::string>& args,
                                                    const fs::path& programFile, Notices& notices);

// The files of `folder` whose names match "dlup*.exe" without regard to case, sorted without
// regard to case; `refused` receives those that hold '/' or '\\'.
std::vector<PackageFile> ListPackages(const fs::path& folder, std::vector<std::string>* refused);

// The package number (maintenance/core/version.h), also under this namespace.
using lex::PackageNumber;

// How long a package may run before it is stopped: $DLEXUPW_PACKAGE_TIMEOUT seconds (a
// decimal number, fractions allowed, above 0 and at most a week) when set, else 30 minutes.
// Any other value throws WizardError naming the variable.
std::chrono::milliseconds PackageTimeLimit();

// Runs `program` with the argument "SILENT_MODE" in `folder`, in a process group of its own,
// and waits for it, calling `waitStep` between polls; `waitStep` lets about 100 ms pass (the
// window runs its event loop meanwhile). Past `limit` the package is killed with every process
// below it, also those that left its group or session: this process makes itself the reaper
// of orphaned descendants, so none of them escapes to init, and it starts no processes of its
// own besides packages. Throws WizardError when the program cannot be started, exits with a
// status other than 0, ends by a signal or was stopped for running too long.
void RunPackage(const fs::path& program, const fs::path& folder, std::chrono::milliseconds limit,
                const std::function<void()>& waitStep);

// What ReloadDatabase managed to do.
enum class ReloadResult { NoLibrary, NoExport, Called };
// Loads the module library from the wizard folder, calls its INIT_DATABASE with `window` and an
// empty database path, runs `beforeUnload` and unloads it. A library that cannot be loaded or
// lacks the export is skipped.
ReloadResult ReloadDatabase(const fs::path& wizardFolder, intptr_t window,
                            const std::function<void()>& beforeUnload = {});

// One row of the wizard's list.
struct PackageItem {
  std::string name;  // "dlup0012.exe" (PackageFile::name)
  std::string file;  // the name on disk (PackageFile::file)
  bool checked = true;
};

// The installation of one wizard run. Registry reads go to the module key of the current user.
class Installer {
 public:
  struct Hooks {
    std::function<void()> waitStep;  // between polls of a running package (see RunPackage)
    std::function<void()> reload;    // ReloadDatabase with the wizard window's handle
  };
  // The error boxes of failed packages are told on `notices` (not owned; outlives this).
  Installer(StartParameters parameters, Hooks hooks, Notices& notices);

  // Runs the package unless INSTALLED_UPDATE says it is installed already, then reloads the
  // database and verifies the version. False when it failed; every failure but "the package
  // did not record its number" and "the version does not match" has shown its error box.
  bool InstallPackage(const PackageItem& package);
  // True when INSTALLED_UPDATE equals the installed-version code computed from DATABASE_PATH
  // and the module library in the wizard folder.
  bool VerifyInstalledVersion() const;
  // Deletes every file of the update folder named as the package with any extension: its
  // base name, alone or followed by '.' and anything, compared literally (without regard to
  // case, as the package list is).
  void DeletePackageFiles(const PackageItem& package) const;

  // The whole run over the list, in list order: unchecked rows are skipped; the first failure
  // deletes that package's files, removes its row and ends the run; without a failure every
  // row but the last is removed with its files. The last package stays in the update folder.
  void InstallAll(std::vector<PackageItem>& items);

  const StartParameters& parameters() const { return parameters_; }

 private:
  StartParameters parameters_;  // from CheckStartParameters
  Hooks hooks_;                 // the window's parts of a run
  Notices& notices_;            // where a failed package's error box goes
};

}  // namespace lex::wizard
