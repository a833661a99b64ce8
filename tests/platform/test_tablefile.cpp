// Memory-table files: the byte format, strict reading and atomic writing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/memtable.h"
#include "platform/tablefile.h"
#include "support/testutil.h"

using namespace lex;

namespace {

// Narrows each int to char, so values from 0x80 to 0xFF keep their bit pattern and the streams
// below can be written byte by byte as they appear in a file.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}

// An integer, a text and a date-time, one of each; Name's limit of 20 is the length that
// TextsLongerThanTheFieldAreCut cuts to.
std::vector<FieldDef> smallFields() {
  return {{"Code", FieldType::Integer, 0}, {"Name", FieldType::Text, 20}, {"Date", FieldType::DateTime, 0}};
}

// Everything before the first record of a stream of smallFields().
std::string smallHead() {
  // The field count and the three type codes here must agree with smallFields().
  // DamagedStreamsAreRefused breaks that agreement by patching offsets 13 and 17, and the length
  // of this head is the offset of the first record.
  return "TPF0" + bytes({0x03, 0xFB, 0x00,        // version 251
                         0x01, 0x00, 0x01, 0x00,  // no field, no index definitions
                         0x01, 0x02, 0x03, 0x02, 0x03, 0x02, 0x01, 0x02, 0x0B, 0x00,  // 3 fields: 3, 1, 11
                         0x01});                                                      // records begin
}

// Three records: (1, "abc", 01.01.2005) status 0; (40000, null, null) status 2;
// (-200, "Яа", 30.12.1899 12:00) status 0.
std::string goldenStream() {
  // Each value starts with a null flag, 08 for a value and 09 for null, followed by a tag and
  // little-endian bytes. Integers take the shortest tag that fits, so 1 takes one byte, -200 two
  // and 40000 four.
  return smallHead() + bytes({0x01, 0x02, 0x00,                   // record, status 0
                              0x08, 0x02, 0x01,                   // 1
                              0x08, 0x06, 0x03, 'a',  'b',  'c',  // "abc"
                              0x08, 0x05, 0,    0,    0,    0,    0,    0,    0xD1, 0x95, 0x0E, 0x40,  // 38353.0
                              0x00,                                                        // end of record
                              0x01, 0x02, 0x02,                                            // record, status 2
                              0x08, 0x04, 0x40, 0x9C, 0x00, 0x00,                          // 40000
                              0x09, 0x09, 0x00,                                            // null, null
                              0x01, 0x02, 0x00,                                            // record, status 0
                              0x08, 0x03, 0x38, 0xFF,                                      // -200
                              0x08, 0x14, 0x04, 0x00, 0x00, 0x00, 0xD0, 0xAF, 0xD0, 0xB0,  // "Яа" in UTF-8
                              0x08, 0x05, 0,    0,    0,    0,    0,    0,    0,    0x80, 0xFE, 0x3F,  // 0.5
                              0x00, 0x00});  // records end
}

// Must stay in step with goldenStream(), since GoldenStreamPinsTheFormat compares their encodings
// byte for byte; the second argument is the record status, and Value{} is null.
void fillGolden(MemTable& t) {
  t.appendRecord({Value{1}, Value{"abc"}, Value{38353.0}}, 0);
  t.appendRecord({Value{40000}, Value{}, Value{}}, 2);
  t.appendRecord({Value{-200}, Value{cp("Яа")}, Value{0.5}}, 0);
}

// Collects the values in the order forEachInView yields them, so comparing two results checks
// order as well as content.
std::vector<std::vector<Value>> rowsOf(const MemTable& t) {
  std::vector<std::vector<Value>> out;
  t.forEachInView([&](const std::vector<Value>& v) { out.push_back(v); });
  return out;
}

// The header table's field list: the shape of most files of a database.
std::vector<FieldDef> headerFields() {
  return {{"HTDocId", FieldType::Integer, 0},    {"HTDocName", FieldType::Text, 255},
          {"HTDocDate", FieldType::DateTime, 0}, {"HTDocType", FieldType::Integer, 0},
          {"HTFileName", FieldType::Text, 12},   {"HTOwner", FieldType::Integer, 0},
          {"HTDopOtm", FieldType::Integer, 0},   {"HTDopFile", FieldType::Text, 12},
          {"HTUpNum", FieldType::Text, 6},       {"HTUpDate", FieldType::DateTime, 0},
          {"HTOrderNum", FieldType::Text, 20},   {"HTACtive", FieldType::Integer, 0},
          {"HTLinked", FieldType::Integer, 0}};
}

}  // namespace

