// The word dictionary: the full-text index of the database, two dictionaries with the same
// structure (document titles and document texts), each a word table and a link table in dBASE
// IV files with FoxPro compound indexes, plus the register of archives already indexed.
//
//   vltdlex.hdb  title words  WTCODE N6, WTWORD C32        vltdhdb.cdx  IDX_WCODE, IDX_WNAME
//   vltdlex.hdl  title links  WTDOCCODE N5, WTWORDCODE N6  vltdhdl.cdx  IDX_LWC
//   vltdlex.wdb  text words                                 vltdwdb.cdx  IDX_WCODE, IDX_WNAME
//   vltdlex.wdl  text links                                 vltdwdl.cdx  IDX_LWC
//   vltdlex.wdc  register     WTFILECODE N4, WTFILENAME C12
//
// The dictionary only grows: every load indexes the archives the register does not list yet,
// either by cutting their titles and texts into words (build path) or by appending the word and
// link rows an update archive carries, after checking their codes (update path).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/linkowners.h"
#include "platform/dbf.h"

namespace lex {

class DataModule;
class DbProgress;
class DocumentDatabase;

// The error of the word dictionary: a dictionary file that cannot be opened, read or written.
class DictionaryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The words of one word table in memory, for the build: word -> code through an
// open-addressing hash table, code -> word through a vector, the words themselves side by
// side in one arena (a length byte, then the bytes). Costs about 30 bytes per word.
class WordCodes {
 public:
  // Reads every record of the table in natural order, deleted ones included, as the tags see
  // them: the first record of a word or of a code wins. Throws DictionaryError on a code that
  // is not a number.
  void load(const DbfTable& words);
  void clear();
  // The code of a word (as stored: at most 32 bytes, no trailing blanks); false when new.
  bool find(std::string_view word, int32_t& code) const;
  // The word of a code; false when no word has it or it lies outside 0 .. 999999.
  bool word(int32_t code, std::string_view& word) const;
  // Adds a word and its code; a word or a code already known keeps its first partner.
  void add(std::string_view word, int32_t code);
  int32_t highest() const { return highest_; }  // the highest code, 0 when there is none
  size_t size() const { return size_; }

 private:
  struct Slot {
    uint32_t entry = 0;  // arena offset + 1 of the word, 0 for an empty slot
    int32_t code = 0;    // its code
    uint32_t hash = 0;   // hash of the word: most mismatches end here
  };
  std::string_view entryText(uint32_t entry) const;
  // The slot holding word, or the empty one it would take.
  size_t slotOf(std::string_view word, uint32_t hash) const;
  void grow();

  std::string arena_;              // the words: a length byte, then the bytes
  std::vector<Slot> slots_;        // power-of-two size, at most 3/4 full
  std::vector<uint32_t> byCode_;   // code -> arena offset + 1 (0: no such code)
  size_t size_ = 0;                // words held
  int32_t highest_ = 0;            // the highest code seen
};

class WordDictionary {
 public:
  enum Stage { Title = 1, Text = 2 };

  WordDictionary(DocumentDatabase& db, DataModule& data);
  ~WordDictionary();
  WordDictionary(const WordDictionary&) = delete;
  WordDictionary& operator=(const WordDictionary&) = delete;

  DbfTable TitleWords, TitleLinks;          // vltdlex.hdb, vltdlex.hdl
  DbfTable TextWords, TextLinks, Register;  // vltdlex.wdb, vltdlex.wdl, vltdlex.wdc
  // The documents of the link records, for the search (read when it first needs them).
  LinkOwners TitleOwners, TextOwners;

  // Opens or creates every dictionary file, then indexes each archive not yet registered,
  // reporting on `progress`. Any failure throws DictionaryError (the edge shows the
  // dictionary error box); archives done before stay indexed.
  void UpdateDictionary(DbProgress& progress);

  void OpenTitleDictionary(DbProgress& progress);
  void OpenTextDictionary(DbProgress& progress);
  void ListUnindexedArchives(std::vector<std::string>& list);
  void RegisterIndexedArchive(const std::string& archiveName);
  // Cuts the titles (Title) or texts (Text) of one archive's documents into words.
  void IndexArchiveTexts(int stage, const std::string& archiveName, DbProgress& progress);
  // Appends the word and link rows an update archive carries, after checking their codes;
  // a conflict or a failure is reported here and leaves the archive unindexed.
  int ApplyDictionaryUpdate(int stage, const std::string& archiveName, DbProgress& progress);
  // Adds the "update.ldx" entry at this index of the open archive to the link index.
  void MergeLinkIndexUpdate(int entryIndex);

