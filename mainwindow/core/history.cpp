/*
 * Stores the navigation history in DHS and keeps beside it the current position (pos_) and the
 * Order of the entry on screen (order_). Positions count along DHS's view order, so position 1
 * holds the highest Order. Before RecordLoad trims and appends, or MoveTo changes the current
 * entry, each writes the cursor line of the document being left into the entry found by order_.
 */
#include "mainwindow/core/history.h"

#include "mainwindow/core/tdm1.h"

namespace lex {

DocHistory::DocHistory(MemTable& dhs) : dhs_(dhs) {}

// An inactive table counts as empty, so the back, forward and journal tests are all false.
int DocHistory::Count() const { return dhs_.active() ? dhs_.recordCount() : 0; }

int32_t DocHistory::positionOf(int32_t order) const {
  // Orders fall by one per record from the newest entry on, but a dropped tail of newer
  // entries can leave gaps: search rather than compute.
  int32_t position = 0;
  for (uint32_t slot : dhs_.viewSlots()) {
    ++position;
    const Value& v = dhs_.recordValues(slot)[dhs::Order];
    if (std::holds_alternative<int32_t>(v) && std::get<int32_t>(v) == order) return position;
  }
  return 0;
}

void DocHistory::RecordLoad(int32_t prevDocId, int32_t prevLine, int32_t docId, const std::string& tabName,
                            const std::string& docName, const std::string& orderNum, TDateTime docDate) {
  if (!dhs_.active()) dhs_.open();
  if (prevDocId > 0) {
    // The record pointer is restored, so storing the line does not move the table.
    const int32_t keep = dhs_.recNo();
    if (const int32_t at = positionOf(order_); at > 0) {
      dhs_.setRecNo(at);
      dhs_.edit();
      dhs_.setValue(dhs::Line, Value{prevLine});
      dhs_.post();
    }
    if (keep > 0) dhs_.setRecNo(keep);
  }
  if (docId <= 0) return;
  // The entries newer than the current one are dropped: a new way leads on from here.
  dhs_.first();
  // Removes pos_ - 1 records from the top: with orders 5, 4, 3 and pos_ 2, only order 5 goes and
  // the new entry gets Order 5.
  for (int32_t i = 1; i < pos_ && !dhs_.isEmpty(); ++i) dhs_.remove();
  dhs_.first();
  // One above the highest Order, so the descending index puts the new entry at record 1, hence
  // pos_ becomes 1; an empty table starts at 1.
  const int32_t order = dhs_.isEmpty() ? 1 : dhs_.asInteger(dhs::Order) + 1;
  dhs_.append();
  dhs_.setValue(dhs::Order, Value{order});
  dhs_.setValue(dhs::DocCode, Value{docId});
  dhs_.setValue(dhs::DocName, Value{docName});
  dhs_.setValue(dhs::Line, Value{int32_t{-1}});
  dhs_.setValue(dhs::TabName, Value{tabName});
  dhs_.setValue(dhs::OrderNum, Value{orderNum});
  dhs_.setValue(dhs::DocDate, Value{docDate});
  dhs_.setValue(dhs::EscState, Value{escDefault_});
  dhs_.post();
  order_ = order;
  pos_ = 1;
}

DocHistory::Entry DocHistory::At(int32_t pos) const {
  const std::vector<uint32_t> slots = dhs_.viewSlots();
  // at throws on a position outside 1..Count(); integer fields that hold no integer read as 0.
  const std::vector<Value>& row = dhs_.recordValues(slots.at(static_cast<size_t>(pos - 1)));
  const auto integer = [&](int field) {
    return std::holds_alternative<int32_t>(row[field]) ? std::get<int32_t>(row[field]) : 0;
  };
  Entry e;
  e.DocCode = integer(dhs::DocCode);
  e.TabName = std::holds_alternative<std::string>(row[dhs::TabName]) ? std::get<std::string>(row[dhs::TabName])
                                                                      : std::string();
  e.Line = integer(dhs::Line);
  e.Order = integer(dhs::Order);
  e.EscState = integer(dhs::EscState);
  return e;
}

DocHistory::Entry DocHistory::MoveTo(int32_t pos, int32_t shownLine) {
  if (shownLine >= 0) {
    if (const int32_t at = positionOf(order_); at > 0) {
      dhs_.setRecNo(at);
      dhs_.edit();
      dhs_.setValue(dhs::Line, Value{shownLine});
      dhs_.post();
    }
  }
  pos_ = pos;
  dhs_.setRecNo(pos);
  Entry entry = At(pos);
  order_ = entry.Order;
  return entry;
}

bool DocHistory::EscapeGoesBack() const {
  if (!CanGoBack()) return false;
  // CanGoBack guarantees that pos_ + 1 is a valid position.
  return At(pos_).EscState == At(pos_ + 1).EscState;
}

void DocHistory::Clear() {
  if (dhs_.active()) dhs_.emptyTable();
  pos_ = 0;
  order_ = -1;
  escDefault_ = 0;
}

}  // namespace lex
