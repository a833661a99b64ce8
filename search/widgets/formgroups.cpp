/*
 * Builds the pages of the search form's criterion groups and the table that lists them: each group
 * creates its own page in the shared QStackedWidget, with a bold header and two frame lines, then
 * its fields. The form works with a group only through the CriterionGroup calls, which cover being
 * active, clearing, copying into a QueryRecord, saving to and loading from a HistoryRecord, the
 * first control and keys. Groups report edits back through GroupForm::CriteriaChanged, and
 * suggestion requests through Suggest and CloseSuggestions. The word, number, date and attachment
 * groups are defined here; FormGroups pairs each group number and caption with its factory.
 */
#include "search/widgets/formgroups.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>

#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "search/core/criteria.h"
#include "search/widgets/formparts.h"
#include "search/widgets/hint.h"
#include "ui/widgets/messagebox.h"

namespace lex {

using namespace formparts;

namespace {

// ---------------------------------------------------------------------------------------------
// Five fields stacked top to bottom (the title and text words, the document numbers): Down and
// Up walk them round; Down enters the suggestion popup when it shows.

class FieldsGroup : public CriterionGroup {
 protected:
  // The base constructor creates the page and header from the row's number and caption before
  // createFields adds the fields to that page.
  FieldsGroup(GroupForm& form, QStackedWidget* pages, const GroupRow& row) : CriterionGroup(form, pages, row.number, row.name) {}

  // The fields are named E<first>..E<first+4> and stacked 26 pixels apart from y = 50, so first =
  // 100 gives E100 at y 50 through E104 at y 154.
  void createFields(int first, int maxLength) {
    for (int i = 0; i < 5; ++i) {
      fields_[size_t(i)] = lineEdit(page_, qn("E", first + i), maxLength, QRect(10, 50 + i * 26, 365, 22));
      // Every edit asks the form to recheck the criteria. In the search dialog this restarts its
      // timer, so typing quickly leads to a single check.
      QObject::connect(fields_[size_t(i)], &QLineEdit::textChanged, [this] { form_.CriteriaChanged(); });  // E100Change
    }
  }
  // The group is active when at least one field holds minLength characters or more. With minLength
  // 3, fields holding only "ab" leave a word group inactive, while a number group (minLength 1) is
  // active with one character.
  bool anyField(qsizetype minLength) const {
    for (QLineEdit* e : fields_)
      if (e->text().size() >= minLength) return true;
    return false;
  }
  void clearFields() {
    for (QLineEdit* e : fields_) e->clear();
  }
  void saveFields(HistoryRecord::Fields& f) const {
    for (size_t i = 0; i < 5; ++i) f.text[i] = ui::fromQString(fields_[i]->text());
  }
  void loadFields(const HistoryRecord::Fields& f) {
    for (size_t i = 0; i < 5; ++i) fields_[i]->setText(ui::toQString(f.text[i]));
  }
  // The slot of `watched` among the fields, or -1.
  int slotOf(QObject* watched) const {
    for (size_t i = 0; i < 5; ++i)
      if (fields_[i] == watched) return int(i);
    return -1;
  }

  // E100KeyDown.
  bool fieldKeyDown(int slot, QKeyEvent* event) {
    // Only Up and Down are taken here. Any other key returns false and goes on to the group's own
    // handler or the form.
    if (event->key() != Qt::Key_Down && event->key() != Qt::Key_Up) return false;
    if (event->key() == Qt::Key_Down) {
      // While the suggestion popup is visible, Down moves focus into its grid instead of the next
      // field, so the user can pick a suggestion.
      if (CurrentHint && CurrentHint->isVisible()) {
        CurrentHint->activateWindow();
        CurrentHint->Grid()->setFocus();
      } else {
        // Down wraps around: from slot 4, (4 + 1) % 5 gives slot 0.
        fields_[size_t((slot + 1) % 5)]->setFocus();
      }
    } else {
      // Up closes the suggestions first, then moves to the field above. (slot + 4) % 5 is slot - 1
      // with wrap-around, so slot 0 goes to slot 4.
      form_.CloseSuggestions();
      fields_[size_t((slot + 4) % 5)]->setFocus();
    }
    // Returning true consumes the key, so the line edit never sees Up or Down.
    return true;
  }

  std::array<QLineEdit*, 5> fields_{};  // En0..En4

