// The module's current printer, and whether there is anything to print on.
//
// One QPrinter serves the whole module, as the platform's global printer object did: the
// printer set-up dialog changes it, the preview takes its paper and orientation, printing
// goes to it. On a machine without a printer it prints to a PDF file, which Qt's own print
// dialog (the one used everywhere but Windows and macOS) always offers; only where the platform
// dialog has no file output and no printer exists is there nothing to print on, and then print
// and preview say "Необходимо установить принтер!". The printer set-up says so whenever no
// printer is installed: its dialog sets up printers, not PDF files.
#pragma once

#include <optional>
#include <string>

class QPrinter;
class QWidget;

namespace lex::print {

// REQUIRES: a QApplication exists. Lives until the program ends.
QPrinter& CurrentPrinter();

// A printer is installed (QPrinterInfo lists one).
bool HavePrinter();
// The print dialog can write a PDF file instead of printing.
bool HavePdfOutput();
// HavePrinter() || HavePdfOutput().
bool CanPrint();
// Tests: pretend that printers are (not) installed and the dialog does (not) offer PDF output;
// nullopt restores the real answer.
void SetPrintTargetsForTests(std::optional<bool> printer, std::optional<bool> pdf);

// The print dialog of the current printer, modal (ui::runModal), with no choice of the current
// page and pages 1..pageCount to choose from (pageCount 0: any). On OK: the chosen ranges as
// text ("1-3,5"; empty for all pages) and the copies. False on cancel.
bool RunPrintDialog(QWidget* parent, int pageCount, std::string& ranges, int& copies);

}  // namespace lex::print
