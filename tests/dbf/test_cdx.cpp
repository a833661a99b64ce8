// Compound indexes: the layout, every tag walked by Perl's XBase::Index in key order after
// bulk builds, appends, edits, deletion marks, tag deletion and rebuilds; seeks and ranges;
// unique tags; interrupted writers; damaged files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "dbftest.h"
#include "platform/cdx.h"
#include "platform/cp1251.h"
#include "platform/dbf.h"
#include "support/testutil.h"

using dbftest::Entry;
using lex::CdxCursor;
using lex::CdxError;
using lex::CdxIndex;
using lex::DbfError;
using lex::DbfTable;
using lextest::TempDir;
namespace fs = std::filesystem;

namespace {

uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
uint32_t be32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint32_t(uint8_t(b[at + 3]));
}
void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}
void put32be(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (24 - 8 * i));
}

// Distinct dictionary-like words: Cyrillic and Latin capitals and digits, 1..32 bytes.
std::vector<std::string> makeWords(size_t n, uint32_t seed, std::set<std::string>* taken = nullptr) {
  std::mt19937 rng(seed);
  std::set<std::string> local;
  std::set<std::string>& seen = taken ? *taken : local;
  std::vector<std::string> out;
  while (out.size() < n) {
    size_t len = rng() % 50 == 0 ? 32 : 1 + rng() % 12;
    std::string w;
    for (size_t i = 0; i < len; ++i) {
      uint32_t r = rng() % 100;
      w += r < 80 ? char(0xC0 + rng() % 32) : r < 95 ? char('A' + rng() % 26) : char('0' + rng() % 10);
    }
    if (seen.insert(w).second) out.push_back(w);
  }
  return out;
}

void createWordTable(const fs::path& path) { DbfTable::create(path, {"WTCODE;N;6;0", "WTWORD;C;32;0"}); }
void createLinkTable(const fs::path& path) { DbfTable::create(path, {"WTDOCCODE;N;5;0", "WTWORDCODE;N;6;0"}); }

void addWordTags(CdxIndex& index) {
  index.addTag("IDX_WCODE", "STR(WTCODE)", true);
  index.addTag("IDX_WNAME", "WTWORD", true);
}

void appendWord(DbfTable& t, int64_t code, const std::string& word) {
  t.append();
  t.setInt("WTCODE", code);
  t.setString("WTWORD", word);
  t.post();
}

void appendLink(DbfTable& t, int64_t doc, int64_t code) {
  t.append();
  t.setInt("WTDOCCODE", doc);
  t.setInt("WTWORDCODE", code);
  t.post();
}

// A text link table of 400 documents with 40 links each to random word codes, indexed on the
// word code (IDX_LWC).
void createLinkTableWithLinks(const fs::path& dbf, const fs::path& cdx, unsigned seed) {
  createLinkTable(dbf);
  DbfTable t;
  t.open(dbf);
  t.attachIndex(cdx).addTag("IDX_LWC", "STR(WTWORDCODE)", false);
  std::mt19937 rng(seed);
  for (int doc = 1; doc <= 400; ++doc)
    for (int k = 0; k < 40; ++k) appendLink(t, doc, 1 + int(rng() % 3000));
}

std::string str10(int64_t v) {
  std::string s = std::to_string(v);
  return std::string(10 - s.size(), ' ') + s;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// What a tag must hold, worked out from the records: STR() of numeric fields or the stored
// bytes of character fields, joined, ordered by key and record; unique tags keep the first.
std::vector<Entry> expected(const fs::path& dbf, const std::vector<std::string>& fields, bool unique) {
  DbfTable t;
  t.open(dbf, {.text = lex::DbfOpenOptions::Text::Raw, .readOnly = true});
  std::vector<std::pair<std::string, uint32_t>> all;
  for (bool ok = t.first(); ok; ok = t.next()) {
    std::string key;
    for (const std::string& f : fields) {
      int i = t.fieldIndex(f);
      key += t.field(i).type == 'N' ? str10(t.getInt(i)) : std::string(t.rawField(i));
    }
    all.emplace_back(key, t.recNo());
  }
  std::sort(all.begin(), all.end());
  std::vector<Entry> out;
  std::string last;
  for (auto& [key, recno] : all) {
    if (unique && !out.empty() && key == last) continue;
    last = key;
    out.push_back({rtrim(key), recno});
  }
  return out;
}

// Walks every tag of an index file both ways and seeks in it; "" when all went well, else
// the error's text. Damaged files must end here with an error, never hang or crash.
std::string walkEverything(const fs::path& cdx) {
  try {
    auto index = CdxIndex::openFile(cdx);
    for (const std::string& tag : index->tagNames()) {
      CdxCursor c(*index, tag);
      size_t n = 0;
      for (bool ok = c.first(); ok; ok = c.next())
        if (++n > 10000000) return "endless walk";
      for (bool ok = c.last(); ok; ok = c.prior())
        if (++n > 20000000) return "endless walk";
      c.seek(lex::cp("А"));
      c.seek(lex::cp("ЯЯ"));
      index->checkTag(tag);
    }
  } catch (const CdxError& e) {
    return e.what();
  }
  return "";
}

// Record numbers of a compact leaf page (the directory's root leaf: tag header offsets).
std::vector<uint32_t> leafRecnos(const std::string& b, size_t page) {
  std::vector<uint32_t> out;
  size_t n = le16(b, page + 2), bytes = uint8_t(b[page + 23]);
  uint32_t mask = le32(b, page + 14);
  for (size_t i = 0; i < n; ++i) {
    uint64_t v = 0;
    for (size_t k = 0; k < bytes; ++k) v |= uint64_t(uint8_t(b[page + 24 + i * bytes + k])) << (8 * k);
    out.push_back(uint32_t(v) & mask);
  }
  return out;
}

std::vector<uint32_t> tagOrder(DbfTable& t) {
  std::vector<uint32_t> out;
  for (bool ok = t.first(); ok; ok = t.next()) out.push_back(t.recNo());
  return out;
}

std::vector<uint32_t> recnos(const std::vector<Entry>& entries) {
  std::vector<uint32_t> out;
  for (const Entry& e : entries) out.push_back(e.recno);
  return out;
}

}  // namespace

