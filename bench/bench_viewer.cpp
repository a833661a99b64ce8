// Speed of the viewer widget on a 1 MB document, each figure next to a peer measured in the
// same run, on Qt's offscreen platform:
//
//   open + first screen   OpenDocument and the first paint, against QPlainTextEdit taking
//                         the same display lines and painting its first screen
//   scroll by one row     a Down key at the last row with its paint (rows painted per step),
//                         against a full repaint of the viewer and against QPlainTextEdit
//                         scrolling by one line (the two scrolls measured in turns)
//   find                  FindText over the 1 MB document (with and without case), against
//                         memmem counting the overlapping occurrences of the same text
//
// Usage: bench_viewer [DIR] [--runs N]
// DIR (default $TMPDIR/lexbench-viewer-1mb) is generated once and reused by later runs.
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/benchfolder.h"
#include "bench/benchtime.h"
#include "database/datamodule.h"
#include "database/reporting.h"
#include "platform/cp1251.h"
#include "platform/messages.h"
#include "tools/lexgen/fixture.h"
#include "ui/widgets/messagebox.h"
#include "viewer/widgets/sview.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::seconds;
using bench::timeRuns;

// Paints every pending region of the window now.
void paintNow(QWidget* w) {
  QEvent update(QEvent::UpdateRequest);
  QApplication::sendEvent(w->window(), &update);
}

void key(QWidget* w, int k) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

// Overlapping occurrences of needle in text, the way FindText counts them.
size_t memmemCount(const std::string& text, const std::string& needle) {
  size_t count = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    const void* hit = memmem(p, static_cast<size_t>(end - p), needle.data(), needle.size());
    if (!hit) break;
    ++count;
    p = static_cast<const char*>(hit) + 1;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "lexbench-viewer-1mb";
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else dir = argv[i];
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  lex::setMessageHandler([](std::string_view text, lex::MsgIcon, lex::MsgButtons) {
    std::fprintf(stderr, "message: %s\n", lex::cp1251ToUtf8(text).c_str());
    return lex::MsgResult::Ok;
  });

  bench::prepareLargeDocumentFolder(dir);

  lex::DataModule data;
  lex::TSView view(data);
  view.resize(1000, 700);
  view.Db().DatabasePath = dir;
  lex::LoadDatabase(view.Db());
  int32_t bigId = 0;
  size_t bigSize = 0;
  lex::MemTable& ht = view.Db().HT;
  std::vector<int32_t> ids;
  for (ht.first(); !ht.eof(); ht.next()) ids.push_back(ht.asInteger("HTDocId"));
  for (int32_t id : ids) {
    if (auto row = view.Db().FindDocumentRow(id)) {
      const size_t size = view.Db().ExtractDocumentText(*row).size();
      if (size > bigSize) bigSize = size, bigId = id;
    }
  }
  view.show();
  QApplication::processEvents();

  // Open and paint the first screen.
  const double open = timeRuns(runs, nullptr, [&] {
    view.OpenDocument(bigId, true, lex::DocumentModel::TextView());
    paintNow(&view);
  });
  const size_t lines = view.Model().Lines().size();
  std::string joined;  // the display lines as one text, for the peers
  for (const std::string& l : view.Model().Lines()) joined += l + "\n";
  const QString qtext = lex::ui::toQString(joined);

  QPlainTextEdit peer;
  peer.setReadOnly(true);
  peer.setLineWrapMode(QPlainTextEdit::NoWrap);
  peer.setFont(QFont(view.FontFamily(), 13));
  peer.resize(1000, 700);
  peer.show();
  QApplication::processEvents();
  const double peerOpen = timeRuns(runs, nullptr, [&] {
    peer.setPlainText(qtext);
    paintNow(&peer);
  });

  // Scrolling by one row from the last row of the window, and a full repaint for scale.
  view.setFocus();
  const int rows = view.Model().VisibleRows();
  view.GotoLine(0, {}, false, rows - 1);  // cursor on the last row
  for (int k = 0; k < rows; ++k) key(&view, Qt::Key_Down);
  paintNow(&view);
  const int steps = 200;
  QScrollBar* peerBar = peer.verticalScrollBar();
  peerBar->setValue(0);
  // The viewer's and the peer's steps take turns, run by run, so that both meet the same
  // load of a shared machine.
  std::vector<double> scrollRuns, peerScrollRuns;
  const int paintedBefore = view.PaintedRows();
  for (int r = 0; r < runs; ++r) {
    scrollRuns.push_back(timeRuns(1, nullptr,
                                  [&] {
                                    for (int k = 0; k < steps; ++k) {
                                      key(&view, Qt::Key_Down);
                                      paintNow(&view);
                                    }
                                  }) /
                         steps);
    peerScrollRuns.push_back(timeRuns(1, nullptr,
                                      [&] {
                                        for (int k = 0; k < steps; ++k) {
                                          peerBar->setValue(peerBar->value() + 1);
                                          paintNow(&peer);
                                        }
                                      }) /
                             steps);
  }
  const double scroll = bench::median(scrollRuns), peerScroll = bench::median(peerScrollRuns);
  const double rowsPerStep = static_cast<double>(view.PaintedRows() - paintedBefore) / (steps * runs);
  const double repaint = timeRuns(runs, nullptr,
                                  [&] {
                                    for (int k = 0; k < steps; ++k) {
                                      view.Model().SetHScrollPos(0);  // repaints every row, nothing moves
                                      paintNow(&view);
                                    }
                                  }) /
                         steps;

  // Find over the whole document.
  const std::string word = lex::cp("что");
  int32_t count = 0;
  const double findCase = timeRuns(runs, nullptr, [&] { view.FindText(0, word, count, true, true); });
  const int32_t caseCount = count;
  const double findNoCase = timeRuns(runs, nullptr, [&] { view.FindText(0, word, count, true, false); });
  size_t peerCount = 0;
  const double findPeer = timeRuns(runs, nullptr, [&] { peerCount = memmemCount(joined, word); });

  std::printf("document: %zu bytes, %zu display lines, window 1000x700, %d rows, font %s\n", bigSize, lines, rows,
              view.FontFamily().toUtf8().constData());
  std::printf("open + first screen        %9.4f s\n", open);
  std::printf("peer: QPlainTextEdit       %9.4f s\n", peerOpen);
  std::printf("open / peer                %9.2f\n", open / peerOpen);
  std::printf("scroll one row             %9.1f us  (%.2f rows painted per step)\n", scroll * 1e6, rowsPerStep);
  std::printf("full repaint               %9.1f us  (%d rows)\n", repaint * 1e6, rows + 1);
  std::printf("peer: QPlainTextEdit line  %9.1f us\n", peerScroll * 1e6);
  std::printf("scroll / full repaint      %9.2f\n", scroll / repaint);
  std::printf("scroll / peer              %9.2f\n", scroll / peerScroll);
  std::printf("find, case-sensitive       %9.4f s  (%d matches)\n", findCase, caseCount);
  std::printf("find, without case         %9.4f s  (%d matches)\n", findNoCase, count);
  std::printf("peer: memmem               %9.4f s  (%zu matches)\n", findPeer, peerCount);
  std::printf("find (case) / memmem       %9.2f\n", findCase / findPeer);
  std::printf("find (no case) / memmem    %9.2f\n", findNoCase / findPeer);
  return 0;
}
