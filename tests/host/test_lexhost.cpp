// The stand-in host: its window with the mirrored menu, its services against the real module
// library, and its command line.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "fakehost.h"
#include "maintenance/core/version.h"
#include "platform/cp1251.h"
#include "platform/inifile.h"
#include "platform/registry.h"
#include "support/dbfixture.h"
#include "support/testutil.h"
#include "tools/lexhost/hostcore.h"
#include "tools/lexhost/hostwindow.h"
#include "settings/core/registrylayout.h"

namespace {

namespace fs = std::filesystem;
using lex::com::ComPtr;

const std::string kLibrary = std::string(LEX_BINARY_DIR) + "/bin/libvltdlex.so";
const std::string kFakeLibrary = std::string(LEX_BINARY_DIR) + "/tests/host/libvltdlex_fakemain.so";
const std::string kLexhost = std::string(LEX_BINARY_DIR) + "/bin/lexhost";

void ensureApplication() {
  if (QApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "test_host";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives for the rest of the test program
}

class LexhostTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureApplication(); }
  lextest::TempDir dir;
  hosttest::ScopedRegistry registry{dir.path()};
};

TEST_F(LexhostTest, TheWindowCarriesTheMirroredMenuAndTheModuleIsReleased) {
  lexhost::ModuleHost host(kLibrary, dir / "lexhost.ini");
  {
    lexhost::HostWindow window(host);
    window.Attach();
    host.Start();
    window.RebuildMenu();
    QCoreApplication::processEvents();  // menu changes are applied once the module is done

    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("Сервис"));
    ASSERT_NE(menus[0]->menu(), nullptr);
    const QList<QAction*> items = menus[0]->menu()->actions();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Лексория"));
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_TRUE(items[0]->shortcut().isEmpty());

    // The host's sequence: the module subscribed to SERVERSTARTED, registered its information
    // and reported its version (no database known here).
    ASSERT_EQ(host.Server().events.size(), 1u);
    EXPECT_EQ(host.Server().events[0].name, "SERVERSTARTED");
    ASSERT_EQ(host.Server().modules.size(), 1u);
    EXPECT_EQ(host.Server().modules[0].first, "DLEX");
    EXPECT_EQ(host.StatusText(), "Лексория: ");

    // The automatic-update setting goes to the host's settings file.
    const auto update = host.Server().modules[0].second.query<IVeltModuleUpdate>();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->GetAutoUpdate(), 0);  // not installed: "Нет" by default
    EXPECT_EQ(update->SetAutoUpdate(1), S_OK);
    EXPECT_EQ(lex::IniFile(dir / "lexhost.ini").readString("Настройки\\Обновление\\Обновлять", "DLEX"), "Да");
    EXPECT_EQ(update->GetAutoUpdate(), 1);
  }
  EXPECT_TRUE(host.Shutdown());
  EXPECT_FALSE(host.Started());
}

TEST_F(LexhostTest, AHostThatHoldsOnKeepsTheLibraryLoaded) {
  lexhost::ModuleHost host(kLibrary, dir / "lexhost.ini");
  host.Start();
  ComPtr<IVeltModuleInfo> kept = host.Server().modules.at(0).second;
  EXPECT_FALSE(host.Shutdown());  // the library still has a live object
  EXPECT_TRUE(host.Started());
  kept.reset();
  EXPECT_TRUE(host.Shutdown());
}

TEST_F(LexhostTest, AMissingLibraryIsReported) {
  lexhost::ModuleHost host(dir / "libnothing.so", dir / "lexhost.ini");
  EXPECT_THROW(host.Start(), lexhost::HostError);
  EXPECT_FALSE(host.Started());
}

