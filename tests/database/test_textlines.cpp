// Cutting document texts into lines: SplitLines (the viewer, the header scan) and
// ForEachBodyLine (the dictionary, the plain text) must cut every text the same way, wherever
// the breaks fall among the bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "database/documentdb.h"

namespace {

// The rule, one character at a time: CR LF, a lone CR or a lone LF ends a line; a final break
// starts no further line.
std::vector<std::string> cutByHand(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

TEST(TextLines, BreaksOfEveryKind) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"abc", {"abc"}},
      {"abc\r\n", {"abc"}},
      {"\n", {""}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      // Breaks at and beside the ends of eight-byte words, next to bytes one above CR and LF.
      {"1234567\r\n12345678\n\x0b\x0e\x0c\r\xcf\xf0\r", {"1234567", "12345678", "\x0b\x0e\x0c", "\xcf\xf0"}},
      {"12345678901234567890123\r", {"12345678901234567890123"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lex::SplitLines(c.text), c.lines) << testing::PrintToString(c.text);
    EXPECT_EQ(cutByHand(c.text), c.lines) << testing::PrintToString(c.text);
  }
  EXPECT_EQ(lex::SplitLines("a\nb\nc\nd", 2), (std::vector<std::string>{"a", "b"}));
}

TEST(TextLines, RandomTextsCutAsByHand) {
  // Bytes around CR (13) and LF (10) and the high half, where a word-wise search could take
  // a neighbour for a break or miss the first of two breaks in one word.
  const std::string alphabet = std::string("\r\n\x0b\x0c\x0e\x09\x11\x01\x00 a\x8d\x8a\xcf\xff", 15);
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 200, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    const std::vector<std::string> expected = cutByHand(text);
    ASSERT_EQ(lex::SplitLines(text), expected) << testing::PrintToString(text);

    // The body: lines from the fifteenth on, markup-free lines as they are.
    std::vector<std::string> body;
    lex::ForEachBodyLine(text, [&](std::string_view line) { body.emplace_back(line); });
    const std::vector<std::string> expectedBody(expected.size() > 14 ? expected.begin() + 14 : expected.end(),
                                                expected.end());
    ASSERT_EQ(body, expectedBody) << testing::PrintToString(text);
  }
}

}  // namespace
