// Sorting index entries in bounded memory (CdxEntrySorter).
//
// GATHERING. Entries are copied into the run buffer as they come: the key bytes, then the
// record number in native order. A full run is sorted and spilled before the next entry goes
// in. The run buffer and the sort's second buffer together stay within the memory given.
//
// SORTING A RUN. One sweep finds the key positions that differ anywhere in the run (STR() keys
// with leading blanks vary in only a few of their bytes); a second sweep cuts every entry down
// to those positions and the record number, in place, counting the byte values of each
// position on the way. Then one stable counting pass per varying position, last position
// first (LSD radix), moves the cut-down entries between the two buffers. Entries arrive in
// record order and every pass is stable, so equal keys stay in record order without the
// record number taking part. The constant positions are kept once, in a key of the run.
//
// THE TEMPORARY FILE. Only when a second run is needed does anything go to disk: an unnamed
// file (O_TMPFILE, or mkstemp and an unlink at once where the file system has no O_TMPFILE),
// so that nothing is left behind whatever happens to the process. Runs are written one after
// another; where each starts, its length in bytes and its entry count are kept in memory.
// A run is its entries in sorted order, each
//
//   shared    1 byte    bytes the key shares with the key before it (0 for a run's first)
//   rest      keyLength - shared bytes: the key from there on
//   recno     LEB128 varint: the record number, or when the whole key equals the one before
//             (shared == keyLength) the amount by which it exceeds the record number before
//
// The dictionary's STR(code) keys with a few dozen links per code come to 2-5 bytes an entry.
//
// MERGING. Each spilled run gets a read buffer (64 KB, less when there are very many runs) and
// a loser tree picks the smallest key; on equal keys the earlier run wins, since runs hold
// ascending, disjoint ranges of record numbers. The run buffers are released before the merge.
#include "platform/cdx_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/cdx.h"
#include "platform/dbf_io.h"

namespace lex {

namespace {

constexpr size_t kMinRunEntries = 4096;       // a run holds at least this many entries
constexpr size_t kFirstAlloc = 1024;          // the run buffer grows from this many entries
constexpr size_t kWriteBuffer = 256 * 1024;   // bytes gathered before a write to the file
constexpr size_t kReadBufferMax = 64 * 1024;  // read buffer per run while merging
constexpr size_t kReadBufferMin = 4096;       // ... however many runs there are
constexpr size_t kMaxEncoded = 1 + 240 + 5;   // longest encoded entry
constexpr size_t kWriteSlack = 16;            // spillRun() may write this far past an entry

// Moves the n entries of src into dst, stably by the byte at `pos`; next[b] is where the
// next entry with byte b goes. Stride 0 stands for any stride (given at run time); fixed
// strides let the compiler copy an entry in a few moves.
template <size_t Stride>
void scatter(const char* src, char* dst, size_t n, size_t stride, size_t pos, uint32_t* next) {
  const size_t s = Stride ? Stride : stride;
  for (size_t i = 0; i < n; ++i, src += s) {
    const unsigned char b = static_cast<unsigned char>(src[pos]);
    std::memcpy(dst + size_t(next[b]++) * s, src, s);
  }
}

using ScatterFn = void (*)(const char*, char*, size_t, size_t, size_t, uint32_t*);
template <size_t... I>
constexpr std::array<ScatterFn, sizeof...(I)> scatterTable(std::index_sequence<I...>) {
  return {&scatter<I>...};
}
constexpr auto kScatter = scatterTable(std::make_index_sequence<33>{});

constexpr size_t kMaxWords = 30;  // 240-byte keys in 8-byte words

// ORs into diff (words of the key as in memory) how each of the n entries differs from the
// first. Whole words are read, the last one masked (the run buffer has slack for the last
// entry); a fixed word count (Words > 0) keeps the accumulators in registers.
template <size_t Words>
void differing(const char* run, size_t n, size_t stride, size_t k, uint64_t* diff) {
  const size_t words = Words ? Words : (k + 7) / 8;
  uint64_t first[kMaxWords] = {};
  uint64_t mask[kMaxWords] = {};
  uint64_t acc[Words ? Words : kMaxWords] = {};
  std::memcpy(first, run, k);
  std::memset(mask, 0xFF, k);
  for (size_t i = 1; i < n; ++i) {
    const char* e = run + i * stride;
    for (size_t w = 0; w < words; ++w) {
      uint64_t v;
      std::memcpy(&v, e + 8 * w, 8);
      acc[w] |= (v & mask[w]) ^ first[w];
    }
  }
  for (size_t w = 0; w < words; ++w) diff[w] = acc[w];
}

using DiffFn = void (*)(const char*, size_t, size_t, size_t, uint64_t*);
constexpr std::array<DiffFn, 5> kDiff = {&differing<0>, &differing<1>, &differing<2>, &differing<3>,
                                         &differing<4>};

uint8_t* putVarint(uint8_t* p, uint32_t v) {
  while (v >= 0x80) {
    *p++ = uint8_t(v | 0x80);
    v >>= 7;
  }
  *p++ = uint8_t(v);
  return p;
}

std::filesystem::path systemTempDir() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) throw CdxError("cannot find the temporary folder (" + ec.message() + ")");
  return dir;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The temporary file

struct CdxEntrySorter::RunFile {
  struct Run {
    uint64_t offset = 0;  // first byte in the file
    uint64_t bytes = 0;   // length
    size_t count = 0;     // entries
  };

