// Typing into the main window's quick-search line on the 20,000-document folder, one key at a
// time, against SQLite FTS5 answering the same stems in the same run, on Qt's offscreen
// platform:
//
//   keystroke   for every key of 200 queries (two to four words from one document's title and
//               text, some led by a document number), the time from the key reaching the line
//               to the results list painted: the run of the line, the results page refilled
//               and the window's dirty regions painted
//   fts5        the stems of the same line as prefix queries ("таможен"*, every stem required,
//               in the title or the text) over an FTS5 table of the same titles and texts,
//               every matching rowid read; lines without a stem are not asked
//
// Between two keys the event loop runs untimed, as it does while a person's finger travels:
// the list lays out the rest of its first page there.
//
// Usage: bench_quick [FOLDER] [--documents N]   ($LEXBENCH_QUICK_QUERIES=N types N queries)
// FOLDER (default $TMPDIR/lexbench-20000) is generated and indexed once and reused; the FTS5
// table is kept beside it as FOLDER-quick-fts5.sqlite.
#include <sqlite3.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/benchfolder.h"
#include "bench/benchtime.h"
#include "database/dictionary.h"
#include "database/documentdb.h"
#include "database/documentheader.h"
#include "database/reporting.h"
#include "database/tablefields.h"
#include "mainwindow/widgets/mainwindow.h"
#include "mainwindow/widgets/quickline.h"
#include "platform/cp1251.h"
#include "search/core/quick.h"
#include "ui/widgets/messagebox.h"
#include "viewer/widgets/sview.h"

namespace fs = std::filesystem;

namespace {

// The queries typed: 200, or $LEXBENCH_QUICK_QUERIES for a shorter look.
const size_t kQueries = [] {
  const char* n = std::getenv("LEXBENCH_QUICK_QUERIES");
  return n && std::atoi(n) > 0 ? size_t(std::atoi(n)) : size_t(200);
}();

using bench::Clock;
using bench::seconds;

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

// The words of a text as a person would type them: runs of three or more letters, lower case.
std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !lex::isWordByte(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    bool cyrillic = true;
    while (i < text.size() && lex::isWordByte(static_cast<unsigned char>(text[i]))) {
      cyrillic &= static_cast<unsigned char>(text[i]) >= 192;
      ++i;
    }
    if (i - start >= 4 && cyrillic) words.push_back(lex::lowerCase(text.substr(start, i - start)));
  }
  return words;
}

bool numberLike(std::string_view n) {
  bool digit = false, other = false;
  for (const char c : n) {
    digit |= c >= '0' && c <= '9';
    other |= c == '-' || c == '/' || static_cast<unsigned char>(c) >= 192;
  }
  return digit && other;
}

