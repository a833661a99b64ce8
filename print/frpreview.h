// TfmFRPreview: the print preview of a document. It takes the text lines of the shown
// document (SetText), lays them out as a report (print/report.h) on the paper of the current
// printer, and either shows the pages in frPreview1 or prints them.
//
// frPreview1 (PreviewPageView) paints only the pages in sight, straight from the layout, so a long
// document is on screen as soon as it is laid out.
#pragma once

#include <QAbstractScrollArea>
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "print/report.h"

class QAction;
class QActionGroup;
class QComboBox;
class QFontComboBox;
class QLabel;
class QSpinBox;
class QToolBar;

namespace lex::print {

// The pages of a report one below the other, scaled by the zoom.
class PreviewPageView : public QAbstractScrollArea {
 public:
  enum class ZoomMode { PageFit, PageWidth, Custom };

  explicit PreviewPageView(QWidget* parent);
  // Shows `report` (not owned; may be null) from its first page; the zoom mode stays.
  void SetReport(const Report* report);
  void SetZoomMode(ZoomMode mode);
  ZoomMode Mode() const { return mode_; }
  // A fixed zoom (1 = 100 %: one report unit per screen pixel). REQUIRES: factor > 0.
  void SetZoom(double factor);
  double Zoom() const { return zoom_; }
  int PageCount() const { return report_ ? report_->PageCount() : 0; }
  // 1-based; 0 without a report.
  int CurrentPage() const { return current_; }
  // Scrolls page `page` (clamped to 1..PageCount) to the top.
  void SetCurrentPage(int page);
  std::function<void()> OnPageChanged;  // the current page or the zoom changed

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void relayout();                       // zoom of the fit modes, scroll ranges
  double pageStep() const;               // page height plus the gap, in screen pixels
  void updateCurrentFromScroll();

  const Report* report_ = nullptr;  // not owned
  ZoomMode mode_ = ZoomMode::PageWidth;
  double zoom_ = 1.0;   // effective factor
  int current_ = 0;     // 1-based current page
  bool scrolling_ = false;  // SetCurrentPage moves the bar: the page is already known
};

// dlgSelectFont: fixed-pitch fonts, sizes 4 to 20.
class TdlgSelectFont : public QDialog {
 public:
  explicit TdlgSelectFont(QWidget* parent);
  void SetPrintFont(const PrintFont& font);
  PrintFont SelectedFont() const;

 private:
  QFontComboBox* family_ = nullptr;
  QSpinBox* size_ = nullptr;
};

class TfmFRPreview : public QDialog {
 public:
  explicit TfmFRPreview(QWidget* parent = nullptr);
  ~TfmFRPreview() override;

  // Stores the document text and its longest line (at least 70).
  void SetText(const std::vector<std::string>& lines);
  // Lays the text out on the current printer's paper, then prints it (`pages`: ranges text,
  // empty for all; `copies`) or shows it at 100 %. Print failures reach the caller as
  // PrintError.
  void BuildReport(bool printOnly, const std::string& pages, int copies);
  // The report variable "TEXT"; any other name leaves `value` as it is.
  void frReport1GetValue(const std::string& name, std::string& value) const;

  void tbiZoomPageFitClick();
  void tbiZoom100Click();
  void tbiZoomPageWidthClick();
  void tbiPageFirstClick();
  void tbiPagePrevClick();
  void tbiPageNextClick();
  void tbiPageLastClick();
  void tbiPrintClick();
  void tbiSelectFontClick();
  void tbiCloseClick();
  void cbZoomChange();
  // Enter takes the digits of the box as the zoom in percent.
  void cbZoomKeyPress(int key);
  void UpdateStatus();

  const Report& Layout() const { return report_; }
  PreviewPageView& Preview() const { return *frPreview1; }
  PrintFont printFont;  // dlgSelectFont's choice

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* addButton(const char* name, int image, const char* hint);
  void checkZoom(QAction* which);  // null: none of the three

  Report report_;                  // frReport1: the built layout
  QToolBar* TB3 = nullptr;
  PreviewPageView* frPreview1 = nullptr;
  QComboBox* cbZoom = nullptr;
  QLabel* P2 = nullptr;
  QActionGroup* zoomGroup_ = nullptr;  // radio group 2
  QAction* tbiZoomPageFit = nullptr;
  QAction* tbiZoom100 = nullptr;
  QAction* tbiZoomPageWidth = nullptr;
  QAction* tbiPageFirst = nullptr;
  QAction* tbiPagePrev = nullptr;
  QAction* tbiPageNext = nullptr;
  QAction* tbiPageLast = nullptr;
  QAction* tbiPrint = nullptr;
  QAction* tbiSelectFont = nullptr;
  QAction* tbiClose = nullptr;
};

// The tool-bar pictures of the preview by the main window's image index (17..23 are the
// preview's own, the rest the main window's).
QIcon PreviewIcon(int index);

}  // namespace lex::print
