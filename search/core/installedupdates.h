// The installed updates the search form lists under its update-number group: every update
// number that a document of the database carries, with the update's date and the date its
// first document arrived. Nothing here touches Qt.
//
// Cost: one walk over HT and one over FIT, then one map look-up per number between the lowest
// and the highest. The list is built once while the module runs: the data module's update
// table UPL keeps it between forms.
#pragma once

#include <string>
#include <vector>

#include "platform/datetime.h"

namespace lex {

class DocumentDatabase;
class MemTable;

struct InstalledUpdate {
  std::string number;                   // six digits
  TDateTime updated = 0, received = 0;  // 0: unknown
};

// Every update number from the lowest to the highest that a row of HT carries, with the update
// date of its first row (in HT's order) and the FIT entry date of that row's document. Rows
// without a number, or with one that is not a number, name no update. Appends to `out`, so
// that what was found before a failure stays there.
void ListInstalledUpdates(const DocumentDatabase& db, std::vector<InstalledUpdate>& out);

// The update table UPL (fields UpNum, UpDate, RecDate) keeps the list while it stays open.
// KeepInstalledUpdates opens it, empties it and appends `updates`; KeptInstalledUpdates reads
// them back in the table's order. REQUIRES (Kept): upl.active().
void KeepInstalledUpdates(MemTable& upl, const std::vector<InstalledUpdate>& updates);
std::vector<InstalledUpdate> KeptInstalledUpdates(const MemTable& upl);

}  // namespace lex
