// A small database for the search form: three documents with title words that share a prefix,
// three authorities (one with a long name that wraps), kinds and themes in data.ini, two
// installed updates; and the form over it with the history in a temporary folder.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "database/datamodule.h"
#include "database/reporting.h"
#include "database/tablefields.h"
#include "search/widgets/advsearch.h"
#include "support/dbfixture.h"
#include "support/testutil.h"
#include "viewer/widgets/sview.h"
#include "viewerwidget/widgettest.h"

namespace formtest {

inline const char* kLongOwner =
    "Министерство финансов Российской Федерации и Федеральная таможенная служба совместно с Банком России";

inline void writeFormDatabase(const std::filesystem::path& dir) {
  using lextest::Doc;
  lextest::writeArchive(dir / "DOC001.CDA",
                        {Doc{.id = 1, .title = "Закон о таможенном тарифе", .owner = "ГТК России",
                             .type = "ПРИКАЗ", .upNum = "000003", .upDate = "10.01.2006"},
                         Doc{.id = 2, .title = "Заказ бланков деклараций", .owner = kLongOwner, .type = "ПИСЬМО",
                             .upNum = "000005", .upDate = "20.02.2006"},
                         Doc{.id = 3, .title = "Закупка оборудования", .owner = "ФТС России",
                             .type = "ПОСТАНОВЛЕНИЕ"}});
  lextest::writeText(dir / "data.ini", lex::cp("[docs]\r\nПРИКАЗ=1\r\nПИСЬМО=3\r\nПОСТАНОВЛЕНИЕ=0\r\n"
                                              "ИНСТРУКЦИЯ=81\r\n\r\n[Themes]\r\nВалютный контроль=2\r\n"
                                              "Таможенные платежи=5\r\n"));
}

// Sends one typed character (key press and release) to a widget.
inline void type(QWidget* w, const QString& ch, int key = 0) {
  QKeyEvent press(QEvent::KeyPress, key ? key : ch.at(0).toUpper().unicode(), Qt::NoModifier, ch);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key ? key : ch.at(0).toUpper().unicode(), Qt::NoModifier, ch);
  QApplication::sendEvent(w, &release);
}
inline void typeText(QWidget* w, const QString& text) {
  for (QChar c : text) type(w, QString(c));
}

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old, hadTmp_ = true;
    setenv("TMPDIR", tmp.path().c_str(), 1);
    writeFormDatabase(dir.path());
    view = std::make_unique<lex::TSView>(data);
    view->Db().DatabasePath = dir.path();
    ASSERT_TRUE(lex::LoadDatabase(view->Db()).empty());
    // Themes come from the theme table of the database.
    lex::MemTable& fqts = view->Db().FQTS;
    if (fqts.isEmpty()) {
      fqts.appendRecord({lex::Value{int32_t(1)}, lex::Value{lex::cp("Валютный контроль")}});
      fqts.appendRecord({lex::Value{int32_t(2)}, lex::Value{lex::cp("Таможенные платежи")}});
      fqts.appendRecord({lex::Value{int32_t(3)}, lex::Value{lex::cp("Без номера")}});
    }
  }
  void TearDown() override {
    if (hadTmp_)
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  // A new form over the database, initialised and shown (not modally).
  std::unique_ptr<lex::TfmAdvSearch> openForm() {
    auto form = std::make_unique<lex::TfmAdvSearch>();
    form->InitSearchForm(*view);
    form->show();
    form->activateWindow();
    QApplication::processEvents();
    return form;
  }

  std::filesystem::path historyFile() const { return tmp.path() / "vltdlex.scf"; }

  lextest::TempDir dir, tmp;
  lex::DataModule data;
  std::unique_ptr<lex::TSView> view;

 private:
  std::string oldTmp_;
  bool hadTmp_ = false;
};

}  // namespace formtest
