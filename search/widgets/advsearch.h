// TfmAdvSearch: the modal dialog "Поиск документа" in which the user composes a search. A
// column of group buttons (SB1..SB11) on the left chooses one page per criterion group; a
// button is bold while its group holds criteria. "Поиск" appends the form's state to the query
// history and closes with OK; the caller then reads the query with ReadQuery. The form opens
// with the last query of the history filled in.
//
// Every component carries its name as objectName; tests and the screenshot steps find them
// by it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include "platform/dbf.h"
#include "platform/memtable.h"
#include "search/core/query.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QStackedWidget;
class QStatusBar;
class QTableWidget;
class QToolBar;
class QAction;
class QWidget;

namespace lex {

class SearchNames;

class TSView;

// The colour of every second row of the form's lists: the window colour with red and green
// each raised by 12 when 16 or less and lowered by 12 otherwise.
QColor StripeColor();

class TfmAdvSearch : public QDialog {
  Q_OBJECT
 public:
  explicit TfmAdvSearch(QWidget* parent = nullptr);  // objectName "fmAdvSearch"
  ~TfmAdvSearch() override;

  // Fills the kind, theme and authority lists from the viewer's database and data.ini, then
  // opens the query history and loads its last query. The viewer must outlive the form.
  void InitSearchForm(TSView& viewer);
  // Copies the form into `query`, field by field (after the form closed with OK).
  void ReadQuery(QueryRecord& query) const;

  // `text` followed by `fill` until it is `length` bytes long.
  static std::string PadRight(std::string_view text, char fill, size_t length);

  // The criteria check, as the timer ST runs it: the shown group (all groups after a
  // RecheckAll) gets its Tag and bold font, and "Поиск" is enabled when any group is active.
  void STTimer();
  // Fills the list of installed updates once per form (the timer UT runs it). With an update
  // table given (fields UpNum, UpDate, RecDate), the list is built into it only while it is
  // closed, so it is built once while that table stays open; without one, once per form.
  void UTTimer();
  // The table that keeps the installed updates between forms (not owned; must outlive the form).
  void SetUpdateList(MemTable& upl) { UPL_ = &upl; }
  // Applies "Очистить" to the shown group, or "Очистить всё".
  void TBItem2Click();
  void TBItem1Click();
  // "Поиск": saves the query to the history, then closes with OK whatever the save did.
  void TBItem4Click();

  // The flag string of a check list: 80 characters, '1' at the flag of each ticked item's id
  // file, found as the load files documents (SearchNames). FlagsToChecks ticks the items
  // whose flag is set in `flags`.
  enum class CheckList { Kinds, Themes };
  std::string ChecksToFlags(const QListWidget* list, CheckList which) const;
  void FlagsToChecks(std::string_view flags, QListWidget* list, CheckList which) const;

  // The wrapped lines of the authority list items, one list per item.
  const std::vector<std::vector<QString>>& OwnerLines() const { return ownerLines_; }
  // The history table (open after InitSearchForm unless it could not be opened).
  const DbfTable& HistoryTable() const { return FT_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  // Construction, one page each.
  void createGroupColumn();
  void createToolbar();
  QWidget* createPage(int number, const char* header);
  void createWordPage(int number, int firstField, const char* header, const char* rbNames[3], const char* note,
                      const char* noteText);
  void createDatePage(int number, int first, const char* header, const char* labelFrom, const char* labelTo);
  void createNumberPage();
  void createThemePage();
  void createKindPage();
  void createOwnerPage();
  void createUpdateNumberPage();
  void createAttachmentPage();
  void FormCreate();

  // Widgets by name.
  template <class T>
  T* w(const QString& name) const;
  QLineEdit* edit(const QString& name) const;
  QRadioButton* rb(const QString& name) const;

  // The group button of page index p (0 for TS1) and back.
  QAbstractButton* buttonOfPage(int page) const;
  int shownPage() const;
  void showPage(int page);
  void SB1Click();
  // Whether the group of page index p holds criteria.
  bool groupActive(int page) const;
  void setGroupTag(int page, bool active);
  void clearPage(int page);

  // Radio handlers of the date pages (first = 300, 700 or 900) and of the update-number page.
  void dateRadioClick(int first);
  void RB110Click();

  // Keyboard rules.
  bool formKeyPress(QKeyEvent* event);
  bool formKeyDown(QKeyEvent* event);
  bool fieldKeyDown(QLineEdit* field, QKeyEvent* event);
  bool wordKeyPress(QLineEdit* field, QKeyEvent* event);
  bool digitKeyPress(QKeyEvent* event);
  void updateHint(const std::string& prefix, QLineEdit* field);
  void closeHint();

  void HighlightFocus();
  void ToggleRadioFocus(int page);
  void WrapOwnerNames();

  // History.
  void openHistory();
  void LoadQuery();
  bool SaveQuery();
  int radioCode(const std::vector<QString>& names) const;
  void setRadioCode(const std::vector<QString>& names, int64_t code);

  TSView* viewer_ = nullptr;                  // the viewer of InitSearchForm (not owned)
  std::unique_ptr<SearchNames> names_;        // its lists' names, from InitSearchForm on
  std::vector<int32_t> ownerCodes_;           // OTCode per authority item, without the first item
  std::vector<std::vector<QString>> ownerLines_;  // wrapped lines per authority item
  bool RecheckAll = false;                    // the next criteria check covers all groups
  bool shown_ = false;                        // FormShow has run
  bool updatesFilled_ = false;                // UTTimer has run (UT's Tag)
  DbfTable FT_;                               // the query history table
  MemTable* UPL_ = nullptr;                   // installed updates kept between forms, or none

  QFrame* P1_ = nullptr;           // group column
  QLabel* P2_ = nullptr;           // its header
  QFrame* PC1frame_ = nullptr;     // frame around the pages
  QStackedWidget* PC1_ = nullptr;  // pages TS1..TS11
  std::vector<QAbstractButton*> buttons_;  // group buttons in their order on the form
  std::array<QLabel*, 11> headers_{};      // page headers
  QToolBar* toolbar_ = nullptr;
  QStatusBar* status_ = nullptr;
  QTimer ST_, UT_, DCT_;
  QMetaObject::Connection focusConnection_;
};

}  // namespace lex