// The titles and texts into one FTS5 table of two columns, once.
void buildFts(lex::DocumentDatabase& db, const std::vector<int32_t>& ids, const fs::path& file) {
  if (fs::exists(file)) return;
  std::fprintf(stderr, "building the FTS5 table %s\n", file.c_str());
  const fs::path partial = file.string() + ".part";
  fs::remove(partial);
  sqlite3* fts = nullptr;
  check(sqlite3_open(partial.c_str(), &fts), fts);
  check(sqlite3_exec(fts,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE VIRTUAL TABLE docs USING fts5(title, body, prefix='1 2 3 4'); BEGIN;",
                     nullptr, nullptr, nullptr),
        fts);
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(fts, "INSERT INTO docs(rowid, title, body) VALUES(?, ?, ?)", -1, &insert, nullptr), fts);
  std::vector<std::string> lines;
  for (const int32_t id : ids) {
    const std::optional<lex::DocumentHeader> header = lex::DocumentHeaders(db).Find(id);
    const std::string title = lex::cp1251ToUtf8(header ? header->title : std::string());
    db.GetDocumentText(id, lines);
    std::string body;
    for (const std::string& l : lines) body += lex::cp1251ToUtf8(l) + "\n";
    sqlite3_bind_int(insert, 1, id);
    sqlite3_bind_text(insert, 2, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
    check(sqlite3_step(insert), fts);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  check(sqlite3_exec(fts, "COMMIT;", nullptr, nullptr, nullptr), fts);
  sqlite3_close(fts);
  fs::rename(partial, file);
}

// Lets the window's page timer fire (the results page comes up 10 ms after it is first asked
// for), then paints every dirty region of the window.
void paintNow(QWidget& w) {
  const QTimer* pageTimer = w.findChild<QTimer*>(QStringLiteral("ST"));
  while (pageTimer && pageTimer->isActive()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QEvent update(QEvent::UpdateRequest);
  QApplication::sendEvent(w.window(), &update);
}

// What the event loop does between two keys, untimed: the rest of the list's first page,
// until nothing is left to do or 100 ms have passed.
void idle() {
  const auto start = Clock::now();
  QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
  while (loop->processEvents(QEventLoop::AllEvents) && seconds(start, Clock::now()) < 0.1) {
  }
}

void typeKey(QWidget& line, QChar c) {
  const int key = c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
  QApplication::sendEvent(&line, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
  QApplication::sendEvent(&line, &release);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = bench::prepareFolder(argc, argv, nullptr);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const fs::path scratch = fs::temp_directory_path() / "lexbench-quick-scratch";
  fs::create_directories(scratch);
  setenv("VLTDLEX_REGISTRY", (scratch / "registry.ini").c_str(), 1);
  QApplication app(argc, argv);

  lex::TfmMain window;
  lex::DocumentDatabase& db = window.Viewer().Db();
  db.DatabasePath = dir;
  if (!lex::LoadDatabase(db).empty()) return 1;
  std::vector<int32_t> ids;
  std::vector<std::string> numbers;
  db.HT.forEachInView([&](const std::vector<lex::Value>& row) {
    if (const auto* id = std::get_if<int32_t>(&row[lex::HTDocId])) ids.push_back(*id);
    if (const auto* n = std::get_if<std::string>(&row[lex::HTOrderNum]); n && numberLike(*n)) numbers.push_back(*n);
  });
  buildFts(db, ids, dir.string() + "-quick-fts5.sqlite");

  // 200 queries, each from one document: two to four words of its title and text, every
  // fourth led by a document number.
  std::mt19937 random(20261214);
  std::vector<std::string> queries;
  std::vector<std::string> lines;
  while (queries.size() < kQueries) {
    const int32_t id = ids[random() % ids.size()];
    const std::optional<lex::DocumentHeader> header = lex::DocumentHeaders(db).Find(id);
    if (!header) continue;
    const std::vector<std::string> title = wordsOf(header->title);
    db.GetDocumentText(id, lines);
    std::string text;
    for (const std::string& l : lines) text += l + " ";
    const std::vector<std::string> body = wordsOf(text);
    if (title.empty() || body.empty()) continue;
    const size_t count = 2 + random() % 3;
    std::string query;
    if (queries.size() % 4 == 0 && !numbers.empty()) query = numbers[random() % numbers.size()] + " ";
    for (size_t k = 0; k < count; ++k) {
      const std::vector<std::string>& from = k % 2 == 0 ? title : body;
      query += from[random() % from.size()] + (k + 1 < count ? " " : "");
    }
    queries.push_back(query);
  }

  window.show();
  paintNow(window);
  lex::QuickSearchLine& line = *window.QuickLine();
  line.setFocus();

  sqlite3* fts = nullptr;
  check(sqlite3_open((dir.string() + "-quick-fts5.sqlite").c_str(), &fts), fts);
  sqlite3_stmt* match = nullptr;
  check(sqlite3_prepare_v2(fts, "SELECT rowid FROM docs WHERE docs MATCH ?", -1, &match, nullptr), fts);
  lex::WordStemmer stemmer;
  lex::QuickSearch core(db);
  std::vector<double> coreTimes;

  std::vector<double> keystrokes, peer;
  double found = 0, ftsFound = 0;
  for (const std::string& query : queries) {
    line.clear();
    idle();
    const QString typed = lex::ui::toQString(query);
    for (qsizetype k = 0; k < typed.size(); ++k) {
      const auto start = Clock::now();
      typeKey(line, typed[k]);
      while (line.Shown() != line.Typed()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
      paintNow(window);
      keystrokes.push_back(seconds(start, Clock::now()));
      if (const lex::TfrmSearchResults1* page = window.ResultsPage()) found += static_cast<double>(page->DocumentIds().size());

      const std::string typedSoFar = lex::ui::fromQString(typed.left(k + 1));
      {
        const auto a = Clock::now();
        core.Run(typedSoFar, false);
        coreTimes.push_back(seconds(a, Clock::now()));
      }
      const lex::QuickTerms terms = lex::ParseQuickLine(typedSoFar, stemmer);
      if (!terms.Stems.empty()) {
        std::string ask;
        for (const std::string& stem : terms.Stems)
          ask += (ask.empty() ? "\"" : " \"") + lex::cp1251ToUtf8(lex::lowerCase(stem)) + "\"*";
        const auto a = Clock::now();
        sqlite3_bind_text(match, 1, ask.c_str(), -1, SQLITE_TRANSIENT);
        size_t n = 0;
        while (sqlite3_step(match) == SQLITE_ROW) ++n;
        sqlite3_reset(match);
        peer.push_back(seconds(a, Clock::now()));
        ftsFound += static_cast<double>(n);
      }
      // The finger travels: the list lays out the rest of its first page.
      idle();
    }
  }
  sqlite3_finalize(match);
  sqlite3_close(fts);

  const double p50 = bench::percentile(keystrokes, 0.5) * 1e3, p90 = bench::percentile(keystrokes, 0.9) * 1e3;
  const double f50 = bench::percentile(peer, 0.5) * 1e3, f90 = bench::percentile(peer, 0.9) * 1e3;
  std::printf("documents %zu, queries %zu, keystrokes %zu (%zu asked of FTS5), found %.0f on average (FTS5 %.0f)\n",
              ids.size(), queries.size(), keystrokes.size(), peer.size(), found / double(keystrokes.size()),
              peer.empty() ? 0.0 : ftsFound / double(peer.size()));
  std::printf("the search alone: p50 %.2f ms, p90 %.2f ms\n", bench::percentile(coreTimes, 0.5) * 1e3,
              bench::percentile(coreTimes, 0.9) * 1e3);
  std::printf("keystroke p50 %.2f ms\n", p50);
  std::printf("keystroke p90 %.2f ms\n", p90);
  std::printf("fts5 p50 %.2f ms\n", f50);
  std::printf("fts5 p90 %.2f ms\n", f90);
  std::printf("p90 / fts5 %.2f\n", f90 > 0 ? p90 / f90 : 0.0);
  return 0;
}