TEST(TableFile, GoldenStreamPinsTheFormat) {
  MemTable t("T", smallFields());
  fillGolden(t);
  // Pins the writer's exact output: any change to the header, the tag choices or the closing bytes
  // fails here.
  EXPECT_EQ(EncodeTableStream(t), goldenStream());

  MemTable u("U", smallFields());
  // The table is opened with no record before loading, which the last check of this test relies
  // on.
  u.open();
  LoadTableStream(u, goldenStream(), "golden");
  EXPECT_EQ(rowsOf(u), rowsOf(t));
  // Statuses are read per slot in view order, so the status 2 of the second record has to come
  // through the load.
  const std::vector<uint32_t> slots = u.viewSlots();
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(u.recordStatusAt(slots[0]), 0);
  EXPECT_EQ(u.recordStatusAt(slots[1]), 2);
  // An open table that had no current record stands on the first loaded one.
  EXPECT_EQ(u.asInteger(0), 1);
}

TEST(TableFile, WriterPicksTheShortestTags) {
  // One integer or one text per record: the value's bytes follow the null flag at offset 22.
  struct IntCase {
    int32_t value;
    std::string encoded;
  };
  // Tag 02 holds one signed byte (-128 to 127), 03 two bytes (to 32767) and 04 four. For example,
  // -129 is 0xFF7F and is written low byte first as 7F FF.
  const std::vector<IntCase> ints = {
      {0, bytes({0x02, 0x00})},
      {127, bytes({0x02, 0x7F})},
      {-128, bytes({0x02, 0x80})},
      {128, bytes({0x03, 0x80, 0x00})},
      {-129, bytes({0x03, 0x7F, 0xFF})},
      {32767, bytes({0x03, 0xFF, 0x7F})},
      {-32768, bytes({0x03, 0x00, 0x80})},
      {32768, bytes({0x04, 0x00, 0x80, 0x00, 0x00})},
      {std::numeric_limits<int32_t>::min(), bytes({0x04, 0x00, 0x00, 0x00, 0x80})},
  };
  for (const IntCase& c : ints) {
    MemTable t("T", {{"N", FieldType::Integer, 0}});
    t.appendRecord({Value{c.value}});
    const std::string s = EncodeTableStream(t);
    // Only the tag and value bytes are compared here; the reload just after checks the rest of the
    // stream.
    EXPECT_EQ(s.substr(22, c.encoded.size()), c.encoded) << c.value;
    MemTable u("U", {{"N", FieldType::Integer, 0}});
    LoadTableStream(u, s, "ints");
    EXPECT_EQ(rowsOf(u), rowsOf(t)) << c.value;
  }

  struct TextCase {
    std::string value;
    std::string tagAndLength;
  };
  // ASCII takes tag 06 with a one-byte length up to 255, or 0C with a four-byte length, so 256 is
  // written 00 01 00 00 and 70000 (0x11170) is written 70 11 01 00. Other texts take tag 14 with
  // the length of their UTF-8 form, which is 14 bytes for seven Cyrillic letters.
  const std::vector<TextCase> texts = {
      {"", bytes({0x06, 0x00})},
      {std::string(255, 'a'), bytes({0x06, 0xFF})},
      {std::string(256, 'a'), bytes({0x0C, 0x00, 0x01, 0x00, 0x00})},
      {std::string(70000, 'z'), bytes({0x0C, 0x70, 0x11, 0x01, 0x00})},
      {cp("Таможня"), bytes({0x14, 0x0E, 0x00, 0x00, 0x00})},
      {"x" + cp("№"), bytes({0x14, 0x04, 0x00, 0x00, 0x00})},
  };
  for (const TextCase& c : texts) {
    MemTable t("T", {{"S", FieldType::Text, 0}});
    t.appendRecord({Value{c.value}});
    const std::string s = EncodeTableStream(t);
    EXPECT_EQ(s.substr(22, c.tagAndLength.size()), c.tagAndLength) << c.value.size();
    // After the tag and length at offsets 22 to 26, and before the two closing bytes, the stored
    // bytes must equal the UTF-8 conversion of the text.
    if (c.tagAndLength[0] == 0x14) {
      EXPECT_EQ(s.substr(27, s.size() - 29), cp1251ToUtf8(c.value));
    }
    MemTable u("U", {{"S", FieldType::Text, 0}});
    LoadTableStream(u, s, "texts");
    EXPECT_EQ(rowsOf(u), rowsOf(t)) << c.value.size();
  }
}

