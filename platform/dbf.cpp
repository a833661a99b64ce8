// dBASE IV tables (.dbf).
//
// FILE LAYOUT (little-endian)
//
//   HEADER, 32 bytes
//     0    u8   version: 0x03 (dBASE IV table without memo). Opening also accepts the other
//               xBase versions whose fields we can read (0x83, 0x8B, 0xF5, 0x30 ...).
//     1    3    date of the last update: year - 1900, month, day
//     4    u32  number of records
//     8    u16  header length: 32 + 32 * fields + 1 (offset of the first record)
//     10   u16  record length: 1 + the widths of all fields
//     12   17   reserved (0)
//     29   u8   language driver: 0xC9 Russian Windows (1251), 0x26 Russian DOS (866)
//     30   2    reserved (0)
//   FIELD DESCRIPTORS, 32 bytes each, in record order
//     0    11   name, upper case, NUL padded
//     11   u8   type: 'C' character, 'N' numeric, 'F' float, 'D' date, 'L' logical
//     12   4    reserved (0)
//     16   u8   width in bytes
//     17   u8   decimal places
//     18   14   reserved (0)
//   0x0D        end of the descriptors
//   RECORDS, record length bytes each
//     0    u8   ' ' or '*' (marked deleted)
//     ...       the fields side by side, as text:
//                 C  left-aligned, padded with spaces (866 bytes for a Russian DOS table)
//                 N  right-aligned digits, '-' and '.', spaces when blank
//                 D  "yyyymmdd", 8 spaces when blank
//                 L  'T', 'F' or '?'/' ' when blank
//   0x1A        after the last record
//
// WRITING ORDER. A writer opened exclusively buffers appended records and writes them in
// blocks; flush() writes the remaining records, then every attached index, then the record
// count of the header. The header never counts a record whose bytes are not yet in the file,
// and an index that was not finished is marked so (cdx.cpp). Changes of existing records go
// to the file at once.
//
// LOCKS. Open-file-description locks (fcntl) on bytes far past the data (dbf_io.h): a writer
// opened exclusively holds a write lock on the owner byte for as long as it is open; writers
// that share the table hold a read lock there, so they exclude an exclusive writer but not
// each other, and take a short write lock on a second byte for each record they write.
// Readers take no lock.
#include "platform/dbf.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/cdx.h"
#include "platform/cp1251.h"
#include "platform/dbf_io.h"
#include "platform/fsutil.h"

namespace lex {

namespace {

using namespace dbfio;

constexpr uint8_t kDriver1251 = 0xC9;
constexpr uint8_t kDriver866 = 0x26;
constexpr uint8_t kDriver866Alt = 0x65;
constexpr size_t kPendingBytes = size_t(1) << 20;  // appended bytes kept before writing them

// Code page 866, bytes 0x80..0xFF, as Unicode.
constexpr char16_t k866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

struct Cp866Tables {
  unsigned char to866[256];    // Windows-1251 byte -> 866 byte ('?' when 866 lacks it)
  unsigned char from866[256];  // 866 byte -> Windows-1251 byte ('?' when 1251 lacks it)
};

const Cp866Tables& cp866() {
  static const Cp866Tables tables = [] {
    Cp866Tables t;
    for (int b = 0; b < 128; ++b) t.to866[b] = t.from866[b] = uint8_t(b);
    for (int b = 128; b < 256; ++b) {
      std::string w = utf16ToCp1251(std::u16string(1, k866[b - 128]));
      t.from866[b] = w.size() == 1 ? uint8_t(w[0]) : uint8_t('?');
      std::u16string u = cp1251ToUtf16(std::string(1, char(b)));
      t.to866[b] = '?';
      if (u.size() == 1)
        for (int i = 0; i < 128; ++i)
          if (k866[i] == u[0]) t.to866[b] = uint8_t(128 + i);
    }
    return t;
  }();
  return tables;
}

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

std::string_view trimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return s.substr(b, e - b);
}

bool validFieldName(std::string_view n) {
  if (n.empty() || n.size() > 10) return false;
  if (!(n[0] >= 'A' && n[0] <= 'Z')) return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// A whole number text of [+-]digits, spaces around allowed.
bool parseInt(std::string_view text, int64_t& out) {
  std::string s(trimView(text));
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end != s.c_str() + s.size()) return false;
  out = v;
  return true;
}

bool parseDouble(std::string_view text, double& out) {
  std::string s(trimView(text));
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// value with `decimals` places, rounded half away from zero as xBase rounds.
std::string formatFixed(double value, int decimals) {
  double r = std::round(value * std::pow(10.0, decimals));
  if (std::fabs(r) >= 9.0e18) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
  }
  int64_t iv = int64_t(r);
  std::string digits = std::to_string(iv < 0 ? -iv : iv);
  if (decimals > 0) {
    if (digits.size() < size_t(decimals) + 1) digits.insert(0, size_t(decimals) + 1 - digits.size(), '0');
    digits.insert(digits.size() - size_t(decimals), 1, '.');
  }
  return iv < 0 ? "-" + digits : digits;
}

void todayParts(int& y, int& m, int& d) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  y = tm.tm_year + 1900;
  m = tm.tm_mon + 1;
  d = tm.tm_mday;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Field lists and creation

DbfField parseFieldSpec(std::string_view spec) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t semi = spec.find(';', start);
    parts.emplace_back(trimView(spec.substr(start, semi == std::string_view::npos ? semi : semi - start)));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  auto bad = [&](const std::string& why) {
    return DbfError("field list entry \"" + std::string(spec) + "\": " + why);
  };
  if (parts.size() < 3 || parts.size() > 4) throw bad("expected NAME;TYPE;WIDTH;DECIMALS");
  DbfField f;
  f.name = upperAscii(parts[0]);
  if (!validFieldName(f.name)) throw bad("the name must be 1-10 letters, digits or '_', starting with a letter");
  if (parts[1].size() != 1) throw bad("the type must be one letter");
  f.type = upperAscii(parts[1])[0];
  int64_t w = 0, d = 0;
  if (!parseInt(parts[2], w)) throw bad("the width is not a number");
  if (parts.size() == 4 && !parts[3].empty() && !parseInt(parts[3], d)) throw bad("the decimals are not a number");
  if (w < 0 || w > 255 || d < 0 || d > 255) throw bad("width or decimals out of range");
  f.width = int(w);
  f.decimals = int(d);
  return f;
}

void DbfTable::create(const std::filesystem::path& path, const std::vector<std::string>& fieldSpecs,
                      DbfCodepage codepage) {
  std::vector<DbfField> fields;
  for (const std::string& spec : fieldSpecs) fields.push_back(parseFieldSpec(spec));
  createWithFields(path, std::move(fields), codepage);
}

