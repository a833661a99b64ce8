// Windows-1251 tables and conversions.
//
// Everything here is a table lookup: these functions run over whole document archives
// (hundreds of megabytes during a dictionary build), so no per-byte branching on ranges.
//
// Byte 0x98 has no character in Windows-1251. The platform's own conversion maps it to the
// C1 control U+0098 and back, and we do the same so that any byte string survives the trip
// through UTF-8 (table files keep non-ASCII text as UTF-8).
#include "platform/cp1251.h"

#include <array>
#include <cstring>

namespace lex {

namespace {

// Unicode code points of the bytes 0x80..0xFF.
constexpr char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// Lower-case letters outside the regular runs a-z and а-я, with their capitals.
constexpr unsigned char kCasePairs[][2] = {
    {0xB8, 0xA8},  // ё Ё
    {0xA2, 0xA1},  // ў Ў
    {0xB3, 0xB2},  // і І
    {0xBF, 0xAF},  // ї Ї
    {0xBA, 0xAA},  // є Є
    {0xB4, 0xA5},  // ґ Ґ
    {0x90, 0x80},  // ђ Ђ
    {0x83, 0x81},  // ѓ Ѓ
    {0x9A, 0x8A},  // љ Љ
    {0x9C, 0x8C},  // њ Њ
    {0x9D, 0x8D},  // ќ Ќ
    {0x9E, 0x8E},  // ћ Ћ
    {0x9F, 0x8F},  // џ Џ
    {0xBC, 0xA3},  // ј Ј
    {0xBE, 0xBD},  // ѕ Ѕ
};

struct CaseTables {
  unsigned char upper[256];
  unsigned char lower[256];
};

constexpr CaseTables makeCaseTables() {
  CaseTables t{};
  for (int c = 0; c < 256; ++c) t.upper[c] = t.lower[c] = static_cast<unsigned char>(c);
  for (int c = 'a'; c <= 'z'; ++c) {
    t.upper[c] = static_cast<unsigned char>(c - 32);
    t.lower[c - 32] = static_cast<unsigned char>(c);
  }
  for (int c = 0xE0; c <= 0xFF; ++c) {
    t.upper[c] = static_cast<unsigned char>(c - 32);
    t.lower[c - 32] = static_cast<unsigned char>(c);
  }
  for (const auto& p : kCasePairs) {
    t.upper[p[0]] = p[1];
    t.lower[p[1]] = p[0];
  }
  return t;
}

constexpr CaseTables kCase = makeCaseTables();

// UTF-8 form of each high byte: length in [0], up to three bytes after it.
struct Utf8Tables {
  unsigned char seq[128][4];
};

constexpr Utf8Tables makeUtf8Tables() {
  Utf8Tables t{};
  for (int i = 0; i < 128; ++i) {
    const unsigned cpt = kHigh[i];
    if (cpt < 0x800) {
      t.seq[i][0] = 2;
      t.seq[i][1] = static_cast<unsigned char>(0xC0 | (cpt >> 6));
      t.seq[i][2] = static_cast<unsigned char>(0x80 | (cpt & 0x3F));
    } else {
      t.seq[i][0] = 3;
      t.seq[i][1] = static_cast<unsigned char>(0xE0 | (cpt >> 12));
      t.seq[i][2] = static_cast<unsigned char>(0x80 | ((cpt >> 6) & 0x3F));
      t.seq[i][3] = static_cast<unsigned char>(0x80 | (cpt & 0x3F));
    }
  }
  return t;
}

constexpr Utf8Tables kUtf8 = makeUtf8Tables();

// Reverse map for code points below kReverseLimit (the highest mapped one is U+2122);
// 0 marks "not in the code page" (U+0000 itself never goes through this table).
constexpr unsigned kReverseLimit = 0x2123;

struct ReverseTable {
  unsigned char byte[kReverseLimit];
};

constexpr ReverseTable makeReverse() {
  ReverseTable t{};
  for (unsigned c = 1; c < 0x80; ++c) t.byte[c] = static_cast<unsigned char>(c);
  for (int i = 0; i < 128; ++i) t.byte[kHigh[i]] = static_cast<unsigned char>(0x80 + i);
  return t;
}

constexpr ReverseTable kReverse = makeReverse();

// The byte of each code point of a two-byte UTF-8 sequence (U+0080..U+07FF, indexed from 0),
// '?' where the code page has none.
struct TwoByteTable {
  unsigned char byte[0x800];
};

constexpr TwoByteTable makeTwoByte() {
  TwoByteTable t{};
  for (unsigned c = 0; c < 0x800; ++c) t.byte[c] = c < 0x80 ? static_cast<unsigned char>(c) : '?';
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] < 0x800) t.byte[kHigh[i]] = static_cast<unsigned char>(0x80 + i);
  return t;
}

constexpr TwoByteTable kTwoByte = makeTwoByte();

inline char fromCodePoint(char32_t cpt) {
  if (cpt < 0x80) return static_cast<char>(cpt);
  if (cpt < kReverseLimit) {
    const unsigned char b = kReverse.byte[cpt];
    if (b != 0) return static_cast<char>(b);
  }
  return '?';
}

