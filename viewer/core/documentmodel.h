// The viewer's document model: the shown document of one view as display lines, links and
// labels, and the operations that load it. The widget (TSView) owns one model and paints it;
// the command line uses the model alone.
//
// The model knows no widget. What it needs from the screen (font metrics, the height of the
// text area, repainting) it asks through ViewSurface; what it tells its owner goes through
// the OnDocLoad and OnDocUpdate events.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "platform/datetime.h"

namespace lex {

struct TDocLink {
  int32_t Line = 0;         // display line
  int32_t StartPos = 0;     // 0-based column of the first character, minus 1
  int32_t EndPos = 0;       // 0-based column of the last character, minus 1
  int32_t TargetDocId = 0;  // document the link leads to
  int32_t TargetLine = 0;   // display line of the target's text view
};

struct TDocBookmark {
  std::string Name;  // label name (Windows-1251)
  int32_t Line = 0;  // display line that holds it
};

struct TTextMatch {
  int32_t Line = 0, StartCol = 0, EndCol = 0;  // 0-based columns of the first and last character
};

class DocumentModel;

// Raised at the end of every successful OpenDocument.
using TDocLoadEvent =
    std::function<void(DocumentModel& sender, int32_t prevDocId, int32_t prevLine, int32_t docId,
                       const std::string& tabName, const std::string& docName,
                       const std::string& orderNum, TDateTime docDate)>;
// Raised right after OnDocLoad with CurrentDocId.
using TDocUpdateEvent = std::function<void(DocumentModel& sender, int32_t docId)>;

// What the model asks of the widget that shows it. Every method has a headless default.
class ViewSurface {
 public:
  virtual ~ViewSurface() = default;
  // Sets up the canvas font and stores LineHeight and CharWidth into the model.
  virtual void SetupFont(DocumentModel&) {}
  // Pixel height available for text rows: client height minus the bottom strip.
  virtual int TextAreaHeight() const { return 0; }
  // Scroll bar ranges and the size layout after a document has been opened.
  virtual void LayoutAfterOpen(DocumentModel&) {}
  // Repaints every row (after a jump, a horizontal scroll or a new document).
  virtual void Invalidate() {}
  // The tab strip's texts or its selection changed.
  virtual void TabsChanged(DocumentModel&) {}
  // The cursor line moved: the vertical scroll bar, when shown, follows it.
  virtual void SetVScrollPosition(int32_t /*position*/) {}
};

// Keys of the viewer's key table.
enum class ViewKey { Left, Right, Up, Down, PageUp, PageDown, Home, End };

// What MoveCursor did, so that the widget can draw it: nothing, a cursor move within the
// window, or a scroll by one row (ScrolledUp: TopLine decreased, the image moves down).
enum class CursorMove { None, Moved, ScrolledUp, ScrolledDown };

class DocumentModel {
 public:
  explicit DocumentModel(DataModule& dataModule);
  DocumentModel(const DocumentModel&) = delete;
  DocumentModel& operator=(const DocumentModel&) = delete;

  // View names (Windows-1251).
  static const std::string& TextView();       // "Текст"
  static const std::string& CardView();       // "Справка"
  static const std::string& ReferenceView();  // "Ссылки"

  DocumentDatabase Db;  // DatabasePath, the header tables and the unzip object

  std::vector<std::string> Lines;        // display lines of the current view
  std::vector<TDocLink> Links;           // links of the current view
  std::vector<TDocBookmark> Labels;      // labels of the current view
  std::vector<TTextMatch> Matches;       // find results
  std::vector<std::string> Tabs;         // texts of the tab strip
  int TabIndex = -1;                     // selected tab, -1 when none

  int32_t CurrentDocId = 0;  // the id asked for last (also when its text is a linked one)
  std::string CurrentTab;    // the view of the current document
  std::string DocName;       // at most 80 characters
  std::string OrderNum;      // at most 20 characters
  TDateTime DocDate = 0;

  // Position state, kept here so that jumps work the same with or without a widget.
  int32_t TopLine = 0, CursorRow = 0, VisibleRows = 0, HScrollPos = 0;
  int32_t LineHeight = 16, CharWidth = 8, FontSize = 13, HoverLink = 0;

  TDocLoadEvent OnDocLoad;
  TDocUpdateEvent OnDocUpdate;

  void SetSurface(ViewSurface* surface) { surface_ = surface ? surface : &headless_; }

  // Loads a document into a view (empty name: the current view). False, with nothing
  // changed, when the document does not exist. Errors while reading the text reach the
  // caller; errors of the later steps are reported in the damaged-document box.
  bool OpenDocument(int32_t docId, bool report, std::string_view tabName);
  // The body of a document without header lines and markup; empty for an unknown id.
  // HT's filter setting survives; IDX_DOC_CODE is the active index afterwards.
  void GetDocumentText(int32_t docId, std::vector<std::string>& lines);

