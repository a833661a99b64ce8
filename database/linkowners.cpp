#include "database/linkowners.h"

#include <algorithm>

#include "platform/dbf.h"

namespace lex {

std::optional<int64_t> StoredDigits(std::string_view raw) {
  int64_t v = 0;
  bool digits = false;
  for (char c : raw) {
    if (c >= '0' && c <= '9') {
      if (v > (INT64_MAX - 9) / 10) return std::nullopt;
      v = v * 10 + (c - '0');
      digits = true;
    } else if (c != ' ' || digits) {
      return std::nullopt;
    }
  }
  return v;  // blank: 0, as the table reads it
}

bool LinkOwners::Refresh(const DbfTable& links, int docField) {
  if (!links.isOpen() || !links.exclusive()) {
    // Another program may append or change links at any moment: nothing read now holds.
    table_ = nullptr;
    usable_ = false;
    std::vector<uint32_t>().swap(buckets_);
    std::vector<uint32_t>().swap(starts_);
    std::vector<int32_t>().swap(docs_);
    return false;
  }
  if (table_ == &links && stamp_ == links.contentStamp()) return usable_;

  table_ = &links;
  stamp_ = links.contentStamp();
  starts_.clear();
  docs_.clear();
  const uint32_t count = links.recordCount();
  // Beyond this many runs the records are not grouped by document, and the runs would cost
  // more memory than they save.
  const size_t limit = std::max<size_t>(4096, count / 4);
  const auto& f = links.field(docField);
  bool grouped = true;
  std::string last;  // the stored bytes of the previous record's document: most records repeat them
  bool lastSet = false;
  links.scanRecords([&](uint32_t recno, const char* record) {
    if (!grouped) return;
    const std::string_view raw(record + f.offset, size_t(f.width));
    if (lastSet && raw == last) return;
    last.assign(raw);
    lastSet = true;
    const std::optional<int64_t> v = StoredDigits(raw);
    const int32_t doc = v && *v <= INT32_MAX ? static_cast<int32_t>(*v) : kUnusual;
    if (!docs_.empty() && docs_.back() == doc) return;
    if (starts_.size() == limit) {
      grouped = false;
      return;
    }
    starts_.push_back(recno);
    docs_.push_back(doc);
  });
  usable_ = grouped;
  std::vector<uint32_t>().swap(buckets_);
  if (!usable_) {
    std::vector<uint32_t>().swap(starts_);
    std::vector<int32_t>().swap(docs_);
    return false;
  }
  starts_.shrink_to_fit();
  docs_.shrink_to_fit();
  // Buckets about half a run long on average: a look-up steps over one run or two.
  shift_ = 0;
  while ((uint64_t(count) >> (shift_ + 1)) >= 2 * uint64_t(starts_.size()) && shift_ < 31) ++shift_;
  buckets_.resize(size_t(count >> shift_) + 1);
  size_t run = 0;
  for (size_t b = 0; b < buckets_.size(); ++b) {
    const uint64_t first = uint64_t(b) << shift_;  // record 0 of bucket 0 does not exist: run 0 anyway
    while (run + 1 < starts_.size() && starts_[run + 1] <= first) ++run;
    buckets_[b] = uint32_t(run);
  }
  return true;
}


}  // namespace lex
