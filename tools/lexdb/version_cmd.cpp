// lexdb version DIR: the database's version text, its update number and the installed-version
// code this program computes for it, one per line.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "maintenance/version.h"
#include "platform/cp1251.h"

int cmdVersion(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "lexdb: usage: lexdb version DIR\n");
    return 2;
  }
  const std::filesystem::path dir = args[0];
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec))
    throw std::runtime_error("no such database folder: " + dir.string());
  const std::string text = lex::GetDatabaseVersionText(dir);
  const int32_t update = lex::GetUpdateNumber(dir);
  const std::string code = lex::MakeInstalledVersion(dir, lex::VersionToDigits(lex::GetModuleFileVersion()));
  std::printf("%s\n%d\n%s\n", lex::cp1251ToUtf8(text).c_str(), update, code.c_str());
  return 0;
}
