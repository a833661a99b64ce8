// The settings dialogs, the warning window and the about box, driven offscreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <string_view>
#include <utility>
#include <vector>

#include "maintenance/core/version.h"
#include "platform/fsutil.h"
#include "settings/core/registrylayout.h"
#include "settings/widgets/about.h"
#include "settings/widgets/colourwarning.h"
#include "settings/widgets/settingsdialogs.h"
#include "settingstest.h"
#include "viewerwidget/widgettest.h"

namespace {

using lex::cp;

// Looks up a named descendant by its Latin-1 object name. A miss records a failure naming it and
// returns nullptr, and each caller skips its checks in that case.
template <class T = QWidget>
T* child(QWidget& parent, const char* name) {
  T* found = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// Builds QString from the UTF-8 Cyrillic literals these tests compare against.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// A component's area in the window's coordinates.
QRect areaOf(QWidget& window, QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); }

// Whether the whole text of a component can be read where it stands.
bool textFits(QWidget* w) {
  // Labels that are empty or show a pixmap always pass. A word-wrapped label passes when its
  // height at the contents width fits the contents height. Any other label must fit its
  // single-line text into the contents width.
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) return true;
    if (label->wordWrap())
      return label->heightForWidth(label->contentsRect().width()) <= label->contentsRect().height();
    return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
  }
  // A check box's size hint includes its indicator and text, so it is compared with the actual
  // width.
  if (auto* check = qobject_cast<QCheckBox*>(w)) return check->sizeHint().width() <= check->width();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    // Ampersands are removed before measuring because they mark mnemonics and are not drawn. The
    // text must be strictly narrower than the button, which leaves some room for the frame.
    const QString shown = QString(button->text()).remove(QLatin1Char('&'));
    return button->fontMetrics().horizontalAdvance(shown) < button->width();
  }
  // Any other widget type gets no text check.
  return true;
}

// What a fixed layout is for, whatever its pixels: each component named is shown, lies inside
// the window, covers no other (a background may hold the ones listed with it) and shows its
// text whole.
void ExpectLaidOut(QWidget& window, const std::vector<const char*>& names,
                   const std::vector<std::pair<const char*, std::vector<const char*>>>& backgrounds = {}) {
  // Holds in either order whenever one name is a background and the other is listed above it.
  // Given {{"I1", {"I2", "Header"}}}, I1 may overlap I2 and Header, but I2 and Header may not
  // overlap each other.
  const auto mayOverlap = [&](const char* a, const char* b) {
    for (const auto& [under, above] : backgrounds)
      for (const char* on : above)
        if ((std::string_view(under) == a && std::string_view(on) == b) ||
            (std::string_view(under) == b && std::string_view(on) == a))
          return true;
    return false;
  };
  // Each pair is checked once, for j > i. A missing child is already reported by child and is
  // skipped.
  for (size_t i = 0; i < names.size(); ++i) {
    QWidget* w = child(window, names[i]);
    if (!w) continue;
    const QRect area = areaOf(window, w);
    EXPECT_TRUE(w->isVisibleTo(&window)) << names[i];
    EXPECT_FALSE(area.isEmpty()) << names[i];
    // window.rect() and areaOf both use the window's own coordinates, so containment compares like
    // with like.
    EXPECT_TRUE(window.rect().contains(area)) << names[i] << " leaves the window";
    EXPECT_TRUE(textFits(w)) << names[i] << " cuts its text";
    for (size_t j = i + 1; j < names.size(); ++j) {
      QWidget* other = child(window, names[j]);
      if (other && !mayOverlap(names[i], names[j]))
        EXPECT_FALSE(area.intersects(areaOf(window, other))) << names[i] << " covers " << names[j];
    }
  }
}

// Reading order: `first` ends above `second` begins, or beside it to the left.
void ExpectAbove(QWidget& window, const char* first, const char* second) {
  QWidget* a = child(window, first);
  QWidget* b = child(window, second);
  // QRect::bottom() is the last row inside the rectangle, so with <= the two components may share
  // one edge row.
  if (a && b) EXPECT_LE(areaOf(window, a).bottom(), areaOf(window, b).top()) << first << " above " << second;
}
void ExpectLeftOf(QWidget& window, const char* first, const char* second) {
  QWidget* a = child(window, first);
  QWidget* b = child(window, second);
  if (a && b) EXPECT_LE(areaOf(window, a).right(), areaOf(window, b).left()) << first << " left of " << second;
}

