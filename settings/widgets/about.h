// The about box: the module's name, the version of the open database, the copyright of the
// module's version block, and a button that starts the system information program.
#pragma once

#include <QDialog>
#include <QUrl>

#include <filesystem>
#include <functional>

#include "settings/widgets/pictures.h"

class QLabel;

namespace lex {

// objectName "fmAbout".
class TfmAbout : public QDialog {
 public:
  // Opens a local file as the desktop's "open" does; false when it cannot.
  using UrlOpener = std::function<bool(const QUrl&)>;

  // `databaseFolder` is the open database's folder; empty means the registry's DATABASE_PATH.
  explicit TfmAbout(std::filesystem::path databaseFolder, QWidget* parent = nullptr);

  // Tests: replaces the desktop's opener for every about box (null: the desktop's again).
  // Returns the previous one.
  static UrlOpener SetUrlOpener(UrlOpener opener);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  // Starts the system information program named by the local-machine registry.
  void B2Click();

  std::filesystem::path databaseFolder_;  // whose version the box shows
  QLabel* lblAppVersion_;                 // filled when shown (owned by the dialog, as the next)
  QLabel* lblCopyright_;
};

}  // namespace lex
