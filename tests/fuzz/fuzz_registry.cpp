// The registry file comes from outside (other programs, editors, a damaged disk). Whatever it
// holds, reading must not crash, and a write must keep every line that was there: a new key goes
// after the old text, which stays byte for byte (byte-order marks at its start aside); a value
// written into the module key leaves its other values as they read, and writing the same value
// again changes nothing. A rejected file is an error naming it, with nothing changed.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_scratch.h"
#include "platform/cp1251.h"
#include "platform/registry.h"

namespace {

using fuzz::check;
using fuzz::readBytes;
using fuzz::Scratch;

struct Read {
  std::optional<std::string> text;
  std::optional<int32_t> number;
  bool operator==(const Read&) const = default;
};

// Every value of the key as the API reads it, by name.
std::vector<std::pair<std::string, Read>> readAll(lex::Registry& reg) {
  std::vector<std::pair<std::string, Read>> values;
  for (const std::string& name : reg.valueNames()) {
    // A name that is no UTF-8, or holds what Windows-1251 cannot, comes back with '?' for the
    // bytes it cannot hold, and by that name it is another one.
    if (name.find('?') != std::string::npos) continue;
    check(reg.valueExists(name));
    values.push_back({name, Read{reg.readString(name), reg.readInteger(name)}});
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Scratch scratch("fuzz_registry", "/dev/shm");
  const std::filesystem::path file = scratch.dir / "registry.ini";
  std::ofstream(file, std::ios::binary) << input;
  static char variable[4096];
  fuzz::setEnvInPlace(variable, "VLTDLEX_REGISTRY", file.string());
  const std::string moduleKey = lex::cp("Software\\Veltsoft\\Лексория Вельт\\1.0");

  // What the old text must look like inside every rewrite.
  std::string_view old = input;
  while (old.starts_with("\xEF\xBB\xBF")) old.remove_prefix(3);
  std::string kept(old);
  if (!kept.empty() && kept.back() != '\n') kept += '\n';

  try {
    // A key the file does not have: its section goes after everything that was there.
    lex::Registry fresh;
    std::string key = "Software\\Fuzz";
    for (int n = 0; fresh.keyExists(key); ++n) key = "Software\\Fuzz" + std::to_string(n);
    check(fresh.openKey(key, true));
    fresh.writeString("V", "x\r\n\\y");
    check(fresh.readString("V") == "x\r\n\\y");
    check(readBytes(file).starts_with(kept));

    // The module key, when the file has it: other values read as before.
    lex::Registry reg;
    if (reg.openKeyReadOnly(moduleKey)) {
      const std::string name = "FUZZ_VALUE";
      std::vector<std::pair<std::string, Read>> before = readAll(reg);
      std::erase_if(before, [&](const auto& v) { return lex::equalsNoCase(v.first, name); });
      reg.writeString(name, "1");
      check(reg.readString(name) == "1");
      std::vector<std::pair<std::string, Read>> after = readAll(reg);
      std::erase_if(after, [&](const auto& v) { return lex::equalsNoCase(v.first, name); });
      check(after == before);
      const std::string once = readBytes(file);
      reg.writeString(name, "1");
      check(readBytes(file) == once);
    }
  } catch (const lex::RegistryError& e) {
    check(std::string_view(e.what()).find(file.string()) != std::string_view::npos);
    check(readBytes(file) == input);
  }
  return 0;
}
