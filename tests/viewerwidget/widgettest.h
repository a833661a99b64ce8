// Helpers of the widget tests: synthetic input events, the pending paint flush and the
// message-box interceptor.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "ui/widgets/messagebox.h"

namespace widgettest {

inline void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, k, mods);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k, mods);
  QApplication::sendEvent(w, &release);
}

inline void wheel(QWidget* w, int delta, QPoint at = QPoint(20, 20)) {
  QWheelEvent event(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &event);
}

inline void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
  QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                    type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// A mouse move with the left button held.
inline void drag(QWidget* w, QPoint to) {
  QMouseEvent event(QEvent::MouseMove, QPointF(to), QPointF(w->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

inline void click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  mouse(w, QEvent::MouseButtonPress, at, button);
  mouse(w, QEvent::MouseButtonRelease, at, button);
}

// Delivers what is pending: posted events, then the paint of every dirty region of the
// top-level window, synchronously.
inline void flush(QWidget* w) {
  QApplication::processEvents();
  QEvent update(QEvent::UpdateRequest);
  QApplication::sendEvent(w->window(), &update);
  QApplication::processEvents();
}

// Records every message box instead of showing it.
class Boxes {
 public:
  Boxes() {
    lex::ui::setBoxInterceptor([this](std::string_view text, lex::MsgIcon icon, lex::MsgButtons) {
      texts.push_back(lex::cp1251ToUtf8(text));
      icons.push_back(icon);
      return lex::MsgResult::Ok;
    });
  }
  ~Boxes() { lex::ui::setBoxInterceptor(nullptr); }
  std::vector<std::string> texts;
  std::vector<lex::MsgIcon> icons;
};

}  // namespace widgettest
