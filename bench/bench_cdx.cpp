// Speed of the dictionary's table layer (DBF + CDX), each figure next to SQLite doing the same
// work in the same run (an indexed table in one file; loaded at run time when present):
//
//   append    2 million (document, word code) link rows into a table whose STR(WTWORDCODE)
//             tag is kept up to date, in chunks of 200,000 with a flush after each chunk;
//             seconds per million keys of the first and the last chunk. Appending must stay
//             n log n: the last chunk may cost little more than the first.
//   build     the same tag built over the 2 million rows at once (bottom up)
//   prefix    a prefix range on a 300,000-word IDX_WNAME tag: first word (median)
//   lookup    prefix range, its first word's code, and every link row of that code (median)
//
// Usage: bench_cdx [DIR] [--rows N]   (DIR defaults to a fresh folder under $TMPDIR)
#include <sqlite3.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/benchtime.h"
#include "platform/cdx.h"
#include "platform/dbf.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::median;
using bench::seconds;

// ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB; it is the peak over the whole
// process, so the one figure printed at the end covers our tables and the SQLite peer together.
long peakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

// SQLite through dlopen, so that the benchmark builds without it and only skips the peer.
struct Sqlite {
  void* lib = nullptr;
  decltype(&sqlite3_open) open = nullptr;
  decltype(&sqlite3_close) close = nullptr;
  decltype(&sqlite3_exec) exec = nullptr;
  decltype(&sqlite3_prepare_v2) prepare = nullptr;
  decltype(&sqlite3_bind_int64) bindInt = nullptr;
  decltype(&sqlite3_bind_text) bindText = nullptr;
  decltype(&sqlite3_step) step = nullptr;
  decltype(&sqlite3_reset) reset = nullptr;
  decltype(&sqlite3_finalize) finalize = nullptr;
  decltype(&sqlite3_column_int64) columnInt = nullptr;

  // Returns false if the library is absent or any of the ten entry points cannot be resolved; main
  // then prints every figure without the peer. The handle is never closed, so the pointers stay
  // valid until exit.
  bool load() {
    lib = dlopen("libsqlite3.so.0", RTLD_NOW);
    if (!lib) return false;
    // The target type is taken from the member passed in, so each void* from dlsym is cast to that
    // member's own function pointer type.
    auto sym = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
    };
    sym(open, "sqlite3_open");
    sym(close, "sqlite3_close");
    sym(exec, "sqlite3_exec");
    sym(prepare, "sqlite3_prepare_v2");
    sym(bindInt, "sqlite3_bind_int64");
    sym(bindText, "sqlite3_bind_text");
    sym(step, "sqlite3_step");
    sym(reset, "sqlite3_reset");
    sym(finalize, "sqlite3_finalize");
    sym(columnInt, "sqlite3_column_int64");
    return open && close && exec && prepare && bindInt && bindText && step && reset && finalize && columnInt;
  }
};

