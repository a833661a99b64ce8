// The search against SQLite in the same run: ExecuteSearch over the 20,000-document folder
// beside FTS5 (prefix indexes) answering the same word queries, and beside plain SQLite tables
// for the date and the theme-and-kind queries.
//
//   1, 2, 3 text words   prefixes of 3 to 6 letters, as a person types them
//   date + two words     a document-date period with two prefixes
//   theme + kind         one theme file and one kind file, no words
//
// Median and p90 per query kind, the ratio to the peer, and the memory the hit counters and
// the runs of link records by document take.
// The FTS5 file is the one bench_dictionary builds and leaves beside the folder
// ("<folder>-fts5.sqlite"); run that first, on the same folder size.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/benchfolder.h"
#include "bench/benchtime.h"
#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "database/tablefields.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "search/core/execute.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::percentile;
using bench::seconds;

// SQLITE_DONE and SQLITE_ROW count as success beside SQLITE_OK, so step results can pass through
// here too; any other code throws with the connection's current error message.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

// Reads the file as raw 4-byte ids in host byte order until a read comes up short, so a trailing
// partial record is dropped and a missing file gives an empty list rather than an error.
std::vector<int32_t> idFile(const fs::path& path) {
  std::vector<int32_t> ids;
  std::ifstream in(path, std::ios::binary);
  for (int32_t id; in.read(reinterpret_cast<char*>(&id), 4);) ids.push_back(id);
  return ids;
}

// One query kind's figures: seconds per query for our search and for SQLite, and the hits summed
// over every query of that kind, so both sides can be checked for finding the same amount.
struct Figures {
  std::vector<double> ours, peer;
  size_t ourHits = 0, peerHits = 0;
};