  dbfio::File<CdxError> file;                          // unnamed; closing it frees the space
  std::unique_ptr<uint8_t[]> buf{new uint8_t[kWriteBuffer]};  // bytes not yet written
  size_t used = 0;                                     // bytes in buf
  uint64_t written = 0;                                // bytes in the file
  std::vector<Run> runs;                               // spilled runs, in order

  explicit RunFile(const std::filesystem::path& dir) {
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
      // File systems without O_TMPFILE: a named file, unlinked before anything is written.
      std::string name = (dir / "lexsort-XXXXXX").string();
      fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) {
      const int err = errno;
      throw CdxError(dir.string() + ": cannot create a temporary file (" + std::strerror(err) + ")");
    }
    file.adopt(fd, dir);
  }

  uint64_t end() const { return written + used; }
  // Room for one more encoded entry.
  uint8_t* reserve() {
    if (kWriteBuffer - used < kMaxEncoded + kWriteSlack) flush();
    return buf.get() + used;
  }
  void flush() {
    if (used == 0) return;
    file.writeAt(written, buf.get(), used);
    written += used;
    used = 0;
  }
};

// One spilled run while merging: a window of its bytes and the entry last decoded.
struct CdxEntrySorter::RunReader {
  uint64_t pos = 0;              // next file byte to read
  uint64_t end = 0;              // end of the run in the file
  size_t left = 0;               // entries not yet decoded
  std::unique_ptr<uint8_t[]> buf;  // bytes read and not yet decoded: [head, tail)
  size_t bufSize = 0;
  size_t head = 0;
  size_t tail = 0;
  std::string key;               // current key, then 16 zero bytes
  uint64_t prefix[2] = {};       // its first 16 bytes as numbers that order as they do
  uint32_t recno = 0;            // current record number
  bool done = false;             // past the last entry

