// A word dictionary in a folder that several workstations open at once.
//
// The first program to load a database folder opens the five dictionary tables for writing,
// alone, and keeps them open. A program that loads meanwhile reads them instead: it opens them
// read-only with their index files, indexes nothing and registers nothing, so that whatever
// is still unindexed is left to the next load that gets the tables writable.
//
// While a program indexes archives it also holds the build lock, a write lock on one byte of
// the register file "vltdlex.wdc" far beyond its data (next to the table's own lock bytes,
// dbf_io.h). A reader that finds the build lock held tells its user that the word search sees
// only the archives indexed so far; a reader that finds the tables merely open says nothing.
#pragma once

#include <filesystem>
#include <functional>

#include <sys/types.h>

namespace lex {

class Notices;
class WordDictionary;

// The build lock: held by the program that indexes archives, from finding unindexed archives
// until the last of them is registered and the tables are flushed. Released by release() or
// the destructor; dropped by the system when the program dies.
class DictionaryBuildLock {
 public:
  // The byte of the register file the lock covers: beyond any data, apart from the table's
  // owner and write bytes.
  static constexpr off_t kBuildByte = 0x7FFFFFF2;

  DictionaryBuildLock() = default;
  ~DictionaryBuildLock() { release(); }
  DictionaryBuildLock(const DictionaryBuildLock&) = delete;
  DictionaryBuildLock& operator=(const DictionaryBuildLock&) = delete;

  // Takes the lock on the register file through a handle of its own. Returns false when
  // another handle holds it. Throws DictionaryError when the file cannot be opened.
  // REQUIRES: !held().
  bool acquire(const std::filesystem::path& registerFile);
  void release();
  bool held() const { return fd_ >= 0; }

  // Whether any handle (another program's, or another handle of this one) holds the build
  // lock of this register file. A missing or unreadable file holds none.
  static bool HeldOn(const std::filesystem::path& registerFile);

 private:
  int fd_ = -1;  // the register file, open for writing while the lock is held; -1 otherwise
};

// Whether the dictionary's tables are open read-only (another program holds them).
bool DictionaryIsShared(const WordDictionary& dict);

// Closes every table of the dictionary (what is open of it writable is flushed first).
void CloseDictionary(WordDictionary& dict);

// For a load whose writable open of the tables found them held by another program: closes
// what this load opened of them, opens all five read-only with their index files (`file`
// resolves a dictionary file name in the database folder), and, when the build lock is held,
// tells `notices` that the database is being updated elsewhere. Throws on a table or index
// that cannot be read (a missing file included).
void OpenSharedDictionary(WordDictionary& dict, const std::function<std::filesystem::path(const char*)>& file,
                          Notices& notices);

}  // namespace lex
