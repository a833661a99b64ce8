// dBASE IV tables: header bytes, field lists, values, code pages, navigation, locks, the
// order of writes and damaged files; every written table is read back by Python's dbfread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "dbftest.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/dbf.h"
#include "support/testutil.h"

using lex::DbfError;
using lex::DbfOpenOptions;
using lex::DbfTable;
using lextest::TempDir;

namespace {

std::string bytesOf(const std::filesystem::path& p) { return lextest::readText(p); }

uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

std::string expectThrows(const std::function<void()>& fn) { return lextest::ThrownMessage<DbfError>(fn); }

// The query history's field list, exactly as the search form creates it.
std::vector<std::string> historyFields() {
  std::vector<std::string> f = {"RCode;N;5;0", "RDate;D;1;0", "RTime;C;8;0", "PINDEX;N;2;0"};
  auto series = [&](const std::string& prefix, std::vector<std::string> numbers, const std::string& tail) {
    for (auto& n : numbers) f.push_back(prefix + n + tail);
  };
  series("E", {"100", "101", "102", "103", "104"}, ";C;80;0");
  f.push_back("RB100;N;1;0");
  series("E", {"200", "201", "202", "203", "204"}, ";C;80;0");
  f.push_back("RB200;N;1;0");
  series("DP", {"300", "301", "302", "303", "311"}, ";D;1;0");
  f.insert(f.end(), {"CB300;N;1;0", "RB300;N;1;0"});
  series("CB", {"400", "401", "402", "403", "404"}, ";C;80;0");
  f.push_back("RB400;N;1;0");
  series("CB", {"500", "501", "502", "503", "504"}, ";C;80;0");
  f.insert(f.end(), {"RB500;N;1;0", "RB600;N;1;0"});
  series("DP", {"700", "701", "702", "703", "711"}, ";D;1;0");
  f.insert(f.end(), {"CB700;N;1;0", "RB700;N;1;0"});
  series("E", {"800", "801", "802", "803", "804"}, ";C;255;0");
  f.push_back("RB800;N;1;0");
  series("DP", {"900", "901", "902", "903", "911"}, ";D;1;0");
  f.insert(f.end(), {"CB900;N;1;0", "RB900;N;1;0", "E1100;C;6;0", "E1101;C;6;0", "E1111;C;6;0", "RB1100;N;1;0"});
  series("E", {"110", "111", "112", "113", "114"}, ";C;80;0");
  f.insert(f.end(), {"RB110;N;1;0", "CB110;N;1;0", "CLB800;N;10;0", "CLB400;N;10;0"});
  return f;
}

}  // namespace

TEST(DbfTable, CreateWritesAStandardDbase4Header) {
  TempDir dir;
  auto path = dir / "vltdlex.hdb";
  DbfTable::create(path, {"WTCODE;N;6;0", "WTWORD;C;32;0"});
  std::string b = bytesOf(path);
  ASSERT_EQ(b.size(), 32u + 2 * 32 + 1 + 1);
  EXPECT_EQ(uint8_t(b[0]), 0x03);
  lex::DateParts today = lex::decodeDateTime(lex::today());
  EXPECT_EQ(uint8_t(b[1]) + 1900, today.year);
  EXPECT_EQ(uint8_t(b[2]), today.month);
  EXPECT_EQ(uint8_t(b[3]), today.day);
  EXPECT_EQ(le32(b, 4), 0u);
  EXPECT_EQ(le16(b, 8), 97);
  EXPECT_EQ(le16(b, 10), 1 + 6 + 32);
  EXPECT_EQ(uint8_t(b[29]), 0xC9);
  EXPECT_EQ(std::string(b.data() + 32, 11), std::string("WTCODE\0\0\0\0\0", 11));
  EXPECT_EQ(b[32 + 11], 'N');
  EXPECT_EQ(uint8_t(b[32 + 16]), 6);
  EXPECT_EQ(std::string(b.data() + 64, 11), std::string("WTWORD\0\0\0\0\0", 11));
  EXPECT_EQ(b[64 + 11], 'C');
  EXPECT_EQ(uint8_t(b[64 + 16]), 32);
  EXPECT_EQ(uint8_t(b[96]), 0x0D);
  EXPECT_EQ(uint8_t(b[97]), 0x1A);
  EXPECT_EQ(dbftest::dbfreadFields(path), (std::vector<std::string>{"WTCODE N 6 0", "WTWORD C 32 0"}));

  auto dos = dir / "vltdlex.scf";
  DbfTable::create(dos, {"RCode;N;5;0"}, lex::DbfCodepage::Dos866);
  EXPECT_EQ(uint8_t(bytesOf(dos)[29]), 0x26);
}

