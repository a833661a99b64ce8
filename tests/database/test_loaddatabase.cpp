// Loading and rebuilding the header tables of a database folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/progress.h"
#include "database/reporting.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "platform/tablefile.h"
#include "support/dbfixture.h"
#include "support/recordednotices.h"
#include "support/testutil.h"

namespace {

using namespace lex;
using lextest::Doc;
namespace fs = std::filesystem;

using RecordedMessage = lextest::RecordedNotices::Entry;
// Records notices and answers them with a chosen button.
struct MessageRecorder : lextest::RecordedNotices {
  // The answer defaults to Cancel, so a recorder made without one declines every box it is shown.
  explicit MessageRecorder(MsgResult answer = MsgResult::Cancel) : RecordedNotices(answer) {}
  // A reference to the base's entries, so the recorded notices can be read under this name without
  // being copied.
  std::vector<Entry>& messages = entries;
};

// Progress sink that keeps every stage title and every gauge percent in the order the load sends
// them, and ignores labels and the gauge panel.
class RecordingProgress : public DbProgress {
 public:
  // Titles arrive in cp1251 and are turned into UTF-8, so tests can compare them with plain string
  // literals.
  void SetStage(std::string_view title) override { stages.push_back(cp1251ToUtf8(title)); }
  void SetLabel(int, std::string_view) override {}
  void ShowGaugePanel(bool) override {}
  void SetGauge(int percent) override { gauges.push_back(percent); }
  std::vector<std::string> stages;
  std::vector<int> gauges;
};

// A database folder with its data module and database object.
struct Folder {
  lextest::TempDir dir;
  DataModule data;
  // Held by pointer so reopen can throw the database away and make a new one, while the data
  // module and its tables outlive every reopen.
  std::unique_ptr<DocumentDatabase> db;
  // Counts calls of the WriteVersionFile hook set in reopen; a load writes the version file only
  // when it rebuilt something, so this counts rebuilding loads.
  int versionWrites = 0;
  // Counts calls of the UpdateDictionary hook, the closing step of a load, which runs after failed
  // loads as well as good ones.
  int dictionaryUpdates = 0;
  std::string loadError;  // what the last load returned: the message of a failed header load

  // A fresh DocumentDatabase over the folder, as a new viewer would have.
  DocumentDatabase& reopen() {
    // The archive register lives in the shared data module, so it is closed before the new
    // database is made rather than carried over open.
    data.DBFT.close();
    db = std::make_unique<DocumentDatabase>(data);
    db->DatabasePath = dir.path();
    // Both hooks are replaced by counters, so a test sees how often each ran and no real version
    // file or dictionary work happens.
    db->WriteVersionFile = [this] { ++versionWrites; };
    db->UpdateDictionary = [this](DbProgress&) { ++dictionaryUpdates; };
    return *db;
  }
  DocumentDatabase& load(DbProgress& progress) {
    DocumentDatabase& d = reopen();
    // LoadDatabase returns an empty string on success; on a failed header load it returns the
    // error text.
    loadError = LoadDatabase(d, progress);
    return d;
  }
  DocumentDatabase& load() {
    // Discards all progress and has no notices to show boxes with.
    NullDbProgress none;
    return load(none);
  }
  DocumentDatabase& load(Notices& notices) {
    // The notices are handed to the progress, so any box the load shows reaches the recorder and
    // gets its chosen answer.
    NullDbProgress told(notices);
    return load(told);
  }
  // Builds paths inside the temporary folder, including subfolders such as "themes/theme.ini".
  fs::path operator/(const char* name) const { return dir / name; }
};

// Reads an id file as back-to-back 4-byte little-endian integers; bytes 03 00 00 00 give 3, and a
// trailing run of fewer than four bytes is dropped.
std::vector<int32_t> readIds(const fs::path& file) {
  std::vector<int32_t> ids;
  const std::string bytes = lextest::readText(file);
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t v = 0;
    // Byte k is shifted left by 8*k bits, so the first byte is the lowest.
    for (int k = 0; k < 4; ++k) v |= uint32_t(uint8_t(bytes[i + k])) << (8 * k);
    ids.push_back(static_cast<int32_t>(v));
  }
  return ids;
}

// Walks the table in its current index order and range, moving its cursor, which ends up at eof.
std::vector<int32_t> column(MemTable& table, const char* field) {
  std::vector<int32_t> values;
  for (table.first(); !table.eof(); table.next()) values.push_back(table.asInteger(field));
  return values;
}