// A component named, with its text.
void ExpectComponent(QWidget& window, const char* name, const char* text) {
  QWidget* w = child(window, name);
  if (!w) return;
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    EXPECT_EQ(button->text(), q(text)) << name;
  } else if (auto* label = qobject_cast<QLabel*>(w); label && *text) {
    EXPECT_EQ(label->text(), q(text)) << name;
  }
}

// Stops any modal dialog from blocking and records the boxes.
class DialogTest : public settingstest::RegistryTest {
 protected:
  void TearDown() override {
    // The interceptor's callback may capture the test's locals, so it is removed before the base
    // class restores the environment and the locals go out of scope.
    lex::ui::setModalInterceptor(nullptr);
    settingstest::RegistryTest::TearDown();
  }
  // Collects the texts and icons of the message boxes shown during a test.
  widgettest::Boxes boxes;
};

// --- program settings --------------------------------------------------------------------

TEST_F(DialogTest, SettingsDialogIsLaidOutAsDesigned) {
  lex::TfmSettings dialog;
  EXPECT_EQ(dialog.objectName(), "fmSettings");
  EXPECT_EQ(dialog.windowTitle(), q("Настройки программы"));
  // No minimize, maximize or context-help button may be offered.
  EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                      Qt::WindowContextHelpButtonHint));
  ExpectComponent(dialog, "CB1", "Показывать старые редкции документов при поиске");
  ExpectComponent(dialog, "Button1", "&OK");
  ExpectComponent(dialog, "Button2", "О&тмена");
  ExpectLaidOut(dialog, {"CB1", "Bevel1", "Button1", "Button2"});
  ExpectAbove(dialog, "CB1", "Bevel1");
  ExpectAbove(dialog, "Bevel1", "Button1");
  ExpectLeftOf(dialog, "Button2", "Button1");
  EXPECT_TRUE(child<QPushButton>(dialog, "Button1")->isDefault());
  EXPECT_FALSE(child<QPushButton>(dialog, "Button2")->isDefault());
  EXPECT_EQ(dialog.font().pointSize(), 8);
  // The dialog uses the shared dialog font at 8 points.
  EXPECT_EQ(dialog.font(), lex::DialogFont());

  // Centred on the screen, not on whatever window happens to be its parent.
  QWidget parent;
  // A small parent at the screen's corner. A dialog centred on this parent would land far from the
  // screen's centre.
  parent.setGeometry(0, 0, 200, 100);
  lex::TfmSettings centred(&parent);
  centred.show();
  const QPoint offset = centred.frameGeometry().center() - centred.screen()->availableGeometry().center();
  // The centre of the dialog's frame must be within 2 pixels, counted as Manhattan length, of the
  // centre of the available screen area.
  EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
}

