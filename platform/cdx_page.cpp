// FoxPro compound index files (.cdx): the page codec.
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
//   68   26   collation sequence name, NUL padded ("MACHINE", "GENERAL" ...), written by
//             later FoxPro versions; none (zeros, as we write) means byte order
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
//   0    u16  attributes: 0 interior, 1 root, 2 leaf (3 = root that is a leaf); other writers
//             also set bit 2 (4, "compact"): it is kept and means nothing to us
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
//        first), then the trailing count (trailing blanks dropped from the key). The blank
//        is a space for character keys; keys of numbers, dates and integers are stored in
//        their binary form, whose dropped trailing bytes are 0x00.
//   The remaining key bytes (key length - duplicates - trailing) are stored from the end of
//   the page backwards: the first key's bytes end at byte 512, the next key's end where the
//   first key's begin, and so on.
//   The counts take as many bits as the key length needs; the record number takes the rest
//   of the smallest whole number of bytes that holds the largest record number of the page.
//
// Entries are ordered by key bytes, then record number, in every tag we write. A tag another
// program wrote under a collation other than byte order is ordered by that collation's
// weights. A unique tag keeps one entry per key.
//
// Decoding trusts nothing: counts are checked against the page size and the key length, so a
// damaged page is an error naming its offset, never a read outside the page.
#include "platform/cdx_page.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/dbf_io.h"

namespace lex::cdx {

namespace {

using dbfio::get16;
using dbfio::get32;
using dbfio::get32be;
using dbfio::put16;
using dbfio::put32;
using dbfio::put32be;

int countBits(int keyLength) {
  int bits = 0;
  while ((1 << bits) <= keyLength) ++bits;
  return bits;
}

int recnoBits(uint32_t maxRecno) { return std::max(1, int(std::bit_width(maxRecno))); }

int trailOf(const char* key, int len, char fill) {
  int t = 0;
  while (t < len && key[len - 1 - t] == fill) ++t;
  return t;
}

int sharedPrefix(const char* a, const char* b, int len) {
  int i = 0;
  while (i < len && a[i] == b[i]) ++i;
  return i;
}

std::string offsetText(uint64_t offset) { return " at offset " + std::to_string(offset); }

}  // namespace

int entryBytes(uint32_t maxRecno, int keyLength) {
  return (recnoBits(maxRecno) + 2 * countBits(keyLength) + 7) / 8;
}

int storedBytes(const char* prev, const char* key, int len, char fill) {
  int trail = trailOf(key, len, fill);
  int dup = prev ? std::min(sharedPrefix(prev, key, len), len - trail) : 0;
  return len - dup - trail;
}

// ---------------------------------------------------------------------------------------
// Nodes

void Node::recount() {
  keyBytes = 0;
  maxRecno = 0;
  for (size_t i = 0; i < count(); ++i) {
    keyBytes += uint32_t(storedBytes(i ? key(i - 1) : nullptr, key(i), keyLength, fill));
    maxRecno = std::max(maxRecno, recnos[i]);
  }
}

int Node::insertDelta(size_t pos, const char* k) const {
  const char* prev = pos > 0 ? key(pos - 1) : nullptr;
  const char* next = pos < count() ? key(pos) : nullptr;
  int delta = storedBytes(prev, k, keyLength, fill);
  if (next) delta += storedBytes(k, next, keyLength, fill) - storedBytes(prev, next, keyLength, fill);
  return delta;
}

void Node::leafInsert(size_t pos, const char* k, uint32_t recno) {
  const int delta = insertDelta(pos, k);
  keys.insert(pos * size_t(keyLength), k, size_t(keyLength));
  recnos.insert(recnos.begin() + long(pos), recno);
  keyBytes = uint32_t(int(keyBytes) + delta);
  maxRecno = std::max(maxRecno, recno);
}

void Node::leafErase(size_t pos) {
  const char* prev = pos > 0 ? key(pos - 1) : nullptr;
  const char* next = pos + 1 < count() ? key(pos + 1) : nullptr;
  int delta = -storedBytes(prev, key(pos), keyLength, fill);
  if (next) delta += storedBytes(prev, next, keyLength, fill) - storedBytes(key(pos), next, keyLength, fill);
  uint32_t gone = recnos[pos];
  keys.erase(pos * size_t(keyLength), size_t(keyLength));
  recnos.erase(recnos.begin() + long(pos));
  keyBytes = uint32_t(int(keyBytes) + delta);
  if (gone == maxRecno) {
    maxRecno = 0;
    for (uint32_t r : recnos) maxRecno = std::max(maxRecno, r);
  }
}

std::string Node::decode(std::span<const uint8_t, kPage> page) {
  const unsigned char* p = page.data();
  attr = get16(p);
  size_t n = get16(p + 2);
  left = get32(p + 4);
  right = get32(p + 8);
  keys.clear();
  recnos.clear();
  children.clear();
  const size_t len = size_t(keyLength);
  // Bits 0 and 1 are ours to read; bit 2 ("compact") appears in other writers' pages.
  if (attr > 7) return "unknown page attributes " + std::to_string(attr);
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
  LeafReader reader;
  if (std::string bad = reader.open(p, keyLength, fill); !bad.empty()) return bad;
  keys.resize(n * len);
  recnos.resize(n);
  const char* key = nullptr;
  bool same = false;
  for (size_t i = 0; i < n && reader.next(key, recnos[i], same); ++i) std::memcpy(keys.data() + i * len, key, len);
  recount();
  return "";
}

void Node::encode(unsigned char* p) const {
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
  LeafPacker packer(keyLength, fill);
  for (size_t i = 0; i < count(); ++i) packer.add(key(i), recnos[i]);  // all fit: !overfull()
  packer.write(p, attr, left, right);
}

// ---------------------------------------------------------------------------------------
// Leaves read and built entry by entry

std::string LeafReader::open(const unsigned char* p, int keyLength, char fill) {
  if (std::string bad = openHeader(p, keyLength, fill); !bad.empty()) return bad;
  const size_t n = n_;
  n_ = 0;
  // Every entry is checked here, so that next() reads without checks.
  const size_t len = size_t(len_);
  size_t keyEnd = kPage;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t v = entry(i);
    const size_t dup = (v >> recBits_) & dupMask_, trail = (v >> (recBits_ + dupBits_)) & trailMask_;
    if (dup + trail > len) return "key " + std::to_string(i) + " counts exceed the key length";
    if (i == 0 && dup > 0) return "first key of a leaf shares bytes with nothing";
    const size_t stored = len - dup - trail;
    if (keyEnd < entriesEnd_ + stored) return "key bytes overlap the leaf entries";
    keyEnd -= stored;
  }
  n_ = n;
  return "";
}

