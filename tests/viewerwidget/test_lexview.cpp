// lexview as a program: the rendered PNG, its options and its failures.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QColor>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/testutil.h"
#include "viewer/navfixture.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string err;
};

ProgramRun lexview(const std::string& args) {
  const fs::path binary = fs::path(LEX_BINARY_DIR) / "tools" / "lexview";
  const std::string command = binary.string() + " " + args + " 2>&1 >/dev/null";
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.err.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class LexviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(LEX_BINARY_DIR) / "tools" / "lexview")) GTEST_SKIP() << "lexview is not built";
    navtest::writeNavDatabase(dir.path());
  }
  std::string db() const { return dir.path().string(); }
  lextest::TempDir dir;
};

TEST_F(LexviewTest, RendersTheWindowIntoAPng) {
  const fs::path png = dir / "view.png";
  // Line 1 carries the links; --find reports its matches on stderr.
  const ProgramRun run = lexview(db() + " 10 --font-size 10 --size 640x300 --find ЗАКОН --png " + png.string());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("5 matches"), std::string::npos) << run.err;
  QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(640, 300));
  // The links are drawn in navy, the matches in the selection colour: both are on screen.
  bool navy = false;
  for (int y = 0; y < image.height() && !navy; ++y)
    for (int x = 0; x < image.width() && !navy; ++x) navy = QColor(image.pixel(x, y)) == QColor(0, 0, 128);
  EXPECT_TRUE(navy);

  // The card view, at another size.
  const ProgramRun card = lexview(db() + " 10 --tab Справка --font-size 16 --size 500x200 --png " + png.string());
  ASSERT_EQ(card.status, 0) << card.err;
  EXPECT_EQ(QImage(QString::fromStdString(png.string())).size(), QSize(500, 200));
}

TEST_F(LexviewTest, Failures) {
  const std::string png = (dir / "x.png").string();
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {db() + " 12345 --png " + png, 1, "no document 12345"},
      {(dir / "nowhere").string() + " 10 --png " + png, 1, "no such database folder"},
      {db() + " 10 --font-size x --png " + png, 2, "not a number"},
      {db() + " 10 --size 10 --png " + png, 2, "WxH"},
      {db() + " --png " + png, 2, "usage"},
      {db() + " 10 --bogus 1", 2, "unknown option"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = lexview(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
  }
  EXPECT_FALSE(fs::exists(png));
}

}  // namespace
