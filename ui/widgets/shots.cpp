#include "ui/widgets/shots.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace lex::ui {

namespace {

constexpr int kSettleMs = 50;      // a shown window lays itself out before it is grabbed
constexpr int kStepPauseMs = 150;  // between steps, so that what a step shows gets grabbed

constexpr int kMaxRows = 200;      // rows of a list or grid written to the tree file

QJsonArray rectOf(const QRect& r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }

QJsonObject actionNode(const QAction& action) {
  QJsonObject node;
  node[QStringLiteral("objectName")] = action.objectName();
  node[QStringLiteral("class")] = QString::fromLatin1(action.metaObject()->className());
  if (action.isSeparator()) {
    node[QStringLiteral("separator")] = true;
    node[QStringLiteral("visible")] = action.isVisible();
    return node;
  }
  node[QStringLiteral("text")] = action.text();
  // QAction makes up a tool tip from the text (without '&' and "..."); only a hint of its own
  // is written.
  QString madeUp = action.text();
  madeUp.remove(QStringLiteral("...")).remove(QChar(0x2026));
  for (qsizetype i = 0; i < madeUp.size(); ++i)
    if (madeUp.at(i) == QLatin1Char('&')) madeUp.remove(i, 1);
  if (!action.toolTip().isEmpty() && action.toolTip() != madeUp.trimmed())
    node[QStringLiteral("hint")] = action.toolTip();
  if (!action.statusTip().isEmpty()) node[QStringLiteral("statusTip")] = action.statusTip();
  if (!action.shortcut().isEmpty())
    node[QStringLiteral("shortcut")] = action.shortcut().toString(QKeySequence::PortableText);
  node[QStringLiteral("enabled")] = action.isEnabled();
  node[QStringLiteral("visible")] = action.isVisible();
  if (action.isCheckable()) node[QStringLiteral("checked")] = action.isChecked();
  if (const QMenu* menu = action.menu<QMenu*>()) {
    QJsonArray items;
    for (const QAction* sub : menu->actions()) items.append(actionNode(*sub));
    node[QStringLiteral("items")] = items;
  }
  return node;
}

QString cellText(const QAbstractItemModel& model, const QModelIndex& index) {
  return model.data(index, Qt::DisplayRole).toString();
}

// Rows below `parent`: a single column as texts, several as arrays of texts; tree rows with
// children carry them as {"row": [...], "items": [...]}.
QJsonArray modelRows(const QAbstractItemModel& model, const QModelIndex& parent, int& budget) {
  QJsonArray rows;
  const int columns = model.columnCount(parent);
  for (int r = 0; r < model.rowCount(parent) && budget > 0; ++r, --budget) {
    QJsonValue row;
    if (columns <= 1) {
      row = cellText(model, model.index(r, 0, parent));
    } else {
      QJsonArray cells;
      for (int c = 0; c < columns; ++c) cells.append(cellText(model, model.index(r, c, parent)));
      row = cells;
    }
    const QModelIndex first = model.index(r, 0, parent);
    if (model.hasChildren(first)) {
      QJsonObject withChildren;
      withChildren[QStringLiteral("row")] = row;
      withChildren[QStringLiteral("items")] = modelRows(model, first, budget);
      row = withChildren;
    }
    rows.append(row);
  }
  return rows;
}

void describeView(const QAbstractItemView& view, QJsonObject& node) {
  const QAbstractItemModel* model = view.model();
  if (!model) return;
  const QModelIndex root = view.rootIndex();
  if (qobject_cast<const QTableView*>(&view) || qobject_cast<const QTreeView*>(&view)) {
    QJsonArray titles;
    for (int c = 0; c < model->columnCount(root); ++c)
      titles.append(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    node[QStringLiteral("columns")] = titles;
  }
  int budget = kMaxRows;
  node[QStringLiteral("rowCount")] = model->rowCount(root);
  node[QStringLiteral("items")] = modelRows(*model, root, budget);
  const QModelIndex current = view.currentIndex();
  if (current.isValid()) node[QStringLiteral("currentRow")] = current.row();
}

// The visible text a person reads on the widget, if it has one.
QJsonValue textOf(const QWidget& w) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(&w)) return label->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(&w)) return edit->text();
  if (const auto* box = qobject_cast<const QGroupBox*>(&w)) return box->title();
  if (const auto* combo = qobject_cast<const QComboBox*>(&w)) return combo->currentText();
  if (const auto* bar = qobject_cast<const QStatusBar*>(&w)) return bar->currentMessage();
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(&w)) return edit->toPlainText().left(2000);
  if (const auto* edit = qobject_cast<const QTextEdit*>(&w)) return edit->toPlainText().left(2000);
  if (const auto* menu = qobject_cast<const QMenu*>(&w)) return menu->title();
  if (const auto* bar = qobject_cast<const QToolBar*>(&w)) return bar->windowTitle();
  return QJsonValue::Undefined;
}

