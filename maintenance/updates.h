// Installation of what update packages leave in the database folder: update-script archives
// ("*.cds", each holding the script "vltdlex.cms") and new document archives ("*.cda").
// Both steps run at the end of the start-up check, over a database whose header tables are
// loaded; callers skip them when the load failed, so that a half-loaded HT never overwrites
// the base header files.
#pragma once

#include <functional>
#include <stdexcept>
#include <string_view>

#include "database/documentdb.h"
#include "database/progress.h"

namespace lex {

// The error of update installation: a script command naming a document that the header table
// does not hold ("Документ (id=N) не найден в таблице заголовка!", Windows-1251). A state
// command shows it in the script error box and the script goes on; a delete command for such
// a document is skipped without a message, the document being gone already.
class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The two close-time steps of the start-up check, over the loaded database (its
// DocumentDatabase and that object's DataModule for the register DBFT), reporting through
// `progress` (NG1 "Модификация данных:", L1..L6; ProcessMessages after each command). Errors
// they do not handle themselves propagate as exceptions derived from std::exception with a
// Windows-1251 message.
//
// ApplyUpdateScripts: deletes the ".cds" files the register lists as run (mode 1), then runs
// every other script archive's "vltdlex.cms" in listing order and registers it; the register
// is saved after each script and once at the end (also when nothing was pending). A script
// archive that cannot be read stops the step with its error; the scripts before it stay run.
// MergeNewArchives: with DOC001.CDA and at least one more archive, saves the merged HT, FQT
// and FIT as DOC001's header files (at every check), registers each archive the register
// lacks (mode 0) and deletes that archive's own header files. The file order that survives a
// death between two steps is written down at the top of updates.cpp.
void ApplyUpdateScripts(DocumentDatabase& db, DbProgress& progress);
void MergeNewArchives(DocumentDatabase& db, DbProgress& progress);

// Called after every file the two steps write or delete, with what was done ("saved
// DOC001.cdh", "saved vltdlex.dbr", "flushed link tables", "deleted DOC002.cdl"), so that a
// test can stop the process between any two steps. Returns the previous observer; none is
// set in the programs.
using UpdateStepObserver = std::function<void(std::string_view step)>;
UpdateStepObserver SetUpdateStepObserver(UpdateStepObserver observer);

}  // namespace lex
