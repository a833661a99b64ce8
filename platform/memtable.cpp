// In-memory tables.
//
// Storage: records live in slots, each a fixed-width row in one byte array (null bits, then
// integers, date-times and text references at fixed offsets), their texts end to end in one
// string; every record carries a sequence number given when it is stored. A header table of
// 20,000 documents takes some 4 MB this way, against 22 MB as vectors of Value: a Value is
// 40 bytes whatever it holds, and every record was a heap block of its own. Texts replaced or
// deleted stay in the text string as garbage until it makes up half of it, then the string
// is rewritten once (so an edit costs amortised O(1) text bytes). Each index is a vector of
// slots sorted by (key, sequence number): records with equal keys keep the order in which
// they were stored, and the position of any record in an index is found by binary search.
// The insertion order is the vector of live slots sorted by sequence number.
//
// The view is the current index (or the insertion order) cut to the range slice [lo, hi)
// and, when a filter is on, reduced to the records that pass it. The cursor is the slot of
// the current record; its position in the base order is found by binary search when needed,
// so edits and loads may shift positions, never the identity of the current record.
//
// Costs: appending in key order is a push_back per index; records stored elsewhere in an
// index's order wait in a pending list that is sorted and merged when the index is read next
// (one merge per run of appends, O(n) at worst per single read-after-append); findKey,
// findNearest, setRange and each navigation step are binary searches; a filter is evaluated
// per visited record. A batch of rows (appendBatch, the loaders' way in) is already packed:
// an empty table takes its row bytes and texts over without copying them, any other table
// copies them once.
#include "platform/memtable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

#include "platform/cp1251.h"
#include "platform/memfilter.h"

namespace lex {

struct MemTable::Index {
  std::string name;         // index name as given
  std::vector<int> fields;  // key fields in key order
  IndexOptions options;     // direction, case rule, uniqueness
  // Live slots in key order (ties: sequence order). Slots stored out of order wait in
  // `pending` until the index is next read, then are sorted and merged in one step.
  mutable std::vector<uint32_t> slots;
  mutable std::vector<uint32_t> pending;  // unsorted slots not yet merged into `slots`
};

namespace {

int sign(int c) { return (c > 0) - (c < 0); }

const char* typeName(FieldType type) {
  switch (type) {
    case FieldType::Integer:
      return "an integer";
    case FieldType::Text:
      return "a text";
    case FieldType::DateTime:
      return "a date-time";
  }
  return "?";
}

const char* valueKind(const Value& v) {
  switch (v.index()) {
    case 0:
      return "null";
    case 1:
      return "an integer";
    case 2:
      return "a text";
    default:
      return "a date-time";
  }
}

const std::string kEmpty;

// Field widths in a row: a text is its position and length in the text string.
size_t fieldWidth(FieldType type) { return type == FieldType::Integer ? 4 : 8; }

// Room for a whole batch at once, growing geometrically still, so that many batches cost no
// more copying than appends one by one.
template <class C>
void growFor(C& c, size_t more) {
  if (c.size() + more > c.capacity()) c.reserve(std::max(c.size() + more, c.capacity() + c.capacity() / 2));
}

// Below this many bytes the text string is never rewritten: small tables keep their garbage.
constexpr size_t kCompactFloor = 1 << 16;

}  // namespace

MemTable::MemTable(std::string name, std::vector<FieldDef> fields, bool caseInsensitiveFilter)
    : name_(std::move(name)), fields_(std::move(fields)), caseInsensitiveFilter_(caseInsensitiveFilter) {
  size_t at = (fields_.size() + 7) / 8;  // the null bits
  for (const FieldDef& f : fields_) {
    offset_.push_back(at);
    at += fieldWidth(f.type);
  }
  stride_ = std::max<size_t>(at, 1);
}

MemTable::~MemTable() = default;

int MemTable::findField(std::string_view field) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (equalsNoCase(fields_[i].name, field)) return static_cast<int>(i);
  return -1;
}

int MemTable::fieldIndex(std::string_view field) const {
  const int i = findField(field);
  if (i < 0) throw TableError(name_ + ": field '" + std::string(field) + "' not found");
  return i;
}

void MemTable::open() {
  active_ = true;
  if (!hasCur_ && state_ == State::Browse) first();
}

void MemTable::close() {
  emptyTable();
  hasRange_ = false;
  rangeFrom_.clear();
  rangeTo_.clear();
  filtered_ = false;
  filterText_.clear();
  filter_.reset();
  active_ = false;
}

void MemTable::requireActive(const char* what) const {
  if (!active_) throw TableError(name_ + ": cannot " + what + " a closed table");
}

void MemTable::checkBrowseMode() {
  if (state_ != State::Browse) post();
}

// ---- conversions ----

Value MemTable::coerce(int field, Value value) const {
  if (field < 0 || field >= static_cast<int>(fields_.size()))
    throw TableError(name_ + ": field number " + std::to_string(field) + " out of range");
  if (isNull(value)) return value;
  const FieldDef& f = fields_[field];
  switch (f.type) {
    case FieldType::Integer:
      if (std::holds_alternative<int32_t>(value)) return value;
      break;
    case FieldType::Text:
      if (auto* s = std::get_if<std::string>(&value)) {
        if (f.size > 0 && s->size() > static_cast<size_t>(f.size)) s->resize(f.size);
        return value;
      }
      break;
    case FieldType::DateTime:
      if (auto* d = std::get_if<TDateTime>(&value)) {
        // A NaN would break the ordering of every index over the field.
        if (std::isnan(*d)) throw TableError(name_ + ": field " + f.name + ": not a date-time");
        return value;
      }
      if (auto* i = std::get_if<int32_t>(&value)) return Value{static_cast<TDateTime>(*i)};
      break;
  }
  throw TableError(name_ + ": field " + f.name + " takes " + typeName(f.type) + ", not " + valueKind(value));
}

