// The query history: "vltdlex.scf" in the module's temporary folder, a dBASE IV table with the
// Russian DOS language driver. Each search started from the search form appends one record
// holding the state of the form's controls (not the query), so that the next form opens with
// exactly what the user saw. Records are only appended.
//
// This file owns where the table lives, what its fields are and how a record maps onto them;
// the form only fills and reads a HistoryRecord. Nothing here touches Qt.
//
// Cost: opening reads the header and the last record; an append writes one record at once
// (the table is shared with other module instances of the same user, so nothing is buffered).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/dbf.h"

namespace lex {

// The module's temporary folder ($TMPDIR, else /tmp) + "vltdlex.scf".
std::filesystem::path HistoryPath();

// The field list the table is created with, "NAME;T;W;D" in record order, names as written
// (the table builder upper-cases them and makes date fields 8 bytes wide).
const std::vector<std::string>& HistoryFieldSpecs();

// Creates an empty history table at `path`, replacing any file there. Throws DbfError.
void CreateHistoryTable(const std::filesystem::path& path);

// The form's controls as one record keeps them. Radio codes count the group's buttons from 1
// in the order the form lists them; 0 (an empty field) selects none.
struct HistoryRecord {
  struct Fields {                        // five text fields and the radio group under them
    std::array<std::string, 5> text;     // E?00..E?04 (E110..E114 for numbers)
    int64_t radio = 0;
  };
  struct Dates {                         // a date group n = 3, 7 or 9
    std::array<std::optional<TDateTime>, 5> date;  // DPn00, DPn01, DPn02, DPn03, DPn11; none: blank
    int64_t period = 0;                  // CBn00: item index of the period list
    int64_t radio = 0;                   // RBn00: 1..6, "Любая" is 6
  };
  struct Checks {                        // a check list as its flag string
    std::string flags;                   // CB400 / E800
    int64_t radio = 0;                   // RB800 (kinds have none: RB400 is always written 1)
  };

  int64_t page = 0;                      // PINDEX: 0 for TS1 .. 10 for TS11
  Fields title, text;                    // E100.., RB100; E200.., RB200
  Dates docDate, updDate, recvDate;      // DP300..; DP700..; DP900..
  Checks kinds, themes;                  // CB400; E800, RB800
  std::array<std::string, 5> owners;     // CB500..CB504: the texts the authority lists showed
  int64_t ownerRadio = 0;                // RB500
  int64_t attachment = 0;                // RB600
  std::string upNumExact, upNumFrom, upNumTo;  // E1100, E1101, E1111
  int64_t upNumRadio = 0;                // RB1100
  Fields numbers;                        // E110..E114 as typed, RB110
  bool numberExact = false;              // CB110: 1 when ticked, left blank otherwise
  size_t ownerWidth = 80;                // read only: the width of the authority fields in the file
};

// The item a stored list text was written from: stored texts are cut to the field's width
// and lose their trailing blanks, so items are compared the same way. Nothing when none is.
std::optional<size_t> FindStoredItem(const std::vector<std::string>& items, std::string_view stored, size_t width);

// The history table of one search form. Failures are told to the user through the message
// function (the form is the edge that owns a person) and never thrown.
class QueryHistory {
 public:
  QueryHistory() = default;
  QueryHistory(const QueryHistory&) = delete;
  QueryHistory& operator=(const QueryHistory&) = delete;
  ~QueryHistory();

  // Opens the history at `path` and reads its last record. A file that cannot be read is
  // reported as damaged and replaced by an empty one; a file that cannot be created either
  // is reported and leaves the history closed. Returns the last record; nothing for an
  // empty, new or replaced history (IsOpen() true) or for none at all (IsOpen() false).
  std::optional<HistoryRecord> Open(const std::filesystem::path& path);
  bool IsOpen() const { return table_.isOpen(); }

  // Appends `record` with the next record code, opening the table first if needed (at the
  // path of Open, else HistoryPath()). On failure reports it, writes nothing and returns false.
  bool Append(const HistoryRecord& record);

  const DbfTable& Table() const { return table_; }

 private:
  std::optional<HistoryRecord> ReadLast();  // throws DbfError

  DbfTable table_;              // FT: open from Open on while it could be opened
  std::filesystem::path path_;  // where Open found or made the table; empty before Open
};

}  // namespace lex
