/*
 * A search dialog for documents, built in code as a fixed-size form: a toolbar, a column of group
 * buttons and a stack of eleven criteria pages. Every control is found again by its object name
 * through w(). Any edit restarts the ST timer. Its handler works out which groups hold criteria,
 * bolds their buttons and enables the search action. InitSearchForm must be given a viewer: it
 * fills the kind, theme and authority lists from the database, then opens the query history, whose
 * last record refills the fields. A search first appends the current fields to that history and
 * then accepts the dialog. Typing in a word field asks the viewer's dictionary for matching words,
 * which show in a TfmHint popup. The installed updates list is built the first time its page is
 * shown.
 */
#include "search/advsearch.h"

#include <algorithm>
#include <charconv>
#include <map>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include "database/dictionary.h"
#include "database/documentdb.h"
#include "database/tablefields.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/inifile.h"
#include "platform/messages.h"
#include "search/criteria.h"
#include "search/hint.h"
#include "search/queryhistory.h"
#include "ui/widgets/messagebox.h"
#include "viewer/widgets/sview.h"

// The resource sits in a static library; nothing would pull it in without this.
static void initSearchIcons() { Q_INIT_RESOURCE(search_icons); }

namespace lex {

namespace {

// Arrays sized by kPages are indexed by Page values, which are the zero-based page numbers.
constexpr int kPages = 11;
// Used to pad the group button captions and to prefix the column titles of the updates table.
const QChar kNbsp(0x00A0);

// Page indexes (0 for TS1) of the groups.
enum Page : int { TS1, TS2, TS3, TS4, TS5, TS6, TS7, TS8, TS9, TS10, TS11 };

// The group buttons from top to bottom: Page Up and Page Down walk this order.
constexpr std::array<int, kPages> kButtonOrder = {1, 2, 11, 3, 8, 4, 5, 7, 10, 9, 6};

// Indexed by Page: entry TS1 heads page 1, and the button SB<n> takes entry n-1 as its caption.
const char* const kGroupNames[kPages] = {
    "Текст заголовка", "Текст документа",  "Дата документа",   "Тип документа",
    "Принявший орган", "Прочие критерии",  "Дата обновления",  "Тематика",
    "Дата поступления", "Номер обновления", "Номер документа",
};

// Every literal in this file is UTF-8 source text, and q converts it for Qt.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }
// Builds object names such as qn("E", 100), which gives "E100". Every lookup by name in this file
// depends on this form.
QString qn(const char* prefix, int number) { return q(prefix) + QString::number(number); }

// The three radio groups of the date pages: page, first component number, the two labels.
struct DatePage {
  int page;
  // The radio buttons RB<first+i>, the date fields DP<first+s> and the period list CB<first> all
  // take their names from this number.
  int first;
  // Object names of the two labels that are enabled together with the period radio.
  const char* from;
  const char* to;
};
// Must match the arguments that the constructor passes to createDatePage for TS3, TS7 and TS9.
// datePage and dateRadioClick look pages up by these entries.
constexpr DatePage kDatePages[] = {{TS3, 300, "L5", "L6"}, {TS7, 700, "L11", "L12"}, {TS9, 900, "L15", "L16"}};

// Returns null for any page that is not a date page, and clearPage relies on that to skip its date
// handling.
const DatePage* datePage(int page) {
  for (const DatePage& d : kDatePages)
    if (d.page == page) return &d;
  return nullptr;
}

// Suffixes of the six radio buttons and five date fields of a date page, in code order.
constexpr int kDateRadio[6] = {0, 1, 2, 3, 4, 5};
// Suffix 11 is the end of a period. With first 300 the fields are DP300, DP301, DP302, DP303 and
// DP311.
constexpr int kDateFields[5] = {0, 1, 2, 3, 11};

TDateTime toDateTime(const QDate& date) { return encodeDate(date.year(), date.month(), date.day()); }
// Uses the same pattern as each QDateEdit's display format and as LoadQuery's parsing, so a date
// makes the round trip through text unchanged.
QString dateText(const QDate& date) { return date.toString("dd.MM.yyyy"); }

// A number of data.ini: the integer value, 0 when absent or not a number.
// Texts of a character field as the history stores them: cut to the width, trailing blanks
// dropped; a list item is found again by comparing it the same way.
std::string storedText(const std::string& text, size_t width) {
  // Example: width 10 and "Ministry of X" give "Ministry o". Width 10 and "Abc   " give "Abc".
  std::string s = text.substr(0, std::min(width, text.size()));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The background of a list cell: highlight colours when selected, stripes on odd rows; the pen
// is left in the matching text colour.
void paintStripedCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
  // Focus alone also counts as selected, so the current item of an open list is drawn highlighted.
  const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
  const QPalette& pal = option.palette;
  // Odd rows (1, 3, …) get the stripe colour and even rows the palette's base colour.
  painter->fillRect(option.rect, selected ? pal.color(QPalette::Highlight)
                                 : index.row() % 2 ? StripeColor()
                                                   : pal.color(QPalette::Base));
  // The callers draw their text after this, relying on the pen set here.
  painter->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
}

// Draws the wrapped authority names: every line one line height apart, stripes on odd items.
class OwnerItemDelegate : public QStyledItemDelegate {
 public:
  // Keeps a reference to the form so that it can read the wrapped lines. The delegate is parented
  // to a list inside the form.
  OwnerItemDelegate(const TfmAdvSearch& form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    paintStripedCell(painter, option, index);
    const QFontMetrics fm(option.font);
    const int lineHeight = fm.height();
    // One vector of lines per item row, as WrapOwnerNames computed them.
    const auto& all = form_.OwnerLines();
    const std::vector<QString> fallback = {index.data().toString()};
    // A row beyond the wrapped data, for example an item added after the last WrapOwnerNames, is
    // drawn as its plain text on one line.
    const std::vector<QString>& lines = size_t(index.row()) < all.size() ? all[size_t(index.row())] : fallback;
    // Each line gets its own rectangle, one font height below the one before, starting one pixel
    // inside the cell. With a 15-pixel font the third line starts at rect.top + 31.
    for (size_t i = 0; i < lines.size(); ++i)
      painter->drawText(QRect(option.rect.left() + 1, option.rect.top() + 1 + int(i) * lineHeight,
                              option.rect.width() - 1, lineHeight),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
  }

  // Each item is as tall as its lines, so that a long name shows whole in the open list.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& all = form_.OwnerLines();
    const QFontMetrics fm(option.font);
    // An unwrapped row is one line high plus 2, and as wide as its text plus 4.
    if (size_t(index.row()) >= all.size()) return QSize(fm.horizontalAdvance(index.data().toString()) + 4, fm.height() + 2);
    int width = 0;
    for (const QString& line : all[size_t(index.row())]) width = std::max(width, fm.horizontalAdvance(line));
    // The height is the number of lines times the font height plus 2, with at least one line. A
    // name wrapped into three lines in a 15-pixel font is 47 pixels high.
    return QSize(width + 4, fm.height() * std::max<int>(1, int(all[size_t(index.row())].size())) + 2);
  }

 private:
  const TfmAdvSearch& form_;
};

// The cells of the installed updates: highlight colours when selected, stripes on odd rows,
// the text two pixels from the left and one from the top.
class StripeCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    paintStripedCell(painter, option, index);
    // The text goes over the background that paintStripedCell filled, in the pen colour it chose.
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
    // The base class sizes and places the popup first, and only then is its window known.
    QComboBox::showPopup();
    // The view's top-level window is the popup container.
    QWidget* popup = view()->window();
    // The popup is only ever narrowed, never widened, and only when it is a window of its own. Its
    // position and height are kept.
    if (popup != window() && popup->width() > width()) popup->setGeometry(QRect(popup->x(), popup->y(), width(), popup->height()));
  }
};

// A group button: the platform's button face with the caption flush left, as the column of
// groups reads best.
class GroupButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // With the text cleared, the style draws only the button face and icon, so the caption can be
    // drawn left-aligned afterwards.
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    // A disabled button takes its text colour from the Disabled colour group.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // The caption sits 8 pixels in from the left edge and 2 from the right.
    painter.drawText(rect().adjusted(8, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  }
};

}  // namespace

// Derived from the palette's base colour: red and green move 12 away from it and blue stays. White
// (255,255,255) becomes (243,243,255), and black (0,0,0) becomes (12,12,0).
QColor StripeColor() {
  const QColor window = QApplication::palette().color(QPalette::Base).toRgb();
  // Values up to 16 are raised instead of lowered, so a dark palette gets a lighter stripe and no
  // channel goes below zero.
  auto shift = [](int c) { return c <= 16 ? c + 12 : c - 12; };
  return QColor(shift(window.red()), shift(window.green()), window.blue());
}

// ---------------------------------------------------------------------------------------------
// Construction

