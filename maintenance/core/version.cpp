#include "maintenance/core/version.h"

#include <cstdio>
#include <vector>

#include "database/documentdb.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/notices.h"
#include "platform/regularfile.h"
#include "platform/tablefile.h"
#include "platform/versioninfo.h"
#include "settings/core/registrylayout.h"

namespace lex {

namespace {

const char* const kVersionFileName = "vltdlex.ver";

std::string badFormat() { return cp("Неверный формат номера версии."); }

// An integer as the platform's StrToInt reads it: leading blanks, an optional sign, decimal
// digits or "$"/"0x" hexadecimal, nothing after; it must fit in 32 bits.
int32_t strToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  int64_t value = 0;
  bool any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = value * base + digit;
    any = true;
    if (value > 0x80000000LL) break;
  }
  const int64_t signedValue = negative ? -value : value;
  if (!any || i != text.size() || signedValue > INT32_MAX || signedValue < INT32_MIN)
    throw VersionError("'" + std::string(text) + cp("' не является целым числом"));
  return static_cast<int32_t>(signedValue);
}

std::string format3(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3.3d", v);
  return buf;
}
std::string format6(int64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%6.6lld", static_cast<long long>(v));
  return buf;
}

// A real version file holds two short lines; anything near this size is something else.
constexpr size_t kVersionFileLimit = 64u << 10;

std::filesystem::path versionFile(const std::filesystem::path& folder) {
  return resolvePath(folder, kVersionFileName);
}

// A folder name with a NUL would be cut there by every system call: the file would be read
// from, or created in, another folder than the one named.
bool holdsNul(const std::filesystem::path& folder) { return folder.native().find('\0') != std::string::npos; }

// The version file belongs to a database; a folder without document archives is none (a
// registry value may name any folder, the root of the file system included).
bool holdsArchives(const std::filesystem::path& folder) {
  return !holdsNul(folder) && !listFiles(folder, "*.cda").empty();
}

void writeLines(const std::filesystem::path& file, const std::string& line1, const std::string& line2) {
  writeFileAtomic(file, line1 + "\r\n" + line2 + "\r\n");
}

}  // namespace

std::vector<std::string> SplitAtEveryDot(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    pieces.emplace_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return pieces;
    start = dot + 1;
  }
}

std::array<int32_t, 4> SplitVersion(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == '.') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != '.') ++i;
    if (i > start) pieces.push_back(text.substr(start, i - start));
  }
  if (pieces.size() != 4) throw VersionError(badFormat());
  std::array<int32_t, 4> numbers{};
  for (size_t k = 0; k < 4; ++k) numbers[k] = strToInt(pieces[k]);
  return numbers;
}

std::string VersionToDigits(std::string_view text) {
  const std::array<int32_t, 4> n = SplitVersion(text);
  return format3(n[0]) + format3(n[1]) + format3(n[2]) + format3(n[3]);
}

std::string DigitsToVersion(std::string_view digits) {
  std::string out;
  for (size_t k = 0; k < 4; ++k) {
    const size_t start = 3 * k;
    const std::string_view group = start < digits.size() ? digits.substr(start, 3) : std::string_view();
    int32_t value;
    try {
      value = strToInt(group);
    } catch (const VersionError&) {
      throw VersionError(badFormat());
    }
    if (k) out += '.';
    out += std::to_string(value);
  }
  return out;
}

std::string GetModuleFileVersion() {
  try {
    TFileVersionInfo info;
    info.SetFileName(ModuleFileName(reinterpret_cast<const void*>(&GetModuleFileVersion)));
    return info.FileVersion();
  } catch (const std::exception&) {
    return {};
  }
}

std::string GetModuleCopyright() {
  try {
    TFileVersionInfo info;
    info.SetFileName(ModuleFileName(reinterpret_cast<const void*>(&GetModuleCopyright)));
    return info.LegalCopyright();
  } catch (const std::exception&) {
    return {};
  }
}

// The header table's layout; fields are found by name without regard to case, so HTActive
// and the header table's own spelling HTACtive name the same field.
TToolsDM::TToolsDM() : HT("HT", HeaderTableFields()) {}

void LoadAllHeaders(TToolsDM& toolsDM, const std::filesystem::path& folder) {
  MemTable& ht = toolsDM.HT;
  if (!ht.active()) ht.open();
  ht.emptyTable();
  for (const std::string& name : listFiles(folder, "*.CDH")) LoadTableFile(ht, folder / name);
}

int32_t GetUpdateNumber(const std::filesystem::path& folder) {
  try {
    TToolsDM dm;
    LoadAllHeaders(dm, folder);
    MemTable& ht = dm.HT;
    if (ht.isEmpty()) return 0;
    IndexOptions descending;
    descending.descending = true;
    ht.addIndex("IDX_DES_UPNUM", "HTUpNum", descending);
    ht.setIndex("IDX_DES_UPNUM");
    ht.first();
    const int64_t high = strToInt(ht.asString("HTUpNum"));
    ht.last();
    const int64_t low = strToInt(ht.asString("HTUpNum"));
    for (int64_t n = low; n <= high; ++n) {
      if (!ht.findKey({Value(format6(n))})) return 0;
      if (n == high) return static_cast<int32_t>(high < 1000 ? high + 1000 : high);
    }
    return 0;
  } catch (const std::exception&) {
    return 0;
  }
}

