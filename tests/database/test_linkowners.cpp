// The runs of link records by document stand in for the table exactly, follow every change of
// it, and step aside where they cannot.
#include "database/linkowners.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dbf.h"
#include "support/testutil.h"

namespace {

using namespace lex;
using lextest::TempDir;

constexpr int kDoc = 0;

void appendLink(DbfTable& t, const std::string& doc, int64_t code) {
  t.append();
  t.setString(kDoc, doc);  // numeric fields take the text as stored, so odd bytes can be made
  t.setInt(1, code);
  t.post();
}

// What the table itself says record by record.
std::vector<std::optional<int64_t>> fromTable(DbfTable& t) {
  std::vector<std::optional<int64_t>> out;
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    std::string bytes;
    t.readRecord(r, bytes);
    out.push_back(StoredDigits(std::string_view(bytes).substr(size_t(t.field(kDoc).offset), 5)));
  }
  return out;
}

std::vector<std::optional<int64_t>> fromRuns(const LinkOwners& owners, uint32_t count) {
  std::vector<std::optional<int64_t>> out;
  for (uint32_t r = 1; r <= count; ++r) out.push_back(owners.DocumentOf(r));
  return out;
}

}  // namespace

TEST(LinkOwners, StoredDigits) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"   42", 42}, {"00007", 7}, {"     ", 0}, {"   -5", std::nullopt}, {" 1.5 ", std::nullopt},
      {"12 3 ", std::nullopt}, {"  1x ", std::nullopt}, {"99999999999999999999999", std::nullopt}};
  for (const auto& [raw, want] : cases) EXPECT_EQ(StoredDigits(raw), want) << "'" << raw << "'";
}

TEST(LinkOwners, StandInForTheTableAndFollowItsChanges) {
  TempDir dir;
  const auto path = dir / "vltdlex.wdl";
  DbfTable::create(path, {"WTDOCCODE;N;5;0", "WTWORDCODE;N;6;0"});
  DbfTable t;
  t.open(path);
  for (const char* doc : {"1", "1", "1", "7", "7", "3", "-2", "-2", "3", "4"}) appendLink(t, doc, 5);

  LinkOwners owners;
  ASSERT_TRUE(owners.Refresh(t, kDoc));
  EXPECT_EQ(owners.Runs(), 6u);
  EXPECT_EQ(fromRuns(owners, t.recordCount()), fromTable(t));

  // Records appended (also before they reach the file) and records changed are seen.
  appendLink(t, "4", 6);
  appendLink(t, "9", 6);
  ASSERT_TRUE(owners.Refresh(t, kDoc));
  EXPECT_EQ(fromRuns(owners, t.recordCount()), fromTable(t));
  t.goTo(2);
  t.edit();
  t.setInt(kDoc, 8);
  t.post();
  t.flush();
  ASSERT_TRUE(owners.Refresh(t, kDoc));
  EXPECT_EQ(owners.DocumentOf(2), 8);
  EXPECT_EQ(fromRuns(owners, t.recordCount()), fromTable(t));

  // A table others may write is read as it is, every time.
  t.close();
  DbfTable shared;
  shared.open(path, {.readOnly = true});
  EXPECT_FALSE(owners.Refresh(shared, kDoc));
  EXPECT_EQ(owners.Runs(), 0u);
}

TEST(LinkOwners, StepAsideForATableNotGroupedByDocument) {
  TempDir dir;
  const auto path = dir / "vltdlex.wdl";
  DbfTable::create(path, {"WTDOCCODE;N;5;0", "WTWORDCODE;N;6;0"});
  DbfTable t;
  t.open(path);
  for (int k = 0; k < 20000; ++k) appendLink(t, std::to_string(1 + k % 2), k);  // 1, 2, 1, 2, ...
  LinkOwners owners;
  EXPECT_FALSE(owners.Refresh(t, kDoc));
  EXPECT_EQ(owners.MemoryBytes(), 0u);
}
