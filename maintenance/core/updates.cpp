// Update installation: the script interpreter and the merge of new document archives.
//
// Files this code rewrites, and the order that keeps a database whole when the process dies
// between two steps (every single file is replaced atomically: temporary file, then rename):
//
// Script run (per script archive, in folder-listing order):
//   1. the dictionary link tables "vltdlex.hdl" / "vltdlex.wdl": word codes of the deleted
//      documents set to 0 in place, then flushed;
//   2. the header files of each archive the script touched, saved when the interpreter
//      leaves that archive and after the last command: ".cdl", ".cdu", then ".cdh" last;
//   3. the archive register "vltdlex.dbr" with the script entered (mode 1), saved right after
//      that script, not only after the last one;
//   4. the ".cds" file itself is deleted at the next check, when the register lists it.
//   A script archive is read whole (ZIP entry and command table) before its first command
//   runs, so one that cannot be read has changed nothing when it is moved into the set-aside
//   folder (one rename inside the database folder).
//   A death before 3 runs the script again at the next start. Every command is made harmless
//   to repeat instead of trying to order several files into one atomic step: setting a state
//   twice is the same as once; deleting a document that is already gone from the header
//   table is skipped without a message (the wanted outcome holds), and its linked documents
//   are still looked for; zeroing a word code twice changes nothing. Because ".cdh" is the
//   last file of an archive's set, a document whose deletion was cut short is still in the
//   header table at the repeat and its theme and date rows are deleted then.
//
// Merge of new archives (after the scripts):
//   1. DOC001's header files from the merged tables: ".cdl", ".cdu", then ".cdh";
//   2. the register with the new archives entered (mode 0);
//   3. the new archives' own header files deleted.
//   A death before 1 completes leaves every new archive unregistered with its own header
//   files: the next check merges it again. A death between 1 and 2 leaves the new rows both
//   in DOC001's files and in the archive's own files, so the next load holds them twice; the
//   next merge drops those second copies before it saves (see dropSecondCopies). A death
//   between 2 and 3 leaves header files of a registered archive, which the load deletes
//   anyway. Deleting the own files before registering (the other order) would make the next
//   load rebuild them from the archive's texts, duplicating the rows with any state a script
//   had set on them lost.
#include "maintenance/core/updates.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "database/datamodule.h"
#include "database/dictionary.h"
#include "database/dictshare.h"
#include "database/tablefields.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/notices.h"
#include "platform/tablefile.h"
#include "platform/zipreader.h"

