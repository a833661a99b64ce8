// One answer, every path: on a generated folder that holds what real deliveries bring (an
// empty authority line, numbers with Latin look-alikes or in lower case, a kind data.ini does
// not list, theme.ini and data.ini numbering a theme differently, a theme without a file, odd
// line ends), the window's search through the search form's query and `lexdb search` find the
// same documents for every document's number and date, every authority, kind and theme, and
// the form's word suggestions are the words `lexdb words` lists, and the quick-search line
// lists what `lexdb quick` prints, in the same order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTableWidget>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/reporting.h"
#include "mainwindow/core/tdm1.h"
#include "mainwindow/widgets/mainwindow.h"
#include "mainwindow/widgets/quickline.h"
#include "mainwindow/widgets/resultsframe.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "search/widgets/advsearch.h"
#include "search/widgets/hint.h"
#include "support/testutil.h"
#include "tools/lexgen/fixture.h"
#include "ui/widgets/messagebox.h"
#include "viewer/widgets/sview.h"

namespace {

namespace fs = std::filesystem;
using namespace lex;
using Ids = std::vector<int32_t>;

std::string lexdbPath() { return std::string(LEX_BINARY_DIR) + "/tools/lexdb"; }

// A word of a shell line: single quotes around everything, a quote inside written as '\''.

Ids parseIds(const std::string& line) {
  Ids ids;
  std::istringstream in(line);
  for (int32_t id; in >> id;) ids.push_back(id);
  return ids;
}

template <class T>
T* child(QWidget& parent, const char* name) {
  T* w = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

class PathsAgree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new lextest::TempDir();
    fixture::Options options;
    options.seed = 1;
    options.documents = 300;
    options.archives = 3;
    options.edgeCases = true;
    summary_ = new fixture::Summary(fixture::generateDatabase(dir_->path(), options));
    // The first load builds the header files and the dictionaries; the window reads them.
    const lextest::CommandResult load = lextest::runCommand(lexdbPath() + " load " + dir_->path().string());
    ASSERT_EQ(load.status, 0) << load.err;
  }
  static void TearDownTestSuite() {
    delete summary_;
    delete dir_;
  }

  void SetUp() override {
    window = std::make_unique<TfmMain>();
    window->ShowOldDocs = false;
    DocumentDatabase& db = window->Viewer().Db();
    db.DatabasePath = dir_->path();
    ASSERT_EQ(LoadDatabase(db), "");
    form = std::make_unique<TfmAdvSearch>();
    form->InitSearchForm(window->Viewer());
    form->show();
    form->activateWindow();
    QApplication::processEvents();
  }
  void TearDown() override {
    if (CurrentHint) CurrentHint->hide();
    form.reset();
    window.reset();
  }

  // The window's search of what `fill` enters into the form, as the OK button would run it.
  Ids formSearch(const std::function<void()>& fill) {
    form->TBItem1Click();  // "Очистить всё"
    fill();
    QueryRecord query;
    form->ReadQuery(query);
    window->ExecuteQuery(query, false);
    Ids ids;
    MemTable& srt = window->Data().SRT;
    for (srt.first(); !srt.eof(); srt.next()) ids.push_back(srt.asInteger(0));
    return ids;
  }

