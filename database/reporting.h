// The edge of the database core towards the person in front of it. The core throws (each
// module its own error, naming the file and the offset or value at fault); the functions
// here are the few places where such an error becomes a notice on the channel of the caller
// (platform/notices.h; a window shows it as its message box), after which the caller goes on
// as the user expects: the start-up load finishes its closing steps, a document opens without
// links.
#pragma once

#include <filesystem>
#include <string>

#include "database/progress.h"

namespace lex {

class DocumentDatabase;
class LinkIndex;
class Notices;

// The start-up check window's progress surface while the window is on screen, null
// otherwise. The window sets it; the core never reads it, it gets its surface passed.
extern DbProgress* CurrentDBProgress;

// Loads the database once (nothing when its header tables are loaded already): the header
// tables, then the closing steps. A failed header load asks the header-file error box on
// the surface's notice channel, whose OK deletes the header file that failed, before the
// closing steps run; a failed dictionary update tells the dictionary error box there.
// Returns the message of a failed header load (Windows-1251), empty when the header tables
// loaded.
std::string LoadDatabase(DocumentDatabase& db, DbProgress& progress);
// The same for a caller that shows no progress.
std::string LoadDatabase(DocumentDatabase& db);

// Opens the link index for a view that shows links: a file that cannot be read shows the
// link-index error box on `notices` and leaves the index closed, so that the next call tries
// again. Returns whether the index is open.
bool OpenLinkIndex(LinkIndex& index, const std::filesystem::path& databasePath, Notices& notices);

}  // namespace lex
