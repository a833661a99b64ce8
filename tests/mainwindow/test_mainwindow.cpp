// The main window offscreen: its commands on a fresh window, pages and captions, the status
// bar, find in the document, font sizes, placement in the registry and the export for
// reconciliation read back by an independent reader.
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QToolBar>


#include <tuple>

#include "dbf/dbftest.h"
#include "host/veltcom.h"
#include "mainfixture.h"
#include "platform/fsutil.h"
#include "settings/core/registrylayout.h"
#include "tools/lexhost/hostcore.h"
#include "viewer/widgets/finddialog.h"

namespace mainwindowtest {
namespace {

using widgettest::Boxes;

// The command names the enabled-commands check walks. The result keeps this order, so the expected
// lists in the tests below follow it too.
const std::vector<const char*> kCommands = {
    "N12", "N3",  "N5",  "N20", "N21", "N22", "N24", "N4",  "N10", "N28", "N29", "N31",
    "N30", "N1",  "N14", "TBItem1", "TBItem3", "TBItem2", "TBItem6", "TBItem5", "TBItem4",
    "TBItem10", "TBItem9", "TBItem8", "TBItem7", "TBItem13", "TBItem12", "TBItem11", "TBItem15",
    "TBItem14", "TBSSetFontSize", "TBIAbout", "FindDoc", "DocList"};

// Collects each name from kCommands whose action exists in the window and is enabled. A name with
// no action is skipped silently, unlike the fixture's action(), which raises a failure.
std::vector<std::string> enabledCommands(QWidget& window) {
  std::vector<std::string> names;
  for (const char* name : kCommands) {
    QAction* a = window.findChild<QAction*>(QString::fromLatin1(name));
    if (a && a->isEnabled()) names.push_back(name);
  }
  return names;
}

// The window built in SetUp has no search runner, so the first enabled set lacks the search
// commands N12, TBItem1 and FindDoc.
TEST_F(MainWindowTest, FreshWindowOffersOnlyTheCommandsThatNeedNoPage) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("[Вельт] Лексория"));
  EXPECT_EQ(window->PageCount(), 0);
  EXPECT_EQ(window->StatusText(), QStringLiteral("\u00A0Готово"));
  // Without the search subsystem there is no search to offer; the preview is on the menu.
  EXPECT_EQ(enabledCommands(*window), (std::vector<std::string>{"N22", "N4", "N31", "N30", "N14", "TBIAbout"}));
  // With a search: the search commands too.
  installSearch({});
  // The runner is set on TfmMain itself, not on this window, so the window is rebuilt with the
  // runner in place before the enabled set is read again.
  makeWindow();
  EXPECT_EQ(enabledCommands(*window),
            (std::vector<std::string>{"N12", "N22", "N4", "N31", "N30", "N14", "TBItem1", "TBIAbout", "FindDoc"}));
  // Names, captions, hints and shortcuts as the menus and the tool bar carry them.
  EXPECT_EQ(action("N29")->text(), QStringLiteral("Перейти к предыдующему совпадению"));
  EXPECT_EQ(action("N10")->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
  EXPECT_EQ(action("N28")->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
  EXPECT_EQ(action("TBItem6")->toolTip(), QStringLiteral("Поиск  в тексте документа"));
  EXPECT_FALSE(action("TBItem16")->isVisible());
  EXPECT_TRUE(window->findChild<QToolButton*>(QStringLiteral("TBSSetFontSize")));
  ASSERT_TRUE(window->findChild<QMenuBar*>(QStringLiteral("TB1")));
  EXPECT_EQ(window->findChild<QMenuBar*>(QStringLiteral("TB1"))->actions().size(), 4);
  for (const char* name : {"SB", "PB", "P3", "TBDock1", "TB2", "P0", "P4", "TB6", "TBDock2", "TBDock3", "TBDock4"})
    EXPECT_TRUE(window->findChild<QWidget*>(QString::fromLatin1(name))) << name;
  // TB6 is the outdated-edition warning label. It exists from the start but is shown only for such
  // a document, as the page test below checks.
  EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("TB6"))->isVisible());
  // The chevrons of what does not fit.
  auto* more = window->findChild<QToolBar*>(QStringLiteral("TB2"))->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->toolTip(), QStringLiteral("Остальные кнопки"));
}

