// Update numbers, installed-version codes and the database's version file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "maintenance/version.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/tablefile.h"
#include "platform/versioninfo.h"
#include "support/dbfixture.h"
#include "support/testutil.h"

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

class MessageRecorder {
 public:
  MessageRecorder() {
    previous_ = setMessageHandler([this](std::string_view text, MsgIcon icon, MsgButtons buttons) {
      messages.push_back(cp1251ToUtf8(text));
      icons.push_back(icon);
      EXPECT_EQ(buttons, MsgButtons::Ok);
      return MsgResult::Ok;
    });
  }
  ~MessageRecorder() { setMessageHandler(previous_); }
  std::vector<std::string> messages;
  std::vector<MsgIcon> icons;

 private:
  MessageHandler previous_;
};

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
  ASSERT_TRUE(reg.openKey(ModuleRegistryKey(), true));
  reg.writeString("DATABASE_PATH", "");
  EXPECT_EQ(GetDatabaseVersionText(""), "");
  reg.writeString("DATABASE_PATH", pathToCp1251(dir.path()));
  EXPECT_EQ(GetDatabaseVersionText(""), "2.5.1.234");
}

TEST(VersionFile, WriteVersionFile) {
  lextest::TempDir dir;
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
    if (c.before) lextest::writeText(dir / "vltdlex.ver", c.before);
    MessageRecorder recorder;
    EXPECT_EQ(CheckDatabaseVersion(dir.path(), c.module), c.newer) << c.module;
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
  EXPECT_FALSE(CheckDatabaseVersion(dir / "missing" / "folder", "2.5.0.123"));
  // The form without a version uses this program's own.
  lextest::writeText(dir / "vltdlex.ver", "1.0.0.0\r\n0.1.0.0\r\n");
  EXPECT_FALSE(CheckDatabaseVersion(dir.path()));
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