 public:
  QWidget* FirstControl() const override { return fields_[0]; }
};

// The title and text words: five word fields of at most 32 characters, the И / ИЛИ / КРОМЕ
// buttons (hidden: the words are always all required) and a note.
struct WordSpec {
  int first;                       // 100 or 200: E100..E104
  const char* radios[3];           // И, ИЛИ, КРОМЕ
  const char* note;                // the note's name
  const char* noteText;            // UTF-8, lines parted by CR LF
  // The member pointers let the single WordGroup class serve both the title and the text words,
  // because each spec names the QueryRecord and HistoryRecord members it fills.
  bool QueryRecord::*on;
  int32_t QueryRecord::*mode;
  std::array<std::string, 5> QueryRecord::*words;
  HistoryRecord::Fields HistoryRecord::*history;
};

// The spec objects are template arguments of WordGroup::Make, so each instantiation is bound to
// one spec for the life of the program.
const WordSpec kTitleWords = {
    100, {"RB1", "RB2", "RB3"}, "Label2",
    "Будьте внимательны!\r\nПри поиске документа по наличию ключевых слов в его заголовке, подразумевается "
    "наличие всех одновременно введенных слов (условие \"И\").",
    &QueryRecord::TitleOn, &QueryRecord::TitleMode, &QueryRecord::TitleWords, &HistoryRecord::title};
const WordSpec kTextWords = {
    200, {"RB201", "RB202", "RB203"}, "Label3",
    "Будьте внимательны!\r\nПри поиске документа по наличию ключевых слов в его тексте, подразумевается "
    "наличие всех одновременно введенных слов (условие \"И\").",
    &QueryRecord::TextOn, &QueryRecord::TextMode, &QueryRecord::TextWords, &HistoryRecord::text};

class WordGroup final : public FieldsGroup {
 public:
  // Because the spec is a template argument, Make keeps the same (form, pages, row) signature as
  // the other factories in FormGroups.
  template <const WordSpec& Spec>
  static std::unique_ptr<CriterionGroup> Make(GroupForm& form, QStackedWidget* pages, const GroupRow& row) {
    return std::unique_ptr<CriterionGroup>(new WordGroup(form, pages, row, Spec));
  }

  // A word counts only from three characters on, so a field holding one or two characters does not
  // make the group active.
  bool Active() const override { return anyField(3); }
  void Clear() override {
    clearFields();
    // Clearing also puts the hidden radio buttons back on И.
    radios_[0]->setChecked(true);
  }
  void Read(QueryRecord& query) const override {
    query.*spec_.on = Active();
    query.*spec_.mode = mode3(radios_);
    // All five words are copied even when the group is inactive; On tells the reader whether they
    // apply.
    for (size_t i = 0; i < 5; ++i) (query.*spec_.words)[i] = ui::fromQString(fields_[i]->text());
  }
  void Save(HistoryRecord& record) const override {
    saveFields(record.*spec_.history);
    (record.*spec_.history).radio = radioCode(radios_);
  }
  bool Load(const HistoryRecord& record) override {
    loadFields(record.*spec_.history);
    setRadioCode(radios_, (record.*spec_.history).radio);
    return true;
  }
  bool KeyPress(QObject* watched, QKeyEvent* event) override {
    const int slot = slotOf(watched);
    if (slot < 0) return false;
    // Up and Down are tried first, so navigation wins over word handling. Objects that are not
    // this group's fields are left to others.
    return fieldKeyDown(slot, event) || wordKeyPress(slot, event);
  }