std::vector<int> MemTable::parseFieldList(std::string_view fields) const {
  std::vector<int> out;
  size_t start = 0;
  while (true) {
    size_t end = fields.find(';', start);
    std::string_view part = fields.substr(start,
                                          end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (part.empty()) throw TableError(name_ + ": empty field name in '" + std::string(fields) + "'");
    out.push_back(fieldIndex(part));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::vector<Value> MemTable::coerceKeys(const std::vector<int>& fields, const std::vector<Value>& keys) const {
  if (keys.size() > fields.size())
    throw TableError(name_ + ": " + std::to_string(keys.size()) + " key values for " +
                     std::to_string(fields.size()) + " key fields");
  std::vector<Value> out;
  out.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) out.push_back(coerce(fields[i], keys[i]));
  return out;
}

int MemTable::compareValues(const Value& a, const Value& b, bool caseInsensitive) {
  if (a.index() != b.index()) {
    // Null sorts first; mixed types cannot occur within one typed field.
    return a.index() < b.index() ? -1 : 1;
  }
  switch (a.index()) {
    case 0:
      return 0;
    case 1: {
      const int32_t x = std::get<int32_t>(a), y = std::get<int32_t>(b);
      return (x > y) - (x < y);
    }
    case 2: {
      const std::string& x = std::get<std::string>(a);
      const std::string& y = std::get<std::string>(b);
      return caseInsensitive ? sign(compareNoCase(x, y)) : sign(x.compare(y));
    }
    default: {
      const TDateTime x = std::get<TDateTime>(a), y = std::get<TDateTime>(b);
      return (x > y) - (x < y);
    }
  }
}

// ---- packed rows ----

int32_t MemTable::intAt(const unsigned char* r, int field) const {
  int32_t v;
  std::memcpy(&v, r + offset_[static_cast<size_t>(field)], sizeof v);
  return v;
}

TDateTime MemTable::dateAt(const unsigned char* r, int field) const {
  TDateTime v;
  std::memcpy(&v, r + offset_[static_cast<size_t>(field)], sizeof v);
  return v;
}

std::string_view MemTable::textAt(const unsigned char* r, int field) const {
  uint32_t ref[2];  // position, length
  std::memcpy(ref, r + offset_[static_cast<size_t>(field)], sizeof ref);
  return std::string_view(text_.data() + ref[0], ref[1]);
}

Value MemTable::cell(uint32_t slot, int field) const {
  if (field < 0 || field >= static_cast<int>(fields_.size()))
    throw TableError(name_ + ": field number " + std::to_string(field) + " out of range");
  const unsigned char* r = row(slot);
  if (nullAt(r, field)) return Value{};
  switch (fields_[static_cast<size_t>(field)].type) {
    case FieldType::Integer:
      return Value{intAt(r, field)};
    case FieldType::DateTime:
      return Value{dateAt(r, field)};
    case FieldType::Text:
      break;
  }
  return Value{std::string(textAt(r, field))};
}

void MemTable::readRecord(uint32_t slot, std::vector<Value>& out) const {
  out.resize(fields_.size());
  const unsigned char* r = row(slot);
  for (size_t i = 0; i < fields_.size(); ++i) {
    const int f = static_cast<int>(i);
    Value& v = out[i];
    if (nullAt(r, f)) {
      v = std::monostate{};
    } else if (fields_[i].type == FieldType::Integer) {
      v = intAt(r, f);
    } else if (fields_[i].type == FieldType::DateTime) {
      v = dateAt(r, f);
    } else if (auto* s = std::get_if<std::string>(&v)) {
      s->assign(textAt(r, f));  // keeps the buffer the text had for the last record
    } else {
      v.emplace<std::string>(textAt(r, f));
    }
  }
}

int MemTable::compareCells(uint32_t a, uint32_t b, int field, bool caseInsensitive) const {
  const unsigned char* ra = row(a);
  const unsigned char* rb = row(b);
  const bool na = nullAt(ra, field), nb = nullAt(rb, field);
  if (na || nb) return nb - na;
  switch (fields_[static_cast<size_t>(field)].type) {
    case FieldType::Integer: {
      const int32_t x = intAt(ra, field), y = intAt(rb, field);
      return (x > y) - (x < y);
    }
    case FieldType::DateTime: {
      const TDateTime x = dateAt(ra, field), y = dateAt(rb, field);
      return (x > y) - (x < y);
    }
    case FieldType::Text:
      break;
  }
  const std::string_view x = textAt(ra, field), y = textAt(rb, field);
  return caseInsensitive ? sign(compareNoCase(x, y)) : sign(x.compare(y));
}

// Keys are converted to the field's type before they get here, so a key is null or of that type.
int MemTable::compareCell(uint32_t slot, int field, const Value& key, bool caseInsensitive) const {
  const unsigned char* r = row(slot);
  const bool nr = nullAt(r, field), nk = isNull(key);
  if (nr || nk) return nk - nr;
  if (const auto* i = std::get_if<int32_t>(&key)) {
    const int32_t x = intAt(r, field);
    return (x > *i) - (x < *i);
  }
  if (const auto* d = std::get_if<TDateTime>(&key)) {
    const TDateTime x = dateAt(r, field);
    return (x > *d) - (x < *d);
  }
  const std::string_view x = textAt(r, field);
  const std::string& y = std::get<std::string>(key);
  return caseInsensitive ? sign(compareNoCase(x, y)) : sign(x.compare(y));
}

// Compares a record with search keys in value order over the first keys.size() key fields.
// With `partial`, a text record value is compared on its first key-length bytes only against
// the last key, so every value that begins with that key compares equal.
int MemTable::compareKeys(uint32_t slot, const std::vector<int>& fields, const std::vector<Value>& keys,
                          bool caseInsensitive, bool partial) const {
  for (size_t i = 0; i < keys.size(); ++i) {
    const int f = fields[i];
    const Value& k = keys[i];
    int c;
    const auto* ks = std::get_if<std::string>(&k);
    if (partial && i + 1 == keys.size() && ks && !nullAt(row(slot), f)) {
      std::string_view av = textAt(row(slot), f);
      if (av.size() > ks->size()) av = av.substr(0, ks->size());
      c = caseInsensitive ? sign(compareNoCase(av, *ks)) : sign(av.compare(*ks));
    } else {
      c = compareCell(slot, f, k, caseInsensitive);
    }
    if (c != 0) return c;
  }
  return 0;
}

// Equality for locate(): nulls match only nulls; texts optionally by prefix / ignoring case.
bool MemTable::locateMatch(uint32_t slot, int field, const Value& v, bool caseInsensitive, bool partial) const {
  const unsigned char* r = row(slot);
  if (isNull(v)) return nullAt(r, field);
  if (nullAt(r, field)) return false;
  if (const auto* vs = std::get_if<std::string>(&v)) {
    std::string_view av = textAt(r, field);
    if (partial) {
      if (av.size() < vs->size()) return false;
      av = av.substr(0, vs->size());
    }
    return caseInsensitive ? equalsNoCase(av, *vs) : av == *vs;
  }
  return compareCell(slot, field, v, false) == 0;
}

void MemTable::releaseTexts(uint32_t slot) {
  const unsigned char* r = row(slot);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].type == FieldType::Text && !nullAt(r, static_cast<int>(i)))
      textGarbage_ += textAt(r, static_cast<int>(i)).size();
}

void MemTable::writeRow(uint32_t slot, const std::vector<Value>& values) {
  if (seq_[slot] != 0) releaseTexts(slot);
  unsigned char* r = rows_.data() + size_t{slot} * stride_;
  std::memset(r, 0, stride_);
  for (size_t i = 0; i < fields_.size(); ++i) {
    const Value& v = values[i];
    unsigned char* at = r + offset_[i];
    if (isNull(v)) {
      r[i >> 3] = static_cast<unsigned char>(r[i >> 3] | (1u << (i & 7)));
    } else if (const auto* n = std::get_if<int32_t>(&v)) {
      std::memcpy(at, n, sizeof *n);
    } else if (const auto* d = std::get_if<TDateTime>(&v)) {
      std::memcpy(at, d, sizeof *d);
    } else {
      const std::string& s = std::get<std::string>(v);
      if (text_.size() + s.size() > UINT32_MAX)
        throw TableError(name_ + ": the texts of the table pass 4 GB");
      const uint32_t ref[2] = {static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(s.size())};
      text_ += s;
      std::memcpy(at, ref, sizeof ref);
    }
  }
}

void MemTable::compactTexts() {
  if (text_.size() < kCompactFloor || textGarbage_ * 2 < text_.size()) return;
  std::string kept;
  kept.reserve(text_.size() - textGarbage_);
  for (uint32_t slot = 0; slot < seq_.size(); ++slot) {
    if (seq_[slot] == 0) continue;
    unsigned char* r = rows_.data() + size_t{slot} * stride_;
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].type != FieldType::Text || nullAt(r, static_cast<int>(i))) continue;
      uint32_t ref[2];
      std::memcpy(ref, r + offset_[i], sizeof ref);
      const uint32_t at = static_cast<uint32_t>(kept.size());
      kept.append(text_, ref[0], ref[1]);
      ref[0] = at;
      std::memcpy(r + offset_[i], ref, sizeof ref);
    }
  }
  text_ = std::move(kept);
  textGarbage_ = 0;
}

