// The link index "vltdlex.ldx": its owner opens, merges and saves it, and reads links without
// moving the table the viewer and the dictionary share.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "database/datamodule.h"
#include "database/linkindex.h"
#include "database/tablefields.h"
#include "platform/tablefile.h"
#include "support/testutil.h"

namespace {

using namespace lex;
namespace fs = std::filesystem;
using Row = std::array<int32_t, 6>;  // HostDocId, LinkLine, LinkStartPos, LinkEndPos, TargetDocId, TargetLine

// A link table of these rows in stored order, written by the table-file code alone.
std::string streamOf(const std::vector<Row>& rows) {
  MemTable t("T", LDXFields());
  t.open();
  for (const Row& r : rows)
    t.appendRecord({Value{r[0]}, Value{r[1]}, Value{r[2]}, Value{r[3]}, Value{r[4]}, Value{r[5]}});
  return EncodeTableStream(t);
}

// The rows of a link-index file in stored order, read by the table-file code alone.
std::vector<Row> rowsOf(const fs::path& file) {
  MemTable t("T", LDXFields());
  LoadTableFile(t, file);
  t.open();
  std::vector<Row> rows;
  t.forEachInView([&](const std::vector<Value>& v) {
    Row r{};
    for (size_t i = 0; i < r.size(); ++i) r[i] = std::get<int32_t>(v[i]);
    rows.push_back(r);
  });
  return rows;
}

std::vector<Row> rowsOf(const std::vector<LinkRecord>& links) {
  std::vector<Row> rows;
  for (const LinkRecord& l : links)
    rows.push_back({l.hostDocId, l.line, l.startPos, l.endPos, l.targetDocId, l.targetLine});
  return rows;
}

struct Folder {
  lextest::TempDir dir;
  DataModule data;
  LinkIndex& links() { return data.DocLinks(); }
  fs::path file() const { return dir / "vltdlex.ldx"; }
};

const std::vector<Row> kRows = {
    {10, 4, 2, 6, 20, 0}, {30, 0, -1, 3, 10, 5}, {10, 1, 0, 1, 30, 2}, {20, 2, 3, 9, 10, 1}, {10, 1, 5, 8, 20, 7}};

TEST(LinkIndex, OpensTheFolderFileOrAnEmptyIndexWhenThereIsNone) {
  Folder f;
  EXPECT_FALSE(f.links().IsOpen());
  EXPECT_TRUE(f.links().LinksFrom(10).empty());  // a closed index has no links
  f.links().Open(f.dir.path());
  EXPECT_TRUE(f.links().IsOpen());
  EXPECT_EQ(f.data.LDX.totalRecordCount(), 0);
  EXPECT_EQ(f.data.LDX.indexName(), "IDX_0");

  Folder g;
  lextest::writeText(g.file(), streamOf(kRows));
  g.links().Open(g.dir.path());
  EXPECT_EQ(g.data.LDX.totalRecordCount(), 5);
  EXPECT_TRUE(g.data.LDX.hasIndex("IDX_1"));
  // Once open, the index is not read again.
  lextest::writeText(g.file(), streamOf({}));
  g.links().Open(g.dir.path());
  EXPECT_EQ(g.data.LDX.totalRecordCount(), 5);
}

TEST(LinkIndex, DamagedFileThrowsAndLeavesTheIndexClosedForTheNextTry) {
  const std::string good = streamOf(kRows);
  for (const size_t cut : {size_t{3}, size_t{20}, good.size() - 1}) {
    Folder f;
    lextest::writeText(f.file(), good.substr(0, cut));
    EXPECT_THROW(f.links().Open(f.dir.path()), TableFileError) << cut;
    EXPECT_FALSE(f.links().IsOpen()) << cut;
    EXPECT_TRUE(f.links().HostsLinkingTo(10).empty()) << cut;
    lextest::writeText(f.file(), good);
    f.links().Open(f.dir.path());
    EXPECT_EQ(f.data.LDX.totalRecordCount(), 5) << cut;
  }
}

TEST(LinkIndex, LinksFromAndToADocumentComeInIndexOrder) {
  Folder f;
  lextest::writeText(f.file(), streamOf(kRows));
  f.links().Open(f.dir.path());
  // The records of one host keep their stored order within the host.
  EXPECT_EQ(rowsOf(f.links().LinksFrom(10)), (std::vector<Row>{kRows[0], kRows[2], kRows[4]}));
  EXPECT_EQ(rowsOf(f.links().LinksFrom(30)), (std::vector<Row>{kRows[1]}));
  EXPECT_TRUE(f.links().LinksFrom(99).empty());
  EXPECT_EQ(f.links().HostsLinkingTo(10), (std::vector<int32_t>{30, 20}));
  EXPECT_EQ(f.links().HostsLinkingTo(20), (std::vector<int32_t>{10, 10}));
  EXPECT_TRUE(f.links().HostsLinkingTo(99).empty());
}

TEST(LinkIndex, ReadingLeavesTheTablesCursorIndexAndRangeAlone) {
  Folder f;
  lextest::writeText(f.file(), streamOf(kRows));
  f.links().Open(f.dir.path());
  MemTable& ldx = f.data.LDX;
  // Whoever walks LDX (a dump, a list) keeps its place while links are read.
  struct Place {
    std::string index;
    bool range;
    int recNo;
    int32_t host, line;
  };
  const auto place = [&] {
    return Place{ldx.indexName(), ldx.hasRange(), ldx.recNo(), ldx.asInteger(ldx::HostDocId),
                 ldx.asInteger(ldx::LinkLine)};
  };
  ldx.setIndex("IDX_1");
  ldx.setRange({Value{20}});
  ldx.last();
  const Place before = place();
  ASSERT_EQ(before.recNo, 2);
  f.links().LinksFrom(10);
  f.links().HostsLinkingTo(10);
  f.links().LinksFrom(99);
  const Place after = place();
  EXPECT_EQ(after.index, "IDX_1");
  EXPECT_TRUE(after.range);
  EXPECT_EQ(after.recNo, before.recNo);
  EXPECT_EQ(after.host, before.host);
  EXPECT_EQ(after.line, before.line);
  EXPECT_EQ(ldx.recordCount(), 2);
}

TEST(LinkIndex, MergedUpdateRowsAreSavedAndReadBack) {
  Folder f;
  lextest::writeText(f.file(), streamOf({kRows[0], kRows[1]}));
  f.links().MergeUpdate(f.dir.path(), streamOf({kRows[2], kRows[3]}), "update.ldx");
  // The file holds old and new rows in host order, and nothing else was left in the folder.
  EXPECT_EQ(rowsOf(f.file()), (std::vector<Row>{kRows[0], kRows[2], kRows[3], kRows[1]}));
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(f.data.LDX_UP.active());
  EXPECT_EQ(rowsOf(f.links().LinksFrom(10)), (std::vector<Row>{kRows[0], kRows[2]}));

  // A second archive's update adds to what the index holds now.
  f.links().MergeUpdate(f.dir.path(), streamOf({kRows[4]}), "UPDATE.LDX");
  EXPECT_EQ(rowsOf(f.file()).size(), 5u);

  // A fresh start reads the merged file back.
  Folder again;
  fs::copy_file(f.file(), again.file());
  again.links().Open(again.dir.path());
  EXPECT_EQ(rowsOf(again.links().LinksFrom(10)), (std::vector<Row>{kRows[0], kRows[2], kRows[4]}));
}

TEST(LinkIndex, DamagedUpdateAddsNothingAndKeepsTheFile) {
  Folder f;
  const std::string file = streamOf({kRows[0]});
  lextest::writeText(f.file(), file);
  const std::string update = streamOf({kRows[1], kRows[2]});
  EXPECT_THROW(f.links().MergeUpdate(f.dir.path(), update.substr(0, update.size() - 3), "update.ldx"),
               TableFileError);
  EXPECT_EQ(f.data.LDX.totalRecordCount(), 1);
  EXPECT_EQ(lextest::readText(f.file()), file);
  EXPECT_FALSE(f.data.LDX_UP.active());
}

TEST(LinkIndex, UnreadableFileIsRebuiltFromTheUpdateAlone) {
  Folder f;
  lextest::writeText(f.file(), "TPF0 broken");
  f.links().MergeUpdate(f.dir.path(), streamOf({kRows[3]}), "update.ldx");
  EXPECT_EQ(rowsOf(f.file()), (std::vector<Row>{kRows[3]}));
  EXPECT_TRUE(f.links().IsOpen());
}

}  // namespace
