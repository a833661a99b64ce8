// The printed form of a document: its text lines laid out as a report of monospaced pages, the
// same for the preview, the printer and the PDF file.
//
// Report units are pixels at 96 per inch, the unit the report layout has always been given in
// (a 10-point print font is 13 pixels high; an A4 page is about 794 x 1123). A page is:
//
//   +------------------------------------------------------------+
//   |  top margin                                                |
//   |  50 units of space (first page only)                       |
//   |  DocMemo: Left .. Left + text width, one row per line,     |
//   |           longer lines wrapped at the text width           |
//   |  ...                                                       |
//   |  FooterData1 (40 high):            "Стр. N" ends at the    |
//   |                                    text's right edge       |
//   |  bottom margin                                             |
//   +------------------------------------------------------------+
//
// Text width is the width of "W" repeated as many times as the longest line has characters
// (at least 70), but no more than the page less twice the left margin; the text is centred on
// the page by Left = (page width - text width) / 2. The text continues on the next page at its
// top margin, as a stretched memo that is split over pages does.
//
// Cost: Build measures every line once (for a fixed-pitch font only its length counts) and
// keeps three integers per printed row; painting a page touches only that page's rows, so the
// first page of a long document can be shown as soon as Build returns.
#pragma once

#include <QFont>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

class QPainter;
class QPagedPaintDevice;
class QPageLayout;

namespace lex::print {

class PrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr double kUnitsPerInch = 96.0;
constexpr int kMinLongestLine = 70;      // shorter documents are laid out as this wide
constexpr double kBandHeight = 40;       // MasterData1 and FooterData1
constexpr double kMemoHeight = 18;       // DocMemo's first row, FooterMemo
constexpr double kFirstRowOffset = 50;   // DocMemo below the top margin
constexpr double kDefaultMarginMm = 10;  // the report page's margins on every side

// The print font: a family and a size in points (4 to 20).
struct PrintFont {
  QString family = QStringLiteral("Courier New");
  int pointSize = 10;

  // The font at its pixel height in report units (10 pt -> 13 px), unhinted so that its
  // widths scale to any printer resolution.
  QFont font() const;
  static int pixelSize(int pointSize);
};

// Paper and margins in report units.
struct PageSetup {
  QSizeF size{793.7, 1122.5};  // A4 portrait (210 x 297 mm)
  QMarginsF margins{37.8, 37.8, 37.8, 37.8};

  static PageSetup A4();
  // The paper and orientation of a printer's page layout, with the report's own margins.
  static PageSetup FromPageLayout(const QPageLayout& layout);
};

// Where the bands and memos of one layout stand (report units).
struct LayoutGeometry {
  double pageWidth = 0, pageHeight = 0;
  int longestLine = kMinLongestLine;  // characters, at least 70
  double textWidth = 0;               // DocMemo's text width
  double left = 0;                    // Left: DocMemo's left edge
  QRectF docMemo;                     // left, top margin + 50, width Left + text width, height 18
  double footerWidth = 0;             // "Ж" x 10 in the print font
  QRectF footerMemo;                  // right edge at Left + text width, height 18
  QRectF footerBand;                  // FooterData1 at the page's foot, above the bottom margin
  double rowHeight = 0;               // one printed row of DocMemo
  double firstRowTop = 0;             // page 1
  double nextRowTop = 0;              // pages 2...
};

class Report {
 public:
  // SetText: the document's lines (Windows-1251); the longest line becomes at least 70.
  void SetText(const std::vector<std::string>& lines);
  // The report variable "TEXT": every line followed by a line feed.
  const std::string& Text() const { return text_; }
  int LongestLine() const { return longest_; }
  int LineCount() const { return static_cast<int>(lines_.size()); }

  // Lays the text out on pages of `page` in `font`. REQUIRES: a QGuiApplication exists.
  void Build(const PageSetup& page, const PrintFont& font);

  const LayoutGeometry& Geometry() const { return geo_; }
  const PageSetup& Page() const { return page_; }
  const PrintFont& Font() const { return font_; }
  int PageCount() const { return static_cast<int>(pageFirstRow_.size()); }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // The text of one page's rows, in order (for tests and the command line).
  QStringList PageRows(int page) const;

  // Paints page `page` (0-based) with the painter's origin at the paper's top left corner and
  // one unit per report pixel; the painter's transformation does any scaling.
  void PaintPage(QPainter& painter, int page) const;

  // Prints the given pages (1-based numbers; empty means all) `copies` times on a device whose
  // painter starts at the paper's corner; copies the device cannot make itself are printed
  // one after another. Throws PrintError when the device cannot be painted on.
  void Print(QPagedPaintDevice& device, const std::vector<int>& pages, int copies) const;
  // Writes every page to a PDF file of the layout's paper size, replacing `file` only once the
  // whole file is written. Throws PrintError naming the file.
  void WritePdf(const std::filesystem::path& file, const QString& title = {}) const;

 private:
  struct Row {
    int32_t line;    // index into lines_
    int32_t start;   // first character of the row
    int32_t length;  // characters
  };
  void wrapLine(int32_t index, double charWidth, bool fixedPitch, const QFont& font);

  QStringList lines_;                 // the document's lines
  std::string text_;                  // "TEXT"
  int longest_ = kMinLongestLine;     // longest line in characters, at least 70
  PageSetup page_;                    // paper of the last Build
  PrintFont font_;                    // font of the last Build
  LayoutGeometry geo_;                // where everything stands
  std::vector<Row> rows_;             // printed rows in order
  std::vector<int32_t> pageFirstRow_; // first row of each page
};

// Page numbers of a ranges text such as "1-3,5" (spaces allowed), each at most `pageCount`,
// in order and without repeats; an empty text gives every page. Throws PrintError on a text
// that is not a list of ranges.
std::vector<int> ParsePageRanges(const std::string& text, int pageCount);

}  // namespace lex::print