TEST(Cdx, HeadersFollowTheCompoundLayout) {
  TempDir dir;
  auto dbf = dir / "vltdlex.hdb", cdx = dir / "vltdhdb.cdx";
  createWordTable(dbf);
  {
    DbfTable t;
    t.open(dbf);
    addWordTags(t.attachIndex(cdx));
    appendWord(t, 1, lex::cp("КОТ"));
    appendWord(t, 2, lex::cp("ДОМ"));
    appendWord(t, 3, "A");
  }
  std::string b = lextest::readText(cdx);
  ASSERT_EQ(b.size() % 512, 0u);
  EXPECT_EQ(le16(b, 12), 10);
  EXPECT_EQ(uint8_t(b[14]), 0xE0);
  EXPECT_EQ(uint8_t(b[15]), 1);
  EXPECT_EQ(b.substr(36, 4), "LXSY");
  EXPECT_EQ(le32(b, 40), 3u);  // the record count the index matches
  uint32_t dirRoot = le32(b, 0);
  EXPECT_EQ(le16(b, dirRoot), 3);  // root and leaf
  std::vector<uint32_t> headers = leafRecnos(b, dirRoot);
  ASSERT_EQ(headers.size(), 2u);
  uint32_t h = headers[0];  // IDX_WCODE comes first in name order
  EXPECT_EQ(le16(b, h + 12), 10);
  EXPECT_EQ(uint8_t(b[h + 14]), 0x61);  // compact, compound, unique
  EXPECT_EQ(le16(b, h + 502), 0);       // ascending
  EXPECT_EQ(std::string(b.data() + h + 512), "STR(WTCODE)");
  EXPECT_EQ(le16(b, h + 510), 12);
  uint32_t root = le32(b, h);
  EXPECT_EQ(le16(b, root), 3);
  EXPECT_EQ(le16(b, root + 2), 3);
  EXPECT_EQ(le32(b, root + 4), 0xFFFFFFFFu);
  EXPECT_EQ(le32(b, root + 8), 0xFFFFFFFFu);
  EXPECT_EQ(uint8_t(b[root + 21]), 4);  // 10-byte keys: 4 bits of duplicate and trailing counts
  EXPECT_EQ(uint8_t(b[root + 22]), 4);
  EXPECT_EQ(le16(b, headers[1] + 12), 32);

  EXPECT_EQ(dbftest::perlTags(cdx), (std::vector<std::string>{"IDX_WCODE", "IDX_WNAME"}));
  auto index = CdxIndex::openFile(cdx);
  lex::CdxTagInfo info = index->tagInfo("idx_wname");
  EXPECT_EQ(info.expression, "WTWORD");
  EXPECT_TRUE(info.unique);
  EXPECT_EQ(info.keyLength, 32);
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_WNAME"),
            (std::vector<Entry>{{"A", 3}, {lex::cp("ДОМ"), 2}, {lex::cp("КОТ"), 1}}));
}

class CdxBuild : public ::testing::TestWithParam<bool> {};

// Many keys in trees of several levels, built by appending (pages split one by one) or by
// creating the tags over a filled table (the tree written bottom up).
TEST_P(CdxBuild, IndependentReaderWalksEveryTagInKeyOrder) {
  const bool bulk = GetParam();
  TempDir dir;
  auto dbf = dir / "vltdlex.wdb", cdx = dir / "vltdwdb.cdx";
  createWordTable(dbf);
  std::vector<std::string> words = makeWords(50000, 7);
  {
    DbfTable t;
    t.open(dbf);
    if (!bulk) addWordTags(t.attachIndex(cdx));
    for (size_t i = 0; i < words.size(); ++i) appendWord(t, int64_t(i + 1), words[i]);
    if (bulk) addWordTags(t.attachIndex(cdx));
  }
  std::vector<Entry> byName = expected(dbf, {"WTWORD"}, true), byCode = expected(dbf, {"WTCODE"}, true);
  ASSERT_EQ(byName.size(), words.size());
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_WNAME"), byName);
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_WCODE"), byCode);
  auto index = CdxIndex::openFile(cdx);
  EXPECT_EQ(index->checkTag("IDX_WNAME"), words.size());
  EXPECT_EQ(index->checkTag("IDX_WCODE"), words.size());

  DbfTable t;
  t.open(dbf, {.readOnly = true});
  t.attachIndex(cdx);
  t.setOrder("IDX_WNAME");
  EXPECT_EQ(tagOrder(t), recnos(byName));
  std::vector<uint32_t> backwards;
  for (bool ok = t.last(); ok; ok = t.prior()) backwards.push_back(t.recNo());
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, recnos(byName));
}

INSTANTIATE_TEST_SUITE_P(Cdx, CdxBuild, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bulk" : "Appended"; });

// Batches of appended records merged into a tag of many leaves, as the dictionary's links
// grow archive by archive: runs of equal keys, new keys before, between and after the old
// ones, leaves that grow into several pages beside leaves that get nothing. Every round is
// walked by the independent reader and against the table, after a reopen.
TEST(Cdx, AppendedBatchesMergeIntoTheLeaves) {
  TempDir dir;
  auto dbf = dir / "vltdlex.wdl", cdx = dir / "vltdwdl.cdx";
  createLinkTable(dbf);
  std::mt19937 rng(7);
  int doc = 0;
  // Word codes of one document: a few frequent words, many rare ones, codes from `low` up.
  auto appendDocuments = [&](DbfTable& t, int documents, int low, int high) {
    for (int d = 0; d < documents; ++d) {
      ++doc;
      std::set<int> codes;
      for (int k = 0; k < 40; ++k) codes.insert(k < 10 ? low + int(rng() % 20) : low + int(rng() % uint32_t(high - low)));
      for (int code : codes) appendLink(t, doc % 100000, code);
    }
  };
  {
    DbfTable t;
    t.open(dbf);
    t.attachIndex(cdx).addTag("IDX_LWC", "STR(WTWORDCODE)", false);
    appendDocuments(t, 800, 100, 5000);
  }
  const std::vector<std::pair<int, int>> rounds = {{100, 5000}, {1, 99}, {4000, 9000}, {100, 5000}};
  for (const auto& [low, high] : rounds) {
    SCOPED_TRACE("codes " + std::to_string(low) + ".." + std::to_string(high));
    {
      DbfTable t;
      t.open(dbf);
      t.attachIndex(cdx);
      appendDocuments(t, 150, low, high);
    }
    EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_LWC"), expected(dbf, {"WTWORDCODE"}, false));
    auto index = CdxIndex::openFile(cdx);
    DbfTable t;
    t.open(dbf, {.readOnly = true});
    EXPECT_EQ(index->checkTag("IDX_LWC"), t.recordCount());
    EXPECT_EQ(walkEverything(cdx), "");
  }
}

// Changes after the file was read whole ahead (expectChanges) write the very bytes that page by
// page reads would, also when pages are dropped from memory and read again, and a second batch
// after the flush reads the pages as that flush wrote them.
TEST(Cdx, ReadingAheadChangesNothingOnDisk) {
  TempDir dir;
  const fs::path plain = dir / "plain", ahead = dir / "ahead";
  fs::create_directories(plain);
  createLinkTableWithLinks(plain / "vltdlex.wdl", plain / "vltdwdl.cdx", 3);
  fs::copy(plain, ahead);

  // Unlinks the records of every document whose id is a multiple of `step`, in record order, as
  // an update script does.
  const auto unlink = [](const fs::path& folder, int step, bool readAhead) {
    DbfTable t;
    t.open(folder / "vltdlex.wdl");
    CdxIndex& index = t.attachIndex(folder / "vltdwdl.cdx");
    index.setCacheLimit(8);  // pages leave memory and are read again
    std::vector<uint32_t> records;
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
      t.goTo(r);
      if (t.getInt("WTDOCCODE") % step == 0) records.push_back(r);
    }
    if (readAhead) index.expectChanges(records.size());
    for (uint32_t r : records) {
      t.goTo(r);
      t.edit();
      t.setInt("WTWORDCODE", 0);
      t.post();
    }
    t.flush();
    // A second batch without reading ahead, on the pages the flush has just written.
    for (uint32_t r = 1; r <= t.recordCount(); r += 5) {
      t.goTo(r);
      t.edit();
      t.setInt("WTWORDCODE", 1 + int64_t(r % 70));
      t.post();
    }
    t.close();
  };
  unlink(plain, 3, false);
  unlink(ahead, 3, true);
  for (const char* name : {"vltdlex.wdl", "vltdwdl.cdx"})
    EXPECT_TRUE(lextest::readText(plain / name) == lextest::readText(ahead / name)) << name << " differs";
  EXPECT_EQ(dbftest::perlWalk(ahead / "vltdwdl.cdx", "IDX_LWC"), expected(ahead / "vltdlex.wdl", {"WTWORDCODE"}, false));
  EXPECT_EQ(walkEverything(ahead / "vltdwdl.cdx"), "");
}