  // One `lexdb search` of many queries: one line of options (UTF-8) per query.
  static std::vector<Ids> lexdbSearch(const std::vector<std::string>& lines) {
    const fs::path batch = dir_->path() / "queries.txt";
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    lextest::writeText(batch, text);
    const lextest::CommandResult r =
        lextest::runCommand(lexdbPath() + " search " + dir_->path().string() + " --batch " + batch.string());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Ids> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) out.push_back(parseIds(line));
    EXPECT_EQ(out.size(), lines.size());
    out.resize(lines.size());
    return out;
  }

  // The names of a check list or of the authority list, as the form shows them.
  std::vector<QString> listNames(const char* name) {
    std::vector<QString> names;
    if (auto* list = form->findChild<QListWidget*>(QString::fromLatin1(name)))
      for (int i = 0; i < list->count(); ++i) names.push_back(list->item(i)->text());
    if (auto* combo = form->findChild<QComboBox*>(QString::fromLatin1(name)))
      for (int i = 1; i < combo->count(); ++i) names.push_back(combo->itemText(i));
    return names;
  }

  void tick(const char* listName, const QString& item) {
    auto* list = child<QListWidget>(*form, listName);
    const QList<QListWidgetItem*> found = list->findItems(item, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << item.toStdString();
    found[0]->setCheckState(Qt::Checked);
  }

  // The suggestions the form shows while a person types `prefix` into the first field of the
  // title (page button SB1, field E100) or text group (SB2, E200).
  std::vector<std::string> suggestions(bool title, const std::string& prefix) {
    if (CurrentHint) CurrentHint->hide();
    child<QToolButton>(*form, title ? "SB1" : "SB2")->click();
    auto* field = child<QLineEdit>(*form, title ? "E100" : "E200");
    field->clear();
    form->activateWindow();
    field->setFocus();
    QApplication::processEvents();
    for (const QChar c : ui::toQString(prefix)) {
      // Each key goes where a person's would: to the widget that has the focus now.
      QWidget* target = QApplication::focusWidget();
      if (!target) {
        ADD_FAILURE() << "no widget has the focus";
        return {};
      }
      QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
      QApplication::sendEvent(target, &press);
      QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
      QApplication::sendEvent(target, &release);
    }
    std::vector<std::string> words;
    if (CurrentHint && CurrentHint->isVisible())
      for (int row = 0; row < CurrentHint->WordCount(); ++row)
        words.push_back(cp1251ToUtf8(ui::fromQString(CurrentHint->Grid()->item(row, 0)->text())));
    return words;
  }

  static std::vector<std::string> lexdbWords(bool title, const std::string& prefixUtf8) {
    const lextest::CommandResult r = lextest::runCommand(lexdbPath() + " words " + dir_->path().string() +
                                                         (title ? " title " : " text ") + lextest::shellQuoted(prefixUtf8));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> words;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) words.push_back(line.substr(line.find('\t') + 1));
    return words;
  }

  static lextest::TempDir* dir_;
  static fixture::Summary* summary_;
  std::unique_ptr<TfmMain> window;
  std::unique_ptr<TfmAdvSearch> form;
};

lextest::TempDir* PathsAgree::dir_ = nullptr;
fixture::Summary* PathsAgree::summary_ = nullptr;

TEST_F(PathsAgree, EveryDocumentByNumberAndDate) {
  std::vector<const fixture::Document*> docs;
  std::vector<std::string> lines;
  for (const fixture::Document& d : summary_->documents) {
    if (d.orderNum.empty() || !parseDate(d.date)) continue;  // nothing to ask for
    docs.push_back(&d);
    lines.push_back("--number " + lextest::shellQuoted(cp1251ToUtf8(d.orderNum)) + " --doc-date exact:" + d.date);
  }
  ASSERT_GT(docs.size(), 250u);
  const std::vector<Ids> byLexdb = lexdbSearch(lines);
  int found = 0;
  for (size_t k = 0; k < docs.size(); ++k) {
    const fixture::Document& d = *docs[k];
    const Ids byForm = formSearch([&] {
      child<QLineEdit>(*form, "E110")->setText(ui::toQString(d.orderNum));
      child<QRadioButton>(*form, "RB300")->click();
      child<QDateEdit>(*form, "DP300")->setDate(QDate::fromString(QString::fromLatin1(d.date), "dd.MM.yyyy"));
    });
    EXPECT_EQ(byForm, byLexdb[k]) << lines[k];
    // And both find the document itself unless it is an old edition or deleted.
    const bool listed = std::find(byForm.begin(), byForm.end(), d.id) != byForm.end();
    EXPECT_EQ(listed, d.status < 2) << lines[k];
    found += listed;
  }
  EXPECT_GT(found, 200);
}

