// Search execution. See execute.h for the contract and the costs.
//
// The filter criteria are checked while the merge walk visits HT, not through the table's own
// filter: the condition is already a tree of typed comparisons (built from the query's fields
// here), so there is nothing to parse and no text of the user's can become part of an
// expression. The comparisons behave as the table filter's do: a null value fails every
// comparison, texts compare without regard to case, and a number compared with a text field
// (the update number) compares numerically when the field holds an integer.
#include "search/core/execute.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <variant>

#include "database/documentdb.h"
#include "database/tablefields.h"
#include "platform/cp1251.h"
#include "platform/memfilter.h"
#include "search/core/criteria.h"

namespace lex {

namespace {

using Op = CompareOp;

const char* opText(Op op) {
  switch (op) {
    case Op::Eq:
      return "=";
    case Op::Ne:
      return "<>";
    case Op::Lt:
      return "<";
    case Op::Gt:
      return ">";
    case Op::Le:
      return "<=";
    case Op::Ge:
      return ">=";
  }
  return "=";
}

int sign(int c) { return (c > 0) - (c < 0); }

// Quotes a literal of the filter language: a quote inside is written twice.
std::string quoteLiteral(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

struct HeaderFilter::Node {
  enum class Kind { And, Or, Integer, Date, OrderNum, TextNumber };
  Kind kind = Kind::And;
  bool parenthesised = false;  // describe() writes the group in parentheses
  std::vector<Node> children;  // And, Or
  int field = 0;               // comparisons: HT field
  Op op = Op::Eq;
  int64_t number = 0;  // Integer, TextNumber
  TDateTime date = 0;  // Date
  std::string text;    // OrderNum: the normalised number; Date: the date as typed; TextNumber: the digits as typed

  static Node compare(Kind kind, int field, Op op) {
    Node n;
    n.kind = kind;
    n.field = field;
    n.op = op;
    return n;
  }
  static Node group(Kind kind, std::vector<Node> children, bool parenthesised) {
    Node n;
    n.kind = kind;
    n.children = std::move(children);
    n.parenthesised = parenthesised;
    return n;
  }

  bool eval(const std::vector<Value>& r) const {
    switch (kind) {
      case Kind::And:
        for (const Node& n : children)
          if (!n.eval(r)) return false;
        return true;
      case Kind::Or:
        for (const Node& n : children)
          if (n.eval(r)) return true;
        return false;
      default:
        break;
    }
    if (static_cast<size_t>(field) >= r.size()) return false;
    const Value& v = r[field];
    switch (kind) {
      case Kind::Integer:
        if (auto* i = std::get_if<int32_t>(&v)) return compareHolds(op, (*i > number) - (*i < number));
        return false;
      case Kind::Date:
        if (auto* d = std::get_if<TDateTime>(&v)) return compareHolds(op, (*d > date) - (*d < date));
        return false;
      case Kind::OrderNum:
        // Numbers are compared as they read (NormalizeOrderNum on both sides): a delivery that
        // wrote a Latin "p" into "995-p" is found by "995-р" as by "995-P".
        if (auto* s = std::get_if<std::string>(&v)) return SameOrderNum(*s, text) == (op == Op::Eq);
        return false;
      case Kind::TextNumber:
        if (auto* s = std::get_if<std::string>(&v)) {
          int64_t n;
          if (textAsInteger(*s, n)) return compareHolds(op, (n > number) - (n < number));
          return compareHolds(op, sign(compareNoCase(*s, text)));
        }
        return false;
      default:
        return false;
    }
  }

  std::string describe() const {
    std::string out;
    if (kind == Kind::And || kind == Kind::Or) {
      const char* joint = kind == Kind::And ? " AND " : " OR ";
      for (size_t k = 0; k < children.size(); ++k) {
        if (k) out += joint;
        out += children[k].describe();
      }
    } else {
      out = HTFields()[field].name;
      out += opText(op);
      switch (kind) {
        case Kind::Integer:
          out += std::to_string(number);
          break;
        case Kind::Date:
        case Kind::OrderNum:
          out += quoteLiteral(text);
          break;
        default:
          out += text;
      }
    }
    return parenthesised ? "(" + out + ")" : out;
  }
};

HeaderFilter::HeaderFilter() = default;
HeaderFilter::~HeaderFilter() = default;
HeaderFilter::HeaderFilter(HeaderFilter&&) noexcept = default;
HeaderFilter& HeaderFilter::operator=(HeaderFilter&&) noexcept = default;

bool HeaderFilter::matches(const std::vector<Value>& record) const { return !root_ || root_->eval(record); }

std::string HeaderFilter::describe() const { return root_ ? root_->describe() : std::string(); }

namespace {

using Node = HeaderFilter::Node;
using Kind = HeaderFilter::Node::Kind;

// A date of an active date group. An empty or malformed text is refused with the name of the
// group and of the field, so that the user sees which field to correct.
TDateTime dateOf(const std::string& text, const char* group, const char* field) {
  if (auto d = parseDate(text)) return *d;
  throw SearchError(cp("Неверная дата в поле \"") + cp(group) + cp("\" (") + cp(field) + cp("): '") + text + "'");
}

Node dateCompare(int field, Op op, TDateTime date) {
  Node n = Node::compare(Kind::Date, field, op);
  n.date = date;
  n.text = formatDate(date);
  return n;
}

// The date condition of one group, or nothing (mode 0 and unknown modes).
std::optional<Node> dateCondition(const TDateCriterion& c, int field, const char* group, TDateTime today) {
  switch (c.Mode) {
    case 1:
      return Node::group(Kind::And, {dateCompare(field, Op::Eq, dateOf(c.Exact, group, "Точно"))}, true);
    case 2: {
      const TDateTime to = dateOf(c.To, group, "По");
      const TDateTime from = dateOf(c.From, group, "С");
      return Node::group(Kind::And, {dateCompare(field, Op::Le, to), dateCompare(field, Op::Ge, from)}, true);
    }
    case 3:
      return Node::group(Kind::And, {dateCompare(field, Op::Le, dateOf(c.Before, group, "Раньше"))}, true);
    case 4:
      return Node::group(Kind::And, {dateCompare(field, Op::Ge, dateOf(c.After, group, "Позже"))}, true);
    case 5: {
      static constexpr int kDays[] = {7, 15, 30, 60};
      const int days = c.Last >= 0 && c.Last <= 3 ? kDays[c.Last] : 7;
      return Node::group(Kind::And, {dateCompare(field, Op::Ge, today - days)}, true);
    }
    default:
      return std::nullopt;
  }
}

// An update number as typed: digits only (the field takes at most six). Anything else would
// make no sense as a number, so it is refused like a malformed date.
Node upNumCompare(Op op, const std::string& typed, const char* field) {
  std::string digits = typed;
  while (!digits.empty() && digits.back() == ' ') digits.pop_back();
  while (!digits.empty() && digits.front() == ' ') digits.erase(digits.begin());
  int64_t n = 0;
  if (digits.empty() || digits.size() > 9 || digits[0] == '-' || !textAsInteger(digits, n))
    throw SearchError(cp("Неверный номер обновления в поле \"Номер обновления\" (") + cp(field) + cp("): '") + typed +
                      "'");
  Node c = Node::compare(Kind::TextNumber, HTUpNum, op);
  c.number = n;
  c.text = digits;
  return c;
}

void appendCondition(std::vector<Node>& all, Node n) { all.push_back(std::move(n)); }

}  // namespace

HeaderFilter HeaderFilter::FromQuery(const QueryRecord& q, TDateTime today) {
  std::vector<Node> all;  // the groups, joined by AND
  if (q.DocDate.On)
    if (auto n = dateCondition(q.DocDate, HTDocDate, "Дата документа", today)) appendCondition(all, std::move(*n));
  if (q.OwnerOn) {
    std::vector<Node> parts;
    for (int32_t code : q.OwnerCodes) {
      if (code <= 0) continue;
      if (q.OwnerAny) {
        Node eq = Node::compare(Kind::Integer, HTOwner, Op::Eq);
        eq.number = code;
        parts.push_back(std::move(eq));
      } else {
        Node lt = Node::compare(Kind::Integer, HTOwner, Op::Lt);
        lt.number = code;
        Node gt = Node::compare(Kind::Integer, HTOwner, Op::Gt);
        gt.number = code;
        parts.push_back(Node::group(Kind::Or, {std::move(lt), std::move(gt)}, true));
      }
    }
    // A group without a code makes "()" in the original expression text, which no table
    // accepts; a group that lists nothing restricts nothing here.
    if (!parts.empty()) appendCondition(all, Node::group(q.OwnerAny ? Kind::Or : Kind::And, std::move(parts), true));
  }
  if (q.UpdDate.On)
    if (auto n = dateCondition(q.UpdDate, HTUpDate, "Дата обновления", today)) appendCondition(all, std::move(*n));
  if (q.UpNumOn) {
    if (q.UpNumMode == 1) {
      appendCondition(all, Node::group(Kind::And, {upNumCompare(Op::Eq, q.UpNumExact, "Точно")}, true));
    } else if (q.UpNumMode == 2) {
      Node from = upNumCompare(Op::Ge, q.UpNumFrom, "С");
      Node to = upNumCompare(Op::Le, q.UpNumTo, "По");
      appendCondition(all, Node::group(Kind::And, {std::move(from), std::move(to)}, true));
    }
  }
  if (q.NumberOn && q.NumberExact) {
    std::vector<Node> parts;
    for (const std::string& number : q.Numbers) {
      if (number.empty()) continue;
      Node c = Node::compare(Kind::OrderNum, HTOrderNum, q.NumberAny ? Op::Eq : Op::Ne);
      // HT keeps the first characters of a longer number: a number typed in full is compared
      // as the table holds it.
      c.text = NormalizeOrderNum(std::string_view(number).substr(0, size_t(HTFields()[HTOrderNum].size)));
      parts.push_back(Node::group(Kind::And, {std::move(c)}, true));
    }
    if (!parts.empty()) appendCondition(all, Node::group(q.NumberAny ? Kind::Or : Kind::And, std::move(parts), true));
  }
  HeaderFilter f;
  if (!all.empty()) f.root_ = std::make_unique<Node>(Node::group(Kind::And, std::move(all), false));
  return f;
}

namespace {

// The id file of kind or theme n: "docs/n" or "themes/n". A missing file is created empty
// (the next search finds it there, as the scan would have left it), when its folder exists;
// creating it may fail on a read-only database, which changes nothing for this search.
std::vector<int32_t> readIdFile(DocumentDatabase& db, const char* folder, int n, size_t maxIds) {
  const std::filesystem::path path = db.DatabaseFile(std::string(folder) + "\\" + std::to_string(n));
  std::vector<int32_t> ids;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (std::filesystem::is_directory(path.parent_path(), ec) && !std::filesystem::exists(path, ec))
      std::ofstream(path, std::ios::binary).close();
    return ids;
  }
  in.seekg(0, std::ios::end);
  const auto size = static_cast<size_t>(std::max<std::streamoff>(0, in.tellg()));
  in.seekg(0);
  const size_t count = std::min(size / 4, maxIds);
  std::vector<unsigned char> bytes(count * 4);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ids.resize(count);
  for (size_t k = 0; k < count; ++k) {
    const unsigned char* b = &bytes[k * 4];
    ids[k] = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  return ids;
}

}  // namespace

void SelectByKindFiles(DocumentDatabase& db, std::string_view flags, bool include, std::vector<uint8_t>& hits) {
  const size_t maxId = hits.empty() ? 0 : hits.size() - 1;
  std::vector<uint8_t> listed(hits.size(), 0);
  for (size_t n = 0; n < flags.size(); ++n) {
    if (flags[n] != '1') continue;
    for (int32_t x : readIdFile(db, "docs", static_cast<int>(n + 1), maxId + 1))
      if (x >= 1 && static_cast<size_t>(x) <= maxId) listed[x] = 1;
  }
  for (size_t x = 1; x <= maxId; ++x)
    if ((listed[x] != 0) == include) ++hits[x];
}

void SelectByThemeFiles(DocumentDatabase& db, std::string_view flags, int32_t mode, std::vector<uint8_t>& hits) {
  const size_t maxId = hits.empty() ? 0 : hits.size() - 1;
  std::vector<int32_t> themesOf(hits.size(), 0);  // selected themes listing the document
  std::vector<int32_t> seenIn(hits.size(), 0);     // the last theme (1-based) that counted it
  int32_t required = 0;
  for (size_t n = 0; n < flags.size(); ++n) {
    if (flags[n] != '1') continue;
    ++required;
    for (int32_t x : readIdFile(db, "themes", static_cast<int>(n + 1), maxId + 1)) {
      if (x < 1 || static_cast<size_t>(x) > maxId || seenIn[x] == required) continue;
      seenIn[x] = required;
      ++themesOf[x];
    }
  }
  // No file selected (the ticked themes have none) selects no document, in either mode.
  if (required == 0) return;
  if (mode == 2) {
    for (int32_t& c : themesOf) c = std::min(c, 1);
    required = 1;
  }
  for (size_t x = 1; x <= maxId; ++x)
    if (themesOf[x] == required) ++hits[x];
}

void SearchWord(DocumentDatabase& db, int stage, std::string_view word, std::vector<uint8_t>& hits) {
  WordDictionary& dict = db.Dictionary;
  std::vector<uint8_t> marked(hits.size(), 0);  // a document counts once, however many words link it
  dict.MarkDocuments(stage, dict.CodesWithPrefix(stage, word), marked);
  for (size_t x = 1; x < hits.size(); ++x) hits[x] += marked[x];
}

namespace {

// The five words of one group: mode 1 only; each word of three characters or more is one
// counted criterion. Returns the criteria added.
int searchWords(DocumentDatabase& db, int stage, int32_t mode, const std::array<std::string, 5>& words,
                std::vector<uint8_t>& hits, SearchProgress& progress) {
  static const std::string kCaption = cp("Поиск документов по контексту");
  int criteria = 0;
  progress.Show(kCaption, 0);
  try {
    if (mode == 1) {
      for (size_t k = 0; k < words.size(); ++k) {
        const std::string word = upperCase(words[k]);
        if (word.size() >= 3) {
          ++criteria;
          SearchWord(db, stage, word, hits);
        }
        progress.Show(kCaption, static_cast<int>(20 * (k + 1)));
      }
    }
  } catch (...) {
    progress.Hide();  // the gauge goes, the error goes on to the caller
    throw;
  }
  progress.Hide();
  return criteria;
}

// Receipt dates: a document counts once when any of its FIT rows passes the condition.
void selectByReceiptDate(DocumentDatabase& db, const Node& condition, std::vector<uint8_t>& hits) {
  const size_t maxId = hits.size() - 1;
  std::vector<uint8_t> marked(hits.size(), 0);
  // The condition was built over HT's date field; FIT's date sits at another position.
  std::vector<Value> probe(HTFields().size());
  db.FIT.forEachInView([&](const std::vector<Value>& row) {
    const Value& id = row[FITDocCode];
    const int32_t* x = std::get_if<int32_t>(&id);
    if (!x || *x < 1 || static_cast<size_t>(*x) > maxId || marked[*x]) return;
    probe[HTDocDate] = row[FITDocDate];
    if (condition.eval(probe)) marked[*x] = 1;
  });
  for (size_t x = 1; x <= maxId; ++x) hits[x] += marked[x];
}

// The approximate number test of one row: with `any`, the number contains one of the listed
// (normalised) texts; otherwise it contains none of them.
bool numberContains(const std::string& orderNum, const std::vector<std::string>& numbers, bool any) {
  for (const std::string& n : numbers)
    if (OrderNumContains(orderNum, n)) return any;
  return !any;
}

}  // namespace

std::unique_ptr<MemTable> NewResultTable() {
  auto srt = std::make_unique<MemTable>(
      "SRT", std::vector<FieldDef>{{"SRDocId", FieldType::Integer}, {"SRDocDate", FieldType::DateTime}});
  IndexOptions newestFirst;
  newestFirst.descending = true;
  srt->addIndex("IDX_DATE", "SRDocDate", newestFirst);
  IndexOptions key;
  key.primary = true;
  srt->addIndex("IDX_DOC_CODE", "SRDocId", key);
  srt->setIndex("IDX_DATE");
  return srt;
}

int32_t ExecuteSearch(DocumentDatabase& db, MemTable& results, const QueryRecord& query, SearchState& state,
                      SearchProgress& progress, TDateTime today) {
  // Every value of the query is checked before anything changes.
  const HeaderFilter filter = HeaderFilter::FromQuery(query, today);
  std::optional<Node> receipt;
  if (query.RecvDate.On) {
    receipt = dateCondition(query.RecvDate, HTDocDate, "Дата поступления", today);
  }

  MemTable& ht = db.HT;
  ht.setIndex("IDX_DOC_CODE");
  ht.clearFilter();
  // The walk below tests every row's id against the counters and reads only the rows that
  // pass: the ids come from the index's compact key copy, not from the rows themselves.
  const MemTable::IntegerKeys byId = ht.integerKeys("IDX_DOC_CODE");
  const int32_t maxId = byId.keys.empty() ? 0 : std::max(byId.keys.back(), 0);
  std::vector<uint8_t> hits(static_cast<size_t>(maxId) + 1, 0);
  state.HighlightWords.clear();

  int criteria = 0;
  if (query.KindOn) {
    ++criteria;
    SelectByKindFiles(db, query.KindFlags, query.KindInclude, hits);
  }
  if (query.TextOn) {
    for (const std::string& w : query.TextWords)
      if (!w.empty()) {
        state.HighlightWords = w;
        break;
      }
    criteria += searchWords(db, WordDictionary::Text, query.TextMode, query.TextWords, hits, progress);
  }
  if (query.TitleOn)
    criteria += searchWords(db, WordDictionary::Title, query.TitleMode, query.TitleWords, hits, progress);
  if (query.RecvDate.On) {
    ++criteria;
    if (receipt) {
      selectByReceiptDate(db, *receipt, hits);
    } else {
      // "Any date": every document with a receipt row counts.
      selectByReceiptDate(db, Node::group(Kind::And, {}, false), hits);
    }
  }
  if (query.ThemeOn) {
    ++criteria;
    SelectByThemeFiles(db, query.ThemeFlags, query.ThemeMode, hits);
  }

  std::vector<std::string> approximate;  // upper-cased, non-empty
  const bool approximateTest = query.NumberOn && !query.NumberExact;
  if (approximateTest)
    for (const std::string& n : query.Numbers)
      if (!n.empty()) approximate.push_back(NormalizeOrderNum(n));

  results.open();
  results.setFiltered(false);
  results.emptyTable();
  std::vector<std::vector<Value>> found;
  int32_t walked = 0;  // the id of the last row the walk tested: a repeated id is tested once
  // The merge walk: ids ascending against HT's rows in id order. A row with an id outside
  // 1 .. MaxId is never found, as no counter exists for it. The rows whose counters pass are
  // listed first, so that each can be fetched into the cache a few rows before it is read:
  // the rows lie all over memory.
  std::vector<uint32_t> passing;
  for (size_t k = 0; k < byId.keys.size(); ++k) {
    const int32_t id = byId.keys[k];  // INT32_MIN for a row without an id
    if (id >= 1 && id <= maxId && hits[static_cast<size_t>(id)] == criteria) passing.push_back(static_cast<uint32_t>(k));
  }
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < passing.size(); ++i) {
    if (i + kAhead < passing.size()) ht.prefetchRecord(byId.recordSlots[passing[i + kAhead]]);
    const size_t k = passing[i];
    const int32_t id = byId.keys[k];
    const std::vector<Value>& row = ht.recordValues(byId.recordSlots[k]);
    if (id == walked || !filter.matches(row)) continue;
    walked = id;
    if (!state.ShowOldDocs) {
      const int32_t* active = std::get_if<int32_t>(&row[HTACtive]);
      if (active && *active >= 2) continue;
    }
    if (approximateTest) {
      const Value& num = row[HTOrderNum];
      const std::string* t = std::get_if<std::string>(&num);
      if (!numberContains(t ? *t : std::string(), approximate, query.NumberAny)) continue;
    }
    found.push_back({Value{id}, row[HTDocDate]});
  }
  results.appendRecords(std::move(found));
  results.setIndex("IDX_DATE");
  results.first();
  return results.recordCount();
}

}  // namespace lex