TEST(TableFile, HeaderRowsSurviveTheRoundTrip) {
  MemTable t("HT", headerFields(), true);
  // A record that is null in every field but the first.
  std::vector<Value> nulls(13);
  nulls[0] = Value{7};
  t.appendRecord(nulls, 0);
  // Values sit at the edges of their forms: a name at its 255 limit, 32768 and -32769 just past
  // the two-byte integer tag, and non-ASCII texts that go through the UTF-8 tag.
  t.appendRecord({Value{123456}, Value{std::string(255, 'N')}, Value{encodeDate(2005, 12, 31) + 0.75}, Value{-1},
                  Value{"DOC001.CDA"}, Value{32768}, Value{1}, Value{cp("прил.doc")}, Value{"000123"},
                  Value{-693593.0}, Value{cp("12-р")}, Value{4}, Value{1}},
                 3);
  t.appendRecord(
      {Value{std::numeric_limits<int32_t>::max()}, Value{cp("О порядке ввоза товаров")}, Value{2958465.999},
       Value{0}, Value{""}, Value{-32769}, Value{0}, Value{}, Value{}, Value{1e-9}, Value{}, Value{0}, Value{}},
      1);
  const std::string s = EncodeTableStream(t);
  MemTable u("HT", headerFields(), true);
  LoadTableStream(u, s, "ht");
  EXPECT_EQ(rowsOf(u), rowsOf(t));
  std::vector<int> statuses;
  for (uint32_t slot : u.viewSlots()) statuses.push_back(u.recordStatusAt(slot));
  // Statuses 0, 3 and 1 come back in their records' order.
  EXPECT_EQ(statuses, (std::vector<int>{0, 3, 1}));
  // Encoding the loaded table again gives the same bytes, so the load neither drops nor normalizes
  // anything.
  EXPECT_EQ(EncodeTableStream(u), s);
}

TEST(TableFile, ReadsUtf16TextAndZeroDatesAsNull) {
  // Tag 12 carries a count of UTF-16 units, two bytes each, which the reader converts. A date-time
  // of zero, positive or negative, loads as null.
  const std::string s = smallHead() + bytes({0x01, 0x02, 0x01,                                // record, status 1
                                             0x08, 0x02, 0x05,                                // 5
                                             0x08, 0x12, 0x04, 0x00, 0x00, 0x00,              // 4 UTF-16 units
                                             'T',  0,    'a',  0,    'b',  0,    0x2F, 0x04,  // "TabЯ"
                                             0x08, 0x05, 0,    0,    0,    0,    0,    0,
                                             0,    0,    0,    0,  // zero
                                             0x00, 0x01, 0x02, 0x00, 0x08, 0x02, 0x06, 0x08,
                                             0x12, 0x00, 0x00, 0x00, 0x00,  // empty UTF-16
                                             0x08, 0x05, 0,    0,    0,    0,    0,    0,
                                             0,    0,    0,    0x80,  // negative zero
                                             0x00, 0x00});
  MemTable t("T", smallFields());
  LoadTableStream(t, s, "utf16");
  const auto rows = rowsOf(t);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], Value{cp("TabЯ")});
  EXPECT_TRUE(isNull(rows[0][2]));
  // An empty UTF-16 text loads as an empty string, not as null.
  EXPECT_EQ(rows[1][1], Value{std::string()});
  EXPECT_TRUE(isNull(rows[1][2]));
}

TEST(TableFile, TextsLongerThanTheFieldAreCut) {
  // Code is null, and Name holds 25 bytes under tag 0C, five more than its limit of 20; the reader
  // keeps the first 20 rather than refusing the stream.
  const std::string s = smallHead() + bytes({0x01, 0x02, 0x00, 0x09, 0x08, 0x0C, 25, 0, 0, 0}) +
                        std::string(25, 'q') + bytes({0x09, 0x00, 0x00});
  MemTable t("T", smallFields());
  LoadTableStream(t, s, "long");
  ASSERT_EQ(t.totalRecordCount(), 1);
  EXPECT_EQ(t.recordValues(t.viewSlots()[0])[1], Value{std::string(20, 'q')});
}