TfmAdvSearch::TfmAdvSearch(QWidget* parent) : QDialog(parent) {
  // Registers the icon resource before createToolbar loads icons by their resource paths.
  initSearchIcons();
  setObjectName("fmAdvSearch");
  setWindowTitle(q("Поиск документа"));
  // Every child is placed at absolute pixel positions, so the dialog's size is fixed to match
  // them.
  setFixedSize(549, 452);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  createToolbar();
  createGroupColumn();

  // HighlightFocus colours this border. The stacked pages sit 2 pixels inside it.
  PC1frame_ = new QFrame(this);
  PC1frame_->setObjectName("PC1frame");
  PC1frame_->setFrameShape(QFrame::Box);
  PC1frame_->setGeometry(154, 30, 393, 400);
  PC1_ = new QStackedWidget(PC1frame_);
  PC1_->setObjectName("PC1");
  PC1_->setGeometry(2, 2, 389, 396);

  // The title page's radios are RB1 to RB3 and the text page's are RB201 to RB203. ReadQuery,
  // clearPage and the history all look them up by these names.
  const char* titleRadios[3] = {"RB1", "RB2", "RB3"};
  const char* textRadios[3] = {"RB201", "RB202", "RB203"};
  const char* title =
      "Будьте внимательны!\r\nПри поиске документа по наличию ключевых слов в его заголовке, подразумевается "
      "наличие всех одновременно введенных слов (условие \"И\").";
  const char* text =
      "Будьте внимательны!\r\nПри поиске документа по наличию ключевых слов в его тексте, подразумевается "
      "наличие всех одновременно введенных слов (условие \"И\").";
  // Pages are created in index order because createPage inserts each page at number-1. Creating
  // them out of order would shift the stack's indexes away from the Page values.
  for (int page = 0; page < kPages; ++page) {
    switch (page) {
      case TS1: createWordPage(1, 100, kGroupNames[TS1], titleRadios, "Label2", title); break;
      case TS2: createWordPage(2, 200, kGroupNames[TS2], textRadios, "Label3", text); break;
      case TS3: createDatePage(3, 300, kGroupNames[TS3], "L5", "L6"); break;
      case TS4: createKindPage(); break;
      case TS5: createOwnerPage(); break;
      case TS6: createAttachmentPage(); break;
      case TS7: createDatePage(7, 700, kGroupNames[TS7], "L11", "L12"); break;
      case TS8: createThemePage(); break;
      case TS9: createDatePage(9, 900, kGroupNames[TS9], "L15", "L16"); break;
      case TS10: createUpdateNumberPage(); break;
      case TS11: createNumberPage(); break;
    }
  }

  // A status bar along the bottom 20 pixels of the fixed-size dialog.
  status_ = new QStatusBar(this);
  status_->setObjectName("StatusBar1");
  status_->setSizeGripEnabled(false);
  status_->setGeometry(0, 432, 549, 20);

  // ST debounces the criteria check: every edit restarts it, and STTimer runs 300 ms after the
  // last change.
  ST_.setObjectName("ST");
  ST_.setInterval(300);
  ST_.setSingleShot(true);
  // UT defers filling the updates list, so that its page is already showing before the database
  // walk starts.
  UT_.setObjectName("UT");
  UT_.setInterval(50);
  UT_.setSingleShot(true);
  // DCT only marks a recent single click on the updates grid. A double click counts only while DCT
  // is still running.
  DCT_.setObjectName("DCT");
  DCT_.setInterval(300);
  DCT_.setSingleShot(true);
  connect(&ST_, &QTimer::timeout, this, &TfmAdvSearch::STTimer);
  connect(&UT_, &QTimer::timeout, this, &TfmAdvSearch::UTTimer);
  // Every switch to the updates page restarts UT. UTTimer fills the list only the first time.
  connect(PC1_, &QStackedWidget::currentChanged, this, [this](int page) {
    if (page == TS10) UT_.start();  // TS10Show
  });

  // Key preview: the form sees every key of its controls before they do.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  // Recolours the headers and frames on every focus change in the application. The connection is
  // kept so that the destructor can cut it.
  focusConnection_ = connect(qApp, &QApplication::focusChanged, this, [this] { HighlightFocus(); });

  // Runs last, because it reads and changes pages, buttons and lists by name, and all of them must
  // exist by then.
  FormCreate();
}

TfmAdvSearch::~TfmAdvSearch() {
  // Cut first, so that no focus change during teardown reaches HighlightFocus.
  disconnect(focusConnection_);
  // The hint popup is created without a parent, so the form deletes it itself. The pointer is
  // tested first because done() may already have freed it.
  if (CurrentHint) delete CurrentHint.data();
  // No exception may leave a destructor, so an error while closing the history is dropped.
  try {
    FT_.close();
  } catch (const std::exception&) {
    // The history is written at every post; closing has nothing left that a person could act on.
  }
}

template <class T>
T* TfmAdvSearch::w(const QString& name) const {
  // findChild searches the whole subtree and returns the first match, so every name built in this
  // file has to be unique. A missing name trips the assertion in debug builds.
  T* found = findChild<T*>(name);
  Q_ASSERT(found);
  return found;
}
QLineEdit* TfmAdvSearch::edit(const QString& name) const { return w<QLineEdit>(name); }
QRadioButton* TfmAdvSearch::rb(const QString& name) const { return w<QRadioButton>(name); }

void TfmAdvSearch::createToolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName("TBToolbar1");
  toolbar_->setGeometry(0, 0, 549, 28);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto add = [this](const char* name, const char* caption, const char* icon) {
    // An empty icon name gives an action without an icon. Other icons load from the search_icons
    // resource under :/lex/search/.
    QAction* action = toolbar_->addAction(*icon ? QIcon(QString(":/lex/search/") + icon + ".png") : QIcon(), q(caption));
    action->setObjectName(name);
    // Toolbar buttons take no focus, so clicking one leaves the focus, and its highlight, on the
    // control being edited.
    if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action))) {
      button->setObjectName(QString(name) + "Button");
      button->setFocusPolicy(Qt::NoFocus);
    }
    return action;
  };
  connect(add("TBItem2", "  Очистить   ", "edit-clear"), &QAction::triggered, this, [this] { TBItem2Click(); });
  connect(add("TBItem1", "Очистить всё", "edit-delete"), &QAction::triggered, this, [this] { TBItem1Click(); });
  connect(add("TBItem4", "    Поиск         ", "system-search"), &QAction::triggered, this,
          [this] { TBItem4Click(); });
  // Exit rejects the dialog without saving the query.
  connect(add("TBItem3", "     Выход       ", "system-log-out"), &QAction::triggered, this, [this] { reject(); });
  // The history action is created but kept hidden and disabled.
  QAction* history = add("TBItem5", "   История    ", "");
  history->setVisible(false);
  history->setEnabled(false);
}

void TfmAdvSearch::createGroupColumn() {
  P1_ = new QFrame(this);
  P1_->setObjectName("P1");
  P1_->setFrameShape(QFrame::Box);
  // The column itself takes the focus, so Page Up, Page Down, Delete and Tab reach formKeyDown
  // while it has it.
  P1_->setFocusPolicy(Qt::StrongFocus);
  P1_->setGeometry(2, 30, 150, 400);
  P2_ = new QLabel(q(" Группы критериев:"), P1_);
  P2_->setObjectName("P2");
  P2_->setAutoFillBackground(true);
  P2_->setGeometry(2, 2, 146, 20);

  // An exclusive group: checking one button unchecks the rest, so SB1Click finds at most one
  // checked button.
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  // Buttons stack downward from y 26 in 30-pixel steps, in kButtonOrder.
  int y = 26;
  for (int number : kButtonOrder) {
    auto* button = new GroupButton(P1_);
    // SB<n> with n the one-based page number. buttonOfPage and SB1Click parse this name back.
    button->setObjectName(qn("SB", number));
    // Padded to the button's width (in the bold font, the wider of the two).
    QString caption = q(kGroupNames[number - 1]);
    QFont boldFont = button->font();
    boldFont.setBold(true);
    // No-break spaces are added while one more still fits under 126 pixels, the button width less
    // 16. Measuring in bold keeps the caption within the button once setGroupTag makes it bold.
    const QFontMetrics fm(boldFont);
    while (fm.horizontalAdvance(caption + kNbsp) < 142 - 16) caption += kNbsp;
    button->setText(caption);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    // Tag 1 marks a group that holds criteria. STTimer reads these tags to enable the search
    // action.
    button->setProperty("Tag", 0);
    button->setGeometry(4, y, 142, 28);
    y += 30;
    group->addButton(button);
    // Every button shares one handler, which finds the checked button by its name.
    connect(button, &QToolButton::clicked, this, [this] { SB1Click(); });
    // buttons_ keeps the display order, which formKeyDown walks with Page Up and Page Down.
    buttons_.push_back(button);
  }
}

QWidget* TfmAdvSearch::createPage(int number, const char* header) {
  auto* page = new QWidget(PC1_);
  page->setObjectName(qn("TS", number));
  auto* head = new QLabel(q(" ") + q(header), page);
  head->setObjectName(qn("PH", number));
  head->setAutoFillBackground(true);
  QFont bold = head->font();
  bold.setBold(true);
  head->setFont(bold);
  head->setGeometry(0, 0, 389, 22);
  // headers_ is indexed by page, and HighlightFocus colours every header stored in it.
  headers_[size_t(number - 1)] = head;
  // The thin frame shapes under the header and along the bottom.
  for (auto [name, y] : {std::pair{"Shape", 24}, std::pair{"ShapeBottom", 394}}) {
    auto* shape = new QFrame(page);
    shape->setObjectName(qn(name, number));
    shape->setFrameShape(QFrame::HLine);
    shape->setFrameShadow(QFrame::Sunken);
    shape->setGeometry(0, y, 389, 2);
  }
  // Inserted at number-1, so page number n sits at stack index n-1, which is its Page value.
  PC1_->insertWidget(number - 1, page);
  return page;
}

namespace {
QLabel* label(QWidget* parent, const QString& name, const QString& text, QRect at) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setGeometry(at);
  return l;
}
QRadioButton* radio(QWidget* parent, const QString& name, const char* text, QRect at) {
  auto* r = new QRadioButton(q(text), parent);
  r->setObjectName(name);
  r->setGeometry(at);
  return r;
}
QLineEdit* lineEdit(QWidget* parent, const QString& name, int maxLength, QRect at) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(maxLength);
  e->setGeometry(at);
  return e;
}
}  // namespace

