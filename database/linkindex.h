// The link index: "vltdlex.ldx" of the database folder, a memory-table file with one record
// per link shown in a document's text view (fields: database/tablefields.h, namespace ldx).
// The records live in the data module's table LDX; an archive's "update.ldx" is read into its
// twin LDX_UP and added to LDX before the file is rewritten.
//
// LinkIndex is the one owner of both tables' contents and of the file: it opens LDX (adding
// IDX_0 on HostDocId and IDX_1 on TargetDocId each time, as the file holds no index
// definitions), merges updates and saves. Its readers find records through the named
// indexes without moving LDX's cursor, so reading links can never leave the table on
// another index, range or record, whatever throws on the way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/memtable.h"

namespace lex {

// One record of the link index.
struct LinkRecord {
  int32_t hostDocId = 0;    // document in whose text view the link is shown
  int32_t line = 0;         // display line of the link in the host's text view
  int32_t startPos = 0;     // first column of the link text, minus 1
  int32_t endPos = 0;       // last column of the link text, minus 1
  int32_t targetDocId = 0;  // document the link leads to
  int32_t targetLine = 0;   // display line of the target that the jump brings up
};

class LinkIndex {
 public:
  static constexpr const char* kFileName = "vltdlex.ldx";

  // `ldx` and `updates` are the data module's LDX and LDX_UP; they must outlive this object.
  LinkIndex(MemTable& ldx, MemTable& updates) : ldx_(ldx), updates_(updates) {}
  LinkIndex(const LinkIndex&) = delete;
  LinkIndex& operator=(const LinkIndex&) = delete;

  bool IsOpen() const { return ldx_.active(); }

  // Opens the index unless it is open: adds its two indexes, empties it and loads the
  // folder's file; a missing file gives an empty index. IDX_0 is current afterwards.
  // Throws TableFileError (file and offset) when the file cannot be read; LDX is then
  // closed again, so that the next call tries anew.
  void Open(const std::filesystem::path& databasePath);
  // Writes LDX to the folder's file in the order of its current index (IDX_0, which nothing
  // here changes), through a temporary file renamed over the old one. REQUIRES: IsOpen().
  void Save(const std::filesystem::path& databasePath);
  // Adds the link records of an "update.ldx" entry (`stream`, named `streamName` in
  // messages) and rewrites the folder's file. An index that is not open is opened first;
  // when its file cannot be read the index starts empty and the file is rebuilt from the
  // update rows alone. A damaged stream throws TableFileError before any row is added.
  void MergeUpdate(const std::filesystem::path& databasePath, std::string_view stream,
                   std::string_view streamName);

  // ---- reading: LDX's cursor, current index and range stay as they are ----
  // The links of one host's text view, in IDX_0 order; none while the index is closed.
  std::vector<LinkRecord> LinksFrom(int32_t hostDocId) const;
  // The hosts of the links that lead to `docId`, one per link, in IDX_1 order; none while
  // the index is closed.
  std::vector<int32_t> HostsLinkingTo(int32_t docId) const;

 private:
  void prepare();  // opens LDX empty with its two indexes

  MemTable& ldx_;      // LDX: the index in memory (not owned)
  MemTable& updates_;  // LDX_UP: the rows of one "update.ldx" while they are merged (not owned)
};

}  // namespace lex
