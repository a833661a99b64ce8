// Update installation over small hand-made folders: every script command, the deletion through
// the dictionary link tables, the merge of a new archive, and the file order, checked by
// stopping the process after each file step and running the next check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "database/datamodule.h"
#include "database/dictionary.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "database/tablefields.h"
#include "maintenance/core/updates.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/dbf.h"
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

// Records the notices (UTF-8) of the checks made while it lives and answers OK.
class MessageRecorder;
MessageRecorder* liveRecorder = nullptr;  // the innermost recorder alive
class MessageRecorder : public lextest::RecordedNotices {
 public:
  MessageRecorder() : previous_(liveRecorder) { liveRecorder = this; }
  ~MessageRecorder() override { liveRecorder = previous_; }
  void Tell(std::string_view text, MsgIcon icon) override {
    icons.push_back(icon);
    RecordedNotices::Tell(text, icon);
  }
  std::vector<std::string>& texts = boxes;
  std::vector<MsgIcon> icons;

 private:
  MessageRecorder* previous_;  // restored when this one ends
};

// Keeps the labels the steps set, in UTF-8.
class LabelProgress : public DbProgress {
 public:
  void SetStage(std::string_view title) override { stages.push_back(cp1251ToUtf8(title)); }
  void SetLabel(int number, std::string_view text) override { labels[number] = cp1251ToUtf8(text); }
  void ShowGaugePanel(bool visible) override { gaugePanel = visible; }
  void SetGauge(int) override {}
  std::vector<std::string> stages;
  std::map<int, std::string> labels;
  bool gaugePanel = true;
  Notices& notices() override { return liveRecorder ? *liveRecorder : DbProgress::notices(); }
};

// One start-up check of a folder: load, then the two close-time steps.
struct Check {
  DataModule data;
  DocumentDatabase db{data};
  LabelProgress progress;

  explicit Check(const fs::path& dir, bool install = true) {
    db.DatabasePath = dir;
    EXPECT_EQ(LoadDatabase(db, progress), "");
    if (install) {
      ApplyUpdateScripts(db, progress);
      MergeNewArchives(db, progress);
    }
  }
  std::map<int32_t, int32_t> states() {
    std::map<int32_t, int32_t> out;
    db.HT.forEachInView([&](const std::vector<Value>& row) {
      out[std::get<int32_t>(row[HTDocId])] = isNull(row[HTACtive]) ? 0 : std::get<int32_t>(row[HTACtive]);
    });
    return out;
  }
  std::vector<int32_t> docsOfWord(int stage, const std::string& utf8) {
    return db.Dictionary.DocumentsOfWord(stage, utf8ToCp1251(utf8));
  }
};

// A script archive holding the commands (document id, operation code) as "vltdlex.cms".
void writeScript(const fs::path& path, const std::vector<std::pair<int32_t, int32_t>>& commands) {
  MemTable cms("CMS", {{"DocId", FieldType::Integer, 0}, {"OperationCode", FieldType::Integer, 0}});
  cms.open();
  for (const auto& [id, code] : commands) cms.appendRecord({Value{id}, Value{code}});
  fixture::writeZip(path, {{"vltdlex.cms", EncodeTableStream(cms)}});
}

Doc doc(int id, std::string title, std::vector<std::string> body, std::string linked = "") {
  Doc d;
  d.id = id;
  d.title = std::move(title);
  d.body = std::move(body);
  d.linked = std::move(linked);
  return d;
}

// DOC001 with documents 1-8 (5 shows 4's text, 6 shows 5's, 8 has no text words), theme rows
// for 1, 4 and 5, and DOC002 (11, 12) delivered after the first check, so it is new.
void writeFolder(const fs::path& dir) {
  lextest::writeArchive(dir / "DOC001.CDA",
                        {doc(1, "Первый приказ", {"Текст первого."}), doc(2, "Второй приказ", {"Текст второго."}),
                         doc(3, "Третий приказ", {"Текст третьего."}),
                         doc(4, "Четвертый приказ", {"Уникальноечетыре слово."}),
                         doc(5, "Пятый приказ", {"Уникальноепять слово."}, "4"),
                         doc(6, "Шестой приказ", {"Уникальноешесть слово."}, "5"),
                         doc(7, "Седьмой приказ", {"Текст седьмого."}), doc(8, "Восьмойзаголовок", {"..."})});
  { Check first(dir, false); }
  MemTable fqt("FQT", FQTFields());
  fqt.open();
  for (int32_t id : {1, 4, 5, 4}) fqt.appendRecord({Value{id}, Value{int32_t{id == 4 ? 7 : 3}}});
  SaveTableFile(fqt, dir / "DOC001.cdl");
  lextest::writeArchive(dir / "DOC002.CDA", {doc(11, "Одиннадцатый приказ", {"Текст одиннадцатого."}),
                                             doc(12, "Двенадцатый приказ", {"Текст двенадцатого."})});
}

const std::string kScriptErrorPrefix = "Не удается выполнить одну из команд скрипта обновления!\r\nСообщение об ошибке: ";
const std::string kScriptErrorSuffix =
    ".\r\nСкорее всего данная ошибка вызвана тем, что в базе не хватает предыдущих обновлений или обновления "
    "выполнялись не по порядку.\r\nРекоменуем в дальнейшем установить полное обновление базы с CD-ROM, чтобы "
    "откорректировать все несоответсвия в базе";

