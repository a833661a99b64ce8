// TSView: the document viewer control. It owns the document model (and through it the header
// tables and the unzip object) and shows it as a grid of fixed-width character cells, one
// display line per row, with a line cursor, its own scroll bars and a bottom strip holding
// the view tabs.
//
// The rules (jumps, keys, links, find) live in the model; this class turns pixels into cells,
// draws, and maps Qt's input and scroll-bar actions onto the model's operations. It answers
// the model's questions as its ViewScreen and learns what changed only as its observer.
//
// Drawing goes through a canvas image: a ring of row slots, line k of the document in slot
// k mod (VisibleRows + 1). Rows are painted into their slots and the screen is refreshed from
// them. Scrolling by one row moves the screen image (QWidget::scroll) and paints only the
// uncovered row into the slot the vanished row leaves free; the line cursor is drawn on top
// of the canvas, so moving it paints no row at all. Only the part of the text area where some
// row of the window has ink is moved: right of the longest line the rows are background
// before and after the scroll (a megabyte of pixels on every step is most of its cost).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QFont>
#include <QImage>
#include <QScrollBar>
#include <QWidget>

#include "ui/widgets/messagebox.h"
#include "viewer/core/documentmodel.h"

class QSplitter;
class QTabBar;

namespace lex {

// A scroll bar that reports the end of a scroll (the mouse released on it) and hands wheel
// turns to the viewer, as the platform's scroll bars of the original control did.
//
// It repaints for a new value only when its picture changes: the vertical bar follows the
// cursor line on every one-row scroll, and over a long document its thumb moves by a pixel
// only every few dozen lines, while each repaint of the bar also repaints the viewer below it.
class ViewScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  ViewScrollBar(Qt::Orientation orientation, QWidget* parent);

 signals:
  void endScroll();
  void wheelTurned(int delta);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void sliderChange(SliderChange change) override;

 private:
  // What the value shows: the thumb's rectangle, and whether the value is at an end of the
  // range (where a style may draw an arrow disabled).
  struct Look {
    QRect thumb;
    bool atMinimum = false, atMaximum = false;
    bool operator==(const Look&) const = default;
  };
  Look look() const;

  Look painted_;               // the look of the last paint
  bool paintedValid_ = false;  // false until the first paint
};

class TSView : public QWidget, private ViewScreen, private DocumentObserver {
  Q_OBJECT
 public:
  // `dataModule` holds the link index and the archive register; it must outlive the viewer.
  // Reads the stored tab strip width (MAIN_SPLITTER_POS, 200 when missing or not a number).
  explicit TSView(DataModule& dataModule, QWidget* parent = nullptr);
  // Stores the tab strip width back (errors ignored).
  ~TSView() override;

  DocumentModel& Model() { return model_; }
  const DocumentModel& Model() const { return model_; }
  DocumentDatabase& Db() { return model_.Db(); }

  // The model's operations, as the main window calls them.
  bool OpenDocument(int32_t docId, bool report, std::string_view tabName) {
    return model_.OpenDocument(docId, report, tabName);
  }
  bool GotoLine(int32_t docId, std::string_view tabName, bool report, int32_t line) {
    return model_.GotoLine(docId, tabName, report, line);
  }
  bool GotoLabel(int32_t docId, std::string_view labelName, bool report) {
    return model_.GotoLabel(docId, labelName, report);
  }
  bool FindText(int32_t docId, std::string_view text, int32_t& count, bool clearOld, bool caseSensitive) {
    return model_.FindText(docId, text, count, clearOld, caseSensitive);
  }
  void GotoMatch(int32_t index) { model_.GotoMatch(index); }
  void GetDocumentText(int32_t docId, std::vector<std::string>& lines) { model_.GetDocumentText(docId, lines); }

  int32_t FontSize() const { return model_.FontSize(); }
  // Takes effect with ApplyFont.
  void SetFontSize(int32_t points) { model_.SetFontSize(points); }
  // Sets up the font of FontSize, lays the control out again and repaints it.
  void ApplyFont();

