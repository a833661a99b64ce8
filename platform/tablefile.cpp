// Reading and writing memory-table files.
//
// File layout (every integer little-endian; "int" is a tagged integer, see below):
//
//   offset 0   "TPF0"                        signature
//              int 251                       format version (03 FB 00)
//              01 00                         field definitions: always an empty list
//              01 00                         index definitions: always an empty list
//              01 int n (int type)*n 00      type header: field count, then per field in
//                                            table order 1 text, 3 integer, 11 date-time
//              01                            records list begins
//                01 int status               one record: status 0 unchanged, 1 modified,
//                   (flag [value])*n 00        2 inserted, 3 deleted; per field a null flag
//                                              (09 null, 08 a value follows) and the value
//              00                            records list ends; nothing may follow
//
//   Tagged values:
//     02 b            integer, 1 signed byte
//     03 b b          integer, 2 signed bytes
//     04 b b b b      integer, 4 bytes
//     08 / 09         Boolean false / true
//     06 n bytes      text, n (1 byte) ASCII bytes
//     0C n4 bytes     text, n (4 bytes) ASCII bytes
//     14 n4 bytes     text, n (4 bytes) UTF-8 bytes
//     12 n4 units     text, n (4 bytes) UTF-16LE code units (read only)
//     05 x10          date-time, 80-bit x87 extended: days since 30.12.1899
//
// The writer takes the shortest integer tag and for text 06 (ASCII up to 255 bytes), 0C
// (longer ASCII) or 14 (anything else, converted from Windows-1251 to UTF-8). A date-time
// of zero reads as null. Older versions (100: no version; from 230 records in lists; from
// 249 null flags) are never written by this system and are refused.
//
// The reader trusts nothing: every length is checked against the bytes that remain before
// anything is allocated, the stored field count and types must be the table's, and a fault
// anywhere refuses the whole stream. Rows are collected first and handed to the table in
// one step, so a damaged file adds no rows at all.
#include "platform/tablefile.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/fsutil.h"

namespace lex {

namespace {

constexpr int32_t kVersion = 251;
constexpr uint8_t kListBegin = 0x01, kListEnd = 0x00;
constexpr uint8_t kInt8 = 0x02, kInt16 = 0x03, kInt32 = 0x04, kExtended = 0x05, kString = 0x06;
constexpr uint8_t kFalse = 0x08, kTrue = 0x09, kLString = 0x0C, kWString = 0x12, kUtf8String = 0x14;
constexpr int32_t kTypeText = 1, kTypeInteger = 3, kTypeDateTime = 11;
constexpr size_t kSampleRows = 64;  // records read before the reader estimates the rest

// Date-times the original can hold: years 1 to 9999.
constexpr double kMinDate = -693594.0, kMaxDate = 2958466.0;

int32_t typeCode(FieldType t) {
  switch (t) {
    case FieldType::Text:
      return kTypeText;
    case FieldType::Integer:
      return kTypeInteger;
    case FieldType::DateTime:
      return kTypeDateTime;
  }
  return 0;
}

std::string hexByte(uint8_t b) {
  static const char* digits = "0123456789ABCDEF";
  return std::string{digits[b >> 4], digits[b & 15]};
}

class Reader {
 public:
  Reader(std::string_view data, std::string_view source) : d_(data), src_(source) {}

