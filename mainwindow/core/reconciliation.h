// The export for reconciliation: the found documents as a dBASE IV table "expf.dbf" in the
// host program's folder, Russian DOS code page, for the host's own checks.
//
// Fields: NOMER C(20) number, DATA_DOC D date, ORGAN C(120) issuing body, TITLE C(255) name,
// SYMBOLS N(8) characters of the text (lines joined with CR LF), ID N(10) document id.
#pragma once

#include <filesystem>

namespace lex {

class DocumentDatabase;
class TDM1;

// Writes one record per row of SRT in its current order into `file`. The table is built
// under a temporary name in the same folder and renamed over `file` at the end, so a
// failure never leaves a half-written table under the final name (an older export stays).
// False when the table cannot be created (nothing is written then); errors while filling it
// throw (DbfError, ZipError, ...) after the temporary file has been removed.
bool ExportForReconciliation(TDM1& data, DocumentDatabase& db, const std::filesystem::path& file);

}  // namespace lex
