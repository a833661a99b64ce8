// The bounded-memory sorter of index entries, against std::stable_sort of the same entries.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/cdx.h"
#include "platform/cdx_sort.h"
#include "support/testutil.h"

using namespace lex;
namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  uint32_t recno = 0;
  bool operator==(const Entry&) const = default;
};

enum class Keys {
  Random,     // every byte 0x00..0xFF: no common prefix, no duplicates to speak of
  Few,        // a handful of distinct keys
  Str,        // STR(code, width): leading blanks, codes skewed towards the small ones
  LongShared, // long keys that differ late (shared prefixes of most of the key)
  Same,       // one key for all
};

std::vector<Entry> makeEntries(Keys kind, int keyLength, size_t count, uint32_t seed, bool sparse) {
  std::mt19937 rng(seed);
  std::vector<std::string> pool;
  if (kind == Keys::Few)
    for (int i = 0; i < 7; ++i) {
      std::string k(size_t(keyLength), '\0');
      for (char& c : k) c = char(rng());
      pool.push_back(k);
    }
  std::vector<Entry> out;
  out.reserve(count);
  uint32_t recno = sparse ? 0 : 1;
  for (size_t i = 0; i < count; ++i) {
    Entry e;
    e.key.assign(size_t(keyLength), ' ');
    switch (kind) {
      case Keys::Random:
        for (char& c : e.key) c = char(rng());
        break;
      case Keys::Few:
        e.key = pool[rng() % pool.size()];
        break;
      case Keys::Str: {
        const std::string code = std::to_string(1 + rng() % (1 + rng() % 5000));
        e.key.replace(e.key.size() - code.size(), code.size(), code);
        break;
      }
      case Keys::LongShared:
        e.key.assign(size_t(keyLength), 'w');
        for (int j = 0; j < 3; ++j) e.key[size_t(keyLength) - 1 - size_t(rng() % 12)] = char('a' + rng() % 3);
        break;
      case Keys::Same:
        e.key.assign(size_t(keyLength), 'k');
        break;
    }
    e.recno = recno;
    // Sparse record numbers spread over the whole range (varints of every length).
    recno += sparse ? 1 + rng() % (2 * (0xF0000000u / uint32_t(count))) : 1;
    out.push_back(std::move(e));
  }
  if (sparse && !out.empty()) out.back().recno = 0xFFFFFFFF;
  return out;
}

std::vector<Entry> reference(std::vector<Entry> v) {
  std::stable_sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return v;
}

// std::string compares as unsigned char, as the sorter must.
static_assert(std::char_traits<char>::lt(char(0x7F), char(0x80)));

std::vector<Entry> drain(CdxEntrySorter& s, int keyLength) {
  std::vector<Entry> out;
  const char* key = nullptr;
  uint32_t recno = 0;
  while (s.next(key, recno)) out.push_back({std::string(key, size_t(keyLength)), recno});
  EXPECT_FALSE(s.next(key, recno)) << "the end stays the end";
  return out;
}

// Size of the sorter's temporary file in `dir`, found among the open descriptors; -1 when
// none is open there.
long long openFileSizeIn(const fs::path& dir) {
  const std::string prefix = dir.string() + "/";
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (ec || target.rfind(prefix, 0) != 0) continue;
    struct stat st;
    if (::stat(fd.path().c_str(), &st) == 0) return st.st_size;
  }
  return -1;
}

size_t openDescriptors() {
  return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

}  // namespace

