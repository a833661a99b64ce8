// TfmMain::ExecuteQuery: the window's side of a search. The search itself runs in the core
// (search/core/execute.h) over the viewer's tables; the window lends it the status bar gauge,
// keeps the results in SRT and then shows them, or says that nothing was found.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>

#include <optional>

#include "mainwindow/widgets/mainwindow.h"
#include "platform/cp1251.h"
#include "platform/messages.h"
#include "search/core/execute.h"
#include "search/core/quick.h"
#include "ui/widgets/waitcursor.h"
#include "viewer/widgets/sview.h"

namespace lex {

namespace {

// The word steps report to the status bar, with the hourglass while they run.
class StatusBarProgress final : public SearchProgress {
 public:
  explicit StatusBarProgress(TfmMain& window) : window_(window) {}
  void Show(std::string_view text, int position) override {
    if (!waiting_) waiting_.emplace();
    window_.ShowProgress(text, position);
  }
  void Hide() override {
    waiting_.reset();
    window_.HideProgress();
  }

 private:
  TfmMain& window_;                      // the window whose status bar shows the gauge
  std::optional<ui::WaitCursor> waiting_;  // the hourglass, while shown
};

}  // namespace

int32_t TfmMain::ExecuteQuery(const QueryRecord& query, bool interactive) {
  SearchState state;
  state.ShowOldDocs = ShowOldDocs;
  ++searches_;
  StatusBarProgress progress(*this);
  int32_t found = 0;
  try {
    found = ExecuteSearch(viewer_->Db(), data_->SRT, query, state, progress);
  } catch (const SearchError& e) {
    // A value the user typed that the search cannot use: the box names the field, the query
    // finds nothing and the form can be corrected.
    showMessage(e.what(), MsgIcon::Error);
    return 0;
  }
  // SRT holds this search's finds now: the results page lists them, not the quick search's.
  resultSource_ = ResultSource::Search;
  QuickMarks.clear();
  HighlightWords = state.HighlightWords;
  if (!interactive) return found;

  if (found > 0) {
    ClearHistory();
    // The host program asks for the export command with its first command-line parameter.
    if (QCoreApplication::arguments().value(1) == QLatin1String("VLT")) SetExportVisible(true);
    ShowPage(kResultsPage);
  } else {
    ColourWarning w;
    w.caption = cp("Поиск документов");
    w.header = cp(
        "Поиск документов был выполнен, однако ни одного документа, удовлетворяющего указанным критериям, найдено "
        "в базе данных ИС \"[Вельт] Лексория\" не было.");
    w.boldLine = cp("Документы, удовлетворяющие запросу не найдены!");
    w.mainText = cp(
        "Будьте внимательны!\r\nВозможно, вы отметили или ввели лишние данные впоисковую форму, пожалуйста, "
        "проверьте правильность заполнения необходимых Вам критериев поиска (кнопки в поисковой форме отмечаются "
        "жирным шрифтом). Перед началом составления поискового запроса рекомендуется нажать кнопку 'Очистить все', "
        "чтобы сбросить все ненужные данные в поисковой форме.");
    showColourWarning(w);
    // Opened by a search request, the window reopens the search form instead of staying empty.
    if (Request().Kind == host::RequestKind::Search)
      if (auto* findDoc = findChild<QAction*>("FindDoc")) findDoc->trigger();
  }
  return found;
}

void TfmMain::ShowQuickResults(const QuickResult& result) {
  resultSource_ = ResultSource::Quick;
  quickFound_ = result.Found;
  QuickMarks = result.Terms.Stems;
  HighlightWords = QuickMarks.empty() ? std::string() : QuickMarks.front();
  // Typing on refreshes the list in front without switching pages again.
  if (TfrmSearchResults1* page = ResultsPage(); page && CurrentPageKind() == kResultsPage)
    fillResultsPage(*page);
  else
    ShowPage(kResultsPage);
}

}  // namespace lex
