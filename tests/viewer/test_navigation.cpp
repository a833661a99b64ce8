// Jumps, keys, mouse rules and find of the document model, without a widget: a fake surface
// stands for the screen (ten whole rows, cells 5 x 10 pixels) and records what the model asks
// of it.
#include <gtest/gtest.h>

#include <random>

#include "database/reporting.h"
#include "platform/cp1251.h"
#include "platform/messages.h"
#include "support/recordednotices.h"
#include "viewer/core/documentmodel.h"
#include "viewer/navfixture.h"

namespace {

using namespace lex;
using namespace navtest;

struct FakeSurface : ViewScreen, DocumentObserver {
  int rows = 10;
  int invalidations = 0;
  std::vector<int32_t> scrollPositions;
  CellMetrics SetupFont(int32_t) override { return {10, 5}; }
  int TextAreaHeight() const override { return rows * 10 + 7; }  // a cut-off row below
  void notifyContentsChanged() override { ++invalidations; }
  void notifyCursorLineChanged(int32_t line) override { scrollPositions.push_back(line); }
};

// Records what the model tells (UTF-8) and answers OK.
struct Messages : lextest::RecordedNotices {
  std::vector<std::string>& texts = boxes;
  std::vector<MsgIcon> icons;
  void Tell(std::string_view text, MsgIcon icon) override {
    icons.push_back(icon);
    RecordedNotices::Tell(text, icon);
  }
};

class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeNavDatabase(dir.path());
    model.Db().DatabasePath = dir.path();
    lex::LoadDatabase(model.Db());
    model.SetScreen(&surface);
    model.AddObserver(&surface);
    ASSERT_TRUE(model.OpenDocument(kMain, true, DocumentModel::TextView()));
    ASSERT_EQ(model.Lines().size(), static_cast<size_t>(kMainLines));
    ASSERT_EQ(model.VisibleRows(), 10);
  }
  // Puts line top + row on cursor row `row`, as the keys would: Home, Down to the row, then
  // a jump that keeps the row. REQUIRES: row < VisibleRows, top <= the last top line.
  void place(int32_t top, int32_t row) {
    model.KeyDown(ViewKey::Home);
    for (int32_t k = 0; k < row; ++k) model.MoveCursor(true);
    model.GotoLine(0, "", false, top + row);
    ASSERT_EQ(position(), std::make_pair(top, row));
  }
  std::pair<int32_t, int32_t> position() const { return {model.TopLine(), model.CursorRow()}; }

  lextest::TempDir dir;
  DataModule data;
  DocumentModel model{data};
  FakeSurface surface;
};

TEST_F(NavigationTest, GotoLineKeepsTheCursorRowAndClampsAtBothEnds) {
  // n = 30 lines, 10 rows: the last top line of a line jump is 30 - 10 + 1 = 21.
  struct Case {
    int32_t row, line, top, cursor;
  } cases[] = {
      {5, 2, 0, 0},    // would scroll past the top: the first line, cursor on row 0
      {3, 15, 12, 3},  // the line stays on the cursor's row
      {3, 24, 21, 3},  // exactly the last top line
      {3, 25, 21, 9},  // past the end: the cursor goes to the last whole row
      {0, 30, 21, 9},  // End: the cursor is on the row after the last line
      {4, -7, 0, 0},
  };
  for (const Case& c : cases) {
    place(7, c.row);
    surface.scrollPositions.clear();
    EXPECT_TRUE(model.GotoLine(0, "", false, c.line));
    EXPECT_EQ(position(), std::make_pair(c.top, c.cursor)) << c.row << " " << c.line;
    EXPECT_EQ(surface.scrollPositions, std::vector<int32_t>{c.top + c.cursor});
  }
  // Nothing moved: no repaint.
  const int before = surface.invalidations;
  EXPECT_TRUE(model.GotoLine(0, "", false, 0));
  EXPECT_EQ(surface.invalidations, before);

  // An open reports the cursor line it leaves.
  int32_t leftLine = -1;
  model.OnDocLoad = [&](DocumentModel&, int32_t, int32_t prevLine, int32_t, const std::string&, const std::string&,
                        const std::string&, TDateTime) { leftLine = prevLine; };
  place(7, 3);
  ASSERT_TRUE(model.OpenDocument(kMain, false, ""));
  EXPECT_EQ(leftLine, 10);
  model.OnDocLoad = nullptr;

  // Another document opens at the line; a document below 1 with another view fails, an
  // unknown document fails and leaves the shown one.
  EXPECT_TRUE(model.GotoLine(kTarget, DocumentModel::TextView(), true, 35));
  EXPECT_EQ(model.CurrentDocId(), kTarget);
  EXPECT_EQ(position(), std::make_pair(31, 9));  // rows reset to 0 by the load: 35 > 40 - 10 + 1
  EXPECT_FALSE(model.GotoLine(0, DocumentModel::CardView(), false, 0));
  EXPECT_FALSE(model.GotoLine(kMissing, "", true, 3));
  EXPECT_EQ(model.CurrentDocId(), kTarget);
}

