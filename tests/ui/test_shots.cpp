// The screenshot facility, driven through a small windowed program (shotsdemo/): the steps
// reach the menus, the modal dialog and its message box, every window shown is written as a
// picture and a widget tree, and the run ends without a person.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

struct DemoRun {
  lextest::CommandResult result;
  std::vector<std::string> files;  // what the run wrote, sorted
};

DemoRun runDemo(const lextest::TempDir& dir, const std::string& steps) {
  DemoRun run;
  const fs::path shots = dir / "shots";
  run.result = lextest::runCommand("env QT_QPA_PLATFORM=offscreen LEX_SHOTS='" + shots.string() + "' LEX_SHOTS_RUN='" +
                                       steps + "' '" + LEX_SHOTSDEMO + "'",
                                   dir / "stderr.txt");
  if (fs::exists(shots))
    for (const auto& entry : fs::directory_iterator(shots)) run.files.push_back(entry.path().filename().string());
  std::sort(run.files.begin(), run.files.end());
  return run;
}

QJsonObject readTree(const fs::path& path) {
  const std::string text = lextest::readText(path);
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << path;
  return doc.object();
}

// The first node of that objectName, depth first, among the widgets and their items.
QJsonObject findNode(const QJsonObject& node, const QString& name) {
  if (node[QStringLiteral("objectName")].toString() == name) return node;
  for (const char* key : {"children", "items", "actions"})
    for (const QJsonValue child : node[QString::fromLatin1(key)].toArray())
      if (child.isObject())
        if (QJsonObject found = findNode(child.toObject(), name); !found.isEmpty()) return found;
  return {};
}

// The item of that objectName in the node's "items".
QJsonObject itemNamed(const QJsonObject& node, const QString& name) {
  for (const QJsonValue item : node[QStringLiteral("items")].toArray())
    if (item[QStringLiteral("objectName")].toString() == name) return item.toObject();
  return {};
}