TEST_F(PathsAgree, EveryAuthorityKindAndTheme) {
  // What the generator filed where, independently of the search: the documents a query must
  // find (those in force or no longer in force; old editions and deleted ones are left out).
  auto documents = [](const std::function<bool(const fixture::Document&)>& pass) {
    std::set<int32_t> ids;
    for (const fixture::Document& d : summary_->documents)
      if (d.status < 2 && pass(d)) ids.insert(d.id);
    return ids;
  };
  auto typeOf = [](const fixture::Document& d) { return d.type == cp("ФЕДЕРАЛЬНЫЙ") ? cp("ЗАКОН") : d.type; };
  auto themeFile = [](const std::string& theme) -> std::string {
    for (const auto& [name, file] : summary_->themeFiles)
      if (equalsNoCase(name, theme)) return file;
    return {};
  };

  struct Query {
    std::string line;            // lexdb's options
    std::function<void()> fill;  // the same in the form
    std::set<int32_t> expected;  // the generator's answer
  };
  std::vector<Query> queries;
  const std::vector<QString> owners = listNames("E500");
  for (size_t i = 0; i < owners.size(); ++i) {
    if (owners[i].isEmpty()) continue;  // an authority without a name cannot be named
    const int index = int(i) + 1;
    const std::string owner = ui::fromQString(owners[i]);
    queries.push_back({"--owner " + lextest::shellQuoted(owners[i].toStdString()),
                       [this, index] { child<QComboBox>(*form, "E500")->setCurrentIndex(index); },
                       documents([&](const fixture::Document& d) { return equalsNoCase(d.owner, owner); })});
  }
  for (const QString& item : listNames("clb400")) {
    // The documents of every type filed under the same "docs" number as this kind.
    const std::string kind = ui::fromQString(item);
    std::set<int> files;
    for (const auto& [type, file] : summary_->kindFiles)
      if (equalsNoCase(type, kind)) files.insert(file);
    queries.push_back({"--kind " + lextest::shellQuoted(item.toStdString()), [this, item] { tick("clb400", item); },
                       documents([&](const fixture::Document& d) {
                         const auto file = summary_->kindFiles.find(typeOf(d));
                         return !typeOf(d).empty() && file != summary_->kindFiles.end() && file->second > 0 &&
                                files.count(file->second) > 0;
                       })});
  }
  for (const QString& item : listNames("clb800")) {
    // The documents carrying any theme filed in the same numbered file as this one; none
    // when the theme has no file.
    const std::string file = themeFile(ui::fromQString(item));
    const bool numbered = !file.empty() && file.find_first_not_of("0123456789") == std::string::npos;
    queries.push_back({"--theme " + lextest::shellQuoted(item.toStdString()), [this, item] { tick("clb800", item); },
                       documents([&](const fixture::Document& d) {
                         return numbered && std::any_of(d.themes.begin(), d.themes.end(), [&](const std::string& t) {
                                  return themeFile(t) == file;
                                });
                       })});
  }
  ASSERT_GT(queries.size(), 10u);

  std::vector<std::string> lines;
  for (const Query& q : queries) lines.push_back(q.line);
  const std::vector<Ids> byLexdb = lexdbSearch(lines);
  int nonEmpty = 0;
  for (size_t k = 0; k < queries.size(); ++k) {
    const Ids byForm = formSearch(queries[k].fill);
    EXPECT_EQ(byForm, byLexdb[k]) << queries[k].line;
    EXPECT_EQ(std::set<int32_t>(byForm.begin(), byForm.end()), queries[k].expected) << queries[k].line;
    nonEmpty += !byLexdb[k].empty();
  }
  EXPECT_GT(nonEmpty, int(queries.size()) / 2);
}