std::string LeafReader::openHeader(const unsigned char* p, int keyLength, char fill) {
  p_ = p;
  len_ = keyLength;
  fill_ = fill;
  i_ = 0;
  n_ = 0;
  keyEnd_ = kPage;
  if (keyLength < 1 || keyLength > kMaxKey) return "key length " + std::to_string(keyLength) + " is out of range";
  const uint16_t attr = get16(p);
  if (attr > 7) return "unknown page attributes " + std::to_string(attr);
  if (!(attr & 2)) return "an interior page where a leaf was expected";
  const size_t n = get16(p + 2);
  recMask_ = get32(p + 14);
  dupMask_ = p[18];
  trailMask_ = p[19];
  recBits_ = p[20];
  dupBits_ = p[21];
  trailBits_ = p[22];
  bytes_ = p[23];
  if (bytes_ < 1 || bytes_ > 8 || recBits_ < 1 || recBits_ > 32 || dupBits_ > 8 || trailBits_ > 8 ||
      recBits_ + dupBits_ + trailBits_ > bytes_ * 8)
    return "bad bit layout of leaf entries";
  if (uint64_t(recMask_) != (uint64_t(1) << recBits_) - 1 || dupMask_ != (1u << dupBits_) - 1 ||
      trailMask_ != (1u << trailBits_) - 1)
    return "leaf masks do not match their bit counts";
  if (24 + n * size_t(bytes_) > kPage) return std::to_string(n) + " keys do not fit a leaf page";
  entriesEnd_ = 24 + n * size_t(bytes_);
  n_ = n;
  return "";
}

LeafPacker::LeafPacker(int keyLength, char fill) : len_(keyLength), fill_(fill), countBits_(countBits(keyLength)) {
  clear();
}

void LeafPacker::clear() {
  n_ = 0;
  maxRecno_ = 0;
  width_ = widthFor(0);
  keyEnd_ = kPage;
}

bool LeafPacker::add(const char* key, uint32_t recno) {
  const int trail = trailOf(key, len_, fill_);
  const int dup = n_ ? std::min(sharedPrefix(last_, key, len_), len_ - trail) : 0;
  if (!put(key, dup, trail, recno)) return false;
  std::memcpy(last_, key, size_t(len_));
  return true;
}

