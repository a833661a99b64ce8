// The query history: "vltdlex.scf" in the module's temporary folder, a dBASE IV table with the
// Russian DOS language driver. Each search started from the search form appends one record
// holding the state of the form's controls (not the query), so that the next form opens with
// exactly what the user saw. Records are only appended.
//
// The form reads and writes the records itself (it knows its controls); this file owns where
// the table lives and what its fields are.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lex {

// The module's temporary folder ($TMPDIR, else /tmp) + "vltdlex.scf".
std::filesystem::path HistoryPath();

// The field list the table is created with, "NAME;T;W;D" in record order, names as written
// (the table builder upper-cases them and makes date fields 8 bytes wide).
const std::vector<std::string>& HistoryFieldSpecs();

// Creates an empty history table at `path`, replacing any file there. Throws DbfError.
void CreateHistoryTable(const std::filesystem::path& path);

}  // namespace lex
