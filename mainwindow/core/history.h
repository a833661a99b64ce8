// The navigation history: every document shown on the text view, newest first, in the data
// module's table DHS (record 1 is the newest entry). The main window moves through it with
// back, forward and the journal, and the Escape key walks back through the documents reached
// by links from one found document (entries of one Escape group share EscState).
//
// Positions are record numbers in DHS's IDX_PRIM order (Order descending): Pos() 1 is the
// newest entry, 0 means an empty history. The history keeps no texts: an entry is the
// document's id, name, number, date, view and cursor line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/datetime.h"
#include "platform/memtable.h"

namespace lex {

class DocHistory {
 public:
  struct Entry {
    int32_t DocCode = 0;
    std::string TabName;
    int32_t Line = -1;  // cursor line when the document was left, -1 until then
    int32_t Order = 0;
    int32_t EscState = 0;
  };

  // `dhs` is the table DHS of the data module (IDX_PRIM current); it must outlive this object.
  explicit DocHistory(MemTable& dhs);

  int32_t Pos() const { return pos_; }      // HistoryPos
  int32_t Order() const { return order_; }  // HistoryOrder: the entry the next load stores its line into
  int Count() const;

  // A load reported on the text view: stores `prevLine` into the entry of HistoryOrder (when
  // a document was shown), then, for docId > 0, drops the entries newer than the current one
  // and appends the new entry as the newest; it becomes current.
  void RecordLoad(int32_t prevDocId, int32_t prevLine, int32_t docId, const std::string& tabName,
                  const std::string& docName, const std::string& orderNum, TDateTime docDate);

  bool CanGoBack() const { return Count() > 1 && pos_ < Count(); }
  bool CanGoForward() const { return Count() > 1 && pos_ > 1; }
  bool JournalEnabled() const { return Count() > 1; }

  // REQUIRES: 1 <= pos <= Count(). The entry at a position, without moving anything.
  Entry At(int32_t pos) const;
  // A move through the history (back, forward, the journal). `shownLine` is the cursor line
  // of the document on screen (-1 when it is not on the text view): it is kept in the current
  // entry, so coming back returns to it. Then `pos` becomes current and its entry is
  // returned; the next recorded load stores its line into that entry, the one on screen.
  Entry MoveTo(int32_t pos, int32_t shownLine);

  // Starts a new Escape group: the entries recorded from now on share a new EscState.
  void NewEscapeGroup() { ++escDefault_; }
  int32_t EscapeGroup() const { return escDefault_; }
  // The Escape walk: true when the entry below the current one (the older neighbour)
  // belongs to the current entry's Escape group, so that Escape acts as back.
  bool EscapeGoesBack() const;

  // Empties the history; the Escape groups start again from 0.
  void Clear();

 private:
  // The record number (1-based, IDX_PRIM order) of the entry with `order`, 0 when none.
  int32_t positionOf(int32_t order) const;

  MemTable& dhs_;        // DHS of the data module
  int32_t pos_ = 0;      // HistoryPos
  int32_t order_ = -1;   // HistoryOrder
  int32_t escDefault_ = 0;  // EscState of new entries (the table's default expression)
};

}  // namespace lex