TEST_F(NavigationTest, ShortDocumentAndNoWholeRows) {
  ASSERT_TRUE(model.GotoLine(kShort, "", false, 1));
  // 3 lines in 10 rows: every line jump is "past the end".
  EXPECT_EQ(position(), std::make_pair(0, 9));
  // A surface without whole rows never puts the cursor above the window.
  surface.rows = 0;
  ASSERT_TRUE(model.GotoLine(kMain, "", false, 40));
  EXPECT_EQ(model.VisibleRows(), 0);
  EXPECT_EQ(position(), std::make_pair(31, 0));
}

TEST_F(NavigationTest, GotoLabelStopsTwoRowsEarlierAndWarnsWhenMissing) {
  Messages messages;
  model.SetNotices(&messages);
  place(3, 3);
  // OpenDocument resets the rows, so the label line lands on row 0.
  EXPECT_TRUE(model.GotoLabel(kMain, "p5", false));
  EXPECT_EQ(position(), std::make_pair(5, 0));
  // The last top line of a label jump is 30 - 10 - 1 = 19.
  EXPECT_TRUE(model.GotoLabel(kMain, "p25", false));
  EXPECT_EQ(position(), std::make_pair(19, 9));

  EXPECT_FALSE(model.GotoLabel(kMain, "P25", true));  // names compare with case
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0],
            "Не удается найти указанную метку для перехода!\r\nID документа: 10\r\n"
            "Название метки: P25.");
  EXPECT_EQ(messages.icons[0], MsgIcon::Warning);
  EXPECT_EQ(model.CurrentDocId(), kMain);  // the document stays open, from its top
  EXPECT_EQ(position(), std::make_pair(0, 0));

  // No document, an unknown one: false without a message.
  EXPECT_FALSE(model.GotoLabel(0, "p5", true));
  EXPECT_FALSE(model.GotoLabel(kMissing, "p5", true));
  EXPECT_EQ(messages.texts.size(), 1u);

  // The card holds no labels.
  ASSERT_TRUE(model.OpenDocument(kMain, false, DocumentModel::CardView()));
  EXPECT_FALSE(model.GotoLabel(kMain, "p5", false));
  EXPECT_EQ(messages.texts.size(), 2u);
}

