// lexdb search: runs one query (or one per line of a batch file) the way the search form
// would, and prints the found ids newest first.
//
//   lexdb search DIR [options] [--json]
//   lexdb search DIR [options] --batch FILE [--json]
//
// One option per field of the query; an option's value is always the next argument, also when
// it begins with "-" (a document number such as "-p"). Names of kinds and themes are those of
// data.ini, themes those of the theme table, authorities those of the authority table; they
// and the numbers are read as the search form reads them (search/core/criteria.h).
// In batch mode each line of FILE is split into words as a POSIX shell splits them (quotes
// included) and added to the options of the command line; each query prints one line of ids
// separated by single spaces. Every line is read and checked before the first query runs.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/messages.h"
#include "search/core/criteria.h"
#include "search/core/execute.h"
#include "search/core/query.h"
#include "tools/lexdb/usage.h"

// main.cpp: loads a folder's database for a subcommand, progress on stderr. Throws on failure.
void loadDatabaseFolder(lex::DocumentDatabase& db, const std::filesystem::path& dir);

namespace {

using namespace lex;

// A fault of the command line or of a batch line: the message is UTF-8.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Request {
  QueryRecord query;
  bool showOld = false;
};

// Splits a line into words as a POSIX shell does: blanks separate words; single quotes keep
// everything up to the next single quote; double quotes keep everything but let a backslash
// escape ", \, $, ` and a line break; a backslash outside quotes takes the next character.
std::vector<std::string> shellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      inWord = true;
      const size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) throw OptionError("unterminated single quote");
      word.append(line, i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      inWord = true;
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= line.size()) throw OptionError("unterminated double quote");
        if (line[j] == '"') break;
        if (line[j] == '\\' && j + 1 < line.size() &&
            (line[j + 1] == '"' || line[j + 1] == '\\' || line[j + 1] == '$' || line[j + 1] == '`')) {
          word += line[++j];
        } else {
          word += line[j];
        }
      }
      i = j;
    } else if (c == '\\') {
      inWord = true;
      if (i + 1 < line.size()) word += line[++i];
    } else {
      inWord = true;
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// The names the options refer to, looked up as the search form looks up its lists.
class Names {
 public:
  explicit Names(const DocumentDatabase& db) : names_(db) {}

  // The flag of the kind's id file; nothing when its file cannot be selected (the kind then
  // selects no document, as a ticked one does in the form).
  std::optional<int> kind(const std::string& utf8) const {
    const std::string name = utf8ToCp1251(utf8);
    if (!names_.KnowsKind(name)) throw OptionError("unknown document kind: " + utf8);
    return names_.KindFlag(name);
  }

  std::optional<int> theme(const std::string& utf8) const {
    const std::string name = utf8ToCp1251(utf8);
    if (!names_.KnowsTheme(name)) throw OptionError("unknown theme: " + utf8);
    return names_.ThemeFlag(name);
  }

  int32_t owner(const std::string& utf8) const {
    if (const std::optional<int32_t> code = names_.OwnerCode(utf8ToCp1251(utf8))) return *code;
    throw OptionError("unknown authority: " + utf8);
  }

 private:
  SearchNames names_;  // the loaded database's lists
};

std::string checkedDate(const std::string& option, const std::string& text) {
  if (!parseDate(text)) throw OptionError(option + ": not a date: " + text);
  return text;
}

// SPEC: any, exact:D, period:D1:D2, before:D, after:D, last:K (K 0-3).
TDateCriterion dateSpec(const std::string& option, const std::string& spec) {
  TDateCriterion c;
  c.On = true;
  const size_t colon = spec.find(':');
  const std::string mode = spec.substr(0, colon);
  const std::string rest = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
  if (mode == "any" && colon == std::string::npos) {
    c.Mode = 0;
  } else if (mode == "exact" && colon != std::string::npos) {
    c.Mode = 1;
    c.Exact = checkedDate(option, rest);
  } else if (mode == "period" && rest.find(':') != std::string::npos) {
    c.Mode = 2;
    c.From = checkedDate(option, rest.substr(0, rest.find(':')));
    c.To = checkedDate(option, rest.substr(rest.find(':') + 1));
  } else if (mode == "before" && colon != std::string::npos) {
    c.Mode = 3;
    c.Before = checkedDate(option, rest);
  } else if (mode == "after" && colon != std::string::npos) {
    c.Mode = 4;
    c.After = checkedDate(option, rest);
  } else if (mode == "last" && rest.size() == 1 && rest[0] >= '0' && rest[0] <= '3') {
    c.Mode = 5;
    c.Last = rest[0] - '0';
  } else {
    throw OptionError(option + ": bad date condition: " + spec);
  }
  return c;
}

std::string updateNumber(const std::string& option, const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    throw OptionError(option + ": not an update number of up to 6 digits: " + text);
  return text;
}

// Fills a query from options (UTF-8); names are looked up in the loaded database.
Request parseOptions(const std::vector<std::string>& args, const Names& names) {
  Request r;
  QueryRecord& q = r.query;
  int titles = 0, texts = 0, numbers = 0, owners = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& opt = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw OptionError(opt + " needs a value");
      return args[++i];
    };
    auto limited = [&](int& count, const char* what) {
      if (count == 5) throw OptionError(opt + ": at most five " + what);
      return count++;
    };
    if (opt == "--title") {
      q.TitleOn = true;
      const int k = limited(titles, "title words");
      q.TitleWords[k] = utf8ToCp1251(value());
    } else if (opt == "--text") {
      q.TextOn = true;
      const int k = limited(texts, "text words");
      q.TextWords[k] = utf8ToCp1251(value());
    } else if (opt == "--number") {
      q.NumberOn = true;
      const int k = limited(numbers, "numbers");
      q.Numbers[k] = NormalizeOrderNum(utf8ToCp1251(value()));
    } else if (opt == "--number-any") {
      q.NumberAny = true;
    } else if (opt == "--number-except") {
      q.NumberAny = false;
    } else if (opt == "--number-contains") {
      q.NumberExact = false;
    } else if (opt == "--owner") {
      q.OwnerOn = true;
      const int k = limited(owners, "authorities");
      q.OwnerCodes[k] = names.owner(value());
    } else if (opt == "--owner-except") {
      q.OwnerAny = false;
    } else if (opt == "--kind") {
      q.KindOn = true;
      if (const std::optional<int> flag = names.kind(value())) SetFlag(q.KindFlags, *flag);
    } else if (opt == "--theme") {
      q.ThemeOn = true;
      if (const std::optional<int> flag = names.theme(value())) SetFlag(q.ThemeFlags, *flag);
    } else if (opt == "--themes-all") {
      q.ThemeMode = 1;
    } else if (opt == "--doc-date") {
      q.DocDate = dateSpec(opt, value());
    } else if (opt == "--upd-date") {
      q.UpdDate = dateSpec(opt, value());
    } else if (opt == "--recv-date") {
      q.RecvDate = dateSpec(opt, value());
    } else if (opt == "--upnum") {
      q.UpNumOn = true;
      q.UpNumMode = 1;
      q.UpNumExact = updateNumber(opt, value());
    } else if (opt == "--upnum-range") {
      const std::string& range = value();
      const size_t colon = range.find(':');
      if (colon == std::string::npos) throw OptionError(opt + ": expected A:B, got " + range);
      q.UpNumOn = true;
      q.UpNumMode = 2;
      q.UpNumFrom = updateNumber(opt, range.substr(0, colon));
      q.UpNumTo = updateNumber(opt, range.substr(colon + 1));
    } else if (opt == "--show-old") {
      r.showOld = true;
    } else {
      throw OptionError("unknown option " + opt);
    }
  }
  return r;
}

