// Memory tables: views, indexes, key search, ranges, locate, filters and editing.
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "platform/memfilter.h"
#include "platform/memtable.h"
#include "support/testutil.h"

using namespace lex;

namespace {

constexpr int kId = 0, kName = 1, kDate = 2, kCode = 3;

std::vector<FieldDef> fields(int nameSize = 10) {
  return {{"Id", FieldType::Integer, 0},
          {"Name", FieldType::Text, nameSize},
          {"Date", FieldType::DateTime, 0},
          {"Code", FieldType::Integer, 0}};
}

void add(MemTable& t, int32_t id, Value name, int32_t code) {
  t.append();
  t.setValue(kId, id);
  t.setValue(kName, std::move(name));
  t.setValue(kCode, code);
  t.post();
}

// Ids along the view, walked the way callers walk it.
std::vector<int> ids(MemTable& t) {
  std::vector<int> out;
  for (t.first(); !t.eof(); t.next()) out.push_back(t.asInteger(kId));
  return out;
}

// Ids of viewSlots(): must agree with walking the view.
std::vector<int> slotIds(const MemTable& t) {
  std::vector<int> out;
  t.forEachInView([&](const std::vector<Value>& v) { out.push_back(std::get<int32_t>(v[kId])); });
  return out;
}

// Six records with repeated names (differing in case), a null name and repeated codes.
void fillMixed(MemTable& t) {
  add(t, 1, "b", 2);
  add(t, 2, "A", 1);
  add(t, 3, "a", 2);
  add(t, 4, "B", 1);
  add(t, 5, Value{}, 1);
  add(t, 6, "a", 1);
}

}  // namespace

TEST(MemTable, NavigatesWithDatasetFlags) {
  MemTable t("T", fields());
  t.open();
  t.first();
  EXPECT_TRUE(t.eof());
  EXPECT_TRUE(t.bof());
  EXPECT_TRUE(t.isEmpty());
  EXPECT_FALSE(t.hasCurrent());
  EXPECT_EQ(t.recNo(), 0);
  EXPECT_TRUE(isNull(t.value(kId)));

  add(t, 3, "x", 0);
  add(t, 1, "y", 0);
  add(t, 2, "z", 0);
  t.first();
  EXPECT_TRUE(t.bof());
  EXPECT_FALSE(t.eof());
  EXPECT_EQ(t.asInteger(kId), 3);
  t.next();
  EXPECT_FALSE(t.bof());
  EXPECT_EQ(t.asInteger(kId), 1);
  t.next();
  t.next();  // past the end: flag set, cursor stays on the last record
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.asInteger(kId), 2);
  t.prior();
  EXPECT_FALSE(t.eof());
  EXPECT_EQ(t.asInteger(kId), 1);
  t.prior();
  t.prior();
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.asInteger(kId), 3);
  t.last();
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recNo(), 3);
  t.setRecNo(2);
  EXPECT_EQ(t.asInteger(kId), 1);
  t.setRecNo(99);
  EXPECT_EQ(t.asInteger(kId), 2);
  t.setRecNo(0);
  EXPECT_EQ(t.asInteger(kId), 3);
  EXPECT_EQ(ids(t), (std::vector<int>{3, 1, 2}));
}

TEST(MemTable, ClosedTableRefusesCursorWorkButTakesLoadedRows) {
  MemTable t("T", fields());
  EXPECT_FALSE(t.active());
  EXPECT_THROW(t.first(), TableError);
  EXPECT_THROW(t.append(), TableError);
  t.addIndex("IDX_ID", "Id");
  t.setIndex("IDX_ID");
  t.appendRecord({Value{2}, Value{"b"}, Value{}, Value{0}});
  t.appendRecord({Value{1}, Value{"a"}, Value{}, Value{0}});
  t.open();
  EXPECT_EQ(t.asInteger(kId), 1);  // opening moves to the first record
  EXPECT_EQ(ids(t), (std::vector<int>{1, 2}));

  t.setFilter("Id=2");
  t.setRange({Value{1}}, {Value{2}});
  t.close();
  EXPECT_EQ(t.totalRecordCount(), 0);
  EXPECT_FALSE(t.filtered());
  EXPECT_FALSE(t.hasRange());
  EXPECT_TRUE(t.hasIndex("idx_id"));  // definitions survive, names ignore case
  t.open();
  add(t, 7, "q", 0);
  EXPECT_EQ(ids(t), (std::vector<int>{7}));
}

TEST(MemTable, IndexesOrderByTheirOptions) {
  struct Case {
    const char* fields;
    IndexOptions options;
    std::vector<int> order;
  };
  IndexOptions desc;
  desc.descending = true;
  IndexOptions ci;
  ci.caseInsensitive = true;
  IndexOptions ciDesc = ci;
  ciDesc.descending = true;
  const std::vector<Case> cases = {
      {"Id", desc, {6, 5, 4, 3, 2, 1}},
      // Null first, then bytes; equal keys keep the order they were stored in.
      {"Name", {}, {5, 2, 4, 3, 6, 1}},
      {"Name", ci, {5, 2, 3, 6, 1, 4}},
      {"Name", ciDesc, {1, 4, 2, 3, 6, 5}},
      {"Code;Id", {}, {2, 4, 5, 6, 1, 3}},
      // Descending reverses the whole compound key.
      {"Code;Name", desc, {1, 3, 6, 4, 2, 5}},
  };
  for (const Case& c : cases) {
    MemTable t("T", fields());
    t.open();
    fillMixed(t);
    t.addIndex("IDX", c.fields, c.options);
    t.setIndex("IDX");
    EXPECT_EQ(ids(t), c.order) << c.fields;
    EXPECT_EQ(slotIds(t), c.order) << c.fields;
    // Built over existing rows or maintained while rows arrive: the same order.
    MemTable u("U", fields());
    u.open();
    u.addIndex("IDX", c.fields, c.options);
    u.setIndex("IDX");
    fillMixed(u);
    EXPECT_EQ(ids(u), c.order) << c.fields;
  }
}