std::vector<Value> MemTable::Record::values() const {
  std::vector<Value> out;
  table_->readRecord(slot_, out);
  return out;
}

bool MemTable::Record::operator==(const Record& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i)
    if ((*this)[i] != other[i]) return false;
  return true;
}

bool MemTable::Record::operator==(const std::vector<Value>& values) const {
  if (size() != values.size()) return false;
  for (size_t i = 0; i < size(); ++i)
    if ((*this)[i] != values[i]) return false;
  return true;
}

void MemTable::prefetchRecord(uint32_t slot) const {
#if defined(__GNUC__)
  const unsigned char* r = row(slot);
  __builtin_prefetch(r);
  __builtin_prefetch(r + stride_ - 1);
#else
  (void)slot;
#endif
}

size_t MemTable::memoryBytes() const {
  size_t bytes = rows_.capacity() + text_.capacity() + seq_.capacity() * sizeof(uint64_t) + status_.capacity() +
                 (freeSlots_.capacity() + order_.capacity()) * sizeof(uint32_t) + keys_.capacity() * sizeof(int32_t);
  for (const auto& ix : indexes_) bytes += (ix->slots.capacity() + ix->pending.capacity()) * sizeof(uint32_t);
  return bytes;
}

// ---- indexes ----

int MemTable::findIndex(std::string_view indexName) const {
  for (size_t i = 0; i < indexes_.size(); ++i)
    if (equalsNoCase(indexes_[i]->name, indexName)) return static_cast<int>(i);
  return -1;
}

bool MemTable::lessInIndex(const Index& ix, uint32_t a, uint32_t b) const {
  for (int f : ix.fields) {
    int c = compareCells(a, b, f, ix.options.caseInsensitive);
    if (c != 0) return ix.options.descending ? c > 0 : c < 0;
  }
  return seq_[a] < seq_[b];
}

// Sorts slots by the index order. Large sorts copy the keys next to the slots first (numbers
// for indexes of up to two non-text fields, a text pointer for one text field), so that the
// sort compares values in one array instead of chasing every record through the slot store.
void MemTable::sortSlots(const Index& ix, std::vector<uint32_t>& v) const {
  auto less = [&](uint32_t a, uint32_t b) { return lessInIndex(ix, a, b); };
  const size_t nf = ix.fields.size();
  bool anyText = false;
  for (int f : ix.fields) anyText = anyText || fields_[f].type == FieldType::Text;
  const bool desc = ix.options.descending;
  if (v.size() < 64 || nf > 2 || (anyText && nf != 1)) {
    std::sort(v.begin(), v.end(), less);
    return;
  }
  // One integer field over slots in storage order, as every load hands them over: the key and
  // the position pack into one number whose plain order is the index order.
  if (nf == 1 && fields_[static_cast<size_t>(ix.fields[0])].type == FieldType::Integer && v.size() <= UINT32_MAX &&
      std::is_sorted(v.begin(), v.end(), [&](uint32_t a, uint32_t b) { return seq_[a] < seq_[b]; })) {
    const int f = ix.fields[0];
    std::vector<uint64_t> keyed;  // key (sign bit flipped, all bits flipped when descending), position
    std::vector<uint32_t> nulls;  // first, or last in a descending index; in storage order
    keyed.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      const unsigned char* r = row(v[i]);
      if (nullAt(r, f)) {
        nulls.push_back(v[i]);
        continue;
      }
      uint32_t k = static_cast<uint32_t>(intAt(r, f)) ^ 0x80000000u;
      if (desc) k = ~k;
      keyed.push_back(uint64_t{k} << 32 | i);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<uint32_t> out;
    out.reserve(v.size());
    if (!desc) out = nulls;
    for (uint64_t x : keyed) out.push_back(v[static_cast<uint32_t>(x)]);
    if (desc) out.insert(out.end(), nulls.begin(), nulls.end());
    v.swap(out);
    return;
  }
  if (!anyText) {
    struct Entry {
      double key[2];    // field values (integers are exact in a double)
      bool present[2];  // false for null, which sorts first
      uint64_t seq;     // tie breaker: storage order
      uint32_t slot;
    };
    std::vector<Entry> e(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      const unsigned char* r = row(v[i]);
      for (size_t k = 0; k < nf; ++k) {
        const int f = ix.fields[k];
        e[i].present[k] = !nullAt(r, f);
        e[i].key[k] = !e[i].present[k]                                        ? 0.0
                      : fields_[static_cast<size_t>(f)].type == FieldType::Integer ? intAt(r, f)
                                                                                   : dateAt(r, f);
      }
      e[i].seq = seq_[v[i]];
      e[i].slot = v[i];
    }
    std::sort(e.begin(), e.end(), [&](const Entry& a, const Entry& b) {
      for (size_t k = 0; k < nf; ++k) {
        int c = a.present[k] != b.present[k] ? (a.present[k] ? 1 : -1)
                                             : (a.key[k] > b.key[k]) - (a.key[k] < b.key[k]);
        if (c != 0) return desc ? c > 0 : c < 0;
      }
      return a.seq < b.seq;
    });
    for (size_t i = 0; i < v.size(); ++i) v[i] = e[i].slot;
    return;
  }
  struct Entry {
    std::string_view text;
    bool present;  // false for a null value, which sorts first
    uint64_t seq;
    uint32_t slot;
  };
  const bool ci = ix.options.caseInsensitive;
  const int f = ix.fields[0];
  std::vector<Entry> e(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const unsigned char* r = row(v[i]);
    const bool present = !nullAt(r, f);
    e[i] = {present ? textAt(r, f) : std::string_view(), present, seq_[v[i]], v[i]};
  }
  std::sort(e.begin(), e.end(), [&](const Entry& a, const Entry& b) {
    int c;
    if (!a.present || !b.present) c = a.present - b.present;
    else c = ci ? sign(compareNoCase(a.text, b.text)) : sign(a.text.compare(b.text));
    if (c != 0) return desc ? c > 0 : c < 0;
    return a.seq < b.seq;
  });
  for (size_t i = 0; i < v.size(); ++i) v[i] = e[i].slot;
}

const std::vector<uint32_t>& MemTable::sorted(const Index& ix) const {
  std::vector<uint32_t>& p = ix.pending;
  if (p.empty()) return ix.slots;
  std::vector<uint32_t>& s = ix.slots;
  auto less = [&](uint32_t a, uint32_t b) { return lessInIndex(ix, a, b); };
  const size_t n = s.size(), m = p.size();
  if (!std::is_sorted(p.begin(), p.end(), less)) sortSlots(ix, p);
  if (n == 0 || less(s.back(), p.front())) {
    s.insert(s.end(), p.begin(), p.end());  // a run that extends the index, as loads do
    p.clear();
    return s;
  }
  if (m * 16 >= n) {
    // Many new slots: one linear merge beats a binary search for each.
    s.insert(s.end(), p.begin(), p.end());
    p.clear();
    std::inplace_merge(s.begin(), s.begin() + n, s.end(), less);
    return s;
  }
  // Few new slots: find each one's place by binary search, then shift the old slots once,
  // from the back, moving whole runs between consecutive places.
  std::vector<size_t> at(m);
  size_t from = 0;
  for (size_t i = 0; i < m; ++i) {
    from = std::lower_bound(s.begin() + from, s.end(), p[i], less) - s.begin();
    at[i] = from;
  }
  s.resize(n + m);
  size_t write = n + m, read = n;
  for (size_t i = m; i-- > 0;) {
    const size_t run = read - at[i];
    std::move_backward(s.begin() + at[i], s.begin() + read, s.begin() + write);
    write -= run;
    s[--write] = p[i];
    read = at[i];
  }
  p.clear();
  return s;
}

