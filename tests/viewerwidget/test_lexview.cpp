// lexview as a program: the rendered PNG, its options and its failures.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/testutil.h"
#include "viewer/navfixture.h"

namespace {

// The node of a grabbed widget tree with this object name; empty when there is none.
QJsonObject findNode(const QJsonObject& node, const QString& name) {
  if (node["objectName"].toString() == name) return node;
  for (const QJsonValue child : node["children"].toArray())
    if (QJsonObject found = findNode(child.toObject(), name); !found.isEmpty()) return found;
  return QJsonObject();
}

namespace fs = std::filesystem;

using ProgramRun = lextest::CommandResult;

// Runs lexview with the arguments (after `env`, a prefix such as "env NAME=VALUE "); stderr
// captured through a file of the test's folder.
ProgramRun lexview(const std::string& args, const std::string& env = "") {
  static const lextest::TempDir scratch;
  const fs::path binary = fs::path(LEX_BINARY_DIR) / "tools" / "lexview";
  return lextest::runCommand(env + binary.string() + " " + args + " >/dev/null", scratch / "stderr.txt");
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

  // The main window paints the document page too.
  const ProgramRun main = lexview(db() + " 10 --main --png " + png.string(),
                                  "env VLTDLEX_REGISTRY='" + (dir / "r.ini").string() + "' ");
  ASSERT_EQ(main.status, 0) << main.err;
  const QImage window(QString::fromStdString(png.string()));
  EXPECT_EQ(window.size(), QSize(839, 541));
  navy = false;
  for (int y = 0; y < window.height() && !navy; ++y)
    for (int x = 0; x < window.width() && !navy; ++x) navy = QColor(window.pixel(x, y)) == QColor(0, 0, 128);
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

// Help goes to stdout without a display (DISPLAY and the Qt platform unset) and opens nothing.
TEST(LexviewHelp, HelpNeedsNoDisplay) {
  const fs::path binary = fs::path(LEX_BINARY_DIR) / "tools" / "lexview";
  const ProgramRun help =
      lextest::runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + binary.string() + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: lexview DIR ID ", 0), 0u) << help.out;
  const ProgramRun bad = lexview("--bogus");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("usage: lexview DIR ID "), std::string::npos) << bad.err;
}

TEST_F(LexviewTest, ShotsGrabEveryWindowTheStepsReach) {
  // The window, the find dialog with the typed text, the box of a failed search (answered by
  // itself), then the dialog left open at the end, which is closed so that the program ends.
  const fs::path shots = dir / "shots";
  const std::string env = "env -u DISPLAY QT_QPA_PLATFORM=offscreen LEX_SHOTS='" + shots.string() +
                          "' LEX_SHOTS_RUN='key:Ctrl+F;type:нет такого;shot;key:Return;wait:200;key:Ctrl+F' ";
  const ProgramRun run = lexview(db() + " 10", env);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name :
       {"01-lexview", "02-fmFindDialog", "03-fmFindDialog", "04-QMessageBox", "05-fmFindDialog"}) {
    EXPECT_TRUE(fs::exists(shots / (std::string(name) + ".png"))) << name;
    EXPECT_TRUE(fs::exists(shots / (std::string(name) + ".json"))) << name;
  }
  EXPECT_FALSE(fs::exists(shots / "06-lexview.png"));
  const std::string typed = lextest::readText(shots / "03-fmFindDialog.json");
  EXPECT_NE(typed.find("\"objectName\": \"E1\""), std::string::npos) << typed;
  EXPECT_NE(typed.find("нет такого"), std::string::npos) << typed;
  EXPECT_NE(lextest::readText(shots / "04-QMessageBox.json").find("Указанная строка не найдена."),
            std::string::npos);
}

TEST_F(LexviewTest, ShotsStopAtAStepTheyCannotDo) {
  const std::string env = "env -u DISPLAY QT_QPA_PLATFORM=offscreen LEX_SHOTS='" + (dir / "shots").string() +
                          "' LEX_SHOTS_RUN='NoSuchButton' ";
  const ProgramRun run = lexview(db() + " 10", env);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("NoSuchButton"), std::string::npos) << run.err;
}

// Without ID (the desktop entry's way in) the main window opens the search form, on DIR or on
// the folder the registry names; cancelling the form ends the program. Without either folder
// the program says so instead of waiting for a form that cannot come.
TEST_F(LexviewTest, WithoutIdTheSearchFormOpensOnTheRegisteredFolder) {
  const fs::path registry = dir / "r.ini";
  lextest::writeText(registry, "[HKCU\\Software\\Veltsoft\\Лексория Вельт\\1.0]\nDATABASE_PATH=s:" + db() + "\n");
  for (const std::string& args : {std::string(), db()}) {
    const fs::path shots = dir / ("shots" + std::to_string(args.size()));
    const std::string env = "env -u DISPLAY QT_QPA_PLATFORM=offscreen VLTDLEX_REGISTRY='" + registry.string() +
                            "' LEX_SHOTS='" + shots.string() + "' LEX_SHOTS_RUN='TBItem3' ";
    const ProgramRun run = lexview(args, env);
    ASSERT_EQ(run.status, 0) << args << "\n" << run.err;
    // The form came up over the main window; its exit button (found in the form, which is in
    // front) closed it, and the window closed by itself, which ended the program.
    int forms = 0;
    for (const auto& entry : fs::directory_iterator(shots))
      if (entry.path().filename().string().ends_with("-fmAdvSearch.png")) ++forms;
    EXPECT_EQ(forms, 1) << args;
  }

  lextest::writeText(registry, "");
  const ProgramRun none = lexview("", "env -u DISPLAY QT_QPA_PLATFORM=offscreen VLTDLEX_REGISTRY='" + registry.string() + "' ");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no database folder is registered"), std::string::npos) << none.err;
  // A picture needs a document.
  EXPECT_EQ(lexview(db() + " --png " + (dir / "x.png").string()).status, 2);
}

