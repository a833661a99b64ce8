// The document database of one folder: the six header tables and the steps that load them
// from the folder's table files or rebuild those files from the document archives.
//
// The viewer owns one DocumentDatabase for its lifetime (a second database needs a new one).
// All texts are Windows-1251; file names of the folder are resolved without regard to case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "database/datamodule.h"
#include "database/dictionary.h"
#include "platform/inifile.h"
#include "platform/memtable.h"
#include "platform/zipreader.h"

namespace lex {

class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The HT row that holds a document's text (after following HTLinked).
struct DocumentRow {
  int32_t docId = 0;         // HTDocId of the row found last (the linked one when it applied)
  std::string docName;       // HTDocName
  TDateTime docDate = 0;     // HTDocDate, 0 when null
  std::string fileName;      // HTFileName: the archive holding the text
  std::string orderNum;      // HTOrderNum
};

// The header table's fields in file order (the order of every ".cdh" file).
std::vector<FieldDef> HeaderTableFields();

class DocumentDatabase {
 public:
  // `dataModule` holds the archive register and the link index; it must outlive this object.
  explicit DocumentDatabase(DataModule& dataModule);
  DocumentDatabase(const DocumentDatabase&) = delete;
  DocumentDatabase& operator=(const DocumentDatabase&) = delete;

  std::filesystem::path DatabasePath;  // the database folder
  bool HeadersLoaded = false;          // set by LoadDatabase, never cleared

  MemTable HT;    // documents
  MemTable OT;    // issuing authorities
  MemTable TT;    // document types
  MemTable FQTS;  // themes
  MemTable FQT;   // document themes
  MemTable FIT;   // dates the documents entered the database

  WordDictionary Dictionary;  // the five word dictionary tables, open after LoadDatabase

  // Call points at the end of LoadDatabase: the word dictionary update (Dictionary's by
  // default) and the version file writer, filled by the subsystem that owns it. Unset hooks
  // do nothing.
  std::function<void()> UpdateDictionary;
  std::function<void()> WriteVersionFile;

  // Loads the header tables once, rebuilding missing header files. Failures show the
  // header-file error box; LastLoadError() then holds the message.
  void LoadDatabase();
  const std::string& LastLoadError() const { return lastLoadError_; }

  // Names of the folder's "*.cda" files, upper-cased, in listing order; appended to `list`.
  void ListArchives(std::vector<std::string>& list) const;
  static std::string ArchiveBaseName(std::string_view archiveName);
  void CreateHeaderFiles(const std::string& archiveName);
  void ScanArchive(const std::string& archiveName);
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
  void openHeaderTables();
  void loadLookups(bool& lookupsComplete);
  class IdFileWriter;

  DataModule& data_;           // register and link index (not owned)
  ZipReader unzip_;            // the unzip object, kept open between documents
  std::string lastLoadError_;  // message of the last failed LoadDatabase, empty when fine
};

// A decimal integer of a header line or a marker, blanks around it allowed; anything else
// throws DocumentError.
int32_t ParseInteger(std::string_view text);

// Removes markup the way the plain-text export does: a "</x:" or "<//" sequence is dropped up
// to and including the next ">", everything else is kept.
std::string StripMarkup(std::string_view line);

// Splits text into lines: CR LF, a lone CR or a lone LF ends a line; a final line break
// does not start another line. With maxLines, stops after that many lines.
std::vector<std::string> SplitLines(std::string_view text, size_t maxLines = SIZE_MAX);

}  // namespace lex
