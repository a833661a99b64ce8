// The word dictionary: the build path, the update path, the register, the link-index merge,
// and the files as independent xBase readers see them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "dbf/dbftest.h"
#include "platform/cdx.h"
#include "platform/cp1251.h"
#include "platform/messages.h"
#include "platform/tablefile.h"
#include "support/dbfixture.h"
#include "support/recordednotices.h"
#include "support/testutil.h"

namespace {

using namespace lex;
using lextest::Doc;
namespace fs = std::filesystem;

// Records every notice and colour warning (UTF-8) and answers OK.
using Prompts = lextest::RecordedNotices;

// A database folder loaded by a fresh viewer core each time, as each start of the program.
struct Folder {
  lextest::TempDir dir;
  std::unique_ptr<DataModule> data;
  std::unique_ptr<DocumentDatabase> db;

  DocumentDatabase& load(Notices& notices = NoPersonNotices::Default()) {
    db.reset();
    data = std::make_unique<DataModule>();
    db = std::make_unique<DocumentDatabase>(*data);
    db->DatabasePath = dir.path();
    NullDbProgress progress(notices);
    LoadDatabase(*db, progress);
    return *db;
  }
  fs::path operator/(const char* name) const { return dir / name; }
  WordDictionary& dict() { return db->Dictionary; }
};

std::vector<std::string> words(WordDictionary& d, int stage, const char* prefix) {
  std::vector<std::string> out;
  for (const auto& [code, word] : d.WordsWithPrefix(stage, cp(prefix)))
    out.push_back(std::to_string(code) + " " + cp1251ToUtf8(word));
  return out;
}

std::string streamOf(const std::vector<FieldDef>& fields, const std::vector<std::vector<Value>>& rows) {
  MemTable t("T", fields);
  t.open();
  for (const auto& r : rows) t.appendRecord(r);
  return EncodeTableStream(t);
}

const std::vector<FieldDef> kWordFields = {{"WTCODE", FieldType::Integer, 0}, {"WTWORD", FieldType::Text, 32}};
const std::vector<FieldDef> kLinkFields = {{"WTDOCCODE", FieldType::Integer, 0},
                                           {"WTWORDCODE", FieldType::Integer, 0}};

TEST(Dictionary, FolderWithoutArchivesGetsEveryFile) {
  Folder f;
  f.load();
  for (const char* name : {"vltdlex.hdb", "vltdlex.hdl", "vltdlex.wdb", "vltdlex.wdl", "vltdlex.wdc",
                           "vltdhdb.cdx", "vltdhdl.cdx", "vltdwdb.cdx", "vltdwdl.cdx"})
    EXPECT_TRUE(fs::exists(f / name)) << name;
  EXPECT_EQ(dbftest::dbfreadFields(f / "vltdlex.wdb"),
            (std::vector<std::string>{"WTCODE N 6 0", "WTWORD C 32 0"}));
  EXPECT_EQ(dbftest::dbfreadFields(f / "vltdlex.wdc"),
            (std::vector<std::string>{"WTFILECODE N 4 0", "WTFILENAME C 12 0"}));
  EXPECT_EQ(dbftest::perlTags(f / "vltdwdb.cdx"), (std::vector<std::string>{"IDX_WCODE", "IDX_WNAME"}));
  EXPECT_EQ(dbftest::perlTags(f / "vltdhdl.cdx"), (std::vector<std::string>{"IDX_LWC"}));
}

std::string repeat(const std::string& utf8, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += utf8;
  return out;
}

TEST(Dictionary, BuildCutsWordsByteByByte) {
  Folder f;
  const std::string longWord = repeat("Ж", 40);  // 40 letters: stored as its first 32
  lextest::writeArchive(
      f / "DOC001.CDA",
      {Doc{.id = 5, .title = "О порядке ввоза товаров (ред. 2005-го)", .body = {"Ёлка ёлка товаров", "ТОВАРОВ"}},
       Doc{.id = 2, .title = longWord + " " + repeat("Ж", 32) + "Ы", .body = {"abc-DEF"}}});
  Prompts prompts;
  DocumentDatabase& db = f.load(prompts);
  EXPECT_TRUE(prompts.boxes.empty());
  // Documents in ascending id order, words in text order: document 2 gives the first codes.
  const std::vector<std::string> title = words(f.dict(), WordDictionary::Title, "");
  EXPECT_EQ(title, (std::vector<std::string>{"7 2005", "4 ВВОЗА", "8 ГО", "1 " + repeat("Ж", 32), "2 О",
                                             "3 ПОРЯДКЕ", "6 РЕД", "5 ТОВАРОВ"}));
  // Two long words that agree in their first 32 letters share one code and one link row.
  EXPECT_EQ(f.dict().DocumentsOfWord(WordDictionary::Title, cp(longWord)), (std::vector<int32_t>{2}));
  // Ё is no word character; a word repeated in one document links once.
  EXPECT_EQ(words(f.dict(), WordDictionary::Text, "ЛК"), (std::vector<std::string>{"3 ЛКА"}));
  EXPECT_EQ(f.dict().DocumentsOfWord(WordDictionary::Text, cp("товаров")), (std::vector<int32_t>{5}));
  EXPECT_EQ(dbftest::dbfreadRows(f / "vltdlex.wdl", "cp1251"),
            (std::vector<std::string>{"2\t1", "2\t2", "5\t3", "5\t4"}));
  EXPECT_EQ(dbftest::dbfreadRows(f / "vltdlex.wdc", "cp1251"), (std::vector<std::string>{"1\tDOC001.CDA"}));
  EXPECT_FALSE(db.HT.filtered());
}

TEST(Dictionary, IndependentReadersSeeEveryRecordOnceInKeyOrder) {
  Folder f;
  lex::fixture::Options options;
  options.documents = 30;
  options.archives = 2;
  options.averageBodyBytes = 800;
  lex::fixture::generateDatabase(f.dir.path(), options);
  f.load();
  const std::vector<std::string> rows = dbftest::dbfreadRows(f / "vltdlex.wdb", "cp1251");
  ASSERT_GT(rows.size(), 100u);
  // IDX_WNAME walks the words in byte order of the padded keys, each record once.
  std::vector<std::pair<std::string, uint32_t>> expected;
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string word = utf8ToCp1251(rows[i].substr(rows[i].find('\t') + 1));
    expected.emplace_back(word, static_cast<uint32_t>(i + 1));
  }
  std::sort(expected.begin(), expected.end());
  const std::vector<dbftest::Entry> walked = dbftest::perlWalk(f / "vltdwdb.cdx", "IDX_WNAME");
  ASSERT_EQ(walked.size(), expected.size());
  for (size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(walked[i].recno, expected[i].second) << i;
    EXPECT_EQ(walked[i].key.substr(0, expected[i].first.size()), expected[i].first) << i;
  }
  // IDX_LWC holds every link row, in word-code order.
  const std::vector<std::string> links = dbftest::dbfreadRows(f / "vltdlex.wdl", "cp1251");
  const std::vector<dbftest::Entry> lwc = dbftest::perlWalk(f / "vltdwdl.cdx", "IDX_LWC");
  ASSERT_EQ(lwc.size(), links.size());
  for (size_t i = 1; i < lwc.size(); ++i) EXPECT_LE(std::stol(lwc[i - 1].key), std::stol(lwc[i].key));
}

