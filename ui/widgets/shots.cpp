#include "ui/widgets/shots.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace lex::ui {

namespace {

constexpr int kSettleMs = 50;      // a shown window lays itself out before it is grabbed
constexpr int kStepPauseMs = 150;  // between steps, so that what a step shows gets grabbed

QJsonObject widgetTree(const QWidget& w) {
  QJsonObject node;
  node[QStringLiteral("objectName")] = w.objectName();
  node[QStringLiteral("class")] = QString::fromLatin1(w.metaObject()->className());
  const QRect g = w.geometry();
  node[QStringLiteral("geometry")] = QJsonArray{g.x(), g.y(), g.width(), g.height()};
  node[QStringLiteral("visible")] = w.isVisible();
  if (w.isWindow()) node[QStringLiteral("windowTitle")] = w.windowTitle();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) node[QStringLiteral("text")] = button->text();
  else if (const auto* label = qobject_cast<const QLabel*>(&w)) node[QStringLiteral("text")] = label->text();
  else if (const auto* edit = qobject_cast<const QLineEdit*>(&w)) node[QStringLiteral("text")] = edit->text();
  QJsonArray children;
  for (const QObject* child : w.children())
    if (const auto* widget = qobject_cast<const QWidget*>(child); widget && !widget->isWindow())
      children.append(widgetTree(*widget));
  if (!children.isEmpty()) node[QStringLiteral("children")] = children;
  return node;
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
    if (widget->isWindow()) {
      QTimer::singleShot(kSettleMs, this, [this, window = QPointer<QWidget>(widget)] {
        if (window && window->isVisible()) grab(window);
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

void Shots::grab(QWidget* window) {
  ++count_;
  const QString name = window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                                      : window->objectName();
  const QString base = QStringLiteral("%1/%2-%3").arg(folder_).arg(count_, 2, 10, QLatin1Char('0')).arg(name);
  if (!window->grab().save(base + QStringLiteral(".png"), "PNG"))
    std::fprintf(stderr, "LEX_SHOTS: cannot write %s.png\n", base.toUtf8().constData());
  QFile json(base + QStringLiteral(".json"));
  if (json.open(QIODevice::WriteOnly))
    json.write(QJsonDocument(widgetTree(*window)).toJson(QJsonDocument::Indented));
  // Nobody reads the box: it is answered as Enter would answer it.
  if (auto* box = qobject_cast<QMessageBox*>(window)) {
    QAbstractButton* answer = box->defaultButton();
    if (!answer && !box->buttons().isEmpty()) answer = box->buttons().first();
    if (answer) answer->click();
  }
}

void Shots::Start() {
  // The main window was shown before this object watched: it is grabbed first.
  QTimer::singleShot(kSettleMs, this, [this] {
    if (main_.isVisible()) grab(&main_);
  });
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
  QWidget* window = activeWindow();
  const auto fail = [&](const char* what) {
    return std::runtime_error(std::string(what) + ": " + step.toStdString());
  };
  if (step == QStringLiteral("shot")) {
    grab(window);
  } else if (step.startsWith(QStringLiteral("focus:"))) {
    const QString name = step.mid(6);
    QWidget* target = window->findChild<QWidget*>(name);
    if (!target) target = main_.findChild<QWidget*>(name);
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
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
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
  } else if (auto* action = window->findChild<QAction*>(step); action || main_.findChild<QAction*>(step)) {
    (action ? action : main_.findChild<QAction*>(step))->trigger();
  } else if (auto* button = window->findChild<QAbstractButton*>(step)) {
    button->click();
  } else if (auto* mainButton = main_.findChild<QAbstractButton*>(step)) {
    mainButton->click();
  } else {
    throw fail("no action or button named so");
  }
}

}  // namespace lex::ui