TEST(CdxEntrySorter, SortsLikeStableSort) {
  struct Case {
    const char* name;
    Keys keys;
    int keyLength;
    size_t count;
    size_t memory;  // 0: the smallest the sorter allows
    bool spills;
    bool sparse = false;
  };
  const std::vector<Case> cases = {
      {"random, one run", Keys::Random, 8, 3000, 1 << 20, false},
      {"few keys, one run", Keys::Few, 8, 20000, 4 << 20, false},
      {"random, spilled", Keys::Random, 12, 60000, 0, true},
      {"few keys, spilled", Keys::Few, 6, 50000, 0, true, true},
      {"1-byte keys, spilled", Keys::Random, 1, 30000, 0, true},
      {"1-byte keys, one run", Keys::Few, 1, 1000, 0, false, true},
      {"240-byte keys, spilled", Keys::LongShared, 240, 12000, 0, true, true},
      {"240-byte random keys, one run", Keys::Random, 240, 2000, 8 << 20, false},
      {"STR(code,10), spilled", Keys::Str, 10, 100000, 1 << 20, true},
      {"STR(code,10), one run", Keys::Str, 10, 100000, 16 << 20, false, true},
      {"one key for all, spilled", Keys::Same, 10, 20000, 0, true, true},
      {"one entry", Keys::Random, 10, 1, 0, false},
      {"over a hundred runs", Keys::Str, 4, 4096 * 105 + 17, 0, true},
  };
  lextest::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entries = makeEntries(c.keys, c.keyLength, c.count, uint32_t(c.count + c.keyLength), c.sparse);
    CdxEntrySorter s(c.keyLength, c.memory, tmp.path());
    for (const Entry& e : entries) s.add(e.key.data(), e.recno);
    EXPECT_EQ(s.size(), c.count);
    s.finish();
    if (c.spills) {
      EXPECT_GT(s.spilledRuns(), 1u);
    } else {
      EXPECT_EQ(s.spilledRuns(), 0u);
    }
    if (c.count > 4096 * 100) {
      EXPECT_GT(s.spilledRuns(), 100u);
    }
    const auto got = drain(s, c.keyLength);
    const auto want = reference(entries);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "first difference at "
                             << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(CdxEntrySorter, EmptySorterGivesNothing) {
  lextest::TempDir tmp;
  CdxEntrySorter s(10, 0, tmp.path());
  EXPECT_TRUE(s.empty());
  s.finish();
  const char* key = nullptr;
  uint32_t recno = 0;
  EXPECT_FALSE(s.next(key, recno));
  EXPECT_EQ(s.spilledRuns(), 0u);
}

// The dictionary's link tags: runs on disk come to a few bytes an entry, and the file has no
// name in the folder at any time.
TEST(CdxEntrySorter, StrKeysSpillCompactlyAndUnnamed) {
  lextest::TempDir tmp;
  const auto entries = makeEntries(Keys::Str, 10, 200000, 7, false);
  const size_t fdsBefore = openDescriptors();
  {
    CdxEntrySorter s(10, 1 << 20, tmp.path());
    for (const Entry& e : entries) s.add(e.key.data(), e.recno);
    s.finish();
    ASSERT_GT(s.spilledRuns(), 3u);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    const long long bytes = openFileSizeIn(tmp.path());
    ASSERT_GT(bytes, 0);
    EXPECT_LE(double(bytes) / double(entries.size()), 6.0);
    const auto got = drain(s, 10);
    EXPECT_TRUE(got == reference(entries));
  }
  EXPECT_EQ(openFileSizeIn(tmp.path()), -1);
  EXPECT_EQ(openDescriptors(), fdsBefore);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(CdxEntrySorter, ClearReleasesAndAllowsReuse) {
  lextest::TempDir tmp;
  const size_t fdsBefore = openDescriptors();
  CdxEntrySorter s(6, 0, tmp.path());
  // Cleared while adding, with runs already on disk.
  const auto first = makeEntries(Keys::Random, 6, 20000, 1, false);
  for (const Entry& e : first) s.add(e.key.data(), e.recno);
  ASSERT_GT(s.spilledRuns(), 0u);
  s.clear();
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.spilledRuns(), 0u);
  EXPECT_EQ(openDescriptors(), fdsBefore);
  // Cleared half way through the merge.
  const auto second = makeEntries(Keys::Few, 6, 30000, 2, true);
  for (const Entry& e : second) s.add(e.key.data(), e.recno);
  s.finish();
  const char* key = nullptr;
  uint32_t recno = 0;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(s.next(key, recno));
  s.clear();
  EXPECT_EQ(openDescriptors(), fdsBefore);
  // Record numbers start afresh after clear(); a small set stays in memory.
  const auto third = makeEntries(Keys::Str, 6, 3000, 3, false);
  for (const Entry& e : third) s.add(e.key.data(), e.recno);
  s.finish();
  EXPECT_EQ(s.spilledRuns(), 0u);
  EXPECT_TRUE(drain(s, 6) == reference(third));
  s.clear();
  // And a spilled set again.
  for (const Entry& e : second) s.add(e.key.data(), e.recno);
  s.finish();
  EXPECT_TRUE(drain(s, 6) == reference(second));
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(CdxEntrySorter, TemporaryFolderFaultsAreCdxErrors) {
  lextest::TempDir tmp;
  lextest::writeText(tmp / "plain", "not a folder");
  struct Case {
    fs::path dir;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {tmp / "missing", std::strerror(ENOENT)},
      {tmp / "plain", std::strerror(ENOTDIR)},
  };
  const auto entries = makeEntries(Keys::Random, 10, 10000, 5, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir.string());
    // What fits in one run never needs the folder.
    CdxEntrySorter small(10, 0, c.dir);
    for (size_t i = 0; i < 1000; ++i) small.add(entries[i].key.data(), entries[i].recno);
    small.finish();
    EXPECT_EQ(drain(small, 10).size(), 1000u);

    CdxEntrySorter s(10, 0, c.dir);
    const std::string msg = lextest::ThrownMessage<CdxError>([&] {
      for (const Entry& e : entries) s.add(e.key.data(), e.recno);
    });
    EXPECT_NE(msg.find(c.dir.string()), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
    // The runs gathered so far are gone with the failed spill: nothing half sorted comes out.
    EXPECT_THROW(s.finish(), CdxError);
    s.clear();
    for (size_t i = 0; i < 100; ++i) s.add(entries[i].key.data(), entries[i].recno);
    s.finish();
    EXPECT_EQ(drain(s, 10).size(), 100u);
  }
}

// A full disk, as a file size limit: the write fails, the message says where and why, and the
// sorter gives nothing half merged afterwards.
TEST(CdxEntrySorter, WriteFailureIsCdxError) {
  lextest::TempDir tmp;
  const auto entries = makeEntries(Keys::Random, 10, 200000, 9, false);
  CdxEntrySorter s(10, 0, tmp.path());
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string msg = lextest::ThrownMessage<CdxError>([&] {
    for (const Entry& e : entries) s.add(e.key.data(), e.recno);
    s.finish();
  });
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(msg.find(tmp.path().string()), std::string::npos) << msg;
  EXPECT_NE(msg.find(std::strerror(EFBIG)), std::string::npos) << msg;
  const char* key = nullptr;
  uint32_t recno = 0;
  EXPECT_THROW(
      {
        s.finish();
        s.next(key, recno);
      },
      CdxError);
  s.clear();
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}