void DbfTable::createWithFields(const std::filesystem::path& path, std::vector<DbfField> fields,
                                DbfCodepage codepage) {
  const std::string what = path.string() + ": ";
  if (fields.empty() || fields.size() > 255) throw DbfError(what + "a table needs 1 to 255 fields");
  int offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    DbfField& f = fields[i];
    f.name = upperAscii(f.name);
    f.stored = f.name;
    f.type = upperAscii(std::string(1, f.type))[0];
    if (!validFieldName(f.name)) throw DbfError(what + "\"" + f.name + "\" is not a field name");
    for (size_t j = 0; j < i; ++j)
      if (fields[j].name == f.name) throw DbfError(what + "field " + f.name + " appears twice");
    switch (f.type) {
      case 'C':
        if (f.width < 1 || f.width > 255)
          throw DbfError(what + "character field " + f.name + " needs a width of 1-255");
        f.decimals = 0;
        break;
      case 'N':
      case 'F':
        if (f.width < 1 || f.width > 20)
          throw DbfError(what + "numeric field " + f.name + " needs a width of 1-20");
        if (f.decimals < 0 || (f.decimals > 0 && f.decimals > f.width - 2))
          throw DbfError(what + "numeric field " + f.name + ": too many decimals for its width");
        break;
      case 'D':  // always the standard eight bytes, whatever the list says
        f.width = 8;
        f.decimals = 0;
        break;
      case 'L':
        f.width = 1;
        f.decimals = 0;
        break;
      default:
        throw DbfError(what + "field " + f.name + ": type " + std::string(1, f.type) + " is not supported");
    }
    f.offset = offset;
    offset += f.width;
  }
  if (offset > 65535) throw DbfError(what + "the record is longer than 65535 bytes");
  const size_t headerLength = 32 + 32 * fields.size() + 1;
  std::string bytes(headerLength + 1, '\0');
  unsigned char* h = reinterpret_cast<unsigned char*>(bytes.data());
  int y, m, d;
  todayParts(y, m, d);
  h[0] = 0x03;
  h[1] = uint8_t(y - 1900);
  h[2] = uint8_t(m);
  h[3] = uint8_t(d);
  put32(h + 4, 0);
  put16(h + 8, uint16_t(headerLength));
  put16(h + 10, uint16_t(offset));
  h[29] = codepage == DbfCodepage::Dos866 ? kDriver866 : kDriver1251;
  for (size_t i = 0; i < fields.size(); ++i) {
    unsigned char* fd = h + 32 + 32 * i;
    std::memcpy(fd, fields[i].name.data(), fields[i].name.size());
    fd[11] = uint8_t(fields[i].type);
    fd[16] = uint8_t(fields[i].width);
    fd[17] = uint8_t(fields[i].decimals);
  }
  h[headerLength - 1] = 0x0D;
  h[headerLength] = 0x1A;

  // Never replace a table another program is writing.
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    File<DbfError> old;
    old.open(path, true);
    if (!old.tryLock(F_WRLCK, kOwnerByte)) throw DbfLockedError(what + "the table is locked by another program");
  }
  try {
    writeFileAtomic(path, bytes);
  } catch (const std::exception& e) {
    throw DbfError(what + "cannot create the table: " + e.what());
  }
}

// ---------------------------------------------------------------------------------------
// Opening and closing

DbfTable::DbfTable() : file_(std::make_unique<File<DbfError>>()) {}

DbfTable::~DbfTable() {
  try {
    close();
  } catch (...) {
    // A destructor cannot report: writers call close() themselves (see dbf.h).
  }
}

bool DbfTable::isOpen() const { return file_->isOpen(); }

DbfHeader parseDbfHeader(std::span<const uint8_t> bytes, std::string_view file) {
  const std::string what = std::string(file) + ": ";
  const uint64_t size = bytes.size();
  if (size < 32) throw DbfError(what + std::to_string(size) + " bytes are too few for a table header");
  const unsigned char* p = bytes.data();
  DbfHeader h;
  h.version = p[0];
  // dBASE III/IV and FoxPro tables (low bits 3), FoxPro 2.x with memo, Visual FoxPro.
  if ((h.version & 0x07) != 3 && h.version != 0xF5 && h.version != 0x30 && h.version != 0x31 &&
      h.version != 0x32) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", h.version);
    throw DbfError(what + "not a dBASE table (version byte " + buf + ") at offset 0");
  }
  h.recordCount = get32(p + 4);
  h.headerLength = get16(p + 8);
  h.recordLength = get16(p + 10);
  h.languageDriver = p[29];
  if (h.headerLength < 32 + 32 + 1)
    throw DbfError(what + "header length " + std::to_string(h.headerLength) + " is too small at offset 8");
  if (h.headerLength > size)
    throw DbfError(what + "header length " + std::to_string(h.headerLength) +
                   " lies beyond the end of the file (" + std::to_string(size) + " bytes) at offset 8");
  const std::string_view header(reinterpret_cast<const char*>(p), h.headerLength);
  uint32_t pos = 32;
  int offset = 1;
  while (pos < h.headerLength && p[pos] != 0x0D) {
    if (pos + 32 > h.headerLength)
      throw DbfError(what + "field descriptor cut short by the header length at offset " + std::to_string(pos));
    DbfField f;
    size_t n = 0;
    while (n < 11 && p[pos + n] != 0) ++n;
    f.stored = std::string(trimView(header.substr(pos, n)));
    f.name = upperAscii(f.stored);
    f.type = char(p[pos + 11]);
    f.width = p[pos + 16];
    f.decimals = p[pos + 17];
    if (f.name.empty()) throw DbfError(what + "field without a name at offset " + std::to_string(pos));
    if (f.width == 0)
      throw DbfError(what + "field " + f.name + " has width 0 at offset " + std::to_string(pos + 16));
    f.offset = offset;
    offset += f.width;
    h.fields.push_back(std::move(f));
    pos += 32;
  }
  if (pos >= h.headerLength)
    throw DbfError(what + "the field descriptors are not terminated at offset " + std::to_string(pos));
  if (h.fields.empty()) throw DbfError(what + "the table has no fields at offset 32");
  if (offset != h.recordLength)
    throw DbfError(what + "record length " + std::to_string(h.recordLength) + " does not match the fields (" +
                   std::to_string(offset) + ") at offset 10");
  return h;
}

void requireDbfRecords(const DbfHeader& h, uint64_t size, std::string_view file) {
  const uint64_t need = uint64_t(h.headerLength) + uint64_t(h.recordCount) * uint64_t(h.recordLength);
  if (need > size)
    throw DbfError(std::string(file) + ": record count " + std::to_string(h.recordCount) + " needs " +
                   std::to_string(need) + " bytes, the file has " + std::to_string(size) + " at offset 4");
}