TEST(LexhostKeys, ShortCutsBecomeKeySequences) {
  EXPECT_EQ(lexhost::ShortCutToKeySequence(0x4000 | 'F'), QKeySequence(QStringLiteral("Ctrl+F")));
  EXPECT_EQ(lexhost::ShortCutToKeySequence(0x2000 | 0x8000 | 0x71), QKeySequence(QStringLiteral("Shift+Alt+F2")));
  EXPECT_EQ(lexhost::ShortCutToKeySequence(0x2E), QKeySequence(QStringLiteral("Del")));
  EXPECT_TRUE(lexhost::ShortCutToKeySequence(0).isEmpty());
  EXPECT_TRUE(lexhost::ShortCutToKeySequence(0xFF).isEmpty());
}

using ProgramRun = lextest::CommandResult;

// The widget trees that LEX_SHOTS wrote for windows of that name, one after the other.
std::string shotTrees(const fs::path& folder, const std::string& name) {
  std::string all;
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().filename().string().ends_with("-" + name + ".json")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) all += lextest::readText(file);
  return all;
}

// Runs lexhost with the given arguments in a clean offscreen environment; stdout captured.
ProgramRun lexhost(const std::string& env, const std::string& args) {
  return lextest::runCommand("env QT_QPA_PLATFORM=offscreen " + env + " '" + kLexhost + "' " + args);
}

TEST_F(LexhostTest, CommandLine) {
  const std::string env = "VLTDLEX_REGISTRY='" + (dir / "r.ini").string() + "' LEXHOST_CONFIG='" +
                          (dir / "h.ini").string() +
                          "' VLTDLEX_FAKE_DOCS='7-FZ=1:7-FZ от  01.02.2003 Утратил силу|Второй;12=3'";
  const std::string fake = "--library '" + kFakeLibrary + "' ";
  const ProgramRun notInForce = lexhost(env, fake + "check 7-FZ 01.02.2003");
  EXPECT_EQ(notInForce.status, 0);
  EXPECT_EQ(notInForce.out, "S_FALSE\n7-FZ от  01.02.2003 Утратил силу\nВторой\n");
  EXPECT_EQ(lexhost(env, fake + "check 12 01.02.2003").out, "S_OK\n");
  EXPECT_EQ(lexhost(env, fake + "check 13 1.2.2003").out, "E_FAIL\n");
  EXPECT_EQ(lexhost(env, fake + "show 12 01.02.2003 текст").status, 0);
  EXPECT_EQ(lexhost(env, fake + "search").status, 0);
  // The library as built with no database anywhere: the module asks for a folder (the box is
  // answered, the settings cancelled), stays closed and the host is answered all the same.
  const std::string shots = " LEX_SHOTS='" + (dir / "shots").string() + "'";
  EXPECT_EQ(lexhost(env + shots, "check 12 01.02.2003").out, "E_FAIL\n");
  EXPECT_EQ(lexhost(env + shots, "search").status, 0);
  EXPECT_NE(shotTrees(dir / "shots", "fmConfig").find("DE1"), std::string::npos);
  // Usage and load errors.
  EXPECT_EQ(lexhost(env, "check 12").status, 2);
  EXPECT_EQ(lexhost(env, "check 12 01.01.2000 13").status, 2);
  EXPECT_EQ(lexhost(env, "check 12 31.02.2003").status, 2);
  EXPECT_EQ(lexhost(env, "frobnicate").status, 2);
  EXPECT_EQ(lexhost(env, "--frobnicate").status, 2);
  // Help: stdout, status 0, no display and no library needed.
  for (const std::string args : {"--help", "--library /nonexistent.so --help"}) {
    const ProgramRun help = lextest::runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + kLexhost +
                                                "' " + args);
    EXPECT_EQ(help.status, 0) << args;
    EXPECT_EQ(help.out.rfind("usage: lexhost [--library FILE] ", 0), 0u) << help.out;
  }
  EXPECT_EQ(lexhost(env, "--library /nonexistent.so check 1 01.01.2000").status, 1);
}

