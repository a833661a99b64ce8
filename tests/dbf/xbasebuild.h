// Builders of small table and index files with the properties other xBase programs give
// theirs (other version bytes, page attribute bits, binary keys, collations), made byte by
// byte from the published layout of the formats, so that the tests can show that we read
// what those programs write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace xbasebuild {

inline void put16(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v);
  b[at + 1] = char(v >> 8);
}
inline void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}
inline void put32be(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (24 - 8 * i));
}

struct Field {
  std::string name;
  char type = 'C';
  int width = 1;
  int decimals = 0;
};

// A table file: 32-byte header, 32-byte field descriptors, 0x0D, the records (each given
// whole: deletion mark and fields), 0x1A.
inline std::string table(uint8_t version, uint8_t driver, const std::vector<Field>& fields,
                         const std::vector<std::string>& records) {
  const size_t headerLength = 32 + 32 * fields.size() + 1;
  size_t recordLength = 1;
  for (const Field& f : fields) recordLength += size_t(f.width);
  std::string b(headerLength, '\0');
  b[0] = char(version);
  b[1] = 124;
  b[2] = 5;
  b[3] = 17;
  put32(b, 4, uint32_t(records.size()));
  put16(b, 8, uint16_t(headerLength));
  put16(b, 10, uint16_t(recordLength));
  b[29] = char(driver);
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t at = 32 + 32 * i;
    std::memcpy(&b[at], fields[i].name.data(), fields[i].name.size());
    b[at + 11] = fields[i].type;
    b[at + 16] = char(fields[i].width);
    b[at + 17] = char(fields[i].decimals);
  }
  b[headerLength - 1] = 0x0D;
  for (const std::string& r : records) {
    std::string rec = r;
    rec.resize(recordLength, ' ');
    b += rec;
  }
  return b + '\x1A';
}

