// The search form: its components and initial states, the criteria check with the bold group
// buttons, the keyboard rules, the suggestion popup and ReadQuery.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

#include "search/core/criteria.h"
#include "search/widgets/hint.h"
#include "searchform/formfixture.h"

using namespace formtest;
using lex::TfmAdvSearch;

namespace {

template <class T = QWidget>
T* child(const QWidget& form, const char* name) {
  T* w = form.findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}
QString u(const char* utf8) { return QString::fromUtf8(utf8); }
int shownPage(const QWidget& form) { return child<QStackedWidget>(form, "PC1")->currentIndex(); }
bool bold(const QWidget& form, const char* button) { return child<QToolButton>(form, button)->font().bold(); }
int tag(const QWidget& form, const char* button) { return child<QToolButton>(form, button)->property("Tag").toInt(); }

TEST_F(FormTest, ComponentsCaptionsAndInitialStates) {
  widgettest::Boxes boxes;
  auto form = openForm();
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(form->objectName(), "fmAdvSearch");
  EXPECT_EQ(form->windowTitle(), u("Поиск документа"));
  EXPECT_EQ(form->size(), QSize(549, 452));

  // Every button is the group name padded with no-break spaces; SB6 is hidden.
  const std::pair<const char*, const char*> buttons[] = {
      {"SB1", "Текст заголовка"}, {"SB2", "Текст документа"},  {"SB11", "Номер документа"},
      {"SB3", "Дата документа"},  {"SB8", "Тематика"},         {"SB4", "Тип документа"},
      {"SB5", "Принявший орган"}, {"SB7", "Дата обновления"},  {"SB10", "Номер обновления"},
      {"SB9", "Дата поступления"}, {"SB6", "Прочие критерии"}};
  int lastY = -1;
  for (auto [name, caption] : buttons) {
    auto* b = child<QToolButton>(*form, name);
    const QString text = b->text(), padding = text.mid(u(caption).size());
    EXPECT_TRUE(text.startsWith(u(caption))) << name;
    EXPECT_EQ(padding.count(QChar(0xA0)), padding.size()) << name;
    if (std::string(name) != "SB6") {
      EXPECT_TRUE(b->isVisible()) << name;
      EXPECT_GT(b->y(), lastY) << name;
      lastY = b->y();
    }
  }
  EXPECT_FALSE(child(*form, "SB6")->isVisible());

  // A new form with an empty history opens on the update-number page.
  EXPECT_EQ(shownPage(*form), 9);
  EXPECT_TRUE(child<QToolButton>(*form, "SB10")->isChecked());
  EXPECT_TRUE(std::filesystem::exists(historyFile()));

  const std::pair<const char*, const char*> actions[] = {{"TBItem2", "  Очистить   "},
                                                         {"TBItem1", "Очистить всё"},
                                                         {"TBItem4", "    Поиск         "},
                                                         {"TBItem3", "     Выход       "},
                                                         {"TBItem5", "   История    "}};
  for (auto [name, caption] : actions) EXPECT_EQ(child<QAction>(*form, name)->text(), u(caption)) << name;
  EXPECT_FALSE(child<QAction>(*form, "TBItem5")->isVisible());
  EXPECT_FALSE(child<QAction>(*form, "TBItem5")->isEnabled());
  EXPECT_FALSE(child<QAction>(*form, "TBItem4")->isEnabled());  // no group holds criteria

  // Selected radio buttons and hidden ones.
  // (The theme group's design state is "ИЛИ"; an empty history clears the form, which selects "И".)
  for (const char* name : {"RB1", "RB201", "RB305", "RB705", "RB905", "RB801", "RB502", "RB112", "RB1102", "RB603"})
    EXPECT_TRUE(child<QRadioButton>(*form, name)->isChecked()) << name;
  for (const char* name : {"RB1", "RB2", "RB3", "RB201", "RB202", "RB203", "RB803"})
    EXPECT_TRUE(child<QRadioButton>(*form, name)->isHidden()) << name;
  EXPECT_TRUE(child<QCheckBox>(*form, "CB1101")->isChecked());
  EXPECT_EQ(child<QLineEdit>(*form, "E100")->maxLength(), 32);
  EXPECT_EQ(child<QLineEdit>(*form, "E114")->maxLength(), 40);
  EXPECT_EQ(child<QLineEdit>(*form, "E1111")->maxLength(), 6);
  EXPECT_TRUE(child<QLabel>(*form, "Label2")->text().startsWith(u("Будьте внимательны!\nПри поиске")));
  // Date fields and labels wait for their radio button; the period lists show "15 дней".
  for (const char* name : {"DP300", "DP301", "DP311", "DP302", "DP303", "CB300", "L5", "L6", "L11", "L16", "DP911"})
    EXPECT_FALSE(child(*form, name)->isEnabled()) << name;
  for (const char* name : {"CB300", "CB700", "CB900"})
    EXPECT_EQ(child<QComboBox>(*form, name)->currentText(), u("15 дней")) << name;
  for (const char* name : {"E1100", "E1101", "E1111", "L19", "L20"}) EXPECT_FALSE(child(*form, name)->isEnabled());

  // Lists from data.ini (file order), the theme table and the authority table (by name).
  auto* kinds = child<QListWidget>(*form, "clb400");
  ASSERT_EQ(kinds->count(), 4);
  EXPECT_EQ(kinds->item(0)->text(), u("ПРИКАЗ"));
  EXPECT_EQ(kinds->item(3)->text(), u("ИНСТРУКЦИЯ"));
  EXPECT_EQ(child<QListWidget>(*form, "clb800")->count(), 3);
  auto* owners = child<QComboBox>(*form, "E503");
  ASSERT_EQ(owners->count(), 4);
  EXPECT_EQ(owners->itemText(0), u("Значение не выбрано"));
  EXPECT_EQ(owners->itemText(1), u("ГТК России"));
  EXPECT_EQ(owners->currentIndex(), 0);
}

TEST_F(FormTest, DesignStateBeforeInit) {
  TfmAdvSearch form;
  EXPECT_TRUE(child<QRadioButton>(form, "RB802")->isChecked());
  EXPECT_TRUE(child<QToolButton>(form, "SB10")->isChecked());
  EXPECT_EQ(shownPage(form), 0);  // until the form shows, page TS1
  EXPECT_TRUE(child(form, "SB6")->isHidden());
  EXPECT_FALSE(child(form, "TS6")->isEnabled());
}

TEST_F(FormTest, CriteriaCheckMakesButtonsBold) {
  auto form = openForm();
  child<QToolButton>(*form, "SB1")->click();
  ASSERT_EQ(shownPage(*form), 0);
  auto* e102 = child<QLineEdit>(*form, "E102");
  e102->setText("ab");
  form->STTimer();
  EXPECT_FALSE(bold(*form, "SB1"));
  EXPECT_EQ(tag(*form, "SB1"), 0);
  EXPECT_FALSE(child<QAction>(*form, "TBItem4")->isEnabled());
  e102->setText("abc");
  form->STTimer();
  EXPECT_TRUE(bold(*form, "SB1"));
  EXPECT_EQ(tag(*form, "SB1"), 1);
  EXPECT_TRUE(child<QAction>(*form, "TBItem4")->isEnabled());

  // The check covers the shown group only: a theme ticked while the title page shows stays
  // unseen until its page is checked.
  child<QListWidget>(*form, "clb800")->item(0)->setCheckState(Qt::Checked);
  form->STTimer();
  EXPECT_FALSE(bold(*form, "SB8"));
  child<QToolButton>(*form, "SB8")->click();
  form->STTimer();
  EXPECT_TRUE(bold(*form, "SB8"));

  // Each group's rule, judged on its own page.
  struct Case {
    const char* button;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"SB11", [&] { child<QLineEdit>(*form, "E113")->setText("1"); }},
      {"SB3", [&] { child<QRadioButton>(*form, "RB302")->setChecked(true); }},
      {"SB4", [&] { child<QListWidget>(*form, "clb400")->item(1)->setCheckState(Qt::Checked); }},
      {"SB5", [&] { child<QComboBox>(*form, "E504")->setCurrentIndex(2); }},
      {"SB7", [&] { child<QRadioButton>(*form, "RB704")->setChecked(true); }},
      {"SB9", [&] { child<QRadioButton>(*form, "RB900")->setChecked(true); }},
  };
  for (const Case& c : cases) {
    child<QToolButton>(*form, c.button)->click();
    form->STTimer();
    EXPECT_FALSE(bold(*form, c.button)) << c.button;
    c.set();
    form->STTimer();
    EXPECT_TRUE(bold(*form, c.button)) << c.button;
  }
  // Update numbers: a range needs both ends.
  child<QToolButton>(*form, "SB10")->click();
  child<QRadioButton>(*form, "RB101")->setChecked(true);
  EXPECT_TRUE(child(*form, "E1101")->isEnabled());
  EXPECT_FALSE(child(*form, "E1100")->isEnabled());
  child<QLineEdit>(*form, "E1101")->setText("3");
  form->STTimer();
  EXPECT_FALSE(bold(*form, "SB10"));
  child<QLineEdit>(*form, "E1111")->setText("5");
  form->STTimer();
  EXPECT_TRUE(bold(*form, "SB10"));

