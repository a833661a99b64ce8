// Search execution over a small hand-made folder: every group alone and in combination, the
// header condition as written out, values that try to change the condition, malformed values.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "database/tablefields.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "search/core/execute.h"
#include "support/dbfixture.h"
#include "support/testutil.h"

namespace {

using namespace lex;
using lextest::Doc;
namespace fs = std::filesystem;

// Six documents with distinct dates (so the newest-first order is fixed), three kinds, three
// authorities, two themes and every status.
std::vector<Doc> documents() {
  // Ids ascend with the dates, so the newest-first result order is the ids in descending order.
  // The query table shows documents 3 and 4 (statuses 2 and 4) only when ShowOldDocs is set, while
  // statuses 0 and 1 always appear; that is why most expected lists are drawn from 6, 5, 2 and 1.
  return {
      Doc{.id = 1, .title = "Приказ об утверждении товарных знаков", .date = "01.02.2005", .owner = "ГТК России",
          .type = "ПРИКАЗ", .upNum = "000101", .upDate = "01.03.2005", .orderNum = "12/05", .themes = "Налоги",
          .status = "0", .body = {"Товар ввозится через таможню."}},
      Doc{.id = 2, .title = "Приказ о товаре", .date = "03.02.2005", .owner = "Минфин России", .type = "ПРИКАЗ",
          .upNum = "000102", .upDate = "02.03.2005", .orderNum = "112-р", .themes = "Налоги/Таможня", .status = "1",
          .body = {"Таможенная стоимость товара."}},
      Doc{.id = 3, .title = "Письмо о таможне", .date = "05.02.2005", .owner = "ГТК России", .type = "ПИСЬМО",
          .upNum = "000103", .upDate = "03.03.2005", .orderNum = "45", .themes = "Таможня", .status = "2",
          .body = {"Таможня сообщает."}},
      Doc{.id = 4, .title = "Закон о товарах", .date = "07.02.2005", .owner = "Госдума", .type = "ЗАКОН",
          .upNum = "000104", .upDate = "04.03.2005", .orderNum = "7-ФЗ", .status = "4", .body = {"Товары и услуги."}},
      Doc{.id = 5, .title = "Приказ о порядке", .date = "09.02.2005", .owner = "Минфин России", .type = "ПРИКАЗ",
          .upNum = "000105", .upDate = "05.03.2005", .orderNum = "12", .themes = "Таможня", .status = "0",
          .body = {"Порядок таможенного оформления."}},
      Doc{.id = 6, .title = "Письмо о товарной номенклатуре", .date = "11.02.2005", .owner = "Госдума",
          .type = "ПИСЬМО", .upNum = "000110", .upDate = "06.03.2005", .orderNum = "600", .themes = "Налоги",
          .status = "0", .body = {"Номенклатура услуг."}},
  };
}

// The test writes its queries in UTF-8; the core takes Windows-1251, as the form gives it.
QueryRecord cp1251Query(QueryRecord q) {
  // Every text slot is converted, empty ones included. Because q is taken by value, the caller's
  // record stays in UTF-8, so a test can run the same record twice without converting it a second
  // time.
  for (TDateCriterion* d : {&q.DocDate, &q.UpdDate, &q.RecvDate})
    for (std::string* s : {&d->Exact, &d->From, &d->Before, &d->After, &d->To}) *s = cp(*s);
  for (std::string* s : {&q.UpNumExact, &q.UpNumFrom, &q.UpNumTo}) *s = cp(*s);
  for (auto* list : {&q.Numbers, &q.TextWords, &q.TitleWords})
    for (std::string& s : *list) s = cp(s);
  return q;
}

// The fixture builds and loads a temporary database folder. Members initialise in declaration
// order, so data exists before db is built on it. srt and state outlive single runs: state carries
// ShowOldDocs and HighlightWords from one search to the next.
struct Folder {
  lextest::TempDir dir;
  DataModule data;
  DocumentDatabase db{data};
  std::unique_ptr<MemTable> srt = NewResultTable();
  SearchState state;