// FoxPro's binary key of a number: the IEEE double big-endian, the sign bit flipped for
// positive numbers and every bit for negative ones, so that the bytes sort as the numbers.
inline std::string numberKey(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  bits = (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
  std::string k(8, '\0');
  for (int i = 0; i < 8; ++i) k[size_t(i)] = char(bits >> (56 - 8 * i));
  return k;
}

// A 4-byte integer key: big-endian with the sign bit flipped.
inline std::string integerKey(int32_t v) {
  const uint32_t u = uint32_t(v) ^ 0x80000000u;
  std::string k(4, '\0');
  for (int i = 0; i < 4; ++i) k[size_t(i)] = char(u >> (24 - 8 * i));
  return k;
}

struct Tag {
  std::string name;                                    // up to 10 characters
  std::string expression;                              // key expression text
  int keyLength = 10;                                  // bytes per key
  std::vector<std::pair<std::string, uint32_t>> keys;  // in the order they are to be stored
  char fill = ' ';                                     // trailing bytes the leaves drop
  std::string collation;                               // "" for none
  bool descending = false;
  size_t perLeaf = 100;   // entries per leaf page
  uint16_t leafBits = 0;  // extra attribute bits of every page
  int entryBytes = 4;     // bytes per leaf entry (FoxPro takes the fewest the table needs)
  // Leading bytes shared with the previous key counted over the whole key, trailing blanks
  // included, the trailing count taking what is left (a key equal to the one before: all
  // shared, none trailing); else the shared count stops where the trailing blanks begin.
  bool dupOverTrail = false;
};

// A compound index file: directory header, then per tag its header and its pages (leaves,
// then one interior root when there are several leaves), then the directory's root leaf.
class Index {
 public:
  std::string build(const std::vector<Tag>& tags, uint16_t dirBits = 0) {
    out_.assign(1024, '\0');
    std::vector<std::pair<std::string, uint32_t>> dir;
    for (const Tag& t : tags) {
      const uint32_t header = uint32_t(out_.size());
      out_.resize(out_.size() + 1024, '\0');
      dupOverTrail_ = t.dupOverTrail;
      const uint32_t root = tree(t.keys, t.keyLength, t.fill, t.perLeaf, t.leafBits, t.entryBytes);
      dupOverTrail_ = false;
      tagHeader(header, root, t);
      std::string name = t.name;
      name.resize(10, ' ');
      dir.emplace_back(name, header);
    }
    std::sort(dir.begin(), dir.end());
    const uint32_t dirRoot = tree(dir, 10, ' ', 1000, dirBits);
    Tag d;
    d.keyLength = 10;
    tagHeader(0, dirRoot, d);
    out_[14] = char(0xE0);
    return out_;
  }

 private:
  void tagHeader(uint32_t at, uint32_t root, const Tag& t) {
    put32(out_, at, root);
    put32(out_, at + 4, 0xFFFFFFFF);
    put16(out_, at + 12, uint16_t(t.keyLength));
    out_[at + 14] = char(0x60);
    out_[at + 15] = 1;
    std::memcpy(&out_[at + 68], t.collation.data(), t.collation.size());
    put16(out_, at + 502, t.descending ? 1 : 0);
    put16(out_, at + 504, uint16_t(t.expression.size() + 2));
    put16(out_, at + 506, 1);
    put16(out_, at + 510, uint16_t(t.expression.size() + 1));
    std::memcpy(&out_[at + 512], t.expression.data(), t.expression.size());
  }

  static int countBits(int keyLength) {
    int bits = 0;
    while ((1 << bits) <= keyLength) ++bits;
    return bits;
  }

  uint32_t page() {
    const uint32_t at = uint32_t(out_.size());
    out_.resize(out_.size() + 512, '\0');
    return at;
  }

  // Leaves of `bytes`-byte entries: record number, then the duplicate and trailing counts.
  uint32_t leaf(const std::vector<std::pair<std::string, uint32_t>>& keys, size_t b, size_t e, int len, char fill,
                uint16_t attr, int bytes) {
    const uint32_t at = page();
    const int cb = countBits(len), recBits = 8 * bytes - 2 * cb;
    put16(out_, at, attr);
    put16(out_, at + 2, uint16_t(e - b));
    put32(out_, at + 4, 0xFFFFFFFF);
    put32(out_, at + 8, 0xFFFFFFFF);
    put32(out_, at + 14, uint32_t((uint64_t(1) << recBits) - 1));
    out_[at + 18] = out_[at + 19] = char((1 << cb) - 1);
    out_[at + 20] = char(recBits);
    out_[at + 21] = out_[at + 22] = char(cb);
    out_[at + 23] = char(bytes);
    size_t keyEnd = 512, used = 24;
    for (size_t i = b; i < e; ++i) {
      const std::string& k = keys[i].first;
      int trail = 0;
      while (trail < len && k[size_t(len - 1 - trail)] == fill) ++trail;
      int dup = 0;
      if (i > b)
        while (dup < (dupOverTrail_ ? len : len - trail) && keys[i - 1].first[size_t(dup)] == k[size_t(dup)])
          ++dup;
      trail = std::min(trail, len - dup);
      const size_t stored = size_t(len - dup - trail);
      const uint64_t v = keys[i].second | uint64_t(dup) << recBits | uint64_t(trail) << (recBits + cb);
      for (int k = 0; k < bytes; ++k) out_[at + used + size_t(k)] = char(v >> (8 * k));
      used += size_t(bytes);
      keyEnd -= stored;
      std::memcpy(&out_[at + keyEnd], k.data() + dup, stored);
    }
    put16(out_, at + 12, uint16_t(keyEnd - used));
    return at;
  }

  uint32_t tree(const std::vector<std::pair<std::string, uint32_t>>& keys, int len, char fill, size_t perLeaf,
                uint16_t bits, int bytes = 4) {
    std::vector<uint32_t> leaves;
    for (size_t b = 0; b < keys.size() || leaves.empty(); b += perLeaf)
      leaves.push_back(leaf(keys, b, std::min(keys.size(), b + perLeaf), len, fill, uint16_t(2 | bits), bytes));
    if (leaves.size() == 1) {
      put16(out_, leaves[0], uint16_t(3 | bits));
      return leaves[0];
    }
    for (size_t i = 0; i < leaves.size(); ++i) {
      put32(out_, leaves[i] + 4, i ? leaves[i - 1] : 0xFFFFFFFF);
      put32(out_, leaves[i] + 8, i + 1 < leaves.size() ? leaves[i + 1] : 0xFFFFFFFF);
    }
    const uint32_t root = page();
    put16(out_, root, uint16_t(1 | bits));
    put16(out_, root + 2, uint16_t(leaves.size()));
    put32(out_, root + 4, 0xFFFFFFFF);
    put32(out_, root + 8, 0xFFFFFFFF);
    for (size_t i = 0; i < leaves.size(); ++i) {
      const size_t last = std::min(keys.size(), (i + 1) * perLeaf) - 1;
      const size_t at = root + 12 + i * size_t(len + 8);
      std::memcpy(&out_[at], keys[last].first.data(), size_t(len));
      put32be(out_, at + size_t(len), keys[last].second);
      put32be(out_, at + size_t(len) + 4, leaves[i]);
    }
    return root;
  }

  std::string out_;            // the file so far
  bool dupOverTrail_ = false;  // the tag being built counts shared bytes over the whole key
};

}  // namespace xbasebuild