  // "Очистить" resets the shown group; "Очистить всё" every group.
  child<QToolButton>(*form, "SB8")->click();
  form->TBItem2Click();
  form->STTimer();
  EXPECT_FALSE(bold(*form, "SB8"));
  EXPECT_TRUE(child<QRadioButton>(*form, "RB801")->isChecked());  // "И", not the initial "ИЛИ"
  EXPECT_TRUE(bold(*form, "SB1"));
  form->TBItem1Click();
  form->STTimer();
  for (const char* b : {"SB1", "SB11", "SB3", "SB4", "SB5", "SB7", "SB9", "SB10"}) EXPECT_FALSE(bold(*form, b)) << b;
  EXPECT_TRUE(child<QLineEdit>(*form, "E102")->text().isEmpty());
  EXPECT_TRUE(child<QRadioButton>(*form, "RB905")->isChecked());
  EXPECT_EQ(child<QComboBox>(*form, "E504")->currentIndex(), 0);
  EXPECT_FALSE(child<QAction>(*form, "TBItem4")->isEnabled());
}

TEST_F(FormTest, KeyboardRules) {
  auto form = openForm();
  child<QToolButton>(*form, "SB2")->click();
  auto* e202 = child<QLineEdit>(*form, "E202");
  auto* e203 = child<QLineEdit>(*form, "E203");
  auto* e204 = child<QLineEdit>(*form, "E204");
  auto* e200 = child<QLineEdit>(*form, "E200");
  e203->setText("old");
  e202->setFocus();
  typeText(e202, "ab");
  type(e202, " ", Qt::Key_Space);  // ends the word: on to the next field, emptied
  EXPECT_EQ(e202->text(), "ab");
  EXPECT_TRUE(e203->hasFocus());
  EXPECT_TRUE(e203->text().isEmpty());
  typeText(e203, u("дЁ"));  // Ё is no word character
  EXPECT_EQ(e203->text(), u("д"));
  EXPECT_TRUE(e204->hasFocus());
  typeText(e204, u("x,y"));  // in the last field other characters beep and are dropped
  EXPECT_EQ(e204->text(), "xy");
  EXPECT_TRUE(e204->hasFocus());
  widgettest::key(e204, Qt::Key_Down);
  EXPECT_TRUE(e200->hasFocus());
  widgettest::key(e200, Qt::Key_Up);
  EXPECT_TRUE(e204->hasFocus());
  widgettest::key(child(*form, "E112"), Qt::Key_Down);
  EXPECT_TRUE(child(*form, "E113")->hasFocus());

  // Update numbers take digits, space and backspace only.
  child<QToolButton>(*form, "SB10")->click();
  child<QRadioButton>(*form, "RB110")->setChecked(true);
  auto* e1100 = child<QLineEdit>(*form, "E1100");
  e1100->setFocus();
  typeText(e1100, u("1a2-Я3"));
  EXPECT_EQ(e1100->text(), "123");
  type(e1100, "\b", Qt::Key_Backspace);
  EXPECT_EQ(e1100->text(), "12");

  // Page Up / Page Down walk the buttons while the group column has the focus; Page Down on
  // "Дата поступления" reaches the hidden attachment group and its empty page.
  QWidget* p1 = child(*form, "P1");
  child<QToolButton>(*form, "SB1")->click();
  EXPECT_TRUE(p1->hasFocus());
  widgettest::key(p1, Qt::Key_PageUp);
  EXPECT_EQ(shownPage(*form), 0);  // no wrap-around
  widgettest::key(p1, Qt::Key_PageDown);
  widgettest::key(p1, Qt::Key_PageDown);
  EXPECT_EQ(shownPage(*form), 10);  // SB11 follows SB2
  child<QToolButton>(*form, "SB9")->click();
  widgettest::key(p1, Qt::Key_PageDown);
  EXPECT_TRUE(child<QToolButton>(*form, "SB6")->isChecked());
  EXPECT_EQ(shownPage(*form), 5);
  EXPECT_FALSE(child(*form, "RB600")->isVisible());
  widgettest::key(p1, Qt::Key_PageDown);
  EXPECT_EQ(shownPage(*form), 5);

  // Delete in the column clears the shown group.
  child<QToolButton>(*form, "SB2")->click();
  widgettest::key(p1, Qt::Key_Delete);
  EXPECT_TRUE(e202->text().isEmpty());
  EXPECT_TRUE(e204->text().isEmpty());

  // Escape closes the form with Cancel.
  widgettest::key(p1, Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Rejected);
}

