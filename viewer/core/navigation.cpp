// Moving through the shown document: jumps to a line or a label, the key table, the cursor
// and the horizontal scroll position, and the mouse rules for links.
//
// Everything here is position arithmetic over the model; the widget only turns pixels into
// cells before calling in and draws what the results say.
#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define LEX_FOLD_SSE2 1
#else
#define LEX_FOLD_SSE2 0
#endif

#include "platform/cp1251.h"
#include "platform/notices.h"
#include "viewer/core/documentmodel.h"

namespace lex {

namespace {

// A link's display columns (0-based), computed wide so that damaged index values cannot
// overflow.
int64_t firstColumn(const TDocLink& link) { return int64_t{link.StartPos} + 1; }
int64_t lastColumn(const TDocLink& link) { return int64_t{link.EndPos} + 1; }

// Finds a text without regard to case in place: a line's byte matches a needle byte when
// both have the same upper case (platform/cp1251, the one notion of case of the code page:
// а-я, A-Z, ё and the other Cyrillic letters of the page). No line is copied. Candidates are
// the bytes whose upper case is the needle's first, sixteen bytes at a time where the
// processor can; each is then compared to the rest of the needle through the table.
class FoldedSearch {
 public:
  // REQUIRES: text is not empty.
  explicit FoldedSearch(std::string_view text) : needle_(upperCase(text)) {
    for (int c = 0; c < 256; ++c) {
      if (upperByte(static_cast<unsigned char>(c)) == static_cast<unsigned char>(needle_[0]))
        starts_.push_back(static_cast<unsigned char>(c));
      if (needle_.size() > 1 && upperByte(static_cast<unsigned char>(c)) == static_cast<unsigned char>(needle_[1]))
        seconds_.push_back(static_cast<unsigned char>(c));
    }
    if (needle_.size() == 1) seconds_ = starts_;
    for (int c = 0; c < 256; ++c) upper_[static_cast<size_t>(c)] = upperByte(static_cast<unsigned char>(c));
  }

  size_t size() const { return needle_.size(); }

  // Calls found(p) for every offset p of hay, in ascending order, where the needle matches;
  // occurrences may overlap.
  template <typename Found>
  void each(std::string_view hay, Found&& found) const {
    const size_t n = needle_.size();
    if (hay.size() < n || starts_.empty() || seconds_.empty()) return;
    const size_t last = hay.size() - n;  // the last offset a match can start at
    const auto* h = reinterpret_cast<const unsigned char*>(hay.data());
    const auto rest = [&](size_t p) {
      for (size_t k = 1; k < n; ++k) {
        if (upper_[h[p + k]] != static_cast<unsigned char>(needle_[k])) return false;
      }
      return true;
    };
    size_t p = 0;
#if LEX_FOLD_SSE2
    // Every upper-case byte has at most one lower-case form, so two bytes can start a match
    // and two can follow it; a candidate must fit the needle's first two bytes (the first
    // alone for a needle of one byte).
    if (starts_.size() <= 2 && seconds_.size() <= 2) {
      const size_t span = 16 + (n > 1 ? 1 : 0);  // bytes a block of sixteen offsets looks at
      const __m128i a1 = _mm_set1_epi8(static_cast<char>(starts_.front()));
      const __m128i b1 = _mm_set1_epi8(static_cast<char>(starts_.back()));
      const __m128i a2 = _mm_set1_epi8(static_cast<char>(seconds_.front()));
      const __m128i b2 = _mm_set1_epi8(static_cast<char>(seconds_.back()));
      // Bit k: offset at + k is a candidate.
      const auto candidates = [&](size_t at) {
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v1, a1), _mm_cmpeq_epi8(v1, b1));
        if (n > 1) {
          const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at + 1));
          hit = _mm_and_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v2, a2), _mm_cmpeq_epi8(v2, b2)));
        }
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
      };
      // False once past the last offset.
      const auto visit = [&](size_t at, unsigned mask) {
        for (; mask != 0; mask &= mask - 1) {
          const size_t q = at + static_cast<size_t>(std::countr_zero(mask));
          if (q > last) return false;
          if (rest(q)) found(q);
        }
        return true;
      };
      if (hay.size() >= span) {
        for (; p + span <= hay.size(); p += 16) {
          if (!visit(p, candidates(p))) return;
        }
        if (p > last) return;
        // The tail: the line's last block, without the offsets already seen, so that no load
        // reaches past the line.
        const size_t at = hay.size() - span;
        visit(at, candidates(at) & ~((1u << (p - at)) - 1u));
        return;
      }
    }
#endif
    for (; p <= last; ++p) {
      if (upper_[h[p]] == static_cast<unsigned char>(needle_[0]) && rest(p)) found(p);
    }
  }

 private:
  std::string needle_;                      // the text in upper case
  std::vector<unsigned char> starts_;       // the bytes whose upper case is the needle's first
  std::vector<unsigned char> seconds_;      // the same for its second (its first for one byte)
  std::array<unsigned char, 256> upper_{};  // upper case of every byte
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Jumps

void DocumentModel::showLine(int32_t line, int32_t endSlack) {
  const int32_t oldTop = topLine_, oldRow = cursorRow_;
  const int64_t c = int64_t{line} - cursorRow_;  // the top line that keeps the cursor's row
  const int64_t lastTop = static_cast<int64_t>(spans_.size()) - visibleRows_ + endSlack;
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
      GotoLine(0, {}, false, static_cast<int32_t>(spans_.size()));
      break;
  }
  return CursorMove::None;
}

CursorMove DocumentModel::MoveCursor(bool down) {
  if (spans_.empty()) return CursorMove::None;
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
    } else if (static_cast<int64_t>(spans_.size()) >= int64_t{visibleRows_} + topLine_) {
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
  if (spans_.empty()) return false;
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
  if (spans_.empty()) return false;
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
  const auto add = [this](size_t line, size_t p, size_t length) {
    matches_.push_back(
        {static_cast<int32_t>(line), static_cast<int32_t>(p), static_cast<int32_t>(p + length - 1)});
  };
  if (!text.empty() && caseSensitive) {
    for (size_t i = 0; i < spans_.size(); ++i) {
      const std::string_view hay = Line(i);
      for (size_t p = hay.find(text); p != std::string_view::npos; p = hay.find(text, p + 1))
        add(i, p, text.size());
    }
  } else if (!text.empty()) {
    const FoldedSearch search(text);
    for (size_t i = 0; i < spans_.size(); ++i) search.each(Line(i), [&](size_t p) { add(i, p, search.size()); });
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
