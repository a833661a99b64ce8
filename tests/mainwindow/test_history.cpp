// The navigation history in the main window: recording, back and forward, the journal, the
// Escape walk, and entries whose document has gone.
#include <QTableWidget>

#include "mainfixture.h"
#include "mainwindow/widgets/dochistoryform.h"

namespace mainwindowtest {
namespace {

using navtest::kMain;
using navtest::kPlain;
using navtest::kShort;
using navtest::kTarget;
using widgettest::Boxes;

// The history's documents, newest first, and the current position.
std::pair<std::vector<int32_t>, int32_t> history(TfmMain& window) {
  std::vector<int32_t> docs;
  for (int32_t pos = 1; pos <= window.History().Count(); ++pos) docs.push_back(window.History().At(pos).DocCode);
  return {docs, window.History().Pos()};
}

using Docs = std::vector<int32_t>;

TEST_F(MainWindowTest, BackAndForwardWalkTheHistoryAndANewLinkDropsTheNewerEntries) {
  follow(kMain);
  // One entry: nothing to walk.
  EXPECT_FALSE(enabled("TBItem13"));
  EXPECT_FALSE(enabled("TBItem12"));
  EXPECT_FALSE(enabled("DocList"));
  EXPECT_FALSE(enabled("TBItem11"));
  follow(kTarget);
  follow(kShort);
  EXPECT_EQ(history(*window), std::make_pair(Docs{kShort, kTarget, kMain}, 1));
  EXPECT_TRUE(enabled("TBItem13"));
  EXPECT_FALSE(enabled("TBItem12"));
  EXPECT_TRUE(enabled("DocList"));

  trigger("TBItem13");
  EXPECT_EQ(shownDoc(), kTarget);
  trigger("TBItem13");
  EXPECT_EQ(shownDoc(), kMain);
  EXPECT_EQ(history(*window), std::make_pair(Docs{kShort, kTarget, kMain}, 3));
  EXPECT_FALSE(enabled("TBItem13"));
  EXPECT_TRUE(enabled("TBItem12"));
  trigger("TBItem12");
  EXPECT_EQ(shownDoc(), kTarget);
  trigger("TBItem13");

  // A link from A to D: the history is D, A with D current.
  follow(kPlain);
  EXPECT_EQ(history(*window), std::make_pair(Docs{kPlain, kMain}, 1));
  EXPECT_FALSE(enabled("TBItem12"));
  EXPECT_TRUE(enabled("TBItem13"));
}

TEST_F(MainWindowTest, MovesKeepTheLineOfEachDocumentInItsOwnEntry) {
  const auto down = [&](int rows) {
    for (int i = 0; i < rows; ++i) widgettest::key(&window->Viewer(), Qt::Key_Down);
  };
  const auto line = [&] { return window->Viewer().Model().TopLine() + window->Viewer().Model().CursorRow(); };
  const auto storedLine = [&](int32_t pos) { return window->History().At(pos).Line; };
  follow(kMain);
  down(5);
  follow(kTarget);  // the link stores the line left behind
  EXPECT_EQ(storedLine(2), 5);
  EXPECT_EQ(storedLine(1), -1);
  down(9);
  trigger("TBItem13");  // back: the target keeps its line too
  EXPECT_EQ(storedLine(1), 9);
  down(2);
  const int32_t mainLine = line();
  trigger("TBItem12");  // forward: the line goes into the main document's entry, not the target's
  EXPECT_EQ(storedLine(2), mainLine);
  EXPECT_EQ(storedLine(1), 9);
  follow(kShort);  // a link from the target stores the target's line into its own entry
  EXPECT_EQ(history(*window), std::make_pair(Docs{kShort, kTarget, kMain}, 1));
  EXPECT_EQ(storedLine(3), mainLine);
}

TEST_F(MainWindowTest, LoadsOnOtherViewsAreNotRecorded) {
  follow(kMain);
  ASSERT_TRUE(window->Viewer().OpenDocument(kMain, true, DocumentModel::CardView()));
  ASSERT_TRUE(window->Viewer().OpenDocument(kTarget, true, DocumentModel::ReferenceView()));
  EXPECT_EQ(history(*window), std::make_pair(Docs{kMain}, 1));
}

TEST_F(MainWindowTest, TheJournalGoesToTheChosenEntryAndCancelsOnEscape) {
  follow(kMain);
  follow(kTarget);
  follow(kShort);
  int shown = 0;
  ui::setModalInterceptor([&](QDialog& dialog) {
    ++shown;
    auto* grid = dialog.findChild<QTableWidget*>(QStringLiteral("DBG1"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Журнал просмотренных документов"));
    EXPECT_EQ(grid->currentRow(), 0);  // starts on the current entry
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("\u00A0Номер:"));
    EXPECT_TRUE(grid->isColumnHidden(1));
    EXPECT_EQ(grid->item(2, 3)->text(), QStringLiteral("Главный"));
    if (shown == 1) {
      widgettest::key(grid, Qt::Key_Escape);
      return dialog.result();
    }
    // A double click on the oldest entry.
    grid->setCurrentCell(2, 0);
    emit grid->cellDoubleClicked(2, 0);
    return dialog.result();
  });
  trigger("DocList");
  EXPECT_EQ(shownDoc(), kShort);
  trigger("DocList");
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(shownDoc(), kMain);
  EXPECT_EQ(history(*window), std::make_pair(Docs{kShort, kTarget, kMain}, 3));
}

TEST_F(MainWindowTest, TheJournalsNameColumnKeepsTwoHundredPixels) {
  follow(kMain);
  TfmDocHistory journal(window->Data().DHS, 1);
  journal.show();
  auto* grid = journal.findChild<QTableWidget*>(QStringLiteral("DBG1"));
  journal.resize(300, 200);
  QApplication::processEvents();
  EXPECT_EQ(grid->columnWidth(3), 200);
  journal.resize(1000, 300);
  QApplication::processEvents();
  EXPECT_GT(grid->columnWidth(3), 600);
  EXPECT_EQ(grid->columnWidth(3), grid->viewport()->width() - 97 - 82 -
                                      journal.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

TEST_F(MainWindowTest, EscapeWalksBackThroughTheLinksThenLeavesThePage) {
  installSearch({{kMain, 38000}, {kShort, 37000}});
  makeWindow();
  trigger("FindDoc");
  ASSERT_TRUE(showsPage(kResultsPage));
  window->OpenFoundDocument(kShort);
  ASSERT_TRUE(showsPage(kDocumentPage));
  window->OpenFoundDocument(kMain);  // a second found document: a group of its own
  ASSERT_TRUE(showsPage(kDocumentPage));
  follow(kTarget);  // reached by a link from it
  widgettest::key(&window->Viewer(), Qt::Key_Escape);
  EXPECT_EQ(shownDoc(), kMain);
  EXPECT_EQ(window->CurrentPageKind(), kDocumentPage);
  // The entry below belongs to the other found document: the page closes, the results show.
  widgettest::key(&window->Viewer(), Qt::Key_Escape);
  EXPECT_EQ(window->CurrentPageKind(), kResultsPage);
  EXPECT_EQ(window->PageCount(), 1);
  EXPECT_TRUE(window->isVisible());

  // In show mode Escape without an earlier entry of the group closes the window, which runs
  // modally then, as it does for a host's request.
  window->hide();
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
  window->Request().ShowToolbar = false;
  window->OpenFoundDocument(kShort);
  ASSERT_TRUE(showsPage(kDocumentPage));
  widgettest::key(&window->Viewer(), Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->PageCount(), 0);
}

TEST_F(MainWindowTest, AnEntryWhoseDocumentHasGoneOpensNothingAndSaysSo) {
  follow(kMain);
  follow(kTarget);
  // A later update removed the main document.
  MemTable& ht = window->Viewer().Db().HT;
  ASSERT_TRUE(ht.findKey({Value{kMain}}));
  ht.remove();
  Boxes boxes;
  trigger("TBItem13");
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Документ не найден в базе данных Лексории!"});
  EXPECT_EQ(shownDoc(), kTarget);
  EXPECT_EQ(history(*window), std::make_pair(Docs{kTarget, kMain}, 1));
  boxes.texts.clear();
  window->OpenFoundDocument(kMain);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Документ не найден в базе данных Лексории!"});
  EXPECT_EQ(shownDoc(), kTarget);
}

}  // namespace
}  // namespace mainwindowtest
