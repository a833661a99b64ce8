// Moving through the shown document: jumps to a line or a label, the key table, the cursor
// and the horizontal scroll position, and the mouse rules for links.
//
// Everything here is position arithmetic over the model; the widget only turns pixels into
// cells before calling in and draws what the results say.
#include <algorithm>
#include <array>

#include "platform/cp1251.h"
#include "platform/messages.h"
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
  const int32_t oldTop = TopLine, oldRow = CursorRow;
  const int64_t c = int64_t{line} - CursorRow;  // the top line that keeps the cursor's row
  const int64_t lastTop = static_cast<int64_t>(Lines.size()) - VisibleRows + endSlack;
  if (c < 0) {
    TopLine = 0;
    CursorRow = 0;
  } else if (c > lastTop) {
    TopLine = static_cast<int32_t>(std::max<int64_t>(0, lastTop));
    // Without whole rows (no widget, or a window lower than one row) the cursor stays on
    // row 0 rather than above the window.
    CursorRow = std::max(0, VisibleRows - 1);
  } else {
    TopLine = static_cast<int32_t>(c);
  }
  if (TopLine != oldTop || CursorRow != oldRow) surface_->Invalidate();
  surface_->SetVScrollPosition(TopLine + CursorRow);
}

bool DocumentModel::GotoLine(int32_t docId, std::string_view tabName, bool report, int32_t line) {
  if (docId >= 1 || (!tabName.empty() && tabName != CurrentTab)) {
    if (!OpenDocument(docId, report, tabName)) return false;
  }
  showLine(line, +1);
  return true;
}