// Rows stored in bulk are ordered in one sort of packed keys: nulls, the extremes of the
// integer range, negative and equal keys must come out as one record at a time would put them.
TEST(MemTable, BulkRowsOrderNullsExtremesAndTiesOnAnIntegerIndex) {
  MemTable t("T", fields());
  t.addIndex("IDX_CODE", "Code");
  IndexOptions desc;
  desc.descending = true;
  t.addIndex("IDX_DESC", "Code", desc);
  t.open();
  std::mt19937 rng(77);
  const int32_t extremes[] = {INT32_MIN, INT32_MAX, -1, 0, 1, INT32_MIN + 1, INT32_MAX - 1};
  std::vector<std::pair<std::optional<int32_t>, int>> model;  // (code, id) in storage order
  for (int run = 0; run < 2; ++run) {  // the second run merges into the first
    std::vector<std::vector<Value>> rows;
    for (int id = 1000 * run + 1; id <= 1000 * run + 300; ++id) {
      std::optional<int32_t> code;
      const unsigned pick = rng() % 10;
      if (pick == 0) code = std::nullopt;
      else if (pick < 3) code = extremes[rng() % 7];
      else code = static_cast<int32_t>(rng() % 50) - 25;
      model.push_back({code, id});
      rows.push_back({Value{id}, Value{"n"}, Value{}, code ? Value{*code} : Value{}});
    }
    t.appendRecords(rows);
  }

  std::vector<std::pair<std::optional<int32_t>, int>> asc = model, dsc = model;
  std::stable_sort(asc.begin(), asc.end(), [](auto& a, auto& b) { return a.first < b.first; });  // nullopt first
  std::stable_sort(dsc.begin(), dsc.end(), [](auto& a, auto& b) { return b.first < a.first; });
  std::vector<int> ascIds, dscIds;
  for (auto& [code, id] : asc) ascIds.push_back(id);
  for (auto& [code, id] : dsc) dscIds.push_back(id);
  t.setIndex("IDX_CODE");
  EXPECT_EQ(ids(t), ascIds);
  t.setIndex("IDX_DESC");
  EXPECT_EQ(ids(t), dscIds);
}

TEST(MemTable, IndexesStaySortedUnderRandomEdits) {
  MemTable t("T", fields());
  t.open();
  t.addIndex("IDX_CODE", "Code");
  IndexOptions desc;
  desc.descending = true;
  t.addIndex("IDX_DESC", "Code", desc);
  t.addIndex("IDX_ID", "Id", IndexOptions{false, false, true, true});
  std::map<int, int> model;  // id -> code
  std::mt19937 rng(12345);
  int nextId = 1;
  for (int step = 0; step < 4000; ++step) {
    const int views[] = {-1, 0, 1, 2};
    const int view = views[rng() % 4];
    t.setIndex(view < 0 ? "" : (view == 0 ? "IDX_CODE" : view == 1 ? "IDX_DESC" : "IDX_ID"));
    const int op = static_cast<int>(rng() % 10);
    if (op < 5 || model.empty()) {
      const int code = static_cast<int>(rng() % 40);
      add(t, nextId, "n", code);
      EXPECT_EQ(t.asInteger(kId), nextId);  // the posted record is current
      model[nextId++] = code;
    } else if (op < 8) {
      t.setRecNo(1 + static_cast<int>(rng() % model.size()));
      const int id = t.asInteger(kId);
      const int code = static_cast<int>(rng() % 40);
      t.edit();
      t.setValue(kCode, code);
      t.post();
      EXPECT_EQ(t.asInteger(kId), id);
      model[id] = code;
    } else {
      t.setRecNo(1 + static_cast<int>(rng() % model.size()));
      model.erase(t.asInteger(kId));
      t.remove();
    }
  }
  ASSERT_EQ(t.totalRecordCount(), static_cast<int>(model.size()));

  std::vector<std::pair<int, int>> byCode;  // (code, id): ids grow with insertion order
  for (auto [id, code] : model) byCode.push_back({code, id});
  std::sort(byCode.begin(), byCode.end());
  std::vector<int> asc, desc2, inserted;
  for (auto [code, id] : byCode) asc.push_back(id);
  std::stable_sort(byCode.begin(), byCode.end(), [](auto a, auto b) { return a.first > b.first; });
  for (auto [code, id] : byCode) desc2.push_back(id);
  for (auto [id, code] : model) inserted.push_back(id);

  t.setIndex("IDX_CODE");
  EXPECT_EQ(ids(t), asc);
  t.setIndex("IDX_DESC");
  EXPECT_EQ(ids(t), desc2);
  t.setIndex("");
  EXPECT_EQ(ids(t), inserted);
  t.setIndex("IDX_CODE");
  for (int code = 0; code < 40; ++code) {
    auto it = std::find_if(model.begin(), model.end(), [&](auto& p) { return p.second == code; });
    ASSERT_EQ(t.findKey({Value{code}}), it != model.end()) << code;
    if (it != model.end()) {
      EXPECT_EQ(t.asInteger(kId), it->first);
    }
  }
}

