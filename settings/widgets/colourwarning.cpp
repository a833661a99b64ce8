/*
 * Builds the warning window and connects it to the core's colour-warning handler. The constructor
 * lays out a white dialog with a drawn banner and sign, three text labels and an OK button at
 * fixed positions. The labels start empty, so SetTexts must run before the window is shown.
 * InstallColourWarningWindow registers a handler that builds, fills and runs a fresh window
 * modally for each warning.
 */
#include "settings/widgets/colourwarning.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "settings/widgets/pictures.h"
#include "ui/widgets/messagebox.h"

namespace lex {

namespace {
// Core texts break lines with CR LF; a label wants LF.
QString labelText(std::string_view cp1251) {
  // For example "Ab\r\ncd" becomes "Ab\ncd"; a lone CR or LF is left as it is.
  return ui::toQString(cp1251).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
}  // namespace

TfmColourWarning::TfmColourWarning(QWidget* parent) : TfmDlgTemplate(parent) {
  setObjectName(QStringLiteral("fmColourWarning"));
  setWindowTitle(QStringLiteral("Поиск документов"));
  setFixedSize(438, 304);
  // Autofill paints the Window colour, so the banner's white bottom edge runs on into the window.
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  QLabel* banner = AddLabel(*this, "I1", {}, QRect(0, 0, 438, 129));
  banner->setPixmap(WarningBanner(438, 129));
  banner->setScaledContents(true);
  QLabel* sign = AddLabel(*this, "I2", {}, QRect(12, 12, 32, 32));
  sign->setPixmap(WarningSign(32));

  Header_ = AddLabel(*this, "Header", {}, QRect(52, 8, 373, 53));
  Header_->setWordWrap(true);
  Header_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  BoldLine_ = AddLabel(*this, "BoldLine", {}, QRect(12, 136, 417, 0));
  QFont bold = BoldLine_->font();
  bold.setBold(true);
  BoldLine_->setFont(bold);
  MainText_ = AddLabel(*this, "MainText", {}, QRect(12, 160, 417, 97));
  MainText_->setWordWrap(true);
  MainText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  AddLine(*this, "B", QRect(8, 260, 422, 2));
  QPushButton* ok = AddButton(*this, "B1", QStringLiteral("&OK"), QPoint(344, 268));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TfmColourWarning::SetTexts(const ColourWarning& warning) {
  // An empty caption keeps the constructor's title.
  if (!warning.caption.empty()) setWindowTitle(labelText(warning.caption));
  Header_->setText(labelText(warning.header));
  BoldLine_->setText(labelText(warning.boldLine));
  MainText_->setText(labelText(warning.mainText));
}

void InstallColourWarningWindow() {
  setColourWarningHandler([](const ColourWarning& warning) {
    // The window lives on the stack and is destroyed once runModal returns.
    TfmColourWarning window(QApplication::activeWindow());
    window.SetTexts(warning);
    ui::runModal(window);
  });
}

}  // namespace lex