bool DocumentModel::GotoLabel(int32_t docId, std::string_view labelName, bool report) {
  if (docId <= 0) return false;
  if (!OpenDocument(docId, report, std::string_view())) return false;
  const auto label = std::find_if(Labels.begin(), Labels.end(),
                                  [&](const TDocBookmark& b) { return b.Name == labelName; });
  if (label == Labels.end()) {
    showMessage(cp("Не удается найти указанную метку для перехода!\r\nID документа: ") +
                    std::to_string(docId) + "\r\n" + cp("Название метки: ") +
                    std::string(labelName) + ".",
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
    case ViewKey::Left: LineLeft(); break;
    case ViewKey::Right: LineRight(); break;
    case ViewKey::Up: return MoveCursor(false);
    case ViewKey::Down: return MoveCursor(true);
    case ViewKey::PageUp: GotoLine(0, {}, false, TopLine - VisibleRows + CursorRow); break;
    case ViewKey::PageDown: GotoLine(0, {}, false, TopLine + VisibleRows + CursorRow); break;
    case ViewKey::Home: GotoLine(0, {}, false, 0); break;
    case ViewKey::End: GotoLine(0, {}, false, static_cast<int32_t>(Lines.size())); break;
  }
  return CursorMove::None;
}

CursorMove DocumentModel::MoveCursor(bool down) {
  if (Lines.empty()) return CursorMove::None;
  CursorMove move = CursorMove::None;
  if (!down) {
    if (CursorRow > 0) {
      --CursorRow;
      move = CursorMove::Moved;
    } else if (TopLine > 0) {
      --TopLine;
      move = CursorMove::ScrolledUp;
    }
  } else {
    if (CursorRow < VisibleRows - 1) {
      ++CursorRow;
      move = CursorMove::Moved;
    } else if (static_cast<int64_t>(Lines.size()) >= int64_t{VisibleRows} + TopLine) {
      ++TopLine;
      move = CursorMove::ScrolledDown;
    }
  }
  if (move != CursorMove::None) surface_->SetVScrollPosition(TopLine + CursorRow);
  return move;
}

bool DocumentModel::LineLeft() {
  if (HScrollPos <= 0) return false;
  --HScrollPos;
  surface_->Invalidate();
  return true;
}

bool DocumentModel::LineRight() {
  if (HScrollPos >= kMaxHScroll) return false;
  ++HScrollPos;
  surface_->Invalidate();
  return true;
}

void DocumentModel::SetHScrollPos(int32_t position) {
  HScrollPos = std::clamp(position, 0, kMaxHScroll);
  surface_->Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Mouse

int32_t DocumentModel::ColumnAt(int x, int margin) const {
  if (x < margin || CharWidth <= 0) return kNoColumn;
  return (x - margin) / CharWidth;
}

int32_t DocumentModel::LinkIndexAt(int32_t row, int32_t column) const {
  if (column == kNoColumn) return 0;
  const int64_t line = int64_t{TopLine} + row;
  int32_t found = 0;
  for (size_t k = 0; k < Links.size(); ++k) {
    const TDocLink& link = Links[k];
    if (link.Line != line || HScrollPos > lastColumn(link)) continue;
    // The visible part: a link that begins left of the window counts from column 0.
    if (firstColumn(link) - HScrollPos <= column && column <= lastColumn(link) - HScrollPos)
      found = static_cast<int32_t>(k) + 1;  // a later link overrides an earlier one
  }
  return found;
}

bool DocumentModel::HoverAt(int32_t row, int32_t column) {
  if (Lines.empty()) return false;
  HoverLink = LinkIndexAt(row, column);
  return true;
}

const TDocLink* DocumentModel::ClickedLink(int32_t row, int32_t column) const {
  if (HoverLink <= 0 || column == kNoColumn) return nullptr;
  const int64_t line = int64_t{TopLine} + row;
  const int64_t cell = int64_t{column} + HScrollPos;
  for (const TDocLink& link : Links) {
    // Widened by one column to the left: the first match in list order wins.
    if (link.Line == line && firstColumn(link) - 1 <= cell && cell <= lastColumn(link))
      return &link;
  }
  return nullptr;
}

bool DocumentModel::MouseDown(int32_t row, int32_t column) {
  if (Lines.empty()) return false;
  if (row >= 0 && row < VisibleRows) CursorRow = row;
  const TDocLink* clicked = ClickedLink(row, column);
  if (!clicked) return true;
  const TDocLink link = *clicked;  // the jump replaces the link list
  if (!GotoLine(link.TargetDocId, TextView(), true, link.TargetLine))
    showMessage(cp("Документ, на которой осуществляется переход, не найден в базе данных!"),
                MsgIcon::Warning);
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
  if (docId != 0 && docId != CurrentDocId) OpenDocument(docId, true, std::string_view());
  if (clearOld) Matches.clear();

  // Successive overlapping occurrences, as NthPos(text, line, 1), (…, 2), … would give them,
  // found in one pass over each line.
  if (!text.empty()) {
    const std::string needle = caseSensitive ? std::string(text) : upperCase(text);
    const std::array<unsigned char, 256>& upperOf = upperTable();
    std::string upper;
    for (size_t i = 0; i < Lines.size(); ++i) {
      std::string_view hay = Lines[i];
      if (!caseSensitive) {
        upper.resize(hay.size());
        for (size_t k = 0; k < hay.size(); ++k)
          upper[k] = static_cast<char>(upperOf[static_cast<unsigned char>(hay[k])]);
        hay = upper;
      }
      for (size_t p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + 1)) {
        Matches.push_back({static_cast<int32_t>(i), static_cast<int32_t>(p),
                           static_cast<int32_t>(p + needle.size() - 1)});
      }
    }
  }
  count = static_cast<int32_t>(Matches.size());
  if (Matches.empty()) {
    surface_->Invalidate();  // removes the marks of an earlier search
    return false;
  }
  GotoLine(0, {}, false, Matches.front().Line);
  // The marks are new even when the view did not move.
  surface_->Invalidate();
  return true;
}

void DocumentModel::GotoMatch(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= Matches.size()) return;
  GotoLine(0, {}, false, Matches[static_cast<size_t>(index)].Line);
}

}  // namespace lex