TEST(DbfTable, FieldListsAsTheSystemWritesThem) {
  struct Case {
    const char* spec;
    const char* name;
    char type;
    int width;
    int decimals;
  };
  const Case good[] = {{"RDate;D;1;0", "RDATE", 'D', 8, 0},
                       {"E100;C;80;0", "E100", 'C', 80, 0},
                       {"cb110;n;1;0", "CB110", 'N', 1, 0},
                       {"FLAG;L;5;0", "FLAG", 'L', 1, 0},
                       {"SUM;N;8;2", "SUM", 'N', 8, 2},
                       {"DATA_DOC;D;10", "DATA_DOC", 'D', 8, 0},
                       {" TITLE ; C ; 255 ; 0 ", "TITLE", 'C', 255, 0}};
  TempDir dir;
  for (const Case& c : good) {
    SCOPED_TRACE(c.spec);
    DbfTable::create(dir / "t.dbf", {c.spec});
    DbfTable t;
    t.open(dir / "t.dbf", {.readOnly = true});
    ASSERT_EQ(t.fieldCount(), 1);
    EXPECT_EQ(t.field(0).name, c.name);
    EXPECT_EQ(t.field(0).type, c.type);
    EXPECT_EQ(t.field(0).width, c.width);
    EXPECT_EQ(t.field(0).decimals, c.decimals);
  }
  for (const char* bad : {"", "X", "A;C", "TOOLONGNAME1;C;1;0", "1ABC;C;1;0", "A-B;C;1;0", "A;Q;1;0", "A;C;0;0",
                          "A;C;x;0", "A;N;21;0", "A;C;256;0", "A;N;5;4", "A;CC;1;0"}) {
    SCOPED_TRACE(bad);
    expectThrows([&] { DbfTable::create(dir / "bad.dbf", {bad}); });
  }
  expectThrows([&] { DbfTable::create(dir / "bad.dbf", {"A;C;1;0", "a;N;2;0"}); });

  // The history table: date fields listed with width 1 are eight bytes, names upper case.
  auto history = dir / "vltdlex.scf";
  DbfTable::create(history, historyFields(), lex::DbfCodepage::Dos866);
  std::vector<std::string> fields = dbftest::dbfreadFields(history);
  ASSERT_EQ(fields.size(), historyFields().size());
  EXPECT_EQ(fields[0], "RCODE N 5 0");
  EXPECT_EQ(fields[1], "RDATE D 8 0");
  EXPECT_EQ(fields.back(), "CLB400 N 10 0");
  for (const std::string& f : fields)
    if (f.rfind("DP", 0) == 0) {
      EXPECT_NE(f.find(" D 8 0"), std::string::npos) << f;
    }
}

