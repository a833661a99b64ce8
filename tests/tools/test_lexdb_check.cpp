// lexdb check and lexdb --version: exit statuses and what a check leaves in the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/testutil.h"
#include "tools/lexgen/fixture.h"

namespace {

namespace fs = std::filesystem;
using lextest::CommandResult;

CommandResult lexdb(const std::string& args, const fs::path& errFile) {
  return lextest::runCommand(std::string(LEX_BINARY_DIR) + "/tools/lexdb " + args, errFile);
}

std::string check(const lextest::TempDir& dir, const fs::path& host) {
  return "check '" + dir.path().string() + "' --host-folder '" + host.string() + "'";
}

size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(LexdbCheck, InstallsPendingUpdatesOnceAndReportsUpToDate) {
  lextest::TempDir dir, host;
  lex::fixture::Options options;
  options.documents = 120;
  options.archives = 2;
  lex::fixture::generateDatabase(dir.path(), options);
  const std::string archive = lex::fixture::writeNewArchive(dir.path(), 30, 5);
  EXPECT_EQ(archive, "DOC003.CDA");
  lex::fixture::writeUpdateScript(dir.path(), "UPD001.CDS", 5, 5, 9);

  const CommandResult first = lexdb(check(dir, host.path()), host / "err1");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("Модификация данных:"), std::string::npos);
  EXPECT_NE(first.err.find("up to date"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(host / "UPDATE"));
  for (const char* f : {"DOC002.cdh", "DOC003.cdh", "DOC003.cdl", "DOC003.cdu"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
  const CommandResult ht = lexdb("dump '" + dir.path().string() + "' HT", host / "err2");
  ASSERT_EQ(ht.status, 0);
  const CommandResult register1 = lexdb("dump '" + dir.path().string() + "' DBFT", host / "err3");
  // Scripts run before the merge registers the new archives.
  EXPECT_EQ(register1.out, "FileCode\tFileName\tFileMode\n1\tUPD001.CDS\t1\n2\tDOC002.CDA\t0\n3\tDOC003.CDA\t0\n");

  // The next check deletes the script archive and changes no row.
  const CommandResult second = lexdb(check(dir, host.path()), host / "err4");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err.find("Модификация данных:"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "UPD001.CDS"));
  EXPECT_EQ(lexdb("dump '" + dir.path().string() + "' HT", host / "err5").out, ht.out);
  // 150 documents, less at least the five deleted.
  EXPECT_LE(lineCount(ht.out), 1u + 150u - 5u);
}

TEST(LexdbCheck, WaitingPackagesStopTheCheckBeforeTheLoad) {
  lextest::TempDir dir, host;
  lex::fixture::Options options;
  options.documents = 10;
  options.archives = 1;
  lex::fixture::generateDatabase(dir.path(), options);
  fs::create_directories(host / "UPDATE");
  lextest::writeText(host / "UPDATE" / "DLUP0007.EXE", "package");
  const CommandResult r = lexdb(check(dir, host.path()), host / "err");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(lineCount(r.err.substr(r.err.find("lexdb:"))), 1u) << r.err;
  EXPECT_NE(r.err.find("update packages wait in"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "DOC001.cdh"));  // nothing loaded
}

TEST(LexdbCheck, FailuresAreOneLineAndNonZero) {
  lextest::TempDir dir, host;
  CommandResult r = lexdb("check '" + (dir / "none").string() + "'", host / "err1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("lexdb: no such database folder", 0), 0u) << r.err;
  EXPECT_EQ(lineCount(r.err), 1u);

  // A damaged base header file: the load fails, and the half-loaded tables are not merged.
  lex::fixture::Options options;
  options.documents = 20;
  options.archives = 2;
  lex::fixture::generateDatabase(dir.path(), options);
  ASSERT_EQ(lexdb(check(dir, host.path()), host / "err2").status, 0);
  lex::fixture::writeNewArchive(dir.path(), 5, 1);
  lextest::writeText(dir / "DOC001.cdh", "TPF0 damaged");
  r = lexdb(check(dir, host.path()), host / "err3");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lexdb: the database could not be loaded"), std::string::npos) << r.err;
  EXPECT_EQ(lextest::readText(dir / "DOC001.cdh"), "TPF0 damaged");
}

// An update script archive that is no ZIP: set aside and named once, everything else
// installed, exit 4 ("loaded, a step failed"); the next check is clean again.
TEST(LexdbCheck, AnUnreadableScriptIsSetAsideAndTheRestIsInstalled) {
  lextest::TempDir dir, host;
  lex::fixture::Options options;
  options.documents = 40;
  options.archives = 2;
  lex::fixture::generateDatabase(dir.path(), options);
  ASSERT_EQ(lexdb(check(dir, host.path()), host / "err0").status, 0);
  lextest::writeText(dir / "UPD001.CDS", "this is not a zip\r\n");
  lex::fixture::writeUpdateScript(dir.path(), "UPD002.CDS", 2, 2, 5);
  lex::fixture::writeNewArchive(dir.path(), 5, 1);

  CommandResult r = lexdb(check(dir, host.path()), host / "err1");
  EXPECT_EQ(r.status, 4) << r.err;
  const std::string rejected = (dir / "rejected").string();
  EXPECT_NE(r.err.find("lexdb: Скрипт обновления UPD001.CDS не выполнен: cannot open archive '" +
                       (dir / "UPD001.CDS").string() + "': not a ZIP archive"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Файл перенесен в папку " + rejected + " под именем UPD001.CDS."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("documents loaded, an update step failed: 1 script archive(s) set aside into rejected/"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(lextest::readText(dir / "rejected" / "UPD001.CDS"), "this is not a zip\r\n");
  EXPECT_EQ(lexdb("dump '" + dir.path().string() + "' DBFT", host / "err2").out,
            "FileCode\tFileName\tFileMode\n1\tDOC002.CDA\t0\n2\tUPD002.CDS\t1\n3\tDOC003.CDA\t0\n");

  r = lexdb(check(dir, host.path()), host / "err3");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("UPD001"), std::string::npos) << r.err;
}

// Names of the update's files in Cyrillic letters: converted once, found, run and merged.
TEST(LexdbCheck, CyrillicNamesOfScriptsAndArchives) {
  lextest::TempDir dir, host;
  lex::fixture::Options options;
  options.documents = 30;
  options.archives = 1;
  lex::fixture::generateDatabase(dir.path(), options);
  ASSERT_EQ(lexdb(check(dir, host.path()), host / "err0").status, 0);
  const std::string archive = lex::fixture::writeNewArchive(dir.path(), 6, 1);
  fs::rename(dir / archive, dir / "ДОК002.CDA");
  fs::rename(dir / "DOC002.cdl", dir / "ДОК002.cdl");  // its theme rows go with it
  lex::fixture::writeUpdateScript(dir.path(), "UPD.CDS", 1, 1, 3);
  fs::rename(dir / "UPD.CDS", dir / "обновление.cds");

  CommandResult r = lexdb(check(dir, host.path()), host / "err1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("обновление.cds"), std::string::npos) << r.err;
  const std::string registered = lexdb("dump '" + dir.path().string() + "' DBFT", host / "err2").out;
  EXPECT_NE(registered.find("\tОБНОВЛЕНИЕ.CDS\t1\n"), std::string::npos) << registered;
  EXPECT_NE(registered.find("\tДОК002.CDA\t0\n"), std::string::npos) << registered;
  EXPECT_NE(lexdb("dump '" + dir.path().string() + "' HT", host / "err3").out.find("\tДОК002.CDA\t"),
            std::string::npos);
  r = lexdb(check(dir, host.path()), host / "err4");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "обновление.cds"));
}

TEST(LexdbVersion, PrintsTheModuleLibraryFileVersion) {
  if (!fs::exists(fs::path(LEX_BINARY_DIR) / "bin" / "libvltdlex.so")) GTEST_SKIP() << "built without the module library";
  lextest::TempDir scratch;
  const CommandResult r = lexdb("--version", scratch / "err");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(LEX_TEST_FILE_VERSION) + "\n");
}

}  // namespace
