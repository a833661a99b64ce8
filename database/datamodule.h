// Tables of the main data module that the database core needs before the main window exists:
// the archive register DBFT ("vltdlex.dbr") and the link index LDX ("vltdlex.ldx") with its
// update twin LDX_UP.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/memtable.h"

namespace lex {

// Register modes.
constexpr int kRegisterMerged = 0;     // a document archive whose headers live in DOC001's files
constexpr int kRegisterScriptRun = 1;  // an update-script archive that has been executed

class DataModule {
 public:
  DataModule();

  MemTable DBFT;    // FileCode, FileName (12, upper case), FileMode; IDX_0 on FileName
  MemTable LDX;     // HostDocId, LinkLine, LinkStartPos, LinkEndPos, TargetDocId, TargetLine
  MemTable LDX_UP;  // the same six fields, filled from an archive's "update.ldx"
  MemTable WORDS;   // WTCODE, WTWORD (32); IDX_WCODE (unique), IDX_WNAME (unique)
  MemTable LINKS;   // WTDOCCODE, WTWORDCODE; IDX_LDC on both (unique)

  // Opens DBFT once: empties it and loads "vltdlex.dbr" of the folder when the file exists.
  // A damaged file throws TableFileError; the register then stays closed.
  void OpenArchiveRegister(const std::filesystem::path& databasePath);
  // Writes DBFT (all rows, code order when IDX_1 exists, else stored order) atomically.
  void SaveArchiveRegister(const std::filesystem::path& databasePath);
  // Appends (next FileCode, upper-cased name, mode), adding the unique IDX_1 on FileCode
  // first and renumbering the codes when they repeat. Keeps the current index.
  void RegisterArchive(std::string_view name, int mode);
  // True when the register holds the name (compared without regard to case).
  bool IsRegistered(std::string_view name);

  // Opens the link index when it is not open: adds IDX_0 (HostDocId) and IDX_1
  // (TargetDocId), empties it and loads "vltdlex.ldx" (a missing file gives an empty index).
  // On failure shows the link-index error box, leaves LDX closed (the next call retries) and
  // returns false.
  bool OpenLinkIndex(const std::filesystem::path& databasePath);
  // The same for the dictionary's merge of link updates: a file that cannot be read leaves
  // LDX open and empty, without a message (the merge then rewrites it from the updates).
  void OpenLinkIndexOrEmpty(const std::filesystem::path& databasePath);
};

}  // namespace lex
