// A word dictionary shared by two programs on one database folder: the second program reads
// the tables the first one holds, says so only while the first one indexes, writes nothing,
// and a reader never sees an index that points past its table. The other program is a child
// process, so that its locks are another program's locks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "database/datamodule.h"
#include "database/dictionary.h"
#include "database/dictshare.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "maintenance/core/updates.h"
#include "platform/cdx.h"
#include "platform/cp1251.h"
#include "platform/messages.h"
#include "search/core/execute.h"
#include "support/dbfixture.h"
#include "support/recordednotices.h"
#include "support/testutil.h"
#include "tools/lexgen/fixture.h"

namespace {

using namespace lex;
using lextest::Doc;
namespace fs = std::filesystem;

// Records every notice (UTF-8) with its icon and answers OK.
using Boxes = lextest::RecordedNotices;

// One start of the program on the folder: a fresh viewer core, loaded as at start-up.
struct Workstation {
  std::unique_ptr<DataModule> data = std::make_unique<DataModule>();
  std::unique_ptr<DocumentDatabase> db = std::make_unique<DocumentDatabase>(*data);
  explicit Workstation(const fs::path& dir, DbProgress* progress = nullptr) {
    db->DatabasePath = dir;
    NullDbProgress none;
    LoadDatabase(*db, progress ? *progress : none);
  }
  Workstation(const fs::path& dir, Notices& notices) {
    db->DatabasePath = dir;
    NullDbProgress told(notices);
    LoadDatabase(*db, told);
  }
  WordDictionary& dict() { return db->Dictionary; }
  std::vector<int32_t> find(int stage, const char* word) { return dict().DocumentsOfWord(stage, cp(word)); }
};

// Every file of the folder and its bytes.
std::map<std::string, std::string> folderBytes(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) out[entry.path().filename().string()] = lextest::readText(entry.path());
  return out;
}