void TfmAdvSearch::createWordPage(int number, int firstField, const char* header, const char* rbNames[3],
                                  const char* note, const char* noteText) {
  QWidget* page = createPage(number, header);
  label(page, qn("LCriteria", number), q("Критерии поиска:"), QRect(10, 30, 200, 18));
  // Five fields named E<firstField> to E<firstField+4>. eventFilter recognises word fields by
  // their four-character names starting with E10 or E20.
  for (int i = 0; i < 5; ++i) {
    // At most 32 characters. wordKeyPress asks for suggestions only while a field holds 2 to 30
    // characters.
    QLineEdit* e = lineEdit(page, qn("E", firstField + i), 32, QRect(10, 50 + i * 26, 365, 22));
    // Typing restarts the check timer, so the group's bold state follows the text.
    connect(e, &QLineEdit::textChanged, this, [this] { ST_.start(); });  // E100Change
  }
  // The condition label and the three mode radios are created but kept hidden.
  label(page, qn("LConditions", number), q("Условия:"), QRect(10, 185, 200, 18))->hide();
  const char* captions[3] = {"И", "ИЛИ", "КРОМЕ"};
  for (int i = 0; i < 3; ++i) {
    QRadioButton* r = radio(page, rbNames[i], captions[i], QRect(10 + i * 80, 205, 75, 20));
    r->hide();
    connect(r, &QRadioButton::clicked, this, [this] { ST_.start(); });
  }
  // The first mode radio starts checked, so ReadQuery reports mode 1 unless the history sets
  // another.
  rb(rbNames[0])->setChecked(true);
  // Qt's word wrap breaks on "\n", so the Windows line break in the note text is replaced.
  QLabel* n = label(page, note, q(noteText).replace("\r\n", "\n"), QRect(10, 240, 365, 90));
  n->setWordWrap(true);
  n->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TfmAdvSearch::createDatePage(int number, int first, const char* header, const char* labelFrom,
                                  const char* labelTo) {
  QWidget* page = createPage(number, header);
  label(page, qn("LCriteria", number), q("Критерии поиска:"), QRect(10, 30, 200, 18));
  const char* captions[6] = {"Точно:", "За период:", "Раньше:", "Позже:", "За последние:", "Любая"};
  for (int i = 0; i < 6; ++i) {
    // Six radios named RB<first> to RB<first+5>, 32 pixels apart. The last one means "no date
    // criterion" and is checked below.
    QRadioButton* r = radio(page, qn("RB", first + i), captions[i], QRect(10, 56 + i * 32, 120, 22));
    // RB300Click: also a checked state set by the history or by clearing updates the fields.
    connect(r, &QRadioButton::toggled, this, [this, first](bool on) {
      // Only the radio that turns on runs the handler, so one switch causes a single update and
      // not two.
      if (on) dateRadioClick(first);
    });
  }
  // Each date field starts at today and is named DP<first+suffix>.
  auto date = [&](int suffix, QRect at) {
    auto* d = new QDateEdit(QDate::currentDate(), page);
    d->setObjectName(qn("DP", first + suffix));
    d->setDisplayFormat("dd.MM.yyyy");
    d->setCalendarPopup(true);
    d->setGeometry(at);
  };
  // Layout: the exact date on the first row, then the period's start (suffix 1) and end (suffix
  // 11), then "before" (2) and "after" (3).
  date(0, QRect(140, 56, 110, 22));
  label(page, labelFrom, q("С:"), QRect(140, 88, 18, 22));
  date(1, QRect(160, 88, 100, 22));
  label(page, labelTo, q("По:"), QRect(266, 88, 24, 22));
  date(11, QRect(290, 88, 95, 22));
  date(2, QRect(140, 120, 110, 22));
  date(3, QRect(140, 152, 110, 22));
  auto* period = new QComboBox(page);
  period->setObjectName(qn("CB", first));
  // ReadQuery passes the index of the chosen period (0–3) as Last, and the history stores it as
  // CB<first>.
  period->addItems({q("7 дней"), q("15 дней"), q("30 дней"), q("60 дней")});
  period->setGeometry(140, 184, 110, 22);
  // With the last radio checked, dateRadioClick disables every date field, the period list and
  // both labels.
  rb(qn("RB", first + 5))->setChecked(true);
  dateRadioClick(first);
}

void TfmAdvSearch::createNumberPage() {
  QWidget* page = createPage(11, kGroupNames[TS11]);
  label(page, "LCriteria11", q("Критерии поиска:"), QRect(10, 30, 200, 18));
  for (int i = 0; i < 5; ++i) {
    // E110 to E114, each up to 40 characters. eventFilter treats them as number fields, and
    // ReadQuery normalises each one.
    QLineEdit* e = lineEdit(page, qn("E", 110 + i), 40, QRect(10, 50 + i * 26, 365, 22));
    connect(e, &QLineEdit::textChanged, this, [this] { ST_.start(); });
  }
  label(page, "LConditions11", q("Условия:"), QRect(10, 185, 200, 18));
  // Only two modes. RB1102 is history code 1 and RB1103 is code 2.
  for (QRadioButton* r : {radio(page, "RB1102", "ИЛИ", QRect(10, 205, 75, 20)),
                          radio(page, "RB1103", "КРОМЕ", QRect(90, 205, 90, 20))})
    connect(r, &QRadioButton::clicked, this, [this] { ST_.start(); });
  rb("RB1102")->setChecked(true);
  // Starts ticked. ReadQuery passes its state as NumberExact.
  auto* exact = new QCheckBox(q("Точное совпадение указанного номера"), page);
  exact->setObjectName("CB1101");
  exact->setChecked(true);
  exact->setGeometry(10, 235, 365, 22);
}

void TfmAdvSearch::createThemePage() {
  QWidget* page = createPage(8, kGroupNames[TS8]);
  label(page, "LCriteria8", q("Критерии поиска:"), QRect(10, 30, 200, 18));
  auto* list = new QListWidget(page);
  list->setObjectName("clb800");
  list->setGeometry(10, 50, 370, 260);
  // Ticking or unticking an item restarts the check timer.
  connect(list, &QListWidget::itemChanged, this, [this] { ST_.start(); });  // clb800ClickCheck
  label(page, "LConditions8", q("Условия:"), QRect(10, 318, 200, 18));
  const char* captions[3] = {"И", "ИЛИ", "КРОМЕ"};
  for (int i = 0; i < 3; ++i) {
    QRadioButton* r = radio(page, qn("RB", 801 + i), captions[i], QRect(10 + i * 80, 338, 75, 20));
    connect(r, &QRadioButton::clicked, this, [this] { ST_.start(); });
  }
  // The third mode radio exists, so that the history and ReadQuery can address it, but it is
  // hidden.
  rb("RB803")->hide();
  rb("RB802")->setChecked(true);
}

void TfmAdvSearch::createKindPage() {
  QWidget* page = createPage(4, kGroupNames[TS4]);
  label(page, "LCriteria4", q("Критерии поиска:"), QRect(10, 30, 200, 18));
  auto* list = new QListWidget(page);
  list->setObjectName("clb400");
  list->setGeometry(10, 50, 370, 336);
  // Two columns: the items run down the first column, then the second.
  list->setFlow(QListView::TopToBottom);
  list->setWrapping(true);
  list->setResizeMode(QListView::Adjust);
  list->setUniformItemSizes(true);
  // Cells are 180 pixels wide. The row height comes from the first item, or from the font height
  // plus 6 while the list is still empty, as it is at construction.
  list->setGridSize(QSize(180, list->sizeHintForRow(0) > 0 ? list->sizeHintForRow(0) : list->fontMetrics().height() + 6));
  connect(list, &QListWidget::itemChanged, this, [this] { ST_.start(); });  // clb400ClickCheck
}

void TfmAdvSearch::createOwnerPage() {
  QWidget* page = createPage(5, kGroupNames[TS5]);
  label(page, "LCriteria5", q("Критерии поиска:"), QRect(10, 30, 200, 18));
  for (int i = 0; i < 5; ++i) {
    auto* list = new OwnerList(page);
    // Named E500 to E504 like fields, but they are combo boxes, so they are fetched with
    // w<QComboBox>. edit() would trip its assertion on them.
    list->setObjectName(qn("E", 500 + i));
    list->setGeometry(10, 50 + i * 28, 370, 24);
    // Each list has its own delegate, but all of them draw from the form's single set of wrapped
    // lines. WrapOwnerNames measures that set on E500, so the five lists share its width.
    list->setItemDelegate(new OwnerItemDelegate(*this, list));
    // Choosing another authority restarts the check timer.
    connect(list, &QComboBox::currentIndexChanged, this, [this] { ST_.start(); });
  }
  label(page, "LConditions5", q("Условия:"), QRect(10, 196, 200, 18));
  for (QRadioButton* r : {radio(page, "RB502", "ИЛИ", QRect(10, 216, 75, 20)),
                          radio(page, "RB503", "КРОМЕ", QRect(90, 216, 90, 20))})
    connect(r, &QRadioButton::clicked, this, [this] { ST_.start(); });
  rb("RB502")->setChecked(true);
}

void TfmAdvSearch::createUpdateNumberPage() {
  QWidget* page = createPage(10, kGroupNames[TS10]);
  // RB110 selects an exact update number, RB101 a range and RB112 any update.
  radio(page, "RB110", "Точно:", QRect(10, 34, 85, 22));
  radio(page, "RB101", "Группа:", QRect(10, 62, 85, 22));
  radio(page, "RB112", "Любой", QRect(10, 90, 85, 22));
  // Six characters at most, the length of an update number.
  lineEdit(page, "E1100", 6, QRect(100, 34, 70, 22));
  label(page, "L19", q("С:"), QRect(100, 62, 18, 22));
  lineEdit(page, "E1101", 6, QRect(120, 62, 70, 22));
  label(page, "L20", q("По:"), QRect(200, 62, 24, 22));
  lineEdit(page, "E1111", 6, QRect(226, 62, 70, 22));
  // Typing a number restarts the check timer.
  for (const char* name : {"E1100", "E1101", "E1111"})
    connect(edit(name), &QLineEdit::textChanged, this, [this] { ST_.start(); });
  for (const char* name : {"RB110", "RB101", "RB112"})
    connect(rb(name), &QRadioButton::toggled, this, [this](bool on) {
      // As on the date pages, only the radio turning on runs the handler.
      if (on) RB110Click();
    });
  // With RB112 checked, RB110Click disables both number inputs and both labels.
  rb("RB112")->setChecked(true);
  RB110Click();

  auto* panel = label(page, "Panel5", q(" Список установленных обновлений:"), QRect(0, 120, 389, 20));
  panel->setAutoFillBackground(true);
  auto* grid = new QTableWidget(page);
  grid->setObjectName("DBG1");
  grid->setGeometry(0, 142, 389, 252);
  grid->setColumnCount(3);
  // Column titles start with a no-break space and are left-aligned, matching the cells' 2-pixel
  // text inset.
  grid->setHorizontalHeaderLabels({kNbsp + q("№ обновления:"), kNbsp + q("Дата обновления:"),
                                   kNbsp + q("Дата поступления:")});
  grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setItemDelegate(new StripeCellDelegate(grid));
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
  // The date columns are as wide as their titles need in this font (111 pixels cut them off);
  // the number column takes the rest once the list is filled.
  grid->setColumnWidth(0, 107);
  // Each date column is at least 111 pixels, or wider if its title needs it. UTTimer later sizes
  // column 0 from what remains.
  for (int column : {1, 2})
    grid->setColumnWidth(column, std::max(111, grid->horizontalHeader()->sectionSizeHint(column)));
  // A single click starts DCT, and a double click acts only while DCT still runs, within 300 ms of
  // the last single click.
  connect(grid, &QTableWidget::cellClicked, this, [this] { DCT_.start(); });  // DBG1CellClick
  connect(grid, &QTableWidget::cellDoubleClicked, this, [this, grid](int row) {  // DBG1DblClick
    // Double clicks on rows without a number item are ignored.
    if (!DCT_.isActive() || !grid->item(row, 0)) return;
    // Copies the row's number into the exact field and selects the exact mode, whose toggled
    // handler enables that field.
    edit("E1100")->setText(grid->item(row, 0)->text());
    rb("RB110")->setChecked(true);
  });
  // A notice that stays hidden except while UTTimer scans the database.
  auto* wait = label(page, "P15", q("Подождите, идет просмотр базы данных..."), QRect(40, 230, 310, 40));
  wait->setAlignment(Qt::AlignCenter);
  wait->setFrameShape(QFrame::Panel);
  wait->setAutoFillBackground(true);
  wait->hide();
}

void TfmAdvSearch::createAttachmentPage() {
  QWidget* page = createPage(6, kGroupNames[TS6]);
  const char* captions[4] = {"Тексты с графическими приложениями", "Тексты без графических приложений",
                             "Только графические приложения", "Любые документы"};
  for (int i = 0; i < 4; ++i) {
    QRadioButton* r = radio(page, qn("RB", 600 + i), captions[i], QRect(10, 40 + i * 28, 365, 22));
    connect(r, &QRadioButton::clicked, this, [this] { ST_.start(); });  // E100Change
  }
  // RB603 is the fourth option. groupActive counts the group as active whenever any other option
  // is checked.
  rb("RB603")->setChecked(true);
}

void TfmAdvSearch::FormCreate() {
  PC1_->setCurrentIndex(TS1);
  RecheckAll = false;
  // Lists with more than two items start on their second item, the others on their first. The
  // authority lists are still empty at this point, because InitSearchForm fills them later.
  for (QComboBox* list : findChildren<QComboBox*>()) list->setCurrentIndex(list->count() > 2 ? 1 : 0);
  // The attachment group is not offered: its button is hidden and its page shows nothing.
  buttonOfPage(TS6)->hide();
  QWidget* attach = PC1_->widget(TS6);
  attach->setEnabled(false);
  for (QWidget* child : attach->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->hide();
  // The updates button starts checked. showEvent may move the check to the first bold button, and
  // SB1Click then shows the checked button's page.
  buttonOfPage(TS10)->setChecked(true);
  // Sets the first colours of headers and frames before any focus change arrives.
  HighlightFocus();
}

// ---------------------------------------------------------------------------------------------
// Pages and groups

QAbstractButton* TfmAdvSearch::buttonOfPage(int page) const {
  for (QAbstractButton* b : buttons_)
    if (b->objectName() == qn("SB", page + 1)) return b;
  return nullptr;
}

int TfmAdvSearch::shownPage() const { return PC1_->currentIndex(); }
void TfmAdvSearch::showPage(int page) { PC1_->setCurrentIndex(page); }

void TfmAdvSearch::SB1Click() {
  P1_->setFocus();  // P2Click
  // The page follows the checked button: the digits after "SB" minus one give the index, so SB11
  // shows page 10 (TS11).
  for (QAbstractButton* b : buttons_)
    if (b->isChecked()) showPage(b->objectName().mid(2).toInt() - 1);
}

bool TfmAdvSearch::groupActive(int page) const {
  // True when any of the five fields E<first> to E<first+4> holds at least minLength characters.
  auto anyField = [this](int first, int minLength) {
    for (int i = 0; i < 5; ++i)
      if (edit(qn("E", first + i))->text().size() >= minLength) return true;
    return false;
  };
  auto anyTicked = [this](const char* name) {
    const QListWidget* list = w<QListWidget>(name);
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->checkState() == Qt::Checked) return true;
    return false;
  };
  switch (page) {
    // A word group needs at least one word of three or more characters. "ab" alone leaves the
    // group off.
    case TS1: return anyField(100, 3);
    case TS2: return anyField(200, 3);
    // A number field counts from its first character.
    case TS11: return anyField(110, 1);
    // A date group is on unless its last radio, RB<first+5>, is checked.
    case TS3: return !rb("RB305")->isChecked();
    case TS7: return !rb("RB705")->isChecked();
    case TS9: return !rb("RB905")->isChecked();
    case TS8: return anyTicked("clb800");
    case TS4: return anyTicked("clb400");
    // An authority list counts when it is past index 0, the placeholder item.
    case TS5:
      for (int i = 0; i < 5; ++i)
        if (w<QComboBox>(qn("E", 500 + i))->currentIndex() > 0) return true;
      return false;
    // Exact mode needs its field filled and range mode needs both ends. "Any" mode never makes the
    // group active.
    case TS10:
      return (rb("RB110")->isChecked() && !edit("E1100")->text().isEmpty()) ||
             (rb("RB101")->isChecked() && !edit("E1101")->text().isEmpty() && !edit("E1111")->text().isEmpty());
    case TS6: return !rb("RB603")->isChecked();
  }
  // Reached only for a page number outside the eleven pages.
  return false;
}

void TfmAdvSearch::setGroupTag(int page, bool active) {
  QAbstractButton* b = buttonOfPage(page);
  // The page must have a button, as every page in kButtonOrder has one.
  b->setProperty("Tag", active ? 1 : 0);
  QFont f = b->font();
  // Bold marks an active group. showEvent relies on the bold font to find the first active group.
  f.setBold(active);
  b->setFont(f);
}

void TfmAdvSearch::STTimer() {
  // Stopped in case a direct call comes in while a restart is pending, so that the check does not
  // run a second time.
  ST_.stop();
  // Normally only the shown page is judged again, because edits happen there. RecheckAll asks for
  // every page once, for example after the history has been loaded.
  for (int page = 0; page < kPages; ++page)
    if (RecheckAll || page == shownPage()) setGroupTag(page, groupActive(page));
  bool any = false;
  // Search is enabled when any button carries Tag 1, whether its page is shown or not.
  for (QAbstractButton* b : buttons_) any = any || b->property("Tag").toInt() != 0;
  // The action is found by its name below the toolbar.
  w<QAction>("TBItem4")->setEnabled(any);
  RecheckAll = false;
}

void TfmAdvSearch::dateRadioClick(int first) {
  const DatePage* d = nullptr;
  // Finds the page by its first radio number, so first must be 300, 700 or 900.
  for (const DatePage& dp : kDatePages)
    if (dp.first == first) d = &dp;
  QWidget* page = PC1_->widget(d->page);
  auto set = [&](const QString& name, bool on) { page->findChild<QWidget*>(name)->setEnabled(on); };
  // Everything is disabled first, and then only the controls of the checked radio are enabled.
  // Exact enables DP<first>. Period enables both labels, DP<first+1> and DP<first+11>. Before
  // enables DP<first+2>, after enables DP<first+3>, and "last" enables CB<first>. "Any" enables
  // nothing.
  for (int s : kDateFields) set(qn("DP", first + s), false);
  set(qn("CB", first), false);
  set(d->from, false);
  set(d->to, false);
  if (rb(qn("RB", first))->isChecked()) set(qn("DP", first), true);
  if (rb(qn("RB", first + 1))->isChecked()) {
    set(d->from, true);
    set(d->to, true);
    set(qn("DP", first + 1), true);
    set(qn("DP", first + 11), true);
  }
  if (rb(qn("RB", first + 2))->isChecked()) set(qn("DP", first + 2), true);
  if (rb(qn("RB", first + 3))->isChecked()) set(qn("DP", first + 3), true);
  if (rb(qn("RB", first + 4))->isChecked()) set(qn("CB", first), true);
  // Any change of mode can change whether the group is active.
  ST_.start();
}

void TfmAdvSearch::RB110Click() {
  // Same pattern as the date pages: disable all, then enable only what the checked mode uses.
  for (const char* name : {"E1100", "E1101", "E1111", "L19", "L20"}) w<QWidget>(name)->setEnabled(false);
  if (rb("RB110")->isChecked()) edit("E1100")->setEnabled(true);
  if (rb("RB101")->isChecked())
    for (const char* name : {"E1101", "E1111", "L19", "L20"}) w<QWidget>(name)->setEnabled(true);
  // Switching mode can turn the group on or off without any text changing.
  ST_.start();
}

void TfmAdvSearch::clearPage(int page) {
  auto clearFields = [this](int first) {
    for (int i = 0; i < 5; ++i) edit(qn("E", first + i))->clear();
  };
  auto untick = [this](const char* name) {
    QListWidget* list = w<QListWidget>(name);
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
  };
  // A date page: every date goes back to today, the period list to its second item, and the last
  // radio is checked, which disables the fields through its toggled handler.
  if (const DatePage* d = datePage(page)) {
    for (int s : kDateFields) w<QDateEdit>(qn("DP", d->first + s))->setDate(QDate::currentDate());
    w<QComboBox>(qn("CB", d->first))->setCurrentIndex(1);
    rb(qn("RB", d->first + 5))->setChecked(true);
  }
  // The date pages have no case here, because the block above already cleared them.
  switch (page) {
    case TS1: clearFields(100); rb("RB1")->setChecked(true); break;
    case TS2: clearFields(200); rb("RB201")->setChecked(true); break;
    case TS4: untick("clb400"); break;
    case TS8: untick("clb800"); rb("RB801")->setChecked(true); break;
    case TS5:
      for (int i = 0; i < 5; ++i) w<QComboBox>(qn("E", 500 + i))->setCurrentIndex(0);
      rb("RB502")->setChecked(true);
      break;
    // The attachment page only resets its radio.
    case TS6: rb("RB603")->setChecked(true); break;
    case TS10:
      for (const char* name : {"E1100", "E1101", "E1111"}) edit(name)->clear();
      rb("RB112")->setChecked(true);
      break;
    case TS11:
      clearFields(110);
      rb("RB1102")->setChecked(true);
      w<QCheckBox>("CB1101")->setChecked(true);
      break;
  }
}

// Clears only the shown page, and the timer then judges that page again.
void TfmAdvSearch::TBItem2Click() {
  clearPage(shownPage());
  ST_.start();
}

// Every page is cleared and every button unbolded here, because STTimer judges only the shown
// page.
void TfmAdvSearch::TBItem1Click() {
  for (int page = 0; page < kPages; ++page) {
    clearPage(page);
    setGroupTag(page, false);
  }
  ST_.start();
}

// The query is saved before the dialog is accepted. A failed save only shows a message, and the
// search still goes ahead.
void TfmAdvSearch::TBItem4Click() {
  SaveQuery();
  accept();
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void TfmAdvSearch::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The centring and the choice of the first page are done only the first time the dialog is
  // shown.
  if (shown_) return;
  shown_ = true;
  // Centred on the screen.
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  // Runs the check now instead of waiting for the timer, so the bold fonts are right before the
  // first active group is chosen.
  STTimer();
  // Checks the first bold button in column order, if there is one. Otherwise the button checked
  // earlier stays checked.
  for (QAbstractButton* b : buttons_)
    if (b->font().bold()) {
      b->setChecked(true);
      break;
    }
  // Shows the page of whichever button is now checked.
  SB1Click();
}

void TfmAdvSearch::done(int result) {
  closeHint();  // FormClose frees the popup with the form
  // The hint is freed when the dialog closes, not only when the form is destroyed.
  if (CurrentHint) delete CurrentHint.data();
  QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// Keyboard

void TfmAdvSearch::keyPressEvent(QKeyEvent* event) {
  // Keys that reach the dialog itself: the form-wide keys are tried first, then the column keys if
  // the column has the focus.
  if (formKeyPress(event) || (focusWidget() == P1_ && formKeyDown(event))) return;
  QDialog::keyPressEvent(event);
}

bool TfmAdvSearch::eventFilter(QObject* watched, QEvent* event) {
  // A click on the column or its caption gives the column the focus, and the click goes on to its
  // target.
  if (event->type() == QEvent::MouseButtonPress && (watched == P1_ || watched == P2_)) {
    P1_->setFocus();  // P2Click
    return false;
  }
  // Only key presses go further than this.
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Escape and Enter are taken from every control, before the control sees them.
  if (formKeyPress(key)) return true;
  // Returning false lets keys that the column does not handle go on.
  if (watched == P1_) return formKeyDown(key);
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (!field) return false;
  const QString name = field->objectName();
  // Word fields are E100 to E104 and E200 to E204: four characters starting with E10 or E20. E1100
  // has five characters and does not match.
  const bool word = name.size() == 4 && (name.startsWith("E10") || name.startsWith("E20"));
  // E110 to E114. The five-character update fields E1100, E1101 and E1111 fail the length test.
  const bool number = name.size() == 4 && name.startsWith("E11");
  // Up and Down are handled the same way for word fields and number fields.
  if ((word || number) && fieldKeyDown(field, key)) return true;
  // Any other key of a word field goes to wordKeyPress, and true drops the key.
  if (word) return wordKeyPress(field, key);
  // The update number fields take only digits, space and backspace.
  if (name == "E1100" || name == "E1101" || name == "E1111") return digitKeyPress(key);
  // Every other key reaches its control.
  return false;
}

// FormKeyPress: Escape closes the popup or the form, Enter starts the search (also when
// "Поиск" is disabled: a query without criteria lists every document).
bool TfmAdvSearch::formKeyPress(QKeyEvent* event) {
  switch (event->key()) {
    // With the hint open, Escape closes only the hint. Otherwise it rejects the dialog.
    case Qt::Key_Escape:
      if (CurrentHint && CurrentHint->isVisible())
        closeHint();
      else
        reject();
      return true;
    // Enter searches from any control, even while the search action is disabled.
    case Qt::Key_Return:
    case Qt::Key_Enter:
      TBItem4Click();
      return true;
    default:
      return false;
  }
}

// FormKeyDown while the group column has the focus.
bool TfmAdvSearch::formKeyDown(QKeyEvent* event) {
  int current = 0;
  // The index of the checked button in display order, or 0 if none is checked.
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->isChecked()) current = int(i);
  switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      const int next = current + (event->key() == Qt::Key_PageUp ? -1 : 1);
      // Stops at both ends without wrapping round.
      if (next >= 0 && next < int(buttons_.size())) buttons_[size_t(next)]->setChecked(true);
      // Shows the page even when the check did not move, for example Page Up on the top button.
      SB1Click();
      return true;
    }
    case Qt::Key_Delete:
      // Delete clears the shown page, just as the toolbar's clear button does.
      TBItem2Click();
      return true;
    case Qt::Key_Tab:
      // Into the page area: its first control takes the focus.
      ToggleRadioFocus(shownPage());
      return true;
    default:
      return false;
  }
}