// Text fields hold cp1251, so values are converted before being compared with UTF-8 literals.
std::string utf8(MemTable& table, const char* field) { return cp1251ToUtf8(table.asString(field)); }

// Writes both files in cp1251 with CRLF line ends: [docs] gives each document kind its id-file
// number, [Themes] gives one theme's number, and theme.ini gives two more.
void writeDataIni(const Folder& f) {
  lextest::writeText(f / "data.ini", utf8ToCp1251("[docs]\r\nПРИКАЗ=1\r\nЗАКОН=3\r\nПИСЬМО=2\r\n"
                                                  "[Themes]\r\nТаможня=7\r\n"));
  lextest::writeText(f / "themes/theme.ini", utf8ToCp1251("Экспорт=5\r\nИмпорт=6\r\n"));
}

// With no archives, headers count as loaded, nothing is rebuilt or written, and the closing step
// still runs once.
TEST(LoadDatabase, EmptyFolderBuildsNothing) {
  Folder f;
  RecordingProgress progress;
  DocumentDatabase& db = f.load(progress);
  EXPECT_TRUE(db.HeadersLoaded);
  EXPECT_EQ(db.HT.totalRecordCount(), 0);
  EXPECT_FALSE(fs::exists(f / "vltdlex.cdm"));  // nothing was rebuilt, so nothing rewritten
  EXPECT_EQ(f.versionWrites, 0);
  EXPECT_EQ(f.dictionaryUpdates, 1);
  // No archives: the header-loading stage still runs, with its gauge steps.
  EXPECT_EQ(progress.gauges, (std::vector<int>{2, 4, 8, 10, 15, 25, 40}));
}

// Three documents in two archives: the first load builds per-archive header files and the shared
// lookup files, and the second load only reads them.
TEST(LoadDatabase, FirstLoadBuildsHeaderFilesAndSecondLoadReadsThem) {
  Folder f;
  writeDataIni(f);
  Doc a{.id = 3, .title = "Приказ о товарах", .type = "ПРИКАЗ", .themes = "Экспорт/Таможня"};
  Doc b{.id = 1, .owner = "ФТС России", .type = "ФЕДЕРАЛЬНЫЙ", .themes = "Импорт"};
  // An empty date and a type missing from data.ini; status "2" shows up as HTACtive.
  Doc c{.id = 7, .date = "", .type = "НОВЫЙ ВИД", .status = "2"};
  lextest::writeArchive(f / "DOC001.CDA", {a, b});
  lextest::writeArchive(f / "doc002.cda", {c});

  RecordingProgress progress;
  DocumentDatabase& db = f.load(progress);
  ASSERT_EQ(f.loadError, "");
  EXPECT_EQ(column(db.HT, "HTDocId"), (std::vector<int32_t>{1, 3, 7}));
  for (const char* name : {"DOC001.cdh", "DOC001.cdl", "DOC001.cdu", "DOC002.cdh", "DOC002.cdl", "DOC002.cdu",
                           "vltdlex.cdm", "vltdlex.cdo", "vltdlex.cdq"})
    EXPECT_TRUE(fs::exists(f / name)) << name;
  EXPECT_EQ(f.versionWrites, 1);
  EXPECT_EQ(progress.stages.front(), "Создание заголовочных файлов");
  EXPECT_EQ(progress.stages.back(), "Загрузка заголовков");
  EXPECT_EQ(progress.gauges.back(), 95);  // 50 + (1 + 0.8) * 50 / 2
  // One processed document for each of a, b and c.
  EXPECT_EQ(progress.Processed(), 3);

  // Types are numbered in scan order; "ФЕДЕРАЛЬНЫЙ" becomes "ЗАКОН".
  db.TT.setIndex("IDX_TYPE_CODE");
  std::vector<std::string> types;
  for (db.TT.first(); !db.TT.eof(); db.TT.next()) types.push_back(utf8(db.TT, "TTName"));
  // Read in code order through IDX_TYPE_CODE, the names come out in the order the scan met them:
  // a's type, then b's, then c's.
  EXPECT_EQ(types, (std::vector<std::string>{"ПРИКАЗ", "ЗАКОН", "НОВЫЙ ВИД"}));
  // Walking the table leaves the index it was given.
  EXPECT_EQ(db.TT.indexName(), "IDX_TYPE_CODE");

  ASSERT_TRUE(db.HT.findKey({Value{7}}));
  EXPECT_TRUE(isNull(db.HT.value("HTDocDate")));  // a date line of exactly six characters
  EXPECT_EQ(db.HT.asInteger("HTACtive"), 2);
  // The archive was written as "doc002.cda", but the name is stored in upper case, as are the
  // header file names.
  EXPECT_EQ(utf8(db.HT, "HTFileName"), "DOC002.CDA");
  ASSERT_TRUE(db.HT.findKey({Value{3}}));
  EXPECT_EQ(utf8(db.HT, "HTDocName"), "Приказ о товарах");
  EXPECT_EQ(formatDate(db.HT.asDateTime("HTDocDate")), "01.02.2005");

  // Id files: kinds by data.ini (unknown kinds go to "0"), themes by theme.ini then data.ini.
  EXPECT_EQ(readIds(f / "docs/1"), (std::vector<int32_t>{3}));
  // b's type, mapped to "ЗАКОН", lands in kind file 3, and c's unknown kind lands in file 0.
  EXPECT_EQ(readIds(f / "docs/3"), (std::vector<int32_t>{1}));
  EXPECT_EQ(readIds(f / "docs/0"), (std::vector<int32_t>{7}));
  // a's two themes are resolved through different files: "Экспорт" through theme.ini (5) and
  // "Таможня" through data.ini (7).
  EXPECT_EQ(readIds(f / "themes/5"), (std::vector<int32_t>{3}));
  EXPECT_EQ(readIds(f / "themes/7"), (std::vector<int32_t>{3}));
  EXPECT_EQ(readIds(f / "themes/6"), (std::vector<int32_t>{1}));
  // One FIT row here for each of the three loaded documents.
  EXPECT_EQ(db.FIT.totalRecordCount(), 3);

  // A new viewer loads the same rows from the header files without rebuilding anything.
  const auto cdh = fs::last_write_time(f / "DOC001.cdh");
  // Opened as a fresh database with no progress; an unchanged version-file count and header file
  // time show that nothing was rebuilt.
  DocumentDatabase& again = f.load();
  EXPECT_EQ(f.versionWrites, 1);
  EXPECT_EQ(fs::last_write_time(f / "DOC001.cdh"), cdh);
  EXPECT_EQ(column(again.HT, "HTDocId"), (std::vector<int32_t>{1, 3, 7}));
  EXPECT_EQ(again.TT.totalRecordCount(), 3);
  EXPECT_EQ(again.OT.indexName(), "IDX_OWNER_NAME");
  EXPECT_EQ(readIds(f / "docs/1").size(), 1u);  // no rescan, no new id-file entries
}

