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

// What the two steps could not install. Each problem has been told once on the surface's
// notice channel already; the outcome lets a caller without a person (lexdb check) say that the
// database is loaded but an update step failed.
struct UpdateOutcome {
  int scriptsSetAside = 0;      // script archives moved into kSetAsideFolder
  int scriptsWithFailures = 0;  // scripts that ran, some of whose commands could not be carried out
  int archivesRefused = 0;      // "*.cda" files left alone: their names are no plain file names
  bool clean() const { return scriptsSetAside == 0 && scriptsWithFailures == 0 && archivesRefused == 0; }
};

// The folder inside the database folder where script archives that cannot be run are set
// aside: a damaged or foreign archive, a "vltdlex.cms" that is no script, a file name that
// holds a path separator. A person can look at them there, or put a repaired copy back.
inline constexpr const char* kSetAsideFolder = "rejected";

// The two close-time steps of the start-up check, over the loaded database (its
// DocumentDatabase and that object's DataModule for the register DBFT), reporting through
// `progress` (NG1 "Модификация данных:", L1..L6; ProcessMessages after each command).
//
// ApplyUpdateScripts: deletes the ".cds" files the register lists as run (mode 1), then runs
// every other script archive's "vltdlex.cms" in listing order and registers it under its whole
// name; the register is saved after each script and once at the end (also when nothing was
// pending). A script archive that cannot be read - or whose name holds '/' or a backslash - changes
// nothing: it is moved into kSetAsideFolder, reported in one message naming the file, what is
// wrong with it and where it went, and the scripts after it still run. State commands that
// fail are reported in one message per script with their count; the script still counts as
// run. Errors of the folder itself (a header file or the register that cannot be written)
// propagate as exceptions derived from std::exception with a Windows-1251 message; the script
// then stays pending and runs again at the next check.
// MergeNewArchives: with DOC001.CDA and at least one more archive, saves the merged HT, FQT
// and FIT as DOC001's header files (at every check), registers each archive the register
// lacks (mode 0) and deletes that archive's own header files. An archive whose name holds a
// path separator is never loaded (ListArchives leaves it out); this step reports it. The file
// order that survives a death between two steps is written down at the top of updates.cpp.
UpdateOutcome ApplyUpdateScripts(DocumentDatabase& db, DbProgress& progress);
UpdateOutcome MergeNewArchives(DocumentDatabase& db, DbProgress& progress);

// Called after every file the two steps write or delete, with what was done ("saved
// DOC001.cdh", "saved vltdlex.dbr", "flushed link tables", "deleted DOC002.cdl"), so that a
// test can stop the process between any two steps. Returns the previous observer; none is
// set in the programs.
using UpdateStepObserver = std::function<void(std::string_view step)>;
UpdateStepObserver SetUpdateStepObserver(UpdateStepObserver observer);

}  // namespace lex