void MemTable::indexInsert(Index& ix, uint32_t slot) {
  std::vector<uint32_t>& v = ix.slots;
  if (ix.pending.empty() && (v.empty() || lessInIndex(ix, v.back(), slot))) {
    v.push_back(slot);  // the common case of loading and appending in key order
    return;
  }
  // Anywhere else: merged when the index is read next, so that a run of appends in another
  // order (a result list ordered by date, filled in id order) costs one sort, not a memmove each.
  ix.pending.push_back(slot);
}

void MemTable::indexErase(Index& ix, uint32_t slot) {
  std::vector<uint32_t>& v = ix.slots;
  sorted(ix);
  auto it = std::lower_bound(v.begin(), v.end(), slot,
                             [&](uint32_t a, uint32_t b) { return lessInIndex(ix, a, b); });
  if (it != v.end() && *it == slot) v.erase(it);
}

void MemTable::checkUnique(const std::vector<Value>& values, int64_t ignoreSlot,
                           const std::vector<Index*>* only) const {
  for (const auto& ixp : indexes_) {
    const Index& ix = *ixp;
    if (!ix.options.unique && !ix.options.primary) continue;
    if (only && std::find(only->begin(), only->end(), ixp.get()) == only->end()) continue;
    std::vector<Value> key;
    key.reserve(ix.fields.size());
    for (int f : ix.fields) key.push_back(values[f]);
    const int dir = ix.options.descending ? -1 : 1;
    const std::vector<uint32_t>& b = sorted(ix);
    auto it = std::partition_point(b.begin(), b.end(), [&](uint32_t s) {
      return dir * compareKeys(s, ix.fields, key, ix.options.caseInsensitive, false) < 0;
    });
    for (; it != b.end(); ++it) {
      if (compareKeys(*it, ix.fields, key, ix.options.caseInsensitive, false) != 0) break;
      if (static_cast<int64_t>(*it) != ignoreSlot)
        throw TableError("Key violation: table " + name_ + ", index " + ix.name + " already holds this key");
    }
  }
}

void MemTable::addIndex(std::string_view indexName, std::string_view fields, IndexOptions options) {
  if (indexName.empty()) throw TableError(name_ + ": an index needs a name");
  if (findIndex(indexName) >= 0) throw TableError(name_ + ": index " + std::string(indexName) + " already exists");
  auto ix = std::make_unique<Index>();
  ix->name = std::string(indexName);
  ix->fields = parseFieldList(fields);
  if (options.primary) options.unique = true;
  ix->options = options;
  ix->slots = order_;
  sortSlots(*ix, ix->slots);
  if (options.unique) {
    for (size_t i = 1; i < ix->slots.size(); ++i) {
      bool same = true;
      for (int f : ix->fields)
        if (compareCells(ix->slots[i - 1], ix->slots[i], f, options.caseInsensitive) != 0) {
          same = false;
          break;
        }
      if (same)
        throw TableError("Key violation: table " + name_ + ", index " + ix->name +
                         ": the records hold duplicate keys");
    }
  }
  indexes_.push_back(std::move(ix));
}

bool MemTable::hasIndex(std::string_view indexName) const { return findIndex(indexName) >= 0; }

void MemTable::deleteIndex(std::string_view indexName) {
  const int i = findIndex(indexName);
  if (i < 0) throw TableError(name_ + ": index " + std::string(indexName) + " not found");
  if (i == current_) setIndex("");
  indexes_.erase(indexes_.begin() + i);
  if (current_ > i) --current_;
  keysIndex_ = -1;  // the numbers of the later indexes moved
}

void MemTable::deleteAllIndexes() {
  if (current_ >= 0) setIndex("");
  indexes_.clear();
  keysIndex_ = -1;
}

void MemTable::setIndex(std::string_view indexName) {
  int target = -1;
  if (!indexName.empty()) {
    target = findIndex(indexName);
    if (target < 0) throw TableError(name_ + ": index " + std::string(indexName) + " not found");
  }
  checkBrowseMode();
  current_ = target;
  hasRange_ = false;
  rangeVersion_ = UINT64_MAX;
  if (!active_) return;
  if (hasCur_ && passes(curSlot_)) {
    setCurrentAt(basePosition(curSlot_));
    eof_ = bof_ = false;
  } else {
    first();
  }
}

const std::string& MemTable::indexName() const { return current_ < 0 ? kEmpty : indexes_[current_]->name; }

// ---- view ----

const std::vector<uint32_t>& MemTable::base() const { return current_ < 0 ? order_ : sorted(*indexes_[current_]); }

MemTable::Bounds MemTable::bounds() const {
  const std::vector<uint32_t>& b = base();
  if (!hasRange_ || current_ < 0) return {0, b.size()};
  if (rangeVersion_ == version_) return rangeCache_;
  const Index& ix = *indexes_[current_];
  const bool ci = ix.options.caseInsensitive;
  auto cmpFrom = [&](uint32_t s) { return compareKeys(s, ix.fields, rangeFrom_, ci, false); };
  auto cmpTo = [&](uint32_t s) { return compareKeys(s, ix.fields, rangeTo_, ci, rangePartial_); };
  size_t lo, hi;
  // The range is [from, to] in value order; a descending index holds it reversed.
  if (!ix.options.descending) {
    lo = std::partition_point(b.begin(), b.end(), [&](uint32_t s) { return cmpFrom(s) < 0; }) - b.begin();
    hi = std::partition_point(b.begin(), b.end(), [&](uint32_t s) { return cmpTo(s) <= 0; }) - b.begin();
  } else {
    lo = std::partition_point(b.begin(), b.end(), [&](uint32_t s) { return cmpTo(s) > 0; }) - b.begin();
    hi = std::partition_point(b.begin(), b.end(), [&](uint32_t s) { return cmpFrom(s) >= 0; }) - b.begin();
  }
  if (hi < lo) hi = lo;
  rangeCache_ = {lo, hi};
  rangeVersion_ = version_;
  return rangeCache_;
}

bool MemTable::passes(uint32_t slot) const { return !filterOn() || filter_->matches(Record(*this, slot)); }

size_t MemTable::basePosition(uint32_t slot) const {
  if (current_ < 0) {
    const uint64_t seq = seq_[slot];
    return std::lower_bound(order_.begin(), order_.end(), seq,
                            [&](uint32_t s, uint64_t q) { return seq_[s] < q; }) -
           order_.begin();
  }
  const Index& ix = *indexes_[current_];
  const std::vector<uint32_t>& b = sorted(ix);
  return std::lower_bound(b.begin(), b.end(), slot,
                          [&](uint32_t x, uint32_t y) { return lessInIndex(ix, x, y); }) -
         b.begin();
}

int64_t MemTable::seekForward(size_t from) const {
  const Bounds bd = bounds();
  const std::vector<uint32_t>& b = base();
  for (size_t p = std::max(from, bd.lo); p < bd.hi; ++p)
    if (passes(b[p])) return static_cast<int64_t>(p);
  return -1;
}

