// Where the names of document kinds and themes lead: the id files "docs\N" and "themes\FILE"
// of a database folder.
//
// The load files every document under the id file of its kind and of each of its themes; the
// search selects documents by reading those files back. Both must read the names the same
// way, or a ticked theme looks in a file the load never wrote, so the rules live here:
//
//   kind  -> "docs\N":      N is the integer value of the kind's key in [docs] of data.ini
//                           (keys without regard to case; 0 when absent or not a number).
//   theme -> "themes\FILE": FILE is the value of the theme's line in themes\theme.ini (names
//                           without regard to case, the first line wins), else the value of its
//                           key in [Themes] of data.ini; none when both are silent. A value
//                           that is not a plain file name leads nowhere. Themes are filed only
//                           when themes\theme.ini exists.
//
// The search addresses id files by number (a flag per file, 1 ... 80): a kind or theme whose
// file is not a number in that range cannot be selected by flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/inifile.h"

namespace lex {

class DocumentDatabase;

class IdFileNames {
 public:
  // Reads data.ini and themes\theme.ini of the database's folder (missing files are empty).
  explicit IdFileNames(const DocumentDatabase& db);

  // True when themes\theme.ini exists: only then does the load file themes at all.
  bool FilesThemes() const { return haveThemeIni_; }
  // The number N of the kind's id file "docs\N"; 0 when data.ini does not number the kind.
  int32_t KindFile(std::string_view kind) const;
  // True when [docs] of data.ini names the kind (without regard to case).
  bool KnowsKind(std::string_view kind) const;
  // The name of the theme's id file in "themes"; empty when no file is named for it.
  std::string ThemeFile(std::string_view theme) const;

  // The flag position (1 ... 80) of an id file named by a kind's number or a theme's file;
  // nothing when the file cannot be addressed by a flag.
  static std::optional<int> FlagOfKind(int32_t kindFile);
  static std::optional<int> FlagOfTheme(std::string_view themeFile);

  // The kinds data.ini lists, in its order (the search form's check list).
  std::vector<std::string> Kinds() const;

 private:
  bool haveThemeIni_ = false;                                   // themes\theme.ini exists
  std::vector<std::pair<std::string, std::string>> themeIni_;  // theme.ini lines: name, file
  IniFile dataIni_;                                             // data.ini of the folder
};

// The number of flags of a kind or theme selection (the length of KindFlags and ThemeFlags).
inline constexpr int kIdFileFlags = 80;

}  // namespace lex
