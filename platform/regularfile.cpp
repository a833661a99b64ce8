#include "platform/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace lex {

namespace {

// Reads the file; nullopt when it does not exist and `missingAllowed` is set.
std::optional<std::string> readBounded(const std::filesystem::path& path, size_t limit, bool missingAllowed) {
  // A name cut at a NUL would name another file.
  if (path.native().find('\0') != std::string::npos)
    throw FileError("cannot open file '" + path.string() + "': the name holds a NUL character");
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer. It changes nothing for
  // a regular file, the only kind read below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (missingAllowed && err == ENOENT) return std::nullopt;
    throw FileError("cannot open file '" + path.string() + "': " + std::strerror(err));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    throw FileError("cannot read file '" + path.string() + "': " + std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) throw FileError("cannot read file '" + path.string() + "': not a regular file");
  const auto tooLarge = [&] {
    throw FileError("cannot read file '" + path.string() + "': larger than " + std::to_string(limit) + " bytes");
  };
  if (static_cast<uint64_t>(st.st_size) > limit) tooLarge();
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      throw FileError("cannot read file '" + path.string() + "': " + std::strerror(err));
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (data.size() + static_cast<size_t>(n) > limit) tooLarge();
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace

std::string readRegularFile(const std::filesystem::path& path, size_t limit) {
  return *readBounded(path, limit, false);
}

std::optional<std::string> readRegularFileIfExists(const std::filesystem::path& path, size_t limit) {
  return readBounded(path, limit, true);
}

}  // namespace lex
