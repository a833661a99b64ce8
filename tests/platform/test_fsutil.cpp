/*
 * Tests the file helpers that let names given in Windows-1251, without regard to case, reach files
 * on a case-sensitive UTF-8 disk. resolvePath and fileExistsIn map a given name onto the spelling
 * that exists, listFiles and listFileEntries list matching plain files in case-blind order, and
 * the read, append, atomic write and remove helpers report failures as FileError. Each test works
 * in its own TempDir. cp() turns the UTF-8 literals written here into Windows-1251 before they are
 * handed over.
 */
#include "platform/fsutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/cp1251.h"
#include "support/testutil.h"

using namespace lex;
using lextest::readText;
using lextest::TempDir;
using lextest::writeText;

namespace {

// Names in a folder, for checking that no temporary file was left behind.
std::vector<std::string> folderNames(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // directory_iterator yields entries in no set order; sorting lets the tests compare against a
  // fixed vector.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(FsUtil, ResolvePathIgnoresCase) {
  TempDir dir;
  writeText(dir / "DOC001.CDA", "x");
  writeText(dir / "themes" / "Theme.ini", "x");
  writeText(dir / "Темы" / "Налоги.dat", "x");  // UTF-8 on disk

  EXPECT_EQ(resolvePath(dir.path(), "doc001.cda"), dir / "DOC001.CDA");
  // Backslashes count as separators, and the case of every segment is matched, folders included.
  EXPECT_EQ(resolvePath(dir.path(), "THEMES\\theme.INI"), dir.path() / "themes" / "Theme.ini");
  // A leading slash, a doubled slash and a "." segment are dropped, so the name stays below the
  // base folder.
  EXPECT_EQ(resolvePath(dir.path(), "/themes//./theme.ini"), dir.path() / "themes" / "Theme.ini");
  // The core's names are Windows-1251; case differs in the Cyrillic letters as well.
  EXPECT_EQ(resolvePath(dir.path(), cp("темы\\НАЛОГИ.DAT")), dir.path() / "Темы" / "Налоги.dat");
  // Missing parts keep the spelling given, below an existing folder as well.
  EXPECT_EQ(resolvePath(dir.path(), "Themes/New.ini"), dir.path() / "themes" / "New.ini");
  // None of these parts exist, so every segment keeps its given spelling, only converted to UTF-8.
  EXPECT_EQ(resolvePath(dir.path(), cp("Docs\\Новый\\1")), dir.path() / "Docs" / "Новый" / "1");
  // An empty name resolves to the base folder itself.
  EXPECT_EQ(resolvePath(dir.path(), ""), dir.path());

  EXPECT_TRUE(fileExistsIn(dir.path(), "Doc001.Cda"));
  // A folder counts as existing, not only a file.
  EXPECT_TRUE(fileExistsIn(dir.path(), "THEMES"));
  EXPECT_FALSE(fileExistsIn(dir.path(), "doc002.cda"));
  // A base folder that does not exist gives false rather than an error.
  EXPECT_FALSE(fileExistsIn(dir / "missing", "doc001.cda"));
}

// When several names differ only in case, a byte-exact match wins; otherwise the byte-wise
// smallest candidate is taken.
TEST(FsUtil, ResolvePathPrefersTheExactNameThenTheSmallest) {
  TempDir dir;
  writeText(dir / "b.txt", "1");
  writeText(dir / "B.txt", "2");
  writeText(dir / "B.TXT", "3");
  EXPECT_EQ(resolvePath(dir.path(), "b.txt"), dir / "b.txt");
  EXPECT_EQ(resolvePath(dir.path(), "B.TXT"), dir / "B.TXT");
  EXPECT_EQ(resolvePath(dir.path(), "b.TXT"), dir / "B.TXT");  // "B.TXT" < "B.txt" < "b.txt"
}

TEST(FsUtil, ListFilesSortsWithoutCase) {
  TempDir dir;
  for (const char* name :
       {"b.cda", "A.CDA", "_x.cda", "c.CDA", "a.txt", "Я.cda", "а.cda", "Ё.cda", "doc.cdab", "cda"})
    writeText(dir / name, "x");
  fs::create_directory(dir / "folder.cda");
  // The symlink to a file is listed; the folder whose name matches the pattern is not.
  fs::create_symlink(dir / "b.cda", dir / "link.cda");

  // "_x.cda" follows the Latin names, where a byte comparison after folding to lower case would
  // put it first.
  const std::vector<std::string> expect = {"A.CDA",  "b.cda",     "c.CDA",     "link.cda",
                                           "_x.cda", cp("Ё.cda"), cp("а.cda"), cp("Я.cda")};
  EXPECT_EQ(listFiles(dir.path(), "*.cda"), expect);
  EXPECT_EQ(listFiles(dir.path(), "*.CDA"), expect);
  EXPECT_EQ(listFiles(dir.path(), cp("я.*")), std::vector<std::string>{cp("Я.cda")});
  // ".*" also matches a name with no dot, as the wildcard test shows for "x.*".
  EXPECT_EQ(listFiles(dir.path(), "cda.*"), std::vector<std::string>{"cda"});
  // Ten written files plus the symlink make 11.
  EXPECT_EQ(listFiles(dir.path(), "*").size(), 11u);  // all plain files, the folder left out
  EXPECT_TRUE(listFiles(dir.path(), "*.none").empty());
  // A missing folder gives an empty list rather than an error.
  EXPECT_TRUE(listFiles(dir / "missing", "*").empty());
}

// The listing's paths reach the listed file itself, whatever its name holds: a backslash,
// which a resolved name would take for a separator, or bytes that are no UTF-8.
TEST(FsUtil, ListedPathsAreTheFilesOnDisk) {
  TempDir dir;
  fs::create_directory(dir / "db");
  writeText(dir / "v.cds", "outside");
  // A file in db whose name holds a backslash; read as a separator, it would reach the "outside"
  // file one folder up.
  writeText(dir / "db" / "..\\v.cds", "inside");
  // These name bytes are not valid UTF-8; the listed name shows each of them as '?', while the
  // path still opens the file.
  writeText(dir / "db" / "\xC0\xC1.cds", "latin-1 bytes");
  writeText(dir / "db" / "обновление.cds", "cyrillic");
  std::vector<std::string> names, contents;
  for (const ListedFile& f : listFileEntries(dir / "db", "*.cds")) {
    names.push_back(f.name);
    contents.push_back(readText(f.path));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"..\\v.cds", "??.cds", cp("обновление.cds")}));
  EXPECT_EQ(contents, (std::vector<std::string>{"inside", "latin-1 bytes", "cyrillic"}));
  // listFiles returns the same names, in the same order, as the entries.
  EXPECT_EQ(listFiles(dir / "db", "*.cds"), names);
}

