// The report layout of a document: the numbers of its bands and memos, the rows on each page,
// and page-range texts.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "print/report.h"

namespace {

using lex::print::PageSetup;
using lex::print::PrintFont;
using lex::print::Report;

// Widths as a 96-dpi device takes them, measured here on their own.
double widthOf(const QString& text, const PrintFont& font = {}) {
  QImage image(1, 1, QImage::Format_RGB32);
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  return QFontMetricsF(font.font(), &image).horizontalAdvance(text);
}

std::vector<std::string> linesOf(int count, int length, char fill = 'x') {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line = lex::cp("Строка ") + std::to_string(i + 1) + " ";
    line.resize(std::max<size_t>(line.size(), static_cast<size_t>(length)), fill);
    lines.push_back(line);
  }
  return lines;
}

TEST(ReportLayout, BandsAndMemosStandWhereTheLayoutPutsThem) {
  const PageSetup a4 = PageSetup::A4();
  EXPECT_NEAR(a4.size.width(), 793.7, 0.5);  // 210 x 297 mm, as Qt rounds it to points
  EXPECT_NEAR(a4.size.height(), 1122.5, 0.5);
  EXPECT_EQ(PrintFont::pixelSize(10), 13);
  EXPECT_EQ(PrintFont::pixelSize(4), 5);
  EXPECT_EQ(PrintFont::pixelSize(20), 27);
  const double margin = a4.margins.left();
  const double printable = a4.size.width() - 2 * margin;

  struct Case {
    const char* what;
    int lineLength;       // every line of the document
    int longest;          // the longest line the layout takes
    double textWidth;     // expected DocMemo text width
  };
  const double w = widthOf(QStringLiteral("W"));
  const Case cases[] = {
      {"a 40-character document is laid out as 70", 40, 70, widthOf(QString(70, QLatin1Char('W')))},
      {"exactly 70", 70, 70, 70 * w},
      {"80 characters fit the page", 80, 80, widthOf(QString(80, QLatin1Char('W')))},
      {"a text wider than the page is centred on the printable width", 200, 200, printable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Report report;
    report.SetText(linesOf(3, c.lineLength));
    report.Build(a4, PrintFont{});
    const auto& g = report.Geometry();
    EXPECT_EQ(report.LongestLine(), c.longest);
    EXPECT_NEAR(g.textWidth, c.textWidth, 0.01);
    EXPECT_NEAR(g.left, (a4.size.width() - c.textWidth) / 2, 0.01);
    // DocMemo: at Left, 50 below the top margin, reaching the page's right edge, 18 high.
    EXPECT_NEAR(g.docMemo.left(), g.left, 0.01);
    EXPECT_NEAR(g.docMemo.top(), margin + 50, 0.01);
    EXPECT_NEAR(g.docMemo.width(), g.left + g.textWidth, 0.01);
    EXPECT_DOUBLE_EQ(g.docMemo.height(), 18);
    // FooterMemo: ten Ж wide, its right edge at the text's right edge, in the 40-high footer
    // band above the bottom margin.
    EXPECT_NEAR(g.footerWidth, widthOf(QString(10, QChar(0x0416))), 0.01);
    EXPECT_NEAR(g.footerMemo.right(), g.left + g.textWidth, 0.01);
    EXPECT_DOUBLE_EQ(g.footerMemo.height(), 18);
    EXPECT_NEAR(g.footerBand.top(), a4.size.height() - margin - 40, 0.01);
    EXPECT_DOUBLE_EQ(g.footerBand.height(), 40);
    EXPECT_NEAR(g.footerMemo.top(), g.footerBand.top(), 0.01);
  }
  // The 40-character case in figures: Liberation Mono (Courier New's metric twin) is 7.8 wide
  // at 13 pixels, so 70 W are 546 and the text stands 123.85 from either edge.
  Report report;
  report.SetText(linesOf(1, 40));
  report.Build(a4, PrintFont{});
  if (QFontInfo(PrintFont{}.font()).fixedPitch() && std::abs(w - 7.8) < 0.05) {
    EXPECT_NEAR(report.Geometry().textWidth, 546, 3.5);
    EXPECT_NEAR(report.Geometry().left, 123.85, 1.8);
  }
}

// Every line of the document, in order, over the pages; each page but the last full, no row
// below the footer band; a line too long for the text width wrapped at a blank.
TEST(ReportLayout, PagesHoldEveryRowInOrderAndAsManyAsFit) {
  struct Case {
    const char* what;
    int lines, length, fontSize;
  };
  for (const Case& c : {Case{"one page", 5, 40, 10}, Case{"many pages", 400, 60, 10},
                        Case{"a large font", 120, 60, 20}, Case{"a tiny font", 300, 60, 4},
                        Case{"wrapped lines", 90, 300, 10}}) {
    SCOPED_TRACE(c.what);
    Report report;
    std::vector<std::string> lines = linesOf(c.lines, c.length);
    for (std::string& l : lines)
      for (size_t i = 20; i < l.size(); i += 9) l[i] = ' ';  // words to break at
    report.SetText(lines);
    PrintFont font;
    font.pointSize = c.fontSize;
    report.Build(PageSetup::A4(), font);
    const auto& g = report.Geometry();
    QString all, expected;
    for (const std::string& l : lines) expected += QString::fromStdU16String(lex::cp1251ToUtf16(l)).remove(QLatin1Char(' '));
    int rows = 0;
    for (int p = 0; p < report.PageCount(); ++p) {
      const QStringList pageRows = report.PageRows(p);
      const double top = p == 0 ? g.firstRowTop : g.nextRowTop;
      EXPECT_LE(top + pageRows.size() * g.rowHeight, g.footerBand.top() + 1e-6) << "page " << p + 1;
      if (p + 1 < report.PageCount()) {
        EXPECT_GT(top + (pageRows.size() + 1) * g.rowHeight, g.footerBand.top()) << "page " << p + 1;
      }
      for (const QString& row : pageRows) {
        EXPECT_LE(widthOf(row, font), g.textWidth + 0.01) << row.toStdString();
        all += QString(row).remove(QLatin1Char(' '));
      }
      rows += static_cast<int>(pageRows.size());
    }
    EXPECT_EQ(all, expected);
    EXPECT_EQ(rows, report.RowCount());
    if (widthOf(QString(c.length, QLatin1Char('W')), font) <= g.textWidth + 0.01) {
      EXPECT_EQ(report.RowCount(), c.lines);
    } else {
      EXPECT_GT(report.RowCount(), c.lines);
    }
  }
  // The report variable and an empty document, which still has its one page.
  Report report;
  report.SetText({"a", "", "b"});
  EXPECT_EQ(report.Text(), "a\n\nb\n");
  report.SetText({});
  report.Build(PageSetup::A4(), PrintFont{});
  EXPECT_EQ(report.PageCount(), 1);
  EXPECT_EQ(report.Text(), "");
}

// A painted page carries ink inside the text's columns and nothing outside the text and the
// footer.
TEST(ReportLayout, PaintedPageStaysInsideItsMemos) {
  Report report;
  report.SetText(linesOf(200, 60, 'W'));
  report.Build(PageSetup::A4(), PrintFont{});
  ASSERT_GE(report.PageCount(), 2);
  const auto& g = report.Geometry();
  QImage image(static_cast<int>(g.pageWidth) + 1, static_cast<int>(g.pageHeight) + 1, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  report.PaintPage(painter, 1);
  painter.end();
  int inside = 0, outside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == qRgb(255, 255, 255)) continue;
      const bool text = x >= g.left - 2 && x <= g.left + g.textWidth + 2 && y >= g.nextRowTop - 2;
      (text ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 1000);
  EXPECT_EQ(outside, 0);
}

TEST(ReportLayout, PageRangesText) {
  using lex::print::ParsePageRanges;
  EXPECT_EQ(ParsePageRanges("", 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ParsePageRanges("2", 3), (std::vector<int>{2}));
  EXPECT_EQ(ParsePageRanges("1-2, 3", 5), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ParsePageRanges("4-9,1,1", 5), (std::vector<int>{1, 4, 5}));  // beyond the last page: left out
  for (const char* bad : {"a", "1-", "-2", "3-1", "0", "1,,2", "1-2-3"})
    EXPECT_THROW(ParsePageRanges(bad, 5), lex::print::PrintError) << bad;
}

}  // namespace
