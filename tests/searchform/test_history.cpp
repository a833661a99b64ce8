// The query history file: created on first use, one record per search read back by an
// independent reader, the round trip of the form's state, a damaged file and a database whose
// authorities changed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>

#include "dbf/dbftest.h"
#include "platform/dbf.h"
#include "search/core/queryhistory.h"
#include "searchform/formfixture.h"

using namespace formtest;

namespace {

// Finds a named descendant of type T. A miss records a failure naming the child and returns
// nullptr.
template <class T = QWidget>
T* child(const QWidget& form, const char* name) {
  T* w = form.findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}
// Turns UTF-8 literals, such as the Cyrillic texts below, into QString.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

TEST_F(FormTest, HistoryPathFollowsTmpdir) {
  // Under the fixture's environment the path is the fixture's history file. With TMPDIR unset it
  // falls back to a fixed name in /tmp.
  EXPECT_EQ(lex::HistoryPath(), historyFile());
  unsetenv("TMPDIR");
  EXPECT_EQ(lex::HistoryPath(), std::filesystem::path("/tmp/vltdlex.scf"));
}

// Two forms are opened and searched in turn, and each TBItem4Click appends one record. The file is
// then checked with the dbfread-based helpers rather than with the program's own table class.
TEST_F(FormTest, SearchesAppendRecordsThatDbfreadReads) {
  widgettest::Boxes boxes;
  {
    auto form = openForm();
    // Opening the form alone creates the history file.
    ASSERT_TRUE(std::filesystem::exists(historyFile()));
    child<QToolButton>(*form, "SB1")->click();
    child<QLineEdit>(*form, "E100")->setText(u("таможня"));
    child<QCheckBox>(*form, "CB1101")->setChecked(false);
    child<QComboBox>(*form, "E502")->setCurrentIndex(1);
    child<QListWidget>(*form, "clb400")->item(1)->setCheckState(Qt::Checked);  // ПИСЬМО = 3
    child<QRadioButton>(*form, "RB300")->setChecked(true);
    child<QDateEdit>(*form, "DP300")->setDate(QDate(2005, 2, 1));
    form->TBItem4Click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
  }
  {
    auto form = openForm();
    // The first search left CB1101 unticked and the new form shows it unticked, so the form is
    // filled from the last record.
    EXPECT_FALSE(child<QCheckBox>(*form, "CB1101")->isChecked());  // as the first search left it
    child<QToolButton>(*form, "SB11")->click();
    child<QLineEdit>(*form, "E110")->setText("p-1");
    child<QCheckBox>(*form, "CB1101")->setChecked(true);
    form->TBItem4Click();
  }
  // Neither search raised a message box.
  EXPECT_TRUE(boxes.texts.empty());

  const auto fields = dbftest::dbfreadFields(historyFile());
  // Each field reads as "NAME TYPE LENGTH DECIMALS". The file holds 69 fields, with RCODE first
  // and CLB400 last.
  ASSERT_EQ(fields.size(), 69u);
  EXPECT_EQ(fields[0], "RCODE N 5 0");
  EXPECT_EQ(fields[1], "RDATE D 8 0");
  EXPECT_EQ(fields[3], "PINDEX N 2 0");
  EXPECT_EQ(fields[4], "E100 C 80 0");
  EXPECT_EQ(fields[43], "E800 C 255 0");
  EXPECT_EQ(fields[68], "CLB400 N 10 0");
  lex::DbfTable raw;
  // The table is opened raw and read-only just to read the language-driver byte from the header.
  raw.open(historyFile(), {.text = lex::DbfOpenOptions::Text::Raw, .readOnly = true});
  EXPECT_EQ(raw.languageDriver(), 0x26);  // Russian DOS
  raw.close();

  // The rows are decoded from code page 866 and come back tab-separated, one string per record, in
  // file order.
  const auto rows = dbftest::dbfreadRows(historyFile(), "cp866");
  ASSERT_EQ(rows.size(), 2u);
  const auto first = lextest::splitTabs(rows[0]), second = lextest::splitTabs(rows[1]);
  ASSERT_EQ(first.size(), 69u);
  // RCODE numbers the records in order of writing: 1, then 2.
  EXPECT_EQ(first[0], "1");
  EXPECT_EQ(second[0], "2");
  EXPECT_EQ(first[1], "<null>");                // RDate is never written
  EXPECT_EQ(first[3], "0");                     // PINDEX: the title page
  EXPECT_EQ(first[4], "таможня");               // E100, stored in code page 866
  EXPECT_EQ(first[9], "1");                     // RB100
  EXPECT_EQ(first[16], "2005-02-01");           // DP300
  EXPECT_EQ(first[21], "1");                    // CB300: "15 дней"
  EXPECT_EQ(first[22], "1");                    // RB300: "Точно:"
  EXPECT_EQ(first[23], "  1");                  // CB400: the flag at ПИСЬМО's number
  EXPECT_EQ(first[28], "1");                    // RB400
  EXPECT_EQ(first[29], "Значение не выбрано");  // CB500
  EXPECT_EQ(first[31], "ГТК России");           // CB502
  EXPECT_EQ(first[66], "<null>");                 // CB110 stays empty while CB1101 is unticked
  EXPECT_EQ(second[66], "1");
  EXPECT_EQ(second[60], "p-1");  // E110 as typed
  // PINDEX is the number of the group button clicked minus one. SB1 gave 0 in the first record and
  // SB11 gives 10 here.
  EXPECT_EQ(second[3], "10");    // PINDEX: the number page
}

// The form is filled on several pages, searched and closed, and a second form is opened. Every
// value must come back from the history record.
TEST_F(FormTest, HistoryRestoresTheForm) {
  widgettest::Boxes boxes;
  {
    auto form = openForm();
    child<QToolButton>(*form, "SB7")->click();
    child<QLineEdit>(*form, "E201")->setText(u("ввоз"));
    child<QRadioButton>(*form, "RB202")->setChecked(true);
    child<QRadioButton>(*form, "RB701")->setChecked(true);
    child<QDateEdit>(*form, "DP711")->setDate(QDate(2007, 12, 31));
    child<QComboBox>(*form, "CB900")->setCurrentIndex(3);
    child<QListWidget>(*form, "clb800")->findItems(u("Таможенные платежи"), Qt::MatchExactly)[0]->setCheckState(
        Qt::Checked);
    child<QRadioButton>(*form, "RB802")->setChecked(true);
    child<QComboBox>(*form, "E504")->setCurrentText(QString::fromUtf8(kLongOwner));
    child<QRadioButton>(*form, "RB503")->setChecked(true);
    child<QRadioButton>(*form, "RB110")->setChecked(true);
    child<QLineEdit>(*form, "E1100")->setText("000005");
    child<QLineEdit>(*form, "E114")->setText("12");
    child<QRadioButton>(*form, "RB1103")->setChecked(true);
    child<QCheckBox>(*form, "CB1101")->setChecked(false);
    form->TBItem4Click();
  }
  auto form = openForm();
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(child<QLineEdit>(*form, "E201")->text(), u("ввоз"));
  EXPECT_TRUE(child<QRadioButton>(*form, "RB202")->isChecked());
  EXPECT_TRUE(child<QRadioButton>(*form, "RB701")->isChecked());
  // With RB701 restored as checked, the date edit also comes back enabled.
  EXPECT_TRUE(child(*form, "DP711")->isEnabled());
  EXPECT_EQ(child<QDateEdit>(*form, "DP711")->date(), QDate(2007, 12, 31));
  EXPECT_EQ(child<QComboBox>(*form, "CB900")->currentIndex(), 3);
  EXPECT_EQ(child<QListWidget>(*form, "clb800")
                ->findItems(u("Таможенные платежи"), Qt::MatchExactly)[0]
                ->checkState(),
            Qt::Checked);
  EXPECT_TRUE(child<QRadioButton>(*form, "RB802")->isChecked());
  // The long name is longer than the field: it is still found again.
  EXPECT_EQ(child<QComboBox>(*form, "E504")->currentText(), QString::fromUtf8(kLongOwner));
  EXPECT_TRUE(child<QRadioButton>(*form, "RB503")->isChecked());
  EXPECT_EQ(child<QLineEdit>(*form, "E1100")->text(), "000005");
  EXPECT_TRUE(child<QRadioButton>(*form, "RB110")->isChecked());
  EXPECT_TRUE(child<QRadioButton>(*form, "RB1103")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(*form, "CB1101")->isChecked());
  // Every group's button shows whether it holds criteria, and the form opens on the highest
  // bold button.
  for (const char* b : {"SB2", "SB11", "SB8", "SB5", "SB7", "SB10"})
    EXPECT_TRUE(child<QToolButton>(*form, b)->font().bold()) << b;
  for (const char* b : {"SB1", "SB3", "SB4", "SB9"}) EXPECT_FALSE(child<QToolButton>(*form, b)->font().bold()) << b;
  EXPECT_TRUE(child<QToolButton>(*form, "SB2")->isChecked());
  // The open page is index 1, which is SB2's page by the same minus-one numbering that PINDEX
  // uses.
  EXPECT_EQ(child<QStackedWidget>(*form, "PC1")->currentIndex(), 1);
}

TEST_F(FormTest, DamagedHistoryIsReplaced) {
  // The history file is overwritten with a few bytes that do not form a table.
  lextest::writeText(historyFile(), "\x03\x7f\x01");
  widgettest::Boxes boxes;
  auto form = openForm();
  // Opening reports the damage exactly once, with an error icon.
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Файл истории запросов поврежден!\r\nПоля поисковой формы будут очищены!");
  EXPECT_EQ(boxes.icons[0], lex::MsgIcon::Error);
  // The damaged file is replaced by an empty table with the full 69-field layout.
  EXPECT_EQ(dbftest::dbfreadFields(historyFile()).size(), 69u);
  EXPECT_TRUE(dbftest::dbfreadRows(historyFile(), "cp866").empty());
  // With no record to restore, the form opens on page 9, which is SB10's page.
  EXPECT_EQ(child<QStackedWidget>(*form, "PC1")->currentIndex(), 9);
  form->TBItem4Click();
  // The next search writes the replacement file's first record, numbered from 1 again.
  ASSERT_EQ(dbftest::dbfreadRows(historyFile(), "cp866").size(), 1u);
  EXPECT_EQ(lextest::splitTabs(dbftest::dbfreadRows(historyFile(), "cp866")[0])[0], "1");
}

TEST_F(FormTest, UnwritableHistoryLeavesTheFormUsable) {
  // A directory in the file's place makes both reading and creating the history fail.
  std::filesystem::create_directory(historyFile());  // a folder where the file should be
  widgettest::Boxes boxes;
  auto form = openForm();
  // It cannot be read, then it cannot be created either.
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0].rfind("Файл истории запросов поврежден!", 0), 0u);
  EXPECT_EQ(boxes.texts[1].rfind("Не удается открыть файл истории запросов.\r\n", 0), 0u);
  // The second message carries more text after its fixed first line.
  EXPECT_GT(boxes.texts[1].size(), std::string("Не удается открыть файл истории запросов.\r\n").size());
  // Saving fails as well, which adds a third box with an error icon, yet the dialog is still
  // accepted.
  form->TBItem4Click();
  ASSERT_EQ(boxes.texts.size(), 3u);
  EXPECT_EQ(boxes.icons[2], lex::MsgIcon::Error);
  EXPECT_EQ(boxes.texts[2].rfind("Не удается сохранить данные текущего запроса в файл истории запросов.\r\n"
                                 "Сохранение не произведено. ",
                                 0),
            0u);
  EXPECT_EQ(form->result(), QDialog::Accepted);  // the search goes on
}

