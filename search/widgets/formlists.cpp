// The groups of the search form that show lists: kinds and themes (check lists), issuing
// authorities (drop-down lists drawn as wrapped lines) and update numbers with the list of
// installed updates; and the striped drawing of those lists.
#include "search/widgets/formgroups.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "database/documentdb.h"
#include "database/idfiles.h"
#include "database/tablefields.h"
#include "platform/datetime.h"
#include "platform/memtable.h"
#include "search/core/criteria.h"
#include "search/widgets/formparts.h"
#include "ui/widgets/messagebox.h"

namespace lex {

using namespace formparts;

namespace {

// The background of a list cell: highlight colours when selected, stripes on odd rows; the pen
// is left in the matching text colour.
void paintStripedCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
  // A cell that only has the focus is also painted in highlight colours, so the current row of a
  // list stands out even when it is not selected.
  const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
  const QPalette& pal = option.palette;
  // Rows are striped by index: rows 0, 2, 4 get the base colour and rows 1, 3, 5 get StripeColor,
  // unless highlighted.
  painter->fillRect(option.rect, selected ? pal.color(QPalette::Highlight)
                                 : index.row() % 2 ? StripeColor()
                                                   : pal.color(QPalette::Base));
  // The pen is set here, not restored, so that the caller's drawText that follows uses the text
  // colour matching the background just filled.
  painter->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
}

// Draws the wrapped authority names: every line one line height apart, stripes on odd items.
class OwnerItemDelegate : public QStyledItemDelegate {
 public:
  // Keeps a reference to the owner group's vector, not a copy, so the group must outlive the
  // delegate, and each WrapOwnerNames refill is seen on the next paint.
  OwnerItemDelegate(const std::vector<std::vector<QString>>& lines, QObject* parent)
      : QStyledItemDelegate(parent), lines_(lines) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    paintStripedCell(painter, option, index);
    const QFontMetrics fm(option.font);
    const int lineHeight = fm.height();
    // Rows beyond the wrapped lines (before WrapOwnerNames has run) are drawn as one line of the
    // item's own text.
    const std::vector<QString> fallback = {index.data().toString()};
    const std::vector<QString>& lines = size_t(index.row()) < lines_.size() ? lines_[size_t(index.row())] : fallback;
    // Line i is drawn at top + 1 + i * lineHeight; with a 16-pixel font the third line starts 33
    // pixels below the cell's top, inside the height that sizeHint reserves.
    for (size_t i = 0; i < lines.size(); ++i)
      painter->drawText(QRect(option.rect.left() + 1, option.rect.top() + 1 + int(i) * lineHeight,
                              option.rect.width() - 1, lineHeight),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
  }

  // Each item is as tall as its lines, so that a long name shows whole in the open list.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QFontMetrics fm(option.font);
    // Rows without wrapped lines are sized as a single line of their plain text.
    if (size_t(index.row()) >= lines_.size())
      return QSize(fm.horizontalAdvance(index.data().toString()) + 4, fm.height() + 2);
    int width = 0;
    for (const QString& line : lines_[size_t(index.row())]) width = std::max(width, fm.horizontalAdvance(line));
    // The height is the line count times the font height plus 2, with at least one line; three
    // lines at 16 pixels give 50. The width is the widest line plus 4.
    return QSize(width + 4, fm.height() * std::max<int>(1, int(lines_[size_t(index.row())].size())) + 2);
  }

 private:
  // Shared with the owner group through its constructor, which passes its own lines_ to every
  // authority list.
  const std::vector<std::vector<QString>>& lines_;  // the owner group's wrapped lines
};

// The cells of the installed updates: highlight colours when selected, stripes on odd rows,
// the text two pixels from the left and one from the top.
class StripeCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    paintStripedCell(painter, option, index);
    // The text is inset by 2 pixels on the left and 1 at the top, with no wrapping.
    painter->drawText(option.rect.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data().toString());
  }
};

