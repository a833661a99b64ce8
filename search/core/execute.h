// Running a search query against the database: the header filter over HT, the counted criteria
// (document kinds, receipt dates, themes, dictionary words) added into a hit counter per
// document, and the merge walk that writes the found documents into the result table.
//
// The header filter is a predicate tree built straight from the query's fields: what the user
// typed (dates, order numbers, update numbers) only ever becomes a literal of a comparison, so
// no text typed into a field can change the shape of the condition. describe() writes the
// tree out in the table filter language, for messages and tests; the search never parses it.
//
// Costs: every counted criterion is one pass over its source (an id file, FIT, or the link
// ranges of the dictionary words that begin with a search word) into a counter array indexed
// by document id (one byte per document up to the highest id); the merge visits HT once in id
// order. Nothing here touches Qt: the window reports progress through SearchProgress.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/memtable.h"
#include "search/core/query.h"

namespace lex {

class DocumentDatabase;

// The error of the search: a value of the query that cannot be used. The message
// (Windows-1251) names the field of the search form and the value.
class SearchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the word steps report: the status bar gauge of the main window, or nothing.
class SearchProgress {
 public:
  virtual ~SearchProgress() = default;
  virtual void Show(std::string_view text, int position) = 0;  // text Windows-1251, 0-100
  virtual void Hide() = 0;
};

class NullSearchProgress final : public SearchProgress {
 public:
  void Show(std::string_view, int) override {}
  void Hide() override {}
};

// The typed condition over HT's rows that the filter criteria of a query make.
class HeaderFilter {
 public:
  struct Node;  // an AND, an OR or one comparison of a field with a literal

  HeaderFilter();
  ~HeaderFilter();
  HeaderFilter(HeaderFilter&&) noexcept;
  HeaderFilter& operator=(HeaderFilter&&) noexcept;

  // Builds the condition of the document-date, authority, update-date, update-number and
  // exact document-number groups; `today` dates the "within the last days" mode. Throws
  // SearchError naming the field when a date or an update number of an active group is
  // malformed.
  static HeaderFilter FromQuery(const QueryRecord& query, TDateTime today);

  bool empty() const { return root_ == nullptr; }
  // True when the HT record (values in HTFields order) passes; an empty filter passes all.
  bool matches(const std::vector<Value>& record) const;
  // The condition in the filter language, e.g. "(HTDocDate='01.02.2005') AND (HTOwner=3)";
  // empty when the filter is.
  std::string describe() const;

 private:
  std::unique_ptr<Node> root_;  // null: no condition
};

// What the search reads from and leaves in the main window.
struct SearchState {
  bool ShowOldDocs = false;    // old editions and deleted documents are found too
  std::string HighlightWords;  // set to the text group's first word (cleared otherwise)
};

// Runs the query. REQUIRES: the database's header tables are loaded and, when a word group is
// on, its dictionary is open; `results` has the fields SRDocId, SRDocDate and the index
// IDX_DATE. Empties `results`, appends the found documents and leaves it ordered by IDX_DATE
// (newest first, ties by id). HT ends ordered by IDX_DOC_CODE without a filter. Returns the
// number found. Throws SearchError on a malformed value (before anything is changed) and the
// table and dictionary errors of the sources.
int32_t ExecuteSearch(DocumentDatabase& db, MemTable& results, const QueryRecord& query, SearchState& state,
                      SearchProgress& progress, TDateTime today = lex::today());

// A result table shaped as the main window's SRT (SRDocId, SRDocDate; IDX_DATE newest first
// and current, IDX_DOC_CODE), for callers without the window: the command line, tests,
// benchmarks.
std::unique_ptr<MemTable> NewResultTable();

// The steps of ExecuteSearch on their own, for tests and benchmarks. Each adds 1 to
// hits[x] for every document x (1 <= x < hits.size()) that satisfies it.
// The kind files flagged in `flags` ("1" at position n selects "docs/n"): listed in any of
// them, or with include false in none of them.
void SelectByKindFiles(DocumentDatabase& db, std::string_view flags, bool include, std::vector<uint8_t>& hits);
// The theme files flagged in `flags` ("themes/n"): listed in every one (mode other than 2)
// or in any one (mode 2). No flag set: no document.
void SelectByThemeFiles(DocumentDatabase& db, std::string_view flags, int32_t mode, std::vector<uint8_t>& hits);
// Documents linked to any dictionary word beginning with `word` (upper case) in dictionary
// `stage` (1 titles, 2 texts). REQUIRES: word has at least three characters.
void SearchWord(DocumentDatabase& db, int stage, std::string_view word, std::vector<uint8_t>& hits);

}  // namespace lex
