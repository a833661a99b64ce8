// The wizard window in-process: the refusal to close while a package runs, and a list with
// nothing checked.
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/widgets/messagebox.h"
#include "wizard/widgets/wizardwindow.h"
#include "wizardfixture.h"

namespace {

using namespace lex;
using namespace wizardtest;

// Lets the event loop run until `done` or five seconds have passed.
bool waitFor(const std::function<bool()>& done) {
  // Polls in 20 ms slices of the event loop, so timers and posted events of the window keep
  // running while the test waits.
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more after the loop, so a condition that came true in the last slice still counts.
  return done();
}

class WindowTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    // Every box is recorded as UTF-8 and answered with Ok, so no modal box stops the event loop;
    // TearDown removes the interceptor before the base fixture ends.
    ui::setBoxInterceptor([this](std::string_view text, MsgIcon, MsgButtons) {
      boxes.push_back(cp1251ToUtf8(text));
      return MsgResult::Ok;
    });
    // The database and INSTALLED_UPDATE both stand at 010012, the state the packages added by each
    // test start from.
    makeDatabase("010012");
    setRegistry("INSTALLED_UPDATE", moduleDigits() + "010012");
  }
  void TearDown() override {
    ui::setBoxInterceptor(nullptr);
    WizardTest::TearDown();
  }
  wizard::StartParameters parameters() {
    // A failed check is reported by EXPECT_TRUE, and default parameters are returned instead of
    // reading an empty optional.
    auto checked = wizard::CheckStartParameters({updateDir.string() + "/"}, wizardDir / "dlexupw", notices);
    EXPECT_TRUE(checked);
    return checked ? *checked : wizard::StartParameters{};
  }
  std::vector<std::string> boxes;
  ui::BoxNotices notices;  // the start check's boxes, as the program's are
};

TEST_F(WindowTest, ClosingIsRefusedWhileAPackageRuns) {
  addPackage("dlup0013.exe", "sleep 1\n");
  wizard::WizardWindow window(parameters());
  bool busy = false, openAfterClose = false;
  // At 400 ms the package's one-second sleep is still running, so busy() should hold and close()
  // should leave the window shown.
  QTimer::singleShot(400, &window, [&] {
    busy = window.busy();
    window.close();
    openAfterClose = window.isVisible();
  });
  window.show();
  EXPECT_TRUE(waitFor([&] { return !window.isVisible(); }));
  EXPECT_TRUE(busy);
  EXPECT_TRUE(openAfterClose);
  // The run went on to its end: the package recorded nothing and went without a word.
  EXPECT_EQ(lines(root / "packages.log").size(), 1u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(folderNames(updateDir).empty());
}

TEST_F(WindowTest, NothingCheckedWarnsAndLeavesTheWindowToEsc) {
  addPackage("dlup0013.exe", "exit 0\n");
  wizard::WizardWindow window(parameters());
  auto* list = window.findChild<QListWidget*>(QStringLiteral("lbUpdates"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 1);
  // Unchecked before show(), so the run starts with an empty selection.
  list->item(0)->setCheckState(Qt::Unchecked);
  window.show();
  ASSERT_TRUE(waitFor([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes, std::vector<std::string>{"В списке нет обновлений!"});
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.findChild<QPushButton*>(QStringLiteral("bbCancel"))->isVisible());
  EXPECT_FALSE(window.findChild<QPushButton*>(QStringLiteral("bbUpdate"))->isEnabled());
  EXPECT_FALSE(fs::exists(root / "packages.log"));

  // The key click is sent only after the window is active, so Escape reaches it.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(waitFor([&] { return !window.isVisible(); }));
  // Nothing was installed, so the package and its action file stay in the folder.
  EXPECT_EQ(folderNames(updateDir), (std::vector<std::string>{"dlup0013.act", "dlup0013.exe"}));
}

}  // namespace
