#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>

#include <sys/stat.h>

#include "platform/cp1251.h"
#include "support/testutil.h"

using namespace lex;

namespace {

const std::string kModuleKey = "Software\\Veltsoft\\" + cp("Лексория Вельт") + "\\1.0";

// Points both registry files into a temporary folder and restores the environment after.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVars) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("VLTDLEX_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
    ::setenv("VLTDLEX_REGISTRY_LM", (dir_ / "lm.ini").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
  }
  std::string fileText() const { return lextest::readText(dir_ / "registry.ini"); }

  static constexpr const char* kVars[] = {"VLTDLEX_REGISTRY", "VLTDLEX_REGISTRY_LM", "XDG_CONFIG_HOME", "HOME"};
  lextest::TempDir dir_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_F(RegistryTest, FileLocations) {
  EXPECT_EQ(registryFile(RootKey::CurrentUser), dir_ / "registry.ini");
  EXPECT_EQ(registryFile(RootKey::LocalMachine), dir_ / "lm.ini");
  ::unsetenv("VLTDLEX_REGISTRY");
  ::unsetenv("VLTDLEX_REGISTRY_LM");
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(registryFile(RootKey::CurrentUser), "/xdg/veltsoft/registry.ini");
  ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored
  EXPECT_EQ(registryFile(RootKey::CurrentUser), "/home/u/.config/veltsoft/registry.ini");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(registryFile(RootKey::CurrentUser), "/home/u/.config/veltsoft/registry.ini");
  ::setenv("VLTDLEX_REGISTRY", "", 1);  // empty counts as unset
  EXPECT_EQ(registryFile(RootKey::CurrentUser), "/home/u/.config/veltsoft/registry.ini");
  EXPECT_EQ(registryFile(RootKey::LocalMachine), "/etc/veltsoft/registry.ini");
}

TEST_F(RegistryTest, OpeningWithoutCreatingFailsOnAMissingKey) {
  Registry reg;
  EXPECT_FALSE(reg.openKeyReadOnly(kModuleKey));
  EXPECT_FALSE(reg.readString("DATABASE_PATH").has_value());
  EXPECT_FALSE(reg.valueExists("DATABASE_PATH"));
  EXPECT_TRUE(reg.valueNames().empty());
  EXPECT_THROW(reg.writeString("SHOW_OLDDOCS", "True"), RegistryError);
  EXPECT_FALSE(reg.deleteValue("SHOW_OLDDOCS"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "registry.ini"));  // nothing was written

  ASSERT_TRUE(reg.openKey(kModuleKey + "\\USER_SETTINGS\\TfmMain", true));
  // The parents were created too, each a key of its own.
  EXPECT_TRUE(reg.keyExists("Software\\Veltsoft"));
  EXPECT_TRUE(reg.keyExists(kModuleKey + "\\USER_SETTINGS"));
  EXPECT_TRUE(reg.keyExists("\\" + kModuleKey));
  EXPECT_TRUE(reg.keyExists(""));  // the root always exists
  EXPECT_FALSE(reg.keyExists("Software\\Other"));
  // A failed open leaves the registry on no key, even when a key was open before.
  EXPECT_FALSE(reg.openKey("Software\\Other", false));
  EXPECT_THROW(reg.writeInteger("Top", 1), RegistryError);
  EXPECT_FALSE(reg.openKey("Software\\Bad\nName", true));
}

TEST_F(RegistryTest, ValuesRoundTripInWindows1251) {
  Registry reg;
  ASSERT_TRUE(reg.openKey(kModuleKey, true));
  const std::string path = cp("D:\\Базы\\DLEXDB");
  const std::string tricky = cp("строка\r\nс переводом \\n и = ; [x] ") + std::string("\x98", 1);
  reg.writeString("DATABASE_PATH", path);
  reg.writeString("TRICKY", tricky);
  reg.writeString("", "default value");
  reg.writeString(cp("Имя=с\\знаками[;]\nи строкой"), "odd name");
  reg.writeString("EMPTY", "");
  reg.writeInteger("Top", -12);
  reg.writeInteger("Min", INT32_MIN);
  reg.writeInteger("Max", INT32_MAX);

  Registry other;                                             // a second object sees the same file
  ASSERT_TRUE(other.openKeyReadOnly(upperCase(kModuleKey)));  // key paths ignore case
  EXPECT_EQ(other.readString("database_path"), path);
  EXPECT_EQ(other.readString("tricky"), tricky);
  EXPECT_EQ(other.readString(""), "default value");
  EXPECT_EQ(other.readString(cp("ИМЯ=С\\ЗНАКАМИ[;]\nИ СТРОКОЙ")), "odd name");
  EXPECT_EQ(other.readString("EMPTY"), "");
  EXPECT_EQ(other.readInteger("TOP"), -12);
  EXPECT_EQ(other.readInteger("Min"), INT32_MIN);
  EXPECT_EQ(other.readInteger("Max"), INT32_MAX);
  // A value of the other type reads as absent, but exists.
  EXPECT_FALSE(other.readInteger("DATABASE_PATH").has_value());
  EXPECT_FALSE(other.readString("Top").has_value());
  EXPECT_TRUE(other.valueExists("Top"));
  EXPECT_FALSE(other.valueExists("Left"));

  reg.writeString("top", "now a string");  // replaces the value of the same name
  EXPECT_EQ(other.readString("Top"), "now a string");
  EXPECT_EQ(other.valueNames(),
            (std::vector<std::string>{"DATABASE_PATH", "TRICKY", "", cp("Имя=с\\знаками[;]\nи строкой"), "EMPTY",
                                      "Top", "Min", "Max"}));
  EXPECT_TRUE(reg.deleteValue("min"));
  EXPECT_FALSE(reg.deleteValue("min"));
  EXPECT_FALSE(other.valueExists("Min"));
}

TEST_F(RegistryTest, FileLayoutIsUtf8) {
  Registry reg;
  ASSERT_TRUE(reg.openKey(kModuleKey, true));
  reg.writeString("SHOW_OLDDOCS", cp("Да"));
  reg.writeInteger("N", 5);
  reg.writeString("a=b", "x\\y\nz");
  EXPECT_EQ(fileText(),
            "[HKCU\\Software]\n\n"
            "[HKCU\\Software\\Veltsoft]\n\n"
            "[HKCU\\Software\\Veltsoft\\Лексория Вельт]\n\n"
            "[HKCU\\Software\\Veltsoft\\Лексория Вельт\\1.0]\n"
            "SHOW_OLDDOCS=s:Да\n"
            "N=i:5\n"
            "a\\=b=s:x\\\\y\\nz\n");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"registry.ini"});  // no temporary files left
}