// Times print in milliseconds; the second ratio divides the two p90 values, not the p90 of
// per-query ratios, and a ratio above 1 means our search was slower.
void print(const char* name, const Figures& f) {
  std::printf("%-22s ours %7.3f / %7.3f ms | SQLite %7.3f / %7.3f ms | ratio %.2f / %.2f | hits %zu / %zu\n", name,
              bench::median(f.ours) * 1e3, percentile(f.ours, 0.9) * 1e3, bench::median(f.peer) * 1e3,
              percentile(f.peer, 0.9) * 1e3, bench::median(f.ours) / bench::median(f.peer),
              percentile(f.ours, 0.9) / percentile(f.peer, 0.9), f.ourHits, f.peerHits);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  const fs::path dir = bench::prepareFolder(argc, argv, &runs);
  // Appends to the folder path as a string, so a folder "x" gives a sibling file "x-fts5.sqlite",
  // while a path ending in a separator would put the file inside the folder.
  const fs::path ftsFile = dir.string() + "-fts5.sqlite";
  if (!fs::exists(ftsFile)) {
    std::fprintf(stderr, "%s is missing: run bench_dictionary on the folder first\n", ftsFile.c_str());
    return 1;
  }
  lex::DataModule data;
  lex::DocumentDatabase db(data);
  db.DatabasePath = dir;
  // A non-empty return is the failure text; the run stops with status 1 without printing it.
  if (!lex::LoadDatabase(db).empty()) return 1;
  // One result table serves every ExecuteSearch call below.
  std::unique_ptr<lex::MemTable> results = lex::NewResultTable();
  lex::NullSearchProgress none;

  // The peer: FTS5 for the words, and in memory the documents' dates, kinds and themes.
  sqlite3* sql = nullptr;
  // SQLITE_OPEN_URI is what lets the ATTACH below take a "file:...?mode=ro" URI; without it the
  // string would be read as a plain file name.
  check(sqlite3_open_v2(":memory:", &sql, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr), sql);
  // The FTS5 file is shared with bench_dictionary: read only.
  const std::string attach = "ATTACH 'file:" + ftsFile.string() + "?mode=ro' AS f;";
  check(sqlite3_exec(sql, attach.c_str(), nullptr, nullptr, nullptr), sql);
  // The WITHOUT ROWID tables keep rows in (number, id) key order, so "theme = ?" reads one
  // contiguous range; docs_date serves the BETWEEN filter and the date ordering.
  check(sqlite3_exec(sql,
                     "ATTACH ':memory:' AS m;"
                     "CREATE TABLE m.docs(id INTEGER PRIMARY KEY, date REAL, active INTEGER);"
                     "CREATE TABLE m.kinds(kind INTEGER, id INTEGER, PRIMARY KEY(kind, id)) WITHOUT ROWID;"
                     "CREATE TABLE m.themes(theme INTEGER, id INTEGER, PRIMARY KEY(theme, id)) WITHOUT ROWID;"
                     "CREATE INDEX m.docs_date ON docs(date);",
                     nullptr, nullptr, nullptr),
        sql);
  {
    // One transaction around all inserts, so SQLite does not commit after each row; return codes
    // in this block go unchecked.
    sqlite3_exec(sql, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    check(sqlite3_prepare_v2(sql, "INSERT OR IGNORE INTO m.docs VALUES(?, ?, ?)", -1, &ins, nullptr), sql);
    // Every row needs an int32 id (std::get throws otherwise); a date or state cell holding
    // another alternative is stored as 0.
    db.HT.forEachInView([&](const std::vector<lex::Value>& row) {
      sqlite3_bind_int(ins, 1, std::get<int32_t>(row[lex::HTDocId]));
      const auto* d = std::get_if<lex::TDateTime>(&row[lex::HTDocDate]);
      sqlite3_bind_double(ins, 2, d ? *d : 0);
      const auto* a = std::get_if<int32_t>(&row[lex::HTACtive]);
      sqlite3_bind_int(ins, 3, a ? *a : 0);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    });
    sqlite3_finalize(ins);
    // Kind n is read from "docs/n" and theme n from "themes/n", each file a list of document ids;
    // a missing number adds no rows.
    for (const char* table : {"kinds", "themes"}) {
      const fs::path folder = dir / (std::string(table) == "kinds" ? "docs" : "themes");
      const std::string insert = std::string("INSERT OR IGNORE INTO m.") + table + " VALUES(?, ?)";
      check(sqlite3_prepare_v2(sql, insert.c_str(), -1, &ins, nullptr), sql);
      // 80 numbers, matching the 80-character flag strings the theme-and-kind queries send to our
      // search.
      for (int n = 1; n <= 80; ++n)
        for (int32_t id : idFile(folder / std::to_string(n))) {
          sqlite3_bind_int(ins, 1, n);
          sqlite3_bind_int(ins, 2, id);
          sqlite3_step(ins);
          sqlite3_reset(ins);
        }
      sqlite3_finalize(ins);
    }
    sqlite3_exec(sql, "COMMIT", nullptr, nullptr, nullptr);
  }

  // Prefixes as typed: every word's first 3, 4, 5 and 6 letters.
  const std::vector<std::string> words = {"ТАМОЖНЯ", "ТОВАРНЫЙ", "ПРИКАЗ", "ИСТИНА",  "ДОКУМЕНТ",
                                          "ЗАКОННЫЙ", "ПОРЯДОК", "СВОБОДА", "ГОСУДАРСТВО", "ЧЕЛОВЕК"};
  // The word index wraps, so word 9 followed by word 10 takes "ТАМОЖНЯ" again; the cut counts
  // letters of the UTF-16 form, e.g. "ПРИКАЗ" at 3 letters gives "ПРИ".
  auto typed = [&](size_t word, size_t letters) {
    const std::u16string w = lex::cp1251ToUtf16(lex::cp(words[word % words.size()]));
    return lex::utf16ToCp1251(w.substr(0, std::min(letters, w.size())));
  };

  // A fresh SearchState per query keeps one query's state out of the next; only ExecuteSearch is
  // timed, and its return value is added as the hit count.
  auto runOurs = [&](const lex::QueryRecord& q, Figures& f) {
    lex::SearchState state;
    const auto a = Clock::now();
    const int32_t n = lex::ExecuteSearch(db, *results, q, state, none);
    f.ours.push_back(seconds(a, Clock::now()));
    f.ourHits += static_cast<size_t>(n);
  };
  sqlite3_stmt* stmt = nullptr;
  // Works on the shared stmt, which each block below prepares first and finalizes after; binding
  // and stepping through every row are timed, and the reset lets the next bind reuse the
  // statement.
  auto runPeer = [&](const std::function<void(sqlite3_stmt*)>& bind, Figures& f) {
    const auto a = Clock::now();
    bind(stmt);
    size_t n = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++n;
    sqlite3_reset(stmt);
    f.peer.push_back(seconds(a, Clock::now()));
    f.peerHits += n;
  };
  // The peer finds current documents newest first, as the search does.
  const char* kWordSql =
      "SELECT d.id FROM m.docs d WHERE d.active < 2 AND d.id IN (SELECT rowid FROM f.texts WHERE texts MATCH ?1) "
      "ORDER BY d.date DESC";
  const char* kDateWordSql =
      "SELECT d.id FROM m.docs d WHERE d.active < 2 AND d.date BETWEEN ?2 AND ?3 AND d.id IN "
      "(SELECT rowid FROM f.texts WHERE texts MATCH ?1) ORDER BY d.date DESC";
  const char* kThemeKindSql =
      "SELECT d.id FROM m.docs d WHERE d.active < 2 AND d.id IN (SELECT id FROM m.themes WHERE theme = ?1) "
      "AND d.id IN (SELECT id FROM m.kinds WHERE kind = ?2) ORDER BY d.date DESC";

  // Each round sends 10 words times 4 prefix lengths, 40 queries, so each figure holds 40 × runs
  // samples (200 at the default 5).
  for (int count = 1; count <= 3; ++count) {
    Figures f;
    check(sqlite3_prepare_v2(sql, kWordSql, -1, &stmt, nullptr), sql);
    for (int round = 0; round < runs; ++round)
      for (size_t w = 0; w < words.size(); ++w)
        for (size_t letters = 3; letters <= 6; ++letters) {
          lex::QueryRecord q;
          q.TextOn = true;
          std::string match;
          for (int k = 0; k < count; ++k) {
            q.TextWords[k] = typed(w + k, letters);
            // Each prefix is quoted so FTS5 reads it as text, with " *" making it a prefix term;
            // two words, w = 2, 3 letters give "ПРИ" * AND "ИСТ" *, the prefixes of ПРИКАЗ and
            // ИСТИНА.
            match += (k ? " AND \"" : "\"") + lex::cp1251ToUtf8(q.TextWords[k]) + "\" *";
          }
          runOurs(q, f);
          // SQLITE_TRANSIENT makes SQLite copy the text, and that copy falls inside the peer's
          // timing.
          runPeer([&](sqlite3_stmt* s) { sqlite3_bind_text(s, 1, match.c_str(), -1, SQLITE_TRANSIENT); }, f);
        }
    sqlite3_finalize(stmt);
    const std::string name = std::to_string(count) + " text word" + (count > 1 ? "s" : "");
    print(name.c_str(), f);
  }
  {
    Figures f;
    check(sqlite3_prepare_v2(sql, kDateWordSql, -1, &stmt, nullptr), sql);
    for (int round = 0; round < runs; ++round)
      for (size_t w = 0; w < words.size(); ++w)
        for (size_t letters = 3; letters <= 6; ++letters) {
          lex::QueryRecord q;
          q.TextOn = true;
          q.TextWords[0] = typed(w, letters);
          q.TextWords[1] = typed(w + 1, letters);
          q.DocDate.On = true;
          q.DocDate.Mode = 2;
          // Our search takes the period as day.month.year text; the peer below binds the same two
          // days encoded as numbers.
          q.DocDate.From = "01.01.2000";
          q.DocDate.To = "31.12.2004";
          const std::string match = "\"" + lex::cp1251ToUtf8(q.TextWords[0]) + "\" * AND \"" +
                                    lex::cp1251ToUtf8(q.TextWords[1]) + "\" *";
          runOurs(q, f);
          runPeer(
              [&](sqlite3_stmt* s) {
                sqlite3_bind_text(s, 1, match.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_double(s, 2, lex::encodeDate(2000, 1, 1));
                sqlite3_bind_double(s, 3, lex::encodeDate(2004, 12, 31));
              },
              f);
        }
    sqlite3_finalize(stmt);
    print("date + 2 text words", f);
  }
  {
    Figures f;
    check(sqlite3_prepare_v2(sql, kThemeKindSql, -1, &stmt, nullptr), sql);
    // Each round holds only 4 queries, so ten times the rounds gives 40 × runs samples, as many as
    // each word figure.
    for (int round = 0; round < runs * 10; ++round)
      for (int theme = 1; theme <= 4; ++theme) {
        // Kinds cycle over 1 to 3: in round 0, themes 1 to 4 get kinds 2, 3, 1, 2.
        const int kind = 1 + (round + theme) % 3;
        lex::QueryRecord q;
        q.ThemeOn = true;
        // Flag n - 1 set to '1' selects file n, the same number the peer binds as theme or kind.
        q.ThemeFlags = std::string(80, '0');
        q.ThemeFlags[theme - 1] = '1';
        q.KindOn = true;
        q.KindFlags = std::string(80, '0');
        q.KindFlags[kind - 1] = '1';
        runOurs(q, f);
        runPeer(
            [&](sqlite3_stmt* s) {
              sqlite3_bind_int(s, 1, theme);
              sqlite3_bind_int(s, 2, kind);
            },
            f);
      }
    sqlite3_finalize(stmt);
    print("theme + kind", f);
  }
  // Every statement is finalized by now, so closing frees the connection and both attached
  // databases.
  sqlite3_close(sql);

  int32_t maxId = 0;
  db.HT.forEachInView([&](const std::vector<lex::Value>& row) {
    maxId = std::max(maxId, std::get<int32_t>(row[lex::HTDocId]));
  });
  // Sized for indexing by id from 0 to the highest id: a highest id of 20000 gives 20,001 bytes of
  // hit counters and 160,008 bytes for themes; these are computed from n, not measured.
  const size_t n = static_cast<size_t>(maxId) + 1;
  std::printf("folder: %s, %d documents, highest id %d\n", dir.c_str(), db.HT.totalRecordCount(), maxId);
  std::printf("hit counters: %zu bytes (one byte per id), one word's marks %zu bytes, themes %zu bytes while they run\n",
              n, n, 2 * 4 * n);
  std::printf("documents of the text links: %zu runs of records for %u links, %zu bytes\n",
              db.Dictionary.TextOwners.Runs(), db.Dictionary.TextLinks.recordCount(),
              db.Dictionary.TextOwners.MemoryBytes());
  return 0;
}