int64_t MemTable::seekBackward(int64_t from) const {
  const Bounds bd = bounds();
  const std::vector<uint32_t>& b = base();
  if (bd.hi == bd.lo) return -1;
  for (int64_t p = std::min<int64_t>(from, static_cast<int64_t>(bd.hi) - 1); p >= static_cast<int64_t>(bd.lo); --p)
    if (passes(b[p])) return p;
  return -1;
}

size_t MemTable::currentPosition() const {
  const std::vector<uint32_t>& b = base();
  if (curPos_ < b.size() && b[curPos_] == curSlot_) return curPos_;  // a slot occurs once
  curPos_ = basePosition(curSlot_);
  return curPos_;
}

void MemTable::setCurrentAt(size_t pos) {
  hasCur_ = true;
  curPos_ = pos;
  curSlot_ = base()[pos];
}

void MemTable::clearCurrent() {
  hasCur_ = false;
  eof_ = bof_ = true;
}

void MemTable::settleNear(size_t pos) {
  int64_t p = seekForward(pos);
  if (p < 0) p = seekBackward(static_cast<int64_t>(pos) - 1);
  if (p < 0) {
    clearCurrent();
    return;
  }
  setCurrentAt(static_cast<size_t>(p));
  eof_ = bof_ = false;
}

std::vector<uint32_t> MemTable::viewSlots() const {
  const Bounds bd = bounds();
  const std::vector<uint32_t>& b = base();
  std::vector<uint32_t> out;
  if (!filterOn()) return std::vector<uint32_t>(b.begin() + bd.lo, b.begin() + bd.hi);
  for (size_t p = bd.lo; p < bd.hi; ++p)
    if (passes(b[p])) out.push_back(b[p]);
  return out;
}

// ---- navigation ----

void MemTable::first() {
  requireActive("navigate");
  checkBrowseMode();
  const int64_t p = seekForward(0);
  if (p < 0) return clearCurrent();
  setCurrentAt(static_cast<size_t>(p));
  bof_ = true;
  eof_ = false;
}

void MemTable::last() {
  requireActive("navigate");
  checkBrowseMode();
  const int64_t p = seekBackward(INT64_MAX);
  if (p < 0) return clearCurrent();
  setCurrentAt(static_cast<size_t>(p));
  eof_ = true;
  bof_ = false;
}

void MemTable::next() {
  requireActive("navigate");
  checkBrowseMode();
  if (!hasCur_) return clearCurrent();
  const size_t here = currentPosition();
  const int64_t p = seekForward(here + 1);
  if (p < 0) {
    eof_ = true;
    return;
  }
  setCurrentAt(static_cast<size_t>(p));
  eof_ = bof_ = false;
}

void MemTable::prior() {
  requireActive("navigate");
  checkBrowseMode();
  if (!hasCur_) return clearCurrent();
  const size_t here = currentPosition();
  const int64_t p = seekBackward(static_cast<int64_t>(here) - 1);
  if (p < 0) {
    bof_ = true;
    return;
  }
  setCurrentAt(static_cast<size_t>(p));
  eof_ = bof_ = false;
}

bool MemTable::isEmpty() const {
  if (!filterOn()) {
    const Bounds bd = bounds();
    return bd.hi == bd.lo;
  }
  return seekForward(0) < 0;
}

int MemTable::recordCount() const {
  const Bounds bd = bounds();
  if (!filterOn()) return static_cast<int>(bd.hi - bd.lo);
  const std::vector<uint32_t>& b = base();
  int n = 0;
  for (size_t p = bd.lo; p < bd.hi; ++p) n += passes(b[p]) ? 1 : 0;
  return n;
}

int MemTable::recNo() const {
  if (!hasCur_) return 0;
  const Bounds bd = bounds();
  const size_t here = currentPosition();
  if (!filterOn()) return static_cast<int>(here - bd.lo) + 1;
  const std::vector<uint32_t>& b = base();
  int n = 0;
  for (size_t p = bd.lo; p <= here && p < bd.hi; ++p) n += passes(b[p]) ? 1 : 0;
  return n;
}

void MemTable::setRecNo(int recNo) {
  requireActive("navigate");
  checkBrowseMode();
  const int count = recordCount();
  if (count == 0) return clearCurrent();
  recNo = std::clamp(recNo, 1, count);
  const Bounds bd = bounds();
  if (!filterOn()) {
    setCurrentAt(bd.lo + static_cast<size_t>(recNo - 1));
  } else {
    const std::vector<uint32_t>& b = base();
    int n = 0;
    for (size_t p = bd.lo; p < bd.hi; ++p) {
      if (passes(b[p]) && ++n == recNo) {
        setCurrentAt(p);
        break;
      }
    }
  }
  eof_ = bof_ = false;
}

bool MemTable::hasCurrent() const { return hasCur_; }

// ---- current record ----

Value MemTable::value(int field) const {
  if (field < 0 || field >= static_cast<int>(fields_.size()))
    throw TableError(name_ + ": field number " + std::to_string(field) + " out of range");
  if (state_ != State::Browse) return buffer_[field];
  if (!hasCur_) return Value{};
  return cell(curSlot_, field);
}

int32_t MemTable::asInteger(int field) const {
  const Value v = value(field);
  if (auto* i = std::get_if<int32_t>(&v)) return *i;
  if (auto* d = std::get_if<TDateTime>(&v)) return static_cast<int32_t>(std::trunc(*d));
  if (auto* s = std::get_if<std::string>(&v)) {
    try {
      size_t used = 0;
      const long long n = std::stoll(*s, &used);
      if (used == s->size() && n >= INT32_MIN && n <= INT32_MAX) return static_cast<int32_t>(n);
    } catch (const std::exception&) {
      // No number at all, or one too large for stoll: handled below like any other text.
    }
    throw TableError(name_ + ": '" + *s + "' is not a valid integer value");
  }
  return 0;
}

std::string MemTable::asString(int field) const {
  Value v = value(field);
  if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
  if (auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<TDateTime>(&v)) return formatDateTime(*d);
  return std::string();
}

TDateTime MemTable::asDateTime(int field) const {
  const Value v = value(field);
  if (auto* d = std::get_if<TDateTime>(&v)) return *d;
  if (auto* i = std::get_if<int32_t>(&v)) return *i;
  if (auto* s = std::get_if<std::string>(&v)) {
    if (auto d = parseDate(*s)) return *d;
    throw TableError(name_ + ": '" + *s + "' is not a valid date");
  }
  return 0;
}

int MemTable::recordStatus() const { return hasCur_ ? status_[curSlot_] : 0; }

void MemTable::setRecordStatus(int status) {
  if (!hasCur_) throw TableError(name_ + ": no current record");
  if (status < 0 || status > 3) throw TableError(name_ + ": invalid record status " + std::to_string(status));
  status_[curSlot_] = static_cast<uint8_t>(status);
}

// ---- key search ----

bool MemTable::findKey(const std::vector<Value>& keys) {
  requireActive("search");
  checkBrowseMode();
  if (current_ < 0) throw TableError(name_ + ": findKey needs a current index");
  const Index& ix = *indexes_[current_];
  const std::vector<Value> k = coerceKeys(ix.fields, keys);
  const bool ci = ix.options.caseInsensitive;
  const int dir = ix.options.descending ? -1 : 1;
  const Bounds bd = bounds();
  const std::vector<uint32_t>& b = sorted(ix);
  size_t p = std::partition_point(
                 b.begin() + bd.lo, b.begin() + bd.hi,
                 [&](uint32_t s) { return dir * compareKeys(s, ix.fields, k, ci, false) < 0; }) -
             b.begin();
  for (; p < bd.hi && compareKeys(b[p], ix.fields, k, ci, false) == 0; ++p) {
    if (passes(b[p])) {
      setCurrentAt(p);
      eof_ = bof_ = false;
      return true;
    }
  }
  return false;
}

