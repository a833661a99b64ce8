// INI parsing must never crash, every key that keys() lists must be readable, and a saved
// text must read back as the same INI (same sections, keys and values, same text again).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/inifile.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const lex::IniFile ini = lex::IniFile::fromText(text);
  const std::string saved = ini.toText();
  const lex::IniFile again = lex::IniFile::fromText(saved);
  check(again.toText() == saved);
  check(again.sections() == ini.sections());
  for (const std::string& section : ini.sections()) {
    check(ini.sectionExists(section));
    check(again.keys(section) == ini.keys(section));
    for (const std::string& key : ini.keys(section)) {
      check(ini.valueExists(section, key));
      // A present key never yields the default, whichever default is given.
      const std::string value = ini.readString(section, key, "a");
      check(ini.readString(section, key, "b") == value);
      check(again.readString(section, key) == value);
      check(again.readInteger(section, key, 7) == ini.readInteger(section, key, 7));
    }
  }
  // Editing what was read keeps the file readable.
  lex::IniFile edited = again;
  if (!ini.sections().empty()) {
    const std::string first = ini.sections().front();
    try {
      edited.writeString(first, "fuzz_key", text.substr(0, text.find_first_of("\r\n")));
      check(lex::IniFile::fromText(edited.toText()).valueExists(first, "fuzz_key"));
    } catch (const std::invalid_argument&) {
      // a section name the writer refuses (blank, for example) is fine
    }
    edited.eraseSection(first);
    check(!lex::IniFile::fromText(edited.toText()).sectionExists(first));
  }
  return 0;
}