TEST_F(DialogTest, SettingsDialogShowsAndKeepsShowOldDocsOnlyOnOk) {
  // Only the exact value "True" shows CB1 checked, and lower-case "true" shows it unchecked. OK
  // writes the box's state as "True" or "False". Cancel and Escape leave the stored text
  // untouched. An empty stored value means the module key exists without SHOW_OLDDOCS. With no
  // module key at all, OK creates neither the key nor the value.
  enum Close { Ok, Cancel, Escape };
  const struct {
    const char* name;
    std::optional<std::string> stored;  // nullopt: no module key at all
    bool shownChecked;
    bool toggle;  // the user clicks CB1 once
    Close close;
    std::optional<std::string> expected;
  } cases[] = {
      {"exact True", "True", true, false, Ok, "True"},
      {"lower-case true", "true", false, false, Ok, "False"},
      {"False checked by the user", "False", false, true, Ok, "True"},
      {"missing value", "", false, true, Ok, "True"},
      {"cancel", "True", true, true, Cancel, "True"},
      {"escape", "True", true, true, Escape, "True"},
      {"lower case, cancelled", "true", false, false, Cancel, "true"},
      {"no module key", std::nullopt, false, true, Ok, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The module key is deleted so that each case starts from the registry state it names.
    lex::Registry().deleteKey(lex::settings::ModuleKey());
    if (c.stored) {
      // Writing an unrelated value creates the module key without SHOW_OLDDOCS.
      if (c.stored->empty()) moduleString("OTHER", "x");
      else moduleString("SHOW_OLDDOCS", *c.stored);
    }
    lex::TfmSettings dialog;
    dialog.show();
    auto* box = child<QCheckBox>(dialog, "CB1");
    EXPECT_EQ(box->isChecked(), c.shownChecked);
    if (c.toggle) box->click();
    switch (c.close) {
      case Ok:
        child<QPushButton>(dialog, "Button1")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        break;
      case Cancel:
        child<QPushButton>(dialog, "Button2")->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        break;
      case Escape:
        widgettest::key(&dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        break;
    }
    EXPECT_FALSE(dialog.isVisible());
    // When the key held no SHOW_OLDDOCS and the dialog was not accepted, the value must still be
    // absent.
    if (c.stored && c.stored->empty() && c.close != Ok) {
      EXPECT_EQ(moduleValue("SHOW_OLDDOCS"), std::nullopt);
    } else {
      EXPECT_EQ(moduleValue("SHOW_OLDDOCS"), c.expected);
    }
    // A key that was missing beforehand is still missing after OK.
    if (!c.stored) {
      EXPECT_FALSE(lex::Registry().keyExists(lex::settings::ModuleKey()));
    }
  }
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(DialogTest, SettingsDialogThatCannotSaveSaysSoAndClosesAllTheSame) {
  moduleString("SHOW_OLDDOCS", "True");
  lex::TfmSettings dialog;
  dialog.show();
  // The registry is damaged only after the dialog has read it, so the failure happens while
  // saving.
  damageUserRegistry();
  child<QPushButton>(dialog, "Button1")->click();
  // The save error shows one error box that mentions the registry, and the dialog still closes as
  // accepted.
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.icons[0], lex::MsgIcon::Error);
  EXPECT_NE(boxes.texts[0].find("registry"), std::string::npos) << boxes.texts[0];
}

// --- database settings -------------------------------------------------------------------

TEST_F(DialogTest, ConfigDialogIsLaidOutAsDesigned) {
  lex::TfmConfig dialog;
  EXPECT_EQ(dialog.objectName(), "fmConfig");
  EXPECT_EQ(dialog.windowTitle(), q("Настройки базы данных документов"));
  ExpectComponent(dialog, "L1", "Укажите путь к базе данных:");
  ExpectComponent(dialog, "B2", "&OK");
  ExpectComponent(dialog, "B3", "О&тмена");
  ExpectLaidOut(dialog, {"L1", "DE1", "B2", "B3"});
  ExpectAbove(dialog, "L1", "DE1");
  ExpectLeftOf(dialog, "DE1", "B2");
  ExpectAbove(dialog, "B2", "B3");
  EXPECT_TRUE(child<QPushButton>(dialog, "B2")->isDefault());
  // Before the caller sets a folder, the dialog reports the root folder.
  EXPECT_EQ(dialog.Folder(), "/") << "the root folder until the caller fills it";
}

TEST_F(DialogTest, ConfigFolderIsChosenOnlyThroughTheBrowser) {
  const std::filesystem::path start = dir() / "start";
  const std::filesystem::path chosen = dir() / "Выбранная база";
  std::filesystem::create_directories(start);
  std::filesystem::create_directories(chosen);
  const QString startText = QString::fromStdString(start.string());
  const QString chosenText = QString::fromStdString(chosen.string());

  lex::TfmConfig dialog;
  dialog.SetFolder(startText);
  dialog.show();
  auto* edit = child<QLineEdit>(dialog, "DE1");
  EXPECT_EQ(edit->text(), startText);

  // Typing, pasting and deleting leave the text alone.
  edit->setFocus();
  widgettest::key(edit, Qt::Key_End);
  widgettest::key(edit, Qt::Key_Backspace);
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QApplication::sendEvent(edit, &typed);
  widgettest::key(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(dialog.Folder(), startText);

  struct Seen {
    QString title, directory;
    bool directoryMode = false, dirsOnly = false, nonNative = false;
  };
  std::vector<Seen> seen;
  int answer = QDialog::Rejected;
  // The interceptor records how each file browser was set up, points it at the chosen folder and
  // returns the current answer. The first call rejects and the later one accepts.
  lex::ui::setModalInterceptor([&](QDialog& modal) {
    auto* browser = qobject_cast<QFileDialog*>(&modal);
    EXPECT_NE(browser, nullptr);
    if (!browser) return int(QDialog::Rejected);
    seen.push_back({browser->windowTitle(), browser->directory().absolutePath(),
                    browser->fileMode() == QFileDialog::Directory,
                    browser->testOption(QFileDialog::ShowDirsOnly),
                    browser->testOption(QFileDialog::DontUseNativeDialog)});
    browser->setDirectory(chosenText);
    browser->selectFile(chosenText);
    return answer;
  });
  // The browse action is found by its object name and triggered directly instead of being clicked.
  auto* browse = dialog.findChild<QAction*>(QStringLiteral("DE1Browse"));
  ASSERT_NE(browse, nullptr);
  browse->trigger();  // cancelled
  // A rejected browser leaves the folder unchanged even though it had been pointed at the chosen
  // folder.
  EXPECT_EQ(dialog.Folder(), startText);
  answer = QDialog::Accepted;
  browse->trigger();
  EXPECT_EQ(dialog.Folder(), chosenText);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].title, q("Путь к базе данных"));
  EXPECT_EQ(seen[0].directory, startText);
  EXPECT_TRUE(seen[0].directoryMode && seen[0].dirsOnly && seen[0].nonNative);
  // Each browser starts from the folder DE1 named when it opened, not from where the last browser
  // ended.
  EXPECT_EQ(seen[1].directory, startText) << "DE1 still named the start folder";

  // A folder that has gone away opens the browser in its nearest existing parent.
  dialog.SetFolder(QString::fromStdString((start / "gone" / "deeper").string()));
  answer = QDialog::Rejected;
  browse->trigger();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].directory, startText);
  dialog.SetFolder(chosenText);

  child<QPushButton>(dialog, "B2")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Folder(), chosenText);
  // Accepting only reports the folder. No user registry file is written.
  EXPECT_FALSE(std::filesystem::exists(userFile())) << "the caller writes the folder, not the dialog";
}

