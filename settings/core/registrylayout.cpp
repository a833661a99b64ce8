#include "settings/core/registrylayout.h"

#include <exception>

#include "platform/cp1251.h"
#include "platform/registry.h"

namespace lex::settings {

namespace {
constexpr const char* kShowOldDocs = "SHOW_OLDDOCS";
constexpr const char* kSystemInfoKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSInfo";

std::string placementKey(std::string_view formClass) {
  std::string key = UserSettingsKey();
  key += '\\';
  key += formClass;
  return key;
}
}  // namespace

std::string ModuleKey() { return cp("Software\\Veltsoft\\Лексория Вельт\\1.0"); }

std::string UserSettingsKey() { return ModuleKey() + "\\USER_SETTINGS"; }

std::string ReadDatabasePath() {
  try {
    Registry registry;
    if (!registry.openKey(ModuleKey(), false)) return {};
    std::string folder = registry.readString(kDatabasePathValue).value_or("");
    // Every system call would cut the name at the NUL and work in another folder than the one
    // named; no folder is named so.
    if (folder.find('\0') != std::string::npos) return {};
    return folder;
  } catch (const std::exception&) {
    // An unreadable registry is a registry without a database path: the start-up then looks
    // for the database elsewhere and finally asks the user.
    return {};
  }
}

void WriteDatabasePath(std::string_view folder) {
  if (folder.find('\0') != std::string_view::npos)
    throw RegistryError(std::string(kDatabasePathValue) + ": a folder name holding a NUL character is refused");
  Registry registry;
  if (!registry.openKey(ModuleKey(), true)) throw RegistryError("cannot create the registry key of the module");
  registry.writeString(kDatabasePathValue, folder);
}

std::string ReadModuleString(std::string_view name) {
  Registry registry;
  if (!registry.openKeyReadOnly(ModuleKey())) return {};
  return registry.readString(name).value_or(std::string());
}

std::string ReadInstalledUpdate() {
  try {
    return ReadModuleString(kInstalledUpdateValue);
  } catch (const std::exception&) {
    // Read at start-up to decide whether update packages wait: an unreadable registry is one
    // without an installed update, so every package waits and the wizard says what is wrong.
    return {};
  }
}

std::optional<bool> ReadShowOldDocs() {
  try {
    Registry registry;
    if (!registry.openKey(ModuleKey(), false)) return std::nullopt;
    return registry.readString(kShowOldDocs) == "True";
  } catch (const std::exception&) {
    // Treated as a missing key: whoever asks keeps the setting it has.
    return std::nullopt;
  }
}

bool WriteShowOldDocs(bool on) {
  Registry registry;
  if (!registry.openKey(ModuleKey(), false)) return false;
  registry.writeString(kShowOldDocs, on ? "True" : "False");
  return true;
}

WindowPlacement ReadWindowPlacement(std::string_view formClass) {
  WindowPlacement placement;
  try {
    Registry registry;
    if (!registry.openKey(placementKey(formClass), false)) return placement;
    std::optional<int32_t>* const fields[] = {&placement.top, &placement.left, &placement.height,
                                              &placement.width};
    const char* const names[] = {"Top", "Left", "Height", "Width"};
    for (size_t i = 0; i < 4; ++i) {
      *fields[i] = registry.readInteger(names[i]);
      if (!*fields[i]) break;
    }
  } catch (const std::exception&) {
    // A registry that cannot be read ends the reading like a missing value: the window keeps
    // its design placement for what is left.
  }
  return placement;
}

void WriteWindowPlacement(std::string_view formClass, int32_t top, int32_t left, int32_t height, int32_t width) {
  try {
    Registry registry;
    if (!registry.openKey(placementKey(formClass), true)) return;
    registry.writeInteger("Top", top);
    registry.writeInteger("Left", left);
    registry.writeInteger("Height", height);
    registry.writeInteger("Width", width);
  } catch (const std::exception&) {
    // The placement is written while the window closes; a registry that cannot be written
    // costs only the placement of the next start and must not stop the window from closing.
  }
}

std::string ReadSystemInfoPath() {
  Registry registry(RootKey::LocalMachine);
  if (!registry.openKey(kSystemInfoKey, false)) return {};
  return registry.readString("Path").value_or("");
}

}  // namespace lex::settings