TEST(UpdateScripts, EveryCommandCode) {
  lextest::TempDir dir;
  writeFolder(dir.path());
  {
    Check before(dir.path(), false);
    // 5 shows 4's text and is indexed with it.
    ASSERT_EQ(before.docsOfWord(WordDictionary::Text, "УНИКАЛЬНОЕЧЕТЫРЕ"), (std::vector<int32_t>{4, 5}));
    ASSERT_EQ(before.docsOfWord(WordDictionary::Title, "ВОСЬМОЙЗАГОЛОВОК"), std::vector<int32_t>{8});
    ASSERT_EQ(before.db.FQT.totalRecordCount(), 4);
  }
  // 4 goes with 5 (HTLinked 4), not 6 (linked to 5); 7 is deleted before its state command
  // fails; 8 has no text words and stays; 99 is in no table; 12 lives in the new DOC002.
  writeScript(dir / "UPD001.CDS",
              {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 2}, {7, 4}, {8, 4}, {99, 4}, {99, 1}, {12, 1}, {6, 5}});
  MessageRecorder boxes;
  {
    Check check(dir.path());
    EXPECT_EQ(check.progress.labels[1], "Скрипт обновления:");
    EXPECT_EQ(check.progress.labels[2], "Выполнено команд:");
    EXPECT_EQ(check.progress.labels[6], "Всего команд:");
    EXPECT_EQ(check.progress.labels[3], "UPD001.CDS");
    EXPECT_EQ(check.progress.labels[5], "11");  // code 5 counted too
    // Deleted documents with text words (4, 7, 99 has none), then the six state commands.
    EXPECT_EQ(check.progress.labels[4], "8");
    EXPECT_FALSE(check.progress.gaugePanel);
    EXPECT_NE(std::find(check.progress.stages.begin(), check.progress.stages.end(), "Модификация данных:"),
              check.progress.stages.end());
  }
  // Two state commands failed: 7 (deleted) and 99 (never there), in one box with the count and
  // the first error; the delete of 99 said nothing.
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Не удается выполнить команды скрипта обновления UPD001.CDS: не выполнено 2 из 11!\r\n"
                            "Сообщение об ошибке первой из них: Документ (id=7) не найден в таблице заголовка!" +
                                kScriptErrorSuffix);
  EXPECT_EQ(boxes.icons[0], MsgIcon::Error);

  Check after(dir.path(), false);
  const std::map<int32_t, int32_t> expected{{1, 1}, {2, 2}, {3, 2}, {6, 0}, {8, 0}, {11, 0}, {12, 1}};
  EXPECT_EQ(after.states(), expected);
  // Only listed documents are unlinked: 5 went with 4 but keeps its word links.
  EXPECT_EQ(after.docsOfWord(WordDictionary::Text, "УНИКАЛЬНОЕЧЕТЫРЕ"), std::vector<int32_t>{5});
  EXPECT_FALSE(after.docsOfWord(WordDictionary::Text, "ТЕКСТ").empty());
  // 8 keeps its headers, its title words are unlinked.
  EXPECT_TRUE(after.docsOfWord(WordDictionary::Title, "ВОСЬМОЙЗАГОЛОВОК").empty());
  // Theme and date rows of the deleted documents are gone, the others stay.
  std::vector<int32_t> themeDocs, dateDocs;
  after.db.FQT.forEachInView([&](const std::vector<Value>& r) { themeDocs.push_back(std::get<int32_t>(r[0])); });
  after.db.FIT.forEachInView([&](const std::vector<Value>& r) { dateDocs.push_back(std::get<int32_t>(r[0])); });
  EXPECT_EQ(themeDocs, std::vector<int32_t>{1});
  std::sort(dateDocs.begin(), dateDocs.end());
  EXPECT_EQ(dateDocs, (std::vector<int32_t>{1, 2, 3, 6, 8, 11, 12}));
  // The script was registered and its file goes at this (the next) check.
  EXPECT_TRUE(after.data.IsRegistered("UPD001.CDS"));
  EXPECT_TRUE(fs::exists(dir / "UPD001.CDS"));
  ApplyUpdateScripts(after.db, after.progress);
  EXPECT_FALSE(fs::exists(dir / "UPD001.CDS"));
}

