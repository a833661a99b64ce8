// Speed of the table-file format on a header table of 20,000 rows, next to SQLite holding the
// same rows in memory, measured in the same run:
//
//   save   EncodeTableStream of the table, against inserting the rows into an SQLite table
//          (one prepared statement, one transaction)
//   load   LoadTableStream into a table with its primary index, against reading every row
//          back from SQLite (keyed by the same column) into memory
//
// Usage: bench_tablefile [--rows N] [--runs N]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/benchtime.h"
#include "database/tablefields.h"
#include "platform/cp1251.h"
#include "platform/memtable.h"
#include "platform/tablefile.h"

using namespace lex;

namespace {

// Each row holds 13 values in the column order of the SQLite table below; ids run 1 to count, so
// none repeats, and dates repeat every 2000 rows: row 2001 gets date 38001, type 21, owner 201 and
// state 0.
std::vector<std::vector<Value>> headerRows(int count) {
  std::vector<std::vector<Value>> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i)
    rows.push_back({Value{i}, Value{cp("О порядке применения таможенного тарифа, документ ") + std::to_string(i)},
                    Value{38000.0 + i % 2000}, Value{i % 30}, Value{"DOC001.CDA"}, Value{i % 300}, Value{0},
                    Value{}, Value{"000123"}, Value{38353.0}, Value{std::to_string(i) + "-p"}, Value{i % 3},
                    Value{}});
  return rows;
}

// An empty header table with its primary index, as the database opens it.
std::unique_ptr<MemTable> indexedTable() {
  // The index is declared and made current before open(), keyed on the same column as the peer's
  // INTEGER PRIMARY KEY, so both sides load into a table keyed by document id.
  auto t = std::make_unique<MemTable>("HT", HTFields(), true);
  IndexOptions primary;
  primary.primary = true;
  t->addIndex("IDX_DOC_CODE", "HTDocId", primary);
  t->setIndex("IDX_DOC_CODE");
  t->open();
  return t;
}

// ---- the peer: the same rows in an in-memory SQLite table ----

