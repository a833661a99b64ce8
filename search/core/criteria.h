// What a person's criteria become in a QueryRecord: document numbers as the search compares
// them, and the names of the form's lists (kinds, themes, authorities, types) as the codes and
// flags the query holds.
//
// The search form, the host's requests, the query history and `lexdb search` all go through
// here, so that one typed number or one ticked name finds the same documents whichever way it
// arrives. Nothing here touches Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/idfiles.h"

namespace lex {

class DocumentDatabase;

// A document number as the search reads it: upper case, and every Latin letter that looks
// like a Cyrillic capital (P O T E K H A M B C X) replaced by that capital, so that "995-p"
// typed on a Latin keyboard reads "995-Р". One byte in, one byte out.
std::string NormalizeOrderNum(std::string_view text);
// True when the two numbers read the same after NormalizeOrderNum; copies nothing.
bool SameOrderNum(std::string_view a, std::string_view b);
// True when `number` holds `part` after both are normalised. REQUIRES: part is normalised.
bool OrderNumContains(std::string_view number, std::string_view normalisedPart);

// Sets flag n (1-based) of a kind or theme flag string, which is widened with blanks to
// kIdFileFlags characters first. REQUIRES: 1 <= n <= kIdFileFlags.
void SetFlag(std::string& flags, int n);

// The code of the authority (OT) or document type (TT) whose name equals `name` without
// regard to case; nothing for an empty name or a name the table does not hold. An empty name
// is no name: a header with an empty authority line adds a row with an empty name, and a
// request that gives no authority must not meet it. Reads only the loaded table.
std::optional<int32_t> FindOwnerCode(const DocumentDatabase& db, std::string_view name);
std::optional<int32_t> FindTypeCode(const DocumentDatabase& db, std::string_view name);

// Names of a loaded database's lists, looked up the way the load filed them. An empty name is
// no name: it never matches, also where the table holds a row with an empty name (a header
// with an empty authority line adds one).
class SearchNames {
 public:
  // REQUIRES: the database's header tables are loaded. Reads data.ini and themes\theme.ini.
  explicit SearchNames(const DocumentDatabase& db);

  std::optional<int32_t> OwnerCode(std::string_view name) const { return FindOwnerCode(db_, name); }
  std::optional<int32_t> TypeCode(std::string_view name) const { return FindTypeCode(db_, name); }

  // True when the name is one of the form's kinds (data.ini) or themes (the theme table, or a
  // theme one of the INI files names).
  bool KnowsKind(std::string_view name) const;
  bool KnowsTheme(std::string_view name) const;
  // The flag that selects the kind's or theme's id file; nothing when the name leads to no
  // file a flag can address: ticking it then selects no document.
  std::optional<int> KindFlag(std::string_view name) const;
  std::optional<int> ThemeFlag(std::string_view name) const;

  // The form's check lists: the kinds of data.ini in its order, the themes of the theme table
  // in its order.
  std::vector<std::string> Kinds() const { return files_.Kinds(); }
  const std::vector<std::string>& Themes() const { return themes_; }

  const IdFileNames& Files() const { return files_; }

 private:
  const DocumentDatabase& db_;        // the loaded database (not owned)
  IdFileNames files_;                 // data.ini and theme.ini as the load reads them
  std::vector<std::string> themes_;  // FQTSName of every theme row, in the table's order
};

}  // namespace lex