// The real module library in a host program of its own folder (a copy of lexhost), with a
// database named by the registry: requests end to end, the start-up check and the wizard.
class ModuleRequests : public LexhostTest {
 protected:
  void SetUp() override {
    LexhostTest::SetUp();
    fs::create_directories(host);
    fs::copy_file(kLexhost, host / "lexhost");
    using lextest::Doc;
    fs::create_directories(db);
    lextest::writeArchive(db / "DOC001.CDA",
                          {Doc{.id = 1, .title = "Единственный", .date = "01.02.2003", .orderNum = "1-FZ",
                               .body = {"Первая.", "Вторая.", "Третья.", "Здесь таможенная пошлина."}},
                           Doc{.id = 2, .title = "Утратил силу", .date = "01.02.2003", .orderNum = "7-FZ",
                               .status = "1"},
                           Doc{.id = 3, .title = "Действует", .date = "01.02.2003", .orderNum = "7-FZ"},
                           Doc{.id = 4, .title = "Двенадцатый", .date = "05.06.2004", .orderNum = "12"},
                           // An empty authority line adds an authority without a name: the
                           // host's requests, which give no authority, must not meet it.
                           Doc{.id = 5, .title = "Без органа", .date = "05.06.2004", .owner = "", .orderNum = "55"}});
    lex::Registry registry;
    registry.openKey(lex::settings::ModuleKey(), true);
    registry.writeString("DATABASE_PATH", db.string());
  }

  ProgramRun run(const std::string& args, const std::string& steps = {}) {
    return lextest::runCommand("env QT_QPA_PLATFORM=offscreen VLTDLEX_REGISTRY='" + (dir / "registry.ini").string() +
                               "' LEXHOST_CONFIG='" + (dir / "h.ini").string() + "' VLTDLEX_SESSION='" +
                               (dir / "session").string() + "' LEX_SHOTS='" + shots.string() + "' LEX_SHOTS_RUN='" +
                               steps + "' '" + (host / "lexhost").string() + "' --library '" + kLibrary + "' " +
                               args,
                               dir / "stderr.txt");
  }

  const fs::path host = dir / "host";
  const fs::path db = dir / "db";
  const fs::path shots = dir / "shots";
};

TEST_F(ModuleRequests, CheckShowAndSearch) {
  EXPECT_EQ(run("check 7-FZ 01.02.2003").out, "S_FALSE\n7-FZ от  01.02.2003 Утратил силу\n");
  EXPECT_EQ(run("check 12 05.06.2004").out, "S_OK\n");
  EXPECT_EQ(run("check 99 05.06.2004").out, "E_FAIL\n");
  // Several pairs: one answer after the other, from one start of the module.
  EXPECT_EQ(run("check 7-FZ 01.02.2003 99 05.06.2004 12 05.06.2004").out,
            "S_FALSE\n7-FZ от  01.02.2003 Утратил силу\nE_FAIL\nS_OK\n");
  // Every check showed the start-up window and made the update folder beside the host.
  EXPECT_NE(shotTrees(shots, "fmDBProgress").find("Проверка базы данных"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(host / "UPDATE"));

  // One match: the document itself; two: the results; none: the box.
  EXPECT_EQ(run("show 1-FZ 01.02.2003 пошлина", "wait:300;shot").status, 0);
  EXPECT_NE(shotTrees(shots, "fmMain").find("№ 1-FZ от 01.02.2003"), std::string::npos);
  fs::remove_all(shots);
  EXPECT_EQ(run("show 7-FZ 01.02.2003", "wait:300;shot").status, 0);
  EXPECT_NE(shotTrees(shots, "fmMain").find("Результаты поиска"), std::string::npos);
  fs::remove_all(shots);
  // The module's boxes become lines on stderr under the offscreen platform.
  const ProgramRun none = run("show 99 01.02.2003");
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.err.find("vltdlex: Документ не найден в базе данных Лексории!"), std::string::npos);
  EXPECT_EQ(run("search").status, 0);
  EXPECT_NE(shotTrees(shots, "fmAdvSearch"), "");
}

