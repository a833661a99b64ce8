// lexdb print: a document's pages written as PDF without a display, read back by poppler
// (pdftotext, pdfinfo) as an independent reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/dbfixture.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLong = 7;   // 250 numbered lines
constexpr int kShort = 8;  // three lines

lextest::CommandResult lexdbPrint(const std::string& args) {
  // No display and no platform named: the command chooses one that needs no screen.
  return lextest::runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(LEX_BINARY_DIR) +
                             "/tools/lexdb print " + args + " 2>/dev/null");
}

std::vector<std::string> longBody() {
  std::vector<std::string> body;
  for (int i = 1; i <= 250; ++i) body.push_back("Строка " + std::to_string(i) + " текста, «цитата» № " + std::to_string(i * 7));
  return body;
}

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(at, start)) != std::string::npos; start = end + 1) parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  return parts;
}

class LexdbPrintTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new lextest::TempDir();
    lextest::writeArchive(dir_->path() / "DOC001.CDA",
                          {lextest::Doc{.id = kLong, .title = "Длинный", .body = longBody()},
                           lextest::Doc{.id = kShort, .title = "Короткий", .body = {"Один", "Два", "Три"}}});
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string db() { return dir_->path().string(); }
  static std::string pdf(const char* name) { return (dir_->path() / name).string(); }
  static lextest::TempDir* dir_;
};
lextest::TempDir* LexdbPrintTest::dir_ = nullptr;

TEST_F(LexdbPrintTest, EveryLineInOrderAndEveryPageNumbered) {
  const auto printed = lexdbPrint(db() + " " + std::to_string(kLong) + " " + pdf("long.pdf"));
  ASSERT_EQ(printed.status, 0);
  const int pages = std::atoi(printed.out.c_str());
  EXPECT_GE(pages, 4);
  const auto info = lextest::runCommand("pdfinfo " + pdf("long.pdf"));
  ASSERT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;

  const auto text = lextest::runCommand("pdftotext " + pdf("long.pdf") + " -");
  ASSERT_EQ(text.status, 0);
  std::vector<std::string> pageTexts = split(text.out, '\f');
  ASSERT_EQ(pageTexts.size(), static_cast<size_t>(pages) + 1);  // the text ends with a form feed
  EXPECT_EQ(pageTexts.back(), "");
  size_t at = 0;
  const std::vector<std::string> body = longBody();
  std::string all;
  for (int p = 0; p < pages; ++p) {
    EXPECT_NE(pageTexts[p].find("Стр. " + std::to_string(p + 1) + "\n"), std::string::npos) << "page " << p + 1;
    all += pageTexts[p];
  }
  for (const std::string& line : body) {
    const size_t found = all.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found + line.size();
  }
  // A larger font needs more pages for the same text; a smaller one fewer.
  const auto large = lexdbPrint(db() + " " + std::to_string(kLong) + " " + pdf("large.pdf") + " --font-size 14");
  const auto small = lexdbPrint("--font-size 6 " + db() + " " + std::to_string(kLong) + " " + pdf("small.pdf"));
  ASSERT_EQ(large.status, 0);
  ASSERT_EQ(small.status, 0);
  EXPECT_GT(std::atoi(large.out.c_str()), pages);
  EXPECT_LT(std::atoi(small.out.c_str()), pages);
}

TEST_F(LexdbPrintTest, ShortDocumentIsOnePage) {
  const auto printed = lexdbPrint(db() + " " + std::to_string(kShort) + " " + pdf("short.pdf"));
  ASSERT_EQ(printed.status, 0);
  EXPECT_EQ(printed.out, "1\n");
  const auto text = lextest::runCommand("pdftotext " + pdf("short.pdf") + " -");
  EXPECT_EQ(text.out, "Один\nДва\nТри\n\nСтр. 1\n\n\f");
}

TEST_F(LexdbPrintTest, WrongArgumentsFailWithoutAFile) {
  for (const std::string& args : {db() + " 999 " + pdf("none.pdf"), db() + " 7 " + pdf("none.pdf") + " --font-size 3",
                                  db() + " 7 " + pdf("none.pdf") + " --font-size 21", db() + " x " + pdf("none.pdf"),
                                  db() + " 7", (dir_->path() / "nowhere").string() + " 7 " + pdf("none.pdf"),
                                  db() + " 7 " + (dir_->path() / "no" / "such.pdf").string()}) {
    EXPECT_NE(lexdbPrint(args).status, 0) << args;
    EXPECT_FALSE(fs::exists(pdf("none.pdf"))) << args;
  }
}

}  // namespace
