// lexdb quick: the quick search of the main window's search line on the command line.
//
//   lexdb quick DIR TEXT [--show-old] [--limit N] [--json]
//
// TEXT is the line as a person types it (UTF-8 here); the found ids are printed in the order
// the window lists them, one per line, or as one JSON array.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "platform/cp1251.h"
#include "search/core/quick.h"
#include "tools/lexdb/usage.h"

// main.cpp: loads a folder's database for a subcommand, progress on stderr. Throws on failure.
void loadDatabaseFolder(lex::DocumentDatabase& db, const std::filesystem::path& dir);

int cmdQuick(const std::vector<std::string>& args) {
  using namespace lex;
  std::vector<std::string> positional;
  bool showOld = false, json = false;
  std::optional<size_t> limit;
  const auto usage = [](const std::string& why) {
    std::fprintf(stderr, "lexdb: %s\n%s\n", why.c_str(), usageLine("quick").c_str());
    return 2;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--show-old") {
      showOld = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--limit") {
      if (i + 1 >= args.size()) return usage("--limit needs a number");
      const std::string& n = args[++i];
      char* end = nullptr;
      const unsigned long long value = std::strtoull(n.c_str(), &end, 10);
      if (n.empty() || n[0] == '-' || *end != '\0') return usage("not a limit: " + n);
      limit = static_cast<size_t>(value);
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return usage("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    std::fprintf(stderr, "%s\n", usageLine("quick").c_str());
    return 2;
  }

  DataModule data;
  DocumentDatabase db(data);
  loadDatabaseFolder(db, positional[0]);
  QuickSearch quick(db);
  std::vector<int32_t> found = quick.Run(utf8ToCp1251(positional[1]), showOld)->Found;
  if (limit && found.size() > *limit) found.resize(*limit);

  std::string out;
  if (json) {
    out = "[";
    for (size_t k = 0; k < found.size(); ++k) out += (k ? "," : "") + std::to_string(found[k]);
    out += "]\n";
  } else {
    for (const int32_t id : found) out += std::to_string(id) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