std::span<const uint32_t> MemTable::equalKeys(std::string_view indexName, const std::vector<Value>& keys) const {
  const int i = findIndex(indexName);
  if (i < 0) throw TableError(name_ + ": index " + std::string(indexName) + " not found");
  const Index& ix = *indexes_[static_cast<size_t>(i)];
  const std::vector<Value> k = coerceKeys(ix.fields, keys);
  const bool ci = ix.options.caseInsensitive;
  const int dir = ix.options.descending ? -1 : 1;
  const std::vector<uint32_t>& b = sorted(ix);
  const auto from = std::partition_point(
      b.begin(), b.end(), [&](uint32_t s) { return dir * compareKeys(s, ix.fields, k, ci, false) < 0; });
  const auto to = std::partition_point(
      from, b.end(), [&](uint32_t s) { return compareKeys(s, ix.fields, k, ci, false) == 0; });
  return {from, to};
}

MemTable::IntegerKeys MemTable::integerKeys(std::string_view indexName) const {
  const int i = findIndex(indexName);
  if (i < 0) throw TableError(name_ + ": index " + std::string(indexName) + " not found");
  const Index& ix = *indexes_[static_cast<size_t>(i)];
  if (ix.fields.size() != 1 || fields_[static_cast<size_t>(ix.fields[0])].type != FieldType::Integer)
    throw TableError(name_ + ": index " + std::string(indexName) + " is not on one integer field");
  const std::vector<uint32_t>& b = sorted(ix);
  if (keysIndex_ != i || keysVersion_ != version_) {
    const int field = ix.fields[0];
    keys_.resize(b.size());
    for (size_t k = 0; k < b.size(); ++k) {
      const unsigned char* r = row(b[k]);
      keys_[k] = nullAt(r, field) ? INT32_MIN : intAt(r, field);
    }
    keysIndex_ = i;
    keysVersion_ = version_;
  }
  return {b, keys_};
}

const std::vector<Value>* MemTable::lookupRecord(std::string_view indexName, const std::vector<Value>& keys) const {
  if (!active_ || !hasIndex(indexName)) return nullptr;
  const std::optional<uint32_t> slot = lookupSlot(indexName, keys);
  if (!slot) return nullptr;
  // A fresh copy each time (the oldest one freed), so that a pointer kept past its turn shows
  // up in the sanitizer builds instead of reading another record.
  auto copy = std::make_unique<std::vector<Value>>();
  readRecord(*slot, *copy);
  std::unique_ptr<std::vector<Value>>& entry = lookups_[nextLookup_];
  nextLookup_ = (nextLookup_ + 1) % kLookupsKept;
  entry = std::move(copy);
  return entry.get();
}

std::optional<uint32_t> MemTable::lookupSlot(std::string_view indexName, const std::vector<Value>& keys) const {
  const std::span<const uint32_t> equal = equalKeys(indexName, keys);
  if (equal.empty()) return std::nullopt;
  return equal.front();
}

std::vector<uint32_t> MemTable::lookupSlots(std::string_view indexName, const std::vector<Value>& keys) const {
  const std::span<const uint32_t> equal = equalKeys(indexName, keys);
  return std::vector<uint32_t>(equal.begin(), equal.end());
}

bool MemTable::findNearest(const std::vector<Value>& keys) {
  requireActive("search");
  checkBrowseMode();
  if (current_ < 0) throw TableError(name_ + ": findNearest needs a current index");
  const Index& ix = *indexes_[current_];
  const std::vector<Value> k = coerceKeys(ix.fields, keys);
  const int dir = ix.options.descending ? -1 : 1;
  const Bounds bd = bounds();
  const std::vector<uint32_t>& b = sorted(ix);
  const size_t p = std::partition_point(b.begin() + bd.lo, b.begin() + bd.hi,
                                        [&](uint32_t s) {
                                          return dir * compareKeys(s, ix.fields, k, ix.options.caseInsensitive,
                                                                   false) < 0;
                                        }) -
                   b.begin();
  const int64_t q = seekForward(p);
  if (q < 0) {
    // Like the original: past every key the cursor rests on the last record.
    last();
    return false;
  }
  setCurrentAt(static_cast<size_t>(q));
  eof_ = bof_ = false;
  return true;
}

bool MemTable::locateInIndex(const Index& ix, const std::vector<int>& fields, const std::vector<Value>& values,
                             bool caseInsensitive, bool partialKey, int64_t& foundPos) const {
  const bool ci = ix.options.caseInsensitive;
  const int dir = ix.options.descending ? -1 : 1;
  const std::vector<uint32_t>& b = sorted(ix);
  auto cmp = [&](uint32_t s) { return dir * compareKeys(s, ix.fields, values, ci, partialKey); };
  const size_t lo = std::partition_point(b.begin(), b.end(), [&](uint32_t s) { return cmp(s) < 0; }) - b.begin();
  const size_t hi = std::partition_point(b.begin() + lo, b.end(), [&](uint32_t s) { return cmp(s) <= 0; }) -
                    b.begin();
  auto matches = [&](uint32_t s) {
    for (size_t i = 0; i < fields.size(); ++i)
      if (!locateMatch(s, fields[i], values[i], caseInsensitive, partialKey && i + 1 == fields.size()))
        return false;
    return passes(s);
  };
  foundPos = -1;
  const bool isCurrent = current_ >= 0 && indexes_[current_].get() == &ix;
  const Bounds bd = bounds();
  for (size_t p = lo; p < hi; ++p) {
    const uint32_t s = b[p];
    if (!matches(s)) continue;
    if (isCurrent) {
      if (p < bd.lo || p >= bd.hi) continue;
      foundPos = static_cast<int64_t>(p);
      return true;
    }
    // Another index found the candidate; the view order decides which one comes first.
    const size_t vp = basePosition(s);
    if (vp < bd.lo || vp >= bd.hi) continue;
    if (foundPos < 0 || static_cast<int64_t>(vp) < foundPos) foundPos = static_cast<int64_t>(vp);
  }
  return foundPos >= 0;
}

bool MemTable::locate(std::string_view fields, const std::vector<Value>& values, bool caseInsensitive,
                      bool partialKey) {
  requireActive("search");
  checkBrowseMode();
  const std::vector<int> fl = parseFieldList(fields);
  if (values.size() != fl.size())
    throw TableError(name_ + ": locate over " + std::to_string(fl.size()) + " fields with " +
                     std::to_string(values.size()) + " values");
  const std::vector<Value> v = coerceKeys(fl, values);

  // An index can serve when it starts with the located fields and groups equal values
  // together under the comparison asked for.
  bool anyText = false;
  for (int f : fl) anyText = anyText || fields_[f].type == FieldType::Text;
  auto usable = [&](const Index& ix) {
    if (ix.fields.size() < fl.size() || !std::equal(fl.begin(), fl.end(), ix.fields.begin())) return false;
    return !anyText || !caseInsensitive || ix.options.caseInsensitive;
  };
  const Index* chosen = nullptr;
  if (current_ >= 0 && usable(*indexes_[current_])) chosen = indexes_[current_].get();
  for (size_t i = 0; !chosen && i < indexes_.size(); ++i)
    if (usable(*indexes_[i])) chosen = indexes_[i].get();

  int64_t pos = -1;
  if (chosen) {
    locateInIndex(*chosen, fl, v, caseInsensitive, partialKey, pos);
  } else {
    const Bounds bd = bounds();
    const std::vector<uint32_t>& b = base();
    for (size_t p = bd.lo; p < bd.hi && pos < 0; ++p) {
      bool ok = true;
      for (size_t i = 0; ok && i < fl.size(); ++i)
        ok = locateMatch(b[p], fl[i], v[i], caseInsensitive, partialKey && i + 1 == fl.size());
      if (ok && passes(b[p])) pos = static_cast<int64_t>(p);
    }
  }
  if (pos < 0) return false;
  setCurrentAt(static_cast<size_t>(pos));
  eof_ = bof_ = false;
  return true;
}

