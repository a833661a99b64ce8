// The word dictionary against an established full-text index in the same run: SQLite FTS5
// with prefix indexes, built over the same titles and texts of the same folder.
//
//   build     both dictionaries from the archives, against FTS5 fed the same texts; time and
//             peak memory of each, each measured in a child process of its own
//   lookup    a prefix with the link range of its words (median), against an FTS5 prefix query
//   add       indexing one archive into the full dictionary, against indexing it alone
//
// Usage: bench_dictionary [DIR] [--documents N]
// DIR (default $TMPDIR/lexbench-20000) is generated once and shared with bench_database.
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

void removeDictionary(const fs::path& dir) {
  for (const char* pattern : {"vltdlex.hdb", "vltdlex.hdl", "vltdlex.wdb", "vltdlex.wdl", "vltdlex.wdc", "*.cdx"})
    for (const std::string& name : lex::listFiles(dir, pattern)) fs::remove(dir / name);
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

struct Measured {
  double seconds = 0;
  long peakKb = 0;
};

// Runs fn in a child process; returns its time (as fn reports it) and its peak memory.
Measured inChild(const std::function<double()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double t = fn();
    if (write(fds[1], &t, sizeof t) != sizeof t) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Measured m;
  if (read(fds[0], &m.seconds, sizeof m.seconds) != sizeof m.seconds) throw std::runtime_error("child failed");
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  m.peakKb = usage.ru_maxrss;
  return m;
}

double buildOurs(const fs::path& dir) {
  removeDictionary(dir);
  Database d(dir);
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

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = bench::prepareFolder(argc, argv, nullptr);
  const fs::path ftsFile = dir.string() + "-fts5.sqlite";

  // ---- full build
  const Measured fts = inChild([&] { return buildFts(dir, ftsFile); });
  const Measured ours = inChild([&] { return buildOurs(dir); });

  // ---- lookups: a prefix, its words and their link ranges
  Database d(dir);
  lex::NullDbProgress none;
  d.db.Dictionary.OpenTitleDictionary(none);
  d.db.Dictionary.OpenTextDictionary(none);
  const char* prefixes[] = {"ТАМОЖ", "ТОВАР", "ПРИКАЗ", "ИСТИН", "ДОКУМЕНТ", "ЗАКОН", "ПОРЯД", "СВОБОД"};
  std::vector<double> ourTimes, ftsTimes;
  size_t ourDocs = 0, ftsDocs = 0;
  for (int round = 0; round < 25; ++round) {
    for (const char* p : prefixes) {
      const std::string prefix = lex::cp(p);
      const auto start = Clock::now();
      std::vector<int32_t> docs;
      for (const auto& [code, word] : d.db.Dictionary.WordsWithPrefix(lex::WordDictionary::Text, prefix)) {
        const std::vector<int32_t> some = d.db.Dictionary.DocumentsOfWord(lex::WordDictionary::Text, word);
        docs.insert(docs.end(), some.begin(), some.end());
      }
      std::sort(docs.begin(), docs.end());
      docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
      ourTimes.push_back(since(start));
      ourDocs += docs.size();
    }
  }
  // One word and its link range: the words the prefixes above start with, looked up whole.
  std::vector<double> wordTimes;
  size_t wordDocs = 0;
  for (int round = 0; round < 25; ++round) {
    for (const char* p : prefixes) {
      const std::string word = lex::cp(p);
      const auto start = Clock::now();
      wordDocs += d.db.Dictionary.DocumentsOfWord(lex::WordDictionary::Text, word).size();
      wordTimes.push_back(since(start));
    }
  }
  sqlite3* db = nullptr;
  sqlite3_open(ftsFile.c_str(), &db);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM texts WHERE texts MATCH ?", -1, &q, nullptr);
  for (int round = 0; round < 25; ++round) {
    for (const char* p : prefixes) {
      const std::string query = "\"" + std::string(p) + "\" *";
      const auto start = Clock::now();
      sqlite3_bind_text(q, 1, query.c_str(), -1, SQLITE_TRANSIENT);
      size_t n = 0;
      while (sqlite3_step(q) == SQLITE_ROW) ++n;
      sqlite3_reset(q);
      ftsTimes.push_back(since(start));
      ftsDocs += n;
    }
  }
  sqlite3_finalize(q);
  sqlite3_close(db);

  // ---- adding one archive: into the full dictionary, and alone into an empty one
  std::vector<std::string> archives;
  d.db.ListArchives(archives);
  const std::string lastArchive = archives.back();
  const fs::path aloneDir = dir.string() + "-one";
  fs::remove_all(aloneDir);
  fs::create_directories(aloneDir);
  for (const std::string& name : lex::listFiles(dir, "*"))
    if (name == "data.ini" || lex::equalsNoCase(name, lastArchive) ||
        lex::equalsNoCase(name, lex::DocumentDatabase::ArchiveBaseName(lastArchive) + ".cdl"))
      fs::copy_file(dir / name, aloneDir / name);
  fs::create_directories(aloneDir / "themes");
  fs::copy_file(dir / "themes" / "theme.ini", aloneDir / "themes" / "theme.ini");
  const Measured alone = inChild([&] { return buildOurs(aloneDir); });
  const Measured added = inChild([&] {
    // The dictionary of every archive but the last, then the last one on top of it.
    const fs::path parked = dir.string() + "-parked.cda";
    fs::rename(dir / lastArchive, parked);
    buildOurs(dir);
    fs::rename(parked, dir / lastArchive);
    Database again(dir);
    const auto start = Clock::now();
    lex::NullDbProgress none;
    again.db.Dictionary.UpdateDictionary(none);
    return since(start);
  });

  std::printf("folder: %s, %d documents, %zu archives\n", dir.c_str(), d.db.HT.totalRecordCount(),
              archives.size());
  std::printf("build, both dictionaries   ours %7.2f s  %6ld MB peak | FTS5 %7.2f s  %6ld MB peak | ratio %.2f\n",
              ours.seconds, ours.peakKb / 1024, fts.seconds, fts.peakKb / 1024, ours.seconds / fts.seconds);
  std::printf("prefix + link ranges (text) ours %7.3f ms median | FTS5 %7.3f ms median | %zu / %zu hits\n",
              median(ourTimes) * 1e3, median(ftsTimes) * 1e3, ourDocs, ftsDocs);
  std::printf("one word + its link range  ours %7.3f ms median | %zu hits\n", median(wordTimes) * 1e3, wordDocs);
  std::printf("one archive (%s)    added to the full dictionary %6.2f s | alone %6.2f s | ratio %.2f\n",
              lastArchive.c_str(), added.seconds, alone.seconds, added.seconds / alone.seconds);
  fs::remove_all(aloneDir);
  return 0;
}
