// Internal to the DBF and CDX code: one open file with positioned reads and writes, each
// failure thrown as the caller's error type with the file name and the offset, and the
// advisory record locks that keep two programs from writing one table at once.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lex::dbfio {

// Lock bytes far beyond any real data, as xBase programs lock: a lock there never keeps a
// reader from reading. OwnerByte is held for the life of a writable handle (write lock when
// the handle is exclusive, read lock when it shares the table); WriteByte is held for the
// length of one write by handles that share the table.
inline constexpr off_t kOwnerByte = 0x7FFFFFF0;
inline constexpr off_t kWriteByte = 0x7FFFFFF1;

template <class Error>
class File {
 public:
  File() = default;
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file. Throws Error when it cannot be opened.
  void open(const std::filesystem::path& path, bool writable) {
    close();
    path_ = path;
    fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0) fail("cannot open the file", -1);
  }
  // Takes over a descriptor the caller opened (an unnamed temporary file); `path` is for
  // messages.
  void adopt(int fd, const std::filesystem::path& path) {
    close();
    path_ = path;
    fd_ = fd;
  }
  void close() {
    unmap();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // A read-only view of the whole file covering at least its first `end` bytes, mapped anew
  // when the file has grown past the last view; null when the file is shorter than `end` or
  // cannot be mapped (callers then read with readAt). Our own writes show through the view.
  const char* view(uint64_t end) const {
    if (end <= mapSize_) return static_cast<const char*>(map_);
    unmap();
    const uint64_t size = this->size();
    if (size < end || size == 0) return nullptr;
    void* p = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return nullptr;
    map_ = p;
    mapSize_ = size;
    return static_cast<const char*>(map_);
  }
  void unmap() const {
    if (map_) ::munmap(map_, size_t(mapSize_));
    map_ = nullptr;
    mapSize_ = 0;
  }
  // The name no longer leads to the open file: another one was put in its place (or the name
  // is gone).
  bool replaced() const {
    struct stat open, named;
    if (::fstat(fd_, &open) != 0) fail("cannot read the file size", -1);
    if (::stat(path_.c_str(), &named) != 0) return true;
    return open.st_dev != named.st_dev || open.st_ino != named.st_ino;
  }
  // The open file now goes by another name (it was renamed); for messages.
  void renamed(const std::filesystem::path& path) { path_ = path; }
  bool isOpen() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }

  uint64_t size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) fail("cannot read the file size", -1);
    return static_cast<uint64_t>(st.st_size);
  }

  // Reads exactly n bytes at offset; a short read is an error naming the offset.
  void readAt(uint64_t offset, void* out, size_t n) const {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, static_cast<char*>(out) + done, n - done, off_t(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) fail("read error", int64_t(offset + done));
      if (r == 0) {
        errno = 0;
        fail("unexpected end of file", int64_t(offset + done));
      }
      done += size_t(r);
    }
  }
  // Reads up to n bytes; returns how many (fewer only at the end of the file).
  size_t readSome(uint64_t offset, void* out, size_t n) const {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, static_cast<char*>(out) + done, n - done, off_t(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) fail("read error", int64_t(offset + done));
      if (r == 0) break;
      done += size_t(r);
    }
    return done;
  }
  void writeAt(uint64_t offset, const void* data, size_t n) {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_, static_cast<const char*>(data) + done, n - done, off_t(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) fail("write error", int64_t(offset + done));
      done += size_t(r);
    }
  }
  void writeAt(uint64_t offset, std::string_view data) { writeAt(offset, data.data(), data.size()); }
  void sync() {
    if (::fsync(fd_) != 0) fail("cannot write the file to disk", -1);
  }
  void truncate(uint64_t size) {
    unmap();  // a view past the new end would fault
    if (::ftruncate(fd_, off_t(size)) != 0) fail("cannot truncate the file", int64_t(size));
  }

  // Non-blocking lock of one byte (F_RDLCK or F_WRLCK; F_UNLCK releases). Open-file-description
  // locks where the system has them, so that two handles inside one process exclude each
  // other too and closing one handle does not drop the locks of another.
  bool tryLock(short type, off_t byte) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
#ifdef F_OFD_SETLK
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
#else
    if (::fcntl(fd_, F_SETLK, &fl) == 0) return true;
#endif
    return false;
  }

  // Throws Error "<file>: <what> at offset N", with the system's reason when errno says one.
  [[noreturn]] void fail(std::string_view what, int64_t offset) const {
    int err = errno;
    std::string msg = path_.string() + ": " + std::string(what);
    if (offset >= 0) msg += " at offset " + std::to_string(offset);
    if (err != 0) msg += std::string(" (") + std::strerror(err) + ")";
    throw Error(msg);
  }

 private:
  std::filesystem::path path_;    // for messages
  int fd_ = -1;                   // -1 when closed
  mutable void* map_ = nullptr;   // read-only view of the file, or null
  mutable uint64_t mapSize_ = 0;  // bytes it covers
};

inline uint16_t get16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t get32be(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void put16(unsigned char* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void put32be(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace lex::dbfio