 private:
  WordGroup(GroupForm& form, QStackedWidget* pages, const GroupRow& row, const WordSpec& spec)
      : FieldsGroup(form, pages, row), spec_(spec) {
    label(page_, qn("LCriteria", number_), q("Критерии поиска:"), QRect(10, 30, 200, 18));
    createFields(spec.first, 32);
    // The conditions label and the three radio buttons are created but hidden. The radio state is
    // still saved to and loaded from the history.
    label(page_, qn("LConditions", number_), q("Условия:"), QRect(10, 185, 200, 18))->hide();
    const char* captions[3] = {"И", "ИЛИ", "КРОМЕ"};
    for (int i = 0; i < 3; ++i) {
      QRadioButton* r = radio(page_, spec.radios[i], captions[i], QRect(10 + i * 80, 205, 75, 20));
      r->hide();
      QObject::connect(r, &QRadioButton::clicked, [this] { form_.CriteriaChanged(); });
      radios_[size_t(i)] = r;
    }
    radios_[0]->setChecked(true);
    // The note text uses CR LF line breaks, and these become plain newlines for the QLabel.
    QLabel* n = label(page_, spec.note, q(spec.noteText).replace("\r\n", "\n"), QRect(10, 240, 365, 90));
    n->setWordWrap(true);
    n->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

  // E100KeyPress: word characters update the suggestions and are typed; other printable
  // characters end the word (on to the next field) and are not typed.
  bool wordKeyPress(int slot, QKeyEvent* event) {
    const QString text = event->text();
    // Only keys that produce exactly one character are examined. Empty text, such as a bare
    // modifier, passes through untouched.
    if (text.size() != 1) return false;
    const char16_t k = text.at(0).unicode();
    if (k < 0x20 || k == 0x7F) return false;  // backspace and the like
    // The character is judged by its CP1251 byte. If it does not convert to a single byte other
    // than '?', it is not a word character; '?' itself is treated the same way.
    const std::string byte = utf16ToCp1251(std::u16string(1, k));
    const bool wordChar = byte.size() == 1 && byte[0] != '?' && isWordByte(static_cast<unsigned char>(byte[0]));
    QLineEdit* field = fields_[size_t(slot)];
    if (wordChar) {
      const qsizetype length = field->text().size();
      // Suggestions are requested only when the field already holds 2 to 30 characters. The prefix
      // is that text plus the new character, upper-cased, so "ab" followed by c asks for "ABC".
      // Returning false lets the character be typed as usual.
      if (length >= 2 && length <= 30) form_.Suggest(upperCase(ui::fromQString(field->text()) + byte), field);
      return false;
    }
    // A separator in the last field only beeps, because there is no next field to move to.
    if (slot == 4) {
      QApplication::beep();
    } else {
      // A separator finishes the word: the next field is emptied and focused, the popup closes and
      // the separator itself is not typed.
      QLineEdit* next = fields_[size_t(slot + 1)];
      next->clear();
      next->setFocus();
      form_.CloseSuggestions();
    }
    return true;
  }

  // The reference points at one of the namespace-scope specs, which outlive every group.
  const WordSpec& spec_;
  std::array<QRadioButton*, 3> radios_{};  // И, ИЛИ, КРОМЕ
};

// The document numbers: five fields of at most 40 characters, ИЛИ / КРОМЕ and "exact".
class NumberGroup final : public FieldsGroup {
 public:
  static std::unique_ptr<CriterionGroup> Make(GroupForm& form, QStackedWidget* pages, const GroupRow& row) {
    return std::unique_ptr<CriterionGroup>(new NumberGroup(form, pages, row));
  }

  bool Active() const override { return anyField(1); }
  void Clear() override {
    clearFields();
    radios_[0]->setChecked(true);
    exact_->setChecked(true);
  }
  void Read(QueryRecord& query) const override {
    // Each number goes through NormalizeOrderNum before it enters the query, while the history
    // keeps the text as typed.
    for (size_t i = 0; i < 5; ++i) query.Numbers[i] = NormalizeOrderNum(ui::fromQString(fields_[i]->text()));
    query.NumberOn = Active();
    // NumberAny is true when ИЛИ is chosen and false when КРОМЕ is chosen.
    query.NumberAny = radios_[0]->isChecked();
    query.NumberExact = exact_->isChecked();
  }
  void Save(HistoryRecord& record) const override {
    saveFields(record.numbers);
    record.numbers.radio = radioCode(radios_);
    record.numberExact = exact_->isChecked();
  }
  bool Load(const HistoryRecord& record) override {
    loadFields(record.numbers);
    setRadioCode(radios_, record.numbers.radio);
    exact_->setChecked(record.numberExact);
    return true;
  }
  bool KeyPress(QObject* watched, QKeyEvent* event) override {
    const int slot = slotOf(watched);
    // Number fields have no suggestions, so only Up and Down are handled.
    return slot >= 0 && fieldKeyDown(slot, event);
  }