TEST_F(FormTest, EnterSearchesEvenWithoutCriteria) {
  auto form = openForm();
  EXPECT_FALSE(child<QAction>(*form, "TBItem4")->isEnabled());
  widgettest::key(child(*form, "E1100"), Qt::Key_Return);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  lex::QueryRecord query;
  query.TitleOn = query.DocDate.On = true;
  form->ReadQuery(query);
  EXPECT_FALSE(query.TitleOn || query.TextOn || query.NumberOn || query.DocDate.On || query.ThemeOn ||
               query.KindOn || query.OwnerOn || query.UpdDate.On || query.UpNumOn || query.RecvDate.On ||
               query.AttachOn);
}

TEST_F(FormTest, SuggestionsWhileTyping) {
  auto form = openForm();
  child<QToolButton>(*form, "SB1")->click();
  auto* e100 = child<QLineEdit>(*form, "E100");
  e100->setFocus();
  typeText(e100, u("за"));
  EXPECT_TRUE(!lex::CurrentHint || !lex::CurrentHint->isVisible());  // two characters: nothing yet
  type(e100, u("к"));
  ASSERT_TRUE(lex::CurrentHint);
  lex::TfmHint& hint = *lex::CurrentHint;
  EXPECT_TRUE(hint.isVisible());
  ASSERT_EQ(hint.WordCount(), 3);
  EXPECT_EQ(hint.Grid()->item(0, 0)->text(), u("ЗАКАЗ"));
  EXPECT_EQ(hint.Grid()->item(2, 0)->text(), u("ЗАКУПКА"));
  EXPECT_TRUE(hint.CT.isActive());
  EXPECT_EQ(e100->text(), u("зак"));
  // Directly below the field, as wide as the field.
  EXPECT_EQ(hint.geometry().topLeft(), e100->mapToGlobal(QPoint(0, e100->height())));
  EXPECT_EQ(hint.width(), e100->width());
  EXPECT_EQ(hint.height(), 120);

  // One word left: the popup's grid takes the focus; Enter picks the word.
  type(e100, u("о"));
  EXPECT_EQ(hint.WordCount(), 1);
  EXPECT_FALSE(hint.CT.isActive());
  type(hint.Grid(), "\r", Qt::Key_Return);
  EXPECT_FALSE(hint.isVisible());
  EXPECT_EQ(e100->text(), u("ЗАКОН"));
  EXPECT_EQ(e100->cursorPosition(), 5);
  EXPECT_FALSE(e100->hasSelectedText());

  // A prefix without words closes the popup; Down enters a visible popup; Escape closes it
  // first, the form only after.
  e100->clear();
  typeText(e100, u("заф"));
  EXPECT_FALSE(hint.isVisible());
  e100->clear();
  typeText(e100, u("зак"));
  ASSERT_TRUE(hint.isVisible());
  widgettest::key(e100, Qt::Key_Escape);
  EXPECT_FALSE(hint.isVisible());
  EXPECT_TRUE(form->isVisible());

  // The text page takes its words from the text dictionary.
  child<QToolButton>(*form, "SB2")->click();
  auto* e200 = child<QLineEdit>(*form, "E200");
  typeText(e200, u("тек"));
  ASSERT_TRUE(hint.isVisible());
  EXPECT_EQ(hint.Grid()->item(0, 0)->text(), u("ТЕКСТ"));

  // The popup goes with the form.
  form->reject();
  EXPECT_TRUE(lex::CurrentHint.isNull());
}