// Many records changed at once (setIntInRecords) must leave the table and every index byte
// for byte as a post per record leaves them: whichever leaves the batch changes alone and
// whichever it hands to the one-by-one part, read ahead or not, with pages leaving memory.
TEST(Cdx, ChangingManyRecordsAtOnceWritesWhatPostsWrite) {
  struct Case {
    const char* name;
    int step;          // records of every document whose id is a multiple of step change
    int64_t value;     // to this word code; -1: to a code that depends on the record
    bool readAhead;    // expectChanges first
    size_t cacheLimit; // pages kept (0: the default)
    const char* tags;  // "one": IDX_LWC; "two": and STR(WTDOCCODE); "both": two tags on the code;
                       // "unique": a unique tag on the code
  };
  const Case cases[] = {
      {"zeroed, read ahead", 3, 0, true, 0, "one"},
      {"zeroed, pages read one by one", 3, 0, false, 0, "one"},
      {"zeroed, few pages in memory", 2, 0, true, 8, "one"},
      {"spread over the tag", 4, -1, true, 0, "one"},
      {"another tag that stays", 3, 0, true, 0, "two"},
      {"two tags that change", 3, 0, true, 0, "both"},
      {"unique tag", 3, 0, true, 0, "unique"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path posts = dir / "posts", batch = dir / "batch";
    fs::create_directories(posts);
    {
      createLinkTable(posts / "vltdlex.wdl");
      DbfTable t;
      t.open(posts / "vltdlex.wdl");
      CdxIndex& index = t.attachIndex(posts / "vltdwdl.cdx");
      const std::string tags = c.tags;
      index.addTag("IDX_LWC", "STR(WTWORDCODE)", false);
      if (tags == "two") index.addTag("IDX_DOC", "STR(WTDOCCODE)", false);
      if (tags == "both") index.addTag("IDX_LWC6", "STR(WTWORDCODE,6)", false);
      if (tags == "unique") index.addTag("IDX_UWC", "STR(WTWORDCODE)", true);
      std::mt19937 rng(11);
      for (int doc = 1; doc <= 300; ++doc) {
        for (int k = 0; k < 40; ++k) appendLink(t, doc, 1 + int(rng() % 2500));
        // Codes only the changing documents use fill leaves of their own, which the batch
        // empties; a few codes go past every code there is.
        if (doc % c.step == 0)
          for (int k = 0; k < 30; ++k) appendLink(t, doc, 5000 + doc * 30 + k);
      }
    }
    fs::copy(posts, batch);

    const auto change = [&](const fs::path& folder, bool atOnce) {
      DbfTable t;
      t.open(folder / "vltdlex.wdl");
      CdxIndex& index = t.attachIndex(folder / "vltdwdl.cdx");
      if (c.cacheLimit) index.setCacheLimit(c.cacheLimit);
      const int code = t.fieldIndex("WTWORDCODE");
      // Twice: the second round finds the first one's pages changed and zeroed entries there.
      for (int round = 0; round < 2; ++round) {
        std::vector<uint32_t> records;
        for (uint32_t r = 1; r <= t.recordCount(); ++r) {
          t.goTo(r);
          if ((t.getInt("WTDOCCODE") + round) % c.step == 0) records.push_back(r);
        }
        if (c.readAhead) index.expectChanges(records.size());
        if (c.value >= 0 && atOnce) {
          t.setIntInRecords(records, code, c.value);
        } else if (atOnce) {
          // Different values: one call per value, each over its records in order.
          std::map<int64_t, std::vector<uint32_t>> byValue;
          for (uint32_t r : records) byValue[1 + int64_t(r % 5)].push_back(r);
          for (const auto& [value, list] : byValue) t.setIntInRecords(list, code, value);
        } else {
          std::map<int64_t, std::vector<uint32_t>> byValue;
          for (uint32_t r : records) byValue[c.value >= 0 ? c.value : 1 + int64_t(r % 5)].push_back(r);
          for (const auto& [value, list] : byValue)
            for (uint32_t r : list) {
              t.goTo(r);
              t.edit();
              t.setInt(code, value);
              t.post();
            }
        }
        if (c.value >= 0 && !records.empty()) EXPECT_EQ(t.recNo(), records.back());
        t.flush();
      }
      t.close();
    };
    change(posts, false);
    change(batch, true);
    for (const char* name : {"vltdlex.wdl", "vltdwdl.cdx"})
      EXPECT_TRUE(lextest::readText(posts / name) == lextest::readText(batch / name)) << name << " differs";
    EXPECT_EQ(dbftest::perlWalk(batch / "vltdwdl.cdx", "IDX_LWC"), expected(batch / "vltdlex.wdl", {"WTWORDCODE"}, false));
    EXPECT_EQ(walkEverything(batch / "vltdwdl.cdx"), "");
  }
}

// A batch reads the leaves of the read-ahead entry by entry as it repacks them; a leaf with a
// bad entry after good ones is not written half read: the change reaches the damage and
// reports it, the records keep their new values and the next opening rebuilds the index.
TEST(Cdx, ChangingManyRecordsAtOnceReportsADamagedLeaf) {
  TempDir dir;
  const fs::path dbf = dir / "vltdlex.wdl", cdx = dir / "vltdwdl.cdx";
  createLinkTableWithLinks(dbf, cdx, 5);
  // The second leaf from the left (the first is where the zeroed codes go): its last entry
  // gets trailing counts longer than the key.
  std::string b = lextest::readText(cdx);
  uint32_t page = le32(b, leafRecnos(b, le32(b, 0)).at(0));
  while (!(le16(b, page) & 2)) page = be32(b, page + 12 + 10 + 4);
  page = le32(b, page + 8);
  ASSERT_NE(page, 0xFFFFFFFFu);
  const size_t count = le16(b, page + 2), bytes = uint8_t(b[page + 23]);
  ASSERT_GE(count, 2u);
  const auto entryAt = [&](size_t i) {
    uint64_t v = 0;
    for (size_t k = 0; k < bytes; ++k) v |= uint64_t(uint8_t(b[page + 24 + i * bytes + k])) << (8 * k);
    return v;
  };
  const uint32_t inLeaf = uint32_t(entryAt(0) & le32(b, page + 14));  // a record the leaf holds
  uint64_t last = entryAt(count - 1) | uint64_t(uint8_t(b[page + 19])) << (uint8_t(b[page + 20]) + uint8_t(b[page + 21]));
  for (size_t k = 0; k < bytes; ++k) b[page + 24 + (count - 1) * bytes + k] = char(last >> (8 * k));
  lextest::writeText(cdx, b);

  std::vector<uint32_t> records;
  {
    DbfTable t;
    t.open(dbf);
    CdxIndex& index = t.attachIndex(cdx);
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
      t.goTo(r);
      if (t.getInt("WTDOCCODE") % 3 == 0 || r == inLeaf) records.push_back(r);
    }
    index.expectChanges(records.size());
    const std::string what =
        lextest::ThrownMessage<DbfError>([&] { t.setIntInRecords(records, t.fieldIndex("WTWORDCODE"), 0); });
    EXPECT_NE(what.find("rebuilt"), std::string::npos) << "the damaged leaf went unnoticed: " << what;
    EXPECT_TRUE(index.broken());
  }
  {
    DbfTable t;
    t.open(dbf);
    t.attachIndex(cdx);  // rebuilds
    for (uint32_t r : records) {
      t.goTo(r);
      EXPECT_EQ(t.getInt("WTWORDCODE"), 0) << "record " << r;
    }
  }
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_LWC"), expected(dbf, {"WTWORDCODE"}, false));
  EXPECT_EQ(walkEverything(cdx), "");
}

