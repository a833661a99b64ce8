// The word dictionary at several folder sizes against an established full-text index in the
// same run: SQLite FTS5 with prefix indexes, built over the same titles and texts.
//
// For each size, each measurement in a child process of its own (its time through a pipe, its
// peak memory from wait4; the parent stays small, as a child's peak counts what it inherits):
//   first load  the header tables loaded (not timed, but in the peak; their bytes a document),
//               then both dictionaries built from nothing; time, peak, microseconds a document
//               and that cost against the smallest size of the run
//   FTS5        the same titles and texts into FTS5; time, peak, ours/FTS5
//   lookup      a prefix with the link ranges of its words (median), against an FTS5 prefix query
//   add         the dictionary of every archive but the last, then the last one added (timed),
//               against that archive indexed alone into an empty dictionary, with the other
//               archives in the folder (registered as indexed) so that it reads the same texts
//   files       the size of the dictionary files
// One table row a size, aligned, to paste into a note.
//
// Usage: bench_dictionary [--sizes N,N,...] [--fts-max N] [--runs N]
// The sizes default to 5000,20000; each folder is $TMPDIR/lexbench-<N>, generated once (2,500
// documents an archive) and shared with the other benchmarks. FTS5 is left out ("-") above
// --fts-max documents (default 20000): at 200,000 it takes very long. Every timed figure is the
// median of --runs runs (default 3), each in a child of its own; a peak is the largest of them.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/benchfolder.h"
#include "bench/benchtime.h"
#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "tools/lexgen/fixture.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr const char* kDictionaryFiles[] = {"vltdlex.hdb", "vltdlex.hdl", "vltdlex.wdb",
                                            "vltdlex.wdl", "vltdlex.wdc", "*.cdx"};

void removeDictionary(const fs::path& dir) {
  for (const char* pattern : kDictionaryFiles)
    for (const std::string& name : lex::listFiles(dir, pattern)) fs::remove(dir / name);
}

// Copies the dictionary files of one folder into another, replacing what is there.
void copyDictionary(const fs::path& from, const fs::path& to) {
  removeDictionary(to);
  for (const char* pattern : kDictionaryFiles)
    for (const std::string& name : lex::listFiles(from, pattern)) fs::copy_file(from / name, to / name);
}

// Loads the header tables without touching the dictionary.
struct Database {
  lex::DataModule data;
  lex::DocumentDatabase db{data};
  explicit Database(const fs::path& dir) {
    db.DatabasePath = dir;
    db.UpdateDictionary = nullptr;
    if (!lex::LoadDatabase(db).empty()) throw std::runtime_error("load failed");
  }
};

// Bytes the header tables hold once loaded: the per-document tables and the lookup tables.
double headerTableBytes(const lex::DocumentDatabase& db) {
  return static_cast<double>(db.HT.memoryBytes() + db.FQT.memoryBytes() + db.FIT.memoryBytes() +
                             db.OT.memoryBytes() + db.TT.memoryBytes() + db.FQTS.memoryBytes());
}

double buildOurs(const fs::path& dir, double* headerBytes = nullptr) {
  removeDictionary(dir);
  Database d(dir);
  if (headerBytes) *headerBytes = headerTableBytes(d.db);
  const auto start = Clock::now();
  lex::NullDbProgress none;
  d.db.Dictionary.UpdateDictionary(none);
  return since(start);
}

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

