// The warning window: a banner with a sign and a header, a bold line and a main text, for
// the few places where a plain message box would not say enough (nothing found by a search,
// a dictionary update that cannot be installed).
#pragma once

#include "platform/messages.h"
#include "ui/widgets/dlgtemplate.h"

class QLabel;

namespace lex {

// objectName "fmColourWarning".
class TfmColourWarning : public TfmDlgTemplate {
 public:
  explicit TfmColourWarning(QWidget* parent = nullptr);

  // The header, the bold line and the main text; a non-empty caption replaces the window's.
  void SetTexts(const ColourWarning& warning);

 private:
  QLabel* Header_;    // over the banner (owned by the dialog, as all three)
  QLabel* BoldLine_;  // the warning in one line
  QLabel* MainText_;  // what to do about it
};

// Makes lex::showColourWarning show TfmColourWarning modally (ui::runModal) over the active
// window.
void InstallColourWarningWindow();

}  // namespace lex
