// lex_testpackage: an update package for the wizard's tests. The tests copy it into an update
// folder as dlup0013.exe and the like; what it does comes from the file beside it with the
// same base name and the extension ".act", one command a line, run in order:
//
//   registry CODE     write INSTALLED_UPDATE of the module key (created when missing)
//   copy FILE NAME    copy FILE (beside the package) into DATABASE_PATH as NAME
//   exit N            end with status N
//   abort             end by SIGABRT
//   sleep SECONDS     sleep (fractions allowed)
//   child FILE        start a child that sleeps for ten minutes; its pid goes into FILE
//   detached FILE     the same from a session of its own whose parent has ended at once, as
//                     a daemon starts: the sleeper belongs to no group or parent of the package
//
// Every start is appended to $LEX_TESTPACKAGE_LOG as "NAME ARGS... cwd=FOLDER".
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "maintenance/core/version.h"
#include "platform/fsutil.h"
#include "platform/registry.h"
#include "settings/core/registrylayout.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  if (const char* log = std::getenv("LEX_TESTPACKAGE_LOG"); log && *log) {
    std::string line = self.filename().string();
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    lex::appendToFile(log, line + " cwd=" + fs::current_path().string() + "\n");
  }
  fs::path actions = self;
  actions.replace_extension(".act");
  std::ifstream in(actions);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "registry") {
      std::string code;
      words >> code;
      lex::Registry registry;
      registry.openKey(lex::settings::ModuleKey(), true);
      registry.writeString("INSTALLED_UPDATE", code);
    } else if (command == "copy") {
      std::string from, to;
      words >> from >> to;
      lex::Registry registry;
      registry.openKeyReadOnly(lex::settings::ModuleKey());
      const fs::path database = registry.readString("DATABASE_PATH").value_or("");
      fs::copy_file(self.parent_path() / from, database / to, fs::copy_options::overwrite_existing);
    } else if (command == "exit") {
      int status = 0;
      words >> status;
      return status;
    } else if (command == "abort") {
      std::abort();
    } else if (command == "sleep") {
      double seconds = 0;
      words >> seconds;
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    } else if (command == "child") {
      std::string file;
      words >> file;
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::sleep(600);
        ::_exit(0);
      }
      std::ofstream(self.parent_path() / file) << pid << "\n";
    } else if (command == "detached") {
      std::string file;
      words >> file;
      const fs::path pidFile = self.parent_path() / file;
      int ready[2];
      if (::pipe(ready) != 0) return 98;
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::setsid();
        if (::fork() == 0) {
          // A daemon lets go of its starter's output, so nobody waits for it to end.
          const int null = ::open("/dev/null", O_RDWR);
          for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
          std::ofstream(pidFile) << ::getpid() << "\n";
          ::close(ready[1]);  // the pid is written: the package may go on
          ::sleep(600);
        }
        ::_exit(0);
      }
      ::close(ready[1]);
      char byte;
      while (::read(ready[0], &byte, 1) > 0) {
      }
      ::close(ready[0]);
      ::waitpid(pid, nullptr, 0);
    } else if (!command.empty()) {
      std::fprintf(stderr, "lex_testpackage: unknown command %s\n", command.c_str());
      return 99;
    }
  }
  return 0;
}
