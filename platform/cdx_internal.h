// Internal to cdx*.cpp: the in-memory form of a tag and the helpers the index, the tree
// builder and the cursor share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cdx.h"
#include "platform/cdx_page.h"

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

}  // namespace cdx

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
  std::vector<char> deferred;  // appended keys not yet in the tree: key + BE record number
  size_t deferredCount = 0;    // entries in deferred

  // Keys of this tag are in byte order (seeks work).
  bool byteOrder() const { return collation.empty() || collation == "MACHINE"; }
};

}  // namespace lex