TEST(MemTable, UniqueIndexesRefuseDuplicateKeys) {
  MemTable t("HT", fields());
  t.open();
  IndexOptions primary;
  primary.primary = true;
  t.addIndex("IDX_DOC_CODE", "Id", primary);
  t.setIndex("IDX_DOC_CODE");
  add(t, 1, "a", 0);
  add(t, 2, "b", 0);

  t.append();
  t.setValue(kId, 2);
  const std::string violation = lextest::ThrownMessage<TableError>([&] { t.post(); });
  EXPECT_NE(violation.find("Key violation"), std::string::npos) << "duplicate key posted: " << violation;
  EXPECT_NE(violation.find("HT"), std::string::npos) << violation;
  EXPECT_NE(violation.find("IDX_DOC_CODE"), std::string::npos) << violation;
  EXPECT_TRUE(t.editing());  // the buffer stays for correction
  t.setValue(kId, 3);
  t.post();
  EXPECT_EQ(ids(t), (std::vector<int>{1, 2, 3}));

  // Editing into another record's key fails; keeping the own key is fine.
  ASSERT_TRUE(t.findKey({Value{1}}));
  t.edit();
  t.setValue(kId, 3);
  EXPECT_THROW(t.post(), TableError);
  t.cancel();
  EXPECT_EQ(t.asInteger(kId), 1);
  t.edit();
  t.setValue(kName, "renamed");
  t.post();
  EXPECT_EQ(t.asString(kName), "renamed");

  // An index cannot be added over rows that break it, also when only case differs.
  MemTable names("OT", fields());
  names.open();
  add(names, 1, "a", 0);
  add(names, 2, "A", 0);
  IndexOptions unique;
  unique.unique = true;
  EXPECT_NO_THROW(names.addIndex("IDX_NAME", "Name", unique));
  IndexOptions uniqueCi = unique;
  uniqueCi.caseInsensitive = true;
  EXPECT_THROW(names.addIndex("IDX_NAME_CI", "Name", uniqueCi), TableError);
  EXPECT_FALSE(names.hasIndex("IDX_NAME_CI"));
  EXPECT_EQ(names.indexCount(), 1);
  EXPECT_THROW(names.addIndex("IDX_NAME", "Id"), TableError);    // name taken
  EXPECT_THROW(names.addIndex("IDX_X", "Id;Nope"), TableError);  // unknown field

  // Loaders take files as they are: two header files may hold the same document id.
  t.appendRecord({Value{2}, Value{"dup"}, Value{}, Value{0}});
  EXPECT_EQ(t.totalRecordCount(), 4);
  ASSERT_TRUE(t.findKey({Value{2}}));
  EXPECT_EQ(t.asString(kName), "b");  // the first stored one
  // Either record of the key stored twice still changes its other fields, and neither moves
  // onto a third record's key.
  for (const char* name : {"b", "dup"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(t.locate("Name", {Value{name}}));
    t.edit();
    t.setValue(kCode, 7);
    EXPECT_NO_THROW(t.post());
    EXPECT_EQ(t.asInteger(kCode), 7);
    t.edit();
    t.setValue(kId, 3);
    EXPECT_THROW(t.post(), TableError);
    t.cancel();
  }
}

TEST(MemTable, FindKeyAndFindNearest) {
  MemTable t("T", fields());
  t.open();
  fillMixed(t);  // (code, id): (1,2) (1,4) (1,5) (1,6) (2,1) (2,3)
  t.addIndex("IDX", "Code;Id");
  t.setIndex("IDX");

  ASSERT_TRUE(t.findKey({Value{2}}));  // a shorter key matches on its prefix
  EXPECT_EQ(t.asInteger(kId), 1);
  ASSERT_TRUE(t.findKey({Value{1}, Value{5}}));
  EXPECT_EQ(t.asInteger(kId), 5);
  EXPECT_FALSE(t.findKey({Value{1}, Value{3}}));
  EXPECT_EQ(t.asInteger(kId), 5);  // a failed search leaves the position
  EXPECT_FALSE(t.findKey({Value{9}}));

  ASSERT_TRUE(t.findNearest({Value{1}, Value{3}}));
  EXPECT_EQ(t.asInteger(kId), 4);
  ASSERT_TRUE(t.findNearest({Value{0}}));
  EXPECT_EQ(t.asInteger(kId), 2);
  EXPECT_FALSE(t.findNearest({Value{2}, Value{4}}));

  // The filter hides records from key search as from navigation.
  t.setFilter("Id<>2");
  ASSERT_TRUE(t.findKey({Value{1}}));
  EXPECT_EQ(t.asInteger(kId), 4);
  t.clearFilter();

  // On a descending index "nearest" follows the index order.
  IndexOptions desc;
  desc.descending = true;
  t.addIndex("IDX_DESC", "Id", desc);
  t.setIndex("IDX_DESC");
  ASSERT_TRUE(t.findNearest({Value{4}}));
  EXPECT_EQ(t.asInteger(kId), 4);
  t.next();
  EXPECT_EQ(t.asInteger(kId), 3);

  EXPECT_THROW(t.findKey({Value{"x"}}), TableError);          // wrong key type
  EXPECT_THROW(t.findKey({Value{1}, Value{2}}), TableError);  // too many keys
  t.setIndex("");
  EXPECT_THROW(t.findKey({Value{1}}), TableError);  // no current index
}

// The compact key copy must follow every change of the table, never show a stale key.
TEST(MemTable, IntegerKeysFollowEveryChange) {
  MemTable t("T", fields());
  t.open();
  fillMixed(t);
  t.addIndex("IDX_CODE", "Code");
  t.addIndex("IDX_ID", "Id");
  const auto keys = [&](std::string_view index) {
    const MemTable::IntegerKeys k = t.integerKeys(index);
    EXPECT_EQ(k.recordSlots.size(), k.keys.size());
    for (size_t i = 0; i < k.recordSlots.size(); ++i) {
      const Value id = t.recordValues(k.recordSlots[i])[kId];
      const int32_t* v = std::get_if<int32_t>(&id);
      if (index == "IDX_ID") {
        EXPECT_EQ(k.keys[i], v ? *v : INT32_MIN);
      }
    }
    return std::vector<int32_t>(k.keys.begin(), k.keys.end());
  };
  EXPECT_EQ(keys("IDX_CODE"), (std::vector<int32_t>{1, 1, 1, 1, 2, 2}));
  EXPECT_EQ(keys("IDX_ID"), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));

  t.setIndex("IDX_ID");
  ASSERT_TRUE(t.findKey({Value{2}}));
  t.edit();
  t.setValue(kId, Value{9});
  t.post();
  EXPECT_EQ(keys("IDX_ID"), (std::vector<int32_t>{1, 3, 4, 5, 6, 9}));
  ASSERT_TRUE(t.findKey({Value{4}}));
  t.remove();
  add(t, 7, "x", 3);
  t.append();
  t.post();  // a record without an id sorts first
  EXPECT_EQ(keys("IDX_ID"), (std::vector<int32_t>{INT32_MIN, 1, 3, 5, 6, 7, 9}));
  t.deleteIndex("IDX_CODE");  // the cached index's number changes
  EXPECT_EQ(keys("IDX_ID"), (std::vector<int32_t>{INT32_MIN, 1, 3, 5, 6, 7, 9}));
  t.emptyTable();
  EXPECT_TRUE(keys("IDX_ID").empty());

  t.addIndex("IDX_NAME", "Name");
  t.addIndex("IDX_TWO", "Code;Id");
  EXPECT_THROW(t.integerKeys("IDX_NAME"), TableError);
  EXPECT_THROW(t.integerKeys("IDX_TWO"), TableError);
  EXPECT_THROW(t.integerKeys("NONE"), TableError);
}

