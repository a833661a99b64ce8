// The quick-search line of the main window: its finds on the results page as it is typed,
// its keys, the list in the found order, "Ничего не найдено" in the list's place, and a run
// overtaken by a newer key that never shows.
#include <QLabel>
#include <QLineEdit>
#include <QListView>

#include "mainfixture.h"
#include "mainwindow/widgets/quickline.h"
#include "mainwindow/widgets/resultsframe.h"
#include "platform/cp1251.h"
#include "search/core/quick.h"
#include "ui/widgets/messagebox.h"

namespace mainwindowtest {
namespace {

class QuickTest : public MainWindowTest {
 protected:
  void SetUp() override {
    ::setenv("VLTDLEX_REGISTRY", (dir / "registry.ini").c_str(), 1);
    writeDatabase(dir.path());
    lextest::writeArchive(
        dir.path() / "DOC003.CDA",
        {lextest::Doc{.id = 40, .title = "О таможенных брокерах", .date = "01.01.2000", .body = {"Брокер."}},
         lextest::Doc{.id = 41, .title = "Письмо", .date = "01.01.2004", .body = {"Таможенные брокеры сообщают."}},
         lextest::Doc{.id = 42, .title = "Таможенный кодекс", .date = "01.01.2002", .body = {"Кодекс."}}});
    makeWindow();
  }

  QuickSearchLine* line() const { return window->QuickLine(); }
  // Types into the line as a person does: Ctrl+L (its command, which selects what the line
  // holds, so that the keys replace it) unless `goOn`, then the keys, each to the widget with
  // the focus; returns once the list shows the line as it stands.
  void type(const char* text, bool goOn = false) {
    EXPECT_EQ(action("QuickSearch")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    if (!goOn) trigger("QuickSearch");
    for (const QChar c : QString::fromUtf8(text)) {
      QWidget* target = QApplication::focusWidget();
      ASSERT_EQ(target, line());
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
      QApplication::sendEvent(target, &press);
    }
    ASSERT_TRUE(pumpUntil([&] { return line()->Shown() == line()->Typed(); }));
    ASSERT_TRUE(showsPage(kResultsPage));
  }
  std::vector<int32_t> listed() const {
    std::vector<int32_t> ids;
    for (const TSRItem& item : window->ResultsPage()->Items()) ids.push_back(item.DocId);
    return ids;
  }
  std::vector<int32_t> core(const char* text) const {
    QuickSearch quick(window->Viewer().Db());
    return quick.Run(cp(text), window->ShowOldDocs)->Found;
  }
};

TEST_F(QuickTest, TypingListsTheFindsInTheirOrderAndKeepsTheKeyboard) {
  EXPECT_EQ(line()->placeholderText(), QStringLiteral("Быстрый поиск"));
  EXPECT_FALSE(line()->toolTip().isEmpty());
  type("таможенные бро");
  EXPECT_EQ(listed(), core("таможенные бро"));
  EXPECT_EQ(listed(), (std::vector<int32_t>{40, 41}));
  EXPECT_EQ(window->StatusText(), QStringLiteral("\u00A0Найдено документов: 2 (из 8 имеющихся)"));
  EXPECT_EQ(QApplication::focusWidget(), line());
  // Typing on narrows the list in place.
  type("к", true);
  EXPECT_EQ(listed(), core("таможенные брок"));

  // Down moves into the list; Enter there opens the selected document with the words' forms
  // marked.
  widgettest::key(line(), Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), window->ResultsPage()->List());
  widgettest::key(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(showsPage(kDocumentPage));
  EXPECT_EQ(shownDoc(), 40);
  EXPECT_GT(window->MatchCount, 0);
  EXPECT_EQ(window->QuickMarks, (std::vector<std::string>{cp("ТАМОЖЕН"), cp("БРОК")}));

  // Back on the results page the quick finds are still listed; Escape in the line clears it.
  window->TBItem3Click();
  ASSERT_TRUE(showsPage(kResultsPage));
  EXPECT_EQ(listed(), (std::vector<int32_t>{40, 41}));
  line()->setFocus();
  widgettest::key(line(), Qt::Key_Escape);
  EXPECT_TRUE(line()->text().isEmpty());
  EXPECT_EQ(window->CurrentPageKind(), kResultsPage);
}

TEST_F(QuickTest, NothingFoundSaysSoInTheListsPlace) {
  int boxes = 0;
  ui::setModalInterceptor([&](QDialog&) {
    ++boxes;
    return QDialog::Rejected;
  });
  type("паровозы");
  TfrmSearchResults1* page = window->ResultsPage();
  EXPECT_TRUE(page->NothingLabel()->isVisible());
  EXPECT_EQ(page->NothingLabel()->text(), QStringLiteral("Ничего не найдено"));
  EXPECT_FALSE(page->List()->isVisible());
  EXPECT_EQ(window->StatusText(), QStringLiteral("\u00A0Найдено документов: 0 (из 8 имеющихся)"));
  EXPECT_EQ(boxes, 0);
  // A find brings the list back.
  line()->clear();
  type("кодекс");
  EXPECT_TRUE(page->List()->isVisible());
  EXPECT_FALSE(page->NothingLabel()->isVisible());
}

TEST_F(QuickTest, ARunOvertakenByANewerKeyIsNeverShown) {
  std::vector<QString> shown;
  line()->OnShown = [&](const QString& text) { shown.push_back(text); };
  line()->setFocus();
  // The run of "таможенные" is due; a key waits behind it. The run lets the key in at its
  // first step, which overtakes it.
  line()->setText(QStringLiteral("таможенные"));
  QApplication::postEvent(line(), new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral(" брок")));
  ASSERT_TRUE(pumpUntil([&] { return line()->Shown() == line()->Typed() && !shown.empty(); }));
  EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("таможенные брок")}));
  ASSERT_TRUE(showsPage(kResultsPage));
  EXPECT_EQ(listed(), core("таможенные брок"));
}

}  // namespace
}  // namespace mainwindowtest