QJsonObject widgetTree(const QWidget& w, const QWidget& window) {
  QJsonObject node;
  node[QStringLiteral("objectName")] = w.objectName();
  node[QStringLiteral("class")] = QString::fromLatin1(w.metaObject()->className());
  const QPoint origin = &w == &window ? QPoint(0, 0) : w.mapTo(&window, QPoint(0, 0));
  node[QStringLiteral("geometry")] = rectOf(QRect(origin, w.size()));
  node[QStringLiteral("visible")] = w.isVisible();
  node[QStringLiteral("enabled")] = w.isEnabled();
  if (w.isWindow()) node[QStringLiteral("windowTitle")] = w.windowTitle();
  if (const QJsonValue text = textOf(w); !text.isUndefined()) node[QStringLiteral("text")] = text;
  if (!w.toolTip().isEmpty()) node[QStringLiteral("hint")] = w.toolTip();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
    if (button->isCheckable()) node[QStringLiteral("checked")] = button->isChecked();
    // A '&' in the text makes Alt and the letter the button's shortcut.
    if (!button->shortcut().isEmpty())
      node[QStringLiteral("shortcut")] = button->shortcut().toString(QKeySequence::PortableText);
  }
  if (const auto* box = qobject_cast<const QGroupBox*>(&w); box && box->isCheckable())
    node[QStringLiteral("checked")] = box->isChecked();
  if (w.hasFocus()) node[QStringLiteral("focus")] = true;

  // Menus, tool bars and menu bars list their items; elsewhere actions are the window's
  // keyboard commands.
  QJsonArray actions;
  for (const QAction* action : w.actions()) actions.append(actionNode(*action));
  const bool listsItems = qobject_cast<const QMenu*>(&w) || qobject_cast<const QMenuBar*>(&w) ||
                          qobject_cast<const QToolBar*>(&w);
  if (!actions.isEmpty()) node[listsItems ? QStringLiteral("items") : QStringLiteral("actions")] = actions;
  if (const auto* view = qobject_cast<const QAbstractItemView*>(&w)) describeView(*view, node);
  if (const auto* combo = qobject_cast<const QComboBox*>(&w)) {
    QJsonArray items;
    for (int i = 0; i < combo->count() && i < kMaxRows; ++i) items.append(combo->itemText(i));
    node[QStringLiteral("items")] = items;
    node[QStringLiteral("currentRow")] = combo->currentIndex();
  }
  if (const auto* tabs = qobject_cast<const QTabBar*>(&w)) {
    QJsonArray items;
    for (int i = 0; i < tabs->count(); ++i) items.append(tabs->tabText(i));
    node[QStringLiteral("items")] = items;
    node[QStringLiteral("currentRow")] = tabs->currentIndex();
  }

  QJsonArray children;
  for (const QObject* child : w.children())
    if (const auto* widget = qobject_cast<const QWidget*>(child); widget && !widget->isWindow())
      children.append(widgetTree(*widget, window));
  if (!children.isEmpty()) node[QStringLiteral("children")] = children;
  return node;
}

// Our popups and windows; tool tips come and go with the mouse and are nobody's window.
bool isGrabbed(const QWidget& w) {
  if (!w.isWindow()) return false;
  const Qt::WindowType type = w.windowType();
  return type != Qt::ToolTip && type != Qt::Desktop;
}

// The action named so among the items of `menu` and its submenus.
QAction* findInMenu(const QMenu& menu, const QString& name) {
  for (QAction* action : menu.actions()) {
    if (action->objectName() == name) return action;
    if (const QMenu* sub = action->menu<QMenu*>())
      if (QAction* found = findInMenu(*sub, name)) return found;
  }
  return nullptr;
}

