/*
 * Lays the document's lines out as rows and pages in report units and paints them. SetText turns
 * each Windows-1251 line into printable text, records the longest line and drops any earlier
 * layout. Build must then run: it measures the font on a 96-dpi image, wraps each line into Row
 * spans and cuts the rows into pages at pageFirstRow_. PaintPage, PageRows, Print and WritePdf
 * only read that layout. ParsePageRanges turns range text into sorted page numbers.
 */
#include "print/report.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/cp1251.h"

namespace lex::print {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kPointsPerInch = 72.0;

// 10 mm gives 10 / 25.4 * 96 ≈ 37.8 units, the default margin.
double mmToUnits(double mm) { return mm / kMmPerInch * kUnitsPerInch; }

// Widths are taken as a 96-dpi screen would take them, whatever screen this runs on.
const QPaintDevice* measuringDevice() {
  static QImage image = [] {
    QImage i(1, 1, QImage::Format_RGB32);
    // 96 / 0.0254 ≈ 3779.5, so 3780 dots per metre; metrics on this image give widths in report
    // units whatever the screen.
    const int dotsPerMeter = static_cast<int>(std::lround(kUnitsPerInch / 0.0254));
    i.setDotsPerMeterX(dotsPerMeter);
    i.setDotsPerMeterY(dotsPerMeter);
    return i;
  }();
  return &image;
}

// A line as it is printed: tabs to the next multiple of eight, other control bytes as spaces.
QString printable(const std::string& cp1251) {
  const std::u16string wide = cp1251ToUtf16(cp1251);
  QString out;
  out.reserve(static_cast<qsizetype>(wide.size()));
  for (const char16_t c : wide) {
    if (c == u'\t') {
      // The do-while always adds at least one space, so a tab at column 8 moves to 16, and one at
      // column 3 pads to 8.
      do out += QLatin1Char(' ');
      while (out.size() % 8 != 0);
    } else {
      // Any code unit below 0x20 becomes a space, so each character still takes one column.
      out += c < 0x20 ? QChar(u' ') : QChar(c);
    }
  }
  return out;
}

}  // namespace

int PrintFont::pixelSize(int pointSize) {
  // 10 pt gives 10 * 96 / 72 = 13.33, rounded to 13; 4 pt gives 5 and 20 pt gives 27.
  return static_cast<int>(std::lround(pointSize * kUnitsPerInch / kPointsPerInch));
}

QFont PrintFont::font() const {
  QFont f(family);
  f.setPixelSize(pixelSize(pointSize));
  f.setStyleHint(QFont::TypeWriter);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(false);
  return f;
}

PageSetup PageSetup::A4() { return FromPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, {})); }

PageSetup PageSetup::FromPageLayout(const QPageLayout& layout) {
  PageSetup setup;
  const QSizeF points = layout.fullRect(QPageLayout::Point).size();
  // A4's 595.3 x 841.9 points become about 793.7 x 1122.5 units; the layout's own margins are
  // ignored.
  setup.size = points * (kUnitsPerInch / kPointsPerInch);
  const double margin = mmToUnits(kDefaultMarginMm);
  setup.margins = QMarginsF(margin, margin, margin, margin);
  return setup;
}

void Report::SetText(const std::vector<std::string>& lines) {
  text_.clear();
  lines_.clear();
  // Reset to 70, so a document of short lines is still laid out 70 characters wide.
  longest_ = kMinLongestLine;
  size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 1;
  text_.reserve(bytes);
  lines_.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& line : lines) {
    longest_ = std::max(longest_, static_cast<int>(line.size()));
    text_ += line;
    text_ += '\n';
    lines_.append(printable(line));
  }
  // PageCount is 0 until the next Build, so painting and printing do nothing in between.
  rows_.clear();
  pageFirstRow_.clear();
}

