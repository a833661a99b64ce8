/*
 * Bridges the core's Windows-1251 texts and message calls to Qt. It converts strings both ways,
 * loads Qt's Russian translations, routes the core's message handler to a modal QMessageBox, and
 * runs modal dialogs. Boxes and modal dialogs each first consult a process-wide interceptor held
 * in a function-local static, and when one is set it answers in place of the screen. BoxNotices
 * forwards notices to showMessage and showColourWarning.
 */
#include "ui/widgets/messagebox.h"

#include <QApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "platform/cp1251.h"

namespace lex::ui {

namespace {
// Function-local statics are built on first use, so an interceptor set early is never lost to
// static initialisation order; an empty function tests false.
BoxInterceptor& boxInterceptor() {
  static BoxInterceptor interceptor;
  return interceptor;
}
ModalInterceptor& modalInterceptor() {
  static ModalInterceptor interceptor;
  return interceptor;
}
}  // namespace

QString toQString(std::string_view cp1251) {
  const std::u16string wide = cp1251ToUtf16(cp1251);
  // The length is passed explicitly, so the buffer needs no terminating zero.
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string fromQString(const QString& text) {
  // utf16() yields the string's 16-bit units and size() counts those same units, so the view
  // covers the whole text.
  return utf16ToCp1251(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

void installQtTranslations() {
  // Owned by the application object, so that it lives as long as the texts it gives.
  auto* translator = new QTranslator(qApp);
  // Looks for the qtbase catalogue for Russian in Qt's own translations folder; a translator that
  // finds nothing is deleted rather than installed.
  if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

void installMessageBoxes() {
  // The active window is looked up each time a message is shown, not at install time; it may be
  // null.
  setMessageHandler([](std::string_view text, MsgIcon icon, MsgButtons buttons) {
    return messageBox(QApplication::activeWindow(), text, icon, buttons);
  });
}

// Only Ok is offered, and the answer is discarded.
void BoxNotices::Tell(std::string_view text, MsgIcon kind) { showMessage(text, kind, MsgButtons::Ok); }

MsgResult BoxNotices::Ask(std::string_view text, MsgIcon kind, MsgButtons buttons) {
  return showMessage(text, kind, buttons);
}

void BoxNotices::Warn(const ColourWarning& warning) { showColourWarning(warning); }

MsgResult messageBox(QWidget* parent, std::string_view text, MsgIcon icon, MsgButtons buttons) {
  // Checked before any widget is built, so an intercepted box never creates a window.
  if (const BoxInterceptor& intercept = boxInterceptor()) return intercept(text, icon, buttons);

  QMessageBox box(parent);
  box.setWindowTitle(QApplication::applicationDisplayName());
  // The core writes line breaks as CR LF; Qt wants LF.
  box.setText(toQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  switch (icon) {
    case MsgIcon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case MsgIcon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case MsgIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case MsgIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
  }
  switch (buttons) {
    case MsgButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MsgButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case MsgButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case MsgButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  // Any result other than Ok, Yes or No maps to Cancel.
  switch (box.exec()) {
    case QMessageBox::Ok:
      return MsgResult::Ok;
    case QMessageBox::Yes:
      return MsgResult::Yes;
    case QMessageBox::No:
      return MsgResult::No;
    default:
      return MsgResult::Cancel;
  }
}

void setBoxInterceptor(BoxInterceptor interceptor) { boxInterceptor() = std::move(interceptor); }

int runModal(QDialog& dialog) {
  // The dialog is already built and filled, so the interceptor can act on its widgets; its return
  // value stands in for exec's.
  if (const ModalInterceptor& intercept = modalInterceptor()) return intercept(dialog);
  return dialog.exec();
}

void setModalInterceptor(ModalInterceptor interceptor) { modalInterceptor() = std::move(interceptor); }

}  // namespace lex::ui
