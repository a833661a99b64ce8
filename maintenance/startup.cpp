#include "maintenance/startup.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

bool HasUpdatePackages(const std::filesystem::path& updateFolder) {
  // listFiles matches '?' as exactly one character and ignores case, as the packages' own
  // naming rule expects ("dlup0001.exe", "DLUP0001.EXE").
  return !listFiles(updateFolder, "dlup????.exe").empty();
}

bool LaunchUpdateWizard(const std::filesystem::path& hostProgramFolder, const std::filesystem::path& updateFolder) {
  const std::string program = (hostProgramFolder / "dlexupw").string();
  std::string folderArg = updateFolder.string();
  if (folderArg.empty() || folderArg.back() != '/') folderArg += '/';

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // The wizard resolves its own files beside itself; it starts in the host program folder.
  // (posix_spawn_file_actions_addchdir_np exists in glibc from 2.29.)
  if (posix_spawn_file_actions_addchdir_np(&actions, hostProgramFolder.c_str()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(folderArg.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // The module does not wait for the wizard, but somebody must reap it: a detached thread
  // waits for exactly this child, so no other child's status is taken and no zombie stays.
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the wizard still runs; it stays a zombie until this process ends,
    // which is harmless and better than reporting a running wizard as not started.
  }
  return true;
}

}  // namespace lex
