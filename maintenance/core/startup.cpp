#include "maintenance/core/startup.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "maintenance/core/version.h"
#include "platform/fsutil.h"

extern char** environ;

namespace lex {

std::filesystem::path GetUpdateFolder(const std::filesystem::path& hostProgramFolder) {
  std::filesystem::path folder = hostProgramFolder / "UPDATE";
  std::error_code ec;
  // One level only: a host folder that is gone is not recreated behind the user's back.
  if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directory(folder, ec);
  folder += "/";
  return folder;
}

bool HasPendingUpdatePackages(const std::filesystem::path& updateFolder, std::string_view installedUpdate) {
  // listFiles matches '?' as exactly one character and ignores case, as the packages' own
  // naming rule expects ("dlup0001.exe", "DLUP0001.EXE"); the wizard lower-cases the names.
  const std::vector<std::string> packages = listFiles(updateFolder, "dlup????.exe");
  if (packages.empty()) return false;
  if (installedUpdate.size() != 12) return true;
  for (std::string name : packages) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!PackageInstalled(PackageNumber(name), installedUpdate)) return true;
  }
  return false;
}

bool LaunchUpdateWizard(const std::filesystem::path& hostProgramFolder, const std::filesystem::path& updateFolder) {
  const std::string program = (hostProgramFolder / "dlexupw").string();
  const std::string folder = hostProgramFolder.string();
  std::string folderArg = updateFolder.string();
  if (folderArg.empty() || folderArg.back() != '/') folderArg += '/';
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(folderArg.c_str()), nullptr};

  // The module does not wait for the wizard, and nothing of the module may wait for it either:
  // the host can unload the module while the wizard runs. So the wizard is started by a short-
  // lived middle process and handed to the system, which reaps it. The wizard's exec either
  // closes the pipe (started) or writes its error into it (not started).
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t middle = ::fork();
  if (middle < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (middle == 0) {
    // Only calls that are safe after fork() in a process with threads.
    ::close(report[0]);
    const pid_t wizard = ::fork();
    if (wizard == 0) {
      int error = 0;
      if (::chdir(folder.c_str()) != 0) {
        error = errno;
      } else {
        ::execve(program.c_str(), argv.data(), environ);
        error = errno;
      }
      ssize_t ignored = ::write(report[1], &error, sizeof error);
      (void)ignored;
      ::_exit(127);
    }
    if (wizard < 0) {
      const int error = errno;
      ssize_t ignored = ::write(report[1], &error, sizeof error);
      (void)ignored;
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  return got == 0;  // end of file: the wizard's program replaced the child
}

}  // namespace lex
