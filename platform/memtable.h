// In-memory tables: the store behind every header, lookup, register and link table.
//
// A table has typed fields (32-bit integer, text cut to its size, date-time), nullable
// values, named indexes (ascending or descending, compound "A;B", case-insensitive, unique,
// primary), one current index that orders navigation, an optional range on that index and
// an optional filter written in the filter language (memfilter.h). Editing follows the
// dataset model of the original platform: append() or edit() starts a buffer, setValue()
// fills it, post() stores it (and checks unique indexes), cancel() drops it.
//
// Records are stored packed, not as Value objects: a record is a fixed-width row of its
// integers, date-times and text references, and the texts of all records lie in one buffer.
// Reading a record therefore hands out values by copy (Record, value()), or typed values
// straight from the row (Record::integer(), text() ...). Deleting a record frees its slot.
// Navigation positions are positions in the current view (the current index, or insertion
// order when no index is current, restricted by range and filter).
//
// Order: nulls sort first; texts compare by Windows-1251 bytes, or by their upper-cased
// bytes in a case-insensitive index; records with equal keys keep the order they were
// stored in. A descending index reverses the whole key order. A range is [from, to] in
// value order on any index (a descending index holds it as to..from).
//
// A closed table keeps its index definitions and accepts appendRecord() (loaders fill
// tables before opening them), but navigation, searches, ranges and editing throw
// TableError until open(). Navigating or changing index, range or filter while editing
// posts the edit first, as the original dataset did.
#pragma once

#include <cstdint>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/datetime.h"

namespace lex {

enum class FieldType : uint8_t { Integer, Text, DateTime };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Integer;
  int size = 0;  // text fields: the longest text stored; longer values are cut (0: no limit)
};

// A stored value: null, an integer, a text (Windows-1251) or a date-time.
using Value = std::variant<std::monostate, int32_t, std::string, TDateTime>;
inline bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

struct IndexOptions {
  bool descending = false;
  bool caseInsensitive = false;
  bool unique = false;
  bool primary = false;  // the table's key; does NOT imply unique (HT may hold one id twice)
};

class TableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FilterExpr;  // memfilter.h

class MemTable {
 public:
  // `caseInsensitiveFilter`: text comparisons of filters ignore case (HT's filter option).
  MemTable(std::string name, std::vector<FieldDef> fields, bool caseInsensitiveFilter = false);
  ~MemTable();
  MemTable(const MemTable&) = delete;
  MemTable& operator=(const MemTable&) = delete;

  // One stored record, read in place: a table and a slot, cheap to copy. Values come out by
  // copy; the typed readers take the field's own type and read no conversion. A Record reads
  // whatever its slot holds at the time, so it is meant for use while the record is stored.
  class Record {
   public:
    Record(const MemTable& table, uint32_t slot) : table_(&table), slot_(slot) {}
    size_t size() const { return table_->fields_.size(); }
    Value operator[](size_t field) const { return table_->cell(slot_, static_cast<int>(field)); }
    std::vector<Value> values() const;
    operator std::vector<Value>() const { return values(); }  // NOLINT: reads as the row it stands for
    uint32_t slot() const { return slot_; }
    // REQUIRES: field is a field of the table of the type read.
    bool isNull(int field) const { return table_->nullAt(table_->row(slot_), field); }
    int32_t integer(int field) const { return table_->intAt(table_->row(slot_), field); }  // null: 0
    TDateTime dateTime(int field) const { return table_->dateAt(table_->row(slot_), field); }  // null: 0
    // Valid until the table next changes. Null: empty.
    std::string_view text(int field) const { return table_->textAt(table_->row(slot_), field); }
    bool operator==(const Record& other) const;
    bool operator==(const std::vector<Value>& values) const;

   private:
    const MemTable* table_;  // the table the record lives in
    uint32_t slot_;          // its slot there
  };

  const std::string& name() const { return name_; }
  const std::vector<FieldDef>& fields() const { return fields_; }
  // Index of a field by name (case-insensitive); throws TableError when unknown.
  int fieldIndex(std::string_view field) const;
  int findField(std::string_view field) const;  // -1 when unknown

