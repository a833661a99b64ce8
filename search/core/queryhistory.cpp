/*
 * Keeps the search form's state as records in a DBF table shared with other instances. HistoryPath
 * picks the file, and CreateHistoryTable lays it out from HistoryFieldSpecs. QueryHistory::Open
 * opens the file, or recreates it when missing or unreadable, and reads the last record through
 * ReadLast. Append opens the table if needed and writes the next record. mapRecord drives both
 * Writer and Reader, so loading and saving use one field list. Open and Append report failures
 * through showMessage instead of throwing.
 */
#include "search/core/queryhistory.h"

#include <algorithm>
#include <cstdlib>

#include "platform/cp1251.h"
#include "platform/messages.h"

namespace lex {

namespace {

// Shared with the other module instances of the same user, which append to it as well.
const DbfOpenOptions kHistoryOptions{.text = DbfOpenOptions::Text::Dos866, .exclusive = false};

// The five date fields of a date group, in the order of HistoryRecord::Dates.
constexpr int kDateSuffixes[5] = {0, 1, 2, 3, 11};

// Builds a numbered field name from a prefix, e.g. fieldName("DP", 300 + 11) gives "DP311".
std::string fieldName(const char* prefix, int number) { return prefix + std::to_string(number); }

// The mapping of a record onto the table, both ways, in table order. `Io` is Writer or Reader
// below: one list of fields serves both directions, so they cannot drift apart.
template <class Io, class Record>
void mapRecord(Io& io, Record& r) {
  auto fields = [&](int first, auto& f, const char* radio) {
    for (int i = 0; i < 5; ++i) io.text(fieldName("E", first + i), f.text[size_t(i)]);
    io.number(radio, f.radio);
  };
  auto dates = [&](int first, auto& d) {
    // Slot i takes suffix kDateSuffixes[i], so for first = 700 the five dates land in DP700,
    // DP701, DP702, DP703 and DP711.
    for (size_t i = 0; i < 5; ++i) io.date(fieldName("DP", first + kDateSuffixes[i]), d.date[i]);
    io.number(fieldName("CB", first), d.period);
    io.number(fieldName("RB", first), d.radio);
  };
  fields(100, r.title, "RB100");
  fields(200, r.text, "RB200");
  dates(300, r.docDate);
  io.text("CB400", r.kinds.flags);
  // Writer stores 1 in every record; Reader ignores it, so HistoryRecord has no member for it.
  io.constant("RB400", 1);
  for (int i = 0; i < 5; ++i) io.text(fieldName("CB", 500 + i), r.owners[size_t(i)]);
  io.number("RB500", r.ownerRadio);
  io.number("RB600", r.attachment);
  dates(700, r.updDate);
  io.text("E800", r.themes.flags);
  io.number("RB800", r.themes.radio);
  dates(900, r.recvDate);
  io.text("E1100", r.upNumExact);
  io.text("E1101", r.upNumFrom);
  io.text("E1111", r.upNumTo);
  io.number("RB1100", r.upNumRadio);
  // The number group starts at 110, so its texts go to E110..E114 and its radio to RB110.
  fields(110, r.numbers, "RB110");
  io.flag("CB110", r.numberExact);
  io.number("PINDEX", r.page);
}

struct Writer {
  DbfTable& t;
  void text(const std::string& name, const std::string& value) { t.setString(name, value); }
  void number(const std::string& name, int64_t value) { t.setInt(name, value); }
  void constant(const std::string& name, int64_t value) { t.setInt(name, value); }
  void date(const std::string& name, const std::optional<TDateTime>& value) { t.setDate(name, value); }
  // Written only when set: a blank field is what "not ticked" has always looked like.
  void flag(const std::string& name, bool value) {
    // When false, the field keeps whatever append left it as; Reader treats any value other than 1
    // as false.
    if (value) t.setInt(name, 1);
  }
};

struct Reader {
  const DbfTable& t;
  void text(const std::string& name, std::string& value) { value = t.getString(name); }
  void number(const std::string& name, int64_t& value) { value = t.getInt(name); }
  void constant(const std::string&, int64_t) {}
  void date(const std::string& name, std::optional<TDateTime>& value) { value = t.getDate(name); }
  void flag(const std::string& name, bool& value) { value = t.getInt(name) == 1; }
};

// Cuts to width, then drops trailing blanks: with width 80, a 100-character item keeps its first
// 80 characters before trimming, and "Abc  " becomes "Abc".
std::string storedText(std::string_view text, size_t width) {
  std::string s(text.substr(0, std::min(width, text.size())));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

std::filesystem::path HistoryPath() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR both fall back to /tmp.
  std::filesystem::path dir = tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
  return dir / "vltdlex.scf";
}

const std::vector<std::string>& HistoryFieldSpecs() {
  // RDate, RTime, CB401..CB404, E801..E804, CLB800 and CLB400 are never written; they stay so
  // that the files of every version of the form have the same layout.
  static const std::vector<std::string> specs = {
      "RCode;N;5;0",   "RDate;D;1;0",   "RTime;C;8;0",   "PINDEX;N;2;0",  "E100;C;80;0",   "E101;C;80;0",
      "E102;C;80;0",   "E103;C;80;0",   "E104;C;80;0",   "RB100;N;1;0",   "E200;C;80;0",   "E201;C;80;0",
      "E202;C;80;0",   "E203;C;80;0",   "E204;C;80;0",   "RB200;N;1;0",   "DP300;D;1;0",   "DP301;D;1;0",
      "DP302;D;1;0",   "DP303;D;1;0",   "DP311;D;1;0",   "CB300;N;1;0",   "RB300;N;1;0",   "CB400;C;80;0",
      "CB401;C;80;0",  "CB402;C;80;0",  "CB403;C;80;0",  "CB404;C;80;0",  "RB400;N;1;0",   "CB500;C;80;0",
      "CB501;C;80;0",  "CB502;C;80;0",  "CB503;C;80;0",  "CB504;C;80;0",  "RB500;N;1;0",   "RB600;N;1;0",
      "DP700;D;1;0",   "DP701;D;1;0",   "DP702;D;1;0",   "DP703;D;1;0",   "DP711;D;1;0",   "CB700;N;1;0",
      "RB700;N;1;0",   "E800;C;255;0",  "E801;C;255;0",  "E802;C;255;0",  "E803;C;255;0",  "E804;C;255;0",
      "RB800;N;1;0",   "DP900;D;1;0",   "DP901;D;1;0",   "DP902;D;1;0",   "DP903;D;1;0",   "DP911;D;1;0",
      "CB900;N;1;0",   "RB900;N;1;0",   "E1100;C;6;0",   "E1101;C;6;0",   "E1111;C;6;0",   "RB1100;N;1;0",
      "E110;C;80;0",   "E111;C;80;0",   "E112;C;80;0",   "E113;C;80;0",   "E114;C;80;0",   "RB110;N;1;0",
      "CB110;N;1;0",   "CLB800;N;10;0", "CLB400;N;10;0",
  };
  return specs;
}

void CreateHistoryTable(const std::filesystem::path& path) {
  DbfTable::create(path, HistoryFieldSpecs(), DbfCodepage::Dos866);
}

// Scans in order, so among duplicate items the lowest index is returned.
std::optional<size_t> FindStoredItem(const std::vector<std::string>& items, std::string_view stored, size_t width) {
  for (size_t k = 0; k < items.size(); ++k)
    if (storedText(items[k], width) == stored) return k;
  return std::nullopt;
}

QueryHistory::~QueryHistory() {
  try {
    // close may throw, and nothing may leave a destructor.
    table_.close();
  } catch (const std::exception&) {
    // Every record was written at its post; closing has nothing left that a person could act on.
  }
}

std::optional<HistoryRecord> QueryHistory::ReadLast() {
  // Other instances append to the same file, so the table is refreshed before the last record is
  // read.
  table_.refresh();
  if (table_.recordCount() == 0 || !table_.last()) return std::nullopt;
  HistoryRecord record;
  Reader reader{table_};
  mapRecord(reader, record);
  // Taken from the opened file's CB500 field, so stored owner texts are compared at the width they
  // were actually cut to.
  record.ownerWidth = size_t(table_.field(table_.fieldIndex("CB500")).width);
  return record;
}

std::optional<HistoryRecord> QueryHistory::Open(const std::filesystem::path& path) {
  path_ = path;
  try {
    if (std::filesystem::exists(path)) {
      try {
        // A table still open from an earlier Open is reused rather than reopened.
        if (!table_.isOpen()) table_.open(path, kHistoryOptions);
        return ReadLast();
      } catch (const std::exception&) {
        // Any failure to open or read ends here: the table is closed and control falls through to
        // recreate an empty file, and the call returns nothing.
        showMessage(cp("Файл истории запросов поврежден!\r\nПоля поисковой формы будут очищены!"), MsgIcon::Error);
        table_.close();
      }
    }
    // Reached for a missing file and for one judged damaged above; both get a fresh empty table.
    CreateHistoryTable(path);
    table_.open(path, kHistoryOptions);
  } catch (const std::exception& e) {
    // If creating or opening fails, the table stays closed, so IsOpen() reports false to the
    // caller.
    showMessage(cp("Не удается открыть файл истории запросов.\r\n") + e.what(), MsgIcon::Error);
  }
  return std::nullopt;
}

bool QueryHistory::Append(const HistoryRecord& record) {
  try {
    // Without a prior Open, path_ is empty and the default location is used.
    if (!table_.isOpen()) table_.open(path_.empty() ? HistoryPath() : path_, kHistoryOptions);
    table_.refresh();
    // The new code is one past the last record's, e.g. last RCODE 41 gives 42; an empty table
    // starts at 1. The refresh first picks up appends by other instances.
    const int64_t code = table_.last() ? table_.getInt("RCODE") : 0;
    table_.append();
    table_.setInt("RCODE", code + 1);
    Writer writer{table_};
    mapRecord(writer, record);
    // post writes the record at once; nothing is held back for the destructor.
    table_.post();
    return true;
  } catch (const std::exception& e) {
    // A record begun by append but not posted is cancelled, so a failed append leaves no partial
    // record.
    if (table_.isOpen() && table_.state() != DbfTable::State::Browse) table_.cancel();
    showMessage(cp("Не удается сохранить данные текущего запроса в файл истории запросов.\r\nСохранение не "
                   "произведено. ") +
                    e.what(),
                MsgIcon::Error);
    return false;
  }
}

}  // namespace lex
