// The header row look-up the windows, the host's check and the results list share: rows
// with the unusual values real deliveries carry, loaded the way the module loads them.
#include <gtest/gtest.h>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/documentheader.h"
#include "database/progress.h"
#include "database/reporting.h"
#include "database/tablefields.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "support/dbfixture.h"
#include "support/testutil.h"

namespace {

using namespace lex;
using lextest::Doc;

std::string utf8(const std::optional<std::string>& text) { return text ? cp1251ToUtf8(*text) : "<none>"; }

class DocumentHeadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lextest::writeText(dir / "data.ini", utf8ToCp1251("[docs]\r\nПРИКАЗ=1\r\n[Themes]\r\nТаможня=7\r\n"));
    lextest::writeArchive(dir / "DOC001.CDA", {plain, odd});
    db.DatabasePath = dir.path();
    NullDbProgress none;
    ASSERT_EQ(LoadDatabase(db, none), "");
    ASSERT_TRUE(db.Loaded());
  }

  // A number of exactly the field's 20 characters.
  const std::string number20 = "01-14/АБВГДЕЖЗИКЛМНО";
  const Doc plain{.id = 5, .title = "Приказ о товарах", .date = "01.02.2005", .owner = "ГТК России",
                  .type = "ПРИКАЗ", .attach = "2", .upNum = "000123", .upDate = "05.06.2006", .orderNum = "100"};
  // Blank title, date and owner lines, the long number, not in force.
  const Doc odd{.id = 9, .title = "", .date = "", .owner = "", .type = "ПРИКАЗ", .orderNum = number20, .status = "1"};

  lextest::TempDir dir;
  DataModule data;
  DocumentDatabase db{data};
};

TEST_F(DocumentHeadersTest, DecodesEveryFieldOfARow) {
  const std::optional<DocumentHeader> h = DocumentHeaders(db).Find(5);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->docId, 5);
  EXPECT_EQ(cp1251ToUtf8(h->title), "Приказ о товарах");
  ASSERT_TRUE(h->date);
  EXPECT_EQ(formatDate(*h->date), "01.02.2005");
  EXPECT_EQ(utf8(h->typeName), "ПРИКАЗ");
  EXPECT_EQ(utf8(h->ownerName), "ГТК России");
  EXPECT_EQ(h->number, "100");
  EXPECT_EQ(h->status, 0);
  EXPECT_EQ(h->attachments, 2);
  EXPECT_EQ(h->updateNumber, "000123");
  ASSERT_TRUE(h->updateDate);
  EXPECT_EQ(formatDate(*h->updateDate), "05.06.2006");
  EXPECT_EQ(h->fileName, "DOC001.CDA");
  EXPECT_EQ(h->linked, 0);
}

TEST_F(DocumentHeadersTest, BlankLinesReadAsEmptyNotAsMissing) {
  const std::optional<DocumentHeader> h = DocumentHeaders(db).Find(9);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->title, "");
  EXPECT_FALSE(h->date) << "a blank date line is no date, not 30.12.1899";
  // The blank owner line has an authority of its own, with an empty name.
  EXPECT_EQ(utf8(h->ownerName), "");
  EXPECT_EQ(cp1251ToUtf8(h->number), "01-14/АБВГДЕЖЗИКЛМНО") << "all 20 characters";
  EXPECT_EQ(h->status, 1);
  EXPECT_FALSE(h->updateDate);
}

TEST_F(DocumentHeadersTest, CodesTheLookupsLackHaveNoName) {
  ASSERT_TRUE(db.HT.findKey({Value{9}}));
  db.HT.edit();
  db.HT.setValue(HTDocType, Value{int32_t{777}});
  db.HT.setValue(HTOwner, Value{});  // null: read as code 0, which OT does not hold either
  db.HT.post();
  const std::optional<DocumentHeader> h = DocumentHeaders(db).Find(9);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->typeCode, 777);
  EXPECT_EQ(h->typeName, std::nullopt);
  EXPECT_EQ(h->ownerCode, 0);
  EXPECT_EQ(h->ownerName, std::nullopt);
}

TEST_F(DocumentHeadersTest, UnknownDocumentsAndClosedTablesFindNothing) {
  const DocumentHeaders headers(db);
  EXPECT_FALSE(headers.Find(6));
  EXPECT_FALSE(headers.EntryDate(6));
  EXPECT_TRUE(headers.Themes(6).empty());
  db.Unload();
  EXPECT_FALSE(db.Loaded());
  EXPECT_FALSE(db.HeadersLoaded);
  EXPECT_FALSE(headers.Find(5));
  EXPECT_FALSE(headers.EntryDate(5));
  EXPECT_TRUE(headers.Themes(5).empty());
}

// FIT has no index: the first row of a document in load order is its entry date; a document
// without a row has none.
TEST_F(DocumentHeadersTest, EntryDateIsTheFirstFitRowAndMayBeMissing) {
  db.FIT.emptyTable();
  const TDateTime first = encodeDate(2007, 3, 4), later = encodeDate(2001, 1, 1);
  db.FIT.appendRecord({Value{int32_t{5}}, Value{first}});
  db.FIT.appendRecord({Value{int32_t{9}}, Value{}});
  db.FIT.appendRecord({Value{int32_t{5}}, Value{later}});
  const DocumentHeaders headers(db);
  EXPECT_EQ(headers.EntryDate(5), first);
  EXPECT_EQ(headers.EntryDate(9), std::nullopt) << "a row without a date";
  db.FIT.emptyTable();
  EXPECT_EQ(headers.EntryDate(5), std::nullopt) << "no row at all";
}

// The themes come in the order of the theme codes, not of the rows; a code without a name in
// FQTS is left out.
TEST_F(DocumentHeadersTest, ThemesComeInThemeCodeOrder) {
  db.FQTS.appendRecord({Value{int32_t{3}}, Value{utf8ToCp1251("Таможня")}});
  db.FQTS.appendRecord({Value{int32_t{1}}, Value{utf8ToCp1251("Экспорт")}});
  db.FQT.appendRecord({Value{int32_t{5}}, Value{int32_t{3}}});
  db.FQT.appendRecord({Value{int32_t{9}}, Value{int32_t{99}}});
  db.FQT.appendRecord({Value{int32_t{5}}, Value{int32_t{1}}});
  std::vector<std::string> names;
  for (const std::string& theme : DocumentHeaders(db).Themes(5)) names.push_back(cp1251ToUtf8(theme));
  EXPECT_EQ(names, (std::vector<std::string>{"Экспорт", "Таможня"}));
  EXPECT_TRUE(DocumentHeaders(db).Themes(9).empty());
}

}  // namespace