// Each archive has its own .cdh/.cdl/.cdu; losing one of them rebuilds just that archive, and
// DOC001's header file keeps its bytes and its write time.
TEST(LoadDatabase, MissingHeaderFileRebuildsOnlyItsArchive) {
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 1, .type = "ПРИКАЗ"}});
  lextest::writeArchive(f / "DOC002.CDA", {Doc{.id = 2, .type = "ПИСЬМО"}});
  f.load();
  const std::string doc001 = lextest::readText(f / "DOC001.cdh");
  const auto doc001Time = fs::last_write_time(f / "DOC001.cdh");

  // A new archive type appears in DOC002 after its .cdu is lost.
  lextest::writeArchive(f / "DOC002.CDA", {Doc{.id = 2, .type = "РЕШЕНИЕ"}});
  fs::remove(f / "DOC002.cdu");
  DocumentDatabase& db = f.load();
  // One write for the first load and one for the rebuild of DOC002.
  EXPECT_EQ(f.versionWrites, 2);
  EXPECT_EQ(fs::last_write_time(f / "DOC001.cdh"), doc001Time);
  EXPECT_EQ(lextest::readText(f / "DOC001.cdh"), doc001);
  // Existing codes stay; the new type got the next code and the lookup file was rewritten.
  MemTable tt("TT", {{"TTCode", FieldType::Integer, 0}, {"TTName", FieldType::Text, 80}});
  tt.open();
  LoadTableFile(tt, f / "vltdlex.cdm");
  EXPECT_EQ(tt.totalRecordCount(), 3);
  ASSERT_TRUE(db.HT.findKey({Value{2}}));
  // ПРИКАЗ and ПИСЬМО keep codes 1 and 2, so the new type takes 3.
  EXPECT_EQ(db.HT.asInteger("HTDocType"), 3);
}

