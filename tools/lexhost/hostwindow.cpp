#include "tools/lexhost/hostwindow.h"

#include <QAction>
#include <QDate>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/datetime.h"

namespace lexhost {

QKeySequence ShortCutToKeySequence(int32_t shortCut) {
  const int vk = shortCut & 0xFF;
  int key = 0;
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) key = vk;  // same codes in Qt
  else if (vk >= 0x70 && vk <= 0x87) key = Qt::Key_F1 + (vk - 0x70);
  else {
    switch (vk) {
      case 0x08:
        key = Qt::Key_Backspace;
        break;
      case 0x09:
        key = Qt::Key_Tab;
        break;
      case 0x0D:
        key = Qt::Key_Return;
        break;
      case 0x1B:
        key = Qt::Key_Escape;
        break;
      case 0x20:
        key = Qt::Key_Space;
        break;
      case 0x21:
        key = Qt::Key_PageUp;
        break;
      case 0x22:
        key = Qt::Key_PageDown;
        break;
      case 0x23:
        key = Qt::Key_End;
        break;
      case 0x24:
        key = Qt::Key_Home;
        break;
      case 0x25:
        key = Qt::Key_Left;
        break;
      case 0x26:
        key = Qt::Key_Up;
        break;
      case 0x27:
        key = Qt::Key_Right;
        break;
      case 0x28:
        key = Qt::Key_Down;
        break;
      case 0x2D:
        key = Qt::Key_Insert;
        break;
      case 0x2E:
        key = Qt::Key_Delete;
        break;
      default:
        return {};
    }
  }
  int modifiers = 0;
  if (shortCut & 0x2000) modifiers |= Qt::SHIFT;
  if (shortCut & 0x4000) modifiers |= Qt::CTRL;
  if (shortCut & 0x8000) modifiers |= Qt::ALT;
  return QKeySequence(key | modifiers);
}

HostWindow::HostWindow(ModuleHost& host, QWidget* parent) : QMainWindow(parent), host_(host) {
  setObjectName(QStringLiteral("lexhost"));
  setWindowTitle(QStringLiteral("Тарвис (lexhost)"));

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* form = new QFormLayout;
  number_ = new QLineEdit(central);
  number_->setObjectName(QStringLiteral("Number"));
  date_ = new QDateEdit(QDate::currentDate(), central);
  date_->setObjectName(QStringLiteral("Date"));
  date_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  findText_ = new QLineEdit(central);
  findText_->setObjectName(QStringLiteral("FindText"));
  form->addRow(QStringLiteral("Номер документа:"), number_);
  form->addRow(QStringLiteral("Дата документа:"), date_);
  form->addRow(QStringLiteral("Текст для поиска:"), findText_);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout;
  auto* show = new QPushButton(QStringLiteral("Показать документ"), central);
  show->setObjectName(QStringLiteral("Show"));
  auto* check = new QPushButton(QStringLiteral("Проверить документ"), central);
  check->setObjectName(QStringLiteral("Check"));
  buttons->addWidget(show);
  buttons->addWidget(check);
  buttons->addStretch();
  layout->addLayout(buttons);
  output_ = new QPlainTextEdit(central);
  output_->setObjectName(QStringLiteral("Output"));
  output_->setReadOnly(true);
  layout->addWidget(output_);
  setCentralWidget(central);
  status_ = new QLabel(this);
  statusBar()->addPermanentWidget(status_);
  resize(560, 360);

  connect(show, &QPushButton::clicked, this, &HostWindow::showDocument);
  connect(check, &QPushButton::clicked, this, &HostWindow::checkDocument);
}

HostWindow::~HostWindow() {
  // The host outlives the window: it must not call back into it.
  host_.Menu().onChanged = nullptr;
  host_.Server().onError = nullptr;
  for (auto& [code, item] : host_.Server().status) item->onChanged = nullptr;
}

void HostWindow::Attach() {
  const intptr_t handle = static_cast<intptr_t>(winId());
  host_.Server().applicationHandle = handle;
  host_.Server().mainWindowHandle = handle;
  // Changes arrive while the module works (even inside a click): rebuild once it is done.
  host_.Menu().onChanged = [this] {
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] { RebuildMenu(); });
  };
  host_.Server().onError = [this](const std::string& text) {
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(text));
  };
}

void HostWindow::RebuildMenu() {
  rebuildPending_ = false;
  for (QAction* old : menuBar()->actions())
    if (QMenu* menu = old->menu()) delete menu;  // with its actions and their items
  menuBar()->clear();
  for (const auto& top : host_.Menu().children) {
    if (!top->visible) continue;
    QMenu* menu = menuBar()->addMenu(QString::fromStdString(top->caption));
    menu->setEnabled(top->enabled);
    addItems(menu, *top);
  }
  for (auto& [code, item] : host_.Server().status)
    item->onChanged = [this] { status_->setText(QString::fromStdString(host_.StatusText())); };
  status_->setText(QString::fromStdString(host_.StatusText()));
}

void HostWindow::addItems(QMenu* menu, MenuItem& parent) {
  for (const auto& child : parent.children) {
    MenuItem& item = *child;
    if (!item.visible) continue;
    if (item.IsSeparator()) {
      menu->addSeparator();
      continue;
    }
    if (!item.children.empty()) {
      QMenu* sub = menu->addMenu(QString::fromStdString(item.caption));
      sub->setEnabled(item.enabled);
      addItems(sub, item);
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(item.caption));
    action->setEnabled(item.enabled);
    action->setCheckable(item.checked || item.groupIndex != 0);
    action->setChecked(item.checked);
    action->setStatusTip(QString::fromStdString(item.hint));
    action->setShortcut(ShortCutToKeySequence(item.shortCut));
    const ComPtr<MenuItem> held(&item);
    connect(action, &QAction::triggered, this, [this, held] {
      const HRESULT hr = held->Execute();
      if (hr != S_OK) report(QStringLiteral("Команда меню: %1").arg(QString::fromStdString(HResultName(hr))));
    });
  }
}

void HostWindow::showDocument() {
  const QDate d = date_->date();
  const double date = lex::encodeDate(d.year(), d.month(), d.day());
  const HRESULT hr = host_.Show(number_->text().toStdString(), date, findText_->text().toStdString());
  report(QStringLiteral("ShowDocument: %1").arg(QString::fromStdString(HResultName(hr))));
}

void HostWindow::checkDocument() {
  const QDate d = date_->date();
  const double date = lex::encodeDate(d.year(), d.month(), d.day());
  const ModuleHost::CheckResult result = host_.Check(number_->text().toStdString(), date);
  QString text = QStringLiteral("CheckDocument: %1").arg(QString::fromStdString(HResultName(result.code)));
  for (const std::string& entry : result.entries) text += QStringLiteral("\n  ") + QString::fromStdString(entry);
  report(text);
}

void HostWindow::report(const QString& text) { output_->appendPlainText(text); }

}  // namespace lexhost
