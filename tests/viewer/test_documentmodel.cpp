// The viewer's document model: opening documents, the marker scan, plain text, card and
// reference list.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "database/datamodule.h"
#include "database/reporting.h"
#include "platform/cp1251.h"
#include "platform/messages.h"
#include "platform/tablefile.h"
#include "support/dbfixture.h"
#include "support/recordednotices.h"
#include "support/testutil.h"
#include "viewer/core/documentmodel.h"

namespace {

using namespace lex;
using lextest::Doc;
namespace fs = std::filesystem;

std::vector<std::string> utf8Lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) out.push_back(cp1251ToUtf8(l));
  return out;
}

// Records what the model tells (UTF-8) and answers OK.
struct Messages : lextest::RecordedNotices {
  std::vector<std::string>& texts = boxes;
};

void writeLinks(const fs::path& file, const std::vector<std::array<int32_t, 6>>& rows) {
  DataModule dm;
  dm.LDX.open();
  for (const auto& r : rows)
    dm.LDX.appendRecord({Value{r[0]}, Value{r[1]}, Value{r[2]}, Value{r[3]}, Value{r[4]}, Value{r[5]}});
  SaveTableFile(dm.LDX, file);
}

// A loaded database of a few documents and a model over it.
class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Doc main{.id = 10,
             .title = std::string(81, 'T'),
             .orderNum = "01-06/123456789012345678",
             .body = {"Первая строка", "abc</L:15:3/>Закон<//> def", "</B:p1/><//>Статья 1", "x</X:y/>скрыто<//>z",
                      "</L:12:0/>до конца", "а </b", "коротко </L:1"}};
    Doc target{.id = 15, .title = std::string(80, 'A'), .date = "05.06.2004", .body = {"Цель"}};
    Doc linked{.id = 16, .linked = "15", .body = {"не показывается"}};
    Doc broken{.id = 17, .title = "Плохой<//></L:zz:1/>q"};
    lextest::writeArchive(dir.path() / "DOC001.CDA", {main, target, linked, broken});
    lex::fixture::writeZip(dir.path() / "DOC002.CDA", {{lextest::entryName(18), lextest::docText(Doc{.id = 18})}});
    writeLinks(dir.path() / "vltdlex.ldx",
               {{10, 1, 2, 6, 15, 3}, {16, 0, -1, 3, 10, 2}, {18, 0, 0, 1, 15, 0}, {17, 0, 0, 1, 15, 0}});
    model.Db().DatabasePath = dir.path();
    LoadDatabase(model.Db());
    // Remove document 18's text so that its archive has no entry for it.
    model.Db().Unzip().close();
    lex::fixture::writeZip(dir.path() / "DOC002.CDA", {{"other.txt", "x"}});
  }

  lextest::TempDir dir;
  DataModule data;
  DocumentModel model{data};
};

TEST_F(ViewerTest, TextViewRemovesMarkupAndTakesLinksFromTheIndex) {
  ASSERT_TRUE(model.OpenDocument(10, true, DocumentModel::TextView()));
  EXPECT_EQ(utf8Lines(model.Lines()),
            (std::vector<std::string>{"Первая строка", "abcЗакон def", "Статья 1", "xскрытоz", "до конца", "а </b",
                                      "коротко </L:1"}));
  ASSERT_EQ(model.Links().size(), 1u);  // body "L" markers make no links in the text view
  EXPECT_EQ(model.Links()[0].Line, 1);
  EXPECT_EQ(model.Links()[0].StartPos, 2);
  EXPECT_EQ(model.Links()[0].EndPos, 6);
  EXPECT_EQ(model.Links()[0].TargetDocId, 15);
  ASSERT_EQ(model.Labels().size(), 1u);
  EXPECT_EQ(model.Labels()[0].Name, "p1");
  EXPECT_EQ(model.Labels()[0].Line, 2);
  EXPECT_EQ(model.DocName(), std::string(77, 'T') + "...");
  EXPECT_EQ(model.OrderNum(), "01-06/12345678901234");
  EXPECT_EQ(utf8Lines(model.Tabs()), (std::vector<std::string>{"Текст", "Справка", "Ссылки"}));
  EXPECT_EQ(model.TabIndex(), 0);
}