TEST(DbfTable, ValuesRoundTripAndDbfreadAgrees) {
  TempDir dir;
  auto path = dir / "t.dbf";
  DbfTable::create(path, {"NAME;C;12;0", "CODE;N;6;0", "SUM;N;9;2", "DAY;D;8;0", "OK;L;1;0"});
  {
    DbfTable t;
    t.open(path);
    t.append();
    t.setString("NAME", lex::cp("Кот"));
    t.setInt("CODE", 42);
    t.setDouble("SUM", -1234.5);
    t.setDate("DAY", lex::encodeDate(2024, 2, 29));
    t.setLogical("OK", true);
    t.post();
    t.append();  // a blank record
    t.post();
    t.append();
    t.setString("NAME", "far too long a name");
    t.setString("CODE", " 999999 ");
    t.setString("SUM", "0.125");
    t.setString("DAY", "01.02.2003");
    t.setString("OK", "n");
    t.post();
    EXPECT_EQ(t.recordCount(), 3u);
    t.close();
  }
  std::string b = bytesOf(path);
  size_t rec1 = le16(b, 8);
  EXPECT_EQ(b.substr(rec1, 1 + 12 + 6 + 9 + 8 + 1),
            " " + lex::cp("Кот") + std::string(9, ' ') + "    42" + " -1234.50" + "20240229" + "T");
  EXPECT_EQ(uint8_t(b.back()), 0x1A);
  EXPECT_EQ(b.size(), rec1 + 3 * size_t(le16(b, 10)) + 1);

  DbfTable t;
  t.open(path, {.readOnly = true});
  ASSERT_EQ(t.recordCount(), 3u);
  EXPECT_EQ(t.getString("name"), lex::cp("Кот"));
  EXPECT_EQ(t.getInt("CODE"), 42);
  EXPECT_DOUBLE_EQ(t.getDouble("SUM"), -1234.5);
  EXPECT_EQ(t.getDate("DAY"), lex::encodeDate(2024, 2, 29));
  EXPECT_TRUE(t.getLogical("OK"));
  t.next();
  EXPECT_TRUE(t.isBlank(0));
  EXPECT_EQ(t.getString("NAME"), "");
  EXPECT_EQ(t.getInt("CODE"), 0);
  EXPECT_FALSE(t.getDate("DAY").has_value());
  EXPECT_EQ(t.getString("OK"), "");
  t.next();
  EXPECT_EQ(t.getString("NAME"), "far too long");
  EXPECT_EQ(t.getInt("CODE"), 999999);
  EXPECT_EQ(t.getString("SUM"), "0.13");  // rounded to the field's two places
  EXPECT_EQ(t.getDate("DAY"), lex::encodeDate(2003, 2, 1));
  EXPECT_EQ(t.getString("OK"), "F");

  EXPECT_EQ(dbftest::dbfreadRows(path, "cp1251"),
            (std::vector<std::string>{"Кот\t42\t-1234.5\t2024-02-29\tTrue", "\t<null>\t<null>\t<null>\t<null>",
                                      "far too long\t999999\t0.13\t2003-02-01\tFalse"}));
}

TEST(DbfTable, EditingRules) {
  TempDir dir;
  auto path = dir / "t.dbf";
  DbfTable::create(path, {"NAME;C;5;0", "CODE;N;3;0", "DAY;D;8;0"});
  DbfTable t;
  t.open(path);
  EXPECT_TRUE(t.eof() && t.bof());
  expectThrows([&] { t.getString(0); });       // no current record
  expectThrows([&] { t.setString(0, "x"); });  // not in edit mode
  t.append();
  expectThrows([&] { t.setInt("CODE", 1000); });
  expectThrows([&] { t.setString("CODE", "abc"); });
  expectThrows([&] { t.setString("DAY", "31.02.2020"); });
  expectThrows([&] { t.setLogical("NAME", true); });
  expectThrows([&] { t.setInt("NOPE", 1); });
  t.setInt("CODE", -99);
  t.setString("NAME", "abc");
  t.first();  // navigating posts the pending record
  EXPECT_EQ(t.recordCount(), 1u);
  EXPECT_EQ(t.getInt("CODE"), -99);
  t.edit();
  t.setString("NAME", "zzz");
  EXPECT_EQ(t.getString("NAME"), "zzz");
  t.cancel();
  EXPECT_EQ(t.getString("NAME"), "abc");
  t.append();
  t.cancel();
  EXPECT_EQ(t.recordCount(), 1u);
  EXPECT_EQ(t.getString("NAME"), "abc");
  t.edit();
  t.setString("NAME", "x");
  t.post();
  t.close();
  t.open(path, {.readOnly = true});
  EXPECT_EQ(t.getString("NAME"), "x");
  expectThrows([&] { t.append(); });
  expectThrows([&] { t.edit(); });
}