TEST(Dictionary, AddsALaterArchiveWithoutReindexingTheFirst) {
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 1, .title = "Альфа бета"}});
  f.load();
  const std::string firstLinks = lextest::readText(f / "vltdlex.hdl");
  lextest::writeArchive(f / "doc002.cda", {Doc{.id = 2, .title = "Бета гамма"}});
  f.load();
  EXPECT_EQ(words(f.dict(), WordDictionary::Title, ""),
            (std::vector<std::string>{"1 АЛЬФА", "2 БЕТА", "3 ГАММА"}));
  EXPECT_EQ(f.dict().DocumentsOfWord(WordDictionary::Title, cp("бета")), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(dbftest::dbfreadRows(f / "vltdlex.wdc", "cp1251"),
            (std::vector<std::string>{"1\tDOC001.CDA", "2\tDOC002.CDA"}));
  // A third load has nothing to do.
  const auto size = fs::file_size(f / "vltdlex.hdl");
  f.load();
  EXPECT_EQ(fs::file_size(f / "vltdlex.hdl"), size);
  EXPECT_GT(size, firstLinks.size());
}

TEST(Dictionary, UpdateArchiveAppendsItsRowsAfterTheCodeCheck) {
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 1, .title = "Альфа", .body = {"Альфа бета"}}});
  f.load();
  // The update carries text words (one known with the same code, one new), their links, title
  // words without title links, and link-index rows.
  std::vector<std::pair<std::string, std::string>> entries = {
      {lextest::entryName(9), lextest::docText(Doc{.id = 9, .title = "Новый"})},
      {"UPDATE.WDB", streamOf(kWordFields, {{Value{1}, Value{cp("АЛЬФА")}}, {Value{7}, Value{cp("ДЕЛЬТА")}}})},
      {"update.wdl", streamOf(kLinkFields, {{Value{9}, Value{7}}, {Value{9}, Value{1}}})},
      {"update.hdb", streamOf(kWordFields, {{Value{5}, Value{cp("НОВЫЙ")}}})},
      {"update.ldx", streamOf({{"A", FieldType::Integer, 0},
                               {"B", FieldType::Integer, 0},
                               {"C", FieldType::Integer, 0},
                               {"D", FieldType::Integer, 0},
                               {"E", FieldType::Integer, 0},
                               {"F", FieldType::Integer, 0}},
                              {{Value{9}, Value{0}, Value{-1}, Value{3}, Value{1}, Value{0}}})}};
  lex::fixture::writeZip(f / "DOC002.CDA", entries);
  Prompts prompts;
  f.load(prompts);
  EXPECT_TRUE(prompts.warnings.empty());
  EXPECT_EQ(words(f.dict(), WordDictionary::Text, "Д"), (std::vector<std::string>{"7 ДЕЛЬТА"}));
  EXPECT_EQ(f.dict().DocumentsOfWord(WordDictionary::Text, cp("альфа")), (std::vector<int32_t>{1, 9}));
  EXPECT_EQ(words(f.dict(), WordDictionary::Title, "Н"), (std::vector<std::string>{"5 НОВЫЙ"}));
  EXPECT_TRUE(f.dict().DocumentsOfWord(WordDictionary::Title, cp("новый")).empty());  // no update.hdl
  EXPECT_EQ(dbftest::dbfreadRows(f / "vltdlex.wdc", "cp1251"),
            (std::vector<std::string>{"1\tDOC001.CDA", "2\tDOC002.CDA"}));
  MemTable ldx("LDX", f.data->LDX.fields());
  LoadTableFile(ldx, f / "vltdlex.ldx");
  EXPECT_EQ(ldx.totalRecordCount(), 1);
}