// Without the lookup file every archive is rescanned and type codes are handed out again in scan
// order.
TEST(LoadDatabase, MissingLookupFileRebuildsEveryArchiveAndRenumbers) {
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 1, .type = "Б"}, Doc{.id = 2, .type = "А"}});
  lextest::writeArchive(f / "DOC002.CDA", {Doc{.id = 5, .type = "В"}});
  f.load();
  fs::remove(f / "vltdlex.cdm");
  // Rebuilding scans again and appends the ids to the kind files once more.
  DocumentDatabase& db = f.load();
  EXPECT_EQ(f.versionWrites, 2);
  db.TT.setIndex("IDX_TYPE_CODE");
  std::vector<std::string> types;
  for (db.TT.first(); !db.TT.eof(); db.TT.next()) types.push_back(utf8(db.TT, "TTName"));
  EXPECT_EQ(types, (std::vector<std::string>{"Б", "А", "В"}));
  // There is no data.ini, so every kind falls into file 0, and the second scan appends 1, 2, 5
  // after the first scan's 1, 2, 5.
  EXPECT_EQ(readIds(f / "docs/0"), (std::vector<int32_t>{1, 2, 5, 1, 2, 5}));
}

// Within one archive the first entry with an id wins, and nothing from the second entry is kept:
// its kind file is never made and its type is never added to TT.
TEST(LoadDatabase, DuplicateIdInOneArchiveTakesTheFirstEntry) {
  Folder f;
  writeDataIni(f);
  // Two entries whose first lines name the same id.
  lex::fixture::writeZip(f / "DOC001.CDA",
                         {{"00000004.cdt", lextest::docText(Doc{.id = 4, .title = "Первый", .type = "ПРИКАЗ"})},
                          {"00000005.cdt", lextest::docText(Doc{.id = 4, .title = "Второй", .type = "ПИСЬМО"})}});
  DocumentDatabase& db = f.load();
  ASSERT_EQ(db.HT.totalRecordCount(), 1);
  db.HT.first();
  EXPECT_EQ(utf8(db.HT, "HTDocName"), "Первый");
  EXPECT_FALSE(fs::exists(f / "docs/2"));
  EXPECT_EQ(db.TT.totalRecordCount(), 1);
}

// Duplicate ids are only collapsed within a single archive, so the same id in two archives gives
// two rows.
TEST(LoadDatabase, SameIdInTwoArchivesIsKeptTwice) {
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 4}});
  lextest::writeArchive(f / "DOC002.CDA", {Doc{.id = 4}});
  EXPECT_EQ(f.load().HT.totalRecordCount(), 2);
}

// Entries without a .cdt name, or whose text has no header, are skipped without ending the load.
TEST(LoadDatabase, SkipsEntriesThatAreNoDocuments) {
  Folder f;
  lex::fixture::writeZip(f / "DOC001.CDA", {{"readme.txt", "</I:9/>"},
                                            {"00000001.cdt", "no header\r\n"},
                                            {lextest::entryName(2), lextest::docText(Doc{.id = 2})}});
  DocumentDatabase& db = f.load();
  EXPECT_EQ(column(db.HT, "HTDocId"), (std::vector<int32_t>{2}));
}

TEST(LoadDatabase, RegisteredArchivesLiveInTheBaseHeaderFiles) {
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 1}});
  lextest::writeArchive(f / "DOC002.CDA", {Doc{.id = 2}});
  f.load();
  // Register both archives as merged: DOC002's own header files go, DOC001 still loads.
  f.data.OpenArchiveRegister(f.dir.path());
  // Names are matched regardless of case, so "doc001.cda" finds the DOC001.CDA archive.
  f.data.RegisterArchive("doc001.cda", kRegisterMerged);
  f.data.RegisterArchive("DOC002.CDA", kRegisterMerged);
  f.data.SaveArchiveRegister(f.dir.path());
  DocumentDatabase& db = f.load();
  EXPECT_FALSE(fs::exists(f / "DOC002.cdh"));
  EXPECT_TRUE(fs::exists(f / "DOC001.cdh"));
  EXPECT_EQ(column(db.HT, "HTDocId"), (std::vector<int32_t>{1}));
  // After the load the register table has no index selected.
  EXPECT_EQ(f.data.DBFT.indexName(), "");
}