TEST_F(RegistryTest, ReadsHandWrittenFiles) {
  lextest::writeText(dir_ / "registry.ini",
                     "; written by an installer\r\n"
                     "stray=s:before any key\r\n"
                     "[hkcu\\SOFTWARE\\veltsoft\\лексория вельт\\1.0]\r\n"
                     "DATABASE_PATH=s:/srv/db\r\n"
                     "INSTALLED_UPDATE=s:000120100101\r\n"
                     "BIN=b:00ff\r\n"
                     "BAD=i:12x\r\n"
                     "BIG=i:2147483648\r\n"
                     "no value line\r\n"
                     "ESC=s:a\\tb\\\r\n"
                     "\r\n"
                     "[HKCU\\Software\\Veltsoft\\Лексория Вельт\\1.0]\r\n"
                     "HIDDEN=s:a repeated key is invisible\r\n"
                     "[HKCU\\Keys]with]brackets]\r\n"
                     "x=i:-1\r\n");
  Registry reg;
  ASSERT_TRUE(reg.openKeyReadOnly(kModuleKey));
  EXPECT_EQ(reg.readString("DATABASE_PATH"), "/srv/db");
  EXPECT_EQ(reg.readString("INSTALLED_UPDATE"), "000120100101");
  EXPECT_TRUE(reg.valueExists("BIN"));
  EXPECT_FALSE(reg.readString("BIN").has_value());
  EXPECT_FALSE(reg.readInteger("BIN").has_value());
  EXPECT_FALSE(reg.readInteger("BAD").has_value());
  EXPECT_FALSE(reg.readInteger("BIG").has_value());
  EXPECT_EQ(reg.readString("ESC"), "a\\tb\\");  // unknown escapes stay as written
  EXPECT_FALSE(reg.valueExists("HIDDEN"));
  EXPECT_FALSE(reg.valueExists("stray"));
  ASSERT_TRUE(reg.openKeyReadOnly("Keys]with]brackets"));
  EXPECT_EQ(reg.readInteger("X"), -1);

  // A write keeps what it does not understand.
  ASSERT_TRUE(reg.openKey(kModuleKey, false));
  reg.writeInteger("NEW", 1);
  const std::string text = fileText();
  EXPECT_NE(text.find("BIN=b:00ff\r\n"), std::string::npos) << text;  // byte for byte
  EXPECT_NE(text.find("HIDDEN=s:"), std::string::npos) << text;
  EXPECT_EQ(reg.readString("ESC"), "a\\tb\\");
}