  // ---- open state: tables start closed; open() makes them usable (data kept) ----
  bool active() const { return active_; }
  void open();   // also moves to the first record when there is no current one
  void close();  // drops range, filter and records

  // ---- indexes ----
  // Adds an index over one field or several ("A;B"). Throws TableError when a field is
  // unknown, the name exists, or a unique index meets duplicate keys (the index is then not
  // added). Only `unique` forbids duplicates; `primary` alone allows them.
  void addIndex(std::string_view indexName, std::string_view fields, IndexOptions options = {});
  bool hasIndex(std::string_view indexName) const;
  int indexCount() const { return static_cast<int>(indexes_.size()); }
  void deleteIndex(std::string_view indexName);
  void deleteAllIndexes();
  // Makes an index current (empty name: insertion order). Drops the range, keeps the
  // filter, and stays on the same record when it is in the new view (else goes to first).
  void setIndex(std::string_view indexName);
  const std::string& indexName() const;

  // ---- navigation over the current view ----
  void first();
  void last();
  void next();
  void prior();
  bool eof() const { return eof_; }  // moved past the last record (or view empty)
  bool bof() const { return bof_; }  // moved before the first record (or view empty)
  bool isEmpty() const;              // the view has no records
  int recordCount() const;           // records in the view
  int totalRecordCount() const { return static_cast<int>(liveCount_); }  // all records
  int recNo() const;         // 1-based position in the view, 0 when none
  void setRecNo(int recNo);  // 1-based; clamps
  bool hasCurrent() const;   // a current record exists

  // ---- current record ----
  Value value(int field) const;  // of the edit buffer while editing; a copy
  Value value(std::string_view field) const { return value(fieldIndex(field)); }
  int32_t asInteger(int field) const;     // null reads as 0
  std::string asString(int field) const;  // null reads as ""
  TDateTime asDateTime(int field) const;  // null reads as 0
  int32_t asInteger(std::string_view f) const { return asInteger(fieldIndex(f)); }
  std::string asString(std::string_view f) const { return asString(fieldIndex(f)); }
  TDateTime asDateTime(std::string_view f) const { return asDateTime(fieldIndex(f)); }
  int recordStatus() const;  // 0 unchanged, 1 modified, 2 inserted, 3 deleted (as loaded)

  // ---- key search on the current index ----
  // Exact match of all index fields (or the first keys.size() fields); moves to the first
  // matching record of the view and returns true, else leaves the position unchanged.
  bool findKey(const std::vector<Value>& keys);
  // The record whose key on the named index equals keys (the first in index order), found
  // without moving the cursor and without regard to the range and the filter; nothing when
  // there is none. Read it with recordValues().
  std::optional<uint32_t> lookupSlot(std::string_view indexName, const std::vector<Value>& keys) const;
  // The values of that record, as lookupSlot() finds it; null when there is none, and also
  // when the table is closed or has no such index (lookups of optional lookup tables).
  // The values are a copy taken now, kept by the table for the next kLookupsKept look-ups
  // on it: enough to hold a record while looking up others, not to collect them.
  static constexpr size_t kLookupsKept = 16;
  const std::vector<Value>* lookupRecord(std::string_view indexName, const std::vector<Value>& keys) const;
  // Every record whose key on the named index equals keys (or whose first keys.size() fields
  // do), in index order, found as lookupSlot() finds one: the cursor, the current index, the
  // range and the filter are left alone. No keys: every record of the index.
  std::vector<uint32_t> lookupSlots(std::string_view indexName, const std::vector<Value>& keys) const;
  // Every record of an index whose key is one integer field, in index order: the slots and,
  // beside them, the keys as a compact array (a null key reads as INT32_MIN). For scans that
  // test many records by key and read few of them: the keys lie together in memory instead of
  // one record apart. Kept until the table next changes; valid until then.
  struct IntegerKeys {
    std::span<const uint32_t> recordSlots;
    std::span<const int32_t> keys;
  };
  IntegerKeys integerKeys(std::string_view indexName) const;
  // Moves to the first record whose key is >= keys (in index order); false at the end.
  bool findNearest(const std::vector<Value>& keys);
  // Searches the view in its order for the first record whose fields ("A;B") equal values;
  // uses an index when one starts with those fields. Leaves the position on failure.
  bool locate(std::string_view fields, const std::vector<Value>& values, bool caseInsensitive = false,
              bool partialKey = false);