TEST(DbfTable, TranslatesRussianDosText) {
  TempDir dir;
  auto path = dir / "vltdlex.scf";
  DbfTable::create(path, {"E100;C;40;0"}, lex::DbfCodepage::Dos866);
  const std::string text = lex::cp("Ёлка, Привет №5 «да» ў");
  {
    DbfTable t;
    t.open(path);  // the header names the DOS driver
    EXPECT_TRUE(t.translates());
    t.append();
    t.setString("E100", text);
    t.post();
  }
  std::string b = bytesOf(path);
  std::string stored = b.substr(le16(b, 8) + 1, 40);
  // Ё 0xF0, л 0xAB, П 0x8F, р 0xE0, № 0xFC, ў 0xF7; « » are not in 866.
  EXPECT_EQ(uint8_t(stored[0]), 0xF0);
  EXPECT_EQ(uint8_t(stored[1]), 0xAB);
  EXPECT_EQ(uint8_t(stored[6]), 0x8F);
  EXPECT_EQ(uint8_t(stored[7]), 0xE0);
  EXPECT_EQ(uint8_t(stored[13]), 0xFC);
  EXPECT_EQ(stored[16], '?');
  EXPECT_EQ(uint8_t(stored[21]), 0xF7);
  const std::string back = lex::cp("Ёлка, Привет №5 ?да? ў");
  EXPECT_EQ(dbftest::dbfreadRows(path, "cp866"), std::vector<std::string>{lex::cp1251ToUtf8(back)});

  DbfTable t;
  t.open(path, {.text = DbfOpenOptions::Text::Dos866, .readOnly = true});
  EXPECT_EQ(t.getString("E100"), back);
  t.open(path, {.text = DbfOpenOptions::Text::Raw, .readOnly = true});
  EXPECT_EQ(t.getString("E100"), stored.substr(0, stored.find_last_not_of(' ') + 1));

  // Every Russian letter survives the way there and back.
  std::string letters;
  for (int c = 0xC0; c <= 0xFF; ++c) letters += char(c);
  letters += lex::cp("Ёё");
  auto all = dir / "all.dbf";
  DbfTable::create(all, {"T;C;70;0"}, lex::DbfCodepage::Dos866);
  t.open(all);
  t.append();
  t.setString(0, letters);
  t.post();
  t.close();
  t.open(all, {.readOnly = true});
  EXPECT_EQ(t.getString(0), letters);
  EXPECT_EQ(dbftest::dbfreadRows(all, "cp866"), std::vector<std::string>{lex::cp1251ToUtf8(letters)});
}

TEST(DbfTable, NavigationAndDeletionMarks) {
  TempDir dir;
  auto path = dir / "t.dbf";
  DbfTable::create(path, {"N;N;3;0"});
  DbfTable t;
  t.open(path);
  for (int i = 1; i <= 5; ++i) {
    t.append();
    t.setInt(0, i * 10);
    t.post();
  }
  EXPECT_TRUE(t.first());
  EXPECT_EQ(t.recNo(), 1u);
  EXPECT_FALSE(t.bof() || t.eof());
  EXPECT_FALSE(t.prior());
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recNo(), 1u);
  EXPECT_TRUE(t.last());
  EXPECT_FALSE(t.next());
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.getInt(0), 50);  // the last record stays current
  EXPECT_TRUE(t.prior());
  EXPECT_EQ(t.recNo(), 4u);
  t.goTo(2);
  t.deleteRecord();
  t.goTo(4);
  t.deleteRecord();
  EXPECT_TRUE(t.isDeleted());
  expectThrows([&] { t.goTo(6); });
  std::vector<int> seen;
  for (bool ok = t.first(); ok; ok = t.next()) seen.push_back(int(t.getInt(0)));
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50}));
  t.close();
  EXPECT_EQ(dbftest::dbfreadRows(path, "ascii"), (std::vector<std::string>{"10", "30", "50"}));
  EXPECT_EQ(dbftest::dbfreadRows(path, "ascii", true), (std::vector<std::string>{"20", "40"}));

  t.open(path, {.hideDeleted = true});
  EXPECT_EQ(t.recordCount(), 5u);
  seen.clear();
  for (bool ok = t.last(); ok; ok = t.prior()) seen.push_back(int(t.getInt(0)));
  EXPECT_EQ(seen, (std::vector<int>{50, 30, 10}));
  t.goTo(2);  // goTo reaches hidden records
  t.recall();
  seen.clear();
  for (bool ok = t.first(); ok; ok = t.next()) seen.push_back(int(t.getInt(0)));
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 50}));
}

