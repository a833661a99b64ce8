#include "viewer/widgets/finddialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/cp1251.h"
#include "platform/messages.h"
#include "ui/widgets/messagebox.h"

namespace lex {

TfmFindDialog::TfmFindDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("fmFindDialog"));
  setWindowTitle(QStringLiteral("Поиск"));
  QFont dialogFont(QStringLiteral("Tahoma"));
  dialogFont.setPixelSize(11);
  setFont(dialogFont);
  setFixedSize(366, 81);

  L1 = new QLabel(QStringLiteral("Строка для поиска:"), this);
  L1->setObjectName(QStringLiteral("L1"));
  L1->move(12, 8);
  L1->adjustSize();

  E1 = new QComboBox(this);
  E1->setObjectName(QStringLiteral("E1"));
  E1->setEditable(true);
  // The list is the history that B1Click keeps; Enter must not add to it on its own.
  E1->setInsertPolicy(QComboBox::NoInsert);
  E1->setGeometry(12, 24, 245, E1->sizeHint().height());

  B1 = new QPushButton(QStringLiteral("&Найти"), this);
  B1->setObjectName(QStringLiteral("B1"));
  B1->setGeometry(278, 8, 81, 23);
  B1->setDefault(true);

  B2 = new QPushButton(QStringLiteral("О&тмена"), this);
  B2->setObjectName(QStringLiteral("B2"));
  B2->setGeometry(278, 36, 81, 23);

  CB1 = new QCheckBox(QStringLiteral("Поиск с учетом регистра символов"), this);
  CB1->setObjectName(QStringLiteral("CB1"));
  CB1->setGeometry(12, 52, 245, CB1->sizeHint().height());

  setTabOrder(E1, B1);
  setTabOrder(B1, B2);
  setTabOrder(B2, CB1);

  connect(B1, &QPushButton::clicked, this, [this] { B1Click(); });
  connect(B2, &QPushButton::clicked, this, &QDialog::reject);

  // The form previews the keys of its controls.
  for (QWidget* w : {static_cast<QWidget*>(E1), static_cast<QWidget*>(E1->lineEdit()), static_cast<QWidget*>(B1),
                     static_cast<QWidget*>(B2), static_cast<QWidget*>(CB1)})
    w->installEventFilter(this);
}

std::string TfmFindDialog::SearchText() const { return ui::fromQString(E1->currentText()); }

bool TfmFindDialog::CaseSensitive() const { return CB1->isChecked(); }

std::vector<std::string> TfmFindDialog::History() const {
  std::vector<std::string> list;
  for (int k = 0; k < E1->count(); ++k) list.push_back(ui::fromQString(E1->itemText(k)));
  return list;
}

bool TfmFindDialog::IsBlank(std::string_view text) {
  return text.find_first_not_of(" \r\n") == std::string_view::npos;
}

void TfmFindDialog::showEvent(QShowEvent* event) {
  if (highlightWords_) {
    const std::string words = highlightWords_();
    if (!words.empty()) E1->setEditText(ui::toQString(words));
  }
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  E1->setFocus();
  E1->lineEdit()->selectAll();
  QDialog::showEvent(event);
}

bool TfmFindDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape) {
      reject();
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      B1->setFocus();
      B1->click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfmFindDialog::B1Click() {
  const QString text = E1->currentText();
  // A refused text stays in the field and out of the history.
  if (IsBlank(ui::fromQString(text))) {
    showMessage(cp("Строка для поиска пустая или содержит неинформативные символы!"), MsgIcon::Error);
    return;
  }
  bool known = false;
  for (int k = 0; !known && k < E1->count(); ++k) known = E1->itemText(k) == text;
  if (!known) {
    if (E1->count() >= kHistorySize) E1->removeItem(E1->count() - 1);
    E1->insertItem(0, text);
    E1->setEditText(text);
  }
  accept();
}

}  // namespace lex
