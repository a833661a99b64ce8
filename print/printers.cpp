/*
 * Keeps the one QPrinter the module prints on and answers whether anything can be printed on at
 * all. CurrentPrinter builds that printer on its first call and falls back to PDF output on A4
 * when HavePrinter finds no printer. RunPrintDialog edits the same object and reads the chosen
 * range and copies back from it. HavePrinter and HavePdfOutput check the test overrides before the
 * real answer.
 */
#include "print/printers.h"

#include <QPageRanges>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "ui/widgets/messagebox.h"

namespace lex::print {

namespace {

std::optional<bool> testPrinter;  // SetPrintTargetsForTests
std::optional<bool> testPdf;

}  // namespace

QPrinter& CurrentPrinter() {
  // Runs once and is never deleted. HavePrinter is asked only here, so a later change of the test
  // overrides does not switch the output format.
  static QPrinter* printer = [] {
    auto* p = new QPrinter(QPrinter::HighResolution);
    if (!HavePrinter()) {
      // Nothing to print on but a file: the report's paper is A4 until the user picks another.
      p->setOutputFormat(QPrinter::PdfFormat);
      p->setPageSize(QPageSize(QPageSize::A4));
    }
    // Painter coordinates then start at the paper's corner, which is what Report::Print expects.
    p->setFullPage(true);
    return p;
  }();
  return *printer;
}

bool HavePrinter() {
  if (testPrinter) return *testPrinter;
  return !QPrinterInfo::availablePrinters().isEmpty();
}

bool HavePdfOutput() {
  if (testPdf) return *testPdf;
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  return false;  // the system's dialog lists a PDF printer, if any, among the printers
#else
  return true;
#endif
}

bool CanPrint() { return HavePrinter() || HavePdfOutput(); }

void SetPrintTargetsForTests(std::optional<bool> printer, std::optional<bool> pdf) {
  testPrinter = printer;
  testPdf = pdf;
}

bool RunPrintDialog(QWidget* parent, int pageCount, std::string& ranges, int& copies) {
  QPrinter& printer = CurrentPrinter();
  QPrintDialog dialog(&printer, parent);
  dialog.setObjectName(QStringLiteral("frPrintDialog"));
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  // With pageCount 0 any page from 1 to 9999 can be typed.
  dialog.setMinMax(1, pageCount > 0 ? pageCount : 9999);
  if (ui::runModal(dialog) != QDialog::Accepted) return false;
  ranges.clear();
  // When all pages are chosen, ranges stays empty, and ParsePageRanges reads empty as every page.
  if (printer.printRange() == QPrinter::PageRange) ranges = printer.pageRanges().toString().toStdString();
  copies = printer.copyCount() > 0 ? printer.copyCount() : 1;
  return true;
}

}  // namespace lex::print
