// The two settings dialogs: the program settings (old editions in search results, kept in the
// registry by the dialog itself) and the database settings (the database folder, which the
// caller fills in and reads back after OK).
#pragma once

#include <QDialog>
#include <QString>

#include "ui/widgets/dlgtemplate.h"

class QAction;
class QCheckBox;
class QLineEdit;

namespace lex {

// objectName "fmSettings". Shows SHOW_OLDDOCS when shown and writes it back when closed with
// OK; Cancel, Escape and a missing module key write nothing.
class TfmSettings : public TfmDlgTemplate {
 public:
  explicit TfmSettings(QWidget* parent = nullptr);

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void FormCloseQuery(int result);

  QCheckBox* CB1_;  // show old editions (owned by the dialog)
};

// objectName "fmConfig". DE1 holds the folder; it cannot be typed into, only chosen with the
// folder browser behind its button (the action "DE1Browse").
class TfmConfig : public QDialog {
 public:
  explicit TfmConfig(QWidget* parent = nullptr);

  // DE1's text and the folder the browser starts in.
  void SetFolder(const QString& folder);
  QString Folder() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Runs the folder browser (through ui::runModal) and takes the chosen folder.
  void Browse();

  QLineEdit* DE1_;        // the folder (owned by the dialog)
  QString initialFolder_;  // where the browser starts while DE1 is empty
};

}  // namespace lex