TEST_F(FormTest, ReadQueryCopiesEveryGroup) {
  auto form = openForm();
  child<QLineEdit>(*form, "E100")->setText(u("закон"));
  child<QLineEdit>(*form, "E104")->setText(u("тариф"));
  child<QLineEdit>(*form, "E201")->setText(u("ввоз"));
  child<QLineEdit>(*form, "E110")->setText("p-12/o5");
  child<QRadioButton>(*form, "RB1103")->setChecked(true);
  child<QCheckBox>(*form, "CB1101")->setChecked(false);
  child<QRadioButton>(*form, "RB301")->setChecked(true);
  child<QDateEdit>(*form, "DP301")->setDate(QDate(2005, 3, 1));
  child<QDateEdit>(*form, "DP311")->setDate(QDate(2006, 4, 30));
  child<QRadioButton>(*form, "RB704")->setChecked(true);
  child<QComboBox>(*form, "CB700")->setCurrentIndex(3);
  auto* kinds = child<QListWidget>(*form, "clb400");
  for (int i = 0; i < kinds->count(); ++i) kinds->item(i)->setCheckState(Qt::Checked);  // 1, 3, 0 and 81
  child<QListWidget>(*form, "clb800")->findItems(u("Таможенные платежи"), Qt::MatchExactly)[0]->setCheckState(
      Qt::Checked);  // number 5
  child<QRadioButton>(*form, "RB801")->setChecked(true);
  child<QComboBox>(*form, "E501")->setCurrentIndex(3);  // "ФТС России" (by name)
  child<QRadioButton>(*form, "RB503")->setChecked(true);
  child<QRadioButton>(*form, "RB101")->setChecked(true);
  child<QLineEdit>(*form, "E1101")->setText("3");
  child<QLineEdit>(*form, "E1111")->setText("5");

  lex::QueryRecord query;
  form->ReadQuery(query);
  EXPECT_TRUE(query.TitleOn);
  EXPECT_EQ(query.TitleMode, 1);
  EXPECT_EQ(query.TitleWords[0], lex::cp("закон"));
  EXPECT_EQ(query.TitleWords[4], lex::cp("тариф"));
  EXPECT_TRUE(query.TextOn);
  EXPECT_EQ(query.TextWords[1], lex::cp("ввоз"));
  EXPECT_TRUE(query.NumberOn);
  EXPECT_FALSE(query.NumberAny);
  EXPECT_FALSE(query.NumberExact);
  EXPECT_EQ(query.Numbers[0], lex::cp("Р-12/О5"));
  EXPECT_TRUE(query.DocDate.On);
  EXPECT_EQ(query.DocDate.Mode, 2);
  EXPECT_EQ(query.DocDate.From, "01.03.2005");
  EXPECT_EQ(query.DocDate.To, "30.04.2006");
  EXPECT_TRUE(query.UpdDate.On);
  EXPECT_EQ(query.UpdDate.Mode, 5);
  EXPECT_EQ(query.UpdDate.Last, 3);
  EXPECT_FALSE(query.RecvDate.On);
  EXPECT_EQ(query.RecvDate.Mode, 0);
  EXPECT_TRUE(query.KindOn);
  EXPECT_TRUE(query.KindInclude);
  EXPECT_EQ(query.KindFlags, "1 1" + std::string(77, ' '));  // numbers 0 and 81 are dropped
  EXPECT_TRUE(query.ThemeOn);
  EXPECT_EQ(query.ThemeMode, 1);
  EXPECT_EQ(query.ThemeFlags, "    1" + std::string(75, ' '));
  EXPECT_TRUE(query.OwnerOn);
  EXPECT_FALSE(query.OwnerAny);
  lex::MemTable& ot = view->Db().OT;
  ASSERT_TRUE(ot.locate("OTName", {lex::Value{lex::cp("ФТС России")}}));
  EXPECT_EQ(query.OwnerCodes, (std::array<int32_t, 5>{0, ot.asInteger(lex::OTCode), 0, 0, 0}));
  EXPECT_TRUE(query.UpNumOn);
  EXPECT_EQ(query.UpNumMode, 2);
  EXPECT_EQ(query.UpNumFrom, "3");
  EXPECT_EQ(query.UpNumTo, "5");
  EXPECT_FALSE(query.AttachOn);
}

