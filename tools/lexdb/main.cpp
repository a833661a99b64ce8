// lexdb: the database core on the command line.
//
//   lexdb load DIR                     load the database, print the row counts
//   lexdb dump DIR TABLE               the rows of one table as TSV
//   lexdb table FILE TYPES             the rows of one memory-table file as TSV
//   lexdb text DIR ID                  the plain text of a document
//   lexdb view DIR ID [--tab NAME] --json   a document as the viewer shows it
//   lexdb words DIR title|text PREFIX  dictionary words beginning with PREFIX: code, word
//   lexdb links DIR title|text WORD    ids of the documents linked to exactly WORD
//   lexdb version DIR                  version text, update number, installed-version code
//   lexdb dbf FILE                     the records of a dBASE table as TSV
//   lexdb cdx FILE [TAG]               the tags of a compound index, or one tag's entries
//   lexdb search DIR [options] [--batch FILE] [--json]   found ids, newest first (search_cmd.cpp)
//   lexdb quick DIR TEXT [--show-old] [--limit N] [--json]   the quick search of the main
//                                      window's search line, in its order (quick_cmd.cpp)
//   lexdb check DIR [--host-folder DIR]  the start-up check: version stamp, waiting update
//                                      packages (exit 3, nothing loaded), load, dictionary,
//                                      update scripts, merge of new archives (check_cmd.cpp)
//   lexdb print DIR ID FILE.pdf [--font-size N]   the pages of the print preview as PDF
//                                      (print_cmd.cpp)
//   lexdb --version                    FileVersion of the module library beside lexdb
//   lexdb --help, lexdb COMMAND --help  the usage (the table kCommands below), nothing loaded
//
// Progress goes to stderr, results to stdout in UTF-8. Exit status 0 on success, non-zero
// with a one-line message on failure.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/progress.h"
#include "database/reporting.h"
#include "maintenance/core/version.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "platform/tablefile.h"
#include "tools/lexdb/stderrprogress.h"
#include "tools/lexdb/usage.h"
#include "viewer/core/documentmodel.h"

int cmdVersion(const std::vector<std::string>& args);  // version_cmd.cpp
int cmdDbf(const std::vector<std::string>& args);      // xbase_cmd.cpp
int cmdCdx(const std::vector<std::string>& args);      // xbase_cmd.cpp
int cmdSearch(const std::vector<std::string>& args);   // search_cmd.cpp
int cmdQuick(const std::vector<std::string>& args);    // quick_cmd.cpp
int cmdCheck(const std::vector<std::string>& args);    // check_cmd.cpp
int cmdModuleVersion();                                // check_cmd.cpp
int cmdPrint(const std::vector<std::string>& args);    // print_cmd.cpp