TEST(LoadDatabase, DamagedHeaderFileShowsTheBoxAndOkDeletesIt) {
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 1}});
  lextest::writeArchive(f / "DOC002.CDA", {Doc{.id = 2}});
  f.load();
  // The file keeps its opening bytes but is cut short, so reading it fails.
  lextest::writeText(f / "DOC002.cdh", "TPF0\x03\xFB");  // truncated

  {
    // Cancel: the box is shown once, the file stays, and the documents loaded before the failure
    // remain.
    MessageRecorder cancel(MsgResult::Cancel);
    DocumentDatabase& db = f.load(cancel);
    ASSERT_EQ(cancel.messages.size(), 1u);
    const RecordedMessage& m = cancel.messages[0];
    EXPECT_EQ(m.kind, MsgIcon::Error);
    EXPECT_EQ(m.buttons, MsgButtons::OkCancel);
    EXPECT_EQ(m.text.rfind("Ошибка при создании или открытии заголовочных файлов!\r\n"
                           "Рекомендуется удалить заголовочные файлы (DOC002.cdh) и перезапустить "
                           "систему, предварительно убедившись",
                           0),
              0u)
        << m.text;
    EXPECT_NE(f.loadError, "");
    // One closing step from the first load and one from this failed load.
    EXPECT_EQ(f.dictionaryUpdates, 2);                               // the closing step runs after a failure too
    EXPECT_EQ(column(db.HT, "HTDocId"), (std::vector<int32_t>{1}));  // what loaded before stays
    EXPECT_TRUE(fs::exists(f / "DOC002.cdh"));
  }
  {
    // OK on the same box deletes the damaged header file.
    MessageRecorder ok(MsgResult::Ok);
    f.load(ok);
    EXPECT_FALSE(fs::exists(f / "DOC002.cdh"));
  }
  // The next start rebuilds the deleted file.
  EXPECT_EQ(column(f.load().HT, "HTDocId"), (std::vector<int32_t>{1, 2}));
}

// Below the edge the load only throws: the error names the header file, no box is shown, and
// the closing steps are the caller's to run.
TEST(LoadDatabase, CoreThrowsTheHeaderFileAndLeavesTheBoxToTheEdge) {
  // LoadHeaderTables throws HeaderLoadError carrying the path of the bad file, shows no box and
  // skips the closing step, which FinishLoad runs; LoadDatabase is the layer that adds the box.
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 1}});
  lextest::writeArchive(f / "DOC002.CDA", {Doc{.id = 2}});
  f.load();
  // Cut-short .cdu of the second archive, which the first load had built.
  lextest::writeText(f / "DOC002.cdu", "TPF0\x03\xFB\x00\x01");  // truncated
  MessageRecorder recorder(MsgResult::Ok);
  DocumentDatabase& db = f.reopen();
  NullDbProgress none(recorder);
  try {
    db.LoadHeaderTables(none);
    FAIL() << "no error";
  } catch (const HeaderLoadError& error) {
    EXPECT_EQ(error.HeaderFile(), f / "DOC002.cdu");
    EXPECT_NE(std::string(error.what()).find("DOC002.cdu"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(recorder.messages.empty());
  // The flag is set even though the load threw.
  EXPECT_TRUE(db.HeadersLoaded);
  // Still just the first load's closing step.
  EXPECT_EQ(f.dictionaryUpdates, 1);
  db.FinishLoad(none);
  EXPECT_EQ(f.dictionaryUpdates, 2);
  EXPECT_TRUE(fs::exists(f / "DOC002.cdu"));
  // The edge does nothing for a database that is loaded already.
  EXPECT_EQ(LoadDatabase(db, none), "");
  EXPECT_EQ(f.dictionaryUpdates, 2);
  EXPECT_TRUE(recorder.messages.empty());
}

// Each case puts a bad value in the second record, after a good one; the box names no file, HT is
// not left in edit mode, and no header file is written.
TEST(LoadDatabase, MalformedHeaderValuesEndTheLoad) {
  struct Case {
    const char* what;
    Doc doc;
  };
  // An impossible calendar date, a non-numeric attachment mark and a non-numeric status.
  const Case cases[] = {{"date", Doc{.id = 1, .date = "31.02.2005"}},
                        {"attachment mark", Doc{.id = 1, .attach = "x"}},
                        {"status", Doc{.id = 1, .status = "a"}}};
  for (const Case& c : cases) {
    Folder f;
    lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 2}, c.doc});
    MessageRecorder ok(MsgResult::Ok);
    DocumentDatabase& db = f.load(ok);
    ASSERT_EQ(ok.messages.size(), 1u) << c.what;
    EXPECT_NE(ok.messages[0].text.find("заголовочные файлы () и"), std::string::npos) << c.what;
    EXPECT_FALSE(db.HT.editing()) << c.what;
    EXPECT_FALSE(fs::exists(f / "DOC001.cdh")) << c.what;  // never a half-built header file
  }
}