// ---- ranges ----

void MemTable::setRange(const std::vector<Value>& from, const std::vector<Value>& to, bool partial) {
  requireActive("set a range on");
  checkBrowseMode();
  if (current_ < 0) throw TableError(name_ + ": a range needs a current index");
  const Index& ix = *indexes_[current_];
  rangeFrom_ = coerceKeys(ix.fields, from);
  rangeTo_ = coerceKeys(ix.fields, to);
  rangePartial_ = partial;
  hasRange_ = true;
  rangeVersion_ = UINT64_MAX;
  first();
}

void MemTable::cancelRange() {
  if (!hasRange_) return;
  checkBrowseMode();
  hasRange_ = false;
  rangeVersion_ = UINT64_MAX;
  if (active_) first();
}

// ---- filters ----

void MemTable::setFilter(std::string_view expression) {
  const bool blank = expression.find_first_not_of(" \t\r\n") == std::string_view::npos;
  if (blank) return clearFilter();
  std::unique_ptr<FilterExpr> parsed = parseFilter(expression, fields_, caseInsensitiveFilter_);
  checkBrowseMode();
  filter_ = std::move(parsed);
  filterText_ = std::string(expression);
  filtered_ = true;
  if (active_) first();
}

void MemTable::setFiltered(bool on) {
  if (on == filtered_) return;
  checkBrowseMode();
  filtered_ = on;
  if (active_) first();
}

void MemTable::clearFilter() {
  checkBrowseMode();
  const bool was = filterOn();
  filter_.reset();
  filterText_.clear();
  filtered_ = false;
  if (active_ && was) first();
}

// ---- editing ----

uint32_t MemTable::allocateSlot(const std::vector<Value>& values, int status) {
  uint32_t slot;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    writeRow(slot, values);  // a free slot holds no texts
    freeSlots_.pop_back();
    seq_[slot] = nextSeq_++;
    status_[slot] = static_cast<uint8_t>(status);
  } else {
    if (seq_.size() >= UINT32_MAX) throw TableError(name_ + ": too many records");
    slot = static_cast<uint32_t>(seq_.size());
    rows_.resize(rows_.size() + stride_);
    seq_.push_back(0);  // free until the row is written
    try {
      writeRow(slot, values);
    } catch (...) {
      seq_.pop_back();
      rows_.resize(rows_.size() - stride_);
      throw;
    }
    seq_.back() = nextSeq_++;
    status_.push_back(static_cast<uint8_t>(status));
  }
  order_.push_back(slot);  // the newest sequence number always sorts last
  ++liveCount_;
  ++version_;
  return slot;
}

void MemTable::append() {
  requireActive("append to");
  checkBrowseMode();
  buffer_.assign(fields_.size(), Value{});
  state_ = State::Insert;
}

void MemTable::edit() {
  requireActive("edit");
  if (state_ != State::Browse) return;
  if (!hasCur_) throw TableError(name_ + ": no current record to edit");
  readRecord(curSlot_, buffer_);
  editSlot_ = curSlot_;
  state_ = State::Edit;
}

void MemTable::setValue(int field, Value value) {
  if (state_ == State::Browse) throw TableError(name_ + ": table is not in edit or insert mode");
  Value v = coerce(field, std::move(value));
  buffer_[field] = std::move(v);
}

void MemTable::post() {
  if (state_ == State::Browse) throw TableError(name_ + ": table is not in edit or insert mode");
  uint32_t slot;
  if (state_ == State::Insert) {
    checkUnique(buffer_, -1);
    slot = allocateSlot(buffer_, 0);
    for (auto& ix : indexes_) indexInsert(*ix, slot);
  } else {
    slot = editSlot_;
    std::vector<Index*> moved;  // the indexes whose key the edit changes
    for (auto& ix : indexes_) {
      bool same = true;
      for (int f : ix->fields)
        if (compareCell(slot, f, buffer_[f], ix->options.caseInsensitive) != 0) {
          same = false;
          break;
        }
      if (!same) moved.push_back(ix.get());
    }
    // Only a changed key can collide. A record that keeps its key keeps whatever it shares it
    // with: a table loaded with an id held twice still lets either record change other fields.
    checkUnique(buffer_, slot, &moved);
    for (Index* ix : moved) indexErase(*ix, slot);  // still under the old key
    writeRow(slot, buffer_);
    for (Index* ix : moved) indexInsert(*ix, slot);
    ++version_;
    compactTexts();
  }
  buffer_.clear();
  state_ = State::Browse;
  // The posted record becomes current; when it left the view (range or filter), the cursor
  // goes to its neighbour in the view instead. Without a range its position is not needed
  // now, which keeps a run of appends free of index merges.
  if (!hasRange_ && passes(slot)) {
    hasCur_ = true;
    curSlot_ = slot;
    eof_ = bof_ = false;
    return;
  }
  const Bounds bd = bounds();
  const size_t p = basePosition(slot);
  if (p >= bd.lo && p < bd.hi && passes(slot)) {
    setCurrentAt(p);
    eof_ = bof_ = false;
  } else {
    settleNear(p);
  }
}

void MemTable::cancel() {
  buffer_.clear();
  state_ = State::Browse;
}

void MemTable::remove() {
  requireActive("delete from");
  if (state_ == State::Insert) return cancel();  // the original discards an unposted append
  cancel();
  if (!hasCur_) throw TableError(name_ + ": no current record to delete");
  const uint32_t slot = curSlot_;
  const size_t pos = currentPosition();
  for (auto& ix : indexes_) indexErase(*ix, slot);
  const uint64_t seq = seq_[slot];
  auto it = std::lower_bound(order_.begin(), order_.end(), seq,
                             [&](uint32_t s, uint64_t q) { return seq_[s] < q; });
  if (it != order_.end() && *it == slot) order_.erase(it);
  releaseTexts(slot);
  std::memset(rows_.data() + size_t{slot} * stride_, 0, stride_);
  seq_[slot] = 0;
  status_[slot] = 0;
  freeSlots_.push_back(slot);
  --liveCount_;
  ++version_;
  compactTexts();
  settleNear(pos);
}

void MemTable::emptyTable() {
  cancel();
  rows_ = {};
  text_ = {};
  textGarbage_ = 0;
  seq_ = {};
  status_ = {};
  freeSlots_ = {};
  order_ = {};
  for (auto& ix : indexes_) {
    ix->slots = {};
    ix->pending = {};
  }
  liveCount_ = 0;
  ++version_;
  clearCurrent();
}

