// Message boxes and modal forms at the Qt edge, with the hooks that tests use instead of
// waiting for a person.
//
// The core asks the user through lex::showMessage (platform/messages.h); installMessageBoxes
// makes that show a real QMessageBox. Tests set an interceptor and answer each box (or modal
// form) themselves, so nothing ever blocks on a hidden window.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <QString>

#include "platform/messages.h"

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