// A theme file name that climbs out of the themes folder is skipped, as is a theme found in no ini
// file, while the good theme is still written.
TEST(LoadDatabase, ThemeFileNamesMustStayInsideTheFolder) {
  Folder f;
  lextest::writeText(f / "themes/theme.ini", utf8ToCp1251("Плохая=../../escape\r\nХорошая=4\r\n"));
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 8, .themes = "Плохая/Хорошая/Нет такой"}});
  f.load();
  EXPECT_EQ(readIds(f / "themes/4"), (std::vector<int32_t>{8}));
  EXPECT_FALSE(fs::exists(f.dir.path().parent_path() / "escape"));
}

// FindDocumentRow follows HTLinked from the asked id to the row of the linked document, and
// returns nothing when either id has no row.
TEST(DocumentText, FindsTheRowFollowingLinkedDocuments) {
  Folder f;
  lextest::writeArchive(f / "DOC001.CDA", {Doc{.id = 7, .title = "Семь"}, Doc{.id = 12, .title = "Двенадцать"}});
  lextest::writeArchive(f / "DOC002.CDA", {Doc{.id = 20, .linked = "12"}, Doc{.id = 21, .linked = "99"}});
  DocumentDatabase& db = f.load();
  EXPECT_EQ(DocumentDatabase::TextEntryName(7), "00000007.cdt");
  // Ids are zero-padded to eight digits; longer ids are written in full, not cut.
  EXPECT_EQ(DocumentDatabase::TextEntryName(123456789), "123456789.cdt");

  auto row = db.FindDocumentRow(20);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->docId, 12);
  EXPECT_EQ(row->fileName, "DOC001.CDA");
  EXPECT_NE(db.ExtractDocumentText(*row).find("</I:12/>"), std::string::npos);
  EXPECT_FALSE(db.FindDocumentRow(21));  // linked document missing
  EXPECT_FALSE(db.FindDocumentRow(5));

  // An archive name from a header file is only ever a plain file name.
  ASSERT_TRUE(db.HT.findKey({Value{7}}));
  db.HT.edit();
  db.HT.setValue("HTFileName", std::string("../DOC001.CDA"));
  db.HT.post();
  // A stored file name with a directory part makes the lookup fail.
  EXPECT_FALSE(db.FindDocumentRow(7));
}

// Two rows share code 5; registering a third archive renumbers the repeated codes, gives the new
// archive the next code and stores names in upper case.
TEST(ArchiveRegister, RegistersWithNextCodeAndRenumbersRepeatedCodes) {
  Folder f;
  DataModule& dm = f.data;
  dm.OpenArchiveRegister(f.dir.path());
  dm.DBFT.appendRecord({Value{5}, Value{std::string("B.CDA")}, Value{0}});
  dm.DBFT.appendRecord({Value{5}, Value{std::string("A.CDA")}, Value{0}});
  dm.DBFT.setIndex("IDX_0");
  dm.RegisterArchive("c.cds", kRegisterScriptRun);
  // Registering keeps whichever index the reader had selected.
  EXPECT_EQ(dm.DBFT.indexName(), "IDX_0");
  dm.DBFT.setIndex("IDX_1");
  std::vector<std::string> rows;
  for (dm.DBFT.first(); !dm.DBFT.eof(); dm.DBFT.next())
    rows.push_back(std::to_string(dm.DBFT.asInteger(0)) + dm.DBFT.asString(1) +
                   std::to_string(dm.DBFT.asInteger(2)));
  EXPECT_EQ(rows, (std::vector<std::string>{"1A.CDA0", "2B.CDA0", "3C.CDS1"}));
  // The look-up leaves the register where its reader had it.
  dm.DBFT.last();
  // Look-ups ignore case and leave the register's index and cursor where they were.
  EXPECT_TRUE(dm.IsRegistered("a.cda"));
  EXPECT_FALSE(dm.IsRegistered("d.cda"));
  EXPECT_EQ(dm.DBFT.indexName(), "IDX_1");
  EXPECT_EQ(dm.DBFT.asString(dbft::FileName), "C.CDS");
  // Registering also leaves the cursor on C.CDS under IDX_1.
  dm.RegisterArchive("d.cda", kRegisterMerged);
  EXPECT_EQ(dm.DBFT.indexName(), "IDX_1");
  EXPECT_EQ(dm.DBFT.asString(dbft::FileName), "C.CDS");
  EXPECT_TRUE(dm.IsRegistered("D.CDA"));
  dm.SaveArchiveRegister(f.dir.path());
  DataModule other;
  other.OpenArchiveRegister(f.dir.path());
  // Saving and opening the register in another data module brings back all four rows.
  EXPECT_EQ(other.DBFT.totalRecordCount(), 4);
}