// Larger date values are later dates, so the results page selects kShort (39000) first, then kMain
// (38000), then kOld (37000).
TEST_F(MainWindowTest, PagesSwitchWithTheirCaptionsCommandsAndStatus) {
  installSearch({{navtest::kMain, 38000}, {kOld, 37000}, {navtest::kShort, 39000}});
  makeWindow();
  trigger("FindDoc");
  ASSERT_TRUE(showsPage(kResultsPage));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("[Вельт] Лексория - [Результаты поиска]"));
  EXPECT_EQ(window->StatusText(), QStringLiteral("\u00A0Найдено документов: 3 (из 5 имеющихся)"));
  EXPECT_FALSE(enabled("TBItem3"));
  EXPECT_FALSE(enabled("TBItem2"));
  // The newest document first; Enter opens the selected one.
  ASSERT_EQ(window->ResultsPage()->SelectedDocId(), navtest::kShort);
  // Keys go to the focused widget, falling back to the window when nothing has focus offscreen.
  // Down moves from kShort to kMain, and Return opens kMain.
  widgettest::key(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Down);
  widgettest::key(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Return);
  ASSERT_TRUE(showsPage(kDocumentPage));
  EXPECT_EQ(shownDoc(), navtest::kMain);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("[Вельт] Лексория - [ПРИКАЗ (ГТК России) № 100 от 01.02.2005]"));
  EXPECT_EQ(window->StatusText(), QStringLiteral("\u00A0Готово"));
  EXPECT_TRUE(enabled("TBItem3"));
  EXPECT_TRUE(enabled("N3"));
  EXPECT_FALSE(enabled("TBItem2"));
  EXPECT_TRUE(enabled("TBItem6"));
  EXPECT_TRUE(enabled("N10"));
  EXPECT_TRUE(enabled("TBSSetFontSize"));
  EXPECT_TRUE(enabled("TBItem9"));
  // While a document page is shown, the viewer sits inside frmDocView. After the last page closes
  // it is back under the window itself and hidden, as the end of this test checks.
  EXPECT_EQ(window->Viewer().parentWidget()->objectName(), QStringLiteral("frmDocView"));

  // An outdated edition (HTACtive 3): the second warning wins.
  window->OpenFoundDocument(kOld);
  ASSERT_TRUE(showsPage(kDocumentPage));
  auto* warning = window->findChild<QLabel*>(QStringLiteral("TB6"));
  EXPECT_TRUE(warning->isVisible());
  EXPECT_EQ(warning->text(), QStringLiteral("  Внимание: Данная редакция документа устарела."));
  // DocStatus takes the status "3" that writeDatabase gave kOld.
  EXPECT_EQ(window->DocStatus, 3);

  // TBItem3 brings the results page forward. The warning label belongs to the document view, so it
  // hides, and TBItem2 and N5 become enabled.
  trigger("TBItem3");
  EXPECT_EQ(window->CurrentPageKind(), kResultsPage);
  EXPECT_FALSE(warning->isVisible());
  EXPECT_TRUE(enabled("TBItem2"));
  EXPECT_TRUE(enabled("N5"));
  // Closing the results page brings the document page to the front.
  window->ClosePage();
  EXPECT_EQ(window->CurrentPageKind(), kDocumentPage);
  // Caption trace for kOld: type ПИСЬМО, owner ФТС России, number 01-06/123 and date 03.04.2001
  // from writeDatabase fill "type (owner) № number от date".
  EXPECT_EQ(window->windowTitle(),
            QStringLiteral("[Вельт] Лексория - [ПИСЬМО (ФТС России) № 01-06/123 от 03.04.2001]"));
  EXPECT_FALSE(enabled("TBItem3"));
  window->ClosePage();
  EXPECT_EQ(window->PageCount(), 0);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("[Вельт] Лексория"));
  EXPECT_EQ(window->Viewer().parentWidget(), window.get());
  EXPECT_FALSE(window->Viewer().isVisible());
}

