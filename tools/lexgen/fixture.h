// Deterministic generator of database folders: the bundled sample database, the fixtures of
// the tests and the large folders of the benchmarks are all made here, from a seed.
//
// A generated folder holds document archives ("DOC001.CDA", "DOC002.CDA", ...) of Windows-1251
// text files with the fourteen header lines and bodies of real Russian prose carrying link
// and label markers, "data.ini", "themes/theme.ini", "vltdlex.cdq" (themes), one ".cdl" per
// archive (document themes) and "vltdlex.ldx" (the link index, consistent with the links
// written into the bodies). Header files (".cdh", ".cdu") and the type and owner lookups are
// not written: the first load of the database builds them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lex::fixture {

struct Options {
  uint32_t seed = 1;
  int documents = 60;                  // total number of documents
  int archives = 2;                    // spread over this many archives (DOC001.CDA first)
  int averageBodyBytes = 3000;         // mean size of a body in bytes (sizes vary around it)
  int linkedPercent = 5;               // share of documents whose text is another document's (HTLinked)
  bool lowerCaseArchiveNames = false;  // write "doc002.cda" etc. (case-insensitive lookups)
  int32_t firstId = 0;                 // id of the first document; 0: a small random start
  bool consecutiveIds = false;         // ids one apart (else 1 to 3 apart, gaps as in real folders)
  int firstArchive = 1;                // number of the first archive ("DOC001.CDA")
  // 0: about a third of the documents carry a scattered update number (the folder then has no
  // update number of its own); else every document carries this one, as a folder that
  // updates were installed in does.
  int updateNumber = 0;
};

// One link as the link index records it (display coordinates of the host's text view).
struct Link {
  int32_t line = 0, startPos = 0, endPos = 0, targetDocId = 0, targetLine = 0;
};

// What was generated for one document, for tests to check loads against.
struct Document {
  int32_t id = 0;
  std::string archive;  // upper-case archive name, e.g. "DOC001.CDA"
  std::string title;    // Windows-1251
  std::string date;     // "dd.mm.yyyy"
  std::string owner;    // Windows-1251
  std::string type;     // Windows-1251, as written in the header line (may be "ФЕДЕРАЛЬНЫЙ")
  std::string orderNum;
  std::string upNum, upDate;
  std::vector<std::string> themes;
  int32_t status = 0;                                   // 0, 1, 2 or 4
  int32_t linked = 0;                                   // HTLinked, 0 when none
  std::vector<std::string> bodyLines;                   // display lines of the text view (markup removed)
  std::vector<Link> links;                              // links of this document's text view (as in vltdlex.ldx)
  std::vector<std::pair<std::string, int32_t>> labels;  // label name, display line
  int32_t attachmentMark = 0;  // header line 5: 1 when the document has an attachment file
  std::string attachmentFile;  // header line 6, empty when none
};

struct Summary {
  std::vector<Document> documents;    // in id order
  std::vector<std::string> archives;  // upper-case, as HTFileName records them (DOC001.CDA first)
  uint64_t textBytes = 0;             // bytes of all document text files
};

// Writes a database folder into `dir` (created when missing; existing files are replaced).
Summary generateDatabase(const std::filesystem::path& dir, const Options& options);

// Adds to an indexed folder an update archive (the next free "DOCnnn.CDA") whose text word
// dictionary gives code 1 another word than the folder's dictionary has: the next load cannot
// install it and warns. Returns the archive's name.
std::string writeConflictingUpdate(const std::filesystem::path& dir);

// Pending updates, as update packages leave them in a database folder.
// A new document archive (the next free "DOCnnn.CDA") of `documents` documents with ids above
// every id of the folder's archives, its theme rows (".cdl") and its link-index rows as the
// entry "update.ldx". Its documents carry `updateNumber` when it is above 0 (else scattered
// numbers, as Options::updateNumber). Returns the archive's name.
std::string writeNewArchive(const std::filesystem::path& dir, int documents, uint32_t seed, int updateNumber = 0);
// An update-script archive `name` ("*.cds" holding "vltdlex.cms") that deletes `deletions`
// documents and sets the state of `stateChanges` others (codes 1, 2, 3 in turn), picked from
// the ids of the folder's archives by `seed`; the two sets do not overlap. Returns the number
// of commands.
int writeUpdateScript(const std::filesystem::path& dir, const std::string& name, int deletions, int stateChanges,
                      uint32_t seed);

// Building blocks for tests that need a hand-made archive.
// The text file of a document: header lines "</I:id/>" ... in the order I H D O T M N U F P Q A S C,
// then the body lines as given (markup included), joined with CR LF.
std::string documentText(const Document& doc, const std::vector<std::string>& rawBodyLines);
// A ZIP archive with the given entries (name, bytes), deflated, in the order given.
void writeZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries);

// Russian prose for the bodies: Windows-1251 sentences free of "<", backslashes, tabs and
// line breaks, taken from the installed Russian fortune collection and Russian manual pages
// in a fixed order; a built-in list of legal prose when neither is installed. Loaded once.
const std::vector<std::string>& corpusSentences();

}  // namespace lex::fixture
