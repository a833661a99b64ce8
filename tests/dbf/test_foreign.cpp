// Files other xBase programs write, built byte by byte in the tests (xbasebuild.h): page
// attribute bits beyond root and leaf, binary keys of numbers, dates and integers, tags in
// another collation, FoxPro 2.x tables with memo. They are read as those programs read them;
// what we write and what we seek stays strictly checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dbftest.h"
#include "platform/cdx.h"
#include "platform/cp1251.h"
#include "platform/dbf.h"
#include "support/testutil.h"
#include "xbasebuild.h"

using lex::CdxCursor;
using lex::CdxError;
using lex::CdxIndex;
using lex::DbfError;
using lex::DbfTable;
using lextest::TempDir;
namespace fs = std::filesystem;
namespace xb = xbasebuild;

namespace {

using Keys = std::vector<std::pair<std::string, uint32_t>>;

std::string padded(std::string s, size_t n, char fill = ' ') {
  s.resize(n, fill);
  return s;
}

// The entries of a tag, walked forwards by a cursor from the first.
Keys walkForward(const CdxIndex& index, const std::string& tag) {
  Keys out;
  CdxCursor c(index, tag);
  for (bool ok = c.first(); ok; ok = c.next()) out.emplace_back(c.key(), c.recno());
  return out;
}

// The yyyymmdd of a Julian day number.
std::string civilDate(int day) {
  const int a = day + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4, d = (4 * c + 3) / 1461,
            e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", 100 * b + d - 4800 + m / 10, m + 3 - 12 * (m / 10),
                e - (153 * m + 2) / 5 + 1);
  return text;
}