// Shows that ShowStatusText keeps a short text as given, but cuts a long one to the panel width
// and ends it with "... ".
TEST_F(MainWindowTest, StatusTextIsCutWithAnEllipsisAndProgressSitsBesideIt) {
  window->ShowStatusText("short");
  EXPECT_EQ(window->StatusText(), QStringLiteral("short"));
  const std::string long_text(600, 'W');
  window->ShowStatusText(long_text);
  const QString shown = window->StatusText();
  ASSERT_TRUE(shown.endsWith(QStringLiteral("... ")));
  // chopped(4) removes the three dots and the trailing space, leaving the kept part, which must
  // start the original text.
  const QString prefix = shown.chopped(4);
  EXPECT_TRUE(QString::fromLatin1(long_text.c_str()).startsWith(prefix));
  const int panel = window->findChild<QLabel*>(QStringLiteral("SBPanel0"))->width();
  const QFontMetrics metrics(window->font());
  // The shortest prefix that fills the panel: one character less would not.
  EXPECT_GE(metrics.horizontalAdvance(shown), panel);
  EXPECT_LT(metrics.horizontalAdvance(prefix.chopped(1) + QStringLiteral("... ")), panel);

  auto* bar = window->findChild<QProgressBar*>(QStringLiteral("PB"));
  // ShowProgress puts the bar just past its caption. Its x is the panel's x, plus the caption's
  // width in the window font, plus 10 pixels.
  window->ShowProgress("Loading", 40);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->value(), 40);
  EXPECT_EQ(bar->x(), window->findChild<QLabel*>(QStringLiteral("SBPanel0"))->x() +
                          metrics.horizontalAdvance(QStringLiteral("Loading")) + 10);
  // An empty hint hides the bar and restores the idle text with its leading no-break space.
  window->ShowHint("");
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(window->StatusText(), QStringLiteral("\u00A0Готово"));
}