TEST(Dictionary, ConflictingCodesWarnAndLeaveTheArchiveUnindexed) {
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 1, .body = {"Альфа"}}});
  f.load();
  lex::fixture::writeZip(
      f / "DOC002.CDA",
      {{"update.wdb", streamOf(kWordFields, {{Value{50}, Value{cp("НОВОЕ")}}, {Value{1}, Value{cp("ДРУГОЕ")}}})},
       {"update.wdl", streamOf(kLinkFields, {{Value{3}, Value{1}}})}});
  for (int run = 0; run < 2; ++run) {
    Prompts prompts;
    f.load(prompts);
    ASSERT_EQ(prompts.warnings, (std::vector<std::string>{"Не удается установить обновление словаря!"}));
    EXPECT_EQ(dbftest::dbfreadRows(f / "vltdlex.wdc", "cp1251"), (std::vector<std::string>{"1\tDOC001.CDA"}));
    // The word appended before the conflict stays, once; no link row was appended.
    EXPECT_EQ(words(f.dict(), WordDictionary::Text, "НОВ"), (std::vector<std::string>{"50 НОВОЕ"}));
    EXPECT_EQ(dbftest::dbfreadRows(f / "vltdlex.wdl", "cp1251"), (std::vector<std::string>{"1\t1"}));
  }
}

TEST(Dictionary, RegisterMatchesNamesWithoutRegardToCase) {
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 1, .title = "Альфа"}});
  f.load();
  // Rename the register's entry to lower case, as another program might have written it.
  f.db.reset();
  {
    DbfTable reg;
    reg.open(f / "vltdlex.wdc");
    reg.first();
    reg.edit();
    reg.setString("WTFILENAME", "doc001.cda");
    reg.post();
    reg.close();
  }
  const auto size = fs::file_size(f / "vltdlex.hdl");
  f.load();
  EXPECT_EQ(fs::file_size(f / "vltdlex.hdl"), size);
}

TEST(Dictionary, DamagedTableEndsTheUpdateWithTheBox) {
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 1}});
  lextest::writeText(f / "vltdlex.wdb", "not a table");
  Prompts prompts;
  f.load(prompts);
  ASSERT_FALSE(prompts.boxes.empty());
  EXPECT_EQ(prompts.boxes.back(),
            "Не удается открыть словарь текстов документов!\r\nБаза данных заблокирована или повреждена.");
}