// The document code cells of a dictionary built elsewhere may be wider than five digits; the
// deletion pass compares cells of any width and unlinks the same records.
TEST(UpdateScripts, DeletionThroughALinkTableWithWiderDocumentCodes) {
  lextest::TempDir dir;
  writeFolder(dir.path());
  const fs::path links = dir / "vltdlex.wdl";
  const fs::path wider = dir / "wider.dbf";
  DbfTable::create(wider, {"WTDOCCODE;N;7;0", "WTWORDCODE;N;6;0"});
  {
    DbfTable from, to;
    from.open(links);
    to.open(wider);
    for (bool more = from.first(); more && !from.eof(); more = from.next()) {
      to.append();
      to.setInt("WTDOCCODE", from.getInt("WTDOCCODE"));
      to.setInt("WTWORDCODE", from.getInt("WTWORDCODE"));
      to.post();
    }
    to.close();
    from.close();
  }
  fs::rename(wider, links);
  fs::remove(dir / "vltdwdl.cdx");  // built again over the new table at the next opening
  std::vector<int32_t> pentaBefore;  // documents with the word of 5's text
  {
    Check before(dir.path(), false);
    ASSERT_EQ(before.db.Dictionary.TextLinks.field(before.db.Dictionary.TextLinks.fieldIndex("WTDOCCODE")).width, 7);
    ASSERT_EQ(before.docsOfWord(WordDictionary::Text, "УНИКАЛЬНОЕЧЕТЫРЕ"), (std::vector<int32_t>{4, 5}));
    ASSERT_EQ(before.docsOfWord(WordDictionary::Text, "СЕДЬМОГО"), std::vector<int32_t>{7});
    pentaBefore = before.docsOfWord(WordDictionary::Text, "УНИКАЛЬНОЕПЯТЬ");
    ASSERT_FALSE(pentaBefore.empty());
  }
  writeScript(dir / "UPD001.CDS", {{4, 4}, {7, 4}});
  { Check check(dir.path()); }
  Check after(dir.path(), false);
  EXPECT_EQ(after.states(), (std::map<int32_t, int32_t>{{1, 0}, {2, 0}, {3, 0}, {6, 0}, {8, 0}, {11, 0}, {12, 0}}));
  EXPECT_EQ(after.docsOfWord(WordDictionary::Text, "УНИКАЛЬНОЕЧЕТЫРЕ"), std::vector<int32_t>{5});
  // The documents around the deleted ones keep their links.
  EXPECT_EQ(after.docsOfWord(WordDictionary::Text, "УНИКАЛЬНОЕПЯТЬ"), pentaBefore);
  EXPECT_EQ(after.docsOfWord(WordDictionary::Text, "ТРЕТЬЕГО"), std::vector<int32_t>{3});
}

// The deletion pass walks the text link table a block of records at a time and skips the
// runs of one document's links a word at a time. Runs that end on the last record of a block,
// begin on the first of the next or span the boundary, runs of a single record, and document
// codes that differ only in their last digit must unlink exactly the listed documents' records.
TEST(UpdateScripts, DeletionWalkUnlinksRunsAtBlockEdges) {
  lextest::TempDir dir;
  writeFolder(dir.path());
  const fs::path links = dir / "vltdlex.wdl";
  constexpr uint32_t kBlock = (1u << 20) / 12;  // records of 12 bytes in a block of the walk
  // Synthetic documents after the folder's own links: (code, records).
  const std::vector<std::pair<int32_t, uint32_t>> runs = {
      {10001, 5000},  {10004, 0 /* up to two before the block's end */}, {10005, 2},
      {10006, 1},     {10007, 1},  {10008, 3},  {10009, kBlock - 20}, {10010, 40},
      {10011, 1},     {10019, 7000}};
  const std::set<int32_t> listed = {4, 10005, 10007, 10010, 10011};  // 10010 spans block 2's end
  std::vector<std::pair<int32_t, int32_t>> before;  // (document, word code) per record
  {
    DbfTable t;
    t.open(links);
    for (bool more = t.first(); more && !t.eof(); more = t.next())
      before.emplace_back(int32_t(t.getInt("WTDOCCODE")), int32_t(t.getInt("WTWORDCODE")));
    t.close();
  }
  for (const auto& [code, count] : runs) {
    uint32_t n = count;
    if (code == 10004) n = kBlock - 2 - uint32_t(before.size());  // 10005 takes the block's last two
    for (uint32_t k = 0; k < n; ++k) before.emplace_back(code, int32_t(1 + (before.size() * 7) % 900));
  }
  {
    const fs::path rebuilt = dir / "rebuilt.dbf";
    DbfTable::create(rebuilt, {"WTDOCCODE;N;5;0", "WTWORDCODE;N;6;0"});
    DbfTable t;
    t.open(rebuilt);
    char record[13];
    for (const auto& [doc, word] : before) {
      std::snprintf(record, sizeof record, " %5d%6d", doc, word);
      t.appendRecord(std::string_view(record, 12));
    }
    t.close();
    fs::rename(rebuilt, links);
    fs::remove(dir / "vltdwdl.cdx");  // built again over the new table at the next opening
  }
  // Where the runs lie: 10005 ends a block, 10006 begins the next, 10010 spans its end.
  const auto firstOf = [&](int32_t code) {
    return uint32_t(std::find_if(before.begin(), before.end(), [&](auto& r) { return r.first == code; }) -
                    before.begin()) + 1;
  };
  ASSERT_EQ(firstOf(10006), kBlock + 1);
  ASSERT_LT(firstOf(10010), 2 * kBlock);
  ASSERT_GT(firstOf(10011), 2 * kBlock + 1);
  // 99 has no links: the pass walks the whole table.
  writeScript(dir / "UPD001.CDS", {{4, 4}, {10005, 4}, {10007, 4}, {10010, 4}, {10011, 4}, {99, 4}});
  { Check check(dir.path()); }
  DbfTable t;
  t.open(links, {.readOnly = true});
  // The check also indexed DOC002's words: their links come after.
  ASSERT_GE(t.recordCount(), before.size());
  size_t wrong = 0, zeroed = 0;
  uint32_t firstWrong = 0;
  for (uint32_t r = 1; r <= before.size(); ++r) {
    t.goTo(r);
    const auto& [doc, word] = before[r - 1];
    const int32_t want = listed.count(doc) ? 0 : word;
    if (t.getInt("WTDOCCODE") != doc || t.getInt("WTWORDCODE") != want) {
      if (wrong++ == 0) firstWrong = r;
    }
    zeroed += want == 0;
  }
  EXPECT_EQ(wrong, 0u) << "first wrong record " << firstWrong;
  EXPECT_GT(zeroed, 40u);
}

