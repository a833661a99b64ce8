// Screenshots on request, for the README's pictures and for looking at windows without a
// person at the screen.
//
//   LEX_SHOTS=DIR      every window, dialog, popup and message box that is shown is grabbed
//                      into DIR as NN-objectName.png, with its widget tree as NN-objectName.json
//                      (NN counts from 01 in the order of showing); a message box is answered
//                      with its default button once it is grabbed. The tree file holds, for
//                      every widget: objectName, class, text, hint, enabled, visible, checked,
//                      geometry relative to the window ([x, y, w, h]) and children in order;
//                      menus, menu bars and tool bars list their actions as "items" (text,
//                      hint, statusTip, shortcut, states, "separator", a submenu's "items");
//                      lists, trees, grids and combo boxes list their rows as "items" (grids
//                      with their "columns" titles); other widgets' actions are "actions".
//   LEX_SHOTS_RUN=...  steps separated by ';', run in order in whichever of our windows is
//                      active (an open menu, else the modal dialog, else the active window,
//                      else the main window; behind no modal dialog a step may also name
//                      anything of the main window):
//                        NAME       trigger the action or click the button of that objectName
//                                   (a menu of the menu bar opens; an item of an open menu is
//                                   found there first; a disabled or hidden one is not
//                                   clicked, as a person could not click it)
//                        focus:NAME give that widget the keyboard focus
//                        open:ID    open a document (the program says what that means)
//                        key:SEQ    press a key sequence ("Ctrl+F", "Return", "Down")
//                        type:TEXT  type the text into the focused widget
//                        wait:MS    let the program run for MS milliseconds
//                        shot       grab the active window again
//                      A dialog left open at the end is closed as Escape would close it, then
//                      the main window closes.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QAbstractButton;
class QAction;
class QWidget;

namespace lex::ui {

class Shots : public QObject {
 public:
  // The step "open:ID"; false when the document cannot be opened.
  using OpenDocument = std::function<bool(int32_t id)>;

  // Null when LEX_SHOTS is not set. REQUIRES: a QApplication exists; `mainWindow` outlives
  // the result.
  static std::unique_ptr<Shots> FromEnvironment(QWidget& mainWindow, OpenDocument open = {});
  ~Shots() override;

  // Grabs the main window and starts the steps once the event loop runs; after the last one
  // the main window closes. Call after the main window is shown.
  void Start();
  // Windows grabbed so far.
  int Count() const { return count_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Shots(QWidget& mainWindow, QString folder, QStringList steps, OpenDocument open);
  void grab(QWidget* window);
  void runNext();
  void runStep(const QString& step);  // throws std::runtime_error on a step it cannot do
  QWidget* activeWindow() const;  // the modal dialog, else the active window, else the main one
  // By name: in the open menu, then in the window, then (when reachable) in the main window.
  QAction* findAction(QWidget* popup, QWidget* window, const QString& name) const;
  bool reachesMain() const;  // steps may go to the main window (no modal dialog in front)
  void trigger(QAction& action, const QString& step);
  void click(QAbstractButton& button, const QString& step);

  QWidget& main_;      // the program's main window (not owned)
  QString folder_;     // where the pictures go
  QStringList steps_;  // what is left to run
  OpenDocument open_;  // the step "open:ID"
  int count_ = 0;      // pictures written
  bool mainGrabbed_ = false;  // the main window's first picture is taken
};

}  // namespace lex::ui
