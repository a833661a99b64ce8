// FoxPro compound index files (.cdx).
//
// FILE LAYOUT. Everything is made of 512-byte pages at offsets that are multiples of 512.
// Little-endian unless marked BE.
//
//   offset 0     tag directory header, 1024 bytes (a tag header, below, with no expression)
//   ...          for each tag: its header (1024 bytes) and its B-tree pages, anywhere
//   ...          the directory's own B-tree pages
//
// The directory is itself a compact index: its keys are the tag names (10 bytes, padded with
// spaces), its record numbers the file offsets of the tag headers.
//
// TAG HEADER (1024 bytes)
//   0    u32  offset of the root page
//   4    u32  free page list, 0xFFFFFFFF when none (we never keep one: reindex() compacts)
//   8    u32  reserved (0)
//   12   u16  key length, 1..240
//   14   u8   options: 0x01 unique, 0x08 has FOR clause, 0x20 compact, 0x40 compound;
//             the directory carries 0xE0 (0x80 marks the tag directory)
//   15   u8   signature (1)
//   36   8    (directory header only, ours) "LXSY" + u32 record count of the table the
//             index matched at its last flush; 0xFFFFFFFF while changes are under way.
//             An index whose count differs from its table is rebuilt on attach. Files
//             without the mark are trusted as they are.
//   502  u16  0 ascending, 1 descending
//   504  u16  length of both expression pools
//   506  u16  FOR expression pool length (text + NUL)
//   510  u16  key expression pool length (text + NUL)
//   512  ...  key expression, NUL, FOR expression, NUL
//
// PAGE HEADER (both kinds)
//   0    u16  attributes: 0 interior, 1 root, 2 leaf (3 = root that is a leaf)
//   2    u16  number of keys
//   4    u32  left sibling on the same level, 0xFFFFFFFF when none
//   8    u32  right sibling, 0xFFFFFFFF when none
//
// INTERIOR PAGE: from byte 12, n entries of (key bytes, recno BE u32, child offset BE u32).
// The key and record of an entry are those of the last entry below the child, so a search
// descends into the first child whose last key is >= the key sought. At most
// (500 / (key length + 8)) entries.
//
// LEAF PAGE
//   12   u16  free bytes
//   14   u32  record number mask
//   18   u8   duplicate count mask        19  u8  trailing count mask
//   20   u8   bits of the record number   21  u8  bits of the duplicate count
//   22   u8   bits of the trailing count  23  u8  bytes per entry
//   24   n entries, each a little-endian bit field: record number (low bits), then the
//        duplicate count (leading bytes shared with the previous key of the page; 0 for the
//        first), then the trailing count (trailing spaces dropped from the key).
//   The remaining key bytes (key length - duplicates - trailing) are stored from the end of
//   the page backwards: the first key's bytes end at byte 512, the next key's end where the
//   first key's begin, and so on.
//   The counts take as many bits as the key length needs; the record number takes the rest
//   of the smallest whole number of bytes that holds the largest record number of the page.
//
// Entries are ordered by key bytes, then record number. A unique tag keeps one entry per key.
//
// Reading trusts nothing: page offsets are checked against the file and the header areas,
// counts against the page size, descents against a depth limit, and walks against the keys'
// order and a budget of page visits, so a damaged or looping file is a CdxError, never a
// crash or an endless walk.
//
// WRITING. Pages read are kept decoded in memory. Inserts and removals change those pages
// (splitting full ones, dropping empty ones) and new pages go to the end of the file; flush()
// writes each changed page once. Keys of appended records wait in their tag and go in
// sorted, in one batch, before the tag is next read or written. Building a tag sorts all
// keys and writes the tree bottom up. Pages left unused by removals or deleted tags stay in
// the file until reindex() writes it anew.
// Before the first change after a flush the directory header is marked "changing"; flush
// writes the pages and then the matching record count, so an index interrupted half way is
// known to be out of date and rebuilt.
#include "platform/cdx.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "platform/dbf.h"
#include "platform/fsutil.h"