TEST(UpdateScripts, RunInListingOrderOnceEach) {
  lextest::TempDir dir;
  writeFolder(dir.path());
  // Listing order ignores case: "a.cds" before "B.CDS". Run twice, 1 would end in state 1.
  writeScript(dir / "a.cds", {{1, 1}});
  writeScript(dir / "B.CDS", {{1, 2}});
  writeScript(dir / "c.cds", {});
  lex::fixture::writeZip(dir / "D.CDS", {{"readme.txt", "no script here"}});
  { Check check(dir.path()); }
  {
    Check second(dir.path());
    EXPECT_EQ(second.states()[1], 2);
    EXPECT_EQ(std::count(second.progress.stages.begin(), second.progress.stages.end(), "Модификация данных:"), 0);
    second.data.DBFT.setIndex("");
    std::vector<std::pair<std::string, int32_t>> entries;
    second.data.DBFT.forEachInView([&](const std::vector<Value>& r) {
      entries.emplace_back(std::get<std::string>(r[dbft::FileName]), std::get<int32_t>(r[dbft::FileMode]));
    });
    const std::vector<std::pair<std::string, int32_t>> expected{
        {"A.CDS", 1}, {"B.CDS", 1}, {"C.CDS", 1}, {"D.CDS", 1}, {"DOC002.CDA", 0}};
    EXPECT_EQ(entries, expected);
  }
  EXPECT_TRUE(listFiles(dir.path(), "*.cds").empty());
}

TEST(UpdateScripts, OneFailingCommandKeepsTheSingleCommandBox) {
  lextest::TempDir dir;
  writeFolder(dir.path());
  writeScript(dir / "UPD001.CDS", {{1, 1}, {99, 2}});
  MessageRecorder boxes;
  Check check(dir.path());
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], kScriptErrorPrefix + "Документ (id=99) не найден в таблице заголовка!" + kScriptErrorSuffix);
  EXPECT_EQ(check.states()[1], 1);
}

// A script of many commands naming documents the folder lacks (a damaged or foreign script):
// one box for the script, not one per command, and the outcome says the step failed.
TEST(UpdateScripts, ManyFailingCommandsMakeOneMessageWithTheirCount) {
  lextest::TempDir dir;
  writeFolder(dir.path());
  std::vector<std::pair<int32_t, int32_t>> commands;
  for (int32_t id = 1000; id < 21000; ++id) commands.emplace_back(id, 1 + id % 3);
  commands.emplace_back(2, 1);
  writeScript(dir / "UPD001.CDS", commands);
  writeScript(dir / "UPD002.CDS", {{3, 1}});
  MessageRecorder boxes;
  {
    Check check(dir.path(), false);
    const UpdateOutcome outcome = ApplyUpdateScripts(check.db, check.progress);
    EXPECT_EQ(outcome.scriptsWithFailures, 1);
    EXPECT_FALSE(outcome.clean());
    EXPECT_EQ(check.states()[2], 1);
    EXPECT_EQ(check.states()[3], 1);
  }
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0].rfind("Не удается выполнить команды скрипта обновления UPD001.CDS: не выполнено 20000 из "
                                 "20001!\r\nСообщение об ошибке первой из них: Документ (id=1000) не найден",
                                 0),
            0u)
      << boxes.texts[0];
  // Reported once: the script counts as run.
  boxes.texts.clear();
  Check next(dir.path());
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_TRUE(next.data.IsRegistered("UPD001.CDS"));
}

