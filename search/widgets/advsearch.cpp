#include "search/widgets/advsearch.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include "database/dictionary.h"
#include "database/documentdb.h"
#include "platform/cp1251.h"
#include "search/core/criteria.h"
#include "search/widgets/hint.h"
#include "ui/widgets/messagebox.h"
#include "viewer/widgets/sview.h"

// The resource sits in a static library; nothing would pull it in without this.
static void initSearchIcons() { Q_INIT_RESOURCE(search_icons); }

namespace lex {

namespace {

constexpr int kPages = 11;
const QChar kNbsp(0x00A0);

// Page indexes of the word groups, whose fields suggest words from the dictionary.
enum Page : int { TS1, TS2 };

QString q(const char* utf8) { return QString::fromUtf8(utf8); }
QString qn(const char* prefix, int number) { return q(prefix) + QString::number(number); }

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
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(rect().adjusted(8, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TfmAdvSearch::TfmAdvSearch(QWidget* parent) : QDialog(parent) {
  initSearchIcons();
  setObjectName("fmAdvSearch");
  setWindowTitle(q("Поиск документа"));
  setFixedSize(549, 452);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  // Set up before the groups: building a page already asks for a criteria check.
  ST_.setObjectName("ST");
  ST_.setInterval(300);
  ST_.setSingleShot(true);
  connect(&ST_, &QTimer::timeout, this, &TfmAdvSearch::STTimer);

  createToolbar();
  createGroupColumn();

  PC1frame_ = new QFrame(this);
  PC1frame_->setObjectName("PC1frame");
  PC1frame_->setFrameShape(QFrame::Box);
  PC1frame_->setGeometry(154, 30, 393, 400);
  PC1_ = new QStackedWidget(PC1frame_);
  PC1_->setObjectName("PC1");
  PC1_->setGeometry(2, 2, 389, 396);

  // The pages in their own order TS1..TS11, whatever the order of the buttons.
  for (int number = 1; number <= kPages; ++number)
    for (const GroupRow& row : FormGroups())
      if (row.number == number) groups_[size_t(number - 1)] = row.make(*this, PC1_, row);
  for (size_t i = 0; i < buttons_.size(); ++i) groups_[size_t(FormGroups()[i].number - 1)]->SetButton(buttons_[i]);
  for (const auto& group : groups_) {
    if (auto* checks = dynamic_cast<CheckGroup*>(group.get()))
      (checks->Which() == CheckList::Kinds ? kinds_ : themes_) = checks;
    if (auto* owners = dynamic_cast<OwnerGroup*>(group.get())) owners_ = owners;
    if (auto* updates = dynamic_cast<UpdateNumberGroup*>(group.get())) updates_ = updates;
  }

  status_ = new QStatusBar(this);
  status_->setObjectName("StatusBar1");
  status_->setSizeGripEnabled(false);
  status_->setGeometry(0, 432, 549, 20);

  // Key preview: the form sees every key of its controls before they do.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  focusConnection_ = connect(qApp, &QApplication::focusChanged, this, [this] { HighlightFocus(); });

  FormCreate();
}

TfmAdvSearch::~TfmAdvSearch() {
  disconnect(focusConnection_);
  if (CurrentHint) delete CurrentHint.data();
  // The pages go before their groups: a widget that signals on its way out finds its group.
  delete PC1frame_;
}

void TfmAdvSearch::createToolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName("TBToolbar1");
  toolbar_->setGeometry(0, 0, 549, 28);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto add = [this](const char* name, const char* caption, const char* icon) {
    QAction* action = toolbar_->addAction(*icon ? QIcon(QString(":/lex/search/") + icon + ".png") : QIcon(), q(caption));
    action->setObjectName(name);
    if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action))) {
      button->setObjectName(QString(name) + "Button");
      button->setFocusPolicy(Qt::NoFocus);
    }
    return action;
  };
  connect(add("TBItem2", "  Очистить   ", "edit-clear"), &QAction::triggered, this, [this] { TBItem2Click(); });
  connect(add("TBItem1", "Очистить всё", "edit-delete"), &QAction::triggered, this, [this] { TBItem1Click(); });
  search_ = add("TBItem4", "    Поиск         ", "system-search");
  connect(search_, &QAction::triggered, this, [this] { TBItem4Click(); });
  connect(add("TBItem3", "     Выход       ", "system-log-out"), &QAction::triggered, this, [this] { reject(); });
  QAction* history = add("TBItem5", "   История    ", "");
  history->setVisible(false);
  history->setEnabled(false);
}