TEST_F(ViewerTest, MarkerScanInTheReferenceListMakesLinks) {
  // The same scanner in a view other than the text: "L" markers become links.
  std::vector<std::string> lines = {cp("abc</L:15:3/>Закон<//> def"), cp("</L:7:2/>до конца строки"), "<//x",
                                    cp("</L:9:1/><//>пусто")};
  std::vector<TDocLink> links;
  std::vector<TDocBookmark> labels;
  for (int i = 0; i < 4; ++i)
    DocumentModel::ScanMarkers(lines[static_cast<size_t>(i)], i, DocumentModel::ReferenceView(), links, labels);
  EXPECT_EQ(utf8Lines(lines), (std::vector<std::string>{"abcЗакон def", "до конца строки", "<//x", "пусто"}));
  EXPECT_TRUE(labels.empty());
  ASSERT_EQ(links.size(), 3u);
  const int32_t expected[3][5] = {{0, 2, 6, 15, 3}, {1, -1, 13, 7, 2}, {3, -1, -2, 9, 1}};
  for (int k = 0; k < 3; ++k) {
    const TDocLink& l = links[static_cast<size_t>(k)];
    EXPECT_EQ(
        (std::array<int32_t, 5>{l.Line, l.StartPos, l.EndPos, l.TargetDocId, l.TargetLine}),
        (std::array<int32_t, 5>{expected[k][0], expected[k][1], expected[k][2], expected[k][3], expected[k][4]}))
        << k;
  }
}

TEST_F(ViewerTest, LinkedDocumentShowsTheOtherTextUnderTheAskedId) {
  std::vector<std::string> events;
  model.OnDocLoad = [&](DocumentModel&, int32_t prevId, int32_t prevLine, int32_t id, const std::string& tab,
                        const std::string& name, const std::string&, TDateTime) {
    events.push_back(std::to_string(prevId) + "/" + std::to_string(prevLine) + "/" + std::to_string(id) + "/" +
                     cp1251ToUtf8(tab) + "/" + std::to_string(name.size()));
  };
  model.OnDocUpdate = [&](DocumentModel&, int32_t id) { events.push_back("update " + std::to_string(id)); };

  ASSERT_TRUE(model.OpenDocument(16, true, DocumentModel::TextView()));
  EXPECT_EQ(model.CurrentDocId(), 16);
  EXPECT_EQ(utf8Lines(model.Lines()), (std::vector<std::string>{"Цель"}));
  EXPECT_EQ(model.DocName(), std::string(80, 'A'));  // exactly 80 characters stay whole
  ASSERT_EQ(model.Links().size(), 1u);               // the links of the asked-for id
  EXPECT_EQ(model.Links()[0].TargetDocId, 10);

  // Without a screen there are no whole rows: a jump past the end puts the one line on top
  // of two empty rows.
  ASSERT_TRUE(model.GotoLine(0, "", false, 5));
  ASSERT_EQ(model.TopLine() + model.CursorRow(), 2);
  ASSERT_TRUE(model.OpenDocument(16, false, ""));
  EXPECT_EQ(model.TopLine(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"0/0/16/Текст/80", "update 16", "16/2/0//0", "update 16"}));

  // An unknown document changes nothing.
  EXPECT_FALSE(model.OpenDocument(99, true, ""));
  EXPECT_EQ(model.CurrentDocId(), 16);
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(ViewerTest, DamagedMarkerShowsTheBoxAndStillOpens) {
  // Document 17's title carries a link marker with a non-numeric target; the reference list
  // of document 15 quotes that title as a link, so scanning it fails.
  Messages messages;
  model.SetNotices(&messages);
  ASSERT_TRUE(model.OpenDocument(15, true, DocumentModel::ReferenceView()));
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(
      messages.texts[0].rfind("Документ не может быть открыт из-за повреждения в базе данных!\r\n"
                              "Рекомендуется установить последнюю версию базы данных документов с CD-ROM.\r\n\r\n"
                              "Сообщение об ошибке: ",
                              0),
      0u)
      << messages.texts[0];
  EXPECT_EQ(model.CurrentDocId(), 15);
  EXPECT_EQ(model.CurrentTab(), DocumentModel::ReferenceView());
}

