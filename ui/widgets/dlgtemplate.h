// The frame every small dialog of the module shares: a dialog border with only the system
// menu (no minimise, maximise or help buttons), centred on the screen when shown, the
// dialogs' font, and Escape closing it with the result Rejected.
#pragma once

#include <QDialog>
#include <QFont>

class QFrame;
class QLabel;
class QPushButton;

namespace lex {

// Tahoma 8 pt, or the closest sans font where Tahoma is not installed.
QFont DialogFont();

// Gives a dialog that frame: the border, the font and a fixed client size. Dialogs that do
// not derive from TfmDlgTemplate call it themselves.
void SetupDialogFrame(QDialog& dialog, int clientWidth, int clientHeight);
// Centres the window on the screen it is on (the primary screen before it is shown).
void CentreOnScreen(QWidget& window);

// Children placed at fixed positions, as the dialogs are laid out.
QLabel* AddLabel(QWidget& parent, const char* name, const QString& text, QRect geometry);
QPushButton* AddButton(QWidget& parent, const char* name, const QString& text, QPoint at);
// A sunken horizontal line (a bevel drawn as a line).
QFrame* AddLine(QWidget& parent, const char* name, QRect geometry);

class TfmDlgTemplate : public QDialog {
 public:
  explicit TfmDlgTemplate(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace lex