TEST_F(DialogTest, ConfigDialogCancelAndEscapeReject) {
  // Cancel and Escape are each tried on a fresh dialog, and neither may write the registry.
  for (const bool escape : {false, true}) {
    lex::TfmConfig dialog;
    dialog.show();
    if (escape) widgettest::key(&dialog, Qt::Key_Escape);
    else child<QPushButton>(dialog, "B3")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << (escape ? "escape" : "cancel");
  }
  EXPECT_FALSE(std::filesystem::exists(userFile()));
}

// --- warning window ----------------------------------------------------------------------

TEST_F(DialogTest, WarningWindowIsShownModallyWithTheThreeTexts) {
  // Installs the warning window as the handler that showColourWarning uses. The handler is removed
  // again after the two calls.
  lex::InstallColourWarningWindow();
  struct Seen {
    QString object, title, header, bold, main;
    QSize size;
    bool boldFont = false, okDefault = false;
  };
  std::vector<Seen> seen;
  lex::ui::setModalInterceptor([&](QDialog& modal) {
    // Each modal window shown is reduced to its texts, its size and the state of its OK button,
    // then accepted.
    Seen s{modal.objectName(), modal.windowTitle()};
    if (auto* l = child<QLabel>(modal, "Header")) s.header = l->text();
    if (auto* l = child<QLabel>(modal, "BoldLine")) {
      s.bold = l->text();
      s.boldFont = l->font().bold();
    }
    if (auto* l = child<QLabel>(modal, "MainText")) s.main = l->text();
    if (auto* b = child<QPushButton>(modal, "B1")) s.okDefault = b->isDefault();
    s.size = modal.size();
    seen.push_back(s);
    return int(QDialog::Accepted);
  });
  // The CRLF in the main text comes out as a single newline.
  lex::showColourWarning({cp("Словарь"), cp("Заголовок"), cp("Жирная строка"), cp("Первая\r\nвторая")});
  // An empty caption leaves the window's own title in place.
  lex::showColourWarning({"", cp("Ничего не найдено"), cp("Б"), cp("Т")});
  lex::setColourWarningHandler(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].object, "fmColourWarning");
  EXPECT_EQ(seen[0].title, q("Словарь"));
  EXPECT_EQ(seen[0].header, q("Заголовок"));
  EXPECT_EQ(seen[0].bold, q("Жирная строка"));
  EXPECT_EQ(seen[0].main, q("Первая\nвторая"));
  EXPECT_TRUE(seen[0].boldFont);
  EXPECT_TRUE(seen[0].okDefault);
  // The window has a fixed size of 438 by 304.
  EXPECT_EQ(seen[0].size, QSize(438, 304));
  EXPECT_EQ(seen[1].title, q("Поиск документов")) << "an empty caption keeps the window's own";
  EXPECT_EQ(seen[1].header, q("Ничего не найдено"));
}