  void parse(const std::vector<FieldDef>& fields, MemTable::Batch& rows) {
    if (d_.size() < 4 || std::memcmp(d_.data(), "TPF0", 4) != 0)
      fail(d_.size() < 4 ? "unexpected end of data in the signature" : "missing signature TPF0", 0);
    p_ = 4;
    if (p_ < d_.size() && static_cast<uint8_t>(d_[p_]) == kListBegin) fail("unsupported format version 100", p_);
    const size_t versionAt = p_;
    const int32_t version = readInt("the format version");
    if (version != kVersion) fail("unsupported format version " + std::to_string(version), versionAt);
    emptyList("field definitions");
    emptyList("index definitions");

    expectByte(kListBegin, "the type header");
    const size_t countAt = p_;
    const int32_t count = readInt("the field count");
    if (count != static_cast<int32_t>(fields.size()))
      fail("the file holds " + std::to_string(count) + " fields, the table has " + std::to_string(fields.size()),
           countAt);
    for (size_t i = 0; i < fields.size(); ++i) {
      const size_t at = p_;
      const int32_t type = readInt("a field type");
      if (type != typeCode(fields[i].type))
        fail("field " + std::to_string(i + 1) + " (" + fields[i].name + ") is stored as type " +
                 std::to_string(type) + ", the table expects " + std::to_string(typeCode(fields[i].type)),
             at);
    }
    expectByte(kListEnd, "the end of the type header");

    expectByte(kListBegin, "the records list");
    const size_t recordsAt = p_;
    while (true) {
      const size_t at = p_;
      const uint8_t b = byte("a record or the end of the records list");
      if (b == kListEnd) break;
      if (b != kListBegin) fail("expected a record (01) or the end of the records (00), found " + hexByte(b), at);
      const size_t statusAt = p_;
      const int32_t status = readInt("the record status");
      if (status < 0 || status > 3) fail("invalid record status " + std::to_string(status), statusAt);
      rows.addRow(status);
      // The records of one file are much alike: the first ones tell how many the rest of the
      // stream holds, and the batch makes room for them once instead of growing step by step.
      if (rows.rowCount() == kSampleRows + 1)
        rows.expect(kSampleRows * (d_.size() - recordsAt) / (at - recordsAt) + 1);
      for (size_t i = 0; i < fields.size(); ++i) {
        const size_t flagAt = p_;
        const uint8_t flag = byte("a null flag");
        if (flag == kTrue) continue;  // the row starts all null
        if (flag != kFalse)
          fail("expected a null flag (08 or 09) for field " + fields[i].name + ", found " + hexByte(flag), flagAt);
        readValue(fields[i], static_cast<int>(i), rows);
      }
      expectByte(kListEnd, "the end of a record");
    }
    if (p_ != d_.size()) fail(std::to_string(d_.size() - p_) + " bytes after the end of the table", p_);
  }

 private:
  [[noreturn]] void fail(const std::string& what, size_t at) const {
    throw TableFileError(std::string(src_) + ": " + what + " at offset " + std::to_string(at));
  }

  uint8_t byte(const char* what) {
    if (p_ >= d_.size()) fail(std::string("unexpected end of data, expected ") + what, p_);
    return static_cast<uint8_t>(d_[p_++]);
  }

  // REQUIRES nothing: fails unless n more bytes remain.
  void need(size_t n, const char* what) const {
    if (d_.size() - p_ < n) fail(std::string("unexpected end of data in ") + what, p_);
  }

  uint32_t le32() {
    uint32_t v = static_cast<uint8_t>(d_[p_]) | static_cast<uint32_t>(static_cast<uint8_t>(d_[p_ + 1])) << 8 |
                 static_cast<uint32_t>(static_cast<uint8_t>(d_[p_ + 2])) << 16 |
                 static_cast<uint32_t>(static_cast<uint8_t>(d_[p_ + 3])) << 24;
    p_ += 4;
    return v;
  }

  void expectByte(uint8_t expected, const char* what) {
    const size_t at = p_;
    const uint8_t b = byte(what);
    if (b != expected)
      fail(std::string("expected ") + hexByte(expected) + " for " + what + ", found " + hexByte(b), at);
  }

  void emptyList(const char* what) {
    expectByte(kListBegin, what);
    const size_t at = p_;
    const uint8_t b = byte(what);
    if (b != kListEnd) fail(std::string(what) + " are not supported (expected an empty list)", at);
  }

  int32_t readInt(const char* what) {
    const size_t at = p_;
    const uint8_t tag = byte(what);
    switch (tag) {
      case kInt8:
        need(1, what);
        return static_cast<int8_t>(d_[p_++]);
      case kInt16: {
        need(2, what);
        const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(d_[p_]) | static_cast<uint8_t>(d_[p_ + 1])
                                                                                  << 8);
        p_ += 2;
        return v;
      }
      case kInt32:
        need(4, what);
        return static_cast<int32_t>(le32());
      default:
        fail(std::string("expected an integer for ") + what + ", found tag " + hexByte(tag), at);
    }
  }