TEST(DbfTable, HeaderCountNeverRunsAheadOfTheRecords) {
  TempDir dir;
  auto path = dir / "links.dbf";
  DbfTable::create(path, {"WTDOCCODE;N;5;0", "WTWORDCODE;N;6;0"});
  const size_t recLen = 12, header = 32 + 64 + 1;
  DbfTable t;
  t.open(path);
  for (int i = 1; i <= 150000; ++i) {
    t.append();
    t.setInt(0, i % 99999);
    t.setInt(1, i);
    t.post();
  }
  // Records reach the file in blocks before the count does.
  std::string b = bytesOf(path);
  EXPECT_EQ(le32(b, 4), 0u);
  EXPECT_GT(b.size(), header + 80000 * recLen);
  t.flush();
  b = bytesOf(path);
  EXPECT_EQ(le32(b, 4), 150000u);
  EXPECT_EQ(b.size(), header + 150000 * recLen + 1);
  t.close();

  // A writer killed half way: the count is the last flushed one and those records are whole.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DbfTable w;
    w.open(path);
    for (int i = 0; i < 1000; ++i) {
      w.append();
      w.setInt(1, 7);
      w.post();
    }
    w.flush();
    for (int i = 0; i < 200000; ++i) {
      w.append();
      w.setInt(1, 8);
      w.post();
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  t.open(path, {.readOnly = true});
  EXPECT_EQ(t.recordCount(), 151000u);
  t.last();
  EXPECT_EQ(t.getInt(1), 7);
}

TEST(DbfTable, LocksKeepASecondWriterOut) {
  TempDir dir;
  auto path = dir / "t.dbf";
  DbfTable::create(path, {"N;N;4;0"});
  {
    DbfTable a, b, r;
    a.open(path);
    EXPECT_NE(expectThrows([&] { b.open(path); }).find("locked by another program"), std::string::npos);
    expectThrows([&] { b.open(path, {.exclusive = false}); });
    expectThrows([&] { DbfTable::create(path, {"X;C;1;0"}); });
    r.open(path, {.readOnly = true});  // readers are not kept out
    EXPECT_EQ(r.recordCount(), 0u);
  }
  // Writers that share the table append in turn without losing records.
  DbfTable a, b, x;
  a.open(path, {.exclusive = false});
  b.open(path, {.exclusive = false});
  expectThrows([&] { x.open(path); });
  for (int i = 0; i < 10; ++i) {
    DbfTable& w = i % 2 ? b : a;
    w.append();
    w.setInt(0, i);
    w.post();
    EXPECT_EQ(w.recNo(), uint32_t(i + 1));
  }
  a.close();
  b.close();
  EXPECT_EQ(dbftest::dbfreadRows(path, "ascii"),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST(DbfTable, DamagedTablesAreErrorsNamingTheOffset) {
  TempDir dir;
  auto good = dir / "good.dbf";
  DbfTable::create(good, {"A;C;4;0", "B;N;3;0"});
  {
    DbfTable t;
    t.open(good);
    for (int i = 0; i < 3; ++i) {
      t.append();
      t.setInt("B", i);
      t.post();
    }
  }
  const std::string base = bytesOf(good);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* expect;
  };
  const Case cases[] = {
      {"truncated header", [](std::string& b) { b.resize(20); }, "too few"},
      {"not a table", [](std::string& b) { b[0] = 0x00; }, "offset 0"},
      {"header length too small",
       [](std::string& b) {
         b[8] = 40;
         b[9] = 0;
       },
       "offset 8"},
      {"header length past the end",
       [](std::string& b) {
         b[8] = char(0x88);
         b[9] = 0x13;
       },
       "offset 8"},
      {"record length wrong", [](std::string& b) { b[10] = 9; }, "offset 10"},
      {"count past the end",
       [](std::string& b) {
         b[4] = char(0xE8);
         b[5] = 0x03;
       },
       "offset 4"},
      {"records cut off", [](std::string& b) { b.resize(b.size() - 10); }, "offset 4"},
      {"terminator missing", [](std::string& b) { b[96] = 'X'; }, "offset 96"},
      {"zero width", [](std::string& b) { b[64 + 16] = 0; }, "offset 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = base;
    c.damage(b);
    auto path = dir / "bad.dbf";
    lextest::writeText(path, b);
    DbfTable t;
    std::string msg = expectThrows([&] { t.open(path, {.readOnly = true}); });
    EXPECT_NE(msg.find(path.string()), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.expect), std::string::npos) << msg;
    EXPECT_FALSE(t.isOpen());
    // The parser over the bytes alone gives the same error as opening the file.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    std::string inMemory = expectThrows(
        [&] { lex::requireDbfRecords(lex::parseDbfHeader(bytes, path.string()), b.size(), path.string()); });
    EXPECT_EQ(inMemory, msg);
  }
}

// The one-field read of many records must give exactly the bytes that making each record
// current and taking rawField gives, in every way the table can be open: through the view
// (read-only), with appended records still in memory (exclusive), and by blocks of reads when
// other writers share the file.
TEST(DbfTable, ReadFieldOfManyRecordsAgreesWithTheRecordByRecordRead) {
  TempDir dir;
  auto path = dir / "links.dbf";
  DbfTable::create(path, {"WTDOCCODE;N;5;0", "WTWORDCODE;N;6;0", "NOTE;C;7;0"});
  constexpr uint32_t kRecords = 9000;  // 18 bytes each: runs of nearby records span several blocks
  {
    DbfTable t;
    t.open(path);
    for (uint32_t i = 1; i <= kRecords; ++i) {
      t.append();
      t.setInt(0, int64_t(i * 7 % 99991));
      t.setInt(1, int64_t(i % 1000));
      t.setString(2, "n" + std::to_string(i));
      t.post();
    }
    t.close();
  }
  const std::vector<std::vector<uint32_t>> lists = {
      {},
      {1},
      {kRecords},
      {1, 2, 3, 500, 501, 4000, 4001, 8999, 9000},
      {9000, 1, 4500, 2, 2, 8000, 7999},  // any order and repeats
  };
  std::vector<uint32_t> sweep;  // a long sparse ascending list, as a prefix's link rows are
  for (uint32_t r = 3; r <= kRecords; r += 37) sweep.push_back(r);
  auto expectAgrees = [&](DbfTable& t, const std::vector<uint32_t>& recnos, int field) {
    std::string expected = "head";
    for (uint32_t r : recnos) {
      t.goTo(r);
      expected += t.rawField(field);
    }
    const uint32_t at = t.recNo();
    std::string got = "head";  // appended to, never replaced
    t.readField(recnos, field, got);
    EXPECT_EQ(got, expected) << "field " << field << ", " << recnos.size() << " records";
    EXPECT_EQ(t.recNo(), at);
  };
  struct Mode {
    const char* name;
    DbfOpenOptions options;
    bool appendMore;  // records appended and not yet flushed
  };
  const Mode modes[] = {
      {"read-only", {.readOnly = true}, false},
      {"exclusive with pending appends", {}, true},
      {"shared with other writers", {.exclusive = false}, true},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    DbfTable t;
    t.open(path, m.options);
    std::vector<uint32_t> withPending = {2, kRecords};
    if (m.appendMore) {
      t.append();
      t.setInt(0, 12345);
      t.setString(2, "pending");
      t.post();
      withPending.push_back(t.recordCount());
    }
    for (int field = 0; field < 3; ++field) {
      for (const auto& recnos : lists) expectAgrees(t, recnos, field);
      expectAgrees(t, sweep, field);
      expectAgrees(t, withPending, field);
    }
    // Numbers outside the table: an error naming the file, and nothing appended.
    for (uint32_t bad : {0u, t.recordCount() + 1}) {
      std::string out = "x";
      const std::vector<uint32_t> recnos = {1, bad};
      try {
        t.readField(recnos, 0, out);
        ADD_FAILURE() << "record " << bad << " was read";
      } catch (const DbfError& e) {
        EXPECT_NE(std::string(e.what()).find("links.dbf"), std::string::npos) << e.what();
      }
      EXPECT_EQ(out, "x");
    }
    std::string out;
    EXPECT_THROW(t.readField(std::vector<uint32_t>{1}, 3, out), DbfError);
  }
}

// Whole records appended by a builder: the same file as field by field, the index told of
// every record, and a writer that stops after flushRecords() leaves an index the next attach
// rebuilds.
TEST(DbfTable, AppendRecordAndFlushRecords) {
  TempDir dir;
  const auto bySetters = dir / "a.dbf", byRecords = dir / "b.dbf";
  const std::vector<std::pair<int, int>> rows = {{1, 10}, {99999, 999999}, {7, 3}, {123, 45}};
  for (const auto& path : {bySetters, byRecords}) DbfTable::create(path, {"WTDOCCODE;N;5;0", "WTWORDCODE;N;6;0"});
  {
    DbfTable t;
    t.open(bySetters);
    t.attachIndex(dir / "a.cdx").addTag("IDX_LWC", "STR(WTWORDCODE)", false);
    for (const auto& [doc, code] : rows) {
      t.append();
      t.setInt(0, doc);
      t.setInt(1, code);
      t.post();
    }
    t.close();
  }
  {
    DbfTable t;
    t.open(byRecords);
    t.attachIndex(dir / "b.cdx").addTag("IDX_LWC", "STR(WTWORDCODE)", false);
    char record[13];
    for (const auto& [doc, code] : rows) {
      std::snprintf(record, sizeof record, " %5d%6d", doc, code);
      t.appendRecord(std::string_view(record, 12));
      EXPECT_EQ(t.getInt(1), code);  // the appended record is current
    }
    EXPECT_NE(expectThrows([&] { t.appendRecord("short"); }).find("5 bytes"), std::string::npos);
    t.flushRecords();
    // The records and their count are in the file; the index pages are not.
    std::filesystem::copy_file(byRecords, dir / "crash.dbf");
    std::filesystem::copy_file(dir / "b.cdx", dir / "crash.cdx");
    t.setOrder("IDX_LWC");
    ASSERT_TRUE(t.seekNumber(3));
    EXPECT_EQ(t.getInt(0), 7);
    t.close();
  }
  EXPECT_EQ(bytesOf(bySetters), bytesOf(byRecords));
  EXPECT_EQ(bytesOf(dir / "crash.dbf"), bytesOf(byRecords));
  // The copy taken after flushRecords(): a crash there. The attach rebuilds the index.
  DbfTable c;
  c.open(dir / "crash.dbf");
  EXPECT_EQ(c.recordCount(), rows.size());
  lex::CdxIndex& index = c.attachIndex(dir / "crash.cdx");
  EXPECT_EQ(index.checkTag("IDX_LWC"), rows.size());
  c.setOrder("IDX_LWC");
  ASSERT_TRUE(c.seekNumber(999999));
  EXPECT_EQ(c.getInt(0), 99999);
  c.close();
}

TEST(DbfTable, TruncateRecordsKeepsTheFirstRecords) {
  TempDir dir;
  const auto path = dir / "t.dbf";
  DbfTable::create(path, {"WTDOCCODE;N;5;0", "WTWORDCODE;N;6;0"});
  DbfTable t;
  t.open(path);
  for (int i = 1; i <= 5; ++i) t.appendRecord(" " + std::string(4, ' ') + char('0' + i) + std::string(5, ' ') + "1");
  t.flush();
  EXPECT_NE(expectThrows([&] { t.truncateRecords(6); }).find("cannot keep 6 of 5"), std::string::npos);
  t.truncateRecords(2);
  EXPECT_EQ(t.recordCount(), 2u);
  t.last();
  EXPECT_EQ(t.getInt(0), 2);
  t.appendRecord("     9     1");  // appends go on after the kept records
  t.close();
  const std::string b = bytesOf(path);
  EXPECT_EQ(le32(b, 4), 3u);
  EXPECT_EQ(b.size(), 32 + 64 + 1 + 3 * 12 + 1u);
  EXPECT_EQ(b.back(), '\x1A');
  // With an index attached the index would be left behind: refused.
  t.open(path);
  t.attachIndex(dir / "t.cdx");
  EXPECT_NE(expectThrows([&] { t.truncateRecords(1); }).find("index"), std::string::npos);
  t.close();
}