TEST(FormHelpers, NormalizeOrderNumAndPadRight) {
  EXPECT_EQ(lex::NormalizeOrderNum("p-12/o5"), lex::cp("Р-12/О5"));
  EXPECT_EQ(lex::NormalizeOrderNum("ptekhamBcx-d"), lex::cp("РТЕКНАМВСХ-D"));
  EXPECT_EQ(lex::NormalizeOrderNum(lex::cp("01-14/ав")), lex::cp("01-14/АВ"));
  EXPECT_EQ(TfmAdvSearch::PadRight("AB", 'Z', 5), "ABZZZ");
  EXPECT_EQ(TfmAdvSearch::PadRight("ABCDEF", 'Z', 5), "ABCDEF");
}

TEST_F(FormTest, InstalledUpdatesAndWrappedAuthorities) {
  auto form = openForm();  // opens on the update-number page
  form->UTTimer();
  auto* grid = child<QTableWidget>(*form, "DBG1");
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->item(0, 0)->text(), "000003");
  EXPECT_EQ(grid->item(0, 1)->text(), "10.01.2006");
  EXPECT_EQ(grid->item(1, 0)->text(), "000005");
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QChar(0xA0) + u("№ обновления:"));
  EXPECT_FALSE(child(*form, "P15")->isVisible());
  // A double click counts only within the click window.
  const QRect cell = grid->visualRect(grid->model()->index(1, 0));
  widgettest::click(grid->viewport(), cell.center());
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(cell.center()), QPointF(grid->viewport()->mapToGlobal(cell.center())),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid->viewport(), &dbl);
  EXPECT_EQ(child<QLineEdit>(*form, "E1100")->text(), "000005");
  EXPECT_TRUE(child<QRadioButton>(*form, "RB110")->isChecked());

  // The long authority name wraps; continuation lines start with four spaces.
  auto* owners = child<QComboBox>(*form, "E500");
  int longItem = owners->findText(QString::fromUtf8(kLongOwner));
  ASSERT_GT(longItem, 0);
  const auto& lines = form->OwnerLines()[size_t(longItem)];
  ASSERT_GT(lines.size(), 1u);
  EXPECT_FALSE(lines[0].startsWith(' '));
  EXPECT_TRUE(lines[1].startsWith("    ") && !lines[1].startsWith("     "));
  QStringList words;
  for (const QString& l : lines) words += l.split(' ', Qt::SkipEmptyParts);
  EXPECT_EQ(words.join(' '), QString::fromUtf8(kLongOwner));
  EXPECT_EQ(form->OwnerLines()[1].size(), 1u);

  const QColor window = QApplication::palette().color(QPalette::Base);
  const QColor stripe = lex::StripeColor();
  EXPECT_EQ(stripe.blue(), window.blue());
  EXPECT_EQ(stripe.red(), window.red() <= 16 ? window.red() + 12 : window.red() - 12);
}

}  // namespace

