#include "settings/about.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include <exception>
#include <stdexcept>

#include "maintenance/version.h"
#include "platform/cp1251.h"
#include "settings/dlgtemplate.h"
#include "settings/core/registrylayout.h"
#include "ui/widgets/messagebox.h"

namespace lex {

namespace {
// A function-local static, created on first use. It stays empty until SetUrlOpener is called, and
// an empty opener means the desktop services open the URL.
TfmAbout::UrlOpener& urlOpener() {
  static TfmAbout::UrlOpener opener;
  return opener;
}

QFont pixelFont(const QFont& base, int pixels, bool bold) {
  QFont font = base;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}
}  // namespace

TfmAbout::UrlOpener TfmAbout::SetUrlOpener(UrlOpener opener) {
  // Moves the old opener out before the new one goes in, so the caller gets back exactly what was
  // in place.
  UrlOpener previous = std::move(urlOpener());
  urlOpener() = std::move(opener);
  return previous;
}

TfmAbout::TfmAbout(std::filesystem::path databaseFolder, QWidget* parent)
    : QDialog(parent), databaseFolder_(std::move(databaseFolder)) {
  setObjectName(QStringLiteral("fmAbout"));
  SetupDialogFrame(*this, 375, 272);
  setWindowTitle(QStringLiteral("О программе"));

  QLabel* L6 = AddLabel(*this, "L6", QStringLiteral("Информационная система"), QRect(68, 4, 0, 0));
  // The label is created with zero size; adjustSize fits it to the text in the new font, and move
  // pins its corner again.
  L6->setFont(pixelFont(font(), 9, false));
  L6->adjustSize();
  L6->move(68, 4);
  QLabel* L0 = AddLabel(*this, "L0", QStringLiteral("Лексория"), QRect(68, 20, 0, 0));
  L0->setFont(pixelFont(font(), 16, true));
  L0->adjustSize();
  L0->move(68, 20);
  QLabel* I1 = AddLabel(*this, "I1", {}, QRect(16, 20, 33, 33));
  I1->setPixmap(ModulePicture(33));

  AddLabel(*this, "lblHeaderAppVersion", QStringLiteral("Версия"), QRect(68, 64, 0, 0));
  // Kept as members because FormShow rewrites their text on every show.
  lblAppVersion_ = AddLabel(*this, "lblAppVersion", {}, QRect(120, 64, 245, 0));
  lblCopyright_ = AddLabel(*this, "lblCopyright", {}, QRect(68, 88, 297, 0));
  // Kept for a database version line of its own; the version above already names it.
  AddLabel(*this, "L9", QStringLiteral("Версия базы данных"), QRect(68, 76, 0, 0))->hide();
  AddLabel(*this, "lblDBVersion", {}, QRect(180, 76, 185, 0))->hide();

  QLabel* L4 = AddLabel(*this, "L4",
                        QStringLiteral("Копирование, распространение и использование программы или любой её "
                                       "части без разрешения правообладателя запрещены."),
                        QRect(68, 112, 297, 69));
  L4->setWordWrap(true);
  L4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  AddLine(*this, "B", QRect(12, 188, 353, 2));
  QLabel* L5 = AddLabel(*this, "L5",
                        QStringLiteral("Программа для ЭВМ охраняется законодательством об авторском праве. "
                                       "Нарушение прав правообладателя влечёт ответственность, "
                                       "установленную законом."),
                        QRect(16, 200, 261, 65));
  L5->setWordWrap(true);
  L5->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  L5->setFont(pixelFont(font(), 9, false));

  // As the default button, B1 accepts the dialog on Enter.
  QPushButton* B1 = AddButton(*this, "B1", QStringLiteral("&OK"), QPoint(284, 204));
  B1->setDefault(true);
  QPushButton* B2 = AddButton(*this, "B2", QStringLiteral("О &системе..."), QPoint(284, 236));
  connect(B1, &QPushButton::clicked, this, &QDialog::accept);
  connect(B2, &QPushButton::clicked, this, &TfmAbout::B2Click);
  B1->setFocus();
}

void TfmAbout::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for example on restoring the window. Only
  // a show the program asks for refills the labels and recentres the dialog, so a position the
  // user chose is kept.
  if (!event->spontaneous()) {
    FormShow();
    CentreOnScreen(*this);
  }
  QDialog::showEvent(event);
}

void TfmAbout::FormShow() {
  // Read anew on each show rather than once at construction.
  lblAppVersion_->setText(ui::toQString(GetDatabaseVersionText(databaseFolder_)));
  lblCopyright_->setText(ui::toQString(GetModuleCopyright()));
}

void TfmAbout::B2Click() {
  try {
    // A registry error here is caught below and reported with the same single message.
    const std::string path = settings::ReadSystemInfoPath();
    // The desktop refuses an empty file name without a word, and so do we.
    if (path.empty()) return;
    const QUrl url = QUrl::fromLocalFile(ui::toQString(path));
    const UrlOpener& opener = urlOpener();
    // A set opener replaces the desktop call completely.
    const bool opened = opener ? opener(url) : QDesktopServices::openUrl(url);
    // Turns a refusal from either opener into an exception, so one handler reports every failure.
    if (!opened) throw std::runtime_error("the system information program did not start");
  } catch (const std::exception&) {
    // Whatever went wrong, the user is told only that the program could not be started.
    ui::messageBox(this, cp("Программа Microsoft System Information не может быть запущена."), MsgIcon::Error,
                   MsgButtons::Ok);
  }
}

}  // namespace lex
