// dBASE IV tables (.dbf): the word dictionary, its archive register, the query history and
// the reconciliation export are such tables, so that any xBase tool can read them.
//
// A DbfTable is one open table with a current record, in natural order (record numbers) or
// in the order of a tag of an attached compound index (cdx.h). Character fields are kept in
// memory as Windows-1251; a table with the Russian DOS language driver stores them in code
// page 866 and translates on the way in and out. The on-disk layout is described at the top
// of dbf.cpp.
//
// Writes of a table opened exclusively are buffered: appended records reach the file in
// large blocks, and the header's record count, the index pages and the end-of-file mark are
// brought up to date by flush() and close(). The count is always written after the records it
// counts, so a crash leaves the last records unknown, never a count claiming missing records.
// A table shared with other programs (exclusive = false) writes each post at once under a
// short lock and re-reads the count first, so two programs can append to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/cdx.h"
#include "platform/datetime.h"

namespace lex {

namespace dbfio {
template <class Error>
class File;
}

// Damaged or unreadable tables, locked tables, misuse (a field that does not exist, writing
// outside edit mode). The message names the file, and the offset where the file is at fault.
class DbfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A writable open, a creation or a shared write that found the table held by another program
// (its owner or write lock taken): the file itself may be sound. Callers that can do with
// reading tell this apart from damage.
class DbfLockedError : public DbfError {
 public:
  using DbfError::DbfError;
};

// How character fields are stored on disk (the language driver byte of the header).
enum class DbfCodepage {
  Windows1251,  // driver 0xC9: the bytes as the core keeps them
  Dos866,       // driver 0x26: Russian DOS, translated to and from Windows-1251
};

struct DbfField {
  std::string name;    // upper case, 1..10 characters: what look-ups by name compare
  std::string stored;  // the name as the file spells it (other programs keep lower case)
  char type = 'C';     // 'C' character, 'N'/'F' numeric, 'D' date, 'L' logical; others read raw
  int width = 0;       // bytes in the record
  int decimals = 0;    // numeric fields only
  int offset = 0;      // position in the record; byte 0 is the deletion mark
};

// The header of a table file as it lies at the start of the file.
struct DbfHeader {
  uint8_t version = 0;           // byte 0
  uint32_t recordCount = 0;      // as the header claims it
  uint32_t headerLength = 0;     // offset of record 1
  int recordLength = 0;          // bytes per record, deletion mark included
  uint8_t languageDriver = 0;    // byte 29
  std::vector<DbfField> fields;  // in record order, offsets computed
};

// Parses the header at the start of `bytes` (the file's first bytes: at least the whole
// header, or the whole file when it is shorter). Checks the lengths against each other and
// against bytes.size(), not the records. Throws DbfError naming `file` and the offset at fault.
DbfHeader parseDbfHeader(std::span<const uint8_t> bytes, std::string_view file);
// Throws DbfError (offset 4) when the records the header counts do not fit a file of
// fileSize bytes.
void requireDbfRecords(const DbfHeader& header, uint64_t fileSize, std::string_view file);

// Parses "NAME;T;W;D" (decimals may be left out). Date fields become 8 bytes and logical
// fields 1 byte whatever width the text gives. Throws DbfError on anything else malformed.
DbfField parseFieldSpec(std::string_view spec);

struct DbfOpenOptions {
  enum class Text {
    FromHeader,  // translate when the header names a Russian DOS driver (0x26 or 0x65)
    Raw,         // never translate
    Dos866,      // always translate Windows-1251 <-> 866
  };
  Text text = Text::FromHeader;
  bool readOnly = false;
  // Writable tables only. true: this handle alone may write the table (another writer gets a
  // "locked" error), writes are buffered. false: other sharing writers may append too; every
  // post is written at once; no index may be attached.
  bool exclusive = true;
  // Navigation skips records marked deleted. The record count still counts them.
  bool hideDeleted = false;
};

// The table implements the index's record source privately: an index sees the fields, the
// records and two notices, nothing else of the table.
class DbfTable final : private CdxRecordSource {
 public:
  enum class State { Browse, Edit, Append };