// E100KeyDown: Down and Up walk the five fields of a group round; Down enters the popup
// when it shows.
bool TfmAdvSearch::fieldKeyDown(QLineEdit* field, QKeyEvent* event) {
  if (event->key() != Qt::Key_Down && event->key() != Qt::Key_Up) return false;
  // From the name: E203 gives number 203.
  const int number = field->objectName().mid(1).toInt();
  // For 203, first is 200 and slot is 3.
  const int first = number - number % 10, slot = number % 10;
  if (event->key() == Qt::Key_Down) {
    if (CurrentHint && CurrentHint->isVisible()) {
      CurrentHint->activateWindow();
      CurrentHint->Grid()->setFocus();
    } else {
      // Down from slot 4 wraps to slot 0, since (4+1)%5 is 0.
      edit(qn("E", first + (slot + 1) % 5))->setFocus();
    }
  } else {
    closeHint();
    // Up from slot 0 goes to slot 4, since (0+4)%5 is 4. The hint is closed first because it
    // belongs to the field being left.
    edit(qn("E", first + (slot + 4) % 5))->setFocus();
  }
  // The arrow is consumed, so the line edit does not act on it as well.
  return true;
}

// E100KeyPress: word characters update the suggestions and are typed; other printable
// characters end the word (on to the next field) and are not typed.
bool TfmAdvSearch::wordKeyPress(QLineEdit* field, QKeyEvent* event) {
  const QString text = event->text();
  // Keys that type nothing, or more than one character, pass through.
  if (text.size() != 1) return false;
  const char16_t k = text.at(0).unicode();
  // Control characters and DEL reach the field untouched.
  if (k < 0x20 || k == 0x7F) return false;  // backspace and the like
  // The character's single-byte form in code page 1251. A character with no such form, or one
  // converted to '?', is not a word character.
  const std::string byte = utf16ToCp1251(std::u16string(1, k));
  const bool wordChar = byte.size() == 1 && byte[0] != '?' && isWordByte(static_cast<unsigned char>(byte[0]));
  if (wordChar) {
    const qsizetype length = field->text().size();
    // The prefix is the field's text before this key plus the new byte, in upper case: with "ab"
    // typed and "c" pressed the lookup is "ABC". Lookups happen only while the field already holds
    // 2 to 30 characters.
    if (length >= 2 && length <= 30) updateHint(upperCase(ui::fromQString(field->text()) + byte), field);
    // false lets the line edit type the character.
    return false;
  }
  const int number = field->objectName().mid(1).toInt();
  // In the last field (slot 4) a separator only beeps and the focus stays.
  if (number % 10 == 4) {
    QApplication::beep();
  } else {
    // Otherwise the next field is emptied and takes the focus, and the separator itself is not
    // typed.
    QLineEdit* next = edit(qn("E", number + 1));
    next->clear();
    next->setFocus();
    closeHint();
  }
  return true;
}