  // ---- reading: the search, the search form's suggestions and the command line ----
  // REQUIRES: the stage's tables are open. These walk the index files with cursors of their
  // own and read records by number: no table's order, range or current record changes, so
  // they may run between any two steps of another user of the tables. Words are upper-cased
  // here and compared by their first 32 characters, as they are stored. Index entries naming
  // records the table does not hold (index pages written before a crash cut the record count
  // short) are passed over. A code or document that is not a number throws DictionaryError
  // naming the file and the record; a missing tag throws DictionaryError naming the file.
  //
  // Costs: a prefix reads the leaf pages of IDX_WNAME that hold its words and then the code
  // (and word) of each of their records. The documents of a set of codes are one pass over
  // IDX_LWC in code order, each leaf page read once, then each link's document from the
  // table's runs of records by document (LinkOwners) or, when others may write the table,
  // from its records in slices.

  // Whether the stage's tables are open (UpdateDictionary or the shared open has run).
  bool IsOpen(int stage) const;
  // Every word that begins with `prefix`, in word order: code, word (all words for "").
  std::vector<std::pair<int32_t, std::string>> WordsWithPrefix(int stage, std::string_view prefix);
  // The codes of every word that begins with `prefix`, ascending, each once.
  std::vector<int64_t> CodesWithPrefix(int stage, std::string_view prefix);
  // The code of exactly this word; false when the dictionary does not hold it (or it is "").
  bool CodeOfWord(int stage, std::string_view word, int64_t& code);
  // Sets marked[x] to 1 for every document x linked to one of `codes`, 1 <= x < marked.size();
  // other documents are left out.
  void MarkDocuments(int stage, std::span<const int64_t> codes, std::vector<uint8_t>& marked);
  // The documents linked to any of `codes`, ascending, each once.
  std::vector<int32_t> DocumentsOfCodes(int stage, std::span<const int64_t> codes);
  // The documents linked to a word that begins with `prefix`, ascending, each once.
  std::vector<int32_t> DocumentsWithPrefix(int stage, std::string_view prefix);
  // The documents linked to exactly this word, ascending, each once.
  std::vector<int32_t> DocumentsOfWord(int stage, std::string_view word);

 private:
  struct Tables {
    DbfTable& words;
    DbfTable& links;
  };
  Tables tables(int stage);
  // The records of the IDX_WNAME entries whose keys begin with the prefix (upper-cased, cut to
  // the word's width), in key order, each within the table.
  std::vector<uint32_t> wordRecords(DbfTable& words, std::string_view prefix);
  // The records of the IDX_LWC entries of `codes`, each within the table.
  std::vector<uint32_t> linkRecords(DbfTable& links, std::span<const int64_t> codes);
  // Calls fn(document) for the link record of each of `records`, in that order.
  template <class Fn>
  void forEachDocument(int stage, const std::vector<uint32_t>& records, Fn&& fn);
  void openDictionary(Stage stage, DbProgress& progress);
  struct Builder;
  struct BuildPlan;
  // The plan of indexing these archives, in this order.
  std::unique_ptr<BuildPlan> makePlan(const std::vector<std::string>& archives);
  // Reads the texts the text stage of the plan's archive `stage` takes from other archives
  // (linked documents), with as many texts of later stages as the read-ahead may hold.
  void readLinkedTexts(BuildPlan& plan, size_t stage);
  // Drops the trailing link rows of documents whose archive the register does not list: rows
  // a run wrote before it was stopped short of registering their archive.
  void dropUnregisteredLinks();
  // The words of the table of the stage, read on first use in this run.
  WordCodes& codes(int stage);
  // Writes the records of the four tables and registers the archive: the commit point.
  void commitArchive(const std::string& archiveName);
  // Writes the four tables with their indexes; on the way out through an error as far as
  // they can still be written.
  void flushTables(bool quiet);
  std::filesystem::path file(const char* name) const;

  DocumentDatabase& db_;              // header tables, folder, archives (not owned)
  DataModule& data_;                  // WORDS, LINKS and the link index (not owned)
  WordCodes titleCodes_, textCodes_;  // the word tables in memory, this run
  bool titleLoaded_ = false, textLoaded_ = false;  // ... read in this run
  std::vector<uint32_t> lastLinked_;  // code -> ordinal of the last document linked to it
  uint32_t documentOrdinal_ = 0;      // documents cut in this run (both stages), never reused
  std::vector<int32_t> skippedIds_;   // documents whose ids do not fit WTDOCCODE, this run
  std::unique_ptr<BuildPlan> plan_;   // the archives UpdateDictionary indexes, while it runs
};

}  // namespace lex
