// What the desktop session offered the module's programs across processes: the list of
// top-level windows that another program can look for by class and title, and named mutexes
// that keep a second instance of a program from starting.
//
// Both live in one folder of the user's session: $VLTDLEX_SESSION when set (tests give each
// case its own), else $XDG_RUNTIME_DIR/veltsoft, else /tmp/veltsoft-<uid>. The folder is
// created with mode 0700 and refused when another user owns it.
//
// A window entry is a file "<pid>.<n>.win" holding the class and the title (Windows-1251, one
// line each). An entry whose process is gone counts as absent and is removed by the next
// search, so a program that crashed leaves nothing that blocks another. A named mutex is an
// exclusive flock on "<name>.lock"; the kernel releases it when its holder dies.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lex {

// The session folder cannot be made or is not the user's own.
class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::filesystem::path sessionFolder();

// A top-level window of this process, listed while the object lives.
class TopLevelWindowEntry {
 public:
  // Lists the window. Throws SessionError when the entry cannot be written.
  TopLevelWindowEntry(std::string_view className, std::string_view title);
  ~TopLevelWindowEntry();
  TopLevelWindowEntry(const TopLevelWindowEntry&) = delete;
  TopLevelWindowEntry& operator=(const TopLevelWindowEntry&) = delete;

  // A new caption, as a window's SetWindowText would give it.
  void SetTitle(std::string_view title);

 private:
  void write();

  std::filesystem::path file_;
  std::string className_;
  std::string title_;
};

// True when a live process lists a window of exactly this class and title (the window search
// of the original platform compares both exactly). Never throws: an unreadable session
// folder has no windows.
bool FindTopLevelWindow(std::string_view className, std::string_view title);

// A named mutex held by this process from a successful TryAcquire until destruction.
class NamedMutex {
 public:
  explicit NamedMutex(std::string_view name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // False when another process (or another NamedMutex of this one) holds the name.
  // Throws SessionError when the lock file cannot be opened.
  bool TryAcquire();
  bool Held() const { return fd_ >= 0; }

 private:
  std::string name_;
  int fd_ = -1;
};

}  // namespace lex
