/*
 * Tests IniFile, which reads INI text into sections and keys looked up without regard to case,
 * Cyrillic included, and returns strings or integers with a default. Edits change the stored lines
 * in place, so comments, blank lines and spellings survive toText(), which writes CRLF line ends.
 * An IniFile can come from text via fromText or from a path: a missing file reads as empty, a
 * folder throws, and save() writes back to the path. Writes refuse section names, keys and values
 * that the syntax could not read back.
 */
#include "platform/inifile.h"

#include <gtest/gtest.h>

#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "support/testutil.h"

using namespace lex;

namespace {

// A data.ini as a person might have edited it: mixed line ends, comments, stray lines,
// a key before any section, a repeated section and a repeated key.
const std::string kMessy =
    "orphan=1\r\n"
    "; comment before everything\r\n"
    "[docs]\r\n"
    "  " +
    cp("ЗАКОН") + "  =  1 \r\n" + cp("Приказ") +
    "=2\n"
    "; a comment = not a key\n"
    "no equals sign here\r"
    "=no key\r\n"
    "quoted=\"17\"\r\n"
    "single='a b'\r\n"
    "half=\"open\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "\t[Themes]   trailing words\r\n"
    "tax = 5.dat\r\n"
    "[DOCS]\r\n"
    "hidden=9\r\n"
    "[unterminated\r\n"
    "x=1";

}  // namespace

TEST(IniFile, ReadsMessyFilesLikeTheProfileFunctions) {
  const IniFile ini = IniFile::fromText(kMessy);
  // A tab before a header and words after ']' are ignored, a header without ']' still opens a
  // section, and the repeated [DOCS] is not listed again.
  EXPECT_EQ(ini.sections(), (std::vector<std::string>{"docs", "Themes", "unterminated"}));
  EXPECT_TRUE(ini.sectionExists("DOCS"));
  EXPECT_FALSE(ini.sectionExists("orphan"));
  EXPECT_FALSE(ini.sectionExists(""));

  // The key and its value are trimmed of the spaces around them.
  EXPECT_EQ(ini.readInteger("docs", cp("закон"), 0), 1);  // case-insensitive in Cyrillic too
  EXPECT_EQ(ini.readString("Docs", cp("ПРИКАЗ")), "2");
  EXPECT_EQ(ini.readString("docs", "quoted"), "17");
  EXPECT_EQ(ini.readInteger("docs", "quoted", 0), 17);
  EXPECT_EQ(ini.readString("docs", "single"), "a b");
  // Only a matching pair of quotes is stripped; a lone quote stays in the value.
  EXPECT_EQ(ini.readString("docs", "half"), "\"open");
  EXPECT_EQ(ini.readString("docs", "DUP"), "first");  // first occurrence wins
  EXPECT_FALSE(ini.valueExists("docs", "hidden"));    // repeated section is invisible
  // A lone CR ended this line, so "=no key" became a line of its own, with an empty key that is
  // skipped.
  EXPECT_FALSE(ini.valueExists("docs", "no equals sign here"));
  EXPECT_FALSE(ini.valueExists("docs", ""));
  // Comment lines are skipped even when they hold '='.
  EXPECT_FALSE(ini.valueExists("docs", "; a comment"));
  EXPECT_EQ(ini.readString("themes", "TAX"), "5.dat");
  // The last line is read even without a line end.
  EXPECT_EQ(ini.readString("unterminated", "x"), "1");
  // A key above the first header belongs to no section.
  EXPECT_EQ(ini.readString("nowhere", "orphan", "def"), "def");
  EXPECT_EQ(ini.readString("docs", "missing", "def"), "def");
  // Keys come in file order with their first spelling; "dup" is not listed again and the hidden
  // section adds nothing.
  EXPECT_EQ(ini.keys("docs"),
            (std::vector<std::string>{cp("ЗАКОН"), cp("Приказ"), "quoted", "single", "half", "Dup"}));
  EXPECT_TRUE(ini.keys("missing").empty());
}