namespace lex {

namespace {

UpdateStepObserver& stepObserver() {
  static UpdateStepObserver observer;
  return observer;
}

void stepDone(const std::string& step) {
  if (stepObserver()) stepObserver()(step);
}

// Saves a table file and tells the observer.
void saveTable(const MemTable& table, const std::filesystem::path& file) {
  SaveTableFile(table, file);
  stepDone("saved " + file.filename().string());
}

constexpr const char* kBaseArchive = "DOC001.CDA";
constexpr const char* kScriptEntry = "vltdlex.cms";

// Operation codes of a script.
constexpr int32_t kOpNoLongerInForce = 1;
constexpr int32_t kOpOldEdition = 2;
constexpr int32_t kOpOldEditionToo = 3;
constexpr int32_t kOpDelete = 4;

std::vector<FieldDef> scriptFields() {
  return {{"DocId", FieldType::Integer, 0}, {"OperationCode", FieldType::Integer, 0}};
}

std::string missingDocumentText(int32_t docId) {
  char id[16];
  std::snprintf(id, sizeof id, "%d", docId);
  return cp("Документ (id=") + id + cp(") не найден в таблице заголовка!");
}

// A document the header table does not hold; deletion treats it as already done.
class DocumentMissing : public UpdateError {
 public:
  explicit DocumentMissing(int32_t docId) : UpdateError(missingDocumentText(docId)) {}
};

// One command selected for a phase.
struct Command {
  int32_t docId;
  int32_t code;
};

// Saves a table whole in its current order: a filter that somebody left on must not drop rows
// from a header file. The filter setting survives.
void saveWhole(MemTable& table, const std::filesystem::path& file) {
  const bool filtered = table.filtered();
  table.setFiltered(false);
  try {
    saveTable(table, file);
  } catch (...) {
    // The table's filter comes back whatever failed; the error goes on to the caller.
    table.setFiltered(filtered);
    throw;
  }
  table.setFiltered(filtered);
}

// The document code of a link record's WTDOCCODE cell: digits between blanks as our tables
// write them, read without a detour; anything else as ParseInteger reads it. A damaged cell
// names no document (0): it cannot be one of the listed.
int32_t documentCode(std::string_view cell) {
  size_t i = 0;
  const size_t n = cell.size();
  while (i < n && cell[i] == ' ') ++i;
  int64_t value = 0;
  size_t digits = 0;
  while (i < n && cell[i] >= '0' && cell[i] <= '9' && digits < 9) value = value * 10 + (cell[i++] - '0'), ++digits;
  size_t j = i;
  while (j < n && cell[j] == ' ') ++j;
  if (j == n && (i == n || cell[i] == ' ')) return static_cast<int32_t>(value);  // blank: 0
  try {
    return ParseInteger(cell);
  } catch (const std::exception&) {
    return 0;
  }
}

// Whether two document code cells hold the same bytes; a cell is a few bytes, compared for
// every one of millions of link records.
inline bool sameCell(const char* a, const char* b, size_t width) {
  for (size_t i = 0; i < width; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Where the run of document code cells equal to `last` ends among `count` records from
// record `k` on: the place of the first record whose cell differs, or `count`. A document's
// links lie together, so runs are long; cells of up to eight bytes are compared as one word
// each (`word` and `mask`: the last cell's bytes loaded as a word and the mask of its width)
// wherever eight bytes can be loaded from the cell without leaving the block.
uint32_t cellRunEnd(const char* records, uint32_t k, uint32_t count, size_t recordLength, size_t cellOffset,
                    size_t width, const char* last, uint64_t word, uint64_t mask) {
  const char* cell = records + size_t(k) * recordLength + cellOffset;
  if (width <= 8) {
    const size_t bytes = size_t(count) * recordLength;
    const uint32_t wordCells =
        bytes >= cellOffset + 8 ? uint32_t(std::min<size_t>(count, (bytes - cellOffset - 8) / recordLength + 1)) : 0;
    for (; k < wordCells; ++k, cell += recordLength) {
      uint64_t w;
      std::memcpy(&w, cell, 8);
      if ((w & mask) != word) return k;
    }
  }
  for (; k < count; ++k, cell += recordLength)
    if (!sameCell(cell, last, width)) return k;
  return k;
}

// A temporary index on one of the viewer's tables for the duration of a deletion phase, so
// that each deleted document costs a key look-up instead of a pass over the table. The table
// gets its current index back.
class TemporaryIndex {
 public:
  TemporaryIndex(MemTable& table, std::string name, const char* fields) : table_(table), name_(std::move(name)) {
    previous_ = table_.indexName();
    if (!table_.hasIndex(name_)) table_.addIndex(name_, fields);
  }
  ~TemporaryIndex() {
    try {
      table_.setIndex(previous_);
      if (table_.hasIndex(name_)) table_.deleteIndex(name_);
    } catch (const std::exception&) {
      // Restoring the order of a table cannot fail for an index it had a moment ago; should it
      // fail all the same, the error that unwinds here is the one worth reporting.
    }
  }
  TemporaryIndex(const TemporaryIndex&) = delete;
  TemporaryIndex& operator=(const TemporaryIndex&) = delete;

  // Deletes the first record whose key is `key`; false when there is none.
  bool removeFirst(int32_t key) {
    table_.setIndex(name_);
    if (!table_.findKey({Value{key}})) return false;
    table_.remove();
    return true;
  }
  // Deletes every record whose key is `key`.
  void removeAll(int32_t key) {
    table_.setIndex(name_);
    while (table_.findKey({Value{key}})) table_.remove();
  }

 private:
  MemTable& table_;
  std::string name_;      // the temporary index
  std::string previous_;  // the index current before
};

// ---------------------------------------------------------------------------------------------
// The script data module: the loaded script and the header files of one archive at a time.

class ScriptModule {
 public:
  ScriptModule(DocumentDatabase& db, DbProgress& progress)
      : MHT("MHT", HTFields()),
        MIT("MIT", FITFields()),
        MQT("MQT", FQTFields()),
        CMS("CMS", scriptFields()),
        db_(db),
        progress_(progress) {
    // Look-up indexes; the tables stay in stored order, which is the order they are saved in.
    MHT.addIndex("IDX_ID", "HTDocId");
    MIT.addIndex("IDX_ID", "FITDocCode");
    MQT.addIndex("IDX_ID", "FQTDocId");
    CMS.addIndex("IDX_0", "OperationCode");
    for (MemTable* t : {&MHT, &MIT, &MQT, &CMS}) {
      t->open();
      t->emptyTable();
    }
  }

  MemTable MHT;  // header rows of the current archive (".cdh")
  MemTable MIT;  // its date rows (".cdu")
  MemTable MQT;  // its theme rows (".cdl")
  MemTable CMS;  // the loaded script

  // Runs the commands of CMS; `executed` counts them on L4. Commands that fail are counted
  // in FailedCommands (the first one's message in FirstFailure) instead of being shown one by
  // one: a damaged script can hold a million of them.
  void ExecuteScript(int& executed);
  int FailedCommands = 0;    // state commands of the current script that could not be carried out
  std::string FirstFailure;  // the message of the first of them (Windows-1251)

 private:
  std::vector<Command> selectCommands(int32_t fromCode, int32_t toCode);
  void DeleteDocuments(const std::vector<Command>& commands, int& executed);
  void DeleteLinkedDocuments(int32_t docId);
  void DeleteDocument(int32_t docId);
  void SetDocumentState(int32_t docId, int32_t state);
  void SelectArchiveFor(int32_t docId);
  bool HasArchiveHeaders(const std::string& name);
  void LoadArchiveHeaders();
  void SaveArchiveHeaders();
  void makeCurrent(const std::string& name);
  void countCommand(int& executed);
  // Moves a TDM2 table to the first record with that id through its look-up index and back to
  // stored order; false when there is none.
  static bool findById(MemTable& table, int32_t id);

  DocumentDatabase& db_;
  DbProgress& progress_;
  std::string current_;                                 // archive whose header files are loaded, "" none
  std::unordered_map<std::string, bool> hasHeaders_;    // HasArchiveHeaders, asked once per name
  std::optional<TemporaryIndex> fqtByDoc_, fitByDoc_;   // during the deletion phase
};

bool ScriptModule::findById(MemTable& table, int32_t id) {
  table.setIndex("IDX_ID");
  const bool found = table.findKey({Value{id}});
  table.setIndex("");
  return found;
}

void ScriptModule::countCommand(int& executed) {
  ++executed;
  progress_.SetLabel(4, std::to_string(executed));
  progress_.ProcessMessages();
}

std::vector<Command> ScriptModule::selectCommands(int32_t fromCode, int32_t toCode) {
  // Commands of the phase ordered by document, commands of one document in script order.
  std::vector<Command> commands;
  for (uint32_t slot : CMS.lookupSlots("IDX_0", {})) {
    const std::vector<Value>& row = CMS.recordValues(slot);
    const int32_t code = isNull(row[1]) ? 0 : std::get<int32_t>(row[1]);
    if (code < fromCode || code > toCode) continue;
    commands.push_back({isNull(row[0]) ? 0 : std::get<int32_t>(row[0]), code});
  }
  std::stable_sort(commands.begin(), commands.end(),
                   [](const Command& a, const Command& b) { return a.docId < b.docId; });
  return commands;
}

void ScriptModule::ExecuteScript(int& executed) {
  const std::vector<Command> deletions = selectCommands(kOpDelete, kOpDelete);
  if (!deletions.empty()) DeleteDocuments(deletions, executed);
  for (const Command& c : selectCommands(kOpNoLongerInForce, kOpOldEditionToo)) {
    SetDocumentState(c.docId, c.code == kOpOldEditionToo ? kOpOldEdition : c.code);
    countCommand(executed);
  }
  if (!current_.empty()) SaveArchiveHeaders();
}

// Walks each dictionary link table once in record order and looks each document code up in
// the few listed documents. The title pass only unlinks; the text pass deletes a listed
// document at its first text link and ends as soon as the last listed one is gone, so a
// listed document without text links keeps its headers.
void ScriptModule::DeleteDocuments(const std::vector<Command>& commands, int& executed) {
  WordDictionary& dict = db_.Dictionary;
  if (!dict.TitleLinks.isOpen()) dict.OpenTitleDictionary(progress_);
  if (!dict.TextLinks.isOpen()) dict.OpenTextDictionary(progress_);

  std::unordered_multiset<int32_t> listed;  // CMP: one entry per delete command
  for (const Command& c : commands) listed.insert(c.docId);
  size_t remaining = listed.size();

  TemporaryIndex linked(db_.HT, "IDX_LINKED", "HTLinked");
  fqtByDoc_.emplace(db_.FQT, "IDX_UPD_DOC", "FQTDocId");
  fitByDoc_.emplace(db_.FIT, "IDX_UPD_DOC", "FITDocCode");
  struct Release {
    ScriptModule& m;
    ~Release() {
      m.fitByDoc_.reset();
      m.fqtByDoc_.reset();
    }
  } release{*this};

  for (int pass = 1; pass <= 2; ++pass) {
    DbfTable& links = pass == 1 ? dict.TitleLinks : dict.TextLinks;
    links.setOrder("");
    const int docField = links.fieldIndex("WTDOCCODE");
    const int codeField = links.fieldIndex("WTWORDCODE");
    const size_t width = static_cast<size_t>(links.field(docField).width);
    int32_t lastCode = 0;
    bool hit = false;
    bool done = remaining == 0;
    // The walk only reads, the table in large sequential blocks; the records to unlink are
    // gathered and changed after it, in the same record order. It ends with the pass.
    std::vector<uint32_t> unlink;
    std::string lastCell;  // the document code cell of the record before, as stored
    bool haveLast = false;
    uint64_t lastWord = 0;  // its bytes as a word (cells of up to eight bytes)
    uint64_t mask = 0;  // the bytes of a cell within a word loaded from its first byte
    {
      unsigned char bytes[8] = {};
      std::memset(bytes, 0xFF, std::min<size_t>(width, 8));
      std::memcpy(&mask, bytes, 8);
    }
    const size_t cellOffset = static_cast<size_t>(links.field(docField).offset);
    const size_t recordLength = static_cast<size_t>(links.recordLength());
    links.scanRecordBlocks([&](uint32_t first, const char* records, uint32_t count) {
      for (uint32_t k = 0; k < count && !done; ++k) {
        if (haveLast) {
          // A document's links lie together: most cells repeat the one before them.
          const uint32_t end =
              cellRunEnd(records, k, count, recordLength, cellOffset, width, lastCell.data(), lastWord, mask);
          if (hit)
            for (uint32_t r = k; r < end; ++r) unlink.push_back(first + r);
          k = end;
          if (k == count) break;
        }
        const uint32_t recno = first + k;
        const char* cell = records + size_t(k) * recordLength + cellOffset;
        lastCell.assign(cell, width);
        lastWord = 0;
        std::memcpy(&lastWord, cell, std::min<size_t>(width, 8));
        haveLast = true;
        const int32_t docId = documentCode(lastCell);
        if (docId != lastCode) {
          lastCode = docId;
          hit = listed.count(docId) != 0;
          if (hit && pass == 2) {
            listed.erase(listed.find(docId));
            --remaining;
            DeleteLinkedDocuments(docId);
            try {
              DeleteDocument(docId);
            } catch (const DocumentMissing&) {
              // Already gone: a repeat of a script whose run was cut short (see the head).
            }
            countCommand(executed);
          }
        }
        if (hit) unlink.push_back(recno);
        if (remaining == 0) done = true;
      }
      return !done;
    });
    for (size_t i = 0; i < links.indexCount(); ++i) links.index(i).expectChanges(unlink.size());
    // One change of many records: the same bytes as a post per record, each leaf of the
    // word-code tag changed once instead of once per record.
    links.setIntInRecords(unlink, codeField, 0);
    progress_.ProcessMessages();
    links.setOrder("IDX_LWC");
    links.flush();
  }
  stepDone("flushed link tables");
}

void ScriptModule::DeleteLinkedDocuments(int32_t docId) {
  std::vector<int32_t> ids;
  for (uint32_t slot : db_.HT.lookupSlots("IDX_LINKED", {Value{docId}})) {
    const Value& id = db_.HT.recordValues(slot)[HTDocId];
    ids.push_back(isNull(id) ? 0 : std::get<int32_t>(id));
  }
  for (int32_t id : ids) {
    try {
      DeleteDocument(id);
    } catch (const DocumentMissing&) {
      // A row with that id went with an earlier one of the collected ids (an id held twice).
    }
  }
}

void ScriptModule::DeleteDocument(int32_t docId) {
  SelectArchiveFor(docId);
  fqtByDoc_->removeAll(docId);
  MQT.setIndex("IDX_ID");
  while (MQT.findKey({Value{docId}})) MQT.remove();
  MQT.setIndex("");
  db_.HT.remove();
  if (findById(MHT, docId)) MHT.remove();
  fitByDoc_->removeFirst(docId);
  if (findById(MIT, docId)) MIT.remove();
}

void ScriptModule::SetDocumentState(int32_t docId, int32_t state) {
  try {
    SelectArchiveFor(docId);
    db_.HT.edit();
    db_.HT.setValue(HTACtive, Value{state});
    db_.HT.post();
    if (findById(MHT, docId)) {
      MHT.edit();
      MHT.setValue(HTACtive, Value{state});
      MHT.post();
    }
  } catch (const std::exception& error) {
    if (FailedCommands++ == 0) FirstFailure = errorText(error);
  }
}

void ScriptModule::SelectArchiveFor(int32_t docId) {
  MemTable& ht = db_.HT;
  ht.setIndex("IDX_DOC_CODE");
  if (!ht.findKey({Value{docId}})) throw DocumentMissing(docId);
  const std::string name = ht.asString(HTFileName);
  if (HasArchiveHeaders(name)) {
    if (name != current_) makeCurrent(name);
  } else if (upperCase(current_) != kBaseArchive) {
    makeCurrent(kBaseArchive);
  }
}

void ScriptModule::makeCurrent(const std::string& name) {
  if (!current_.empty()) SaveArchiveHeaders();
  current_ = name;
  LoadArchiveHeaders();
}

bool ScriptModule::HasArchiveHeaders(const std::string& name) {
  // Asked for every command; the answer cannot change during the run, because this module
  // only ever rewrites a set that exists.
  const auto known = hasHeaders_.find(name);
  if (known != hasHeaders_.end()) return known->second;
  const std::string base = DocumentDatabase::ArchiveBaseName(name);
  const std::filesystem::path& dir = db_.DatabasePath;
  const bool all = fileExistsIn(dir, base + ".cdl") && fileExistsIn(dir, base + ".cdh") &&
                   fileExistsIn(dir, base + ".cdu");
  hasHeaders_.emplace(name, all);
  return all;
}

void ScriptModule::LoadArchiveHeaders() {
  const std::string base = DocumentDatabase::ArchiveBaseName(current_);
  for (MemTable* t : {&MQT, &MHT, &MIT}) {
    t->open();
    t->emptyTable();
    t->setIndex("");
  }
  LoadTableFile(MQT, db_.DatabaseFile(base + ".cdl"));
  LoadTableFile(MHT, db_.DatabaseFile(base + ".cdh"));
  LoadTableFile(MIT, db_.DatabaseFile(base + ".cdu"));
}

void ScriptModule::SaveArchiveHeaders() {
  // ".cdh" last: while it still holds a document, a repeated run finds the document and
  // finishes its deletion (see the head of this file).
  const std::string base = DocumentDatabase::ArchiveBaseName(current_);
  saveTable(MQT, db_.DatabaseFile(base + ".cdl"));
  saveTable(MIT, db_.DatabaseFile(base + ".cdu"));
  saveTable(MHT, db_.DatabaseFile(base + ".cdh"));
}

// The commands of a script archive: its entry "vltdlex.cms" read straight from the archive
// (no work file in the shared temporary folder, where two modules would trip over each other).
// Throws ZipError or TableFileError naming the archive; CMS is then empty.
void loadScript(const std::filesystem::path& archive, const std::string& name, MemTable& cms) {
  cms.emptyTable();
  ZipReader zip;
  zip.open(archive);
  const int entry = zip.find(kScriptEntry);
  if (entry >= 0) LoadTableStream(cms, zip.extract(entry), cp1251ToUtf8(name) + "\\" + kScriptEntry);
}

std::string failedCommandsText(const std::string& script, int failed, int total, const std::string& firstError) {
  const std::string rest = ".\r\n" + cp("Скорее всего данная ошибка вызвана тем, что в базе не хватает "
                                        "предыдущих обновлений или обновления выполнялись не по порядку.\r\n"
                                        "Рекоменуем в дальнейшем установить полное обновление базы с CD-ROM, "
                                        "чтобы откорректировать все несоответсвия в базе");
  if (failed == 1)
    return cp("Не удается выполнить одну из команд скрипта обновления!\r\nСообщение об ошибке: ") + firstError +
           rest;
  return cp("Не удается выполнить команды скрипта обновления ") + script + cp(": не выполнено ") +
         std::to_string(failed) + cp(" из ") + std::to_string(total) +
         cp("!\r\nСообщение об ошибке первой из них: ") + firstError + rest;
}

// A free name for `file` in `folder`: its own, else "NAME (2).EXT", "NAME (3).EXT", ...
std::filesystem::path freeNameIn(const std::filesystem::path& folder, const std::filesystem::path& file) {
  std::filesystem::path target = folder / file;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(target, ec)); ++n)
    target = folder / (file.stem().string() + " (" + std::to_string(n) + ")" + file.extension().string());
  return target;
}

// Moves a script archive that cannot be run out of the listing, into the set-aside folder
// inside the database folder (a rename: the file is never copied, never read again), and says
// so once. `reason` is Windows-1251. A file that cannot be moved stays where it is and is
// reported again at the next check.
void setAside(const std::filesystem::path& databasePath, const ListedFile& script, const std::string& reason,
              Notices& notices) {
  const std::filesystem::path folder = databasePath / kSetAsideFolder;
  std::string outcome;
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);
  std::filesystem::path target;
  if (!ec) {
    target = freeNameIn(folder, script.path.filename());
    std::filesystem::rename(script.path, target, ec);
  }
  if (!ec) {
    stepDone("set aside " + script.path.filename().string());
    outcome = cp("Файл перенесен в папку ") + pathToCp1251(folder) + cp(" под именем ") +
              pathToCp1251(target.filename()) + ".";
  } else {
    outcome = cp("Файл не удалось перенести в папку ") + pathToCp1251(folder) + ": " + utf8ToCp1251(ec.message()) +
              cp("; он будет проверен снова при следующем запуске.");
  }
  notices.Tell(cp("Скрипт обновления ") + script.name + cp(" не выполнен: ") + reason + ".\r\n" + outcome,
               MsgIcon::Error);
}

// After a death between saving DOC001's files and saving the register (see the head), the
// rows of a new archive were loaded twice: from DOC001's files and from the archive's own.
// The load never gives one archive's document two rows (a scan keeps the first of an id), so
// a second row with the same id and archive is such a copy; theme and date rows of those
// documents that repeat exactly are the copies of the other two files (each of the three
// files may be the only one saved). The first copy stays: it is the one the scripts edited.
void dropSecondCopies(DocumentDatabase& db, const std::vector<std::string>& newArchives) {
  std::unordered_set<int32_t> newDocs;
  for (uint32_t slot : db.HT.lookupSlots("IDX_DOC_CODE", {})) {
    const std::vector<Value>& row = db.HT.recordValues(slot);
    if (isNull(row[HTDocId]) || !std::holds_alternative<std::string>(row[HTFileName])) continue;
    const std::string file = upperCase(std::get<std::string>(row[HTFileName]));
    if (std::find(newArchives.begin(), newArchives.end(), file) != newArchives.end())
      newDocs.insert(std::get<int32_t>(row[HTDocId]));
  }
  if (newDocs.empty()) return;

  // Copies are found in stored order (the first copy was loaded first) and deleted from the
  // last position backwards, so that no deletion moves a position still to be visited.
  const auto dropRepeats = [&](MemTable& table, int idField, bool headerRows) {
    const std::string index = table.indexName();
    const bool filtered = table.filtered();
    table.setFiltered(false);
    table.setIndex("");
    std::set<std::vector<Value>> seen;
    std::vector<int> copies;  // 1-based positions in stored order
    int position = 0;
    for (uint32_t slot : table.viewSlots()) {
      ++position;
      const std::vector<Value>& row = table.recordValues(slot);
      const Value& idValue = row[idField];
      if (isNull(idValue) || !newDocs.count(std::get<int32_t>(idValue))) continue;
      std::vector<Value> key = row;
      if (headerRows) {
        key = {row[HTDocId], Value{upperCase(std::holds_alternative<std::string>(row[HTFileName])
                                                 ? std::get<std::string>(row[HTFileName])
                                                 : std::string())}};
      }
      if (!seen.insert(std::move(key)).second) copies.push_back(position);
    }
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
      table.setRecNo(*it);
      table.remove();
    }
    table.setIndex(index);
    table.setFiltered(filtered);
  };
  dropRepeats(db.HT, HTDocId, true);
  dropRepeats(db.FQT, FQTDocId, false);
  dropRepeats(db.FIT, FITDocCode, false);
}

}  // namespace

