// Version texts and digits, and reading version blocks back from files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "maintenance/core/version.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/versioninfo.h"
#include "support/testutil.h"

namespace {

using namespace lex;
namespace fs = std::filesystem;

// The text must split on dots into exactly four int32 pieces; each piece is read as a platform
// integer, so a leading '$' marks hexadecimal, as in "$10" giving 16.
TEST(VersionText, SplitVersion) {
  struct Case {
    const char* text;
    std::array<int32_t, 4> numbers;
  } cases[] = {
      {"2.5.0.123", {2, 5, 0, 123}},
      {"1..2.3.4", {1, 2, 3, 4}},        // runs of dots are one separator
      {"..7.1.2.3.", {7, 1, 2, 3}},      // leading and trailing dots are ignored
      {" 9.-1.+2.$10", {9, -1, 2, 16}},  // the integer reading of the platform
  };
  // The whole four-element array is compared, and the text is printed on failure.
  for (const Case& c : cases) EXPECT_EQ(SplitVersion(c.text), c.numbers) << c.text;

  // Each text gives a piece count other than four: "" and "...." have none, "2.5.0 1" has three
  // because a space is not a separator, so the count is checked before any piece is converted.
  for (const char* bad : {"", "2.5.0", "2.5.0.1.2", "....", "2.5.0 1"}) {
    EXPECT_EQ(cp1251ToUtf8(lextest::ThrownMessage<VersionError>([&] { SplitVersion(bad); })),
              "Неверный формат номера версии.")
        << bad;
  }
  // A piece that is not a number is the conversion error, naming the piece.
  EXPECT_EQ(cp1251ToUtf8(lextest::ThrownMessage<VersionError>([] { SplitVersion("2.x5.0.1"); })),
            "'x5' не является целым числом");
  // 99999999999 is beyond the int32 range, so the conversion fails.
  EXPECT_THROW(SplitVersion("2.5.0.99999999999"), VersionError);
}

// VersionToDigits pads each piece to three digits, making 12 characters; DigitsToVersion reads the
// groups back and drops leading zeros.
TEST(VersionText, DigitsBothWays) {
  EXPECT_EQ(VersionToDigits("2.5.0.123"), "002005000123");
  EXPECT_EQ(VersionToDigits("1..2.3.4"), "001002003004");
  // A piece over 999 takes more than three digits, so the text is 13 characters and the later
  // groups no longer sit in fixed places.
  EXPECT_EQ(VersionToDigits("1000.2.3.4"), "1000002003004");  // the group widens
  EXPECT_EQ(DigitsToVersion("002005001234"), "2.5.1.234");
  // Eleven characters give groups 002, 005, 001 and 23, so the last group keeps what remains.
  EXPECT_EQ(DigitsToVersion("00200500123"), "2.5.1.23");       // a short last group
  EXPECT_EQ(DigitsToVersion("002005001234999"), "2.5.1.234");  // characters after 12 are ignored
  // The short texts and those with a letter or space inside a group all give the format error.
  for (const char* bad : {"", "002005", "002005001", "00a005001234", "0020 5001234"}) {
    EXPECT_EQ(cp1251ToUtf8(lextest::ThrownMessage<VersionError>([&] { DigitsToVersion(bad); })),
              "Неверный формат номера версии.")
        << bad;
  }
  // Text comparison of digits is version comparison.
  EXPECT_GT(VersionToDigits("9.0.0.0"), VersionToDigits("2.5.0.123"));
  EXPECT_GT(VersionToDigits("2.5.0.124"), VersionToDigits("2.5.0.123"));
  // Padding makes 99 into "099", which sorts below "123"; unpadded, "99" would sort above "123".
  EXPECT_LT(VersionToDigits("2.5.0.99"), VersionToDigits("2.5.0.123"));
}

// A version block with the standard values under one translation.
std::string block(const std::string& translationBytes, const std::string& key,
                  const std::vector<std::pair<std::string, std::string>>& values) {
  // The translation entry, when present, is placed before the string values.
  std::vector<std::pair<std::string, std::string>> entries;
  // An empty translationBytes leaves out the translation entry, which the no-language case below
  // relies on.
  if (!translationBytes.empty()) entries.emplace_back("\\VarFileInfo\\Translation", translationBytes);
  for (const auto& [name, value] : values) entries.emplace_back("\\StringFileInfo\\" + key + "\\" + name, value);
  return EncodeVersionEntries(entries);
}
// Each translation is two little-endian 16-bit words, and the key passed to block() must be their
// hex, as TranslationKey shows for the compiled-in block.
const std::string kRussian("\x19\x04\xE3\x04", 4);  // 0x0419, 0x04E3
const std::string kEnglish("\x09\x04\xB0\x04", 4);  // 0x0409, 0x04B0

TEST(FileVersionInfo, ReadsTheBlockCompiledIntoThisProgram) {
  // The address of a function in this test binary resolves to the executable's own path.
  const fs::path self = ModuleFileName(reinterpret_cast<const void*>(&VersionToDigits));
  EXPECT_EQ(self, fs::read_symlink("/proc/self/exe"));
  TFileVersionInfo info;
  info.SetFileName(self);
  EXPECT_EQ(info.FileVersion(), LEX_TEST_FILE_VERSION);
  EXPECT_EQ(info.ProductVersion(), LEX_TEST_FILE_VERSION);
  EXPECT_EQ(info.TranslationKey(), "041904E3");
  EXPECT_EQ(info.CompanyName(), "Veltsoft");
  EXPECT_EQ(cp1251ToUtf8(info.ProductName()), "Лексория");
  EXPECT_EQ(cp1251ToUtf8(info.LegalCopyright()), "© Veltsoft");
  EXPECT_EQ(info.InternalName(), "test_version");
  EXPECT_EQ(info.Comments(), "n/a");  // compiled in empty
  EXPECT_GT(info.VersionBlockSize(), 0u);
  EXPECT_EQ(GetModuleFileVersion(), LEX_TEST_FILE_VERSION);
  EXPECT_EQ(cp1251ToUtf8(GetModuleCopyright()), "© Veltsoft");
}

// A later version block must still be found after a false signature has been rejected.
TEST(FileVersionInfo, FindsTheBlockAnywhereInAFile) {
  lextest::TempDir dir;
  const std::string good = block(kRussian, "041904E3",
                                 {{"FileVersion", "2.5.0.123"}, {"CompanyName", "Вельт"}, {"Comments", ""}});
  // A signature whose entry runs past its area is no block; the real one follows it, across
  // the reader's 1 MiB chunk boundary.
  std::string bytes(1 << 20, 'x');
  bytes.replace(100, 22, VersionBlockSignature() + std::string("\x02\x00\x00\x00\x05\x00", 6));
  // The buffer shrinks to 1048569 bytes, so the good block starts 7 bytes before the 1 MiB mark
  // and straddles the chunk boundary.
  bytes.erase(bytes.size() - 7);
  bytes += good + "tail";
  const fs::path file = dir / "lib.bin";
  lextest::writeText(file, bytes);

  TFileVersionInfo info;
  info.SetFileName(file);
  EXPECT_EQ(info.FileVersion(), "2.5.0.123");
  EXPECT_EQ(cp1251ToUtf8(info.CompanyName()), "Вельт");
  EXPECT_EQ(info.Comments(), "n/a");
  EXPECT_EQ(info.ProductName(), "n/a");
  // GetBuildOnly returns the last dot piece; with the single piece "7" below, the whole text comes
  // back.
  EXPECT_EQ(info.GetBuildOnly(), "123");
  // The reported size is 20 bytes less than the encoded block.
  EXPECT_EQ(info.VersionBlockSize(), good.size() - 20);
}

TEST(FileVersionInfo, TheThreeErrorsAndWhatSurvivesThem) {
  lextest::TempDir dir;
  const auto write = [&](const char* name, const std::string& bytes) {
    lextest::writeText(dir / name, bytes);
    return dir / name;
  };
  // An ELF magic prefix shows the block is found after other bytes.
  const fs::path english = write("english.so",
                                 "\x7F"
                                 "ELF" +
                                     block(kEnglish, "040904B0", {{"FileVersion", "7"}}));
  const fs::path none = write("none.so", "no block at all");
  // An encoding with no entries is still an invalid record.
  const fs::path empty = write("empty.so", EncodeVersionEntries({}));
  const fs::path noLanguage = write("nolang.so", block("", "041904E3", {{"FileVersion", "1.2.3.4"}}));
  // Two bytes are too few for the two words of a translation.
  const fs::path shortLanguage = write("short.so", block(std::string("\x19\x04", 2), "041904E3", {}));

  TFileVersionInfo info;
  info.SetFileName(english);
  EXPECT_EQ(info.TranslationKey(), "040904B0");
  EXPECT_EQ(info.FileVersion(), "7");
  EXPECT_EQ(info.GetBuildOnly(), "7");

  // Each message ends with the file's path in cp1251.
  const auto expectError = [&](const fs::path& file, const std::string& message) {
    EXPECT_EQ(lextest::ThrownMessage<std::exception>([&] { info.SetFileName(file); }),
              message + pathToCp1251(file))
        << file;
    // The values are cleared, the translation key of the last good read stays.
    EXPECT_EQ(info.FileVersion(), "");
    EXPECT_EQ(info.TranslationKey(), "040904B0");
    EXPECT_EQ(info.FileName(), file);
  };
  expectError(dir / "missing.so", "File not found: ");
  // A missing file throws FileError.
  EXPECT_THROW(info.SetFileName(dir / "missing.so"), FileError);
  expectError(none, "Invalid version info record in file ");
  expectError(empty, "Invalid version info record in file ");
  expectError(noLanguage, "Invalid language info in file ");
  expectError(shortLanguage, "Invalid language info in file ");
  // A file without a valid record throws VersionInfoError.
  EXPECT_THROW(info.SetFileName(none), VersionInfoError);
}

}  // namespace
