/*
 * Carries out the installing of update packages for the wizard: it checks the command line, runs
 * each package program as a child process, and checks the module's registry values before and
 * after. CheckStartParameters builds the StartParameters that Installer keeps. For each checked
 * package, Installer::InstallAll calls InstallPackage, which calls RunPackage and then, through
 * the window's hooks, ReloadDatabase and VerifyInstalledVersion. The hooks let the caller keep its
 * event loop running while a package runs, and reload the database between packages. Failures are
 * reported in message boxes and come back as false, so the caller only learns whether to go on.
 */
#include "wizard/wizardcore.h"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/include/vltdlex.h"
#include "maintenance/version.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "platform/registry.h"

// The spawned package gets this process's environment as it stands.
extern char** environ;

namespace lex::wizard {

namespace {

// Used only when no waitStep hook is given; the hook then sets the pace of polling.
constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr auto kDefaultTimeLimit = std::chrono::minutes(30);

// A value of the module key; empty when the key or the value is missing.
std::string readModuleValue(std::string_view name) {
  Registry registry;
  // A missing key gives an empty string, as a missing value does, so callers cannot tell the two
  // apart.
  if (!registry.openKeyReadOnly(ModuleRegistryKey())) return {};
  return registry.readString(name).value_or(std::string());
}

// INSTALLED_UPDATE, which must be a whole installed-version code.
std::string readInstalledUpdate() {
  std::string installed = readModuleValue("INSTALLED_UPDATE");
  // Any length other than 12 throws, an empty string from a missing value included, so the
  // caller's catch reports it.
  if (installed.size() != 12) throw WizardError(cp("Неправильная версия базы в реестре!"));
  return installed;
}

// The last `count` characters of the code (all of it when it is shorter).
std::string tailOf(const std::string& code, size_t count) {
  // For example, "abcdef" with count 3 gives "def".
  return code.size() > count ? code.substr(code.size() - count) : code;
}

std::string withTrailingSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string signalName(int signal) {
  // sigabbrev_np gives the short name without its "SIG" prefix, so SIGKILL becomes " (SIGKILL)".
  // For a number it does not know it returns null, and the text is left empty.
  const char* abbrev = sigabbrev_np(signal);
  return abbrev ? std::string(" (SIG") + abbrev + ")" : std::string();
}

}  // namespace

std::string ApplicationTitle() { return cp("Мастер обновлений"); }
std::string WindowCaption() { return cp("Мастер  обновлений"); }

std::optional<StartParameters> CheckStartParameters(const std::vector<std::string>& args,
                                                    const fs::path& programFile) {
  // Exactly one argument is accepted: the path of a file in the update folder.
  if (args.size() != 1) {
    showMessage(cp("Не удается запустить мастер обновлений!\r\nПрограмма запущена с некорректными параметрами."),
                MsgIcon::Error);
    return std::nullopt;
  }
  StartParameters parameters;
  // Paths keep their case: the names on this file system are case-sensitive, and the package
  // names are matched without regard to case where they are used.
  try {
    parameters.parameterPath = fs::path(args[0]);
    const std::string& text = args[0];
    const size_t slash = text.rfind('/');
    // Only the folder part counts; "UPDATE" alone names no folder at all.
    if (slash == std::string::npos) throw WizardError("no update folder");
    // The kept folder ends in its slash; "/mnt/upd/UPDATE" gives "/mnt/upd/".
    parameters.updateFolder = fs::path(text.substr(0, slash + 1));
    std::error_code ec;
    if (!fs::is_directory(parameters.updateFolder, ec)) throw WizardError("no update folder");
    // Lowercased, so later comparisons and the list's sorting do not depend on how the files were
    // named.
    for (const std::string& name : listFiles(parameters.updateFolder, "dlup*.exe"))
      parameters.packages.push_back(lowerCase(name));
  } catch (const std::exception&) {
    showMessage(cp("Не удается запустить мастер обновлений с указанными параметрами!"), MsgIcon::Error);
    return std::nullopt;
  }
  // The checks run in order, so a missing update folder is reported before a missing module
  // library.
  if (parameters.packages.empty()) {
    showMessage(cp("Обновления не обнаружены!"), MsgIcon::Warning);
    return std::nullopt;
  }
  try {
    parameters.wizardFolder = fs::path(withTrailingSeparator(programFile.parent_path().string()));
    std::error_code ec;
    if (!fs::is_regular_file(parameters.wizardFolder / kModuleLibraryName, ec))
      throw WizardError("no module library");
  } catch (const std::exception&) {
    showMessage(cp("Не удается запустить мастер обновлений - не найден модуль 'Лексория'!"), MsgIcon::Error);
    return std::nullopt;
  }
  return parameters;
}

std::chrono::milliseconds PackageTimeLimit() {
  if (const char* text = std::getenv("DLEXUPW_PACKAGE_TIMEOUT"); text && *text) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // The whole text must be a number, so "10s" is rejected and "2.5" gives 2500 ms. Zero,
    // negative, infinite and too-large values fall back to the default.
    if (end && *end == '\0' && std::isfinite(seconds) && seconds > 0 && seconds < 1e7)
      return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  }
  return kDefaultTimeLimit;
}