// The peer: the same titles and texts (read through the same archive reader) into FTS5
// tables with prefix indexes of 1 to 4 characters, one transaction.
double buildFts(const fs::path& dir, const fs::path& dbFile) {
  fs::remove(dbFile);
  Database d(dir);
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  check(sqlite3_open(dbFile.c_str(), &db), db);
  check(sqlite3_exec(db,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE VIRTUAL TABLE titles USING fts5(t, prefix='1 2 3 4');"
                     "CREATE VIRTUAL TABLE texts USING fts5(t, prefix='1 2 3 4');"
                     "BEGIN;",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_stmt* title = nullptr;
  sqlite3_stmt* text = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO titles(rowid, t) VALUES(?, ?)", -1, &title, nullptr), db);
  check(sqlite3_prepare_v2(db, "INSERT INTO texts(rowid, t) VALUES(?, ?)", -1, &text, nullptr), db);
  std::vector<std::string> lines;
  lex::MemTable& ht = d.db.HT;
  std::vector<int32_t> ids;
  for (ht.first(); !ht.eof(); ht.next()) ids.push_back(ht.asInteger("HTDocId"));
  for (int32_t id : ids) {
    ht.findKey({lex::Value{id}});
    const std::string name = lex::cp1251ToUtf8(ht.asString("HTDocName"));
    d.db.GetDocumentText(id, lines);
    std::string body;
    for (const std::string& l : lines) body += lex::cp1251ToUtf8(l) + "\r\n";
    sqlite3_bind_int(title, 1, id);
    sqlite3_bind_text(title, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    check(sqlite3_step(title), db);
    sqlite3_reset(title);
    sqlite3_bind_int(text, 1, id);
    sqlite3_bind_text(text, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
    check(sqlite3_step(text), db);
    sqlite3_reset(text);
  }
  sqlite3_finalize(title);
  sqlite3_finalize(text);
  check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
  return since(start);
}

using bench::median;

// Up to four figures a child reports back.
struct Figures {
  double v[4] = {0, 0, 0, 0};
};

struct Measured {
  Figures figures;  // figures[0]: the seconds timed
  long peakKb = 0;
  double seconds() const { return figures.v[0]; }
};

// Runs fn in a child process; returns what fn reports and the child's peak memory.
Measured inChildFigures(const std::function<Figures()>& fn) {
  std::fflush(nullptr);
  // What earlier runs wrote goes to disk first, not during this one.
  ::sync();
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int status = 0;
    try {
      const Figures f = fn();
      if (write(fds[1], &f, sizeof f) != sizeof f) status = 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      status = 1;
    }
    std::fflush(nullptr);
    _exit(status);
  }
  close(fds[1]);
  Measured m;
  const bool got = read(fds[0], &m.figures, sizeof m.figures) == sizeof m.figures;
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (!got) throw std::runtime_error("child failed");
  m.peakKb = usage.ru_maxrss;
  return m;
}

Measured inChild(const std::function<double()>& fn) {
  return inChildFigures([&] {
    Figures f;
    f.v[0] = fn();
    return f;
  });
}

// The run of median time, with the largest peak of them all. REQUIRES: runs not empty.
Measured middle(std::vector<Measured> runs) {
  std::sort(runs.begin(), runs.end(), [](const Measured& a, const Measured& b) { return a.seconds() < b.seconds(); });
  Measured m = runs[runs.size() / 2];
  for (const Measured& one : runs) m.peakKb = std::max(m.peakKb, one.peakKb);
  return m;
}

// The median of `runs` children, each made by make.
Measured medianOf(int runs, const std::function<Measured()>& make) {
  std::vector<Measured> all;
  for (int i = 0; i < runs; ++i) all.push_back(make());
  return middle(std::move(all));
}

// Median milliseconds of a prefix with its words' link ranges (v[0]), and of the same prefix
// as an FTS5 query (v[1], 0 without an FTS5 file).
Figures lookups(const fs::path& dir, const fs::path& ftsFile, bool withFts) {
  Database d(dir);
  lex::NullDbProgress none;
  d.db.Dictionary.OpenTitleDictionary(none);
  d.db.Dictionary.OpenTextDictionary(none);
  const char* prefixes[] = {"ТАМОЖ", "ТОВАР", "ПРИКАЗ", "ИСТИН", "ДОКУМЕНТ", "ЗАКОН", "ПОРЯД", "СВОБОД"};
  std::vector<double> ourTimes, ftsTimes;
  for (int round = 0; round < 25; ++round) {
    for (const char* p : prefixes) {
      const std::string prefix = lex::cp(p);
      const auto start = Clock::now();
      const std::vector<int32_t> docs = d.db.Dictionary.DocumentsWithPrefix(lex::WordDictionary::Text, prefix);
      ourTimes.push_back(since(start));
    }
  }
  Figures f;
  f.v[0] = median(ourTimes) * 1e3;
  if (!withFts) return f;
  sqlite3* db = nullptr;
  check(sqlite3_open(ftsFile.c_str(), &db), db);
  sqlite3_stmt* q = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT rowid FROM texts WHERE texts MATCH ?", -1, &q, nullptr), db);
  for (int round = 0; round < 25; ++round) {
    for (const char* p : prefixes) {
      const std::string query = "\"" + std::string(p) + "\" *";
      const auto start = Clock::now();
      sqlite3_bind_text(q, 1, query.c_str(), -1, SQLITE_TRANSIENT);
      size_t n = 0;
      while (sqlite3_step(q) == SQLITE_ROW) ++n;
      sqlite3_reset(q);
      ftsTimes.push_back(since(start));
    }
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  f.v[1] = median(ftsTimes) * 1e3;
  return f;
}

// The archives of a folder in their order, read from the folder itself (the parent loads no
// header tables).
std::vector<std::string> archivesOf(const fs::path& dir) {
  std::vector<std::string> archives;
  for (const std::string& name : lex::listFiles(dir, "*.cda")) archives.push_back(name);
  std::sort(archives.begin(), archives.end(), [](const std::string& a, const std::string& b) {
    return lex::upperCase(a) < lex::upperCase(b);
  });
  return archives;
}

uintmax_t dictionaryBytes(const fs::path& dir) {
  uintmax_t bytes = 0;
  for (const char* pattern : kDictionaryFiles)
    for (const std::string& name : lex::listFiles(dir, pattern)) bytes += fs::file_size(dir / name);
  return bytes;
}

struct Row {
  int documents = 0;
  size_t archives = 0;
  Measured ours, fts, added, alone;
  bool withFts = false;
  double ourLookupMs = 0, ftsLookupMs = 0;
  uintmax_t dictBytes = 0;
};

Row measure(int documents, int ftsMax, int runs) {
  Row row;
  row.documents = documents;
  const fs::path dir = bench::sizedFolderPath(documents);
  // Generated in a child of its own: the generator's memory would otherwise be inherited by
  // every measuring child and counted in its peak.
  inChild([&] {
    bench::generateFolder(dir, documents);
    return 0.0;
  });
  const fs::path ftsFile = dir.string() + "-fts5.sqlite";
  const std::vector<std::string> archives = archivesOf(dir);
  if (archives.empty()) throw std::runtime_error("no archive in " + dir.string());
  row.archives = archives.size();

  std::fprintf(stderr, "%d documents: ", documents);
  row.withFts = documents <= ftsMax;
  if (row.withFts) {
    std::fprintf(stderr, "FTS5, ");
    row.fts = medianOf(runs, [&] { return inChild([&] { return buildFts(dir, ftsFile); }); });
  }
  std::fprintf(stderr, "first load, ");
  row.ours = medianOf(runs, [&] {
    return inChildFigures([&] {
      Figures f;
      f.v[0] = buildOurs(dir, &f.v[1]);  // v[1]: the header tables' bytes
      return f;
    });
  });
  row.dictBytes = dictionaryBytes(dir);
  std::fprintf(stderr, "lookups, ");
  const Measured found = inChildFigures([&] { return lookups(dir, ftsFile, row.withFts); });
  row.ourLookupMs = found.figures.v[0];
  row.ftsLookupMs = found.figures.v[1];
  // The FTS5 file stays beside the folder: bench_search reads it (each run here builds it anew).

  std::fprintf(stderr, "one archive added\n");
  const std::string last = archives.back();
  const fs::path before = dir.string() + "-before-last";  // the dictionary without the last archive
  fs::remove_all(before);
  fs::create_directories(before);
  inChild([&] {
    const fs::path parked = dir.string() + "-parked.cda";
    fs::rename(dir / last, parked);
    try {
      buildOurs(dir);
    } catch (...) {
      // The parked archive goes back whatever failed; the error ends the benchmark.
      fs::rename(parked, dir / last);
      throw;
    }
    fs::rename(parked, dir / last);
    copyDictionary(dir, before);
    return 0.0;
  });
  // Each run of either kind in a child of its own, the two kinds in turn; the medians count.
  std::vector<Measured> added, alone;
  for (int i = 0; i < runs; ++i) {
    // The last archive added to the dictionary of all the others.
    added.push_back(inChild([&] {
      copyDictionary(before, dir);
      Database again(dir);
      const auto start = Clock::now();
      lex::NullDbProgress none;
      again.db.Dictionary.UpdateDictionary(none);
      return since(start);
    }));
    // The same archive alone: every other archive is in the folder (its documents' linked
    // texts are read from them) and registered, but the dictionary is empty.
    alone.push_back(inChild([&] {
      removeDictionary(dir);
      fs::copy_file(before / "vltdlex.wdc", dir / "vltdlex.wdc");
      Database d(dir);
      const auto start = Clock::now();
      lex::NullDbProgress none;
      d.db.Dictionary.UpdateDictionary(none);
      return since(start);
    }));
  }
  row.added = middle(std::move(added));
  row.alone = middle(std::move(alone));
  fs::remove_all(before);
  removeDictionary(dir);
  return row;
}

std::vector<int> parseSizes(const char* text) {
  std::vector<int> sizes;
  for (const char* p = text; *p;) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p || n <= 0) throw std::runtime_error(std::string("bad --sizes: ") + text);
    sizes.push_back(static_cast<int>(n));
    p = *end == ',' ? end + 1 : end;
    if (*end && *end != ',') throw std::runtime_error(std::string("bad --sizes: ") + text);
  }
  return sizes;
}

std::string figure(bool present, const char* format, double value) {
  if (!present) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {5000, 20000};
  int ftsMax = 20000;
  int runs = 3;
  try {
    for (int i = 1; i < argc; ++i) {
      if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) sizes = parseSizes(argv[++i]);
      else if (!std::strcmp(argv[i], "--fts-max") && i + 1 < argc) ftsMax = std::atoi(argv[++i]);
      else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
      else throw std::runtime_error(std::string("unknown argument ") + argv[i]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_dictionary: %s\nusage: bench_dictionary [--sizes N,N,...] [--fts-max N] [--runs N]\n", e.what());
    return 2;
  }
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  bench::answerMessagesOnStderr();

  std::vector<Row> rows;
  for (int n : sizes) rows.push_back(measure(n, ftsMax, runs));

  // Both dictionaries (titles and texts) in each figure; MB of 1024 KB.
  // "hdr B/doc": the header tables' bytes a document, loaded before the dictionary is built.
  std::printf("%8s %4s | %8s %7s %9s %7s %5s | %8s %7s %6s | %7s %7s | %7s %7s %6s | %7s %6s\n", "docs", "arch",
              "load s", "peak MB", "hdr B/doc", "us/doc", "rel", "FTS5 s", "peak MB", "ratio", "pfx ms", "FTS5 ms", "add s",
              "alone s", "ratio", "dict MB", "B/doc");
  const double basePerDoc = rows.front().ours.seconds() / rows.front().documents;
  for (const Row& r : rows) {
    const double perDoc = r.ours.seconds() / r.documents;
    std::printf("%8d %4zu | %8.2f %7ld %9.0f %7.1f %5.2f | %8s %7s %6s | %7.3f %7s | %7.2f %7.2f %6.2f | %7.1f %6.0f\n",
                r.documents, r.archives, r.ours.seconds(), r.ours.peakKb / 1024, r.ours.figures.v[1] / r.documents,
                perDoc * 1e6, perDoc / basePerDoc,
                figure(r.withFts, "%.2f", r.fts.seconds()).c_str(),
                figure(r.withFts, "%.0f", static_cast<double>(r.fts.peakKb / 1024)).c_str(),
                figure(r.withFts, "%.2f", r.ours.seconds() / r.fts.seconds()).c_str(), r.ourLookupMs,
                figure(r.withFts, "%.3f", r.ftsLookupMs).c_str(), r.added.seconds(), r.alone.seconds(),
                r.added.seconds() / r.alone.seconds(), static_cast<double>(r.dictBytes) / (1 << 20),
                static_cast<double>(r.dictBytes) / r.documents);
  }
  return 0;
}