TEST(MemTable, LookupSlotsFindsEveryEqualKeyWithoutMovingTheView) {
  MemTable t("T", fields());
  t.open();
  fillMixed(t);  // (code, id): (1,2) (1,4) (1,5) (1,6) (2,1) (2,3)
  t.addIndex("IDX", "Code;Id");
  IndexOptions noCase;
  noCase.caseInsensitive = true;
  t.addIndex("IDX_NAME", "Name", noCase);
  IndexOptions desc;
  desc.descending = true;
  t.addIndex("IDX_DESC", "Code", desc);
  const auto idsOf = [&](const std::vector<uint32_t>& slots) {
    std::vector<int> out;
    for (uint32_t s : slots) out.push_back(std::get<int32_t>(t.recordValues(s)[kId]));
    return out;
  };
  // The view is narrowed and positioned; the look-ups must see past it and leave it.
  t.setIndex("IDX");
  t.setRange({Value{2}});
  t.setFilter("Id<>3");
  t.first();
  ASSERT_EQ(t.asInteger(kId), 1);

  EXPECT_EQ(idsOf(t.lookupSlots("IDX", {Value{1}})), (std::vector<int>{2, 4, 5, 6}));
  EXPECT_EQ(idsOf(t.lookupSlots("IDX", {Value{2}, Value{3}})), (std::vector<int>{3}));
  EXPECT_TRUE(t.lookupSlots("IDX", {Value{1}, Value{3}}).empty());
  EXPECT_TRUE(t.lookupSlots("IDX", {Value{7}}).empty());
  EXPECT_EQ(idsOf(t.lookupSlots("IDX_NAME", {Value{"A"}})), (std::vector<int>{2, 3, 6}));  // stored order
  EXPECT_EQ(idsOf(t.lookupSlots("IDX_NAME", {Value{}})), (std::vector<int>{5}));           // null key
  EXPECT_EQ(idsOf(t.lookupSlots("IDX_DESC", {Value{2}})), (std::vector<int>{1, 3}));
  EXPECT_EQ(idsOf(t.lookupSlots("IDX", {})), (std::vector<int>{2, 4, 5, 6, 1, 3}));
  EXPECT_THROW(t.lookupSlots("NONE", {Value{1}}), TableError);
  EXPECT_THROW(t.lookupSlots("IDX", {Value{"x"}}), TableError);
  // The record itself; an index the table lacks finds nothing, as a closed table does.
  ASSERT_NE(t.lookupRecord("IDX", {Value{2}, Value{3}}), nullptr);
  EXPECT_EQ(std::get<int32_t>((*t.lookupRecord("IDX", {Value{2}, Value{3}}))[kId]), 3);
  EXPECT_EQ(t.lookupRecord("IDX", {Value{7}}), nullptr);
  EXPECT_EQ(t.lookupRecord("NONE", {Value{1}}), nullptr);

  EXPECT_EQ(t.indexName(), "IDX");
  EXPECT_TRUE(t.hasRange());
  EXPECT_EQ(t.asInteger(kId), 1);
  EXPECT_EQ(ids(t), (std::vector<int>{1}));
  t.close();
  EXPECT_EQ(t.lookupRecord("IDX", {Value{2}, Value{3}}), nullptr);
}

TEST(MemTable, CaseInsensitiveIndexMatchesCyrillicCase) {
  MemTable t("FQTS", fields(255));
  t.open();
  IndexOptions ci;
  ci.caseInsensitive = true;
  t.addIndex("IDX_NAME", "Name", ci);
  t.setIndex("IDX_NAME");
  add(t, 1, cp("таможня"), 0);
  add(t, 2, cp("Ёлка"), 0);
  ASSERT_TRUE(t.findKey({Value{cp("ТАМОЖНЯ")}}));
  EXPECT_EQ(t.asInteger(kId), 1);
  ASSERT_TRUE(t.findKey({Value{cp("ёЛКА")}}));
  EXPECT_EQ(t.asInteger(kId), 2);
}

