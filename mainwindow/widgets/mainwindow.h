// TfmMain: the module's only top-level window. It owns the viewer, the data module TDM1, the
// request record and the pages (the found documents, the text of one document), carries the
// menu bar and tool bar built from item trees, and keeps the navigation history.
//
// The window is a dialog so that a request can show it modally and return to the host when
// it closes; lexview shows it as an ordinary window. Keys reach the window before the
// focused widget (the original form's key preview): Escape walks the history, Enter opens
// the selected result, Ctrl+F and Ctrl+G find in the document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>
#include <QString>

#include "host/mainform_link.h"
#include "mainwindow/core/history.h"
#include "mainwindow/core/tdm1.h"
#include "mainwindow/widgets/pages.h"
#include "mainwindow/widgets/resultsframe.h"
#include "search/core/query.h"
#include "ui/items/commanditems.h"

class QLabel;
class QMenuBar;
class QProgressBar;
class QStatusBar;
class QTimer;
class QToolBar;
class QFrame;

namespace lex {

class QuickSearchLine;
struct QuickResult;
class TSView;
class TfmFindDialog;
namespace ui {
class ItemActionBinder;
}

class TfmMain : public QDialog, public host::MainFormLink {
 public:
  // The advanced search, installed by the search subsystem: runs the search form modally and,
  // on OK, the query (which ends in ShowPage(0) when it finds something). False on cancel.
  using SearchRunner = std::function<bool(TfmMain&)>;
  static void SetSearchRunner(SearchRunner runner);

  // FormCreate.
  explicit TfmMain(QWidget* parent = nullptr);
  // FormDestroy.
  ~TfmMain() override;

  // ---- the module library's view of the window ----
  host::TDBCallObject& Request() override { return request_; }
  // Runs the request of the record (requests.cpp): kind 3 opens the search, kind
  // 4 shows, collects or identifies documents by their attributes. A request of a window
  // made by a request runs the start-up first; when the start-up stops, the window is closed
  // and the request ends having found nothing.
  void ExecuteRequest() override;
  // The start-up: the host's folder, DATABASE_PATH, the host folder's "DLEXDB", then the
  // database settings until a database loads or the user gives up. Each folder gets the
  // version check and the start-up check. A newer database, the update wizard taking over,
  // a failed update step or the user's cancel close the window.
  void OpenDatabase() override;
  const std::vector<std::string>& HostResults() const override { return hostResults_; }
  int32_t FoundCount() const override { return foundCount_; }

  // ---- the start-up ----
  // The start-up check of the viewer's DatabasePath: nothing (true) when the folder holds no
  // "*.cda"; otherwise the check window runs modally. False when the module must not open:
  // the check launched the update wizard, or an update step failed (after its error box).
  bool RunDatabaseCheck();
  // The viewer's HT is open and holds at least one row.
  bool DatabaseLoaded() const;

  // ---- pages ----
  // PageToShow := kind; starts ST when the window is visible, else shows it modally.
  void ShowPage(int kind);
  // Creates the page of kind PageToShow when none exists, then SelectPage(PageToShow).
  void ActivatePage();
  void SelectPage(int kind);
  // Closes the current page; the next one, if any, comes to the front.
  void ClosePage();
  void ReopenSearch(bool flag);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  // Kind of the current page, -1 when none is open.
  int CurrentPageKind() const { return pages_.empty() ? -1 : pages_.front().kind; }
  TfrmSearchResults1* ResultsPage() const;
  bool hasPage(int kind) const;

  // ---- status bar (texts Windows-1251) ----
  void ShowHint(std::string_view hint);
  void ShowStatusText(std::string_view text);
  void ShowProgress(std::string_view text, int position);
  void HideProgress();
  QString StatusText() const;

  // ---- documents ----
  // Opens a document chosen among the results: a new Escape group, the text view, the
  // document page, the words of the search marked. A document that has gone says so.
  void OpenFoundDocument(int32_t docId);
  void ClearHistory();
  // Sets the viewer's font size from the checked size item.
  void ApplyFontSize();

  // ---- commands ----
  void FindDocExecute();
  // Runs a search into SRT and returns the number found. Interactive: shows the results page,
  // or tells the user that nothing was found. A value of the query that cannot be used (a
  // malformed date) is an error box naming the field, and finds nothing.
  int32_t ExecuteQuery(const QueryRecord& query, bool interactive);
  // Searches run through the form or a host request so far: a quick search that started
  // before one ends unseen.
  int32_t SearchCount() const { return searches_; }
  // Lists a quick search's finds on the results page, in their order ("Ничего не найдено"
  // when there are none). The keyboard stays in the search line while the person types.
  void ShowQuickResults(const QuickResult& result);
  QuickSearchLine* QuickLine() const { return quick_; }
  void TBItem3Click() { SelectPage(kResultsPage); }
  void TBItem2Click() { SelectPage(kDocumentPage); }
  void TBItem6Click();
  void TBItem5Click();
  void TBItem4Click();
  void TBItem13Click();  // back
  void TBItem12Click();  // forward
  void DocListExecute();
  void DocListUpdate();
  void N31Click();
  void N30Click();
  void N1Click();
  void TBIAboutClick();
  void TBItem16Click();
  void TBISetFontClick(ui::CommandItem& item);
  void TBSSetFontSizeClick();
  void UpdateSearchButtonsVisibility();
  // Shows or hides the export command (after a search, when the host asks for it).
  void SetExportVisible(bool on);
  // Saving and printing the shown document (printcommands.cpp).
  void TBItem10Click();  // save the text as text, RTF or HTML
  void TBItem9Click();   // print through the print dialog
  void TBItem8Click();   // print preview
  void TBItem7Click();   // printer set-up
  // The report variable "TEXT": the shown document's lines, each ended by a line feed; other
  // names leave `value` as it is.
  void frReport1GetValue(const std::string& name, std::string& value);