Keys walkBackward(const CdxIndex& index, const std::string& tag) {
  Keys out;
  CdxCursor c(index, tag);
  for (bool ok = c.last(); ok; ok = c.prior()) out.emplace_back(c.key(), c.recno());
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(XBaseForeign, PageAttributeBitsBeyondRootAndLeafAreRead) {
  TempDir dir;
  xb::Tag tag{.name = "WORD", .expression = "WORD", .keyLength = 12};
  for (uint32_t i = 1; i <= 250; ++i) {
    std::string w = "W" + std::to_string(1000 + (i * 37) % 250);
    tag.keys.emplace_back(padded(w, 12), i);
  }
  std::sort(tag.keys.begin(), tag.keys.end());
  tag.perLeaf = 90;  // three leaves under an interior root
  // Pages as other writers mark them: 4 ("compact") on every page, so the interior root is 5,
  // the leaves 6 and the directory's root leaf 7.
  tag.leafBits = 4;
  const fs::path cdx = dir / "w.cdx";
  lextest::writeText(cdx, xb::Index().build({tag}, 4));

  auto index = CdxIndex::openFile(cdx);
  EXPECT_EQ(index->tagNames(), std::vector<std::string>{"WORD"});
  EXPECT_EQ(walkForward(*index, "WORD"), tag.keys);
  EXPECT_EQ(walkBackward(*index, "WORD"), tag.keys);
  EXPECT_EQ(index->checkTag("WORD"), 250u);
  CdxCursor c(*index, "WORD");
  ASSERT_TRUE(c.seek("W1200"));
  EXPECT_EQ(c.key(), padded("W1200", 12));

  // Perl's XBase::Index reads the same entries.
  std::vector<dbftest::Entry> perl = dbftest::perlWalk(cdx, "WORD");
  ASSERT_EQ(perl.size(), tag.keys.size());
  for (size_t i = 0; i < perl.size(); ++i) {
    EXPECT_EQ(perl[i].key, tag.keys[i].first.substr(0, 5));
    EXPECT_EQ(perl[i].recno, tag.keys[i].second);
  }
}

TEST(XBaseForeign, KeysOfNumbersDatesAndIntegersAreBinary) {
  TempDir dir;
  // Per record: an amount, a date with its Julian day number (FoxPro keys a date by that
  // number), an integer.
  struct Row {
    double amount;
    const char* date;
    double day;
    int32_t count;
  };
  const std::vector<Row> rows = {{100, "20240101", 2460311, 65536},      {-12.5, "20000101", 2451545, -7},
                                 {1e6, "20230224", 2460000, 2000000000}, {0, "20000102", 2451546, 0},
                                 {2.5, "19700101", 2440588, 3},          {1, "15821015", 2299161, 12}};
  std::vector<std::string> records;
  for (size_t i = 0; i < rows.size(); ++i) {
    char amount[16];
    std::snprintf(amount, sizeof amount, "%10.2f", rows[i].amount);
    std::string count(4, '\0');
    for (int b = 0; b < 4; ++b) count[size_t(b)] = char(uint32_t(rows[i].count) >> (8 * b));
    records.push_back(" " + padded("N" + std::to_string(i), 10) + amount + rows[i].date + count);
  }
  // The table beside the index tells which fields the keys are made of.
  lextest::writeText(
      dir / "m.dbf",
      xb::table(0x30, 0x03, {{"NAME", 'C', 10}, {"AMOUNT", 'N', 10, 2}, {"SIGNED", 'D', 8}, {"COUNT", 'I', 4}},
                records));
  auto sortedKeys = [](Keys k) {
    std::sort(k.begin(), k.end());
    return k;
  };
  xb::Tag amount{.name = "AMOUNT", .expression = "AMOUNT", .keyLength = 8, .fill = '\0'};
  xb::Tag signedOn{.name = "SIGNED", .expression = "signed", .keyLength = 8, .fill = '\0'};
  xb::Tag count{.name = "COUNT", .expression = "COUNT", .keyLength = 4, .fill = '\0'};
  xb::Tag name{.name = "NAME", .expression = "NAME", .keyLength = 10};
  for (size_t i = 0; i < rows.size(); ++i) {
    const uint32_t recno = uint32_t(i + 1);
    amount.keys.emplace_back(xb::numberKey(rows[i].amount), recno);
    signedOn.keys.emplace_back(xb::numberKey(rows[i].day), recno);
    count.keys.emplace_back(xb::integerKey(rows[i].count), recno);
    name.keys.emplace_back(padded("N" + std::to_string(i), 10), recno);
  }
  amount.keys = sortedKeys(amount.keys);
  signedOn.keys = sortedKeys(signedOn.keys);
  count.keys = sortedKeys(count.keys);
  // Several keys end in 0x00 bytes that the leaves drop; a space there would be wrong.
  ASSERT_EQ(amount.keys[2].first.substr(2), std::string(6, '\0'));
  const std::string file = xb::Index().build({amount, signedOn, count, name});
  lextest::writeText(dir / "m.cdx", file);

  auto index = CdxIndex::openFile(dir / "m.cdx");
  for (const xb::Tag* t : {&amount, &signedOn, &count, &name}) {
    SCOPED_TRACE(t->name);
    EXPECT_EQ(index->tagInfo(t->name).binaryKeys, t->fill == '\0');
    EXPECT_EQ(walkForward(*index, t->name), t->keys);
    EXPECT_EQ(index->checkTag(t->name), t->keys.size());
  }
  CdxCursor c(*index, "AMOUNT");
  ASSERT_TRUE(c.seek(xb::numberKey(2.5)));
  EXPECT_EQ(c.recno(), 5u);

  // Perl's XBase::Index, told the tag is numeric, reads the numbers back from these bytes.
  const std::string script =
      "use XBase::Index; my $i = XBase::Index->new($ARGV[0], tag => 'AMOUNT', type => 'N') "
      "or die XBase::Index->errstr; $i->prepare_select; while (my ($k, $v) = $i->fetch) { print \"$k $v\\n\"; }";
  EXPECT_EQ(
      dbftest::run("/usr/bin/perl -e " + dbftest::quote(script) + " " + dbftest::quote((dir / "m.cdx").string())),
      "-12.5 2\n0 4\n1 6\n2.5 5\n100 1\n1000000 3\n");

  // Opened through its table (read-only), the fields tell the same, and the table walks in
  // the order of each tag: keys computed from the records find their entries.
  {
    DbfTable t;
    t.open(dir / "m.dbf", {.readOnly = true});
    EXPECT_TRUE(t.attachIndex(dir / "m.cdx").tagInfo("COUNT").binaryKeys);
    EXPECT_FALSE(t.index(0).tagInfo("NAME").binaryKeys);
    for (const xb::Tag* tag : {&amount, &signedOn, &count}) {
      SCOPED_TRACE(tag->name);
      t.goTo(3);
      t.setOrder(tag->name);
      std::vector<uint32_t> order, want;
      for (const auto& [key, recno] : tag->keys) want.push_back(recno);
      for (bool ok = t.first(); ok; ok = t.next()) order.push_back(t.recNo());
      EXPECT_EQ(order, want);
      t.goTo(4);
      ASSERT_TRUE(t.next());
      EXPECT_EQ(t.recNo(), want[size_t(std::find(want.begin(), want.end(), 4u) - want.begin()) + 1]);
    }
  }
  // A writer cannot keep such a tag.
  {
    DbfTable w;
    w.open(dir / "m.dbf");
    EXPECT_THROW(w.attachIndex(dir / "m.cdx"), CdxError);
  }

  // Without its table the index cannot know: the same bytes read as character keys.
  lextest::writeText(dir / "alone.cdx", file);
  EXPECT_FALSE(CdxIndex::openFile(dir / "alone.cdx")->tagInfo("AMOUNT").binaryKeys);
}

TEST(XBaseForeign, TagsInAnotherCollationAreWalkedNotSoughtNorWritten) {
  TempDir dir;
  // Keys in the order of a collation that ignores case, not in byte order.
  Keys keys = {
      {padded("apple", 8), 3}, {padded("Banana", 8), 1}, {padded("cherry", 8), 2}, {padded("Date", 8), 4}};
  xb::Tag general{.name = "GENERAL", .expression = "NAME", .keyLength = 8, .keys = keys, .collation = "GENERAL"};
  xb::Tag machine{.name = "MACHINE", .expression = "NAME", .keyLength = 8, .keys = keys};
  xb::Tag odd{.name = "ODD", .expression = "NAME", .keyLength = 8, .keys = keys, .collation = "\x01\x02"};
  std::vector<std::string> records = {" Banana", " cherry", " apple", " Date"};
  lextest::writeText(dir / "f.dbf", xb::table(0x03, 0x03, {{"NAME", 'C', 8}}, records));
  lextest::writeText(dir / "f.cdx", xb::Index().build({general, machine, odd}));

  auto index = CdxIndex::openFile(dir / "f.cdx");
  EXPECT_EQ(index->tagInfo("GENERAL").collation, "general");
  EXPECT_EQ(index->tagInfo("MACHINE").collation, "machine");
  EXPECT_EQ(index->tagInfo("ODD").collation, "unknown");
  for (const char* tag : {"GENERAL", "MACHINE"}) {
    SCOPED_TRACE(tag);
    // A walk from either end gives the stored order.
    EXPECT_EQ(walkForward(*index, tag), keys);
    EXPECT_EQ(walkBackward(*index, tag), keys);
    size_t n = 0;
    EXPECT_EQ(index->forEachEntry(tag, [&](std::string_view, uint32_t) { ++n; }), 4u);
    EXPECT_EQ(n, 4u);
    // The check still says what is wrong with byte order.
    EXPECT_THROW(index->checkTag(tag), CdxError);
  }
  // Perl's XBase::Index walks the same stored order.
  std::vector<dbftest::Entry> perl = dbftest::perlWalk(dir / "f.cdx", "GENERAL");
  ASSERT_EQ(perl.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(perl[i].key + std::string(8 - perl[i].key.size(), ' '), keys[i].first);
    EXPECT_EQ(perl[i].recno, keys[i].second);
  }

  // A seek needs byte order: refused on the other collation, and a walk from a seek checks it.
  CdxCursor general1(*index, "GENERAL");
  EXPECT_THROW(general1.seek("B"), CdxError);
  CdxCursor machine1(*index, "MACHINE");
  ASSERT_TRUE(machine1.seek("B"));
  EXPECT_THROW(while (machine1.next()){}, CdxError);

  // A read-only table walks the tag; a writer cannot take it on.
  {
    DbfTable t;
    t.open(dir / "f.dbf", {.readOnly = true});
    t.attachIndex(dir / "f.cdx");
    std::vector<uint32_t> order;
    t.setOrder("GENERAL");
    for (bool ok = t.first(); ok; ok = t.next()) order.push_back(t.recNo());
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 1, 2, 4}));
  }
  DbfTable w;
  w.open(dir / "f.dbf");
  const std::string refused = lextest::ThrownMessage<CdxError>([&] { w.attachIndex(dir / "f.cdx"); });
  EXPECT_NE(refused.find("GENERAL"), std::string::npos)
      << "a writer attached a tag of another collation: " << refused;
}

