// The viewer's document model: the shown document of one view as display lines, links and
// labels, and the operations that load it. The widget (TSView) owns one model and paints it;
// the command line uses the model alone.
//
// The model knows no widget. What it needs from the screen (the font's cell, the height of
// the text area) it asks through ViewScreen; what changed it tells the views that show it
// through DocumentObserver, and the viewer's users through the OnDocLoad and OnDocUpdate
// events.
#pragma once

#include <climits>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "platform/datetime.h"
#include "platform/notices.h"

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

// The text of the damaged-document box: a document whose text or markup cannot be read.
std::string DamagedDocumentText(const std::exception& error);

// Raised at the end of every successful OpenDocument.
using TDocLoadEvent = std::function<void(DocumentModel& sender, int32_t prevDocId, int32_t prevLine, int32_t docId,
                                         const std::string& tabName, const std::string& docName,
                                         const std::string& orderNum, TDateTime docDate)>;
// Raised right after OnDocLoad with CurrentDocId.
using TDocUpdateEvent = std::function<void(DocumentModel& sender, int32_t docId)>;

// The pixel size of one character cell of the text font: the height and width of "А".
struct CellMetrics {
  int32_t LineHeight = 16;
  int32_t CharWidth = 8;
};

// What the model asks of the screen that shows it. A model without a screen keeps its cell
// metrics and has no whole rows.
class ViewScreen {
 public:
  virtual ~ViewScreen() = default;
  // Sets up the text font of `fontSize` points and returns its cell. Each result is >= 1.
  virtual CellMetrics SetupFont(int32_t fontSize) = 0;
  // Pixel height available for text rows: the client height minus the bottom strip.
  virtual int TextAreaHeight() const = 0;
};

// Keys of the viewer's key table.
enum class ViewKey { Left, Right, Up, Down, PageUp, PageDown, Home, End };

// How the cursor took one step: not at all, within the window, or with the window scrolled
// by one row (ScrolledUp: TopLine decreased, the image moves down).
enum class CursorMove { None, Moved, ScrolledUp, ScrolledDown };

// What the model tells the views that show it. Each view reads the new state back through
// the model's accessors; a notification carries only what the state no longer holds.
class DocumentObserver {
 public:
  virtual ~DocumentObserver() = default;
  // A document or another view of one was loaded: new lines, the position at the top.
  virtual void notifyDocumentOpened() {}
  // Every row must be drawn again: a jump, a horizontal scroll, new find marks.
  virtual void notifyContentsChanged() {}
  // The tab texts or the selected tab changed.
  virtual void notifyTabsChanged() {}
  // The cursor took one step from row `oldRow`: `how` is Moved or a scroll by one row.
  // Only the rows the step uncovers must be drawn again.
  virtual void notifyCursorMoved(CursorMove how, int32_t oldRow) {}
  // The cursor line (TopLine + CursorRow) that a scroll bar follows changed or was set
  // again: after a step or a jump, not after a click.
  virtual void notifyCursorLineChanged(int32_t line) {}
};

class DocumentModel {
 public:
  explicit DocumentModel(DataModule& dataModule);
  DocumentModel(const DocumentModel&) = delete;
  DocumentModel& operator=(const DocumentModel&) = delete;

  // View names (Windows-1251).
  static const std::string& TextView();       // "Текст"
  static const std::string& CardView();       // "Справка"
  static const std::string& ReferenceView();  // "Ссылки"

  // DatabasePath, the header tables and the unzip object; outsiders load the database.
  DocumentDatabase& Db() { return db_; }
  const DocumentDatabase& Db() const { return db_; }

  // --- The shown document ------------------------------------------------------------------
  // The display lines of the view. Each is a stretch of one text buffer, valid until the next
  // load: opening a document cuts and cleans its text in place instead of copying every line.
  size_t LineCount() const { return spans_.size(); }
  // REQUIRES: index < LineCount().
  std::string_view Line(size_t index) const { return {text_.data() + spans_[index].start, spans_[index].length}; }
  // The display lines as strings, copied from the buffer on the first call after a load (a
  // megabyte document: tens of thousands of strings). For dumps and tests; the viewer reads
  // Line().
  const std::vector<std::string>& Lines() const;
  const std::vector<TDocLink>& Links() const { return links_; }
  const std::vector<TDocBookmark>& Labels() const { return labels_; }
  const std::vector<TTextMatch>& Matches() const { return matches_; }
  const std::vector<std::string>& Tabs() const { return tabs_; }  // texts of the tab strip
  int TabIndex() const { return tabIndex_; }                      // -1 when no tab is selected
  // The id asked for last (also when its text is a linked one).
  int32_t CurrentDocId() const { return currentDocId_; }
  const std::string& CurrentTab() const { return currentTab_; }
  const std::string& DocName() const { return docName_; }    // at most 80 characters
  const std::string& OrderNum() const { return orderNum_; }  // at most 20 characters
  TDateTime DocDate() const { return docDate_; }

  // --- Position and cells ------------------------------------------------------------------
  // Kept here so that jumps work the same with or without a screen.
  int32_t TopLine() const { return topLine_; }
  int32_t CursorRow() const { return cursorRow_; }
  int32_t VisibleRows() const { return visibleRows_; }
  int32_t HScrollPos() const { return hScrollPos_; }
  int32_t LineHeight() const { return cell_.LineHeight; }
  int32_t CharWidth() const { return cell_.CharWidth; }
  int32_t FontSize() const { return fontSize_; }
  int32_t HoverLink() const { return hoverLink_; }  // 1-based index into Links, 0 for none

  TDocLoadEvent OnDocLoad;
  TDocUpdateEvent OnDocUpdate;