// E1101KeyPress: the update numbers take digits, space and backspace only.
bool TfmAdvSearch::digitKeyPress(QKeyEvent* event) {
  const QString text = event->text();
  if (text.isEmpty()) return false;  // keys without a character (arrows, Delete)
  const QChar c = text.at(0);
  // true blocks the key, so "a" is dropped while "7", space and backspace are typed.
  return !(c == u'\b' || c == u' ' || (c >= u'0' && c <= u'9'));
}

void TfmAdvSearch::closeHint() {
  if (CurrentHint && CurrentHint->isVisible()) CurrentHint->close();
}

void TfmAdvSearch::updateHint(const std::string& prefix, QLineEdit* field) {
  // The popup is created on first use, without a parent, and kept for the form's lifetime.
  if (!CurrentHint) CurrentHint = new TfmHint();
  TfmHint& hint = *CurrentHint;
  // Placed under the field before its words are known, whether or not it will show.
  hint.PlaceUnder(field);

  std::vector<std::string> words;
  const int page = shownPage();
  // Only the title and text pages have dictionaries. Elsewhere the word list stays empty and the
  // hint closes.
  if (viewer_ && (page == TS1 || page == TS2)) {
    WordDictionary& dict = viewer_->Db().Dictionary;
    const int stage = page == TS1 ? WordDictionary::Title : WordDictionary::Text;
    // A dictionary that is not open offers no words.
    if (dict.IsOpen(stage)) {
      try {
        // Every word that begins with the prefix, as `lexdb words` lists them.
        for (auto& [code, word] : dict.WordsWithPrefix(stage, prefix)) words.push_back(std::move(word));
      } catch (const std::exception&) {
        // A dictionary that cannot be read offers no suggestions; the search itself reports
        // the damage when it needs the words.
        words.clear();
      }
    }
  }
  // Set even when empty, so no stale words remain in the popup.
  hint.SetWords(words);
  if (!words.empty()) {
    hint.TargetEdit = field;
    if (!hint.isVisible()) hint.show();
    hint.CT.stop();
    // With exactly one word the popup takes the focus at once. With several, CT restarts and the
    // focus goes back to the field, so typing continues.
    if (words.size() == 1) {
      hint.activateWindow();
      hint.Grid()->setFocus();
    } else {
      hint.CT.start();
      activateWindow();
      field->setFocus();
    }
  } else {
    closeHint();
    hint.CT.stop();
  }
}