  Folder() {
    // Kind flags are positions 1, 2 and 3 for ПРИКАЗ, ПИСЬМО and ЗАКОН, and theme 1 is Налоги
    // while theme.ini gives Таможня theme 2. So flags({1, 3}) selects documents 1, 2, 5 and 4, and
    // theme 1 holds documents 1, 2 and 6.
    lextest::writeText(dir / "data.ini", utf8ToCp1251("[docs]\r\nПРИКАЗ=1\r\nПИСЬМО=2\r\nЗАКОН=3\r\n"
                                                      "[Themes]\r\nНалоги=1\r\n"));
    lextest::writeText(dir / "themes/theme.ini", utf8ToCp1251("Таможня=2\r\n"));
    lextest::writeArchive(dir / "DOC001.CDA", documents());
    db.DatabasePath = dir.path();
    // An empty message means the load succeeded; a failure is recorded and the test still runs on.
    const std::string failure = LoadDatabase(db);
    EXPECT_EQ(failure, "");
  }

  // Authority codes are assigned by the load, so tests look them up by name instead of fixing
  // them. On a miss it records a failure and returns 0, the value the authority cases put in
  // unused slots.
  int32_t owner(const char* name) {
    for (db.OT.first(); !db.OT.eof(); db.OT.next())
      if (db.OT.asString(OTName) == cp(name)) return db.OT.asInteger(OTCode);
    ADD_FAILURE() << "no authority " << name;
    return 0;
  }