void closePopups() {
  for (int guard = 0; guard < 16 && QApplication::activePopupWidget(); ++guard)
    QApplication::activePopupWidget()->close();
}

}  // namespace

std::unique_ptr<Shots> Shots::FromEnvironment(QWidget& mainWindow, OpenDocument open) {
  const char* folder = std::getenv("LEX_SHOTS");
  if (!folder || !*folder) return nullptr;
  const char* run = std::getenv("LEX_SHOTS_RUN");
  QStringList steps;
  for (const QString& step : QString::fromUtf8(run ? run : "").split(QLatin1Char(';')))
    if (!step.trimmed().isEmpty()) steps.append(step.trimmed());
  if (!QDir().mkpath(QString::fromUtf8(folder)))
    throw std::runtime_error(std::string("LEX_SHOTS: cannot create ") + folder);
  return std::unique_ptr<Shots>(new Shots(mainWindow, QString::fromUtf8(folder), steps, std::move(open)));
}

Shots::Shots(QWidget& mainWindow, QString folder, QStringList steps, OpenDocument open)
    : main_(mainWindow), folder_(std::move(folder)), steps_(std::move(steps)), open_(std::move(open)) {
  qApp->installEventFilter(this);
}

Shots::~Shots() { qApp->removeEventFilter(this); }

bool Shots::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (isGrabbed(*widget)) {
      QTimer::singleShot(kSettleMs, this, [this, window = QPointer<QWidget>(widget)] {
        if (window && window->isVisible()) grab(window);
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

void Shots::grab(QWidget* window) {
  ++count_;
  if (window == &main_) mainGrabbed_ = true;
  const QString name = window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                                      : window->objectName();
  const QString base = QStringLiteral("%1/%2-%3").arg(folder_).arg(count_, 2, 10, QLatin1Char('0')).arg(name);
  if (!window->grab().save(base + QStringLiteral(".png"), "PNG"))
    std::fprintf(stderr, "LEX_SHOTS: cannot write %s.png\n", base.toUtf8().constData());
  QFile json(base + QStringLiteral(".json"));
  if (json.open(QIODevice::WriteOnly))
    json.write(QJsonDocument(widgetTree(*window, *window)).toJson(QJsonDocument::Indented));
  // Nobody reads the box: it is answered as Enter would answer it.
  if (auto* box = qobject_cast<QMessageBox*>(window)) {
    QAbstractButton* answer = box->defaultButton();
    if (!answer && !box->buttons().isEmpty()) answer = box->buttons().first();
    if (answer) answer->click();
  }
}

void Shots::Start() {
  // The main window may have been shown before this object watched: it is grabbed first,
  // unless its showing was seen. One still hidden is grabbed when it shows.
  if (main_.isVisible()) {
    QTimer::singleShot(kSettleMs, this, [this] {
      if (main_.isVisible() && !mainGrabbed_) grab(&main_);
    });
  }
  QTimer::singleShot(kStepPauseMs, this, [this] { runNext(); });
}

QWidget* Shots::activeWindow() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  // A closed dialog may leave no window active, and shortcuts only reach an active one.
  main_.activateWindow();
  QApplication::processEvents();
  return &main_;
}

void Shots::runNext() {
  if (steps_.isEmpty()) {
    // An open menu goes as Escape takes it away.
    if (QApplication::activePopupWidget()) {
      closePopups();
      QTimer::singleShot(kStepPauseMs, this, [this] { runNext(); });
      return;
    }
    // A dialog still open is closed as Escape closes it; its modal loop then ends, and the
    // main window goes on the next turn.
    if (QWidget* modal = QApplication::activeModalWidget()) {
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      else modal->close();
      QTimer::singleShot(kStepPauseMs, this, [this] { runNext(); });
      return;
    }
    main_.close();
    QApplication::quit();
    return;
  }
  const QString step = steps_.takeFirst();
  bool ok = false;
  const int waitMs = step.startsWith(QStringLiteral("wait:")) ? step.mid(5).toInt(&ok) : 0;
  if (step.startsWith(QStringLiteral("wait:")) && (!ok || waitMs < 0)) {
    std::fprintf(stderr, "LEX_SHOTS_RUN: not a time: %s\n", step.toUtf8().constData());
    QApplication::exit(1);
    return;
  }
  // The next step is due before this one runs: a step that opens a modal dialog returns only
  // when the dialog closes, and the steps meant for the dialog must run meanwhile.
  QTimer::singleShot(waitMs > 0 ? waitMs : kStepPauseMs, this, [this] { runNext(); });
  if (waitMs > 0) return;
  try {
    runStep(step);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "LEX_SHOTS_RUN: %s\n", error.what());
    steps_.clear();
    QApplication::exit(1);
  }
}

void Shots::runStep(const QString& step) {
  QWidget* popup = QApplication::activePopupWidget();  // an open menu takes the items it shows
  QWidget* window = activeWindow();
  const auto fail = [&](const char* what) {
    return std::runtime_error(std::string(what) + ": " + step.toStdString());
  };
  if (step == QStringLiteral("shot")) {
    grab(popup ? popup : window);
  } else if (step.startsWith(QStringLiteral("focus:"))) {
    const QString name = step.mid(6);
    QWidget* target = window->findChild<QWidget*>(name);
    if (!target && reachesMain()) target = main_.findChild<QWidget*>(name);
    if (!target) throw fail("no widget named so");
    target->setFocus(Qt::OtherFocusReason);
  } else if (step.startsWith(QStringLiteral("open:"))) {
    bool ok = false;
    const int id = step.mid(5).toInt(&ok);
    if (!ok || !open_) throw fail("cannot open");
    if (!open_(id)) throw fail("no such document");
  } else if (step.startsWith(QStringLiteral("key:"))) {
    const QKeySequence sequence(step.mid(4));
    if (sequence.isEmpty()) throw fail("not a key");
    QWidget* target = popup                        ? popup
                      : QApplication::focusWidget() ? QApplication::focusWidget()
                                                    : window;
    for (int i = 0; i < sequence.count(); ++i)
      QTest::keyClick(target, sequence[i].key(), sequence[i].keyboardModifiers());
  } else if (step.startsWith(QStringLiteral("type:"))) {
    // Character by character as text of key events: any letter, not only those on a
    // Latin keyboard.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    for (const QChar c : step.mid(5)) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(target, &press);
      QApplication::sendEvent(target, &release);
    }
  } else if (QAction* action = findAction(popup, window, step)) {
    trigger(*action, step);
  } else if (auto* button = window->findChild<QAbstractButton*>(step)) {
    click(*button, step);
  } else if (auto* mainButton = reachesMain() ? main_.findChild<QAbstractButton*>(step) : nullptr) {
    click(*mainButton, step);
  } else {
    throw fail("no action or button named so");
  }
}