TEST(TableFile, EveryTruncationIsRefusedWithoutAddingRows) {
  const std::string golden = goldenStream();
  // Every proper prefix of the golden stream must be refused, the empty one included.
  for (size_t n = 0; n < golden.size(); ++n) {
    MemTable t("T", smallFields());
    // A row already in the table shows that a refused load leaves the table as it was.
    t.appendRecord({Value{99}, Value{"kept"}, Value{}});
    const std::string what = lextest::ThrownMessage<TableFileError>(
        [&] { LoadTableStream(t, golden.substr(0, n), "cut.cdh"); });
    // rfind at position 0 is a prefix test: the message must start with the source name.
    EXPECT_EQ(what.rfind("cut.cdh: ", 0), 0u) << "cut at " << n << ": " << what;
    EXPECT_NE(what.find(" at offset "), std::string::npos) << "cut at " << n << ": " << what;
    EXPECT_EQ(t.totalRecordCount(), 1) << n;
  }
}

TEST(TableFile, DamagedStreamsAreRefused) {
  const std::string good = goldenStream();
  // Overwrites bytes in place at the given offset, keeping the stream's length.
  auto patched = [&](size_t at, std::string with) {
    std::string s = good;
    s.replace(at, with.size(), with);
    return s;
  };
  // Counting from rec1, +2 is the status, +3 is Code's null flag, +4 its tag, +7 is Name's tag and
  // +13 is Date's tag.
  const size_t rec1 = smallHead().size();  // first record
  struct Case {
    const char* what;
    std::string stream;
    const char* message;  // a part of the message
  };
  // The two huge lengths are followed by a single byte of data, so the reader has to report
  // running out of data.
  const std::vector<Case> cases = {
      {"signature", patched(0, "TPF1"), "missing signature TPF0 at offset 0"},
      {"version 250", patched(4, bytes({0x03, 0xFA})), "version 250 at offset 4"},
      {"oldest format", "TPF0" + good.substr(7), "version 100 at offset 4"},
      {"field definitions", patched(8, bytes({0x01})),
       "field definitions are not supported (expected an empty list) at offset 8"},
      {"field count", patched(13, bytes({0x02})), "holds 2 fields, the table has 3 at offset 12"},
      {"field type", patched(17, bytes({0x03})),
       "field 2 (Name) is stored as type 3, the table expects 1 at offset 16"},
      {"text in an integer field", patched(rec1 + 4, bytes({0x06})), "expected an integer for Code"},
      {"integer in a text field", patched(rec1 + 7, bytes({0x02})), "expected a text for field Name"},
      {"int64 tag", patched(rec1 + 4, bytes({0x13})), "found tag 13 at offset "},
      {"null flag", patched(rec1 + 3, bytes({0x07})), "null flag (08 or 09) for field Code, found 07"},
      {"status", patched(rec1 + 2, bytes({0x04})), "invalid record status 4"},
      {"record marker", patched(rec1, bytes({0x02})), "expected a record (01)"},
      {"end of record", patched(rec1 + 24, bytes({0x01})), "the end of a record"},
      {"trailing bytes", good + bytes({0x00}), "1 bytes after the end of the table"},
      {"huge text", smallHead() + bytes({0x01, 0x02, 0x00, 0x09, 0x08, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}),
       "unexpected end of data in a text"},
      {"huge UTF-16 text",
       smallHead() + bytes({0x01, 0x02, 0x00, 0x09, 0x08, 0x12, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}),
       "unexpected end of data in a text"},
      {"date out of range", patched(rec1 + 21, bytes({0xFF, 0x7F})), "date-time out of range in field Date"},
      {"wrong date tag", patched(rec1 + 13, bytes({0x04})), "expected a date-time (05) for field Date"},
  };
  for (const Case& c : cases) {
    MemTable t("T", smallFields());
    const std::string what = lextest::ThrownMessage<TableFileError>([&] { LoadTableStream(t, c.stream, "bad"); });
    EXPECT_NE(what.find(c.message), std::string::npos) << c.what << ": " << what;
    // Whatever the damage, no row is added.
    EXPECT_EQ(t.totalRecordCount(), 0) << c.what;
  }
}