void TfmAdvSearch::createGroupColumn() {
  P1_ = new QFrame(this);
  P1_->setObjectName("P1");
  P1_->setFrameShape(QFrame::Box);
  P1_->setFocusPolicy(Qt::StrongFocus);
  P1_->setGeometry(2, 30, 150, 400);
  P2_ = new QLabel(q(" Группы критериев:"), P1_);
  P2_->setObjectName("P2");
  P2_->setAutoFillBackground(true);
  P2_->setGeometry(2, 2, 146, 20);

  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  int y = 26;
  for (const GroupRow& row : FormGroups()) {
    auto* button = new GroupButton(P1_);
    button->setObjectName(qn("SB", row.number));
    // Padded to the button's width (in the bold font, the wider of the two).
    QString caption = q(row.name);
    QFont boldFont = button->font();
    boldFont.setBold(true);
    const QFontMetrics fm(boldFont);
    while (fm.horizontalAdvance(caption + kNbsp) < 142 - 16) caption += kNbsp;
    button->setText(caption);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setProperty("Tag", 0);
    button->setGeometry(4, y, 142, 28);
    y += 30;
    group->addButton(button);
    connect(button, &QToolButton::clicked, this, [this] { SB1Click(); });
    buttons_.push_back(button);
  }
}

void TfmAdvSearch::FormCreate() {
  PC1_->setCurrentIndex(TS1);
  RecheckAll = false;
  for (QComboBox* list : findChildren<QComboBox*>()) list->setCurrentIndex(list->count() > 2 ? 1 : 0);
  // A group that is not offered: its button is hidden and its page shows nothing.
  for (const GroupRow& row : FormGroups()) {
    if (row.offered) continue;
    CriterionGroup& group = *groups_[size_t(row.number - 1)];
    group.Button()->hide();
    group.Page()->setEnabled(false);
    for (QWidget* child : group.Page()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->hide();
  }
  // Down until the history or FormShow presses another: a new form opens on update numbers.
  updates_->Button()->setChecked(true);
  HighlightFocus();
}

// ---------------------------------------------------------------------------------------------
// Pages and groups

int TfmAdvSearch::shownPage() const { return PC1_->currentIndex(); }
void TfmAdvSearch::showPage(int page) { PC1_->setCurrentIndex(page); }

void TfmAdvSearch::SB1Click() {
  P1_->setFocus();  // P2Click
  for (const auto& group : groups_)
    if (group->Button()->isChecked()) showPage(group->Index());
}

void TfmAdvSearch::setGroupTag(CriterionGroup& group, bool active) {
  QAbstractButton* b = group.Button();
  b->setProperty("Tag", active ? 1 : 0);
  QFont f = b->font();
  f.setBold(active);
  b->setFont(f);
}

void TfmAdvSearch::STTimer() {
  ST_.stop();
  for (const auto& group : groups_)
    if (RecheckAll || group->Index() == shownPage()) setGroupTag(*group, group->Active());
  bool any = false;
  for (QAbstractButton* b : buttons_) any = any || b->property("Tag").toInt() != 0;
  search_->setEnabled(any);
  RecheckAll = false;
}

void TfmAdvSearch::TBItem2Click() {
  groups_[size_t(shownPage())]->Clear();
  ST_.start();
}

void TfmAdvSearch::TBItem1Click() {
  for (const auto& group : groups_) {
    group->Clear();
    setGroupTag(*group, false);
  }
  ST_.start();
}

void TfmAdvSearch::TBItem4Click() {
  SaveQuery();
  accept();
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void TfmAdvSearch::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // Centred on the screen.
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  STTimer();
  for (QAbstractButton* b : buttons_)
    if (b->font().bold()) {
      b->setChecked(true);
      break;
    }
  SB1Click();
}

void TfmAdvSearch::done(int result) {
  closeHint();  // FormClose frees the popup with the form
  if (CurrentHint) delete CurrentHint.data();
  QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// Keyboard

void TfmAdvSearch::keyPressEvent(QKeyEvent* event) {
  if (formKeyPress(event) || (focusWidget() == P1_ && formKeyDown(event))) return;
  QDialog::keyPressEvent(event);
}

bool TfmAdvSearch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && (watched == P1_ || watched == P2_)) {
    P1_->setFocus();  // P2Click
    return false;
  }
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (formKeyPress(key)) return true;
  if (watched == P1_) return formKeyDown(key);
  for (const auto& group : groups_)
    if (group->KeyPress(watched, key)) return true;
  return false;
}

// FormKeyPress: Escape closes the popup or the form, Enter starts the search (also when
// "Поиск" is disabled: a query without criteria lists every document).
bool TfmAdvSearch::formKeyPress(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      if (CurrentHint && CurrentHint->isVisible())
        closeHint();
      else
        reject();
      return true;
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
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->isChecked()) current = int(i);
  switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      const int next = current + (event->key() == Qt::Key_PageUp ? -1 : 1);
      if (next >= 0 && next < int(buttons_.size())) buttons_[size_t(next)]->setChecked(true);
      SB1Click();
      return true;
    }
    case Qt::Key_Delete:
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

