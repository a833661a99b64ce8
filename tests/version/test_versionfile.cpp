// Update numbers, installed-version codes and the database's version file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "maintenance/core/version.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/tablefile.h"
#include "platform/versioninfo.h"
#include "support/dbfixture.h"
#include "support/recordednotices.h"
#include "support/testutil.h"
#include "settings/core/registrylayout.h"

namespace {

using namespace lex;
namespace fs = std::filesystem;

// A header file whose records carry the given HTUpNum values.
void writeHeaders(const fs::path& file, const std::vector<std::string>& upNums) {
  TToolsDM dm;
  dm.HT.open();
  int32_t id = 1;
  for (const std::string& up : upNums)
    dm.HT.appendRecord({Value(id++), Value(std::string("Doc")), Value(), Value(1),
                        Value(std::string("DOC001.CDA")), Value(1), Value(0), Value(std::string()), Value(up),
                        Value(), Value(std::string("100")), Value(0), Value(0)});
  SaveTableFile(dm.HT, file);
}

std::string versionFileText(const fs::path& dir) { return lextest::readText(dir / "vltdlex.ver"); }

// Points the registry at a file of the test's own for the life of the object.
class TestRegistry {
 public:
  TestRegistry() {
    const char* old = ::getenv("VLTDLEX_REGISTRY");
    if (old) previous_ = old;
    ::setenv("VLTDLEX_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
  }
  ~TestRegistry() {
    if (previous_.empty()) ::unsetenv("VLTDLEX_REGISTRY");
    else ::setenv("VLTDLEX_REGISTRY", previous_.c_str(), 1);
  }

 private:
  lextest::TempDir dir_;  // holds the registry file
  std::string previous_;  // the variable before the test
};

// Records the notices (UTF-8) with their icons; every one is told, none asked.
struct MessageRecorder : lextest::RecordedNotices {
  std::vector<std::string>& messages = boxes;
  std::vector<MsgIcon> icons;
  void Tell(std::string_view text, MsgIcon icon) override {
    icons.push_back(icon);
    RecordedNotices::Tell(text, icon);
  }
  MsgResult Ask(std::string_view text, MsgIcon icon, MsgButtons buttons) override {
    ADD_FAILURE() << "asked: " << cp1251ToUtf8(text);
    return RecordedNotices::Ask(text, icon, buttons);
  }
};

// The channel of calls that must tell nothing.
struct MustStaySilent : Notices {
  void Tell(std::string_view text, MsgIcon) override { ADD_FAILURE() << "told: " << cp1251ToUtf8(text); }
  MsgResult Ask(std::string_view text, MsgIcon, MsgButtons) override {
    ADD_FAILURE() << "asked: " << cp1251ToUtf8(text);
    return MsgResult::Cancel;
  }
} silent;

TEST(UpdateNumber, FromTheHeaderFiles) {
  struct Case {
    std::vector<std::vector<std::string>> files;  // HTUpNum values per header file
    int32_t expected;
  } cases[] = {
      {{{"000003", "000004", "000005"}}, 1005},
      {{{"000003", "000005"}}, 0},                                     // a gap
      {{{"002000"}}, 2000},                                            // 1000 and above stay as they are
      {{{"000005", "000006"}, {"000009", "000007", "000008"}}, 1009},  // across files, any order
      {{{"000004", "000004", "000005"}}, 1005},                        // repeats are fine
      {{{"000001", "abc"}}, 0},                                        // not a number
      {{{"12", "13"}}, 0},                                             // not zero-padded: the keys are missing
      {{{"000001", ""}}, 0},                                           // an empty number
      {{{}}, 0},                                                       // header files without records
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    lextest::TempDir dir;
    for (size_t f = 0; f < cases[k].files.size(); ++f)
      writeHeaders(dir / ("DOC00" + std::to_string(f + 1) + (f ? ".cdh" : ".CDH")), cases[k].files[f]);
    EXPECT_EQ(GetUpdateNumber(dir.path()), cases[k].expected) << "case " << k;
  }
  lextest::TempDir empty;
  EXPECT_EQ(GetUpdateNumber(empty.path()), 0);
  EXPECT_EQ(GetUpdateNumber(empty / "missing"), 0);
  lextest::TempDir damaged;
  lextest::writeText(damaged / "DOC001.CDH", "TPF0 broken");
  EXPECT_EQ(GetUpdateNumber(damaged.path()), 0);
  // LoadAllHeaders itself reports the damage.
  TToolsDM dm;
  EXPECT_THROW(LoadAllHeaders(dm, damaged.path()), TableFileError);
}

TEST(InstalledVersion, ModuleAndWizardForms) {
  lextest::TempDir db;
  EXPECT_EQ(MakeInstalledVersion(db.path(), "002005000123"), "002005000000");
  writeHeaders(db / "DOC001.CDH", {"001233", "001234"});
  EXPECT_EQ(MakeInstalledVersion(db.path(), "002005000123"), "002005001234");

  // The wizard form reads the library's version block in the module folder.
  lextest::TempDir modules;
  EXPECT_EQ(MakeInstalledVersion(db.path(), ModuleFolder{modules.path()}), "000000");  // no library
  const auto library = [&](const std::string& version) {
    lextest::writeText(modules / kModuleLibraryName,
                       "\x7F"
                       "ELF...." +
                           EncodeVersionEntries({{"\\VarFileInfo\\Translation", "\x19\x04\xE3\x04"},
                                                 {"\\StringFileInfo\\041904E3\\FileVersion", version}}));
  };
  library("2.5.0.123");
  EXPECT_EQ(MakeInstalledVersion(db.path(), ModuleFolder{modules.path()}), "002005001234");
  library("2.5.0");
  EXPECT_EQ(MakeInstalledVersion(db.path(), ModuleFolder{modules.path()}), "000000");
  lextest::writeText(modules / kModuleLibraryName, "a library without a version block");
  EXPECT_EQ(MakeInstalledVersion(db.path(), ModuleFolder{modules.path()}), "000000");
}

TEST(DatabaseVersionText, FromTheVersionFile) {
  struct Case {
    const char* file;  // content of vltdlex.ver, nullptr for none
    const char* expected;
  } cases[] = {
      {"2.5.1.234\r\n2.5.0.123\r\n", "2.5.1.234"},
      {"2.5.1.234\n2.6.0.7", "2.6.1.234"},            // major.minor from line 2
      {"1..2.3.4\r\n2.5.0.123\r\n", "2.5 1..2.3.4"},  // five pieces here: line 1 whole
      {"2.5.1.234\r\n2.5.0\r\n", "2.5.0.1.234"},      // line 2 not four pieces: whole
      {"\r\n2.5.0.123\r\n", "2.5 "},                  // stamped but never rebuilt
      {"2.5.1.234\r\n", ""},                          // no line 2: a read error, nothing built
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    lextest::TempDir dir;
    if (c.file) lextest::writeText(dir / "VLTDLEX.VER", c.file);  // found without regard to case
    EXPECT_EQ(GetDatabaseVersionText(dir.path()), c.expected) << (c.file ? c.file : "(none)");
  }
}

TEST(DatabaseVersionText, EmptyFolderMeansTheRegistryPath) {
  TestRegistry registry;
  EXPECT_EQ(GetDatabaseVersionText(""), "");  // no key
  lextest::TempDir dir;
  lextest::writeText(dir / "vltdlex.ver", "2.5.1.234\r\n2.5.0.123\r\n");
  Registry reg;
  ASSERT_TRUE(reg.openKey(settings::ModuleKey(), true));
  reg.writeString("DATABASE_PATH", "");
  EXPECT_EQ(GetDatabaseVersionText(""), "");
  reg.writeString("DATABASE_PATH", pathToCp1251(dir.path()));
  EXPECT_EQ(GetDatabaseVersionText(""), "2.5.1.234");
}

TEST(VersionFile, WriteVersionFile) {
  lextest::TempDir dir;
  lextest::writeText(dir / "DOC001.CDA", "");  // a database folder: it holds archives
  writeHeaders(dir / "DOC001.CDH", {"000003", "000004", "000005"});
  WriteVersionFile(dir.path(), "2.5.0.123");
  EXPECT_EQ(versionFileText(dir.path()), "2.5.1.5\r\n2.5.0.123\r\n");
  EXPECT_EQ(GetDatabaseVersionText(dir.path()), "2.5.1.5");
  EXPECT_THROW(WriteVersionFile(dir.path(), ""), VersionError);  // errors are not caught here
  EXPECT_EQ(versionFileText(dir.path()), "2.5.1.5\r\n2.5.0.123\r\n");

  // The module form writes this program's own version as line 2.
  DataModule data;
  DocumentDatabase db(data);
  db.DatabasePath = dir.path();
  WriteVersionFile(db);
  const std::string own = LEX_TEST_FILE_VERSION;
  EXPECT_EQ(versionFileText(dir.path()),
            DigitsToVersion(VersionToDigits(own).substr(0, 6) + "001005") + "\r\n" + own + "\r\n");
}

TEST(VersionFile, CheckDatabaseVersion) {
  const std::string warning =
      "База данных была создана/модифицирована более новой версией модуля ИС \"[Вельт] Лексория\" "
      "и имеет более новый формат.\r\n\r\nДля корректной работы системы необходимо установить "
      "более новую версию программного модуля ИС \"[Вельт] Лексория\".";
  struct Case {
    const char* before;  // nullptr: no file
    const char* module;
    bool newer;
    const char* after;
  } cases[] = {
      {"2.5.1.234\r\n9.0.0.0\r\n", "2.5.0.123", true, "2.5.1.234\r\n9.0.0.0\r\n"},  // left alone
      {"2.5.1.234\r\n2.5.0.124\r\n", "2.5.0.123", true, "2.5.1.234\r\n2.5.0.124\r\n"},
      {"2.5.1.234\r\n2.5.0.123\r\n", "2.5.0.123", false, "2.5.1.234\r\n2.5.0.123\r\n"},
      {"2.5.1.234\r\n2.4.9.999\r\n", "2.5.0.123", false, "2.5.1.234\r\n2.5.0.123\r\n"},  // stamped
      {"2.6.1.234\r\n3.0.0.0\r\n", "2.6.0.0", true, "2.6.1.234\r\n3.0.0.0\r\n"},
      {"2.5.1.234\r\n\r\n", "2.5.0.123", false, "2.5.1.234\r\n2.5.0.123\r\n"},
      {"2.5.1.234\r\nbroken\r\n", "2.5.0.123", false, "2.5.1.234\r\n2.5.0.123\r\n"},
      {"2.5.1.234\r\n", "2.5.0.123", false, "2.5.1.234\r\n2.5.0.123\r\n"},  // line 1 as read
      {nullptr, "2.5.0.123", false, "\r\n2.5.0.123\r\n"},                   // created
      {"2.5.1.234\r\n2.5.0.123\r\n", "", false, "2.5.1.234\r\n\r\n"},       // own version unreadable
  };
  for (const Case& c : cases) {
    lextest::TempDir dir;
    lextest::writeText(dir / "doc001.cda", "");  // archives, found without regard to case
    if (c.before) lextest::writeText(dir / "vltdlex.ver", c.before);
    MessageRecorder recorder;
    EXPECT_EQ(CheckDatabaseVersion(dir.path(), c.module, recorder), c.newer) << c.module;
    EXPECT_EQ(versionFileText(dir.path()), c.after) << (c.before ? c.before : "(none)");
    if (c.newer) {
      ASSERT_EQ(recorder.messages.size(), 1u);
      EXPECT_EQ(recorder.messages[0], warning);
      EXPECT_EQ(recorder.icons[0], MsgIcon::Warning);
    } else {
      EXPECT_TRUE(recorder.messages.empty());
    }
  }
  // A folder that cannot be written is no error.
  lextest::TempDir dir;
  EXPECT_FALSE(CheckDatabaseVersion(dir / "missing" / "folder", "2.5.0.123", silent));
  // The form without a version uses this program's own.
  lextest::writeText(dir / "DOC001.CDA", "");
  lextest::writeText(dir / "vltdlex.ver", "1.0.0.0\r\n0.1.0.0\r\n");
  EXPECT_FALSE(CheckDatabaseVersion(dir.path(), silent));
  EXPECT_EQ(versionFileText(dir.path()), std::string("1.0.0.0\r\n") + LEX_TEST_FILE_VERSION + "\r\n");
}

TEST(VersionFile, ALoadThatRebuildsHeadersStampsTheFolder) {
  lextest::TempDir dir;
  lextest::Doc a;
  a.id = 1;
  a.upNum = "000007";
  lextest::Doc b;
  b.id = 2;
  b.upNum = "000008";
  lextest::writeArchive(dir / "DOC001.CDA", {a, b});
  DataModule data;
  DocumentDatabase db(data);
  db.DatabasePath = dir.path();
  db.WriteVersionFile = [&db] { WriteVersionFile(db); };
  ASSERT_EQ(LoadDatabase(db), "");
  const std::string own = LEX_TEST_FILE_VERSION;
  const std::string code = VersionToDigits(own).substr(0, 6) + "001008";
  EXPECT_EQ(MakeInstalledVersion(dir.path(), VersionToDigits(own)), code);
  EXPECT_EQ(versionFileText(dir.path()), DigitsToVersion(code) + "\r\n" + own + "\r\n");
}

// A version file is written only into a folder that holds the database's archives, and a
// folder name with a NUL (which every system call would cut short) names no folder at all.
TEST(VersionFile, StampedOnlyIntoADatabaseFolder) {
  lextest::TempDir root;
  const fs::path db = root / "db";
  fs::create_directories(db);
  writeHeaders(db / "DOC001.CDH", {"000003"});
  // A registry value of "/" once made the module write "/vltdlex.ver".
  EXPECT_FALSE(CheckDatabaseVersion(db, "2.5.0.123", silent));
  EXPECT_THROW(WriteVersionFile(db, "2.5.0.123"), VersionError);
  EXPECT_FALSE(fs::exists(db / "vltdlex.ver"));
  // Cut at the NUL, this name is "ROOT/cut": the file would be created there.
  const fs::path cut = (root / "cut").string() + std::string("\0/db", 4);
  EXPECT_FALSE(CheckDatabaseVersion(cut, "2.5.0.123", silent));
  EXPECT_THROW(WriteVersionFile(cut, "2.5.0.123"), VersionError);
  EXPECT_EQ(GetDatabaseVersionText(cut), "");
  EXPECT_THROW(ReadVersionFile(cut), FileError);
  EXPECT_FALSE(fs::exists(root / "cut"));

  lextest::writeText(db / "Doc001.Cda", "");
  EXPECT_FALSE(CheckDatabaseVersion(db, "2.5.0.123", silent));
  EXPECT_EQ(versionFileText(db), "\r\n2.5.0.123\r\n");
  WriteVersionFile(db, "2.5.0.123");
  EXPECT_EQ(versionFileText(db), "2.5.1.3\r\n2.5.0.123\r\n");
  EXPECT_EQ(GetDatabaseVersionText(db), "2.5.1.3");
}

std::string runLexdbVersion(const fs::path& dir, int* status) {
  const std::string command =
      std::string(LEX_BINARY_DIR) + "/tools/lexdb version '" + dir.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  std::array<char, 256> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  *status = pclose(pipe);
  return out;
}

// Something in the version file's place that is no regular file of a sane size is neither
// waited for nor read without end: it is left as it is, the version text is empty, and
// `lexdb version` says what is wrong with it.
TEST(VersionFile, OnlyARegularFileOfSaneSizeIsRead) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* reason;
  } cases[] = {
      {"FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "not a regular file"},
      {"link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, "not a regular file"},
      {"larger than 64 KiB",
       [](const fs::path& f) {
         lextest::writeText(f, "2.5.1.3\r\n2.5.0.123\r\n");
         fs::resize_file(f, (64u << 10) + 1);
       },
       "larger than 65536 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lextest::TempDir dir;
    lextest::writeText(dir / "DOC001.CDA", "");
    const fs::path file = dir / "vltdlex.ver";
    c.make(file);
    const auto status = fs::symlink_status(file);
    EXPECT_FALSE(CheckDatabaseVersion(dir.path(), "2.5.0.123", silent));
    EXPECT_EQ(fs::symlink_status(file).type(), status.type());  // left as it is
    EXPECT_EQ(GetDatabaseVersionText(dir.path()), "");
    try {
      ReadVersionFile(dir.path());
      ADD_FAILURE() << "read";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    int exit = 0;
    const std::string out = runLexdbVersion(dir.path(), &exit);
    EXPECT_NE(exit, 0);
    EXPECT_EQ(out, "lexdb: cannot read file '" + file.string() + "': " + c.reason + "\n");
  }
}

// The version text comes from a file anyone may edit: control characters in it are printed
// as \xNN, so the line neither ends at a NUL nor rewrites itself at a CR.
TEST(VersionFile, LexdbVersionPrintsControlCharactersAsText) {
  lextest::TempDir dir;
  lextest::writeText(dir / "vltdlex.ver", std::string("2.5.1.3\r\n2.5\0\x1b[2J.0.1\r\n", 23));
  int exit = 0;
  const std::string out = runLexdbVersion(dir.path(), &exit);
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(out, "2.5\\x00\\x1B[2J.1.3\n0\n" + VersionToDigits(LEX_TEST_FILE_VERSION).substr(0, 6) + "000000\n");
}

// `lexdb version DIR` prints the three values, one per line.
TEST(VersionFile, LexdbVersion) {
  lextest::TempDir dir;
  writeHeaders(dir / "DOC001.CDH", {"000003", "000004", "000005"});
  lextest::writeText(dir / "vltdlex.ver", "2.5.1.5\r\n2.5.0.123\r\n");
  const std::string command = std::string(LEX_BINARY_DIR) + "/tools/lexdb version '" + dir.path().string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  std::array<char, 256> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  EXPECT_EQ(pclose(pipe), 0);
  // lexdb carries the same file version as every binary of the build.
  EXPECT_EQ(out, "2.5.1.5\n1005\n" + VersionToDigits(LEX_TEST_FILE_VERSION).substr(0, 6) + "001005\n");
}

}  // namespace