// '?' matches exactly one character and '*' any run, including none. Letters compare without case,
// Cyrillic included.
TEST(FsUtil, WildcardMatch) {
  struct Case {
    std::string pattern, name;
    bool match;
  } const cases[] = {
      {"*.cda", "DOC001.CDA", true},
      {"*.cda", "doc.cdab", false},
      {"*.cda", "cda", false},
      {"doc???.cda", "DOC001.CDA", true},
      {"doc???.cda", "DOC01.CDA", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"?", "", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*a", "banana", true},
      {"**a**", "a", true},
      {"*.*", "README", true},
      {"*.*", "a.b", true},
      {"x.*", "x", true},
      {"x.*", "xy", false},
      {cp("*.ДОК"), cp("файл.док"), true},
      {cp("ё*"), cp("Ёлка"), true},
      {"*a*a*a*a*a*a*a*a*b", std::string(2000, 'a'), false},  // must not backtrack exponentially
  };
  for (const Case& c : cases) EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST(FsUtil, ReadAndAppend) {
  TempDir dir;
  // A NUL, a CR LF pair and a high byte check that reading neither translates line ends nor stops
  // at a zero byte.
  const std::string binary("a\0b\r\n\xFF", 6);
  writeText(dir / "f.bin", binary);
  EXPECT_EQ(readFile(dir / "f.bin"), binary);
  // A missing file and a folder both throw FileError, and the message holds the path.
  for (const fs::path& bad : {dir / "missing.bin", dir.path()}) {
    const std::string what = lextest::ThrownMessage<FileError>([&] { readFile(bad); });
    EXPECT_NE(what.find(bad.string()), std::string::npos) << bad << ": " << what;
  }
  // The first append creates the missing parent folders and the file.
  appendToFile(dir / "docs" / "sub" / "5", std::string("\x01\x00\x00\x00", 4));
  appendToFile(dir / "docs" / "sub" / "5", std::string("\x02\x00\x00\x00", 4));
  EXPECT_EQ(readFile(dir / "docs" / "sub" / "5"), std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8));
  writeText(dir / "plain", "x");
  // A parent that is a plain file cannot become a folder, so the append throws.
  EXPECT_THROW(appendToFile(dir / "plain" / "below" / "f", "x"), FileError);
}

TEST(FsUtil, WriteFileAtomic) {
  TempDir dir;
  const fs::path file = dir / "vltdlex.cdm";
  writeFileAtomic(file, "first");
  EXPECT_EQ(readText(file), "first");
  ::chmod(file.c_str(), 0640);
  // A larger replacement checks that the whole new content arrives, not just the first write's
  // size.
  writeFileAtomic(file, std::string(300000, 'z'));
  EXPECT_EQ(readText(file), std::string(300000, 'z'));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replacement keeps the old file's permissions
  // Empty content leaves an empty file, not a missing one.
  writeFileAtomic(file, "");
  EXPECT_EQ(readText(file), "");
  // Only the target remains, so no temporary file outlived the three writes.
  EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"vltdlex.cdm"});

  // Failures leave the old state and no temporary file behind.
  fs::create_directory(dir / "taken");
  writeText(dir / "taken" / "inside", "x");
  // The target is a non-empty folder; the error names it, and the next line checks that the folder
  // and the other file are untouched.
  const std::string taken = lextest::ThrownMessage<FileError>([&] { writeFileAtomic(dir / "taken", "data"); });
  EXPECT_NE(taken.find("taken"), std::string::npos) << taken;
  EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"taken", "vltdlex.cdm"}));
  // Unlike appendToFile, the atomic write does not create a missing parent folder.
  EXPECT_THROW(writeFileAtomic(dir / "missing" / "f", "x"), FileError);
  EXPECT_THROW(writeFileAtomic(dir / "vltdlex.cdm" / "f", "x"), FileError);
}