TEST(MemTable, RangesRestrictTheView) {
  MemTable t("FQTS", fields(255));
  t.open();
  const char* names[] = {"ТАМОЖНЯ", "ТАБАК", "ТАМ", "ТАНК", "ТАМОЖЕННЫЙ", "ТАМБОВ", "ТА"};
  int id = 1;
  for (const char* n : names) {
    add(t, id, cp(n), id % 3);  // codes 1 2 0 1 2 0 1
    ++id;
  }
  t.addIndex("IDX_NAME", "Name");
  IndexOptions ci;
  ci.caseInsensitive = true;
  t.addIndex("IDX_NAME_CI", "Name", ci);
  t.addIndex("IDX_CODE", "Code;Id");
  IndexOptions desc;
  desc.descending = true;
  t.addIndex("IDX_ID_DESC", "Id", desc);

  struct Case {
    const char* index;
    std::vector<Value> from, to;
    bool partial;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"IDX_NAME", {Value{cp("ТАМ")}}, {Value{cp("ТАМ")}}, true, {3, 6, 5, 1}},
      {"IDX_NAME", {Value{cp("ТАМ")}}, {Value{cp("ТАМ")}}, false, {3}},
      {"IDX_NAME_CI", {Value{cp("там")}}, {Value{cp("там")}}, true, {3, 6, 5, 1}},
      {"IDX_NAME", {Value{cp("ТАБ")}}, {Value{cp("ТАМБ")}}, true, {2, 3, 6}},
      // Compound index, bounds on the first field only, then on both.
      {"IDX_CODE", {Value{1}}, {Value{1}}, false, {1, 4, 7}},
      {"IDX_CODE", {Value{0}, Value{4}}, {Value{1}, Value{3}}, false, {6, 1}},
      // A descending index holds [from, to] in its own order.
      {"IDX_ID_DESC", {Value{2}}, {Value{5}}, false, {5, 4, 3, 2}},
      {"IDX_NAME", {Value{cp("Я")}}, {Value{cp("А")}}, false, {}},
  };
  for (const Case& c : cases) {
    t.setIndex(c.index);
    t.setRange(c.from, c.to, c.partial);
    EXPECT_TRUE(t.hasRange());
    EXPECT_EQ(ids(t), c.expected) << c.index;
    EXPECT_EQ(slotIds(t), c.expected) << c.index;
    EXPECT_EQ(t.recordCount(), static_cast<int>(c.expected.size())) << c.index;
    EXPECT_EQ(t.isEmpty(), c.expected.empty());
  }

  // Range and filter together; records posted inside the range join it.
  t.setIndex("IDX_NAME");
  t.setRange({Value{cp("ТАМ")}}, {Value{cp("ТАМ")}}, true);
  t.setFilter("Code<>0");
  EXPECT_EQ(ids(t), (std::vector<int>{5, 1}));
  t.clearFilter();
  add(t, 8, cp("ТАМБУР"), 0);
  EXPECT_EQ(t.asInteger(kId), 8);
  EXPECT_EQ(ids(t), (std::vector<int>{3, 6, 8, 5, 1}));
  // A record posted outside the range is stored, but the cursor stays in the view.
  add(t, 9, cp("ЯБЛОКО"), 0);
  EXPECT_TRUE(t.hasCurrent());
  EXPECT_EQ(t.asInteger(kId), 1);
  EXPECT_EQ(t.totalRecordCount(), 9);
  EXPECT_EQ(t.recordCount(), 5);
  t.cancelRange();
  EXPECT_EQ(t.recordCount(), 9);
  t.setRange({Value{cp("ТАМ")}}, {Value{cp("ТАМ")}}, true);
  t.setIndex("IDX_CODE");
  EXPECT_FALSE(t.hasRange());
  EXPECT_THROW(t.setRange({Value{"x"}}, {Value{"y"}}), TableError);
}

TEST(MemTable, LocateFindsFirstRecordOfTheView) {
  // The same searches on a table whose indexes can serve them and on one without any.
  MemTable indexed("A", fields(255)), plain("B", fields(255));
  IndexOptions desc;
  desc.descending = true;
  for (MemTable* t : {&indexed, &plain}) {
    t->open();
    add(*t, 1, cp("Таможня"), 1);
    add(*t, 2, cp("ТАМОЖНЯ"), 2);
    add(*t, 3, cp("таможня"), 1);
    add(*t, 4, cp("Тамбов"), 2);
    add(*t, 5, Value{}, 2);
    t->addIndex("IDX_ID_DESC", "Id", desc);
    t->setIndex("IDX_ID_DESC");
  }
  IndexOptions ci;
  ci.caseInsensitive = true;
  indexed.addIndex("IDX_NAME", "Name");
  indexed.addIndex("IDX_NAME_CI", "Name", ci);
  indexed.addIndex("IDX_CODE_NAME", "Code;Name");

  struct Case {
    const char* fields;
    std::vector<Value> values;
    bool ci, partial;
    int expected;  // 0: not found
  };
  const std::vector<Case> cases = {
      {"Name", {Value{cp("Таможня")}}, false, false, 1},
      {"Name", {Value{cp("таможня")}}, true, false, 3},  // first in view order (Id descending)
      {"Name", {Value{cp("ТАМ")}}, false, true, 2},
      {"Name", {Value{cp("там")}}, true, true, 4},
      {"Name", {Value{cp("там")}}, false, true, 3},
      {"Name", {Value{cp("тамб")}}, false, true, 0},
      {"Name", {Value{}}, false, false, 5},
      {"Code;Name", {Value{1}, Value{cp("ТАМОЖНЯ")}}, true, false, 3},
      {"code;name", {Value{2}, Value{cp("Там")}}, false, true, 4},
      {"Code", {Value{3}}, false, false, 0},
  };
  for (const Case& c : cases) {
    for (MemTable* t : {&indexed, &plain}) {
      t->last();
      const int before = t->asInteger(kId);
      const bool found = t->locate(c.fields, c.values, c.ci, c.partial);
      EXPECT_EQ(found, c.expected != 0) << t->name() << " " << c.fields;
      EXPECT_EQ(t->asInteger(kId), found ? c.expected : before) << t->name() << " " << c.fields;
    }
  }
  // The filter applies to locate as to everything else.
  indexed.setFilter("Id<3");
  EXPECT_TRUE(indexed.locate("Name", {Value{cp("таможня")}}, true));
  EXPECT_EQ(indexed.asInteger(kId), 2);
  EXPECT_THROW(indexed.locate("Name;Code", {Value{"x"}}), TableError);
}

