// Fuzz target for the table-file reader.
//
// Any byte stream either loads or is refused with TableFileError, and a refused stream adds
// no rows. A stream that loads must survive writing and reading again unchanged: the same
// rows, the same statuses, and the same bytes when written a second time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memtable.h"
#include "platform/tablefile.h"

using namespace lex;

namespace {

// The header table's shape: every kind of value, texts of several sizes.
std::vector<FieldDef> headerFields() {
  return {{"HTDocId", FieldType::Integer, 0},    {"HTDocName", FieldType::Text, 255},
          {"HTDocDate", FieldType::DateTime, 0}, {"HTDocType", FieldType::Integer, 0},
          {"HTFileName", FieldType::Text, 12},   {"HTOwner", FieldType::Integer, 0},
          {"HTDopOtm", FieldType::Integer, 0},   {"HTDopFile", FieldType::Text, 12},
          {"HTUpNum", FieldType::Text, 6},       {"HTUpDate", FieldType::DateTime, 0},
          {"HTOrderNum", FieldType::Text, 20},   {"HTACtive", FieldType::Integer, 0},
          {"HTLinked", FieldType::Integer, 0}};
}

void makeIndexed(MemTable& t) {
  IndexOptions primary;
  primary.primary = true;
  t.addIndex("IDX_DOC_CODE", "HTDocId", primary);
  IndexOptions noCase;
  noCase.caseInsensitive = true;
  noCase.descending = true;
  t.addIndex("IDX_NAME", "HTDocName;HTDocDate", noCase);
  t.setIndex("IDX_DOC_CODE");
  t.open();
}

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fuzz_tablefile: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  MemTable first("HT", headerFields(), true);
  makeIndexed(first);
  try {
    LoadTableStream(first, input, "fuzz");
  } catch (const TableFileError&) {
    if (first.totalRecordCount() != 0) fault("a refused stream added rows");
    return 0;
  }

  // Stored order: the index must not decide what is compared.
  first.setIndex("");
  const std::string encoded = EncodeTableStream(first);
  MemTable second("HT", headerFields(), true);
  makeIndexed(second);
  try {
    LoadTableStream(second, encoded, "re-encoded");
  } catch (const TableFileError&) {
    fault("a written stream was refused");
  }
  second.setIndex("");
  const std::vector<uint32_t> a = first.viewSlots(), b = second.viewSlots();
  if (a.size() != b.size()) fault("row count changed");
  for (size_t i = 0; i < a.size(); ++i) {
    if (first.recordValues(a[i]) != second.recordValues(b[i])) fault("values changed");
    if (first.recordStatusAt(a[i]) != second.recordStatusAt(b[i])) fault("status changed");
  }
  if (EncodeTableStream(second) != encoded) fault("second encoding differs");

  // The indexes hold every row in order.
  second.setIndex("IDX_DOC_CODE");
  int32_t previous = INT32_MIN;
  bool any = false;
  for (second.first(); !second.eof(); second.next()) {
    const Value& id = second.value(0);
    const int32_t v = isNull(id) ? INT32_MIN : std::get<int32_t>(id);
    if (any && v < previous) fault("index out of order");
    previous = v;
    any = true;
  }
  if (second.recordCount() != static_cast<int>(b.size())) fault("index lost rows");
  return 0;
}