TEST_F(RegistryTest, DeleteKeyTakesSubkeys) {
  Registry reg;
  ASSERT_TRUE(reg.openKey(kModuleKey + "\\USER_SETTINGS\\TfmMain", true));
  reg.writeInteger("Top", 10);
  Registry sibling;
  ASSERT_TRUE(sibling.openKey("Software\\Veltsoft2", true));  // shares a name prefix only

  EXPECT_TRUE(sibling.deleteKey(upperCase(kModuleKey + "\\USER_SETTINGS")));
  EXPECT_FALSE(reg.keyExists(kModuleKey + "\\USER_SETTINGS\\TfmMain"));
  EXPECT_TRUE(reg.keyExists(kModuleKey));
  EXPECT_TRUE(reg.keyExists("Software\\Veltsoft2"));
  EXPECT_FALSE(sibling.deleteKey(kModuleKey + "\\USER_SETTINGS"));
  EXPECT_FALSE(sibling.deleteKey(""));
  // The open key of `reg` is gone: reads find nothing, writes fail.
  EXPECT_FALSE(reg.readInteger("Top").has_value());
  EXPECT_THROW(reg.writeInteger("Top", 1), RegistryError);
}

TEST_F(RegistryTest, WritesOfOthersAreKept) {
  Registry a, b;
  ASSERT_TRUE(a.openKey(kModuleKey, true));
  ASSERT_TRUE(b.openKey(kModuleKey, false));
  a.writeString("A", "1");
  b.writeString("B", "2");
  a.writeString("C", "3");
  EXPECT_EQ(b.valueNames(), (std::vector<std::string>{"A", "B", "C"}));

  // Two processes writing at once lose nothing.
  constexpr int kWrites = 40;
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  const std::string mine = child == 0 ? "child" : "parent";
  Registry r;
  bool ok = r.openKey(kModuleKey, true);
  for (int i = 0; ok && i < kWrites; ++i) {
    try {
      r.writeInteger(mine + std::to_string(i), i);
    } catch (...) {
      // Any failure of a write counts; the exit status carries it to the parent.
      ok = false;
    }
  }
  if (child == 0) ::_exit(ok ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_EQ(r.readInteger("child" + std::to_string(i)), i);
    EXPECT_EQ(r.readInteger("parent" + std::to_string(i)), i);
  }
}

TEST_F(RegistryTest, LocalMachineIsReadOnly) {
  lextest::writeText(dir_ / "lm.ini",
                     "[HKLM\\SOFTWARE\\Microsoft\\Shared Tools\\MSInfo]\nPath=s:/usr/bin/sysinfo\n");
  Registry lm(RootKey::LocalMachine);
  ASSERT_TRUE(lm.openKeyReadOnly("Software\\Microsoft\\Shared Tools\\MSInfo"));
  EXPECT_EQ(lm.readString("PATH"), "/usr/bin/sysinfo");
  EXPECT_TRUE(lm.openKey("Software\\Microsoft\\Shared Tools\\MSInfo", true));  // exists already
  EXPECT_THROW(lm.writeString("Path", "x"), RegistryError);
  EXPECT_THROW(lm.writeInteger("N", 1), RegistryError);
  EXPECT_THROW(lm.deleteValue("Path"), RegistryError);
  EXPECT_THROW(lm.deleteKey("Software"), RegistryError);
  EXPECT_FALSE(lm.openKey("Software\\New", true));
  EXPECT_FALSE(lm.keyExists("Software\\New"));
  // The user's file does not see the machine's keys.
  Registry user;
  EXPECT_FALSE(user.openKeyReadOnly("Software\\Microsoft\\Shared Tools\\MSInfo"));
}

