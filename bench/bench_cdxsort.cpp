// Speed of the bounded-memory entry sorter, each figure next to std::stable_sort of the same
// entries held in memory at once (the peer):
//
//   spilled   10 million STR(code) entries (10-byte keys) of a link table, codes drawn Zipf-like
//             over 50,000 words, sorted within a 16 MB budget: seconds, runs, bytes spilled per
//             entry, and the memory the sorter added to the process
//   one run   1 million of the same entries with a budget that holds them all (no disk)
//
// Both sides get the entries in record order and must give them in (key, record) order; the
// output of the two is compared by a checksum over the sequence.
//
// Usage: bench_cdxsort [DIR] [--entries N] [--memory MB]   (DIR: the temporary folder)
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/benchtime.h"
#include "platform/cdx_sort.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds;

namespace {

constexpr int kKey = 10;
constexpr uint32_t kCodes = 50000;

struct Entry {
  char key[kKey];
  uint32_t recno;
};

long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Word codes of link rows in record order: a document's words one after another, each word
// drawn with probability 1/rank; ranks are spread over the codes at random.
std::vector<uint32_t> makeCodes(size_t n) {
  std::mt19937 rng(11);
  std::vector<double> cdf(kCodes);
  double sum = 0;
  for (uint32_t r = 0; r < kCodes; ++r) cdf[r] = sum += 1.0 / (r + 1);
  std::vector<uint32_t> codeOfRank(kCodes);
  for (uint32_t r = 0; r < kCodes; ++r) codeOfRank[r] = r + 1;
  std::shuffle(codeOfRank.begin(), codeOfRank.end(), rng);
  std::uniform_real_distribution<double> u(0, sum);
  std::vector<uint32_t> codes(n);
  for (auto& c : codes) {
    const size_t r = size_t(std::lower_bound(cdf.begin(), cdf.end(), u(rng)) - cdf.begin());
    c = codeOfRank[std::min<size_t>(r, kCodes - 1)];
  }
  return codes;
}

// STR(code): right-aligned in 10 bytes with leading blanks.
std::vector<std::string> makeKeys() {
  std::vector<std::string> keys(kCodes + 1);
  for (uint32_t c = 0; c <= kCodes; ++c) {
    std::string s = std::to_string(c);
    keys[c] = std::string(size_t(kKey) - s.size(), ' ') + s;
  }
  return keys;
}

uint64_t mix(uint64_t h, const char* key, uint32_t recno) {
  for (int i = 0; i < kKey; ++i) h = (h ^ uint8_t(key[i])) * 0x100000001B3ull;
  return (h ^ recno) * 0x100000001B3ull;
}

// Size of the sorter's unnamed file: an open descriptor pointing into `dir`.
long long tempFileBytes(const fs::path& dir) {
  const std::string prefix = fs::absolute(dir).string() + "/";
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec).string().rfind(prefix, 0) != 0 || ec) continue;
    struct stat st;
    if (::stat(fd.path().c_str(), &st) == 0) return st.st_size;
  }
  return 0;
}

struct Result {
  double addSeconds = 0, finishSeconds = 0, readSeconds = 0;
  size_t runs = 0;
  long long bytes = 0;
  uint64_t checksum = 0xCBF29CE484222325ull;
};

Result runSorter(const std::vector<uint32_t>& codes, size_t n, const std::vector<std::string>& keys,
                 size_t memory, const fs::path& dir) {
  Result r;
  lex::CdxEntrySorter s(kKey, memory, dir);
  auto a = Clock::now();
  for (size_t i = 0; i < n; ++i) s.add(keys[codes[i]].data(), uint32_t(i + 1));
  auto b = Clock::now();
  s.finish();
  auto c = Clock::now();
  r.runs = s.spilledRuns();
  r.bytes = tempFileBytes(dir.empty() ? fs::temp_directory_path() : dir);
  const char* key;
  uint32_t recno;
  while (s.next(key, recno)) r.checksum = mix(r.checksum, key, recno);
  auto d = Clock::now();
  r.addSeconds = seconds(a, b);
  r.finishSeconds = seconds(b, c);
  r.readSeconds = seconds(c, d);
  return r;
}

Result runStableSort(const std::vector<uint32_t>& codes, size_t n, const std::vector<std::string>& keys) {
  Result r;
  auto a = Clock::now();
  std::vector<Entry> v(n);
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(v[i].key, keys[codes[i]].data(), kKey);
    v[i].recno = uint32_t(i + 1);
  }
  auto b = Clock::now();
  std::stable_sort(v.begin(), v.end(),
                   [](const Entry& x, const Entry& y) { return std::memcmp(x.key, y.key, kKey) < 0; });
  auto c = Clock::now();
  for (const Entry& e : v) r.checksum = mix(r.checksum, e.key, e.recno);
  auto d = Clock::now();
  r.addSeconds = seconds(a, b);
  r.finishSeconds = seconds(b, c);
  r.readSeconds = seconds(c, d);
  return r;
}

void report(const char* name, size_t n, const Result& ours, const Result& peer, long rssKb) {
  const double a = ours.addSeconds + ours.finishSeconds + ours.readSeconds;
  const double p = peer.addSeconds + peer.finishSeconds + peer.readSeconds;
  std::printf("%-8s %9zu entries: sorter %.3f s (add %.3f, sort+spill %.3f, merge %.3f), %zu runs, "
              "%.2f bytes/entry spilled, +%ld MB peak; stable_sort %.3f s (sort %.3f); ratio %.2f%s\n",
              name, n, a, ours.addSeconds, ours.finishSeconds, ours.readSeconds, ours.runs,
              n ? double(ours.bytes) / double(n) : 0.0, rssKb / 1024, p, peer.finishSeconds, a / p,
              ours.checksum == peer.checksum ? "" : "  OUTPUT DIFFERS");
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  size_t entries = 10000000;
  size_t memoryMb = 16;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--entries" && i + 1 < argc) entries = std::stoul(argv[++i]);
    else if (a == "--memory" && i + 1 < argc) memoryMb = std::stoul(argv[++i]);
    else dir = a;
  }
  const auto keys = makeKeys();
  const auto codes = makeCodes(entries);

  // The sorter first, so that the growth of the peak shows what it took.
  const long base = peakRssKb();
  const Result spilled = runSorter(codes, entries, keys, memoryMb << 20, dir);
  const long grown = peakRssKb() - base;
  const Result peer = runStableSort(codes, entries, keys);
  report("spilled", entries, spilled, peer, grown);

  const size_t small = std::min<size_t>(entries, 1000000);
  const Result oneRun = runSorter(codes, small, keys, small * 2 * (kKey + 4) + (1 << 20), dir);
  const Result smallPeer = runStableSort(codes, small, keys);
  report("one run", small, oneRun, smallPeer, 0);
  return spilled.checksum == peer.checksum && oneRun.checksum == smallPeer.checksum ? 0 : 1;
}
