// The module's registry layout: what each read gives for missing, mistyped and unreadable
// values, and which writes create their key. This program links no Qt: the layout is read by
// the wizard and the command line, which have no application object.
#include <gtest/gtest.h>

#include "settings/core/registrylayout.h"
#include "settings/settingstest.h"

namespace {

using namespace lex::settings;
using lex::cp;
using lex::Registry;

class RegistryLayoutTest : public settingstest::RegistryTest {};

TEST_F(RegistryLayoutTest, KeysAreTheModulesOwn) {
  EXPECT_EQ(ModuleKey(), cp("Software\\Veltsoft\\Лексория Вельт\\1.0"));
  EXPECT_EQ(UserSettingsKey(), cp("Software\\Veltsoft\\Лексория Вельт\\1.0\\USER_SETTINGS"));
}

TEST_F(RegistryLayoutTest, DatabasePathIsWrittenIntoACreatedKeyAndReadBack) {
  EXPECT_EQ(ReadDatabasePath(), "");
  moduleString("OTHER", "x");  // the key without the value
  EXPECT_EQ(ReadDatabasePath(), "");
  const std::string folder = cp("/srv/Базы/DLEXDB");
  std::filesystem::remove(userFile());
  WriteDatabasePath(folder);
  EXPECT_EQ(moduleValue("DATABASE_PATH"), folder);
  EXPECT_EQ(ReadDatabasePath(), folder);
}

// Cut at its NUL by every system call, such a name would send the module into another folder
// than the one written: it names none.
TEST_F(RegistryLayoutTest, ADatabasePathWithANulIsRefused) {
  const std::string cutShort = std::string("/srv/db\0/elsewhere", 18);
  moduleString("DATABASE_PATH", cutShort);
  EXPECT_EQ(moduleValue("DATABASE_PATH"), cutShort);
  EXPECT_EQ(ReadDatabasePath(), "");
  EXPECT_THROW(WriteDatabasePath(cutShort), lex::RegistryError);
  EXPECT_EQ(moduleValue("DATABASE_PATH"), cutShort);
}

// The update packages and the wizard meet in INSTALLED_UPDATE: read as a string of the module
// key, never creating it; the start-up's read takes an unreadable registry for no update,
// the wizard's read hears about it.
TEST_F(RegistryLayoutTest, ModuleStringsAreReadWithoutCreatingTheKey) {
  EXPECT_EQ(ReadInstalledUpdate(), "");
  EXPECT_EQ(ReadModuleString(kInstalledUpdateValue), "");
  EXPECT_FALSE(Registry().keyExists(ModuleKey())) << "a read must not create the key";
  moduleString("INSTALLED_UPDATE", "000102030405");
  moduleString("DATABASE_PATH", cp("/srv/Базы"));
  EXPECT_EQ(ReadInstalledUpdate(), "000102030405");
  EXPECT_EQ(ReadModuleString(kInstalledUpdateValue), "000102030405");
  EXPECT_EQ(ReadModuleString(kDatabasePathValue), cp("/srv/Базы"));
  {
    Registry registry;
    ASSERT_TRUE(registry.openKey(ModuleKey(), false));
    registry.writeInteger("INSTALLED_UPDATE", 7);
  }
  EXPECT_EQ(ReadInstalledUpdate(), "") << "an integer is no code";
  damageUserRegistry();
  EXPECT_EQ(ReadInstalledUpdate(), "");
  EXPECT_THROW(ReadModuleString(kDatabasePathValue), lex::RegistryError);
}

TEST_F(RegistryLayoutTest, ShowOldDocsIsTrueOnlyForExactlyTrue) {
  EXPECT_EQ(ReadShowOldDocs(), std::nullopt) << "no module key";
  moduleString("OTHER", "x");
  EXPECT_EQ(ReadShowOldDocs(), false) << "no value";
  const struct {
    const char* value;
    bool expected;
  } cases[] = {{"True", true}, {"true", false}, {"TRUE", false}, {"False", false}, {"True ", false}, {"", false}};
  for (const auto& c : cases) {
    moduleString("SHOW_OLDDOCS", c.value);
    EXPECT_EQ(ReadShowOldDocs(), c.expected) << '"' << c.value << '"';
  }
  Registry registry;
  ASSERT_TRUE(registry.openKey(ModuleKey(), false));
  registry.writeInteger("SHOW_OLDDOCS", 1);
  EXPECT_EQ(ReadShowOldDocs(), false) << "an integer is no \"True\"";
}

TEST_F(RegistryLayoutTest, ShowOldDocsIsWrittenOnlyIntoAnExistingKey) {
  EXPECT_FALSE(WriteShowOldDocs(true));
  EXPECT_FALSE(Registry().keyExists(ModuleKey())) << "the key must not be created";
  moduleString("OTHER", "x");
  EXPECT_TRUE(WriteShowOldDocs(true));
  EXPECT_EQ(moduleValue("SHOW_OLDDOCS"), "True");
  EXPECT_TRUE(WriteShowOldDocs(false));
  EXPECT_EQ(moduleValue("SHOW_OLDDOCS"), "False");
}

TEST_F(RegistryLayoutTest, WindowPlacementIsWrittenIntoACreatedKeyAndReadBack) {
  WriteWindowPlacement("TfmMain", 10, -20, 300, 400);
  Registry registry;
  ASSERT_TRUE(registry.openKey(UserSettingsKey() + "\\TfmMain", false));
  EXPECT_EQ(registry.readInteger("Width"), 400);
  const WindowPlacement p = ReadWindowPlacement("TfmMain");
  EXPECT_EQ(p.top, 10);
  EXPECT_EQ(p.left, -20);
  EXPECT_EQ(p.height, 300);
  EXPECT_EQ(p.width, 400);
  const WindowPlacement other = ReadWindowPlacement("TfmOther");
  EXPECT_FALSE(other.top || other.left || other.height || other.width);
}

// The first value that cannot be read ends the reading, even when later ones are there.
TEST_F(RegistryLayoutTest, WindowPlacementStopsAtTheFirstValueItCannotRead) {
  const struct {
    const char* broken;  // the value left out
    bool asString;       // written as a string instead of left out
    int expectedCount;   // values read
  } cases[] = {{"Top", false, 0},   {"Left", false, 1},  {"Height", false, 2}, {"Width", false, 3},
               {"Left", true, 1},   {"Width", true, 3},  {"", false, 4}};
  const char* const names[] = {"Top", "Left", "Height", "Width"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.broken) + (c.asString ? " as a string" : " missing"));
    Registry().deleteKey(UserSettingsKey());
    Registry registry;
    ASSERT_TRUE(registry.openKey(UserSettingsKey() + "\\TfmMain", true));
    for (int i = 0; i < 4; ++i) {
      if (std::string_view(names[i]) != c.broken) registry.writeInteger(names[i], 100 + i);
      else if (c.asString) registry.writeString(names[i], "1" + std::to_string(i));
    }
    const WindowPlacement p = ReadWindowPlacement("TfmMain");
    const std::optional<int32_t> read[] = {p.top, p.left, p.height, p.width};
    for (int i = 0; i < 4; ++i) {
      if (i < c.expectedCount) EXPECT_EQ(read[i], 100 + i) << names[i];
      else EXPECT_EQ(read[i], std::nullopt) << names[i];
    }
  }
}