std::string MakeInstalledVersion(const std::filesystem::path& databaseFolder, std::string_view versionDigits) {
  return std::string(versionDigits.substr(0, 6)) + format6(GetUpdateNumber(databaseFolder));
}

std::string MakeInstalledVersion(const std::filesystem::path& databaseFolder, const ModuleFolder& moduleFolder) {
  std::string fileVersion;
  try {
    TFileVersionInfo info;
    info.SetFileName(resolvePath(moduleFolder.path, kModuleLibraryName));
    fileVersion = info.FileVersion();
  } catch (const std::exception&) {
    fileVersion.clear();
  }
  std::string digits;
  try {
    digits = VersionToDigits(fileVersion);
  } catch (const std::exception&) {
    return "000000";
  }
  return MakeInstalledVersion(databaseFolder, digits);
}

std::string GetDatabaseVersionText(const std::filesystem::path& folder) {
  std::string result;
  std::filesystem::path dir = folder;
  if (dir.empty()) {
    dir = pathFromCp1251(settings::ReadModuleString(settings::kDatabasePathValue));
    if (dir.empty()) return result;
  }
  if (holdsNul(dir)) return result;
  try {
    const std::optional<std::string> text = ReadVersionFile(dir);
    if (!text) return result;
    const std::vector<std::string> lines = SplitLines(*text);
    if (lines.size() < 2) return result;  // a missing line is a read error: nothing built yet
    const std::string& line1 = lines[0];
    const std::string& line2 = lines[1];
    const std::vector<std::string> module = SplitAtEveryDot(line2);
    result = module.size() == 4 ? module[0] + "." + module[1] : line2;
    const std::vector<std::string> database = SplitAtEveryDot(line1);
    result += database.size() == 4 ? "." + database[2] + "." + database[3] : " " + line1;
  } catch (const std::exception&) {
    // The text is only shown (the check window's version line); a file that cannot be read
    // gives what was built so far, and the window says the database was not found when that
    // is no version at all.
  }
  return result;
}

std::optional<std::string> ReadVersionFile(const std::filesystem::path& folder) {
  if (holdsNul(folder))
    throw FileError("cannot read the version file of '" + folder.string() + "': the name holds a NUL character");
  return readRegularFileIfExists(versionFile(folder), kVersionFileLimit);
}

void WriteVersionFile(const std::filesystem::path& databaseFolder, std::string_view moduleVersion) {
  if (!holdsArchives(databaseFolder))
    throw VersionError("no version file is written into '" + databaseFolder.string() +
                       "': it holds no document archives (*.cda)");
  const std::string digits = VersionToDigits(moduleVersion);
  const std::string line1 = DigitsToVersion(MakeInstalledVersion(databaseFolder, digits));
  writeLines(versionFile(databaseFolder), line1, std::string(moduleVersion));
}

void WriteVersionFile(DocumentDatabase& database) {
  WriteVersionFile(database.DatabasePath, GetModuleFileVersion());
}

bool CheckDatabaseVersion(const std::filesystem::path& databaseFolder, std::string_view moduleVersion,
                          Notices& notices) {
  if (holdsNul(databaseFolder)) return false;
  const std::filesystem::path file = versionFile(databaseFolder);
  std::string line1;
  try {
    std::optional<std::string> text;
    try {
      text = ReadVersionFile(databaseFolder);
    } catch (const FileError&) {
      // Something stands there that is no version file (a FIFO, a device, a huge file, an
      // unreadable one): it is not ours to replace.
      return false;
    }
    if (!text) throw VersionError("no version file");
    const std::vector<std::string> lines = SplitLines(*text);
    if (!lines.empty()) line1 = lines[0];
    if (lines.size() < 2) throw VersionError("the version file has no second line");
    const std::string& line2 = lines[1];
    if (!line2.empty() && VersionToDigits(line2) > VersionToDigits(moduleVersion)) {
      notices.Tell(cp("База данных была создана/модифицирована более новой версией модуля ИС "
                      "\"[Вельт] Лексория\" и имеет более новый формат.\r\n\r\n"
                      "Для корректной работы системы необходимо установить более новую версию "
                      "программного модуля ИС \"[Вельт] Лексория\"."),
                   MsgIcon::Warning);
      return true;
    }
  } catch (const std::exception&) {
    // A missing or malformed file is stamped below like a readable one.
  }
  try {
    if (holdsArchives(databaseFolder)) writeLines(file, line1, std::string(moduleVersion));
  } catch (const std::exception&) {
    // The stamp only records which module opened the folder last: a folder this user cannot
    // write (a CD-ROM, a read-only share) must still open, and the next writable start stamps it.
  }
  return false;
}

bool CheckDatabaseVersion(const std::filesystem::path& databaseFolder, Notices& notices) {
  return CheckDatabaseVersion(databaseFolder, GetModuleFileVersion(), notices);
}

std::string PackageNumber(std::string_view name) {
  const size_t dot = name.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  return base.size() > 4 ? std::string(base.substr(4)) : std::string();
}

bool PackageInstalled(std::string_view number, std::string_view installedCode) {
  const std::string_view tail =
      installedCode.size() > number.size() ? installedCode.substr(installedCode.size() - number.size()) : installedCode;
  return !(number > tail);
}

}  // namespace lex
