// lexdb dbf and lexdb cdx: their exact output on tables and indexes our code writes and on
// files with the properties other xBase programs give theirs, and their failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dbf/xbasebuild.h"
#include "platform/cdx.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/dbf.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
namespace xb = xbasebuild;
using lextest::TempDir;

using Result = lextest::CommandResult;

// Runs lexdb with the arguments; stdout and stderr (through errFile) are captured.
Result lexdb(const std::string& args, const fs::path& errFile) {
  // The arguments go into the shell command line exactly as given, so every caller wraps its paths
  // in single quotes itself.
  return lextest::runCommand(std::string(LEX_BINARY_DIR) + "/tools/lexdb " + args, errFile);
}

// Wraps a literal holding UTF-8 text in a std::string; the expected outputs that contain Cyrillic
// letters go through it.
std::string u8(const char* utf8) { return utf8; }

}  // namespace

TEST(LexdbXBase, TablesAndIndexesWeWrite) {
  TempDir dir;
  const fs::path dbf = dir / "t.dbf", cdx = dir / "t.cdx";
  // With decimals after the length, PRICE holds two of them: 1.5 prints as 1.50, and the
  // STR(PRICE,8,2) tag reports key length 8.
  lex::DbfTable::create(dbf, {"NAME;C;12", "PRICE;N;8;2", "DAY;D;8", "OK;L;1"});
  {
    lex::DbfTable t;
    t.open(dbf);
    t.append();
    // The tab inside the value comes out escaped as \t, so it cannot split the tab-separated
    // columns of the output.
    t.setString("NAME", "Tea\tgreen");
    t.setDouble("PRICE", 1.5);
    // Dates are set as YYYYMMDD, and lexdb prints them as DD.MM.YYYY: 20240131 becomes 31.01.2024.
    t.setString("DAY", "20240131");
    t.setLogical("OK", true);
    t.post();
    t.append();
    t.setString("NAME", lex::cp("Чай"));
    // An integer stored into the N;8;2 field prints with its two decimals, as -3.00; DAY is left
    // unset here and prints empty.
    t.setInt("PRICE", -3);
    t.setLogical("OK", false);
    t.post();
    // Marks the record just posted, record 2, which shows as * in the second column; it still has
    // a key in both tags.
    t.deleteRecord();
    t.append();
    // CR and LF are escaped the same way as the tab; PRICE, DAY and OK stay unset and print as
    // empty columns.
    t.setString("NAME", "Line\r\nbreak");
    t.post();
    lex::CdxIndex& index = t.attachIndex(cdx);
    index.addTag("NAME", "NAME", false);
    index.addTag("PRICE", "STR(PRICE,8,2)", true);
    // The table is closed before lexdb reads the table and the index.
    t.close();
  }
  const fs::path err = dir / "err.txt";
  // The first row is a header: #, the deletion column *, then the field names; each row after it
  // starts with the record number.
  Result r = lexdb("dbf '" + dbf.string() + "'", err);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, u8("#\t*\tNAME\tPRICE\tDAY\tOK\n"
                      "1\t\tTea\\tgreen\t1.50\t31.01.2024\tT\n"
                      "2\t*\tЧай\t-3.00\t\tF\n"
                      "3\t\tLine\\r\\nbreak\t\t\t\n"));

  r = lexdb("cdx '" + cdx.string() + "'", err);
  EXPECT_EQ(r.status, 0) << r.err;
  // The key count of 3 includes the deleted record 2, and the third argument of addTag shows as
  // the fourth column: 0 for NAME, 1 for PRICE.
  EXPECT_EQ(r.out,
            "NAME\tNAME\t\t0\t0\t12\t3\n"
            "PRICE\tSTR(PRICE,8,2)\t\t1\t0\t8\t3\n");
  r = lexdb("cdx '" + cdx.string() + "' NAME", err);
  EXPECT_EQ(r.status, 0) << r.err;
  // Keys come in ascending order with their trailing blanks dropped; the Cyrillic name sorts after
  // both Latin ones.
  EXPECT_EQ(r.out, u8("3\tLine\\r\\nbreak\n1\tTea\\tgreen\n2\tЧай\n"));
  r = lexdb("cdx '" + cdx.string() + "' PRICE", err);
  // The STR keys keep their leading blanks and compare as text: record 3, with no price, gives "
  // 0.00", and "   -3.00" comes last because '-' is above a blank.
  EXPECT_EQ(r.out, "3\t    0.00\n1\t    1.50\n2\t   -3.00\n");

  // A Russian DOS table prints the same letters.
  const fs::path dos = dir / "dos.dbf";
  lex::DbfTable::create(dos, {"W;C;5"}, lex::DbfCodepage::Dos866);
  {
    lex::DbfTable t;
    t.open(dos);
    t.append();
    t.setString("W", lex::cp("Ёжик"));
    t.post();
  }
  r = lexdb("dbf '" + dos.string() + "'", err);
  // Text stored in the DOS codepage comes out as the same UTF-8 letters as text stored through
  // lex::cp in the first table.
  EXPECT_EQ(r.out, u8("#\t*\tW\n1\t\tЁжик\n"));
}