TEST_F(RegistryTest, UnreadableFileIsAnError) {
  std::filesystem::create_directory(dir_ / "registry.ini");
  Registry reg;
  EXPECT_THROW(reg.openKeyReadOnly(kModuleKey), RegistryError);
  // A folder that cannot be created (a file stands in its way) fails the write.
  lextest::writeText(dir_ / "blocker", "x");
  ::setenv("VLTDLEX_REGISTRY", (dir_ / "blocker" / "below" / "r.ini").c_str(), 1);
  EXPECT_THROW(reg.openKey(kModuleKey, true), RegistryError);
}

// Files written by other hands: whatever the reader cannot place stays in the file, line for
// line, when a value is written; a byte-order mark does not hide the first section.
TEST_F(RegistryTest, ARewriteKeepsTheLinesItDoesNotUnderstand) {
  const std::string section = "[HKCU\\Software\\Veltsoft\\Лексория Вельт\\1.0]";
  const std::string values = "DATABASE_PATH=s:/srv/db\r\nINSTALLED_UPDATE=s:002005010013\r\n";
  struct Case {
    const char* what;
    std::string text;
    bool readable;  // the module key's values can be read
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + section + "\r\n" + values, true},
      {"NUL before the section", std::string(1, '\0') + section + "\r\n" + values, false},
      {"damaged bracket", "{" + section.substr(1) + "\r\n" + values, false},
      {"comments and lines without '='",
       "; by an installer\r\n" + section + "\r\n; note\r\n" + values + "not a value\r\n\r\n[HKCU\\Other]\r\nx=i:1\r\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lextest::writeText(dir_ / "registry.ini", c.text);
    Registry reg;
    EXPECT_EQ(reg.openKeyReadOnly(kModuleKey), c.readable);
    if (c.readable) {
      EXPECT_EQ(reg.readString("DATABASE_PATH"), "/srv/db");
    }
    ASSERT_TRUE(reg.openKey(kModuleKey, true));
    reg.writeString("SHOW_OLDDOCS", "True");
    EXPECT_EQ(reg.readString("SHOW_OLDDOCS"), "True");
    if (c.readable) {
      EXPECT_EQ(reg.readString("DATABASE_PATH"), "/srv/db");
      EXPECT_EQ(reg.readString("INSTALLED_UPDATE"), "002005010013");
    }
    // Every line that was there is there still, unchanged and in its order.
    const std::string before = c.text.starts_with("\xEF\xBB\xBF") ? c.text.substr(3) : c.text;
    const std::string after = fileText();
    size_t at = 0;
    for (size_t pos = 0; pos < before.size();) {
      const size_t end = before.find('\n', pos);
      const std::string line = before.substr(pos, end - pos + 1);
      const size_t found = after.find(line, at);
      ASSERT_NE(found, std::string::npos) << "lost: " << line << "\nin:\n" << after;
      at = found + line.size();
      pos = end + 1;
    }
  }
  // A value written into a section goes after its last value, before the blank line.
  EXPECT_EQ(fileText(), "; by an installer\r\n" + section + "\r\n; note\r\n" + values +
                            "not a value\r\nSHOW_OLDDOCS=s:True\n\r\n[HKCU\\Other]\r\nx=i:1\r\n");
}

// A registry file that is no regular file, or is far larger than any real one, is an error
// naming the file; the reader neither waits for a writer nor reads without end.
TEST_F(RegistryTest, OnlyARegularFileOfSaneSizeIsRead) {
  const std::filesystem::path file = dir_ / "registry.ini";
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
      {"larger than 16 MiB",
       [&] {
         lextest::writeText(file, "[HKCU\\Software]\n");
         std::filesystem::resize_file(file, (16u << 20) + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    c.make();
    Registry reg;
    try {
      reg.openKeyReadOnly("Software");
      ADD_FAILURE() << "read";
    } catch (const RegistryError& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    EXPECT_THROW(reg.openKey("Software\\New", true), RegistryError);
  }
}