// An authority list. Its items are drawn as wrapped lines no wider than the list, but the
// platform's combo box sizes its drop-down to the longest item's text on one line; the open
// list is brought back to the list's own width.
class OwnerList : public QComboBox {
 public:
  using QComboBox::QComboBox;
  void showPopup() override {
    // The base class first opens and sizes the popup; only then can its window be narrowed.
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    // The popup is narrowed only when it is a separate window wider than the combo box; its
    // position and height are kept, so the wrapped lines drawn by OwnerItemDelegate fit it.
    if (popup != window() && popup->width() > width()) popup->setGeometry(QRect(popup->x(), popup->y(), width(), popup->height()));
  }
};

}  // namespace

QColor StripeColor() {
  // The colour is taken from the Base role of the application palette, the role list backgrounds
  // use.
  const QColor window = QApplication::palette().color(QPalette::Base).toRgb();
  auto shift = [](int c) { return c <= 16 ? c + 12 : c - 12; };
  // Each of red and green moves by 12 towards the middle, and blue is kept; a white base (255,
  // 255, 255) gives (243, 243, 255), a black one gives (12, 12, 0).
  return QColor(shift(window.red()), shift(window.green()), window.blue());
}

std::string ChecksToFlags(const SearchNames* names, const QListWidget* list, CheckList which) {
  // Starts as kIdFileFlags spaces, which is also the result when there are no names or nothing is
  // ticked.
  std::string flags(kIdFileFlags, ' ');
  if (!names) return flags;
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->checkState() != Qt::Checked) continue;
    const std::string name = ui::fromQString(list->item(i)->text());
    // A ticked item whose text has no flag in the names is skipped; unticked items are never
    // looked up.
    if (const auto n = which == CheckList::Kinds ? names->KindFlag(name) : names->ThemeFlag(name)) SetFlag(flags, *n);
  }
  return flags;
}

void FlagsToChecks(const SearchNames* names, std::string_view flags, QListWidget* list, CheckList which) {
  if (!names) return;
  for (int i = 0; i < list->count(); ++i) {
    const std::string name = ui::fromQString(list->item(i)->text());
    const auto n = which == CheckList::Kinds ? names->KindFlag(name) : names->ThemeFlag(name);
    // Flags are numbered from 1, so flag n is read at position n - 1; flags past the end of the
    // string are ignored, and any character other than a space counts as set. Items are only ever
    // ticked, never unticked.
    if (n && size_t(*n) <= flags.size() && flags[size_t(*n - 1)] != ' ') list->item(i)->setCheckState(Qt::Checked);
  }
}

// ---------------------------------------------------------------------------------------------
// Kinds and themes

std::unique_ptr<CriterionGroup> CheckGroup::Kinds(GroupForm& form, QStackedWidget* pages, const GroupRow& row) {
  // The constructor is private, so the table's make pointers create groups only through these two
  // functions.
  return std::unique_ptr<CriterionGroup>(new CheckGroup(form, pages, row, CheckList::Kinds));
}
std::unique_ptr<CriterionGroup> CheckGroup::Themes(GroupForm& form, QStackedWidget* pages, const GroupRow& row) {
  return std::unique_ptr<CriterionGroup>(new CheckGroup(form, pages, row, CheckList::Themes));
}