TEST_F(NavigationTest, KeyTable) {
  struct Step {
    ViewKey key;
    int32_t top, row, hscroll;
    CursorMove move;
  };
  const Step steps[] = {
      {ViewKey::Up, 0, 0, 0, CursorMove::None},    // row 0, top 0: nothing
      {ViewKey::Left, 0, 0, 0, CursorMove::None},  // already at column 0
      {ViewKey::Down, 0, 1, 0, CursorMove::Moved},
      {ViewKey::PageDown, 10, 1, 0, CursorMove::None},  // line 0 + 10 + 1 on row 1
      {ViewKey::PageDown, 20, 1, 0, CursorMove::None},
      {ViewKey::PageDown, 21, 9, 0, CursorMove::None},  // clamped at the end
      {ViewKey::Down, 21, 9, 0, CursorMove::None},      // 30 >= 10 + 21 fails: the end
      {ViewKey::Up, 21, 8, 0, CursorMove::Moved},
      {ViewKey::PageUp, 11, 8, 0, CursorMove::None},
      {ViewKey::Home, 0, 0, 0, CursorMove::None},
      {ViewKey::End, 21, 9, 0, CursorMove::None},
      {ViewKey::Home, 0, 0, 0, CursorMove::None},
      {ViewKey::Right, 0, 0, 1, CursorMove::None},
      {ViewKey::Right, 0, 0, 2, CursorMove::None},
      {ViewKey::Left, 0, 0, 1, CursorMove::None},
  };
  int k = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(model.KeyDown(s.key), s.move) << k;
    EXPECT_EQ(position(), std::make_pair(s.top, s.row)) << k;
    EXPECT_EQ(model.HScrollPos(), s.hscroll) << k;
    ++k;
  }
}

TEST_F(NavigationTest, CursorScrollsAtTheEdgesUntilOneEmptyRowIsBelowTheEnd) {
  place(0, 9);
  for (int32_t top = 1; top <= 21; ++top) {
    ASSERT_EQ(model.MoveCursor(true), CursorMove::ScrolledDown) << top;
    EXPECT_EQ(position(), std::make_pair(top, 9));
  }
  EXPECT_EQ(model.MoveCursor(true), CursorMove::None);  // 30 < 10 + 21
  place(5, 0);
  EXPECT_EQ(model.MoveCursor(false), CursorMove::ScrolledUp);
  EXPECT_EQ(position(), std::make_pair(4, 0));
  EXPECT_EQ(surface.scrollPositions.back(), 4);

  // The horizontal position stops at 400 and is set whole at the end of a scroll.
  model.SetHScrollPos(399);
  EXPECT_TRUE(model.LineRight());
  EXPECT_FALSE(model.LineRight());
  EXPECT_EQ(model.HScrollPos(), 400);
  model.SetHScrollPos(1000);
  EXPECT_EQ(model.HScrollPos(), 400);

  // Without lines (no document yet) nothing moves.
  DocumentModel empty{data};
  empty.SetScreen(&surface);
  empty.UpdateVisibleRows();
  ASSERT_TRUE(empty.Lines().empty());
  EXPECT_EQ(empty.MoveCursor(true), CursorMove::None);
  EXPECT_FALSE(empty.HoverAt(0, 0));
  EXPECT_FALSE(empty.MouseDown(0, 0));
}

TEST_F(NavigationTest, HoverCoversTheVisiblePartOfALink) {
  const int margin = 14;  // M of a surface; cells are 5 pixels wide
  EXPECT_EQ(model.ColumnAt(13, margin), DocumentModel::kNoColumn);
  EXPECT_EQ(model.ColumnAt(14 + 5 * 4 + 4, margin), 4);
  EXPECT_EQ(model.RowAt(19), 1);

  struct Case {
    int32_t row, column, hscroll, hover;
  } cases[] = {
      {1, 3, 0, 0},  // the space before the left link
      {1, 4, 0, 1},  // left link, first cell
      {1, 8, 0, 1},  // left link, last cell
      {1, 9, 0, 2},  // right link
      {1, 14, 0, 0},
      {2, 4, 0, 4},  // line 2 lists the right link first: the left one is index 4
      {1, 0, 6, 1},  // scrolled: the left link's visible part starts at column 0
      {1, 2, 6, 1},
      {1, 3, 6, 2},
      {1, 0, 9, 2},  // the left link is scrolled off
      {4, 0, 0, 5},  // a link from column 0 (StartPos -1)
      {4, DocumentModel::kNoColumn, 0, 0},
      {0, 4, 0, 0},  // a row without links
  };
  for (const Case& c : cases) {
    model.SetHScrollPos(c.hscroll);
    ASSERT_TRUE(model.HoverAt(c.row, c.column));
    EXPECT_EQ(model.HoverLink(), c.hover) << c.row << " " << c.column << " " << c.hscroll;
  }
  // With the view scrolled down, a row shows another line.
  model.SetHScrollPos(0);
  place(1, 0);
  EXPECT_TRUE(model.HoverAt(0, 4));
  EXPECT_EQ(model.HoverLink(), 1);

  // Overlapping links (line 9, listed last): the later one in the list wins the hover.
  place(0, 0);
  EXPECT_TRUE(model.HoverAt(9, 3));
  EXPECT_EQ(model.HoverLink(), static_cast<int32_t>(model.Links().size()));
  EXPECT_TRUE(model.HoverAt(9, 5));
  EXPECT_EQ(model.HoverLink(), static_cast<int32_t>(model.Links().size()) - 1);
}