// Script archives a hostile or careless delivery brings: each is set aside unread, with one
// message naming it, what is wrong with it and where it went; the scripts before and after it
// run, and nothing of the database changes because of it.
TEST(UpdateScripts, ScriptsThatCannotBeReadAreSetAsideAndTheOthersRun) {
  MemTable cms("CMS", {{"DocId", FieldType::Integer, 0}, {"OperationCode", FieldType::Integer, 0}});
  cms.open();
  cms.appendRecord({Value{int32_t{4}}, Value{int32_t{4}}});  // would delete 4 and 5
  const std::string stream = EncodeTableStream(cms);
  std::string flipped = stream;
  flipped[flipped.size() / 2] ^= 0x40;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> write;
    const char* reason;  // in the message
  } const cases[] = {
      {"not a ZIP archive", [](const fs::path& p) { lextest::writeText(p, "this is not a zip\r\n"); },
       "not a ZIP archive"},
      {"an empty file", [](const fs::path& p) { lextest::writeText(p, ""); }, "not a ZIP archive"},
      {"a damaged command table",
       [&](const fs::path& p) { fixture::writeZip(p, {{"vltdlex.cms", stream.substr(0, stream.size() - 3)}}); },
       "vltdlex.cms"},
      {"a command table of another layout",
       [&](const fs::path& p) {
         MemTable other("X", {{"A", FieldType::Text, 20}});
         other.open();
         other.appendRecord({Value{std::string("4")}});
         fixture::writeZip(p, {{"vltdlex.cms", EncodeTableStream(other)}});
       },
       "vltdlex.cms"},
      {"a cut archive",
       [&](const fs::path& p) {
         fixture::writeZip(p, {{"vltdlex.cms", stream}});
         const std::string bytes = lextest::readText(p);
         lextest::writeText(p, bytes.substr(0, bytes.size() - 30));
       },
       "not a ZIP archive"},
      {"a flipped bit in the data",
       [&](const fs::path& p) {
         fixture::writeZip(p, {{"vltdlex.cms", stream}});
         std::string bytes = lextest::readText(p);
         // The entry's data follows the local header (30 bytes, the name, the extra field).
         const size_t data = 30 + static_cast<uint8_t>(bytes[26]) + static_cast<uint8_t>(bytes[28]);
         bytes[data + 2] ^= 0x10;
         lextest::writeText(p, bytes);
       },
       "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lextest::TempDir dir;
    writeFolder(dir.path());
    { Check settle(dir.path()); }  // DOC002 merged: the next check changes nothing by itself
    writeScript(dir / "A.CDS", {{2, 1}});
    c.write(dir / "B.CDS");
    writeScript(dir / "C.CDS", {{3, 2}});
    MessageRecorder boxes;
    std::vector<std::string> steps;
    const UpdateStepObserver previous = SetUpdateStepObserver([&](std::string_view s) { steps.emplace_back(s); });
    {
      Check check(dir.path(), false);
      const UpdateOutcome outcome = ApplyUpdateScripts(check.db, check.progress);
      EXPECT_EQ(outcome.scriptsSetAside, 1);
      EXPECT_EQ(outcome.scriptsWithFailures, 0);
      MergeNewArchives(check.db, check.progress);
    }
    SetUpdateStepObserver(previous);
    ASSERT_EQ(boxes.texts.size(), 1u);
    const std::string& text = boxes.texts[0];
    EXPECT_EQ(text.rfind("Скрипт обновления B.CDS не выполнен: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_NE(text.find("Файл перенесен в папку " + (dir / "rejected").string() + " под именем B.CDS."),
              std::string::npos)
        << text;
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "set aside B.CDS"), 1);
    EXPECT_FALSE(fs::exists(dir / "B.CDS"));
    EXPECT_TRUE(fs::is_regular_file(dir / "rejected" / "B.CDS"));

    boxes.texts.clear();
    Check next(dir.path());
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();  // reported once
    EXPECT_TRUE(next.data.IsRegistered("A.CDS"));
    EXPECT_TRUE(next.data.IsRegistered("C.CDS"));
    EXPECT_FALSE(next.data.IsRegistered("B.CDS"));
    const std::map<int32_t, int32_t> states = next.states();
    EXPECT_EQ(states.at(2), 1);
    EXPECT_EQ(states.at(3), 2);
    EXPECT_EQ(states.count(4), 1u);  // B's deletion never ran
    EXPECT_EQ(states.count(5), 1u);
    EXPECT_TRUE(listFiles(dir.path(), "*.cds").empty());
  }
}

// An error of the folder itself (here: the register cannot be replaced) is no fault of the
// script: it is not set aside, the error reaches the caller, and the script stays pending.
TEST(UpdateScripts, AFolderErrorLeavesTheScriptPending) {
  lextest::TempDir dir;
  writeFolder(dir.path());
  writeScript(dir / "A.CDS", {{2, 1}});
  {
    Check check(dir.path(), false);
    fs::remove(dir / "vltdlex.dbr");
    fs::create_directories(dir / "vltdlex.dbr" / "in the way");
    EXPECT_THROW(ApplyUpdateScripts(check.db, check.progress), FileError);
  }
  EXPECT_TRUE(fs::exists(dir / "A.CDS"));
  EXPECT_FALSE(fs::exists(dir / "rejected"));
  fs::remove_all(dir / "vltdlex.dbr");
  Check next(dir.path());
  EXPECT_TRUE(next.data.IsRegistered("A.CDS"));
  EXPECT_EQ(next.states()[2], 1);
}

// A second bad script of the same name does not overwrite the first one set aside.
TEST(UpdateScripts, SetAsideKeepsEveryCopy) {
  lextest::TempDir dir;
  writeFolder(dir.path());
  MessageRecorder boxes;
  lextest::writeText(dir / "UPD001.CDS", "first");
  { Check check(dir.path()); }
  lextest::writeText(dir / "UPD001.CDS", "second");
  { Check check(dir.path()); }
  EXPECT_EQ(lextest::readText(dir / "rejected" / "UPD001.CDS"), "first");
  EXPECT_EQ(lextest::readText(dir / "rejected" / "UPD001 (2).CDS"), "second");
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_NE(boxes.texts[1].find("под именем UPD001 (2).CDS."), std::string::npos) << boxes.texts[1];
}

