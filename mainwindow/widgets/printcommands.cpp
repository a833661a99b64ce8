// The main window's commands that print and save the shown document: the preview and print
// through TfmFRPreview, the printer set-up, and the text written as text, RTF or HTML.
#include <QApplication>
#include <QFileDialog>
#include <QPageSetupDialog>

#include <memory>

#include "mainwindow/widgets/mainwindow.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "print/frpreview.h"
#include "print/printers.h"
#include "print/savetext.h"
#include "ui/widgets/messagebox.h"
#include "ui/widgets/waitcursor.h"
#include "viewer/widgets/sview.h"

namespace lex {

namespace {

// Print and preview need something to print on: a printer or the print dialog's PDF file. The
// printer set-up needs a printer: its dialog sets up printers only, not PDF files.
bool printerInstalled(bool forSetup) {
  if (forSetup ? print::HavePrinter() : print::CanPrint()) return true;
  showMessage(cp("Необходимо установить принтер!"), MsgIcon::Error);
  return false;
}

// Print (true) or preview (false) of the shown document.
void printOrPreview(TfmMain& window, bool printOnly) {
  if (!printerInstalled(false)) return;
  try {
    std::unique_ptr<print::TfmFRPreview> form;
    {
      // The wait cursor covers only building the form and loading the current document's lines; it
      // is gone before the print dialog or the modal preview appears.
      ui::WaitCursor wait;
      form = std::make_unique<print::TfmFRPreview>(&window);
      std::vector<std::string> lines;
      window.Viewer().GetDocumentText(window.Viewer().Model().CurrentDocId(), lines);
      form->SetText(lines);
      form->setWindowTitle(window.windowTitle() + QStringLiteral(" - предварительный просмотр"));
    }
    if (printOnly) {
      std::string ranges;
      int copies = 1;
      // Cancelling the print dialog returns without a report; the unique_ptr deletes the unused
      // form on the way out.
      if (!print::RunPrintDialog(&window, 0, ranges, copies)) return;
      form->BuildReport(true, ranges, copies);
    } else {
      // Preview uses no page ranges and a single copy, then shows the form modally.
      form->BuildReport(false, {}, 1);
      ui::runModal(*form);
    }
  } catch (const std::exception& error) {
    // Failures while building or printing end in an error box instead of leaving the menu command
    // by exception.
    showMessage(errorText(error), MsgIcon::Error);
  }
}

}  // namespace

void TfmMain::TBItem9Click() { printOrPreview(*this, true); }

void TfmMain::TBItem8Click() { printOrPreview(*this, false); }

void TfmMain::TBItem7Click() {
  if (!printerInstalled(true)) return;
  // The dialog is handed the address of the printer CurrentPrinter returns, and edits its page
  // set-up there.
  QPageSetupDialog dialog(&print::CurrentPrinter(), this);
  dialog.setObjectName(QStringLiteral("PSD1"));
  ui::runModal(dialog);
}

void TfmMain::frReport1GetValue(const std::string& name, std::string& value) {
  if (name != "TEXT") return;
  std::vector<std::string> lines;
  // Each request reads the viewer's current document anew and joins its lines with JoinReportText.
  viewer_->GetDocumentText(viewer_->Model().CurrentDocId(), lines);
  value = print::JoinReportText(lines);
}

void TfmMain::TBItem10Click() {
  try {
    std::vector<std::string> lines;
    // These lines feed the text and RTF exports; the HTML branch reads the document again through
    // frReport1GetValue.
    viewer_->GetDocumentText(viewer_->Model().CurrentDocId(), lines);

    QFileDialog SD1(this, QStringLiteral("Укажите файл для выгрузки"));
    SD1.setObjectName(QStringLiteral("SD1"));
    SD1.setAcceptMode(QFileDialog::AcceptSave);
    SD1.setFileMode(QFileDialog::AnyFile);
    SD1.setOption(QFileDialog::ReadOnly, false);
    SD1.setSizeGripEnabled(true);
    const QStringList filters = {QStringLiteral("Текстовые файлы (*.TXT)"), QStringLiteral("Документы RTF (*.RTF)"),
                                 QStringLiteral("Веб-страничка (*.HTM)")};
    SD1.setNameFilters(filters);
    SD1.selectFile(QStringLiteral("Безымянный"));
    if (ui::runModal(SD1) != QDialog::Accepted || SD1.selectedFiles().isEmpty()) return;
    const std::filesystem::path chosen(SD1.selectedFiles().front().toStdString());
    // Turned 1-based to pick the branch: text 1, RTF 2, HTML 3. A selected filter not in the list
    // gives indexOf -1, so 0, which matches no branch and writes nothing.
    const int filter = static_cast<int>(filters.indexOf(SD1.selectedNameFilter())) + 1;

    if (filter == 2) {
      ui::WaitCursor wait;
      ShowStatusText(cp("Выгрузка документа"));
      // Lets the status text paint before the RTF conversion and write hold the event loop.
      QApplication::processEvents();
      writeFileAtomic(print::SaveFileName(chosen, print::SaveFormat::Rtf), print::RtfBytes(lines));
      // Called here before the message box, and again after the try so the error path reaches it
      // too.
      HideProgress();
      showMessage(cp("Выгрузка документа RTF завершена!"), MsgIcon::Information);
    } else if (filter == 1) {
      writeFileAtomic(print::SaveFileName(chosen, print::SaveFormat::Text), print::TextFileBytes(lines));
      showMessage(cp("Выгрузка текстового документа завершена!"), MsgIcon::Information);
    } else if (filter == 3) {
      // The HTML template in the database folder is checked first; a failure there ends in the
      // error box.
      print::CheckHtmlTemplate(viewer_->Db().DatabasePath);
      std::string text;
      frReport1GetValue("TEXT", text);
      writeFileAtomic(print::SaveFileName(chosen, print::SaveFormat::Html),
                      print::HtmlBytes(text, viewer_->Model().DocName()));
      showMessage(cp("Выгрузка документа завершена!"), MsgIcon::Information);
    }
  } catch (const std::exception& error) {
    showMessage(cp("Не удается выгрузить документ!\r\nСообщение: ") + errorText(error), MsgIcon::Error);
  }
  HideProgress();
}

}  // namespace lex