UpdateOutcome ApplyUpdateScripts(DocumentDatabase& db, DbProgress& progress) {
  UpdateOutcome outcome;
  DataModule& data = db.Data();
  data.OpenArchiveRegister(db.DatabasePath);

  // Script archives in listing order, reached by their paths on disk, never by a name resolved
  // again: a name holding a separator (one file name on this system) would lead out of the
  // folder. Such a name cannot come from a package of ours, so the file is set aside unread.
  std::vector<ListedFile> pending;
  for (ListedFile& file : listFileEntries(db.DatabasePath, "*.cds")) {
    if (isPlainFileName(file.name)) {
      pending.push_back(std::move(file));
    } else {
      setAside(db.DatabasePath, file, cp("имя файла содержит разделитель пути (\"/\" или \"\\\")"),
               progress.notices());
      ++outcome.scriptsSetAside;
    }
  }
  // Less those run before: their files go now, after the check that ran them has saved
  // everything they changed.
  for (uint32_t slot : data.DBFT.lookupSlots("IDX_0", {})) {
    const std::vector<Value>& row = data.DBFT.recordValues(slot);
    if (isNull(row[dbft::FileMode]) || std::get<int32_t>(row[dbft::FileMode]) != kRegisterScriptRun) continue;
    if (!std::holds_alternative<std::string>(row[dbft::FileName])) continue;
    const std::string& name = std::get<std::string>(row[dbft::FileName]);
    for (size_t i = pending.size(); i-- > 0;) {
      if (!equalsNoCase(pending[i].name, name)) continue;
      if (removeFile(pending[i].path)) stepDone("deleted " + pending[i].path.filename().string());
      pending.erase(pending.begin() + static_cast<long>(i));
    }
  }

  // A script is run whole or not at all: its deletions zero link rows of the dictionary, which
  // a workstation that only reads the dictionary (another one holds it, dictshare.h) cannot
  // write. Its scripts stay unregistered, and the next start that gets the dictionary
  // writable runs them.
  if (DictionaryIsShared(db.Dictionary)) pending.clear();

  if (!pending.empty()) {
    // Copies left by a merge cut short must go before a script deletes one of them.
    std::vector<std::string> archives, fresh;
    db.ListArchives(archives);
    for (const std::string& name : archives)
      if (name != kBaseArchive && !data.IsRegistered(name)) fresh.push_back(name);
    if (!fresh.empty()) dropSecondCopies(db, fresh);

    ScriptModule tdm2(db, progress);
    for (const ListedFile& script : pending) {
      const std::string& name = script.name;
      progress.ShowGaugePanel(false);
      progress.SetStage(cp("Модификация данных:"));
      progress.SetLabel(1, cp("Скрипт обновления:"));
      progress.SetLabel(2, cp("Выполнено команд:"));
      progress.SetLabel(6, cp("Всего команд:"));
      progress.SetLabel(3, name);
      progress.ProcessMessages();

      // Read whole before anything changes: a script that cannot be read has done nothing,
      // and the ones after it do not depend on it more than on a script never delivered.
      try {
        loadScript(script.path, name, tdm2.CMS);
      } catch (const std::exception& error) {
        setAside(db.DatabasePath, script, errorText(error), progress.notices());
        ++outcome.scriptsSetAside;
        continue;
      }
      const int total = tdm2.CMS.totalRecordCount();
      progress.SetLabel(5, std::to_string(total));
      progress.SetLabel(4, "0");
      int executed = 0;
      tdm2.FailedCommands = 0;
      tdm2.FirstFailure.clear();
      tdm2.ExecuteScript(executed);
      // Entered and saved at once: a later script that fails must not make this one run twice.
      data.RegisterArchive(name, kRegisterScriptRun);
      data.SaveArchiveRegister(db.DatabasePath);
      stepDone("saved vltdlex.dbr");
      if (tdm2.FailedCommands > 0) {
        ++outcome.scriptsWithFailures;
        progress.notices().Tell(failedCommandsText(name, tdm2.FailedCommands, total, tdm2.FirstFailure),
                                MsgIcon::Error);
      }
    }
  }
  data.SaveArchiveRegister(db.DatabasePath);
  stepDone("saved vltdlex.dbr");
  return outcome;
}

