// Speed of printing a 1 MB document (about 400 pages), on Qt's offscreen platform:
//
//   preview, first page   the preview window made, the text handed over, the pages laid out
//                         and the first page painted on screen
//   preview, last page    the last-page button with its paint
//   preview memory        resident memory the preview window with its layout adds
//   PDF                   the layout and the PDF file as `lexdb print` makes them, against
//                         Qt's own QTextDocument::print of the same text in the same font to
//                         a PDF file; and the whole `lexdb print` command (database load too)
//
// Usage: bench_print [DIR] [--runs N]
// DIR (default $TMPDIR/lexbench-viewer-1mb, shared with bench_viewer) is generated once.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPdfWriter>
#include <QTextDocument>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchfolder.h"
#include "bench/benchtime.h"
#include "database/datamodule.h"
#include "database/reporting.h"
#include "platform/cp1251.h"
#include "print/frpreview.h"
#include "viewer/core/documentmodel.h"

namespace fs = std::filesystem;

namespace {

using bench::timeRuns;

// Counts the paints of a widget, so that a figure is known to include one.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Paints the widget now, whatever is pending.
void paintNow(QWidget* w) { w->repaint(); }

// Resident memory in bytes.
long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "lexbench-viewer-1mb";
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else dir = argv[i];
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  bench::prepareLargeDocumentFolder(dir);

  lex::DataModule data;
  lex::DocumentModel model(data);
  model.Db().DatabasePath = dir;
  lex::LoadDatabase(model.Db());
  int32_t bigId = 0;
  size_t bigSize = 0;
  std::vector<int32_t> ids;
  lex::MemTable& ht = model.Db().HT;
  for (ht.first(); !ht.eof(); ht.next()) ids.push_back(ht.asInteger("HTDocId"));
  for (const int32_t id : ids)
    if (auto row = model.Db().FindDocumentRow(id)) {
      const size_t size = model.Db().ExtractDocumentText(*row).size();
      if (size > bigSize) bigSize = size, bigId = id;
    }
  std::vector<std::string> lines;
  model.GetDocumentText(bigId, lines);
  size_t bytes = 0;
  for (const std::string& l : lines) bytes += l.size() + 1;

  // The preview: first page on screen, then the last.
  int pages = 0;
  double firstPage = 0, lastPage = 0;
  std::vector<double> firsts, lasts;
  long memory = 0;
  for (int r = 0; r < runs; ++r) {
    const long before = residentBytes();
    const auto a = bench::Clock::now();
    lex::print::TfmFRPreview form;
    form.SetText(lines);
    form.BuildReport(false, {}, 1);
    PaintCounter counter;
    form.Preview().viewport()->installEventFilter(&counter);
    form.show();
    QApplication::processEvents();  // the window appears (exposed) and paints
    paintNow(form.Preview().viewport());
    const auto b = bench::Clock::now();
    form.tbiPageLastClick();
    paintNow(form.Preview().viewport());
    const auto c = bench::Clock::now();
    if (counter.paints < 2) std::fprintf(stderr, "the preview was not painted (%d paints)\n", counter.paints);
    memory = std::max(memory, residentBytes() - before);
    firsts.push_back(bench::seconds(a, b));
    lasts.push_back(bench::seconds(b, c));
    pages = form.Layout().PageCount();
    if (form.Preview().CurrentPage() != pages) std::fprintf(stderr, "the last page was not reached\n");
  }
  firstPage = bench::median(firsts);
  lastPage = bench::median(lasts);

  // PDF: ours against QTextDocument::print of the same text in the same font.
  const fs::path out = fs::temp_directory_path() / "lexbench-print";
  fs::create_directories(out);
  const double ours = timeRuns(runs, nullptr, [&] {
    lex::print::Report report;
    report.SetText(lines);
    report.Build(lex::print::PageSetup::A4(), lex::print::PrintFont{});
    report.WritePdf(out / "ours.pdf");
  });
  std::string joined;
  for (const std::string& l : lines) joined += l + "\n";
  const QString text = QString::fromStdU16String(lex::cp1251ToUtf16(joined));
  int peerPages = 0;
  const double peer = timeRuns(runs, nullptr, [&] {
    QTextDocument doc;
    QFont font(QStringLiteral("Courier New"));
    font.setPointSize(10);
    doc.setDefaultFont(font);
    doc.setPlainText(text);
    QPdfWriter writer(QString::fromStdString((out / "peer.pdf").string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    doc.print(&writer);
  });
  // QTextDocument::print lays out a copy; poppler counts what it wrote, when it is installed.
  if (FILE* info = popen(("pdfinfo " + (out / "peer.pdf").string() + " 2>/dev/null").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, info))
      if (!std::strncmp(line, "Pages:", 6)) peerPages = std::atoi(line + 6);
    pclose(info);
  }
  const std::string command = std::string(LEX_BINARY_DIR) + "/tools/lexdb print " + dir.string() + " " +
                              std::to_string(bigId) + " " + (out / "command.pdf").string() + " >/dev/null 2>&1";
  const double whole = timeRuns(runs, nullptr, [&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "lexdb print failed\n");
  });

  std::printf("document: %zu bytes, %zu lines, %d pages (QTextDocument: %d pages)\n", bytes, lines.size(), pages,
              peerPages);
  std::printf("preview, first page shown   %8.4f s   (goal: under 0.5 s)\n", firstPage);
  std::printf("preview, last page shown    %8.4f s\n", lastPage);
  std::printf("preview memory              %8.1f MB  (resident, window and layout)\n", memory / 1048576.0);
  std::printf("PDF, our layout and writer  %8.3f s\n", ours);
  std::printf("PDF, QTextDocument::print   %8.3f s   ratio ours/peer %.2f (goal: at most 1)\n", peer, ours / peer);
  std::printf("lexdb print, whole command  %8.3f s   (database load included)\n", whole);
  fs::remove_all(out);
  return 0;
}