TEST(TableFile, SaveWritesTheViewAtomicallyAndLoadAppends) {
  lextest::TempDir dir;
  const auto file = dir / "vltdlex.cdo";
  MemTable t("OT", {{"OTCode", FieldType::Integer, 0}, {"OTName", FieldType::Text, 120}});
  t.open();
  for (int i = 1; i <= 5; ++i) t.appendRecord({Value{i}, Value{cp("Орган ") + std::to_string(i)}});
  IndexOptions desc;
  desc.descending = true;
  t.addIndex("IDX_DESC", "OTCode", desc);
  t.setIndex("IDX_DESC");
  // Five rows, ordered by the descending index and with code 2 filtered out, give the view 5, 4,
  // 3, 1, and that view is what gets saved.
  t.setFilter("OTCode<>2");
  SaveTableFile(t, file);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
            1);  // no temporary file left behind

  MemTable u("OT", t.fields());
  u.open();
  // A row that was in the table first stays ahead of the loaded ones.
  u.appendRecord({Value{9}, Value{"old"}});
  LoadTableFile(u, file);  // appends: loading never empties the table first
  std::vector<int> codes;
  // u has no index, so it walks rows in the order they were added: 9, then the file's rows in
  // their saved order.
  for (u.first(); !u.eof(); u.next()) codes.push_back(u.asInteger(0));
  EXPECT_EQ(codes, (std::vector<int>{9, 5, 4, 3, 1}));

  // Saving again replaces the file.
  t.clearFilter();
  // With the filter cleared, all five rows are saved, and the file is replaced rather than added
  // to.
  SaveTableFile(t, file);
  MemTable v("OT", t.fields());
  LoadTableFile(v, file);
  EXPECT_EQ(v.totalRecordCount(), 5);

  // A missing file loads nothing; a damaged one names itself.
  LoadTableFile(v, dir / "missing.cdo");
  EXPECT_EQ(v.totalRecordCount(), 5);
  // Only the signature and one more byte: a damaged file that must throw and leave the five rows
  // alone.
  lextest::writeText(dir / "bad.cdo", "TPF0\x03");
  const std::string what = lextest::ThrownMessage<TableFileError>([&] { LoadTableFile(v, dir / "bad.cdo"); });
  EXPECT_NE(what.find("bad.cdo: "), std::string::npos) << "a damaged file: " << what;
  EXPECT_EQ(v.totalRecordCount(), 5);
}

// Texts take one of two ways through the writer and the reader: ASCII as it stands, anything
// else through UTF-8. Whatever the bytes, a text comes back as it was, next to nulls and empty
// texts in the same record, and its stored form is the code page's UTF-8.
TEST(TableFile, TextsRoundTripWhateverTheirBytes) {
  // Bytes 1 to 255; the zero byte is covered by "a\0b".
  std::string everyByte;
  for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
  std::string longCyrillic;
  while (longCyrillic.size() < 300) longCyrillic += cp("Таможенный тариф ");
  // The list holds an empty text, plain ASCII and an embedded zero. It also has lengths on both
  // sides of 255, non-ASCII at either end of an ASCII run, and a Cyrillic text of over 300 bytes.
  const std::vector<std::string> texts = {
      "",
      "DOC001.CDA",
      std::string("a\0b", 3),
      std::string(255, 'a'),
      std::string(256, 'b'),
      cp("Таможня"),
      "12345678" + cp("я"),
      cp("я") + "12345678",
      cp("№ 12 — «О порядке» … €"),
      "\x98",
      everyByte,
      longCyrillic,
  };
  const std::vector<FieldDef> fields = {
      {"A", FieldType::Text, 0}, {"B", FieldType::Text, 0}, {"C", FieldType::Text, 0}, {"D", FieldType::Integer, 0}};
  MemTable t("T", fields);
  for (const std::string& text : texts) {
    // Each text sits beside a null and an empty text, and then fills two fields of one record
    // after a null.
    t.appendRecord({Value{text}, Value{}, Value{""}, Value{7}});
    t.appendRecord({Value{}, Value{text}, Value{text}, Value{}});
  }
  const std::string s = EncodeTableStream(t);
  MemTable u("U", fields);
  LoadTableStream(u, s, "texts");
  EXPECT_EQ(rowsOf(u), rowsOf(t));
  EXPECT_EQ(EncodeTableStream(u), s);

  // The stored form of each text, as the code page writes it in UTF-8.
  for (const std::string& text : texts) {
    MemTable one("T", {{"A", FieldType::Text, 0}});
    one.appendRecord({Value{text}});
    // Skips the 22 bytes that come before the value's tag.
    const std::string stored = EncodeTableStream(one).substr(22);
    if (isAscii(text)) {
      // The upper length bytes are zero here because every text in the list is shorter than 65536
      // bytes.
      const std::string head = text.size() <= 255 ? bytes({0x06, static_cast<int>(text.size())})
                                                  : bytes({0x0C, static_cast<int>(text.size() & 0xFF),
                                                           static_cast<int>(text.size() >> 8), 0, 0});
      // The two zero bytes end the record and then the records.
      EXPECT_EQ(stored, head + text + bytes({0x00, 0x00})) << text.size();
    } else {
      const std::string utf8 = cp1251ToUtf8(text);
      // Tag 14 with the UTF-8 length: the file holds the UTF-8 form, not the text's own bytes.
      EXPECT_EQ(stored, bytes({0x14, static_cast<int>(utf8.size() & 0xFF), static_cast<int>(utf8.size() >> 8), 0, 0}) +
                            utf8 + bytes({0x00, 0x00}))
          << text.size();
    }
  }
}