void Report::Build(const PageSetup& page, const PrintFont& font) {
  page_ = page;
  font_ = font;
  const QFont f = font.font();
  const QFontMetricsF metrics(f, measuringDevice());

  LayoutGeometry g;
  g.pageWidth = page.size.width();
  g.pageHeight = page.size.height();
  g.longestLine = longest_;
  // On A4: 793.7 - 2 * 37.8 = 718.1.
  const double limit = g.pageWidth - 2 * page.margins.left();
  // If a W were 8 units wide, 70 characters would give 560, under the 718.1 limit, and Left would
  // be (793.7 - 560) / 2 ≈ 116.9.
  g.textWidth = std::min(metrics.horizontalAdvance(QString(longest_, QLatin1Char('W'))), limit);
  g.left = (g.pageWidth - g.textWidth) / 2;
  g.docMemo = QRectF(g.left, page.margins.top() + kFirstRowOffset, g.left + g.textWidth, kMemoHeight);
  g.footerWidth = metrics.horizontalAdvance(QString(10, QChar(0x0416)));  // Ж
  // The band's bottom edge sits on the bottom margin.
  g.footerBand = QRectF(0, g.pageHeight - page.margins.bottom() - kBandHeight, g.pageWidth, kBandHeight);
  // Ends exactly at the text's right edge.
  g.footerMemo = QRectF(g.left + g.textWidth - g.footerWidth, g.footerBand.top(), g.footerWidth, kMemoHeight);
  g.rowHeight = metrics.lineSpacing();
  g.firstRowTop = g.docMemo.top();
  // Later pages start at the top margin, without the 50-unit offset.
  g.nextRowTop = page.margins.top();
  geo_ = g;

  // A font whose letters, digits, blank and the usual Russian punctuation all have one width
  // is laid out by counting characters; anything else is measured.
  const double charWidth = metrics.horizontalAdvance(QLatin1Char('W'));
  bool fixedPitch = true;
  // The loop also visits the literal's terminating zero, which the `c &&` test skips.
  for (const char16_t c : u"i 1.\u0416\u0436\u2116\u00AB\u2014") {
    if (c && std::abs(metrics.horizontalAdvance(QChar(c)) - charWidth) > 0.01) fixedPitch = false;
  }

  rows_.clear();
  rows_.reserve(static_cast<size_t>(lines_.size()));
  // Rows are appended line by line, so rows_ stays in document order.
  for (qsizetype i = 0; i < lines_.size(); ++i) wrapLine(static_cast<int32_t>(i), charWidth, fixedPitch, f);

  pageFirstRow_.clear();
  const double foot = g.footerBand.top();
  const auto rowsBetween = [&](double top) {
    // Example on A4: foot = 1122.5 - 37.8 - 40 = 1044.7, so from the first top of 87.8 and a row
    // height of 15, 956.9 / 15 = 63.79 gives 63 rows. The 1e-9 keeps a quotient that should be
    // whole from rounding down one row too far. Every page gets at least one row, so paging always
    // moves on.
    return std::max<int32_t>(1, static_cast<int32_t>(std::floor((foot - top) / g.rowHeight + 1e-9)));
  };
  const int32_t firstRows = rowsBetween(g.firstRowTop);
  const int32_t nextRows = rowsBetween(g.nextRowTop);
  int32_t row = 0;
  const auto total = static_cast<int32_t>(rows_.size());
  // The do-while gives an empty document one page, with only its footer.
  do {
    pageFirstRow_.push_back(row);
    row += pageFirstRow_.size() == 1 ? firstRows : nextRows;
  } while (row < total);
}

void Report::wrapLine(int32_t index, double charWidth, bool fixedPitch, const QFont& font) {
  const QString& line = lines_[index];
  const auto length = static_cast<int32_t>(line.size());
  // The tolerance keeps the longest line of a fixed-pitch font, which defines textWidth, from
  // wrapping through rounding.
  const double width = geo_.textWidth + 0.01;
  if (fixedPitch ? length * charWidth <= width
                 : QFontMetricsF(font, measuringDevice()).horizontalAdvance(line) <= width) {
    rows_.push_back({index, 0, length});
    return;
  }
  // Characters that fit from each start: counted for a fixed pitch, summed otherwise.
  const QFontMetricsF metrics(font, measuringDevice());
  const auto fitting = [&](int32_t start) {
    // The same count holds from every start. Every row takes at least one character, so the loop
    // moves on even when a single character is wider than the row.
    if (fixedPitch) return std::max<int32_t>(1, static_cast<int32_t>(std::floor(width / charWidth)));
    double used = 0;
    int32_t n = 0;
    while (start + n < length) {
      used += metrics.horizontalAdvance(line[start + n]);
      if (used > width) break;
      ++n;
    }
    return std::max<int32_t>(1, n);
  };
  int32_t start = 0;
  while (start < length) {
    const int32_t fit = fitting(start);
    if (length - start <= fit) {
      rows_.push_back({index, start, length - start});
      break;
    }
    // Break after the last blank that fits; a word longer than the row is cut.
    int32_t cut = fit;
    // The backward search starts at start + fit, so a blank just after the fitting characters
    // counts too. A blank at start is ignored, which keeps cut above 0. Example: fit 10 on "aaaa
    // bbbbbbbbbb" finds the blank at 4, so the row is "aaaa" and the next starts at 5.
    const qsizetype blank = line.lastIndexOf(QLatin1Char(' '), start + fit);
    if (blank > start) cut = static_cast<int32_t>(blank) - start;
    rows_.push_back({index, start, cut});
    start += cut;
    // Only one blank is dropped; any further blanks begin the next row.
    if (start < length && line[start] == QLatin1Char(' ')) ++start;
  }
}

QStringList Report::PageRows(int page) const {
  QStringList out;
  if (page < 0 || page >= PageCount()) return out;
  const int32_t end = page + 1 < PageCount() ? pageFirstRow_[page + 1] : static_cast<int32_t>(rows_.size());
  for (int32_t r = pageFirstRow_[page]; r < end; ++r) out.append(lines_[rows_[r].line].mid(rows_[r].start, rows_[r].length));
  return out;
}