TEST_F(ViewerTest, MissingTextEntryReachesTheCaller) {
  EXPECT_THROW(model.OpenDocument(18, true, DocumentModel::TextView()), std::exception);
  std::vector<std::string> lines;
  EXPECT_THROW(model.GetDocumentText(18, lines), std::exception);
  EXPECT_EQ(model.Db().HT.indexName(), "IDX_DOC_CODE");
}

TEST_F(ViewerTest, PlainTextKeepsAnchorsAndRestoresTheFilter) {
  model.Db().HT.setFilter("HTDocId>12");
  model.Db().HT.setIndex("");
  std::vector<std::string> lines = {"stale"};
  model.GetDocumentText(10, lines);
  EXPECT_EQ(utf8Lines(lines), (std::vector<std::string>{"Первая строка", "abcЗакон def", "Статья 1", "xскрытоz",
                                                        "до конца", "а </b", "коротко "}));
  EXPECT_TRUE(model.Db().HT.filtered());
  EXPECT_EQ(model.Db().HT.indexName(), "IDX_DOC_CODE");
  model.GetDocumentText(99, lines);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(StripMarkup("a<//b>c</x:y/>d<//>"), "acd");  // "<//" goes even without a marker
}

TEST(Justify, GapSequenceOfTheCard) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::string w59(59, 'a');  // two words of 69 - 10 characters
  const Case cases[] = {
      {std::string(29, 'a') + " " + std::string(29, 'b'),
       std::string(29, 'a') + "   " + std::string(29, 'b')},  // one gap gets 2 of 10 extra
      {std::string(19, 'a') + " " + std::string(19, 'b') + " " + std::string(19, 'c'),
       std::string(19, 'a') + std::string(6, ' ') + std::string(19, 'b') + std::string(6, ' ') +
           std::string(19, 'c')},  // 2,1,2,1...: five extra spaces in each gap
      {"one", "one"},
  };
  for (const Case& c : cases) EXPECT_EQ(DocumentModel::JustifyLine(c.line), c.expected) << c.line;

  std::vector<std::string> out;
  DocumentModel::WrapText("  " + std::string(80, 'x') + "  short  ", out, false, 0);
  EXPECT_EQ(out, (std::vector<std::string>{std::string(80, 'x'), "short"}));
  out.clear();
  DocumentModel::WrapText("ab cd", out, true, 42);
  EXPECT_EQ(out, (std::vector<std::string>{"   </L:42:0/>ab cd<//>"}));
}

