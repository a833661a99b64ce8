// The registry of a settings test: both parts in a fresh temporary folder, the environment
// put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/cp1251.h"
#include "platform/registry.h"
#include "settings/core/registrylayout.h"
#include "support/testutil.h"

namespace settingstest {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      if (const char* value = std::getenv(kVars[i])) saved_[i] = value;
    }
    ::setenv(kVars[0], userFile().c_str(), 1);
    ::setenv(kVars[1], machineFile().c_str(), 1);
  }
  void TearDown() override {
    for (int i = 0; i < 2; ++i) {
      if (saved_[i]) ::setenv(kVars[i], saved_[i]->c_str(), 1);
      else ::unsetenv(kVars[i]);
    }
  }

  std::filesystem::path userFile() const { return dir_ / "user.ini"; }
  std::filesystem::path machineFile() const { return dir_ / "machine.ini"; }
  const lextest::TempDir& dir() const { return dir_; }

  // Writes a string value of the module key (created) of the current user.
  void moduleString(const char* name, const std::string& cp1251) {
    lex::Registry registry;
    ASSERT_TRUE(registry.openKey(lex::settings::ModuleKey(), true));
    registry.writeString(name, cp1251);
  }
  // The string value of the module key; nullopt when it or the key is missing.
  std::optional<std::string> moduleValue(const char* name) {
    lex::Registry registry;
    if (!registry.openKey(lex::settings::ModuleKey(), false)) return std::nullopt;
    return registry.readString(name);
  }
  // Makes the user's registry file unreadable: a folder where the file should be.
  void damageUserRegistry() {
    std::filesystem::remove(userFile());
    std::filesystem::create_directories(userFile());
  }

 private:
  static constexpr const char* kVars[2] = {"VLTDLEX_REGISTRY", "VLTDLEX_REGISTRY_LM"};
  lextest::TempDir dir_;                     // both registry files
  std::optional<std::string> saved_[2];      // the environment before the test
};

}  // namespace settingstest