// ---------------------------------------------------------------------------------------------
// Focus colouring

void TfmAdvSearch::HighlightFocus() {
  QWidget* focus = QApplication::focusWidget();
  // column is true when the focus is in the group column. pages is true when the focus is anywhere
  // inside the page frame.
  const bool column = focus && (focus == P1_ || P1_->isAncestorOf(focus));
  const bool pages = focus && PC1frame_ && PC1frame_->isAncestorOf(focus);
  const QPalette base = QApplication::palette();
  // Colours one header and its frame by whether the focus is inside that area.
  auto look = [&](QWidget* header, QFrame* frame, bool active) {
    // Style sheets naming the one widget: a palette would colour every label inside the frame,
    // and under a frame with a style sheet a header's palette is not drawn.
    // Only on a change: every new style sheet restyles the widget.
    auto restyle = [](QWidget* widget, const QString& sheet) {
      if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
    };
    // An active header takes the highlight colours. An inactive one takes the Mid background with
    // window text.
    restyle(header,
            QString("QLabel#%1 { background: %2; color: %3; }")
                .arg(header->objectName(),
                     (active ? base.color(QPalette::Highlight) : base.color(QPalette::Mid)).name(),
                     (active ? base.color(QPalette::HighlightedText) : base.color(QPalette::WindowText)).name()));
    const QColor line = active ? base.color(QPalette::Highlight) : base.color(QPalette::WindowText);
    // An active frame gets a 2-pixel border in the highlight colour, an inactive one 1 pixel in
    // the window text colour.
    restyle(frame, QString("QFrame#%1 { border: %2px solid %3; }")
                       .arg(frame->objectName())
                       .arg(active ? 2 : 1)
                       .arg(line.name()));
  };
  look(P2_, P1_, column);
  // All eleven page headers share the frame's state, and only the shown page's header is visible.
  for (QLabel* header : headers_)
    if (header) look(header, PC1frame_, pages);
}

void TfmAdvSearch::ToggleRadioFocus(int page) {
  QWidget* target = nullptr;
  switch (page) {
    case TS1: target = edit("E100"); break;
    case TS2: target = edit("E200"); break;
    case TS4: target = w<QWidget>("clb400"); break;
    case TS5: target = w<QWidget>("E500"); break;
    case TS8: target = w<QWidget>("clb800"); break;
    case TS11: target = edit("E110"); break;
    default:
      // Pages without a first field focus their checked radio. This covers the updates page and
      // the date pages, whose radios are exclusive within their page.
      for (QRadioButton* r : PC1_->widget(page)->findChildren<QRadioButton*>())
        if (r->isChecked()) target = r;
  }
  // A disabled target, such as any radio on the disabled attachment page, does not take the focus.
  if (target && target->isEnabled()) target->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Lists

void TfmAdvSearch::WrapOwnerNames() {
  ownerLines_.clear();
  QComboBox* list = w<QComboBox>("E500");
  const QFontMetrics fm(font());
  // Usable width: the list width less 2, less the scroll bar's width, less 1. Text is measured in
  // the form's font.
  const int limit = list->width() - 2 - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 1;
  for (int i = 0; i < list->count(); ++i) {
    std::vector<QString> lines;
    QString line;
    // Splits on spaces and drops the empty parts, so runs of spaces collapse into one.
    for (const QString& word : list->itemText(i).split(' ', Qt::SkipEmptyParts)) {
      // A word that would make the line reach the limit starts a new line. A word on a line of its
      // own is never split, even when it is too long.
      if (!line.isEmpty() && fm.horizontalAdvance(line + ' ' + word) >= limit) {
        lines.push_back(line);
        // A continuation line begins with four spaces: the three set here plus the joining space
        // added next.
        line = "   ";
      }
      line = line.isEmpty() ? word : line + ' ' + word;
    }
    // The last line is always pushed, so an empty name still yields one empty line.
    lines.push_back(line);
    // One entry per item, in item order, so the delegates index it directly by row.
    ownerLines_.push_back(std::move(lines));
  }
}

std::string TfmAdvSearch::ChecksToFlags(const QListWidget* list, CheckList which) const {
  // Starts as kIdFileFlags spaces. Each ticked item whose name has a flag number gets that flag
  // set.
  std::string flags(kIdFileFlags, ' ');
  // Before InitSearchForm names_ is null, and every flag stays blank.
  if (!names_) return flags;
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->checkState() != Qt::Checked) continue;
    const std::string name = ui::fromQString(list->item(i)->text());
    // Names without a flag number are skipped.
    if (const auto n = which == CheckList::Kinds ? names_->KindFlag(name) : names_->ThemeFlag(name)) SetFlag(flags, *n);
  }
  return flags;
}

void TfmAdvSearch::FlagsToChecks(std::string_view flags, QListWidget* list, CheckList which) const {
  if (!names_) return;
  for (int i = 0; i < list->count(); ++i) {
    const std::string name = ui::fromQString(list->item(i)->text());
    const auto n = which == CheckList::Kinds ? names_->KindFlag(name) : names_->ThemeFlag(name);
    // Flag n is the character at index n-1, and any non-space counts as set: "  X" ticks the item
    // with flag 3. Flags past the string's end and names without a number are skipped. This only
    // ever ticks items.
    if (n && size_t(*n) <= flags.size() && flags[size_t(*n - 1)] != ' ') list->item(i)->setCheckState(Qt::Checked);
  }
}

// Longer text comes back whole, not cut: ("abc", '*', 4) gives "abc*", and "abcdef" stays as it
// is.
std::string TfmAdvSearch::PadRight(std::string_view text, char fill, size_t length) {
  std::string out(text);
  if (out.size() < length) out.append(length - out.size(), fill);
  return out;
}

// ---------------------------------------------------------------------------------------------
// InitSearchForm, ReadQuery

void TfmAdvSearch::InitSearchForm(TSView& viewer) {
  // The viewer is kept for the dictionary hints and the updates list, so it must outlive the form.
  viewer_ = &viewer;
  DocumentDatabase& db = viewer.Db();

  auto addChecks = [](QListWidget* list, const QString& text) {
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  };
  // Holds the kind and theme names from the database. ChecksToFlags and FlagsToChecks map names to
  // flag numbers through it.
  names_ = std::make_unique<SearchNames>(db);
  QListWidget* kinds = w<QListWidget>("clb400");
  for (const std::string& kind : names_->Kinds()) addChecks(kinds, ui::toQString(kind));
  QListWidget* themes = w<QListWidget>("clb800");
  for (const std::string& theme : names_->Themes()) addChecks(themes, ui::toQString(theme));

  // Index 0 of every authority list is this placeholder, which groupActive and ReadQuery treat as
  // "none".
  QStringList owners = {q("Значение не выбрано")};
  ownerCodes_.clear();
  // Filled only when the authority table is active. Otherwise each list holds just the
  // placeholder.
  if (db.OT.active())
    db.OT.forEachInView([&](const std::vector<Value>& row) {
      const auto* code = std::get_if<int32_t>(&row[OTCode]);
      const auto* name = std::get_if<std::string>(&row[OTName]);
      // ownerCodes_ runs parallel to the items after the placeholder: item k has the code
      // ownerCodes_[k-1]. A missing code becomes 0 and a missing name an empty text.
      ownerCodes_.push_back(code ? *code : 0);
      owners << ui::toQString(name ? *name : std::string());
    });
  for (int i = 0; i < 5; ++i) {
    QComboBox* list = w<QComboBox>(qn("E", 500 + i));
    // Signals are blocked, so refilling the lists does not restart the check timer on every
    // change.
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(owners);
    list->setCurrentIndex(0);
  }
  // The lines are measured only once the items exist.
  WrapOwnerNames();

  // The history is opened last, because loading it selects items in the lists just filled.
  openHistory();
}

