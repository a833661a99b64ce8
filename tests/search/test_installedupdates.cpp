// The list of installed updates without the form: numbers in ascending order with the gaps
// left out, rows without a usable number ignored, the dates of the first row of each number,
// and the update table that keeps the list between forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "database/tablefields.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/memtable.h"
#include "search/core/installedupdates.h"
#include "support/dbfixture.h"
#include "support/testutil.h"

namespace {

using namespace lex;
using lextest::Doc;

struct Folder {
  lextest::TempDir dir;
  DataModule data;
  DocumentDatabase db{data};

  explicit Folder(const std::vector<Doc>& docs) {
    lextest::writeText(dir / "data.ini", cp("[docs]\r\nПРИКАЗ=1\r\n"));
    lextest::writeArchive(dir / "DOC001.CDA", docs);
    db.DatabasePath = dir.path();
    EXPECT_EQ(LoadDatabase(db), "");
  }

  TDateTime entered(int32_t id) {
    EXPECT_TRUE(db.FIT.locate("FITDocCode", {Value{id}}));
    return db.FIT.asDateTime(FITDocDate);
  }
};

std::vector<std::string> numbers(const std::vector<InstalledUpdate>& updates) {
  std::vector<std::string> out;
  for (const InstalledUpdate& u : updates) out.push_back(u.number);
  return out;
}

TEST(InstalledUpdates, NumbersInOrderWithTheirDates) {
  Folder f({
      Doc{.id = 1, .upNum = "000012", .upDate = "12.12.2006"},
      Doc{.id = 2, .upNum = "000003", .upDate = "10.01.2006"},
      Doc{.id = 3, .upNum = "000003", .upDate = "11.01.2006"},  // a second document of update 3
      Doc{.id = 4},                                             // no update
      Doc{.id = 5, .upNum = "12a", .upDate = "01.01.2001"},     // not a number
      Doc{.id = 6, .upNum = "000010"},                          // no update date
  });
  std::vector<InstalledUpdate> updates;
  ListInstalledUpdates(f.db, updates);
  ASSERT_EQ(numbers(updates), (std::vector<std::string>{"000003", "000010", "000012"}));
  // Update 3: the date and entry of its first row in HT's order (by document id).
  EXPECT_EQ(formatDate(updates[0].updated), "10.01.2006");
  EXPECT_EQ(updates[0].received, f.entered(2));
  EXPECT_NE(updates[0].received, 0.0);
  EXPECT_EQ(updates[1].updated, 0.0);
  EXPECT_EQ(formatDate(updates[2].updated), "12.12.2006");

  // Appended after what the list held already.
  std::vector<InstalledUpdate> more = {{"999999", 0, 0}};
  ListInstalledUpdates(f.db, more);
  EXPECT_EQ(more.size(), 4u);
  EXPECT_EQ(more[1].number, "000003");
}

TEST(InstalledUpdates, NoneWithoutNumbers) {
  Folder f({Doc{.id = 1}, Doc{.id = 2, .upNum = "x"}});
  std::vector<InstalledUpdate> updates;
  ListInstalledUpdates(f.db, updates);
  EXPECT_TRUE(updates.empty());
}

TEST(InstalledUpdates, KeptInTheUpdateTable) {
  Folder f({Doc{.id = 1, .upNum = "000005", .upDate = "20.02.2006"}, Doc{.id = 2, .upNum = "000007"}});
  MemTable upl("UPL", {{"UpNum", FieldType::Text, 6}, {"UpDate", FieldType::DateTime}, {"RecDate", FieldType::DateTime}});
  std::vector<InstalledUpdate> updates;
  ListInstalledUpdates(f.db, updates);
  KeepInstalledUpdates(upl, updates);
  ASSERT_TRUE(upl.active());
  // Keeping again replaces what the table held.
  KeepInstalledUpdates(upl, updates);
  const std::vector<InstalledUpdate> kept = KeptInstalledUpdates(upl);
  ASSERT_EQ(numbers(kept), (std::vector<std::string>{"000005", "000007"}));
  EXPECT_EQ(kept[0].updated, updates[0].updated);
  EXPECT_EQ(kept[0].received, updates[0].received);
  EXPECT_EQ(kept[1].updated, 0.0);  // unknown stays unknown, not 30.12.1899
}

}  // namespace
