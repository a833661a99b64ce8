#include "database/datamodule.h"

#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "platform/tablefile.h"

namespace lex {

namespace {

std::vector<FieldDef> linkFields() {
  return {{"HostDocId", FieldType::Integer, 0},   {"LinkLine", FieldType::Integer, 0},
          {"LinkStartPos", FieldType::Integer, 0}, {"LinkEndPos", FieldType::Integer, 0},
          {"TargetDocId", FieldType::Integer, 0},  {"TargetLine", FieldType::Integer, 0}};
}

}  // namespace

DataModule::DataModule()
    : DBFT("DBFT", {{"FileCode", FieldType::Integer, 0},
                    {"FileName", FieldType::Text, 12},
                    {"FileMode", FieldType::Integer, 0}}),
      LDX("LDX", linkFields()),
      LDX_UP("LDX_UP", linkFields()),
      WORDS("WORDS", {{"WTCODE", FieldType::Integer, 0}, {"WTWORD", FieldType::Text, 32}}),
      LINKS("LINKS", {{"WTDOCCODE", FieldType::Integer, 0}, {"WTWORDCODE", FieldType::Integer, 0}}) {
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
    DBFT.close();
    throw;
  }
}

void DataModule::SaveArchiveRegister(const std::filesystem::path& databasePath) {
  SaveTableFile(DBFT, resolvePath(databasePath, "vltdlex.dbr"));
}

bool DataModule::IsRegistered(std::string_view name) {
  if (!DBFT.active() || DBFT.isEmpty()) return false;
  const std::string previous = DBFT.indexName();
  if (previous == "IDX_0") {
    // The common case keeps the cursor where a key search puts it.
    return DBFT.findKey({Value{std::string(name)}});
  }
  DBFT.setIndex("IDX_0");
  const bool found = DBFT.findKey({Value{std::string(name)}});
  DBFT.setIndex(previous);
  return found;
}

void DataModule::RegisterArchive(std::string_view name, int mode) {
  const std::string previous = DBFT.indexName();
  if (!DBFT.hasIndex("IDX_1")) {
    IndexOptions key;
    key.primary = true;
    key.unique = true;
    try {
      DBFT.addIndex("IDX_1", "FileCode", key);
    } catch (const TableError&) {
      // Codes repeat: number the entries anew in name order and try again.
      DBFT.setIndex("IDX_0");
      int32_t code = 1;
      for (DBFT.first(); !DBFT.eof(); DBFT.next()) {
        DBFT.edit();
        DBFT.setValue(0, code++);
        DBFT.post();
      }
      DBFT.addIndex("IDX_1", "FileCode", key);
    }
  }
  DBFT.setIndex("IDX_1");
  DBFT.last();
  const int32_t last = DBFT.isEmpty() ? 0 : DBFT.asInteger(0);
  DBFT.appendRecord({Value{last + 1}, Value{upperCase(name)}, Value{int32_t{mode}}});
  DBFT.setIndex(previous);
}

namespace {
// Opening the link index adds its two indexes anew each time.
void prepareLinkIndex(MemTable& ldx) {
  ldx.open();
  ldx.deleteAllIndexes();
  ldx.addIndex("IDX_0", "HostDocId");
  ldx.addIndex("IDX_1", "TargetDocId");
  ldx.emptyTable();
}
}  // namespace

void DataModule::OpenLinkIndexOrEmpty(const std::filesystem::path& databasePath) {
  if (LDX.active()) return;
  prepareLinkIndex(LDX);
  try {
    LoadTableFile(LDX, resolvePath(databasePath, "vltdlex.ldx"));
  } catch (const std::exception&) {
    LDX.emptyTable();  // rebuilt from the update rows alone
  }
  LDX.setIndex("IDX_0");
}

bool DataModule::OpenLinkIndex(const std::filesystem::path& databasePath) {
  if (LDX.active()) return true;
  try {
    prepareLinkIndex(LDX);
    LoadTableFile(LDX, resolvePath(databasePath, "vltdlex.ldx"));
    LDX.setIndex("IDX_0");
    return true;
  } catch (const std::exception&) {
    LDX.close();
    showMessage(cp("Не удается открыть файл vltdlex.ldx, необходимый для работы программы.\r\n"
                   "Настоятельно рекомендуетя установить обновление Лексории №24 или "
                   "установить свежую версию базу с CD-ROM."),
                MsgIcon::Error);
    return false;
  }
}

}  // namespace lex
