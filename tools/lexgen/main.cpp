// lexgen: writes a generated database folder (see fixture.h).
//
//   lexgen DIR [--seed N] [--documents N] [--archives N] [--body-bytes N] [--linked-percent N]
//              [--lower-case-names] [--update-number N] [--edge-cases]
//   lexgen DIR --add-conflicting-update     adds to an indexed folder an update archive whose
//                                           dictionary update conflicts with the folder's
//   lexgen DIR --add-archive N [--seed N] [--update-number N]
//                                           adds a new archive of N documents (pending merge)
//   lexgen DIR --add-script NAME [--delete N] [--set-state N] [--seed N]
//                                           adds an update-script archive NAME (pending run)
//
// --update-number N gives every generated document the update number N (else about a third
// carry scattered ones, and the folder has no update number).
// --edge-cases plants the unusual data of real deliveries at places picked by the seed (see
// lex::fixture::Planted); without it the folder is what earlier versions wrote.
//
// Prints one summary line on stderr. Exit status 0 on success, 1 when generation fails,
// 2 on a usage error.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "tools/lexgen/fixture.h"

namespace {

constexpr const char* kUsage =
    "usage: lexgen DIR [--seed N] [--documents N] [--archives N] [--body-bytes N]\n"
    "                  [--linked-percent N] [--lower-case-names] [--update-number N]\n"
    "                  [--edge-cases]\n"
    "       lexgen DIR --add-conflicting-update\n"
    "       lexgen DIR --add-archive N [--seed N] [--update-number N]\n"
    "       lexgen DIR --add-script NAME [--delete N] [--set-state N] [--seed N]\n"
    "--edge-cases plants what real deliveries hold: empty owner, date and type lines, titles over\n"
    "255 and numbers over 20 bytes, numbers with Latin look-alike or lower-case letters, kinds\n"
    "missing from data.ini or in another case, a theme theme.ini and data.ini file differently\n"
    "and one neither names, links to missing ids, LF and CR line ends, repeated numbers and\n"
    "dates, repeated ids, and the delivered type and owner lookups.\n";

int usage(const std::string& message) {
  std::fprintf(stderr, "lexgen: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// A whole decimal number within [lo, hi], else false.
bool parseNumber(std::string_view text, long long lo, long long hi, long long& out) {
  if (text.empty() || text.size() > 12) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < lo || value > hi) return false;
  out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  lex::fixture::Options options;
  std::string dir;
  bool conflictingUpdate = false;
  long long addArchive = -1, deletions = 0, stateChanges = 0;
  std::string scriptName;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--add-script") {
      if (i + 1 >= argc) return usage("--add-script needs a name");
      scriptName = argv[++i];
      continue;
    }
    if (arg == "--add-archive" || arg == "--delete" || arg == "--set-state") {
      long long value = 0;
      if (i + 1 >= argc || !parseNumber(argv[i + 1], arg == "--add-archive" ? 1 : 0, 10'000'000, value))
        return usage("bad value for " + std::string(arg));
      ++i;
      (arg == "--add-archive" ? addArchive : arg == "--delete" ? deletions : stateChanges) = value;
      continue;
    }
    if (arg == "--add-conflicting-update") {
      conflictingUpdate = true;
      continue;
    }
    if (arg == "--lower-case-names") {
      options.lowerCaseArchiveNames = true;
      continue;
    }
    if (arg == "--edge-cases") {
      options.edgeCases = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg.substr(0, 2) == "--") {
      static constexpr std::string_view names[] = {"--seed", "--documents", "--archives", "--body-bytes",
                                                   "--linked-percent", "--update-number"};
      int which = -1;
      for (int k = 0; k < 6; ++k)
        if (arg == names[k]) which = k;
      if (which < 0) return usage("unknown option " + std::string(arg));
      if (i + 1 >= argc) return usage(std::string(arg) + " needs a value");
      long long value = 0;
      const long long hi = which == 0 ? 4294967295LL : 2147483647LL;
      if (!parseNumber(argv[++i], 0, hi, value))
        return usage("bad value for " + std::string(arg) + ": " + argv[i]);
      switch (which) {
        case 0:
          options.seed = static_cast<uint32_t>(value);
          break;
        case 1:
          options.documents = static_cast<int>(value);
          break;
        case 2:
          options.archives = static_cast<int>(value);
          break;
        case 3:
          options.averageBodyBytes = static_cast<int>(value);
          break;
        case 4:
          options.linkedPercent = static_cast<int>(value);
          break;
        case 5:
          // Six digits in the header field.
          if (value > 999999) return usage("bad value for --update-number: " + std::string(argv[i]));
          options.updateNumber = static_cast<int>(value);
          break;
      }
      continue;
    }
    if (!dir.empty()) return usage("more than one folder given");
    dir = std::string(arg);
  }
  if (dir.empty()) return usage("no database folder given");

  try {
    if (addArchive > 0) {
      const std::string name = lex::fixture::writeNewArchive(dir, static_cast<int>(addArchive), options.seed, options.updateNumber);
      std::fprintf(stderr, "lexgen: %s of %lld documents added to %s\n", name.c_str(), addArchive, dir.c_str());
      return 0;
    }
    if (!scriptName.empty()) {
      const int commands = lex::fixture::writeUpdateScript(dir, scriptName, static_cast<int>(deletions),
                                                           static_cast<int>(stateChanges), options.seed);
      std::fprintf(stderr, "lexgen: %s of %d commands added to %s\n", scriptName.c_str(), commands, dir.c_str());
      return 0;
    }
    if (conflictingUpdate) {
      std::fprintf(stderr, "lexgen: %s added to %s\n", lex::fixture::writeConflictingUpdate(dir).c_str(), dir.c_str());
      return 0;
    }
    const lex::fixture::Summary summary = lex::fixture::generateDatabase(dir, options);
    std::fprintf(stderr, "lexgen: %zu documents in %zu archives, %.1f MB of text, in %s\n",
                 summary.documents.size(), summary.archives.size(), static_cast<double>(summary.textBytes) / 1e6,
                 dir.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lexgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
