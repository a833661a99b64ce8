// Speed and memory of the main window on the 20,000-document folder with one 1 MB document,
// each figure next to a peer measured in the same run, on Qt's offscreen platform:
//
//   open            lexview DIR ID --main --png (the main window, the document painted),
//                   against lexview DIR ID --png (the bare viewer), whole commands
//   history step    back and forward through 100 history entries, each step painted, against
//                   opening the same documents in the viewer alone
//   memory          resident memory grown by walking 1,000 documents through the main window
//                   (recorded in its history), against the viewer alone opening them
//
// Usage: bench_mainwindow [DIR] [--runs N]
// DIR (default $TMPDIR/lexbench-main-20000) is generated once and reused by later runs.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchtime.h"
#include "database/reporting.h"
#include "mainwindow/widgets/mainwindow.h"
#include "platform/cp1251.h"
#include "platform/messages.h"
#include "tools/lexgen/fixture.h"
#include "viewer/widgets/sview.h"

namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::seconds;
using bench::timeRuns;

constexpr int32_t kLargeDoc = 99999;  // the 1 MB document (the dictionary keeps five digits), in an archive of its own

fs::path prepare(int argc, char** argv, int& runs) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "lexbench-main-20000";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else dir = argv[i];
  }
  if (!fs::exists(dir / "DOC999.CDA")) {
    std::fprintf(stderr, "generating 20000 documents and a 1 MB one into %s\n", dir.c_str());
    lex::fixture::Options options;
    options.documents = 20000;
    options.archives = 8;
    options.averageBodyBytes = 5000;
    lex::fixture::generateDatabase(dir, options);
    lex::fixture::Document doc;
    doc.id = kLargeDoc;
    doc.title = lex::utf8ToCp1251("Большой документ");
    doc.date = "01.01.2010";
    doc.owner = lex::utf8ToCp1251("ГТК России");
    doc.type = lex::utf8ToCp1251("ПРИКАЗ");
    doc.orderNum = "1";
    std::vector<std::string> body;
    size_t bytes = 0;
    const std::vector<std::string>& corpus = lex::fixture::corpusSentences();
    for (size_t i = 0; bytes < (1u << 20); ++i) {
      body.push_back(corpus[i % corpus.size()]);
      bytes += body.back().size() + 2;
    }
    char entry[32];
    std::snprintf(entry, sizeof entry, "%08d.cdt", kLargeDoc);
    lex::fixture::writeZip(dir / "DOC999.CDA", {{entry, lex::fixture::documentText(doc, body)}});
  }
  return dir;
}

long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Lets the window's page timer fire (a page comes up 10 ms after it is asked for), then paints
// every pending region.
void paintNow(QWidget& w) {
  const QTimer* pageTimer = w.findChild<QTimer*>(QStringLiteral("ST"));
  while (pageTimer && pageTimer->isActive()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QApplication::processEvents();
  QEvent update(QEvent::UpdateRequest);
  QApplication::sendEvent(w.window(), &update);
}

double command(const std::string& line, int runs) {
  return timeRuns(runs, {}, [&] {
    if (std::system(line.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", line.c_str());
  });
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  const fs::path dir = prepare(argc, argv, runs);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const fs::path scratch = fs::temp_directory_path() / "lexbench-main-scratch";
  fs::create_directories(scratch);
  setenv("VLTDLEX_REGISTRY", (scratch / "registry.ini").c_str(), 1);
  lex::setMessageHandler([](std::string_view text, lex::MsgIcon, lex::MsgButtons) {
    std::fprintf(stderr, "message: %s\n", lex::cp1251ToUtf8(text).c_str());
    return lex::MsgResult::Ok;
  });

  // ---- whole commands: the first one loads and indexes the folder once ----
  const std::string lexview = std::string(LEX_BINARY_DIR) + "/tools/lexview '" + dir.string() + "' " +
                              std::to_string(kLargeDoc);
  const std::string png = " --png '" + (scratch / "page.png").string() + "' 2>/dev/null";
  command(lexview + png, 1);
  const double bare = command(lexview + png, runs);
  const double main = command(lexview + " --main" + png, runs);
  std::printf("open 1 MB document, painted      main window %.3f s   bare viewer %.3f s   ratio %.2f\n", main, bare,
              main / bare);

  QApplication app(argc, argv);
  lex::TfmMain window;
  lex::TSView& viewer = window.Viewer();
  viewer.Db().DatabasePath = dir;
  if (!lex::LoadDatabase(viewer.Db()).empty()) return 1;
  window.show();
  std::vector<int32_t> ids;
  for (uint32_t slot : viewer.Db().HT.viewSlots()) {
    ids.push_back(std::get<int32_t>(viewer.Db().HT.recordValues(slot)[0]));
    if (ids.size() == 1000) break;
  }

  // ---- history: 100 entries, then back to the oldest and forward to the newest ----
  for (int i = 0; i < 100; ++i) window.OpenFoundDocument(ids[static_cast<size_t>(i)]);
  paintNow(window);
  std::vector<double> steps;
  const int rowsBeforeSteps = viewer.PaintedRows();
  for (int pass = 0; pass < runs; ++pass) {
    const auto a = Clock::now();
    for (int i = 0; i < 99; ++i) {
      window.TBItem13Click();
      paintNow(window);
    }
    if (viewer.Model().CurrentDocId() != ids[0]) std::fprintf(stderr, "back did not reach the oldest entry\n");
    for (int i = 0; i < 99; ++i) {
      window.TBItem12Click();
      paintNow(window);
    }
    steps.push_back(seconds(a, Clock::now()) / 198);
  }
  const int rowsPerStep = (viewer.PaintedRows() - rowsBeforeSteps) / (198 * runs);
  std::vector<double> opens;
  const int rowsBeforeOpens = viewer.PaintedRows();
  for (int pass = 0; pass < runs; ++pass) {
    const auto a = Clock::now();
    for (int i = 0; i < 198; ++i) {
      viewer.OpenDocument(ids[static_cast<size_t>(i % 100)], false, lex::DocumentModel::TextView());
      paintNow(window);
    }
    opens.push_back(seconds(a, Clock::now()) / 198);
  }
  const int rowsPerOpen = (viewer.PaintedRows() - rowsBeforeOpens) / (198 * runs);
  const double step = bench::median(steps), open = bench::median(opens);
  std::printf("history step, painted            back/forward %.2f ms (%d rows)   open alone %.2f ms (%d rows)   ratio %.2f\n",
              step * 1e3, rowsPerStep, open * 1e3, rowsPerOpen, step / open);

  // ---- memory: 1,000 documents through the window, then through the viewer alone ----
  window.ClearHistory();
  const long before = residentKb();
  for (int32_t id : ids) {
    viewer.OpenDocument(id, true, lex::DocumentModel::TextView());
    paintNow(window);
  }
  const long afterWindow = residentKb();
  for (int32_t id : ids) {
    viewer.OpenDocument(id, false, lex::DocumentModel::TextView());
    paintNow(window);
  }
  const long afterViewer = residentKb();
  std::printf("memory, 1000 documents walked    main window +%.1f MB (%d history entries)   viewer alone +%.1f MB\n",
              (afterWindow - before) / 1024.0, window.History().Count(), (afterViewer - afterWindow) / 1024.0);
  return 0;
}
