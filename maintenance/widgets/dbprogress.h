// TfmDBProgress: the start-up check window. A borderless splash that the main window shows
// modally for every database folder holding document archives; it hands over to the update
// wizard when update packages wait, otherwise loads the database (header tables and word
// dictionary) and, while closing, applies the update scripts and merges new archives.
//
// While it exists it is the progress surface (CurrentDBProgress) on which those steps write
// their stage title, captions, values and gauge; ProcessMessages lets the event loop run so
// that the window repaints between items.
//
// Lifetime: created -> shown (version line, caption, CT started) -> CT fires once 200 ms
// later (packages: wizard launched; else LoadDatabase) -> the window closes itself -> close
// time: scripts and archives, unless the wizard was launched or the load failed -> hidden.
// A close asked for before CT has run is refused, and Escape does nothing: the check decides
// when the window goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <QDialog>
#include <QPixmap>

#include "database/progress.h"
#include "ui/widgets/messagebox.h"

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;

namespace lex {

class DocumentDatabase;

// The splash picture of the check window (400 x 316), drawn in code.
QPixmap StartupSplashPicture();

class TfmDBProgress : public QDialog, public DbProgress {
 public:
  // `db`: the viewer's database, whose DatabasePath is the folder to check (not owned, must
  // outlive the window). `hostFolder`: the host program's folder, where the update folder
  // and the update wizard live. FormCreate.
  TfmDBProgress(DocumentDatabase& db, std::filesystem::path hostFolder, QWidget* parent = nullptr);
  ~TfmDBProgress() override;

  // This check launched the update wizard: nothing was loaded and the module must not open.
  bool WizardStarted() const { return wizardStarted_; }
  // The load failed (LoadDatabase reported a failure, or HT holds no row afterwards).
  bool LoadFailed() const { return loadFailed_; }
  // An error of the folder escaped the update scripts or the archive merge (a file that
  // cannot be written); the database was unloaded. A script that cannot be read is set aside
  // and reported by the step, and does not count here.
  bool UpdateFailed() const { return updateFailed_; }

  // ---- DbProgress ----
  void SetStage(std::string_view title) override;
  void SetLabel(int number, std::string_view text) override;
  void ShowGaugePanel(bool visible) override;
  void SetGauge(int percent) override;
  void ProcessMessages() override;
  // The check's boxes: those of the steps it runs and its own.
  Notices& notices() override { return boxes_; }

  // ---- the private steps, public for the tests ----
  // Host folder + "UPDATE"; created when missing.
  std::filesystem::path GetUpdateFolder() const;
  // Starts the wizard when the update folder holds a "dlup????.exe".
  void FindUpdatePackages();
  // A window of class "TfmMain" titled "Мастер обновлений" is listed in the session.
  static bool IsUpdateWizardRunning();
  void StartUpdateWizard();

  // Escape and the window system's close do not end the check.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildComponents();
  void FormShow();
  void CTTimer();
  // Runs the close-time steps (once).
  void FormCloseQuery();
  QLabel* label(int number) const;

  DocumentDatabase& db_;                // the database being checked (not owned)
  std::filesystem::path hostFolder_;    // host program folder
  bool wizardStarted_ = false;          // WizardStarted
  bool loadFailed_ = false;             // the load reported a failure or loaded nothing
  bool updateFailed_ = false;           // a close-time step failed
  bool checked_ = false;                // CT has run: the window may close
  bool closing_ = false;                // the close-time steps have run (or are running)
  QPixmap picture_;                     // the splash picture shown by I
  QLabel* I = nullptr;                  // picture
  QLabel* NG1 = nullptr;                // stage title
  QLabel* L1 = nullptr;                 // first caption
  QLabel* L2 = nullptr;                 // second caption
  QLabel* L6 = nullptr;                 // third caption
  QLabel* L3 = nullptr;                 // first value
  QLabel* L4 = nullptr;                 // second value
  QLabel* L5 = nullptr;                 // third value (a total)
  QLabel* L9 = nullptr;                 // database version line
  QFrame* P2 = nullptr;                 // gauge panel over the caption/value labels
  QLabel* L7 = nullptr;                 // gauge caption
  QProgressBar* G1 = nullptr;           // load progress
  QLabel* lblCopyright = nullptr;       // copyright line
  QTimer* CT = nullptr;                 // starts the check once the window is on screen
  ui::BoxNotices boxes_;                // the notice channel of the steps
};

}  // namespace lex
