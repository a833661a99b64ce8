// lexdb version DIR: the database's version text, its update number and the installed-version
// code this program computes for it, one per line. The version text comes from a file anyone
// may have edited: a control character in it is written as \xNN, so that each value stays one
// line of plain text (a NUL no longer ends it, a CR no longer moves the cursor back).
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "maintenance/core/version.h"
#include "platform/cp1251.h"
#include "tools/lexdb/usage.h"

namespace {

std::string printable(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int cmdVersion(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "lexdb: %s\n", usageLine("version").c_str());
    return 2;
  }
  const std::filesystem::path dir = args[0];
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec))
    throw std::runtime_error("no such database folder: " + dir.string());
  // The version text swallows reading errors, as the windows that show it must; here a file
  // that cannot be read is said so, with its name.
  lex::ReadVersionFile(dir);
  const std::string text = lex::GetDatabaseVersionText(dir);
  const int32_t update = lex::GetUpdateNumber(dir);
  const std::string code = lex::MakeInstalledVersion(dir, lex::VersionToDigits(lex::GetModuleFileVersion()));
  const std::string out = printable(lex::cp1251ToUtf8(text)) + "\n" + std::to_string(update) + "\n" + code + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
