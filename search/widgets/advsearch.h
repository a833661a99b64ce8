// TfmAdvSearch: the modal dialog "Поиск документа" in which the user composes a search. A
// column of group buttons (SB1..SB11) on the left chooses one page per criterion group; a
// button is bold while its group holds criteria. "Поиск" appends the form's state to the query
// history and closes with OK; the caller then reads the query with ReadQuery. The form opens
// with the last query of the history filled in.
//
// The form is driven by the description of its groups (formgroups.h): it builds the group
// column and one page per row, and walks the groups for the criteria check, clearing, reading
// the query and the history. The history file itself and the list of installed updates are
// plain C++ (queryhistory.h, installedupdates.h).
//
// Every component carries its name as objectName; tests and the screenshot steps find them
// by it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>
#include <QTimer>

#include "platform/dbf.h"
#include "search/core/query.h"
#include "search/core/queryhistory.h"
#include "search/widgets/formgroups.h"

class QAbstractButton;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QStatusBar;
class QToolBar;
class QWidget;

namespace lex {

class MemTable;
class SearchNames;
class TSView;

class TfmAdvSearch : public QDialog, private GroupForm {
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
  void SetUpdateList(MemTable& upl);
  // Applies "Очистить" to the shown group, or "Очистить всё".
  void TBItem2Click();
  void TBItem1Click();
  // "Поиск": saves the query to the history, then closes with OK whatever the save did.
  void TBItem4Click();

  // The flag string of a check list: 80 characters, '1' at the flag of each ticked item's id
  // file, found as the load files documents (SearchNames). FlagsToChecks ticks the items
  // whose flag is set in `flags`.
  using CheckList = lex::CheckList;
  std::string ChecksToFlags(const QListWidget* list, CheckList which) const;
  void FlagsToChecks(std::string_view flags, QListWidget* list, CheckList which) const;

  // The wrapped lines of the authority list items, one list per item.
  const std::vector<std::vector<QString>>& OwnerLines() const;
  // The history table (open after InitSearchForm unless it could not be opened).
  const DbfTable& HistoryTable() const { return history_.Table(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  // GroupForm
  void CriteriaChanged() override { ST_.start(); }
  void Suggest(const std::string& prefix, QLineEdit* field) override { updateHint(prefix, field); }
  void CloseSuggestions() override { closeHint(); }
  const SearchNames* Names() const override { return names_.get(); }

  // Construction.
  void createGroupColumn();
  void createToolbar();
  void FormCreate();

  int shownPage() const;
  void showPage(int page);
  void SB1Click();
  void setGroupTag(CriterionGroup& group, bool active);

  // Keyboard rules of the form; the groups handle the keys of their own fields.
  bool formKeyPress(QKeyEvent* event);
  bool formKeyDown(QKeyEvent* event);
  void updateHint(const std::string& prefix, QLineEdit* field);
  void closeHint();

  void HighlightFocus();
  void ToggleRadioFocus(int page);

  // History.
  void LoadQuery(const HistoryRecord& record);
  bool SaveQuery();

  TSView* viewer_ = nullptr;                  // the viewer of InitSearchForm (not owned)
  std::unique_ptr<SearchNames> names_;        // its lists' names, from InitSearchForm on
  bool RecheckAll = false;                    // the next criteria check covers all groups
  bool shown_ = false;                        // FormShow has run
  QueryHistory history_;                      // FT, the query history table
  QTimer ST_;                                 // 300 ms: the criteria check

  // The groups by page index (0 for TS1), made from FormGroups(); the pages' widgets are
  // theirs. The three below are the same groups, where the form needs their own calls.
  std::array<std::unique_ptr<CriterionGroup>, 11> groups_;
  CheckGroup* kinds_ = nullptr;
  CheckGroup* themes_ = nullptr;
  OwnerGroup* owners_ = nullptr;
  UpdateNumberGroup* updates_ = nullptr;

  QFrame* P1_ = nullptr;           // group column
  QLabel* P2_ = nullptr;           // its header
  QFrame* PC1frame_ = nullptr;     // frame around the pages
  QStackedWidget* PC1_ = nullptr;  // pages TS1..TS11
  std::vector<QAbstractButton*> buttons_;  // group buttons in their order on the form
  QToolBar* toolbar_ = nullptr;
  QAction* search_ = nullptr;      // TBItem4 "Поиск"
  QStatusBar* status_ = nullptr;
  QMetaObject::Connection focusConnection_;
};

}  // namespace lex