// Seed 17 makes the word list the same in every run. Lengths are 2 to 11 bytes, each byte one of
// 32 values from 0xC0 upward. The set drops repeats, so all n words are distinct, which the peer's
// UNIQUE index on words needs.
std::vector<std::string> makeWords(size_t n) {
  std::mt19937 rng(17);
  std::set<std::string> seen;
  std::vector<std::string> out;
  while (out.size() < n) {
    size_t len = 2 + rng() % 10;
    std::string w;
    for (size_t i = 0; i < len; ++i) w += char(0xC0 + rng() % 32);
    if (seen.insert(w).second) out.push_back(w);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  size_t rows = 2000000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // --rows needs a following value and std::stoul throws on a non-number; any other argument is
    // taken as DIR, and the last one wins.
    if (a == "--rows" && i + 1 < argc) rows = std::stoul(argv[++i]);
    else dir = a;
  }
  // Only a folder created here is removed at the end; a DIR given on the command line keeps its
  // files.
  bool own = dir.empty();
  if (own) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_cdx_XXXXXX";
    // mkdtemp writes the real name over the XXXXXX inside tmpl's buffer, which is why dir is
    // assigned from tmpl afterwards.
    if (!mkdtemp(tmpl.data())) return 1;
    dir = tmpl;
  }
  fs::create_directories(dir);
  Sqlite sql;
  const bool peer = sql.load();
  if (!peer) std::printf("SQLite not found: figures without the peer\n");

  // ---- Appending link rows with the tag kept up to date.
  const size_t chunk = std::max<size_t>(1, rows / 10);
  std::mt19937 rng(5);
  std::vector<std::pair<int, int>> links(rows);
  for (size_t i = 0; i < rows; ++i) {
    // The document code advances every 100 rows and wraps after 99999, so it fits N;5: for example
    // i=250 gives doc 3.
    int doc = int(1 + (i / 100) % 99999);
    uint32_t r = rng();
    // Code is 1 plus (a*b + c) mod 300000, with a and b below 1000 and c below 300, so it lies in
    // 1..300000 and fits N;6. Products of two uniform values crowd toward small numbers: a=3,
    // b=500, c=10 gives 1511.
    int code = int(1 + (uint64_t(r % 1000) * (rng() % 1000) + rng() % 300) % 300000);  // skewed, as words are
    links[i] = {doc, code};
  }
  const fs::path dbf = dir / "vltdlex.wdl", cdx = dir / "vltdwdl.cdx";
  // The index file is removed first so that the tag starts empty rather than over keys left by an
  // earlier run in the same DIR.
  fs::remove(cdx);
  lex::DbfTable::create(dbf, {"WTDOCCODE;N;5;0", "WTWORDCODE;N;6;0"});
  std::vector<double> ours, theirs;
  {
    lex::DbfTable t;
    t.open(dbf);
    // The tag exists before the first row, so every post() updates it; this incremental path is
    // what the chunks time.
    t.attachIndex(cdx).addTag("IDX_LWC", "STR(WTWORDCODE)", false);
    for (size_t b = 0; b < rows; b += chunk) {
      auto a = Clock::now();
      for (size_t i = b; i < std::min(rows, b + chunk); ++i) {
        t.append();
        t.setInt(0, links[i].first);
        t.setInt(1, links[i].second);
        t.post();
      }
      // The flush is inside the timed span, so each chunk's figure includes writing its pages.
      t.flush();
      // The divisor is the rows in this chunk, so a short last chunk is scaled correctly: 0.5 s
      // for 200,000 rows gives 2.5 s per million keys.
      ours.push_back(seconds(a, Clock::now()) * 1e6 / double(std::min(rows, b + chunk) - b));
    }
  }
  sqlite3* db = nullptr;
  if (peer) {
    fs::remove(dir / "peer.sqlite");
    sql.open((dir / "peer.sqlite").c_str(), &db);
    // WAL with synchronous OFF removes fsync cost. The index is created before any insert, so
    // SQLite maintains it row by row, like the tag above.
    sql.exec(db,
             "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
             "CREATE TABLE links(doc INTEGER, code INTEGER); CREATE INDEX idx_lwc ON links(code);",
             nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sql.prepare(db, "INSERT INTO links VALUES(?, ?)", -1, &ins, nullptr);
    for (size_t b = 0; b < rows; b += chunk) {
      auto a = Clock::now();
      // One transaction per chunk corresponds to the flush after each chunk on our side.
      sql.exec(db, "BEGIN", nullptr, nullptr, nullptr);
      for (size_t i = b; i < std::min(rows, b + chunk); ++i) {
        sql.bindInt(ins, 1, links[i].first);
        sql.bindInt(ins, 2, links[i].second);
        sql.step(ins);
        sql.reset(ins);
      }
      sql.exec(db, "COMMIT", nullptr, nullptr, nullptr);
      theirs.push_back(seconds(a, Clock::now()) * 1e6 / double(std::min(rows, b + chunk) - b));
    }
    sql.finalize(ins);
  }
  std::printf("append %zu keys in chunks of %zu (s per million keys)\n  every chunk ", rows, chunk);
  for (double v : ours) std::printf(" %.2f", v);
  if (peer) {
    std::printf("\n  sqlite      ");
    for (double v : theirs) std::printf(" %.2f", v);
  }
  std::printf("\n");
  std::printf("  first chunk  %6.2f", ours.front());
  // A ratio above 1 means our table was slower than SQLite for that chunk.
  if (peer) std::printf("   sqlite %6.2f   ratio %.2f", theirs.front(), ours.front() / theirs.front());
  std::printf("\n  last chunk   %6.2f", ours.back());
  if (peer) std::printf("   sqlite %6.2f   ratio %.2f", theirs.back(), ours.back() / theirs.back());
  // A figure near 1 shows that the cost per key stayed flat as the table grew.
  std::printf("\n  last / first %6.2f", ours.back() / ours.front());
  if (peer) std::printf("   sqlite %6.2f", theirs.back() / theirs.front());
  std::printf("\n  index file %.1f MB, table file %.1f MB\n", double(fs::file_size(cdx)) / 1e6,
              double(fs::file_size(dbf)) / 1e6);

  // ---- The same tag built at once.
  {
    lex::DbfTable t;
    t.open(dbf);
    lex::CdxIndex& index = t.attachIndex(cdx);
    auto a = Clock::now();
    // Only reindex() is timed; the open and attach above are not. The peer does the same work as
    // DROP INDEX then CREATE INDEX.
    index.reindex();
    double mine = seconds(a, Clock::now());
    std::printf("build the tag over %zu rows: %.2f s", rows, mine);
    if (peer) {
      a = Clock::now();
      sql.exec(db, "DROP INDEX idx_lwc; CREATE INDEX idx_lwc ON links(code);", nullptr, nullptr, nullptr);
      double other = seconds(a, Clock::now());
      std::printf("   sqlite CREATE INDEX %.2f s   ratio %.2f", other, mine / other);
    }
    std::printf("\n");
  }

  // ---- Prefix look-ups in a word table, with the link range of the word found.
  const std::vector<std::string> words = makeWords(300000);
  const fs::path wdb = dir / "vltdlex.wdb", wcdx = dir / "vltdwdb.cdx";
  fs::remove(wcdx);
  lex::DbfTable::create(wdb, {"WTCODE;N;6;0", "WTWORD;C;32;0"});
  {
    lex::DbfTable t;
    t.open(wdb);
    // Rows go in before any index is attached, and the two tags are added afterwards over all
    // 300,000 rows. WTCODE of words[i] is i+1.
    for (size_t i = 0; i < words.size(); ++i) {
      t.append();
      t.setInt(0, int64_t(i + 1));
      t.setString(1, words[i]);
      t.post();
    }
    lex::CdxIndex& index = t.attachIndex(wcdx);
    index.addTag("IDX_WCODE", "STR(WTCODE)", true);
    index.addTag("IDX_WNAME", "WTWORD", true);
  }
  std::vector<std::string> prefixes;
  for (size_t i = 0; i < 5000; ++i) {
    // The stride 7919 spreads the picks over the list, and prefix lengths cycle through 2, 3 and 4
    // bytes. Each prefix comes from an existing word, so every look-up should find one.
    const std::string& w = words[(i * 7919) % words.size()];
    prefixes.push_back(w.substr(0, 2 + i % 3));
  }
  std::vector<double> seekTimes, lookupTimes, peerSeek, peerLookup;
  size_t linkRows = 0;
  {
    lex::DbfTable w, l;
    w.open(wdb, {.readOnly = true});
    w.attachIndex(wcdx);
    w.setOrder("IDX_WNAME");
    l.open(dbf, {.readOnly = true});
    l.attachIndex(cdx);
    l.setOrder("IDX_LWC");
    for (const std::string& p : prefixes) {
      auto a = Clock::now();
      w.setRange(p, p);
      // The seek time covers setting the range and testing for a first row; eof() means no word in
      // the range.
      bool found = !w.eof();
      auto b = Clock::now();
      if (found) {
        // Column 0 is WTCODE, used as the numeric key on IDX_LWC to bound the link rows of that
        // word.
        int64_t code = w.getInt(0);
        l.setRangeNumber(code, code);
        // Each row in the range is read and counted until next() reports its end, matching the
        // peer, which reads the doc column of every row.
        for (bool ok = !l.eof(); ok; ok = l.next()) {
          l.getInt(0);
          ++linkRows;
        }
      }
      auto c = Clock::now();
      seekTimes.push_back(seconds(a, b) * 1e6);
      // Both timings start at a, so the lookup figure includes the seek.
      lookupTimes.push_back(seconds(a, c) * 1e6);
    }
  }
  if (peer) {
    // The words are bound as text and compared byte by byte, the same order our tag sees.
    sql.exec(db, "CREATE TABLE words(code INTEGER, word BLOB); BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sql.prepare(db, "INSERT INTO words VALUES(?, ?)", -1, &ins, nullptr);
    for (size_t i = 0; i < words.size(); ++i) {
      sql.bindInt(ins, 1, int64_t(i + 1));
      sql.bindText(ins, 2, words[i].data(), int(words[i].size()), SQLITE_TRANSIENT);
      sql.step(ins);
      sql.reset(ins);
    }
    sql.finalize(ins);
    sql.exec(db, "COMMIT; CREATE UNIQUE INDEX idx_wname ON words(word);", nullptr, nullptr, nullptr);
    sqlite3_stmt *findWord = nullptr, *findLinks = nullptr;
    // Every word byte is below 0xFF, so p followed by byte 0xFF bounds every word that starts with
    // p; ORDER BY with LIMIT 1 returns the first of them.
    sql.prepare(db, "SELECT code FROM words WHERE word >= ?1 AND word < ?1 || x'FF' ORDER BY word LIMIT 1", -1,
                &findWord, nullptr);
    sql.prepare(db, "SELECT doc FROM links WHERE code = ?", -1, &findLinks, nullptr);
    for (const std::string& p : prefixes) {
      auto a = Clock::now();
      sql.bindText(findWord, 1, p.data(), int(p.size()), SQLITE_TRANSIENT);
      // The code is read before reset(), since the row is gone after the statement is reset.
      bool found = sql.step(findWord) == SQLITE_ROW;
      int64_t code = found ? sql.columnInt(findWord, 0) : 0;
      sql.reset(findWord);
      auto b = Clock::now();
      if (found) {
        sql.bindInt(findLinks, 1, code);
        while (sql.step(findLinks) == SQLITE_ROW) sql.columnInt(findLinks, 0);
        sql.reset(findLinks);
      }
      auto c = Clock::now();
      peerSeek.push_back(seconds(a, b) * 1e6);
      peerLookup.push_back(seconds(a, c) * 1e6);
    }
    sql.finalize(findWord);
    sql.finalize(findLinks);
  }
  std::printf("prefix range on %zu words, median of %zu (microseconds)\n", words.size(), prefixes.size());
  std::printf("  first word          %7.2f", median(seekTimes));
  if (peer) std::printf("   sqlite %7.2f", median(peerSeek));
  std::printf("\n  with its link rows  %7.2f", median(lookupTimes));
  if (peer) std::printf("   sqlite %7.2f", median(peerLookup));
  // The average is taken over all prefixes, so a prefix that finds nothing counts as zero rows.
  std::printf("   (%.1f link rows per look-up)\n", double(linkRows) / double(prefixes.size()));
  std::printf("peak memory %ld MB\n", peakRssMb());
  // db stays null when SQLite was not loaded.
  if (db) sql.close(db);
  if (own) fs::remove_all(dir);
  return 0;
}