namespace {

TEST_F(FormTest, FocusColoursFollowTheFocus) {
  auto form = openForm();
  const QString active = QApplication::palette().color(QPalette::Highlight).name();
  auto* p2 = child<QLabel>(*form, "P2");
  auto* header = child<QLabel>(*form, "PH1");
  child<QToolButton>(*form, "SB1")->click();  // the column takes the focus
  ASSERT_TRUE(child(*form, "P1")->hasFocus());
  EXPECT_TRUE(p2->styleSheet().contains(active));
  EXPECT_FALSE(header->styleSheet().contains(active));
  EXPECT_TRUE(child(*form, "P1")->styleSheet().contains("2px"));
  // Tab leaves the column for the first control of the page; the colours swap.
  widgettest::key(child(*form, "P1"), Qt::Key_Tab);
  EXPECT_TRUE(child(*form, "E100")->hasFocus());
  EXPECT_FALSE(p2->styleSheet().contains(active));
  EXPECT_TRUE(header->styleSheet().contains(active));
  EXPECT_TRUE(child(*form, "PC1frame")->styleSheet().contains("2px"));
  // On the date page the selected radio button takes the focus.
  child<QToolButton>(*form, "SB3")->click();
  widgettest::key(child(*form, "P1"), Qt::Key_Tab);
  EXPECT_TRUE(child(*form, "RB305")->hasFocus());
}

}  // namespace