void TfmAdvSearch::ReadQuery(QueryRecord& query) const {
  auto text = [this](const QString& name) { return ui::fromQString(edit(name)->text()); };
  auto checked = [this](const QString& name) { return rb(name)->isChecked(); };
  auto mode3 = [&](const QString& a, const QString& b, const QString& c) {
    // 1, 2 or 3 for the first checked of three radios, or 0 when none is checked.
    return checked(a) ? 1 : checked(b) ? 2 : checked(c) ? 3 : 0;
  };
  // A group takes part when it holds criteria: the rule of its button, judged now rather than
  // by the button's Tag, which the check timer may not have brought up to date yet.
  query.TitleOn = groupActive(TS1);
  // For the title and text groups the mode comes from their hidden radios, so it is 1 unless the
  // history set another.
  query.TitleMode = mode3("RB1", "RB2", "RB3");
  query.TextOn = groupActive(TS2);
  query.TextMode = mode3("RB201", "RB202", "RB203");
  for (int i = 0; i < 5; ++i) {
    query.TitleWords[size_t(i)] = text(qn("E", 100 + i));
    query.TextWords[size_t(i)] = text(qn("E", 200 + i));
    // Each number field passes through NormalizeOrderNum before the query gets it.
    query.Numbers[size_t(i)] = NormalizeOrderNum(text(qn("E", 110 + i)));
  }
  query.NumberOn = groupActive(TS11);
  // NumberAny is true for the first of the two number modes.
  query.NumberAny = checked("RB1102");
  query.NumberExact = w<QCheckBox>("CB1101")->isChecked();

  auto readDate = [&](int page, TDateCriterion& c) {
    const int first = datePage(page)->first;
    c.On = groupActive(page);
    c.Mode = 0;
    // Mode is 1 to 5 for the first five radios. The sixth, "any", leaves it at 0.
    for (int i = 0; i < 5; ++i)
      if (checked(qn("RB", first + i))) c.Mode = i + 1;
    auto date = [&](int suffix) { return ui::fromQString(dateText(w<QDateEdit>(qn("DP", first + suffix))->date())); };
    c.Exact = date(0);
    c.From = date(1);
    c.Before = date(2);
    c.After = date(3);
    // Suffix 11 is the end of the period.
    c.To = date(11);
    // The index of the chosen period, 0 to 3.
    c.Last = w<QComboBox>(qn("CB", first))->currentIndex();
  };
  readDate(TS3, query.DocDate);
  readDate(TS7, query.UpdDate);
  readDate(TS9, query.RecvDate);

  query.ThemeOn = groupActive(TS8);
  query.ThemeMode = mode3("RB801", "RB802", "RB803");
  query.ThemeFlags = ChecksToFlags(w<QListWidget>("clb800"), CheckList::Themes);
  query.KindOn = groupActive(TS4);
  // Kinds are always included, with no mode to choose.
  query.KindInclude = true;
  query.KindFlags = ChecksToFlags(w<QListWidget>("clb400"), CheckList::Kinds);

  query.OwnerOn = groupActive(TS5);
  query.OwnerAny = checked("RB502");
  for (int i = 0; i < 5; ++i) {
    const int index = w<QComboBox>(qn("E", 500 + i))->currentIndex();
    // Item index k maps to ownerCodes_[k-1]: index 3 gives the third code. Index 0, the
    // placeholder, and any index past the codes give 0.
    query.OwnerCodes[size_t(i)] = index > 0 && size_t(index) <= ownerCodes_.size() ? ownerCodes_[size_t(index - 1)] : 0;
  }

  query.UpNumOn = groupActive(TS10);
  // 1 for exact, 2 for a range, 0 for any.
  query.UpNumMode = checked("RB110") ? 1 : checked("RB101") ? 2 : 0;
  query.UpNumExact = text("E1100");
  query.UpNumFrom = text("E1101");
  query.UpNumTo = text("E1111");

  query.AttachOn = groupActive(TS6);
  // RB600 gives 1, RB601 gives 0 and RB602 gives 2. With RB603 checked, AttachMode keeps the value
  // the query already had.
  if (checked("RB600")) query.AttachMode = 1;
  if (checked("RB601")) query.AttachMode = 0;
  if (checked("RB602")) query.AttachMode = 2;
}

// ---------------------------------------------------------------------------------------------
// Installed updates

namespace {

struct InstalledUpdate {
  std::string number;  // six digits
  TDateTime updated = 0, received = 0;  // 0: unknown
};

// Every update number from the lowest to the highest that a document of HT carries, with the
// update date of its first row (in HT's order) and the entry date of that row's document.
// Rows without a number, or with one that is not a number, name no update. What was found
// before a failure is kept in `out`.
void ListInstalledUpdates(DocumentDatabase& db, std::vector<InstalledUpdate>& out) {
  // Keyed by the number's text. emplace keeps the first row seen for a number, so later rows do
  // not replace its date or document.
  std::map<std::string, std::pair<TDateTime, int32_t>> byNumber;
  // highest < lowest means nothing has been found yet. The first valid number then sets both.
  int lowest = 0, highest = -1;
  db.HT.forEachInView([&](const std::vector<Value>& row) {
    const auto* num = std::get_if<std::string>(&row[HTUpNum]);
    if (!num || num->empty()) return;
    int value = 0;
    const auto [end, ec] = std::from_chars(num->data(), num->data() + num->size(), value);
    // Numbers with trailing characters, such as "12a", are skipped.
    if (ec != std::errc() || end != num->data() + num->size()) return;
    if (highest < lowest) lowest = highest = value;
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
    const auto* date = std::get_if<TDateTime>(&row[HTUpDate]);
    const auto* id = std::get_if<int32_t>(&row[HTDocId]);
    // A missing date or document id is stored as 0.
    byNumber.emplace(*num, std::pair{date ? *date : 0.0, id ? *id : 0});
  });
  // The entry date of each document code from FIT, taking the first row seen for each code.
  std::map<int32_t, TDateTime> entered;
  if (db.FIT.active())
    db.FIT.forEachInView([&](const std::vector<Value>& row) {
      const auto* id = std::get_if<int32_t>(&row[FITDocCode]);
      const auto* date = std::get_if<TDateTime>(&row[FITDocDate]);
      if (id && date) entered.emplace(*id, *date);
    });
  // Each n in the range is looked up as its six-digit text, so 42 is looked up as "000042". Gaps
  // are skipped and the rows come out in numeric order.
  for (int n = lowest; n <= highest; ++n) {
    char key[16];
    std::snprintf(key, sizeof key, "%06d", n);
    auto it = byNumber.find(key);
    if (it == byNumber.end()) continue;
    auto e = entered.find(it->second.second);
    // An entry date that is not known stays 0.
    out.push_back({key, it->second.first, e != entered.end() ? e->second : 0.0});
  }
}

}  // namespace

void TfmAdvSearch::UTTimer() {
  UT_.stop();
  // Filled once per form, however often the page is shown again.
  if (updatesFilled_) return;
  updatesFilled_ = true;
  auto* grid = w<QTableWidget>("DBG1");
  QLabel* wait = w<QLabel>("P15");
  std::vector<InstalledUpdate> updates;
  // When UPL_ already holds a list, that list is shown and the database is not scanned.
  const bool cached = UPL_ && UPL_->active();
  // With neither a viewer nor a cached list, the grid stays empty.
  if (viewer_ && !cached) {
    wait->show();
    wait->raise();
    // Let the notice paint; the user's keys wait until the list is built.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    try {
      ListInstalledUpdates(viewer_->Db(), updates);
    } catch (const std::exception&) {
      // The list is a help for typing a number; what was appended before the failure stays.
    }
    // UPL_ is opened, emptied and refilled with what the scan found, even if the scan stopped
    // partway.
    if (UPL_) {
      UPL_->open();
      UPL_->emptyTable();
      // Dates of 0 are written as empty values.
      for (const InstalledUpdate& u : updates)
        UPL_->appendRecord({Value{u.number}, u.updated ? Value{u.updated} : Value{},
                            u.received ? Value{u.received} : Value{}});
    }
  }
  if (cached) {
    UPL_->forEachInView([&](const std::vector<Value>& row) {
      // Columns 0, 1 and 2 hold the number, the update date and the entry date, in the order
      // written above.
      const auto* num = std::get_if<std::string>(&row[0]);
      const auto* updated = std::get_if<TDateTime>(&row[1]);
      const auto* received = std::get_if<TDateTime>(&row[2]);
      updates.push_back({num ? *num : std::string(), updated ? *updated : 0.0, received ? *received : 0.0});
    });
  }
  // The grid is rebuilt from scratch.
  grid->setRowCount(0);
  for (const InstalledUpdate& u : updates) {
    const int row = grid->rowCount();
    grid->insertRow(row);
    grid->setItem(row, 0, new QTableWidgetItem(ui::toQString(u.number)));
    grid->setItem(row, 1, new QTableWidgetItem(u.updated ? ui::toQString(formatDate(u.updated)) : QString()));
    grid->setItem(row, 2, new QTableWidgetItem(u.received ? ui::toQString(formatDate(u.received)) : QString()));
  }
  // The client width: inside the frame, less the vertical bar when the rows need it.
  const int rowsHeight = grid->rowCount() * grid->verticalHeader()->defaultSectionSize();
  // With a contents width of 385, rows that overflow and a 17-pixel scroll bar, the client width
  // is 368.
  const int client = grid->contentsRect().width() -
                     (rowsHeight > grid->contentsRect().height() - grid->horizontalHeader()->height()
                          ? grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                          : 0);
  // With both date columns at 111 pixels, that example gives the number column 146. It never gets
  // less than 20.
  grid->setColumnWidth(0, std::max(client - grid->columnWidth(1) - grid->columnWidth(2), 20));
  wait->hide();
}

// ---------------------------------------------------------------------------------------------
// Query history

int TfmAdvSearch::radioCode(const std::vector<QString>& names) const {
  // Returns the 1-based index of the first checked radio among names, or 0 when none is checked.
  for (size_t i = 0; i < names.size(); ++i)
    if (rb(names[i])->isChecked()) return int(i) + 1;
  return 0;
}

