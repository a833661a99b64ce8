// Reading the word dictionary: the words of a prefix, their codes and the documents linked to
// them, as the search, the form's suggestions and the command line all read them. Checked
// against the files as an independent xBase reader sees them, with the link documents taken
// from the runs of records and from the table itself, and without disturbing the tables'
// own navigation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "database/tablefields.h"
#include "dbf/dbftest.h"
#include "platform/cp1251.h"
#include "search/core/execute.h"
#include "support/dbfixture.h"
#include "support/testutil.h"
#include "tools/lexgen/fixture.h"

namespace {

using namespace lex;
using lextest::Doc;
namespace fs = std::filesystem;
using Ids = std::vector<int32_t>;

struct Folder {
  lextest::TempDir dir;
  DataModule data;
  DocumentDatabase db{data};
  void load() {
    db.DatabasePath = dir.path();
    ASSERT_EQ(LoadDatabase(db), "");
  }
  WordDictionary& dict() { return db.Dictionary; }
};

// The documents of every word that begins with `prefix`, from the rows dbfread gives.
Ids expectedDocuments(const std::vector<std::string>& wordRows, const std::vector<std::string>& linkRows,
                      const std::string& prefix) {
  std::set<long> codes;
  for (const std::string& row : wordRows) {
    const size_t tab = row.find('\t');
    if (utf8ToCp1251(row.substr(tab + 1)).compare(0, prefix.size(), prefix) == 0) codes.insert(std::stol(row));
  }
  std::set<int32_t> docs;
  for (const std::string& row : linkRows)
    if (codes.count(std::stol(row.substr(row.find('\t') + 1)))) docs.insert(static_cast<int32_t>(std::stol(row)));
  return Ids(docs.begin(), docs.end());
}

// Where a table stands: its order and its current record.
std::string position(DbfTable& t) { return t.order() + "@" + std::to_string(t.recNo()); }

TEST(DictionaryReader, EveryReaderAgreesWithTheFilesAndLeavesTheTablesAlone) {
  Folder f;
  lex::fixture::Options options;
  options.documents = 40;
  options.archives = 2;
  options.averageBodyBytes = 600;
  lex::fixture::generateDatabase(f.dir.path(), options);
  f.load();
  WordDictionary& dict = f.dict();
  const auto wordRows = dbftest::dbfreadRows(f.dir / "vltdlex.wdb", "cp1251");
  const auto linkRows = dbftest::dbfreadRows(f.dir / "vltdlex.wdl", "cp1251");
  ASSERT_GT(wordRows.size(), 50u);

  // Prefixes of one to three letters of every tenth word, a prefix no word has, and "".
  std::set<std::string> prefixes = {"", cp("ЩЩЩЩ")};
  for (size_t i = 0; i < wordRows.size(); i += 10) {
    const std::string word = utf8ToCp1251(wordRows[i].substr(wordRows[i].find('\t') + 1));
    for (size_t n = 1; n <= 3 && n <= word.size(); ++n) prefixes.insert(word.substr(0, n));
  }

  // Another user of the tables stands somewhere in an order of its own.
  dict.TextWords.setOrder("IDX_WCODE");
  dict.TextWords.goTo(3);
  dict.TextLinks.setOrder("");
  dict.TextLinks.goTo(5);
  const std::string wordsAt = position(dict.TextWords), linksAt = position(dict.TextLinks);

  // The documents from the runs of records by document, then from the table read-only (as
  // when another program holds it), where no runs stand in for it.
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "read from the table" : "read through the runs");
    if (shared) {
      const fs::path file = dict.TextLinks.path();
      dict.TextLinks.close();
      dict.TextLinks.open(file, {.readOnly = true});
      dict.TextLinks.attachIndex(f.db.DatabaseFile("vltdwdl.cdx"));
    }
    for (const std::string& prefix : prefixes) {
      SCOPED_TRACE(cp1251ToUtf8(prefix));
      const Ids expected = expectedDocuments(wordRows, linkRows, upperCase(prefix));
      const auto words = dict.WordsWithPrefix(WordDictionary::Text, prefix);
      std::vector<int64_t> codes;
      std::set<int32_t> perWord;
      for (const auto& [code, word] : words) {
        EXPECT_EQ(word.compare(0, prefix.size(), upperCase(prefix)), 0);
        codes.push_back(code);
        for (int32_t x : dict.DocumentsOfWord(WordDictionary::Text, word)) perWord.insert(x);
      }
      std::sort(codes.begin(), codes.end());
      EXPECT_EQ(dict.CodesWithPrefix(WordDictionary::Text, prefix), codes);
      EXPECT_EQ(dict.DocumentsWithPrefix(WordDictionary::Text, prefix), expected);
      EXPECT_EQ(Ids(perWord.begin(), perWord.end()), expected);
      // Marks only within their array: the highest documents fall outside it.
      std::vector<uint8_t> marked(expected.empty() ? 1 : size_t(expected.back()), 0);
      dict.MarkDocuments(WordDictionary::Text, codes, marked);
      Ids markedIds;
      for (size_t x = 1; x < marked.size(); ++x)
        if (marked[x]) markedIds.push_back(static_cast<int32_t>(x));
      Ids within = expected;
      if (!within.empty()) within.pop_back();
      EXPECT_EQ(markedIds, within);
    }
    EXPECT_EQ(position(dict.TextWords), wordsAt);
    if (!shared) {
      EXPECT_EQ(position(dict.TextLinks), linksAt);
    }
  }
}