  // The found ids in the result table's order.
  std::vector<int32_t> run(const QueryRecord& q, TDateTime today = encodeDate(2005, 2, 15)) {
    // The count ExecuteSearch returns must equal the rows left in the result table. The fixed
    // default date of 15.02.2005 keeps the last-N-days cases stable.
    NullSearchProgress progress;
    const int32_t n = ExecuteSearch(db, *srt, cp1251Query(q), state, progress, today);
    std::vector<int32_t> ids;
    for (srt->first(); !srt->eof(); srt->next()) ids.push_back(srt->asInteger(0));
    EXPECT_EQ(n, static_cast<int32_t>(ids.size()));
    return ids;
  }
};

using Ids = std::vector<int32_t>;

// Builds an 80-character string of '0' with '1' at each 1-based position; flags({1, 3}) is "101"
// followed by 77 zeros. Positions must lie in 1..80.
std::string flags(std::initializer_list<int> numbers) {
  std::string f(80, '0');
  for (int n : numbers) f[n - 1] = '1';
  return f;
}

TDateCriterion date(int mode, const char* a = "", const char* b = "") {
  TDateCriterion c;
  c.On = true;
  c.Mode = mode;
  // Modes 1 to 4 fill exact, period, before and after; mode 0 (any date) and mode 5 (the last
  // days, chosen by Last) take no text. As the query table shows, before 03.02.2005 still finds
  // document 2, dated that day, and after 09.02.2005 still finds document 5.
  switch (mode) {
    case 1:
      c.Exact = a;
      break;
    case 2:
      c.From = a;
      c.To = b;
      break;
    case 3:
      c.Before = a;
      break;
    case 4:
      c.After = a;
      break;
    default:
      break;
  }
  return c;
}

TEST(ExecuteSearch, QueryTable) {
  Folder f;
  const int32_t gtk = f.owner("ГТК России"), minfin = f.owner("Минфин России");
  struct Case {
    const char* name;
    std::function<void(QueryRecord&)> fill;
    Ids expected;
    bool showOld = false;
  };
  const std::vector<Case> cases = {
      {"no group", [](QueryRecord&) {}, {6, 5, 2, 1}},
      {"no group, old documents shown", [](QueryRecord&) {}, {6, 5, 4, 3, 2, 1}, true},
      {"title words",
       [](QueryRecord& q) {
         q.TitleOn = true;
         q.TitleWords = {"приказ", "товар"};
       },
       {2, 1}},
      {"title words with a two-letter word",
       [](QueryRecord& q) {
         q.TitleOn = true;
         // The two-letter word and the empty slot leave the result as "приказ" and "товар" alone
         // give it.
         q.TitleWords = {"приказ", "об", "", "товар"};
       },
       {2, 1}},
      {"title word, old documents shown",
       [](QueryRecord& q) {
         q.TitleOn = true;
         q.TitleWords = {"товар"};
       },
       {6, 4, 2, 1},
       true},
      {"title group in ИЛИ mode searches nothing",
       [](QueryRecord& q) {
         q.TitleOn = true;
         // Mode 2 leaves the title group out of the search, so the result is that of an empty
         // query.
         q.TitleMode = 2;
         q.TitleWords = {"закон"};
       },
       {6, 5, 2, 1}},
      {"text word by prefix",
       [](QueryRecord& q) {
         q.TextOn = true;
         // Words match by prefix and regardless of case: "ТАМОЖ" meets "таможню", "Таможенная" and
         // "таможенного" in documents 1, 2 and 5. Document 3's "Таможня" is hidden by its status.
         q.TextWords = {"", "ТАМОЖ"};
       },
       {5, 2, 1}},
      {"text and title words together",
       [](QueryRecord& q) {
         q.TextOn = true;
         // Document 1's "таможню" does not begin with "таможен", so only documents 2 and 5 meet
         // both groups.
         q.TextWords = {"таможен"};
         q.TitleOn = true;
         q.TitleWords = {"приказ"};
       },
       {5, 2}},
      {"kinds included",
       [](QueryRecord& q) {
         q.KindOn = true;
         q.KindFlags = flags({1, 3});
       },
       {5, 4, 2, 1},
       true},
      {"kinds excluded",
       [](QueryRecord& q) {
         q.KindOn = true;
         // Excluding kind 1 leaves documents 3, 4 and 6, and of these only 6 has a status that is
         // shown.
         q.KindInclude = false;
         q.KindFlags = flags({1});
       },
       {6}},
      {"themes ИЛИ",
       [](QueryRecord& q) {
         q.ThemeOn = true;
         // In the default mode the themes are joined: Налоги {1, 2, 6} with Таможня {2, 3, 5},
         // minus the hidden 3. In mode 1 only document 2 is in both.
         q.ThemeFlags = flags({1, 2});
       },
       {6, 5, 2, 1}},
      {"themes И",
       [](QueryRecord& q) {
         q.ThemeOn = true;
         q.ThemeMode = 1;
         q.ThemeFlags = flags({1, 2});
       },
       {2}},
      {"theme with a kind",
       [](QueryRecord& q) {
         q.ThemeOn = true;
         q.ThemeFlags = flags({1});
         q.KindOn = true;
         q.KindFlags = flags({2});
       },
       {6}},
      {"authority ИЛИ",
       [&](QueryRecord& q) {
         q.OwnerOn = true;
         // The zeros are skipped. ShowOldDocs lets document 3 of ГТК России through.
         q.OwnerCodes = {0, gtk, 0, minfin, 0};
       },
       {5, 3, 2, 1},
       true},
      {"authority КРОМЕ",
       [&](QueryRecord& q) {
         q.OwnerOn = true;
         q.OwnerAny = false;
         q.OwnerCodes = {gtk, minfin, 0, 0, 0};
       },
       {6}},
      {"exact number",
       [](QueryRecord& q) {
         q.NumberOn = true;
         // An exact number must match in full: "12" finds neither "12/05" nor "112-р".
         q.Numbers = {"12"};
       },
       {5}},
      {"exact number, lower case typed",
       [](QueryRecord& q) {
         q.NumberOn = true;
         q.Numbers = {"", "112-Р"};
       },
       {2}},
      {"exact numbers КРОМЕ",
       [](QueryRecord& q) {
         q.NumberOn = true;
         q.NumberAny = false;
         q.Numbers = {"12", "600"};
       },
       {2, 1}},
      {"approximate number",
       [](QueryRecord& q) {
         q.NumberOn = true;
         // An approximate number matches anywhere inside the stored one: "12/05", "112-р" and
         // "12".
         q.NumberExact = false;
         q.Numbers = {"12"};
       },
       {5, 2, 1}},
      {"approximate number КРОМЕ",
       [](QueryRecord& q) {
         q.NumberOn = true;
         q.NumberExact = false;
         q.NumberAny = false;
         // Each shown document contains "12" or "60" (in "600"), so КРОМЕ leaves none.
         q.Numbers = {"", "12", "", "", "60"};
       },
       {}},
      {"document date exact", [](QueryRecord& q) { q.DocDate = date(1, "03.02.2005"); }, {2}},
      {"document date period", [](QueryRecord& q) { q.DocDate = date(2, "01.02.2005", "05.02.2005"); }, {2, 1}},
      {"document date before", [](QueryRecord& q) { q.DocDate = date(3, "03.02.2005"); }, {2, 1}},
      {"document date after", [](QueryRecord& q) { q.DocDate = date(4, "09.02.2005"); }, {6, 5}},
      {"document date within 7 days of 15.02.2005",
       [](QueryRecord& q) {
         // Last 0 reaches back seven days from 15.02.2005 to 08.02.2005, which takes in 09.02 and
         // 11.02, that is documents 5 and 6.
         q.DocDate = date(5);
         q.DocDate.Last = 0;
       },
       {6, 5}},
      {"document date within 15 days",
       [](QueryRecord& q) {
         // Fifteen days back is 31.01.2005, which covers every dated document that is shown.
         q.DocDate = date(5);
         q.DocDate.Last = 1;
       },
       {6, 5, 2, 1}},
      {"document date any", [](QueryRecord& q) { q.DocDate = date(0, "garbage"); }, {6, 5, 2, 1}},
      {"update date period", [](QueryRecord& q) { q.UpdDate = date(2, "02.03.2005", "05.03.2005"); }, {5, 2}},
      {"update number without leading zeros",
       [](QueryRecord& q) {
         q.UpNumOn = true;
         // Update numbers compare as numbers, so "102" matches the stored "000102".
         q.UpNumExact = "102";
       },
       {2}},
      {"update number range",
       [](QueryRecord& q) {
         q.UpNumOn = true;
         q.UpNumMode = 2;
         q.UpNumFrom = "000101";
         q.UpNumTo = "105";
       },
       {5, 2, 1}},
      {"update number group in mode 0",
       [](QueryRecord& q) {
         q.UpNumOn = true;
         // With mode 0 the group's text is ignored, even when it is not a number, and no error is
         // raised.
         q.UpNumMode = 0;
         q.UpNumExact = "not a number";
       },
       {6, 5, 2, 1}},
      {"filter and counted criteria together",
       [&](QueryRecord& q) {
         // Минфин России gives documents 2 and 5, both are приказы, and only 5 is dated after
         // 05.02.2005.
         q.OwnerOn = true;
         q.OwnerCodes = {minfin, 0, 0, 0, 0};
         q.TitleOn = true;
         q.TitleWords = {"приказ"};
         q.DocDate = date(4, "05.02.2005");
       },
       {5}},
  };
  // The same fixture serves every case, so ShowOldDocs is set anew before each run.
  for (const Case& c : cases) {
    QueryRecord q;
    c.fill(q);
    f.state.ShowOldDocs = c.showOld;
    EXPECT_EQ(f.run(q), c.expected) << c.name;
    // HT is left in id order without a filter.
    EXPECT_EQ(f.db.HT.indexName(), "IDX_DOC_CODE") << c.name;
    EXPECT_FALSE(f.db.HT.filtered()) << c.name;
  }
}

TEST(ExecuteSearch, HighlightWordsIsTheFirstTextWordAsTyped) {
  Folder f;
  f.state.HighlightWords = "old";
  QueryRecord q;
  q.TextOn = true;
  // No shown document has words starting with both "Товар" and "услуг": document 4 has them but is
  // hidden. The empty first slot is passed over when HighlightWords is chosen, and the case typed
  // is kept.
  q.TextWords = {"", "Товар", "услуг"};
  EXPECT_EQ(f.run(q), (Ids{}));
  EXPECT_EQ(f.state.HighlightWords, cp("Товар"));
  // A query without text words clears HighlightWords to an empty string.
  f.run(QueryRecord{});
  EXPECT_EQ(f.state.HighlightWords, "");
}

TEST(ExecuteSearch, ReceiptDatesCountEachDocumentOnce) {
  Folder f;
  const auto row = [](int32_t id, const char* d) { return std::vector<Value>{Value{id}, Value{strToDate(d)}}; };
  f.db.FIT.emptyTable();
  // Document 1 has two receipts in the period and must be counted once. The row for id 99 names no
  // document and yields no result.
  f.db.FIT.appendRecords({row(1, "10.01.2005"), row(1, "12.01.2005"), row(2, "11.01.2005"), row(5, "20.01.2005"),
                          row(6, "09.01.2005"), row(99, "10.01.2005")});
  QueryRecord q;
  q.RecvDate = date(2, "10.01.2005", "15.01.2005");
  // 10.01 to 15.01 takes in documents 1 and 2. Document 6 is on 09.01 and document 5 on 20.01, so
  // both fall outside.
  EXPECT_EQ(f.run(q), (Ids{2, 1}));
  // Combined with a word of the title, both must hold.
  q.TitleOn = true;
  q.TitleWords = {"товарн"};
  // "товарн" matches the titles of documents 1 and 6, but only 1 also has a receipt in the period.
  EXPECT_EQ(f.run(q), (Ids{1}));
  // "Any date" counts every document with a receipt row.
  q = QueryRecord{};
  q.RecvDate = date(0);
  EXPECT_EQ(f.run(q), (Ids{6, 5, 2, 1}));
  EXPECT_FALSE(f.db.FIT.filtered());
}

TEST(ExecuteSearch, ThemeFileEdgeCases) {
  Folder f;
  // A document listed twice in one theme still counts once for it: with theme 1 alone in И
  // mode it is found, and with themes 1 and 2 it must be in theme 2 as well.
  {
    // Records in a theme file are four bytes each. Id 5 is appended twice and then one record past
    // the highest id, which the search must pass over without failing.
    std::ofstream out(f.dir / "themes/1", std::ios::binary | std::ios::app);
    const char id5[4] = {5, 0, 0, 0};
    const char bogus[4] = {char(0xFF), char(0xFF), 0, 0};  // beyond the highest id
    out.write(id5, 4);
    out.write(id5, 4);
    out.write(bogus, 4);
  }
  QueryRecord q;
  q.ThemeOn = true;
  q.ThemeMode = 1;
  q.ThemeFlags = flags({1});
  EXPECT_EQ(f.run(q), (Ids{6, 5, 2, 1}));
  q.ThemeFlags = flags({1, 2});
  // Theme 2 holds documents 2, 3 and 5. Joined in И mode with theme 1 (now 1, 2, 5 and 6), and
  // with hidden document 3 left out, this gives 5 and 2.
  EXPECT_EQ(f.run(q), (Ids{5, 2}));
  // A missing theme file is created empty and matches nothing.
  q.ThemeFlags = flags({9});
  EXPECT_EQ(f.run(q), (Ids{}));
  EXPECT_TRUE(fs::exists(f.dir / "themes/9"));
  EXPECT_EQ(fs::file_size(f.dir / "themes/9"), 0u);
  // A flag string without a selection (the ticked themes have no file) selects nothing.
  q.ThemeFlags = "";
  EXPECT_EQ(f.run(q), (Ids{}));
}

TEST(HeaderFilter, DescribesTheConditionInTheFilterLanguage) {
  const TDateTime today = encodeDate(2005, 2, 15);
  struct Case {
    const char* name;
    std::function<void(QueryRecord&)> fill;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"nothing", [](QueryRecord&) {}, ""},
      {"authority КРОМЕ 3 and 5",
       [](QueryRecord& q) {
         q.OwnerOn = true;
         q.OwnerAny = false;
         q.OwnerCodes = {3, 0, 5, 0, 0};
       },
       "((HTOwner<3 OR HTOwner>3) AND (HTOwner<5 OR HTOwner>5))"},
      {"period and authorities",
       [](QueryRecord& q) {
         // The output below pads "1.1.2005" to "01.01.2005". The upper bound is written before the
         // lower one.
         q.DocDate = date(2, "1.1.2005", "31.12.2005");
         q.OwnerOn = true;
         q.OwnerCodes = {12, 40, 0, 0, 0};
       },
       "(HTDocDate<='31.12.2005' AND HTDocDate>='01.01.2005') AND (HTOwner=12 OR HTOwner=40)"},
      {"last 30 days, update numbers, numbers",
       [](QueryRecord& q) {
         q.UpdDate = date(5);
         q.UpdDate.Last = 2;
         q.UpNumOn = true;
         q.UpNumMode = 2;
         q.UpNumFrom = "000100";
         q.UpNumTo = "200";
         q.NumberOn = true;
         // The empty slot adds nothing. The apostrophe in "O'Neil" is doubled inside the quoted
         // value.
         q.Numbers = {"12-р", "", "O'Neil"};
       },
       "(HTUpDate>='16.01.2005') AND (HTUpNum>=000100 AND HTUpNum<=200) AND "
       // Numbers are compared as they read: Latin look-alikes become their Cyrillic capitals.
       "((HTOrderNum='12-Р') OR (HTOrderNum='О''NЕIL'))"},
      {"numbers КРОМЕ",
       [](QueryRecord& q) {
         q.NumberOn = true;
         q.NumberAny = false;
         q.Numbers = {"1", "2"};
       },
       "((HTOrderNum<>'1') AND (HTOrderNum<>'2'))"},
  };
  for (const Case& c : cases) {
    QueryRecord q;
    c.fill(q);
    // The query goes in as Windows-1251, and its description comes back to UTF-8 for the
    // comparison.
    EXPECT_EQ(cp1251ToUtf8(HeaderFilter::FromQuery(cp1251Query(q), today).describe()), c.expected) << c.name;
  }
}

