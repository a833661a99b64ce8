// The print preview window offscreen: its tool bar, the zoom box, the page buttons and the
// status, the font dialog, and printing chosen pages to a PDF file read back by poppler.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPageRanges>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

#include "platform/cp1251.h"
#include "print/frpreview.h"
#include "print/printers.h"
#include "support/testutil.h"
#include "viewerwidget/widgettest.h"

namespace {

using lex::print::PreviewPageView;
using lex::print::TfmFRPreview;

// Builds 1-based rows, for example count 3 gives "Строка номер 1" to "Строка номер 3". Each prefix
// goes through lex::cp, matching the document lines a real report receives.
std::vector<std::string> numberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(lex::cp("Строка номер ") + std::to_string(i));
  return lines;
}

class PreviewTest : public ::testing::Test {
 protected:
  void open(int lines) {
    // Each call replaces and destroys the previous form, so a test may call open twice and start
    // afresh.
    form = std::make_unique<TfmFRPreview>();
    form->SetText(numberedLines(lines));
    // false, an empty range and one copy give the shown preview.
    // PrintOnlyMakesTheCopiesTheFileCannot passes true with a range text and a copy count instead.
    form->BuildReport(false, {}, 1);
    form->show();
    // Lets events posted by show() run before the test reads sizes and state.
    QApplication::processEvents();
  }
  // findChild returns null when no child has that name; the helpers below dereference the result
  // without checking.
  QAction* action(const char* name) const { return form->findChild<QAction*>(QString::fromLatin1(name)); }
  QComboBox* zoomBox() const { return form->findChild<QComboBox*>(QStringLiteral("cbZoom")); }
  QString status() const { return form->findChild<QLabel*>(QStringLiteral("P2"))->text(); }
  std::vector<bool> pageButtons() const {
    // Order: first, previous, next, last.
    return {action("tbiPageFirst")->isEnabled(), action("tbiPagePrev")->isEnabled(),
            action("tbiPageNext")->isEnabled(), action("tbiPageLast")->isEnabled()};
  }
  std::vector<bool> zoomChecks() const {
    // Order: page fit, 100 %, page width.
    return {action("tbiZoomPageFit")->isChecked(), action("tbiZoom100")->isChecked(),
            action("tbiZoomPageWidth")->isChecked()};
  }
  // A person clicks into the box, selects its text, types and presses Enter: every key goes to
  // whichever widget has the focus, as the window system hands it on.
  void typeZoom(const QString& text) {
    form->activateWindow();
    // Focus must land on the box, because press() sends each event to whatever
    // QApplication::focusWidget returns at that moment.
    zoomBox()->setFocus(Qt::MouseFocusReason);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Ctrl+A selects the box's current text, so the typed characters replace it instead of adding
    // to it.
    press(Qt::Key_A, Qt::ControlModifier);
    // The key code is the upper-case character and the text is the character as typed. For
    // example, "x1y2z5" sends X, 1, Y, 2, Z and 5.
    for (const QChar c : text) press(c.toUpper().unicode(), Qt::NoModifier, QString(c));
    press(Qt::Key_Return);
  }
  static void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    // sendEvent delivers synchronously, so the widget has handled each key before the next is
    // sent.
    QApplication::sendEvent(QApplication::focusWidget(), &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(QApplication::focusWidget(), &up);
  }

  std::unique_ptr<TfmFRPreview> form;
};