QAction* Shots::findAction(QWidget* popup, QWidget* window, const QString& name) const {
  if (auto* menu = qobject_cast<QMenu*>(popup))
    if (QAction* found = findInMenu(*menu, name)) return found;
  if (auto* found = window->findChild<QAction*>(name)) return found;
  return reachesMain() ? main_.findChild<QAction*>(name) : nullptr;
}

bool Shots::reachesMain() const {
  // Behind a modal dialog a person reaches nothing of the main window.
  QWidget* modal = QApplication::activeModalWidget();
  return !modal || modal == &main_;
}

void Shots::trigger(QAction& action, const QString& step) {
  // A person's click on a greyed or hidden command does nothing either; the run goes on.
  // (Qt counts a hidden action as disabled as well.)
  if (!action.isEnabled() || !action.isVisible()) {
    std::fprintf(stderr, "LEX_SHOTS_RUN: %s: %s\n", action.isVisible() ? "disabled" : "hidden",
                 step.toUtf8().constData());
    return;
  }
  // A menu of the menu bar opens as a click on its title opens it (and is grabbed as a popup).
  if (action.menu<QMenu*>()) {
    for (QObject* view : action.associatedObjects()) {
      if (auto* bar = qobject_cast<QMenuBar*>(view); bar && bar->isVisible()) {
        closePopups();
        bar->setActiveAction(&action);
        return;
      }
    }
  }
  closePopups();
  action.trigger();
}

void Shots::click(QAbstractButton& button, const QString& step) {
  if (!button.isEnabled() || !button.isVisible()) {
    std::fprintf(stderr, "LEX_SHOTS_RUN: %s: %s\n", button.isVisible() ? "disabled" : "hidden",
                 step.toUtf8().constData());
    return;
  }
  closePopups();
  button.click();
}

}  // namespace lex::ui
