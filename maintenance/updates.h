// Installation of what update packages leave in the database folder: update-script archives
// ("*.cds", each holding the script "vltdlex.cms") and new document archives ("*.cda").
// Both steps run at the end of the start-up check, over a database whose header tables are
// loaded; callers skip them when the load failed, so that a half-loaded HT never overwrites
// the base header files.
#pragma once

#include "database/documentdb.h"
#include "database/progress.h"

namespace lex {

// The two close-time steps of the start-up check, over the loaded database (its
// DocumentDatabase and that object's DataModule for the register DBFT), reporting through
// `progress` (NG1 "Модификация данных:", L1..L6; ProcessMessages after each command). Errors
// they do not handle themselves propagate as exceptions derived from std::exception with a
// Windows-1251 message.
void ApplyUpdateScripts(DocumentDatabase& db, DbProgress& progress);
void MergeNewArchives(DocumentDatabase& db, DbProgress& progress);

}  // namespace lex