// Values typed into the fields stay values: quotes, parentheses and OR typed into a number
// match only a document whose number is exactly that text.
TEST(ExecuteSearch, TypedValuesNeverChangeTheCondition) {
  Folder f;
  for (const char* typed : {"12' OR HTOrderNum<>'", "12') OR (HTOrderNum<>'x", "12 OR 1=1", "' OR ''='"}) {
    QueryRecord q;
    q.NumberOn = true;
    q.Numbers = {typed};
    // Each text is looked for as a whole number, which no document has.
    EXPECT_EQ(f.run(q), (Ids{})) << typed;
    q.NumberAny = false;  // КРОМЕ a number nobody has: every document
    EXPECT_EQ(f.run(q), (Ids{6, 5, 2, 1})) << typed;
  }
  // Update numbers and dates are refused when they are not what they claim to be.
  struct Bad {
    std::function<void(QueryRecord&)> fill;
    const char* field;
  };
  const std::vector<Bad> bad = {
      {[](QueryRecord& q) {
         q.UpNumOn = true;
         // A non-numeric update number is refused outright, not compared as text.
         q.UpNumExact = "1 OR 1=1";
       },
       "Номер обновления"},
      {[](QueryRecord& q) {
         q.UpNumOn = true;
         q.UpNumMode = 2;
         q.UpNumFrom = "1";
         q.UpNumTo = "9)";
       },
       "Номер обновления"},
      {[](QueryRecord& q) { q.DocDate = date(1, "01.02.2005') OR (HTDocDate<>'"); }, "Дата документа"},
      {[](QueryRecord& q) { q.UpdDate = date(2, "01.02.2005", "31.02.2005"); }, "Дата обновления"},
      {[](QueryRecord& q) { q.RecvDate = date(3, ""); }, "Дата поступления"},
  };
  for (const Bad& b : bad) {
    QueryRecord q;
    b.fill(q);
    // A single row with id 42 is put in the results beforehand. That lets the check below show
    // that a refused query left the earlier results as they were.
    f.srt->open();
    f.srt->emptyTable();
    f.srt->appendRecord({Value{int32_t{42}}, Value{}});
    NullSearchProgress progress;
    // The message thrown as a SearchError must name the field at fault, in Windows-1251 as the
    // core writes it.
    const std::string message = lextest::ThrownMessage<SearchError>([&] { ExecuteSearch(f.db, *f.srt, cp1251Query(q), f.state, progress); });
    EXPECT_NE(cp1251ToUtf8(message).find(b.field), std::string::npos) << cp1251ToUtf8(message);
    // Refused before anything changed: the last results are still there.
    EXPECT_EQ(f.srt->totalRecordCount(), 1);
  }
}