TEST_F(ViewerTest, CardListsTheHeaderByLabel) {
  Doc d{.id = 30,
        .title = "Приказ об утверждении",
        .date = "01.02.2005",
        .owner = "ГТК России",
        .type = "ПРИКАЗ",
        .upNum = "000024",
        .upDate = "03.04.2006",
        .orderNum = "123",
        .themes = "Экспорт/Импорт//Транзит",
        .status = "0",
        .body = {"Тело"}};
  std::vector<std::string> lines = lex::SplitLines(lextest::docText(d));
  DocumentModel::BuildCard(lines);
  EXPECT_EQ(utf8Lines(lines), (std::vector<std::string>{
                                  "", "    Тематика: Экспорт", "            - Импорт", "            - Транзит", "",
                                  "   Название: Приказ об утверждении", "   Номер приказа: 123 Дата: 01.02.2005",
                                  "", "   Принявший орган: ГТК России", "", "   Тип Документа: ПРИКАЗ", "",
                                  "   Номер обновления: 000024", "", "   Дата обновления: 03.04.2006", "",
                                  "   Документ активный."}));
  // A short line with no label before it is shown as a plain item.
  lines = {"x", ""};
  DocumentModel::BuildCard(lines);
  EXPECT_EQ(utf8Lines(lines), (std::vector<std::string>{"", "   - x"}));
  lines = {"</I:1/>", "</C:/>"};
  DocumentModel::BuildCard(lines);
  EXPECT_EQ(utf8Lines(lines), (std::vector<std::string>{"Справка отсутствует"}));
}

TEST_F(ViewerTest, ReferenceListNamesBothDirectionsOnce) {
  writeLinks(dir.path() / "vltdlex.ldx",
             {{15, 0, 0, 1, 10, 0}, {15, 1, 0, 1, 10, 4}, {10, 0, 0, 1, 15, 0}, {16, 0, 0, 1, 15, 0}});
  ASSERT_TRUE(model.OpenDocument(15, true, DocumentModel::ReferenceView()));
  const std::vector<std::string> lines = utf8Lines(model.Lines());
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[2], "        ДАННЫЙ ДОКУМЕНТ ССЫЛАЕТСЯ НА:");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "        НА ДАННЫЙ ДОКУМЕНТ ССЫЛАЮТСЯ:"), 1);
  std::vector<int32_t> targets;
  for (const TDocLink& l : model.Links()) targets.push_back(l.TargetDocId);
  // 10 once per section (its long title wraps onto a second link line), 16 once.
  EXPECT_EQ(targets, (std::vector<int32_t>{10, 10, 10, 10, 16}));
  EXPECT_EQ(model.Links()[0].StartPos, 2);  // after the three spaces
}

TEST_F(ViewerTest, UnreadableLinkIndexStillOpensTheDocumentWithoutLinks) {
  lextest::writeText(dir.path() / "vltdlex.ldx", "TPF0 broken");
  Messages messages;
  model.SetNotices(&messages);
  ASSERT_TRUE(model.OpenDocument(10, true, DocumentModel::TextView()));
  EXPECT_FALSE(model.Lines().empty());
  EXPECT_TRUE(model.Links().empty());
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0].rfind("Не удается открыть файл vltdlex.ldx", 0), 0u);
  // The next document tries the index again.
  writeLinks(dir.path() / "vltdlex.ldx", {{10, 1, 2, 6, 15, 3}});
  ASSERT_TRUE(model.OpenDocument(10, true, DocumentModel::TextView()));
  EXPECT_EQ(model.Links().size(), 1u);
  EXPECT_EQ(messages.texts.size(), 1u);
  // Building views from the index leaves the table where it was.
  data.LDX.setIndex("IDX_1");
  data.LDX.first();
  ASSERT_TRUE(model.OpenDocument(15, true, DocumentModel::ReferenceView()));
  ASSERT_TRUE(model.OpenDocument(10, true, DocumentModel::TextView()));
  EXPECT_EQ(data.LDX.indexName(), "IDX_1");
  EXPECT_EQ(data.LDX.asInteger("HostDocId"), 10);
}

