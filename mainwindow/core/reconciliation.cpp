/*
 * Exports the rows of SRT as a dBASE table, one record per found document, with number, name and
 * issuing body from HT and OT and the text length counted from the document's lines. Two scope
 * guards remove the temporary file and close the table on any exit before the final rename.
 */
#include "mainwindow/core/reconciliation.h"

#include <system_error>

#include "database/documentdb.h"
#include "database/tablefields.h"
#include "mainwindow/core/tdm1.h"
#include "platform/fsutil.h"

namespace lex {

namespace {

// Removes the temporary table unless the export reached its rename.
struct TemporaryFile {
  std::filesystem::path path;
  bool keep = false;
  ~TemporaryFile() {
    if (!keep) removeFile(path);
  }
};

}  // namespace

bool ExportForReconciliation(TDM1& data, DocumentDatabase& db, const std::filesystem::path& file) {
  if (data.EXPF.isOpen()) data.EXPF.close();
  // Same folder as the target, so the last step is a rename within one folder.
  TemporaryFile temporary{file.parent_path() / (file.filename().string() + ".tmp")};
  try {
    DbfTable::create(temporary.path,
                     {"NOMER;C;20", "DATA_DOC;D;10", "ORGAN;C;120", "TITLE;C;255", "SYMBOLS;N;8;0", "ID;N;10;0"},
                     DbfCodepage::Dos866);
  } catch (const std::exception&) {
    // A folder that cannot take the table ends the export without a word, as it always has;
    // the person sees no confirmation and no file.
    return false;
  }

  DbfTable& table = data.EXPF;
  table.open(temporary.path);
  struct CloseTable {
    DbfTable& table;
    ~CloseTable() {
      // Errors here are lost only on a way out that already carries one.
      if (table.isOpen()) table.close();
    }
  } closer{table};

  std::vector<std::string> lines;
  for (uint32_t slot : data.SRT.viewSlots()) {
    const std::vector<Value>& row = data.SRT.recordValues(slot);
    const int32_t docId = std::holds_alternative<int32_t>(row[srt::SRDocId]) ? std::get<int32_t>(row[srt::SRDocId]) : 0;
    lines.clear();
    db.GetDocumentText(docId, lines);
    size_t symbols = 0;
    for (const std::string& line : lines) symbols += line.size();
    // Lines are counted as joined by CR LF: lines of 10, 5 and 0 characters give 15 + 2 * 2 = 19.
    if (!lines.empty()) symbols += 2 * (lines.size() - 1);

    table.append();
    // A document missing from HT leaves NOMER, TITLE and ORGAN as append set them; DATA_DOC comes
    // from SRT, not HT.
    if (const std::optional<uint32_t> doc = db.HT.lookupSlot("IDX_DOC_CODE", {Value{docId}})) {
      const std::vector<Value>& ht = db.HT.recordValues(*doc);
      const auto text = [&](int field) {
        return std::holds_alternative<std::string>(ht[field]) ? std::get<std::string>(ht[field]) : std::string();
      };
      table.setString("NOMER", text(HTOrderNum));
      table.setString("TITLE", text(HTDocName));
      const int32_t owner = std::holds_alternative<int32_t>(ht[HTOwner]) ? std::get<int32_t>(ht[HTOwner]) : 0;
      if (const std::vector<Value>* organ = db.OT.lookupRecord("IDX_OWNER_CODE", {Value{owner}}))
        if (const auto* name = std::get_if<std::string>(&(*organ)[OTName])) table.setString("ORGAN", *name);
    }
    if (std::holds_alternative<TDateTime>(row[srt::SRDocDate]))
      table.setDate("DATA_DOC", std::get<TDateTime>(row[srt::SRDocDate]));
    table.setInt("SYMBOLS", static_cast<int64_t>(symbols));
    table.setInt("ID", docId);
    table.post();
  }
  // Closed here rather than by the guard, so a failing close throws before the rename and the
  // table is never renamed while open.
  table.close();

  std::error_code ec;
  std::filesystem::rename(temporary.path, file, ec);
  // keep is still false, so the guard removes the temporary file as the exception leaves.
  if (ec) throw DbfError(pathToCp1251(file) + ": " + ec.message());
  temporary.keep = true;
  return true;
}

}  // namespace lex