// Records are rewritten before their keys change. Cut short in between, by a failed write or
// by the program's end, the index must not go on as if it matched the table: the next opening
// for writing rebuilds it. A file-size limit in the middle of the table stops the writes there,
// with an error (the signal ignored) or by ending the program (its default).
TEST(Cdx, RecordsCutShortBeforeTheirKeysLeaveTheIndexToBeRebuilt) {
  for (const bool dies : {false, true}) {
    SCOPED_TRACE(dies ? "the program dies" : "a write fails");
    TempDir dir;
    const fs::path dbf = dir / "vltdlex.wdl", cdx = dir / "vltdwdl.cdx";
    createLinkTableWithLinks(dbf, cdx, 9);
    std::vector<uint32_t> records;
    {
      DbfTable t;
      t.open(dbf);
      t.attachIndex(cdx);
      for (uint32_t r = 1; r <= t.recordCount(); ++r) {
        t.goTo(r);
        if (t.getInt("WTDOCCODE") % 3 == 0) records.push_back(r);
      }
    }
    const auto limit = static_cast<rlim_t>(fs::file_size(dbf) / 2);
    // Both ways the first half of the records are written and none of their keys changed.
    const auto changeAll = [&] {
      DbfTable t;
      t.open(dbf);
      t.attachIndex(cdx);
      rlimit old{};
      getrlimit(RLIMIT_FSIZE, &old);
      rlimit cut = old;
      cut.rlim_cur = limit;
      setrlimit(RLIMIT_FSIZE, &cut);
      std::string what;
      try {
        t.setIntInRecords(records, t.fieldIndex("WTWORDCODE"), 0);
      } catch (const std::exception& e) {
        what = e.what();
      }
      setrlimit(RLIMIT_FSIZE, &old);
      return what;
    };
    if (dies) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(SIGXFSZ, SIG_DFL);
        changeAll();
        _exit(0);  // not reached: the limit ends the program
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writes went past the limit";
    } else {
      const auto was = signal(SIGXFSZ, SIG_IGN);
      const std::string what = changeAll();
      signal(SIGXFSZ, was);
      ASSERT_NE(what, "") << "the writes went past the limit";
    }
    {
      DbfTable t;
      t.open(dbf);
      t.attachIndex(cdx);  // rebuilds, when it was left marked
      t.goTo(records.front());
      EXPECT_EQ(t.getInt("WTWORDCODE"), 0) << "the first records were to be written";
    }
    EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_LWC"), expected(dbf, {"WTWORDCODE"}, false));
    EXPECT_EQ(walkEverything(cdx), "");
  }
}

// Keys of STR() are made from the digits of a whole number straight away; they must be the
// keys the number read as a double gives, for every shape a numeric cell can take.
TEST(Cdx, StrKeysOfCellsAgreeWithTheNumbersTheyHold) {
  TempDir dir;
  createLinkTable(dir / "vltdlex.wdl");
  DbfTable t;
  t.open(dir / "vltdlex.wdl");
  CdxIndex& index = t.attachIndex(dir / "vltdwdl.cdx");
  index.addTag("WIDE", "STR(WTWORDCODE)", false);
  index.addTag("NARROW", "STR(WTWORDCODE,3)", false);
  for (const char* cell : {"     0", "    -0", "000012", "   -12", "  1234", " 12345", "123456", "-99999", "      ",
                           "  12.5", "1 2   ", "-00000", "    +7", "   7  ", "  -   ", "999999"}) {
    SCOPED_TRACE(cell);
    const std::string record = std::string("      ") + cell;  // mark, WTDOCCODE, WTWORDCODE
    const double value = std::strtod(cell, nullptr);
    EXPECT_EQ(index.recordKey("WIDE", record.data()), CdxIndex::strKey(value, 10, 0));
    EXPECT_EQ(index.recordKey("NARROW", record.data()), CdxIndex::strKey(value, 3, 0));
  }
}

TEST(Cdx, ChangingManyRecordsRefusesAListOutOfOrder) {
  TempDir dir;
  createLinkTable(dir / "vltdlex.wdl");
  DbfTable t;
  t.open(dir / "vltdlex.wdl");
  t.attachIndex(dir / "vltdwdl.cdx").addTag("IDX_LWC", "STR(WTWORDCODE)", false);
  for (int i = 1; i <= 10; ++i) appendLink(t, i, 100 + i);
  t.flush();
  const std::string before = lextest::readText(dir / "vltdlex.wdl");
  const int code = t.fieldIndex("WTWORDCODE");
  for (const std::vector<uint32_t>& bad : std::vector<std::vector<uint32_t>>{{3, 2}, {4, 4}, {0, 1}, {9, 11}}) {
    EXPECT_THROW(t.setIntInRecords(bad, code, 0), lex::DbfError);
  }
  // A value the field cannot hold is setInt's own error, before anything is written.
  EXPECT_THROW(t.setIntInRecords(std::vector<uint32_t>{1, 2, 3}, code, 12345678), lex::DbfError);
  t.flush();
  EXPECT_TRUE(lextest::readText(dir / "vltdlex.wdl") == before);
}

TEST(Cdx, NavigationKeepsItsPlaceWhileTheTreeChanges) {
  TempDir dir;
  auto dbf = dir / "l.dbf", cdx = dir / "l.cdx";
  createLinkTable(dbf);
  DbfTable t;
  t.open(dbf);
  CdxIndex& index = t.attachIndex(cdx);
  index.addTag("IDX_LWC", "STR(WTWORDCODE)", false);
  index.setCacheLimit(32);
  std::mt19937 rng(1);
  std::vector<uint32_t> sevens;
  for (int i = 1; i <= 6000; ++i) {
    int64_t code = i % 40 == 0 ? 7 : 8 + int64_t(rng() % 3000);
    appendLink(t, i, code);
    if (code == 7) sevens.push_back(t.recNo());
  }
  // A cursor walking the tag while every step inserts keys right before and after its own
  // (codes 6 and 8), shifting and splitting the pages it stands on.
  const std::string seven = CdxIndex::strKey(7);
  CdxCursor c(t.index(0), "IDX_LWC");
  std::vector<uint32_t> seen;
  for (bool ok = c.seek(seven); ok && c.key() == seven; ok = c.next()) {
    seen.push_back(c.recno());
    for (int k = 0; k < 40; ++k) appendLink(t, 1, rng() % 2 ? 6 : 8);
    t.flush();  // written pages may leave memory and come back from the file
  }
  EXPECT_EQ(seen, sevens);
  seen.clear();
  c.seek(CdxIndex::strKey(8));
  for (bool ok = c.prior(); ok && c.key() == seven; ok = c.prior()) {
    seen.insert(seen.begin(), c.recno());
    for (int k = 0; k < 40; ++k) appendLink(t, 2, rng() % 2 ? 6 : 8);
  }
  EXPECT_EQ(seen, sevens);
  t.setOrder("IDX_LWC");
  t.setRangeNumber(7, 7);
  // Changing the key of the current record moves it out of the range; the walk goes on with
  // the records still in it.
  size_t changed = 0;
  for (bool ok = t.first(); ok; ok = t.next()) {
    t.edit();
    t.setInt("WTWORDCODE", 0);
    t.post();
    ++changed;
  }
  EXPECT_EQ(changed, sevens.size());
  t.setRangeNumber(0, 0);
  EXPECT_EQ(tagOrder(t), sevens);
  t.close();
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_LWC"), expected(dbf, {"WTWORDCODE"}, false));
}