// The text view cuts its text and drops the markup in one pass over the whole text, a block
// of 64 bytes at a time; what it shows must be what SplitLines and ScanMarkers give line by
// line. The bodies put every kind of line end, and markup and lone "<" on both sides of the
// blocks' edges and at the very end of the text.
TEST(TextViewCuts, OnePassAgreesWithSplittingAndScanningEachLine) {
  std::vector<std::string> bodies = {"",
                                     "a",
                                     "a\r\n",
                                     "a\rb\nc\r\n\r\nd\n\r",
                                     "\n\n\r\r\n\r",
                                     "x</B:one/><//>y\r\n</B:two/>",
                                     "<",
                                     "a<",
                                     "</",
                                     "a</B:",
                                     "<a/> b < c <</B:x/>t<//>",
                                     "a</L:5:1/>link<//>b</X:y/>hidden<//>z\r\n</B:",
                                     "</B:a/></B:b/>x<//>",
                                     "a<//b<//"};
  for (size_t pad = 0; pad < 70; ++pad) {
    bodies.push_back(std::string(pad, 'p') + "</B:p" + std::to_string(pad) + "/>text<//>\r\nnext");
    bodies.push_back(std::string(pad, 'q') + "\r\n" + std::string(pad, 'q') + "<" + "\n/</B:q/>");
  }
  std::mt19937 random(7);
  const std::string alphabet = "ab <>/:BLX1\r\n";
  for (int k = 0; k < 200; ++k) {
    std::string body(random() % 300, ' ');
    for (char& c : body) c = alphabet[random() % alphabet.size()];
    bodies.push_back(body);
  }

  lextest::TempDir dir;
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::string> texts;
  for (size_t k = 0; k < bodies.size(); ++k) {
    const int id = 100 + static_cast<int>(k);
    texts.push_back(lextest::docText(Doc{.id = id}) + bodies[k]);
    entries.emplace_back(lextest::entryName(id), texts.back());
  }
  lex::fixture::writeZip(dir.path() / "DOC001.CDA", entries);
  DataModule data;
  DocumentModel model(data);
  model.Db().DatabasePath = dir.path();
  LoadDatabase(model.Db());

  for (size_t k = 0; k < bodies.size(); ++k) {
    std::vector<std::string> lines = SplitLines(texts[k]);
    lines.erase(lines.begin(), lines.begin() + 14);
    std::vector<TDocLink> links;
    std::vector<TDocBookmark> labels;
    for (size_t line = 0; line < lines.size(); ++line)
      DocumentModel::ScanMarkers(lines[line], static_cast<int>(line), DocumentModel::TextView(), links, labels);

    ASSERT_TRUE(model.OpenDocument(100 + static_cast<int>(k), true, DocumentModel::TextView()));
    const std::string what = testing::PrintToString(bodies[k]);
    EXPECT_EQ(model.Lines(), lines) << what;
    ASSERT_EQ(model.LineCount(), lines.size()) << what;
    for (size_t line = 0; line < lines.size(); ++line) EXPECT_EQ(model.Line(line), lines[line]) << what;
    ASSERT_EQ(model.Labels().size(), labels.size()) << what;
    for (size_t b = 0; b < labels.size(); ++b) {
      EXPECT_EQ(model.Labels()[b].Name, labels[b].Name) << what;
      EXPECT_EQ(model.Labels()[b].Line, labels[b].Line) << what;
    }
    EXPECT_TRUE(model.Links().empty()) << what;  // none in the index, and none from the body
  }
}

TEST(TextViewCuts, TextShorterThanTheHeaderReachesTheCallerWithEveryLineShown) {
  lextest::TempDir dir;
  lextest::writeArchive(dir.path() / "DOC001.CDA", {Doc{.id = 5, .body = {"b"}}});
  DataModule data;
  DocumentModel model(data);
  model.Db().DatabasePath = dir.path();
  LoadDatabase(model.Db());
  // The archive's text loses its last header lines after the headers were read.
  model.Db().Unzip().close();
  const std::string text = "</I:5/>\r\nzwei</B:x/>y<//>\rdrei";
  lex::fixture::writeZip(dir.path() / "DOC001.CDA", {{lextest::entryName(5), text}});
  EXPECT_THROW(model.OpenDocument(5, true, DocumentModel::TextView()), DocumentError);
  EXPECT_EQ(model.Lines(), SplitLines(text));
  EXPECT_TRUE(model.Labels().empty());
}

}  // namespace