namespace lex {

namespace {

using namespace dbfio;

constexpr uint32_t kPage = 512;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr int kMaxKey = 240;
constexpr int kMaxDepth = 32;
constexpr int kDirKeyLength = 10;
constexpr uint32_t kMarkerOffset = 36;
constexpr char kMarkerMagic[4] = {'L', 'X', 'S', 'Y'};
constexpr uint32_t kStale = 0xFFFFFFFF;
constexpr size_t kCacheLimit = 65536;  // decoded pages kept when clean (about 100 MB)
constexpr size_t kDeferLimit = 262144; // appended keys held back per tag before they go in

int countBits(int keyLength) {
  int bits = 0;
  while ((1 << bits) <= keyLength) ++bits;
  return bits;
}

int recnoBits(uint32_t maxRecno) {
  int bits = 1;
  while (bits < 32 && (uint64_t(1) << bits) <= maxRecno) ++bits;
  return bits;
}

int entryBytes(uint32_t maxRecno, int keyLength) {
  return (recnoBits(maxRecno) + 2 * countBits(keyLength) + 7) / 8;
}

int trailOf(const char* key, int len) {
  int t = 0;
  while (t < len && key[len - 1 - t] == ' ') ++t;
  return t;
}

int sharedPrefix(const char* a, const char* b, int len) {
  int i = 0;
  while (i < len && a[i] == b[i]) ++i;
  return i;
}

// Bytes a key takes in the key area of a leaf, after the previous key of the page (or none).
int storedBytes(const char* prev, const char* key, int len) {
  int trail = trailOf(key, len);
  int dup = prev ? std::min(sharedPrefix(prev, key, len), len - trail) : 0;
  return len - dup - trail;
}

int compareEntry(const char* a, uint32_t ra, const char* b, uint32_t rb, int len, bool byRecno) {
  int c = std::memcmp(a, b, size_t(len));
  if (c != 0 || !byRecno) return c;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

std::string trimName(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

std::string offsetText(uint64_t offset) { return " at offset " + std::to_string(offset); }

}  // namespace

// ---------------------------------------------------------------------------------------
// In-memory structures

struct CdxIndex::Node {
  uint32_t offset = 0;
  uint16_t attr = 0;                // 1 root, 2 leaf
  uint32_t left = kNone, right = kNone;
  int keyLength = 0;
  std::string keys;                 // count() keys of keyLength bytes
  std::vector<uint32_t> recnos;     // record per key
  std::vector<uint32_t> children;   // interior pages: child offset per key
  uint32_t keyBytes = 0;            // leaf: compressed bytes of the key area
  uint32_t maxRecno = 0;            // leaf: largest record number
  bool dirty = false;               // to be written by flush

  bool leaf() const { return (attr & 2) != 0; }
  size_t count() const { return recnos.size(); }
  const char* key(size_t i) const { return keys.data() + i * size_t(keyLength); }

  size_t leafSize() const {
    return 24 + count() * size_t(entryBytes(maxRecno, keyLength)) + keyBytes;
  }
  static size_t interiorCapacity(int keyLength) { return 500 / size_t(keyLength + 8); }
  bool overfull() const {
    return leaf() ? leafSize() > kPage : count() > interiorCapacity(keyLength);
  }
  void recount() {
    keyBytes = 0;
    maxRecno = 0;
    for (size_t i = 0; i < count(); ++i) {
      keyBytes += uint32_t(storedBytes(i ? key(i - 1) : nullptr, key(i), keyLength));
      maxRecno = std::max(maxRecno, recnos[i]);
    }
  }
  void leafInsert(size_t pos, const char* k, uint32_t recno) {
    const char* prev = pos > 0 ? key(pos - 1) : nullptr;
    const char* next = pos < count() ? key(pos) : nullptr;
    int delta = storedBytes(prev, k, keyLength);
    if (next) delta += storedBytes(k, next, keyLength) - storedBytes(prev, next, keyLength);
    keys.insert(pos * size_t(keyLength), k, size_t(keyLength));
    recnos.insert(recnos.begin() + long(pos), recno);
    keyBytes = uint32_t(int(keyBytes) + delta);
    maxRecno = std::max(maxRecno, recno);
  }
  void leafErase(size_t pos) {
    const char* prev = pos > 0 ? key(pos - 1) : nullptr;
    const char* next = pos + 1 < count() ? key(pos + 1) : nullptr;
    int delta = -storedBytes(prev, key(pos), keyLength);
    if (next) delta += storedBytes(prev, next, keyLength) - storedBytes(key(pos), next, keyLength);
    uint32_t gone = recnos[pos];
    keys.erase(pos * size_t(keyLength), size_t(keyLength));
    recnos.erase(recnos.begin() + long(pos));
    keyBytes = uint32_t(int(keyBytes) + delta);
    if (gone == maxRecno) {
      maxRecno = 0;
      for (uint32_t r : recnos) maxRecno = std::max(maxRecno, r);
    }
  }
  // Fills the node from a page; returns "" or what is wrong with the page.
  std::string decode(const unsigned char* p) {
    attr = get16(p);
    size_t n = get16(p + 2);
    left = get32(p + 4);
    right = get32(p + 8);
    keys.clear();
    recnos.clear();
    children.clear();
    const size_t len = size_t(keyLength);
    if (attr > 3) return "unknown page attributes " + std::to_string(attr);
    if (!leaf()) {
      if (12 + n * (len + 8) > kPage) return std::to_string(n) + " keys do not fit an interior page";
      keys.reserve(n * len);
      for (size_t i = 0; i < n; ++i) {
        const unsigned char* e = p + 12 + i * (len + 8);
        keys.append(reinterpret_cast<const char*>(e), len);
        recnos.push_back(get32be(e + len));
        children.push_back(get32be(e + len + 4));
      }
      return "";
    }
    uint32_t recMask = get32(p + 14);
    unsigned dupMask = p[18], trailMask = p[19];
    int recBits = p[20], dupBits = p[21], trailBits = p[22], bytes = p[23];
    if (bytes < 1 || bytes > 8 || recBits < 1 || recBits > 32 || dupBits > 8 || trailBits > 8 ||
        recBits + dupBits + trailBits > bytes * 8)
      return "bad bit layout of leaf entries";
    if (uint64_t(recMask) != (uint64_t(1) << recBits) - 1 || dupMask != (1u << dupBits) - 1 ||
        trailMask != (1u << trailBits) - 1)
      return "leaf masks do not match their bit counts";
    if (24 + n * size_t(bytes) > kPage) return std::to_string(n) + " keys do not fit a leaf page";
    keys.resize(n * len);
    recnos.resize(n);
    size_t keyEnd = kPage;
    const size_t entriesEnd = 24 + n * size_t(bytes);
    for (size_t i = 0; i < n; ++i) {
      uint64_t v = 0;
      for (int b = 0; b < bytes; ++b) v |= uint64_t(p[24 + i * size_t(bytes) + size_t(b)]) << (8 * b);
      uint32_t recno = uint32_t(v & recMask);
      size_t dup = (v >> recBits) & dupMask;
      size_t trail = (v >> (recBits + dupBits)) & trailMask;
      if (dup + trail > len) return "key " + std::to_string(i) + " counts exceed the key length";
      if (i == 0 && dup > 0) return "first key of a leaf shares bytes with nothing";
      size_t stored = len - dup - trail;
      if (keyEnd < entriesEnd + stored) return "key bytes overlap the leaf entries";
      keyEnd -= stored;
      char* k = keys.data() + i * len;
      if (dup) std::memcpy(k, k - len, dup);
      std::memcpy(k + dup, p + keyEnd, stored);
      std::memset(k + dup + stored, ' ', trail);
      recnos[i] = recno;
    }
    recount();
    return "";
  }

  // Writes the node as a 512-byte page. REQUIRES: !overfull().
  void encode(unsigned char* p) const {
    std::memset(p, 0, kPage);
    put16(p, attr);
    put16(p + 2, uint16_t(count()));
    put32(p + 4, left);
    put32(p + 8, right);
    const size_t len = size_t(keyLength);
    if (!leaf()) {
      for (size_t i = 0; i < count(); ++i) {
        unsigned char* e = p + 12 + i * (len + 8);
        std::memcpy(e, key(i), len);
        put32be(e + len, recnos[i]);
        put32be(e + len + 4, children[i]);
      }
      return;
    }
    const int cb = countBits(keyLength);
    const int bytes = entryBytes(maxRecno, keyLength);
    const int recBits = std::min(32, bytes * 8 - 2 * cb);
    put16(p + 12, uint16_t(kPage - leafSize()));
    put32(p + 14, uint32_t((uint64_t(1) << recBits) - 1));
    p[18] = uint8_t((1u << cb) - 1);
    p[19] = uint8_t((1u << cb) - 1);
    p[20] = uint8_t(recBits);
    p[21] = uint8_t(cb);
    p[22] = uint8_t(cb);
    p[23] = uint8_t(bytes);
    size_t keyEnd = kPage;
    for (size_t i = 0; i < count(); ++i) {
      const char* k = key(i);
      int trail = trailOf(k, keyLength);
      int dup = i ? std::min(sharedPrefix(key(i - 1), k, keyLength), keyLength - trail) : 0;
      size_t stored = len - size_t(dup) - size_t(trail);
      uint64_t v = uint64_t(recnos[i]) | (uint64_t(dup) << recBits) |
                   (uint64_t(trail) << (recBits + cb));
      for (int b = 0; b < bytes; ++b) p[24 + i * size_t(bytes) + size_t(b)] = uint8_t(v >> (8 * b));
      keyEnd -= stored;
      std::memcpy(p + keyEnd, k + dup, stored);
    }
  }

  size_t lowerBound(const char* k, uint32_t recno, int len, bool byRecno) const {
    size_t lo = 0, hi = count();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (compareEntry(key(mid), recnos[mid], k, recno, len, byRecno) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
};

struct CdxIndex::Term {
  int field = 0;       // field index in the table
  int offset = 0;      // field offset in the record
  int fieldWidth = 0;  // field width
  bool str = false;    // STR(field, width, decimals) instead of the field's bytes
  int width = 0;       // bytes the term gives
  int decimals = 0;    // STR decimals
};

struct CdxIndex::Tag {
  std::string name;          // upper case; "" for the directory
  uint32_t header = 0;       // offset of the 1024-byte header
  uint32_t root = 0;         // offset of the root page
  int keyLength = 0;         // bytes per key
  bool unique = false;       // one entry per key
  bool descending = false;   // header says descending
  std::string expression;    // key expression text
  std::string filter;        // FOR expression text
  std::string raw;           // the header's 1024 bytes as read or made
  bool headerDirty = false;  // root moved: header to be written
  bool compiled = false;     // terms are valid
  std::vector<Term> terms;   // compiled key expression
  std::vector<char> deferred;  // appended keys not yet in the tree: key + BE record number
  size_t deferredCount = 0;    // entries in deferred
};


// ---------------------------------------------------------------------------------------
// Helpers on keys and expressions

namespace {

std::string paddedName(std::string_view name) {
  std::string k(name.substr(0, kDirKeyLength));
  k.resize(kDirKeyLength, ' ');
  return k;
}

bool validTagName(std::string_view name) {
  if (name.empty() || name.size() > 10) return false;
  if (!((name[0] >= 'A' && name[0] <= 'Z') || name[0] == '_')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

double parseNumber(const char* p, int width) {
  char buf[64];
  int n = std::min(width, 63);
  std::memcpy(buf, p, size_t(n));
  buf[n] = '\0';
  char* end = nullptr;
  double v = std::strtod(buf, &end);
  if (end == buf) return 0;
  return v;
}

// A small reader of key expressions: NAME, STR(NAME[,W[,D]]), joined by '+'.
struct ExprReader {
  std::string_view e;
  size_t i = 0;
  bool ok = true;

  void skip() {
    while (i < e.size() && (e[i] == ' ' || e[i] == '\t')) ++i;
  }
  std::string ident() {
    skip();
    size_t b = i;
    while (i < e.size() && (std::isalnum(static_cast<unsigned char>(e[i])) || e[i] == '_')) ++i;
    if (b == i) ok = false;
    return upperAscii(e.substr(b, i - b));
  }
  int number() {
    skip();
    size_t b = i;
    int v = 0;
    while (i < e.size() && e[i] >= '0' && e[i] <= '9' && i - b < 4) v = v * 10 + (e[i++] - '0');
    if (b == i) ok = false;
    return v;
  }
  bool take(char c) {
    skip();
    if (i < e.size() && e[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool atEnd() {
    skip();
    return i >= e.size();
  }
};

struct ParsedTerm {
  std::string field;
  bool str = false;
  int width = 10, decimals = 0;
};

// Returns false when the text is not a key expression of the forms we know.
bool parseExpression(std::string_view text, std::vector<ParsedTerm>& out) {
  ExprReader r{text};
  out.clear();
  for (;;) {
    ParsedTerm t;
    std::string word = r.ident();
    if (!r.ok) return false;
    if (word == "STR" && r.take('(')) {
      t.str = true;
      t.field = r.ident();
      if (r.take(',')) {
        t.width = r.number();
        if (r.take(',')) t.decimals = r.number();
      }
      if (!r.ok || !r.take(')')) return false;
      if (t.width < 1 || t.width > kMaxKey || t.decimals < 0 || (t.decimals > 0 && t.decimals >= t.width))
        return false;
    } else {
      t.field = word;
    }
    out.push_back(t);
    if (r.atEnd()) return true;
    if (!r.take('+')) return false;
  }
}

}  // namespace

std::string CdxIndex::strKey(double value, int width, int decimals) {
  if (width < 1) width = 1;
  if (decimals < 0) decimals = 0;
  std::string stars(size_t(width), '*');
  if (!std::isfinite(value)) return stars;
  double scaled = value * std::pow(10.0, decimals);
  double rounded = std::round(scaled);  // half away from zero, as xBase rounds
  if (std::fabs(rounded) >= 9.0e18) return stars;
  int64_t iv = int64_t(rounded);
  bool negative = iv < 0;
  uint64_t a = negative ? uint64_t(-(iv + 1)) + 1 : uint64_t(iv);
  std::string digits = std::to_string(a);
  if (decimals > 0) {
    if (digits.size() < size_t(decimals) + 1) digits.insert(0, size_t(decimals) + 1 - digits.size(), '0');
    digits.insert(digits.size() - size_t(decimals), 1, '.');
  }
  if (negative) digits.insert(0, 1, '-');
  if (digits.size() > size_t(width)) return stars;
  return std::string(size_t(width) - digits.size(), ' ') + digits;
}

// ---------------------------------------------------------------------------------------
// Opening

CdxIndex::CdxIndex(const std::filesystem::path& path, DbfTable* table, bool writable)
    : path_(path), table_(table), writable_(writable), cacheLimit_(kCacheLimit) {}

CdxIndex::~CdxIndex() = default;

void CdxIndex::setCacheLimit(size_t pages) { cacheLimit_ = std::max<size_t>(pages, 4); }

std::unique_ptr<CdxIndex> CdxIndex::openFile(const std::filesystem::path& path) {
  std::unique_ptr<CdxIndex> index(new CdxIndex(path, nullptr, false));
  index->file_.open(path, false);
  index->load();
  return index;
}

std::unique_ptr<CdxIndex> CdxIndex::attach(const std::filesystem::path& path, DbfTable& table) {
  const bool writable = !table.readOnly();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (!writable)
      throw CdxError(path.string() + ": the index file does not exist and the table is read-only");
    try {
      writeFileAtomic(path, emptyFile(table.recordCount()));
    } catch (const std::exception& e) {
      throw CdxError(path.string() + ": cannot create the index file: " + e.what());
    }
  }
  std::unique_ptr<CdxIndex> index(new CdxIndex(path, &table, writable));
  index->file_.open(path, writable);
  index->load();
  if (index->hasMarker_ && index->marker_ != table.recordCount()) {
    if (!writable)
      throw CdxError(path.string() + ": the index is out of date with its table (it was left "
                     "unfinished); open the table for writing to rebuild it");
    index->reindex();
  }
  if (writable)
    for (auto& [name, tag] : index->tags_) index->compile(*tag);
  return index;
}

std::string CdxIndex::emptyFile(uint32_t recordCount) {
  Tag dir;
  dir.keyLength = kDirKeyLength;
  dir.root = 1024;
  CdxIndex scratch({}, nullptr, false);
  scratch.marker_ = recordCount;
  std::string out = scratch.tagHeaderBytes(dir);
  Node root;
  root.keyLength = kDirKeyLength;
  root.attr = 3;
  root.offset = 1024;
  out.resize(1024 + kPage);
  root.encode(reinterpret_cast<unsigned char*>(out.data()) + 1024);
  return out;
}

void CdxIndex::load() {
  fileSize_ = file_.size();
  if (fileSize_ < 1024 + kPage)
    throw CdxError(path_.string() + ": " + std::to_string(fileSize_) +
                   " bytes are too few for a compound index file");
  if (fileSize_ > 0xFFFF0000ull) throw CdxError(path_.string() + ": the index file is too large");
  end_ = uint32_t((fileSize_ + kPage - 1) / kPage * kPage);
  nodes_.clear();
  tags_.clear();
  headers_.assign(1, 0);
  dir_ = readTagHeader(0, "");
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(dir_->raw.data());
  hasMarker_ = std::memcmp(raw + kMarkerOffset, kMarkerMagic, 4) == 0;
  marker_ = hasMarker_ ? get32(raw + kMarkerOffset + 4) : kStale;

  std::vector<std::pair<std::string, uint32_t>> entries;
  walkTag(*dir_, [&](const char* key, uint32_t recno) {
    entries.emplace_back(trimName(std::string_view(key, size_t(dir_->keyLength))), recno);
  }, false);
  for (auto& [name, offset] : entries) {
    if (name.empty()) throw CdxError(path_.string() + ": the tag directory holds an empty tag name");
    if (tags_.count(name)) throw CdxError(path_.string() + ": the tag directory names " + name + " twice");
    tags_[name] = readTagHeader(offset, name);
    headers_.push_back(offset);
  }
  for (auto& [name, tag] : tags_)
    for (uint32_t h : headers_)
      if (tag->root >= h && tag->root < h + 1024)
        throw CdxError(path_.string() + ": tag " + name + ": root page pointer " +
                       std::to_string(tag->root) + " points into a tag header");
}

std::unique_ptr<CdxIndex::Tag> CdxIndex::readTagHeader(uint32_t offset, std::string name) const {
  std::string what = path_.string() + ": " + (name.empty() ? "tag directory" : "tag " + name) + ": ";
  if (offset % kPage != 0 || uint64_t(offset) + 1024 > fileSize_)
    throw CdxError(what + "header pointer " + std::to_string(offset) + " lies outside the file");
  auto tag = std::make_unique<Tag>();
  tag->name = std::move(name);
  tag->header = offset;
  tag->raw.resize(1024);
  file_.readAt(offset, tag->raw.data(), 1024);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(tag->raw.data());
  tag->root = get32(p);
  tag->keyLength = get16(p + 12);
  uint8_t options = p[14];
  if (tag->keyLength < 1 || tag->keyLength > kMaxKey)
    throw CdxError(what + "key length " + std::to_string(tag->keyLength) + " is out of range" +
                   offsetText(offset + 12));
  if (!(options & 0x20))
    throw CdxError(what + "not a compact index (options " + std::to_string(options) + ")" +
                   offsetText(offset + 14));
  if (tag->root % kPage != 0 || uint64_t(tag->root) + kPage > fileSize_ || tag->root < 1024 ||
      (tag->root >= offset && tag->root < offset + 1024))
    throw CdxError(what + "root page pointer " + std::to_string(tag->root) + " is not a page of the file" +
                   offsetText(offset));
  tag->unique = (options & 0x01) != 0;
  tag->descending = get16(p + 502) != 0;
  const char* pool = tag->raw.data() + 512;
  size_t n = 0;
  while (n < 512 && pool[n] != '\0') ++n;
  if (n == 512) throw CdxError(what + "key expression is not terminated" + offsetText(offset + 512));
  tag->expression.assign(pool, n);
  size_t f = n + 1;
  size_t m = f;
  while (m < 512 && pool[m] != '\0') ++m;
  tag->filter.assign(pool + f, m - f);
  return tag;
}

// ---------------------------------------------------------------------------------------
// Page cache

CdxIndex::Node& CdxIndex::node(const Tag& tag, uint32_t offset) const {
  auto it = nodes_.find(offset);
  if (it != nodes_.end()) {
    if (it->second->keyLength != tag.keyLength)
      throw CdxError(path_.string() + ": page " + std::to_string(offset) +
                     " is shared by tags of different key lengths");
    return *it->second;
  }
  auto fail = [&](const std::string& why) -> CdxError {
    return CdxError(path_.string() + ": " + (tag.name.empty() ? "tag directory" : "tag " + tag.name) +
                    ": " + why);
  };
  if (offset % kPage != 0) throw fail("page pointer " + std::to_string(offset) + " is not on a page boundary");
  if (uint64_t(offset) + kPage > fileSize_)
    throw fail("page pointer " + std::to_string(offset) + " lies beyond the end of the file (" +
               std::to_string(fileSize_) + " bytes)");
  for (uint32_t h : headers_)
    if (offset >= h && offset < h + 1024)
      throw fail("page pointer " + std::to_string(offset) + " points into a tag header");
  unsigned char page[kPage];
  file_.readAt(offset, page, kPage);
  auto n = std::make_unique<Node>();
  n->offset = offset;
  n->keyLength = tag.keyLength;
  std::string bad = n->decode(page);
  if (!bad.empty()) throw fail(bad + offsetText(offset));
  Node& ref = *n;
  nodes_.emplace(offset, std::move(n));
  return ref;
}

CdxIndex::Node& CdxIndex::newNode(const Tag& tag, bool leaf) {
  if (end_ > 0xFFFF0000u - kPage) throw CdxError(path_.string() + ": the index file is full");
  auto n = std::make_unique<Node>();
  n->offset = end_;
  end_ += kPage;
  n->keyLength = tag.keyLength;
  n->attr = leaf ? 2 : 0;
  n->dirty = true;
  Node& ref = *n;
  nodes_.emplace(ref.offset, std::move(n));
  return ref;
}

// Drops clean pages down to three quarters of the limit, leaves first: interior pages are
// few and on every path. Changed pages stay until flush; when they alone fill the cache, the
// next look waits until it has grown by another quarter, so trimming stays cheap.
void CdxIndex::trimCache() const {
  if (nodes_.size() <= std::max(cacheLimit_, trimAt_)) return;
  const size_t target = cacheLimit_ / 4 * 3;
  for (int pass = 0; pass < 2 && nodes_.size() > target; ++pass) {
    for (auto it = nodes_.begin(); it != nodes_.end() && nodes_.size() > target;) {
      if (!it->second->dirty && (pass == 1 || it->second->leaf()))
        it = nodes_.erase(it);
      else
        ++it;
    }
  }
  trimAt_ = nodes_.size() + cacheLimit_ / 4;
}

// ---------------------------------------------------------------------------------------
// Tags

CdxIndex::Tag* CdxIndex::findTag(std::string_view name) const {
  auto it = tags_.find(upperAscii(trimName(name)));
  return it == tags_.end() ? nullptr : it->second.get();
}

CdxIndex::Tag& CdxIndex::requireTag(std::string_view name) const {
  Tag* t = findTag(name);
  if (!t) throw CdxError(path_.string() + ": there is no tag " + std::string(name));
  return *t;
}

std::vector<std::string> CdxIndex::tagNames() const {
  std::vector<std::string> names;
  for (auto& [name, tag] : tags_) names.push_back(name);
  return names;
}

bool CdxIndex::hasTag(std::string_view name) const { return findTag(name) != nullptr; }

CdxTagInfo CdxIndex::tagInfo(std::string_view name) const {
  const Tag& t = requireTag(name);
  return CdxTagInfo{t.name, t.expression, t.filter, t.unique, t.descending, t.keyLength};
}

void CdxIndex::compile(Tag& tag) const {
  if (tag.compiled) return;
  std::string what = path_.string() + ": tag " + tag.name + ": key expression \"" + tag.expression + "\": ";
  if (!table_) throw CdxError(what + "no table is attached to evaluate it");
  if (!tag.filter.empty()) throw CdxError(what + "FOR expressions are not supported");
  std::vector<ParsedTerm> parsed;
  if (!parseExpression(tag.expression, parsed))
    throw CdxError(what + "only character fields and STR() of numeric fields, joined by '+', are supported");
  std::vector<Term> terms;
  int total = 0;
  for (const ParsedTerm& p : parsed) {
    int fi = table_->fieldIndex(p.field);
    if (fi < 0) throw CdxError(what + "the table has no field " + p.field);
    const DbfField& f = table_->field(fi);
    Term t;
    t.field = fi;
    t.offset = f.offset;
    t.fieldWidth = f.width;
    t.str = p.str;
    if (p.str) {
      if (f.type != 'N' && f.type != 'F') throw CdxError(what + "STR() needs a numeric field, " + f.name + " is not");
      t.width = p.width;
      t.decimals = p.decimals;
    } else {
      if (f.type != 'C') throw CdxError(what + "field " + f.name + " is not a character field");
      t.width = f.width;
    }
    total += t.width;
    terms.push_back(t);
  }
  if (total < 1 || total > kMaxKey)
    throw CdxError(what + "keys of " + std::to_string(total) + " bytes are longer than " + std::to_string(kMaxKey));
  if (tag.keyLength != 0 && tag.keyLength != total)
    throw CdxError(what + "gives " + std::to_string(total) + "-byte keys, the tag holds " +
                   std::to_string(tag.keyLength) + "-byte keys");
  tag.keyLength = total;
  tag.terms = std::move(terms);
  tag.compiled = true;
}

std::string CdxIndex::keyOf(const Tag& tag, const char* record) const {
  compile(const_cast<Tag&>(tag));
  std::string key;
  key.reserve(size_t(tag.keyLength));
  for (const Term& t : tag.terms) {
    if (t.str)
      key += strKey(parseNumber(record + t.offset, t.fieldWidth), t.width, t.decimals);
    else
      key.append(record + t.offset, size_t(t.fieldWidth));
  }
  return key;
}

std::string CdxIndex::recordKey(std::string_view tag, const char* record) const {
  return keyOf(requireTag(tag), record);
}

std::string CdxIndex::numberKey(std::string_view tag, int64_t value) const {
  const Tag& t = requireTag(tag);
  std::vector<ParsedTerm> parsed;
  if (!parseExpression(t.expression, parsed) || parsed.size() != 1 || !parsed[0].str)
    throw CdxError(path_.string() + ": tag " + t.name + " is not a STR() tag");
  return strKey(double(value), parsed[0].width, parsed[0].decimals);
}

// ---------------------------------------------------------------------------------------
// Changing the trees

void CdxIndex::requireWritable(const char* what) const {
  if (!writable_) throw CdxError(path_.string() + ": cannot " + what + ": the index is open read-only");
}

void CdxIndex::writeMarker(uint32_t value) {
  unsigned char b[8];
  std::memcpy(b, kMarkerMagic, 4);
  put32(b + 4, value);
  file_.writeAt(kMarkerOffset, b, 8);
  std::memcpy(dir_->raw.data() + kMarkerOffset, b, 8);
  marker_ = value;
  hasMarker_ = true;
}

void CdxIndex::beginChange() {
  requireWritable("change the index");
  if (!markerDirty_) {
    writeMarker(kStale);
    markerDirty_ = true;
  }
  ++generation_;
}

void CdxIndex::markBroken() noexcept {
  broken_ = true;
  ++generation_;
  for (auto& [name, tag] : tags_) {
    tag->deferred.clear();
    tag->deferredCount = 0;
  }
  try {
    if (writable_) writeMarker(kStale);
    markerDirty_ = true;
  } catch (...) {
  }
}

void CdxIndex::setEntryFromChild(const Tag& tag, Node& parent, size_t slot, const Node& child) {
  if (child.count() == 0)
    throw CdxError(path_.string() + ": tag " + tag.name + ": empty page" + offsetText(child.offset));
  const size_t len = size_t(tag.keyLength);
  const char* k = child.key(child.count() - 1);
  uint32_t r = child.recnos.back();
  if (std::memcmp(parent.key(slot), k, len) != 0 || parent.recnos[slot] != r) {
    std::memcpy(parent.keys.data() + slot * len, k, len);
    parent.recnos[slot] = r;
    parent.dirty = true;
  }
}

// Ranges [begin, end) of the entries of an overfull leaf, each fitting a page: a new last
// entry of the rightmost leaf goes alone to a new page (ascending appends fill pages);
// otherwise two halves as even in bytes as possible; for very long keys, as many as needed.
static std::vector<std::pair<size_t, size_t>> leafChunks(const std::vector<uint32_t>& recnos,
                                                         const std::string& keys, int len, bool atEnd) {
  const size_t cnt = recnos.size();
  auto key = [&](size_t i) { return keys.data() + i * size_t(len); };
  std::vector<size_t> s(cnt), f(cnt), sum(cnt + 1, 0);
  std::vector<uint32_t> preMax(cnt + 1, 0), sufMax(cnt + 1, 0);
  for (size_t i = 0; i < cnt; ++i) {
    f[i] = size_t(storedBytes(nullptr, key(i), len));
    s[i] = i ? size_t(storedBytes(key(i - 1), key(i), len)) : f[i];
    sum[i + 1] = sum[i] + s[i];
    preMax[i + 1] = std::max(preMax[i], recnos[i]);
  }
  for (size_t i = cnt; i-- > 0;) sufMax[i] = std::max(sufMax[i + 1], recnos[i]);
  auto leftSize = [&](size_t k) { return 24 + k * size_t(entryBytes(preMax[k], len)) + sum[k]; };
  auto rightSize = [&](size_t k) {
    return 24 + (cnt - k) * size_t(entryBytes(sufMax[k], len)) + f[k] + (sum[cnt] - sum[k + 1]);
  };
  if (atEnd && cnt >= 2 && leftSize(cnt - 1) <= kPage && rightSize(cnt - 1) <= kPage)
    return {{0, cnt - 1}, {cnt - 1, cnt}};
  size_t best = 0, bestSize = SIZE_MAX;
  for (size_t k = 1; k < cnt; ++k) {
    size_t l = leftSize(k), r = rightSize(k);
    if (l <= kPage && r <= kPage && std::max(l, r) < bestSize) {
      best = k;
      bestSize = std::max(l, r);
    }
  }
  if (best) return {{0, best}, {best, cnt}};
  std::vector<std::pair<size_t, size_t>> chunks;
  size_t b = 0;
  while (b < cnt) {
    size_t e = b + 1, bytes = f[b];
    uint32_t mx = recnos[b];
    while (e < cnt) {
      uint32_t m2 = std::max(mx, recnos[e]);
      if (24 + (e - b + 1) * size_t(entryBytes(m2, len)) + bytes + s[e] > kPage) break;
      bytes += s[e];
      mx = m2;
      ++e;
    }
    chunks.emplace_back(b, e);
    b = e;
  }
  return chunks;
}

std::vector<CdxIndex::Node*> CdxIndex::splitNode(Tag& tag, Node& n, bool atEnd) {
  const size_t len = size_t(tag.keyLength);
  const size_t cnt = n.count();
  std::vector<std::pair<size_t, size_t>> chunks;
  if (n.leaf()) {
    chunks = leafChunks(n.recnos, n.keys, tag.keyLength, atEnd);
  } else {
    const size_t cap = Node::interiorCapacity(tag.keyLength);
    if (atEnd && cnt > cap && cnt - cap <= cap) {
      chunks = {{0, cap}, {cap, cnt}};
    } else if (cnt <= 2 * cap) {
      chunks = {{0, (cnt + 1) / 2}, {(cnt + 1) / 2, cnt}};
    } else {
      for (size_t b = 0; b < cnt; b += cap) chunks.emplace_back(b, std::min(cnt, b + cap));
    }
  }
  std::vector<Node*> made;
  const uint32_t oldRight = n.right;
  Node* prev = &n;
  for (size_t c = 1; c < chunks.size(); ++c) {
    auto [b, e] = chunks[c];
    Node& m = newNode(tag, n.leaf());
    m.keys.assign(n.keys, b * len, (e - b) * len);
    m.recnos.assign(n.recnos.begin() + long(b), n.recnos.begin() + long(e));
    if (!n.leaf()) m.children.assign(n.children.begin() + long(b), n.children.begin() + long(e));
    if (n.leaf()) m.recount();
    m.left = prev->offset;
    prev->right = m.offset;
    made.push_back(&m);
    prev = &m;
  }
  prev->right = oldRight;
  if (oldRight != kNone) {
    Node& r = node(tag, oldRight);
    r.left = prev->offset;
    r.dirty = true;
  }
  const size_t keep = chunks[0].second;
  n.keys.resize(keep * len);
  n.recnos.resize(keep);
  if (!n.leaf()) n.children.resize(keep);
  if (n.leaf()) n.recount();
  n.dirty = true;
  return made;
}

std::vector<CdxIndex::Node*> CdxIndex::insertInto(Tag& tag, Node& n, const char* key, uint32_t recno,
                                                  int depth, bool& done) {
  if (depth > kMaxDepth)
    throw CdxError(path_.string() + ": tag " + tag.name + ": the tree is deeper than " +
                   std::to_string(kMaxDepth) + " levels (a page loop?)");
  const size_t len = size_t(tag.keyLength);
  const bool byRecno = !tag.unique;
  if (n.leaf()) {
    size_t pos = n.lowerBound(key, recno, tag.keyLength, byRecno);
    if (tag.unique && pos < n.count() && std::memcmp(n.key(pos), key, len) == 0) {
      if (n.recnos[pos] <= recno) return {};
      n.recnos[pos] = recno;  // the lowest record with a key is the one a rebuild keeps
      n.recount();
      n.dirty = true;
      done = true;
      return {};
    }
    n.leafInsert(pos, key, recno);
    n.dirty = true;
    done = true;
    if (!n.overfull()) return {};
    return splitNode(tag, n, pos + 1 == n.count() && n.right == kNone);
  }
  if (n.count() == 0)
    throw CdxError(path_.string() + ": tag " + tag.name + ": empty interior page" + offsetText(n.offset));
  size_t slot = n.lowerBound(key, recno, tag.keyLength, byRecno);
  if (slot == n.count()) slot = n.count() - 1;
  Node& child = node(tag, n.children[slot]);
  std::vector<Node*> extras = insertInto(tag, child, key, recno, depth + 1, done);
  if (!done) return {};
  setEntryFromChild(tag, n, slot, child);
  for (size_t j = 0; j < extras.size(); ++j) {
    const Node* e = extras[j];
    size_t at = slot + 1 + j;
    n.keys.insert(at * len, e->key(e->count() - 1), len);
    n.recnos.insert(n.recnos.begin() + long(at), e->recnos.back());
    n.children.insert(n.children.begin() + long(at), e->offset);
  }
  if (extras.empty()) return {};
  n.dirty = true;
  if (!n.overfull()) return {};
  return splitNode(tag, n, slot + extras.size() + 1 == n.count() && n.right == kNone);
}

void CdxIndex::insertKey(Tag& tag, const char* key, uint32_t recno) {
  Node& root = node(tag, tag.root);
  bool done = false;
  std::vector<Node*> extras = insertInto(tag, root, key, recno, 0, done);
  if (extras.empty()) return;
  const size_t len = size_t(tag.keyLength);
  Node& top = newNode(tag, false);
  top.attr = 1;
  root.attr = uint16_t(root.attr & ~1);
  root.dirty = true;
  top.keys.append(root.key(root.count() - 1), len);
  top.recnos.push_back(root.recnos.back());
  top.children.push_back(root.offset);
  for (const Node* e : extras) {
    top.keys.append(e->key(e->count() - 1), len);
    top.recnos.push_back(e->recnos.back());
    top.children.push_back(e->offset);
  }
  tag.root = top.offset;
  tag.headerDirty = true;
}

void CdxIndex::unlinkNode(const Tag& tag, Node& n) {
  if (n.left != kNone) {
    Node& l = node(tag, n.left);
    l.right = n.right;
    l.dirty = true;
  }
  if (n.right != kNone) {
    Node& r = node(tag, n.right);
    r.left = n.left;
    r.dirty = true;
  }
}

bool CdxIndex::removeFrom(Tag& tag, Node& n, const char* key, uint32_t recno, int depth, bool& emptied) {
  if (depth > kMaxDepth)
    throw CdxError(path_.string() + ": tag " + tag.name + ": the tree is deeper than " +
                   std::to_string(kMaxDepth) + " levels (a page loop?)");
  const size_t len = size_t(tag.keyLength);
  const bool byRecno = !tag.unique;
  size_t slot = n.lowerBound(key, recno, tag.keyLength, byRecno);
  if (n.leaf()) {
    if (slot >= n.count() || std::memcmp(n.key(slot), key, len) != 0 || n.recnos[slot] != recno) return false;
    n.leafErase(slot);
    n.dirty = true;
    emptied = n.count() == 0;
    return true;
  }
  if (slot >= n.count()) return false;
  Node& child = node(tag, n.children[slot]);
  bool childEmptied = false;
  if (!removeFrom(tag, child, key, recno, depth + 1, childEmptied)) return false;
  if (childEmptied) {
    unlinkNode(tag, child);
    uint32_t gone = child.offset;
    n.keys.erase(slot * len, len);
    n.recnos.erase(n.recnos.begin() + long(slot));
    n.children.erase(n.children.begin() + long(slot));
    n.dirty = true;
    nodes_.erase(gone);  // the page is left unused in the file until reindex()
  } else {
    setEntryFromChild(tag, n, slot, child);
  }
  emptied = n.count() == 0;
  return true;
}

bool CdxIndex::removeKey(Tag& tag, const char* key, uint32_t recno) {
  Node& root = node(tag, tag.root);
  bool emptied = false;
  bool removed = removeFrom(tag, root, key, recno, 0, emptied);
  if (removed && emptied && !root.leaf()) {
    root.attr = 3;
    root.keys.clear();
    root.recnos.clear();
    root.children.clear();
    root.recount();
    root.dirty = true;
  }
  return removed;
}

void CdxIndex::refillUnique(Tag& tag, const std::string& key, uint32_t except) {
  uint32_t found = 0;
  table_->scanRecords([&](uint32_t recno, const char* record) {
    if (!found && recno != except && keyOf(tag, record) == key) found = recno;
  });
  if (found) insertKey(tag, key.data(), found);
}

// Appended keys wait in their tag and go into the tree in key order, all at once: sorted
// inserts visit each page once per batch instead of once per key. Anything that reads or
// changes a tree first lets its waiting keys in (applyDeferred).
void CdxIndex::recordAppended(uint32_t recno, const char* record) {
  if (broken_ || tags_.empty()) return;
  beginChange();
  for (auto& [name, tag] : tags_) {
    std::string key = keyOf(*tag, record);
    unsigned char be[4];
    put32be(be, recno);
    tag->deferred.insert(tag->deferred.end(), key.begin(), key.end());
    tag->deferred.insert(tag->deferred.end(), be, be + 4);
    if (++tag->deferredCount >= kDeferLimit) applyDeferred();
  }
}

void CdxIndex::applyDeferred() const {
  CdxIndex& self = const_cast<CdxIndex&>(*this);  // the index already holds these keys logically
  for (auto& [name, tagPtr] : self.tags_) {
    Tag& tag = *tagPtr;
    if (tag.deferredCount == 0) continue;
    if (broken_) {
      tag.deferred.clear();
      tag.deferredCount = 0;
      continue;
    }
    const size_t len = size_t(tag.keyLength), stride = len + 4;
    std::vector<uint32_t> order(tag.deferredCount);
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
    const char* base = tag.deferred.data();
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return std::memcmp(base + size_t(a) * stride, base + size_t(b) * stride, stride) < 0;
    });
    try {
      self.trimCache();
      ++self.generation_;
      for (uint32_t i : order) {
        const char* e = base + size_t(i) * stride;
        self.insertKey(tag, e, get32be(reinterpret_cast<const unsigned char*>(e) + len));
      }
    } catch (const std::exception& e) {
      self.markBroken();
      tag.deferred.clear();
      tag.deferredCount = 0;
      throw CdxError(path_.string() + ": tag " + tag.name + ": new keys could not be added (" + e.what() +
                     "); the index must be rebuilt");
    }
    tag.deferred.clear();
    tag.deferredCount = 0;
  }
}

void CdxIndex::recordChanged(uint32_t recno, const char* before, const char* after) {
  if (broken_) return;
  applyDeferred();
  trimCache();
  for (auto& [name, tag] : tags_) {
    std::string was = keyOf(*tag, before);
    std::string now = keyOf(*tag, after);
    if (was == now) continue;
    beginChange();
    bool removed = removeKey(*tag, was.data(), recno);
    insertKey(*tag, now.data(), recno);
    if (tag->unique && removed) refillUnique(*tag, was, recno);
  }
}

// ---------------------------------------------------------------------------------------
// Building whole trees

std::string CdxIndex::tagHeaderBytes(const Tag& tag) const {
  std::string h(1024, '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(h.data());
  const bool directory = tag.name.empty();
  put32(p, tag.root);
  put32(p + 4, kNone);
  put16(p + 12, uint16_t(tag.keyLength));
  p[14] = directory ? 0xE0 : uint8_t(0x60 | (tag.unique ? 0x01 : 0x00));
  p[15] = 1;
  put16(p + 502, tag.descending ? 1 : 0);
  uint16_t exprPool = uint16_t(tag.expression.size() + 1);
  uint16_t forPool = uint16_t(tag.filter.size() + 1);
  put16(p + 504, uint16_t(exprPool + forPool));
  put16(p + 506, forPool);
  put16(p + 510, exprPool);
  std::memcpy(p + 512, tag.expression.data(), tag.expression.size());
  std::memcpy(p + 512 + exprPool, tag.filter.data(), tag.filter.size());
  if (directory) {
    std::memcpy(p + kMarkerOffset, kMarkerMagic, 4);
    put32(p + kMarkerOffset + 4, marker_);
  }
  return h;
}

// Writes the pages of a tree holding `count` sorted entries (key bytes + BE record number,
// keyLength + 4 bytes each) into `out`, the first page at file offset `base`. Leaves are
// filled up, interior levels too; returns the root's offset.
uint32_t CdxIndex::buildTree(const Tag& tag, const std::vector<char>& entries, size_t count,
                             uint32_t base, std::string& out) const {
  const int len = tag.keyLength;
  const size_t stride = size_t(len) + 4;
  struct Up {
    std::string key;
    uint32_t recno;
    uint32_t offset;
  };
  std::vector<Up> level, upper;
  auto emit = [&](Node& nd, std::vector<Up>& into) {
    if (uint64_t(base) + out.size() + kPage > 0xFFFF0000ull) throw CdxError(path_.string() + ": the index file is too large");
    nd.offset = base + uint32_t(out.size());
    nd.left = into.empty() ? kNone : into.back().offset;
    nd.right = nd.offset + kPage;  // the last page of a level is patched below
    out.resize(out.size() + kPage);
    nd.encode(reinterpret_cast<unsigned char*>(out.data()) + (nd.offset - base));
    into.push_back({std::string(nd.key(nd.count() - 1), size_t(len)), nd.recnos.back(), nd.offset});
  };
  auto patchLastRight = [&](const std::vector<Up>& lv) {
    put32(reinterpret_cast<unsigned char*>(out.data()) + (lv.back().offset - base) + 8, kNone);
  };
  Node leaf;
  leaf.keyLength = len;
  leaf.attr = 2;
  for (size_t i = 0; i < count; ++i) {
    const char* k = entries.data() + i * stride;
    uint32_t r = get32be(reinterpret_cast<const unsigned char*>(k) + len);
    if (leaf.count() > 0) {
      size_t grown = 24 + (leaf.count() + 1) * size_t(entryBytes(std::max(leaf.maxRecno, r), len)) +
                     leaf.keyBytes + size_t(storedBytes(leaf.key(leaf.count() - 1), k, len));
      if (grown > kPage) {
        emit(leaf, level);
        leaf.keys.clear();
        leaf.recnos.clear();
        leaf.recount();
      }
    }
    leaf.leafInsert(leaf.count(), k, r);
  }
  if (leaf.count() > 0) emit(leaf, level);
  if (level.empty()) {  // an empty tag: one empty root leaf
    uint32_t off = base + uint32_t(out.size());
    leaf.offset = off;
    leaf.attr = 3;
    leaf.left = leaf.right = kNone;
    out.resize(out.size() + kPage);
    leaf.encode(reinterpret_cast<unsigned char*>(out.data()) + (off - base));
    return off;
  }
  patchLastRight(level);
  const size_t cap = Node::interiorCapacity(len);
  while (level.size() > 1) {
    upper.clear();
    for (size_t b = 0; b < level.size(); b += cap) {
      Node in;
      in.keyLength = len;
      in.attr = 0;
      for (size_t i = b; i < std::min(level.size(), b + cap); ++i) {
        in.keys += level[i].key;
        in.recnos.push_back(level[i].recno);
        in.children.push_back(level[i].offset);
      }
      emit(in, upper);
    }
    patchLastRight(upper);
    level.swap(upper);
  }
  uint32_t root = level[0].offset;
  unsigned char* rp = reinterpret_cast<unsigned char*>(out.data()) + (root - base);
  put16(rp, uint16_t(get16(rp) | 1));
  return root;
}

// Keys of every record for each tag, sorted, as buildTree wants them (unique tags keep the
// first record of each key).
void CdxIndex::gatherKeys(const std::vector<Tag*>& tags, std::vector<std::vector<char>>& sorted,
                          std::vector<size_t>& counts) const {
  std::vector<std::vector<char>> flat(tags.size());
  const uint32_t records = table_->recordCount();
  for (size_t t = 0; t < tags.size(); ++t) flat[t].reserve(size_t(records) * (size_t(tags[t]->keyLength) + 4));
  table_->scanRecords([&](uint32_t recno, const char* record) {
    for (size_t t = 0; t < tags.size(); ++t) {
      std::string key = keyOf(*tags[t], record);
      unsigned char be[4];
      put32be(be, recno);
      flat[t].insert(flat[t].end(), key.begin(), key.end());
      flat[t].insert(flat[t].end(), be, be + 4);
    }
  });
  sorted.assign(tags.size(), {});
  counts.assign(tags.size(), 0);
  for (size_t t = 0; t < tags.size(); ++t) {
    const size_t len = size_t(tags[t]->keyLength), stride = len + 4;
    const size_t n = flat[t].size() / stride;
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
    const char* base = flat[t].data();
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return std::memcmp(base + size_t(a) * stride, base + size_t(b) * stride, stride) < 0;
    });
    std::vector<char>& out = sorted[t];
    out.reserve(n * stride);
    const char* last = nullptr;
    for (uint32_t i : order) {
      const char* e = base + size_t(i) * stride;
      if (tags[t]->unique && last && std::memcmp(last, e, len) == 0) continue;
      out.insert(out.end(), e, e + stride);
      last = e;
      ++counts[t];
    }
  }
}

void CdxIndex::addTag(std::string_view name, std::string_view expression, bool unique) {
  requireWritable("add a tag");
  if (!table_) throw CdxError(path_.string() + ": cannot add a tag: no table is attached");
  std::string tagName = upperAscii(trimName(name));
  if (!validTagName(tagName))
    throw CdxError(path_.string() + ": \"" + std::string(name) + "\" is not a tag name (1-10 letters, digits, '_')");
  std::string expr(expression);
  while (!expr.empty() && expr.back() == ' ') expr.pop_back();
  while (!expr.empty() && expr.front() == ' ') expr.erase(0, 1);
  if (expr.size() > 220) throw CdxError(path_.string() + ": tag " + tagName + ": the key expression is too long");
  auto tag = std::make_unique<Tag>();
  tag->name = tagName;
  tag->expression = upperAscii(expr);
  tag->unique = unique;
  compile(*tag);
  if (findTag(tagName)) deleteTag(tagName);
  beginChange();

  std::vector<std::vector<char>> sorted;
  std::vector<size_t> counts;
  gatherKeys({tag.get()}, sorted, counts);
  tag->header = end_;
  std::string pages;
  tag->root = buildTree(*tag, sorted[0], counts[0], end_ + 1024, pages);
  tag->raw = tagHeaderBytes(*tag);
  file_.writeAt(tag->header, tag->raw + pages);
  end_ = tag->header + 1024 + uint32_t(pages.size());
  fileSize_ = std::max<uint64_t>(fileSize_, end_);
  headers_.push_back(tag->header);
  std::string dirKey = paddedName(tagName);
  insertKey(*dir_, dirKey.data(), tag->header);
  tags_[tagName] = std::move(tag);
  ++generation_;
  table_->flush();
}

void CdxIndex::deleteTag(std::string_view name) {
  requireWritable("delete a tag");
  Tag& tag = requireTag(name);
  std::string tagName = tag.name;
  beginChange();
  std::string dirKey = paddedName(tagName);
  if (!removeKey(*dir_, dirKey.data(), tag.header))
    throw CdxError(path_.string() + ": the tag directory has no entry for " + tagName);
  headers_.erase(std::remove(headers_.begin(), headers_.end(), tag.header), headers_.end());
  tags_.erase(tagName);
  ++generation_;
  if (table_) {
    if (table_->orderIndex_ == this && table_->order() == tagName) table_->setOrder("");
    table_->flush();
  }
}

void CdxIndex::reindex() {
  requireWritable("rebuild the index");
  if (!table_) throw CdxError(path_.string() + ": cannot rebuild: no table is attached");
  std::vector<Tag*> list;
  for (auto& [name, tag] : tags_) {
    compile(*tag);
    list.push_back(tag.get());
  }
  std::vector<std::vector<char>> sorted;
  std::vector<size_t> counts;
  gatherKeys(list, sorted, counts);

  std::string file(1024, '\0');
  std::vector<char> dirEntries;
  for (size_t t = 0; t < list.size(); ++t) {
    Tag& tag = *list[t];
    tag.header = uint32_t(file.size());
    std::string pages;
    tag.root = buildTree(tag, sorted[t], counts[t], tag.header + 1024, pages);
    file += tagHeaderBytes(tag);
    file += pages;
    std::string key = paddedName(tag.name);
    unsigned char be[4];
    put32be(be, tag.header);
    dirEntries.insert(dirEntries.end(), key.begin(), key.end());
    dirEntries.insert(dirEntries.end(), be, be + 4);
    sorted[t].clear();
    sorted[t].shrink_to_fit();
  }
  Tag dir;
  dir.keyLength = kDirKeyLength;
  std::string dirPages;
  dir.root = buildTree(dir, dirEntries, list.size(), uint32_t(file.size()), dirPages);
  file += dirPages;
  marker_ = table_->recordCount();
  std::string header = tagHeaderBytes(dir);
  std::memcpy(file.data(), header.data(), 1024);
  try {
    writeFileAtomic(path_, file);
  } catch (const std::exception& e) {
    throw CdxError(path_.string() + ": cannot write the rebuilt index: " + e.what());
  }
  file_.open(path_, true);
  load();
  broken_ = false;
  markerDirty_ = false;
  ++generation_;
}

// ---------------------------------------------------------------------------------------
// Writing

void CdxIndex::flush(uint32_t recordCount) {
  if (!writable_ || broken_) return;
  applyDeferred();
  std::vector<Node*> dirty;
  for (auto& [offset, n] : nodes_)
    if (n->dirty) dirty.push_back(n.get());
  std::vector<Tag*> headers;
  if (dir_->headerDirty) headers.push_back(dir_.get());
  for (auto& [name, tag] : tags_)
    if (tag->headerDirty) headers.push_back(tag.get());
  if (dirty.empty() && headers.empty() && !markerDirty_ && marker_ == recordCount) return;
  if (!markerDirty_) {
    writeMarker(kStale);
    markerDirty_ = true;
  }
  std::sort(dirty.begin(), dirty.end(), [](const Node* a, const Node* b) { return a->offset < b->offset; });
  std::string run;
  uint32_t runStart = 0;
  for (Node* n : dirty) {
    if (n->overfull())
      throw CdxError(path_.string() + ": internal error: page" + offsetText(n->offset) + " overflows");
    if (!run.empty() && n->offset != runStart + run.size()) {
      file_.writeAt(runStart, run);
      run.clear();
    }
    if (run.empty()) runStart = n->offset;
    run.resize(run.size() + kPage);
    n->encode(reinterpret_cast<unsigned char*>(run.data()) + run.size() - kPage);
    if (run.size() >= (1u << 20)) {
      file_.writeAt(runStart, run);
      runStart += uint32_t(run.size());
      run.clear();
    }
  }
  if (!run.empty()) file_.writeAt(runStart, run);
  for (Tag* t : headers) {
    put32(reinterpret_cast<unsigned char*>(t->raw.data()), t->root);
    file_.writeAt(t->header, t->raw);
    t->headerDirty = false;
  }
  for (Node* n : dirty) n->dirty = false;
  fileSize_ = file_.size();
  writeMarker(recordCount);
  markerDirty_ = false;
  trimAt_ = 0;  // everything is clean now: trim down to the limit
  trimCache();
}

// ---------------------------------------------------------------------------------------
// Walking and checking

size_t CdxIndex::walkTag(const Tag& tag, const std::function<void(const char*, uint32_t)>& fn,
                         bool strict) const {
  if (&tag != dir_.get()) applyDeferred();
  const std::string what = path_.string() + ": " + (tag.name.empty() ? "tag directory" : "tag " + tag.name) + ": ";
  const size_t len = size_t(tag.keyLength);
  std::unordered_set<uint32_t> seen;
  std::vector<uint32_t> lastAt;
  int leafDepth = -1;
  std::string prevKey;
  uint32_t prevRecno = 0;
  bool any = false;
  size_t count = 0;
  std::function<void(uint32_t, int)> visit = [&](uint32_t offset, int depth) {
    if (depth > kMaxDepth) throw CdxError(what + "the tree is deeper than " + std::to_string(kMaxDepth) + " levels");
    if (!seen.insert(offset).second) throw CdxError(what + "page reached twice" + offsetText(offset));
    const Node& n = node(tag, offset);
    if (strict) {
      if (lastAt.size() <= size_t(depth)) lastAt.resize(size_t(depth) + 1, kNone);
      uint32_t prev = lastAt[size_t(depth)];
      if (n.left != prev)
        throw CdxError(what + "left sibling link " + std::to_string(n.left) + " should be " +
                       std::to_string(prev) + offsetText(offset));
      if (prev != kNone && node(tag, prev).right != offset)
        throw CdxError(what + "right sibling link does not lead to the next page" + offsetText(prev));
      lastAt[size_t(depth)] = offset;
      if (depth == 0 && !(n.attr & 1)) throw CdxError(what + "the root page lacks the root mark" + offsetText(offset));
      if (depth > 0 && (n.attr & 1)) throw CdxError(what + "a page below the root has the root mark" + offsetText(offset));
    }
    if (n.leaf()) {
      if (strict) {
        if (leafDepth < 0) leafDepth = depth;
        if (leafDepth != depth) throw CdxError(what + "leaves at different depths" + offsetText(offset));
        if (depth > 0 && n.count() == 0) throw CdxError(what + "empty leaf below the root" + offsetText(offset));
      }
      for (size_t i = 0; i < n.count(); ++i) {
        const char* k = n.key(i);
        if (any) {
          int c = compareEntry(k, n.recnos[i], prevKey.data(), prevRecno, int(len), true);
          if (c <= 0 || (tag.unique && std::memcmp(k, prevKey.data(), len) == 0))
            throw CdxError(what + "keys out of order" + offsetText(offset));
        }
        prevKey.assign(k, len);
        prevRecno = n.recnos[i];
        any = true;
        ++count;
        fn(k, n.recnos[i]);
      }
      return;
    }
    if (strict && n.count() == 0) throw CdxError(what + "empty interior page" + offsetText(offset));
    for (size_t i = 0; i < n.count(); ++i) {
      visit(n.children[i], depth + 1);
      if (strict && (!any || std::memcmp(prevKey.data(), n.key(i), len) != 0 || prevRecno != n.recnos[i]))
        throw CdxError(what + "interior key " + std::to_string(i) + " differs from the last key below it" +
                       offsetText(offset));
    }
  };
  visit(tag.root, 0);
  if (strict)
    for (uint32_t last : lastAt)
      if (last != kNone && node(tag, last).right != kNone)
        throw CdxError(what + "the last page of a level has a right sibling" + offsetText(last));
  return count;
}

size_t CdxIndex::checkTag(std::string_view name) const {
  return walkTag(requireTag(name), [](const char*, uint32_t) {}, true);
}

// ---------------------------------------------------------------------------------------
// Cursor

CdxCursor::CdxCursor(const CdxIndex& index, std::string_view tag)
    : index_(&index), tagName_(upperAscii(trimName(tag))) {
  resolve();
}

CdxCursor::~CdxCursor() = default;

int CdxCursor::keyLength() const { return tag_->keyLength; }

void CdxCursor::resolve() {
  if (index_->broken_)
    throw CdxError(index_->path_.string() + ": the index no longer matches its table and must be rebuilt");
  index_->applyDeferred();
  tag_ = &index_->requireTag(tagName_);
  generation_ = index_->generation_;
  budget_ = size_t(index_->end_ / kPage) + 64;
}

void CdxCursor::descendFrom(int dir) {
  for (;;) {
    auto [offset, slot] = path_.back();
    const CdxIndex::Node& n = index_->node(*tag_, offset);
    if (n.leaf() || slot < 0 || size_t(slot) >= n.count()) return;
    if (path_.size() > size_t(kMaxDepth))
      throw CdxError(index_->path_.string() + ": tag " + tag_->name + ": the tree is deeper than " +
                     std::to_string(kMaxDepth) + " levels (a page loop?)");
    const CdxIndex::Node& child = index_->node(*tag_, n.children[size_t(slot)]);
    path_.emplace_back(child.offset, dir > 0 ? 0 : int(child.count()) - 1);
  }
}

bool CdxCursor::settle(int dir) {
  for (;;) {
    descendFrom(dir);
    auto [offset, slot] = path_.back();
    const CdxIndex::Node& n = index_->node(*tag_, offset);
    if (n.leaf() && slot >= 0 && size_t(slot) < n.count()) return true;
    for (;;) {
      path_.pop_back();
      if (path_.empty()) return false;
      path_.back().second += dir;
      const CdxIndex::Node& p = index_->node(*tag_, path_.back().first);
      if (path_.back().second >= 0 && size_t(path_.back().second) < p.count()) break;
    }
    if (budget_-- == 0)
      throw CdxError(index_->path_.string() + ": tag " + tag_->name + ": the pages of the tree form a loop");
  }
}

void CdxCursor::take(int dir) {
  const CdxIndex::Node& leaf = index_->node(*tag_, path_.back().first);
  size_t slot = size_t(path_.back().second);
  const char* k = leaf.key(slot);
  uint32_t r = leaf.recnos[slot];
  if (dir != 0 && valid_) {
    int c = compareEntry(k, r, key_.data(), recno_, tag_->keyLength, true);
    if (dir > 0 ? c <= 0 : c >= 0)
      throw CdxError(index_->path_.string() + ": tag " + tag_->name + ": keys out of order" +
                     offsetText(leaf.offset));
  }
  key_.assign(k, size_t(tag_->keyLength));
  recno_ = r;
  valid_ = true;
}

bool CdxCursor::findPlace(const std::string& key, uint32_t recno, int cmpLen, bool byEntry) {
  path_.assign(1, {tag_->root, 0});
  for (;;) {
    if (path_.size() > size_t(kMaxDepth) + 1)
      throw CdxError(index_->path_.string() + ": tag " + tag_->name + ": the tree is deeper than " +
                     std::to_string(kMaxDepth) + " levels (a page loop?)");
    const CdxIndex::Node& n = index_->node(*tag_, path_.back().first);
    size_t slot = n.lowerBound(key.data(), recno, cmpLen, byEntry);
    path_.back().second = int(slot);
    if (n.leaf() || slot >= n.count()) break;
    path_.emplace_back(n.children[slot], 0);
  }
  return settle(+1);
}

bool CdxCursor::first() {
  index_->trimCache();
  resolve();
  valid_ = false;
  path_.assign(1, {tag_->root, 0});
  if (settle(+1)) take(0);
  return valid_;
}

bool CdxCursor::last() {
  index_->trimCache();
  resolve();
  valid_ = false;
  const CdxIndex::Node& root = index_->node(*tag_, tag_->root);
  path_.assign(1, {tag_->root, int(root.count()) - 1});
  if (settle(-1)) take(0);
  return valid_;
}

bool CdxCursor::seek(std::string_view key) {
  index_->trimCache();
  resolve();
  valid_ = false;
  std::string k(key.substr(0, size_t(tag_->keyLength)));
  if (findPlace(k, 0, int(k.size()), false)) take(0);
  return valid_;
}

bool CdxCursor::seekEntry(std::string_view key, uint32_t recno) {
  index_->trimCache();
  resolve();
  valid_ = false;
  std::string k(key.substr(0, size_t(tag_->keyLength)));
  k.resize(size_t(tag_->keyLength), ' ');
  if (findPlace(k, recno, tag_->keyLength, true)) take(0);
  return valid_;
}

bool CdxCursor::step(int dir) {
  if (!valid_) return false;
  index_->applyDeferred();
  index_->trimCache();
  if (generation_ != index_->generation_) {
    // The tree changed since: find the entry again by key and record.
    std::string oldKey = key_;
    uint32_t oldRecno = recno_;
    resolve();
    if (!findPlace(oldKey, oldRecno, tag_->keyLength, true)) {
      if (dir > 0) {
        valid_ = false;
        return false;
      }
      return last();
    }
    const CdxIndex::Node& leaf = index_->node(*tag_, path_.back().first);
    size_t slot = size_t(path_.back().second);
    bool same = std::memcmp(leaf.key(slot), oldKey.data(), oldKey.size()) == 0 && leaf.recnos[slot] == oldRecno;
    if (!same && dir > 0) {
      take(+1);
      return true;
    }
  }
  budget_ = size_t(index_->end_ / kPage) + 64;
  path_.back().second += dir;
  if (!settle(dir)) {
    valid_ = false;
    return false;
  }
  take(dir);
  return true;
}

bool CdxCursor::next() { return step(+1); }
bool CdxCursor::prior() { return step(-1); }

}  // namespace lex