// Long keys (up to the 240-byte limit) with long shared prefixes: leaves hold few keys and a
// split may need three pages. Random appends, key changes and deletion marks, checked
// against the records after every round.
TEST(Cdx, LongKeysThroughRandomChanges) {
  TempDir dir;
  auto dbf = dir / "k.dbf", cdx = dir / "k.cdx";
  DbfTable::create(dbf, {"K;C;240;0", "S;C;100;0"});
  std::mt19937 rng(77);
  auto randomKey = [&](size_t width) {
    std::string k;
    switch (rng() % 4) {
      case 0:  // long shared prefix, short tail
        k = std::string(width - 12, 'P') + std::to_string(rng() % 1000);
        break;
      case 1:  // short key, many trailing blanks
        k = std::to_string(rng() % 50);
        break;
      case 2:  // nothing shared
        for (size_t i = 0; i < width; ++i) k += char('A' + rng() % 26);
        break;
      default:  // shared prefix, blanks, then a tail
        k = std::string(rng() % 100, 'Q') + std::string(rng() % 100, ' ') + "Z" + std::to_string(rng() % 10);
    }
    return k;
  };
  DbfTable t;
  t.open(dbf);
  CdxIndex& index = t.attachIndex(cdx);
  index.addTag("K", "K", false);
  EXPECT_THROW(index.addTag("KS", "S+K", false), CdxError);  // 340-byte keys
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 600; ++i) {
      t.append();
      t.setString("K", randomKey(240));
      t.setString("S", randomKey(100));
      t.post();
    }
    for (int i = 0; i < 200; ++i) {
      t.goTo(1 + rng() % t.recordCount());
      if (rng() % 4 == 0) {
        t.deleteRecord();
      } else {
        t.edit();
        t.setString("K", randomKey(240));
        t.post();
      }
    }
    t.flush();
    SCOPED_TRACE(round);
    EXPECT_EQ(CdxIndex::openFile(cdx)->checkTag("K"), t.recordCount());
  }
  t.close();
  EXPECT_EQ(dbftest::perlWalk(cdx, "K"), expected(dbf, {"K"}, false));
}

TEST(Cdx, DuplicateKeysAndExactRanges) {
  TempDir dir;
  auto dbf = dir / "vltdlex.wdl", cdx = dir / "vltdwdl.cdx";
  createLinkTable(dbf);
  std::mt19937 rng(3);
  std::map<int64_t, std::vector<uint32_t>> byCode;
  {
    DbfTable t;
    t.open(dbf);
    t.attachIndex(cdx).addTag("IDX_LWC", "STR(WTWORDCODE)", false);
    for (int doc = 1; doc <= 4000; ++doc)
      for (int k = 0; k < 20; ++k) {
        int64_t code = 1 + int64_t(rng() % 5000);
        appendLink(t, doc, code);
        byCode[code].push_back(t.recNo());
      }
  }
  std::vector<Entry> want = expected(dbf, {"WTWORDCODE"}, false);
  ASSERT_EQ(want.size(), 80000u);
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_LWC"), want);

  DbfTable t;
  t.open(dbf, {.readOnly = true});
  t.attachIndex(cdx);
  t.setOrder("IDX_LWC");
  for (int64_t code : {int64_t(1), int64_t(77), int64_t(2500), int64_t(5000), int64_t(5001)}) {
    SCOPED_TRACE(code);
    t.setRangeNumber(code, code);
    std::vector<uint32_t> got;
    for (bool ok = !t.eof(); ok; ok = t.next()) {
      EXPECT_EQ(t.getInt("WTWORDCODE"), code);
      got.push_back(t.recNo());
    }
    EXPECT_EQ(got, byCode[code]);
  }
  t.setRangeNumber(10, 12);
  size_t inRange = byCode[10].size() + byCode[11].size() + byCode[12].size();
  EXPECT_EQ(tagOrder(t).size(), inRange);
  t.last();
  EXPECT_EQ(t.getInt("WTWORDCODE"), 12);
}

// A run of equal keys taken at once gives what stepping through it gives, also when the run
// spans many leaves, and leaves the cursor where the steps would.
TEST(Cdx, TakingARunOfEqualKeysAgreesWithStepping) {
  TempDir dir;
  auto dbf = dir / "vltdlex.wdl", cdx = dir / "vltdwdl.cdx";
  createLinkTable(dbf);
  std::mt19937 rng(5);
  {
    DbfTable t;
    t.open(dbf);
    t.attachIndex(cdx).addTag("IDX_LWC", "STR(WTWORDCODE)", false);
    for (int doc = 1; doc <= 3000; ++doc) {
      appendLink(t, doc, 1 + int64_t(rng() % 40));    // short runs
      appendLink(t, doc, 100 + int64_t(rng() % 3));  // runs over a few leaves
      appendLink(t, doc, 500);                       // one run over many leaves
    }
  }
  DbfTable t;
  t.open(dbf, {.readOnly = true});
  CdxIndex& index = t.attachIndex(cdx);
  CdxCursor stepped(index, "IDX_LWC"), taken(index, "IDX_LWC");
  ASSERT_TRUE(stepped.seek(index.numberKey("IDX_LWC", 0)));
  ASSERT_TRUE(taken.seek(index.numberKey("IDX_LWC", 0)));
  size_t runs = 0, longest = 0;
  while (stepped.valid()) {
    const std::string key = stepped.key();
    std::vector<uint32_t> want = {7};  // takeRun appends
    while (stepped.valid() && stepped.key() == key) {
      want.push_back(stepped.recno());
      stepped.next();
    }
    std::vector<uint32_t> got = {7};
    ASSERT_TRUE(taken.valid());
    ASSERT_EQ(taken.key(), key);
    EXPECT_EQ(taken.takeRun(got), want.size() - 1);
    EXPECT_EQ(got, want) << key;
    ASSERT_EQ(taken.valid(), stepped.valid());
    if (taken.valid()) {
      EXPECT_EQ(taken.recno(), stepped.recno());
    }
    ++runs;
    longest = std::max(longest, want.size() - 1);
  }
  EXPECT_GT(runs, 40u);
  EXPECT_GT(longest, 2000u);  // a run over many leaves
  std::vector<uint32_t> none;
  EXPECT_EQ(taken.takeRun(none), 0u);
  EXPECT_TRUE(none.empty());
}