  // Decodes the next entry into key and recno; false (and done) past the last one.
  bool advance(const dbfio::File<CdxError>& file, int keyLength) {
    if (left == 0) {
      done = true;
      return false;
    }
    if (tail - head < kMaxEncoded && pos < end) {
      std::memmove(buf.get(), buf.get() + head, tail - head);
      tail -= head;
      head = 0;
      const size_t n = size_t(std::min<uint64_t>(bufSize - tail, end - pos));
      file.readAt(pos, buf.get() + tail, n);
      pos += n;
      tail += n;
    }
    const uint8_t* p = buf.get() + head;
    const uint8_t* const stop = buf.get() + tail;
    if (p == stop) damaged(file);
    const size_t shared = *p++;
    const size_t rest = size_t(keyLength) - shared;
    if (shared > size_t(keyLength) || size_t(stop - p) < rest) damaged(file);
    std::memcpy(key.data() + shared, p, rest);
    p += rest;
    uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (p == stop || shift > 28) damaged(file);
      const uint8_t b = *p++;
      v |= uint32_t(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    recno = shared == size_t(keyLength) ? recno + v : v;
    for (size_t w = shared / 8; w < 2; ++w) {
      std::memcpy(&prefix[w], key.data() + 8 * w, 8);
      if constexpr (std::endian::native == std::endian::little) prefix[w] = __builtin_bswap64(prefix[w]);
    }
    head = size_t(p - buf.get());
    --left;
    return true;
  }

  [[noreturn]] void damaged(const dbfio::File<CdxError>& file) const {
    errno = 0;
    file.fail("damaged sort run in the temporary file", int64_t(pos - (tail - head)));
  }
};

// ---------------------------------------------------------------------------------------

CdxEntrySorter::CdxEntrySorter(int keyLength, size_t memoryBytes, std::filesystem::path tempDir)
    : keyLength_(std::clamp(keyLength, 1, 240)),
      stride_(size_t(keyLength_) + 4),
      runCapacity_(std::clamp(memoryBytes / (2 * stride_), kMinRunEntries, size_t(INT32_MAX))),
      tempDir_(std::move(tempDir)) {
  assert(keyLength >= 1 && keyLength <= 240);
}

CdxEntrySorter::~CdxEntrySorter() = default;

size_t CdxEntrySorter::size() const { return total_; }

size_t CdxEntrySorter::spilledRuns() const { return file_ ? file_->runs.size() : 0; }

void CdxEntrySorter::checkUsable() const {
  if (broken_) throw CdxError("the sorter failed earlier and holds nothing usable");
}

void CdxEntrySorter::add(const char* key, uint32_t recno) {
  assert(!finished_);
  assert(total_ == 0 || recno > lastRecno_);
  checkUsable();
  if (runCount_ == runCapacity_) {
    broken_ = true;  // until the run is safely in the file
    sortRun();
    spillRun();
    runCount_ = 0;
    broken_ = false;
  }
  if (runCount_ == runAlloc_) growRun();
  char* e = run_.get() + runCount_ * stride_;
  std::memcpy(e, key, size_t(keyLength_));
  std::memcpy(e + keyLength_, &recno, 4);
  ++runCount_;
  ++total_;
  lastRecno_ = recno;
}

// Small sorters take little memory: the run buffer doubles up to the run's capacity.
void CdxEntrySorter::growRun() {
  const size_t entries = std::min(runCapacity_, std::max(kFirstAlloc, runAlloc_ * 2));
  // Eight bytes of slack: the sort reads keys a word at a time.
  std::unique_ptr<char[]> bigger(new char[entries * stride_ + 8]);
  if (runCount_) std::memcpy(bigger.get(), run_.get(), runCount_ * stride_);
  run_ = std::move(bigger);
  runAlloc_ = entries;
}

void CdxEntrySorter::sortRun() {
  const size_t n = runCount_;
  const size_t k = size_t(keyLength_);
  char* const run = run_.get();
  varying_.clear();
  base_.assign(k, '\0');
  if (n == 0) {
    sorted_ = run;
    sortedStride_ = 4;
    return;
  }
  base_.assign(run, k);

  // Which positions differ from the first key anywhere, eight positions at a time.
  uint64_t diff[kMaxWords] = {};
  const size_t words = (k + 7) / 8;
  if (words <= 4)
    kDiff[words](run, n, stride_, k, diff);
  else
    kDiff[0](run, n, stride_, k, diff);
  for (size_t p = 0; p < k; ++p) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(diff);
    if (bytes[p]) varying_.push_back(int(p));
  }

