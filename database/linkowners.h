// The document of every record of a dictionary link table, held as runs of records.
//
// The dictionary writes a document's link rows together (one per word of the document), so a
// table of ten million links holds about one run per document: a few hundred kilobytes that
// stay in the processor's cache, where reading the document code of a link from the table
// itself costs a miss in memory for nearly every link a search touches.
//
// The runs stand in for the table only while they describe it exactly: they are read again
// after any change of the table (DbfTable::contentStamp), and they are not kept for a table
// that other programs may write or whose records are not grouped by document.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lex {

class DbfTable;

// The number in the stored bytes of a numeric document-code field: its digits after leading
// spaces (0 when blank). Nothing for anything unusual (a sign, a fraction, spaces after
// digits), which the table's own reading then decides.
std::optional<int64_t> StoredDigits(std::string_view raw);

class LinkOwners {
 public:
  // Brings the runs up to date with `links`, whose field `docField` holds the document code;
  // reads the whole table when it changed since the last call. False when the runs cannot
  // stand in for the table (see above); the caller then reads the table.
  bool Refresh(const DbfTable& links, int docField);

  // The document code of record `recno` (1 .. the record count at Refresh), or nothing when
  // its stored bytes are unusual.
  std::optional<int64_t> DocumentOf(uint32_t recno) const {
    if (recno == 0 || starts_.empty()) return std::nullopt;
    size_t run = buckets_[std::min<size_t>(recno >> shift_, buckets_.size() - 1)];
    while (run + 1 < starts_.size() && starts_[run + 1] <= recno) ++run;
    if (docs_[run] == kUnusual) return std::nullopt;
    return docs_[run];
  }

  size_t Runs() const { return starts_.size(); }
  size_t MemoryBytes() const {
    return (starts_.capacity() + buckets_.capacity()) * sizeof(uint32_t) + docs_.capacity() * sizeof(int32_t);
  }

 private:
  static constexpr int32_t kUnusual = INT32_MIN;  // a run of records whose bytes are read from the table

  const DbfTable* table_ = nullptr;  // the table the runs were read from
  uint64_t stamp_ = 0;               // its content stamp then
  bool usable_ = false;              // the runs describe it
  std::vector<uint32_t> starts_;     // first record of each run, ascending, the first is 1
  std::vector<int32_t> docs_;        // the document code of each run, or kUnusual
  // The run holding the first record of each bucket of 2^shift_ records: a look-up starts
  // there and steps over the few runs that begin inside the bucket.
  std::vector<uint32_t> buckets_;
  int shift_ = 0;
};

}  // namespace lex