// A load goes after the rows a table holds (its texts lie behind theirs) and into the slots
// of deleted rows; either way the rows keep their stored order and their values.
TEST(TableFile, LoadAppendsBehindRowsAndIntoFreedSlots) {
  MemTable source("T", smallFields());
  fillGolden(source);
  const std::string s = EncodeTableStream(source);

  MemTable t("T", smallFields());
  // The index exists before the rows and the loads, so the loaded rows have to enter it as well;
  // the ordered walk below checks that.
  t.addIndex("IDX_CODE", "Code");
  t.open();
  for (int i = 0; i < 4; ++i) t.appendRecord({Value{100 + i}, Value{cp("старая ") + std::to_string(i)}, Value{}});
  t.first();
  t.remove();  // frees the slot of 100
  // After remove, 101 is the current record, so one step reaches 102.
  t.next();
  t.remove();  // and of 102
  // There are two loads, so the golden rows appear twice after 101 and 103, even though some of
  // them go into freed slots.
  LoadTableStream(t, s, "more");
  LoadTableStream(t, s, "again");
  const std::vector<std::vector<Value>> golden = rowsOf(source);
  std::vector<std::vector<Value>> expected = {{Value{101}, Value{cp("старая 1")}, Value{}},
                                              {Value{103}, Value{cp("старая 3")}, Value{}}};
  expected.insert(expected.end(), golden.begin(), golden.end());
  expected.insert(expected.end(), golden.begin(), golden.end());
  EXPECT_EQ(rowsOf(t), expected);

  t.setIndex("IDX_CODE");
  std::vector<int> codes;
  for (t.first(); !t.eof(); t.next()) codes.push_back(t.asInteger(0));
  // Sorted ascending by Code, with duplicates side by side: each golden row is there twice.
  EXPECT_EQ(codes, (std::vector<int>{-200, -200, 1, 1, 101, 103, 40000, 40000}));
  // findKey positions the table on a -200 row, whose Name reads back as it was loaded.
  ASSERT_TRUE(t.findKey({Value{-200}}));
  EXPECT_EQ(t.asString(1), cp("Яа"));
}

// The speed of this load is bench/bench_tablefile's business; here only its result counts.
TEST(TableFile, LoadsTwentyThousandHeaderRows) {
  // Twenty thousand rows with unique HTDocId values from 1 to 20000, as the primary index on the
  // target needs.
  MemTable t("HT", headerFields(), true);
  for (int i = 1; i <= 20000; ++i) {
    t.appendRecord({Value{i}, Value{cp("О порядке применения таможенного тарифа, документ ") + std::to_string(i)},
                    Value{38000.0 + i % 2000}, Value{i % 30}, Value{"DOC001.CDA"}, Value{i % 300}, Value{0},
                    Value{}, Value{"000123"}, Value{38353.0}, Value{std::to_string(i) + "-p"}, Value{i % 3},
                    Value{}});
  }
  const std::string s = EncodeTableStream(t);
  MemTable u("HT", headerFields(), true);
  IndexOptions primary;
  primary.primary = true;
  u.addIndex("IDX_DOC_CODE", "HTDocId", primary);
  // The index is added and selected before open and load, so the loaded rows must be findable
  // through it at once.
  u.setIndex("IDX_DOC_CODE");
  u.open();
  LoadTableStream(u, s, "DOC001.cdh");
  EXPECT_EQ(u.totalRecordCount(), 20000);
  // Looks up row 12345 by key and checks a text field of that same row.
  ASSERT_TRUE(u.findKey({Value{12345}}));
  EXPECT_EQ(u.asString("HTOrderNum"), "12345-p");
}