TEST_F(NavigationTest, ClickFollowsTheFirstLinkOfTheWidenedRange) {
  Messages messages;
  model.SetNotices(&messages);
  struct Case {
    int32_t row, column;
    int32_t doc, cursorLine;  // where the click leads (a short document clamps the line)
  } cases[] = {
      {1, 8, kTarget, 20},  // last cell of the left link, which is listed first
      {1, 9, kShort, 9},
      {2, 8, kShort, 9},  // the right link is listed first: its range starts one cell early
      {2, 7, kTarget, 30},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(model.OpenDocument(kMain, false, ""));
    ASSERT_TRUE(model.HoverAt(c.row, c.column));
    EXPECT_TRUE(model.MouseDown(c.row, c.column));
    EXPECT_EQ(model.CurrentDocId(), c.doc) << c.row << " " << c.column;
    EXPECT_EQ(model.CurrentTab(), DocumentModel::TextView());
    EXPECT_EQ(model.TopLine() + model.CursorRow(), c.cursorLine);
  }
  EXPECT_TRUE(messages.texts.empty());

  // The mouse over no link (the space before the left one): the click moves the cursor only.
  ASSERT_TRUE(model.OpenDocument(kMain, false, ""));
  ASSERT_TRUE(model.HoverAt(1, 3));
  EXPECT_EQ(model.HoverLink(), 0);
  EXPECT_TRUE(model.MouseDown(1, 3));
  EXPECT_EQ(model.CurrentDocId(), kMain);
  EXPECT_EQ(model.CursorRow(), 1);
  // A row beyond the whole rows keeps the cursor where it is.
  EXPECT_TRUE(model.MouseDown(10, DocumentModel::kNoColumn));
  EXPECT_EQ(model.CursorRow(), 1);

  // A missing target: the warning, and the document stays.
  ASSERT_TRUE(model.HoverAt(4, 2));
  EXPECT_TRUE(model.MouseDown(4, 2));
  EXPECT_EQ(model.CurrentDocId(), kMain);
  EXPECT_EQ(messages.texts,
            std::vector<std::string>{"Документ, на которой осуществляется переход, не найден в базе данных!"});
  EXPECT_EQ(messages.icons[0], MsgIcon::Warning);
}