CheckGroup::CheckGroup(GroupForm& form, QStackedWidget* pages, const GroupRow& row, CheckList which)
    : CriterionGroup(form, pages, row.number, row.name), which_(which) {
  // The label's object name is built from the group number.
  label(page_, qn("LCriteria", number_), q("Критерии поиска:"), QRect(10, 30, 200, 18));
  list_ = new QListWidget(page_);
  // The kinds branch returns early, so radios_ stays null for kinds; every use of radios_ below is
  // behind a check for Themes.
  if (which == CheckList::Kinds) {
    list_->setObjectName("clb400");
    list_->setGeometry(10, 50, 370, 336);
    // Two columns: the items run down the first column, then the second.
    list_->setFlow(QListView::TopToBottom);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(true);
    // A 180-pixel grid cell gives two columns in the 370-pixel list. The height falls back to the
    // font height plus 6 when the first row gives no positive size hint, as for an empty list.
    list_->setGridSize(
        QSize(180, list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : list_->fontMetrics().height() + 6));
    // itemChanged also fires when a check state is set by code, so Init, Clear and Load each ask
    // for the criteria check too.
    QObject::connect(list_, &QListWidget::itemChanged, [this] { form_.CriteriaChanged(); });  // clb400ClickCheck
    return;
  }
  list_->setObjectName("clb800");
  list_->setGeometry(10, 50, 370, 260);
  QObject::connect(list_, &QListWidget::itemChanged, [this] { form_.CriteriaChanged(); });  // clb800ClickCheck
  label(page_, "LConditions8", q("Условия:"), QRect(10, 318, 200, 18));
  // The captions are shown as they stand.
  const char* captions[3] = {"И", "ИЛИ", "КРОМЕ"};
  for (int i = 0; i < 3; ++i) {
    QRadioButton* r = radio(page_, qn("RB", 801 + i), captions[i], QRect(10 + i * 80, 338, 75, 20));
    QObject::connect(r, &QRadioButton::clicked, [this] { form_.CriteriaChanged(); });
    radios_[size_t(i)] = r;
  }
  // The third mode stays hidden, leaving two choices, with the second checked at the start; Clear
  // checks the first instead.
  radios_[2]->hide();
  radios_[1]->setChecked(true);
}

