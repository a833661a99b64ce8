// Update installation against the load of the same folder in the same run: a script deleting
// D documents and changing the state of D more, the merge of a new archive of A documents, and
// the merge's save of the base header files when nothing is new (done at every check of a
// folder with more than one archive). Each is measured on two folder sizes and two update
// sizes, so that the figures show what the work grows with.
//
//   bench_updates [DIR] [--documents N] [--runs N]
//
// DIR (default $TMPDIR/lexbench-20000, generated when missing) is only read: the benchmark
// works on copies in $TMPDIR/lexbench-updates-*. The small folder has a quarter of the
// documents. Prints one line per figure on stdout.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/benchfolder.h"
#include "bench/benchtime.h"
#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "maintenance/core/updates.h"
#include "tools/lexgen/fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace lex;

// A database object on a folder, loaded.
struct Loaded {
  DataModule data;
  DocumentDatabase db{data};
  NullDbProgress progress;
  double loadSeconds = 0;

  explicit Loaded(const fs::path& dir) {
    db.DatabasePath = dir;
    const auto a = bench::Clock::now();
    const std::string failure = LoadDatabase(db, progress);
    loadSeconds = bench::seconds(a, bench::Clock::now());
    if (!failure.empty()) throw std::runtime_error("load failed: " + failure);
  }
};

void copyFolder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

fs::path scratch(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp && *tmp ? tmp : "/tmp") / ("lexbench-updates-" + name);
}

// The indexed, merged folder every measurement starts from.
fs::path settledFolder(const fs::path& source, const std::string& name) {
  const fs::path dir = scratch(name);
  if (!fs::exists(dir / "vltdlex.wdc")) {
    std::fprintf(stderr, "copying %s and building its dictionary into %s\n", source.c_str(), dir.c_str());
    copyFolder(source, dir);
    Loaded first(dir);
    MergeNewArchives(first.db, first.progress);
  }
  return dir;
}

// The walk a deletion cannot skip: both link tables read whole, in blocks, every byte looked at
// once. No script can take less than this on a folder.
double walkFloor(const fs::path& base, int runs) {
  std::vector<char> block(size_t(1) << 20);
  return bench::timeRuns(runs, nullptr, [&] {
    for (const char* name : {"vltdlex.hdl", "vltdlex.wdl"}) {
      std::FILE* f = std::fopen((base / name).c_str(), "rb");
      if (!f) throw std::runtime_error(std::string("cannot read ") + name);
      size_t n;
      while ((n = std::fread(block.data(), 1, block.size(), f)) > 0)
        if (std::memchr(block.data(), 0xFF, n)) std::fputs("", stderr);  // never there
      std::fclose(f);
    }
  });
}

// Median seconds of each script size, in the order of kScriptSizes.
constexpr int kScriptSizes[] = {100, 1000};
using ScriptTimes = std::vector<double>;

ScriptTimes measure(const fs::path& base, const std::string& label, int runs) {
  const fs::path work = scratch("work");
  ScriptTimes times;
  for (int d : kScriptSizes) {
    std::vector<double> script, load;
    for (int r = 0; r < runs; ++r) {
      copyFolder(base, work);
      fixture::writeUpdateScript(work, "UPD900.CDS", d, d, 77 + r);
      Loaded l(work);
      const auto a = bench::Clock::now();
      ApplyUpdateScripts(l.db, l.progress);
      script.push_back(bench::seconds(a, bench::Clock::now()));
      load.push_back(l.loadSeconds);
    }
    std::printf("%s script %5d deletions + %5d state changes: %7.3f s   load %7.3f s   ratio %.3f\n",
                label.c_str(), d, d, bench::median(script), bench::median(load),
                bench::median(script) / bench::median(load));
    times.push_back(bench::median(script));
  }
  for (int a : {250, 2500}) {
    std::vector<double> merge, load;
    for (int r = 0; r < runs; ++r) {
      copyFolder(base, work);
      fixture::writeNewArchive(work, a, 91 + r);
      {
        Loaded l(work);  // builds the new archive's headers and dictionary: not part of the merge
        const auto t = bench::Clock::now();
        MergeNewArchives(l.db, l.progress);
        merge.push_back(bench::seconds(t, bench::Clock::now()));
      }
      Loaded again(work);
      load.push_back(again.loadSeconds);
    }
    std::printf("%s merge of a new archive of %5d documents: %7.3f s   load %7.3f s   ratio %.3f\n",
                label.c_str(), a, bench::median(merge), bench::median(load),
                bench::median(merge) / bench::median(load));
  }
  {
    Loaded l(base);
    const double nothingNew =
        bench::timeRuns(runs, nullptr, [&] { MergeNewArchives(l.db, l.progress); });
    std::printf("%s merge with nothing new (base header files saved): %7.3f s   load %7.3f s   ratio %.3f\n",
                label.c_str(), nothingNew, l.loadSeconds, nothingNew / l.loadSeconds);
  }
  fs::remove_all(work);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  try {
    const fs::path big = bench::prepareFolder(argc, argv, &runs);
    // A quarter of the default size, with the options the benchmark folders use.
    const fs::path small = scratch("small-source");
    if (!fs::exists(small / "DOC001.CDA")) {
      lex::fixture::Options options;
      options.documents = 5000;
      options.archives = 2;
      options.averageBodyBytes = 5000;
      lex::fixture::generateDatabase(small, options);
    }
    const fs::path smallBase = settledFolder(small, "small");
    const fs::path bigBase = settledFolder(big, "big");
    {
      Loaded s(smallBase), b(bigBase);
      std::printf("folders: %d and %d documents\n", s.db.HT.totalRecordCount(), b.db.HT.totalRecordCount());
    }
    const ScriptTimes small5k = measure(smallBase, "small", runs);
    const ScriptTimes big20k = measure(bigBase, "big  ", runs);
    const double floorSmall = walkFloor(smallBase, runs), floorBig = walkFloor(bigBase, runs);
    std::printf("floor: reading both link tables: small %.3f s, big %.3f s\n", floorSmall, floorBig);
    for (size_t k = 0; k < small5k.size(); ++k)
      std::printf("script %4d + %4d big / small: %.2f   (above the floor: %.2f)\n", kScriptSizes[k],
                  kScriptSizes[k], big20k[k] / small5k[k], (big20k[k] - floorBig) / (small5k[k] - floorSmall));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_updates: %s\n", e.what());
    return 1;
  }
  return 0;
}
