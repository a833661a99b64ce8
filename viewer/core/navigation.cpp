// Moving through the shown document: jumps to a line or a label, the key table, the cursor
// and the horizontal scroll position, and the mouse rules for links.
//
// Everything here is position arithmetic over the model; the widget only turns pixels into
// cells before calling in and draws what the results say.
#include <algorithm>
#include <array>

#include "platform/cp1251.h"
#include "platform/notices.h"
#include "viewer/core/documentmodel.h"

namespace lex {

namespace {

// A link's display columns (0-based), computed wide so that damaged index values cannot
// overflow.
int64_t firstColumn(const TDocLink& link) { return int64_t{link.StartPos} + 1; }
int64_t lastColumn(const TDocLink& link) { return int64_t{link.EndPos} + 1; }

// Upper case of every Windows-1251 byte, as a table: find without case upper-cases the whole
// document once per search.
const std::array<unsigned char, 256>& upperTable() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = upperByte(static_cast<unsigned char>(c));
    return t;
  }();
  return table;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Jumps

void DocumentModel::showLine(int32_t line, int32_t endSlack) {
  const int32_t oldTop = topLine_, oldRow = cursorRow_;
  const int64_t c = int64_t{line} - cursorRow_;  // the top line that keeps the cursor's row
  const int64_t lastTop = static_cast<int64_t>(lines_.size()) - visibleRows_ + endSlack;
  if (c < 0) {
    topLine_ = 0;
    cursorRow_ = 0;
  } else if (c > lastTop) {
    topLine_ = static_cast<int32_t>(std::max<int64_t>(0, lastTop));
    // Without whole rows (no widget, or a window lower than one row) the cursor stays on
    // row 0 rather than above the window.
    cursorRow_ = std::max(0, visibleRows_ - 1);
  } else {
    topLine_ = static_cast<int32_t>(c);
  }
  if (topLine_ != oldTop || cursorRow_ != oldRow) contentsChanged();
  cursorLineChanged();
}

bool DocumentModel::GotoLine(int32_t docId, std::string_view tabName, bool report, int32_t line) {
  if (docId >= 1 || (!tabName.empty() && tabName != currentTab_)) {
    if (!OpenDocument(docId, report, tabName)) return false;
  }
  showLine(line, +1);
  return true;
}

bool DocumentModel::GotoLabel(int32_t docId, std::string_view labelName, bool report) {
  if (docId <= 0) return false;
  if (!OpenDocument(docId, report, std::string_view())) return false;
  const auto label = std::find_if(labels_.begin(), labels_.end(),
                                  [&](const TDocBookmark& b) { return b.Name == labelName; });
  if (label == labels_.end()) {
    notices().Tell(cp("Не удается найти указанную метку для перехода!\r\nID документа: ") + std::to_string(docId) +
                       "\r\n" + cp("Название метки: ") + std::string(labelName) + ".",
                   MsgIcon::Warning);
    return false;
  }
  // A label stops two rows before the end where a line jump would go on.
  showLine(label->Line, -1);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Keys, cursor and horizontal scrolling

CursorMove DocumentModel::KeyDown(ViewKey key) {
  switch (key) {
    case ViewKey::Left:
      LineLeft();
      break;
    case ViewKey::Right:
      LineRight();
      break;
    case ViewKey::Up:
      return MoveCursor(false);
    case ViewKey::Down:
      return MoveCursor(true);
    case ViewKey::PageUp:
      GotoLine(0, {}, false, topLine_ - visibleRows_ + cursorRow_);
      break;
    case ViewKey::PageDown:
      GotoLine(0, {}, false, topLine_ + visibleRows_ + cursorRow_);
      break;
    case ViewKey::Home:
      GotoLine(0, {}, false, 0);
      break;
    case ViewKey::End:
      GotoLine(0, {}, false, static_cast<int32_t>(lines_.size()));
      break;
  }
  return CursorMove::None;
}

CursorMove DocumentModel::MoveCursor(bool down) {
  if (lines_.empty()) return CursorMove::None;
  const int32_t oldRow = cursorRow_;
  CursorMove move = CursorMove::None;
  if (!down) {
    if (cursorRow_ > 0) {
      --cursorRow_;
      move = CursorMove::Moved;
    } else if (topLine_ > 0) {
      --topLine_;
      move = CursorMove::ScrolledUp;
    }
  } else {
    if (cursorRow_ < visibleRows_ - 1) {
      ++cursorRow_;
      move = CursorMove::Moved;
    } else if (static_cast<int64_t>(lines_.size()) >= int64_t{visibleRows_} + topLine_) {
      ++topLine_;
      move = CursorMove::ScrolledDown;
    }
  }
  if (move != CursorMove::None) {
    cursorLineChanged();
    for (DocumentObserver* o : observers_) o->notifyCursorMoved(move, oldRow);
  }
  return move;
}

bool DocumentModel::LineLeft() {
  if (hScrollPos_ <= 0) return false;
  --hScrollPos_;
  contentsChanged();
  return true;
}

bool DocumentModel::LineRight() {
  if (hScrollPos_ >= kMaxHScroll) return false;
  ++hScrollPos_;
  contentsChanged();
  return true;
}

void DocumentModel::SetHScrollPos(int32_t position) {
  hScrollPos_ = std::clamp(position, 0, kMaxHScroll);
  contentsChanged();
}

// ---------------------------------------------------------------------------------------------
// Mouse

int32_t DocumentModel::ColumnAt(int x, int margin) const {
  if (x < margin || cell_.CharWidth <= 0) return kNoColumn;
  return (x - margin) / cell_.CharWidth;
}

int32_t DocumentModel::LinkIndexAt(int32_t row, int32_t column) const {
  if (column == kNoColumn) return 0;
  const int64_t line = int64_t{topLine_} + row;
  int32_t found = 0;
  for (size_t k = 0; k < links_.size(); ++k) {
    const TDocLink& link = links_[k];
    if (link.Line != line || hScrollPos_ > lastColumn(link)) continue;
    // The visible part: a link that begins left of the window counts from column 0.
    if (firstColumn(link) - hScrollPos_ <= column && column <= lastColumn(link) - hScrollPos_)
      found = static_cast<int32_t>(k) + 1;  // a later link overrides an earlier one
  }
  return found;
}

bool DocumentModel::HoverAt(int32_t row, int32_t column) {
  if (lines_.empty()) return false;
  hoverLink_ = LinkIndexAt(row, column);
  return true;
}

const TDocLink* DocumentModel::ClickedLink(int32_t row, int32_t column) const {
  if (hoverLink_ <= 0 || column == kNoColumn) return nullptr;
  const int64_t line = int64_t{topLine_} + row;
  const int64_t cell = int64_t{column} + hScrollPos_;
  for (const TDocLink& link : links_) {
    // Widened by one column to the left: the first match in list order wins.
    if (link.Line == line && firstColumn(link) - 1 <= cell && cell <= lastColumn(link)) return &link;
  }
  return nullptr;
}

bool DocumentModel::MouseDown(int32_t row, int32_t column) {
  if (lines_.empty()) return false;
  if (row >= 0 && row < visibleRows_) {
    const int32_t oldRow = cursorRow_;
    cursorRow_ = row;
    // A click leaves the scroll bar where it is.
    for (DocumentObserver* o : observers_) o->notifyCursorMoved(CursorMove::Moved, oldRow);
  }
  const TDocLink* clicked = ClickedLink(row, column);
  if (!clicked) return true;
  const TDocLink link = *clicked;  // the jump replaces the link list
  if (!GotoLine(link.TargetDocId, TextView(), true, link.TargetLine))
    notices().Tell(cp("Документ, на которой осуществляется переход, не найден в базе данных!"), MsgIcon::Warning);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Find in document

int32_t DocumentModel::NthPos(std::string_view sub, std::string_view s, int32_t n) {
  if (sub.empty()) return 0;
  int64_t offset = 0;
  std::string_view rest = s;
  for (int32_t k = 1; k <= n; ++k) {
    const size_t p = rest.find(sub);
    if (p == std::string_view::npos) return 0;
    offset += static_cast<int64_t>(p) + 1;
    if (k == n) return static_cast<int32_t>(offset);
    // Drop up to and including the occurrence's first character: the next one may overlap.
    rest.remove_prefix(p + 1);
  }
  return 0;
}

bool DocumentModel::FindText(int32_t docId, std::string_view text, int32_t& count, bool clearOld,
                             bool caseSensitive) {
  if (docId != 0 && docId != currentDocId_) OpenDocument(docId, true, std::string_view());
  if (clearOld) matches_.clear();

  // Successive overlapping occurrences, as NthPos(text, line, 1), (…, 2), … would give them,
  // found in one pass over each line.
  if (!text.empty()) {
    const std::string needle = caseSensitive ? std::string(text) : upperCase(text);
    const std::array<unsigned char, 256>& upperOf = upperTable();
    std::string upper;
    for (size_t i = 0; i < lines_.size(); ++i) {
      std::string_view hay = lines_[i];
      if (!caseSensitive) {
        upper.resize(hay.size());
        for (size_t k = 0; k < hay.size(); ++k)
          upper[k] = static_cast<char>(upperOf[static_cast<unsigned char>(hay[k])]);
        hay = upper;
      }
      for (size_t p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + 1)) {
        matches_.push_back(
            {static_cast<int32_t>(i), static_cast<int32_t>(p), static_cast<int32_t>(p + needle.size() - 1)});
      }
    }
  }
  count = static_cast<int32_t>(matches_.size());
  if (matches_.empty()) {
    contentsChanged();  // removes the marks of an earlier search
    return false;
  }
  GotoLine(0, {}, false, matches_.front().Line);
  // The marks are new even when the view did not move.
  contentsChanged();
  return true;
}

void DocumentModel::GotoMatch(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= matches_.size()) return;
  GotoLine(0, {}, false, matches_[static_cast<size_t>(index)].Line);
}

}  // namespace lex
