// The journal of viewed documents: the navigation history as a grid, the current entry
// selected; "Перейти" (or a double click) goes to the chosen entry.
#pragma once

#include <cstdint>

#include <QDialog>

class QTableWidget;

namespace lex {

class MemTable;

class TfmDocHistory : public QDialog {
 public:
  // `dhs` is the history table (IDX_PRIM order); `current` the record number to start on.
  TfmDocHistory(const MemTable& dhs, int32_t current, QWidget* parent = nullptr);
  // The chosen record number (1-based, IDX_PRIM order), 0 when none.
  int32_t ChosenRecord() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitNameColumn();

  QTableWidget* DBG1;  // the history, one row per entry
};

}  // namespace lex