// Hex takes a 0x or $ prefix and wraps into 32 bits, so 0xFFFFFFFF reads -1. Decimal out of the
// int32 range, trailing text, fractions and empty values give the default.
TEST(IniFile, ReadInteger) {
  struct Case {
    const char* text;
    int32_t value;  // 99: the default
  } const cases[] = {
      {"12", 12},
      {"-7", -7},
      {"+5", 5},
      {"0x1F", 31},
      {"0X1f", 31},
      {"$ff", 255},
      {"-$10", -16},
      {"0xFFFFFFFF", -1},
      {"0x80000000", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", 99},
      {"-2147483649", 99},
      {"0x100000000", 99},
      {"12a", 99},
      {"", 99},
      {"0x", 99},
      {"$", 99},
      {"-", 99},
      {"abc", 99},
      {"1 2", 99},
      {"0xg", 99},
      {"1.5", 99},
      {"007", 7},
      {"99999999999999999999", 99},
  };
  for (const Case& c : cases) {
    const IniFile ini = IniFile::fromText(std::string("[s]\nk=") + c.text + "\n");
    EXPECT_EQ(ini.readInteger("s", "k", 99), c.value) << c.text;
  }
  // A missing key gives the default passed in.
  EXPECT_EQ(IniFile::fromText("[s]\n").readInteger("s", "k", -3), -3);
}

TEST(IniFile, EditsKeepTheRestOfTheFile) {
  IniFile ini = IniFile::fromText("; header\r\n[docs]\r\nA=1\r\n; about B\r\nB=2\r\n\r\n[Themes]\r\nT=1.dat\r\n");
  ini.writeString("DOCS", "a", "10");    // existing key keeps its spelling and place
  ini.writeInteger("docs", "C", -5);     // new key after the last key of the section
  ini.writeString("New", "k", "  v  ");  // new section at the end, value trimmed
  ini.deleteKey("docs", "b");
  EXPECT_EQ(ini.readString("new", "K"), "v");
  // B's line is gone but its comment stays; C sits right after the last key, before the blank
  // line; the new section is preceded by a blank line.
  EXPECT_EQ(ini.toText(),
            "; header\r\n[docs]\r\nA=10\r\n; about B\r\nC=-5\r\n\r\n"
            "[Themes]\r\nT=1.dat\r\n\r\n[New]\r\nk=v\r\n");
  const IniFile again = IniFile::fromText(ini.toText());
  // Parsing the output and writing it again gives the same text.
  EXPECT_EQ(again.toText(), ini.toText());
}

TEST(IniFile, EraseSectionRemovesEveryCopy) {
  IniFile ini = IniFile::fromText("[a]\nx=1\n[b]\ny=2\n[A]\nz=3\n");
  // Both [a] and [A] go, with their keys.
  ini.eraseSection("A");
  EXPECT_EQ(ini.sections(), std::vector<std::string>{"b"});
  EXPECT_FALSE(ini.valueExists("a", "z"));
  // Erasing a missing section and deleting a key from it do nothing and throw nothing.
  ini.eraseSection("missing");
  ini.deleteKey("missing", "x");
  // The kept section is written with CRLF even though the input used LF.
  EXPECT_EQ(ini.toText(), "[b]\r\ny=2\r\n");
}

TEST(IniFile, WritesThatTheSyntaxCannotHoldAreRefused) {
  IniFile ini;
  const std::pair<const char*, const char*> badNames[] = {
      {"", "k"},   {" s", "k"}, {"s]", "k"}, {"s\n", "k"}, {"s", ""},    {"s", "a=b"},
      {"s", "[k"}, {"s", ";k"}, {"s", " k"}, {"s", "k\r"}, {"s", "k\t"},
  };
  for (const auto& [section, key] : badNames)
    EXPECT_THROW(ini.writeString(section, key, "v"), std::invalid_argument) << section << "/" << key;
  EXPECT_THROW(ini.writeString("s", "k", "two\nlines"), std::invalid_argument);
  // The refused writes left nothing behind.
  EXPECT_EQ(ini.toText(), "");
  ini.writeString("s", "k;x", "a=b;c");  // inner '=' and ';' are fine
  EXPECT_EQ(IniFile::fromText(ini.toText()).readString("s", "k;x"), "a=b;c");
}

TEST(IniFile, FilesOnDisk) {
  lextest::TempDir dir;
  // A missing file reads as empty and keeps its path for a later save.
  const IniFile missing(dir / "none.ini");
  EXPECT_TRUE(missing.sections().empty());
  EXPECT_EQ(missing.path(), dir / "none.ini");

  IniFile ini(dir / "data.ini");
  ini.writeString("docs", cp("Закон"), "1");
  ini.save();
  const IniFile back(dir / "data.ini");
  EXPECT_EQ(back.readInteger("docs", cp("ЗАКОН"), 0), 1);
  // The key keeps the spelling it was written with, and the file uses CRLF.
  EXPECT_EQ(lextest::readText(dir / "data.ini"), "[docs]\r\n" + cp("Закон") + "=1\r\n");

  std::filesystem::create_directory(dir / "folder.ini");
  const std::string unreadable = lextest::ThrownMessage<std::runtime_error>(
      [&] { IniFile folder(dir / "folder.ini"); });
  // The error for a folder names it.
  EXPECT_NE(unreadable.find("folder.ini"), std::string::npos) << "a folder read as an INI file: " << unreadable;
  // Text from fromText has no path, so saving it is a logic error.
  EXPECT_THROW(IniFile::fromText("[a]").save(), std::logic_error);
  IniFile nowhere(dir / "no" / "such" / "dir" / "x.ini");
  nowhere.writeString("a", "b", "c");
  // Save does not create the missing folders and throws FileError.
  EXPECT_THROW(nowhere.save(), FileError);
}
