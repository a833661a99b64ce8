#include "platform/cp1251.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cwctype>

using namespace lex;

namespace {

// The system's iconv as an independent table: one Windows-1251 byte -> UTF-8, or "" when
// iconv has no character for it.
std::string iconvByte(unsigned char b) {
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv>";
  char in[1] = {static_cast<char>(b)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "";
  return std::string(out, op);
}

std::string bytes(std::initializer_list<unsigned char> b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST(Cp1251, EveryByteMatchesTheSystemTableAndRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string utf8 = cp1251ToUtf8(one);
    if (b != 0x98) {
      EXPECT_EQ(utf8, iconvByte(static_cast<unsigned char>(b))) << "byte " << b;
    }
    EXPECT_EQ(utf8ToCp1251(utf8), one) << "byte " << b;
    EXPECT_EQ(utf16ToCp1251(cp1251ToUtf16(one)), one) << "byte " << b;
  }
  // The one hole of the code page travels as the C1 control of the same number.
  EXPECT_EQ(cp1251ToUtf8("\x98"), "\xC2\x98");
  EXPECT_EQ(cp1251ToUtf16("\x98"), std::u16string(1, u'\u0098'));
}

TEST(Cp1251, TextConversions) {
  EXPECT_EQ(cp("Привет, мир №1 — «ёж» €"),
            bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, ',',  ' ',  0xEC, 0xE8, 0xF0, ' ',
                   0xB9, '1',  ' ',  0x97, ' ',  0xAB, 0xB8, 0xE6, 0xBB, ' ',  0x88}));
  EXPECT_EQ(cp1251ToUtf8(cp("Ґанок і Їжак")), "Ґанок і Їжак");
  // Long mixed text exercises the eight-byte ASCII runs on both sides.
  std::string longText;
  for (int i = 0; i < 50; ++i) longText += "abcdefghijk Документ " + std::to_string(i) + "\r\n";
  EXPECT_EQ(cp1251ToUtf8(utf8ToCp1251(longText)), longText);
  EXPECT_EQ(cp1251ToUtf16(cp("Дом")), u"Дом");
  EXPECT_EQ(utf16ToCp1251(u"Дом"), cp("Дом"));
}

TEST(Cp1251, ForeignAndMalformedInputBecomesQuestionMarks) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"中文", "??"},               // valid, but not in the code page
      {"\xF0\x9F\x98\x80!", "?!"},  // four-byte sequence
      {"a\xC3(b", "a?(b"},          // lead byte without continuation
      {"\xE2\x82", "?"},            // truncated at the end: one maximal part
      {"\xE2\x82x", "?x"},
      {"\xC0\xAF", "??"},            // overlong
      {"\xE0\x80\xAF", "???"},       // overlong three-byte form
      {"\xED\xA0\x80", "???"},       // encoded surrogate
      {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
      {"\x80\xBF", "??"},            // stray continuation bytes
      {"\xFF\xFE", "??"},
      {"\xC2\x80", "?"},  // U+0080: a C1 control the code page lacks
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8ToCp1251(c.in), c.out) << c.in;

  EXPECT_EQ(utf16ToCp1251(u"a\U0001F600b"), "a?b");                               // a pair is one character
  EXPECT_EQ(utf16ToCp1251(std::u16string{u'a', char16_t(0xD800), u'b'}), "a?b");  // lone high
  EXPECT_EQ(utf16ToCp1251(std::u16string{char16_t(0xDC00), u'b'}), "?b");         // lone low
}

TEST(Cp1251, CaseOfEveryLetterPair) {
  // Pairs named by the code page's users: Latin, Russian, Ukrainian, Belarusian, Serbian,
  // Macedonian letters.
  const char* pairs[][2] = {{"a", "A"}, {"z", "Z"}, {"а", "А"}, {"я", "Я"}, {"ё", "Ё"}, {"ў", "Ў"}, {"і", "І"},
                            {"ї", "Ї"}, {"є", "Є"}, {"ґ", "Ґ"}, {"ђ", "Ђ"}, {"ѓ", "Ѓ"}, {"љ", "Љ"}, {"њ", "Њ"},
                            {"ќ", "Ќ"}, {"ћ", "Ћ"}, {"џ", "Џ"}, {"ј", "Ј"}, {"ѕ", "Ѕ"}};
  for (const auto& p : pairs) {
    const auto lo = static_cast<unsigned char>(cp(p[0])[0]);
    const auto up = static_cast<unsigned char>(cp(p[1])[0]);
    EXPECT_EQ(upperByte(lo), up) << p[0];
    EXPECT_EQ(lowerByte(up), lo) << p[1];
    EXPECT_EQ(upperByte(up), up) << p[1];
    EXPECT_EQ(lowerByte(lo), lo) << p[0];
  }
  EXPECT_EQ(upperCase(cp("Закон о таможне, ст. 5; ёлка")), cp("ЗАКОН О ТАМОЖНЕ, СТ. 5; ЁЛКА"));
  EXPECT_EQ(lowerCase(cp("ЗАКОН № 5 ЁЛКА")), cp("закон № 5 ёлка"));
}