std::string formatIds(MemTable& results, bool json) {
  std::string out = json ? "[" : "";
  bool firstId = true;
  results.forEachInView([&](const std::vector<Value>& row) {
    if (!firstId) out += json ? "," : " ";
    firstId = false;
    const int32_t* id = std::get_if<int32_t>(&row[0]);
    out += std::to_string(id ? *id : 0);
  });
  return json ? out + "]" : out;
}

int32_t run(DocumentDatabase& db, MemTable& results, const Request& r) {
  SearchState state;
  state.ShowOldDocs = r.showOld;
  NullSearchProgress progress;
  return ExecuteSearch(db, results, r.query, state, progress);
}

bool isKnownOption(const std::string& option) {
  static const char* const known[] = {"--title",       "--text",        "--number",   "--number-any",
                                      "--number-except", "--number-contains", "--owner", "--owner-except",
                                      "--kind",        "--theme",       "--themes-all", "--doc-date",
                                      "--upd-date",    "--recv-date",   "--upnum",    "--upnum-range",
                                      "--show-old"};
  for (const char* k : known)
    if (option == k) return true;
  return false;
}

}  // namespace

int cmdSearch(const std::vector<std::string>& args) {
  try {
    if (args.empty()) throw OptionError(usageLine("search"));
    std::vector<std::string> options;
    std::optional<std::string> batchFile;
    bool json = false;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--json") {
        json = true;
      } else if (args[i] == "--batch") {
        if (i + 1 >= args.size()) throw OptionError("--batch needs a value");
        batchFile = args[++i];
      } else {
        // A misspelt option is a usage error before the database is loaded; the failures of
        // search stay one line, the usage in it.
        if (args[i].rfind("--", 0) == 0 && !isKnownOption(args[i]))
          throw OptionError("unknown option " + args[i] + " (" + usageLine("search") + ")");
        options.push_back(args[i]);
        // The value of an option is taken as it is, also "--json" or "--batch".
        if (args[i].rfind("--", 0) == 0 && i + 1 < args.size() && args[i] != "--number-any" &&
            args[i] != "--number-except" && args[i] != "--number-contains" && args[i] != "--owner-except" &&
            args[i] != "--themes-all" && args[i] != "--show-old")
          options.push_back(args[++i]);
      }
    }
    std::vector<std::string> lines;
    if (batchFile) {
      std::ifstream in(*batchFile, std::ios::binary);
      if (!in) throw OptionError("cannot read the batch file " + *batchFile);
      std::string line;
      while (std::getline(in, line)) lines.push_back(line);
    }

    DataModule data;
    DocumentDatabase db(data);
    loadDatabaseFolder(db, args[0]);
    const Names names(db);
    std::unique_ptr<MemTable> results = NewResultTable();

    if (!batchFile) {
      const Request r = parseOptions(options, names);
      run(db, *results, r);
      std::string out;
      if (json) {
        out = formatIds(*results, true) + "\n";
      } else {
        results->forEachInView([&](const std::vector<Value>& row) {
          const int32_t* id = std::get_if<int32_t>(&row[0]);
          out += std::to_string(id ? *id : 0) + "\n";
        });
      }
      std::fwrite(out.data(), 1, out.size(), stdout);
      return 0;
    }

    std::vector<Request> requests;
    for (size_t n = 0; n < lines.size(); ++n) {
      try {
        std::vector<std::string> words = options;
        for (std::string& w : shellWords(lines[n])) words.push_back(std::move(w));
        requests.push_back(parseOptions(words, names));
      } catch (const OptionError& e) {
        throw OptionError("line " + std::to_string(n + 1) + ": " + e.what());
      }
    }
    for (size_t n = 0; n < requests.size(); ++n) {
      try {
        run(db, *results, requests[n]);
      } catch (const SearchError& e) {
        throw OptionError("line " + std::to_string(n + 1) + ": " + cp1251ToUtf8(e.what()));
      }
      const std::string out = formatIds(*results, json) + "\n";
      std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return 0;
  } catch (const OptionError& e) {
    std::fprintf(stderr, "lexdb: %s\n", e.what());
    return 2;
  } catch (const SearchError& e) {
    std::fprintf(stderr, "lexdb: %s\n", cp1251ToUtf8(e.what()).c_str());
    return 2;
  }
}