TEST(XBaseForeign, FoxProTwoTablesWithMemoAreRead) {
  TempDir dir;
  const std::vector<xb::Field> fields = {{"NAME", 'C', 10}, {"PRICE", 'N', 8, 2}, {"DAY", 'D', 8}, {"OK", 'L', 1}};
  std::vector<xb::Field> withMemo = fields;
  withMemo.push_back({"NOTE", 'M', 10});
  auto record = [](char mark, const std::string& name, const std::string& price, const std::string& day, char ok) {
    return std::string(1, mark) + padded(name, 10) + std::string(8 - price.size(), ' ') + price + padded(day, 8) +
           ok;
  };
  const std::vector<std::string> records = {record(' ', "Tea", "1.50", "20240131", 'T'),
                                            record('*', "Coffee", "12.00", "", 'F'),
                                            record(' ', lex::cp("Чай"), "-3.00", "19991231", '?')};
  const std::vector<std::string> notes = {"         7", "          ", "        12"};
  std::vector<std::string> memoRecords;
  for (size_t i = 0; i < records.size(); ++i) memoRecords.push_back(records[i] + notes[i]);
  lextest::writeText(dir / "memo.dbf", xb::table(0xF5, 0xC9, withMemo, memoRecords));
  DbfTable t;
  t.open(dir / "memo.dbf", {.readOnly = true});
  ASSERT_EQ(t.recordCount(), 3u);
  EXPECT_EQ(t.field(4).type, 'M');
  ASSERT_TRUE(t.first());
  EXPECT_EQ(t.getString("NAME"), "Tea");
  EXPECT_DOUBLE_EQ(t.getDouble("PRICE"), 1.5);
  EXPECT_EQ(t.getString("DAY"), "20240131");
  EXPECT_TRUE(t.getLogical("OK"));
  EXPECT_EQ(t.rawField(4), "         7");  // the block number, as stored
  ASSERT_TRUE(t.next());
  EXPECT_TRUE(t.isDeleted());
  EXPECT_TRUE(t.isBlank(t.fieldIndex("DAY")));

  // Without the memo field (dbfread would want its memo file) dbfread reads what we read.
  lextest::writeText(dir / "plain.dbf", xb::table(0xF5, 0xC9, fields, records));
  t.open(dir / "plain.dbf", {.readOnly = true});
  std::vector<std::string> ours;
  for (bool ok = t.first(); ok; ok = t.next()) {
    if (t.isDeleted()) continue;
    const std::string day = t.getString("DAY");
    ours.push_back(lex::cp1251ToUtf8(t.getString("NAME")) + "|" +
                   (day.empty() ? "<null>" : day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2)) +
                   "|" +
                   (t.getString("OK").empty() ? "<null>"
                    : t.getLogical("OK")      ? "True"
                                              : "False"));
  }
  std::vector<std::string> theirs;
  for (const std::string& row : dbftest::dbfreadRows(dir / "plain.dbf", "cp1251")) {
    std::vector<std::string> cells;
    size_t b = 0;
    for (size_t e; (e = row.find('\t', b)) != std::string::npos; b = e + 1) cells.push_back(row.substr(b, e - b));
    cells.push_back(row.substr(b));
    ASSERT_EQ(cells.size(), 4u) << row;
    theirs.push_back(cells[0] + "|" + cells[2] + "|" + cells[3]);
  }
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(ours.size(), 2u);
}

