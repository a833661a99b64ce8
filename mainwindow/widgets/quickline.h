// The quick-search line of the main window's tool bar: every keystroke runs the line through
// the quick search (search/core/quick.h) and the results page lists what it finds, the
// documents that matter first.
//
// A keystroke only posts the run, so that keys typed faster than the runs end in one run of
// the newest line. A run lets the window take further keys between its steps (every
// millisecond) and once more before it shows; a run whose line changed meanwhile is abandoned
// and never shown, and the newest line runs instead. Escape clears the line (an empty line gives the keyboard back to
// the page); Enter and Down move into the list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QLineEdit>

namespace lex {

class QuickSearch;
class TfmMain;

class QuickSearchLine : public QLineEdit {
 public:
  QuickSearchLine(TfmMain& window, QWidget* parent);
  ~QuickSearchLine() override;

  // Drops what was read of the database: the next run reads the loaded one afresh.
  void Forget();
  // Runs the newest line now, as the event loop would once the keys are in.
  void RunNow();
  // Lines typed (each change of the text counts) and the last of them whose results are
  // shown; equal once the list shows the line as it stands.
  uint64_t Typed() const { return typed_; }
  uint64_t Shown() const { return shown_; }
  // Called with the line each time its results are shown (tests and measurements).
  std::function<void(const QString& line)> OnShown;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void run();

  TfmMain& window_;                     // the window whose results page lists the finds
  std::unique_ptr<QuickSearch> search_;  // over the window's database, made on first use
  bool runPosted_ = false;              // a run is due
  uint64_t typed_ = 0;                  // changes of the text so far
  uint64_t shown_ = 0;                  // the change whose results are shown
  bool running_ = false;                // a run is under way (the event loop may call back)
};

}  // namespace lex
