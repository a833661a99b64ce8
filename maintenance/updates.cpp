/*
 * Defines the two update steps; both leave the database and progress untouched.
 */
#include "maintenance/updates.h"

namespace lex {

void ApplyUpdateScripts(DocumentDatabase& db, DbProgress& progress) {
  (void)db;
  (void)progress;
}

void MergeNewArchives(DocumentDatabase& db, DbProgress& progress) {
  (void)db;
  (void)progress;
}

}  // namespace lex