void LeafPacker::write(unsigned char* p, uint16_t attr, uint32_t left, uint32_t right) const {
  const int cb = countBits_;
  const int bytes = int(width_);
  const int recBits = std::min(32, bytes * 8 - 2 * cb);
  const size_t entriesEnd = 24 + n_ * size_t(bytes);
  put16(p, attr);
  put16(p + 2, uint16_t(n_));
  put32(p + 4, left);
  put32(p + 8, right);
  put16(p + 12, uint16_t(keyEnd_ - entriesEnd));
  put32(p + 14, uint32_t((uint64_t(1) << recBits) - 1));
  p[18] = uint8_t((1u << cb) - 1);
  p[19] = uint8_t((1u << cb) - 1);
  p[20] = uint8_t(recBits);
  p[21] = uint8_t(cb);
  p[22] = uint8_t(cb);
  p[23] = uint8_t(bytes);
  // The entries first: a store of eight bytes may run past its entry into the next one, the
  // gap or the key area, all written after it.
  for (size_t i = 0; i < n_; ++i) {
    const uint64_t v = uint64_t(recno_[i]) | (uint64_t(dup_[i]) << recBits) | (uint64_t(trail_[i]) << (recBits + cb));
    unsigned char* e = p + 24 + i * size_t(bytes);
    if (std::endian::native == std::endian::little && e + 8 <= p + kPage) std::memcpy(e, &v, 8);
    else
      for (int b = 0; b < bytes; ++b) e[b] = uint8_t(v >> (8 * b));
  }
  std::memset(p + entriesEnd, 0, keyEnd_ - entriesEnd);
  std::memcpy(p + keyEnd_, keys_ + keyEnd_, kPage - keyEnd_);
}

Node decodePage(std::span<const uint8_t, kPage> page, int keyLength, char fill, std::string_view what,
                uint32_t offset) {
  Node n;
  n.offset = offset;
  n.keyLength = keyLength;
  n.fill = fill;
  std::string bad = n.decode(page);
  if (!bad.empty()) throw CdxError(std::string(what) + ": " + bad + offsetText(offset));
  return n;
}

// ---------------------------------------------------------------------------------------
// Tag headers

TagHeader parseTagHeader(std::span<const uint8_t, 1024> bytes, std::string_view what, uint32_t offset) {
  const unsigned char* p = bytes.data();
  const std::string where = std::string(what) + ": ";
  TagHeader h;
  h.root = get32(p);
  h.keyLength = get16(p + 12);
  h.options = p[14];
  if (h.keyLength < 1 || h.keyLength > kMaxKey)
    throw CdxError(where + "key length " + std::to_string(h.keyLength) + " is out of range" +
                   offsetText(offset + 12));
  if (!(h.options & 0x20))
    throw CdxError(where + "not a compact index (options " + std::to_string(h.options) + ")" +
                   offsetText(offset + 14));
  h.unique = (h.options & 0x01) != 0;
  h.descending = get16(p + 502) != 0;
  const char* pool = reinterpret_cast<const char*>(p) + 512;
  size_t n = 0;
  while (n < 512 && pool[n] != '\0') ++n;
  if (n == 512) throw CdxError(where + "key expression is not terminated" + offsetText(offset + 512));
  h.expression.assign(pool, n);
  size_t f = n + 1;
  size_t m = f;
  while (m < 512 && pool[m] != '\0') ++m;
  h.filter.assign(pool + f, m - f);
  const char* coll = reinterpret_cast<const char*>(p) + 68;
  size_t c = 0;
  while (c < 26 && coll[c] != '\0') ++c;
  h.collation.assign(coll, c);
  while (!h.collation.empty() && h.collation.back() == ' ') h.collation.pop_back();
  h.hasMarker = std::memcmp(p + kMarkerOffset, "LXSY", 4) == 0;
  h.marker = h.hasMarker ? get32(p + kMarkerOffset + 4) : kNone;
  return h;
}

std::string tagHeaderBytes(const TagHeader& tag, bool directory) {
  std::string h(1024, '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(h.data());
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
    std::memcpy(p + kMarkerOffset, "LXSY", 4);
    put32(p + kMarkerOffset + 4, tag.marker);
  }
  return h;
}

}  // namespace lex::cdx