void RunPackage(const fs::path& program, const fs::path& folder, std::chrono::milliseconds limit,
                const std::function<void()>& waitStep) {
  // The child changes into the folder before it executes, so a relative program path would be
  // looked for from there.
  const std::string file = fs::absolute(program).string();
  const std::string directory = fs::absolute(folder).string();
  char silent[] = "SILENT_MODE";
  std::string argv0 = file;
  // The package gets its own path as argv[0] and SILENT_MODE as its only argument.
  char* argv[] = {argv0.data(), silent, nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  // A group of its own, so that a package that hangs is stopped with everything it started;
  // signals as a freshly started program expects them.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // A group ID of 0 makes the child the leader of a new group whose ID is its own pid, which is
  // what kill(-pid) below relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  pid_t pid = -1;
  // The return value is the error number itself; posix_spawn does not set errno.
  const int spawnError = posix_spawn(&pid, file.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawnError != 0)
    throw WizardError(cp("Не удается запустить программу обновления: ") + utf8ToCp1251(std::strerror(spawnError)));

  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child is still running, so the loop polls instead of blocking
    // the window.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR)
      throw WizardError(cp("Не удается дождаться программы обновления: ") + utf8ToCp1251(std::strerror(errno)));
    if (std::chrono::steady_clock::now() - started >= limit) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // The message gives the limit in whole seconds, so the 30-minute default reads as 1800.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
      throw WizardError(cp("Программа обновления не завершилась за ") + std::to_string(seconds) +
                        cp(" с и была остановлена"));
    }
    if (waitStep) waitStep();
    else std::this_thread::sleep_for(kPollInterval);
  }
  // A zero exit code is the only outcome that returns without throwing.
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    throw WizardError(cp("Программа обновления завершилась с кодом ") + std::to_string(WEXITSTATUS(status)));
  if (WIFSIGNALED(status))
    throw WizardError(cp("Программа обновления завершилась по сигналу ") + std::to_string(WTERMSIG(status)) +
                      signalName(WTERMSIG(status)));
}

ReloadResult ReloadDatabase(const fs::path& wizardFolder, intptr_t window, const std::function<void()>& beforeUnload) {
  const fs::path library = wizardFolder / kModuleLibraryName;
  // RTLD_NOW resolves every symbol at load time, so an unusable library fails here rather than at
  // the call.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return ReloadResult::NoLibrary;
  const auto initDatabase = reinterpret_cast<INIT_DATABASEProc>(::dlsym(handle, "INIT_DATABASE"));
  if (!initDatabase) {
    ::dlclose(handle);
    return ReloadResult::NoExport;
  }
  initDatabase(window, "");
  // beforeUnload runs while the module is still loaded, before dlclose.
  if (beforeUnload) beforeUnload();
  // Unloading frees the module's main window, so the next package's reload opens the database
  // afresh instead of finding it open already.
  ::dlclose(handle);
  return ReloadResult::Called;
}

Installer::Installer(StartParameters parameters, Hooks hooks)
    : parameters_(std::move(parameters)), hooks_(std::move(hooks)) {}

bool Installer::InstallPackage(const std::string& name) {
  try {
    const std::string number = PackageNumber(name);
    const std::string before = readInstalledUpdate();
    // A package that is already installed counts as a success and is not run again.
    if (PackageInstalled(number, before)) return true;
    RunPackage(resolvePath(parameters_.updateFolder, name), parameters_.updateFolder, PackageTimeLimit(),
               hooks_.waitStep);
    const std::string after = readInstalledUpdate();
    // The new installed code must end with the package's number; a 4-character number is compared
    // with the last 4 characters. Otherwise the package did not take effect.
    if (tailOf(after, number.size()) != number) return false;
    if (hooks_.reload) hooks_.reload();
    // Success is decided only after the reload hook, by comparing the registry with a version
    // computed afresh from the database path.
    return VerifyInstalledVersion();
  } catch (const std::exception& error) {
    showMessage(cp("Ошибка при установке обновления ") + name + cp("!\r\nСообщение об ошибке: ") + errorText(error) +
                    ".",
                MsgIcon::Error);
    return false;
  }
}

bool Installer::VerifyInstalledVersion() const {
  const std::string database = readModuleValue("DATABASE_PATH");
  const std::string installed = readModuleValue("INSTALLED_UPDATE");
  // An empty database path means the module key is missing or not filled in, so nothing can be
  // verified.
  if (database.empty()) return false;
  return installed == MakeInstalledVersion(pathFromCp1251(database), ModuleFolder{parameters_.wizardFolder});
}

void Installer::DeletePackageFiles(const std::string& name) const {
  const size_t dot = name.rfind('.');
  // Every file sharing the package's base name is removed, whatever its extension; "dlup5.exe"
  // takes "dlup5.*" with it.
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  for (const std::string& file : listFiles(parameters_.updateFolder, base + ".*"))
    removeFile(parameters_.updateFolder / pathFromCp1251(file));
}

void Installer::InstallAll(std::vector<PackageItem>& items) {
  try {
    for (size_t i = 0; i < items.size(); ++i) {
      // Unchecked rows are skipped and left in the list.
      if (!items[i].checked) continue;
      // The first failure stops the run: that package's files are removed and its row dropped, and
      // later packages stay for another start.
      if (!InstallPackage(items[i].name)) {
        DeletePackageFiles(items[i].name);
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
    for (size_t i = items.size(); i-- > 1;) {
      DeletePackageFiles(items[i - 1].name);
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
  } catch (const std::exception&) {
    // The run ends as it would after a failed package: the window closes and what is left in
    // the update folder waits for the next start. Each package reported its own failure.
  }
}

}  // namespace lex::wizard