  // ---- ranges on the current index ----
  // Records whose index key lies in [from, to]. Shorter key lists compare on their prefix.
  // With `partial`, the last text key matches every value that begins with it.
  void setRange(const std::vector<Value>& from, const std::vector<Value>& to, bool partial = false);
  void setRange(const std::vector<Value>& exact) { setRange(exact, exact); }
  void cancelRange();
  bool hasRange() const { return hasRange_; }

  // ---- filters ----
  // Parses the expression (see memfilter.h) and turns the filter on. A malformed expression
  // throws FilterError and leaves the previous filter in place.
  void setFilter(std::string_view expression);
  void setFiltered(bool on);
  bool filtered() const { return filtered_; }
  const std::string& filterText() const { return filterText_; }
  void clearFilter();

  // ---- editing ----
  void append();  // starts a new record buffer (all null)
  void edit();    // starts editing the current record; TableError when there is none
  bool editing() const { return state_ != State::Browse; }
  void setValue(int field, Value value);  // converts where sensible, cuts long texts
  void setValue(std::string_view field, Value value) { setValue(fieldIndex(field), std::move(value)); }
  void setNull(int field) { setValue(field, Value{}); }
  // Stores the buffer; the stored record becomes current. Throws TableError on a key
  // violation of a unique index (the buffer stays for correction or cancel()).
  void post();
  void cancel();
  void remove();  // deletes the current record; moves to the next one (or the new last)
  void emptyTable();
  // Appends a whole record without touching the current position (used by loaders).
  // Values are converted as by setValue(). Unique indexes are not checked: table files are
  // taken as they are (two header files may hold the same document id).
  void appendRecord(std::vector<Value> values, int status = 0);
  // As appendRecord() for many rows at once (statuses: one per row, or empty for 0). Every
  // row is converted before the first is stored, so a bad row adds none; indexes are merged
  // in O(n log n) whatever order the rows come in.
  void appendRecords(std::vector<std::vector<Value>> rows, const std::vector<int>& statuses = {});
  // Rows for appendBatch(), kept the way the table stores them: a loader fills them value by
  // value without a Value per cell, and an empty table takes their memory over instead of
  // copying it. Values are checked and cut as setValue() does, when they are set.
  class Batch {
   public:
    explicit Batch(const MemTable& table) : table_(&table) {}
    // Starts a row, all null until set. Throws TableError for a status outside 0..3.
    void addRow(int status);
    // REQUIRES: a row was added; field is a field of the type set.
    void setInteger(int field, int32_t value);
    void setDateTime(int field, TDateTime value);  // throws TableError for a NaN
    // A text is set by appending its Windows-1251 bytes to text(), then naming where they
    // began. A text longer than the field is cut to its size.
    // REQUIRES: a row was added; start <= text().size().
    std::string& text() { return text_; }
    void setText(int field, size_t start);
    size_t rowCount() const { return status_.size(); }
    // Makes room for about this many rows in all, with texts as long on average as those so
    // far (and an eighth more). A hint: a wrong guess costs memory or growth, never rows.
    void expect(size_t rows);

   private:
    friend class MemTable;
    const MemTable* table_;            // whose layout the rows have
    std::vector<unsigned char> rows_;  // rows as in MemTable::rows_, texts referring into text_
    std::string text_;                 // the texts of the rows, end to end
    std::vector<uint8_t> status_;      // one per row
  };
  // Appends the rows of a batch as appendRecords() would, in O(n) plus the index merges;
  // adds none when it throws. REQUIRES: the batch was made for this table.
  void appendBatch(Batch&& batch);
  void setRecordStatus(int status);

