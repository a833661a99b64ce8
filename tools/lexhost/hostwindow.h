// The stand-in host's window: a menu bar carrying the items the module mirrors into the host
// menu, a small form to ask the module to show or check a document, and a status line with the
// modules' version reports.
#pragma once

#include <QKeySequence>
#include <QMainWindow>

#include "tools/lexhost/hostcore.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;

namespace lexhost {

// A key code of the host contract (virtual key | 0x2000 Shift | 0x4000 Ctrl | 0x8000 Alt) as
// a Qt key sequence; empty for 0 and for keys without a Qt counterpart.
QKeySequence ShortCutToKeySequence(int32_t shortCut);

class HostWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Does not start the host: the window's handles must reach the host first (Attach()).
  explicit HostWindow(ModuleHost& host, QWidget* parent = nullptr);
  ~HostWindow() override;

  // Gives the host this window as its application and main window and follows its menu and
  // status line.
  void Attach();
  // Builds the menu bar anew from the host menu.
  void RebuildMenu();

 private:
  void addItems(QMenu* menu, MenuItem& parent);
  void showDocument();
  void checkDocument();
  void report(const QString& text);

  ModuleHost& host_;             // the host whose menu and module this window shows
  QLineEdit* number_;            // document number
  QDateEdit* date_;              // document date
  QLineEdit* findText_;          // text to find
  QPlainTextEdit* output_;       // answers of the module
  QLabel* status_;               // version reports
  bool rebuildPending_ = false;  // a menu rebuild is queued
};

}  // namespace lexhost
