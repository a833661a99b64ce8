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

#include "support/recordednotices.h"
#include "wizardfixture.h"

namespace {

using namespace lex;
using namespace wizardtest;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Start checks, in-process

// The start checks tell their refusals on a recording channel.
class StartCheckTest : public WizardTest {
 protected:
  struct Recorder : lextest::RecordedNotices {
    std::vector<MsgIcon> icons;
    void Tell(std::string_view text, MsgIcon icon) override {
      icons.push_back(icon);
      RecordedNotices::Tell(text, icon);
    }
  } notices;
  std::vector<std::string>& messages = notices.boxes;
  std::vector<MsgIcon>& icons = notices.icons;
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
    EXPECT_FALSE(wizard::CheckStartParameters(c.args, c.program, notices));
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
  const auto parameters = wizard::CheckStartParameters({(updateDir / "any-name.txt").string()},
                                                       wizardDir / "dlexupw", notices);
  ASSERT_TRUE(parameters);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(parameters->updateFolder, fs::path(updateDir.string() + "/"));
  EXPECT_EQ(parameters->wizardFolder, fs::path(wizardDir.string() + "/"));
  EXPECT_EQ(parameters->packages, (std::vector<wizard::PackageFile>{{"dlup0011.exe", "dlup0011.exe"},
                                                                     {"dlup0012.exe", "DLUP0012.EXE"}}));
  EXPECT_EQ(parameters->packageLimit, std::chrono::seconds(20));
}

// A limit that is not a plain number of seconds is refused before anything runs, by name,
// rather than taken silently as the 30 minutes of an unset variable.
TEST_F(StartCheckTest, PackageTimeLimitIsAPositiveNumberOfSeconds) {
  copyExecutable(LEX_TESTPACKAGE, updateDir / "dlup0013.exe");
  const std::vector<std::string> args{updateDir.string() + "/"};
  for (const char* bad : {"0", "-1", "abc", "3 ", " 3", "1e7", "nan", "inf", "0x10", "1.", ".5", "0.0001",
                          "604801", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    messages.clear();
    setenv("DLEXUPW_PACKAGE_TIMEOUT", bad, 1);
    EXPECT_FALSE(wizard::CheckStartParameters(args, wizardDir / "dlexupw", notices));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Не удается запустить мастер обновлений!\r\nНеверное значение переменной окружения "
                           "DLEXUPW_PACKAGE_TIMEOUT: \"" + std::string(bad) +
                               "\" (нужно число секунд больше 0 и не больше 604800).");
    EXPECT_EQ(icons[0], MsgIcon::Error);
  }
  struct Good {
    const char* text;  // nullptr: unset
    std::chrono::milliseconds limit;
  } good[] = {{"1", std::chrono::seconds(1)},
              {"0.25", std::chrono::milliseconds(250)},
              {"007", std::chrono::seconds(7)},
              {"604800", std::chrono::hours(24 * 7)},
              {"", std::chrono::minutes(30)},
              {nullptr, std::chrono::minutes(30)}};
  for (const Good& g : good) {
    SCOPED_TRACE(g.text ? g.text : "(unset)");
    if (g.text) setenv("DLEXUPW_PACKAGE_TIMEOUT", g.text, 1);
    else unsetenv("DLEXUPW_PACKAGE_TIMEOUT");
    const auto parameters = wizard::CheckStartParameters(args, wizardDir / "dlexupw", notices);
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->packageLimit, g.limit);
  }
}

// Help and an unknown option are answered on the terminal, without a display, before the guard
// against a second wizard; a bad number of arguments stays the message box of the start check.
TEST(WizardProgram, HelpAndUnknownOptionNeedNoDisplay) {
  const std::string program = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '") + LEX_DLEXUPW + "'";
  const lextest::TempDir scratch;
  const lextest::CommandResult help = lextest::runCommand(program + " --help", scratch.path() / "err.txt");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: dlexupw UPDATE_FOLDER/\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("DLEXUPW_PACKAGE_TIMEOUT"), std::string::npos);
  const lextest::CommandResult bad = lextest::runCommand(program + " --bogus", scratch.path() / "err.txt");
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.out.empty());
  EXPECT_NE(bad.err.find("usage: dlexupw UPDATE_FOLDER/"), std::string::npos) << bad.err;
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

    // The hanging package ends the run only by being stopped: its box below says so.
    EXPECT_EQ(runWizard(), 0);

    EXPECT_EQ(shots().boxes, std::vector<std::string>{installError("dlup0013.exe", message)});
    EXPECT_FALSE(fs::exists(root / "module.log"));
    EXPECT_EQ(folderNames(databaseDir), std::vector<std::string>{"DOC001.CDH"});
    EXPECT_EQ(lextest::readText(databaseDir / "DOC001.CDH"), databaseBefore);
    EXPECT_EQ(folderNames(updateDir), (std::vector<std::string>{"dlup0014.act", "dlup0014.exe"}));
  }
}