TEST(MemTable, FilterLimitsNavigationAndCounts) {
  MemTable t("T", fields());
  t.open();
  fillMixed(t);
  t.setFilter("Code=1");
  EXPECT_TRUE(t.filtered());
  EXPECT_EQ(t.filterText(), "Code=1");
  EXPECT_EQ(ids(t), (std::vector<int>{2, 4, 5, 6}));
  EXPECT_EQ(slotIds(t), (std::vector<int>{2, 4, 5, 6}));
  EXPECT_EQ(t.recordCount(), 4);
  EXPECT_EQ(t.totalRecordCount(), 6);
  t.setRecNo(3);
  EXPECT_EQ(t.asInteger(kId), 5);
  EXPECT_EQ(t.recNo(), 3);

  // A malformed expression leaves the previous filter working.
  EXPECT_THROW(t.setFilter("Code="), FilterError);
  EXPECT_EQ(t.filterText(), "Code=1");
  EXPECT_EQ(t.recordCount(), 4);

  t.setFiltered(false);
  EXPECT_EQ(t.recordCount(), 6);
  t.setFiltered(true);
  EXPECT_EQ(t.recordCount(), 4);
  t.setFilter("Code=7");
  EXPECT_TRUE(t.isEmpty());
  EXPECT_TRUE(t.eof() && t.bof());
  t.setFilter("  ");  // a blank expression filters nothing
  EXPECT_FALSE(t.filtered());
  EXPECT_EQ(t.recordCount(), 6);
}

TEST(MemTable, EditingConvertsAndKeepsTheCursor) {
  MemTable t("T", fields());
  t.open();
  EXPECT_THROW(t.setValue(kId, 1), TableError);  // not editing
  EXPECT_THROW(t.edit(), TableError);            // nothing to edit
  t.append();
  EXPECT_THROW(t.setValue(kId, Value{"1"}), TableError);
  EXPECT_THROW(t.setValue(kId, Value{1.5}), TableError);
  EXPECT_THROW(t.setValue(kName, Value{1}), TableError);
  EXPECT_THROW(t.setValue(kDate, Value{"01.01.2005"}), TableError);
  EXPECT_THROW(t.setValue("Nope", Value{1}), TableError);
  t.setValue("id", 10);
  t.setValue(kName, "12345678901234");  // cut to the field size of 10
  t.setValue(kDate, 38353);             // an integer is a whole day
  t.setValue(kCode, 5);
  EXPECT_EQ(t.asString(kName), "1234567890");  // the buffer is read while editing
  t.post();
  EXPECT_EQ(t.asString(kName), "1234567890");
  EXPECT_EQ(t.asDateTime(kDate), 38353.0);
  EXPECT_EQ(t.asString(kDate), "01.01.2005");
  EXPECT_EQ(t.asString(kId), "10");
  t.edit();
  t.setNull(kName);
  t.post();
  EXPECT_EQ(t.asString(kName), "");
  EXPECT_TRUE(isNull(t.value(kName)));
  t.append();
  t.cancel();
  EXPECT_EQ(t.totalRecordCount(), 1);

  // Posting puts the cursor on the posted record, wherever the index puts it.
  t.addIndex("IDX_CODE", "Code");
  t.setIndex("IDX_CODE");
  add(t, 20, "b", 1);
  add(t, 30, "c", 9);
  add(t, 40, "d", 3);
  EXPECT_EQ(t.asInteger(kId), 40);
  EXPECT_EQ(t.recNo(), 2);
  // A key change moves the record; it stays current and navigation goes on from there.
  t.edit();
  t.setValue(kCode, 7);
  t.post();
  EXPECT_EQ(t.asInteger(kId), 40);
  EXPECT_EQ(t.recNo(), 3);
  t.next();
  EXPECT_EQ(t.asInteger(kId), 30);
  EXPECT_EQ(ids(t), (std::vector<int>{20, 10, 40, 30}));

  // Deleting moves to the next record, or to the new last one.
  ASSERT_TRUE(t.findKey({Value{5}}));
  t.remove();
  EXPECT_EQ(t.asInteger(kId), 40);
  t.last();
  t.remove();
  EXPECT_EQ(t.asInteger(kId), 40);
  // ... in a filtered view, to the next record that passes.
  add(t, 50, "e", 8);
  add(t, 60, "f", 9);
  t.setFilter("Id<>50");
  ASSERT_TRUE(t.findKey({Value{7}}));
  t.remove();
  EXPECT_EQ(t.asInteger(kId), 60);
  t.remove();
  t.remove();
  EXPECT_TRUE(t.isEmpty());
  EXPECT_FALSE(t.hasCurrent());
  EXPECT_THROW(t.remove(), TableError);
  t.clearFilter();
  EXPECT_EQ(ids(t), (std::vector<int>{50}));

  // Emptying keeps the index definitions at work.
  t.emptyTable();
  EXPECT_EQ(t.totalRecordCount(), 0);
  add(t, 2, "x", 2);
  add(t, 1, "y", 1);
  EXPECT_EQ(ids(t), (std::vector<int>{1, 2}));

  // Record status as loaded.
  t.appendRecord({Value{3}, Value{}, Value{}, Value{3}}, 2);
  ASSERT_TRUE(t.findKey({Value{3}}));
  EXPECT_EQ(t.recordStatus(), 2);
  t.setRecordStatus(1);
  EXPECT_EQ(t.recordStatus(), 1);
  EXPECT_THROW(t.appendRecord({Value{3}, Value{}, Value{}}), TableError);
  EXPECT_THROW(t.appendRecord({Value{3}, Value{}, Value{}, Value{"x"}}), TableError);
}