  // Steps of OpenDocument, public for the widget and the tests.
  void LoadLinks(int32_t docId);
  void BuildTabs(int32_t docId, std::string_view tabName);
  // Removes the markup of line `line` of Lines, registering its links and labels.
  void ScanMarkers(int line, std::string_view view);
  void RegisterMarker(std::string_view content, int line, std::string_view view, int32_t start,
                      int32_t end);

  // The card: turns the text file lines held in Lines into the card's lines.
  void BuildCard();
  // The reference list: appends the referred and referring documents to Lines as links.
  void BuildReferenceList();
  // Wraps text into lines of at most 69 characters (a longer word stands alone), justifying
  // every line but the last; as links each line becomes a link to line 0 of document docId.
  static void WrapText(std::string_view text, std::vector<std::string>& output, bool asLink,
                       int32_t docId);
  static std::string JustifyLine(std::string_view line);

  // --- Jumps -------------------------------------------------------------------------------
  // Shows `line` of a document and view (docId < 1 and an empty tabName: the shown one),
  // keeping the cursor on its screen row unless that scrolls past the top (then line 0 with
  // the cursor on row 0) or past the end (then the view ends one row below the last line and
  // the cursor is on the last whole row). False when the document cannot be opened.
  bool GotoLine(int32_t docId, std::string_view tabName, bool report, int32_t line);
  // Opens a document (docId > 0) in the current view and shows its first label `labelName`
  // as GotoLine does, stopping two rows earlier at the end. A missing label is reported in a
  // warning box (the document stays open); false then and when the document does not exist.
  bool GotoLabel(int32_t docId, std::string_view labelName, bool report);

  // --- Find in document --------------------------------------------------------------------
  // Marks every occurrence of `text` in the display lines (overlapping ones included) and
  // shows the first match; docId != 0 opens that document first. `count` = the size of the
  // match list (earlier matches kept unless clearOld). True when there is a match.
  bool FindText(int32_t docId, std::string_view text, int32_t& count, bool clearOld,
                bool caseSensitive);
  // Shows the line of match `index`. REQUIRES: 0 <= index < Matches.size().
  void GotoMatch(int32_t index);
  // 1-based position of the n-th occurrence of sub in s, occurrences overlapping; 0 when
  // there are fewer (and always for an empty sub).
  static int32_t NthPos(std::string_view sub, std::string_view s, int32_t n);

  // --- Keys and scroll bars ----------------------------------------------------------------
  // The key table: Left/Right scroll by a column, Up/Down move the cursor (the result says
  // how), the page keys, Home and End jump. Keys other than Up/Down return None.
  CursorMove KeyDown(ViewKey key);
  // One row up or down: moves the cursor inside the window or scrolls at its edges; the
  // view may scroll until one empty row is below the last line. None without lines.
  CursorMove MoveCursor(bool down);
  // Horizontal scrolling by one column within 0..kMaxHScroll; true (and a repaint) when
  // the position was set.
  bool LineLeft();
  bool LineRight();
  // The end of a horizontal scroll: the bar's position becomes HScrollPos, then a repaint.
  void SetHScrollPos(int32_t position);
  static constexpr int32_t kMaxHScroll = 400;

  // --- Mouse -------------------------------------------------------------------------------
  static constexpr int32_t kNoColumn = INT32_MIN;  // a point left of the text margin
  // Text cell under a point of the text area; `margin` is the left text margin in pixels.
  int32_t RowAt(int y) const { return LineHeight > 0 ? y / LineHeight : 0; }
  int32_t ColumnAt(int x, int margin) const;
  // The hover rule: 1-based index of the last link in list order whose visible part covers
  // the cell, 0 when none.
  int32_t LinkIndexAt(int32_t row, int32_t column) const;
  // Mouse over a cell: sets HoverLink. False when there are no display lines (nothing happens).
  bool HoverAt(int32_t row, int32_t column);
  // The click rule: the first link in list order on the row whose columns, widened by one to
  // the left, hold the cell; null when none or when the mouse is over no link (HoverLink 0).
  const TDocLink* ClickedLink(int32_t row, int32_t column) const;
  // A mouse button: the cursor goes to the row (when it is a whole row), then the link under
  // the cell is followed; a missing target is reported in a warning box. False (nothing
  // done) without display lines.
  bool MouseDown(int32_t row, int32_t column);

 private:
  void resetPosition();
  // Puts `line` on the cursor row where it can (see GotoLine); the last top line is
  // number of lines - VisibleRows + endSlack.
  void showLine(int32_t line, int32_t endSlack);
  void addReference(int32_t docId, std::vector<int32_t>& seen);

  DataModule& data_;         // link index and register (not owned)
  ViewSurface headless_;     // the surface used when no widget is attached
  ViewSurface* surface_;     // the attached surface, never null
};

}  // namespace lex