// A delivered update script that is no ZIP archive: the module sets it aside, says so once,
// and opens the database as it stands, so the host's check answers for existing documents -
// at this start and every later one.
TEST_F(ModuleRequests, AnUnreadableUpdateScriptLeavesTheCheckAnswering) {
  lextest::writeText(db / "UPD001.CDS", "this is not a zip\r\n");
  const ProgramRun first = run("check 12 05.06.2004");
  EXPECT_EQ(first.out, "S_OK\n");
  EXPECT_NE(first.err.find("vltdlex: Скрипт обновления UPD001.CDS не выполнен:"), std::string::npos) << first.err;
  EXPECT_NE(first.err.find((db / "rejected").string()), std::string::npos) << first.err;
  EXPECT_TRUE(fs::exists(db / "rejected" / "UPD001.CDS"));
  const ProgramRun second = run("check 7-FZ 01.02.2003");
  EXPECT_EQ(second.out, "S_FALSE\n7-FZ от  01.02.2003 Утратил силу\n");
  EXPECT_EQ(second.err.find("UPD001.CDS"), std::string::npos) << second.err;
}

TEST_F(ModuleRequests, ANewerDatabaseStopsTheStartUp) {
  lextest::writeText(db / "vltdlex.ver", "\r\n99.0.0.0\r\n");
  const ProgramRun newer = run("check 12 05.06.2004");
  EXPECT_EQ(newer.out, "E_FAIL\n");
  EXPECT_NE(newer.err.find("более новой версией модуля"), std::string::npos);
  EXPECT_EQ(shotTrees(shots, "fmDBProgress"), "");
  EXPECT_EQ(lextest::readText(db / "vltdlex.ver"), "\r\n99.0.0.0\r\n");  // left alone
}

TEST_F(ModuleRequests, AWaitingPackageStartsTheWizardWithItsFolder) {
  lextest::writeText(host / "dlexupw", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/argv.tmp\"\n"
                                       "mv \"$(dirname \"$0\")/argv.tmp\" \"$(dirname \"$0\")/argv.txt\"\n");
  fs::permissions(host / "dlexupw", fs::perms::owner_all);
  fs::create_directories(host / "UPDATE");
  lextest::writeText(host / "UPDATE" / "dlup0001.exe", "package");
  // The module stays closed: the check answers "not found".
  const ProgramRun handedOver = run("check 12 05.06.2004");
  EXPECT_EQ(handedOver.out, "E_FAIL\n");
  EXPECT_EQ(handedOver.status, 0);
  for (int i = 0; i < 250 && !fs::exists(host / "argv.txt"); ++i) usleep(20000);
  EXPECT_EQ(lextest::readText(host / "argv.txt"), "1\n" + (host / "UPDATE" / "").string() + "\n");
}

// The update wizard's use of the library: load it, INIT_DATABASE with an empty folder (the
// whole start-up runs on the registry's folder, its check window included), unload it at once
// - and the process goes on. The second round names the folder, a text longer than fits in a
// string object itself: the unload clears it before the library's objects go.
TEST_F(ModuleRequests, InitDatabaseThenUnloadLeavesNothingBehind) {
  ::setenv("VLTDLEX_SESSION", (dir / "session").c_str(), 1);
  for (int round = 0; round < 2; ++round) {
    void* library = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto init = reinterpret_cast<INIT_DATABASEProc>(dlsym(library, "INIT_DATABASE"));
    ASSERT_NE(init, nullptr);
    init(0, round == 0 ? "" : db.c_str());
    EXPECT_EQ(dlclose(library), 0);
    // Whatever the library left queued would run now, after its code is gone.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // The start-up ran: the check merged nothing but stamped the version file.
  EXPECT_TRUE(fs::exists(db / "vltdlex.ver"));
  EXPECT_TRUE(fs::exists(db / "DOC001.cdh"));
  ::unsetenv("VLTDLEX_SESSION");
}

}  // namespace