void CheckGroup::Init(const GroupInit& init) {
  // Each kind or theme name becomes one unticked checkable item, appended after any items already
  // in the list.
  for (const std::string& name : which_ == CheckList::Kinds ? init.names.Kinds() : init.names.Themes()) {
    auto* item = new QListWidgetItem(ui::toQString(name), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

bool CheckGroup::Active() const {
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->checkState() == Qt::Checked) return true;
  return false;
}

void CheckGroup::Clear() {
  for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Unchecked);
  // Only the themes group has a mode to reset.
  if (which_ == CheckList::Themes) radios_[0]->setChecked(true);
}

void CheckGroup::Read(QueryRecord& query) const {
  if (which_ == CheckList::Kinds) {
    query.KindOn = Active();
    // Kinds always search with the ticked kinds included; only themes carry a mode from their
    // radios.
    query.KindInclude = true;
    // Without names from the form the flags stay all spaces even when items are ticked.
    query.KindFlags = ChecksToFlags(form_.Names(), list_, which_);
  } else {
    query.ThemeOn = Active();
    query.ThemeMode = mode3(radios_);
    query.ThemeFlags = ChecksToFlags(form_.Names(), list_, which_);
  }
}

void CheckGroup::Save(HistoryRecord& record) const {
  HistoryRecord::Checks& checks = which_ == CheckList::Kinds ? record.kinds : record.themes;
  checks.flags = ChecksToFlags(form_.Names(), list_, which_);
  // Kinds store flags alone; their record's radio is left as it was.
  if (which_ == CheckList::Themes) checks.radio = mode3(radios_);
}

bool CheckGroup::Load(const HistoryRecord& record) {
  const HistoryRecord::Checks& checks = which_ == CheckList::Kinds ? record.kinds : record.themes;
  FlagsToChecks(form_.Names(), checks.flags, list_, which_);
  if (which_ == CheckList::Themes) setRadioCode(radios_, checks.radio);
  // Load always reports success here, even when a stored flag matches no item.
  return true;
}

QWidget* CheckGroup::FirstControl() const { return list_; }

// ---------------------------------------------------------------------------------------------
// Issuing authorities

std::unique_ptr<CriterionGroup> OwnerGroup::Make(GroupForm& form, QStackedWidget* pages, const GroupRow& row) {
  return std::unique_ptr<CriterionGroup>(new OwnerGroup(form, pages, row));
}

OwnerGroup::OwnerGroup(GroupForm& form, QStackedWidget* pages, const GroupRow& row)
    : CriterionGroup(form, pages, row.number, row.name) {
  label(page_, "LCriteria5", q("Критерии поиска:"), QRect(10, 30, 200, 18));
  for (int i = 0; i < 5; ++i) {
    auto* list = new OwnerList(page_);
    list->setObjectName(qn("E", 500 + i));
    list->setGeometry(10, 50 + i * 28, 370, 24);
    // Each list owns its delegate, and all five draw from the same wrapped lines, since all five
    // lists hold the same items.
    list->setItemDelegate(new OwnerItemDelegate(lines_, list));
    // Any change of selection, also one made by Clear or Load, asks for the criteria check.
    QObject::connect(list, &QComboBox::currentIndexChanged, [this] { form_.CriteriaChanged(); });
    lists_[size_t(i)] = list;
  }
  label(page_, "LConditions5", q("Условия:"), QRect(10, 196, 200, 18));
  radios_ = {radio(page_, "RB502", "ИЛИ", QRect(10, 216, 75, 20)), radio(page_, "RB503", "КРОМЕ", QRect(90, 216, 90, 20))};
  for (QRadioButton* r : radios_) QObject::connect(r, &QRadioButton::clicked, [this] { form_.CriteriaChanged(); });
  // RB502 starts checked; Read reports it as OwnerAny.
  radios_[0]->setChecked(true);
}

void OwnerGroup::Init(const GroupInit& init) {
  // Item 0 is the placeholder meaning no choice; item k (k >= 1) stands for codes_[k - 1].
  QStringList owners = {q("Значение не выбрано")};
  codes_.clear();
  if (init.db.OT.active())
    init.db.OT.forEachInView([&](const std::vector<Value>& row) {
      const auto* code = std::get_if<int32_t>(&row[OTCode]);
      const auto* name = std::get_if<std::string>(&row[OTName]);
      // A row without an integer code gets 0 and one without a name gets an empty item, so codes_
      // stays aligned with the items.
      codes_.push_back(code ? *code : 0);
      owners << ui::toQString(name ? *name : std::string());
    });
  for (QComboBox* list : lists_) {
    // Blocks currentIndexChanged while each list is refilled, so that clearing and filling five
    // lists does not ask for the criteria check many times.
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(owners);
    list->setCurrentIndex(0);
  }
  // Wrapping must follow the fill and uses the first list, so it covers every list's items.
  WrapOwnerNames();
}

void OwnerGroup::WrapOwnerNames() {
  lines_.clear();
  QComboBox* list = lists_[0];
  const QFontMetrics fm(page_->window()->font());
  // The room for text is the list's width less 2 for the frame, a scroll bar and one more pixel; a
  // 370-pixel list with a 16-pixel bar leaves 351.
  const int limit = list->width() - 2 - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 1;
  for (int i = 0; i < list->count(); ++i) {
    std::vector<QString> lines;
    QString line;
    for (const QString& word : list->itemText(i).split(' ', Qt::SkipEmptyParts)) {
      // A word that would make the line reach the limit starts a new line; a single word wider
      // than the limit still goes on a line of its own, unbroken.
      if (!line.isEmpty() && fm.horizontalAdvance(line + ' ' + word) >= limit) {
        lines.push_back(line);
        // Continuation lines start with three spaces, and the space added before the next word
        // makes four.
        line = "   ";
      }
      line = line.isEmpty() ? word : line + ' ' + word;
    }
    // The last line is always pushed, so each item gets at least one line, an empty one for an
    // empty name.
    lines.push_back(line);
    lines_.push_back(std::move(lines));
  }
}

bool OwnerGroup::Active() const {
  for (QComboBox* list : lists_)
    if (list->currentIndex() > 0) return true;
  return false;
}

void OwnerGroup::Clear() {
  for (QComboBox* list : lists_) list->setCurrentIndex(0);
  radios_[0]->setChecked(true);
}

void OwnerGroup::Read(QueryRecord& query) const {
  query.OwnerOn = Active();
  // RB502 checked means OwnerAny; RB503 means the chosen authorities are excluded.
  query.OwnerAny = radios_[0]->isChecked();
  for (size_t i = 0; i < 5; ++i) {
    const int index = lists_[i]->currentIndex();
    // Index 3 gives codes_[2]; the placeholder and any index past codes_ give 0.
    query.OwnerCodes[i] = index > 0 && size_t(index) <= codes_.size() ? codes_[size_t(index - 1)] : 0;
  }
}

void OwnerGroup::Save(HistoryRecord& record) const {
  // Names are stored as text, not codes, and found again by text on Load.
  for (size_t i = 0; i < 5; ++i) record.owners[i] = ui::fromQString(lists_[i]->currentText());
  record.ownerRadio = radioCode(radios_);
}

bool OwnerGroup::Load(const HistoryRecord& record) {
  // The radio is restored first; the lists follow, each one matched against its own current items.
  setRadioCode(radios_, record.ownerRadio);
  bool all = true;
  for (size_t i = 0; i < 5; ++i) {
    std::vector<std::string> items;
    for (int k = 0; k < lists_[i]->count(); ++k) items.push_back(ui::fromQString(lists_[i]->itemText(k)));
    const std::optional<size_t> found = FindStoredItem(items, record.owners[i], record.ownerWidth);
    all = all && found.has_value();
    // An authority not found leaves its list on the placeholder and makes Load return false,
    // though the other lists are still restored.
    lists_[i]->setCurrentIndex(found ? int(*found) : 0);
  }
  return all;
}

QWidget* OwnerGroup::FirstControl() const { return lists_[0]; }

// ---------------------------------------------------------------------------------------------
// Update numbers and the list of installed updates

std::unique_ptr<CriterionGroup> UpdateNumberGroup::Make(GroupForm& form, QStackedWidget* pages, const GroupRow& row) {
  return std::unique_ptr<CriterionGroup>(new UpdateNumberGroup(form, pages, row));
}

UpdateNumberGroup::UpdateNumberGroup(GroupForm& form, QStackedWidget* pages, const GroupRow& row)
    : CriterionGroup(form, pages, row.number, row.name) {
  radios_ = {radio(page_, "RB110", "Точно:", QRect(10, 34, 85, 22)), radio(page_, "RB101", "Группа:", QRect(10, 62, 85, 22)),
             radio(page_, "RB112", "Любой", QRect(10, 90, 85, 22))};
  exact_ = lineEdit(page_, "E1100", 6, QRect(100, 34, 70, 22));
  fromLabel_ = label(page_, "L19", q("С:"), QRect(100, 62, 18, 22));
  from_ = lineEdit(page_, "E1101", 6, QRect(120, 62, 70, 22));
  toLabel_ = label(page_, "L20", q("По:"), QRect(200, 62, 24, 22));
  to_ = lineEdit(page_, "E1111", 6, QRect(226, 62, 70, 22));
  // Every edit in the three number fields asks for the criteria check.
  for (QLineEdit* e : {exact_, from_, to_})
    QObject::connect(e, &QLineEdit::textChanged, [this] { form_.CriteriaChanged(); });
  for (QRadioButton* r : radios_)
    QObject::connect(r, &QRadioButton::toggled, [this](bool on) {
      // toggled fires for the radio turned off and the one turned on; only the one turned on runs
      // RB110Click, so a switch runs it once.
      if (on) RB110Click();
    });
  radios_[2]->setChecked(true);
  // Sets the enabled state for the Any radio checked above: all three fields and their labels
  // start disabled.
  RB110Click();

  auto* panel = label(page_, "Panel5", q(" Список установленных обновлений:"), QRect(0, 120, 389, 20));
  panel->setAutoFillBackground(true);
  grid_ = new QTableWidget(page_);
  grid_->setObjectName("DBG1");
  grid_->setGeometry(0, 142, 389, 252);
  grid_->setColumnCount(3);
  grid_->setHorizontalHeaderLabels({kNbsp + q("№ обновления:"), kNbsp + q("Дата обновления:"),
                                    kNbsp + q("Дата поступления:")});
  grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid_->verticalHeader()->hide();
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setItemDelegate(new StripeCellDelegate(grid_));
  // Rows are the font height plus 4 tall; UTTimer uses this height to tell whether a scroll bar is
  // shown.
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 4);
  // The date columns are as wide as their titles need in this font (111 pixels cut them off);
  // the number column takes the rest once the list is filled.
  grid_->setColumnWidth(0, 107);
  for (int column : {1, 2})
    grid_->setColumnWidth(column, std::max(111, grid_->horizontalHeader()->sectionSizeHint(column)));
  // A click starts the 300 ms window that a double click must fall in.
  QObject::connect(grid_, &QTableWidget::cellClicked, [this] { DCT_.start(); });  // DBG1CellClick
  QObject::connect(grid_, &QTableWidget::cellDoubleClicked, [this](int row) {    // DBG1DblClick
    // A double click counts only while DCT is still running, that is, within 300 ms of a cell
    // click, and only on a row that has a number item.
    if (!DCT_.isActive() || !grid_->item(row, 0)) return;
    exact_->setText(grid_->item(row, 0)->text());
    // Checking the exact radio enables its field through RB110Click, and the new text asks for the
    // criteria check.
    radios_[0]->setChecked(true);
  });
  wait_ = label(page_, "P15", q("Подождите, идет просмотр базы данных..."), QRect(40, 230, 310, 40));
  wait_->setAlignment(Qt::AlignCenter);
  wait_->setFrameShape(QFrame::Panel);
  wait_->setAutoFillBackground(true);
  // The notice is shown only while UTTimer reads the database.
  wait_->hide();

  UT_.setObjectName("UT");
  UT_.setInterval(50);
  // Single-shot, so each switch to the page starts at most one fill 50 ms later.
  UT_.setSingleShot(true);
  DCT_.setObjectName("DCT");
  DCT_.setInterval(300);
  DCT_.setSingleShot(true);
  QObject::connect(&UT_, &QTimer::timeout, [this] { UTTimer(); });
  QObject::connect(pages, &QStackedWidget::currentChanged, [this](int page) {
    // The timer is started on every switch to this group's page, but UTTimer fills the list only
    // the first time.
    if (page == Index()) UT_.start();  // TS10Show
  });
}