namespace {

TEST_F(FormTest, InstalledUpdatesKeptInTheUpdateTable) {
  lex::MemTable upl("UPL", {{"UpNum", lex::FieldType::Text, 6},
                            {"UpDate", lex::FieldType::DateTime},
                            {"RecDate", lex::FieldType::DateTime}});
  {
    auto form = openForm();
    form->SetUpdateList(upl);
    form->UTTimer();
  }
  ASSERT_TRUE(upl.active());
  ASSERT_EQ(upl.recordCount(), 2);
  upl.first();
  EXPECT_EQ(upl.asString(0), "000003");
  EXPECT_EQ(lex::formatDate(upl.asDateTime(1)), "10.01.2006");
  // The next form shows the kept list without looking at the documents again.
  lex::MemTable& ht = view->Db().HT;
  ht.first();
  ht.edit();
  ht.setValue(lex::HTUpNum, lex::Value{std::string("000009")});
  ht.post();
  auto form = openForm();
  form->SetUpdateList(upl);
  form->UTTimer();
  auto* grid = child<QTableWidget>(*form, "DBG1");
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->item(0, 0)->text(), "000003");
  upl.first();
  EXPECT_EQ(grid->item(0, 2)->text(), QString::fromStdString(lex::formatDate(upl.asDateTime(2))));
  EXPECT_EQ(grid->item(1, 0)->text(), "000005");
}

}  // namespace