TEST_F(LexviewTest, MainWindowShotsFollowTheStepsThroughItsDialogs) {
  // Two documents by links, the journal (left with Escape), the program settings and the
  // about box, the last one left open: the run closes it and then the window, by itself.
  const fs::path shots = dir / "shots";
  const std::string env = "env -u DISPLAY QT_QPA_PLATFORM=offscreen VLTDLEX_REGISTRY='" + (dir / "r.ini").string() +
                          "' LEX_SHOTS='" + shots.string() +
                          "' LEX_SHOTS_RUN='open:15;open:16;shot;DocList;key:Escape;N30;key:Escape;TBIAbout' ";
  const ProgramRun run = lexview(db() + " 10 --main", env);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(shots)) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  std::vector<std::string> pictures;
  for (const std::string& f : files)
    if (f.ends_with(".png")) pictures.push_back(f);
  // The main window shows twice: when it appears and on "shot".
  EXPECT_EQ(pictures, (std::vector<std::string>{"01-fmMain.png", "02-fmMain.png", "03-fmDocHistory.png",
                                                "04-fmSettings.png", "05-fmAbout.png"}));
  EXPECT_EQ(files.size(), 2 * pictures.size());
  // The window after the steps: the title of the last document in the caption, the tool
  // bar's items in order with their separators, back enabled and forward not.
  const QJsonObject main = QJsonDocument::fromJson(QByteArray::fromStdString(lextest::readText(shots / "02-fmMain.json"))).object();
  EXPECT_EQ(main["windowTitle"].toString(), QStringLiteral("[Вельт] Лексория - [ПРИКАЗ (ГТК России) № 100 от 01.02.2005]"));
  QStringList items;
  std::map<QString, bool> enabled;
  for (const QJsonValue item : findNode(main, QStringLiteral("TB2"))["items"].toArray()) {
    const QJsonObject o = item.toObject();
    items << (o["separator"].toBool() ? QStringLiteral("|") : o["objectName"].toString());
    enabled[o["objectName"].toString()] = o["enabled"].toBool();
  }
  EXPECT_EQ(items.join(QLatin1Char(' ')),
            QStringLiteral("TBItem1 | TBItem3 TBItem2 | TBItem6 TBItem5 TBItem4 | TBItem10 TBItem9 TBItem8 TBItem7 | "
                           "TBItem13 TBItem12 TBItem11 | TBItem15 TBItem14 | TBSSetFontSize | TBIAbout TBItem16 | TBQuickSearch"));
  EXPECT_TRUE(enabled[QStringLiteral("TBItem13")]);
  EXPECT_FALSE(enabled[QStringLiteral("TBItem12")]);
  EXPECT_TRUE(enabled[QStringLiteral("TBItem11")]);
  const std::string journal = lextest::readText(shots / "03-fmDocHistory.json");
  for (const char* title : {"Главный", "Цель", "Короткий"}) EXPECT_NE(journal.find(title), std::string::npos) << title;
}

TEST_F(LexviewTest, ShotsGrabTheQuickSearchWhileALineIsTyped) {
  // Ctrl+L, then a word typed key by key: the picture shows the line with the list of its
  // finds and their count in the status line.
  const fs::path shots = dir / "quick";
  const std::string env = "env -u DISPLAY QT_QPA_PLATFORM=offscreen VLTDLEX_REGISTRY='" + (dir / "r.ini").string() +
                          "' LEX_SHOTS='" + shots.string() + "' LEX_SHOTS_RUN='key:Ctrl+L;type:главные;wait:300;shot' ";
  const ProgramRun run = lexview(db() + " 16 --main", env);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(fs::exists(shots / "02-fmMain.png"));
  const QJsonObject main =
      QJsonDocument::fromJson(QByteArray::fromStdString(lextest::readText(shots / "02-fmMain.json"))).object();
  EXPECT_EQ(findNode(main, QStringLiteral("edQuickSearch"))["text"].toString(), QStringLiteral("главные"));
  EXPECT_EQ(main["windowTitle"].toString(), QStringLiteral("[Вельт] Лексория - [Результаты поиска]"));
  const QJsonObject list = findNode(main, QStringLiteral("lbSR"));
  EXPECT_EQ(list["items"].toArray(), QJsonArray({QStringLiteral("10")}));
  EXPECT_EQ(findNode(main, QStringLiteral("SBPanel0"))["text"].toString(),
            QStringLiteral("\u00A0Найдено документов: 1 (из 4 имеющихся)"));
}

}  // namespace
