// The hourglass while a long command runs: shown for the lifetime of the object, put back on
// every way out. Nested ones stack, as the application's override cursor does.
#pragma once

#include <QApplication>

namespace lex::ui {

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace lex::ui