  // ---- bulk access for writers and tests ----
  // Calls f(values) for each record of the view in view order. The values are valid during
  // the call only (one buffer serves every record).
  template <class F>
  void forEachInView(F&& f) const {
    std::vector<Value> values;
    for (uint32_t slot : viewSlots()) {
      readRecord(slot, values);
      f(static_cast<const std::vector<Value>&>(values));
    }
  }
  // Record slots of the current view in order (range and filter applied).
  std::vector<uint32_t> viewSlots() const;
  // REQUIRES: slot holds a record (from viewSlots(), lookupSlot(), integerKeys() ...).
  Record recordValues(uint32_t slot) const { return Record(*this, slot); }
  int recordStatusAt(uint32_t slot) const { return status_[slot]; }
  // Asks the processor to fetch a record's row ahead of reading it (a hint; no effect on
  // results). For walks that read records all over memory.
  void prefetchRecord(uint32_t slot) const;
  // Bytes the table holds for its records, indexes and texts (capacity, not only use).
  size_t memoryBytes() const;

  // Compares two values of a field the way indexes do (null first).
  static int compareValues(const Value& a, const Value& b, bool caseInsensitive);

 private:
  struct Index;
  enum class State { Browse, Insert, Edit };
  struct Bounds {
    size_t lo, hi;  // [lo, hi) of the base order
  };

  const std::vector<uint32_t>& base() const;  // current index slots or insertion order
  Bounds bounds() const;                      // the range slice of base()
  bool passes(uint32_t slot) const;           // filter test
  bool filterOn() const { return filtered_ && filter_ != nullptr; }
  size_t basePosition(uint32_t slot) const;  // position of a live slot in base()
  int64_t seekForward(size_t from) const;    // first view position >= from, -1 none
  int64_t seekBackward(int64_t from) const;  // last view position <= from, -1 none
  size_t currentPosition() const;            // position of the current record in base()
  void setCurrentAt(size_t pos);
  void clearCurrent();
  void settleNear(size_t pos);  // current := first view record at/after pos, else last
  void requireActive(const char* what) const;
  // ---- the packed rows ----
  const unsigned char* row(uint32_t slot) const { return rows_.data() + size_t{slot} * stride_; }
  bool nullAt(const unsigned char* r, int field) const { return (r[field >> 3] >> (field & 7)) & 1; }
  int32_t intAt(const unsigned char* r, int field) const;
  TDateTime dateAt(const unsigned char* r, int field) const;
  std::string_view textAt(const unsigned char* r, int field) const;
  Value cell(uint32_t slot, int field) const;                      // a copy of one value
  void readRecord(uint32_t slot, std::vector<Value>& out) const;  // every value, into out
  // Three-way comparisons in index order (null first) without copying values.
  int compareCells(uint32_t a, uint32_t b, int field, bool caseInsensitive) const;
  int compareCell(uint32_t slot, int field, const Value& key, bool caseInsensitive) const;
  int compareKeys(uint32_t slot, const std::vector<int>& fields, const std::vector<Value>& keys,
                  bool caseInsensitive, bool partial) const;
  bool locateMatch(uint32_t slot, int field, const Value& v, bool caseInsensitive, bool partial) const;
  // Stores converted values into a slot's row; the texts it held become garbage.
  void writeRow(uint32_t slot, const std::vector<Value>& values);
  void releaseTexts(uint32_t slot);  // counts the texts of a row as garbage
  void compactTexts();               // rewrites the text buffer without its garbage
  void checkBrowseMode();                      // posts a pending edit, as navigation does
  Value coerce(int field, Value value) const;  // field type check, text cut
  std::vector<int> parseFieldList(std::string_view fields) const;
  std::vector<Value> coerceKeys(const std::vector<int>& fields, const std::vector<Value>& keys) const;
  int findIndex(std::string_view indexName) const;  // -1 when unknown
  bool lessInIndex(const Index& ix, uint32_t a, uint32_t b) const;
  const std::vector<uint32_t>& sorted(const Index& ix) const;  // merges pending slots first
  void sortSlots(const Index& ix, std::vector<uint32_t>& slots) const;
  void indexInsert(Index& ix, uint32_t slot);
  void indexErase(Index& ix, uint32_t slot);
  // Throws TableError when a unique index (of `only`, when given) holds values' key in a slot
  // other than ignoreSlot.
  void checkUnique(const std::vector<Value>& values, int64_t ignoreSlot,
                   const std::vector<Index*>* only = nullptr) const;
  uint32_t allocateSlot(const std::vector<Value>& values, int status);
  // The run of records whose key on the named index equals keys, in index order (a view of
  // the index's sorted slots, valid until the table changes).
  std::span<const uint32_t> equalKeys(std::string_view indexName, const std::vector<Value>& keys) const;
  bool locateInIndex(const Index& ix, const std::vector<int>& fields, const std::vector<Value>& values,
                     bool caseInsensitive, bool partialKey, int64_t& foundPos) const;