TEST(Dictionary, TableHeldByAnotherWriterIsReadAndNothingIndexed) {
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 1, .title = "Альфа"}});
  f.load();
  f.db.reset();
  lextest::writeArchive(f / "DOC002.CDA", {Doc{.id = 2, .title = "Бета"}});
  DbfTable other;  // another program writing the text links
  other.open(f / "vltdlex.wdl");
  Prompts prompts;
  f.load(prompts);
  // A table held is no damage: the dictionary is read as it is, without a box.
  EXPECT_TRUE(prompts.boxes.empty());
  EXPECT_TRUE(f.dict().TextWords.readOnly());
  EXPECT_EQ(f.dict().DocumentsOfWord(WordDictionary::Title, cp("альфа")), (std::vector<int32_t>{1}));
  EXPECT_TRUE(f.dict().DocumentsOfWord(WordDictionary::Title, cp("бета")).empty());
  other.close();
  // The next start finds the archive still unindexed and indexes it.
  f.load();
  EXPECT_EQ(f.dict().DocumentsOfWord(WordDictionary::Title, cp("бета")), (std::vector<int32_t>{2}));
}

TEST(Dictionary, OldFormatLinkIndexIsConvertedOnce) {
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 1, .title = "Альфа бета"}});
  f.load();
  f.db.reset();
  {
    DbfTable links;
    links.open(f / "vltdlex.hdl");
    links.attachIndex(f / "vltdhdl.cdx").addTag("IDX_LDC", "STR(WTDOCCODE)+STR(WTWORDCODE)", true);
    links.close();
  }
  Prompts prompts;
  f.load(prompts);
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].rfind("Вами была установлена новая версия модуля", 0), 0u);
  EXPECT_EQ(dbftest::perlTags(f / "vltdhdl.cdx"), (std::vector<std::string>{"IDX_LWC"}));
  EXPECT_EQ(f.dict().DocumentsOfWord(WordDictionary::Title, cp("бета")), (std::vector<int32_t>{1}));
  Prompts again;
  f.load(again);
  EXPECT_TRUE(again.boxes.empty());
}

// The five tables as bytes, for comparing whole files.
std::vector<std::string> tableBytes(const Folder& f) {
  std::vector<std::string> out;
  for (const char* name : {"vltdlex.hdb", "vltdlex.hdl", "vltdlex.wdb", "vltdlex.wdl", "vltdlex.wdc"})
    out.push_back(lextest::readText(f / name));
  return out;
}

// A run stopped after an archive's rows reached the files but before the register named it
// (the commit point): the next run drops those link rows, keeps the words (they get the same
// codes again) and ends with the files of a run never stopped.
TEST(Dictionary, RunStoppedBeforeTheRegisterEndsAsAnUninterruptedOne) {
  lex::fixture::Options options;
  options.documents = 45;
  options.archives = 3;
  options.averageBodyBytes = 600;
  options.linkedPercent = 20;
  Folder reference, stopped;
  lex::fixture::generateDatabase(reference.dir.path(), options);
  lex::fixture::generateDatabase(stopped.dir.path(), options);
  reference.load();
  const std::vector<std::string> expected = tableBytes(reference);
  // A few words whose documents the search must find the same.
  const auto all = reference.dict().WordsWithPrefix(WordDictionary::Text, "");
  ASSERT_GT(all.size(), 50u);
  std::vector<std::pair<std::string, std::vector<int32_t>>> probes;
  for (size_t i : {size_t(0), all.size() / 3, all.size() / 2, all.size() - 1})
    probes.emplace_back(all[i].second, reference.dict().DocumentsOfWord(WordDictionary::Text, all[i].second));

  for (int dropped : {1, 2}) {
    stopped.load();
    stopped.db.reset();
    {
      // The register loses its last entries, as if the run had been killed before them.
      DbfTable reg;
      reg.open(stopped / "vltdlex.wdc");
      reg.truncateRecords(reg.recordCount() - static_cast<uint32_t>(dropped));
      reg.close();
    }
    Prompts prompts;
    stopped.load(prompts);
    EXPECT_TRUE(prompts.boxes.empty());
    const std::vector<std::string> got = tableBytes(stopped);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "table " << i << " dropped " << dropped;
    for (const auto& [word, docs] : probes)
      EXPECT_EQ(stopped.dict().DocumentsOfWord(WordDictionary::Text, word), docs) << cp1251ToUtf8(word);
    EXPECT_EQ(dbftest::perlWalk(stopped / "vltdwdl.cdx", "IDX_LWC").size(),
              dbftest::dbfreadRows(stopped / "vltdlex.wdl", "cp1251").size());
  }
}

