// What the library functions need of the module's main window, and the single window itself.
//
// The library functions (host/library.h) create the main window on demand, fill its request
// record and run its request; they see the window only through MainFormLink. The main window
// implements it and installs a factory at library start-up (SetMainFormFactory); until one is
// installed, creating the window fails with an error that the calling function reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lex::host {

// What a request asks of the main window. The numbers are the record's own and stay so.
enum class RequestKind : int32_t {
  None = 0,              // no request running (the window was closed)
  Search = 3,            // open the search form
  ShowByAttributes = 4,  // find by number, date, authority and type, then show or answer
};

// What a request by attributes answers. The host passes the mode in the same integer that
// carries the outcome back (HT_SHOW_EX's `result`): 0 shows, 2 collects, anything else asks
// for the first identifier.
enum class ResultMode : int32_t {
  Show = 0,           // show the document found, or the list of results; outcome 0
  FirstDocument = 1,  // outcome: the first document found, 0 when none
  Collect = 2,        // outcome: how many texts were collected, -1 when documents were found but
                      // none was collected, 0 when none was found
};
// The mode a value of the host's `result` asks for.
ResultMode ResultModeOf(int32_t hostValue);

// The main window's request record, reused for every request (texts Windows-1251).
struct TDBCallObject {
  RequestKind Kind = RequestKind::None;
  bool CreatedByRequest = false;  // a request created the window: requests open the database first
  bool ShowToolbar = true;        // search mode (true) or show mode (false)
  std::string LabelName;          // label to jump to in the found document
  std::string OwnerName;          // issuing body
  std::string OrderNum;           // document number
  std::string TypeName;           // document type
  std::string DocDate;            // "dd.mm.yyyy"
  std::string NameWords;          // words of the document name
  std::string FindText;           // text to find in the found document
  ResultMode Mode = ResultMode::FirstDocument;  // what the request answers
  int32_t Outcome = 1;  // the answer (see ResultMode); a request that searched nothing keeps it

  // Takes the host's `result` on entry: its mode, and the value itself as the outcome until
  // the request answers.
  void SetHostResult(int32_t hostValue) {
    Mode = ResultModeOf(hostValue);
    Outcome = hostValue;
  }
};

class MainFormLink {
 public:
  virtual ~MainFormLink() = default;
  // The request record, created with the window.
  virtual TDBCallObject& Request() = 0;
  // Runs the request of the record; returns when the window has been closed (or at once in
  // the collect and first-identifier modes).
  virtual void ExecuteRequest() = 0;
  // The start-up sequence: finds, checks and loads the database.
  virtual void OpenDatabase() = 0;
  // Texts collected by the last collect request, owned by the window.
  virtual const std::vector<std::string>& HostResults() const = 0;
  // Number of documents found by the last request of kind 4.
  virtual int32_t FoundCount() const = 0;
};

using MainFormFactory = std::function<std::unique_ptr<MainFormLink>()>;
// Installs the factory of the main window (empty: none).
void SetMainFormFactory(MainFormFactory factory);
// A new main window; std::runtime_error when no factory is installed.
std::unique_ptr<MainFormLink> CreateMainForm();

// The single main window, or null. Owned by the library: FreeMainForm destroys it.
extern MainFormLink* MainForm;
void SetMainForm(std::unique_ptr<MainFormLink> form);
void FreeMainForm();

// The database folder last given by the host (Windows-1251); empty by default.
extern std::string HostDatabasePath;

}  // namespace lex::host