  // The screen that answers the model's questions; null for none. Not owned.
  void SetScreen(ViewScreen* screen) { screen_ = screen; }
  // The channel of the person the model's boxes are for (a missing label or link target, a
  // damaged document, an unreadable link index); null for nobody (NoPersonNotices). Not owned.
  void SetNotices(Notices* notices) { notices_ = notices; }
  Notices& notices() const { return notices_ ? *notices_ : NoPersonNotices::Default(); }
  // Views told of every change. Not owned; REQUIRES: an observer is added at most once
  // and removed before it is destroyed.
  void AddObserver(DocumentObserver* observer);
  void RemoveObserver(DocumentObserver* observer);

  // Takes effect with the next MeasureFont (OpenDocument measures too).
  void SetFontSize(int32_t points) { fontSize_ = points; }
  // Asks the screen for the cell of FontSize; without a screen the cell stays.
  void MeasureFont();
  // Recounts the whole rows from the screen's text area height (0 without a screen).
  void UpdateVisibleRows();

  // Loads a document into a view (empty name: the current view). False, with nothing
  // changed, when the document does not exist. Errors while reading the text reach the
  // caller; errors of the later steps are reported in the damaged-document box.
  bool OpenDocument(int32_t docId, bool report, std::string_view tabName);
  // The tab strip's change: the current document in the view of tab `index`; nothing for
  // an index outside the tabs.
  void TabChange(int index);
  // The body of a document without header lines and markup; empty for an unknown id.
  // HT's filter setting survives; IDX_DOC_CODE is the active index afterwards.
  void GetDocumentText(int32_t docId, std::vector<std::string>& lines);

  // Removes the markup of one display line `text` (number `line` of view `view`), appending
  // its links and labels. Throws DocumentError for a marker parameter that is not a number.
  static void ScanMarkers(std::string& text, int line, std::string_view view, std::vector<TDocLink>& links,
                          std::vector<TDocBookmark>& labels);

  // The card: turns the text file lines into the card's lines.
  static void BuildCard(std::vector<std::string>& lines);
  // Wraps text into lines of at most 69 characters (a longer word stands alone), justifying
  // every line but the last; as links each line becomes a link to line 0 of document docId.
  static void WrapText(std::string_view text, std::vector<std::string>& output, bool asLink, int32_t docId);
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
  bool FindText(int32_t docId, std::string_view text, int32_t& count, bool clearOld, bool caseSensitive);
  // Shows the line of match `index`; nothing for an index outside the matches.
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
  int32_t RowAt(int y) const { return cell_.LineHeight > 0 ? y / cell_.LineHeight : 0; }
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
  // Steps of OpenDocument.
  // The text view: cuts `text` into lines as SplitLines does, drops the header lines and
  // removes the markup of the others in place, noting their labels. Throws DocumentError
  // (with every line of the text shown, unscanned) for a text shorter than the header.
  void loadTextView(std::string text, int32_t docId);
  // Makes `lines` the display lines.
  void setLines(std::vector<std::string>&& lines);
  // The marker scan over every display line (see ScanMarkers), for the views built as strings.
  void scanDisplayLines(std::string_view view);
  void LoadLinks(int32_t docId);
  void BuildTabs(int32_t docId, std::string_view tabName);
  // The reference list: appends the referred and referring documents to the lines as links.
  void BuildReferenceList(std::vector<std::string>& lines);
  void addReference(int32_t docId, std::vector<int32_t>& seen, std::vector<std::string>& lines);
  void resetPosition();
  // Puts `line` on the cursor row where it can (see GotoLine); the last top line is
  // number of lines - VisibleRows + endSlack.
  void showLine(int32_t line, int32_t endSlack);

  // Each tells every observer.
  void contentsChanged();
  void cursorLineChanged();

  DocumentDatabase db_;                       // the header tables and the unzip object
  DataModule& data_;                          // link index and register (not owned)
  ViewScreen* screen_ = nullptr;              // answers SetupFont and TextAreaHeight
  Notices* notices_ = nullptr;                // tells the model's boxes; null for nobody
  std::vector<DocumentObserver*> observers_;  // told of changes, in the order added

  // One display line: a stretch of text_. The stretches follow each other in line order,
  // with gaps where line breaks and markup were. The entries of a text are at most
  // ZipReader::kMaxEntrySize bytes, so 32 bits hold every offset.
  struct LineSpan {
    uint32_t start = 0, length = 0;
  };
  std::string text_;                             // the characters of the display lines
  std::vector<LineSpan> spans_;                  // display lines of the current view
  mutable std::vector<std::string> lineCopies_;  // Lines(), once asked for
  mutable bool lineCopiesValid_ = false;         // lineCopies_ holds the present lines
  std::vector<TDocLink> links_;                  // links of the current view
  std::vector<TDocBookmark> labels_;             // labels of the current view
  std::vector<TTextMatch> matches_;              // find results
  std::vector<std::string> tabs_;                // texts of the tab strip
  int tabIndex_ = -1;                            // selected tab, -1 when none
  int32_t currentDocId_ = 0;                     // the id asked for last
  std::string currentTab_;                       // the view of the current document
  std::string docName_;                          // shortened to 80 characters
  std::string orderNum_;                         // cut to 20 characters
  TDateTime docDate_ = 0;

  int32_t topLine_ = 0;      // display line in row 0
  int32_t cursorRow_ = 0;    // row of the line cursor
  int32_t visibleRows_ = 0;  // whole rows of the text area
  int32_t hScrollPos_ = 0;   // columns scrolled off to the left, 0..kMaxHScroll
  CellMetrics cell_;         // of the font last measured
  int32_t fontSize_ = 13;    // points
  int32_t hoverLink_ = 0;    // link under the mouse, 1-based; 0 for none
};

}  // namespace lex