  // Creates an empty table, replacing any file of that name (the old file stays whole when
  // creation fails). Throws DbfError on a bad field list, DbfLockedError when another writer
  // holds the table.
  static void create(const std::filesystem::path& path, const std::vector<std::string>& fieldSpecs,
                     DbfCodepage codepage = DbfCodepage::Windows1251);
  // The same from parsed fields (names, types, widths, decimals; offsets are computed).
  static void createWithFields(const std::filesystem::path& path, std::vector<DbfField> fields,
                               DbfCodepage codepage = DbfCodepage::Windows1251);

  DbfTable();
  // Closes the table; errors while writing are lost here, so writers call close() themselves.
  ~DbfTable();
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  // Opens a table and goes to its first record. Throws DbfError on a damaged header (bad
  // lengths, a record count beyond the end of the file); DbfLockedError when another writer
  // holds it.
  void open(const std::filesystem::path& path, const DbfOpenOptions& options = {});
  // Writes everything pending, detaches the indexes and releases the file. An unposted edit
  // is cancelled. Does nothing on a closed table.
  void close();
  bool isOpen() const;
  const std::filesystem::path& path() const { return path_; }
  bool readOnly() const { return options_.readOnly; }
  bool exclusive() const { return !options_.readOnly && options_.exclusive; }
  uint8_t languageDriver() const { return languageDriver_; }
  bool translates() const { return translate_; }

  // A mark of the records' contents, unique in the process: a new one at every open and at
  // every change this handle makes (posts, deletion marks, records found by refresh()). A
  // handle that writes exclusively is the only writer, so while its mark stays the same its
  // records do; for other handles it says nothing about what other programs wrote.
  uint64_t contentStamp() const { return stamp_; }

  // Exact number of records, deleted ones included, appended ones not yet flushed included.
  uint32_t recordCount() const override { return count_; }
  // Re-reads the record count from the file (records other programs appended since).
  void refresh();

  int fieldCount() const { return int(fields_.size()); }
  const DbfField& field(int index) const;
  // Index of a field by name without regard to case; -1 when there is none.
  int fieldIndex(std::string_view name) const;
  int recordLength() const { return recordLength_; }

  // ---- Navigation in the current order (natural, or the current tag within its range).
  // Each returns whether it found a record; without one the table is at eof/bof.
  bool first();
  bool last();
  bool next();   // at the end: eof() and the current record stays
  bool prior();  // at the start: bof() and the current record stays
  // Makes record recno (1-based) current, also when the current tag or range would skip it.
  // Throws DbfError when there is no such record.
  void goTo(uint32_t recno);
  uint32_t recNo() const { return recno_; }  // 0 when there is no current record
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }

  // ---- Fields of the current record (of the edit buffer in Edit and Append state).
  // Character fields: right-trimmed, Windows-1251. Numeric: the trimmed digits. Date: the
  // stored "yyyymmdd". Logical: "T" or "F". Blank fields give "".
  std::string getString(int field) const;
  std::string getString(std::string_view name) const { return getString(requireField(name)); }
  // Numbers of numeric fields (and numeric text of other fields); blank is 0. Throws DbfError
  // when the text is not a number.
  int64_t getInt(int field) const;
  int64_t getInt(std::string_view name) const { return getInt(requireField(name)); }
  double getDouble(int field) const;
  double getDouble(std::string_view name) const { return getDouble(requireField(name)); }
  // The date of a date field; nothing when blank or not a valid date.
  std::optional<TDateTime> getDate(int field) const;
  std::optional<TDateTime> getDate(std::string_view name) const { return getDate(requireField(name)); }
  bool getLogical(int field) const;  // T, t, Y, y are true
  bool getLogical(std::string_view name) const { return getLogical(requireField(name)); }
  bool isBlank(int field) const;  // only spaces
  // The field's bytes exactly as stored (no trimming, no translation).
  std::string_view rawField(int field) const;

  // ---- Editing. append() starts a blank new record, edit() changes the current one; the
  // setters need one of those states; post() writes (and updates every attached index),
  // cancel() drops the change. Navigating in Edit/Append state posts first.
  void append();
  void edit();
  void post();
  void cancel();
  State state() const { return state_; }

