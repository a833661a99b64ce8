// Where the module keeps its settings in the per-user registry, and the reads and writes of
// them that the windows, the start-up check, the version routines and the update wizard share.
// No Qt here: the wizard and the command line read the same layout.
//
//   module key "Software\Veltsoft\Лексория Вельт\1.0" (current user)
//     DATABASE_PATH      string   the database folder
//     SHOW_OLDDOCS       string   "True" / "False": old editions in search results
//     INSTALLED_UPDATE   string   written by the update packages, read by the wizard
//   module key + "\USER_SETTINGS"
//     MAIN_SPLITTER_POS  string   width of the viewer's tab strip (the viewer owns it)
//   module key + "\USER_SETTINGS\" + form class name
//     Top, Left, Height, Width   integers: the window's placement
//   local machine "SOFTWARE\Microsoft\Shared Tools\MSInfo"
//     Path               string   the system information program
//
// Keys that are only read are opened without creating them. Texts are Windows-1251.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lex::settings {

// The value names of the module key that the update packages and the wizard meet in: the
// packages write INSTALLED_UPDATE, the wizard reads it with DATABASE_PATH.
inline constexpr std::string_view kDatabasePathValue = "DATABASE_PATH";
inline constexpr std::string_view kInstalledUpdateValue = "INSTALLED_UPDATE";

std::string ModuleKey();
std::string UserSettingsKey();  // ModuleKey() + "\USER_SETTINGS"

// The database folder; "" when the key or the value is missing, the value holds a NUL or the
// registry cannot be read. Never throws.
std::string ReadDatabasePath();
// Creates the module key when needed. Throws RegistryError when it cannot be written or the
// folder's name holds a NUL.
void WriteDatabasePath(std::string_view folder);

// A string value of the module key, opened without creating it; "" when the key or the value is
// missing. Throws RegistryError when the registry cannot be read.
std::string ReadModuleString(std::string_view name);

// INSTALLED_UPDATE (the installed-version code the update packages leave); "" when absent or
// when the registry cannot be read. Never throws.
std::string ReadInstalledUpdate();

// nullopt when the module key cannot be opened (or the registry file cannot be read);
// otherwise whether the value reads exactly "True" (a missing value is false). Never throws.
std::optional<bool> ReadShowOldDocs();
// Writes "True"/"False" into the module key, opened without creating it: false, and nothing
// written, when the key is missing. Throws RegistryError when the registry cannot be read or
// written.
bool WriteShowOldDocs(bool on);

struct WindowPlacement {
  std::optional<int32_t> top, left, height, width;
};
// Reads Top, Left, Height and Width of UserSettingsKey() + "\" + formClass in this order; the
// first missing value (or one of another type, or a registry that cannot be read) ends the
// reading and leaves the rest nullopt. Never throws.
WindowPlacement ReadWindowPlacement(std::string_view formClass);
// Writes all four, creating the key. Never throws (see the definition for why).
void WriteWindowPlacement(std::string_view formClass, int32_t top, int32_t left, int32_t height, int32_t width);

// The local machine's "SOFTWARE\Microsoft\Shared Tools\MSInfo" value Path; "" when the key or
// the value is missing. Throws RegistryError when the registry file cannot be read.
std::string ReadSystemInfoPath();

}  // namespace lex::settings
