// The criterion groups of the search form, one small class per kind of group, and the table
// that lists the eleven groups in the order of their buttons. Each group builds its page, says
// whether it holds criteria, clears itself, copies itself into the query and into a history
// record and back, and handles the keys of its own fields; the form only walks the table.
// formgroups.cpp holds the groups of fields, dates and attachments and the table; formlists.cpp
// the groups that show lists (kinds, themes, authorities, installed updates).
//
// Widgets are members of their group; their object names are the component names of the form
// (E100, RB300, clb400, ...), which tests and the screenshot steps find them by.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QString>
#include <QTimer>

#include "search/core/installedupdates.h"
#include "search/core/query.h"
#include "search/core/queryhistory.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QObject;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QWidget;

namespace lex {

class DocumentDatabase;
class MemTable;
class SearchNames;

// The colour of every second row of the form's lists: the window colour with red and green
// each raised by 12 when 16 or less and lowered by 12 otherwise.
QColor StripeColor();

// The flag string of a check list: kIdFileFlags characters, '1' at the flag of each ticked
// item's id file (SearchNames). FlagsToChecks ticks the items whose flag is set in `flags`
// and leaves the others as they are. Without names nothing is flagged or ticked.
enum class CheckList { Kinds, Themes };
std::string ChecksToFlags(const SearchNames* names, const QListWidget* list, CheckList which);
void FlagsToChecks(const SearchNames* names, std::string_view flags, QListWidget* list, CheckList which);

// What a group asks of the form it sits on.
class GroupForm {
 public:
  virtual void CriteriaChanged() = 0;  // runs the criteria check soon (ST)
  // The suggestion popup for the word `prefix` under `field`, or closes it.
  virtual void Suggest(const std::string& prefix, QLineEdit* field) = 0;
  virtual void CloseSuggestions() = 0;
  virtual const SearchNames* Names() const = 0;  // the database's list names; null before InitSearchForm

 protected:
  ~GroupForm() = default;
};

// What InitSearchForm hands every group.
struct GroupInit {
  const DocumentDatabase& db;
  const SearchNames& names;
};

class CriterionGroup {
 public:
  virtual ~CriterionGroup() = default;
  CriterionGroup(const CriterionGroup&) = delete;
  CriterionGroup& operator=(const CriterionGroup&) = delete;

  int Index() const { return number_ - 1; }  // the page index in PC1, 0 for TS1
  QWidget* Page() const { return page_; }     // TSn
  QLabel* Header() const { return header_; }  // PHn, the group's name above the page
  QAbstractButton* Button() const { return button_; }  // SBn
  void SetButton(QAbstractButton* button) { button_ = button; }

  // Fills the page's lists from the database (InitSearchForm).
  virtual void Init(const GroupInit&) {}
  // The rule of the group's button: whether the group holds criteria.
  virtual bool Active() const = 0;
  // "Очистить" on the group's page.
  virtual void Clear() = 0;
  // Copies the group into its fields of the query.
  virtual void Read(QueryRecord& query) const = 0;
  // Copies the group into its fields of a history record and back. Load returns false when
  // the record names an item the lists no longer hold (that item is then left unselected).
  virtual void Save(HistoryRecord& record) const = 0;
  virtual bool Load(const HistoryRecord& record) = 0;
  // The control that takes the focus when the page area is entered, or none.
  virtual QWidget* FirstControl() const = 0;
  // A key pressed in one of the group's controls (before the control sees it); true when the
  // key is consumed. Keys of other widgets are left alone.
  virtual bool KeyPress(QObject* watched, QKeyEvent* event);

 protected:
  // Creates page TSn with its header PHn and frame shapes as page `number` - 1 of `pages`.
  CriterionGroup(GroupForm& form, QStackedWidget* pages, int number, const char* name);