  // Cut every entry down to the varying positions and the recno, in place (an entry never
  // moves up), counting byte values per position.
  const size_t nv = varying_.size();
  const size_t s = nv + 4;
  std::vector<uint32_t> counts(nv * 256, 0);
  // Byte by byte, in order: every byte is read before a write can reach it, since it moves
  // down by at least as much as the bytes before it.
  const int* const pos = varying_.data();
  for (size_t i = 0; i < n; ++i) {
    const char* e = run + i * stride_;
    char* out = run + i * s;
    for (size_t j = 0; j < nv; ++j) {
      const unsigned char b = static_cast<unsigned char>(e[pos[j]]);
      out[j] = char(b);
      ++counts[j * 256 + b];
    }
    for (size_t j = 0; j < 4; ++j) out[nv + j] = e[k + j];
  }

  // One stable pass per varying position, the last position first.
  char* src = run;
  if (nv > 0 && scratchAlloc_ < n * s) {
    scratch_.reset();
    scratch_.reset(new char[n * s]);
    scratchAlloc_ = n * s;
  }
  char* dst = scratch_.get();
  const ScatterFn pass = s < kScatter.size() ? kScatter[s] : kScatter[0];
  for (size_t j = nv; j-- > 0;) {
    uint32_t next[256];
    uint32_t sum = 0;
    const uint32_t* c = &counts[j * 256];
    for (int b = 0; b < 256; ++b) {
      next[b] = sum;
      sum += c[b];
    }
    pass(src, dst, n, s, j, next);
    std::swap(src, dst);
  }
  sorted_ = src;
  sortedStride_ = s;
}

void CdxEntrySorter::spillRun() {
  if (!file_) file_ = std::make_unique<RunFile>(tempDir_.empty() ? systemTempDir() : tempDir_);
  RunFile& f = *file_;
  RunFile::Run run;
  run.offset = f.end();
  run.count = runCount_;

  const size_t k = size_t(keyLength_);
  const size_t nv = varying_.size();
  const size_t s = sortedStride_;
  // The key of the entry before, with 16 bytes of slack so that short rests copy in one move
  // (reserve() leaves room for the longest entry and more).
  std::string key = base_;
  key.resize(k + 16);
  const int* const pos = varying_.data();
  const char* prev = nullptr;
  uint32_t prevRecno = 0;
  for (size_t i = 0; i < runCount_; ++i) {
    const char* e = sorted_ + i * s;
    // The first varying position where the entry differs from the one before; positions
    // before it are equal or constant in the run, and so is the key from there back.
    size_t j = 0;
    if (prev)
      while (j < nv && e[j] == prev[j]) ++j;
    const size_t shared = !prev ? 0 : j < nv ? size_t(pos[j]) : k;
    for (; j < nv; ++j) key[size_t(pos[j])] = e[j];
    uint32_t recno;
    std::memcpy(&recno, e + nv, 4);

    uint8_t* p = f.reserve();
    uint8_t* const start = p;
    *p++ = uint8_t(shared);
    const size_t rest = k - shared;
    if (rest <= 16)
      std::memcpy(p, key.data() + shared, 16);
    else
      std::memcpy(p, key.data() + shared, rest);
    p += rest;
    p = putVarint(p, shared == k ? recno - prevRecno : recno);
    f.used += size_t(p - start);
    prev = e;
    prevRecno = recno;
  }
  run.bytes = f.end() - run.offset;
  f.runs.push_back(run);
}

void CdxEntrySorter::finish() {
  assert(!finished_);
  checkUsable();
  finished_ = true;
  if (!file_) {
    sortRun();
    // Only the buffer holding the sorted run is kept.
    if (sorted_ == run_.get()) {
      scratch_.reset();
      scratchAlloc_ = 0;
    } else {
      run_.reset();
      runAlloc_ = 0;
    }
    memoryPos_ = 0;
    key_ = base_;
    return;
  }
  broken_ = true;
  if (runCount_ > 0) {
    sortRun();
    spillRun();
  }
  file_->flush();
  run_.reset();
  scratch_.reset();
  runAlloc_ = scratchAlloc_ = 0;
  runCount_ = 0;
  sorted_ = nullptr;
  startMerge();
  broken_ = false;
}