TEST_F(PreviewTest, WindowCarriesItsToolBarAsLaidDown) {
  open(3);
  EXPECT_EQ(form->size(), QSize(870, 640));
  EXPECT_EQ(form->minimumSize(), QSize(563, 392));
  auto* bar = form->findChild<QToolBar*>(QStringLiteral("TB3"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->windowTitle(), QStringLiteral("Предварительный просмотр"));
  QStringList layout;
  // Separators appear as "|", so the joined string records the grouping as well as the order.
  for (QAction* a : bar->actions()) layout << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
  EXPECT_EQ(layout.join(QLatin1Char(' ')),
            QStringLiteral("tbiZoomPageFit tbiZoom100 tbiZoomPageWidth | tbiPageFirst tbiPagePrev tbiPageNext "
                           "tbiPageLast | tbiPrint tbiSelectFont | cbZoom | tbiClose | P2"));
  const std::vector<std::pair<const char*, const char*>> hints = {
      {"tbiZoomPageFit", "Автомасштабирование"},
      {"tbiZoom100", "Масштаб 100%"},
      {"tbiZoomPageWidth", "Масштабирование по ширине страницы"},
      {"tbiPageFirst", "Первая страница"},
      {"tbiPagePrev", "Предыдущая страница"},
      {"tbiPageNext", "Следующая страница"},
      {"tbiPageLast", "Последняя страница"},
      {"tbiPrint", "Печать"},
      {"tbiSelectFont", "Размер шрифта для печати"},
      {"tbiClose", "Закрыть окно предварительного просмотра"}};
  for (const auto& [name, hint] : hints) {
    ASSERT_NE(action(name), nullptr) << name;
    EXPECT_EQ(action(name)->toolTip(), QString::fromUtf8(hint)) << name;
    // Every action except tbiClose must carry an icon; tbiClose is checked by its text instead.
    if (std::string(name) != "tbiClose") {
      EXPECT_FALSE(action(name)->icon().isNull()) << name;
    }
  }
  EXPECT_EQ(action("tbiClose")->text(), QStringLiteral("Закр&ыть"));
  QComboBox* box = zoomBox();
  EXPECT_EQ(box->width(), 60);
  EXPECT_EQ(box->toolTip(), QStringLiteral("Масштаб [%]"));
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  EXPECT_EQ(items.join(QLatin1Char(' ')), QStringLiteral("200% 150% 100% 75% 50% 25% 10%"));
  // Built and shown: 100 %, none of the three zoom buttons pressed but 100 %.
  EXPECT_EQ(box->currentText(), QStringLiteral("100%"));
  EXPECT_EQ(zoomChecks(), (std::vector<bool>{false, true, false}));
  // Close ends the window with OK.
  action("tbiClose")->trigger();
  // Close accepts the dialog, so a caller running it with exec() sees Accepted.
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(PreviewTest, ZoomBoxTakesTheDigitsOnEnter) {
  open(3);
  typeZoom(QStringLiteral("75%"));
  // 75% is in the list, yet typing it unchecks all three zoom buttons, 100 % included.
  EXPECT_DOUBLE_EQ(form->Preview().Zoom(), 0.75);
  EXPECT_EQ(zoomChecks(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(zoomBox()->currentText(), QStringLiteral("75%"));
  // Numbers the list does not hold, and digits anywhere in the text, in order.
  struct Case {
    const char* typed;
    double zoom;
    const char* shown;
  };
  // Only the digits count, in order: "x1y2z5" gives 125, which is 1.25. From these cases, 7 and
  // 1000 are accepted, while 0 and 1001 are refused and the previous 7% is shown again.
  for (const Case& c : {Case{"60", 0.6, "60%"}, Case{"x50y", 0.5, "50%"}, Case{"x1y2z5", 1.25, "125%"},
                        Case{"1000", 10.0, "1000%"}, Case{"7%", 0.07, "7%"},
                        // No digits, or no zoom a page can be shown at: the zoom stays and the
                        // box shows it again.
                        Case{"abc", 0.07, "7%"}, Case{"%", 0.07, "7%"}, Case{"0%", 0.07, "7%"},
                        Case{"1001", 0.07, "7%"}, Case{"125", 1.25, "125%"}}) {
    typeZoom(QString::fromUtf8(c.typed));
    EXPECT_DOUBLE_EQ(form->Preview().Zoom(), c.zoom) << c.typed;
    EXPECT_EQ(zoomBox()->currentText(), QString::fromUtf8(c.shown)) << c.typed;
  }
  // Enter in the box is the box's: the window stays open.
  EXPECT_TRUE(form->isVisible());
  // Choosing an item of the list counts as Enter.
  zoomBox()->setCurrentIndex(0);
  // setCurrentIndex alone does not emit activated, which Qt sends only for user interaction, so
  // the test emits it by hand. Item 0 is 200%, giving 2.0.
  emit zoomBox()->activated(0);
  EXPECT_DOUBLE_EQ(form->Preview().Zoom(), 2.0);
  // The three buttons check themselves and set their modes.
  action("tbiZoomPageFit")->trigger();
  EXPECT_EQ(zoomChecks(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(form->Preview().Mode(), PreviewPageView::ZoomMode::PageFit);
  // In page-fit mode, the page scaled by the zoom must fit the viewport in both directions.
  const QSize view = form->Preview().viewport()->size();
  const QSizeF page = form->Layout().Page().size * form->Preview().Zoom();
  EXPECT_LE(page.width(), view.width());
  EXPECT_LE(page.height(), view.height());
  action("tbiZoomPageWidth")->trigger();
  EXPECT_EQ(zoomChecks(), (std::vector<bool>{false, false, true}));
  // In page-width mode, the scaled page width is the viewport width less 20, within one unit.
  EXPECT_NEAR(form->Preview().Zoom() * form->Layout().Page().size.width(), view.width() - 20, 1);
  // The box then shows the new zoom rounded to a whole percent.
  EXPECT_EQ(zoomBox()->currentText(), QStringLiteral("%1%").arg(std::lround(form->Preview().Zoom() * 100)));
}

TEST_F(PreviewTest, PageButtonsFollowThePage) {
  open(3);
  // A single page leaves all four page buttons disabled.
  EXPECT_EQ(status(), QStringLiteral("Страница 1 из 1."));
  EXPECT_EQ(pageButtons(), (std::vector<bool>{false, false, false, false}));
  auto* p2 = form->findChild<QLabel*>(QStringLiteral("P2"));
  // The status label is exactly as wide as its text plus 24.
  EXPECT_EQ(p2->width(), p2->fontMetrics().horizontalAdvance(p2->text()) + 24);

  open(300);
  const int pages = form->Layout().PageCount();
  ASSERT_GE(pages, 4);
  const QString of = QStringLiteral(" из %1.").arg(pages);
  EXPECT_EQ(status(), QStringLiteral("Страница 1") + of);
  EXPECT_EQ(pageButtons(), (std::vector<bool>{false, false, true, true}));
  action("tbiPageNext")->trigger();
  EXPECT_EQ(status(), QStringLiteral("Страница 2") + of);
  EXPECT_EQ(pageButtons(), (std::vector<bool>{true, true, true, true}));
  action("tbiPageLast")->trigger();
  EXPECT_EQ(status(), QStringLiteral("Страница %1").arg(pages) + of);
  EXPECT_EQ(pageButtons(), (std::vector<bool>{true, true, false, false}));
  action("tbiPagePrev")->trigger();
  // CurrentPage is 1-based: Prev from the last page gives pages - 1.
  EXPECT_EQ(form->Preview().CurrentPage(), pages - 1);
  action("tbiPageFirst")->trigger();
  EXPECT_EQ(form->Preview().CurrentPage(), 1);
  // Scrolling moves the current page too.
  form->Preview().verticalScrollBar()->setValue(form->Preview().verticalScrollBar()->maximum());
  EXPECT_EQ(status(), QStringLiteral("Страница %1").arg(pages) + of);
}

TEST_F(PreviewTest, AnotherFontRebuildsThePagesAtOneHundredPercent) {
  open(300);
  // Zooms to 50 % first, so the reset to 100 % after the font change can be seen.
  typeZoom(QStringLiteral("50"));
  const int before = form->Layout().PageCount();
  lex::ui::setModalInterceptor([](QDialog& dialog) {
    EXPECT_EQ(dialog.objectName(), QStringLiteral("dlgSelectFont"));
    auto* size = dialog.findChild<QSpinBox*>(QStringLiteral("seFontSize"));
    EXPECT_EQ(size->value(), 10);
    EXPECT_EQ(size->minimum(), 4);
    EXPECT_EQ(size->maximum(), 20);
    // The dialog starts at 10 pt with a range of 4 to 20 and lists monospaced fonts.
    EXPECT_TRUE(dialog.findChild<QFontComboBox*>()->fontFilters() & QFontComboBox::MonospacedFonts);
    size->setValue(20);
    return static_cast<int>(QDialog::Accepted);
  });
  action("tbiSelectFont")->trigger();
  lex::ui::setModalInterceptor(nullptr);
  EXPECT_EQ(form->printFont.pointSize, 20);
  // A 20-point font fits fewer rows on a page, so the rebuilt report has more pages.
  EXPECT_GT(form->Layout().PageCount(), before);
  EXPECT_DOUBLE_EQ(form->Preview().Zoom(), 1.0);
  EXPECT_EQ(zoomChecks(), (std::vector<bool>{false, true, false}));
  // Cancel changes nothing.
  lex::ui::setModalInterceptor([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
  action("tbiSelectFont")->trigger();
  lex::ui::setModalInterceptor(nullptr);
  EXPECT_EQ(form->printFont.pointSize, 20);
}

// The paper and orientation come from the current printer at every build.
TEST_F(PreviewTest, PagesTakeTheCurrentPrintersPaper) {
  QPrinter& printer = lex::print::CurrentPrinter();
  // CurrentPrinter is shared by every test, so its layout is saved here and restored below. A
  // failed EXPECT does not stop the loop, so the restore is still reached.
  const QPageLayout saved = printer.pageLayout();
  struct Case {
    QPageSize::PageSizeId size;
    QPageLayout::Orientation orientation;
    double width, height;  // report units
  };
  for (const Case& c : {Case{QPageSize::A4, QPageLayout::Portrait, 793.3, 1122.7},
                        Case{QPageSize::A4, QPageLayout::Landscape, 1122.7, 793.3},
                        Case{QPageSize::A5, QPageLayout::Portrait, 560.0, 793.3}}) {
    printer.setPageSize(QPageSize(c.size));
    printer.setPageOrientation(c.orientation);
    // open() builds afresh after each change, which is how the new paper is picked up.
    open(120);
    EXPECT_NEAR(form->Layout().Page().size.width(), c.width, 0.5);
    EXPECT_NEAR(form->Layout().Page().size.height(), c.height, 0.5);
    // The footer band ends at the bottom margin, within 0.01 units.
    EXPECT_NEAR(form->Layout().Geometry().footerBand.bottom(),
                form->Layout().Page().size.height() - form->Layout().Page().margins.bottom(), 0.01);
  }
  printer.setPageLayout(saved);
}

// Pages 2-3 of the preview printed through its print dialog to a PDF file, as a machine
// without a printer does, and read back by poppler.
TEST_F(PreviewTest, PrintsTheChosenPagesToPdf) {
  open(300);
  lextest::TempDir dir;
  const std::string pdf = (dir.path() / "out.pdf").string();
  lex::ui::setModalInterceptor([&](QDialog& dialog) {
    EXPECT_EQ(dialog.objectName(), QStringLiteral("frPrintDialog"));
    // When the dialog opens, the shared printer must already produce PDF, as on a machine with no
    // printer.
    auto* printer = lex::print::CurrentPrinter().outputFormat() == QPrinter::PdfFormat ? &lex::print::CurrentPrinter() : nullptr;
    EXPECT_NE(printer, nullptr);
    lex::print::CurrentPrinter().setOutputFileName(QString::fromStdString(pdf));
    lex::print::CurrentPrinter().setPrintRange(QPrinter::PageRange);
    lex::print::CurrentPrinter().setPageRanges(QPageRanges::fromString(QStringLiteral("2-3")));
    return static_cast<int>(QDialog::Accepted);
  });
  action("tbiPrint")->trigger();
  lex::ui::setModalInterceptor(nullptr);
  // Returns the shared printer to all pages so the range does not reach other tests.
  lex::print::CurrentPrinter().setPrintRange(QPrinter::AllPages);
  const auto text = lextest::runCommand("pdftotext -layout " + pdf + " -");
  ASSERT_EQ(text.status, 0);
  // pdftotext ends each page with a form feed, so two form feeds mean exactly two pages.
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\f'), 2);
  // PageRows takes a 0-based index, so 1 is page 2; its first row must be in the output.
  const QStringList page2 = form->Layout().PageRows(1);
  EXPECT_NE(text.out.find(page2.front().toStdString()), std::string::npos);
  // The line feed keeps this from matching rows 10 to 19 and 100 upward, which can lie on pages 2
  // and 3.
  EXPECT_EQ(text.out.find("Строка номер 1\n"), std::string::npos);  // page 1 is left out
  EXPECT_NE(text.out.find("Стр. 2"), std::string::npos);
  EXPECT_NE(text.out.find("Стр. 3"), std::string::npos);
  EXPECT_EQ(text.out.find("Стр. 4"), std::string::npos);
}

// Print only, as the main window's print command runs it: the ranges text and the copies. A
// PDF file cannot make copies itself, so they come one after another.
TEST_F(PreviewTest, PrintOnlyMakesTheCopiesTheFileCannot) {
  lextest::TempDir dir;
  const std::string pdf = (dir.path() / "copies.pdf").string();
  QPrinter& printer = lex::print::CurrentPrinter();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  // No open() here: the form is built print-only and never shown.
  form = std::make_unique<TfmFRPreview>();
  form->SetText(numberedLines(300));
  // Pages 1 and 3, two copies. The footers below show the copies coming collated, 1, 3, 1, 3, one
  // set after the other.
  form->BuildReport(true, "1,3", 2);
  EXPECT_FALSE(form->isVisible());
  const auto text = lextest::runCommand("pdftotext " + pdf + " -");
  ASSERT_EQ(text.status, 0);
  std::vector<std::string> footers;
  // Takes each footer up to its line feed; moving `at` past "Стр. " finds the next footer.
  for (size_t at = 0; (at = text.out.find("Стр. ", at)) != std::string::npos; at += 5)
    footers.push_back(text.out.substr(at, text.out.find('\n', at) - at));
  EXPECT_EQ(footers, (std::vector<std::string>{"Стр. 1", "Стр. 3", "Стр. 1", "Стр. 3"}));
  // A range text with no page numbers makes BuildReport throw PrintError.
  EXPECT_THROW(form->BuildReport(true, "x", 1), lex::print::PrintError);
}

}  // namespace