// Opens the file and, for a writer, takes the owner lock (see LOCKS above).
void DbfTable::openFile() {
  file_->open(path_, !options_.readOnly);
  if (!options_.readOnly) {
    bool locked = options_.exclusive ? file_->tryLock(F_WRLCK, kOwnerByte) : file_->tryLock(F_RDLCK, kOwnerByte);
    if (!locked) throw DbfLockedError(path_.string() + ": the table is locked by another program");
  }
}

// The header parsed and the records it counts checked against the file's size.
DbfHeader DbfTable::readHeader() const {
  // The header length is a 16-bit number: its first 64 KB always hold the whole header. The
  // size is taken after the header: a writer counts records only once they are written, so
  // the other way round could meet a count newer than the size.
  std::vector<uint8_t> bytes(0x10000);
  bytes.resize(file_->readSome(0, bytes.data(), bytes.size()));
  const uint64_t size = file_->size();
  DbfHeader header = parseDbfHeader(bytes, path_.string());
  requireDbfRecords(header, size, path_.string());
  return header;
}

void DbfTable::adoptHeader(DbfHeader header) {
  headerLength_ = header.headerLength;
  recordLength_ = header.recordLength;
  fields_ = std::move(header.fields);
  languageDriver_ = header.languageDriver;
  switch (options_.text) {
    case DbfOpenOptions::Text::FromHeader:
      translate_ = languageDriver_ == kDriver866 || languageDriver_ == kDriver866Alt;
      break;
    case DbfOpenOptions::Text::Raw:
      translate_ = false;
      break;
    case DbfOpenOptions::Text::Dos866:
      translate_ = true;
      break;
  }
  count_ = written_ = headerCount_ = header.recordCount;
}

namespace {
std::atomic<uint64_t> stampCounter{0};
uint64_t newStamp() { return ++stampCounter; }
}  // namespace

void DbfTable::open(const std::filesystem::path& path, const DbfOpenOptions& options) {
  close();
  path_ = path;
  options_ = options;
  try {
    openFile();
    adoptHeader(readHeader());
  } catch (...) {
    // Not dropped: the table is left closed and the error goes on to the caller.
    file_->close();
    fields_.clear();
    path_.clear();
    throw;
  }
  stamp_ = newStamp();
  first();
}

void DbfTable::close() {
  if (!isOpen()) return;
  if (state_ != State::Browse) cancel();
  std::exception_ptr error;
  try {
    flush();
  } catch (...) {
    // Kept and thrown once the table is released: close() never leaves it half open.
    error = std::current_exception();
  }
  cursor_.reset();
  indexes_.clear();
  orderTag_.clear();
  orderIndex_ = nullptr;
  rangeOn_ = false;
  file_->close();
  fields_.clear();
  pending_.clear();
  record_.clear();
  original_.clear();
  count_ = written_ = headerCount_ = 0;
  recno_ = 0;
  eof_ = bof_ = true;
  changed_ = false;
  if (error) std::rethrow_exception(error);
}

void DbfTable::refresh() {
  if (!isOpen() || exclusive()) return;
  unsigned char c[4];
  file_->readAt(4, c, 4);
  uint32_t count = get32(c);
  uint64_t size = file_->size();
  if (uint64_t(headerLength_) + uint64_t(count) * uint64_t(recordLength_) > size)
    throw DbfError(path_.string() + ": record count " + std::to_string(count) +
                   " lies beyond the end of the file at offset 4");
  if (count != count_) stamp_ = newStamp();
  count_ = written_ = headerCount_ = count;
}

// ---------------------------------------------------------------------------------------
// Raw records

void DbfTable::readRecord(uint32_t recno, std::string& out) const {
  if (recno < 1 || recno > count_)
    throw DbfError(path_.string() + ": there is no record " + std::to_string(recno) + " (the table has " +
                   std::to_string(count_) + ")");
  out.resize(size_t(recordLength_));
  if (recno > written_) {
    std::memcpy(out.data(), pending_.data() + size_t(recno - written_ - 1) * size_t(recordLength_),
                size_t(recordLength_));
    return;
  }
  uint64_t pos = uint64_t(headerLength_) + uint64_t(recno - 1) * uint64_t(recordLength_);
  if (!options_.readOnly && !options_.exclusive) {  // others write this table: no cache
    file_->readAt(pos, out.data(), out.size());
    return;
  }
  // Random reads (a word's link rows lie all over the link table) go through a view of the
  // file: no copy of whole blocks, and the system's page cache is the only cache.
  if (const char* view = file_->view(pos + out.size())) {
    std::memcpy(out.data(), view + pos, out.size());
    return;
  }
  file_->readAt(pos, out.data(), out.size());
}

void DbfTable::readField(std::span<const uint32_t> recnos, int index, std::string& out) const {
  const DbfField& f = field(index);
  const size_t width = size_t(f.width), len = size_t(recordLength_);
  for (uint32_t recno : recnos)  // checked first: a bad number leaves `out` as it was
    if (recno < 1 || recno > count_)
      throw DbfError(path_.string() + ": there is no record " + std::to_string(recno) + " (the table has " +
                     std::to_string(count_) + ")");
  size_t at = out.size();
  out.resize(at + recnos.size() * width);
  const uint64_t base = uint64_t(headerLength_) + uint64_t(f.offset);
  const bool shared = !options_.readOnly && !options_.exclusive;  // others write: no view, no cache
  const char* view = shared || written_ == 0 ? nullptr : file_->view(headerLength_ + uint64_t(written_) * len);
  // Records far apart each cost a miss in memory; asking for the ones a few steps ahead lets
  // those misses overlap instead of queueing one behind the other.
  constexpr size_t kAhead = 16;
  std::string block;  // without a view: the bytes of a run of nearby records, read at once
  uint64_t blockFrom = 0;
  for (size_t k = 0; k < recnos.size(); ++k, at += width) {
    const uint32_t recno = recnos[k];
    if (recno > written_) {
      std::memcpy(out.data() + at, pending_.data() + size_t(recno - written_ - 1) * len + size_t(f.offset), width);
      continue;
    }
    const uint64_t pos = base + uint64_t(recno - 1) * len;
    if (view) {
      if (k + kAhead < recnos.size() && recnos[k + kAhead] <= written_)
        __builtin_prefetch(view + base + uint64_t(recnos[k + kAhead] - 1) * len);
      std::memcpy(out.data() + at, view + pos, width);
      continue;
    }
    if (block.empty() || pos < blockFrom || pos + width > blockFrom + block.size()) {
      // The run: this record up to the last of the following ones within 64 KiB of it.
      constexpr uint64_t kSpan = 64 * 1024;
      uint64_t end = pos + width;
      for (size_t j = k + 1; j < recnos.size() && recnos[j] <= written_; ++j) {
        const uint64_t p = base + uint64_t(recnos[j] - 1) * len;
        if (p < pos || p + width - pos > kSpan) break;
        end = std::max(end, p + width);
      }
      block.resize(size_t(end - pos));
      file_->readAt(pos, block.data(), block.size());
      blockFrom = pos;
    }
    std::memcpy(out.data() + at, block.data() + (pos - blockFrom), width);
  }
}

