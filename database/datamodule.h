// Tables of the main data module that the database core needs before the main window exists:
// the archive register DBFT ("vltdlex.dbr") and the link index LDX ("vltdlex.ldx") with its
// update twin LDX_UP, and the update rows WORDS and LINKS of the word dictionary.
#pragma once

#include <filesystem>
#include <string_view>

#include "database/linkindex.h"
#include "platform/memtable.h"

namespace lex {

// Register modes.
constexpr int kRegisterMerged = 0;     // a document archive whose headers live in DOC001's files
constexpr int kRegisterScriptRun = 1;  // an update-script archive that has been executed

class DataModule {
 public:
  DataModule();
  DataModule(const DataModule&) = delete;
  DataModule& operator=(const DataModule&) = delete;

  MemTable DBFT;    // FileCode, FileName (whole, upper case), FileMode; IDX_0 on FileName
  MemTable LDX;     // HostDocId, LinkLine, LinkStartPos, LinkEndPos, TargetDocId, TargetLine
  MemTable LDX_UP;  // the same six fields, filled from an archive's "update.ldx"
  MemTable WORDS;   // WTCODE, WTWORD (32); IDX_WCODE (unique), IDX_WNAME (unique)
  MemTable LINKS;   // WTDOCCODE, WTWORDCODE; IDX_LDC on both (unique)

  // The owner of LDX and LDX_UP: opening, merging, saving and reading the link index.
  LinkIndex& DocLinks() { return docLinks_; }

  // Opens DBFT once: empties it and loads "vltdlex.dbr" of the folder when the file exists.
  // A damaged file throws TableFileError; the register then stays closed.
  void OpenArchiveRegister(const std::filesystem::path& databasePath);
  // Writes DBFT (all rows, code order when IDX_1 exists, else stored order) atomically.
  void SaveArchiveRegister(const std::filesystem::path& databasePath);
  // Appends (next FileCode, upper-cased name, mode), adding the unique IDX_1 on FileCode
  // first and renumbering the codes when they repeat. Keeps the current index.
  void RegisterArchive(std::string_view name, int mode);
  // True when the register holds the name (compared without regard to case). Moves nothing.
  bool IsRegistered(std::string_view name) const;

 private:
  LinkIndex docLinks_{LDX, LDX_UP};  // works on LDX and LDX_UP above
};

}  // namespace lex