void Report::PaintPage(QPainter& painter, int page) const {
  if (page < 0 || page >= PageCount()) return;
  const QFont f = font_.font();
  painter.save();
  painter.setFont(f);
  painter.setPen(Qt::black);
  const QFontMetricsF metrics(f, measuringDevice());
  const double ascent = metrics.ascent();
  double top = page == 0 ? geo_.firstRowTop : geo_.nextRowTop;
  const int32_t end = page + 1 < PageCount() ? pageFirstRow_[page + 1] : static_cast<int32_t>(rows_.size());
  for (int32_t r = pageFirstRow_[page]; r < end; ++r, top += geo_.rowHeight) {
    const Row& row = rows_[r];
    // An empty row draws nothing, but the loop still moves top down one row.
    if (row.length == 0) continue;
    painter.drawText(QPointF(geo_.left, top + ascent), lines_[row.line].mid(row.start, row.length));
  }
  painter.drawText(QPointF(geo_.footerMemo.left(), geo_.footerMemo.top() + ascent),
                   QStringLiteral("Стр. %1").arg(page + 1));
  painter.restore();
}

void Report::Print(QPagedPaintDevice& device, const std::vector<int>& pages, int copies) const {
  std::vector<int> chosen = pages;
  if (chosen.empty())
    for (int p = 1; p <= PageCount(); ++p) chosen.push_back(p);
  QPainter painter;
  if (!painter.begin(&device)) throw PrintError("the printer cannot be painted on");
  // A 600-dpi device gives a scale of 6.25.
  const double scale = device.logicalDpiX() / kUnitsPerInch;
  bool first = true;
  // Copies below 1 print once. Each copy repeats every chosen page in order, and numbers outside
  // the report are skipped without an error.
  for (int copy = 0; copy < std::max(1, copies); ++copy) {
    for (const int p : chosen) {
      if (p < 1 || p > PageCount()) continue;
      // painter.begin already opened the first page, so newPage is called only before the later
      // pages.
      if (!first && !device.newPage()) throw PrintError("the printer cannot start a new page");
      first = false;
      painter.save();
      painter.scale(scale, device.logicalDpiY() / kUnitsPerInch);
      PaintPage(painter, p - 1);
      painter.restore();
    }
  }
  if (!painter.end()) throw PrintError("the printer did not take the pages");
}

void Report::WritePdf(const std::filesystem::path& file, const QString& title) const {
  const QString name = QString::fromStdString(file.string());
  // QSaveFile writes to a temporary file, and the target is replaced only by commit.
  QSaveFile out(name);
  if (!out.open(QIODevice::WriteOnly)) throw PrintError("cannot write " + file.string() + ": " + out.errorString().toStdString());
  {
    QPdfWriter writer(&out);
    writer.setCreator(QStringLiteral("Лексория"));
    writer.setTitle(title);
    // FuzzyMatch lets a size close to a standard paper take that paper's name, for example A4.
    const QSizeF points = page_.size * (kPointsPerInch / kUnitsPerInch);
    writer.setPageLayout(QPageLayout(QPageSize(points, QPageSize::Point, QString(), QPageSize::FuzzyMatch),
                                     QPageLayout::Portrait, QMarginsF()));
    Print(writer, {}, 1);
  }
  if (!out.commit()) throw PrintError("cannot write " + file.string() + ": " + out.errorString().toStdString());
}

std::vector<int> ParsePageRanges(const std::string& text, int pageCount) {
  std::set<int> pages;
  std::string compact;
  for (const char c : text)
    if (c != ' ') compact += c;
  // Text that is empty once spaces are removed selects every page.
  if (compact.empty()) {
    std::vector<int> all;
    for (int p = 1; p <= pageCount; ++p) all.push_back(p);
    return all;
  }
  const auto number = [&](const std::string& part) {
    // At most 9 digits keeps stoi within int range. An empty part, as in "1,,2" or "-3", throws.
    if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      throw PrintError("not a page range: " + text);
    return std::stoi(part);
  };
  size_t start = 0;
  // The `<=` lets a trailing comma yield an empty part, so "1," throws.
  while (start <= compact.size()) {
    const size_t comma = compact.find(',', start);
    const std::string part = compact.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t dash = part.find('-');
    const int from = number(dash == std::string::npos ? part : part.substr(0, dash));
    const int to = dash == std::string::npos ? from : number(part.substr(dash + 1));
    if (from < 1 || to < from) throw PrintError("not a page range: " + text);
    // Pages above pageCount are dropped without an error: "5-9" with 6 pages gives 5 and 6.
    for (int p = from; p <= std::min(to, pageCount); ++p) pages.insert(p);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The set sorts and removes repeats: "3,1-2,2" gives 1, 2, 3.
  return {pages.begin(), pages.end()};
}

}  // namespace lex::print