// Script names longer than the register's old 12 characters: registered whole, so the next
// check knows them as run, deletes them and runs nothing. A register written with the old
// width reads as before.
TEST(UpdateScripts, LongScriptNamesAreRegisteredWhole) {
  lextest::TempDir dir;
  writeFolder(dir.path());
  {
    // The register as the old width wrote it: DOC002 merged, "A.CDS" run.
    MemTable old("DBFT", {{"FileCode", FieldType::Integer, 0},
                          {"FileName", FieldType::Text, 12},
                          {"FileMode", FieldType::Integer, 0}});
    old.open();
    old.appendRecord({Value{int32_t{1}}, Value{std::string("A.CDS")}, Value{int32_t{1}}});
    SaveTableFile(old, dir / "vltdlex.dbr");
  }
  writeScript(dir / "A.CDS", {{1, 2}});  // run before: deleted, not run
  writeScript(dir / "update_2024_0001.cds", {{1, 1}});
  writeScript(dir / "update_2024_0002.cds", {{2, 1}});
  {
    Check check(dir.path());
    EXPECT_EQ(check.states()[1], 1);
    EXPECT_TRUE(check.data.IsRegistered("UPDATE_2024_0001.CDS"));
    EXPECT_TRUE(check.data.IsRegistered("UPDATE_2024_0002.CDS"));
  }
  EXPECT_FALSE(fs::exists(dir / "A.CDS"));
  // A later script changes document 1 again; the long-named ones must not undo it.
  writeScript(dir / "Z.CDS", {{1, 2}});
  {
    Check check(dir.path());
    EXPECT_EQ(check.states()[1], 2);
  }
  Check next(dir.path());
  EXPECT_EQ(next.states()[1], 2);
  EXPECT_EQ(std::count(next.progress.stages.begin(), next.progress.stages.end(), "Модификация данных:"), 0);
  EXPECT_TRUE(listFiles(dir.path(), "*.cds").empty());
}

// A name holding a backslash is one file name here; resolved, it would lead out of the
// folder. Nothing outside is read, run or deleted; the script is set aside, the archive is
// left alone and named at each check.
TEST(UpdateScripts, NamesWithASeparatorNeverLeaveTheFolder) {
  lextest::TempDir top;
  const fs::path dir = top / "db";
  fs::create_directories(dir);
  writeFolder(dir);
  { Check settle(dir); }
  writeScript(top / "v.cds", {{1, 1}});
  writeScript(dir / "..\\v.cds", {{1, 1}});
  lextest::writeArchive(top / "DOC009.CDA", {doc(91, "Посторонний", {"Текст."})});
  fs::copy_file(top / "DOC009.CDA", dir / "..\\DOC009.CDA");
  MessageRecorder boxes;
  {
    Check check(dir);
    EXPECT_EQ(check.states().count(91), 0u);
    EXPECT_EQ(check.states()[1], 0);
  }
  { Check again(dir); }
  EXPECT_TRUE(fs::exists(top / "v.cds"));
  EXPECT_TRUE(fs::exists(dir / "rejected" / "..\\v.cds"));
  EXPECT_TRUE(fs::exists(dir / "..\\DOC009.CDA"));
  for (const char* ext : {".cdh", ".cdl", ".cdu"}) EXPECT_FALSE(fs::exists(top / ("DOC009" + std::string(ext)))) << ext;
  ASSERT_EQ(boxes.texts.size(), 3u);
  EXPECT_NE(boxes.texts[0].find("Скрипт обновления ..\\v.cds не выполнен: имя файла содержит разделитель пути"),
            std::string::npos)
      << boxes.texts[0];
  for (size_t i = 1; i < 3; ++i)
    EXPECT_NE(boxes.texts[i].find("Архив документов ..\\DOC009.CDA не используется"), std::string::npos)
        << boxes.texts[i];
}

// Cyrillic names: a script and a new archive are found, run, merged and, at the next check,
// the script is deleted.
TEST(UpdateScripts, CyrillicNamesOfScriptsAndArchives) {
  lextest::TempDir dir;
  writeFolder(dir.path());
  { Check settle(dir.path()); }
  lextest::writeArchive(dir / "ДОК003.CDA", {doc(31, "Тридцать первый", {"Текст тридцать первого."}),
                                              doc(32, "Тридцать второй", {"Текст."})});
  writeScript(dir / "обновление.cds", {{31, 1}, {2, 2}});
  MessageRecorder boxes;
  {
    Check check(dir.path());
    EXPECT_EQ(check.states()[31], 1);
    EXPECT_EQ(check.states()[2], 2);
    EXPECT_EQ(check.states().count(32), 1u);
    EXPECT_TRUE(check.data.IsRegistered(utf8ToCp1251("ОБНОВЛЕНИЕ.CDS")));
    EXPECT_TRUE(check.data.IsRegistered(utf8ToCp1251("ДОК003.CDA")));
  }
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  Check next(dir.path());
  EXPECT_EQ(next.states()[31], 1);
  EXPECT_FALSE(fs::exists(dir / "обновление.cds"));
  for (const char* ext : {".cdh", ".cdl", ".cdu"}) EXPECT_FALSE(fs::exists(dir / ("ДОК003" + std::string(ext))));
  EXPECT_FALSE(next.docsOfWord(WordDictionary::Text, "ТРИДЦАТЬ").empty());
}

ino_t inode(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_ino;
}