  void readValue(const FieldDef& f, int field, MemTable::Batch& rows) {
    switch (f.type) {
      case FieldType::Integer:
        rows.setInteger(field, readInt(f.name.c_str()));
        return;
      case FieldType::DateTime: {
        const size_t at = p_;
        const uint8_t tag = byte("a date-time");
        if (tag != kExtended)
          fail("expected a date-time (05) for field " + f.name + ", found tag " + hexByte(tag), at);
        need(10, "a date-time");
        const double v = fromExtended(reinterpret_cast<const uint8_t*>(d_.data() + p_));
        if (!std::isfinite(v) || v < kMinDate || v >= kMaxDate)
          fail("date-time out of range in field " + f.name, at);
        p_ += 10;
        if (v != 0) rows.setDateTime(field, v);
        return;
      }
      case FieldType::Text: {
        std::string& text = rows.text();
        const size_t start = text.size();
        readText(f, text);
        rows.setText(field, start);
        return;
      }
    }
  }

  // Appends the Windows-1251 bytes of a stored text to out.
  void readText(const FieldDef& f, std::string& out) {
    const size_t at = p_;
    const uint8_t tag = byte("a text");
    switch (tag) {
      case kString: {
        need(1, "a text length");
        const size_t n = static_cast<uint8_t>(d_[p_++]);
        need(n, "a text");
        out.append(d_.data() + p_, n);
        p_ += n;
        return;
      }
      case kLString:
      case kUtf8String: {
        need(4, "a text length");
        const size_t n = le32();
        need(n, "a text");
        std::string_view bytes = d_.substr(p_, n);
        p_ += n;
        if (tag == kLString) out += bytes;
        else appendCp1251(out, bytes);
        return;
      }
      case kWString: {
        need(4, "a text length");
        const size_t units = le32();
        if ((d_.size() - p_) / 2 < units) fail("unexpected end of data in a text", p_);
        std::u16string w(units, u'\0');
        for (size_t i = 0; i < units; ++i)
          w[i] = static_cast<char16_t>(static_cast<uint8_t>(d_[p_ + 2 * i]) |
                                       static_cast<uint8_t>(d_[p_ + 2 * i + 1]) << 8);
        p_ += 2 * units;
        out += utf16ToCp1251(w);
        return;
      }
      default:
        fail("expected a text for field " + f.name + ", found tag " + hexByte(tag), at);
    }
  }

  std::string_view d_;    // the whole stream
  std::string_view src_;  // file name for messages
  size_t p_ = 0;          // read position
};

// The writer measures the whole stream first and then writes it into one buffer of that size:
// no growth, no per-byte appends. The two passes must agree byte for byte; the second checks
// that it ended where the first said.

size_t intSize(int32_t v) { return v >= -128 && v <= 127 ? 2 : v >= -32768 && v <= 32767 ? 3 : 5; }

char* putInt(char* o, int32_t v) {
  if (v >= -128 && v <= 127) {
    *o++ = static_cast<char>(kInt8);
    *o++ = static_cast<char>(static_cast<int8_t>(v));
  } else if (v >= -32768 && v <= 32767) {
    *o++ = static_cast<char>(kInt16);
    const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
    *o++ = static_cast<char>(u & 0xFF);
    *o++ = static_cast<char>(u >> 8);
  } else {
    *o++ = static_cast<char>(kInt32);
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) *o++ = static_cast<char>((u >> (8 * i)) & 0xFF);
  }
  return o;
}

char* putLen32(char* o, size_t n) {
  for (int i = 0; i < 4; ++i) *o++ = static_cast<char>((n >> (8 * i)) & 0xFF);
  return o;
}

// Bytes of a stored text whose UTF-8 form has utf8 bytes (ASCII when that is its own size).
size_t textSize(size_t size, size_t utf8) {
  if (utf8 == size) return size <= 255 ? 2 + size : 5 + size;
  return 5 + utf8;
}

// REQUIRES: utf8 == utf8Size(s); room for textSize(s.size(), utf8) bytes at o.
char* putText(char* o, std::string_view s, size_t utf8) {
  if (utf8 == s.size()) {  // ASCII: stored as it is
    if (s.size() <= 255) {
      *o++ = static_cast<char>(kString);
      *o++ = static_cast<char>(s.size());
    } else {
      *o++ = static_cast<char>(kLString);
      o = putLen32(o, s.size());
    }
    if (!s.empty()) std::memcpy(o, s.data(), s.size());
    return o + s.size();
  }
  *o++ = static_cast<char>(kUtf8String);
  o = putLen32(o, utf8);
  return writeUtf8(o, s);
}

}  // namespace

