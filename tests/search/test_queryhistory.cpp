// The query history file without the form: a new file and its records as an independent
// reader sees them, a record read back whole, damaged and unwritable files with their
// messages, and finding a stored list text again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbf/dbftest.h"
#include "platform/cp1251.h"
#include "platform/messages.h"
#include "search/core/queryhistory.h"
#include "support/testutil.h"

namespace {

using namespace lex;
namespace fs = std::filesystem;

// The message boxes the history shows, as UTF-8.
struct Boxes {
  std::vector<std::string> texts;
  std::vector<MsgIcon> icons;
  MessageHandler previous;
  Boxes() {
    previous = setMessageHandler([this](std::string_view text, MsgIcon icon, MsgButtons) {
      texts.push_back(cp1251ToUtf8(text));
      icons.push_back(icon);
      return MsgResult::Ok;
    });
  }
  ~Boxes() { setMessageHandler(previous); }
};

// A record with every field set to something of its own.
HistoryRecord fullRecord() {
  HistoryRecord r;
  r.page = 7;
  r.title = {{cp("таможня"), "", "b", "", cp("ёлка")}, 2};
  r.text = {{"", cp("ввоз"), "", "", ""}, 3};
  r.docDate = {{encodeDate(2005, 2, 1), encodeDate(2004, 1, 31), std::nullopt, encodeDate(1999, 12, 31),
                encodeDate(2006, 4, 30)},
               3, 1};
  r.updDate = {{encodeDate(2007, 12, 31)}, 0, 5};
  r.recvDate = {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, encodeDate(2000, 2, 29)}, 2, 6};
  r.kinds.flags = "  1";  // trailing blanks are not stored
  r.themes = {"    1", 1};
  r.owners = {cp("ГТК России"), cp("Значение не выбрано"), "", "", cp("ФТС России")};
  r.ownerRadio = 2;
  r.attachment = 4;
  r.upNumExact = "000005";
  r.upNumFrom = "3";
  r.upNumTo = "12";
  r.upNumRadio = 1;
  r.numbers = {{"p-1", "", "", "", cp("01-14/ав")}, 2};
  r.numberExact = true;
  return r;
}

void expectSame(const HistoryRecord& a, const HistoryRecord& b) {
  EXPECT_EQ(a.page, b.page);
  for (auto [x, y] : {std::pair{&a.title, &b.title}, {&a.text, &b.text}, {&a.numbers, &b.numbers}}) {
    EXPECT_EQ(x->text, y->text);
    EXPECT_EQ(x->radio, y->radio);
  }
  for (auto [x, y] : {std::pair{&a.docDate, &b.docDate}, {&a.updDate, &b.updDate}, {&a.recvDate, &b.recvDate}}) {
    EXPECT_EQ(x->date, y->date);
    EXPECT_EQ(x->period, y->period);
    EXPECT_EQ(x->radio, y->radio);
  }
  EXPECT_EQ(a.kinds.flags, b.kinds.flags);
  EXPECT_EQ(a.themes.flags, b.themes.flags);
  EXPECT_EQ(a.themes.radio, b.themes.radio);
  EXPECT_EQ(a.owners, b.owners);
  EXPECT_EQ(a.ownerRadio, b.ownerRadio);
  EXPECT_EQ(a.attachment, b.attachment);
  EXPECT_EQ(a.upNumExact, b.upNumExact);
  EXPECT_EQ(a.upNumFrom, b.upNumFrom);
  EXPECT_EQ(a.upNumTo, b.upNumTo);
  EXPECT_EQ(a.upNumRadio, b.upNumRadio);
  EXPECT_EQ(a.numberExact, b.numberExact);
}

TEST(QueryHistory, NewFileTakesRecordsAnIndependentReaderReads) {
  lextest::TempDir dir;
  const fs::path path = dir / "vltdlex.scf";
  Boxes boxes;
  {
    QueryHistory history;
    EXPECT_FALSE(history.Open(path).has_value());
    EXPECT_TRUE(history.IsOpen());
    HistoryRecord first = fullRecord();
    first.numberExact = false;
    ASSERT_TRUE(history.Append(first));
    ASSERT_TRUE(history.Append(fullRecord()));
  }
  EXPECT_TRUE(boxes.texts.empty());

  const auto fields = dbftest::dbfreadFields(path);
  ASSERT_EQ(fields.size(), 69u);
  EXPECT_EQ(fields[0], "RCODE N 5 0");
  EXPECT_EQ(fields[16], "DP300 D 8 0");
  EXPECT_EQ(fields[43], "E800 C 255 0");
  const auto rows = dbftest::dbfreadRows(path, "cp866");
  ASSERT_EQ(rows.size(), 2u);
  const auto first = lextest::splitTabs(rows[0]), second = lextest::splitTabs(rows[1]);
  ASSERT_EQ(first.size(), 69u);
  EXPECT_EQ(first[0], "1");
  EXPECT_EQ(second[0], "2");
  EXPECT_EQ(first[1], "<null>");       // RDate: never written
  EXPECT_EQ(first[3], "7");            // PINDEX
  EXPECT_EQ(first[4], "таможня");      // E100, in code page 866 on disk
  EXPECT_EQ(first[9], "2");            // RB100
  EXPECT_EQ(first[16], "2005-02-01");  // DP300
  EXPECT_EQ(first[18], "<null>");      // DP302: no date
  EXPECT_EQ(first[20], "2006-04-30");  // DP311, the fifth date of the group
  EXPECT_EQ(first[23], "  1");         // CB400
  EXPECT_EQ(first[28], "1");           // RB400: always 1
  EXPECT_EQ(first[33], "ФТС России");  // CB504
  EXPECT_EQ(first[35], "4");           // RB600
  EXPECT_EQ(first[56], "000005");      // E1100
  EXPECT_EQ(first[59], "1");           // RB1100
  EXPECT_EQ(first[64], "01-14/ав");    // E114 as typed
  EXPECT_EQ(first[66], "<null>");      // CB110 stays blank while the number is not exact
  EXPECT_EQ(second[66], "1");
}