// An orders table whose shipping date is left blank on the orders not yet shipped, its index
// as FoxPro lays one out: the tag in another collation, entries of three bytes, blank keys in
// runs across several leaves. Every path lists each record once, with its key, as Perl's
// XBase::Index does: the index on its own, cursors both ways, the table in the tag's order,
// and lexdb cdx. Each case is another way a writer may code the same entries.
TEST(XBaseForeign, BlankDatesAmongDatedOnesAreListedOncePerRecord) {
  struct Case {
    const char* what;
    bool dupOverTrail;  // a key equal to the one before: all bytes shared, none trailing
    bool zeroBlank;     // a blank date keyed as eight 0x00 (else as the number 0)
    size_t perLeaf;
  };
  const std::vector<Case> cases = {{"shared bytes stop at the trailing blanks", false, false, 60},
                                   {"shared bytes run over the trailing blanks", true, false, 60},
                                   {"blank keys all zero", false, true, 60},
                                   {"all zero, shared over trailing, small leaves", true, true, 30}};
  ASSERT_EQ(civilDate(2451545), "20000101");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    xb::Tag shipped{.name = "SHIPPEDDAT",
                    .expression = "ShippedDat",
                    .keyLength = 8,
                    .fill = '\0',
                    .collation = "GENERAL",
                    .perLeaf = c.perLeaf,
                    .entryBytes = 3,
                    .dupOverTrail = c.dupOverTrail};
    std::vector<std::string> records;
    for (uint32_t r = 1; r <= 830; ++r) {
      // Blank: one order in forty and the last twenty-one (42); dated ones repeat their dates.
      const bool blank = r % 40 == 7 || r > 809;
      const int day = 2450000 + int(r * 7 % 600);
      const std::string date = civilDate(day);
      records.push_back(" " + (blank ? std::string(8, ' ') : date));
      shipped.keys.emplace_back(
          blank ? (c.zeroBlank ? std::string(8, '\0') : xb::numberKey(0.0)) : xb::numberKey(double(day)), r);
    }
    std::sort(shipped.keys.begin(), shipped.keys.end());
    ASSERT_EQ(std::count_if(shipped.keys.begin(), shipped.keys.end(),
                            [&](const auto& k) { return k.first == shipped.keys.front().first; }),
              42);
    lextest::writeText(dir / "orders.dbf", xb::table(0x30, 0x03, {{"ShippedDat", 'D', 8}}, records));
    lextest::writeText(dir / "orders.cdx", xb::Index().build({shipped}));

    auto index = CdxIndex::openFile(dir / "orders.cdx");
    ASSERT_TRUE(index->tagInfo("SHIPPEDDAT").binaryKeys);
    Keys listed;
    EXPECT_EQ(index->forEachEntry("SHIPPEDDAT",
                                  [&](std::string_view k, uint32_t r) { listed.emplace_back(std::string(k), r); }),
              830u);
    EXPECT_EQ(listed, shipped.keys);
    EXPECT_EQ(walkForward(*index, "SHIPPEDDAT"), shipped.keys);
    EXPECT_EQ(walkBackward(*index, "SHIPPEDDAT"), shipped.keys);
    {
      DbfTable t;
      t.open(dir / "orders.dbf", {.readOnly = true});
      t.attachIndex(dir / "orders.cdx");
      t.setOrder("SHIPPEDDAT");
      std::vector<uint32_t> order, want;
      std::vector<std::string> dates;
      for (const auto& [key, recno] : shipped.keys) want.push_back(recno);
      for (bool ok = t.first(); ok; ok = t.next()) {
        order.push_back(t.recNo());
        dates.push_back(t.getString("SHIPPEDDAT"));
      }
      EXPECT_EQ(order, want);
      // The blank dates first, then the dates in order.
      EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
      EXPECT_EQ(std::count(dates.begin(), dates.end(), ""), 42);
    }

    // Perl's XBase::Index: the same (record, key) pairs, its keys without their trailing 0x00.
    std::vector<dbftest::Entry> want;
    for (const auto& [key, recno] : shipped.keys)
      want.push_back({key.substr(0, key.find_last_not_of('\0') + 1), recno});
    std::vector<dbftest::Entry> perl = dbftest::perlWalk(dir / "orders.cdx", "SHIPPEDDAT");
    for (dbftest::Entry& e : perl) e.key.erase(e.key.find_last_not_of('\0') + 1);
    EXPECT_EQ(perl, want);

    // lexdb cdx: record and key in hexadecimal, one line per entry.
    std::string lines;
    for (const auto& [key, recno] : shipped.keys) {
      lines += std::to_string(recno) + "\t";
      for (unsigned char ch : key) {
        lines += "0123456789abcdef"[ch >> 4];
        lines += "0123456789abcdef"[ch & 15];
      }
      lines += "\n";
    }
    EXPECT_EQ(dbftest::run(std::string(LEX_BINARY_DIR) + "/tools/lexdb cdx " +
                           dbftest::quote((dir / "orders.cdx").string()) + " SHIPPEDDAT"),
              lines);
  }
}