// Windows-1251 text as a TSV cell in UTF-8: tab, CR and LF escaped (also used by xbase_cmd.cpp).
std::string escapeTsv(std::string_view cp1251) {
  std::string out;
  for (char c : lex::cp1251ToUtf8(cp1251)) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// One command of lexdb: its name, its arguments and what `lexdb COMMAND --help` says of it.
struct CommandHelp {
  const char* name;
  const char* arguments;
  const char* text;
};

constexpr CommandHelp kCommands[] = {
    {"load", "DIR", "Loads the database folder DIR and prints the row counts of its tables.\n"},
    {"dump", "DIR TABLE",
     "Loads DIR and prints one table as TSV with a header line, in the order of its key.\n"
     "TABLE is one of HT OT TT FQTS FQT FIT LDX DBFT.\n"},
    {"table", "FILE TYPES",
     "Prints the rows of one memory-table file as TSV. TYPES is a comma list with one\n"
     "letter per field: i (integer), s (text), d (date and time).\n"},
    {"text", "DIR ID", "Prints the plain text of document ID, without markup.\n"},
    {"view", "DIR ID [--tab NAME] --json",
     "Prints document ID as the viewer shows it, as JSON: id, view, name, number, date, lines,\n"
     "links and labels. NAME is a view name (\"Текст\", \"Справка\", \"Ссылки\").\n"},
    {"words", "DIR title|text PREFIX",
     "Prints the words of the title or text dictionary that begin with PREFIX: code, word.\n"},
    {"links", "DIR title|text WORD", "Prints the ids of the documents that contain WORD, one per line.\n"},
    {"version", "DIR",
     "Prints the database version text (control characters as \\xNN), the update number and\n"
     "the installed-version code. A version file that is not a regular file or is larger\n"
     "than 64 KiB is an error.\n"},
    {"dbf", "FILE", "Prints the records of a dBASE table as TSV: number, deleted mark, fields.\n"},
    {"cdx", "FILE [TAG]", "Prints the tags of a compound index, or the entries of one tag in order.\n"},
    {"search", "DIR [options] [--batch FILE] [--json]",
     "Prints the ids a search finds, newest first, one per line (--json: one JSON array).\n"
     "With --batch, each line of FILE is one search (split as a shell splits it, added to the\n"
     "options of the command line); each search prints one line of ids.\n"
     "Options (a value is always the next argument, even when it begins with \"-\"):\n"
     "  --title W, --text W          words of the title or text (up to five each)\n"
     "  --number N                   a document number (up to five); --number-any,\n"
     "                               --number-except, --number-contains\n"
     "  --owner NAME                 an authority (up to five); --owner-except\n"
     "  --kind NAME, --theme NAME    kinds as data.ini names them, themes as the search form\n"
     "                               lists them (repeatable); --themes-all\n"
     "  --doc-date, --upd-date, --recv-date  any, exact:D, period:D1:D2, before:D, after:D or\n"
     "                               last:K (K 0-3: 7, 15, 30 or 60 days)\n"
     "  --upnum N, --upnum-range A:B the update number\n"
     "  --show-old                   old editions and deleted documents are found too\n"},
    {"quick", "DIR TEXT [--show-old] [--limit N] [--json]",
     "Prints the ids the quick search finds for TEXT, the line as typed into the main window's\n"
     "search line, in the order the window lists them, one per line (--json: one JSON array).\n"
     "Words are matched in all their forms, a document number (127-FZ, 12-01/6546) by equality.\n"
     "  --show-old                   old editions and deleted documents are found too\n"
     "  --limit N                    print at most the first N ids\n"},
    {"check", "DIR [--host-folder DIR]",
     "The start-up check: version stamp, waiting update packages, load, dictionary, update\n"
     "scripts, merge of new archives. Exit status 0 when the database is loaded and up to\n"
     "date, 3 when update packages wait in the host folder's UPDATE/ (nothing is loaded),\n"
     "4 when it is loaded but an update step failed, 1 when it cannot be loaded.\n"},
    {"print", "DIR ID FILE.pdf [--font-size N]",
     "Writes the pages of the print preview of document ID to FILE.pdf (A4, font size 4 to 20,\n"
     "10 by default; no display needed) and prints the page count.\n"},
};

const CommandHelp* findCommand(std::string_view name) {
  for (const CommandHelp& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

std::string overallUsage() {
  std::string names;
  for (const CommandHelp& c : kCommands) names += (names.empty() ? "" : "|") + std::string(c.name);
  return "usage: lexdb " + names + " ARGUMENTS...\n       lexdb --version | --help | COMMAND --help";
}

void printOverallHelp() {
  std::string out = overallUsage() + "\n\nThe database core on the command line. Progress goes to stderr, results to stdout\n"
                                     "in UTF-8.\n\nCommands:\n";
  for (const CommandHelp& c : kCommands) out += "  lexdb " + std::string(c.name) + " " + c.arguments + "\n";
  out += "  lexdb --version   the FileVersion of the module library libvltdlex.so\n"
         "\nExit status: 0 on success, 1 with a one-line message on failure, 2 on a usage error;\n"
         "lexdb check also 3 and 4. \"lexdb COMMAND --help\" describes one command.\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void printCommandHelp(const CommandHelp& c) {
  const std::string out = usageLine(c.name) + "\n\n" + c.text;
  std::fwrite(out.data(), 1, out.size(), stdout);
}

bool isHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

std::string usageLine(std::string_view command) {
  const CommandHelp* c = findCommand(command);
  if (!c) return overallUsage();
  return "usage: lexdb " + std::string(c->name) + " " + c->arguments;
}

namespace {

using namespace lex;

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A database opened for one command: the data module, the viewer's model and its tables.
struct Session {
  DataModule data;
  DocumentModel model{data};
  StderrProgress progress;

  explicit Session(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
      throw std::runtime_error("no such database folder: " + dir.string());
    model.Db().DatabasePath = dir;
    model.SetNotices(&LexdbNotices::Instance());
    // A load that rebuilds header files stamps the folder's version file.
    model.Db().WriteVersionFile = [this] { lex::WriteVersionFile(model.Db()); };
  }
  // Loads the header tables; a load that ended in the error box is a failure here.
  void load() {
    const std::string failure = LoadDatabase(model.Db(), progress);
    progress.EndLine();  // the command's own output follows
    if (!failure.empty()) throw std::runtime_error("the database could not be loaded: " + cp1251ToUtf8(failure));
  }
};

std::string formatValue(const Value& v) {
  if (std::holds_alternative<int32_t>(v)) return std::to_string(std::get<int32_t>(v));
  if (std::holds_alternative<std::string>(v)) return escapeTsv(std::get<std::string>(v));
  if (std::holds_alternative<TDateTime>(v)) return formatDateTime(std::get<TDateTime>(v));
  return {};
}

void printRows(const MemTable& table, bool header) {
  std::string out;
  if (header) {
    for (size_t f = 0; f < table.fields().size(); ++f) {
      if (f) out += '\t';
      out += table.fields()[f].name;
    }
    out += '\n';
  }
  table.forEachInView([&](const std::vector<Value>& values) {
    for (size_t f = 0; f < values.size(); ++f) {
      if (f) out += '\t';
      out += formatValue(values[f]);
    }
    out += '\n';
  });
  std::fwrite(out.data(), 1, out.size(), stdout);
}

int32_t parseId(const std::string& text) {
  size_t used = 0;
  long value = 0;
  try {
    value = std::stol(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || value < INT32_MIN || value > INT32_MAX)
    throw UsageError("not a document id: " + text);
  return static_cast<int32_t>(value);
}

int cmdLoad(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError(usageLine("load"));
  Session s(args[0]);
  s.load();
  const DocumentDatabase& db = s.model.Db();
  std::printf("HT %d\nOT %d\nTT %d\nFQTS %d\nFQT %d\nFIT %d\n", db.HT.totalRecordCount(), db.OT.totalRecordCount(),
              db.TT.totalRecordCount(), db.FQTS.totalRecordCount(), db.FQT.totalRecordCount(),
              db.FIT.totalRecordCount());
  return 0;
}

int cmdDump(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageError(usageLine("dump"));
  Session s(args[0]);
  s.load();
  DocumentDatabase& db = s.model.Db();
  const std::string& name = args[1];
  // Each table in the order its rows are dumped: a key index, or "" for stored order.
  const std::map<std::string, std::pair<MemTable*, const char*>> tables = {
      {"HT", {&db.HT, "IDX_DOC_CODE"}},     {"OT", {&db.OT, "IDX_OWNER_CODE"}}, {"TT", {&db.TT, "IDX_TYPE_CODE"}},
      {"FQTS", {&db.FQTS, "IDX_QTS_CODE"}}, {"FQT", {&db.FQT, "IDX_QT_CODE"}},  {"FIT", {&db.FIT, ""}},
      {"LDX", {&s.data.LDX, ""}},           {"DBFT", {&s.data.DBFT, ""}}};
  const auto it = tables.find(name);
  if (it == tables.end()) throw UsageError("unknown table " + name + " (HT OT TT FQTS FQT FIT LDX DBFT)");
  MemTable& table = *it->second.first;
  if (name == "LDX" && !OpenLinkIndex(s.data.DocLinks(), db.DatabasePath, LexdbNotices::Instance()))
    throw std::runtime_error("the link index vltdlex.ldx cannot be read");
  if (name == "DBFT") s.data.OpenArchiveRegister(db.DatabasePath);
  table.setFiltered(false);
  table.setIndex(it->second.second);
  printRows(table, true);
  return 0;
}

int cmdTable(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageError(usageLine("table"));
  std::vector<FieldDef> fields;
  size_t start = 0;
  const std::string& types = args[1];
  while (start <= types.size()) {
    const size_t comma = types.find(',', start);
    const std::string t = types.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    FieldDef f;
    f.name = "F" + std::to_string(fields.size());
    if (t == "i") f.type = FieldType::Integer;
    else if (t == "s") f.type = FieldType::Text, f.size = 1 << 30;
    else if (t == "d") f.type = FieldType::DateTime;
    else throw UsageError("field types are a comma list of i, s and d: " + types);
    fields.push_back(f);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const std::filesystem::path file = args[0];
  if (!std::filesystem::is_regular_file(file)) throw std::runtime_error("no such file: " + file.string());
  MemTable table("TABLE", fields);
  table.open();
  LoadTableFile(table, file);
  printRows(table, false);
  return 0;
}

int cmdText(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageError(usageLine("text"));
  const int32_t id = parseId(args[1]);
  Session s(args[0]);
  s.load();
  if (!s.model.Db().FindDocumentRow(id)) throw std::runtime_error("no document with id " + args[1]);
  std::vector<std::string> lines;
  s.model.GetDocumentText(id, lines);
  std::string out;
  for (const std::string& line : lines) out += cp1251ToUtf8(line) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

std::string jsonString(std::string_view cp1251) {
  std::string out = "\"";
  for (char ch : cp1251ToUtf8(cp1251)) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

int cmdView(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string tab = cp("Текст");
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--tab" && i + 1 < args.size()) tab = utf8ToCp1251(args[++i]);
    else if (args[i] == "--json") json = true;
    else positional.push_back(args[i]);
  }
  if (positional.size() != 2 || !json) throw UsageError(usageLine("view"));
  const int32_t id = parseId(positional[1]);
  Session s(positional[0]);
  s.load();
  DocumentModel& m = s.model;
  if (!m.OpenDocument(id, true, tab)) throw std::runtime_error("no document with id " + positional[1]);

  std::string out = "{\"docId\": " + std::to_string(m.CurrentDocId()) +
                    ", \"tab\": " + jsonString(m.CurrentTab()) + ", \"docName\": " + jsonString(m.DocName()) +
                    ", \"orderNum\": " + jsonString(m.OrderNum()) +
                    ", \"docDate\": " + jsonString(m.DocDate() == 0 ? std::string() : formatDate(m.DocDate())) +
                    ",\n \"lines\": [";
  for (size_t i = 0; i < m.Lines().size(); ++i) out += (i ? ",\n  " : "\n  ") + jsonString(m.Lines()[i]);
  out += "],\n \"links\": [";
  for (size_t i = 0; i < m.Links().size(); ++i) {
    const TDocLink& l = m.Links()[i];
    out += (i ? ", " : "") + std::string("[") + std::to_string(l.Line) + ", " + std::to_string(l.StartPos) + ", " +
           std::to_string(l.EndPos) + ", " + std::to_string(l.TargetDocId) + ", " + std::to_string(l.TargetLine) +
           "]";
  }
  out += "],\n \"labels\": [";
  for (size_t i = 0; i < m.Labels().size(); ++i)
    out += (i ? ", [" : "[") + jsonString(m.Labels()[i].Name) + ", " + std::to_string(m.Labels()[i].Line) + "]";
  out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int dictionaryStage(const std::string& name) {
  if (name == "title") return WordDictionary::Title;
  if (name == "text") return WordDictionary::Text;
  throw UsageError("the dictionary is title or text, not " + name);
}

int cmdWords(const std::vector<std::string>& args) {
  if (args.size() != 3) throw UsageError(usageLine("words"));
  const int stage = dictionaryStage(args[1]);
  Session s(args[0]);
  s.load();
  std::string out;
  for (const auto& [code, word] : s.model.Db().Dictionary.WordsWithPrefix(stage, utf8ToCp1251(args[2])))
    out += std::to_string(code) + "\t" + cp1251ToUtf8(word) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int cmdLinks(const std::vector<std::string>& args) {
  if (args.size() != 3) throw UsageError(usageLine("links"));
  const int stage = dictionaryStage(args[1]);
  Session s(args[0]);
  s.load();
  std::string out;
  for (int32_t id : s.model.Db().Dictionary.DocumentsOfWord(stage, utf8ToCp1251(args[2])))
    out += std::to_string(id) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

// Loads a folder's database for a subcommand of another file, as Session does.
void loadDatabaseFolder(lex::DocumentDatabase& db, const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) throw std::runtime_error("no such database folder: " + dir.string());
  db.DatabasePath = dir;
  db.WriteVersionFile = [&db] { lex::WriteVersionFile(db); };
  StderrProgress progress;
  const std::string failure = lex::LoadDatabase(db, progress);
  if (!failure.empty()) throw std::runtime_error("the database could not be loaded: " + lex::cp1251ToUtf8(failure));
}

int main(int argc, char** argv) {
  // Message boxes of code that has no channel of its own become lexdb's notices as well.
  lex::setMessageHandler([](std::string_view text, lex::MsgIcon icon, lex::MsgButtons buttons) {
    return lex::LexdbNotices::Instance().Ask(text, icon, buttons);
  });
  if (argc < 2) {
    std::fprintf(stderr, "%s\n", overallUsage().c_str());
    return 2;
  }
  const std::string command = argv[1];
  // Help comes before anything is loaded: no database, no module library, no display.
  if (isHelp(command) && argc == 2) {
    printOverallHelp();
    return 0;
  }
  if (const CommandHelp* c = findCommand(command); c && argc == 3 && isHelp(argv[2])) {
    printCommandHelp(*c);
    return 0;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "load") return cmdLoad(args);
    if (command == "dump") return cmdDump(args);
    if (command == "table") return cmdTable(args);
    if (command == "text") return cmdText(args);
    if (command == "view") return cmdView(args);
    if (command == "words") return cmdWords(args);
    if (command == "links") return cmdLinks(args);
    if (command == "version") return cmdVersion(args);
    if (command == "dbf") return cmdDbf(args);
    if (command == "cdx") return cmdCdx(args);
    if (command == "search") return cmdSearch(args);
    if (command == "quick") return cmdQuick(args);
    if (command == "check") return cmdCheck(args);
    if (command == "--version" && args.empty()) return cmdModuleVersion();
    if (command == "print") return cmdPrint(args);
    if (command.rfind("-", 0) == 0) throw UsageError("unknown option " + command);
    throw UsageError("unknown command " + command);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "lexdb: %s\n", e.what());
    // A message that is not the usage line itself is followed by it.
    if (std::string_view(e.what()).rfind("usage:", 0) != 0) std::fprintf(stderr, "%s\n", usageLine(command).c_str());
    return 2;
  } catch (const std::exception& e) {
    std::string msg = e.what();
    // Core messages are Windows-1251; library messages are already UTF-8.
    msg = lex::cp1251ToUtf8(lex::errorText(e));
    for (char& c : msg)
      if (c == '\r' || c == '\n') c = ' ';
    std::fprintf(stderr, "lexdb: %s\n", msg.c_str());
    return 1;
  }
}