TEST(ExecuteSearch, WordGroupsReportProgress) {
  Folder f;
  struct Recorder : SearchProgress {
    std::vector<int> shown;
    int hidden = 0;
    void Show(std::string_view text, int position) override {
      EXPECT_EQ(cp1251ToUtf8(text), "Поиск документов по контексту");
      shown.push_back(position);
    }
    void Hide() override { ++hidden; }
  } progress;
  QueryRecord q;
  q.TitleOn = true;
  q.TitleWords = {"приказ"};
  q.TextOn = true;
  // Both word groups are on. The gauge is shown at seven positions in all, in order, and hidden
  // once per group.
  q.TextMode = 3;  // searches nothing, but still shows and hides the gauge
  ExecuteSearch(f.db, *f.srt, cp1251Query(q), f.state, progress);
  EXPECT_EQ(progress.shown, (std::vector<int>{0, 0, 20, 40, 60, 80, 100}));
  EXPECT_EQ(progress.hidden, 2);
}

}  // namespace

// The documents of the links come from the table's runs while the dictionary is this
// program's alone, and from the table itself when others may write it: both give the same
// answers.
TEST(ExecuteSearch, LinksReadThroughTheRunsOrTheTableAgree) {
  Folder f;
  const std::vector<std::vector<std::string>> queries = {{"ТОВ"}, {"ТАМОЖ"}, {"ТОВ", "ТАМ"}, {"ПОР"}, {"УСЛ"}};
  auto runAll = [&] {
    std::vector<Ids> out;
    for (const auto& words : queries) {
      QueryRecord q;
      q.TextOn = true;
      // TextWords has fixed slots, filled from the front; the longest query here uses two.
      for (size_t k = 0; k < words.size(); ++k) q.TextWords[k] = words[k];
      out.push_back(f.run(q));
    }
    return out;
  };
  DbfTable& links = f.db.Dictionary.TextLinks;
  // The first Refresh must choose the runs, or both passes would read the table and the comparison
  // would prove nothing.
  ASSERT_TRUE(f.db.Dictionary.TextOwners.Refresh(links, WTDOCCODE));
  const std::vector<Ids> fromRuns = runAll();
  EXPECT_EQ(fromRuns[0], (Ids{2, 1}));  // the texts only; 4 is no longer in force

  const fs::path file = links.path();
  // Reopening the links read-only, with the dictionary's index attached again, makes Refresh
  // decline the runs, so the second pass reads the table itself.
  links.close();
  links.open(file, {.readOnly = true});
  links.attachIndex(f.db.DatabaseFile("vltdwdl.cdx"));
  ASSERT_FALSE(f.db.Dictionary.TextOwners.Refresh(links, WTDOCCODE));
  EXPECT_EQ(runAll(), fromRuns);
}