TEST_F(DialogTest, WarningWindowIsLaidOutAsDesigned) {
  lex::TfmColourWarning window;
  ExpectComponent(window, "B1", "&OK");
  // Filled as the dictionary's warning fills it: each text must be read whole.
  window.SetTexts(
      {cp("Поиск документов"),
       cp("Системе не удается установить словарь для данного обновления. Рекомендуется действовать "
          "согласно рекомендациям, указанным ниже, или проконсультироваться со службой поддержки."),
       cp("Не удается установить обновление словаря!"),
       cp("Системе не удается обновить словарь из-за отсутсвия или некорректной установки некоторых "
          "обновлений. Вы можете продолжить работу с ИС \"[Вельт] Лексория\", однако контекстный поиск "
          "для документов данного обновления будет невозможен. Настоятельно рекомендуется установить "
          "полную последнюю версию базы данных с CD-ROM или переустановить имеющуюся базу с CD-ROM, а "
          "затем установить все выпущенные обновления.")});
  // I1 is the background, and I2 and Header may sit on it. Every other pair must stay apart.
  ExpectLaidOut(window, {"I1", "I2", "Header", "BoldLine", "MainText", "B", "B1"}, {{"I1", {"I2", "Header"}}});
  ExpectLeftOf(window, "I2", "Header");
  ExpectAbove(window, "I1", "BoldLine");
  ExpectAbove(window, "BoldLine", "MainText");
  ExpectAbove(window, "MainText", "B");
  ExpectAbove(window, "B", "B1");
  EXPECT_TRUE(child<QLabel>(window, "Header")->wordWrap());
  EXPECT_TRUE(child<QLabel>(window, "MainText")->wordWrap());
  window.show();
  child<QPushButton>(window, "B1")->click();
  EXPECT_FALSE(window.isVisible());
}

// --- about box ---------------------------------------------------------------------------

