// TfmMain: the update wizard's one window. It lists the packages found, starts installing
// them by itself 10 ms after it is shown and closes when the run is over, which ends the
// program. While it exists it is listed as a top-level window of class "TfmMain" titled with
// the application title, which is how the module, called back into this process, knows that a
// wizard is at work and loads the database instead of starting another one.
#pragma once

#include <memory>
#include <vector>

#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include "ui/widgets/messagebox.h"
#include "wizard/core/wizardcore.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

namespace lex {
class TopLevelWindowEntry;
}

namespace lex::wizard {

class WizardWindow : public QWidget {
 public:
  // The packages of `parameters` fill the list, every row checked.
  explicit WizardWindow(StartParameters parameters, QWidget* parent = nullptr);
  ~WizardWindow() override;

  // The OnClick of bbUpdate: installs the checked packages (the automatic start runs it too).
  void bbAutoUpdateClick();
  bool busy() const { return busy_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::vector<PackageItem> checkedItems() const;
  void showItems(const std::vector<PackageItem>& items);
  // Lets about 100 ms pass with the event loop running (between polls of a package).
  void waitStep();
  void reload();

  ui::BoxNotices boxes_;                        // the run's boxes (before installer_, which keeps it)
  Installer installer_;                         // the run's core
  std::unique_ptr<TopLevelWindowEntry> entry_;  // the listing the module looks for
  QListWidget* lbUpdates_ = nullptr;            // packages, sorted, with check boxes
  QPushButton* bbUpdate_ = nullptr;
  QPushButton* bbCancel_ = nullptr;
  QTimer* autoTimer_ = nullptr;                 // 10 ms after showing, starts the run once
  bool busy_ = false;                           // a run is on: closing is refused
};

// The banner across the top of the window and the window's icon, drawn here.
QPixmap WizardBanner(int width, int height);
QIcon WizardIcon();

}  // namespace lex::wizard