QStringList itemNames(const QJsonObject& node) {
  QStringList names;
  for (const QJsonValue item : node[QStringLiteral("items")].toArray())
    names << (item[QStringLiteral("separator")].toBool() ? QStringLiteral("-") : item[QStringLiteral("objectName")].toString());
  return names;
}

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(Shots, StepsReachMenusDialogsAndBoxesAndTheRunEndsByItself) {
  lextest::TempDir dir;
  const DemoRun run = runDemo(dir, "TBSSetFontSize;mFile;miDialog;focus:edName;type:Привет мир;btnAsk;shot;open:42");
  ASSERT_EQ(run.result.status, 0) << lextest::readText(dir / "stderr.txt");
  // The box was answered with its default button; the dialog left open went as Escape takes
  // it; then the main window closed.
  EXPECT_EQ(run.result.out,
            "font TBISetMediumFont\nbox answered yes\nopen 42\ndialog closed 0 with \"Привет мир\"\nexit 0\n");
  const std::vector<std::string> expected = {
      "01-fmDemo.json",      "01-fmDemo.png",        "02-mFile.json",  "02-mFile.png",   "03-dlgDemo.json",
      "03-dlgDemo.png",      "04-QMessageBox.json",  "04-QMessageBox.png", "05-dlgDemo.json", "05-dlgDemo.png",
  };
  ASSERT_EQ(run.files, expected);

  // Every picture is a picture of the window its tree describes.
  for (const char* base : {"01-fmDemo", "02-mFile", "03-dlgDemo", "04-QMessageBox", "05-dlgDemo"}) {
    const QImage picture(QString::fromStdString((dir / "shots" / (std::string(base) + ".png")).string()));
    ASSERT_FALSE(picture.isNull()) << base;
    const QJsonArray geometry = readTree(dir / "shots" / (std::string(base) + ".json"))[QStringLiteral("geometry")].toArray();
    ASSERT_EQ(geometry.size(), 4) << base;
    EXPECT_EQ(geometry[0].toInt(), 0) << base;
    EXPECT_EQ(picture.size(), QSize(geometry[2].toInt(), geometry[3].toInt())) << base;
  }

  const QJsonObject main = readTree(dir / "shots" / "01-fmDemo.json");
  EXPECT_EQ(main[QStringLiteral("class")].toString(), QStringLiteral("QMainWindow"));
  EXPECT_EQ(main[QStringLiteral("windowTitle")].toString(), u("Проба окон"));
  const QJsonObject menuBar = findNode(main, QStringLiteral("TB1"));
  EXPECT_EQ(itemNames(menuBar), (QStringList{"mFile", "mHelp"}));
  const QJsonObject file = itemNamed(menuBar, QStringLiteral("mFile"));
  EXPECT_EQ(file[QStringLiteral("text")].toString(), u("&Файл"));
  EXPECT_EQ(itemNames(file), (QStringList{"miDialog", "-", "miPrint", "miExit"}));
  const QJsonObject dialogItem = itemNamed(file, QStringLiteral("miDialog"));
  EXPECT_EQ(dialogItem[QStringLiteral("shortcut")].toString(), QStringLiteral("Ctrl+D"));
  EXPECT_EQ(dialogItem[QStringLiteral("hint")].toString(), u("Диалог"));
  EXPECT_EQ(dialogItem[QStringLiteral("statusTip")].toString(), u("Открыть диалог с вопросом"));
  const QJsonObject print = itemNamed(file, QStringLiteral("miPrint"));
  EXPECT_FALSE(print[QStringLiteral("enabled")].toBool(true));
  EXPECT_EQ(print[QStringLiteral("text")].toString(), u("&Печать..."));
  EXPECT_FALSE(print.contains(QStringLiteral("hint")));  // Qt's made-up tool tip is no hint
  EXPECT_FALSE(print.contains(QStringLiteral("shortcut")));

  const QJsonObject toolBar = findNode(main, QStringLiteral("TB2"));
  const QStringList buttons = itemNames(toolBar);
  ASSERT_EQ(buttons.size(), 24);
  EXPECT_EQ(buttons.mid(0, 4), (QStringList{"tbButton1", "tbButton2", "tbButton3", "-"}));
  EXPECT_EQ(buttons.mid(20), (QStringList{"TBSSetFontSize", "-", "tbAbout", "tbExport"}));
  const QJsonObject font = itemNamed(toolBar, QStringLiteral("TBSSetFontSize"));
  EXPECT_EQ(font[QStringLiteral("hint")].toString(), u("Размер шрифта"));
  EXPECT_EQ(itemNames(font), (QStringList{"TBISetSmallFont", "TBISetMediumFont", "TBISetLargeFont", "TBISetGiantFont"}));
  EXPECT_FALSE(itemNamed(toolBar, QStringLiteral("tbExport"))[QStringLiteral("visible")].toBool(true));
  EXPECT_TRUE(itemNamed(toolBar, QStringLiteral("tbAbout"))[QStringLiteral("visible")].toBool());
  EXPECT_TRUE(itemNamed(font, QStringLiteral("TBISetMediumFont"))[QStringLiteral("checked")].toBool());
  EXPECT_FALSE(itemNamed(font, QStringLiteral("TBISetGiantFont"))[QStringLiteral("checked")].toBool(true));
  // The tool bar's buttons are widgets of the window as well, placed inside the bar.
  QJsonObject fontButton;
  for (const QJsonValue child : toolBar[QStringLiteral("children")].toArray())
    if (child[QStringLiteral("objectName")].toString() == QStringLiteral("TBSSetFontSize")) fontButton = child.toObject();
  EXPECT_EQ(fontButton[QStringLiteral("class")].toString(), QStringLiteral("QToolButton"));
  const QJsonArray barBox = toolBar[QStringLiteral("geometry")].toArray();
  const QJsonArray buttonBox = fontButton[QStringLiteral("geometry")].toArray();
  ASSERT_EQ(buttonBox.size(), 4);
  EXPECT_GE(buttonBox[1].toInt(), barBox[1].toInt());
  EXPECT_GT(buttonBox[0].toInt(), 0);

  const QJsonObject list = findNode(main, QStringLiteral("lwKinds"));
  EXPECT_EQ(list[QStringLiteral("items")].toArray(), (QJsonArray{u("Закон"), u("Приказ"), u("Письмо")}));
  EXPECT_EQ(list[QStringLiteral("currentRow")].toInt(), 1);
  const QJsonObject grid = findNode(main, QStringLiteral("grDocs"));
  EXPECT_EQ(grid[QStringLiteral("columns")].toArray(), (QJsonArray{u("Номер"), u("Название")}));
  EXPECT_EQ(grid[QStringLiteral("items")].toArray()[1].toArray(), (QJsonArray{QStringLiteral("7"), u("О пошлинах")}));
  const QJsonObject button = findNode(main, QStringLiteral("btnDialog"));
  EXPECT_EQ(button[QStringLiteral("text")].toString(), u("&Диалог..."));
  EXPECT_TRUE(button[QStringLiteral("enabled")].toBool());
  EXPECT_EQ(button[QStringLiteral("shortcut")].toString(), u("Alt+Д"));
  EXPECT_EQ(findNode(main, QStringLiteral("SB"))[QStringLiteral("text")].toString(), u("\u00a0Готово"));

  // The menu opened from the bar is a popup of its own.
  const QJsonObject popup = readTree(dir / "shots" / "02-mFile.json");
  EXPECT_EQ(popup[QStringLiteral("class")].toString(), QStringLiteral("QMenu"));
  EXPECT_EQ(itemNames(popup), (QStringList{"miDialog", "-", "miPrint", "miExit"}));

  const QJsonObject box = readTree(dir / "shots" / "04-QMessageBox.json");
  EXPECT_EQ(box[QStringLiteral("windowTitle")].toString(), u("Проба"));
  EXPECT_EQ(findNode(box, QStringLiteral("qt_msgbox_label"))[QStringLiteral("text")].toString(), u("Сохранить «Привет мир»?"));

  // "shot" grabbed the dialog again, with what was typed and where the focus is.
  const QJsonObject before = readTree(dir / "shots" / "03-dlgDemo.json");
  const QJsonObject after = readTree(dir / "shots" / "05-dlgDemo.json");
  EXPECT_EQ(findNode(before, QStringLiteral("edName"))[QStringLiteral("text")].toString(), QString());
  const QJsonObject edit = findNode(after, QStringLiteral("edName"));
  EXPECT_EQ(edit[QStringLiteral("text")].toString(), u("Привет мир"));
  EXPECT_EQ(edit[QStringLiteral("hint")].toString(), u("Имя, под которым документ сохраняется"));
  EXPECT_EQ(after[QStringLiteral("windowTitle")].toString(), u("Имя документа"));
}

