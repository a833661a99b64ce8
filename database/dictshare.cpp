#include "database/dictshare.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "database/dictionary.h"
#include "platform/cp1251.h"
#include "platform/notices.h"

namespace lex {

namespace {

// Open-file-description locks where the system has them, as the tables' own locks: a handle
// excludes every other handle, in this process too, and closing one drops only its own.
#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
constexpr int kGetLock = F_OFD_GETLK;
#else
constexpr int kSetLock = F_SETLK;
constexpr int kGetLock = F_GETLK;
#endif

struct flock buildByte(short type) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = DictionaryBuildLock::kBuildByte;
  fl.l_len = 1;
  return fl;
}

}  // namespace

bool DictionaryBuildLock::acquire(const std::filesystem::path& registerFile) {
  const int fd = ::open(registerFile.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    throw DictionaryError(registerFile.string() + ": cannot open the file for the build lock (" +
                          std::strerror(errno) + ")");
  struct flock fl = buildByte(F_WRLCK);
  if (::fcntl(fd, kSetLock, &fl) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void DictionaryBuildLock::release() {
  // Closing the handle drops its lock (and only its lock).
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool DictionaryBuildLock::HeldOn(const std::filesystem::path& registerFile) {
  const int fd = ::open(registerFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl = buildByte(F_WRLCK);
  const bool held = ::fcntl(fd, kGetLock, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

bool DictionaryIsShared(const WordDictionary& dict) {
  for (const DbfTable* t : {&dict.TitleWords, &dict.TitleLinks, &dict.TextWords, &dict.TextLinks, &dict.Register})
    if (t->isOpen() && t->readOnly()) return true;
  return false;
}

void CloseDictionary(WordDictionary& dict) {
  std::exception_ptr error;
  for (DbfTable* t : {&dict.TitleWords, &dict.TitleLinks, &dict.TextWords, &dict.TextLinks, &dict.Register}) {
    try {
      t->close();
    } catch (...) {
      // close() releases the table whatever happens; the first error is thrown once all are.
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

void OpenSharedDictionary(WordDictionary& dict, const std::function<std::filesystem::path(const char*)>& file,
                          Notices& notices) {
  CloseDictionary(dict);
  DbfOpenOptions readOnly;
  readOnly.readOnly = true;
  const auto open = [&](DbfTable& table, const char* name, const char* cdx) {
    table.open(file(name), readOnly);
    if (cdx) table.attachIndex(file(cdx));
  };
  try {
    open(dict.TitleWords, "vltdlex.hdb", "vltdhdb.cdx");
    open(dict.TitleLinks, "vltdlex.hdl", "vltdhdl.cdx");
    open(dict.TextWords, "vltdlex.wdb", "vltdwdb.cdx");
    open(dict.TextLinks, "vltdlex.wdl", "vltdwdl.cdx");
    open(dict.Register, "vltdlex.wdc", nullptr);
  } catch (...) {
    // Half a dictionary would let the search read tables that are not there.
    try {
      CloseDictionary(dict);
    } catch (...) {
      // Read-only tables write nothing when closed; the open error is the one to report.
    }
    throw;
  }

  if (DictionaryBuildLock::HeldOn(file("vltdlex.wdc")))
    notices.Tell(cp("База данных обновляется на другом рабочем месте.\r\n\r\n"
                    "Поиск по контексту найдет только документы, уже внесенные в словарь. "
                    "Остальные документы будут внесены в словарь при следующем запуске "
                    "программы на этом рабочем месте."),
                 MsgIcon::Information);
}

}  // namespace lex
