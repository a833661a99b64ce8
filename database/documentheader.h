// One document's header row as the windows show it: HT's row by HTDocId with the names its
// codes stand for in TT and OT, and, asked for separately, its entry date in FIT and its
// themes in FQT. The decoding of the row's fields (a null or mistyped field reads as empty,
// zero or no date) is written here once; the windows, the host's check and the results list
// only format what they get.
//
// Costs: Find is one look-up each in HT, TT and OT through their code indexes, which see every
// row whatever the table's filter. EntryDate is one pass over FIT (it has no index and is never
// filtered); Themes one pass over FQT's code index. Nothing moves a table's cursor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/datetime.h"

namespace lex {

class DocumentDatabase;

// The typed view of one HT row. Texts are Windows-1251.
struct DocumentHeader {
  int32_t docId = 0;                      // HTDocId
  std::string title;                      // HTDocName
  std::optional<TDateTime> date;          // HTDocDate; none when the header left it blank
  int32_t typeCode = 0;                   // HTDocType
  std::optional<std::string> typeName;    // TTName of typeCode; none when TT lacks the code
  int32_t ownerCode = 0;                  // HTOwner
  std::optional<std::string> ownerName;   // OTName of ownerCode; none when OT lacks the code
  std::string number;                     // HTOrderNum
  int32_t status = 0;                     // HTACtive: bit 0 not in force, bit 1 old edition
  int32_t attachments = 0;                // HTDopOtm: 1 text with attachments, 2 attachments only
  std::string attachmentFile;             // HTDopFile
  std::string updateNumber;               // HTUpNum
  std::optional<TDateTime> updateDate;    // HTUpDate
  std::string fileName;                   // HTFileName: the archive of the text
  int32_t linked = 0;                     // HTLinked: the document whose text this one shows
};

// Reads header rows of one loaded database; it must outlive the look-up.
class DocumentHeaders {
 public:
  explicit DocumentHeaders(const DocumentDatabase& db) : db_(db) {}

  // The header of document `docId`; none when HT is not open or holds no such document.
  std::optional<DocumentHeader> Find(int32_t docId) const;
  // The date the document entered the database: its first FIT row in load order (FIT is
  // never filtered). None when FIT is closed, holds no row for it or the row has no date.
  std::optional<TDateTime> EntryDate(int32_t docId) const;
  // The names of the document's themes in the order of FQT's IDX_QT_CODE (theme code first),
  // a code that FQTS lacks left out. Empty when FQT is closed or has no such index.
  std::vector<std::string> Themes(int32_t docId) const;

 private:
  const DocumentDatabase& db_;  // the tables read (not owned)
};

}  // namespace lex