TEST_F(PathsAgree, SuggestionsAreTheDictionaryWords) {
  // Three-letter beginnings of the words of titles and of first body lines, cut at the
  // dictionary's word characters, lower case as a person types them.
  std::set<std::string> titlePrefixes, textPrefixes;
  auto collect = [](const std::string& text, std::set<std::string>& into, size_t limit) {
    size_t k = 0;
    while (k < text.size() && into.size() < limit) {
      while (k < text.size() && !isWordByte(static_cast<unsigned char>(text[k]))) ++k;
      const size_t start = k;
      while (k < text.size() && isWordByte(static_cast<unsigned char>(text[k]))) ++k;
      if (k - start >= 3) into.insert(lowerCase(text.substr(start, 3)));
    }
  };
  for (size_t i = 0; i < summary_->documents.size(); i += 7) {
    const fixture::Document& d = summary_->documents[i];
    collect(d.title, titlePrefixes, 30);
    if (!d.bodyLines.empty()) collect(d.bodyLines.front(), textPrefixes, 15);
  }
  ASSERT_GE(titlePrefixes.size(), 10u);
  for (const auto& [title, prefixes] : {std::pair{true, titlePrefixes}, std::pair{false, textPrefixes}})
    for (const std::string& prefix : prefixes) {
      const std::string utf8 = cp1251ToUtf8(prefix);
      EXPECT_EQ(suggestions(title, prefix), lexdbWords(title, utf8)) << (title ? "title " : "text ") << utf8;
    }
}

TEST_F(PathsAgree, QuickSearchListsWhatLexdbQuickPrints) {
  // Lines as people type them: words of a title (in other forms: the first one cut short, as
  // while typing), a document's number (as stored, in lower case, among words), with and
  // without the old documents.
  std::vector<std::string> lines;
  for (size_t i = 0; i < summary_->documents.size() && lines.size() < 16; i += 23) {
    const fixture::Document& d = summary_->documents[i];
    std::vector<std::string> words;
    for (size_t k = 0; k < d.title.size();) {
      while (k < d.title.size() && !isWordByte(static_cast<unsigned char>(d.title[k]))) ++k;
      const size_t start = k;
      while (k < d.title.size() && isWordByte(static_cast<unsigned char>(d.title[k]))) ++k;
      if (k - start >= 4) words.push_back(lowerCase(d.title.substr(start, k - start)));
    }
    if (words.size() >= 2) lines.push_back(words[0].substr(0, words[0].size() - 1) + " " + words[1]);
    if (!d.orderNum.empty()) lines.push_back(lowerCase(d.orderNum) + (words.empty() ? "" : " " + words[0]));
  }
  ASSERT_GE(lines.size(), 10u);
  // The results page comes up in the window as it does on a desktop.
  window->show();
  const auto pumpUntil = [](const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  };
  QuickSearchLine& line = *window->QuickLine();
  for (const bool old : {false, true}) {
    window->ShowOldDocs = old;
    for (const std::string& text : lines) {
      line.setText(ui::toQString(text));
      ASSERT_TRUE(pumpUntil([&] { return line.Shown() == line.Typed(); }));
      const QTimer* pageTimer = window->findChild<QTimer*>(QStringLiteral("ST"));
      ASSERT_TRUE(pumpUntil([&] { return window->CurrentPageKind() == kResultsPage && !pageTimer->isActive(); }));
      const Ids listed = window->ResultsPage()->DocumentIds();
      const lextest::CommandResult r =
          lextest::runCommand(lexdbPath() + " quick " + dir_->path().string() + " " +
                              lextest::shellQuoted(cp1251ToUtf8(text)) + (old ? " --show-old" : ""));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(listed, parseIds(r.out)) << cp1251ToUtf8(text) << (old ? " (old too)" : "");
    }
  }
}

}  // namespace
