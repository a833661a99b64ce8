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
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

class WordDictionary {
 public:
  enum Stage { Title = 1, Text = 2 };

  WordDictionary(DocumentDatabase& db, DataModule& data);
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

  // ---- reading, for the search and the command line (tables must be open) ----
  // Every word that begins with the prefix (upper-cased here), in word order: code, word.
  std::vector<std::pair<int32_t, std::string>> WordsWithPrefix(int stage, std::string_view prefix);
  // The documents linked to exactly this word (upper-cased here), ascending, each once.
  std::vector<int32_t> DocumentsOfWord(int stage, std::string_view word);

 private:
  struct Tables {
    DbfTable& words;
    DbfTable& links;
  };
  Tables tables(int stage);
  void openDictionary(Stage stage, DbProgress& progress);
  // Stores the word in progress (then empties it): its code, and its link row once per document.
  void addWord(DbfTable& words, DbfTable& links, int32_t docId, std::string& word);
  // The code of an upper-cased word, appending the word with the next code when it is new.
  int32_t wordCode(DbfTable& words, const std::string& key);

  // Codes of the words met in this run, per dictionary: each word is looked up through
  // IDX_WNAME once, later occurrences are answered from memory.
  std::unordered_map<std::string, int32_t>& knownCodes(const DbfTable& words) {
    return &words == &TitleWords ? titleCodes_ : textCodes_;
  }
  std::filesystem::path file(const char* name) const;

  DocumentDatabase& db_;     // header tables, folder, archives (not owned)
  DataModule& data_;         // WORDS, LINKS and the link index (not owned)
  int32_t highestCode_ = 0;  // the last word code handed out in the running build
  std::unordered_map<std::string, int32_t> titleCodes_, textCodes_;  // word -> code, this run
  std::unordered_set<int32_t> linkedCodes_;  // codes already linked to the current document
};

}  // namespace lex
