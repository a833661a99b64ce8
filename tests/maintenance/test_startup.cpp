// The start-up check's pieces without windows: the update folder, the package search and the
// launch of the update wizard.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "maintenance/core/startup.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using namespace lex;

TEST(Startup, UpdateFolderIsCreatedOneLevelDeep) {
  lextest::TempDir host;
  const fs::path folder = GetUpdateFolder(host.path());
  EXPECT_EQ(folder, host.path() / "UPDATE/");
  EXPECT_TRUE(fs::is_directory(host / "UPDATE"));
  EXPECT_EQ(GetUpdateFolder(host.path()), folder);  // exists already: nothing changes
  GetUpdateFolder(host / "gone");
  EXPECT_FALSE(fs::exists(host / "gone"));
}

TEST(Startup, PackagesAreDlupWithExactlyFourCharacters) {
  const struct {
    const char* name;
    bool package;
  } cases[] = {{"dlup0001.exe", true}, {"DLUP0042.EXE", true}, {"dlupabcd.exe", true}, {"dlup001.exe", false},
               {"dlup00001.exe", false}, {"dlup0001.exe.part", false}, {"xdlup0001.exe", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lextest::TempDir dir;
    lextest::writeText(dir / c.name, "package");
    EXPECT_EQ(HasPendingUpdatePackages(dir.path(), ""), c.package);  // no code: every package
  }
  lextest::TempDir dir;
  fs::create_directory(dir / "dlup0001.exe");  // a folder is no package
  EXPECT_FALSE(HasPendingUpdatePackages(dir.path(), ""));
  EXPECT_FALSE(HasPendingUpdatePackages(dir / "missing", ""));
}

// The last package the wizard installed stays in the folder: only a newer one is pending.
TEST(Startup, OnlyPackagesTheInstalledCodeDoesNotCoverArePending) {
  lextest::TempDir dir;
  EXPECT_FALSE(HasPendingUpdatePackages(dir.path(), "001000001002"));
  lextest::writeText(dir / "dlup1002.exe", "package");
  lextest::writeText(dir / "DLUP1001.EXE", "package");
  EXPECT_FALSE(HasPendingUpdatePackages(dir.path(), "001000001002"));  // both installed
  EXPECT_TRUE(HasPendingUpdatePackages(dir.path(), "001000001001"));   // 1002 is not yet
  EXPECT_TRUE(HasPendingUpdatePackages(dir.path(), "00100000100"));    // 11 characters: the wizard says so
  EXPECT_TRUE(HasPendingUpdatePackages(dir.path(), ""));
  lextest::writeText(dir / "dlup1003.exe", "package");
  EXPECT_TRUE(HasPendingUpdatePackages(dir.path(), "001000001002"));
}

// The processes this test process has started and not reaped yet (zombies included).
std::string children() {
  std::string all;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) all += lextest::readText(task.path() / "children");
  return all;
}

TEST(Startup, WizardGetsTheUpdateFolderAsItsOnlyArgument) {
  lextest::TempDir host;
  const fs::path updateFolder = GetUpdateFolder(host.path());
  // A stand-in wizard that records its arguments and working folder into a pipe: reading it
  // waits until the wizard has written and closed it, however long its start takes.
  lextest::writeText(host / "dlexupw",
                     "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; pwd -P; } > \"$0.log\"\n");
  fs::permissions(host / "dlexupw", fs::perms::owner_all);
  ASSERT_EQ(::mkfifo((host / "dlexupw.log").c_str(), 0600), 0);
  ASSERT_TRUE(LaunchUpdateWizard(host.path(), host / "UPDATE"));
  EXPECT_EQ(children(), "");  // handed to the system at once: nothing here waits for it
  EXPECT_EQ(lextest::readText(host / "dlexupw.log"),
            "1\n" + updateFolder.string() + "\n" + fs::canonical(host.path()).string() + "\n");

  lextest::TempDir empty;
  EXPECT_FALSE(LaunchUpdateWizard(empty.path(), empty / "UPDATE"));
}

}  // namespace