  // Character: truncated to the width, Windows-1251. Numeric: a number text ("" blanks it).
  // Date: "yyyymmdd" or "dd.mm.yyyy" ("" blanks it). Logical: T/F/Y/N ("" blanks it).
  void setString(int field, std::string_view text);
  void setString(std::string_view name, std::string_view text) { setString(requireField(name), text); }
  // Numeric fields, right-aligned; throws DbfError when the number does not fit the width.
  void setInt(int field, int64_t value);
  void setInt(std::string_view name, int64_t value) { setInt(requireField(name), value); }
  // Sets one field of many records to one value: what goTo, edit, setInt and post do for each
  // record of `recnos` in turn (ascending, each once), with the same bytes in the table and in
  // every attached index, the records written in runs and the keys changed in one batch per
  // index (CdxIndex::recordsChanged). The last record becomes current. Throws DbfError as
  // goTo, setInt and post do; a list out of order or out of range changes nothing.
  void setIntInRecords(std::span<const uint32_t> recnos, int field, int64_t value);
  void setDouble(int field, double value);
  void setDouble(std::string_view name, double value) { setDouble(requireField(name), value); }
  // Date fields: the calendar date of value; nothing blanks the field.
  void setDate(int field, std::optional<TDateTime> value);
  void setDate(std::string_view name, std::optional<TDateTime> value) { setDate(requireField(name), value); }
  void setLogical(int field, bool value);
  void setLogical(std::string_view name, bool value) { setLogical(requireField(name), value); }
  void clearField(int field);

  // Deletion marks on the current record (written at once; indexes keep the record).
  void deleteRecord();
  void recall();
  bool isDeleted() const;

  // Writes appended records, index pages and the header. REQUIRES: a writable table.
  void flush();
  // Writes appended records and the header's record count, and leaves the attached indexes'
  // pending keys for flush() or close(); their files stay marked "changing" until then, so a
  // crash before rebuilds them at the next attach. Does nothing on a table that is not
  // written exclusively.
  void flushRecords() override;

  // ---- Bulk appends, for builders that format whole records themselves.
  // The same as append(), setting every field and post(): the record becomes current and the
  // attached indexes take it. REQUIRES: record.size() == recordLength(), deletion mark first,
  // fields as stored (no translation, no checks of the field contents).
  void appendRecord(std::string_view record);
  // Drops every record after the first `count` (pending ones included) and writes the header
  // and the end-of-file mark. REQUIRES: a table opened exclusively without attached indexes
  // (an index attached later sees that it no longer matches and is rebuilt);
  // count <= recordCount().
  void truncateRecords(uint32_t count);

  // ---- Indexes. An attached compound index is kept up to date on every post. A post or flush
  // whose index update fails keeps the record, marks the index for a rebuild (done by the
  // next writable attach) and throws DbfError; navigation on such an index throws CdxError.
  // Opens the index file, creating an empty one (no tags) when it does not exist. A writable
  // table rebuilds an index that a crash left behind the table. Throws CdxError.
  CdxIndex& attachIndex(const std::filesystem::path& path);
  // Flushes and closes every attached index; the order becomes natural.
  void detachIndexes();
  size_t indexCount() const { return indexes_.size(); }
  CdxIndex& index(size_t i) const { return *indexes_.at(i); }
  // Names of the tags of all attached indexes.
  std::vector<std::string> tagNames() const;

  // Orders navigation by a tag ("" for natural order), staying on the current record (or
  // going to the first when there is none). Drops the range. Throws DbfError when no
  // attached index has the tag.
  void setOrder(std::string_view tag);
  const std::string& order() const { return orderTag_; }

  // Key look-ups on the current tag. Character keys are given as Windows-1251 text (longer
  // keys are cut to the key length). On success the found record becomes current; on failure
  // the position stays. Records outside the range and hidden deleted records do not count.
  bool seek(std::string_view key);            // the whole key (shorter keys padded with spaces)
  bool seekPartial(std::string_view prefix);  // the first key that begins with prefix
  bool seekNumber(int64_t value);             // the key STR(value) gives on a STR() tag
  // Goes to the first key >= key (compared over the key's length); false at the end (eof).
  bool seekNearest(std::string_view key);

  // Restricts navigation on the current tag to keys k with k >= from and k <= to, each bound
  // compared over its own length (so "АБ".."АБ" is every key beginning with АБ), and goes to
  // the first record of the range.
  void setRange(std::string_view from, std::string_view to);
  void setRangeNumber(int64_t from, int64_t to);  // STR() tags: STR(from) .. STR(to)
  void clearRange();

