// TfmHint: the word suggestion popup of the search form. A borderless, stay-on-top window in
// the tool-tip colour under a word field, listing the dictionary words that begin with what
// the user has typed. One popup exists at a time (CurrentHint); the search form creates it on
// first use and frees it when it closes.
#pragma once

#include <string>
#include <vector>

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLineEdit;
class QTableWidget;

namespace lex {

class TfmHint : public QWidget {
  Q_OBJECT
 public:
  explicit TfmHint(QWidget* parent = nullptr);  // objectName "fmHint"

  // The grid DBG1 (one column WTWORD, no title row) refilled with `words` (Windows-1251).
  void SetWords(const std::vector<std::string>& words);
  int WordCount() const;
  QTableWidget* Grid() const { return grid_; }

  // Places the popup under `field` in screen coordinates: 120 pixels high (less near the bottom
  // of the screen), as wide as the field (less near the right edge).
  void PlaceUnder(QLineEdit* field);

  // The current row's word into TargetEdit, caret at its end; stops CT and closes the popup.
  void PickWord();
  // CT's handler: stops CT and closes the popup unless the popup is the active window.
  void CTTimer();

  QPointer<QLineEdit> TargetEdit;  // the word field served
  QTimer CT;                       // 3000 ms: closes the popup unless it is the active window
  QTimer ST;                       // 300 ms after a cell click: a double click counts only then

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitColumn();

  QTableWidget* grid_;  // DBG1
};

// The popup of the process (null until the search form first needs it).
extern QPointer<TfmHint> CurrentHint;

}  // namespace lex
