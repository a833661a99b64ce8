// The query history "vltdlex.scf" lives in the temporary folder, where anything may replace
// it. Opened and read as the search form does (the last record, every field by name), a file
// is either read whole or rejected with an error that names it and leaves it as it was; the
// form then creates a new history in its place. A file that was read takes the next record as
// the form's search writes it, and reads back with it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "platform/dbf.h"
#include "search/core/queryhistory.h"

namespace {

using fuzz::check;
using fuzz::readBytes;
using fuzz::Scratch;

// As the search form opens it.
const lex::DbfOpenOptions kHistoryOptions{.text = lex::DbfOpenOptions::Text::Dos866, .exclusive = false};

// The field name of a field list entry "NAME;T;W;D", and its type.
std::string specName(const std::string& spec) { return spec.substr(0, spec.find(';')); }
char specType(const std::string& spec) { return spec[spec.find(';') + 1]; }

// What LoadQuery reads: the last record, every field of the layout by its name.
void loadQuery(lex::DbfTable& table) {
  table.refresh();
  if (table.recordCount() == 0 || !table.last()) return;
  for (const std::string& spec : lex::HistoryFieldSpecs()) {
    const std::string name = specName(spec);
    switch (specType(spec)) {
      case 'N':
        table.getInt(name);
        break;
      case 'D':
        table.getDate(name);
        break;
      default:
        table.getString(name);
    }
  }
  table.field(table.fieldIndex("CB500"));
}

// What SaveQuery writes: one record after the last, RCODE counting on.
int64_t saveQuery(lex::DbfTable& table) {
  table.refresh();
  const int64_t code = table.last() ? table.getInt("RCODE") : 0;
  table.append();
  table.setInt("RCODE", code + 1);
  for (const std::string& spec : lex::HistoryFieldSpecs()) {
    const std::string name = specName(spec);
    if (name == "RCode") continue;
    switch (specType(spec)) {
      case 'N':
        table.setInt(name, 1);
        break;
      case 'D':
        table.setDate(name, 45000.0);
        break;
      default:
        table.setString(name, "x");
    }
  }
  table.post();
  return code + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Scratch scratch("fuzz_queryhistory", "/dev/shm");
  static char variable[4096];
  fuzz::setEnvInPlace(variable, "TMPDIR", scratch.dir.string());
  const std::filesystem::path path = lex::HistoryPath();
  check(path == scratch.dir / "vltdlex.scf");
  std::ofstream(path, std::ios::binary) << input;

  lex::DbfTable table;
  try {
    table.open(path, kHistoryOptions);
    loadQuery(table);
  } catch (const lex::DbfError& e) {
    check(std::string_view(e.what()).find(path.string()) != std::string_view::npos);
    table.close();
    check(readBytes(path) == input);
    // The form's way out: a new, empty history in its place.
    lex::CreateHistoryTable(path);
    table.open(path, kHistoryOptions);
    loadQuery(table);
    check(table.recordCount() == 0);
  }

  const uint32_t before = table.recordCount();
  const std::string beforeBytes = readBytes(path);
  int64_t code = 0;
  try {
    code = saveQuery(table);
  } catch (const lex::DbfError& e) {
    // A history that was read but takes no record (a field of another type or width, a full
    // counter): the save is refused and says which file.
    check(std::string_view(e.what()).find(path.string()) != std::string_view::npos);
    if (table.state() != lex::DbfTable::State::Browse) table.cancel();
    table.close();
    check(readBytes(path) == beforeBytes);
    return 0;
  }
  table.close();
  lex::DbfTable again;
  again.open(path, {.text = lex::DbfOpenOptions::Text::Dos866, .readOnly = true});
  check(again.recordCount() == before + 1);
  check(again.last() && again.getInt("RCODE") == code);
  return 0;
}