// OpenLinkIndex reports a damaged file with a box and returns false, leaving the index closed so a
// later call can open it again.
TEST(LinkIndex, DamagedFileShowsTheBoxAndRetriesLater) {
  Folder f;
  lextest::writeText(f / "vltdlex.ldx", "TPF0 broken");
  MessageRecorder recorder;
  EXPECT_FALSE(OpenLinkIndex(f.data.DocLinks(), f.dir.path(), recorder));
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].text.rfind("Не удается открыть файл vltdlex.ldx", 0), 0u);
  fs::remove(f / "vltdlex.ldx");  // a missing file is an empty index
  // A missing file opens as an empty index on IDX_0 and shows no further box.
  EXPECT_TRUE(OpenLinkIndex(f.data.DocLinks(), f.dir.path(), recorder));
  EXPECT_EQ(f.data.LDX.indexName(), "IDX_0");
  EXPECT_EQ(recorder.messages.size(), 1u);
}

// Every table's field numbers name the fields its field list holds at those places.
TEST(TableFields, NumbersNameTheirFields) {
  struct Case {
    std::vector<FieldDef> fields;
    std::vector<std::pair<int, const char*>> named;
  };
  const Case cases[] = {
      {HTFields(),
       {{HTDocId, "HTDocId"},
        {HTDocName, "HTDocName"},
        {HTDocDate, "HTDocDate"},
        {HTDocType, "HTDocType"},
        {HTFileName, "HTFileName"},
        {HTOwner, "HTOwner"},
        {HTDopOtm, "HTDopOtm"},
        {HTDopFile, "HTDopFile"},
        {HTUpNum, "HTUpNum"},
        {HTUpDate, "HTUpDate"},
        {HTOrderNum, "HTOrderNum"},
        {HTACtive, "HTACtive"},
        {HTLinked, "HTLinked"}}},
      {OTFields(), {{OTCode, "OTCode"}, {OTName, "OTName"}}},
      {TTFields(), {{TTCode, "TTCode"}, {TTName, "TTName"}}},
      {FQTSFields(), {{FQTSCode, "FQTSCode"}, {FQTSName, "FQTSName"}}},
      {FQTFields(), {{FQTDocId, "FQTDocId"}, {FQTCode, "FQTCode"}}},
      {FITFields(), {{FITDocCode, "FITDocCode"}, {FITDocDate, "FITDocDate"}}},
      {DBFTFields(), {{dbft::FileCode, "FileCode"}, {dbft::FileName, "FileName"}, {dbft::FileMode, "FileMode"}}},
      {LDXFields(),
       {{ldx::HostDocId, "HostDocId"},
        {ldx::LinkLine, "LinkLine"},
        {ldx::LinkStartPos, "LinkStartPos"},
        {ldx::LinkEndPos, "LinkEndPos"},
        {ldx::TargetDocId, "TargetDocId"},
        {ldx::TargetLine, "TargetLine"}}},
      {WORDSFields(), {{WTCODE, "WTCODE"}, {WTWORD, "WTWORD"}}},
      {LINKSFields(), {{WTDOCCODE, "WTDOCCODE"}, {WTWORDCODE, "WTWORDCODE"}}},
  };
  for (const Case& c : cases) {
    // Checking the count first catches a list field that has no named number; the message gives
    // the table's first field name.
    ASSERT_EQ(c.fields.size(), c.named.size()) << c.named[0].second;
    // The constants are plain ints, so they are cast before indexing the vector.
    for (const auto& [number, name] : c.named) EXPECT_EQ(c.fields[static_cast<size_t>(number)].name, name);
  }
}

}  // namespace