 private:
  NumberGroup(GroupForm& form, QStackedWidget* pages, const GroupRow& row) : FieldsGroup(form, pages, row) {
    label(page_, "LCriteria11", q("Критерии поиска:"), QRect(10, 30, 200, 18));
    // The number fields are E110..E114, with at most 40 characters each.
    createFields(110, 40);
    label(page_, "LConditions11", q("Условия:"), QRect(10, 185, 200, 18));
    radios_ = {radio(page_, "RB1102", "ИЛИ", QRect(10, 205, 75, 20)),
               radio(page_, "RB1103", "КРОМЕ", QRect(90, 205, 90, 20))};
    for (QRadioButton* r : radios_) QObject::connect(r, &QRadioButton::clicked, [this] { form_.CriteriaChanged(); });
    radios_[0]->setChecked(true);
    exact_ = new QCheckBox(q("Точное совпадение указанного номера"), page_);
    exact_->setObjectName("CB1101");
    // Exact matching is ticked from the start, and Clear ticks it again.
    exact_->setChecked(true);
    exact_->setGeometry(10, 235, 365, 22);
  }

  std::array<QRadioButton*, 2> radios_{};  // RB1102 "ИЛИ", RB1103 "КРОМЕ"
  QCheckBox* exact_ = nullptr;             // CB1101
};

// ---------------------------------------------------------------------------------------------
// The date groups: six radio buttons, each but "Любая" with its date fields or period list.

struct DateSpec {
  int first;         // 300, 700 or 900: RBn00..RBn05, DPn00..DPn03, DPn11, CBn00
  const char* from;  // the labels "С:" and "По:" of the period
  const char* to;
  TDateCriterion QueryRecord::*query;
  HistoryRecord::Dates HistoryRecord::*history;
};
const DateSpec kDocDate = {300, "L5", "L6", &QueryRecord::DocDate, &HistoryRecord::docDate};
const DateSpec kUpdDate = {700, "L11", "L12", &QueryRecord::UpdDate, &HistoryRecord::updDate};
const DateSpec kRecvDate = {900, "L15", "L16", &QueryRecord::RecvDate, &HistoryRecord::recvDate};

TDateTime toDateTime(const QDate& date) { return encodeDate(date.year(), date.month(), date.day()); }
QString dateText(const QDate& date) { return date.toString("dd.MM.yyyy"); }

class DateGroup final : public CriterionGroup {
 public:
  template <const DateSpec& Spec>
  static std::unique_ptr<CriterionGroup> Make(GroupForm& form, QStackedWidget* pages, const GroupRow& row) {
    return std::unique_ptr<CriterionGroup>(new DateGroup(form, pages, row, Spec));
  }

  // The group is active unless "Любая" (index 5) is checked.
  bool Active() const override { return !radios_[5]->isChecked(); }
  void Clear() override {
    // Clearing sets every date to today, the period list to index 1 ("15 дней") and the choice to
    // "Любая".
    for (QDateEdit* d : dates_) d->setDate(QDate::currentDate());
    period_->setCurrentIndex(1);
    radios_[5]->setChecked(true);
  }
  void Read(QueryRecord& query) const override {
    TDateCriterion& c = query.*spec_.query;
    c.On = Active();
    // Mode is 1 to 5 for the first five buttons and stays 0 for "Любая". For example, "Раньше"
    // (index 2) gives Mode 3.
    c.Mode = 0;
    for (int i = 0; i < 5; ++i)
      if (radios_[size_t(i)]->isChecked()) c.Mode = i + 1;
    // Query dates are passed as dd.MM.yyyy text, not as date values.
    auto date = [&](size_t i) { return ui::fromQString(dateText(dates_[i]->date())); };
    c.Exact = date(0);
    c.From = date(1);
    c.Before = date(2);
    c.After = date(3);
    // To comes from dates_[4], the DPn11 field shown beside the "С:" date.
    c.To = date(4);
    // Last is the period list's index, 0 to 3, where 0 is "7 дней".
    c.Last = period_->currentIndex();
  }
  void Save(HistoryRecord& record) const override {
    HistoryRecord::Dates& d = record.*spec_.history;
    // The history stores the dates as TDateTime values rather than text.
    for (size_t i = 0; i < 5; ++i) d.date[i] = toDateTime(dates_[i]->date());
    d.period = period_->currentIndex();
    d.radio = radioCode(radios_);
  }
  bool Load(const HistoryRecord& record) override {
    const HistoryRecord::Dates& d = record.*spec_.history;
    for (size_t i = 0; i < 5; ++i)
      dates_[i]->setDate(QDate::fromString(ui::toQString(formatDate(d.date[i] ? *d.date[i] : today())), "dd.MM.yyyy"));
    // A period index outside the list leaves the current choice in place.
    if (d.period >= 0 && d.period < period_->count()) period_->setCurrentIndex(int(d.period));
    setRadioCode(radios_, d.radio);
    return true;
  }
  // Focus goes to the checked radio button, and so to the chosen mode.
  QWidget* FirstControl() const override { return checkedRadio(radios_); }

