#include "settings/settingsdialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>

#include <exception>

#include "platform/messages.h"
#include "settings/core/registrylayout.h"
#include "ui/widgets/messagebox.h"

namespace lex {

TfmSettings::TfmSettings(QWidget* parent) : TfmDlgTemplate(parent) {
  setObjectName(QStringLiteral("fmSettings"));
  setWindowTitle(QStringLiteral("Настройки программы"));
  setFixedSize(399, 169);

  CB1_ = new QCheckBox(QStringLiteral("Показывать старые редкции документов при поиске"), this);
  CB1_->setObjectName(QStringLiteral("CB1"));
  CB1_->setGeometry(8, 8, 377, 17);
  AddLine(*this, "Bevel1", QRect(8, 124, 381, 2));
  QPushButton* ok = AddButton(*this, "Button1", QStringLiteral("&OK"), QPoint(316, 136));
  ok->setDefault(true);
  QPushButton* cancel = AddButton(*this, "Button2", QStringLiteral("О&тмена"), QPoint(232, 136));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmSettings::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) FormShow();
  TfmDlgTemplate::showEvent(event);
}

void TfmSettings::FormShow() {
  if (const std::optional<bool> show = settings::ReadShowOldDocs()) CB1_->setChecked(*show);
}

void TfmSettings::done(int result) {
  FormCloseQuery(result);
  TfmDlgTemplate::done(result);
}

void TfmSettings::FormCloseQuery(int result) {
  if (result != QDialog::Accepted) return;
  try {
    settings::WriteShowOldDocs(CB1_->isChecked());
  } catch (const std::exception& error) {
    // The dialog closes all the same; the user learns that the setting was not kept.
    ui::messageBox(this, errorText(error), MsgIcon::Error, MsgButtons::Ok);
  }
}

TfmConfig::TfmConfig(QWidget* parent) : QDialog(parent), initialFolder_(QDir::rootPath()) {
  setObjectName(QStringLiteral("fmConfig"));
  SetupDialogFrame(*this, 454, 77);
  setWindowTitle(QStringLiteral("Настройки базы данных документов"));

  AddLabel(*this, "L1", QStringLiteral("Укажите путь к базе данных:"), QRect(16, 8, 0, 0));
  DE1_ = new QLineEdit(this);
  DE1_->setObjectName(QStringLiteral("DE1"));
  DE1_->setGeometry(16, 32, 297, 21);
  // Only the browser may change the folder: a typed path could name anything.
  DE1_->setReadOnly(true);
  DE1_->setText(initialFolder_);
  auto* browse = new QAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QStringLiteral("Обзор"), DE1_);
  browse->setObjectName(QStringLiteral("DE1Browse"));
  DE1_->addAction(browse, QLineEdit::TrailingPosition);
  connect(browse, &QAction::triggered, this, &TfmConfig::Browse);

  QPushButton* ok = AddButton(*this, "B2", QStringLiteral("&OK"), QPoint(340, 12));
  ok->setDefault(true);
  QPushButton* cancel = AddButton(*this, "B3", QStringLiteral("О&тмена"), QPoint(340, 40));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmConfig::SetFolder(const QString& folder) {
  initialFolder_ = folder;
  DE1_->setText(folder);
}

QString TfmConfig::Folder() const { return DE1_->text(); }

void TfmConfig::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) CentreOnScreen(*this);
  QDialog::showEvent(event);
}

namespace {
// The folder itself when it exists, else its nearest existing parent, else the root: a
// database that has gone away should not leave the browser in some unrelated folder.
QString nearestExistingFolder(const QString& path) {
  QString folder = QDir::cleanPath(QDir::fromNativeSeparators(path));
  while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
    const QString parent = QFileInfo(folder).path();
    if (parent == folder) break;
    folder = parent;
  }
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::rootPath();
}
}  // namespace

void TfmConfig::Browse() {
  const QString start = nearestExistingFolder(DE1_->text().isEmpty() ? initialFolder_ : DE1_->text());
  QFileDialog browser(this, QStringLiteral("Путь к базе данных"), start);
  browser.setObjectName(QStringLiteral("DE1Browser"));
  browser.setFileMode(QFileDialog::Directory);
  browser.setOption(QFileDialog::ShowDirsOnly, true);
  // Qt's own dialog, so that it can be grabbed and driven where no platform dialog exists.
  browser.setOption(QFileDialog::DontUseNativeDialog, true);
  // Qt's dialog speaks English unless the program loads Qt's translations; its few labels are
  // worded here so that it speaks the language of the module either way.
  browser.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
  browser.setLabelText(QFileDialog::FileName, QStringLiteral("Папка:"));
  browser.setLabelText(QFileDialog::FileType, QStringLiteral("Показывать:"));
  browser.setLabelText(QFileDialog::Accept, QStringLiteral("Выбрать"));
  browser.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
  if (ui::runModal(browser) != QDialog::Accepted) return;
  const QStringList chosen = browser.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return;
  DE1_->setText(QDir::toNativeSeparators(chosen.front()));
}

}  // namespace lex