  // M: the platform's scroll bar extent, used as the vertical bar's width, the left text
  // margin and the base of the bottom strip's height.
  int ScrollExtent() const;
  // Height of the bottom strip: M + 1, at least 17.
  int StripHeight() const;
  // The family actually used for the text ("Courier New", else a metric twin of it).
  QString FontFamily() const { return font_.family(); }
  // Test hook: rows painted so far (each PaintLine counts once).
  int PaintedRows() const { return paintedRows_; }
  // The stored tab strip width (follows the splitter when the user drags it).
  int TabStripWidth() const { return tabStripWidth_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // ViewScreen: what the model asks of the screen.
  CellMetrics SetupFont(int32_t fontSize) override;
  int TextAreaHeight() const override;
  // DocumentObserver: what the model tells.
  void notifyDocumentOpened() override;
  void notifyContentsChanged() override;
  void notifyTabsChanged() override;
  void notifyCursorMoved(CursorMove how, int32_t oldRow) override;
  void notifyCursorLineChanged(int32_t line) override;

  // Every row is painted again before the next refresh.
  void repaintAll();

  // Phases of the constructor, in order.
  // Creates the vertical scroll bar, hidden, its steps moving the cursor.
  void createVerticalBar();
  // Creates the hidden bottom strip: the splitter between the tab strip and the inner panel.
  void createBottomStrip();
  // Creates the view tabs, hidden, as sheet tabs hanging from the strip's top edge.
  QTabBar* createTabStrip();
  // Creates the panel right of the splitter with the horizontal scroll bar (0..400), hidden.
  QWidget* createInnerPanel();
  // Wires the horizontal bar, the splitter and the tab strip to the viewer.
  void connectBottomStrip();
  // Takes the stored tab strip width; a missing, unreadable or non-numeric value leaves 200.
  void readTabStripWidth();

  void SizeLayout();
  void PaintLines(QPainter& painter);
  void PaintLine(QPainter& painter, int row);
  void DrawText(QPainter& painter, int x, int top, const QString& text, bool italic);
  void ensureCanvas();
  // The canvas slot of a row of the window.
  int slotOf(int row) const;
  // True when the canvas holds every row of the present layout.
  bool canvasCurrent() const;
  // Shows the view scrolled by one row (dir +1: the image moves down).
  void scrollImage(int dir);
  QRect textArea() const;
  QRect cursorRect(int row) const;
  void updateCursor(int row);
  void VScrollAction(int action);
  void VScrollEnd();
  void HScrollAction(int action);
  void HScrollEnd();
  void giveFocus();
  bool vScrollShown() const;
  // Runs an input handler; an error is shown in an error box instead of leaving the event loop.
  template <typename F>
  void guarded(F&& handler);

  ui::BoxNotices boxes_;       // the model's boxes
  DocumentModel model_;        // the shown document and the header tables
  ViewScrollBar* vScrollBar_;  // right edge, shown when the lines do not fit
  QWidget* bottomStrip_;       // along the bottom: tab strip, splitter, inner panel
  QSplitter* splitter_;        // fills the strip; resizes the tab strip against the panel
  QTabBar* tabStrip_;          // the view tabs
  QWidget* innerPanel_;        // right of the splitter, holds the horizontal bar
  ViewScrollBar* hScrollBar_;  // top of the inner panel, 0..400 columns
  QFont font_;                 // text font, its advance forced to CharWidth
  QFont italicFont_;           // the same for links
  int ascent_ = 0;             // baseline offset within a row
  QImage canvas_;              // the rows' images, one slot per row of the window
  int canvasSlots_ = 0;        // slots of the canvas (VisibleRows + 1 when it was made)
  std::vector<int> slotInk_;   // per slot: x right of which its row is background, -1: unknown
  QColor slotBase_;            // the background the slots were filled with
  bool canvasDirty_ = true;    // every row must be painted before the next refresh
  bool focused_ = false;       // the cursor is drawn only while focused
  int tabStripWidth_ = 200;    // stored width of the tab strip in pixels
  int paintedRows_ = 0;        // PaintLine calls, for tests and benchmarks
};

}  // namespace lex