void LoadTableStream(MemTable& table, std::string_view data, std::string_view sourceName) {
  MemTable::Batch rows(table);
  try {
    Reader(data, sourceName).parse(table.fields(), rows);
  } catch (const TableError& e) {
    throw TableFileError(std::string(sourceName) + ": " + e.what());
  }
  try {
    table.appendBatch(std::move(rows));
  } catch (const TableError& e) {
    throw TableFileError(std::string(sourceName) + ": " + e.what());
  }
  // A freshly loaded table stands on its first record, as after opening it.
  if (table.active() && !table.hasCurrent() && !table.editing()) table.first();
}

void LoadTableFile(MemTable& table, const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  std::string data;
  try {
    data = readFile(path);
  } catch (const FileError& e) {
    throw TableFileError(e.what());
  }
  LoadTableStream(table, data, pathToCp1251(path));
}

std::string EncodeTableStream(const MemTable& table) {
  const std::vector<FieldDef>& fields = table.fields();
  const std::vector<uint32_t> slots = table.viewSlots();
  const int32_t fieldCount = static_cast<int32_t>(fields.size());

  // Pass 1: the size of the stream, and the UTF-8 size of every text on the way.
  size_t size = 4 + intSize(kVersion) + 5 + intSize(fieldCount) + 1 + 1 + 1;
  for (const FieldDef& f : fields) size += intSize(typeCode(f.type));
  std::vector<uint32_t> utf8Sizes;  // per text value in writing order
  for (uint32_t slot : slots) {
    const MemTable::Record row = table.recordValues(slot);
    size += 2 + intSize(table.recordStatusAt(slot));
    for (int i = 0; i < fieldCount; ++i) {
      ++size;
      if (row.isNull(i)) continue;
      switch (fields[static_cast<size_t>(i)].type) {
        case FieldType::Integer:
          size += intSize(row.integer(i));
          break;
        case FieldType::DateTime:
          size += 11;
          break;
        case FieldType::Text: {
          const std::string_view s = row.text(i);
          const size_t u = utf8Size(s);
          if (u > UINT32_MAX)
            throw TableFileError("text of " + std::to_string(u) + " bytes is too long for a table file");
          utf8Sizes.push_back(static_cast<uint32_t>(u));
          size += textSize(s.size(), u);
          break;
        }
      }
    }
  }

  // Pass 2: the bytes.
  std::string out(size, '\0');
  char* o = out.data();
  std::memcpy(o, "TPF0", 4);
  o = putInt(o + 4, kVersion);
  for (uint8_t b : {kListBegin, kListEnd, kListBegin, kListEnd, kListBegin}) *o++ = static_cast<char>(b);
  o = putInt(o, fieldCount);
  for (const FieldDef& f : fields) o = putInt(o, typeCode(f.type));
  *o++ = static_cast<char>(kListEnd);
  *o++ = static_cast<char>(kListBegin);
  size_t text = 0;
  for (uint32_t slot : slots) {
    const MemTable::Record row = table.recordValues(slot);
    *o++ = static_cast<char>(kListBegin);
    o = putInt(o, table.recordStatusAt(slot));
    for (int i = 0; i < fieldCount; ++i) {
      if (row.isNull(i)) {
        *o++ = static_cast<char>(kTrue);
        continue;
      }
      *o++ = static_cast<char>(kFalse);
      switch (fields[static_cast<size_t>(i)].type) {
        case FieldType::Integer:
          o = putInt(o, row.integer(i));
          break;
        case FieldType::Text:
          o = putText(o, row.text(i), utf8Sizes[text++]);
          break;
        case FieldType::DateTime: {
          const Extended80 x = toExtended(row.dateTime(i));
          *o++ = static_cast<char>(kExtended);
          std::memcpy(o, x.data(), x.size());
          o += x.size();
          break;
        }
      }
    }
    *o++ = static_cast<char>(kListEnd);
  }
  *o++ = static_cast<char>(kListEnd);
  if (o != out.data() + out.size()) throw std::logic_error("table stream of " + table.name() + ": size mismatch");
  return out;
}

void SaveTableFile(const MemTable& table, const std::filesystem::path& path) {
  writeFileAtomic(path, EncodeTableStream(table));
}

}  // namespace lex
