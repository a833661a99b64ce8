// The update wizard: its start checks and library reload in-process, and the program end to
// end with test packages (wizardfixture.h).
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "wizardfixture.h"

namespace {

using namespace lex;
using namespace wizardtest;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Start checks, in-process

class StartCheckTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    previous_ = setMessageHandler([this](std::string_view text, MsgIcon icon, MsgButtons) {
      messages.push_back(cp1251ToUtf8(text));
      icons.push_back(icon);
      return MsgResult::Ok;
    });
  }
  void TearDown() override {
    setMessageHandler(previous_);
    WizardTest::TearDown();
  }
  std::vector<std::string> messages;
  std::vector<MsgIcon> icons;

 private:
  MessageHandler previous_;
};

TEST_F(StartCheckTest, RefusalsShowTheirBoxes) {
  const fs::path program = wizardDir / "dlexupw";
  const std::string update = updateDir.string() + "/";
  const std::string wrongCount =
      "Не удается запустить мастер обновлений!\r\nПрограмма запущена с некорректными параметрами.";
  lextest::TempDir emptyUpdate;
  lextest::TempDir noLibrary;
  copyExecutable(LEX_TESTPACKAGE, updateDir / "dlup0013.exe");
  struct Case {
    std::vector<std::string> args;
    fs::path program;
    std::string message;
    MsgIcon icon;
  } cases[] = {
      {{}, program, wrongCount, MsgIcon::Error},
      {{update, update}, program, wrongCount, MsgIcon::Error},
      // The form the module's own launch once had: the host program and a window handle.
      {{(wizardDir / "lexhost").string(), "94371"}, program, wrongCount, MsgIcon::Error},
      {{(root / "missing" / "x").string()}, program,
       "Не удается запустить мастер обновлений с указанными параметрами!", MsgIcon::Error},
      {{"UPDATE"}, program, "Не удается запустить мастер обновлений с указанными параметрами!", MsgIcon::Error},
      {{emptyUpdate.path().string() + "/"}, program, "Обновления не обнаружены!", MsgIcon::Warning},
      {{update}, noLibrary / "dlexupw", "Не удается запустить мастер обновлений - не найден модуль 'Лексория'!",
       MsgIcon::Error},
  };
  for (const Case& c : cases) {
    messages.clear();
    icons.clear();
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    EXPECT_FALSE(wizard::CheckStartParameters(c.args, c.program));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.message);
    EXPECT_EQ(icons[0], c.icon);
  }
}

TEST_F(StartCheckTest, TakesTheFolderPartAndListsThePackages) {
  copyExecutable(LEX_TESTPACKAGE, updateDir / "DLUP0012.EXE");
  copyExecutable(LEX_TESTPACKAGE, updateDir / "dlup0011.exe");
  lextest::writeText(updateDir / "dlup0011.txt", "companion");
  lextest::writeText(updateDir / "readme.exe", "not a package");
  const auto parameters =
      wizard::CheckStartParameters({(updateDir / "any-name.txt").string()}, wizardDir / "dlexupw");
  ASSERT_TRUE(parameters);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(parameters->updateFolder, fs::path(updateDir.string() + "/"));
  EXPECT_EQ(parameters->wizardFolder, fs::path(wizardDir.string() + "/"));
  EXPECT_EQ(parameters->packages, (std::vector<std::string>{"dlup0011.exe", "dlup0012.exe"}));
}

TEST(WizardCore, PackageNumberIsTheBaseNameAfterDlup) {
  EXPECT_EQ(wizard::PackageNumber("dlup0123.exe"), "0123");
  EXPECT_EQ(wizard::PackageNumber("dlup12.exe"), "12");
  EXPECT_EQ(wizard::PackageNumber("dlup.exe"), "");
  EXPECT_EQ(wizard::PackageNumber("dlup0001.x.exe"), "0001.x");
}