TEST(LexdbXBase, FilesOtherProgramsWrite) {
  TempDir dir;
  const fs::path err = dir / "err.txt";
  // FoxPro 2.x with a memo field: the memo column is the block number.
  const std::string rec1 = " Tea       20240131T         7";
  // A blank date, a ? logical and a blank memo each print as an empty column.
  const std::string rec2 = " Cake      " + std::string(8, ' ') + "?" + std::string(10, ' ');
  lextest::writeText(dir / "m.dbf",
                     xb::table(0xF5, 0x03, {{"NAME", 'C', 10}, {"DAY", 'D', 8}, {"OK", 'L', 1}, {"NOTE", 'M', 10}},
                               {rec1, rec2}));
  Result r = lexdb("dbf '" + (dir / "m.dbf").string() + "'", err);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "#\t*\tNAME\tDAY\tOK\tNOTE\n1\t\tTea\t31.01.2024\tT\t7\n2\t\tCake\t\t\t\n");

  // Binary keys of a numeric field print as hexadecimal; page bits 4 do not matter.
  xb::Tag amount{.name = "AMOUNT", .expression = "AMOUNT", .keyLength = 8, .fill = '\0', .leafBits = 4};
  // Keys print as 16 hex digits, two for each byte of the 8-byte key, in the order they are
  // stored: record 2 first, then record 1.
  amount.keys = {{xb::numberKey(-1), 2}, {xb::numberKey(1), 1}};
  xb::Tag general{.name = "NAME", .expression = "NAME", .keyLength = 10, .collation = "GENERAL"};
  // Under GENERAL the stored order puts "b" before "A", and the listing keeps that order.
  general.keys = {{"b         ", 2}, {"A         ", 1}};
  lextest::writeText(dir / "n.dbf", xb::table(0x03, 0x03, {{"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}}, {}));
  // A descending tag keeps its keys ascending; its order runs from the last one back.
  xb::Tag down{.name = "DOWN", .expression = "NAME", .keyLength = 10, .descending = true};
  down.keys = {{"A         ", 1}, {"b         ", 2}};
  lextest::writeText(dir / "n.cdx", xb::Index().build({amount, general, down}, 4));
  r = lexdb("cdx '" + (dir / "n.cdx").string() + "'", err);
  EXPECT_EQ(r.status, 0) << r.err;
  // Tags are listed sorted by name, not in the order they were built; the fifth column is 1 only
  // for the descending tag.
  EXPECT_EQ(r.out, "AMOUNT\tAMOUNT\t\t0\t0\t8\t2\nDOWN\tNAME\t\t0\t1\t10\t2\nNAME\tNAME\t\t0\t0\t10\t2\n");
  r = lexdb("cdx '" + (dir / "n.cdx").string() + "' DOWN", err);
  EXPECT_EQ(r.out, "2\tb\n1\tA\n");
  r = lexdb("cdx '" + (dir / "n.cdx").string() + "' AMOUNT", err);
  EXPECT_EQ(r.out, "2\t400fffffffffffff\n1\tbff0000000000000\n");
  r = lexdb("cdx '" + (dir / "n.cdx").string() + "' NAME", err);
  EXPECT_EQ(r.out, "2\tb\n1\tA\n");
}

TEST(LexdbXBase, DamagedFilesFailWithTheFileAndOffset) {
  TempDir dir;
  const fs::path err = dir / "err.txt";
  const fs::path dbf = dir / "d.dbf", cdx = dir / "d.cdx";
  lex::DbfTable::create(dbf, {"NAME;C;10"});
  {
    lex::DbfTable t;
    t.open(dbf);
    for (int i = 0; i < 3; ++i) {
      t.append();
      t.setString("NAME", "N" + std::to_string(i));
      t.post();
    }
    t.attachIndex(cdx).addTag("NAME", "NAME", false);
  }
  std::string bytes = lextest::readText(dbf);
  // The error must name offset 4, where this changed byte lies.
  bytes[4] = char(200);  // more records than the file holds
  lextest::writeText(dbf, bytes);
  std::string index = lextest::readText(cdx);
  // The error must name offset 12, the first of the two bytes changed.
  index[12] = char(0xFF);  // the directory's key length
  index[13] = char(0x7F);
  lextest::writeText(cdx, index);
  struct Case {
    std::string args, file, offset;
  };
  for (const Case& c : {Case{"dbf", dbf.string(), "offset 4"}, Case{"cdx", cdx.string(), "offset 12"},
                        Case{"cdx", (dir / "none.cdx").string(), "no such file"}}) {
    SCOPED_TRACE(c.args + " " + c.file);
    Result r = lexdb(c.args + " '" + c.file + "'", err);
    EXPECT_NE(r.status, 0);
    // Nothing is printed to stdout before the failure.
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    // The message is exactly one line: its only newline is its last character.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.offset), std::string::npos) << r.err;
  }
}
