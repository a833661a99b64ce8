// The document properties dialog of the results page: the header values of one document on
// two pages ("Общие" and "Дополнительно"), read from the viewer's database tables.
#pragma once

#include <cstdint>

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace lex {

class DocumentDatabase;

class TfmDocProps : public QDialog {
 public:
  explicit TfmDocProps(QWidget* parent = nullptr);

  // Shows the values of document `docId`. Rows are looked up without moving any table's
  // cursor or touching its filter; a value without its row (authority, type, entry date)
  // stays empty, and so does every value of a document missing from HT.
  void Fill(const DocumentDatabase& db, int32_t docId);

 private:
  QTabWidget* PC1;
  // "Общие"
  QPlainTextEdit* M1;  // title
  QLabel* P2;          // document date
  QLabel* P3;          // identifier
  QPlainTextEdit* M2;  // issuing authority
  QLabel* P5;          // type
  QLabel* P6;          // number
  // "Дополнительно"
  QLabel* P8;          // attachments
  QToolButton* B2;     // "&Просмотр": enabled when the document has attachments
  QLabel* P9;          // update date
  QLabel* P10;         // update number
  QLabel* P11;         // date the document entered the database
  QPlainTextEdit* M3;  // themes, each followed by an empty line
  QPushButton* B1;     // "&Закрыть"
};

}  // namespace lex
