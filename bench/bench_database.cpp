// Speed of the database core on a large generated folder, each figure next to a peer measured
// in the same run:
//
//   load      LoadDatabase with every header file present
//   rebuild   ScanArchive of every archive (MB of text per second), against reading and
//             inflating every entry with libzip alone
//   open      OpenDocument of a 1 MB document, against extracting its entry alone
//
// Usage: bench_database [DIR] [--documents N] [--runs N]
// DIR (default $TMPDIR/lexbench-20000) is generated once and reused by later runs.
#include <zip.h>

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
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "platform/tablefile.h"
#include "tools/lexgen/fixture.h"
#include "viewer/core/documentmodel.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::seconds;
using bench::timeRuns;

// The peer: read and inflate every entry of every archive with libzip, nothing else.
uint64_t inflateAll(const fs::path& dir) {
  uint64_t bytes = 0;
  std::vector<char> buffer;
  for (const std::string& name : lex::listFiles(dir, "*.cda")) {
    int err = 0;
    zip_t* z = zip_open((dir / name).c_str(), ZIP_RDONLY, &err);
    if (!z) throw std::runtime_error("cannot open " + name);
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
      buffer.resize(st.size);
      zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
      bytes += static_cast<uint64_t>(zip_fread(f, buffer.data(), st.size));
      zip_fclose(f);
    }
    zip_close(z);
  }
  return bytes;
}

void removeHeaderFiles(const fs::path& dir) {
  for (const char* pattern : {"*.cdh", "*.cdu", "vltdlex.cdm", "vltdlex.cdo"})
    for (const std::string& name : lex::listFiles(dir, pattern)) fs::remove(dir / name);
  fs::remove_all(dir / "docs");
  for (const std::string& name : lex::listFiles(dir / "themes", "*"))
    if (name != "theme.ini") fs::remove(dir / "themes" / name);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  const fs::path dir = bench::prepareFolder(argc, argv, &runs);

  // Peer and rebuild, alternating so that both see the same cache state.
  uint64_t textBytes = 0;
  const double bare = timeRuns(runs, nullptr, [&] { textBytes = inflateAll(dir); });
  std::vector<std::string> archives;
  {
    lex::DataModule data;
    lex::DocumentDatabase db(data);
    db.DatabasePath = dir;
    db.ListArchives(archives);
  }
  const double scan = timeRuns(
      runs, [&] { removeHeaderFiles(dir); },
      [&] {
        lex::DataModule data;
        lex::DocumentDatabase db(data);
        db.DatabasePath = dir;
        // lookups missing: every archive is scanned and its headers written
        if (!lex::LoadDatabase(db).empty()) throw std::runtime_error("load failed");
      });
  // The rebuild leaves every header file in place for the plain load.
  int rows = 0;
  const double load = timeRuns(runs, nullptr, [&] {
    lex::DataModule data;
    lex::DocumentDatabase db(data);
    db.DatabasePath = dir;
    lex::LoadDatabase(db);
    rows = db.HT.totalRecordCount();
  });

  // A document of 1 MB: its own small folder.
  const fs::path bigDir = dir.string() + "-1mb";
  bench::prepareLargeDocumentFolder(bigDir);
  lex::DataModule data;
  lex::DocumentModel model(data);
  model.Db().DatabasePath = bigDir;
  lex::LoadDatabase(model.Db());
  int32_t bigId = 0;
  size_t bigSize = 0;
  for (model.Db().HT.first(); !model.Db().HT.eof(); model.Db().HT.next()) {
    const int32_t id = model.Db().HT.asInteger("HTDocId");
    if (auto row = model.Db().FindDocumentRow(id)) {
      const size_t size = model.Db().ExtractDocumentText(*row).size();
      if (size > bigSize) bigSize = size, bigId = id;
    }
    model.Db().HT.findKey({lex::Value{id}});
  }
  const double open = timeRuns(runs * 4, nullptr,
                               [&] { model.OpenDocument(bigId, true, lex::DocumentModel::TextView()); });
  const double extract = timeRuns(runs * 4, nullptr, [&] {
    auto row = model.Db().FindDocumentRow(bigId);
    (void)model.Db().ExtractDocumentText(*row);
  });

  const double mb = static_cast<double>(textBytes) / 1e6;
  std::printf("folder: %s, %d documents, %zu archives, %.1f MB of entries\n", dir.c_str(), rows, archives.size(),
              mb);
  std::printf("load (headers present)   %8.3f s\n", load);
  std::printf("rebuild (scan + write)   %8.3f s  %7.1f MB/s\n", scan, mb / scan);
  std::printf("peer: inflate only       %8.3f s  %7.1f MB/s\n", bare, mb / bare);
  std::printf("rebuild rate / peer rate %8.2f\n", bare / scan);
  std::printf("open 1 MB document       %8.4f s  (%zu bytes, %zu lines)\n", open, bigSize, model.LineCount());
  std::printf("peer: extract entry      %8.4f s\n", extract);
  std::printf("open / extract           %8.2f\n", open / extract);
  return 0;
}