 private:
  DateGroup(GroupForm& form, QStackedWidget* pages, const GroupRow& row, const DateSpec& spec)
      : CriterionGroup(form, pages, row.number, row.name), spec_(spec) {
    label(page_, qn("LCriteria", number_), q("Критерии поиска:"), QRect(10, 30, 200, 18));
    const char* captions[6] = {"Точно:", "За период:", "Раньше:", "Позже:", "За последние:", "Любая"};
    for (int i = 0; i < 6; ++i) {
      // The buttons are named RBn00..RBn05; for example, the document date uses RB300..RB305.
      QRadioButton* r = radio(page_, qn("RB", spec.first + i), captions[i], QRect(10, 56 + i * 32, 120, 22));
      // RB300Click: also a checked state set by the history or by clearing updates the fields.
      QObject::connect(r, &QRadioButton::toggled, [this](bool on) {
        if (on) RB300Click();
      });
      radios_[size_t(i)] = r;
    }
    auto date = [&](int suffix, QRect at) {
      auto* d = new QDateEdit(QDate::currentDate(), page_);
      d->setObjectName(qn("DP", spec.first + suffix));
      d->setDisplayFormat("dd.MM.yyyy");
      d->setCalendarPopup(true);
      d->setGeometry(at);
      return d;
    };
    dates_[0] = date(0, QRect(140, 56, 110, 22));
    from_ = label(page_, spec.from, q("С:"), QRect(140, 88, 18, 22));
    dates_[1] = date(1, QRect(160, 88, 100, 22));
    to_ = label(page_, spec.to, q("По:"), QRect(266, 88, 24, 22));
    // The "По:" date takes suffix 11 (e.g. DP311), yet it fills slot 4 of dates_.
    dates_[4] = date(11, QRect(290, 88, 95, 22));
    dates_[2] = date(2, QRect(140, 120, 110, 22));
    dates_[3] = date(3, QRect(140, 152, 110, 22));
    period_ = new QComboBox(page_);
    period_->setObjectName(qn("CB", spec.first));
    period_->addItems({q("7 дней"), q("15 дней"), q("30 дней"), q("60 дней")});
    period_->setGeometry(140, 184, 110, 22);
    // With "Любая" checked, RB300Click leaves every date field, both period labels and the period
    // list disabled.
    radios_[5]->setChecked(true);
    RB300Click();
  }

  // RB300Click: only the fields of the chosen button are enabled.
  void RB300Click() {
    // Everything is disabled first and then only the checked button's controls are enabled again,
    // so a control never stays enabled from an earlier choice.
    for (QDateEdit* d : dates_) d->setEnabled(false);
    period_->setEnabled(false);
    from_->setEnabled(false);
    to_->setEnabled(false);
    if (radios_[0]->isChecked()) dates_[0]->setEnabled(true);
    if (radios_[1]->isChecked()) {
      from_->setEnabled(true);
      to_->setEnabled(true);
      dates_[1]->setEnabled(true);
      dates_[4]->setEnabled(true);
    }
    if (radios_[2]->isChecked()) dates_[2]->setEnabled(true);
    if (radios_[3]->isChecked()) dates_[3]->setEnabled(true);
    if (radios_[4]->isChecked()) period_->setEnabled(true);
    // Switching mode changes whether the group is active, so the form is asked to recheck.
    form_.CriteriaChanged();
  }

  const DateSpec& spec_;
  std::array<QRadioButton*, 6> radios_{};  // Точно, За период, Раньше, Позже, За последние, Любая
  std::array<QDateEdit*, 5> dates_{};      // DPn00 exact, DPn01 from, DPn02 before, DPn03 after, DPn11 to
  QComboBox* period_ = nullptr;            // CBn00
  QLabel* from_ = nullptr;                 // "С:"
  QLabel* to_ = nullptr;                   // "По:"
};

// The attachment group (not offered: its button is hidden).
class AttachmentGroup final : public CriterionGroup {
 public:
  static std::unique_ptr<CriterionGroup> Make(GroupForm& form, QStackedWidget* pages, const GroupRow& row) {
    return std::unique_ptr<CriterionGroup>(new AttachmentGroup(form, pages, row));
  }

