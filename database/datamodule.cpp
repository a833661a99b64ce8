#include "database/datamodule.h"

#include "database/tablefields.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/tablefile.h"

namespace lex {

DataModule::DataModule()
    : DBFT("DBFT", DBFTFields()),
      LDX("LDX", LDXFields()),
      LDX_UP("LDX_UP", LDXFields()),
      WORDS("WORDS", WORDSFields()),
      LINKS("LINKS", LINKSFields()) {
  IndexOptions noCase;
  noCase.caseInsensitive = true;
  DBFT.addIndex("IDX_0", "FileName", noCase);
  IndexOptions key;
  key.primary = true;
  key.unique = true;
  IndexOptions unique;
  unique.unique = true;
  WORDS.addIndex("IDX_WCODE", "WTCODE", key);
  WORDS.addIndex("IDX_WNAME", "WTWORD", unique);
  LINKS.addIndex("IDX_LDC", "WTDOCCODE;WTWORDCODE", key);
}

void DataModule::OpenArchiveRegister(const std::filesystem::path& databasePath) {
  if (DBFT.active()) return;
  DBFT.open();
  DBFT.emptyTable();
  try {
    LoadTableFile(DBFT, resolvePath(databasePath, "vltdlex.dbr"));
  } catch (...) {
    // Whatever failed, the register is not left half-open; the error goes on to the caller.
    DBFT.close();
    throw;
  }
}

void DataModule::SaveArchiveRegister(const std::filesystem::path& databasePath) {
  SaveTableFile(DBFT, resolvePath(databasePath, "vltdlex.dbr"));
}

bool DataModule::IsRegistered(std::string_view name) const {
  if (!DBFT.active()) return false;
  return DBFT.lookupSlot("IDX_0", {Value{std::string(name)}}).has_value();
}

void DataModule::RegisterArchive(std::string_view name, int mode) {
  if (!DBFT.hasIndex("IDX_1")) {
    IndexOptions key;
    key.primary = true;
    key.unique = true;
    try {
      DBFT.addIndex("IDX_1", "FileCode", key);
    } catch (const TableError&) {
      // Codes repeat: number the entries anew in name order and try again. Renumbering edits
      // through the cursor, so the current index is put back on every way out.
      struct RestoreIndex {
        MemTable& table;
        std::string name;
        ~RestoreIndex() { table.setIndex(name); }
      } restore{DBFT, DBFT.indexName()};
      DBFT.setIndex("IDX_0");
      int32_t code = 1;
      for (DBFT.first(); !DBFT.eof(); DBFT.next()) {
        DBFT.edit();
        DBFT.setValue(dbft::FileCode, code++);
        DBFT.post();
      }
      DBFT.addIndex("IDX_1", "FileCode", key);
    }
  }
  const std::vector<uint32_t> byCode = DBFT.lookupSlots("IDX_1", {});
  int32_t last = 0;
  if (!byCode.empty()) {
    const Value& code = DBFT.recordValues(byCode.back())[dbft::FileCode];
    last = isNull(code) ? 0 : std::get<int32_t>(code);
  }
  std::vector<Value> row(DBFTFields().size());
  row[dbft::FileCode] = Value{last + 1};
  row[dbft::FileName] = Value{upperCase(name)};
  row[dbft::FileMode] = Value{int32_t{mode}};
  DBFT.appendRecord(std::move(row));
}

}  // namespace lex
