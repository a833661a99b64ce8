#include "database/idfiles.h"

#include <filesystem>

#include "database/documentdb.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"

namespace lex {

namespace {
// The sections of data.ini that name the kinds and the themes. INI look-ups ignore the case of
// a section; one spelling each keeps every reader on the same section.
constexpr std::string_view kKindSection = "docs";
constexpr std::string_view kThemeSection = "Themes";
}  // namespace

IdFileNames::IdFileNames(const DocumentDatabase& db) : dataIni_(db.OpenDataIni()) {
  const std::filesystem::path themeIni = db.DatabaseFile("themes\\theme.ini");
  std::error_code ec;
  haveThemeIni_ = std::filesystem::exists(themeIni, ec);
  if (!haveThemeIni_) return;
  for (const std::string& line : SplitLines(readFile(themeIni))) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) themeIni_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
}

int32_t IdFileNames::KindFile(std::string_view kind) const { return dataIni_.readInteger(kKindSection, kind, 0); }

bool IdFileNames::KnowsKind(std::string_view kind) const { return dataIni_.valueExists(kKindSection, kind); }

std::string IdFileNames::ThemeFile(std::string_view theme) const {
  std::string file;
  for (const auto& [name, value] : themeIni_)
    if (equalsNoCase(name, theme)) {
      file = value;
      break;
    }
  // A theme.ini line with an empty file name gives way to data.ini, as a missing line does.
  if (file.empty()) file = dataIni_.readString(kThemeSection, theme);
  // A file name from the folder's own INI files must not lead outside "themes".
  return isPlainFileName(file) ? file : std::string();
}

std::optional<int> IdFileNames::FlagOfKind(int32_t kindFile) {
  if (kindFile < 1 || kindFile > kIdFileFlags) return std::nullopt;
  return kindFile;
}

std::optional<int> IdFileNames::FlagOfTheme(std::string_view themeFile) {
  // The search reads "themes\N" with N written plainly: "07" or "+7" is another file.
  if (themeFile.empty() || themeFile.size() > 2 || themeFile[0] == '0') return std::nullopt;
  int n = 0;
  for (const char c : themeFile) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kIdFileFlags) return std::nullopt;
  return n;
}

std::vector<std::string> IdFileNames::Kinds() const { return dataIni_.keys(kKindSection); }

}  // namespace lex
