// Message boxes and modal forms at the Qt edge, with the hooks that tests use instead of
// waiting for a person.
//
// Windows show their boxes through lex::showMessage (platform/messages.h) and hand the core
// steps they run a BoxNotices, which does the same; installMessageBoxes makes that show a real
// QMessageBox. Tests set an interceptor and answer each box (or modal
// form) themselves, so nothing ever blocks on a hidden window.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <QString>

#include "platform/messages.h"
#include "platform/notices.h"

class QDialog;
class QWidget;

namespace lex::ui {

// Windows-1251 core texts <-> Qt strings.
QString toQString(std::string_view cp1251);
std::string fromQString(const QString& text);

// Qt's own texts (the buttons of boxes, the folder browser, the edit menus) in Russian, as
// every text of ours is; without the installed translations they stay English.
// REQUIRES: a QApplication exists.
void installQtTranslations();

// Routes lex::showMessage to messageBox() with the active window as parent.
void installMessageBoxes();

// The notice channel of a window: each notice becomes the program's message box
// (lex::showMessage, which installMessageBoxes or the library routes to messageBox()), the
// three-line warning its warning window (lex::showColourWarning). A window hands one to the
// core steps it runs, so that their boxes are the same as the window's own.
class BoxNotices : public Notices {
 public:
  void Tell(std::string_view text, MsgIcon kind) override;
  MsgResult Ask(std::string_view text, MsgIcon kind, MsgButtons buttons) override;
  void Warn(const ColourWarning& warning) override;
};

// A modal message box: the icon and buttons the core asked for, the application's caption.
MsgResult messageBox(QWidget* parent, std::string_view text, MsgIcon icon, MsgButtons buttons);

// Tests: every box goes to the interceptor instead of the screen (null: show boxes again).
using BoxInterceptor = std::function<MsgResult(std::string_view text, MsgIcon, MsgButtons)>;
void setBoxInterceptor(BoxInterceptor interceptor);

// Runs a dialog modally and returns its result code. Tests: the interceptor receives the
// dialog (already built and filled), may act on its widgets and returns the result instead.
int runModal(QDialog& dialog);
using ModalInterceptor = std::function<int(QDialog& dialog)>;
void setModalInterceptor(ModalInterceptor interceptor);

}  // namespace lex::ui