void DbfTable::scanRecords(const std::function<void(uint32_t, const char*)>& fn) const {
  const size_t len = size_t(recordLength_);
  scanRecordBlocks([&](uint32_t first, const char* records, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) fn(first + i, records + size_t(i) * len);
    return true;
  });
}

void DbfTable::scanRecordBlocks(const std::function<bool(uint32_t, const char*, uint32_t)>& fn) const {
  const size_t len = size_t(recordLength_);
  const uint32_t chunk = uint32_t(std::max<size_t>(1, (size_t(1) << 20) / len));
  // A table nobody else writes is walked through a view of the file: no copy of its bytes
  // (a link table holds a hundred megabytes and more). Others' tables are read block by block.
  const bool shared = !options_.readOnly && !options_.exclusive;
  std::string buf;
  for (uint32_t r = 1; r <= written_;) {
    uint32_t n = std::min(chunk, written_ - r + 1);
    const uint64_t from = uint64_t(headerLength_) + uint64_t(r - 1) * len;
    const char* view = shared ? nullptr : file_->view(from + uint64_t(n) * len);
    if (view) {
      if (!fn(r, view + from, n)) return;
    } else {
      buf.resize(size_t(n) * len);
      file_->readAt(from, buf.data(), buf.size());
      if (!fn(r, buf.data(), n)) return;
    }
    r += n;
  }
  if (count_ > written_) fn(written_ + 1, pending_.data(), count_ - written_);
}

std::string DbfTable::toStored(std::string_view text) const {
  std::string out(text);
  if (translate_)
    for (char& c : out) c = char(cp866().to866[uint8_t(c)]);
  return out;
}

std::string DbfTable::fromStored(std::string_view bytes) const {
  std::string out(bytes);
  if (translate_)
    for (char& c : out) c = char(cp866().from866[uint8_t(c)]);
  return out;
}

// ---------------------------------------------------------------------------------------
// Fields

const DbfField& DbfTable::field(int index) const {
  if (index < 0 || size_t(index) >= fields_.size())
    throw DbfError(path_.string() + ": there is no field number " + std::to_string(index));
  return fields_[size_t(index)];
}

int DbfTable::fieldIndex(std::string_view name) const {
  std::string n = upperAscii(trimView(name));
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == n) return int(i);
  return -1;
}

int DbfTable::requireField(std::string_view name) const {
  int i = fieldIndex(name);
  if (i < 0) throw DbfError(path_.string() + ": there is no field " + std::string(name));
  return i;
}

const std::string& DbfTable::current() const {
  if (!isOpen()) throw DbfError("the table is not open");
  if (state_ == State::Browse && recno_ == 0) throw DbfError(path_.string() + ": there is no current record");
  return record_;
}

std::string_view DbfTable::rawField(int index) const {
  const DbfField& f = field(index);
  return std::string_view(current()).substr(size_t(f.offset), size_t(f.width));
}

std::string DbfTable::getString(int index) const {
  const DbfField& f = field(index);
  std::string_view raw = rawField(index);
  if (f.type == 'C' || !(f.type == 'N' || f.type == 'F' || f.type == 'D' || f.type == 'L')) {
    size_t e = raw.size();
    while (e > 0 && (raw[e - 1] == ' ' || raw[e - 1] == '\0')) --e;
    return f.type == 'C' ? fromStored(raw.substr(0, e)) : std::string(raw.substr(0, e));
  }
  std::string_view t = trimView(raw);
  if (f.type == 'L') {
    if (t.empty() || t[0] == '?') return "";
    return (t[0] == 'T' || t[0] == 't' || t[0] == 'Y' || t[0] == 'y') ? "T" : "F";
  }
  return std::string(t);
}

int64_t DbfTable::getInt(int index) const {
  std::string_view raw = rawField(index);
  if (trimView(raw).empty()) return 0;
  int64_t v;
  if (parseInt(raw, v)) return v;
  double d;
  if (parseDouble(raw, d) && std::fabs(d) < 9.2e18) return std::llround(d);
  throw DbfError(path_.string() + ": field " + field(index).name + " of record " + std::to_string(recno_) +
                 ": \"" + std::string(trimView(raw)) + "\" is not a number");
}

double DbfTable::getDouble(int index) const {
  std::string_view raw = rawField(index);
  if (trimView(raw).empty()) return 0;
  double d;
  if (parseDouble(raw, d)) return d;
  throw DbfError(path_.string() + ": field " + field(index).name + " of record " + std::to_string(recno_) +
                 ": \"" + std::string(trimView(raw)) + "\" is not a number");
}

std::optional<TDateTime> DbfTable::getDate(int index) const {
  std::string_view raw = rawField(index);
  if (raw.size() != 8) return std::nullopt;
  for (char c : raw)
    if (c < '0' || c > '9') return std::nullopt;
  int y = std::atoi(std::string(raw.substr(0, 4)).c_str());
  int m = std::atoi(std::string(raw.substr(4, 2)).c_str());
  int d = std::atoi(std::string(raw.substr(6, 2)).c_str());
  TDateTime out;
  if (!tryEncodeDate(y, m, d, out)) return std::nullopt;
  return out;
}