TEST_F(MainWindowTest, FindInTheDocumentStepsThroughTheMatches) {
  follow(navtest::kMain);
  Boxes boxes;
  std::string typed = "ЗАКОН";
  // Replaces the find dialog: it fills edit box E1 with `typed` and accepts. `typed` is captured
  // by reference, so changing it later changes what the next find looks for.
  ui::setModalInterceptor([&](QDialog& dialog) {
    auto& find = dynamic_cast<TfmFindDialog&>(dialog);
    find.findChild<QComboBox*>(QStringLiteral("E1"))->setEditText(QString::fromStdString(typed));
    return int(QDialog::Accepted);
  });
  // The dialog gets upper-case ЗАКОН, yet the five lower-case occurrences are counted.
  widgettest::key(&window->Viewer(), Qt::Key_F, Qt::ControlModifier);
  // "закон" twice on line 3, once on line 7, twice on line 12.
  EXPECT_EQ(window->MatchCount, 5);
  EXPECT_TRUE(enabled("TBItem5"));
  EXPECT_TRUE(enabled("N28"));
  EXPECT_FALSE(enabled("TBItem4"));
  // MatchIndex counts from 0. Four Ctrl+G steps from 0 reach 4, the last of 5 matches, so next
  // (TBItem5) turns off and previous (TBItem4) turns on.
  for (int i = 0; i < 4; ++i) widgettest::key(&window->Viewer(), Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(window->MatchIndex, 4);
  EXPECT_FALSE(enabled("TBItem5"));
  EXPECT_TRUE(enabled("TBItem4"));
  EXPECT_TRUE(enabled("N29"));
  trigger("TBItem4");
  EXPECT_EQ(window->MatchIndex, 3);
  EXPECT_TRUE(enabled("TBItem5"));
  EXPECT_TRUE(boxes.texts.empty());

  // A string with no match shows the box and turns off both stepping commands.
  typed = "нет такого";
  trigger("TBItem6");
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Указанная строка не найдена."});
  EXPECT_FALSE(enabled("TBItem5"));
  EXPECT_FALSE(enabled("TBItem4"));
}

TEST_F(MainWindowTest, FontSizeItemsSetTheViewerFont) {
  follow(navtest::kMain);
  trigger("TBISetLargeFont");
  EXPECT_EQ(window->Viewer().FontSize(), 13);
  // Checking the Large item unchecks Medium.
  EXPECT_TRUE(action("TBISetLargeFont")->isChecked());
  EXPECT_FALSE(action("TBISetMediumFont")->isChecked());
  trigger("TBISetGiantFont");
  EXPECT_EQ(window->Viewer().FontSize(), 16);
  trigger("TBISetSmallFont");
  EXPECT_EQ(window->Viewer().FontSize(), 8);
  // The button itself means "Средний".
  window->findChild<QToolButton*>(QStringLiteral("TBSSetFontSize"))->click();
  EXPECT_EQ(window->Viewer().FontSize(), 10);
  EXPECT_TRUE(action("TBISetMediumFont")->isChecked());
}

TEST_F(MainWindowTest, PlacementIsStoredAndRestoredUpToTheFirstMissingValue) {
  window->move(120, 80);
  window->resize(700, 450);
  // Closing the window stores its placement under TfmMain, in the registry file this test set up
  // for itself.
  window->close();
  settings::WindowPlacement stored = settings::ReadWindowPlacement("TfmMain");
  ASSERT_TRUE(stored.width.has_value());
  EXPECT_EQ(*stored.width, 700);
  EXPECT_EQ(*stored.height, 450);

  // A registry without "Left" restores only "Top".
  {
    Registry registry;
    ASSERT_TRUE(registry.openKey(settings::UserSettingsKey() + "\\TfmMain", false));
    registry.writeInteger("Top", 33);
    registry.deleteValue("Left");
  }
  window.reset();
  TfmMain fresh;
  EXPECT_EQ(fresh.pos().y(), 33);
  // 839 x 541 is the design size. Left is missing, so the stored 700 x 450 is not applied either,
  // while Top, read before it, is.
  EXPECT_EQ(fresh.size(), QSize(839, 541));

  // A value of the wrong type and a damaged registry file leave the design values.
  {
    Registry registry;
    ASSERT_TRUE(registry.openKey(settings::UserSettingsKey() + "\\TfmMain", false));
    registry.writeString("Top", "abc");
  }
  TfmMain wrongType;
  EXPECT_EQ(wrongType.size(), QSize(839, 541));
  // Overwrites the current-user registry file with bytes it cannot parse. A window built after
  // that keeps the design size.
  lextest::writeText(registryFile(RootKey::CurrentUser), std::string("\x01\xff[[[\n=\n", 8));
  TfmMain damaged;
  EXPECT_EQ(damaged.size(), QSize(839, 541));
}

// Each round first sets the field to the opposite of the expected value, so only a read on show
// can make it match. "True" gives true, while "true" and "False" give false.
TEST_F(MainWindowTest, ShowOldDocsIsReadWhenShownAndOnlyAnExactTrueCounts) {
  for (const auto& [value, expected] : {std::pair{"True", true}, std::pair{"true", false}, std::pair{"False", false}}) {
    {
      Registry registry;
      ASSERT_TRUE(registry.openKey(settings::ModuleKey(), true));
      registry.writeString("SHOW_OLDDOCS", value);
    }
    window->hide();
    window->ShowOldDocs = !expected;
    window->show();
    EXPECT_EQ(window->ShowOldDocs, expected) << value;
  }
}

TEST_F(MainWindowTest, ExportForReconciliationIsReadByAnIndependentReader) {
  installSearch({{navtest::kMain, 38000}, {kOld, 37000}});
  makeWindow();
  trigger("FindDoc");
  ASSERT_TRUE(showsPage(kResultsPage));
  lextest::TempDir host;
  window->HostFolder = host.path();
  Boxes boxes;
  window->SetExportVisible(true);
  EXPECT_TRUE(action("TBItem16")->isVisible());
  trigger("TBItem16");
  // The export writes expf.dbf into HostFolder.
  const std::filesystem::path file = host / "expf.dbf";
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Выгрузка данных для сверки корректно завершена!\r\nФайл: " + file.string() + ".");
  // Each field is read back as name, type, length and decimal count.
  EXPECT_EQ(dbftest::dbfreadFields(file),
            (std::vector<std::string>{"NOMER C 20 0", "DATA_DOC D 8 0", "ORGAN C 120 0", "TITLE C 255 0",
                                      "SYMBOLS N 8 0", "ID N 10 0"}));
  // SRT's order: the newest document date first. The main text has 30 lines of known length.
  std::vector<std::string> lines;
  window->Viewer().GetDocumentText(navtest::kMain, lines);
  // SYMBOLS is the text length with a two-byte break between lines: n lines add 2*(n-1) to their
  // bytes. kOld's single line "Прежний текст." gives 14, with no break.
  size_t symbols = 2 * (lines.size() - 1);
  for (const std::string& l : lines) symbols += l.size();
  // The dates come from the search's date values, not from the documents' own dates. kOld's record
  // says 03.04.2001, yet its row has 2001-04-19, from 37000.
  EXPECT_EQ(dbftest::dbfreadRows(file, "cp866"),
            (std::vector<std::string>{
                "100\t2004-01-14\tГТК России\tГлавный\t" + std::to_string(symbols) + "\t" + std::to_string(navtest::kMain),
                "01-06/123\t2001-04-19\tФТС России\tСтарая редакция\t14\t20"}));
  // The export writes through expf.dbf.tmp and leaves no such file behind when it succeeds.
  EXPECT_FALSE(std::filesystem::exists(host / "expf.dbf.tmp"));

  // A table that cannot be created ends the export without a word; one whose filling fails
  // is reported. Either way the earlier export stays whole and no temporary file is left.
  const std::string before = lextest::readText(file);
  // A directory at the temporary path makes creating the table fail. No box is shown, and the
  // earlier file stays byte for byte.
  std::filesystem::create_directory(host / "expf.dbf.tmp");
  boxes.texts.clear();
  trigger("TBItem16");
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(lextest::readText(file), before);
  std::filesystem::remove(host / "expf.dbf.tmp");
  // With DOC002.CDA gone, reading kOld's text fails while the table is filled. The box names that
  // archive.
  std::filesystem::remove(dir / "DOC002.CDA");
  trigger("TBItem16");
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("DOC002"), std::string::npos) << boxes.texts[0];
  EXPECT_EQ(lextest::readText(file), before);
  EXPECT_FALSE(std::filesystem::exists(host / "expf.dbf.tmp"));
}

}  // namespace
}  // namespace mainwindowtest