void MemTable::appendRecord(std::vector<Value> values, int status) {
  if (values.size() != fields_.size())
    throw TableError(name_ + ": a record of " + std::to_string(values.size()) + " values for " +
                     std::to_string(fields_.size()) + " fields");
  if (status < 0 || status > 3) throw TableError(name_ + ": invalid record status " + std::to_string(status));
  for (size_t i = 0; i < values.size(); ++i) values[i] = coerce(static_cast<int>(i), std::move(values[i]));
  const uint32_t slot = allocateSlot(values, status);
  for (auto& ix : indexes_) indexInsert(*ix, slot);
}

void MemTable::appendRecords(std::vector<std::vector<Value>> rows, const std::vector<int>& statuses) {
  if (!statuses.empty() && statuses.size() != rows.size())
    throw TableError(name_ + ": " + std::to_string(statuses.size()) + " statuses for " +
                     std::to_string(rows.size()) + " records");
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<Value>& values = rows[r];
    if (values.size() != fields_.size())
      throw TableError(name_ + ": a record of " + std::to_string(values.size()) + " values for " +
                       std::to_string(fields_.size()) + " fields");
    const int status = statuses.empty() ? 0 : statuses[r];
    if (status < 0 || status > 3) throw TableError(name_ + ": invalid record status " + std::to_string(status));
    for (size_t i = 0; i < values.size(); ++i) values[i] = coerce(static_cast<int>(i), std::move(values[i]));
  }
  if (rows.empty()) return;
  std::vector<uint32_t> added;
  added.reserve(rows.size());
  size_t textBytes = 0;
  for (const std::vector<Value>& values : rows)
    for (const Value& v : values)
      if (const auto* t = std::get_if<std::string>(&v)) textBytes += t->size();
  growFor(rows_, rows.size() * stride_);
  growFor(seq_, rows.size());
  growFor(status_, rows.size());
  growFor(text_, textBytes);
  growFor(order_, rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    added.push_back(allocateSlot(rows[r], statuses.empty() ? 0 : statuses[r]));
    std::vector<Value>().swap(rows[r]);  // the rows given leave memory as the table takes them
  }
  for (auto& ixp : indexes_) {
    Index& ix = *ixp;
    ix.pending.insert(ix.pending.end(), added.begin(), added.end());
    sorted(ix);
  }
}

void MemTable::Batch::addRow(int status) {
  if (status < 0 || status > 3)
    throw TableError(table_->name_ + ": invalid record status " + std::to_string(status));
  const size_t stride = table_->stride_;
  const size_t nf = table_->fields_.size();
  rows_.resize(rows_.size() + stride);
  unsigned char* r = rows_.data() + rows_.size() - stride;
  for (size_t i = 0; i < nf; ++i) r[i >> 3] = static_cast<unsigned char>(r[i >> 3] | (1u << (i & 7)));
  status_.push_back(static_cast<uint8_t>(status));
}

void MemTable::Batch::expect(size_t rows) {
  const size_t have = status_.size();
  if (rows <= have || have == 0) return;
  rows_.reserve(rows * table_->stride_);
  status_.reserve(rows);
  const size_t perRow = text_.size() / have + 1;
  text_.reserve(perRow * rows + perRow * rows / 8);
}

void MemTable::Batch::setInteger(int field, int32_t value) {
  unsigned char* r = rows_.data() + rows_.size() - table_->stride_;
  r[field >> 3] = static_cast<unsigned char>(r[field >> 3] & ~(1u << (field & 7)));
  std::memcpy(r + table_->offset_[static_cast<size_t>(field)], &value, sizeof value);
}

void MemTable::Batch::setDateTime(int field, TDateTime value) {
  if (std::isnan(value))
    throw TableError(table_->name_ + ": field " + table_->fields_[static_cast<size_t>(field)].name +
                     ": not a date-time");
  unsigned char* r = rows_.data() + rows_.size() - table_->stride_;
  r[field >> 3] = static_cast<unsigned char>(r[field >> 3] & ~(1u << (field & 7)));
  std::memcpy(r + table_->offset_[static_cast<size_t>(field)], &value, sizeof value);
}

void MemTable::Batch::setText(int field, size_t start) {
  const FieldDef& f = table_->fields_[static_cast<size_t>(field)];
  size_t length = text_.size() - start;
  if (f.size > 0 && length > static_cast<size_t>(f.size)) {
    length = static_cast<size_t>(f.size);
    text_.resize(start + length);
  }
  if (text_.size() > UINT32_MAX) throw TableError(table_->name_ + ": the texts of the table pass 4 GB");
  unsigned char* r = rows_.data() + rows_.size() - table_->stride_;
  r[field >> 3] = static_cast<unsigned char>(r[field >> 3] & ~(1u << (field & 7)));
  const uint32_t ref[2] = {static_cast<uint32_t>(start), static_cast<uint32_t>(length)};
  std::memcpy(r + table_->offset_[static_cast<size_t>(field)], ref, sizeof ref);
}

void MemTable::appendBatch(Batch&& batch) {
  if (batch.table_ != this) throw TableError(name_ + ": a batch of rows made for table " + batch.table_->name_);
  const size_t n = batch.status_.size();
  if (n == 0) return;
  if (seq_.size() + n > UINT32_MAX) throw TableError(name_ + ": too many records");
  if (text_.size() + batch.text_.size() > UINT32_MAX) throw TableError(name_ + ": the texts of the table pass 4 GB");
  // The batch's texts go after the table's own: its references move by that much.
  const size_t textBase = text_.size();
  if (textBase != 0) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].type != FieldType::Text) continue;
      for (size_t r = 0; r < n; ++r) {
        unsigned char* row = batch.rows_.data() + r * stride_;
        if (nullAt(row, static_cast<int>(i))) continue;
        uint32_t at;
        std::memcpy(&at, row + offset_[i], sizeof at);
        at += static_cast<uint32_t>(textBase);
        std::memcpy(row + offset_[i], &at, sizeof at);
      }
    }
    text_ += batch.text_;
  } else {
    text_.swap(batch.text_);
  }
  std::vector<uint32_t> added;
  added.reserve(n);
  size_t r = 0;
  for (; r < n && !freeSlots_.empty(); ++r) {  // deleted slots first, as allocateSlot() takes them
    const uint32_t slot = freeSlots_.back();
    freeSlots_.pop_back();
    std::memcpy(rows_.data() + size_t{slot} * stride_, batch.rows_.data() + r * stride_, stride_);
    seq_[slot] = nextSeq_++;
    status_[slot] = batch.status_[r];
    order_.push_back(slot);
    added.push_back(slot);
  }
  if (r < n) {
    if (rows_.empty() && r == 0) rows_.swap(batch.rows_);
    else rows_.insert(rows_.end(), batch.rows_.begin() + static_cast<ptrdiff_t>(r * stride_), batch.rows_.end());
    const size_t more = n - r;
    growFor(seq_, more);
    growFor(status_, more);
    growFor(order_, more);
    for (; r < n; ++r) {
      const auto slot = static_cast<uint32_t>(seq_.size());
      seq_.push_back(nextSeq_++);
      status_.push_back(batch.status_[r]);
      order_.push_back(slot);
      added.push_back(slot);
    }
  }
  liveCount_ += n;
  ++version_;
  for (auto& ixp : indexes_) {
    Index& ix = *ixp;
    ix.pending.insert(ix.pending.end(), added.begin(), added.end());
    sorted(ix);
  }
}

}  // namespace lex
