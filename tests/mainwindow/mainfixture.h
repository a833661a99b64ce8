// The main window over the navigation database (tests/viewer/navfixture.h) and one more
// archive with an outdated edition, shown offscreen, with helpers to find its commands.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "database/reporting.h"
#include "mainwindow/widgets/mainwindow.h"
#include "platform/registry.h"
#include "viewer/navfixture.h"
#include "viewer/widgets/sview.h"
#include "viewerwidget/widgettest.h"

namespace mainwindowtest {

using namespace lex;

constexpr int kOld = 20;  // HTACtive 3: not in force and an outdated edition

inline void writeDatabase(const std::filesystem::path& dir) {
  navtest::writeNavDatabase(dir);
  lextest::writeArchive(dir / "DOC002.CDA", {lextest::Doc{.id = kOld,
                                                          .title = "Старая редакция",
                                                          .date = "03.04.2001",
                                                          .owner = "ФТС России",
                                                          .type = "ПИСЬМО",
                                                          .orderNum = "01-06/123",
                                                          .status = "3",
                                                          .body = {"Прежний текст."}}});
}

// Lets timers and posted events run until `done` holds (at most a second).
template <class F>
bool pumpUntil(F&& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 1000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A registry of this test's own: ctest runs the tests of one program side by side.
    ::setenv("VLTDLEX_REGISTRY", (dir / "registry.ini").c_str(), 1);
    writeDatabase(dir.path());
    makeWindow();
  }
  void TearDown() override {
    window.reset();
    TfmMain::SetSearchRunner(nullptr);
    ui::setModalInterceptor(nullptr);
  }

  void makeWindow() {
    window.reset();
    window = std::make_unique<TfmMain>();
    window->Viewer().Db().DatabasePath = dir.path();
    ASSERT_TRUE(LoadDatabase(window->Viewer().Db()).empty());
    window->show();
    QApplication::processEvents();
  }

  QAction* action(const char* name) const {
    QAction* a = window->findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  bool enabled(const char* name) const {
    QAction* a = action(name);
    return a && a->isEnabled();
  }
  void trigger(const char* name) { action(name)->trigger(); }

  // A search that finds `ids` (dates as given) and shows the results page.
  void installSearch(std::vector<std::pair<int32_t, TDateTime>> found) {
    TfmMain::SetSearchRunner([found](TfmMain& main) {
      MemTable& srt = main.Data().SRT;
      if (!srt.active()) srt.open();
      srt.emptyTable();
      for (const auto& [id, date] : found) srt.appendRecord({Value{id}, Value{date}});
      main.ClearHistory();
      if (!found.empty()) main.ShowPage(kResultsPage);
      return true;
    });
  }

  bool showsPage(int kind) {
    // Also until the page timer has fired: a page already in front is selected again.
    const QTimer* timer = window->findChild<QTimer*>(QStringLiteral("ST"));
    return pumpUntil([&] { return window->CurrentPageKind() == kind && !timer->isActive(); });
  }

  // Opens a document as a followed link does (recorded in the history).
  void follow(int32_t id) {
    ASSERT_TRUE(window->Viewer().OpenDocument(id, true, DocumentModel::TextView()));
    window->ShowPage(kDocumentPage);
    ASSERT_TRUE(showsPage(kDocumentPage));
  }

  int32_t shownDoc() const { return window->Viewer().Model().CurrentDocId(); }

  lextest::TempDir dir;
  std::unique_ptr<TfmMain> window;
};

}  // namespace mainwindowtest
