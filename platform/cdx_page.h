// The page codec of compound index files (.cdx): one 512-byte B-tree page or one 1024-byte
// tag header to and from bytes, as functions of the bytes alone (no file, no index). The
// on-disk layout is described at the top of cdx_page.cpp. Internal to the DBF/CDX code and its
// tests; cdx.h is the interface for everyone else.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cdx.h"

namespace lex::cdx {

inline constexpr uint32_t kPage = 512;         // bytes per page
inline constexpr uint32_t kNone = 0xFFFFFFFF;  // "no page" in sibling links
inline constexpr int kMaxKey = 240;            // longest key a tag header may declare
inline constexpr uint32_t kMarkerOffset = 36;  // our record-count mark in the directory header

// Bytes per leaf entry (record number and both counts) for a page whose largest record
// number is maxRecno.
int entryBytes(uint32_t maxRecno, int keyLength);
// Bytes a key takes in the key area of a leaf after the previous key of the page (or none);
// trailing `fill` bytes are not stored.
int storedBytes(const char* prev, const char* key, int len, char fill);
// Order of entries: key bytes over len, then (when byRecno) record number. Inline: every seek
// and every key written runs through it.
// Eight key bytes as a number that orders as the bytes do.
inline uint64_t keyWord(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) return v;
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(v);
#else
  uint64_t r = 0;
  for (int i = 0; i < 8; ++i) r = r << 8 | ((v >> (8 * i)) & 0xFF);
  return r;
#endif
}
// Key bytes compared as memcmp compares them (the sign of the result only), eight at a time:
// keys of a tag are short, and every descent compares a few dozen of them.
inline int compareKeys(const char* a, const char* b, int len) {
  if (len < 8) return std::memcmp(a, b, size_t(len));
  for (int i = 0;; i += 8) {
    if (i + 8 > len) i = len - 8;  // the last word overlaps bytes found equal already
    const uint64_t x = keyWord(a + i), y = keyWord(b + i);
    if (x != y) return x < y ? -1 : 1;
    if (i + 8 >= len) return 0;
  }
}
inline int compareEntry(const char* a, uint32_t ra, const char* b, uint32_t rb, int len, bool byRecno) {
  int c = compareKeys(a, b, len);
  if (c != 0 || !byRecno) return c;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// One page decoded: every key whole, in page order.
struct Node {
  uint32_t offset = 0;                   // where the page lies in the file
  uint16_t attr = 0;                     // bit 0 root, bit 1 leaf; other bits kept as read
  uint32_t left = kNone, right = kNone;  // siblings on the same level
  int keyLength = 0;                     // bytes per key
  char fill = ' ';                       // byte the trailing counts of a leaf stand for
  std::string keys;                      // count() keys of keyLength bytes
  std::vector<uint32_t> recnos;          // record per key
  std::vector<uint32_t> children;        // interior pages: child offset per key
  uint32_t keyBytes = 0;                 // leaf: compressed bytes of the key area
  uint32_t maxRecno = 0;                 // leaf: largest record number
  bool dirty = false;                    // to be written by the index's flush

  bool leaf() const { return (attr & 2) != 0; }
  size_t count() const { return recnos.size(); }
  const char* key(size_t i) const { return keys.data() + i * size_t(keyLength); }

  size_t leafSize() const { return 24 + count() * size_t(entryBytes(maxRecno, keyLength)) + keyBytes; }
  static size_t interiorCapacity(int keyLength) { return 500 / size_t(keyLength + 8); }
  bool overfull() const { return leaf() ? leafSize() > kPage : count() > interiorCapacity(keyLength); }
  // Recomputes keyBytes and maxRecno of a leaf from its keys.
  void recount();
  // REQUIRES: a leaf; pos <= count(); the entry belongs at pos in key order.
  void leafInsert(size_t pos, const char* k, uint32_t recno);
  // leafSize() after leafInsert(pos, k, recno), with the same REQUIRES.
  size_t leafSizeWith(size_t pos, const char* k, uint32_t recno) const {
    return 24 + (count() + 1) * size_t(entryBytes(std::max(maxRecno, recno), keyLength)) +
           size_t(int(keyBytes) + insertDelta(pos, k));
  }
  // REQUIRES: a leaf; pos < count().
  void leafErase(size_t pos);
  // First entry >= (k, recno) over len bytes of key (and the record when byRecno).
  size_t lowerBound(const char* k, uint32_t recno, int len, bool byRecno) const {
    size_t lo = 0, hi = count();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (compareEntry(key(mid), recnos[mid], k, recno, len, byRecno) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // How many key bytes leafInsert(pos, k, ...) adds to the key area.
  int insertDelta(size_t pos, const char* k) const;

  // Fills the node (keyLength and fill set beforehand) from a 512-byte page; returns "" or
  // what is wrong with the page.
  std::string decode(std::span<const uint8_t, kPage> page);
  // Writes the node as a 512-byte page. REQUIRES: !overfull().
  void encode(unsigned char* page) const;
};

// The entries of one leaf page in order, each key whole, without decoding the page into a
// Node: for passes that read a leaf once.
class LeafReader {
 public:
  // Takes the page (which must outlive the reader) and checks its header and every entry as
  // Node::decode does; returns "" or what is wrong with the page.
  std::string open(const unsigned char* page, int keyLength, char fill);
  // The same without looking at the entries: nextChecked() checks each as it reads it, for a
  // pass that reads the entries once anyway and can drop what it made of a bad page.
  std::string openHeader(const unsigned char* page, int keyLength, char fill);
  size_t count() const { return n_; }
  // The next entry in page order; false after the last. `key` stays valid until the next call;
  // `same` tells that it has the previous entry's key (nothing of it stored).
  bool next(const char*& key, uint32_t& recno, bool& same) {
    if (i_ >= n_) return false;
    const uint64_t v = entry(i_);
    const size_t len = size_t(len_);
    const size_t dup = (v >> recBits_) & dupMask_, trail = (v >> (recBits_ + dupBits_)) & trailMask_;
    const size_t stored = len - dup - trail;
    // Nothing stored and the trailing count of the previous key: that very key again.
    same = i_ > 0 && stored == 0 && trail == trail_;
    if (!same) {
      keyEnd_ -= stored;
      // The shared bytes are those of the previous key, still in key_.
      std::memcpy(key_ + dup, p_ + keyEnd_, stored);
      std::memset(key_ + dup + stored, fill_, trail);
    }
    trail_ = trail;
    ++i_;
    key = key_;
    recno = uint32_t(v & recMask_);
    return true;
  }
  // next() for a reader opened by openHeader(): false with `bad` set at an entry open() would
  // have refused (nothing is read past it).
  bool nextChecked(const char*& key, uint32_t& recno, bool& same, bool& bad) {
    bad = false;
    if (i_ >= n_) return false;
    const uint64_t v = entry(i_);
    const size_t len = size_t(len_);
    const size_t dup = (v >> recBits_) & dupMask_, trail = (v >> (recBits_ + dupBits_)) & trailMask_;
    if (dup + trail > len || (i_ == 0 && dup > 0) || keyEnd_ < entriesEnd_ + (len - dup - trail)) {
      bad = true;
      return false;
    }
    return next(key, recno, same);
  }

 private:
  // The bit field of entry i, its bytes little-endian.
  uint64_t entry(size_t i) const {
    const unsigned char* e = p_ + 24 + i * size_t(bytes_);
    if constexpr (std::endian::native == std::endian::little) {
      // One load when eight bytes remain in the page; the bytes past the entry are masked off.
      if (e + 8 <= p_ + kPage) {
        uint64_t v;
        std::memcpy(&v, e, 8);
        return bytes_ == 8 ? v : v & ((uint64_t(1) << (8 * bytes_)) - 1);
      }
    }
    uint64_t v = 0;
    for (int b = 0; b < bytes_; ++b) v |= uint64_t(e[b]) << (8 * b);
    return v;
  }

  const unsigned char* p_ = nullptr;
  size_t n_ = 0, i_ = 0;
  int len_ = 0;
  char fill_ = ' ';
  uint32_t recMask_ = 0;
  unsigned dupMask_ = 0, trailMask_ = 0;
  int recBits_ = 0, dupBits_ = 0, trailBits_ = 0, bytes_ = 0;
  size_t keyEnd_ = kPage;  // where the key bytes read so far begin
  size_t entriesEnd_ = 0;  // where the entries end
  size_t trail_ = 0;       // trailing count of the previous entry
  char key_[kMaxKey] = {};
};

// Builds one leaf page entry by entry, straight into its bytes: the same page Node::encode
// writes for those entries.
class LeafPacker {
 public:
  LeafPacker(int keyLength, char fill);
  // Starts an empty page.
  void clear();
  // Appends an entry after the others when the page can hold it; false (nothing changed)
  // when it cannot. An empty page takes any entry.
  bool add(const char* key, uint32_t recno);
  // The same for an entry whose key is the key added last. REQUIRES: an entry was added since
  // the packer was made (clear() keeps that key).
  bool addSame(uint32_t recno) { return put(last_, n_ ? len_ - lastTrail_ : 0, lastTrail_, recno); }
  size_t count() const { return n_; }
  const char* lastKey() const { return last_; }      // REQUIRES: count() > 0
  uint32_t lastRecno() const { return recno_[n_ - 1]; }  // REQUIRES: count() > 0
  // Writes the page: a leaf (attr carries the root bit when wanted) with the given siblings.
  void write(unsigned char* page, uint16_t attr, uint32_t left, uint32_t right) const;

 private:
  int len_;
  char fill_;
  int countBits_;
  // Bytes per entry for a page whose largest record number is maxRecno.
  size_t widthFor(uint32_t maxRecno) const {
    return size_t((std::max(1, int(std::bit_width(maxRecno))) + 2 * countBits_ + 7) / 8);
  }
  // Appends an entry whose key shares dup bytes with the previous one and ends in trail fill
  // bytes, when it fits.
  bool put(const char* key, int dup, int trail, uint32_t recno) {
    const size_t stored = size_t(len_ - dup - trail);
    // Without a branch on the record number: record numbers rise and fall from key to key.
    const uint32_t maxRecno = std::max(recno, maxRecno_);
    const size_t width = widthFor(maxRecno);
    if (n_ > 0 && 24 + (n_ + 1) * width + (kPage - keyEnd_) + stored > kPage) return false;
    keyEnd_ -= stored;
    std::memcpy(keys_ + keyEnd_, key + dup, stored);
    recno_[n_] = recno;
    dup_[n_] = uint8_t(dup);
    trail_[n_] = uint8_t(trail);
    ++n_;
    maxRecno_ = maxRecno;
    width_ = width;
    lastTrail_ = trail;
    return true;
  }

  size_t n_ = 0;
  uint32_t maxRecno_ = 0;
  size_t width_ = 0;              // bytes per entry for maxRecno_
  size_t keyEnd_ = kPage;         // key bytes lie in keys_[keyEnd_, kPage), as on the page
  unsigned char keys_[kPage];
  uint32_t recno_[kPage];         // a page holds fewer than kPage entries
  uint8_t dup_[kPage], trail_[kPage];
  int lastTrail_ = 0;             // trailing count of the key added last
  char last_[kMaxKey];
};

// Decodes the page at `offset` of a tag with keyLength-byte keys. Throws CdxError
// "<what>: <fault> at offset N".
Node decodePage(std::span<const uint8_t, kPage> page, int keyLength, char fill, std::string_view what,
                uint32_t offset);

// What a 1024-byte tag header says.
struct TagHeader {
  uint32_t root = 0;        // offset of the root page
  int keyLength = 0;        // bytes per key
  uint8_t options = 0;      // byte 14
  bool unique = false;      // option 0x01
  bool descending = false;  // bytes 502-503
  std::string expression;   // key expression
  std::string filter;       // FOR expression ("" for none)
  std::string collation;    // collation sequence name as stored, "" when none
  bool hasMarker = false;   // directory header: our record-count mark is present
  uint32_t marker = kNone;  // its value
};

// Parses the header that lies at `offset` (for messages). Checks the key length, the compact
// option and the expression pool; the root pointer is the caller's to check against the file.
// Throws CdxError "<what>: <fault> at offset N".
TagHeader parseTagHeader(std::span<const uint8_t, 1024> bytes, std::string_view what, uint32_t offset);
// The 1024 bytes of a header we write: a tag's, or the directory's with the record-count mark.
std::string tagHeaderBytes(const TagHeader& header, bool directory);

}  // namespace lex::cdx