TEST(Cp1251, CaseAgreesWithUnicodeForEveryByte) {
  // Independent check against the C library's Unicode case tables: a byte changes case
  // exactly when the Unicode upper/lower form exists in the code page.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_FAIL() << "locale C.UTF-8 missing";
  for (int b = 0; b < 256; ++b) {
    const char16_t u = cp1251ToUtf16(std::string(1, static_cast<char>(b)))[0];
    const auto upperU = static_cast<char16_t>(std::towupper(u));
    const auto lowerU = static_cast<char16_t>(std::towlower(u));
    const std::string upperB = utf16ToCp1251(std::u16string(1, upperU));
    const std::string lowerB = utf16ToCp1251(std::u16string(1, lowerU));
    const unsigned char expectUp = upperB == "?" && upperU != u'?' ? b : static_cast<unsigned char>(upperB[0]);
    const unsigned char expectLo = lowerB == "?" && lowerU != u'?' ? b : static_cast<unsigned char>(lowerB[0]);
    EXPECT_EQ(upperByte(static_cast<unsigned char>(b)), expectUp) << "byte " << b;
    EXPECT_EQ(lowerByte(static_cast<unsigned char>(b)), expectLo) << "byte " << b;
  }
  std::setlocale(LC_CTYPE, "C");
}

TEST(Cp1251, CompareWithoutCase) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"abc", "ABC", 0},
      {cp("ёлка"), cp("ЁЛКА"), 0},
      {cp("доc001.cda"), cp("ДОc001.CDA"), 0},
      {"", "", 0},
      {"ab", "abc", -1},
      {"abd", "ABC", 1},
      {cp("а"), cp("Б"), -1},
      {cp("Ё"), cp("а"), -1},  // Ё is 0xA8, before the Cyrillic block
      {"Z", "_", -1},          // '_' sorts after the capitals, as upper-cased bytes do
      {"z", "_", -1},
  };
  for (const Case& c : cases) {
    const int r = compareNoCase(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    const int back = compareNoCase(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    EXPECT_EQ(equalsNoCase(c.a, c.b), c.sign == 0);
  }
}

TEST(Cp1251, IsAscii) {
  EXPECT_TRUE(isAscii(""));
  EXPECT_TRUE(isAscii("plain text with 0123456789 and more than eight bytes"));
  EXPECT_FALSE(isAscii(cp("plain text with a Cyrillic letter at the end: я")));
  EXPECT_FALSE(isAscii("\x80"));
  EXPECT_FALSE(isAscii("12345678\x80"));
}

// The buffer forms of the conversions (table files): sizes, writes and appends must agree with
// the code page wherever a high byte falls in the eight-byte steps, for two- and three-byte
// forms alike. The reference goes the other way round, through UTF-16.
TEST(Cp1251, BufferFormsAgreeAtEveryPosition) {
  const auto utf8Of = [](std::string_view text) {
    std::string out;
    for (char16_t u : cp1251ToUtf16(text)) {
      if (u < 0x80) {
        out += static_cast<char>(u);
      } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | u >> 6);
        out += static_cast<char>(0x80 | (u & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | u >> 12);
        out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
      }
    }
    return out;
  };
  // Ђ and я take two bytes, € № — and … three; 0x98 is the hole of the code page.
  for (unsigned char high : {0x80, 0x88, 0x98, 0xB9, 0x97, 0x85, 0xA8, 0xC0, 0xFF}) {
    for (size_t length = 1; length <= 19; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(high);
        if (at + 2 < length) text[at + 2] = '\xE9';  // a second letter in the same step
        const std::string expected = utf8Of(text);
        const std::string where = std::to_string(high) + " at " + std::to_string(at) + " of " + std::to_string(length);
        EXPECT_EQ(utf8Size(text), expected.size()) << where;
        std::string written(expected.size(), '\0');
        EXPECT_EQ(writeUtf8(written.data(), text), written.data() + written.size()) << where;
        EXPECT_EQ(written, expected) << where;
        EXPECT_EQ(cp1251ToUtf8(text), expected) << where;
        std::string appended = "kept";
        appendCp1251(appended, expected);
        EXPECT_EQ(appended, "kept" + text) << where;
      }
    }
  }
  EXPECT_EQ(utf8Size(std::string(100, 'x')), 100u);
  EXPECT_EQ(utf8Size(""), 0u);
  // Malformed input appended after a prefix: the same question marks as utf8ToCp1251.
  std::string appended = "ab";
  appendCp1251(appended, "\xD0\xAF\xD0");
  EXPECT_EQ(appended, "ab" + cp("Я") + "?");
}