void CdxEntrySorter::startMerge() {
  const auto& runs = file_->runs;
  const size_t budget = runCapacity_ * 2 * stride_;
  const size_t bufSize = std::clamp(budget / runs.size(), kReadBufferMin, kReadBufferMax);
  readers_.clear();
  for (const auto& run : runs) {
    auto r = std::make_unique<RunReader>();
    r->pos = run.offset;
    r->end = run.offset + run.bytes;
    r->left = run.count;
    r->buf.reset(new uint8_t[bufSize]);
    r->bufSize = bufSize;
    r->key.assign(size_t(keyLength_) + 16, '\0');
    r->advance(file_->file, keyLength_);
    readers_.push_back(std::move(r));
  }
  // Every node starts with a player that beats all (-1); letting each run in pushes them out.
  const int k = int(readers_.size());
  tree_.assign(size_t(k), -1);
  for (int i = k - 1; i >= 0; --i) advanceMerge(i);
  pending_ = -1;
}

bool CdxEntrySorter::mergeLess(int a, int b) const {
  if (a < 0) return true;
  if (b < 0) return false;
  const RunReader& ra = *readers_[size_t(a)];
  const RunReader& rb = *readers_[size_t(b)];
  if (ra.done) return false;
  if (rb.done) return true;
  if (ra.prefix[0] != rb.prefix[0]) return ra.prefix[0] < rb.prefix[0];
  if (ra.prefix[1] != rb.prefix[1]) return ra.prefix[1] < rb.prefix[1];
  const int c = keyLength_ > 16 ? std::memcmp(ra.key.data() + 16, rb.key.data() + 16, size_t(keyLength_) - 16) : 0;
  return c < 0 || (c == 0 && a < b);
}

// Plays run `s`, whose entry changed, up from its leaf; the winner ends in tree_[0].
void CdxEntrySorter::advanceMerge(int s) {
  const int k = int(readers_.size());
  for (int t = (s + k) >> 1; t > 0; t >>= 1)
    if (mergeLess(tree_[size_t(t)], s)) std::swap(s, tree_[size_t(t)]);
  tree_[0] = s;
}

bool CdxEntrySorter::next(const char*& key, uint32_t& recno) {
  assert(finished_);
  checkUsable();
  if (!file_) {
    if (memoryPos_ >= runCount_) return false;
    const char* e = sorted_ + memoryPos_ * sortedStride_;
    const size_t nv = varying_.size();
    for (size_t j = 0; j < nv; ++j) key_[size_t(varying_[j])] = e[j];
    std::memcpy(&recno, e + nv, 4);
    ++memoryPos_;
    key = key_.data();
    return true;
  }
  if (pending_ >= 0) {
    broken_ = true;
    readers_[size_t(pending_)]->advance(file_->file, keyLength_);
    broken_ = false;
    advanceMerge(pending_);
    pending_ = -1;
  }
  const int w = tree_[0];
  const RunReader& r = *readers_[size_t(w)];
  if (r.done) return false;
  key = r.key.data();
  recno = r.recno;
  pending_ = w;
  return true;
}

void CdxEntrySorter::clear() {
  tree_.clear();
  readers_.clear();
  file_.reset();
  run_.reset();
  scratch_.reset();
  runAlloc_ = scratchAlloc_ = 0;
  runCount_ = 0;
  sorted_ = nullptr;
  sortedStride_ = 0;
  varying_.clear();
  base_.clear();
  key_.clear();
  total_ = 0;
  lastRecno_ = 0;
  finished_ = false;
  broken_ = false;
  pending_ = -1;
  memoryPos_ = 0;
}

}  // namespace lex