// Other programs keep field names in lower or mixed case. Look-ups by name ignore the case;
// what shows the names shows them as the file spells them, as dbfread does.
TEST(XBaseForeign, FieldNamesKeepTheirSpelling) {
  TempDir dir;
  lextest::writeText(dir / "ships.dbf",
                     xb::table(0x30, 0x03, {{"OrderID", 'N', 6}, {"shipname", 'C', 10}, {"ShippedDat", 'D', 8}},
                               {"  10248Vins      19960716", "  10249Toms              "}));
  DbfTable t;
  t.open(dir / "ships.dbf", {.readOnly = true});
  const std::vector<std::string> spelled = {"OrderID", "shipname", "ShippedDat"};
  const std::vector<std::string> upper = {"ORDERID", "SHIPNAME", "SHIPPEDDAT"};
  for (int i = 0; i < t.fieldCount(); ++i) {
    EXPECT_EQ(t.field(i).stored, spelled[size_t(i)]);
    EXPECT_EQ(t.fieldIndex(spelled[size_t(i)]), i);
    EXPECT_EQ(t.field(i).name, upper[size_t(i)]);
    EXPECT_EQ(t.fieldIndex(upper[size_t(i)]), i);
  }
  ASSERT_TRUE(t.first());
  EXPECT_EQ(t.getString("SHIPNAME"), "Vins");

  std::vector<std::string> theirs;
  for (const std::string& line : dbftest::dbfreadFields(dir / "ships.dbf"))
    if (!line.empty()) theirs.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(theirs, spelled);
  const std::string listed = dbftest::run(std::string(LEX_BINARY_DIR) + "/tools/lexdb dbf " +
                                          dbftest::quote((dir / "ships.dbf").string()));
  EXPECT_EQ(listed.substr(0, listed.find('\n')), "#\t*\tOrderID\tshipname\tShippedDat");
  EXPECT_EQ(dbftest::lines(listed).at(2), "2\t\t10249\tToms\t");
}