bool DbfTable::getLogical(int index) const {
  std::string_view raw = rawField(index);
  return !raw.empty() && (raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
}

bool DbfTable::isBlank(int index) const { return trimView(rawField(index)).empty(); }

std::string& DbfTable::editable(int index, char wantType) {
  const DbfField& f = field(index);
  if (state_ == State::Browse)
    throw DbfError(path_.string() + ": field " + f.name +
                   " cannot be set outside edit mode (append() or edit() first)");
  bool numeric = f.type == 'N' || f.type == 'F';
  bool ok = wantType == 0 || f.type == wantType || (wantType == 'N' && numeric);
  if (!ok) throw DbfError(path_.string() + ": field " + f.name + " is of type " + std::string(1, f.type));
  return record_;
}

void DbfTable::setString(int index, std::string_view text) {
  const DbfField& f = field(index);
  std::string& rec = editable(index, 0);
  std::string value;
  switch (f.type) {
    case 'C':
      value = toStored(text.substr(0, size_t(f.width)));
      break;
    case 'N':
    case 'F': {
      if (trimView(text).empty()) break;
      int64_t iv;
      double dv;
      if (f.decimals == 0 && parseInt(text, iv)) {
        setInt(index, iv);
        return;
      }
      if (!parseDouble(text, dv))
        throw DbfError(path_.string() + ": field " + f.name + ": \"" + std::string(text) + "\" is not a number");
      setDouble(index, dv);
      return;
    }
    case 'D': {
      std::string_view t = trimView(text);
      if (t.empty()) break;
      bool digits = t.size() == 8 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
      TDateTime dt;
      if (digits) {
        std::string s(t);
        if (!tryEncodeDate(std::atoi(s.substr(0, 4).c_str()), std::atoi(s.substr(4, 2).c_str()),
                           std::atoi(s.substr(6, 2).c_str()), dt))
          throw DbfError(path_.string() + ": field " + f.name + ": \"" + s + "\" is not a date");
        value = s;
      } else if (auto parsed = parseDate(t)) {
        setDate(index, *parsed);
        return;
      } else {
        throw DbfError(path_.string() + ": field " + f.name + ": \"" + std::string(t) + "\" is not a date");
      }
      break;
    }
    case 'L': {
      std::string_view t = trimView(text);
      if (t.empty()) break;
      char c = t[0];
      if (c == 'T' || c == 't' || c == 'Y' || c == 'y') value = "T";
      else if (c == 'F' || c == 'f' || c == 'N' || c == 'n') value = "F";
      else
        throw DbfError(path_.string() + ": field " + f.name + ": \"" + std::string(t) +
                       "\" is not a logical value");
      break;
    }
    default:
      value = std::string(text.substr(0, size_t(f.width)));
  }
  value.resize(size_t(f.width), ' ');
  rec.replace(size_t(f.offset), size_t(f.width), value);
}

void DbfTable::setInt(int index, int64_t value) {
  const DbfField& f = field(index);
  if (f.type == 'C') {
    setString(index, std::to_string(value));
    return;
  }
  std::string& rec = editable(index, 'N');
  std::string text = std::to_string(value);
  if (f.decimals > 0) text += "." + std::string(size_t(f.decimals), '0');
  if (text.size() > size_t(f.width))
    throw DbfError(path_.string() + ": " + std::to_string(value) + " does not fit field " + f.name + " (" +
                   std::to_string(f.width) + " characters)");
  rec.replace(size_t(f.offset), size_t(f.width), std::string(size_t(f.width) - text.size(), ' ') + text);
}

void DbfTable::setDouble(int index, double value) {
  const DbfField& f = field(index);
  std::string& rec = editable(index, 'N');
  if (!std::isfinite(value)) throw DbfError(path_.string() + ": field " + f.name + ": not a finite number");
  std::string text = formatFixed(value, f.decimals);
  if (text.size() > size_t(f.width))
    throw DbfError(path_.string() + ": " + text + " does not fit field " + f.name + " (" +
                   std::to_string(f.width) + " characters)");
  rec.replace(size_t(f.offset), size_t(f.width), std::string(size_t(f.width) - text.size(), ' ') + text);
}

void DbfTable::setDate(int index, std::optional<TDateTime> value) {
  const DbfField& f = field(index);
  std::string& rec = editable(index, 'D');
  std::string text(8, ' ');
  if (value) {
    DateParts parts = decodeDateTime(*value);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", parts.year, parts.month, parts.day);
    text = buf;
    if (text.size() != 8) throw DbfError(path_.string() + ": field " + f.name + ": the date is out of range");
  }
  rec.replace(size_t(f.offset), 8, text);
}

void DbfTable::setLogical(int index, bool value) {
  const DbfField& f = field(index);
  std::string& rec = editable(index, 'L');
  rec[size_t(f.offset)] = value ? 'T' : 'F';
}

void DbfTable::clearField(int index) {
  const DbfField& f = field(index);
  std::string& rec = editable(index, 0);
  rec.replace(size_t(f.offset), size_t(f.width), std::string(size_t(f.width), ' '));
}

// ---------------------------------------------------------------------------------------
// Navigation

void DbfTable::loadCurrent(uint32_t recno) {
  readRecord(recno, record_);
  recno_ = recno;
}

void DbfTable::clearPosition() {
  recno_ = 0;
  record_.clear();
  eof_ = bof_ = true;
}

bool DbfTable::visible(uint32_t recno) const {
  if (!options_.hideDeleted) return true;
  std::string rec;
  readRecord(recno, rec);
  return rec[0] != '*';
}

bool DbfTable::inRange(std::string_view key) const {
  if (!rangeOn_) return true;
  size_t a = std::min(rangeFrom_.size(), key.size());
  if (std::memcmp(key.data(), rangeFrom_.data(), a) < 0) return false;
  size_t b = std::min(rangeTo_.size(), key.size());
  return std::memcmp(key.data(), rangeTo_.data(), b) <= 0;
}

// Moves the cursor from its entry in direction dir to the first entry that is visible and in
// the range, and makes its record current. False when there is none.
bool DbfTable::tagSettle(int dir) {
  while (cursor_->valid()) {
    const std::string& key = cursor_->key();
    if (rangeOn_ && !inRange(key)) {
      size_t a = std::min(rangeFrom_.size(), key.size());
      bool below = std::memcmp(key.data(), rangeFrom_.data(), a) < 0;
      if (dir > 0 ? !below : below) return false;
      dir > 0 ? cursor_->next() : cursor_->prior();
      continue;
    }
    uint32_t r = cursor_->recno();
    if (r < 1 || r > count_)
      throw DbfError(path_.string() + ": tag " + orderTag_ + " points to record " + std::to_string(r) +
                     ", the table has " + std::to_string(count_));
    if (visible(r)) {
      loadCurrent(r);
      return true;
    }
    dir > 0 ? cursor_->next() : cursor_->prior();
  }
  return false;
}

bool DbfTable::naturalStep(uint32_t from, int dir) {
  for (int64_t r = int64_t(from) + dir; r >= 1 && r <= int64_t(count_); r += dir) {
    if (visible(uint32_t(r))) {
      loadCurrent(uint32_t(r));
      return true;
    }
  }
  return false;
}

void DbfTable::repositionCursor() {
  if (!cursor_ || recno_ == 0 || state_ != State::Browse) return;
  cursor_->seekEntry(orderIndex_->recordKey(orderTag_, record_.data()), recno_);
}

void DbfTable::browseMode() {
  if (!isOpen()) throw DbfError("the table is not open");
  if (state_ != State::Browse) post();
}

bool DbfTable::first() {
  browseMode();
  bool ok;
  if (cursor_) {
    ok = (rangeOn_ ? cursor_->seek(rangeFrom_) : cursor_->first()) && tagSettle(+1);
  } else {
    ok = naturalStep(0, +1);
  }
  if (!ok) {
    clearPosition();
    return false;
  }
  eof_ = bof_ = false;
  return true;
}

bool DbfTable::last() {
  browseMode();
  bool ok;
  if (cursor_) {
    bool positioned = false;
    if (rangeOn_) {
      // The first key beyond the range, then one back.
      std::string after = rangeTo_;
      while (!after.empty() && uint8_t(after.back()) == 0xFF) after.pop_back();
      if (!after.empty()) {
        after.back() = char(uint8_t(after.back()) + 1);
        if (cursor_->seek(after)) {
          cursor_->prior();
          positioned = true;
        }
      }
    }
    if (!positioned) cursor_->last();
    ok = tagSettle(-1);
  } else {
    ok = naturalStep(count_ + 1, -1);
  }
  if (!ok) {
    clearPosition();
    return false;
  }
  eof_ = bof_ = false;
  return true;
}

bool DbfTable::next() {
  browseMode();
  if (recno_ == 0) {
    eof_ = true;
    return false;
  }
  bool ok;
  if (cursor_) {
    cursor_->next();
    ok = tagSettle(+1);
    if (!ok) {
      loadCurrent(recno_);
      repositionCursor();
    }
  } else {
    ok = naturalStep(recno_, +1);
  }
  if (!ok) {
    eof_ = true;
    return false;
  }
  eof_ = bof_ = false;
  return true;
}

bool DbfTable::prior() {
  browseMode();
  if (recno_ == 0) {
    bof_ = true;
    return false;
  }
  bool ok;
  if (cursor_) {
    cursor_->prior();
    ok = tagSettle(-1);
    if (!ok) {
      loadCurrent(recno_);
      repositionCursor();
    }
  } else {
    ok = naturalStep(recno_, -1);
  }
  if (!ok) {
    bof_ = true;
    return false;
  }
  eof_ = bof_ = false;
  return true;
}

void DbfTable::goTo(uint32_t recno) {
  browseMode();
  if (recno < 1 || recno > count_)
    throw DbfError(path_.string() + ": there is no record " + std::to_string(recno) + " (the table has " +
                   std::to_string(count_) + ")");
  loadCurrent(recno);
  eof_ = bof_ = false;
  repositionCursor();
}

// ---------------------------------------------------------------------------------------
// Editing

void DbfTable::append() {
  browseMode();
  if (options_.readOnly) throw DbfError(path_.string() + ": the table is open read-only");
  original_ = record_;
  record_.assign(size_t(recordLength_), ' ');
  state_ = State::Append;
}

void DbfTable::edit() {
  browseMode();
  if (options_.readOnly) throw DbfError(path_.string() + ": the table is open read-only");
  if (recno_ == 0) throw DbfError(path_.string() + ": there is no current record to edit");
  loadCurrent(recno_);  // a table shared with other writers may have changed
  original_ = record_;
  state_ = State::Edit;
}

void DbfTable::cancel() {
  if (state_ == State::Append) record_ = original_;
  else if (state_ == State::Edit) record_ = original_;
  state_ = State::Browse;
}

void DbfTable::writeRecordAt(uint32_t recno, const std::string& record) {
  stamp_ = newStamp();
  if (recno > written_) {
    std::memcpy(pending_.data() + size_t(recno - written_ - 1) * size_t(recordLength_), record.data(),
                size_t(recordLength_));
    return;
  }
  const uint64_t pos = uint64_t(headerLength_) + uint64_t(recno - 1) * uint64_t(recordLength_);
  if (!options_.exclusive) {
    for (int tries = 0; !file_->tryLock(F_WRLCK, kWriteByte); ++tries) {
      if (tries >= 500) throw DbfLockedError(path_.string() + ": the table is locked by another program");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    try {
      rewriteOnDisk([&] { file_->writeAt(pos, record); });
    } catch (...) {
      // Not dropped: the write lock is given back and the error goes on.
      file_->tryLock(F_UNLCK, kWriteByte);
      throw;
    }
    file_->tryLock(F_UNLCK, kWriteByte);
    return;
  }
  rewriteOnDisk([&] { file_->writeAt(pos, record); });
  changed_ = true;
}

void DbfTable::rewriteOnDisk(const std::function<void()>& write) {
  // A record is written before its keys: were the program to die in between, an index not
  // marked "changing" would go on serving the record's old keys as if they were right.
  for (auto& index : indexes_) index->recordsAboutToChange();
  try {
    write();
  } catch (...) {
    // Some of the records may be written: the indexes stay marked, to be rebuilt.
    for (auto& index : indexes_) index->markBroken();
    throw;
  }
}

void DbfTable::writeHeaderCount(uint32_t count) {
  unsigned char h[7];
  int y, m, d;
  todayParts(y, m, d);
  h[0] = uint8_t(y - 1900);
  h[1] = uint8_t(m);
  h[2] = uint8_t(d);
  put32(h + 3, count);
  file_->writeAt(1, h, 7);
  headerCount_ = count;
}

void DbfTable::flushPending() {
  if (pending_.empty()) return;
  const uint64_t pos = uint64_t(headerLength_) + uint64_t(written_) * uint64_t(recordLength_);
  file_->writeAt(pos, pending_);
  file_->writeAt(pos + pending_.size(), "\x1A", 1);
  pending_.clear();
  written_ = count_;
}

void DbfTable::post() {
  if (!isOpen()) throw DbfError("the table is not open");
  if (state_ == State::Browse) return;
  const State was = state_;
  uint32_t recno = recno_;
  if (was == State::Append) {
    if (!options_.exclusive) {
      // Others append too: take the write lock, read their count, write at the real end.
      for (int tries = 0; !file_->tryLock(F_WRLCK, kWriteByte); ++tries) {
        if (tries >= 500) throw DbfLockedError(path_.string() + ": the table is locked by another program");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      try {
        unsigned char c[4];
        file_->readAt(4, c, 4);
        uint32_t count = get32(c);
        if (uint64_t(headerLength_) + uint64_t(count) * uint64_t(recordLength_) > file_->size())
          throw DbfError(path_.string() + ": record count " + std::to_string(count) +
                         " lies beyond the end of the file at offset 4");
        std::string bytes = record_ + '\x1A';
        file_->writeAt(uint64_t(headerLength_) + uint64_t(count) * uint64_t(recordLength_), bytes);
        writeHeaderCount(count + 1);
        count_ = written_ = count + 1;
        recno = count + 1;
      } catch (...) {
        // Not dropped: the write lock is given back and the error goes on.
        file_->tryLock(F_UNLCK, kWriteByte);
        throw;
      }
      file_->tryLock(F_UNLCK, kWriteByte);
    } else {
      if (count_ == 0xFFFFFFFFu) throw DbfError(path_.string() + ": the table is full");
      pending_ += record_;
      recno = ++count_;
      changed_ = true;
      if (pending_.size() >= kPendingBytes) flushPending();
    }
  } else {
    writeRecordAt(recno, record_);
  }
  state_ = State::Browse;
  recno_ = recno;
  eof_ = bof_ = false;
  stamp_ = newStamp();
  auto failed = [&](CdxIndex& index, const std::exception& e) {
    index.markBroken();
    return DbfError(path_.string() + ": record " + std::to_string(recno) + " was written, but the index " +
                    index.path().string() + " could not be updated (" + e.what() +
                    "); the index will be rebuilt when the table is next opened for writing");
  };
  for (auto& index : indexes_) {
    try {
      if (was == State::Append) index->recordAppended(recno, record_.data());
      else index->recordChanged(recno, original_.data(), record_.data());
    } catch (const std::exception& e) {
      throw failed(*index, e);
    }
  }
  try {
    repositionCursor();
  } catch (const CdxError& e) {
    throw failed(*orderIndex_, e);
  }
}

void DbfTable::setIntInRecords(std::span<const uint32_t> recnos, int index, int64_t value) {
  browseMode();
  // A unique tag finds the record that takes over a key among the table's records, which would
  // all hold the new value already: such a table changes record by record.
  bool uniqueTag = false;
  for (const auto& index : indexes_)
    for (const std::string& tag : index->tagNames()) uniqueTag = uniqueTag || index->tagInfo(tag).unique;
  if (!options_.exclusive || recnos.size() < 2 || uniqueTag) {
    // Written one at a time anyway: nothing to gain.
    for (uint32_t recno : recnos) {
      goTo(recno);
      edit();
      setInt(index, value);
      post();
    }
    return;
  }
  for (size_t i = 0; i < recnos.size(); ++i)
    if (recnos[i] < 1 || recnos[i] > count_ || (i > 0 && recnos[i] <= recnos[i - 1]))
      throw DbfError(path_.string() + ": record list for a change of many records is out of order or range at " +
                     std::to_string(recnos[i]) + " (the table has " + std::to_string(count_) + ")");
  // The field's bytes come from setInt itself, on the first record, so that they and the
  // errors are exactly its own.
  goTo(recnos[0]);
  edit();
  try {
    setInt(index, value);
  } catch (...) {
    // The error goes on; the edit it interrupted changes nothing.
    cancel();
    throw;
  }
  const DbfField& f = field(index);
  const std::string cell = record_.substr(size_t(f.offset), size_t(f.width));
  cancel();

  const size_t len = size_t(recordLength_);
  const size_t n = recnos.size();
  std::string before(n * len, '\0');
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    if (recnos[i] > written_) {
      std::memcpy(before.data() + i * len, pending_.data() + size_t(recnos[i] - written_ - 1) * len, len);
    } else {
      while (j < n && recnos[j] == recnos[j - 1] + 1 && recnos[j] <= written_) ++j;
      file_->readAt(uint64_t(headerLength_) + uint64_t(recnos[i] - 1) * len, before.data() + i * len, (j - i) * len);
    }
    i = j;
  }
  std::string after = before;
  for (size_t i = 0; i < n; ++i) std::memcpy(after.data() + i * len + size_t(f.offset), cell.data(), cell.size());
  // Records first, keys after, as post does; runs of neighbouring records in one write each.
  stamp_ = newStamp();
  rewriteOnDisk([&] {
    for (size_t i = 0; i < n;) {
      size_t j = i + 1;
      if (recnos[i] > written_) {
        std::memcpy(pending_.data() + size_t(recnos[i] - written_ - 1) * len, after.data() + i * len, len);
      } else {
        while (j < n && recnos[j] == recnos[j - 1] + 1 && recnos[j] <= written_) ++j;
        file_->writeAt(uint64_t(headerLength_) + uint64_t(recnos[i] - 1) * len,
                       std::string_view(after.data() + i * len, (j - i) * len));
        changed_ = true;
      }
      i = j;
    }
  });
  std::vector<CdxIndex::Change> changes(n);
  for (size_t i = 0; i < n; ++i) changes[i] = {recnos[i], before.data() + i * len, after.data() + i * len};
  for (auto& index : indexes_) {
    try {
      index->recordsChanged(changes);
    } catch (const std::exception& e) {
      index->markBroken();
      throw DbfError(path_.string() + ": records " + std::to_string(recnos.front()) + " to " +
                     std::to_string(recnos.back()) + " were written, but the index " + index->path().string() +
                     " could not be updated (" + e.what() +
                     "); the index will be rebuilt when the table is next opened for writing");
    }
  }
  goTo(recnos.back());
}

void DbfTable::deleteRecord() {
  browseMode();
  if (options_.readOnly) throw DbfError(path_.string() + ": the table is open read-only");
  if (recno_ == 0) throw DbfError(path_.string() + ": there is no current record to delete");
  record_[0] = '*';
  writeRecordAt(recno_, record_);
}

void DbfTable::recall() {
  browseMode();
  if (options_.readOnly) throw DbfError(path_.string() + ": the table is open read-only");
  if (recno_ == 0) throw DbfError(path_.string() + ": there is no current record to recall");
  record_[0] = ' ';
  writeRecordAt(recno_, record_);
}

bool DbfTable::isDeleted() const { return current()[0] == '*'; }

void DbfTable::flushRecords() {
  if (!isOpen() || options_.readOnly || !options_.exclusive) return;
  flushPending();
  if (changed_ || headerCount_ != count_) {
    const uint64_t end = uint64_t(headerLength_) + uint64_t(count_) * uint64_t(recordLength_);
    file_->writeAt(end, "\x1A", 1);
    if (file_->size() > end + 1) file_->truncate(end + 1);
    writeHeaderCount(count_);
    changed_ = false;
  }
}

void DbfTable::flush() {
  if (!isOpen() || options_.readOnly || !options_.exclusive) return;
  // The count goes out before the indexes: a key on disk always points at a counted record,
  // for this handle after a crash and for readers of the table meanwhile.
  flushRecords();
  // An index that cannot take its changes is marked for a rebuild; the records still count.
  std::string failed;
  for (auto& index : indexes_) {
    try {
      index->flush(count_);
    } catch (const std::exception& e) {
      index->markBroken();
      if (failed.empty())
        failed = path_.string() + ": the index " + index->path().string() + " could not be updated (" + e.what() +
                 "); it will be rebuilt when the table is next opened for writing";
    }
  }
  if (!failed.empty()) throw DbfError(failed);
}

void DbfTable::appendRecord(std::string_view record) {
  browseMode();
  if (options_.readOnly) throw DbfError(path_.string() + ": the table is open read-only");
  if (record.size() != size_t(recordLength_))
    throw DbfError(path_.string() + ": a record of " + std::to_string(record.size()) + " bytes, the table's are " +
                   std::to_string(recordLength_));
  // post() does the rest exactly as for a record filled field by field.
  original_.swap(record_);
  record_.assign(record);
  state_ = State::Append;
  post();
}

void DbfTable::truncateRecords(uint32_t count) {
  browseMode();
  if (options_.readOnly || !options_.exclusive)
    throw DbfError(path_.string() + ": records can only be dropped from a table opened exclusively");
  if (!indexes_.empty()) throw DbfError(path_.string() + ": records cannot be dropped while an index is attached");
  if (count > count_)
    throw DbfError(path_.string() + ": cannot keep " + std::to_string(count) + " of " + std::to_string(count_) +
                   " records");
  if (count == count_) return;
  flushPending();
  count_ = written_ = count;
  const uint64_t end = uint64_t(headerLength_) + uint64_t(count_) * uint64_t(recordLength_);
  file_->writeAt(end, "\x1A", 1);
  if (file_->size() > end + 1) file_->truncate(end + 1);
  writeHeaderCount(count_);
  changed_ = false;
  stamp_ = newStamp();
  clearPosition();
  first();
}

// ---------------------------------------------------------------------------------------
// Indexes and ordered access

CdxIndex& DbfTable::attachIndex(const std::filesystem::path& path) {
  browseMode();
  if (!options_.readOnly && !options_.exclusive)
    throw DbfError(path_.string() + ": an index can only be attached to a table opened exclusively or read-only");
  std::error_code ec;
  for (auto& index : indexes_)
    if (index->path() == path || std::filesystem::equivalent(index->path(), path, ec)) return *index;
  indexes_.push_back(CdxIndex::attach(path, *this, !options_.readOnly));
  // A reader takes the records a writer counted meanwhile: the index it got may point at them.
  if (options_.readOnly) refresh();
  return *indexes_.back();
}

void DbfTable::detachIndexes() {
  browseMode();
  flush();
  cursor_.reset();
  orderTag_.clear();
  orderIndex_ = nullptr;
  rangeOn_ = false;
  indexes_.clear();
}

std::vector<std::string> DbfTable::tagNames() const {
  std::vector<std::string> names;
  for (auto& index : indexes_)
    for (std::string& n : index->tagNames()) names.push_back(std::move(n));
  return names;
}

std::optional<CdxRecordSource::Field> DbfTable::findField(std::string_view name) const {
  const int i = fieldIndex(name);
  if (i < 0) return std::nullopt;
  const DbfField& f = fields_[size_t(i)];
  return CdxRecordSource::Field{f.type, f.offset, f.width};
}

void DbfTable::tagDropped(const CdxIndex& index, std::string_view tag) {
  if (orderIndex_ == &index && orderTag_ == tag) setOrder("");
}

CdxIndex* DbfTable::tagOwner(std::string_view tag) const {
  for (auto& index : indexes_)
    if (index->hasTag(tag)) return index.get();
  return nullptr;
}

void DbfTable::setOrder(std::string_view tag) {
  browseMode();
  rangeOn_ = false;
  if (trimView(tag).empty()) {
    cursor_.reset();
    orderTag_.clear();
    orderIndex_ = nullptr;
    return;
  }
  CdxIndex* owner = tagOwner(tag);
  if (!owner) throw DbfError(path_.string() + ": no attached index has the tag " + std::string(tag));
  cursor_ = std::make_unique<CdxCursor>(*owner, tag);
  orderIndex_ = owner;
  orderTag_ = upperAscii(trimView(tag));
  if (recno_ != 0) repositionCursor();
  else first();
}

std::string DbfTable::tagKey(std::string_view text) const {
  if (!cursor_) throw DbfError(path_.string() + ": key look-ups need a tag order (setOrder)");
  std::string key = toStored(text);
  if (key.size() > size_t(cursor_->keyLength())) key.resize(size_t(cursor_->keyLength()));
  return key;
}

std::string DbfTable::numberKey(int64_t value) const {
  if (!cursor_) throw DbfError(path_.string() + ": key look-ups need a tag order (setOrder)");
  return orderIndex_->numberKey(orderTag_, value);
}

// Goes to the first visible record in range whose key begins with k (the whole key for the
// exact seeks, which pass a key of full length); the position stays when there is none.
bool DbfTable::seekKeyPrefix(const std::string& k) {
  bool ok = cursor_->seek(k);
  while (ok && cursor_->key().compare(0, k.size(), k) == 0) {
    if (inRange(cursor_->key()) && visible(cursor_->recno())) {
      loadCurrent(cursor_->recno());
      eof_ = bof_ = false;
      return true;
    }
    ok = cursor_->next();
  }
  repositionCursor();
  return false;
}

bool DbfTable::seek(std::string_view key) {
  browseMode();
  std::string k = tagKey(key);
  k.resize(size_t(cursor_->keyLength()), ' ');
  return seekKeyPrefix(k);
}

bool DbfTable::seekPartial(std::string_view prefix) {
  browseMode();
  return seekKeyPrefix(tagKey(prefix));
}

bool DbfTable::seekNumber(int64_t value) {
  browseMode();
  return seekKeyPrefix(numberKey(value));
}

bool DbfTable::seekNearest(std::string_view key) {
  browseMode();
  std::string k = tagKey(key);
  if (cursor_->seek(k) && tagSettle(+1)) {
    eof_ = bof_ = false;
    return true;
  }
  if (recno_ != 0) {
    loadCurrent(recno_);
    repositionCursor();
  }
  eof_ = true;
  return false;
}

void DbfTable::setRange(std::string_view from, std::string_view to) {
  browseMode();
  rangeFrom_ = tagKey(from);
  rangeTo_ = tagKey(to);
  rangeOn_ = true;
  first();
}

void DbfTable::setRangeNumber(int64_t from, int64_t to) {
  browseMode();
  rangeFrom_ = numberKey(from);
  rangeTo_ = numberKey(to);
  rangeOn_ = true;
  first();
}

void DbfTable::clearRange() { rangeOn_ = false; }

}  // namespace lex