void UpdateNumberGroup::RB110Click() {
  // Everything is disabled first, then only the controls of the checked mode are enabled; with Any
  // checked all stay disabled.
  for (QWidget* w : std::initializer_list<QWidget*>{exact_, from_, to_, fromLabel_, toLabel_}) w->setEnabled(false);
  if (radios_[0]->isChecked()) exact_->setEnabled(true);
  if (radios_[1]->isChecked())
    for (QWidget* w : std::initializer_list<QWidget*>{from_, to_, fromLabel_, toLabel_}) w->setEnabled(true);
  form_.CriteriaChanged();
}

bool UpdateNumberGroup::Active() const {
  // Any never makes the group active; a range needs both ends filled.
  return (radios_[0]->isChecked() && !exact_->text().isEmpty()) ||
         (radios_[1]->isChecked() && !from_->text().isEmpty() && !to_->text().isEmpty());
}

void UpdateNumberGroup::Clear() {
  for (QLineEdit* e : {exact_, from_, to_}) e->clear();
  // Checking Any disables the fields through RB110Click; the cleared texts have already asked for
  // the criteria check.
  radios_[2]->setChecked(true);
}

void UpdateNumberGroup::Read(QueryRecord& query) const {
  query.UpNumOn = Active();
  // The mode is 1 for exact, 2 for a range and 0 for any; all three texts are copied whatever the
  // mode.
  query.UpNumMode = radios_[0]->isChecked() ? 1 : radios_[1]->isChecked() ? 2 : 0;
  query.UpNumExact = ui::fromQString(exact_->text());
  query.UpNumFrom = ui::fromQString(from_->text());
  query.UpNumTo = ui::fromQString(to_->text());
}