TEST_F(FormTest, RemovedAuthorityClearsItsList) {
  {
    // Two authority combos are saved by one search, and then one of the two authorities is deleted
    // from the data.
    auto form = openForm();
    child<QComboBox>(*form, "E500")->setCurrentText(u("ФТС России"));
    child<QComboBox>(*form, "E501")->setCurrentText(u("ГТК России"));
    form->TBItem4Click();
  }
  lex::MemTable& ot = view->Db().OT;
  // The record is found by its OTName value, which must be encoded with cp before matching.
  ASSERT_TRUE(ot.locate("OTName", {lex::Value{lex::cp("ФТС России")}}));
  ot.remove();
  widgettest::Boxes boxes;
  auto form = openForm();
  // Reopening finds a saved value that no longer exists. It shows one information box, resets E500
  // to its first entry and keeps E501, whose authority still exists.
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0],
            "В результате обновления и удаления некоторых документов из системы содержимое базы изменилось!\r\n"
            "Часть данных в полях запроса будет очищена.");
  EXPECT_EQ(boxes.icons[0], lex::MsgIcon::Information);
  EXPECT_EQ(child<QComboBox>(*form, "E500")->currentIndex(), 0);
  EXPECT_EQ(child<QComboBox>(*form, "E501")->currentText(), u("ГТК России"));
}

}  // namespace