TEST(FsUtil, RemoveFile) {
  TempDir dir;
  writeText(dir / "f", "x");
  // The result is true only when a file was actually removed.
  EXPECT_TRUE(removeFile(dir / "f"));
  EXPECT_FALSE(fs::exists(dir / "f"));
  EXPECT_FALSE(removeFile(dir / "f"));
  // False is returned for a folder, and the folder stays.
  EXPECT_FALSE(removeFile(dir.path()));  // folders are not files
  EXPECT_TRUE(fs::exists(dir.path()));
}

TEST(FsUtil, PlainFileNamesAndPathBytes) {
  const std::pair<std::string, bool> names[] = {
      {"DOC001.CDA", true},
      {cp("Налоги.dat"), true},
      {".hidden", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
  };
  // A plain name is one non-empty segment, not "." or "..", with no slash, backslash or NUL; a
  // leading dot is allowed.
  for (const auto& [name, ok] : names) EXPECT_EQ(isPlainFileName(name), ok) << name;

  EXPECT_EQ(pathFromCp1251(cp("Темы")).native(), "Темы");
  EXPECT_EQ(pathToCp1251(fs::path("Темы") / "Налоги.dat"), cp("Темы/Налоги.dat"));
  // ё, Ё and № survive the trip to a UTF-8 path and back.
  EXPECT_EQ(pathToCp1251(pathFromCp1251(cp("ёЁ №5"))), cp("ёЁ №5"));
}

// The host program folder is where the running program lies, not the working folder.
TEST(FsUtil, ProgramFileIsTheRunningProgram) {
  const fs::path self = lex::programFile();
  EXPECT_EQ(self.filename(), "test_platform");
  // The program path is compared with the Linux /proc/self/exe link.
  EXPECT_TRUE(fs::equivalent(self, "/proc/self/exe"));
  EXPECT_EQ(lex::programFolder(), self.parent_path());
}