TEST(QueryHistory, LastRecordReadsBackWhole) {
  lextest::TempDir dir;
  const fs::path path = dir / "vltdlex.scf";
  HistoryRecord older = fullRecord();
  older.page = 0;
  {
    QueryHistory history;
    history.Open(path);
    ASSERT_TRUE(history.Append(older));
    ASSERT_TRUE(history.Append(fullRecord()));
  }
  QueryHistory history;
  const std::optional<HistoryRecord> last = history.Open(path);
  ASSERT_TRUE(last.has_value());
  expectSame(*last, fullRecord());
  EXPECT_EQ(last->ownerWidth, 80u);
  // The next record counts on from the file's last code.
  ASSERT_TRUE(history.Append(*last));
  EXPECT_EQ(lextest::splitTabs(dbftest::dbfreadRows(path, "cp866").back())[0], "3");
}

TEST(QueryHistory, DamagedOrUnwritableFiles) {
  const std::string damaged = "Файл истории запросов поврежден!\r\nПоля поисковой формы будут очищены!";
  const std::string cannotOpen = "Не удается открыть файл истории запросов.\r\n";
  const std::string cannotSave =
      "Не удается сохранить данные текущего запроса в файл истории запросов.\r\nСохранение не произведено. ";
  lextest::TempDir dir;
  const fs::path path = dir / "vltdlex.scf";

  // A file cut to a few bytes is replaced by an empty history, which then takes records.
  lextest::writeText(path, "\x03\x7f\x01");
  {
    Boxes boxes;
    QueryHistory history;
    EXPECT_FALSE(history.Open(path).has_value());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], damaged);
    EXPECT_EQ(boxes.icons[0], MsgIcon::Error);
    EXPECT_TRUE(history.IsOpen());
    EXPECT_EQ(dbftest::dbfreadFields(path).size(), 69u);
    EXPECT_TRUE(history.Append(HistoryRecord{}));
    EXPECT_EQ(boxes.texts.size(), 1u);
  }
  EXPECT_EQ(dbftest::dbfreadRows(path, "cp866").size(), 1u);

  // A table of another layout is damage too: a field the record needs is missing.
  fs::remove(path);
  DbfTable::create(path, {"RCode;N;5;0", "PINDEX;N;2;0"}, DbfCodepage::Dos866);
  {
    DbfTable other;
    other.open(path, {.text = DbfOpenOptions::Text::Dos866});
    other.append();
    other.setInt("RCODE", 1);
    other.post();
  }
  {
    Boxes boxes;
    QueryHistory history;
    EXPECT_FALSE(history.Open(path).has_value());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], damaged);
    EXPECT_EQ(dbftest::dbfreadFields(path).size(), 69u);
  }

  // A folder where the file should be: it can be neither read nor made; every save says so
  // and the history stays closed.
  fs::remove(path);
  fs::create_directory(path);
  Boxes boxes;
  QueryHistory history;
  EXPECT_FALSE(history.Open(path).has_value());
  EXPECT_FALSE(history.IsOpen());
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0], damaged);
  EXPECT_EQ(boxes.texts[1].rfind(cannotOpen, 0), 0u);
  EXPECT_GT(boxes.texts[1].size(), cannotOpen.size());  // the reason follows
  EXPECT_FALSE(history.Append(fullRecord()));
  ASSERT_EQ(boxes.texts.size(), 3u);
  EXPECT_EQ(boxes.icons[2], MsgIcon::Error);
  EXPECT_EQ(boxes.texts[2].rfind(cannotSave, 0), 0u);
  EXPECT_GT(boxes.texts[2].size(), cannotSave.size());
}

TEST(QueryHistory, StoredListTextsAreFoundAgain) {
  const std::string longName(100, 'x');
  const std::vector<std::string> items = {cp("Значение не выбрано"), "A  ", longName, "B"};
  struct Case {
    std::string stored;
    std::optional<size_t> found;
  };
  const Case cases[] = {
      {cp("Значение не выбрано"), 0},
      {"A", 1},                    // trailing blanks are not stored
      {std::string(80, 'x'), 2},   // cut to the field's width
      {std::string(79, 'x'), {}},  // cut shorter: another text
      {"C", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FindStoredItem(items, c.stored, 80), c.found) << c.stored;
  EXPECT_EQ(FindStoredItem(items, std::string(20, 'x'), 20), 2u);  // a file with narrower fields
}

}  // namespace
