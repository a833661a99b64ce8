/*
 * Folds document numbers through one 256-entry byte table so that normalising, comparing and
 * searching all agree byte for byte. It also turns list names from the loaded database into codes
 * and flags. The table is built on the first call to any number function. SearchNames copies the
 * theme table's names when it is built, and leaves kinds and INI-only themes to its IdFileNames.
 */
#include "search/core/criteria.h"

#include <array>

#include "database/documentdb.h"
#include "database/tablefields.h"
#include "platform/cp1251.h"

namespace lex {

namespace {

// Byte -> byte of NormalizeOrderNum: upper case, then the Latin look-alikes of Cyrillic
// capitals as those capitals (Windows-1251 codes of Р О Т Е К Н А М В С Х).
const std::array<unsigned char, 256>& numberFold() {
  // Built once, by the lambda, on first use; C++ makes this static initialisation thread-safe.
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    // Upper-casing comes first, so the Latin entries written below replace it for their letters.
    for (int c = 0; c < 256; ++c) t[size_t(c)] = upperByte(static_cast<unsigned char>(c));
    const std::string latin = "POTEKHAMBCX";
    const std::string cyrillic = cp("РОТЕКНАМВСХ");
    for (size_t k = 0; k < latin.size(); ++k) {
      const auto capital = static_cast<unsigned char>(cyrillic[k]);
      t[static_cast<unsigned char>(latin[k])] = capital;
      // Lower-case Latin maps to the same capital, e.g. 'p' ('P' - 'A' + 'a') folds like 'P'.
      t[static_cast<unsigned char>(latin[k] - 'A' + 'a')] = capital;
    }
    return t;
  }();
  return table;
}

std::optional<int32_t> codeByName(const MemTable& table, std::string_view codeIndex, int nameField, int codeField,
                                  std::string_view name) {
  if (name.empty() || !table.active() || !table.hasIndex(codeIndex)) return std::nullopt;
  // The first row in index order whose name matches wins. Rows whose name cell is not text, or
  // whose code cell is not an int32, are skipped.
  for (const uint32_t slot : table.lookupSlots(codeIndex, {})) {
    const std::vector<Value>& row = table.recordValues(slot);
    const auto* text = std::get_if<std::string>(&row[size_t(nameField)]);
    const auto* code = std::get_if<int32_t>(&row[size_t(codeField)]);
    if (text && code && equalsNoCase(*text, name)) return *code;
  }
  return std::nullopt;
}

}  // namespace

std::string NormalizeOrderNum(std::string_view text) {
  const auto& fold = numberFold();
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fold[static_cast<unsigned char>(c)]);
  return out;
}

bool SameOrderNum(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so numbers of different length never match.
  if (a.size() != b.size()) return false;
  const auto& fold = numberFold();
  for (size_t k = 0; k < a.size(); ++k)
    if (fold[static_cast<unsigned char>(a[k])] != fold[static_cast<unsigned char>(b[k])]) return false;
  return true;
}

bool OrderNumContains(std::string_view number, std::string_view part) {
  if (part.empty()) return true;
  if (part.size() > number.size()) return false;
  const auto& fold = numberFold();
  const auto first = static_cast<unsigned char>(part[0]);
  for (size_t at = 0; at + part.size() <= number.size(); ++at) {
    // Only `number` is folded; part[0] and the later bytes of part are compared as given, which is
    // why part must already be normalised. E.g. number "995-p" folds its last byte to Р, so the
    // part "Р" is found.
    if (fold[static_cast<unsigned char>(number[at])] != first) continue;
    size_t k = 1;
    while (k < part.size() && fold[static_cast<unsigned char>(number[at + k])] == static_cast<unsigned char>(part[k]))
      ++k;
    if (k == part.size()) return true;
  }
  return false;
}

void SetFlag(std::string& flags, int n) {
  // Only a shorter string is widened; a longer one keeps its extra characters. Flag n=1 is
  // flags[0].
  if (flags.size() < size_t(kIdFileFlags)) flags.resize(size_t(kIdFileFlags), ' ');
  flags[size_t(n - 1)] = '1';
}

SearchNames::SearchNames(const DocumentDatabase& db) : db_(db), files_(db) {
  if (db.FQTS.active())
    db.FQTS.forEachInView([&](const std::vector<Value>& row) {
      const auto* name = std::get_if<std::string>(&row[FQTSName]);
      // A name that is not text is kept as an empty entry, so Themes() still has one entry per
      // row, in table order.
      themes_.push_back(name ? *name : std::string());
    });
}

std::optional<int32_t> FindOwnerCode(const DocumentDatabase& db, std::string_view name) {
  return codeByName(db.OT, "IDX_OWNER_CODE", OTName, OTCode, name);
}

std::optional<int32_t> FindTypeCode(const DocumentDatabase& db, std::string_view name) {
  return codeByName(db.TT, "IDX_TYPE_CODE", TTName, TTCode, name);
}

bool SearchNames::KnowsKind(std::string_view name) const { return !name.empty() && files_.KnowsKind(name); }

bool SearchNames::KnowsTheme(std::string_view name) const {
  if (name.empty()) return false;
  for (const std::string& theme : themes_)
    if (equalsNoCase(theme, name)) return true;
  // A theme missing from the table can still be known through the INI files.
  return !files_.ThemeFile(name).empty();
}

std::optional<int> SearchNames::KindFlag(std::string_view name) const {
  if (!KnowsKind(name)) return std::nullopt;
  return IdFileNames::FlagOfKind(files_.KindFile(name));
}

std::optional<int> SearchNames::ThemeFlag(std::string_view name) const {
  // Unlike KindFlag, this does not go through KnowsTheme; only an empty name is refused here.
  if (name.empty()) return std::nullopt;
  return IdFileNames::FlagOfTheme(files_.ThemeFile(name));
}

}  // namespace lex