  GroupForm& form_;
  const int number_;                  // n of SBn and TSn
  QWidget* page_ = nullptr;           // TSn (owned by PC1)
  QLabel* header_ = nullptr;          // PHn
  QAbstractButton* button_ = nullptr;  // SBn (owned by the group column)
};

// One row of the form's description: a group in the order of its button from top to bottom.
struct GroupRow {
  int number;         // n of SBn and TSn
  const char* name;   // the page header and the button's caption (UTF-8)
  bool offered;       // false: the button is hidden and the page shows nothing
  std::unique_ptr<CriterionGroup> (*make)(GroupForm&, QStackedWidget*, const GroupRow&);
};
const std::array<GroupRow, 11>& FormGroups();

// The groups the form reaches beyond the common interface (formlists.cpp). The others (the
// word, number, date and attachment groups) live in formgroups.cpp alone.
class CheckGroup : public CriterionGroup {
 public:
  static std::unique_ptr<CriterionGroup> Kinds(GroupForm&, QStackedWidget*, const GroupRow&);
  static std::unique_ptr<CriterionGroup> Themes(GroupForm&, QStackedWidget*, const GroupRow&);
  QListWidget* List() const { return list_; }
  CheckList Which() const { return which_; }

  void Init(const GroupInit& init) override;
  bool Active() const override;
  void Clear() override;
  void Read(QueryRecord& query) const override;
  void Save(HistoryRecord& record) const override;
  bool Load(const HistoryRecord& record) override;
  QWidget* FirstControl() const override;

 private:
  CheckGroup(GroupForm& form, QStackedWidget* pages, const GroupRow& row, CheckList which);
  const CheckList which_;
  QListWidget* list_ = nullptr;              // clb400 / clb800
  std::array<QRadioButton*, 3> radios_{};    // RB801..RB803 (themes only)
};

class OwnerGroup : public CriterionGroup {
 public:
  static std::unique_ptr<CriterionGroup> Make(GroupForm&, QStackedWidget*, const GroupRow&);
  // The wrapped lines of the lists' items, one list per item.
  const std::vector<std::vector<QString>>& Lines() const { return lines_; }

  void Init(const GroupInit& init) override;
  bool Active() const override;
  void Clear() override;
  void Read(QueryRecord& query) const override;
  void Save(HistoryRecord& record) const override;
  bool Load(const HistoryRecord& record) override;
  QWidget* FirstControl() const override;

 private:
  OwnerGroup(GroupForm& form, QStackedWidget* pages, const GroupRow& row);
  void WrapOwnerNames();

  std::array<QComboBox*, 5> lists_{};      // E500..E504
  std::array<QRadioButton*, 2> radios_{};  // RB502, RB503
  std::vector<int32_t> codes_;             // OTCode per item, without the first item
  std::vector<std::vector<QString>> lines_;  // wrapped lines per item
};

class UpdateNumberGroup : public CriterionGroup {
 public:
  static std::unique_ptr<CriterionGroup> Make(GroupForm&, QStackedWidget*, const GroupRow&);
  // The installed updates are kept in `upl` between forms (not owned; must outlive the form).
  void SetUpdateList(MemTable& upl) { upl_ = &upl; }
  // Fills the list of installed updates once per group (UT's handler): with an update table,
  // built into it only while it is closed, else read from it.
  void UTTimer();

  void Init(const GroupInit& init) override { db_ = &init.db; }
  bool Active() const override;
  void Clear() override;
  void Read(QueryRecord& query) const override;
  void Save(HistoryRecord& record) const override;
  bool Load(const HistoryRecord& record) override;
  QWidget* FirstControl() const override;
  bool KeyPress(QObject* watched, QKeyEvent* event) override;

 private:
  UpdateNumberGroup(GroupForm& form, QStackedWidget* pages, const GroupRow& row);
  void RB110Click();

  std::array<QRadioButton*, 3> radios_{};  // RB110 "Точно:", RB101 "Группа:", RB112 "Любой"
  QLineEdit* exact_ = nullptr;             // E1100
  QLineEdit* from_ = nullptr;              // E1101
  QLineEdit* to_ = nullptr;                // E1111
  QLabel* fromLabel_ = nullptr;            // L19
  QLabel* toLabel_ = nullptr;              // L20
  QTableWidget* grid_ = nullptr;           // DBG1, the installed updates
  QLabel* wait_ = nullptr;                 // P15
  QTimer UT_, DCT_;                        // fill the list; the double-click window of the list
  const DocumentDatabase* db_ = nullptr;   // from Init; nothing listed without it
  MemTable* upl_ = nullptr;                // keeps the list between forms, or none
  bool filled_ = false;                    // UTTimer has run (UT's Tag)
};

}  // namespace lex