TEST(MergeNewArchives, NewArchiveMovesIntoTheBaseHeaderFiles) {
  lextest::TempDir dir;
  writeFolder(dir.path());
  {
    Check load(dir.path(), false);  // builds DOC002's own header files
    ASSERT_TRUE(fs::exists(dir / "DOC002.cdh"));
    MergeNewArchives(load.db, load.progress);
  }
  for (const char* ext : {".cdh", ".cdl", ".cdu"}) EXPECT_FALSE(fs::exists(dir / ("DOC002" + std::string(ext))));
  MemTable ht("HT", HTFields());
  ht.open();
  LoadTableFile(ht, dir / "DOC001.cdh");
  std::vector<int32_t> ids;
  ht.forEachInView([&](const std::vector<Value>& r) { ids.push_back(std::get<int32_t>(r[HTDocId])); });
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 11, 12}));
  Check next(dir.path(), false);
  EXPECT_TRUE(next.data.IsRegistered("DOC002.CDA"));
  EXPECT_EQ(next.db.HT.totalRecordCount(), 10);
  EXPECT_EQ(next.db.FIT.totalRecordCount(), 10);
}

TEST(MergeNewArchives, BaseAloneIsNeverRewritten) {
  lextest::TempDir dir;
  lextest::writeArchive(dir / "DOC001.CDA", {doc(1, "Приказ", {"Текст."})});
  { Check first(dir.path(), false); }
  const ino_t before = inode(dir / "DOC001.cdh");
  { Check check(dir.path()); }
  EXPECT_EQ(inode(dir / "DOC001.cdh"), before);
}

TEST(MergeNewArchives, DeliveryWithDictionaryRowsAndLinkIndexRows) {
  lextest::TempDir dir;
  writeFolder(dir.path());
  { Check settle(dir.path()); }  // DOC002 merged
  // An update archive: document 21 with its own dictionary rows (a word code the folder does
  // not use yet) and a link from 21 to 1.
  MemTable words("WORDS", WORDSFields()), links("LINKS", LINKSFields()), ldx("LDX", LDXFields());
  for (MemTable* t : {&words, &links, &ldx}) t->open();
  words.appendRecord({Value{int32_t{900001}}, Value{utf8ToCp1251("ДОСТАВЛЕННОЕ")}});
  links.appendRecord({Value{int32_t{21}}, Value{int32_t{900001}}});
  ldx.appendRecord({Value{int32_t{21}}, Value{int32_t{0}}, Value{int32_t{0}}, Value{int32_t{5}}, Value{int32_t{1}},
                    Value{int32_t{0}}});
  fixture::writeZip(dir / "DOC003.CDA", {{lextest::entryName(21), lextest::docText(doc(21, "Доставленный", {"Ссылка."}))},
                                          {"update.wdb", EncodeTableStream(words)},
                                          {"update.wdl", EncodeTableStream(links)},
                                          {"update.hdb", EncodeTableStream(words)},
                                          {"update.hdl", EncodeTableStream(links)},
                                          {"update.ldx", EncodeTableStream(ldx)}});
  { Check check(dir.path()); }
  Check next(dir.path(), false);
  EXPECT_TRUE(next.data.IsRegistered("DOC003.CDA"));
  EXPECT_EQ(next.states().count(21), 1u);
  EXPECT_EQ(next.docsOfWord(WordDictionary::Text, "ДОСТАВЛЕННОЕ"), std::vector<int32_t>{21});
  EXPECT_EQ(next.docsOfWord(WordDictionary::Title, "ДОСТАВЛЕННОЕ"), std::vector<int32_t>{21});
  ASSERT_TRUE(OpenLinkIndex(next.data.DocLinks(), dir.path(), NoPersonNotices::Default()));
  bool found = false;
  next.data.LDX.forEachInView([&](const std::vector<Value>& r) {
    found = found || (std::get<int32_t>(r[ldx::HostDocId]) == 21 && std::get<int32_t>(r[ldx::TargetDocId]) == 1);
  });
  EXPECT_TRUE(found);
  for (const char* ext : {".cdh", ".cdl", ".cdu"}) EXPECT_FALSE(fs::exists(dir / ("DOC003" + std::string(ext))));
}

// ---------------------------------------------------------------------------------------------
// Stopping between steps

// Everything a check leaves behind that a later check reads, as text.
std::string snapshot(const fs::path& dir) {
  Check check(dir);
  std::string out;
  const auto rows = [&](MemTable& table) {
    std::vector<std::string> lines;
    table.setIndex("");
    table.forEachInView([&](const std::vector<Value>& r) {
      std::string line;
      for (const Value& v : r) {
        if (std::holds_alternative<int32_t>(v)) line += std::to_string(std::get<int32_t>(v));
        else if (std::holds_alternative<std::string>(v)) line += cp1251ToUtf8(std::get<std::string>(v));
        else if (std::holds_alternative<TDateTime>(v)) line += formatDateTime(std::get<TDateTime>(v));
        line += '\t';
      }
      lines.push_back(line);
    });
    std::sort(lines.begin(), lines.end());
    for (const std::string& l : lines) out += table.name() + ": " + l + "\n";
  };
  rows(check.db.HT);
  rows(check.db.FQT);
  rows(check.db.FIT);
  check.data.DBFT.setIndex("IDX_0");
  check.data.DBFT.forEachInView([&](const std::vector<Value>& r) {
    out += "DBFT: " + std::get<std::string>(r[dbft::FileName]) + " " + std::to_string(std::get<int32_t>(r[dbft::FileMode])) + "\n";
  });
  for (const char* word : {"УНИКАЛЬНОЕЧЕТЫРЕ", "УНИКАЛЬНОЕШЕСТЬ", "ТЕКСТ"})
    for (int32_t id : check.docsOfWord(WordDictionary::Text, word)) out += std::string(word) + " " + std::to_string(id) + "\n";
  for (const std::string& f : listFiles(dir, "*.cd?")) out += "file " + f + "\n";
  return out;
}