// Length of the leading run of ASCII bytes, eight at a time.
inline size_t asciiRun(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Bytes 0x80..0xBF whose UTF-8 form has three bytes (the rest of the high half has two).
struct ThreeByteSet {
  unsigned char three[64];
};

constexpr ThreeByteSet makeThreeByteSet() {
  ThreeByteSet t{};
  for (int i = 0; i < 64; ++i) t.three[i] = kUtf8.seq[i][0] == 3;
  return t;
}

constexpr ThreeByteSet kThreeByte = makeThreeByteSet();

}  // namespace

size_t utf8Size(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t size = n, i = 0;
  // Eight bytes at a time: each high byte adds one byte, and those of 0x80..0xBF (few in
  // any text: the letters lie above) one more when their form is three bytes long.
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t high = w & 0x8080808080808080ULL;
    size += ((high >> 7) * 0x0101010101010101ULL) >> 56;  // the number of high bytes
    if ((high & ~(w << 1)) != 0)                          // a byte 0x80..0xBF among them
      for (size_t k = 0; k < 8; ++k)
        if ((p[i + k] & 0xC0) == 0x80) size += kThreeByte.three[p[i + k] & 0x3F];
  }
  for (; i < n; ++i)
    if (p[i] >= 0x80) size += 1 + ((p[i] & 0xC0) == 0x80 && kThreeByte.three[p[i] & 0x3F]);
  return size;
}

char* writeUtf8(char* dst, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  auto* o = reinterpret_cast<unsigned char*>(dst);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      *o++ = c;
      continue;
    }
    const unsigned char* s = kUtf8.seq[c - 0x80];
    o[0] = s[1];
    o[1] = s[2];
    if (s[0] == 3) {
      o[2] = s[3];
      o += 3;
    } else {
      o += 2;
    }
  }
  return reinterpret_cast<char*>(o);
}

std::string cp1251ToUtf8(std::string_view text) {
  const size_t size = utf8Size(text);
  if (size == text.size()) return std::string(text);
  std::string out(size, '\0');
  writeUtf8(out.data(), text);
  return out;
}

void appendCp1251(std::string& out, std::string_view text) {
  // Every character takes one byte and every byte of a malformed part at most one '?', so
  // the result is never longer than the input: write into room made once, then trim.
  const size_t start = out.size();
  out.resize(start + text.size());
  auto* o = reinterpret_cast<unsigned char*>(out.data() + start);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // ASCII one byte at a time: in the texts stored as UTF-8 (those not all ASCII) its runs are
    // the blanks and digits between words, too short for a bulk copy to pay.
    const unsigned char c = p[i];
    if (c < 0x80) {
      *o++ = c;
      ++i;
      continue;
    }
    // The common case first: a two-byte sequence, which is every Cyrillic letter.
    if (i + 1 < n && c - 0xC2u <= 0xDFu - 0xC2u && (p[i + 1] & 0xC0) == 0x80) {
      *o++ = kTwoByte.byte[(c & 0x1Fu) << 6 | (p[i + 1] & 0x3Fu)];
      i += 2;
      continue;
    }
    // Decode one sequence. Malformed input yields one '?' per maximal ill-formed part:
    // the lead byte plus the continuation bytes that were still acceptable.
    char32_t cpt;
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
      cpt = c & 0x1F;
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cpt = c & 0x0F;
      need = 2;
      if (c == 0xE0) lo = 0xA0;       // overlong
      else if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      cpt = c & 0x07;
      need = 3;
      if (c == 0xF0) lo = 0x90;       // overlong
      else if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      *o++ = '?';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (size_t k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        ok = false;
        break;
      }
      const unsigned char cc = p[j];
      const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
      if (cc < l || cc > h) {
        ok = false;
        break;
      }
      cpt = (cpt << 6) | (cc & 0x3F);
    }
    *o++ = static_cast<unsigned char>(ok ? fromCodePoint(cpt) : '?');
    i = j;
  }
  out.resize(static_cast<size_t>(reinterpret_cast<char*>(o) - out.data()));
}

std::string utf8ToCp1251(std::string_view text) {
  std::string out;
  appendCp1251(out, text);
  return out;
}

std::u16string cp1251ToUtf16(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out[i] = c < 0x80 ? static_cast<char16_t>(c) : kHigh[c - 0x80];
  }
  return out;
}

std::string utf16ToCp1251(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;  // a pair stands for one character, which the code page cannot hold
      out.push_back('?');
      continue;
    }
    out.push_back(fromCodePoint(u));  // lone surrogates fall outside the table: '?'
  }
  return out;
}

bool isAscii(std::string_view text) {
  return asciiRun(reinterpret_cast<const unsigned char*>(text.data()), text.size()) == text.size();
}

unsigned char upperByte(unsigned char c) { return kCase.upper[c]; }
unsigned char lowerByte(unsigned char c) { return kCase.lower[c]; }

std::string upperCase(std::string_view text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<char>(kCase.upper[static_cast<unsigned char>(text[i])]);
  return out;
}

std::string lowerCase(std::string_view text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<char>(kCase.lower[static_cast<unsigned char>(text[i])]);
  return out;
}

int compareNoCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int ca = kCase.upper[static_cast<unsigned char>(a[i])];
    const int cb = kCase.upper[static_cast<unsigned char>(b[i])];
    if (ca != cb) return ca - cb;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (kCase.upper[static_cast<unsigned char>(a[i])] != kCase.upper[static_cast<unsigned char>(b[i])])
      return false;
  return true;
}

}  // namespace lex