// One cursor seeking forward key after key (most seeks land in its own leaf) finds what a
// fresh cursor finds for each key, before and after the tree changes under it.
TEST(Cdx, ForwardSeeksAgreeWithSeeksFromTheRoot) {
  TempDir dir;
  auto dbf = dir / "vltdlex.wdl", cdx = dir / "vltdwdl.cdx";
  createLinkTable(dbf);
  DbfTable t;
  t.open(dbf);
  CdxIndex& index = t.attachIndex(cdx);
  index.addTag("IDX_LWC", "STR(WTWORDCODE)", false);
  std::mt19937 rng(9);
  for (int doc = 1; doc <= 2000; ++doc) appendLink(t, doc, 2 * int64_t(rng() % 900));  // even codes only
  CdxCursor reused(index, "IDX_LWC");
  auto agree = [&](int64_t code) {
    const std::string key = index.numberKey("IDX_LWC", code);
    CdxCursor fresh(index, "IDX_LWC");
    const bool found = fresh.seek(key);
    ASSERT_EQ(reused.seek(key), found) << code;
    if (found) {
      EXPECT_EQ(reused.key(), fresh.key()) << code;
      EXPECT_EQ(reused.recno(), fresh.recno()) << code;
    }
  };
  for (int64_t code = 0; code <= 1805; code += 1 + int64_t(rng() % 5)) agree(code);  // odd ones are absent
  agree(3);  // backwards: from the root again
  agree(1);
  agree(1);
  appendLink(t, 2001, 5);  // the tree changes under the cursor
  agree(5);
  agree(7);
  agree(9000);  // past the end
  agree(11);
}

// Every word of a prefix taken at once gives what stepping gives, over many leaves.
TEST(Cdx, TakingTheWordsOfAPrefixAgreesWithStepping) {
  TempDir dir;
  auto dbf = dir / "vltdlex.wdb", cdx = dir / "vltdwdb.cdx";
  createWordTable(dbf);
  DbfTable t;
  t.open(dbf);
  CdxIndex& index = t.attachIndex(cdx);
  addWordTags(index);
  std::mt19937 rng(3);
  const std::string letters = "ABCD";
  for (int code = 1; code <= 3000; ++code) {
    std::string word;
    for (int k = 0; k < 6; ++k) word += letters[rng() % letters.size()];
    appendWord(t, code, word + std::to_string(code));
  }
  for (const std::string prefix : {"A", "AB", "ABC", "DDDD", "Z", "ABCDABCDX"}) {
    CdxCursor stepped(index, "IDX_WNAME"), taken(index, "IDX_WNAME");
    std::vector<uint32_t> want, got;
    for (bool ok = stepped.seek(prefix); ok && stepped.key().compare(0, prefix.size(), prefix) == 0; ok = stepped.next())
      want.push_back(stepped.recno());
    if (taken.seek(prefix) && taken.key().compare(0, prefix.size(), prefix) == 0) taken.takeRun(got, prefix.size());
    EXPECT_EQ(got, want) << prefix;
    ASSERT_EQ(taken.valid(), stepped.valid()) << prefix;
    if (taken.valid()) {
      EXPECT_EQ(taken.key(), stepped.key());
    }
  }
}

TEST(Cdx, TagsFollowAppendsEditsAndDeletes) {
  TempDir dir;
  auto dbf = dir / "vltdlex.hdb", cdx = dir / "vltdhdb.cdx";
  createWordTable(dbf);
  std::set<std::string> taken;
  std::vector<std::string> words = makeWords(25000, 11, &taken);
  std::mt19937 rng(5);
  {
    DbfTable t;
    t.open(dbf);
    for (size_t i = 0; i < 20000; ++i) appendWord(t, int64_t(i + 1), words[i]);
    addWordTags(t.attachIndex(cdx));
  }
  {
    DbfTable t;
    t.open(dbf);
    t.attachIndex(cdx).setCacheLimit(8);  // pages come and go from the file all the time
    for (size_t i = 20000; i < 25000; ++i) appendWord(t, int64_t(i + 1), words[i]);
    std::vector<std::string> renamed = makeWords(2000, 12, &taken);
    for (const std::string& w : renamed) {
      t.goTo(1 + rng() % t.recordCount());
      t.edit();
      t.setString("WTWORD", w);
      t.post();
    }
    for (int k = 0; k < 500; ++k) {
      t.goTo(1 + rng() % t.recordCount());
      t.edit();
      t.setInt("WTCODE", 900000 + k);
      t.post();
    }
    for (int k = 0; k < 1000; ++k) {
      t.goTo(1 + rng() % t.recordCount());
      t.deleteRecord();
    }
    // The order in a tag sees the changes at once, before anything is written.
    t.setOrder("IDX_WCODE");
    t.last();
    EXPECT_EQ(t.getInt("WTCODE"), 900499);
  }
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_WNAME"), expected(dbf, {"WTWORD"}, true));
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_WCODE"), expected(dbf, {"WTCODE"}, true));
  EXPECT_EQ(CdxIndex::openFile(cdx)->checkTag("IDX_WNAME"), 25000u);

  const auto grown = fs::file_size(cdx);
  {
    DbfTable t;
    t.open(dbf);
    CdxIndex& index = t.attachIndex(cdx);
    index.deleteTag("IDX_WCODE");
    EXPECT_EQ(dbftest::perlTags(cdx), std::vector<std::string>{"IDX_WNAME"});
    index.reindex();
    EXPECT_EQ(t.tagNames(), std::vector<std::string>{"IDX_WNAME"});
  }
  EXPECT_LT(fs::file_size(cdx), grown / 2);
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_WNAME"), expected(dbf, {"WTWORD"}, true));
  EXPECT_EQ(CdxIndex::openFile(cdx)->checkTag("IDX_WNAME"), 25000u);
}