// Whatever a hanging package started ends with it: a child in its group, and one that left
// group and session and whose parent ended (a daemon), which only a reaper can still find.
TEST_F(WizardTest, HangingPackageIsStoppedWithWhatItStarted) {
  setenv("DLEXUPW_PACKAGE_TIMEOUT", "1", 1);
  for (const char* how : {"child", "detached"}) {
    SCOPED_TRACE(how);
    fs::remove_all(updateDir);
    fs::create_directories(updateDir);
    fs::remove(root / "sleeper.pid");
    makeDatabase("010012");
    setRegistry("INSTALLED_UPDATE", moduleDigits() + "010012");
    addPackage("dlup0013.exe", std::string(how) + " ../../sleeper.pid\nsleep 600\n");
    EXPECT_EQ(runWizard(), 0);
    const std::vector<std::string> pid = lines(root / "sleeper.pid");
    ASSERT_EQ(pid.size(), 1u);
    // Once its last parent has reaped it, it is gone; a zombie is dead already.
    const fs::path proc = fs::path("/proc") / pid[0];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto alive = [&] {
      std::ifstream stat(proc / "stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    };
    while (alive() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(alive());
    if (alive()) ::kill(std::stoi(pid[0]), SIGKILL);
  }
}

// Names from the update folder are names of that folder: one holding a backslash is refused
// with a message and neither run nor followed out of the folder.
TEST_F(WizardTest, APackageNameWithAFolderSeparatorIsRefused) {
  makeDatabase("010012");
  setRegistry("INSTALLED_UPDATE", moduleDigits() + "010012");
  // Read as a path, the name leads through "dlup" to the wizard's folder.
  fs::create_directories(updateDir / "dlup");
  copyExecutable(LEX_TESTPACKAGE, wizardDir / "EVIL.exe");
  lextest::writeText(wizardDir / "EVIL.act", "exit 0\n");
  addPackage("dlup\\..\\..\\EVIL.exe", "exit 0\n");
  writeHeader(updateDir / "dlup0013.cdh", "010013");
  addPackage("dlup0013.exe", "registry " + moduleDigits() + "010013\ncopy dlup0013.cdh DOC002.CDH\n");

  EXPECT_EQ(runWizard(), 0);

  EXPECT_EQ(shots().boxes, std::vector<std::string>{"Пакет обновления \"dlup\\..\\..\\EVIL.exe\" пропущен: имя файла "
                                                    "не может содержать символы '/' и '\\'."});
  EXPECT_EQ(lines(root / "packages.log"),
            std::vector<std::string>{"dlup0013.exe SILENT_MODE cwd=" + updateDir.string()});
  EXPECT_TRUE(fs::exists(wizardDir / "EVIL.exe"));
  EXPECT_EQ(folderNames(updateDir), (std::vector<std::string>{"dlup", "dlup0013.act", "dlup0013.cdh", "dlup0013.exe",
                                                              "dlup\\..\\..\\EVIL.act", "dlup\\..\\..\\EVIL.exe"}));
}

// A package's base name is a name: its files are found by it literally, never as a pattern.
TEST_F(WizardTest, PackageFilesAreMatchedLiterally) {
  struct Case {
    const char* what;
    std::string installed;  // INSTALLED_UPDATE before
    std::string header;     // the database's update number before
    std::vector<std::pair<std::string, std::string>> packages;  // name, actions
    std::vector<std::string> left;
  } cases[] = {
      // dlup1005 is installed; dlup100? fails and goes, and only it.
      {"failed dlup100?.exe", moduleDigits() + "001004", "001004",
       {{"dlup1005.exe", "registry " + moduleDigits() + "001005\ncopy dlup1005.cdh DOC002.CDH\n"},
        {"dlup100?.exe", "exit 0\n"}},
       {"dlup0013.cdh", "dlup1005.act", "dlup1005.cdh", "dlup1005.exe", "dlupnotes.txt"}},
      // dlup*.exe counts as installed and is removed after the run, and only it.
      {"installed dlup*.exe", moduleDigits() + "010012", "010012",
       {{"dlup*.exe", "exit 0\n"},
        {"dlup0013.exe", "registry " + moduleDigits() + "010013\ncopy dlup0013.cdh DOC002.CDH\n"}},
       {"dlup0013.act", "dlup0013.cdh", "dlup0013.exe", "dlup1005.cdh", "dlupnotes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(updateDir);
    fs::create_directories(updateDir);
    fs::remove_all(databaseDir);
    fs::create_directories(databaseDir);
    makeDatabase(c.header);
    setRegistry("INSTALLED_UPDATE", c.installed);
    writeHeader(updateDir / "dlup1005.cdh", "001005");
    writeHeader(updateDir / "dlup0013.cdh", "010013");
    lextest::writeText(updateDir / "dlupnotes.txt", "notes");
    for (const auto& [name, actions] : c.packages) addPackage(name, actions);

    EXPECT_EQ(runWizard(), 0);

    EXPECT_EQ(folderNames(updateDir), c.left);
  }
}

// Names are bytes: a failed package whose name the core's code page cannot hold goes with its
// files like any other.
TEST_F(WizardTest, AFailedPackageWithANonAsciiNameIsDeleted) {
  for (const std::string& base : {std::string("dlupé013"), std::string("dlup\xff" "013"), std::string("dlupЖ013")}) {
    SCOPED_TRACE(base);
    fs::remove_all(updateDir);
    fs::create_directories(updateDir);
    fs::remove(root / "packages.log");
    makeDatabase("010012");
    setRegistry("INSTALLED_UPDATE", moduleDigits() + "010012");
    addPackage(base + ".exe", "exit 0\n");
    lextest::writeText(updateDir / (base + ".txt"), "companion");
    lextest::writeText(updateDir / "dlupnotes.txt", "notes");

    EXPECT_EQ(runWizard(), 0);

    EXPECT_EQ(lines(root / "packages.log").size(), 1u);
    EXPECT_EQ(folderNames(updateDir), std::vector<std::string>{"dlupnotes.txt"});
  }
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
