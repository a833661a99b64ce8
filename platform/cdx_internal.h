// Internal to cdx*.cpp: the in-memory form of a tag and the helpers the index, the tree
// builder and the cursor share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cdx.h"
#include "platform/cdx_page.h"
#include "platform/cdx_sort.h"

namespace lex {

namespace cdx {

inline constexpr int kMaxDepth = 32;      // deeper trees are taken for page loops
inline constexpr int kDirKeyLength = 10;  // keys of the tag directory: tag names

inline std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

inline std::string trimName(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

inline std::string offsetText(uint64_t offset) { return " at offset " + std::to_string(offset); }

// A tag name as a key of the tag directory.
inline std::string paddedName(std::string_view name) {
  std::string k(name.substr(0, kDirKeyLength));
  k.resize(kDirKeyLength, ' ');
  return k;
}

inline bool validTagName(std::string_view name) {
  if (name.empty() || name.size() > 10) return false;
  if (!((name[0] >= 'A' && name[0] <= 'Z') || name[0] == '_')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Entries in (key bytes, record number) order, handed to a tree writer one at a time.
class EntryStream {
 public:
  virtual ~EntryStream() = default;
  // The next entry: `key` points at the tag's key length of bytes, valid until the next call.
  // False at the end.
  virtual bool next(const char*& key, uint32_t& recno) = 0;
};

// A finished sorter read as a stream.
class SorterStream final : public EntryStream {
 public:
  explicit SorterStream(CdxEntrySorter& sorter) : sorter_(sorter) {}
  bool next(const char*& key, uint32_t& recno) override { return sorter_.next(key, recno); }

 private:
  CdxEntrySorter& sorter_;
};

// Memory the keys of appended records may take per tag before they are sorted in runs on disk.
inline constexpr size_t kPendingMemory = size_t(6) << 20;

}  // namespace cdx

// A writer's pages change inside such a scope; a scope left by an exception drops a copy it
// was writing and leaves the index for the caller to mark broken.
struct CdxIndex::PageWriteScope {
  explicit PageWriteScope(CdxIndex& index) : index_(index) {
    index_.beginPageWrites();
    try {
      index_.writeReadAheadChanges();
    } catch (...) {
      // The scope ends as failed (a copy being written is dropped); the error goes on.
      index_.endPageWrites(false);
      throw;
    }
  }
  ~PageWriteScope() { index_.endPageWrites(done_); }
  void done() { done_ = true; }
  PageWriteScope(const PageWriteScope&) = delete;
  PageWriteScope& operator=(const PageWriteScope&) = delete;

 private:
  CdxIndex& index_;
  bool done_ = false;
};

struct CdxIndex::Term {
  int offset = 0;      // field offset in the record
  int fieldWidth = 0;  // field width
  bool str = false;    // STR(field, width, decimals) instead of the field's bytes
  int width = 0;       // bytes the term gives
  int decimals = 0;    // STR decimals
  char binary = 0;     // read-only tags of other programs: 'N', 'D' or 'I' binary key
};

struct CdxIndex::Tag {
  std::string name;            // upper case; "" for the directory
  uint32_t header = 0;         // offset of the 1024-byte header
  uint32_t root = 0;           // offset of the root page
  int keyLength = 0;           // bytes per key
  bool unique = false;         // one entry per key
  bool descending = false;     // header says descending
  std::string expression;      // key expression text
  std::string filter;          // FOR expression text
  std::string collation;       // collation name as stored, "" for byte order
  char fill = ' ';             // byte that trailing counts stand for (0x00: binary keys)
  std::string raw;             // the header's 1024 bytes as read or made
  bool headerDirty = false;    // root moved: header to be written
  bool compiled = false;       // terms are valid
  std::vector<Term> terms;     // compiled key expression
  std::unique_ptr<CdxEntrySorter> pending;  // keys of appended records not yet in the tree

  // Keys of this tag are in byte order (seeks work).
  bool byteOrder() const { return collation.empty() || collation == "MACHINE"; }
};

}  // namespace lex