  // The group is active unless "Любые документы", the last button, is checked.
  bool Active() const override { return !radios_[3]->isChecked(); }
  void Clear() override { radios_[3]->setChecked(true); }
  void Read(QueryRecord& query) const override {
    query.AttachOn = Active();
    // The first button (with attachments) maps to 1, the second (without) to 0 and the third
    // (attachments only) to 2. With "Любые документы" checked, AttachMode keeps whatever it held.
    if (radios_[0]->isChecked()) query.AttachMode = 1;
    if (radios_[1]->isChecked()) query.AttachMode = 0;
    if (radios_[2]->isChecked()) query.AttachMode = 2;
  }
  void Save(HistoryRecord& record) const override { record.attachment = radioCode(radios_); }
  bool Load(const HistoryRecord& record) override {
    setRadioCode(radios_, record.attachment);
    return true;
  }
  QWidget* FirstControl() const override { return checkedRadio(radios_); }

 private:
  AttachmentGroup(GroupForm& form, QStackedWidget* pages, const GroupRow& row)
      : CriterionGroup(form, pages, row.number, row.name) {
    const char* captions[4] = {"Тексты с графическими приложениями", "Тексты без графических приложений",
                               "Только графические приложения", "Любые документы"};
    for (int i = 0; i < 4; ++i) {
      // The buttons are RB600..RB603, spaced 28 pixels apart from y = 40.
      QRadioButton* r = radio(page_, qn("RB", 600 + i), captions[i], QRect(10, 40 + i * 28, 365, 22));
      QObject::connect(r, &QRadioButton::clicked, [this] { form_.CriteriaChanged(); });  // E100Change
      radios_[size_t(i)] = r;
    }
    radios_[3]->setChecked(true);
  }

  std::array<QRadioButton*, 4> radios_{};  // RB600..RB603, "Любые документы" last
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// CriterionGroup

CriterionGroup::CriterionGroup(GroupForm& form, QStackedWidget* pages, int number, const char* name)
    : form_(form), number_(number) {
  // The page belongs to the stack widget and is named TS<number>, so group 3 gets TS3.
  page_ = new QWidget(pages);
  page_->setObjectName(qn("TS", number));
  // The caption starts with one space, and the header fills its background so it shows as a band
  // across the page.
  header_ = new QLabel(q(" ") + q(name), page_);
  header_->setObjectName(qn("PH", number));
  header_->setAutoFillBackground(true);
  QFont bold = header_->font();
  bold.setBold(true);
  header_->setFont(bold);
  header_->setGeometry(0, 0, 389, 22);
  // The thin frame shapes under the header and along the bottom.
  for (auto [shapeName, y] : {std::pair{"Shape", 24}, std::pair{"ShapeBottom", 394}}) {
    auto* shape = new QFrame(page_);
    shape->setObjectName(qn(shapeName, number));
    shape->setFrameShape(QFrame::HLine);
    shape->setFrameShadow(QFrame::Sunken);
    shape->setGeometry(0, y, 389, 2);
  }
  // The page is inserted at index number - 1; for example, TS3 goes to index 2 once the pages
  // before it are in place. QStackedWidget appends when that index is past the end.
  pages->insertWidget(number - 1, page_);
}

// By default a group handles no keys, so the form applies its own keyboard rules.
bool CriterionGroup::KeyPress(QObject*, QKeyEvent*) { return false; }

// ---------------------------------------------------------------------------------------------
// The form's description: its groups in the order of their buttons from top to bottom, which
// is also the order Page Up and Page Down walk.

const std::array<GroupRow, 11>& FormGroups() {
  // The table is built once, on the first call, and shared after that. The third value is false
  // only for the attachment group, whose button is hidden.
  static const std::array<GroupRow, 11> rows = {{
      {1, "Текст заголовка", true, &WordGroup::Make<kTitleWords>},
      {2, "Текст документа", true, &WordGroup::Make<kTextWords>},
      {11, "Номер документа", true, &NumberGroup::Make},
      {3, "Дата документа", true, &DateGroup::Make<kDocDate>},
      {8, "Тематика", true, &CheckGroup::Themes},
      {4, "Тип документа", true, &CheckGroup::Kinds},
      {5, "Принявший орган", true, &OwnerGroup::Make},
      {7, "Дата обновления", true, &DateGroup::Make<kUpdDate>},
      {10, "Номер обновления", true, &UpdateNumberGroup::Make},
      {9, "Дата поступления", true, &DateGroup::Make<kRecvDate>},
      {6, "Прочие критерии", false, &AttachmentGroup::Make},
  }};
  return rows;
}

}  // namespace lex
