// The window's search: results shown through the results page, the warning when nothing is
// found (and the search form again for a search request), a malformed date as an error box.
#include "mainfixture.h"
#include "platform/cp1251.h"
#include "platform/messages.h"

namespace mainwindowtest {
namespace {

using widgettest::Boxes;

// Records the colour warnings instead of showing them.
struct Warnings {
  std::vector<ColourWarning> shown;
  ColourWarningHandler previous;
  Warnings() {
    previous = setColourWarningHandler([this](const ColourWarning& w) { shown.push_back(w); });
  }
  ~Warnings() { setColourWarningHandler(previous); }
};

// The search form stand-in: runs the query when it is opened the first `times` times.
void installQuery(const QueryRecord& query, int& runs, int times = 1) {
  TfmMain::SetSearchRunner([query, &runs, times](TfmMain& main) {
    if (++runs > times) return false;
    main.ExecuteQuery(query, true);
    return true;
  });
}

TEST_F(MainWindowTest, FoundDocumentsShowTheResultsPageNewestFirst) {
  QueryRecord q;
  q.TitleOn = true;
  q.TitleWords = {cp("короткий")};
  q.TextOn = true;
  q.TextMode = 2;  // not evaluated, but its first word is still marked in opened documents
  q.TextWords = {"", cp("Слово")};
  int runs = 0;
  installQuery(q, runs);  // the window offers the search when it has one
  makeWindow();
  follow(navtest::kMain);
  ASSERT_GT(window->History().Count(), 0);
  trigger("FindDoc");
  ASSERT_TRUE(showsPage(kResultsPage));
  EXPECT_EQ(window->Data().SRT.recordCount(), 1);
  EXPECT_EQ(window->ResultsPage()->SelectedDocId(), navtest::kShort);
  EXPECT_EQ(window->HighlightWords, cp("Слово"));
  EXPECT_EQ(window->History().Count(), 0);  // a new search starts a new history
  EXPECT_EQ(window->StatusText(), QStringLiteral("\u00A0Найдено документов: 1 (из 5 имеющихся)"));
  // Without "VLT" as the host's first parameter the export command stays hidden.
  EXPECT_FALSE(window->Item("TBItem16")->Visible());
}

TEST_F(MainWindowTest, NothingFoundWarnsAndASearchRequestReopensTheForm) {
  QueryRecord q;
  q.TitleOn = true;
  q.TitleWords = {cp("несуществующее")};
  for (host::RequestKind kind : {host::RequestKind::None, host::RequestKind::Search}) {
    Warnings warnings;
    int runs = 0;
    installQuery(q, runs);
    makeWindow();
    window->Request().Kind = kind;
    trigger("FindDoc");
    ASSERT_EQ(warnings.shown.size(), 1u);
    const ColourWarning& w = warnings.shown[0];
    EXPECT_EQ(cp1251ToUtf8(w.caption), "Поиск документов");
    EXPECT_EQ(cp1251ToUtf8(w.boldLine), "Документы, удовлетворяющие запросу не найдены!");
    EXPECT_EQ(cp1251ToUtf8(w.header).rfind("Поиск документов был выполнен, однако", 0), 0u);
    EXPECT_EQ(cp1251ToUtf8(w.mainText).rfind("Будьте внимательны!\r\nВозможно,", 0), 0u);
    EXPECT_EQ(window->Data().SRT.recordCount(), 0);
    // The form opens again only for a window that a search request opened.
    EXPECT_EQ(runs, kind == host::RequestKind::Search ? 2 : 1) << static_cast<int>(kind);
  }
}

TEST_F(MainWindowTest, AMalformedDateIsAnErrorBoxNamingTheField) {
  Boxes boxes;
  QueryRecord q;
  q.UpdDate.On = true;
  q.UpdDate.Mode = 2;
  q.UpdDate.From = "01.01.2005";
  q.UpdDate.To = "32.01.2005";
  EXPECT_EQ(window->ExecuteQuery(q, true), 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("Дата обновления"), std::string::npos) << boxes.texts[0];
  EXPECT_EQ(boxes.icons[0], MsgIcon::Error);
}

}  // namespace
}  // namespace mainwindowtest