UpdateOutcome MergeNewArchives(DocumentDatabase& db, DbProgress& progress) {
  UpdateOutcome outcome;
  // ListArchives leaves out a name that holds a separator: resolved, it would lead out of the
  // folder. Nothing reads such an archive; the person hears of it at every check until the
  // file is renamed or removed.
  for (const ListedFile& file : listFileEntries(db.DatabasePath, "*.cda")) {
    if (isPlainFileName(file.name)) continue;
    ++outcome.archivesRefused;
    progress.notices().Tell(cp("Архив документов ") + file.name +
                                cp(" не используется: имя файла содержит разделитель пути (\"/\" или \"\\\"). "
                                   "Переименуйте или удалите файл."),
                            MsgIcon::Error);
  }

  std::vector<std::string> names;
  db.ListArchives(names);
  const auto base = std::find(names.begin(), names.end(), kBaseArchive);
  if (base == names.end() || names.size() < 2) return outcome;
  names.erase(base);

  DataModule& data = db.Data();
  data.OpenArchiveRegister(db.DatabasePath);
  std::vector<std::string> fresh;
  for (const std::string& name : names)
    if (!data.IsRegistered(name)) fresh.push_back(name);
  if (!fresh.empty()) dropSecondCopies(db, fresh);
  progress.ProcessMessages();

  // Every registered archive's rows live in DOC001's files from here on (order: see the head).
  const std::string baseName = DocumentDatabase::ArchiveBaseName(kBaseArchive);
  saveWhole(db.FQT, db.DatabaseFile(baseName + ".cdl"));
  saveWhole(db.FIT, db.DatabaseFile(baseName + ".cdu"));
  saveWhole(db.HT, db.DatabaseFile(baseName + ".cdh"));
  for (const std::string& name : fresh) data.RegisterArchive(name, kRegisterMerged);
  data.SaveArchiveRegister(db.DatabasePath);
  stepDone("saved vltdlex.dbr");
  for (const std::string& name : fresh)
    for (const char* ext : {".cdh", ".cdl", ".cdu"}) {
      const std::string file = DocumentDatabase::ArchiveBaseName(name) + ext;
      if (removeFile(db.DatabaseFile(file))) stepDone("deleted " + cp1251ToUtf8(file));
    }
  return outcome;
}

UpdateStepObserver SetUpdateStepObserver(UpdateStepObserver observer) {
  std::swap(stepObserver(), observer);
  return observer;
}

}  // namespace lex