TEST(Shots, KeysReachShortcutsAndTheFocusedWidget) {
  lextest::TempDir dir;
  const DemoRun run =
      runDemo(dir, "key:Ctrl+D;type:abc;key:Backspace;key:Return;wait:200;miPrint;tbExport;TBISetGiantFont;miExit");
  ASSERT_EQ(run.result.status, 0) << lextest::readText(dir / "stderr.txt");
  // Greyed and hidden commands are passed over, as a person could not click them.
  const std::string err = lextest::readText(dir / "stderr.txt");
  EXPECT_NE(err.find("LEX_SHOTS_RUN: disabled: miPrint"), std::string::npos) << err;
  EXPECT_NE(err.find("LEX_SHOTS_RUN: hidden: tbExport"), std::string::npos) << err;
  // Return in the dialog presses its default button; the exit item closes the main window.
  EXPECT_EQ(run.result.out, "dialog closed 1 with \"ab\"\nfont TBISetGiantFont\nexit 0\n");
  EXPECT_EQ(run.files, (std::vector<std::string>{"01-fmDemo.json", "01-fmDemo.png", "02-dlgDemo.json", "02-dlgDemo.png"}));
}

TEST(Shots, AStepThatCannotRunEndsTheRunWithAnError) {
  const struct {
    const char* steps;
    const char* message;
  } cases[] = {
      {"noSuchThing", "no action or button named so: noSuchThing"},
      // Behind the modal dialog the main window's commands are out of reach.
      {"btnDialog;miExit", "no action or button named so: miExit"},
      {"btnDialog;focus:lwKinds", "no widget named so: focus:lwKinds"},
      {"focus:noSuchEdit", "no widget named so: focus:noSuchEdit"},
      {"open:0", "no such document: open:0"},
      {"open:x", "cannot open: open:x"},
      {"key:", "not a key: key:"},
      {"wait:soon", "not a time: wait:soon"},
  };
  for (const auto& c : cases) {
    lextest::TempDir dir;
    const DemoRun run = runDemo(dir, c.steps);
    EXPECT_EQ(run.result.status, 1) << c.steps;
    EXPECT_NE(lextest::readText(dir / "stderr.txt").find(std::string("LEX_SHOTS_RUN: ") + c.message), std::string::npos)
        << c.steps << ": " << lextest::readText(dir / "stderr.txt");
    // The main window was grabbed before the step failed.
    EXPECT_FALSE(run.files.empty()) << c.steps;
  }
}

}  // namespace