void UpdateNumberGroup::Save(HistoryRecord& record) const {
  record.upNumExact = ui::fromQString(exact_->text());
  record.upNumFrom = ui::fromQString(from_->text());
  record.upNumTo = ui::fromQString(to_->text());
  record.upNumRadio = radioCode(radios_);
}

bool UpdateNumberGroup::Load(const HistoryRecord& record) {
  exact_->setText(ui::toQString(record.upNumExact));
  from_->setText(ui::toQString(record.upNumFrom));
  to_->setText(ui::toQString(record.upNumTo));
  // The texts are set before the radio; each setText asks for the criteria check.
  setRadioCode(radios_, record.upNumRadio);
  return true;
}

// The focus goes to whichever of the three radios is checked.
QWidget* UpdateNumberGroup::FirstControl() const { return checkedRadio(radios_); }

// E1101KeyPress: the update numbers take digits, space and backspace only.
bool UpdateNumberGroup::KeyPress(QObject* watched, QKeyEvent* event) {
  if (watched != exact_ && watched != from_ && watched != to_) return false;
  const QString text = event->text();
  // Keys without text go on to the field, so arrows and Delete still work.
  if (text.isEmpty()) return false;  // keys without a character (arrows, Delete)
  const QChar c = text.at(0);
  // True consumes the key: a letter such as 'a' is dropped, while '5', a space and backspace reach
  // the field.
  return !(c == u'\b' || c == u' ' || (c >= u'0' && c <= u'9'));
}

