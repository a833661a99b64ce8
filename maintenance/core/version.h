// Version numbers of the module, its database and the update packages, and the database's
// version file. Shared by the module library and the update wizard.
//
// Version text: four decimal numbers separated by dots ("2.5.0.123").
// Version digits: the four numbers as "%3.3d" each, written together ("002005000123"); two
//   digit strings compare as the versions do (numbers above 999 widen their group).
// Update number: the database's highest header update number (HTUpNum, "%6.6d"), accepted
//   only when no number between the lowest and the highest is missing; below 1000 it is
//   reported 1000 higher; 0 when none can be established.
// Installed-version code: the first six version digits of the module followed by "%6.6d" of
//   the update number (12 characters); update packages leave it in INSTALLED_UPDATE.
//
// The version file "vltdlex.ver" of a database folder (this file owns it): Windows-1251 text,
// lines ended by CR LF:
//   line 1  the database version: the installed-version code of the module that last rebuilt
//           the header files, turned back into a version text ("2.5.1.234": major.minor, then
//           the update number divided by 1000 and its remainder); empty until a rebuild
//   line 2  the file version of the module that last opened the database, as its version
//           block gives it ("2.5.0.123")
// It is rewritten whole (temporary file and rename), and only in a folder that holds document
// archives ("*.cda"): a registry value or a host may name any folder at all. It is read only
// when it is a regular file of at most 64 KiB.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memtable.h"

namespace lex {

class DocumentDatabase;
class Notices;

// A malformed version text or digit string, or a piece of one that is not a number.
class VersionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The four numbers of a version text. Runs of dots count as one separator and leading or
// trailing dots are ignored; not exactly four pieces throws VersionError "Неверный формат
// номера версии.", a piece that is not an integer the conversion error.
std::array<int32_t, 4> SplitVersion(std::string_view text);
// The pieces between dots, every dot a separator: "1..2" gives "1", "", "2".
std::vector<std::string> SplitAtEveryDot(std::string_view text);
// "%3.3d%3.3d%3.3d%3.3d" of SplitVersion(text).
std::string VersionToDigits(std::string_view text);
// Characters 1-3, 4-6, 7-9 and 10-12 as four numbers, "%d.%d.%d.%d"; VersionError
// "Неверный формат номера версии." when any group is missing or not a number.
std::string DigitsToVersion(std::string_view digits);

// FileVersion and LegalCopyright of the file of this module (the library when linked into
// it, else the program); empty when its version block cannot be read.
std::string GetModuleFileVersion();
std::string GetModuleCopyright();

// The tools data module: one header table HT for counting, created per computation.
class TToolsDM {
 public:
  TToolsDM();
  MemTable HT;  // the header-table layout of the database
};

// Empties HT and loads every "*.CDH" file of the folder into it (listing order). A damaged
// file throws TableFileError.
void LoadAllHeaders(TToolsDM& toolsDM, const std::filesystem::path& folder);
// The database's update number (above); never throws, every failure gives 0.
int32_t GetUpdateNumber(const std::filesystem::path& folder);

// Module form: the first six characters of `versionDigits` + "%6.6d" of the update number.
std::string MakeInstalledVersion(const std::filesystem::path& databaseFolder, std::string_view versionDigits);
// The folder holding the module library, for the wizard form below.
struct ModuleFolder {
  std::filesystem::path path;
};
// The module library's file name in its folder.
inline constexpr const char* kModuleLibraryName = "libvltdlex.so";
// Wizard form: the version digits of the library's FileVersion in `moduleFolder`, then as the
// module form; "000000" alone when the library's version cannot be read or converted.
std::string MakeInstalledVersion(const std::filesystem::path& databaseFolder, const ModuleFolder& moduleFolder);

// "major.minor" of the module that last opened the database (line 2) + "." + the update
// number's two parts (line 1), e.g. "2.5.1.234". An empty folder means the registry's
// DATABASE_PATH. Empty when there is no folder or no version file; reading errors are
// swallowed and leave what was built so far.
std::string GetDatabaseVersionText(const std::filesystem::path& folder);

// The text of the folder's "vltdlex.ver"; nullopt when there is none. Throws FileError naming
// the file when something stands there that cannot be read as a version file (not a regular
// file, larger than 64 KiB, unreadable) or the folder's name holds a NUL.
std::optional<std::string> ReadVersionFile(const std::filesystem::path& folder);

// Rewrites "vltdlex.ver" of the folder: line 1 from the installed-version code of the module
// version and the folder's update number, line 2 the module version. Errors propagate; a
// folder without document archives (or whose name holds a NUL) is a VersionError.
void WriteVersionFile(const std::filesystem::path& databaseFolder, std::string_view moduleVersion);
// As above for the module's own version, on the database's folder (LoadDatabase's call point).
void WriteVersionFile(DocumentDatabase& database);

// True (after the warning told on `notices`) when the folder's version file names a newer
// module than `moduleVersion`; the file is then left alone. Otherwise the file is rewritten with its line
// 1 as read (empty when there is no file) and `moduleVersion` as line 2 (write errors ignored);
// false. Nothing is written into a folder without document archives, nor over something that
// is no readable version file (ReadVersionFile throws), nor for a name holding a NUL.
bool CheckDatabaseVersion(const std::filesystem::path& databaseFolder, std::string_view moduleVersion,
                          Notices& notices);
// As above with the module's own version.
bool CheckDatabaseVersion(const std::filesystem::path& databaseFolder, Notices& notices);

// The number of an update package: the characters of its file name from the fifth to the end
// of its base name ("dlup0123.exe" gives "0123").
std::string PackageNumber(std::string_view name);
// Whether the installed-version code covers the package numbered `number`: the number is not
// greater, as text, than as many trailing characters of the code (the whole code when it is
// shorter). The wizard runs only packages that are not covered; the start-up check hands over
// to it only for such a package.
bool PackageInstalled(std::string_view number, std::string_view installedCode);

}  // namespace lex