namespace mainwindowtest {
namespace {

TEST_F(MainWindowTest, HelpGoesThroughTheHostsHelpInterface) {
  // Without a host the command is greyed out, and says why when run all the same.
  EXPECT_FALSE(enabled("N1"));
  widgettest::Boxes boxes;
  // Calling the handler directly still runs it, and it explains that the host's help interface is
  // missing.
  window->N1Click();
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"IVeltHelp не поддерживается вызывающим модулем"});

  // The host server is registered before makeWindow, so the rebuilt window finds the help
  // interface and enables N1. Its settings file lives in the test directory.
  lex::com::ComPtr<lexhost::HostServer> server(new lexhost::HostServer(dir / "host.ini"));
  std::vector<std::tuple<std::string, int32_t, int32_t>> calls;
  int32_t rc = 0;
  server->onShowHelp = [&](const std::string& file, int32_t command, int32_t data) {
    calls.emplace_back(file, command, data);
    return rc;
  };
  host::SetServiceGlobals(server.get());
  makeWindow();
  EXPECT_TRUE(enabled("N1"));
  boxes.texts.clear();
  trigger("N1");
  EXPECT_EQ(calls, (std::vector<std::tuple<std::string, int32_t, int32_t>>{{"tarv.chm", 15, 1225}}));
  // A zero return from onShowHelp shows no box.
  EXPECT_TRUE(boxes.texts.empty());
  rc = 5;
  trigger("N1");
  // A non-zero return is reported in hex with the file name and help data: 5 becomes rc=0x5.
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"ShowHelp: rc=0x5, FileName=tarv.chm, HelpData=1225"});
  // The window is destroyed before the service globals are cleared.
  window.reset();
  host::ClearServiceGlobals();
}

}  // namespace
// A found document whose archive has lost its text: the person is told that the document
// cannot be opened and why, and the page in front stays.
TEST_F(MainWindowTest, AFoundDocumentWithoutItsTextShowsTheDamagedDocumentBox) {
  // The archive is closed before DOC002.CDA is replaced. The new zip holds only other.txt, so
  // kOld's text file is absent.
  window->Viewer().Db().Unzip().close();
  lex::fixture::writeZip(dir / "DOC002.CDA", {{"other.txt", "x"}});
  // The page in front before the attempt must still be in front after the error box.
  const int before = window->CurrentPageKind();
  Boxes boxes;
  window->OpenFoundDocument(kOld);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.icons[0], MsgIcon::Error);
  // rfind with position 0 is a starts-with check. The message ends with the missing file's name,
  // which is left unchecked.
  EXPECT_EQ(boxes.texts[0].rfind("Документ не может быть открыт из-за повреждения в базе данных!\r\n"
                                 "Рекомендуется установить последнюю версию базы данных документов с CD-ROM."
                                 "\r\n\r\nСообщение об ошибке: В архиве DOC002.CDA нет файла ",
                                 0),
            0u)
      << boxes.texts[0];
  EXPECT_EQ(window->CurrentPageKind(), before);
}

}  // namespace mainwindowtest