TEST_F(DialogTest, AboutBoxShowsTheDatabaseVersionAndTheCopyright) {
  // An empty database folder holds no version file, so the version label starts empty.
  const std::filesystem::path db = dir() / "db";
  std::filesystem::create_directories(db);
  {
    lex::TfmAbout about(db);
    EXPECT_EQ(about.objectName(), "fmAbout");
    EXPECT_EQ(about.windowTitle(), q("О программе"));
    ExpectComponent(about, "L6", "Информационная система");
    ExpectComponent(about, "L0", "Лексория");
    ExpectComponent(about, "lblHeaderAppVersion", "Версия");
    ExpectComponent(about, "B1", "&OK");
    ExpectComponent(about, "B2", "О &системе...");
    ExpectLaidOut(about, {"L6", "L0", "I1", "lblHeaderAppVersion", "lblAppVersion", "lblCopyright", "L4", "B",
                          "L5", "B1", "B2"});
    ExpectAbove(about, "L6", "L0");
    ExpectLeftOf(about, "I1", "L0");
    ExpectAbove(about, "L0", "lblHeaderAppVersion");
    ExpectLeftOf(about, "lblHeaderAppVersion", "lblAppVersion");
    ExpectAbove(about, "lblHeaderAppVersion", "lblCopyright");
    ExpectAbove(about, "lblCopyright", "L4");
    ExpectAbove(about, "L4", "B");
    ExpectAbove(about, "B", "L5");
    ExpectLeftOf(about, "L5", "B1");
    ExpectAbove(about, "B1", "B2");
    EXPECT_EQ(child(about, "L6")->font().pixelSize(), 9);
    EXPECT_EQ(child(about, "L5")->font().pixelSize(), 9);
    EXPECT_EQ(child(about, "L0")->font().pixelSize(), 16);
    EXPECT_TRUE(child(about, "L0")->font().bold());
    EXPECT_TRUE(child<QPushButton>(about, "B1")->isDefault());
    EXPECT_FALSE(child<QLabel>(about, "L4")->text().isEmpty());
    EXPECT_FALSE(child<QLabel>(about, "L5")->text().isEmpty());

    about.show();
    EXPECT_TRUE(child(about, "B1")->hasFocus() || about.focusWidget() == child(about, "B1"));
    // The database-version label and L9 stay hidden even with a database folder given.
    EXPECT_FALSE(child(about, "L9")->isVisible());
    EXPECT_FALSE(child(about, "lblDBVersion")->isVisible());
    EXPECT_EQ(child<QLabel>(about, "lblAppVersion")->text(), "") << "no version file";
    EXPECT_EQ(child<QLabel>(about, "lblCopyright")->text(), lex::ui::toQString(lex::GetModuleCopyright()));
    widgettest::key(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
  }
  // The version file has two lines, and only the first is shown as the version.
  lextest::writeText(db / "vltdlex.ver", "2.5.1.234\r\n2.5.0.123\r\n");
  lex::TfmAbout about(db);
  about.show();
  EXPECT_EQ(child<QLabel>(about, "lblAppVersion")->text(), "2.5.1.234");
  // An empty folder is the registry's database.
  lex::TfmAbout fromRegistry({});
  moduleString("DATABASE_PATH", lex::pathToCp1251(db));
  fromRegistry.show();
  EXPECT_EQ(child<QLabel>(fromRegistry, "lblAppVersion")->text(), "2.5.1.234");
}

TEST_F(DialogTest, AboutBoxStartsTheSystemInformationProgramOrSaysItCannot) {
  // Each case sets up the local-machine registry file, clicks B2 and counts the opener calls. A
  // missing key, a missing value or an empty value makes no call and shows no box. A path makes
  // exactly one call, and a box appears only when the opener returns false. A folder in place of
  // the registry file makes no call but shows the box.
  const std::string failure = "Программа Microsoft System Information не может быть запущена.";
  const struct {
    const char* name;
    const char* machine;  // local-machine registry; nullptr: a folder in its place
    bool opens;
    int opened;  // calls of the opener
    bool box;
  } cases[] = {
      {"no key", "", true, 0, false},
      {"no value", "[HKLM\\SOFTWARE\\Microsoft\\Shared Tools\\MSInfo]\nOther=s:x\n", true, 0, false},
      {"empty value", "[HKLM\\SOFTWARE\\Microsoft\\Shared Tools\\MSInfo]\nPath=s:\n", true, 0, false},
      {"opened", "[HKLM\\SOFTWARE\\Microsoft\\Shared Tools\\MSInfo]\nPath=s:/opt/инфо/msinfo32\n", true, 1, false},
      {"cannot open", "[HKLM\\SOFTWARE\\Microsoft\\Shared Tools\\MSInfo]\nPath=s:/opt/msinfo32\n", false, 1, true},
      {"unreadable registry", nullptr, true, 0, true},
  };
  std::vector<QUrl> urls;
  bool opens = true;
  // The opener is static and shared by every box, so it is reset to nullptr after the loop.
  lex::TfmAbout::SetUrlOpener([&](const QUrl& url) {
    urls.push_back(url);
    return opens;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all is used because the previous case may have left a folder in the file's place.
    std::filesystem::remove_all(machineFile());
    if (c.machine) lextest::writeText(machineFile(), c.machine);
    else std::filesystem::create_directories(machineFile());
    urls.clear();
    boxes.texts.clear();
    opens = c.opens;
    lex::TfmAbout about(dir() / "db");
    about.show();
    child<QPushButton>(about, "B2")->click();
    EXPECT_EQ(static_cast<int>(urls.size()), c.opened);
    if (c.opened && c.opens) {
      // The registry path, which contains Cyrillic, reaches the opener as a local-file URL.
      EXPECT_EQ(urls[0], QUrl::fromLocalFile(q("/opt/инфо/msinfo32")));
    }
    EXPECT_EQ(boxes.texts, c.box ? std::vector<std::string>{failure} : std::vector<std::string>{});
    // Clicking B2 never closes the about box, whatever the outcome.
    EXPECT_TRUE(about.isVisible()) << "the box stays open";
  }
  lex::TfmAbout::SetUrlOpener(nullptr);
}

}  // namespace