void TfmAdvSearch::closeHint() {
  if (CurrentHint && CurrentHint->isVisible()) CurrentHint->close();
}

void TfmAdvSearch::updateHint(const std::string& prefix, QLineEdit* field) {
  if (!CurrentHint) CurrentHint = new TfmHint();
  TfmHint& hint = *CurrentHint;
  hint.PlaceUnder(field);

  std::vector<std::string> words;
  const int page = shownPage();
  if (viewer_ && (page == TS1 || page == TS2)) {
    WordDictionary& dict = viewer_->Db().Dictionary;
    const int stage = page == TS1 ? WordDictionary::Title : WordDictionary::Text;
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
  hint.SetWords(words);
  if (!words.empty()) {
    hint.TargetEdit = field;
    if (!hint.isVisible()) hint.show();
    hint.CT.stop();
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
  const bool column = focus && (focus == P1_ || P1_->isAncestorOf(focus));
  const bool pages = focus && PC1frame_ && PC1frame_->isAncestorOf(focus);
  const QPalette base = QApplication::palette();
  auto look = [&](QWidget* header, QFrame* frame, bool active) {
    // Style sheets naming the one widget: a palette would colour every label inside the frame,
    // and under a frame with a style sheet a header's palette is not drawn.
    // Only on a change: every new style sheet restyles the widget.
    auto restyle = [](QWidget* widget, const QString& sheet) {
      if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
    };
    restyle(header,
            QString("QLabel#%1 { background: %2; color: %3; }")
                .arg(header->objectName(),
                     (active ? base.color(QPalette::Highlight) : base.color(QPalette::Mid)).name(),
                     (active ? base.color(QPalette::HighlightedText) : base.color(QPalette::WindowText)).name()));
    const QColor line = active ? base.color(QPalette::Highlight) : base.color(QPalette::WindowText);
    restyle(frame, QString("QFrame#%1 { border: %2px solid %3; }")
                       .arg(frame->objectName())
                       .arg(active ? 2 : 1)
                       .arg(line.name()));
  };
  look(P2_, P1_, column);
  for (const auto& group : groups_)
    if (group) look(group->Header(), PC1frame_, pages);
}

void TfmAdvSearch::ToggleRadioFocus(int page) {
  QWidget* target = groups_[size_t(page)]->FirstControl();
  if (target && target->isEnabled()) target->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Lists

const std::vector<std::vector<QString>>& TfmAdvSearch::OwnerLines() const { return owners_->Lines(); }

std::string TfmAdvSearch::ChecksToFlags(const QListWidget* list, CheckList which) const {
  return lex::ChecksToFlags(names_.get(), list, which);
}

void TfmAdvSearch::FlagsToChecks(std::string_view flags, QListWidget* list, CheckList which) const {
  lex::FlagsToChecks(names_.get(), flags, list, which);
}

std::string TfmAdvSearch::PadRight(std::string_view text, char fill, size_t length) {
  std::string out(text);
  if (out.size() < length) out.append(length - out.size(), fill);
  return out;
}

// ---------------------------------------------------------------------------------------------
// InitSearchForm, ReadQuery, installed updates

void TfmAdvSearch::InitSearchForm(TSView& viewer) {
  viewer_ = &viewer;
  DocumentDatabase& db = viewer.Db();
  names_ = std::make_unique<SearchNames>(db);
  for (const auto& group : groups_) group->Init({db, *names_});

  if (std::optional<HistoryRecord> last = history_.Open(HistoryPath()))
    LoadQuery(*last);
  else if (history_.IsOpen())
    TBItem1Click();  // a new or emptied history: the form starts cleared
}

void TfmAdvSearch::ReadQuery(QueryRecord& query) const {
  // A group takes part when it holds criteria: the rule of its button, judged now rather than
  // by the button's Tag, which the check timer may not have brought up to date yet.
  for (const auto& group : groups_) group->Read(query);
}

void TfmAdvSearch::SetUpdateList(MemTable& upl) { updates_->SetUpdateList(upl); }

void TfmAdvSearch::UTTimer() { updates_->UTTimer(); }

// ---------------------------------------------------------------------------------------------
// Query history

void TfmAdvSearch::LoadQuery(const HistoryRecord& record) {
  if (record.page >= 0 && record.page < kPages) showPage(int(record.page));
  bool unchanged = true;
  for (const auto& group : groups_) unchanged = group->Load(record) && unchanged;
  if (!unchanged)
    showMessage(cp("В результате обновления и удаления некоторых документов из системы содержимое базы "
                   "изменилось!\r\nЧасть данных в полях запроса будет очищена."),
                MsgIcon::Information);
  RecheckAll = true;
  STTimer();
}

bool TfmAdvSearch::SaveQuery() {
  HistoryRecord record;
  for (const auto& group : groups_) group->Save(record);
  record.page = shownPage();
  return history_.Append(record);
}

}  // namespace lex