TEST(NthPos, OverlappingOccurrences) {
  const std::string aaaa = cp("аааа"), aa = cp("аа");
  struct Case {
    std::string sub, s;
    int32_t n, pos;
  } cases[] = {
      {aa, aaaa, 1, 1},    {aa, aaaa, 2, 2},  {aa, aaaa, 3, 3}, {aa, aaaa, 4, 0},           {"b", "abcb", 2, 4},
      {"b", "abcb", 3, 0}, {"", "abc", 1, 0}, {"x", "", 1, 0},  {"abab", "abababab", 3, 5}, {"abc", "abc", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DocumentModel::NthPos(c.sub, c.s, c.n), c.pos) << c.sub << " in " << c.s << " #" << c.n;
}

TEST_F(NavigationTest, FindTextMarksEveryOccurrenceAndShowsTheFirst) {
  int32_t count = -1;
  place(0, 4);
  // Without case: закон, Закон, ЗАКОН; line 12 twice, the second far to the right.
  ASSERT_TRUE(model.FindText(0, cp("ЗАКОН"), count, true, false));
  EXPECT_EQ(count, 5);
  ASSERT_EQ(model.Matches().size(), 5u);
  const int32_t expected[5][3] = {{3, 9, 13}, {3, 17, 21}, {7, 9, 13}, {12, 10, 14}, {12, 85, 89}};
  for (int k = 0; k < 5; ++k) {
    const TTextMatch& m = model.Matches()[static_cast<size_t>(k)];
    EXPECT_EQ((std::array<int32_t, 3>{m.Line, m.StartCol, m.EndCol}),
              (std::array<int32_t, 3>{expected[k][0], expected[k][1], expected[k][2]}));
  }
  EXPECT_EQ(position(), std::make_pair(0, 0));  // line 3 on row 4 would scroll past the top

  // With case only the capitals; old matches kept when asked.
  ASSERT_TRUE(model.FindText(0, cp("ЗАКОН"), count, false, true));
  EXPECT_EQ(count, 6);
  EXPECT_EQ(model.Matches().back().Line, 7);
  ASSERT_TRUE(model.FindText(0, cp("аа"), count, true, true));
  EXPECT_EQ(count, 3);  // overlapping, columns 9-10, 10-11, 11-12
  EXPECT_EQ(model.Matches()[2].StartCol, 11);
  EXPECT_EQ(model.Matches()[2].EndCol, 12);

  // A leading space is searched with it; nothing found clears the list and repaints.
  EXPECT_TRUE(model.FindText(0, cp(" Закон"), count, true, true));
  EXPECT_EQ(count, 1);
  const int before = surface.invalidations;
  EXPECT_FALSE(model.FindText(0, "zzz", count, true, false));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(model.Matches().empty());
  EXPECT_GT(surface.invalidations, before);
  EXPECT_FALSE(model.FindText(0, "", count, true, false));

  // Another document is opened first; matches are stepped through with GotoMatch.
  ASSERT_TRUE(model.FindText(kTarget, cp("Цель 3"), count, true, true));
  EXPECT_EQ(model.CurrentDocId(), kTarget);
  EXPECT_EQ(count, 11);  // "Цель 3" and "Цель 30" .. "Цель 39"
  model.GotoMatch(2);    // line 31
  EXPECT_EQ(position(), std::make_pair(31, 0));
  model.GotoMatch(99);  // out of range: nothing
  EXPECT_EQ(position(), std::make_pair(31, 0));
  // A view change clears the matches.
  ASSERT_TRUE(model.OpenDocument(kTarget, false, DocumentModel::CardView()));
  EXPECT_TRUE(model.Matches().empty());
}

// A one-document database with the given body (UTF-8), opened in a model of its own.
class BodyDocument {
 public:
  explicit BodyDocument(const std::vector<std::string>& body) {
    lextest::writeArchive(dir.path() / "DOC001.CDA", {lextest::Doc{.id = 1, .body = body}});
    writeLinkIndex(dir.path() / "vltdlex.ldx", {});
    model.Db().DatabasePath = dir.path();
    lex::LoadDatabase(model.Db());
    EXPECT_TRUE(model.OpenDocument(1, true, DocumentModel::TextView()));
  }
  lextest::TempDir dir;
  DataModule data;
  DocumentModel model{data};
};

using Found = std::vector<std::array<int32_t, 3>>;  // line, first and last column

Found findAll(DocumentModel& model, const std::string& text, bool caseSensitive) {
  int32_t count = -1;
  const bool any = model.FindText(0, text, count, true, caseSensitive);
  Found found;
  for (const TTextMatch& m : model.Matches()) found.push_back({m.Line, m.StartCol, m.EndCol});
  EXPECT_EQ(any, !found.empty());
  EXPECT_EQ(count, static_cast<int32_t>(found.size()));
  return found;
}

// The definition: every k with NthPos(text, line, k) > 0, without case on both upper-cased.
Found byDefinition(const std::vector<std::string>& lines, const std::string& text, bool caseSensitive) {
  Found expected;
  const std::string sub = caseSensitive ? text : upperCase(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string s = caseSensitive ? lines[i] : upperCase(lines[i]);
    for (int32_t k = 1;; ++k) {
      const int32_t p = DocumentModel::NthPos(sub, s, k);
      if (p == 0) break;
      expected.push_back({static_cast<int32_t>(i), p - 1, p + static_cast<int32_t>(sub.size()) - 2});
    }
  }
  return expected;
}

TEST(FindText, WithoutCaseByTable) {
  // Lines shorter and longer than sixteen bytes, and of exactly sixteen and seventeen: the
  // search looks at blocks of sixteen offsets and at a line's tail.
  BodyDocument doc({
      "Закон о законе; ЗАКОН",       // 0
      "ёлка Ёлка ЁЛКА елка",         // 1
      "Law, law and LAW",            // 2: sixteen bytes
      "в конце строки стоит закон",  // 3: a match in the last bytes
      "ааааааааааааааааа",           // 4: seventeen bytes
      "x",                           // 5
      "",                            // 6
      "ЎЇ їў E e Ее",                // 7
  });
  ASSERT_EQ(doc.model.Lines().size(), 8u);
  Found pairs;
  for (int32_t k = 0; k < 16; ++k) pairs.push_back({4, k, k + 1});
  struct Case {
    const char* text;
    Found found;
  } cases[] = {
      {"закон", {{0, 0, 4}, {0, 8, 12}, {0, 16, 20}, {3, 21, 25}}},
      {"зАкОн", {{0, 0, 4}, {0, 8, 12}, {0, 16, 20}, {3, 21, 25}}},
      {"ЁЛКА", {{1, 0, 3}, {1, 5, 8}, {1, 10, 13}}},  // е is not ё
      {"ёлка", {{1, 0, 3}, {1, 5, 8}, {1, 10, 13}}},
      {"Елка", {{1, 15, 18}}},
      {"law", {{2, 0, 2}, {2, 5, 7}, {2, 13, 15}}},
      {"W", {{2, 2, 2}, {2, 7, 7}, {2, 15, 15}}},
      {"ааааааааааааааа", {{4, 0, 14}, {4, 1, 15}, {4, 2, 16}}},
      {"АА", pairs},  // every offset 0..15 of the seventeen
      {"X", {{5, 0, 0}}},
      {"їЎ", {{7, 3, 4}}},            // Ї and ї, Ў and ў are pairs of case too
      {"e", {{7, 6, 6}, {7, 8, 8}}},  // Latin e; the Cyrillic Е and е are other letters
      {"е", {{0, 13, 13}, {1, 15, 15}, {3, 6, 6}, {7, 10, 10}, {7, 11, 11}}},
      {"законы", {}},
      {"xyz", {}},
  };
  for (const Case& c : cases) {
    const std::string text = cp(c.text);
    EXPECT_EQ(findAll(doc.model, text, false), c.found) << c.text;
    EXPECT_EQ(c.found, byDefinition(doc.model.Lines(), text, false)) << c.text;
  }
}

TEST(FindText, AgreesWithNthPos) {
  // Random lines over a small alphabet (letters of both cases, Cyrillic, Latin and the pairs
  // outside the regular runs) against the definition.
  std::mt19937 random(7);
  const std::string alphabet[] = {"а", "А", "б", "Б", "a", "b", "ё", "Ё", "е", "B", "ў", "Ў", " "};
  std::vector<std::string> body;
  for (int i = 0; i < 300; ++i) {
    std::string line;
    const int length = static_cast<int>(random() % 70);
    for (int k = 0; k < length; ++k) line += alphabet[random() % std::size(alphabet)];
    body.push_back(line);
  }
  BodyDocument doc(body);
  ASSERT_EQ(doc.model.Lines().size(), body.size());
  for (const std::string& text : {cp("аа"), cp("аБа"), std::string("ab"), cp("Аa"), cp("ё"), cp("Ёе"),
                                  std::string("B"), cp("ўЎ"), cp("а б"), cp("ааааааааааааааааа")}) {
    for (bool caseSensitive : {true, false}) {
      EXPECT_EQ(findAll(doc.model, text, caseSensitive), byDefinition(doc.model.Lines(), text, caseSensitive))
          << cp1251ToUtf8(text) << " " << caseSensitive;
    }
  }
}

}  // namespace
