// The suggestion popup of the search form on the 20,000-document folder, on Qt's offscreen
// platform: the time from the key that completes a prefix to the popup filled and painted,
// which must stay within one frame (16 ms).
//
//   typed     the text-word field holds two letters and the third is typed: the form reads
//             every word with that prefix and fills and paints the popup (what a user sees)
//   2 letters the popup filled with every word of a two-letter prefix, the longest lists a
//             prefix gives (read through the dictionary's own prefix look-up)
//   peer      a QListWidget given the same words and painted, in the same run
//
// Usage: bench_hint [DIR] [--runs N]   (DIR as for bench_search: generated once, reused)
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QToolButton>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchfolder.h"
#include "bench/benchtime.h"
#include "database/reporting.h"
#include "platform/cp1251.h"
#include "search/widgets/advsearch.h"
#include "search/widgets/hint.h"
#include "ui/widgets/messagebox.h"
#include "viewer/widgets/sview.h"

namespace {

using bench::Clock;
using bench::percentile;
using bench::seconds;

void key(QWidget* w, QChar c) {
  QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
  QApplication::sendEvent(w, &release);
}

void print(const char* name, const std::vector<double>& ours, const std::vector<double>& peer, size_t words) {
  std::printf("%-10s ours %6.2f / %6.2f ms (median / p90, max %6.2f) | QListWidget %6.2f / %6.2f ms | ratio %.2f | "
              "words per fill %zu\n",
              name, bench::median(ours) * 1e3, percentile(ours, 0.9) * 1e3, percentile(ours, 1.0) * 1e3,
              bench::median(peer) * 1e3, percentile(peer, 0.9) * 1e3, bench::median(ours) / bench::median(peer),
              words);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  int runs = 5;
  const std::filesystem::path dir = bench::prepareFolder(argc, argv, &runs);
  QApplication app(argc, argv);

  lex::DataModule data;
  lex::TSView view(data);
  view.Db().DatabasePath = dir;
  if (!lex::LoadDatabase(view.Db()).empty()) return 1;

  lex::TfmAdvSearch form;
  form.InitSearchForm(view);
  form.show();
  QApplication::processEvents();
  form.findChild<QToolButton*>("SB2")->click();  // the text words
  auto* field = form.findChild<QLineEdit*>("E200");
  field->setFocus();
  QApplication::processEvents();

  // Two-letter starts of words people look for, each completed by a third letter.
  const std::vector<QString> starts = {"пр", "по", "за", "то", "та", "до", "ст", "об", "ра", "со", "ис", "че"};
  const QString thirds = QString::fromUtf8("аеиоклнрст");
  QListWidget peer;
  peer.resize(300, 120);
  peer.show();

  std::vector<double> ours, theirs;
  size_t filled = 0;
  for (int round = 0; round < runs; ++round)
    for (const QString& start : starts)
      for (QChar third : thirds) {
        field->clear();
        field->setText(start);
        field->setCursorPosition(start.size());
        QApplication::processEvents();
        const auto a = Clock::now();
        key(field, third);
        if (lex::CurrentHint && lex::CurrentHint->isVisible()) lex::CurrentHint->repaint();
        ours.push_back(seconds(a, Clock::now()));
        const int count = lex::CurrentHint ? lex::CurrentHint->WordCount() : 0;
        filled += static_cast<size_t>(count);

        QStringList words;
        for (int r = 0; r < count; ++r) words << lex::CurrentHint->Grid()->item(r, 0)->text();
        const auto b = Clock::now();
        peer.clear();
        peer.addItems(words);
        peer.repaint();
        theirs.push_back(seconds(b, Clock::now()));
      }
  print("typed", ours, theirs, ours.empty() ? 0 : filled / ours.size());

  // The longest lists: every word of a two-letter prefix.
  ours.clear();
  theirs.clear();
  filled = 0;
  lex::TfmHint hint;
  hint.resize(300, 120);
  hint.show();
  for (int round = 0; round < runs; ++round)
    for (const QString& start : starts) {
      const auto a = Clock::now();
      std::vector<std::string> words;
      for (auto& [code, word] : view.Db().Dictionary.WordsWithPrefix(lex::WordDictionary::Text, lex::ui::fromQString(start)))
        words.push_back(std::move(word));
      hint.SetWords(words);
      hint.repaint();
      ours.push_back(seconds(a, Clock::now()));
      filled += words.size();

      QStringList list;
      for (const std::string& w : words) list << lex::ui::toQString(w);
      const auto b = Clock::now();
      peer.clear();
      peer.addItems(list);
      peer.repaint();
      theirs.push_back(seconds(b, Clock::now()));
    }
  print("2 letters", ours, theirs, ours.empty() ? 0 : filled / ours.size());
  return 0;
}