void UpdateNumberGroup::UTTimer() {
  UT_.stop();
  // filled_ is set before the list is built, so a failed or empty fill is not tried again for this
  // group.
  if (filled_) return;
  filled_ = true;
  std::vector<InstalledUpdate> updates;
  // A kept list in upl_ is read back without scanning the database; with neither a kept list nor a
  // database the grid stays empty.
  const bool kept = upl_ && upl_->active();
  if (db_ && !kept) {
    wait_->show();
    wait_->raise();
    // Let the notice paint; the user's keys wait until the list is built.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    try {
      ListInstalledUpdates(*db_, updates);
    } catch (const std::exception&) {
      // The list is a help for typing a number; what was appended before the failure stays.
    }
    // Stores whatever was listed, also a part list after a failure, for the next form.
    if (upl_) KeepInstalledUpdates(*upl_, updates);
  }
  if (kept) updates = KeptInstalledUpdates(*upl_);
  grid_->setRowCount(0);
  for (const InstalledUpdate& u : updates) {
    const int row = grid_->rowCount();
    grid_->insertRow(row);
    grid_->setItem(row, 0, new QTableWidgetItem(ui::toQString(u.number)));
    // A zero date is shown as an empty cell.
    grid_->setItem(row, 1, new QTableWidgetItem(u.updated ? ui::toQString(formatDate(u.updated)) : QString()));
    grid_->setItem(row, 2, new QTableWidgetItem(u.received ? ui::toQString(formatDate(u.received)) : QString()));
  }
  // The client width: inside the frame, less the vertical bar when the rows need it.
  const int rowsHeight = grid_->rowCount() * grid_->verticalHeader()->defaultSectionSize();
  const int client = grid_->contentsRect().width() -
                     (rowsHeight > grid_->contentsRect().height() - grid_->horizontalHeader()->height()
                          ? grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                          : 0);
  // The number column gets what the two date columns leave; a 387-pixel frame with a 16-pixel bar
  // and two 111-pixel date columns gives 149, and never less than 20.
  grid_->setColumnWidth(0, std::max(client - grid_->columnWidth(1) - grid_->columnWidth(2), 20));
  wait_->hide();
}

}  // namespace lex
