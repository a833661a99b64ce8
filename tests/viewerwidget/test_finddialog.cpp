// The find dialog: its controls, the refusal of blank texts, the history of ten texts and
// its keys.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "viewer/widgets/finddialog.h"
#include "widgettest.h"

namespace {

using namespace lex;
using namespace widgettest;

// Types a text into E1 and presses B1, as a person would; true when the dialog accepted.
bool find(TfmFindDialog& dialog, const QString& text) {
  dialog.show();
  auto* e1 = dialog.findChild<QComboBox*>("E1");
  e1->setEditText(text);
  dialog.findChild<QPushButton*>("B1")->click();
  const bool accepted = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
  dialog.hide();
  dialog.setResult(0);
  return accepted;
}

std::vector<std::string> utf8(const std::vector<std::string>& cp1251) {
  std::vector<std::string> out;
  for (const std::string& s : cp1251) out.push_back(cp1251ToUtf8(s));
  return out;
}

TEST(FindDialog, Controls) {
  TfmFindDialog dialog;
  EXPECT_EQ(dialog.objectName(), "fmFindDialog");
  EXPECT_EQ(dialog.windowTitle(), "Поиск");
  auto* l1 = dialog.findChild<QLabel*>("L1");
  auto* e1 = dialog.findChild<QComboBox*>("E1");
  auto* b1 = dialog.findChild<QPushButton*>("B1");
  auto* b2 = dialog.findChild<QPushButton*>("B2");
  auto* cb1 = dialog.findChild<QCheckBox*>("CB1");
  ASSERT_TRUE(l1 && e1 && b1 && b2 && cb1);
  EXPECT_EQ(l1->text(), "Строка для поиска:");
  EXPECT_TRUE(e1->isEditable());
  EXPECT_EQ(b1->text(), "&Найти");
  EXPECT_TRUE(b1->isDefault());
  EXPECT_EQ(b2->text(), "О&тмена");
  EXPECT_EQ(cb1->text(), "Поиск с учетом регистра символов");
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
  // A fixed form: nothing can be dragged out of or into view.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());

  dialog.show();
  // Every control is whole inside the form, and no two cover each other.
  const std::vector<QWidget*> controls = {l1, e1, b1, b2, cb1};
  for (QWidget* c : controls) {
    EXPECT_TRUE(c->isVisible() && c->isEnabled()) << c->objectName().toStdString();
    EXPECT_TRUE(dialog.rect().contains(c->geometry())) << c->objectName().toStdString();
    EXPECT_GE(c->height(), c->minimumSizeHint().height()) << c->objectName().toStdString();
  }
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t k = i + 1; k < controls.size(); ++k)
      EXPECT_FALSE(controls[i]->geometry().intersects(controls[k]->geometry()))
          << controls[i]->objectName().toStdString() << " " << controls[k]->objectName().toStdString();
  // The label stands above the field it names.
  EXPECT_LE(l1->geometry().bottom(), e1->geometry().top());
  EXPECT_EQ(l1->x(), e1->x());
  // Every text fits its control.
  EXPECT_LE(l1->sizeHint().width(), l1->width());
  EXPECT_LE(cb1->sizeHint().width(), cb1->width());
  for (QPushButton* button : {b1, b2}) {
    const QString shown = button->text().remove('&');
    EXPECT_LT(button->fontMetrics().horizontalAdvance(shown), button->width()) << shown.toStdString();
    EXPECT_LE(button->fontMetrics().height(), button->height()) << shown.toStdString();
  }
  // Tab walks the field, the two buttons and the check box in that order.
  e1->setFocus();
  std::vector<std::string> order;
  for (int k = 0; k < 4; ++k) {
    QWidget* focused = dialog.focusWidget();
    ASSERT_NE(focused, nullptr);
    // The field's editor belongs to the field.
    if (focused == e1->lineEdit()) focused = e1;
    order.push_back(focused->objectName().toStdString());
    key(focused == e1 ? static_cast<QWidget*>(e1->lineEdit()) : focused, Qt::Key_Tab);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"E1", "B1", "B2", "CB1"}));
}