  std::string name_;              // table name, for messages
  std::vector<FieldDef> fields_;  // field list in table order
  bool caseInsensitiveFilter_;    // filter option of the table
  bool active_ = false;           // opened
  // Record storage by slot: rows of stride_ bytes. A row starts with a null bit per field,
  // then each field at offset_[field]: an integer as 4 bytes, a date-time as 8, a text as a
  // 4-byte position in text_ and a 4-byte length. Values are copied in and out with memcpy.
  std::vector<size_t> offset_;                   // field -> byte offset in a row
  size_t stride_ = 0;                            // bytes of one row
  std::vector<unsigned char> rows_;              // slot -> row; all zero for a free slot
  std::string text_;                             // the texts of every row, end to end
  size_t textGarbage_ = 0;                       // bytes of text_ no row refers to any more
  std::vector<uint64_t> seq_;                    // slot -> insertion sequence number; 0 marks a free slot
  std::vector<uint8_t> status_;                  // slot -> record status
  std::vector<uint32_t> freeSlots_;              // deleted slots for reuse
  std::vector<uint32_t> order_;                  // live slots in insertion order (ascending seq_)
  uint64_t nextSeq_ = 1;                         // sequence number of the next stored record
  size_t liveCount_ = 0;                         // live records
  std::vector<std::unique_ptr<Index>> indexes_;  // index definitions with their sorted slots
  int current_ = -1;                             // current index, -1 = insertion order
  uint64_t version_ = 0;                         // bumped whenever a base order changes
  // range and filter
  bool hasRange_ = false;                       // a range restricts the current index
  std::vector<Value> rangeFrom_, rangeTo_;      // range bounds, already converted to field types
  bool rangePartial_ = false;                   // last text key of rangeTo_ matches by prefix
  mutable Bounds rangeCache_{0, 0};             // bounds of the range as of rangeVersion_
  mutable uint64_t rangeVersion_ = UINT64_MAX;  // version_ the cache was computed for
  // integerKeys(): the keys of one index as of keysVersion_
  mutable int keysIndex_ = -1;
  mutable uint64_t keysVersion_ = UINT64_MAX;
  mutable std::vector<int32_t> keys_;
  bool filtered_ = false;                       // the filter is switched on
  std::string filterText_;                      // the filter expression as given
  std::unique_ptr<FilterExpr> filter_;          // the parsed filter, null when none
  // cursor
  bool hasCur_ = false;           // a current record exists
  uint32_t curSlot_ = 0;          // slot of the current record
  mutable size_t curPos_ = 0;     // last known position of curSlot_ in base(); checked on use
  bool eof_ = true, bof_ = true;  // navigation flags of the dataset model
  State state_ = State::Browse;   // edit state
  std::vector<Value> buffer_;     // edit buffer
  // lookupRecord(): its last copies, oldest replaced first
  mutable std::array<std::unique_ptr<std::vector<Value>>, kLookupsKept> lookups_;
  mutable size_t nextLookup_ = 0;  // the entry of lookups_ the next look-up takes
  uint32_t editSlot_ = 0;         // slot being edited (State::Edit)
};

}  // namespace lex