// Records written by other programs (an update archive's rows are appended as they come): a
// number the runs leave to the table's own reading is read as the table reads it, a negative
// word code is found beside the positive ones, and a document that is no number at all is an
// error naming the file and the record, wherever the documents are read from.
TEST(DictionaryReader, UnusualNumbers) {
  Folder f;
  lextest::writeArchive(f.dir / "DOC001.CDA", {Doc{.id = 1, .title = "Т", .body = {"Альфа бета"}},
                                               Doc{.id = 2, .title = "Т", .body = {"Бета"}}});
  f.load();
  WordDictionary& dict = f.dict();
  int64_t alpha = 0, beta = 0, none = 0;
  ASSERT_TRUE(dict.CodeOfWord(WordDictionary::Text, cp("альфа"), alpha));
  ASSERT_TRUE(dict.CodeOfWord(WordDictionary::Text, cp("бета"), beta));
  EXPECT_FALSE(dict.CodeOfWord(WordDictionary::Text, cp("гамма"), none));

  auto number = [](const char* format, long long value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, format, width, value);
    return std::string(text);
  };
  auto wordRecord = [&](long long code, const char* word) {
    std::string w = cp(word);
    w.resize(32, ' ');
    return " " + number("%*lld", code, 6) + w;
  };
  auto linkRecord = [&](const char* doc, long long code) { return std::string(" ") + doc + number("%*lld", code, 6); };
  dict.TextWords.appendRecord(wordRecord(-5, "БЕТОН"));
  dict.TextWords.appendRecord(wordRecord(900, "ДЕЛЬТА"));
  dict.TextWords.flush();
  DbfTable& links = dict.TextLinks;
  links.appendRecord(linkRecord(" 7.00", alpha));  // a decimal: read as 7
  links.appendRecord(linkRecord("  -3 ", alpha));  // a sign: read, and no document counts it
  links.appendRecord(linkRecord("    4", -5));
  links.appendRecord(linkRecord("x12ab", 900));    // no number
  links.flush();
  const uint32_t junk = links.recordCount();

  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "read from the table" : "read through the runs");
    if (shared) {
      const fs::path file = links.path();
      links.close();
      links.open(file, {.readOnly = true});
      links.attachIndex(f.db.DatabaseFile("vltdwdl.cdx"));
    }
    EXPECT_EQ(dict.DocumentsOfWord(WordDictionary::Text, cp("альфа")), (Ids{-3, 1, 7}));
    std::vector<uint8_t> marked(10, 0);
    dict.MarkDocuments(WordDictionary::Text, std::vector<int64_t>{alpha}, marked);
    EXPECT_EQ(marked, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(dict.CodesWithPrefix(WordDictionary::Text, cp("бе")), (std::vector<int64_t>{-5, beta}));
    EXPECT_EQ(dict.DocumentsWithPrefix(WordDictionary::Text, cp("бе")), (Ids{1, 2, 4}));
    try {
      dict.DocumentsWithPrefix(WordDictionary::Text, cp("дель"));
      ADD_FAILURE() << "a document that is no number was read";
    } catch (const DictionaryError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("vltdlex.wdl"), std::string::npos) << what;
      EXPECT_NE(what.find("record " + std::to_string(junk)), std::string::npos) << what;
      EXPECT_NE(what.find("x12ab"), std::string::npos) << what;
    }
  }
}

// A word table written with the Russian DOS language driver keeps its words, and its index
// keys, in code page 866: a prefix is looked up in the stored form, by the search as by the
// word list.
TEST(DictionaryReader, WordTableInTheDosCodePage) {
  Folder f;
  lextest::writeArchive(f.dir / "DOC001.CDA",
                        {Doc{.id = 1, .title = "Приказ о товарах", .status = "0", .body = {"Товар ввозится."}},
                         Doc{.id = 2, .title = "Письмо", .status = "0", .body = {"Таможня."}}});
  DbfTable::create(f.dir / "vltdlex.wdb", {"WTCODE;N;6;0", "WTWORD;C;32;0"}, DbfCodepage::Dos866);
  f.load();
  WordDictionary& dict = f.dict();
  ASSERT_TRUE(dict.TextWords.translates());
  std::vector<std::string> words;
  for (const auto& [code, word] : dict.WordsWithPrefix(WordDictionary::Text, cp("то")))
    words.push_back(cp1251ToUtf8(word));
  EXPECT_EQ(words, (std::vector<std::string>{"ТОВАР"}));
  EXPECT_EQ(dict.DocumentsWithPrefix(WordDictionary::Text, cp("ТОВ")), (Ids{1}));

  QueryRecord q;
  q.TextOn = true;
  q.TextWords[0] = cp("ТОВ");
  std::unique_ptr<MemTable> srt = NewResultTable();
  SearchState state;
  NullSearchProgress progress;
  EXPECT_EQ(ExecuteSearch(f.db, *srt, q, state, progress), 1);
}

}  // namespace
