/*
 * Wraps POSIX file calls for the database: it matches each path component against what is on disk
 * without regard to case, lists plain files by wildcard sorted without regard to case, reads whole
 * files, and replaces a file through a temporary file renamed over it. Names arrive and leave as
 * Windows-1251. findNoCase and listFileEntries compare the converted names but build paths from
 * the raw UTF-8 bytes on disk. readFile, writeFileAtomic and appendToFile report failure as
 * FileError, mostly through fail.
 */
#include "platform/fsutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/cp1251.h"

namespace lex {

namespace {

std::string errnoText(int err) { return std::strerror(err); }

// Never returns. The message is the operation, the quoted path, then the system text for err, so
// callers pass an errno they saved before any later call could change it.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
  throw FileError(what + " '" + path.string() + "': " + errnoText(err));
}

// Uses lstat, not stat, so a symbolic link counts as present even when its target is gone;
// resolvePath then keeps that exact spelling and does not search.
bool existsNoFollow(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `wanted` (Windows-1251) without regard to case.
// Several candidates ("a.txt" and "A.TXT") resolve to the smallest name in byte order, so
// the answer does not depend on the order of the directory.
bool findNoCase(const fs::path& dir, std::string_view wanted, std::string& found) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool any = false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!equalsNoCase(utf8ToCp1251(name), wanted)) continue;
    // found holds the raw on-disk bytes, not the converted text, so the path resolvePath appends
    // reaches the actual entry.
    if (!any || name < found) found = std::string(name);
    any = true;
  }
  ::closedir(d);
  return any;
}

// Loops because write may take fewer bytes than asked. EINTR retries the rest; any other error
// returns false and leaves errno for the caller.
bool writeAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Walks the components one at a time and descends only through what exists. Example: with
// /db/SUB/DOC001.CDA on disk, sub\doc001.cda gives /db/SUB/DOC001.CDA. With new/x.txt and no
// folder new, the result is /db/new/x.txt, and x.txt is never looked up.
fs::path resolvePath(const fs::path& dir, std::string_view relative) {
  fs::path result = dir;
  bool parentExists = true;  // once a component is missing, nothing below it can exist
  size_t pos = 0;
  // The <= test makes the loop read the text after the last separator too. Doubled, leading or
  // trailing separators give empty components, which are skipped, and an empty relative yields dir
  // itself.
  while (pos <= relative.size()) {
    size_t end = relative.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view comp = relative.substr(pos, end - pos);
    pos = end + 1;
    if (comp.empty() || comp == ".") continue;
    const fs::path given = pathFromCp1251(comp);
    // A .. component is appended as written, never matched or collapsed, and lookups continue in
    // the folder it names.
    if (comp == ".." || !parentExists) {
      result /= given;
      continue;
    }
    if (existsNoFollow(result / given)) {
      result /= given;
      continue;
    }
    std::string found;
    if (findNoCase(result, comp, found)) {
      result /= found;
    } else {
      result /= given;
      parentExists = false;
    }
  }
  return result;
}

bool fileExistsIn(const fs::path& dir, std::string_view relative) {
  std::error_code ec;
  return fs::exists(resolvePath(dir, relative), ec);
}

