#include "platform/session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/fsutil.h"

namespace lex {

namespace fs = std::filesystem;

namespace {

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Makes the folder (and its parents) and insists that it is this user's own and not open to
// others, since what lies in it decides whether a program starts.
void ensurePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw SessionError("session folder cannot be made: " + folder.string());
  if (st.st_uid != ::geteuid()) throw SessionError("session folder belongs to another user: " + folder.string());
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    throw SessionError("session folder cannot be made private: " + folder.string());
}

fs::path preparedFolder() {
  fs::path folder = sessionFolder();
  ensurePrivateFolder(folder);
  return folder;
}

bool processAlive(pid_t pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// A name as a file name: anything but letters, digits, '.', '-' and '_' becomes '_'.
std::string fileSafe(std::string_view name) {
  std::string out;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    out += plain ? c : '_';
  }
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  return out;
}

std::atomic<unsigned> windowCounter{0};

}  // namespace

fs::path sessionFolder() {
  if (const char* own = env("VLTDLEX_SESSION")) return fs::path(own);
  if (const char* runtime = env("XDG_RUNTIME_DIR")) return fs::path(runtime) / "veltsoft";
  return fs::path("/tmp") / ("veltsoft-" + std::to_string(::geteuid()));
}

// ---------------------------------------------------------------------------------------------

TopLevelWindowEntry::TopLevelWindowEntry(std::string_view className, std::string_view title)
    : className_(className), title_(title) {
  const fs::path folder = preparedFolder();
  file_ = folder / (std::to_string(::getpid()) + "." + std::to_string(windowCounter++) + ".win");
  write();
}

TopLevelWindowEntry::~TopLevelWindowEntry() {
  std::error_code ec;
  fs::remove(file_, ec);
}

void TopLevelWindowEntry::SetTitle(std::string_view title) {
  title_ = title;
  write();
}

void TopLevelWindowEntry::write() {
  // A line break would make another class or title; the platform's captions have none.
  auto oneLine = [](std::string text) {
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    return text;
  };
  try {
    writeFileAtomic(file_, oneLine(className_) + "\n" + oneLine(title_) + "\n");
  } catch (const std::exception& error) {
    throw SessionError(std::string("window entry cannot be written: ") + error.what());
  }
}

bool FindTopLevelWindow(std::string_view className, std::string_view title) {
  std::error_code ec;
  const fs::path folder = sessionFolder();
  bool found = false;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path file = it->path();
    const std::string name = file.filename().string();
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".win") != 0) continue;
    const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    if (!processAlive(pid)) {
      std::error_code ignored;
      fs::remove(file, ignored);
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    std::string entryClass, entryTitle;
    if (!std::getline(in, entryClass) || !std::getline(in, entryTitle)) continue;
    if (entryClass == className && entryTitle == title) found = true;
  }
  return found;
}

// ---------------------------------------------------------------------------------------------

NamedMutex::NamedMutex(std::string_view name) : name_(fileSafe(name)) {}

NamedMutex::~NamedMutex() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
}

bool NamedMutex::TryAcquire() {
  if (fd_ >= 0) return true;
  const fs::path file = preparedFolder() / (name_ + ".lock");
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw SessionError("lock file cannot be opened: " + file.string() + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace lex