TEST_F(RegistryLayoutTest, AnUnreadableRegistryReadsAsEmptyAndOnlyTheWritesThatMustSaySoThrow) {
  moduleString("SHOW_OLDDOCS", "True");
  moduleString("DATABASE_PATH", "/db");
  WriteWindowPlacement("TfmMain", 1, 2, 3, 4);
  damageUserRegistry();
  EXPECT_EQ(ReadDatabasePath(), "");
  EXPECT_EQ(ReadShowOldDocs(), std::nullopt);
  const WindowPlacement p = ReadWindowPlacement("TfmMain");
  EXPECT_FALSE(p.top || p.left || p.height || p.width);
  EXPECT_NO_THROW(WriteWindowPlacement("TfmMain", 1, 2, 3, 4));
  EXPECT_THROW(WriteDatabasePath("/db"), lex::RegistryError);
  EXPECT_THROW(WriteShowOldDocs(true), lex::RegistryError);
}

TEST_F(RegistryLayoutTest, SystemInfoPathComesFromTheLocalMachine) {
  EXPECT_EQ(ReadSystemInfoPath(), "") << "no local-machine registry at all";
  lextest::writeText(machineFile(), "[HKLM\\SOFTWARE\\Microsoft\\Shared Tools\\MSInfo]\nOther=s:x\n");
  EXPECT_EQ(ReadSystemInfoPath(), "") << "no value";
  lextest::writeText(machineFile(), "[HKLM\\SOFTWARE\\Microsoft\\Shared Tools\\MSInfo]\nPath=s:/usr/bin/инфо\n");
  EXPECT_EQ(ReadSystemInfoPath(), cp("/usr/bin/инфо"));
  // The current user's part does not count.
  std::filesystem::remove(machineFile());
  Registry user;
  ASSERT_TRUE(user.openKey("SOFTWARE\\Microsoft\\Shared Tools\\MSInfo", true));
  user.writeString("Path", "/usr/bin/user");
  EXPECT_EQ(ReadSystemInfoPath(), "");
}

}  // namespace
