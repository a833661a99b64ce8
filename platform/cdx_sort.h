// Sorting index entries in bounded memory, for building and merging tags of tables too large
// to sort in one piece (the dictionary's link tables reach a hundred million records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lex {

// Index entries (fixed-length key bytes + record number) sorted in bounded memory. Entries come
// in ascending record order (a table scan, appended records); they are gathered into a run,
// each full run is sorted by key (stable, so equal keys stay in record order) and, once more
// than one run is needed, written to an unnamed temporary file; reading merges the runs.
//
// Errors of the temporary file (it cannot be made, written or read back) throw CdxError naming
// the temporary folder and the system's reason; the sorter then holds nothing usable until
// clear().
class CdxEntrySorter {
 public:
  // keyLength 1..240. memoryBytes: what the runs in memory may take, sort scratch included
  // (at least enough for a few thousand entries; smaller values are raised to that).
  // tempDir: where the temporary file goes ("" = the system's temporary folder).
  CdxEntrySorter(int keyLength, size_t memoryBytes, std::filesystem::path tempDir = {});
  ~CdxEntrySorter();
  CdxEntrySorter(const CdxEntrySorter&) = delete;
  CdxEntrySorter& operator=(const CdxEntrySorter&) = delete;

  // REQUIRES: not finished; recno greater than every recno added before.
  void add(const char* key, uint32_t recno);
  size_t size() const;  // entries added so far
  bool empty() const { return size() == 0; }
  size_t spilledRuns() const;  // runs written to the temporary file (for tests and benchmarks)

  // Ends the adding. Afterwards next() gives every entry once in (key bytes, recno) order.
  void finish();
  // The next entry; false at the end. `key` points at keyLength bytes valid until the next call.
  bool next(const char*& key, uint32_t& recno);
  // Back to empty and not finished; the temporary file is released.
  void clear();

 private:
  struct RunFile;    // the temporary file and its write buffer
  struct RunReader;  // one spilled run being merged

  void growRun();
  void sortRun();
  void spillRun();
  void startMerge();
  void advanceMerge(int run);
  bool mergeLess(int a, int b) const;
  void checkUsable() const;

  const int keyLength_;                // bytes per key
  const size_t stride_;                // bytes per gathered entry: key, then recno (native)
  const size_t runCapacity_;           // entries per run
  const std::filesystem::path tempDir_;  // where the temporary file goes

  // The run being gathered, and after sortRun() the sorted run: entries cut down to the key
  // positions that vary in the run (varying_), then the recno; the other positions are those
  // of base_.
  std::unique_ptr<char[]> run_;        // gathered entries, stride_ bytes each
  std::unique_ptr<char[]> scratch_;    // the other buffer of the radix passes
  size_t runAlloc_ = 0;                // entries run_ has room for
  size_t scratchAlloc_ = 0;            // bytes scratch_ holds
  size_t runCount_ = 0;                // entries in the current run
  const char* sorted_ = nullptr;       // the sorted run (run_ or scratch_), after sortRun()
  size_t sortedStride_ = 0;            // bytes per sorted entry: varying positions + recno
  std::vector<int> varying_;           // key positions that differ within the sorted run
  std::string base_;                   // a key of the sorted run: its constant positions

  size_t total_ = 0;                   // entries added
  uint32_t lastRecno_ = 0;             // for the REQUIRES check of add()
  bool finished_ = false;              // finish() called
  bool broken_ = false;                // an error left the runs unusable

  std::unique_ptr<RunFile> file_;      // null until a run is spilled
  std::vector<std::unique_ptr<RunReader>> readers_;  // one per spilled run, while merging
  std::vector<int> tree_;              // loser tree over readers_: [0] winner, then losers
  int pending_ = -1;                   // reader whose entry next() gave last; advanced lazily
  size_t memoryPos_ = 0;               // next entry of the sorted run when nothing spilled
  std::string key_;                    // the key next() gives when reading from memory
};

}  // namespace lex
