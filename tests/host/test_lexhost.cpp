// The stand-in host: its window with the mirrored menu, its services against the real module
// library, and its command line.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "fakehost.h"
#include "platform/inifile.h"
#include "support/testutil.h"
#include "tools/lexhost/hostcore.h"
#include "tools/lexhost/hostwindow.h"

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
  // The library as built runs no requests yet: the module reports it and answers all the same.
  EXPECT_EQ(lexhost(env, "check 12 01.02.2003").out, "S_FALSE\n");
  EXPECT_EQ(lexhost(env, "search").status, 0);
  // Usage and load errors.
  EXPECT_EQ(lexhost(env, "check 12").status, 2);
  EXPECT_EQ(lexhost(env, "check 12 31.02.2003").status, 2);
  EXPECT_EQ(lexhost(env, "frobnicate").status, 2);
  EXPECT_EQ(lexhost(env, "--library /nonexistent.so check 1 01.01.2000").status, 1);
}

}  // namespace