void check(sqlite3* db, int rc, const char* what) {
  // what labels the error; for exec it is the SQL text itself.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3* db, const char* sql) { check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql); }

// Integers bind as INTEGER, strings as TEXT, TDateTime as REAL and any other alternative as NULL;
// SQLITE_STATIC means SQLite does not copy the text, so the row must stay alive until the step,
// which sqliteSave keeps.
void bindValue(sqlite3* db, sqlite3_stmt* st, int column, const Value& v) {
  int rc = SQLITE_OK;
  if (const auto* i = std::get_if<int32_t>(&v)) rc = sqlite3_bind_int(st, column, *i);
  else if (const auto* s = std::get_if<std::string>(&v))
    rc = sqlite3_bind_text(st, column, s->data(), static_cast<int>(s->size()), SQLITE_STATIC);
  else if (const auto* d = std::get_if<TDateTime>(&v)) rc = sqlite3_bind_double(st, column, *d);
  else rc = sqlite3_bind_null(st, column);
  check(db, rc, "bind");
}

// Drops and recreates the table, so every timed run inserts into an empty table and the drop of
// the previous run's rows is counted in the peer's save time.
void sqliteSave(sqlite3* db, const std::vector<std::vector<Value>>& rows) {
  exec(db, "DROP TABLE IF EXISTS HT");
  exec(db,
       "CREATE TABLE HT (HTDocId INTEGER PRIMARY KEY, HTDocName TEXT, HTDocDate REAL, HTDocType INTEGER,"
       " HTFileName TEXT, HTOwner INTEGER, HTDopOtm INTEGER, HTDopFile TEXT, HTUpNum TEXT, HTUpDate REAL,"
       " HTOrderNum TEXT, HTACtive INTEGER, HTLinked INTEGER)");
  exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  check(db, sqlite3_prepare_v2(db, "INSERT INTO HT VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr),
        "prepare");
  for (const std::vector<Value>& row : rows) {
    // Binds as many placeholders as the row has values; a row longer than 13 makes the bind fail
    // and throw.
    for (size_t c = 0; c < row.size(); ++c) bindValue(db, st, static_cast<int>(c) + 1, row[c]);
    check(db, sqlite3_step(st), "insert");
    // reset keeps the old bindings, but every placeholder is bound again on the next row.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  exec(db, "COMMIT");
}

// ORDER BY on the INTEGER PRIMARY KEY walks the rowid order, so no sort step is needed; each cell
// is turned back into a Value by its storage class, and NULL cells keep the default Value.
std::vector<std::vector<Value>> sqliteLoad(sqlite3* db) {
  std::vector<std::vector<Value>> rows;
  sqlite3_stmt* st = nullptr;
  check(db, sqlite3_prepare_v2(db, "SELECT * FROM HT ORDER BY HTDocId", -1, &st, nullptr), "prepare");
  const int columns = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::vector<Value> row(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
          // sqlite3_column_int keeps only the low 32 bits, enough for ids and small numbers.
          row[c] = Value{static_cast<int32_t>(sqlite3_column_int(st, c))};
          break;
        case SQLITE_FLOAT:
          row[c] = Value{TDateTime{sqlite3_column_double(st, c)}};
          break;
        case SQLITE_TEXT:
          row[c] = Value{std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                     static_cast<size_t>(sqlite3_column_bytes(st, c)))};
          break;
        default:
          break;
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 20000;
  int runs = 15;
  // Options are read in pairs, so an unknown option skips its value and a trailing option with no
  // value is ignored; a non-numeric value reads as 0 and fails the check below with status 2.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rows")) count = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
  }
  if (count < 1 || runs < 1) {
    std::fprintf(stderr, "usage: bench_tablefile [--rows N] [--runs N]\n");
    return 2;
  }

  // The rows are built once, outside any timing, and feed both the table stream and SQLite.
  const std::vector<std::vector<Value>> rows = headerRows(count);
  MemTable source("HT", HTFields(), true);
  source.appendRecords(rows);

  std::string stream;
  // Timings come back in seconds and become milliseconds; stream keeps the last run's output,
  // which the load runs decode.
  const double save = 1e3 * bench::timeRuns(runs, nullptr, [&] { stream = EncodeTableStream(source); });
  std::unique_ptr<MemTable> loaded;
  // The first lambda gives every load run a new empty indexed table, so no run loads on top of
  // rows from the one before.
  const double load = 1e3 * bench::timeRuns(
                                runs, [&] { loaded = indexedTable(); },
                                [&] { LoadTableStream(*loaded, stream, "DOC001.cdh"); });
  // Checks only the last run's table; a short load stops before the SQLite runs.
  if (loaded->totalRecordCount() != count) {
    std::fprintf(stderr, "loaded %d rows of %d\n", loaded->totalRecordCount(), count);
    return 1;
  }

  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open SQLite\n");
    return 1;
  }
  // Each run recreates the table, so the select runs read exactly the rows the last save inserted.
  const double peerSave = 1e3 * bench::timeRuns(runs, nullptr, [&] { sqliteSave(db, rows); });
  std::vector<std::vector<Value>> back;
  const double peerLoad = 1e3 * bench::timeRuns(runs, nullptr, [&] { back = sqliteLoad(db); });
  sqlite3_close(db);
  if (back.size() != rows.size()) {
    std::fprintf(stderr, "SQLite gave %zu rows of %zu\n", back.size(), rows.size());
    return 1;
  }

  std::printf("%d header rows, %.2f MB stream, median of %d runs\n", count, stream.size() / 1e6, runs);
  std::printf("save: table stream     %8.2f ms\n", save);
  std::printf("peer: SQLite insert    %8.2f ms\n", peerSave);
  // Ratios above 1 mean the table-file format took longer than SQLite.
  std::printf("save / peer            %8.2f\n", save / peerSave);
  std::printf("load: table stream     %8.2f ms  (with its primary index)\n", load);
  std::printf("peer: SQLite select    %8.2f ms\n", peerLoad);
  std::printf("load / peer            %8.2f\n", load / peerLoad);
  return 0;
}