// The other program: a child process running `body`, which talks to the test through two
// pipes of single bytes. It exits with body's result (99 when body throws).
class OtherProgram {
 public:
  using Body = std::function<int(OtherProgram&)>;
  explicit OtherProgram(const Body& body) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      toParent_ = up[1];
      fromParent_ = down[0];
      int status = 99;
      try {
        // The child says nothing on screen: boxes of code without a channel of its own are
        // answered and dropped; the loads' notices go to stderr.
        setMessageHandler([](std::string_view, MsgIcon, MsgButtons) { return MsgResult::Ok; });
        setColourWarningHandler([](const ColourWarning&) {});
        status = body(*this);
      } catch (...) {
        // Reported by the exit status: the test checks it.
        status = 99;
      }
      ::_exit(status);
    }
    ::close(up[1]);
    ::close(down[0]);
    fromChild_ = up[0];
    toChild_ = down[1];
  }
  ~OtherProgram() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {fromChild_, toChild_})
      if (fd >= 0) ::close(fd);
  }

  // ---- In the child.
  void say(char c) { (void)!::write(toParent_, &c, 1); }
  // Waits for the test's word; false when the test is gone.
  bool hear() {
    char c;
    return ::read(fromParent_, &c, 1) == 1;
  }

  // ---- In the test.
  // The child's next byte, or 0 when it exits or says nothing within the time.
  char next(int timeoutMs = 120000) {
    pollfd p{fromChild_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return 0;
    char c = 0;
    return ::read(fromChild_, &c, 1) == 1 ? c : 0;
  }
  void tell(char c = 'g') { (void)!::write(toChild_, &c, 1); }
  bool exited() {
    if (reaped_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    reaped_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  // Waits for the child and gives its exit status.
  int finish() {
    if (!reaped_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      reaped_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int toParent_ = -1, fromParent_ = -1;  // the child's ends
  int fromChild_ = -1, toChild_ = -1;    // the test's ends
  bool reaped_ = false;
  int status_ = -1;
};

// Progress of the other program's load that stops at the n-th dictionary stage it begins
// ("Построение индекса", the title stage of an archive, before any of its rows is added):
// it tells the test 'p' and waits for the word to go on.
class PausingProgress final : public DbProgress {
 public:
  PausingProgress(OtherProgram& self, int stopAt) : self_(self), stopAt_(stopAt) {}
  void SetStage(std::string_view title) override {
    if (title == cp("Построение индекса") && ++seen_ == stopAt_) {
      self_.say('p');
      self_.hear();
    }
  }
  void SetLabel(int, std::string_view) override {}
  void ShowGaugePanel(bool) override {}
  void SetGauge(int) override {}

 private:
  OtherProgram& self_;
  int stopAt_;
  int seen_ = 0;
};

const char* const kUpdatingBox =
    "База данных обновляется на другом рабочем месте.\r\n\r\n"
    "Поиск по контексту найдет только документы, уже внесенные в словарь. Остальные документы "
    "будут внесены в словарь при следующем запуске программы на этом рабочем месте.";

// The folder of the two-program tests: DOC001 indexed by an earlier start, DOC002 and DOC003
// new since.
struct SharedFolder {
  lextest::TempDir dir;
  SharedFolder() {
    lextest::writeArchive(dir / "DOC001.CDA", {Doc{.id = 1, .title = "Альфа", .body = {"Первый текст"}}});
    Workstation(dir.path());
    lextest::writeArchive(dir / "DOC002.CDA", {Doc{.id = 2, .title = "Бета", .body = {"Второй текст"}}});
    lextest::writeArchive(dir / "DOC003.CDA", {Doc{.id = 3, .title = "Гамма", .body = {"Третий текст"}}});
  }
  fs::path path() const { return dir.path(); }
};

TEST(SharedDictionary, LockedTableIsToldApartFromADamagedOne) {
  lextest::TempDir dir;
  DbfTable::create(dir / "t.dbf", {"A;C;4;0"});
  DbfTable holder;
  holder.open(dir / "t.dbf");
  DbfTable second;
  EXPECT_THROW(second.open(dir / "t.dbf"), DbfLockedError);
  EXPECT_THROW(DbfTable::create(dir / "t.dbf", {"A;C;4;0"}), DbfLockedError);
  DbfOpenOptions readOnly;
  readOnly.readOnly = true;
  second.open(dir / "t.dbf", readOnly);  // reading needs no lock
  second.close();
  holder.close();

  lextest::writeText(dir / "bad.dbf", "not a table at all, just some bytes of text");
  try {
    second.open(dir / "bad.dbf");
    ADD_FAILURE() << "a damaged table opened";
  } catch (const DbfLockedError& e) {
    ADD_FAILURE() << "damage reported as a lock: " << e.what();
  } catch (const DbfError&) {
    // The damage reported as damage: what the test wants.
  }
}

TEST(SharedDictionary, BuildLockIsSeenByOthersAndGoesWithItsHolder) {
  lextest::TempDir dir;
  DbfTable::create(dir / "vltdlex.wdc", {"WTFILECODE;N;4;0", "WTFILENAME;C;12;0"});
  EXPECT_FALSE(DictionaryBuildLock::HeldOn(dir / "vltdlex.wdc"));
  EXPECT_FALSE(DictionaryBuildLock::HeldOn(dir / "missing.wdc"));
  {
    DictionaryBuildLock a;
    ASSERT_TRUE(a.acquire(dir / "vltdlex.wdc"));
    EXPECT_TRUE(DictionaryBuildLock::HeldOn(dir / "vltdlex.wdc"));
    DictionaryBuildLock b;
    EXPECT_FALSE(b.acquire(dir / "vltdlex.wdc"));
    // The table's own locks are other bytes: the register stays writable by its holder.
    DbfTable reg;
    reg.open(dir / "vltdlex.wdc");
    reg.close();
  }
  EXPECT_FALSE(DictionaryBuildLock::HeldOn(dir / "vltdlex.wdc"));
}

// The other program stops in the middle of indexing (DOC002 done, DOC003 next) while this one
// loads: this one reads the dictionary as far as its indexes hold it, says the database is
// being updated, and writes nothing; the other program then finishes.
TEST(SharedDictionary, ReaderDuringAnotherProgramsBuildSaysSoAndWritesNothing) {
  SharedFolder f;
  OtherProgram other([&](OtherProgram& self) {
    PausingProgress progress(self, 2);
    Workstation a(f.path(), &progress);
    return a.find(WordDictionary::Title, "гамма") == std::vector<int32_t>{3} ? 0 : 1;
  });
  ASSERT_EQ(other.next(), 'p');
  ASSERT_TRUE(DictionaryBuildLock::HeldOn(f.dir / "vltdlex.wdc"));

  const auto before = folderBytes(f.path());
  {
    Boxes boxes;
    Workstation b(f.path(), boxes);
    ASSERT_EQ(boxes.entries.size(), 1u);
    EXPECT_EQ(boxes.entries[0].text, kUpdatingBox);
    EXPECT_EQ(boxes.entries[0].kind, MsgIcon::Information);
    EXPECT_TRUE(DictionaryIsShared(b.dict()));
    EXPECT_TRUE(b.dict().TextLinks.readOnly());
    // What the other program's indexes held when it began is found, through both
    // dictionaries. DOC002's rows are written and registered, but their keys go into the
    // indexes once, at the end of that program's load: not found yet, like DOC003.
    EXPECT_EQ(b.find(WordDictionary::Title, "альфа"), (std::vector<int32_t>{1}));
    EXPECT_TRUE(b.find(WordDictionary::Title, "бета").empty());
    EXPECT_EQ(b.find(WordDictionary::Text, "текст"), (std::vector<int32_t>{1}));
    EXPECT_TRUE(b.find(WordDictionary::Title, "гамма").empty());
    // The search's own reading of the link rows, without the owners' runs of a writer.
    std::vector<uint8_t> hits(4, 0);
    SearchWord(*b.db, WordDictionary::Text, cp("ТЕКСТ"), hits);
    EXPECT_EQ(hits, (std::vector<uint8_t>{0, 1, 0, 0}));
  }
  const auto after = folderBytes(f.path());
  EXPECT_EQ(before.size(), after.size());
  for (const auto& [name, bytes] : before) {
    const auto it = after.find(name);
    EXPECT_TRUE(it != after.end() && it->second == bytes) << name << " changed";
  }

  other.tell();
  EXPECT_EQ(other.finish(), 0);
  EXPECT_FALSE(DictionaryBuildLock::HeldOn(f.dir / "vltdlex.wdc"));
}

// The other program has the dictionary open and indexes nothing: this one reads it without a
// box, leaves the new archive unindexed and the update script pending, and the next start
// that gets the tables indexes the archive and runs the script.
TEST(SharedDictionary, ReaderBesideAnIdleHolderShowsNoBoxAndTheNextStartIndexes) {
  SharedFolder f;
  OtherProgram other([&](OtherProgram& self) {
    Workstation a(f.path());
    self.say('r');
    self.hear();
    return 0;
  });
  ASSERT_EQ(other.next(), 'r');
  lextest::writeArchive(f.dir / "DOC004.CDA", {Doc{.id = 4, .title = "Дельта", .body = {"Четвертый текст"}}});
  // A script deleting every document of the folder: it would zero link rows of the dictionary.
  fixture::writeUpdateScript(f.path(), "UPD001.CDS", 4, 0, 1);
  // The holder's tables as it left them, the register first of all.
  const auto before = folderBytes(f.path());
  {
    Boxes boxes;
    Workstation b(f.path(), boxes);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0];
    EXPECT_TRUE(DictionaryIsShared(b.dict()));
    EXPECT_EQ(b.find(WordDictionary::Title, "гамма"), (std::vector<int32_t>{3}));
    EXPECT_TRUE(b.find(WordDictionary::Title, "дельта").empty());
    NullDbProgress none(boxes);
    ApplyUpdateScripts(*b.db, none);
    EXPECT_FALSE(b.data->IsRegistered("UPD001.CDS"));
    EXPECT_EQ(b.find(WordDictionary::Title, "альфа"), (std::vector<int32_t>{1}));
  }
  for (const char* name : {"vltdlex.hdb", "vltdlex.hdl", "vltdlex.wdb", "vltdlex.wdl", "vltdlex.wdc", "vltdhdb.cdx",
                           "vltdhdl.cdx", "vltdwdb.cdx", "vltdwdl.cdx"})
    EXPECT_EQ(lextest::readText(f.dir / name), before.at(name)) << name;
  other.tell();
  EXPECT_EQ(other.finish(), 0);

  Boxes boxes;
  Workstation next(f.path(), boxes);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_FALSE(DictionaryIsShared(next.dict()));
  EXPECT_EQ(next.find(WordDictionary::Title, "дельта"), (std::vector<int32_t>{4}));
  EXPECT_EQ(next.find(WordDictionary::Text, "текст"), (std::vector<int32_t>{1, 2, 3, 4}));
  NullDbProgress none(boxes);
  ApplyUpdateScripts(*next.db, none);
  EXPECT_TRUE(next.data->IsRegistered("UPD001.CDS"));
  for (const char* title : {"альфа", "бета", "гамма", "дельта"})
    EXPECT_EQ(next.find(WordDictionary::Title, title), std::vector<int32_t>{}) << title;
}

// One look of a reader at the four indexed tables, as a program that loads meanwhile opens
// them: every tag checked, every key's record read back and its key recomputed. Returns the
// first fault, "" when the look found none.
std::string readerLook(const fs::path& dir) {
  const std::pair<const char*, const char*> tables[] = {{"vltdlex.hdb", "vltdhdb.cdx"},
                                                         {"vltdlex.hdl", "vltdhdl.cdx"},
                                                         {"vltdlex.wdb", "vltdwdb.cdx"},
                                                         {"vltdlex.wdl", "vltdwdl.cdx"}};
  DbfOpenOptions readOnly;
  readOnly.readOnly = true;
  for (const auto& [name, cdx] : tables) {
    try {
      DbfTable table;
      table.open(dir / name, readOnly);
      const CdxIndex& index = table.attachIndex(dir / cdx);
      const uint32_t count = table.recordCount();
      std::string record, fault;
      for (const std::string& tag : index.tagNames()) {
        index.checkTag(tag);
        index.forEachEntry(tag, [&](std::string_view key, uint32_t recno) {
          if (!fault.empty()) return;
          if (recno < 1 || recno > count) {
            fault = std::string(cdx) + ": tag " + tag + " names record " + std::to_string(recno) + " of " +
                    std::to_string(count);
            return;
          }
          table.readRecord(recno, record);
          if (index.recordKey(tag, record.data()) != key)
            fault = std::string(cdx) + ": tag " + tag + ": record " + std::to_string(recno) + " has another key";
        });
        if (!fault.empty()) return fault;
      }
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  return {};
}

// A reader that looks again and again while the other program builds a dictionary and then
// merges one more archive into it never sees an error or a key beyond its table.
TEST(SharedDictionary, ReaderNeverSeesAHalfWrittenIndex) {
  lextest::TempDir dir;
  fixture::Options options;
  options.documents = 3000;
  options.archives = 3;
  options.averageBodyBytes = 1500;
  fixture::generateDatabase(dir.path(), options);

  // Every dictionary stage the other program begins is announced, so that the looks start
  // once the tables exist and run through the build and the merge.
  class Announcing final : public DbProgress {
   public:
    explicit Announcing(OtherProgram& self) : self_(self) {}
    void SetStage(std::string_view title) override {
      if (!said_ && title == cp("Построение индекса")) self_.say('b');
      said_ = said_ || title == cp("Построение индекса");
    }
    void SetLabel(int, std::string_view) override {}
    void ShowGaugePanel(bool) override {}
    void SetGauge(int) override {}

   private:
    OtherProgram& self_;
    bool said_ = false;
  };
  OtherProgram other([&](OtherProgram& self) {
    {
      Announcing progress(self);
      Workstation build(dir.path(), &progress);
      if (DictionaryIsShared(build.dict())) return 1;
    }
    fixture::writeNewArchive(dir.path(), 300, 7);
    NullDbProgress none;
    Workstation merge(dir.path(), &none);
    return DictionaryIsShared(merge.dict()) ? 1 : 0;
  });
  ASSERT_EQ(other.next(), 'b');

  int looks = 0;
  std::string fault;
  const auto started = std::chrono::steady_clock::now();
  while (!other.exited()) {
    fault = readerLook(dir.path());
    ++looks;
    if (!fault.empty()) break;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(fault, "") << "after " << looks << " looks, " << seconds << " s into the build";
  EXPECT_EQ(other.finish(), 0);
  // The finished dictionary reads whole, and (when no look failed) more than one look ran
  // while the other program wrote.
  EXPECT_EQ(readerLook(dir.path()), "");
  if (fault.empty()) {
    EXPECT_GE(looks, 2);
  }
}

}  // namespace
