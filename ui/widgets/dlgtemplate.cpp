/*
 * Builds the common frame of the module's small dialogs: a fixed-size dialog with only a title
 * bar, system menu and close button, in the dialogs' font, centred on its screen when shown.
 * Helpers place labels, buttons and sunken lines at fixed pixel positions. TfmDlgTemplate applies
 * the frame in its constructor with a neutral size that the derived dialog replaces, and centres
 * itself whenever the program shows it.
 */
#include "ui/widgets/dlgtemplate.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace lex {

namespace {
// Pixel sizes: every AddButton gets 75 by 25, and a label whose geometry has no positive height
// gets 13.
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kLabelHeight = 13;
}  // namespace

QFont DialogFont() {
  QFont font(QStringLiteral("Tahoma"));
  if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
    // The dialogs were drawn for Tahoma; a plain sans font keeps their texts inside the
    // fixed sizes best where it is missing.
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
  }
  // Set after the fallback so that the system font, whose size varies, is also forced to 8 pt.
  font.setPointSize(8);
  return font;
}

void SetupDialogFrame(QDialog& dialog, int clientWidth, int clientHeight) {
  // CustomizeWindowHint drops Qt's default decorations, so only the hints listed here appear and
  // there are no minimise, maximise or help buttons.
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
  dialog.setFont(DialogFont());
  // Fixing the size pins both the minimum and the maximum, so the user cannot resize the dialog;
  // the size grip is switched off to match.
  dialog.setFixedSize(clientWidth, clientHeight);
  dialog.setSizeGripEnabled(false);
}

void CentreOnScreen(QWidget& window) {
  QScreen* screen = window.screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize frame = window.frameGeometry().size();
  // For example, an available area of 0,0,1920x1040 and a 300x230 frame give move(810, 405).
  window.move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

QLabel* AddLabel(QWidget& parent, const char* name, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, &parent);
  label->setObjectName(QString::fromLatin1(name));
  if (geometry.height() <= 0) geometry.setHeight(kLabelHeight);
  if (geometry.width() <= 0) {
    // An auto-sized label: as wide as its text.
    label->adjustSize();
    geometry.setWidth(label->sizeHint().width());
    // The height never shrinks below the given height (or 13), but grows when the font needs more.
    geometry.setHeight(std::max(geometry.height(), label->sizeHint().height()));
  }
  label->setGeometry(geometry);
  return label;
}

QPushButton* AddButton(QWidget& parent, const char* name, const QString& text, QPoint at) {
  auto* button = new QPushButton(text, &parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(at.x(), at.y(), kButtonWidth, kButtonHeight);
  return button;
}

QFrame* AddLine(QWidget& parent, const char* name, QRect geometry) {
  auto* line = new QFrame(&parent);
  line->setObjectName(QString::fromLatin1(name));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(geometry);
  return line;
}

TfmDlgTemplate::TfmDlgTemplate(QWidget* parent) : QDialog(parent) {
  // The derived dialog fixes its own size; until then a neutral one.
  SetupDialogFrame(*this, 300, 200);
}

void TfmDlgTemplate::showEvent(QShowEvent* event) {
  // Spontaneous shows come from the window system, for example on restore, so a dialog the user
  // has moved is not pulled back to the centre.
  if (!event->spontaneous()) CentreOnScreen(*this);
  QDialog::showEvent(event);
}

}  // namespace lex