TEST_F(WizardTest, ReloadCallsTheLibraryOfTheWizardFolderAndUnloadsIt) {
  EXPECT_EQ(wizard::ReloadDatabase(wizardDir, 4242), wizard::ReloadResult::Called);
  EXPECT_EQ(wizard::ReloadDatabase(wizardDir, 4242), wizard::ReloadResult::Called);
  // Unloaded in between: the second call met a freshly loaded copy.
  EXPECT_EQ(lines(root / "module.log"),
            (std::vector<std::string>{"INIT_DATABASE window=4242 path=[] wizard=absent call=1",
                                      "INIT_DATABASE window=4242 path=[] wizard=absent call=1"}));

  fs::copy_file(LEX_FAKEMODULE_NOEXPORT, wizardDir / kModuleLibraryName, fs::copy_options::overwrite_existing);
  EXPECT_EQ(wizard::ReloadDatabase(wizardDir, 1), wizard::ReloadResult::NoExport);
  lextest::writeText(wizardDir / kModuleLibraryName, "not a library");
  EXPECT_EQ(wizard::ReloadDatabase(wizardDir, 1), wizard::ReloadResult::NoLibrary);
  EXPECT_EQ(lines(root / "module.log").size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// The program end to end

TEST_F(WizardTest, SkipsInstalledPackagesInstallsTheNewOneAndKeepsOnlyTheLast) {
  makeDatabase("010012");
  setRegistry("INSTALLED_UPDATE", moduleDigits() + "010012");
  addPackage("dlup0011.exe", "exit 0\n");
  lextest::writeText(updateDir / "dlup0011.txt", "a companion file");
  addPackage("DLUP0012.EXE", "exit 0\n");
  // The window is grabbed while the package runs: the wizard keeps its event loop going.
  writeHeader(updateDir / "dlup0013.cdh", "010013");
  addPackage("dlup0013.exe", "sleep 0.6\nregistry " + moduleDigits() + "010013\ncopy dlup0013.cdh DOC002.CDH\n");

  EXPECT_EQ(runWizard(), 0);

  EXPECT_EQ(lines(root / "packages.log"),
            std::vector<std::string>{"dlup0013.exe SILENT_MODE cwd=" + updateDir.string()});
  const std::vector<std::string> module = lines(root / "module.log");
  ASSERT_EQ(module.size(), 1u);
  EXPECT_TRUE(module[0].starts_with("INIT_DATABASE window="));
  EXPECT_FALSE(module[0].starts_with("INIT_DATABASE window=0 "));
  // The module, called back into the wizard's process, must see a wizard at work.
  EXPECT_TRUE(module[0].ends_with(" path=[] wizard=listed call=1")) << module[0];
  EXPECT_EQ(folderNames(updateDir), (std::vector<std::string>{"dlup0013.act", "dlup0013.cdh", "dlup0013.exe"}));

  const Shots seen = shots();
  EXPECT_TRUE(seen.boxes.empty());
  ASSERT_FALSE(seen.window.isEmpty());
  EXPECT_EQ(seen.window.value(QStringLiteral("windowTitle")).toString(), QString::fromUtf8("Мастер  обновлений"));
  const QJsonObject list = findWidget(seen.window, QStringLiteral("lbUpdates"));
  EXPECT_EQ(list.value(QStringLiteral("items")).toArray(),
            (QJsonArray{QStringLiteral("dlup0011.exe"), QStringLiteral("dlup0012.exe"), QStringLiteral("dlup0013.exe")}));
  EXPECT_FALSE(findWidget(seen.window, QStringLiteral("bbCancel")).value(QStringLiteral("visible")).toBool());
  EXPECT_FALSE(findWidget(seen.window, QStringLiteral("bbUpdate")).value(QStringLiteral("enabled")).toBool());
  // The listing goes with the window.
  EXPECT_FALSE(FindTopLevelWindow("TfmMain", cp("Мастер обновлений")));
}

TEST_F(WizardTest, EachPackageIsFollowedByItsOwnReload) {
  makeDatabase("010011");
  setRegistry("INSTALLED_UPDATE", moduleDigits() + "010011");
  writeHeader(updateDir / "dlup0012.cdh", "010012");
  writeHeader(updateDir / "dlup0013.cdh", "010013");
  addPackage("dlup0012.exe", "registry " + moduleDigits() + "010012\ncopy dlup0012.cdh DOC002.CDH\n");
  addPackage("dlup0013.exe", "registry " + moduleDigits() + "010013\ncopy dlup0013.cdh DOC003.CDH\n");

  EXPECT_EQ(runWizard(), 0);

  const std::vector<std::string> packages = lines(root / "packages.log");
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_TRUE(packages[0].starts_with("dlup0012.exe SILENT_MODE"));
  EXPECT_TRUE(packages[1].starts_with("dlup0013.exe SILENT_MODE"));
  const std::vector<std::string> module = lines(root / "module.log");
  ASSERT_EQ(module.size(), 2u);
  for (const std::string& line : module) EXPECT_TRUE(line.ends_with(" wizard=listed call=1")) << line;
  EXPECT_EQ(folderNames(updateDir), (std::vector<std::string>{"dlup0013.act", "dlup0013.cdh", "dlup0013.exe"}));
  EXPECT_TRUE(shots().boxes.empty());
}

// A package that did not record its number, or whose number the database does not show after
// the reload, fails without a word: its files go, the run stops, later packages stay.
TEST_F(WizardTest, UnconfirmedPackagesFailSilently) {
  struct Case {
    const char* what;
    std::string actions;
    size_t reloads;
  } cases[] = {
      {"no number recorded", "exit 0\n", 0},
      {"version differs after the reload", "registry " + moduleDigits() + "010013\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(updateDir);
    fs::create_directories(updateDir);
    fs::remove(root / "module.log");
    fs::remove(root / "packages.log");
    fs::remove_all(root / "shots");
    makeDatabase("010012");
    setRegistry("INSTALLED_UPDATE", moduleDigits() + "010012");
    addPackage("dlup0013.exe", c.actions);
    lextest::writeText(updateDir / "dlup0013.txt", "companion");
    addPackage("dlup0014.exe", "registry " + moduleDigits() + "010014\n");

    EXPECT_EQ(runWizard(), 0);

    EXPECT_EQ(lines(root / "packages.log").size(), 1u);
    EXPECT_EQ(lines(root / "module.log").size(), c.reloads);
    EXPECT_EQ(folderNames(updateDir), (std::vector<std::string>{"dlup0014.act", "dlup0014.exe"}));
    EXPECT_TRUE(shots().boxes.empty());
  }
}

// A package that exits with an error, crashes or hangs is reported; the module is never asked
// to merge anything from it, so the database stays as it was.
TEST_F(WizardTest, FailedPackagesAreReportedAndNotMerged) {
  const std::string record = "registry " + moduleDigits() + "010013\n";
  struct Case {
    const char* what;
    std::string actions;
    std::string message;
  } cases[] = {
      {"exit status", record + "exit 3\n", "Программа обновления завершилась с кодом 3"},
      {"crash", record + "abort\n", "Программа обновления завершилась по сигналу 6 (SIGABRT)"},
      {"hang", record + "sleep 600\n", "Программа обновления не завершилась за 1 с и была остановлена"},
      {"not executable", "", ""},
  };
  setenv("DLEXUPW_PACKAGE_TIMEOUT", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(updateDir);
    fs::create_directories(updateDir);
    fs::remove(root / "module.log");
    fs::remove_all(root / "shots");
    makeDatabase("010012");
    const std::string databaseBefore = lextest::readText(databaseDir / "DOC001.CDH");
    setRegistry("INSTALLED_UPDATE", moduleDigits() + "010012");
    addPackage("dlup0013.exe", c.actions);
    std::string message = c.message;
    if (message.empty()) {
      fs::permissions(updateDir / "dlup0013.exe", fs::perms::all, fs::perm_options::remove);
      fs::permissions(updateDir / "dlup0013.exe", fs::perms::owner_read, fs::perm_options::add);
      message = "Не удается запустить программу обновления: Permission denied";
    }
    addPackage("dlup0014.exe", "exit 0\n");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runWizard(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    EXPECT_EQ(shots().boxes, std::vector<std::string>{installError("dlup0013.exe", message)});
    EXPECT_FALSE(fs::exists(root / "module.log"));
    EXPECT_EQ(folderNames(databaseDir), std::vector<std::string>{"DOC001.CDH"});
    EXPECT_EQ(lextest::readText(databaseDir / "DOC001.CDH"), databaseBefore);
    EXPECT_EQ(folderNames(updateDir), (std::vector<std::string>{"dlup0014.act", "dlup0014.exe"}));
  }
}

TEST_F(WizardTest, HangingPackageIsStoppedWithWhatItStarted) {
  setenv("DLEXUPW_PACKAGE_TIMEOUT", "1", 1);
  makeDatabase("010012");
  setRegistry("INSTALLED_UPDATE", moduleDigits() + "010012");
  addPackage("dlup0013.exe", "child ../sleeper.pid\nsleep 600\n");
  EXPECT_EQ(runWizard(), 0);
  const std::vector<std::string> pid = lines(updateDir.parent_path() / "sleeper.pid");
  ASSERT_EQ(pid.size(), 1u);
  // Killed with its group; once its new parent has reaped it, it is gone.
  const fs::path proc = fs::path("/proc") / pid[0];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto alive = [&] {
    std::ifstream stat(proc / "stat");
    std::string self, name, state;
    return stat >> self >> name >> state && state != "Z";
  };
  while (alive() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(alive());
}

TEST_F(WizardTest, BadInstalledUpdateFailsThePackageWithTheRegistryMessage) {
  for (const std::string& installed : {moduleDigits() + "01001", std::string()}) {
    SCOPED_TRACE("INSTALLED_UPDATE=" + installed);
    fs::remove_all(root / "shots");
    fs::remove_all(updateDir);
    fs::create_directories(updateDir);
    makeDatabase("010012");
    setRegistry("INSTALLED_UPDATE", installed);
    addPackage("dlup0013.exe", "exit 0\n");
    addPackage("dlup0014.exe", "exit 0\n");

    EXPECT_EQ(runWizard(), 0);

    EXPECT_EQ(shots().boxes,
              std::vector<std::string>{installError("dlup0013.exe", "Неправильная версия базы в реестре!")});
    EXPECT_FALSE(fs::exists(root / "packages.log"));
    EXPECT_EQ(folderNames(updateDir), (std::vector<std::string>{"dlup0014.act", "dlup0014.exe"}));
  }
}

TEST_F(WizardTest, TwoArgumentsAreRefused) {
  addPackage("dlup0013.exe", "exit 0\n");
  EXPECT_EQ(runWizard("'" + updateDir.string() + "/' 1234"), 0);
  const Shots seen = shots();
  EXPECT_EQ(seen.boxes, std::vector<std::string>{"Не удается запустить мастер обновлений!\nПрограмма запущена с "
                                                 "некорректными параметрами."});
  EXPECT_TRUE(seen.window.isEmpty());
  EXPECT_FALSE(fs::exists(root / "packages.log"));
}

TEST_F(WizardTest, SecondInstanceEndsSilently) {
  makeDatabase("010012");
  setRegistry("INSTALLED_UPDATE", moduleDigits() + "010012");
  addPackage("dlup0013.exe", "exit 0\n");
  NamedMutex running(wizard::kMutexName);
  ASSERT_TRUE(running.TryAcquire());

  EXPECT_EQ(runWizard(), 0);

  EXPECT_TRUE(folderNames(root / "shots").empty());
  EXPECT_FALSE(fs::exists(root / "packages.log"));
  EXPECT_EQ(folderNames(updateDir), (std::vector<std::string>{"dlup0013.act", "dlup0013.exe"}));
}

}  // namespace