TEST(Cdx, SeeksAndRanges) {
  TempDir dir;
  auto dbf = dir / "w.dbf", cdx = dir / "w.cdx";
  createWordTable(dbf);
  const char* list[] = {"АБВ", "АБВГД", "АБЕ", "Б", "БА", "ZEBRA", "АА", "ЯЯЯ", "Z"};
  DbfTable t;
  t.open(dbf);
  addWordTags(t.attachIndex(cdx));
  for (int i = 0; i < 9; ++i) appendWord(t, i + 1, lex::cp(list[i]));
  EXPECT_THROW(t.seek("X"), DbfError);  // natural order has no keys
  t.setOrder("IDX_WNAME");
  EXPECT_EQ(tagOrder(t), (std::vector<uint32_t>{9, 6, 7, 1, 2, 3, 4, 5, 8}));

  EXPECT_TRUE(t.seek(lex::cp("АБВ")));
  EXPECT_EQ(t.recNo(), 1u);
  EXPECT_FALSE(t.seek(lex::cp("АБ")));
  EXPECT_EQ(t.recNo(), 1u);  // a failed look-up keeps the position
  EXPECT_TRUE(t.next());
  EXPECT_EQ(t.recNo(), 2u);
  EXPECT_TRUE(t.seekPartial(lex::cp("АБ")));
  EXPECT_EQ(t.recNo(), 1u);
  EXPECT_TRUE(t.seekPartial(lex::cp("Б")));
  EXPECT_EQ(t.recNo(), 4u);
  EXPECT_FALSE(t.seekPartial(lex::cp("Ж")));
  EXPECT_EQ(t.recNo(), 4u);
  EXPECT_TRUE(t.seekNearest(lex::cp("АБГ")));
  EXPECT_EQ(t.recNo(), 3u);
  EXPECT_FALSE(t.seekNearest(lex::cp("ЯЯЯЯ")));
  EXPECT_TRUE(t.eof());

  t.setRange(lex::cp("АБ"), lex::cp("АБ"));
  EXPECT_EQ(tagOrder(t), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_TRUE(t.last());
  EXPECT_EQ(t.recNo(), 3u);
  EXPECT_TRUE(t.prior());
  EXPECT_EQ(t.recNo(), 2u);
  EXPECT_FALSE(t.seek(lex::cp("БА")));  // outside the range
  t.setRange(lex::cp("Б"), lex::cp("Я"));
  EXPECT_EQ(tagOrder(t), (std::vector<uint32_t>{4, 5, 8}));
  t.setRange(lex::cp("Ю"), lex::cp("Ю"));
  EXPECT_FALSE(t.first());
  EXPECT_TRUE(t.eof());
  EXPECT_FALSE(t.last());

  t.setOrder("IDX_WCODE");
  EXPECT_TRUE(t.seekNumber(5));
  EXPECT_EQ(t.getString("WTWORD"), lex::cp("БА"));
  t.setRangeNumber(3, 6);
  EXPECT_EQ(tagOrder(t), (std::vector<uint32_t>{3, 4, 5, 6}));
  t.clearRange();
  EXPECT_EQ(tagOrder(t).size(), 9u);

  t.goTo(2);
  t.deleteRecord();
  t.close();
  t.open(dbf, {.hideDeleted = true});
  t.attachIndex(cdx);
  t.setOrder("IDX_WNAME");
  t.setRange(lex::cp("АБ"), lex::cp("АБ"));
  EXPECT_EQ(tagOrder(t), (std::vector<uint32_t>{1, 3}));
  EXPECT_FALSE(t.seek(lex::cp("АБВГД")));
  t.setOrder("");
  EXPECT_EQ(tagOrder(t), (std::vector<uint32_t>{1, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Cdx, KeysOfARussianDosTableAreStoredAs866) {
  TempDir dir;
  auto dbf = dir / "d.dbf", cdx = dir / "d.cdx";
  DbfTable::create(dbf, {"NAME;C;10;0"}, lex::DbfCodepage::Dos866);
  DbfTable t;
  t.open(dbf);
  t.attachIndex(cdx).addTag("NAME", "NAME", false);
  for (const char* w : {"Привет", "Мир", "Ёж", "Абв"}) {
    t.append();
    t.setString("NAME", lex::cp(w));
    t.post();
  }
  t.setOrder("NAME");
  EXPECT_TRUE(t.seek(lex::cp("Мир")));
  EXPECT_EQ(t.recNo(), 2u);
  // 866 order: А (0x80) < М (0x8C) < П (0x8F) < Ё (0xF0).
  EXPECT_EQ(tagOrder(t), (std::vector<uint32_t>{4, 2, 1, 3}));
  t.close();
  std::vector<Entry> walk = dbftest::perlWalk(cdx, "NAME");
  ASSERT_EQ(walk.size(), 4u);
  EXPECT_EQ(walk[1].key, "\x8C\xA8\xE0");
}

TEST(Cdx, UniqueTagKeepsTheFirstRecordOfAKey) {
  TempDir dir;
  auto dbf = dir / "w.dbf", cdx = dir / "w.cdx";
  createWordTable(dbf);
  DbfTable t;
  t.open(dbf);
  CdxIndex& index = t.attachIndex(cdx);
  addWordTags(index);
  appendWord(t, 1, lex::cp("КОТ"));
  appendWord(t, 2, lex::cp("ПЁС"));
  appendWord(t, 3, lex::cp("КОТ"));
  t.flush();
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_WNAME"), (std::vector<Entry>{{lex::cp("КОТ"), 1}, {lex::cp("ПЁС"), 2}}));
  t.goTo(1);
  t.edit();
  t.setString("WTWORD", lex::cp("КИТ"));
  t.post();
  t.flush();
  const std::vector<Entry> after = {{lex::cp("КИТ"), 1}, {lex::cp("КОТ"), 3}, {lex::cp("ПЁС"), 2}};
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_WNAME"), after);
  index.reindex();  // a rebuild finds the same entries
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_WNAME"), after);
}

TEST(Cdx, InterruptedWriterLeavesAnIndexThatIsRebuilt) {
  TempDir dir;
  auto dbf = dir / "w.dbf", cdx = dir / "w.cdx";
  createWordTable(dbf);
  std::vector<std::string> words = makeWords(23000, 21);
  {
    DbfTable t;
    t.open(dbf);
    addWordTags(t.attachIndex(cdx));
    for (int i = 0; i < 3000; ++i) appendWord(t, i + 1, words[size_t(i)]);
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // killed before it could flush
    DbfTable w;
    w.open(dbf);
    w.attachIndex(cdx);
    for (int i = 3000; i < 23000; ++i) appendWord(w, i + 1, words[size_t(i)]);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  {
    DbfTable r;
    r.open(dbf, {.readOnly = true});
    EXPECT_EQ(r.recordCount(), 3000u);
    EXPECT_THROW(r.attachIndex(cdx), CdxError);
  }
  DbfTable t;
  t.open(dbf);
  t.attachIndex(cdx);  // rebuilds
  t.close();
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_WNAME"), expected(dbf, {"WTWORD"}, true));
  EXPECT_EQ(CdxIndex::openFile(cdx)->checkTag("IDX_WCODE"), 3000u);
}

TEST(Cdx, DamagedIndexFilesAreErrors) {
  TempDir dir;
  auto dbf = dir / "w.dbf", cdx = dir / "w.cdx";
  createWordTable(dbf);
  std::vector<std::string> words = makeWords(3000, 33);
  {
    DbfTable t;
    t.open(dbf);
    for (size_t i = 0; i < words.size(); ++i) appendWord(t, int64_t(i + 1), words[i]);
    t.attachIndex(cdx).addTag("IDX_WNAME", "WTWORD", true);
  }
  const std::string good = lextest::readText(cdx);
  ASSERT_EQ(walkEverything(cdx), "");
  const uint32_t h = leafRecnos(good, le32(good, 0)).at(0);
  const uint32_t root = le32(good, h);
  ASSERT_EQ(le16(good, root), 1);  // an interior root
  const size_t entry = 32 + 8;
  const size_t child0 = root + 12 + 32 + 4;  // first child pointer (big-endian)
  uint32_t leaf = be32(good, child0);
  for (int guard = 0; guard < 8 && !(le16(good, leaf) & 2); ++guard) leaf = be32(good, leaf + 12 + 32 + 4);
  ASSERT_TRUE(le16(good, leaf) & 2);

  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"file cut short", [](std::string& b) { b.resize(700); }},
      {"directory root beyond the file", [](std::string& b) { put32(b, 0, 1u << 24); }},
      {"directory root off a page boundary", [](std::string& b) { put32(b, 0, 1030); }},
      {"key length 0",
       [&](std::string& b) {
         b[h + 12] = 0;
         b[h + 13] = 0;
       }},
      {"key length 300",
       [&](std::string& b) {
         b[h + 12] = char(300 & 0xFF);
         b[h + 13] = char(300 >> 8);
       }},
      {"not a compact index", [&](std::string& b) { b[h + 14] = 0x41; }},
      {"tag root beyond the file", [&](std::string& b) { put32(b, h, uint32_t(b.size()) + 512); }},
      {"interior key count too large",
       [&](std::string& b) {
         b[root + 2] = char(0xE8);
         b[root + 3] = 3;
       }},
      {"child pointing to its parent", [&](std::string& b) { put32be(b, child0, root); }},
      {"child pointing into a header", [&](std::string& b) { put32be(b, child0, h + 512); }},
      {"child off a page boundary", [&](std::string& b) { put32be(b, child0, leaf + 100); }},
      {"children swapped",
       [&](std::string& b) {
         uint32_t a = be32(b, child0), c = be32(b, child0 + entry);
         put32be(b, child0, c);
         put32be(b, child0 + entry, a);
       }},
      {"leaf record bits", [&](std::string& b) { b[leaf + 20] = 40; }},
      {"leaf key count too large",
       [&](std::string& b) {
         b[leaf + 2] = char(400 & 0xFF);
         b[leaf + 3] = char(400 >> 8);
       }},
      {"leaf counts beyond the key",
       [&](std::string& b) {
         for (size_t k = 0; k < 8; ++k) b[leaf + 24 + k] = char(0xFF);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = good;
    c.damage(b);
    auto bad = dir / "bad.cdx";
    lextest::writeText(bad, b);
    std::string msg = walkEverything(bad);
    EXPECT_NE(msg, "");
    EXPECT_NE(msg.find(bad.string()), std::string::npos) << msg;
  }
}

TEST(Cdx, FailedIndexUpdateIsReportedAndRepairedOnTheNextOpen) {
  TempDir dir;
  auto dbf = dir / "w.dbf", cdx = dir / "w.cdx";
  createWordTable(dbf);
  std::vector<std::string> words = makeWords(3000, 44);
  {
    DbfTable t;
    t.open(dbf);
    for (size_t i = 0; i < words.size(); ++i) appendWord(t, int64_t(i + 1), words[i]);
    t.attachIndex(cdx).addTag("IDX_WNAME", "WTWORD", true);
  }
  // Damages the first leaf, where the smallest key goes.
  auto damage = [&] {
    std::string b = lextest::readText(cdx);
    uint32_t page = le32(b, leafRecnos(b, le32(b, 0)).at(0));
    while (!(le16(b, page) & 2)) page = be32(b, page + 12 + 32 + 4);
    b[page + 20] = 40;
    lextest::writeText(cdx, b);
  };
  auto rebuiltMessage = [](const std::string& what) {
    EXPECT_NE(what.find("rebuilt"), std::string::npos) << "the damaged page went unnoticed: " << what;
  };
  damage();
  {
    // In natural order the new key waits; the flush finds the damage, keeps the record and
    // marks the index.
    DbfTable t;
    t.open(dbf);
    CdxIndex& index = t.attachIndex(cdx);
    appendWord(t, 5000, "!");
    rebuiltMessage(lextest::ThrownMessage<DbfError>([&] { t.flush(); }));
    EXPECT_TRUE(index.broken());
    EXPECT_THROW(t.setOrder("IDX_WNAME"), CdxError);
  }
  {
    DbfTable t;
    t.open(dbf);
    EXPECT_EQ(t.recordCount(), 3001u);
    t.attachIndex(cdx);  // rebuilds
  }
  std::vector<Entry> walk = dbftest::perlWalk(cdx, "IDX_WNAME");
  EXPECT_EQ(walk, expected(dbf, {"WTWORD"}, true));
  ASSERT_FALSE(walk.empty());
  EXPECT_EQ(walk[0], (Entry{"!", 3001}));

  damage();
  {
    // A batch merged into the leaves meets the damage the same way.
    DbfTable t;
    t.open(dbf);
    CdxIndex& index = t.attachIndex(cdx);
    for (int i = 0; i < 3000; ++i) appendWord(t, 6000 + i, "!" + words[size_t(i)]);
    rebuiltMessage(lextest::ThrownMessage<DbfError>([&] { t.flush(); }));
    EXPECT_TRUE(index.broken());
  }
  {
    DbfTable t;
    t.open(dbf);
    EXPECT_EQ(t.recordCount(), 6001u);
    t.attachIndex(cdx);  // rebuilds
  }
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_WNAME"), expected(dbf, {"WTWORD"}, true));

  damage();
  // In tag order the post itself reports it.
  DbfTable t;
  t.open(dbf);
  t.attachIndex(cdx);
  t.goTo(uint32_t(std::max_element(words.begin(), words.end()) - words.begin()) + 1);
  t.setOrder("IDX_WNAME");  // on the last key, far from the damage
  t.append();
  t.setInt("WTCODE", 5001);
  t.setString("WTWORD", " ");
  rebuiltMessage(lextest::ThrownMessage<DbfError>([&] { t.post(); }));
  EXPECT_EQ(t.recordCount(), 6002u);
}

TEST(Cdx, OldFormatLinkIndexConversion) {
  TempDir dir;
  auto dbf = dir / "vltdlex.hdl", cdx = dir / "vltdhdl.cdx";
  createLinkTable(dbf);
  {
    DbfTable t;
    t.open(dbf);
    CdxIndex& index = t.attachIndex(cdx);
    index.addTag("IDX_LWC", "STR(WTWORDCODE)", false);
    index.addTag("IDX_LDC", "STR(WTDOCCODE)+STR(WTWORDCODE)", true);
    std::mt19937 rng(9);
    for (int doc = 1; doc <= 1500; ++doc)
      for (int k = 0; k < 20; ++k) appendLink(t, doc, 1 + rng() % 3000);
  }
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_LDC"), expected(dbf, {"WTDOCCODE", "WTWORDCODE"}, true));
  const auto before = fs::file_size(cdx);
  {
    DbfTable t;
    t.open(dbf);
    CdxIndex& index = t.attachIndex(cdx);
    EXPECT_EQ(t.tagNames(), (std::vector<std::string>{"IDX_LDC", "IDX_LWC"}));
    index.deleteTag("IDX_LDC");
    index.reindex();
    EXPECT_EQ(t.tagNames(), std::vector<std::string>{"IDX_LWC"});
  }
  EXPECT_LT(fs::file_size(cdx), before);
  EXPECT_EQ(dbftest::perlTags(cdx), std::vector<std::string>{"IDX_LWC"});
  EXPECT_EQ(dbftest::perlWalk(cdx, "IDX_LWC"), expected(dbf, {"WTWORDCODE"}, false));
}

TEST(Cdx, BadTagDefinitionsAreRejected) {
  TempDir dir;
  auto dbf = dir / "w.dbf", cdx = dir / "w.cdx";
  DbfTable::create(dbf, {"WTCODE;N;6;0", "WTWORD;C;32;0", "DAY;D;8;0", "LONG;C;250;0"});
  DbfTable t;
  t.open(dbf);
  CdxIndex& index = t.attachIndex(cdx);
  for (auto [name, expr] : std::vector<std::pair<const char*, const char*>>{{"", "WTWORD"},
                                                                            {"TOOLONGNAME1", "WTWORD"},
                                                                            {"A B", "WTWORD"},
                                                                            {"T", "NOFIELD"},
                                                                            {"T", "WTCODE"},
                                                                            {"T", "STR(WTWORD)"},
                                                                            {"T", "DAY"},
                                                                            {"T", "LONG"},
                                                                            {"T", "UPPER(WTWORD)"},
                                                                            {"T", "STR(WTCODE"},
                                                                            {"T", "WTWORD+"},
                                                                            {"T", "STR(WTCODE,0)"}}) {
    SCOPED_TRACE(std::string(name) + " " + expr);
    EXPECT_THROW(index.addTag(name, expr, false), CdxError);
  }
  EXPECT_TRUE(index.tagNames().empty());
  index.addTag("t", "str(wtcode, 8)+wtword", false);
  EXPECT_EQ(index.tagInfo("T").keyLength, 40);
  EXPECT_EQ(CdxIndex::strKey(2.5), "         3");
  EXPECT_EQ(CdxIndex::strKey(-7), "        -7");
  EXPECT_EQ(CdxIndex::strKey(12345678901.0), "**********");
  EXPECT_EQ(CdxIndex::strKey(3.14159, 6, 2), "  3.14");
}
