// The document database of one folder: the six header tables and the steps that load them
// from the folder's table files or rebuild those files from the document archives.
//
// The viewer owns one DocumentDatabase for its lifetime (a second database needs a new one).
// All texts are Windows-1251; file names of the folder are resolved without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "database/datamodule.h"
#include "database/dictionary.h"
#include "database/progress.h"
#include "database/tablefields.h"
#include "platform/inifile.h"
#include "platform/memtable.h"
#include "platform/zipreader.h"

namespace lex {

// The error of the document database: its message names the file, entry or value at fault.
class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed start-up load of the header tables: the message of the failure (Windows-1251) and
// the header file that was being loaded when it happened (empty before the header files are
// loaded; deleting it makes the next start rebuild it).
class HeaderLoadError : public DocumentError {
 public:
  HeaderLoadError(const std::string& message, std::filesystem::path headerFile)
      : DocumentError(message), headerFile_(std::move(headerFile)) {}
  const std::filesystem::path& HeaderFile() const { return headerFile_; }

 private:
  std::filesystem::path headerFile_;  // the header file being loaded, or empty
};

// The HT row that holds a document's text (after following HTLinked).
struct DocumentRow {
  int32_t docId = 0;      // HTDocId of the row found last (the linked one when it applied)
  std::string docName;    // HTDocName
  TDateTime docDate = 0;  // HTDocDate, 0 when null
  std::string fileName;   // HTFileName: the archive holding the text
  std::string orderNum;   // HTOrderNum
};

class DocumentDatabase {
 public:
  // `dataModule` holds the archive register and the link index; it must outlive this object.
  explicit DocumentDatabase(DataModule& dataModule);
  DocumentDatabase(const DocumentDatabase&) = delete;
  DocumentDatabase& operator=(const DocumentDatabase&) = delete;

  std::filesystem::path DatabasePath;  // the database folder
  // Set by LoadHeaderTables (whether or not it succeeds), cleared by Unload and
  // ForgetFailedLoad: guards the load sequence; whether a database is there is Loaded().
  bool HeadersLoaded = false;

  // Whether the folder's database is loaded: the header table is open and holds a document.
  // The one answer for the start-up, the windows and the requests; a load that failed or found
  // no document is no load.
  bool Loaded() const { return HT.active() && HT.recordCount() > 0; }
  // Closes the six header tables and clears HeadersLoaded, so that the next load reads the
  // folder again from its files.
  void Unload();
  // Lets the next load run when the last one left no database (it failed or found no
  // document); the tables stay as they are until that load empties them.
  void ForgetFailedLoad() {
    if (!Loaded()) HeadersLoaded = false;
  }

  MemTable HT;    // documents
  MemTable OT;    // issuing authorities
  MemTable TT;    // document types
  MemTable FQTS;  // themes
  MemTable FQT;   // document themes
  MemTable FIT;   // dates the documents entered the database

  WordDictionary Dictionary;  // the five word dictionary tables, open after LoadDatabase

  // Call points at the end of a load: the word dictionary update (Dictionary's by default)
  // and the version file writer, filled by the subsystem that owns it. Unset hooks do
  // nothing.
  std::function<void(DbProgress&)> UpdateDictionary;
  std::function<void()> WriteVersionFile;

  // The start-up load in two parts, so that the edge that owns the user (LoadDatabase in
  // database/reporting.h) can report a failure between them.
  // Loads the header tables, rebuilding missing header files, and sets HeadersLoaded.
  // REQUIRES: !HeadersLoaded. Throws HeaderLoadError; the tables keep what they held then.
  void LoadHeaderTables(DbProgress& progress);
  // The closing steps, run after LoadHeaderTables whether or not it failed: clears the
  // register's index, writes the version file when header files were rebuilt, then runs the
  // dictionary update. Errors of the hooks reach the caller.
  void FinishLoad(DbProgress& progress);

  // Names of the folder's "*.cda" files, upper-cased, in listing order; appended to `list`. A name
  // holding a separator is left out: nothing outside the folder is read or deleted.
  void ListArchives(std::vector<std::string>& list) const;
  static std::string ArchiveBaseName(std::string_view archiveName);
  // Rebuilds the three header files of one archive from its document texts.
  void CreateHeaderFiles(const std::string& archiveName, DbProgress& progress);
  // Reads the header lines of every document of one archive into HT, OT and TT and appends
  // the ids to the id files of their types and themes. Throws on a malformed header value.
  void ScanArchive(const std::string& archiveName, DbProgress& progress);
  IniFile OpenDataIni() const;

  // A file of the database folder (name in Windows-1251, '\\' or '/' between folders),
  // resolved without regard to case.
  std::filesystem::path DatabaseFile(std::string_view name) const;