void TfmAdvSearch::setRadioCode(const std::vector<QString>& names, int64_t code) {
  // Codes outside 1 to the number of names leave the radios as they are.
  if (code >= 1 && size_t(code) <= names.size()) rb(names[size_t(code - 1)])->setChecked(true);
}

namespace {
std::vector<QString> names(std::initializer_list<const char*> list) {
  std::vector<QString> out;
  for (const char* n : list) out.push_back(q(n));
  return out;
}
std::vector<QString> dateRadios(int first) {
  std::vector<QString> out;
  // All six radios of a date page, so "any" is stored as code 6.
  for (int i : kDateRadio) out.push_back(qn("RB", first + i));
  return out;
}
// The history file's text is in DOS code page 866, and the file is opened shared.
const DbfOpenOptions kHistoryOptions{.text = DbfOpenOptions::Text::Dos866, .exclusive = false};
}  // namespace

void TfmAdvSearch::openHistory() {
  const std::filesystem::path path = HistoryPath();
  try {
    // An existing file is opened and its last record loaded. Any failure in either step recreates
    // the file empty and clears every page.
    if (std::filesystem::exists(path)) {
      try {
        // The file may already be open from an earlier call, in which case it is only reloaded.
        if (!FT_.isOpen()) FT_.open(path, kHistoryOptions);
        LoadQuery();
      } catch (const std::exception&) {
        showMessage(cp("Файл истории запросов поврежден!\r\nПоля поисковой формы будут очищены!"), MsgIcon::Error);
        FT_.close();
        CreateHistoryTable(path);
        FT_.open(path, kHistoryOptions);
        TBItem1Click();
      }
    } else {
      // Without a file, one is created empty and all pages are cleared.
      CreateHistoryTable(path);
      FT_.open(path, kHistoryOptions);
      TBItem1Click();
    }
  } catch (const std::exception& e) {
    // A failure while creating or recreating the file only shows a message, and the form stays
    // usable without a history.
    showMessage(cp("Не удается открыть файл истории запросов.\r\n") + e.what(), MsgIcon::Error);
  }
}

void TfmAdvSearch::LoadQuery() {
  FT_.refresh();
  // An empty history, or one whose last record cannot be reached, clears every page instead.
  if (FT_.recordCount() == 0 || !FT_.last()) {
    TBItem1Click();
    return;
  }
  bool unchanged = true;
  const int64_t page = FT_.getInt("PINDEX");
  // The stored page is shown only when its index is in range.
  if (page >= 0 && page < kPages) showPage(int(page));

  auto texts = [this](const char* prefix, int first, int count) {
    for (int i = 0; i < count; ++i) {
      const QString name = qn(prefix, first + i);
      // The field name and the history column name are the same, for example E100.
      edit(name)->setText(ui::toQString(FT_.getString(ui::fromQString(name))));
    }
  };
  auto dates = [this](int first) {
    for (int s : kDateFields) {
      const QString name = qn("DP", first + s);
      const std::optional<TDateTime> stored = FT_.getDate(ui::fromQString(name));
      // A stored date goes through its text form into the QDateEdit. A missing date becomes today.
      const QDate date = QDate::fromString(ui::toQString(formatDate(stored ? *stored : today())), "dd.MM.yyyy");
      w<QDateEdit>(name)->setDate(date);
    }
    QComboBox* period = w<QComboBox>(qn("CB", first));
    const int64_t index = FT_.getInt(ui::fromQString(qn("CB", first)));
    // The stored period is applied only when it is a valid index of the list.
    if (index >= 0 && index < period->count()) period->setCurrentIndex(int(index));
    // The date mode is stored as the radio code under RB<first>, with 6 meaning "any".
    setRadioCode(dateRadios(first), FT_.getInt(ui::fromQString(qn("RB", first))));
  };

  texts("E", 100, 5);
  setRadioCode(names({"RB1", "RB2", "RB3"}), FT_.getInt("RB100"));
  texts("E", 200, 5);
  setRadioCode(names({"RB201", "RB202", "RB203"}), FT_.getInt("RB200"));
  dates(300);
  // Kind flags are stored under CB400 and theme flags under E800.
  FlagsToChecks(FT_.getString("CB400"), w<QListWidget>("clb400"), CheckList::Kinds);
  std::array<std::string, 5> owners;
  // The authority names are read here but matched only after the other fields, in the loop below.
  for (int i = 0; i < 5; ++i) owners[size_t(i)] = FT_.getString("CB50" + std::to_string(i));
  setRadioCode(names({"RB502", "RB503"}), FT_.getInt("RB500"));
  setRadioCode(names({"RB600", "RB601", "RB602", "RB603"}), FT_.getInt("RB600"));
  dates(700);
  FlagsToChecks(FT_.getString("E800"), w<QListWidget>("clb800"), CheckList::Themes);
  setRadioCode(names({"RB801", "RB802", "RB803"}), FT_.getInt("RB800"));
  dates(900);
  // Reads E1100 alone.
  texts("E", 1100, 1);
  edit("E1101")->setText(ui::toQString(FT_.getString("E1101")));
  edit("E1111")->setText(ui::toQString(FT_.getString("E1111")));
  // The history column RB1100 holds the update-number mode, and RB110 holds the mode of the number
  // page.
  setRadioCode(names({"RB110", "RB101", "RB112"}), FT_.getInt("RB1100"));
  texts("E", 110, 5);
  setRadioCode(names({"RB1102", "RB1103"}), FT_.getInt("RB110"));
  // CB110 equal to 1 means the exact-number box was ticked.
  w<QCheckBox>("CB1101")->setChecked(FT_.getInt("CB110") == 1);

  // Item texts are cut to the width of the stored authority column before comparing, the same way
  // the names were stored.
  const int width = FT_.field(FT_.fieldIndex("CB500")).width;
  for (int i = 0; i < 5; ++i) {
    QComboBox* list = w<QComboBox>(qn("E", 500 + i));
    int found = -1;
    for (int k = 0; k < list->count() && found < 0; ++k)
      if (storedText(ui::fromQString(list->itemText(k)), size_t(width)) == owners[size_t(i)]) found = k;
    // A name that is no longer in the list selects the placeholder and brings up the notice below.
    if (found < 0) unchanged = false;
    list->setCurrentIndex(std::max(found, 0));
  }
  if (!unchanged)
    showMessage(cp("В результате обновления и удаления некоторых документов из системы содержимое базы "
                   "изменилось!\r\nЧасть данных в полях запроса будет очищена."),
                MsgIcon::Information);
  // Every group is judged again at once, not only the shown page.
  RecheckAll = true;
  STTimer();
}

bool TfmAdvSearch::SaveQuery() {
  try {
    if (!FT_.isOpen()) FT_.open(HistoryPath(), kHistoryOptions);
    FT_.refresh();
    // RCODE numbers the records: one more than the last record's code, or 1 for an empty file.
    const int64_t code = FT_.last() ? FT_.getInt("RCODE") : 0;
    FT_.append();
    FT_.setInt("RCODE", code + 1);
    auto text = [this](const QString& name) { FT_.setString(ui::fromQString(name), ui::fromQString(edit(name)->text())); };
    auto dates = [this](int first) {
      for (int s : kDateFields) {
        const QString name = qn("DP", first + s);
        FT_.setDate(ui::fromQString(name), toDateTime(w<QDateEdit>(name)->date()));
      }
      FT_.setInt(ui::fromQString(qn("CB", first)), w<QComboBox>(qn("CB", first))->currentIndex());
      FT_.setInt(ui::fromQString(qn("RB", first)), radioCode(dateRadios(first)));
    };
    for (int i = 0; i < 5; ++i) text(qn("E", 100 + i));
    FT_.setInt("RB100", radioCode(names({"RB1", "RB2", "RB3"})));
    for (int i = 0; i < 5; ++i) text(qn("E", 200 + i));
    FT_.setInt("RB200", radioCode(names({"RB201", "RB202", "RB203"})));
    dates(300);
    FT_.setString("CB400", ChecksToFlags(w<QListWidget>("clb400"), CheckList::Kinds));
    // Kinds are always saved with mode 1.
    FT_.setInt("RB400", 1);
    // The authority names are stored as text. LoadQuery finds them again by comparing the list
    // items cut to the column width.
    for (int i = 0; i < 5; ++i)
      FT_.setString("CB50" + std::to_string(i), ui::fromQString(w<QComboBox>(qn("E", 500 + i))->currentText()));
    FT_.setInt("RB500", radioCode(names({"RB502", "RB503"})));
    FT_.setInt("RB600", radioCode(names({"RB600", "RB601", "RB602", "RB603"})));
    dates(700);
    FT_.setString("E800", ChecksToFlags(w<QListWidget>("clb800"), CheckList::Themes));
    FT_.setInt("RB800", radioCode(names({"RB801", "RB802", "RB803"})));
    dates(900);
    for (const char* name : {"E1100", "E1101", "E1111"}) text(name);
    FT_.setInt("RB1100", radioCode(names({"RB110", "RB101", "RB112"})));
    for (int i = 0; i < 5; ++i) text(qn("E", 110 + i));
    FT_.setInt("RB110", radioCode(names({"RB1102", "RB1103"})));
    // CB110 is written only when the box is ticked.
    if (w<QCheckBox>("CB1101")->isChecked()) FT_.setInt("CB110", 1);
    // The shown page, so that LoadQuery can open the form on it again.
    FT_.setInt("PINDEX", shownPage());
    FT_.post();
    return true;
  } catch (const std::exception& e) {
    // An unfinished append is cancelled when the table is still in an editing state.
    if (FT_.isOpen() && FT_.state() != DbfTable::State::Browse) FT_.cancel();
    showMessage(cp("Не удается сохранить данные текущего запроса в файл истории запросов.\r\nСохранение не "
                   "произведено. ") +
                    e.what(),
                MsgIcon::Error);
    return false;
  }
}

}  // namespace lex