// A ? takes any one byte; other bytes compare after upperByte on both sides. Example: *.* against
// README: the star absorbs every byte without finding a dot, the loop ends with .* left, and the
// rule below accepts the dotless name.
bool wildcardMatch(std::string_view pattern, std::string_view name) {
  // Greedy matching with one backtrack point (the last '*'): linear for typical patterns,
  // never exponential.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || upperByte(static_cast<unsigned char>(pattern[p])) ==
                                                               upperByte(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // Backtrack: the last star absorbs one more byte of the name, and matching resumes just
      // after that star.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  if (p == pattern.size()) return true;
  // As on the original platform, a pattern ending in ".*" also matches names without a dot
  // ("*.*" lists every file).
  if (pattern.substr(p) == ".*" && name.find('.') == std::string_view::npos) return true;
  return false;
}

std::vector<ListedFile> listFileEntries(const fs::path& dir, std::string_view pattern) {
  struct Item {
    std::string name;  // Windows-1251, as returned
    std::string raw;   // bytes on disk, the final tie-break
  };
  std::vector<Item> items;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  while (const dirent* e = ::readdir(d)) {
    const std::string_view raw = e->d_name;
    if (raw == "." || raw == "..") continue;
    std::string name = utf8ToCp1251(raw);
    if (!wildcardMatch(pattern, name)) continue;
    struct stat st;
    // stat follows links, so a link to a regular file is listed. Folders, dangling links and
    // entries that vanished since readdir are dropped.
    if (::stat((dir / std::string(raw)).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    items.push_back(Item{std::move(name), std::string(raw)});
  }
  ::closedir(d);
  // The raw bytes decide last because two different names on disk can convert to the same
  // Windows-1251 text; the order then still does not depend on readdir.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (const int c = compareNoCase(a.name, b.name)) return c < 0;
    if (a.name != b.name) return a.name < b.name;
    return a.raw < b.raw;
  });
  std::vector<ListedFile> out;
  out.reserve(items.size());
  for (Item& i : items) out.push_back(ListedFile{std::move(i.name), dir / i.raw});
  return out;
}

std::vector<std::string> listFiles(const fs::path& dir, std::string_view pattern) {
  std::vector<std::string> out;
  for (ListedFile& f : listFileEntries(dir, pattern)) out.push_back(std::move(f.name));
  return out;
}

std::string readFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open file", path, errno);
  std::string data;
  struct stat st;
  // The size only reserves memory. The loop reads until end of file, so a file that grows or
  // reports size 0 is still read whole.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      fail("cannot read file", path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

void writeFileAtomic(const fs::path& path, std::string_view data) {
  // The temporary file goes in the target's own folder so that rename stays within one file system
  // and replaces the target in one step.
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string base = path.filename().string();
  if (base.empty() || base == "." || base == "..")
    throw FileError("cannot write file '" + path.string() + "': not a file name");

  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  fs::path temp;
  int fd = -1;
  // Only EEXIST is retried, each time with a fresh tag mixed from the random device, the process
  // id and a process-wide counter. Any other open error fails at once, and 100 collisions fail
  // with EEXIST.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    const unsigned tag = rd() ^ (static_cast<unsigned>(::getpid()) << 8) ^ counter++;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", tag);
    temp = dir / ("." + base + ".tmp" + suffix);
    // 0666 and the umask give the mode any new file would get.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) fail("cannot create a temporary file for", path, errno);
  }
  if (fd < 0) fail("cannot create a temporary file for", path, EEXIST);

  int err = 0;
  struct stat old;
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    ::fchmod(fd, old.st_mode & 07777);  // a replacement keeps the permissions of the old file
  // Each step runs only while err is 0, so the first failure is the one reported. Because fsync
  // comes before rename, the name never points at data still held only in memory.
  if (!writeAll(fd, data)) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  // On failure the temporary file is removed. The old file is untouched because rename is the only
  // step that changes it.
  if (err) {
    ::unlink(temp.c_str());
    fail("cannot write file", path, err);
  }
  // Make the rename itself durable; a failure here loses nothing that was promised.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

bool removeFile(const fs::path& path) {
  struct stat st;
  // Uses lstat, so a link itself is removed, never its target. Folders and missing paths return
  // false without calling unlink.
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

void appendToFile(const fs::path& path, std::string_view data) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw FileError("cannot create folder '" + path.parent_path().string() + "': " + ec.message());
  }
  // O_APPEND puts every write at the current end of the file, even while other writers append.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) fail("cannot open file", path, errno);
  const bool ok = writeAll(fd, data);
  const int err = errno;
  ::close(fd);
  if (!ok) fail("cannot append to file", path, err);
}

bool isPlainFileName(std::string_view name) {
  // The explicit length 3 makes the NUL one of the searched bytes; a view built from the bare
  // literal would stop before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

fs::path pathFromCp1251(std::string_view name) { return fs::path(cp1251ToUtf8(name)); }

std::string pathToCp1251(const fs::path& path) { return utf8ToCp1251(path.native()); }

fs::path programFile() {
  std::error_code ec;
  // Any error gives an empty path, whose parent, taken in programFolder, is empty too.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

fs::path programFolder() { return programFile().parent_path(); }

}  // namespace lex