TEST(UpdateFileOrder, StoppedAfterAnyStepTheNextCheckEndsAsAnUninterruptedOne) {
  lextest::TempDir pristine;
  writeFolder(pristine.path());
  // DOC002 is new; the scripts touch both archives; A then B on document 1 shows a repeat of A.
  writeScript(pristine / "A.CDS", {{1, 1}, {4, 4}, {11, 2}, {8, 4}});
  writeScript(pristine / "B.CDS", {{1, 2}, {12, 4}, {2, 1}});

  // The uninterrupted run, and the steps it takes.
  lextest::TempDir reference;
  fs::copy(pristine.path(), reference.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::vector<std::string> steps;
  const UpdateStepObserver previous = SetUpdateStepObserver([&](std::string_view s) { steps.emplace_back(s); });
  { Check check(reference.path()); }
  SetUpdateStepObserver(previous);
  const std::string expected = snapshot(reference.path());
  ASSERT_GE(steps.size(), 8u);
  EXPECT_NE(std::find(steps.begin(), steps.end(), "saved DOC002.cdh"), steps.end());
  // The base files before the register, the register before the new archive's files go.
  const auto at = [&](const std::string& s) { return std::find(steps.rbegin(), steps.rend(), s).base() - steps.begin(); };
  EXPECT_LT(at("saved DOC001.cdh"), at("saved vltdlex.dbr"));
  EXPECT_LT(at("saved vltdlex.dbr"), at("deleted DOC002.cdh"));

  for (size_t stop = 0; stop < steps.size(); ++stop) {
    SCOPED_TRACE("stopped after step " + std::to_string(stop + 1) + ": " + steps[stop]);
    lextest::TempDir work;
    fs::copy(pristine.path(), work.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      size_t done = 0;
      SetUpdateStepObserver([&](std::string_view) {
        if (done++ == stop) ::_exit(0);
      });
      MessageRecorder answered;
      {
        Check check(work.path());
      }
      ::_exit(1);  // the step was never reached
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    MessageRecorder quiet;
    { Check next(work.path()); }
    const std::string got = snapshot(work.path());
    EXPECT_EQ(got, expected);
    if (got != expected && std::getenv("LEX_DUMP_SNAPSHOTS")) {
      lextest::writeText(std::string(std::getenv("LEX_DUMP_SNAPSHOTS")) + "/expected.txt", expected);
      lextest::writeText(std::string(std::getenv("LEX_DUMP_SNAPSHOTS")) + "/got-" + std::to_string(stop) + ".txt", got);
    }
  }
}

}  // namespace

namespace {

// What a start that died half-way leaves for the next one, in the dictionary and link index.
TEST(InterruptedStart, DictionaryIndexFileWithoutTagsGetsThem) {
  lextest::TempDir dir;
  writeFolder(dir.path());
  // The state of a death between creating the link table's index file and adding its tag.
  fs::remove(dir / "vltdhdl.cdx");
  {
    DbfTable links;
    links.open(dir / "vltdlex.hdl");
    links.attachIndex(dir / "vltdhdl.cdx");
    links.close();
  }
  MessageRecorder boxes;
  Check check(dir.path());
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  EXPECT_EQ(check.docsOfWord(WordDictionary::Title, "ВОСЬМОЙЗАГОЛОВОК"), std::vector<int32_t>{8});
}

TEST(InterruptedStart, LinkIndexUpdateMergedTwiceAddsItsRowsOnce) {
  lextest::TempDir dir;
  MemTable rows("LDX", LDXFields());
  rows.open();
  rows.appendRecord({Value{int32_t{3}}, Value{int32_t{1}}, Value{int32_t{2}}, Value{int32_t{9}}, Value{int32_t{4}},
                     Value{int32_t{0}}});
  rows.appendRecord({Value{int32_t{3}}, Value{int32_t{5}}, Value{int32_t{2}}, Value{int32_t{9}}, Value{int32_t{6}},
                     Value{int32_t{0}}});
  const std::string stream = EncodeTableStream(rows);
  DataModule data;
  data.DocLinks().MergeUpdate(dir.path(), stream, "update.ldx");
  data.DocLinks().MergeUpdate(dir.path(), stream, "update.ldx");
  EXPECT_EQ(data.LDX.totalRecordCount(), 2);
  DataModule reread;
  ASSERT_TRUE(OpenLinkIndex(reread.DocLinks(), dir.path(), NoPersonNotices::Default()));
  EXPECT_EQ(reread.LDX.totalRecordCount(), 2);
}

}  // namespace