  // Finds the row whose text shows document `docId`, following HTLinked once, through
  // IDX_DOC_CODE, without regard to HT's filter and without moving HT's cursor. Returns
  // nothing when the document or its linked document does not exist, or when the row names
  // its archive with anything but a plain file name.
  std::optional<DocumentRow> FindDocumentRow(int32_t docId);
  // Entry name of a document's text: the id padded to eight digits + ".cdt".
  static std::string TextEntryName(int32_t docId);
  // Extracts the text file of the row from its archive (kept open for the next call).
  // Throws ZipError / DocumentError when the archive or the entry is missing or damaged.
  std::string ExtractDocumentText(const DocumentRow& row);

  // The body of a document without header lines and markup; empty for an unknown id.
  // HT's filter setting survives; IDX_DOC_CODE is HT's index and the asked-for document its
  // current record afterwards. Extraction errors reach the caller.
  void GetDocumentText(int32_t docId, std::vector<std::string>& lines);

  ZipReader& Unzip() { return unzip_; }
  DataModule& Data() { return data_; }

 private:
  class IdFileWriter;
  struct ScanContext;

  // ---- the phases of LoadHeaderTables ----
  // Opens HT empty with IDX_DOC_CODE current.
  void openDocumentTable();
  // Deletes the header files of the archives in `names` that the register holds.
  void dropRegisteredHeaderFiles(const std::vector<std::string>& names);
  // Opens OT, TT, FQT, FQTS and FIT empty, with their indexes and the code index current.
  void openHeaderTables();
  // Loads TT (without unnamed types), OT and FQTS; a missing or unreadable file clears
  // `lookupsComplete` and is no error.
  void loadLookups(bool& lookupsComplete, DbProgress& progress);
  // Rebuilds the header files that are missing (every archive's when the lookups were
  // incomplete); true when any archive was rebuilt.
  bool rebuildHeaderFiles(const std::vector<std::string>& names, bool lookupsComplete, DbProgress& progress);
  // Rewrites the three lookup files from TT, FQTS and OT.
  void saveLookups(DbProgress& progress);
  // Loads the header files of the archives in `names` (the register's left out, DOC001's
  // kept) into HT, FQT and FIT. Throws HeaderLoadError naming the file that failed.
  void loadHeaderFiles(std::vector<std::string> names, DbProgress& progress);

  // ---- the phases of ScanArchive ----
  // Lines 0-12 of a ".cdt" entry (the scan uses no later line), or nothing when the text
  // does not begin with a document id line.
  std::optional<std::vector<std::string>> readHeaderLines(int entry);
  // Appends the HT row of one document from its header lines; returns its theme names. A
  // malformed value throws and leaves no half-filled row behind.
  std::vector<std::string> appendHeaderRow(const std::vector<std::string>& lines, ScanContext& scan);
  // The TTCode of a type name, appending the type when TT does not have it.
  int32_t typeCode(const std::string& typeName);
  // The OTCode of an owner name, appending the owner when OT does not have it.
  int32_t ownerCode(const std::string& ownerName);
  // Appends the document to the id file of each of its themes that names one, once per file.
  void appendThemeIds(int32_t docId, const std::vector<std::string>& themes, ScanContext& scan);

  DataModule& data_;      // register and link index (not owned)
  ZipReader unzip_;       // the unzip object, kept open between documents
  bool rebuilt_ = false;  // the running load rebuilt header files (the version file follows)
};

// A decimal integer of a header line or a marker, blanks around it allowed; anything else
// throws DocumentError.
int32_t ParseInteger(std::string_view text);

// The text file of a document from its archive, open in `zip`. Throws DocumentError when the
// archive has no such entry, ZipError when it is damaged.
std::string ExtractTextEntry(const ZipReader& zip, const DocumentRow& row);

// Removes markup the way the plain-text export does: a "</x:" or "<//" sequence is dropped up
// to and including the next ">", everything else is kept.
std::string StripMarkup(std::string_view line);

// Splits text into lines: CR LF, a lone CR or a lone LF ends a line; a final line break
// does not start another line. With maxLines, stops after that many lines.
std::vector<std::string> SplitLines(std::string_view text, size_t maxLines = SIZE_MAX);

// The body of a document's text file as the reader and the dictionary see it, line by line
// (lines as SplitLines cuts them): the 14 header lines are left out, and a line that contains
// "</" comes with its markup stripped (StripMarkup). A line passed to fn lives until fn returns.
void ForEachBodyLine(std::string_view text, const std::function<void(std::string_view line)>& fn);

}  // namespace lex