TEST(FindDialog, RefusesBlankTexts) {
  Boxes boxes;
  TfmFindDialog dialog;
  for (const char* blank : {"", "   ", " \r\n "}) {
    EXPECT_FALSE(find(dialog, QString::fromUtf8(blank))) << '"' << blank << '"';
  }
  ASSERT_EQ(boxes.texts.size(), 3u);
  EXPECT_EQ(boxes.texts[0], "Строка для поиска пустая или содержит неинформативные символы!");
  EXPECT_EQ(boxes.icons[0], MsgIcon::Error);
  EXPECT_TRUE(dialog.History().empty());  // refused texts are not remembered

  // A leading space and a tab are information enough.
  EXPECT_TRUE(find(dialog, " закон"));
  EXPECT_EQ(dialog.SearchText(), cp(" закон"));
  EXPECT_TRUE(find(dialog, "\t"));
  EXPECT_EQ(boxes.texts.size(), 3u);
  EXPECT_FALSE(TfmFindDialog::IsBlank(cp("а")));
  EXPECT_TRUE(TfmFindDialog::IsBlank("\r\n"));
}

TEST(FindDialog, KeepsTheLastTenTextsNewestFirst) {
  TfmFindDialog dialog;
  for (int k = 1; k <= 10; ++k) ASSERT_TRUE(find(dialog, QString("текст %1").arg(k)));
  ASSERT_EQ(dialog.History().size(), 10u);
  EXPECT_EQ(cp1251ToUtf8(dialog.History().front()), "текст 10");
  EXPECT_EQ(cp1251ToUtf8(dialog.History().back()), "текст 1");

  // A repeated text stays where it is; the comparison respects case.
  ASSERT_TRUE(find(dialog, "текст 5"));
  EXPECT_EQ(cp1251ToUtf8(dialog.History()[5]), "текст 5");
  EXPECT_EQ(cp1251ToUtf8(dialog.History().front()), "текст 10");
  // The eleventh distinct text pushes the oldest out.
  ASSERT_TRUE(find(dialog, "ТЕКСТ 5"));
  const std::vector<std::string> history = utf8(dialog.History());
  ASSERT_EQ(history.size(), 10u);
  EXPECT_EQ(history.front(), "ТЕКСТ 5");
  EXPECT_EQ(history.back(), "текст 2");
  EXPECT_EQ(std::count(history.begin(), history.end(), "текст 5"), 1);
}

TEST(FindDialog, KeysAndTheWordsOfTheLastSearch) {
  TfmFindDialog dialog;
  std::string words;
  dialog.SetHighlightWordsSource([&] { return words; });

  // Shown with no words: the field keeps its text. With words: they are put in.
  dialog.findChild<QComboBox*>("E1")->setEditText("прежний");
  dialog.show();
  EXPECT_EQ(dialog.findChild<QComboBox*>("E1")->currentText(), "прежний");
  dialog.hide();
  words = cp("таможенный контроль");
  dialog.show();
  EXPECT_EQ(dialog.SearchText(), words);

  // Enter in the field presses B1; the case check box is read back.
  dialog.findChild<QCheckBox*>("CB1")->setChecked(true);
  key(dialog.findChild<QComboBox*>("E1")->lineEdit(), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.CaseSensitive());
  EXPECT_EQ(dialog.History(), std::vector<std::string>{words});

  // Esc closes with Cancel and remembers nothing.
  dialog.setResult(0);
  dialog.show();
  dialog.findChild<QComboBox*>("E1")->setEditText("другое");
  key(dialog.findChild<QComboBox*>("E1")->lineEdit(), Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(dialog.History().size(), 1u);

  // Shown through the modal runner, as the main window does: the interceptor acts on it.
  ui::setModalInterceptor([](QDialog& d) {
    d.findChild<QComboBox*>("E1")->setEditText("модально");
    d.findChild<QPushButton*>("B1")->click();
    return d.result();
  });
  EXPECT_EQ(ui::runModal(dialog), QDialog::Accepted);
  ui::setModalInterceptor(nullptr);
  EXPECT_EQ(cp1251ToUtf8(dialog.History().front()), "модально");
}

}  // namespace