  // ---- Raw records: deletion mark + fields, recordLength() bytes.
  // REQUIRES: 1 <= recno <= recordCount(). Pending appends are included.
  void readRecord(uint32_t recno, std::string& out) const;
  // One field of many records at once: appends field(field).width stored bytes (as rawField
  // gives them) per record number of `recnos`, in that order, to `out`. Meant for long lists
  // (ascending runs read best): records are fetched ahead and nearby ones read together,
  // without a current record (the position of the table does not change). Throws DbfError
  // on a field that does not exist or a record number outside 1 .. recordCount().
  void readField(std::span<const uint32_t> recnos, int field, std::string& out) const;
  // Calls fn for every record in record-number order, reading the file in large blocks; fn
  // may not change the table.
  void scanRecords(const std::function<void(uint32_t recno, const char* record)>& fn) const override;
  // The same a block at a time: fn gets the number of the block's first record, its records one
  // after the other (recordLength() bytes each) and how many there are; false from fn ends the
  // scan. For passes over millions of records that look at a few bytes of each. fn may not
  // change the table (the records it gets may lie in a view of the file).
  void scanRecordBlocks(const std::function<bool(uint32_t first, const char* records, uint32_t count)>& fn) const;
  // Windows-1251 text as this table stores it (866 when it translates), and back.
  std::string toStored(std::string_view text) const;
  std::string fromStored(std::string_view bytes) const;

 private:
  // CdxRecordSource, for the attached indexes.
  std::optional<CdxRecordSource::Field> findField(std::string_view name) const override;
  void flushAll() override { flush(); }
  void tagDropped(const CdxIndex& index, std::string_view tag) override;

  // Phases of open().
  void openFile();
  DbfHeader readHeader() const;
  void adoptHeader(DbfHeader header);

  int requireField(std::string_view name) const;
  const std::string& current() const;  // the record the getters read
  std::string& editable(int field, char wantType);
  void loadCurrent(uint32_t recno);
  void clearPosition();
  bool visible(uint32_t recno) const;
  bool naturalStep(uint32_t from, int dir);
  bool tagSettle(int dir);
  bool inRange(std::string_view key) const;
  bool seekKeyPrefix(const std::string& k);
  void browseMode();
  void writeRecordAt(uint32_t recno, const std::string& record);
  // Runs `write`, which rewrites records already on disk, with every index marked "changing"
  // first; a failed write leaves the indexes marked broken.
  void rewriteOnDisk(const std::function<void()>& write);
  void flushPending();
  void writeHeaderCount(uint32_t count);
  CdxIndex* tagOwner(std::string_view tag) const;
  std::string tagKey(std::string_view text) const;
  std::string numberKey(int64_t value) const;
  void repositionCursor();

  std::filesystem::path path_;                   // the open table
  DbfOpenOptions options_;                       // as opened
  std::unique_ptr<dbfio::File<DbfError>> file_;  // the table file (always allocated)
  uint8_t languageDriver_ = 0;                   // header byte 29
  bool translate_ = false;                       // character fields are stored as 866
  uint32_t headerLength_ = 0;                    // offset of record 1
  int recordLength_ = 0;                         // bytes per record, deletion mark included
  std::vector<DbfField> fields_;                 // in record order
  uint32_t count_ = 0;                           // records, pending ones included
  uint32_t written_ = 0;                         // records whose bytes are in the file
  uint32_t headerCount_ = 0;                     // count the header on disk claims
  std::string pending_;                          // appended records not yet written
  bool changed_ = false;                         // something to bring to disk by flush()
  uint64_t stamp_ = 0;  // contentStamp()

  uint32_t recno_ = 0;            // current record, 0 for none
  std::string record_;            // its bytes
  std::string original_;          // in Edit state: the record before the edit
  bool eof_ = true, bof_ = true;  // navigation ran off an end (or no records)
  State state_ = State::Browse;   // edit state

  std::vector<std::unique_ptr<CdxIndex>> indexes_;  // attached compound indexes
  std::string orderTag_;                            // current tag, "" for natural order
  CdxIndex* orderIndex_ = nullptr;                  // index holding the current tag
  std::unique_ptr<CdxCursor> cursor_;               // position in the current tag
  bool rangeOn_ = false;                            // a range restricts the tag order
  std::string rangeFrom_, rangeTo_;                 // its bounds as stored key bytes
};

}  // namespace lex