  // ---- state ----
  TSView& Viewer() { return *viewer_; }
  TDM1& Data() { return *data_; }
  DocHistory& History() { return *history_; }
  bool ShowOldDocs = false;          // search results include old editions
  std::string HighlightWords;        // words of the last text search, marked in opened documents
  std::vector<std::string> QuickMarks;  // stems of the quick search shown, marked instead
  std::filesystem::path HostFolder;  // folder of the host program (trailing separator)
  int32_t DocStatus = 0;             // HTACtive of the shown document
  std::string CaptionSuffix;         // " - [description]" of the shown document
  int32_t MatchCount = 0;            // matches of the last find in the document
  int32_t MatchIndex = 0;            // the match shown (0-based)
  int32_t PageToShow = -1;           // page kind for the timer
  ui::CommandItem* Item(std::string_view name) const;  // a menu or tool-bar item by name

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct PageEntry {
    TfrmTemplate* frame;  // owned by the window (Qt parent), deleted by ClosePage
    int kind;
  };

  // ---- requests and the start-up (requests.cpp) ----
  // OpenDatabase; false when the start-up stopped (the window has been closed).
  bool startDatabase();
  // One candidate folder: DatabasePath := folder, the version check, the start-up check.
  // False when the start-up must stop. An empty folder is skipped (true).
  bool checkFolder(const std::filesystem::path& folder);
  // Request kind 4.
  void showByAttributes();

  // ---- phases of FormCreate ----
  void buildComponents();
  void buildMenuItems();
  void buildToolItems();
  void restorePlacement();
  // ---- handlers of the viewer ----
  void SV1DocLoad(int32_t prevDocId, int32_t prevLine, int32_t docId, const std::string& tabName,
                  const std::string& docName, const std::string& orderNum, TDateTime docDate);
  void SV1DocUpdate(int32_t docId);
  // The status warning for an HTACtive value.
  void showDocStatus(int32_t active);
  void FormShow();
  void FormClose();
  void STTimer();
  // Key preview: true when the key was consumed.
  bool FormKeyDown(QKeyEvent& key);
  bool FormKeyPress(QKeyEvent& key);
  void EscapeKey();
  // Back, forward and the journal: the entry at `pos` shown on its view at its line.
  void goToHistory(int32_t pos);
  void enable(std::initializer_list<const char*> names, bool on);
  // The results page's list and the status line of what it lists.
  void fillResultsPage(TfrmSearchResults1& results);
  void readViewSettings();
  void writePlacement();
  QString fitStatusText(const QString& text) const;

  std::unique_ptr<TDM1> data_;              // the data module (before the viewer that uses it)
  std::unique_ptr<DocHistory> history_;     // over DHS
  TSView* viewer_ = nullptr;                // the viewer (Qt child: the window or a page)
  host::TDBCallObject request_;             // the request record
  std::vector<std::string> hostResults_;    // texts of the last collect request
  int32_t foundCount_ = 0;                  // documents found by the last show request
  std::vector<PageEntry> pages_;            // open pages, the current one first
  // What the results page lists: the documents of SRT, or the quick search's finds.
  enum class ResultSource { Search, Quick };
  ResultSource resultSource_ = ResultSource::Search;
  std::vector<int32_t> quickFound_;         // the finds of the quick search shown, in order
  int32_t searches_ = 0;                    // see SearchCount
  QuickSearchLine* quick_ = nullptr;        // in TB2 (Qt child)
  ui::CommandItemTree menuItems_;           // TB1's items
  ui::CommandItemTree toolItems_;           // TB2's items
  ui::ItemImageList images_;                // IL1
  ui::ItemActionBinder* menuBinder_ = nullptr;  // TB1's actions (Qt child)
  ui::ItemActionBinder* toolBinder_ = nullptr;  // TB2's actions (Qt child)
  std::unique_ptr<TfmFindDialog> findDialog_;  // made on first use
  QStatusBar* SB = nullptr;
  QLabel* SBText = nullptr;  // panel 0 of SB
  QProgressBar* PB = nullptr;
  QFrame* P3 = nullptr;
  QWidget* TBDock1 = nullptr;
  QMenuBar* TB1 = nullptr;
  QToolBar* TB2 = nullptr;
  QFrame* P0 = nullptr;
  QFrame* P4 = nullptr;
  QLabel* TB6 = nullptr;
  QTimer* ST = nullptr;
  QAction* FindDoc = nullptr;
  QAction* DocList = nullptr;
};

}  // namespace lex
