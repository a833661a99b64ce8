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
#include <map>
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
  // Plant the unusual data of real deliveries, at places picked by the seed (see Planted).
  // Without it a folder stays byte for byte what earlier versions wrote for the same options.
  bool edgeCases = false;
};

// What Options::edgeCases planted in a document: bits of Document::planted.
namespace Planted {
enum : uint32_t {
  EmptyOwner = 1u << 0,          // owner line "</O:/>": the load gives it the OT row with an empty name
  EmptyDate = 1u << 1,           // date line "</D:/>": HTDocDate stays null
  LongTitle = 1u << 2,           // title over 255 bytes: HTDocName holds its first 255
  LongNumber = 1u << 3,          // number over 20 bytes: HTOrderNum holds its first 20
  LatinNumber = 1u << 4,         // number with Latin letters that look Cyrillic ("995-p", "12-OK")
  LowerCaseNumber = 1u << 5,     // number with Cyrillic lower-case letters ("01-14/ав", "995-р")
  UnlistedType = 1u << 6,        // type line that data.ini [docs] does not name: id file docs/0
  TypeCase = 1u << 7,            // type line in another case than its data.ini key
  EmptyType = 1u << 8,           // type line "</T:/>": no type, no docs id file
  ThemeFilesDisagree = 1u << 9,  // carries the theme that theme.ini and data.ini give different files
  UnnamedTheme = 1u << 10,       // carries a theme that neither theme.ini nor data.ini names
  DeadLinked = 1u << 11,         // HTLinked names an id no document has: the document cannot be shown
  DeadLink = 1u << 12,           // a link of its text (marker and link index) leads to a missing id
  LineEnds = 1u << 13,           // its text file ends lines otherwise than CR LF (Document::lineEnds)
  FinalLineBreak = 1u << 14,     // its text file ends with a line break
  SameNumberAndDate = 1u << 15,  // another document has the same number and the same date
  RepeatedId = 1u << 16,         // a later entry of its archive carries its id again (the scan skips it)
  TwoArchives = 1u << 17,        // its text is also in a second archive (Document::alsoIn): HT holds two rows
  NearEndMarker = 1u << 18,      // its last body line ends in "</X:" that is too short to be a marker
  TitleWords = 1u << 19,         // title words the dictionary splits or cuts: "2005-го", "ё", 32+ letters
};
}  // namespace Planted

enum class LineEnd { CrLf, Lf, Cr, Mixed /* header lines CR LF, body lines LF */ };

// One link as the link index records it (display coordinates of the host's text view).
struct Link {
  int32_t line = 0, startPos = 0, endPos = 0, targetDocId = 0, targetLine = 0;
};

// What was generated for one document, for tests to check loads against.
struct Document {
  int32_t id = 0;
  std::string archive;  // upper-case archive name, e.g. "DOC001.CDA"
  std::string title;    // Windows-1251
  std::string date;     // "dd.mm.yyyy", as written (empty when the date line is empty)
  std::string owner;    // Windows-1251, as written (may be empty)
  std::string type;     // Windows-1251, as written in the header line (may be "ФЕДЕРАЛЬНЫЙ", or empty)
  std::string orderNum;  // as written (may be over 20 bytes, hold Latin or lower-case letters)
  std::string upNum, upDate;
  std::vector<std::string> themes;
  int32_t status = 0;                                   // 0, 1, 2 or 4
  int32_t linked = 0;                                   // HTLinked, 0 when none
  std::vector<std::string> bodyLines;                   // display lines of the text view (markup removed)
  std::vector<Link> links;                              // links of this document's text view (as in vltdlex.ldx)
  std::vector<std::pair<std::string, int32_t>> labels;  // label name, display line
  int32_t attachmentMark = 0;  // header line 5: 1 when the document has an attachment file
  std::string attachmentFile;  // header line 6, empty when none
  // Planted bits of the unusual data it carries. Bits that follow from the values are set
  // without edge cases too, where the ordinary generation writes such data (the long titles,
  // "ТЕЛЕГРАММА" missing from data.ini, numbers like "995-р").
  uint32_t planted = 0;
  LineEnd lineEnds = LineEnd::CrLf;  // of its text file
  bool finalLineBreak = false;       // its text file ends with a line break
  std::string alsoIn;                // second archive holding the same text file (Planted::TwoArchives)
};

struct Summary {
  std::vector<Document> documents;    // in id order
  std::vector<std::string> archives;  // upper-case, as HTFileName records them (DOC001.CDA first)
  uint64_t textBytes = 0;             // bytes of all document text files
  // Where the load files ids: the id file number in folder "docs" of each type name as the
  // header lines write it (0 when data.ini does not name it; "ФЕДЕРАЛЬНЫЙ" as "ЗАКОН"), and
  // the id file name in folder "themes" of each theme name (theme.ini first, then data.ini;
  // absent when neither names it).
  std::map<std::string, int> kindFiles;
  std::map<std::string, std::string> themeFiles;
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