TEST(MemTable, AccessorsReadNullsAsZeroAndConvert) {
  MemTable t("T", fields());
  t.open();
  t.appendRecord({Value{}, Value{"12"}, Value{}, Value{}});
  t.appendRecord({Value{}, Value{"abc"}, Value{}, Value{}});
  t.first();
  EXPECT_EQ(t.asInteger(kId), 0);
  EXPECT_EQ(t.asString(kId), "");
  EXPECT_EQ(t.asDateTime(kDate), 0.0);
  EXPECT_EQ(t.asInteger(kName), 12);
  t.next();
  EXPECT_THROW(t.asInteger(kName), TableError);
  EXPECT_THROW(t.value(42), TableError);
}

TEST(MemTable, SetIndexKeepsTheCurrentRecord) {
  MemTable t("T", fields());
  t.open();
  fillMixed(t);
  t.addIndex("IDX_CODE", "Code;Id");
  t.addIndex("IDX_NAME", "Name");
  t.setRecNo(3);
  ASSERT_EQ(t.asInteger(kId), 3);
  t.setIndex("IDX_CODE");
  EXPECT_EQ(t.asInteger(kId), 3);
  EXPECT_EQ(t.indexName(), "IDX_CODE");
  t.next();
  EXPECT_TRUE(t.eof());
  t.setIndex("IDX_NAME");
  EXPECT_EQ(t.asInteger(kId), 3);
  t.deleteIndex("IDX_NAME");  // the current index goes: back to insertion order
  EXPECT_EQ(t.indexName(), "");
  EXPECT_EQ(t.asInteger(kId), 3);
  EXPECT_EQ(t.recNo(), 3);
  EXPECT_THROW(t.setIndex("IDX_NAME"), TableError);
  t.setIndex("IDX_CODE");
  t.deleteAllIndexes();
  EXPECT_EQ(t.indexCount(), 0);
  EXPECT_EQ(ids(t), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(MemTable, BulkRowsInAnyOrderStayFast) {
  // Link tables hold millions of rows; a quadratic insert would take minutes there. The test
  // compares the table with itself, in processor time, rather than with a wall clock, so a
  // loaded machine or an instrumented build does not fail it: four times the rows may take
  // some four and a half times as long (n log n), a quadratic insert sixteen times.
  const auto fill = [](MemTable& t, int rows) {
    t.open();
    t.addIndex("IDX_LDC", "WTDOCCODE;WTWORDCODE", IndexOptions{false, false, true, true});
    IndexOptions desc;
    desc.descending = true;
    t.addIndex("IDX_DESC", "WTWORDCODE", desc);
    const std::clock_t start = std::clock();
    for (int i = 0; i < rows; ++i) t.appendRecord({Value{i / 100}, Value{i % 100}});
    std::vector<std::vector<Value>> bulk;
    for (int i = rows; i > 0; --i) bulk.push_back({Value{rows + i}, Value{i}});
    t.appendRecords(std::move(bulk));
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  };
  const std::vector<FieldDef> fields = {{"WTDOCCODE", FieldType::Integer, 0},
                                        {"WTWORDCODE", FieldType::Integer, 0}};
  constexpr int kRows = 300000;
  // The best of a few fills of each size: a process beside this one (tests run two at a time)
  // can still slow a single short fill through the caches it shares.
  double quarter = 1e9, seconds = 1e9;
  for (int round = 0; round < 3; ++round) {
    MemTable small("LINKS", fields);
    quarter = std::min(quarter, fill(small, kRows / 4));
  }
  MemTable t("LINKS", fields);
  seconds = fill(t, kRows);
  for (int round = 0; round < 2; ++round) {
    MemTable again("LINKS", fields);
    seconds = std::min(seconds, fill(again, kRows));
  }
  EXPECT_LT(seconds, 10 * quarter) << seconds << " s for " << kRows << " rows, " << quarter << " s for a quarter";
  EXPECT_EQ(t.totalRecordCount(), 2 * kRows);

  t.setIndex("IDX_LDC");
  int32_t prevDoc = -1, prevWord = -1, n = 0;
  for (t.first(); !t.eof(); t.next(), ++n) {
    const int32_t doc = t.asInteger(0), word = t.asInteger(1);
    ASSERT_TRUE(doc > prevDoc || (doc == prevDoc && word > prevWord));
    prevDoc = doc;
    prevWord = word;
  }
  EXPECT_EQ(n, 2 * kRows);
  t.setIndex("IDX_DESC");
  t.first();
  EXPECT_EQ(t.asInteger(1), kRows);
  t.setRange({Value{150}}, {Value{150}});
  EXPECT_EQ(t.recordCount(), 1);
}

TEST(MemTable, StoredRowsKeepEveryValueNullAndEmptyApart) {
  // Each row holds one kind of edge value in every field; nulls, zeros and empty texts must
  // come back as they went in, whichever way the row is read.
  MemTable t("T", fields(0));
  t.open();
  const std::vector<std::vector<Value>> rows = {
      {Value{}, Value{}, Value{}, Value{}},
      {Value{0}, Value{""}, Value{0.0}, Value{0}},
      {Value{INT32_MIN}, Value{std::string("a\0b", 3)}, Value{-693594.0}, Value{INT32_MAX}},
      {Value{-1}, Value{cp("Ёлка")}, Value{38353.75}, Value{-1}},
      {Value{7}, Value{std::string(70000, 'x')}, Value{2958465.5}, Value{1}},
  };
  for (const auto& r : rows) t.appendRecord(r);
  t.addIndex("IDX_NAME", "Name");

  const std::vector<uint32_t> slots = t.viewSlots();
  ASSERT_EQ(slots.size(), rows.size());
  std::vector<std::vector<Value>> walked;
  t.forEachInView([&](const std::vector<Value>& v) { walked.push_back(v); });
  EXPECT_EQ(walked, rows);
  t.first();
  for (size_t i = 0; i < rows.size(); ++i, t.next()) {
    const MemTable::Record r = t.recordValues(slots[i]);
    EXPECT_TRUE(r == rows[i]) << i;
    EXPECT_EQ(static_cast<std::vector<Value>>(r), rows[i]) << i;
    for (int f = 0; f < 4; ++f) {
      EXPECT_EQ(t.value(f), rows[i][static_cast<size_t>(f)]) << i << "/" << f;
      EXPECT_EQ(r.isNull(f), isNull(rows[i][static_cast<size_t>(f)])) << i << "/" << f;
    }
    if (!r.isNull(kName)) {
      EXPECT_EQ(r.text(kName), std::get<std::string>(rows[i][kName])) << i;
    }
  }

  // The null name sorts before the empty one, and each is found as itself.
  t.setIndex("IDX_NAME");
  t.first();
  EXPECT_TRUE(isNull(t.value(kName)));
  t.next();
  EXPECT_EQ(t.value(kName), Value{""});
  ASSERT_TRUE(t.findKey({Value{""}}));
  EXPECT_EQ(t.asInteger(kId), 0);
  ASSERT_TRUE(t.findKey({Value{std::string("a\0b", 3)}}));
  EXPECT_EQ(t.asInteger(kCode), INT32_MAX);
  t.setFilter("Name = ''");
  EXPECT_EQ(t.recordCount(), 1);
  t.setFilter("Code < 0");
  EXPECT_EQ(t.recordCount(), 1);  // the null code fails every comparison
}

TEST(MemTable, TextsStayRightThroughEditsAndDeletes) {
  // Replaced and deleted texts are garbage in the table's text store until it is rewritten;
  // a model of the table checks every text after each round, and the store must not grow
  // with the edits alone.
  MemTable t("T", fields(0));
  t.open();
  t.addIndex("IDX_ID", "Id", IndexOptions{false, false, true, true});
  t.addIndex("IDX_NAME", "Name");
  std::map<int, std::string> model;
  std::mt19937 rng(777);
  auto text = [&](int id) { return std::to_string(id) + std::string(rng() % 3000, static_cast<char>('a' + rng() % 26)); };
  for (int id = 1; id <= 200; ++id) {
    model[id] = text(id);
    add(t, id, model[id], 0);
  }
  const size_t startBytes = t.memoryBytes();
  t.setIndex("IDX_ID");
  for (int round = 0; round < 20; ++round) {
    for (int step = 0; step < 100; ++step) {
      const int id = 1 + static_cast<int>(rng() % 200);
      if (model.count(id) == 0) {
        model[id] = text(id);
        add(t, id, model[id], 0);
      } else if (rng() % 4 == 0) {
        ASSERT_TRUE(t.findKey({Value{id}}));
        t.remove();
        model.erase(id);
      } else {
        ASSERT_TRUE(t.findKey({Value{id}}));
        t.edit();
        model[id] = text(id);
        t.setValue(kName, model[id]);
        t.post();
      }
    }
    std::map<int, std::string> seen;
    t.forEachInView([&](const std::vector<Value>& v) { seen[std::get<int32_t>(v[kId])] = std::get<std::string>(v[kName]); });
    ASSERT_EQ(seen, model) << "round " << round;
  }
  // The name index still orders by the texts now stored.
  std::vector<std::string> names;
  for (const auto& [id, name] : model) names.push_back(name);
  std::sort(names.begin(), names.end());
  t.setIndex("IDX_NAME");
  std::vector<std::string> inIndex;
  for (t.first(); !t.eof(); t.next()) inIndex.push_back(t.asString(kName));
  EXPECT_EQ(inIndex, names);
  // 2,000 edits of texts of 1.5 KB on average would leave 3 MB of garbage if never reclaimed.
  EXPECT_LT(t.memoryBytes(), 3 * startBytes);
}

TEST(MemTable, LookedUpRecordsStayForTheNextLookups) {
  MemTable t("T", fields());
  t.open();
  t.addIndex("IDX_ID", "Id");
  for (int id = 1; id <= 40; ++id) add(t, id, "n" + std::to_string(id), id * 10);
  const std::vector<Value>* first = t.lookupRecord("IDX_ID", {Value{1}});
  ASSERT_NE(first, nullptr);
  for (int id = 2; id <= static_cast<int>(MemTable::kLookupsKept); ++id) {
    const std::vector<Value>* other = t.lookupRecord("IDX_ID", {Value{id}});
    ASSERT_NE(other, nullptr);
    EXPECT_EQ((*other)[kCode], Value{id * 10});
  }
  EXPECT_EQ((*first)[kName], Value{"n1"});
  EXPECT_EQ((*first)[kCode], Value{10});
}
