#include "wizard/core/wizardcore.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/include/vltdlex.h"
#include "maintenance/core/version.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/notices.h"
#include "settings/core/registrylayout.h"

extern char** environ;

namespace lex::wizard {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr auto kDefaultTimeLimit = std::chrono::minutes(30);
constexpr int64_t kLongestTimeLimitSeconds = 7 * 24 * 3600;

// INSTALLED_UPDATE, which must be a whole installed-version code.
std::string readInstalledUpdate() {
  std::string installed = settings::ReadModuleString(settings::kInstalledUpdateValue);
  if (installed.size() != 12) throw WizardError(cp("Неправильная версия базы в реестре!"));
  return installed;
}

// The last `count` characters of the code (all of it when it is shorter).
std::string tailOf(const std::string& code, size_t count) {
  return code.size() > count ? code.substr(code.size() - count) : code;
}

std::string withTrailingSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Package names are bytes. One that the core's code page holds both ways is folded as the core
// folds names (Cyrillic letters included); any other by its ASCII letters alone. The tag keeps
// the two kinds from ever comparing equal.
bool inCodePage(std::string_view name) { return cp1251ToUtf8(utf8ToCp1251(name)) == name; }

std::string foldedName(std::string_view name) {
  if (inCodePage(name)) return "c" + upperCase(utf8ToCp1251(name));
  std::string out = "u";
  for (const char c : name) out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

std::string lowerName(std::string_view name) {
  if (inCodePage(name)) return cp1251ToUtf8(lowerCase(utf8ToCp1251(name)));
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool startsWithNoCase(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if ((name[i] >= 'A' && name[i] <= 'Z' ? name[i] - 'A' + 'a' : name[i]) != prefix[i]) return false;
  return true;
}

// "dlup*.exe" without regard to case; the pattern is ASCII, so the bytes can be looked at as
// they are.
bool isPackageName(std::string_view name) {
  if (name.size() < 8 || !startsWithNoCase(name, "dlup")) return false;
  return startsWithNoCase(name.substr(name.size() - 4), ".exe");
}

// The names of a folder's entries, bytes as they are (without "." and "..").
std::vector<std::string> folderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// Parent and state of every process, from /proc.
struct ProcessEntry {
  pid_t pid;
  pid_t parent;
  char state;
};
std::vector<ProcessEntry> processTable() {
  std::vector<ProcessEntry> table;
  for (const std::string& name : folderEntries("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int fd = ::open(("/proc/" + name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // it has ended meanwhile
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) continue;
    // "pid (name) S ppid ...": the name may hold blanks and parentheses, so look after the last ')'.
    const std::string_view line(buf, static_cast<size_t>(n));
    const size_t close = line.rfind(')');
    if (close == std::string_view::npos || close + 4 >= line.size()) continue;
    const char state = line[close + 2];
    const pid_t parent = static_cast<pid_t>(std::atol(std::string(line.substr(close + 4, 16)).c_str()));
    table.push_back({static_cast<pid_t>(std::atol(name.c_str())), parent, state});
  }
  return table;
}

// The live processes below this one.
std::vector<pid_t> liveDescendants() {
  const std::vector<ProcessEntry> table = processTable();
  std::vector<pid_t> below{::getpid()};
  std::vector<pid_t> live;
  for (size_t i = 0; i < below.size(); ++i)
    for (const ProcessEntry& p : table)
      if (p.parent == below[i] && std::find(below.begin(), below.end(), p.pid) == below.end()) {
        below.push_back(p.pid);
        if (p.state != 'Z' && p.state != 'X') live.push_back(p.pid);
      }
  return live;
}

// Kills every process below this one: the package that ran too long, whatever it started, and
// the orphans of those handed to this process as their reaper. The wizard starts no other
// processes, so nothing else is hit. Rounds go on while new ones appear (a process may fork
// between the listing and the kill).
void killEveryDescendant() {
  for (int round = 0; round < 200; ++round) {
    const std::vector<pid_t> victims = liveDescendants();
    if (victims.empty()) break;
    for (const pid_t pid : victims) ::kill(pid, SIGKILL);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

std::string signalName(int signal) {
  const char* abbrev = sigabbrev_np(signal);
  return abbrev ? std::string(" (SIG") + abbrev + ")" : std::string();
}

}  // namespace

std::string ApplicationTitle() { return cp("Мастер обновлений"); }
std::string WindowCaption() { return cp("Мастер  обновлений"); }

std::optional<StartParameters> CheckStartParameters(const std::vector<std::string>& args,
                                                    const fs::path& programFile, Notices& notices) {
  if (args.size() != 1) {
    notices.Tell(cp("Не удается запустить мастер обновлений!\r\nПрограмма запущена с некорректными параметрами."),
                 MsgIcon::Error);
    return std::nullopt;
  }
  StartParameters parameters;
  try {
    parameters.packageLimit = PackageTimeLimit();
  } catch (const WizardError& error) {
    notices.Tell(cp("Не удается запустить мастер обновлений!\r\n") + error.what(), MsgIcon::Error);
    return std::nullopt;
  }
  std::vector<std::string> refused;
  // Paths keep their case: the names on this file system are case-sensitive, and the package
  // names are matched without regard to case where they are used.
  try {
    parameters.parameterPath = fs::path(args[0]);
    const std::string& text = args[0];
    const size_t slash = text.rfind('/');
    // Only the folder part counts; "UPDATE" alone names no folder at all.
    if (slash == std::string::npos) throw WizardError("no update folder");
    parameters.updateFolder = fs::path(text.substr(0, slash + 1));
    std::error_code ec;
    if (!fs::is_directory(parameters.updateFolder, ec)) throw WizardError("no update folder");
    parameters.packages = ListPackages(parameters.updateFolder, &refused);
  } catch (const std::exception&) {
    notices.Tell(cp("Не удается запустить мастер обновлений с указанными параметрами!"), MsgIcon::Error);
    return std::nullopt;
  }
  for (const std::string& name : refused)
    notices.Tell(cp("Пакет обновления \"") + utf8ToCp1251(name) +
                     cp("\" пропущен: имя файла не может содержать символы '/' и '\\'."),
                 MsgIcon::Warning);
  if (parameters.packages.empty()) {
    notices.Tell(cp("Обновления не обнаружены!"), MsgIcon::Warning);
    return std::nullopt;
  }
  try {
    parameters.wizardFolder = fs::path(withTrailingSeparator(programFile.parent_path().string()));
    std::error_code ec;
    if (!fs::is_regular_file(parameters.wizardFolder / kModuleLibraryName, ec))
      throw WizardError("no module library");
  } catch (const std::exception&) {
    notices.Tell(cp("Не удается запустить мастер обновлений - не найден модуль 'Лексория'!"), MsgIcon::Error);
    return std::nullopt;
  }
  return parameters;
}

std::vector<PackageFile> ListPackages(const fs::path& folder, std::vector<std::string>* refused) {
  std::vector<PackageFile> packages;
  for (std::string& name : folderEntries(folder)) {
    if (!isPackageName(name)) continue;
    struct stat st;
    if (::stat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!isPlainFileName(name)) {
      if (refused) refused->push_back(name);
      continue;
    }
    packages.push_back(PackageFile{lowerName(name), std::move(name)});
  }
  std::sort(packages.begin(), packages.end(), [](const PackageFile& a, const PackageFile& b) {
    const std::string fa = foldedName(a.file), fb = foldedName(b.file);
    return fa != fb ? fa < fb : a.file < b.file;
  });
  return packages;
}

std::chrono::milliseconds PackageTimeLimit() {
  const char* text = std::getenv("DLEXUPW_PACKAGE_TIMEOUT");
  if (!text || !*text) return kDefaultTimeLimit;
  // Digits, optionally a point and more digits: nothing the C library would also take (blanks,
  // signs, exponents, "nan", "inf", a decimal comma of the user's locale) and no rounding.
  const std::string_view value = text;
  const size_t point = value.find('.');
  const std::string_view whole = value.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : value.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  bool valid = !whole.empty() && digits(whole) && digits(fraction) &&
               (point == std::string_view::npos || !fraction.empty());
  int64_t milliseconds = 0;
  if (valid) {
    const size_t significant = std::min(whole.find_first_not_of('0'), whole.size());
    valid = whole.size() - significant <= 7;
    for (size_t i = significant; valid && i < whole.size(); ++i) milliseconds = milliseconds * 10 + (whole[i] - '0');
    milliseconds *= 1000;
    for (size_t i = 0, scale = 100; valid && i < fraction.size() && i < 3; ++i, scale /= 10)
      milliseconds += (fraction[i] - '0') * static_cast<int64_t>(scale);
    valid = valid && milliseconds > 0 && milliseconds <= kLongestTimeLimitSeconds * 1000;
  }
  if (!valid)
    throw WizardError(cp("Неверное значение переменной окружения DLEXUPW_PACKAGE_TIMEOUT: \"") +
                      utf8ToCp1251(value) + cp("\" (нужно число секунд больше 0 и не больше ") +
                      std::to_string(kLongestTimeLimitSeconds) + ").");
  return std::chrono::milliseconds(milliseconds);
}

void RunPackage(const fs::path& program, const fs::path& folder, std::chrono::milliseconds limit,
                const std::function<void()>& waitStep) {
  // The child changes into the folder before it executes, so a relative program path would be
  // looked for from there.
  // Orphans below the package come to this process rather than to init, where the limit could
  // no longer reach them (a child that starts a session of its own and whose parent ends).
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  const std::string file = fs::absolute(program).string();
  const std::string directory = fs::absolute(folder).string();
  char silent[] = "SILENT_MODE";
  std::string argv0 = file;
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
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  pid_t pid = -1;
  const int spawnError = posix_spawn(&pid, file.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawnError != 0)
    throw WizardError(cp("Не удается запустить программу обновления: ") + utf8ToCp1251(std::strerror(spawnError)));

  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR)
      throw WizardError(cp("Не удается дождаться программы обновления: ") + utf8ToCp1251(std::strerror(errno)));
    if (std::chrono::steady_clock::now() - started >= limit) {
      ::kill(-pid, SIGKILL);
      killEveryDescendant();
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
      throw WizardError(cp("Программа обновления не завершилась за ") + std::to_string(seconds) +
                        cp(" с и была остановлена"));
    }
    if (waitStep) waitStep();
    else std::this_thread::sleep_for(kPollInterval);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    throw WizardError(cp("Программа обновления завершилась с кодом ") + std::to_string(WEXITSTATUS(status)));
  if (WIFSIGNALED(status))
    throw WizardError(cp("Программа обновления завершилась по сигналу ") + std::to_string(WTERMSIG(status)) +
                      signalName(WTERMSIG(status)));
}

ReloadResult ReloadDatabase(const fs::path& wizardFolder, intptr_t window, const std::function<void()>& beforeUnload) {
  const fs::path library = wizardFolder / kModuleLibraryName;
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return ReloadResult::NoLibrary;
  const auto initDatabase = reinterpret_cast<INIT_DATABASEProc>(::dlsym(handle, "INIT_DATABASE"));
  if (!initDatabase) {
    ::dlclose(handle);
    return ReloadResult::NoExport;
  }
  initDatabase(window, "");
  if (beforeUnload) beforeUnload();
  // Unloading frees the module's main window, so the next package's reload opens the database
  // afresh instead of finding it open already.
  ::dlclose(handle);
  return ReloadResult::Called;
}

Installer::Installer(StartParameters parameters, Hooks hooks, Notices& notices)
    : parameters_(std::move(parameters)), hooks_(std::move(hooks)), notices_(notices) {}

bool Installer::InstallPackage(const PackageItem& package) {
  const std::string& name = package.name;
  try {
    if (!isPlainFileName(package.file)) throw WizardError(cp("имя файла содержит разделитель папок"));
    const std::string number = PackageNumber(name);
    const std::string before = readInstalledUpdate();
    if (PackageInstalled(number, before)) return true;
    RunPackage(parameters_.updateFolder / fs::path(package.file), parameters_.updateFolder,
               parameters_.packageLimit, hooks_.waitStep);
    const std::string after = readInstalledUpdate();
    if (tailOf(after, number.size()) != number) return false;
    if (hooks_.reload) hooks_.reload();
    return VerifyInstalledVersion();
  } catch (const std::exception& error) {
    notices_.Tell(cp("Ошибка при установке обновления ") + utf8ToCp1251(name) + cp("!\r\nСообщение об ошибке: ") +
                      errorText(error) + ".",
                  MsgIcon::Error);
    return false;
  }
}

bool Installer::VerifyInstalledVersion() const {
  const std::string database = settings::ReadModuleString(settings::kDatabasePathValue);
  const std::string installed = settings::ReadModuleString(settings::kInstalledUpdateValue);
  if (database.empty()) return false;
  return installed == MakeInstalledVersion(pathFromCp1251(database), ModuleFolder{parameters_.wizardFolder});
}

void Installer::DeletePackageFiles(const PackageItem& package) const {
  if (!isPlainFileName(package.file)) return;
  const size_t dot = package.file.rfind('.');
  const std::string base = dot == std::string::npos ? package.file : package.file.substr(0, dot);
  const std::string folded = foldedName(base);
  // The base name is a name, not a pattern: "dlup100?" must not take "dlup1005.exe" with it.
  for (const std::string& file : folderEntries(parameters_.updateFolder)) {
    const bool same = foldedName(file) == folded ||
                      (file.size() > base.size() && file[base.size()] == '.' &&
                       foldedName(std::string_view(file).substr(0, base.size())) == folded);
    if (same) removeFile(parameters_.updateFolder / fs::path(file));
  }
}

void Installer::InstallAll(std::vector<PackageItem>& items) {
  try {
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i].checked) continue;
      if (!InstallPackage(items[i])) {
        DeletePackageFiles(items[i]);
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
    for (size_t i = items.size(); i-- > 1;) {
      DeletePackageFiles(items[i - 1]);
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
  } catch (const std::exception&) {
    // The run ends as it would after a failed package: the window closes and what is left in
    // the update folder waits for the next start. Each package reported its own failure.
  }
}

}  // namespace lex::wizard