// The progress surface of a test: the totals the dictionary announced.
struct TotalsProgress final : DbProgress {
  explicit TotalsProgress(Notices& notices) : channel(notices) {}
  Notices& channel;
  std::vector<int> totals;
  Notices& notices() override { return channel; }
  void SetStage(std::string_view) override {}
  void SetLabel(int, std::string_view) override {}
  void ShowGaugePanel(bool) override {}
  void SetGauge(int) override {}
  void SetTotal(int records) override { totals.push_back(records); }
};

void loadWith(Folder& f, DbProgress& progress) {
  f.db.reset();
  f.data = std::make_unique<DataModule>();
  f.db = std::make_unique<DocumentDatabase>(*f.data);
  f.db->DatabasePath = f.dir.path();
  LoadDatabase(*f.db, progress);
}

TEST(Dictionary, DocumentsAboveFiveDigitsAreLeftOutWithOneWarning) {
  Folder f;
  std::vector<Doc> docs = {Doc{.id = 7, .title = "Альфа", .body = {"Гамма"}}};
  for (int32_t id = 100001; id <= 100006; ++id) docs.push_back(Doc{.id = id, .title = "Бета", .body = {"Дельта"}});
  lextest::writeArchive(f / "DOC001.CDA", docs);
  lextest::writeArchive(f / "DOC002.CDA", {Doc{.id = 8, .title = "Бета"}, Doc{.id = 9, .title = "Эпсилон"}});
  Prompts prompts;
  TotalsProgress progress(prompts);
  loadWith(f, progress);
  EXPECT_EQ(progress.totals, (std::vector<int>{9, 0}));
  ASSERT_EQ(prompts.boxes,
            (std::vector<std::string>{"Документы с номерами больше 99999 не внесены в словарь (6): 100001, 100002, "
                                      "100003, 100004, 100005, ..."}));
  EXPECT_EQ(f.dict().DocumentsOfWord(WordDictionary::Title, cp("бета")), (std::vector<int32_t>{8}));
  EXPECT_TRUE(f.dict().DocumentsOfWord(WordDictionary::Text, cp("дельта")).empty());
  EXPECT_EQ(f.dict().DocumentsOfWord(WordDictionary::Text, cp("гамма")), (std::vector<int32_t>{7}));
  EXPECT_EQ(dbftest::dbfreadRows(f / "vltdlex.wdc", "cp1251"),
            (std::vector<std::string>{"1\tDOC001.CDA", "2\tDOC002.CDA"}));
  // Nothing left to index: the total is 0 and no warning repeats.
  Prompts again;
  TotalsProgress quiet(again);
  loadWith(f, quiet);
  EXPECT_EQ(quiet.totals, (std::vector<int>{0, 0}));
  EXPECT_TRUE(again.boxes.empty());
}

// A document shown through another's text (HTLinked) is indexed with that text, whichever
// archive holds it and whenever that archive is read: its text words are those of the
// document it shows.
TEST(Dictionary, LinkedDocumentsTakeTheWordsOfTheTextTheyShow) {
  Folder f;
  lex::fixture::Options options;
  options.documents = 120;
  options.archives = 5;
  options.averageBodyBytes = 400;
  options.linkedPercent = 30;
  lex::fixture::generateDatabase(f.dir.path(), options);
  Prompts prompts;
  DocumentDatabase& db = f.load(prompts);
  EXPECT_TRUE(prompts.boxes.empty());
  std::map<int32_t, std::set<std::string>> codesOf;  // document -> its text word codes
  for (const std::string& row : dbftest::dbfreadRows(f / "vltdlex.wdl", "cp1251")) {
    const size_t tab = row.find('\t');
    codesOf[std::stoi(row.substr(0, tab))].insert(row.substr(tab + 1));
  }
  std::set<std::string> linkedArchives;
  size_t linked = 0;
  for (db.HT.first(); !db.HT.eof(); db.HT.next()) {
    const int32_t target = db.HT.asInteger(HTLinked);
    if (target < 1) continue;
    const int32_t id = db.HT.asInteger(HTDocId);
    ++linked;
    linkedArchives.insert(db.HT.asString(HTFileName));
    ASSERT_FALSE(codesOf[target].empty()) << target;
    EXPECT_EQ(codesOf[id], codesOf[target]) << id << " shows " << target;
  }
  EXPECT_GE(linked, 20u);
  EXPECT_GE(linkedArchives.size(), 3u);  // linked texts read for several archives' stages
}

}  // namespace
