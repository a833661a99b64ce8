// FoxPro compound index files (.cdx): the index, its tags and changes to their trees. The
// on-disk layout is described at the top of cdx_page.cpp, which codes the pages; tree
// building is in cdx_build.cpp, walking in cdx_cursor.cpp.
//
// Reading trusts nothing: page offsets are checked against the file and the header areas,
// counts against the page size, descents against a depth limit, and walks against the keys'
// order (or, where another program's collation orders a read-only tag, against leaves
// entered twice) and a budget of page visits, so a damaged or looping file is a CdxError,
// never a crash or an endless walk.
//
// READING OTHER PROGRAMS' FILES. Which tags have binary keys (blanks 0x00) is told by the
// field types of the table: the attached one, or the one of the same name beside an index
// opened on its own. Walks from an end of a read-only index take the stored order as it is;
// seeks, checkTag and every writer require byte order, and a writer refuses a tag stored in
// another collation.
//
// WRITING. Pages read are kept decoded in memory. Inserts and removals change those pages
// (splitting full ones, dropping empty ones) and new pages go to the end of the file; flush()
// writes each changed page once. Keys of appended records wait in their tag and go in
// sorted, in one batch, before the tag is next read or written. Building a tag sorts all
// keys and writes the tree bottom up. Pages left unused by removals or deleted tags stay in
// the file until reindex() writes it anew.
// Before the first change after a flush the directory header is marked "changing"; flush
// writes the pages and then the matching record count, so an index interrupted half way is
// known to be out of date and rebuilt. The table marks it so before it rewrites a record
// already counted (recordsAboutToChange), since the record goes to disk before its keys.
//
// READERS. Other programs (workstations sharing the folder) may read an index while its
// writer changes it, and must never meet a half-written page. A read-only handle holds a
// shared lock on the reader byte for as long as it is open; a writable one holds the writer
// byte. A writer about to write pages takes the reader byte exclusively: when it gets it, no
// reader has the file open and it writes in place (a reader arriving meanwhile waits until
// the writes are done); when readers hold it, the writer copies the file, writes the copy
// and renames it over the old name, so the readers keep reading the file they opened, whole.
// A reader that finds the "changing" mark opens the tree anyway while a writer lives (its
// pages on disk are whole by the rule above), and refuses it otherwise (a writer died half
// way; the next writable attach rebuilds it). The copy holds the writer byte from the start;
// a reader that opened the old file just before the copy replaced it opens the new one.
#include "platform/cdx.h"

#include "platform/cdx_internal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <unistd.h>

#include "platform/dbf.h"
#include "platform/dbf_io.h"
#include "platform/fsutil.h"

namespace lex {

namespace {

using namespace dbfio;
using namespace cdx;

constexpr uint32_t kStale = 0xFFFFFFFF;
constexpr off_t kReaderByte = 0x7FFFFFF4;  // readers shared, a writer's page writes exclusive
constexpr off_t kWriterByte = 0x7FFFFFF5;  // held by a writable handle for its life
constexpr int kReaderWaitMs = 30000;       // how long a reader waits for a writer's page writes
constexpr int kReopenTries = 100;          // opens of a file a writer keeps replacing
constexpr size_t kCacheLimit = 65536;   // decoded pages kept when clean (about 100 MB)

}  // namespace

// ---------------------------------------------------------------------------------------
// Helpers on keys and expressions

namespace {

double parseNumber(const char* p, int width) {
  char buf[64];
  int n = std::min(width, 63);
  std::memcpy(buf, p, size_t(n));
  buf[n] = '\0';
  char* end = nullptr;
  double v = std::strtod(buf, &end);
  if (end == buf) return 0;
  return v;
}

// Keys as FoxPro stores numbers, dates and integers: big-endian, sign bit flipped (all bits
// of a negative double), so that the bytes sort as the values. A date is its Julian day
// number as a double; a blank date is 0.
std::string binaryKey(char kind, const char* p, int width) {
  std::string k;
  if (kind == 'I') {
    const uint32_t u = (uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
                        uint32_t(uint8_t(p[3])) << 24) ^
                       0x80000000u;
    for (int i = 0; i < 4; ++i) k += char(u >> (24 - 8 * i));
    return k;
  }
  double v = 0;
  if (kind == 'D') {
    int y = 0, m = 0, d = 0;
    if (width == 8 && std::sscanf(std::string(p, 8).c_str(), "%4d%2d%2d", &y, &m, &d) == 3 && m >= 1 && m <= 12) {
      const int a = (14 - m) / 12, y2 = y + 4800 - a, m2 = m + 12 * a - 3;
      v = double(d + (153 * m2 + 2) / 5 + 365 * y2 + y2 / 4 - y2 / 100 + y2 / 400 - 32045);
    }
  } else {
    v = parseNumber(p, width);
  }
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  bits = (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
  for (int i = 0; i < 8; ++i) k += char(bits >> (56 - 8 * i));
  return k;
}

// A small reader of key expressions: NAME, STR(NAME[,W[,D]]), joined by '+'.
struct ExprReader {
  std::string_view e;
  size_t i = 0;
  bool ok = true;

  void skip() {
    while (i < e.size() && (e[i] == ' ' || e[i] == '\t')) ++i;
  }
  std::string ident() {
    skip();
    size_t b = i;
    while (i < e.size() && (std::isalnum(static_cast<unsigned char>(e[i])) || e[i] == '_')) ++i;
    if (b == i) ok = false;
    return upperAscii(e.substr(b, i - b));
  }
  int number() {
    skip();
    size_t b = i;
    int v = 0;
    while (i < e.size() && e[i] >= '0' && e[i] <= '9' && i - b < 4) v = v * 10 + (e[i++] - '0');
    if (b == i) ok = false;
    return v;
  }
  bool take(char c) {
    skip();
    if (i < e.size() && e[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool atEnd() {
    skip();
    return i >= e.size();
  }
};

struct ParsedTerm {
  std::string field;
  bool str = false;
  int width = 10, decimals = 0;
};

// Returns false when the text is not a key expression of the forms we know.
bool parseExpression(std::string_view text, std::vector<ParsedTerm>& out) {
  ExprReader r{text};
  out.clear();
  for (;;) {
    ParsedTerm t;
    std::string word = r.ident();
    if (!r.ok) return false;
    if (word == "STR" && r.take('(')) {
      t.str = true;
      t.field = r.ident();
      if (r.take(',')) {
        t.width = r.number();
        if (r.take(',')) t.decimals = r.number();
      }
      if (!r.ok || !r.take(')')) return false;
      if (t.width < 1 || t.width > kMaxKey || t.decimals < 0 || (t.decimals > 0 && t.decimals >= t.width))
        return false;
    } else {
      t.field = word;
    }
    out.push_back(t);
    if (r.atEnd()) return true;
    if (!r.take('+')) return false;
  }
}

}  // namespace

namespace {

// STR(field, width) of a field that holds a plain whole number (blanks, an optional minus,
// at most 15 digits, blanks), as strKey(parseNumber(...)) gives it, without the detour through
// floating point; false for anything else, which takes that detour.
bool appendWholeNumber(const char* p, int fieldWidth, int width, std::string& key) {
  if (fieldWidth > 63) return false;  // parseNumber reads 63 characters at most
  int i = 0;
  while (i < fieldWidth && p[i] == ' ') ++i;
  const bool negative = i < fieldWidth && p[i] == '-';
  if (negative) ++i;
  const int first = i;
  while (i < fieldWidth && p[i] >= '0' && p[i] <= '9') ++i;
  const int digits = i - first;
  if (digits == 0 || digits > 15) return false;
  for (int j = i; j < fieldWidth; ++j)
    if (p[j] != ' ') return false;
  int lead = first;
  while (lead < i - 1 && p[lead] == '0') ++lead;  // leading zeros are not printed
  const bool zero = i - lead == 1 && p[lead] == '0';
  const int length = (i - lead) + (negative && !zero ? 1 : 0);
  if (length > width) {
    key.append(size_t(width), '*');
    return true;
  }
  key.append(size_t(width - length), ' ');
  if (negative && !zero) key += '-';
  key.append(p + lead, size_t(i - lead));
  return true;
}

}  // namespace

std::string CdxIndex::strKey(double value, int width, int decimals) {
  if (width < 1) width = 1;
  if (decimals < 0) decimals = 0;
  std::string stars(size_t(width), '*');
  if (!std::isfinite(value)) return stars;
  double scaled = value * std::pow(10.0, decimals);
  double rounded = std::round(scaled);  // half away from zero, as xBase rounds
  if (std::fabs(rounded) >= 9.0e18) return stars;
  int64_t iv = int64_t(rounded);
  bool negative = iv < 0;
  uint64_t a = negative ? uint64_t(-(iv + 1)) + 1 : uint64_t(iv);
  std::string digits = std::to_string(a);
  if (decimals > 0) {
    if (digits.size() < size_t(decimals) + 1) digits.insert(0, size_t(decimals) + 1 - digits.size(), '0');
    digits.insert(digits.size() - size_t(decimals), 1, '.');
  }
  if (negative) digits.insert(0, 1, '-');
  if (digits.size() > size_t(width)) return stars;
  return std::string(size_t(width) - digits.size(), ' ') + digits;
}

// ---------------------------------------------------------------------------------------
// Opening

CdxIndex::CdxIndex(const std::filesystem::path& path, CdxRecordSource* table, bool writable)
    : path_(path),
      table_(table),
      writable_(writable),
      file_(std::make_unique<File<CdxError>>()),
      cacheLimit_(kCacheLimit) {}

CdxIndex::~CdxIndex() = default;

namespace cdx {

PageCache::PageCache() = default;
PageCache::~PageCache() = default;

Node& PageCache::put(std::unique_ptr<Node> node) {
  const uint32_t offset = node->offset;
  if (offset % kSlotBytes != 0) throw CdxError("internal error: page offset " + std::to_string(offset));
  const size_t slot = offset / kSlotBytes;
  if (slot >= slots_.size()) slots_.resize(std::max(slot + 1, slots_.size() * 2));
  if (!slots_[slot]) ++size_;
  slots_[slot] = std::move(node);
  return *slots_[slot];
}

void PageCache::erase(uint32_t offset) {
  const size_t slot = offset / kSlotBytes;
  if (offset % kSlotBytes != 0 || slot >= slots_.size() || !slots_[slot]) return;
  slots_[slot].reset();
  --size_;
}

void PageCache::clear() {
  slots_.clear();
  size_ = 0;
}

}  // namespace cdx

void CdxIndex::setCacheLimit(size_t pages) { cacheLimit_ = std::max<size_t>(pages, 4); }

void CdxIndex::expectChanges(size_t records) {
  // A changed record moves one entry in each tag whose key it changes; spread over the
  // leaves, a few thousand of them reach most pages of a large file. A view of the file costs
  // nothing for the pages the changes do not reach and no copy for those they do; reading
  // the file whole (where it cannot be mapped) costs about as much as a few hundred single
  // page reads.
  const uint64_t pages = fileSize_ / kPage;
  if (!writable_ || broken_ || pages < 64 || uint64_t(records) * 4 < pages) return;
  if (readingAhead()) return;
  dropReadAhead();
  if (const char* view = file_->view(fileSize_)) {
    aheadBase_ = view;
  } else {
    std::string bytes(size_t(fileSize_), '\0');
    file_->readAt(0, bytes.data(), bytes.size());
    aheadCopy_ = std::move(bytes);
    aheadBase_ = aheadCopy_.data();
  }
  aheadSize_ = fileSize_;
}

const unsigned char* CdxIndex::aheadPage(uint32_t offset) const {
  const size_t slot = offset / kPage;
  if (slot < aheadSlot_.size() && aheadSlot_[slot] != 0) return aheadChanged(aheadSlot_[slot] - 1);
  return reinterpret_cast<const unsigned char*>(aheadBase_ + offset);
}

unsigned char* CdxIndex::aheadChanged(size_t place) const {
  return aheadPages_[place / kAheadChunk].get() + (place % kAheadChunk) * kPage;
}

void CdxIndex::changeAheadPage(uint32_t offset, const unsigned char* bytes) {
  const size_t slot = offset / kPage;
  if (aheadSlot_.size() <= slot) aheadSlot_.resize(std::max(slot + 1, size_t(end_ / kPage) + 1), 0);
  if (aheadSlot_[slot] == 0) {
    // Pages are kept in chunks that never move: thousands of them come one at a time.
    if (aheadCount_ % kAheadChunk == 0)
      aheadPages_.push_back(std::make_unique_for_overwrite<unsigned char[]>(size_t(kAheadChunk) * kPage));
    aheadSlot_[slot] = uint32_t(++aheadCount_);
  }
  std::memcpy(aheadChanged(aheadSlot_[slot] - 1), bytes, kPage);
  if (rawDirty_.size() <= slot) rawDirty_.resize(aheadSlot_.size(), 0);
  if (!rawDirty_[slot]) ++rawDirtyCount_;
  rawDirty_[slot] = 1;
}

void CdxIndex::dropReadAhead() const {
  // A view stays with the file (it goes when the file does); its pages are the system's.
  aheadBase_ = nullptr;
  aheadSize_ = 0;
  aheadCopy_ = std::string();
  aheadSlot_ = std::vector<uint32_t>();
  aheadPages_.clear();
  aheadCount_ = 0;
}

// Field types of the table that shares the index's name (a structural index lies beside its
// table), read from the table's header alone; empty when there is no such table.
std::vector<std::pair<std::string, char>> CdxIndex::siblingFieldTypes(const std::filesystem::path& path) {
  std::vector<std::pair<std::string, char>> types;
  for (const char* ext : {".dbf", ".DBF"}) {
    std::filesystem::path table = path;
    table.replace_extension(ext);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(table, ec)) continue;
    try {
      File<DbfError> file;
      file.open(table, false);
      std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(file.size(), 0x10000)));
      file.readAt(0, bytes.data(), bytes.size());
      for (const DbfField& f : parseDbfHeader(bytes, table.string()).fields) types.emplace_back(f.name, f.type);
    } catch (const DbfError&) {
      // The table only tells which keys are binary; a damaged one leaves every key taken as
      // character, and the index stays readable on its own.
      types.clear();
    }
    break;
  }
  return types;
}

std::unique_ptr<CdxIndex> CdxIndex::openFile(const std::filesystem::path& path) {
  std::unique_ptr<CdxIndex> index(new CdxIndex(path, nullptr, false));
  index->fieldTypes_ = siblingFieldTypes(path);
  index->file_->open(path, false);
  index->lockAsReader();
  index->load();
  return index;
}

std::unique_ptr<CdxIndex> CdxIndex::attach(const std::filesystem::path& path, CdxRecordSource& table,
                                           bool writable) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (!writable) throw CdxError(path.string() + ": the index file does not exist and the table is read-only");
    try {
      writeFileAtomic(path, emptyFile(table.recordCount()));
    } catch (const std::exception& e) {
      throw CdxError(path.string() + ": cannot create the index file: " + e.what());
    }
  }
  std::unique_ptr<CdxIndex> index(new CdxIndex(path, &table, writable));
  for (int opened = 1;; ++opened) {
    index->file_->open(path, writable);
    if (writable) index->lockAsWriter();
    else index->lockAsReader();
    index->load();
    if (!index->hasMarker_ || index->marker_ == table.recordCount()) break;
    if (writable) {
      index->reindex();
      break;
    }
    // A reader's own count may be older than the index (the table refreshes it after this).
    if (index->writerAlive() || (index->marker_ != kStale && index->marker_ >= table.recordCount())) break;
    // A writer that changed a copy of the file while this reader opened it has put the copy
    // in its place and let the old file go: the file to read is the new one.
    if (opened < kReopenTries && index->file_->replaced()) continue;
    throw CdxError(path.string() +
                   ": the index is out of date with its table (it was left "
                   "unfinished); open the table for writing to rebuild it");
  }
  if (writable)
    for (auto& [name, tag] : index->tags_) {
      // We keep keys in byte order: a tag another program orders by its collation would be
      // damaged by our inserts.
      if (!tag->byteOrder())
        throw CdxError(path.string() + ": tag " + name + " is ordered by the collation " + tag->collation +
                       "; it can be read, not kept up to date");
      index->compile(*tag);
    }
  return index;
}

std::string CdxIndex::emptyFile(uint32_t recordCount) {
  TagHeader dir;
  dir.keyLength = kDirKeyLength;
  dir.root = 1024;
  dir.marker = recordCount;
  std::string out = cdx::tagHeaderBytes(dir, true);
  Node root;
  root.keyLength = kDirKeyLength;
  root.attr = 3;
  root.offset = 1024;
  out.resize(1024 + kPage);
  root.encode(reinterpret_cast<unsigned char*>(out.data()) + 1024);
  return out;
}

void CdxIndex::lockAsWriter() {
  // Only one writer can reach here (its table is locked); the byte tells readers it lives.
  file_->tryLock(F_WRLCK, kWriterByte);
}

void CdxIndex::lockAsReader() {
  for (int waited = 0; !file_->tryLock(F_RDLCK, kReaderByte); waited += 5) {
    if (errno != EAGAIN && errno != EACCES) return;  // a file system without locks: nobody to wait for
    if (waited >= kReaderWaitMs)
      throw CdxError(path_.string() + ": the index is being written by another program");
    ::usleep(5000);
  }
}

bool CdxIndex::writerAlive() const {
  if (!file_->tryLock(F_RDLCK, kWriterByte)) return true;
  file_->tryLock(F_UNLCK, kWriterByte);
  return false;
}

void CdxIndex::beginPageWrites() {
  // Pages change on disk from here: the copy read ahead goes, unless pages changed in it alone
  // are still to be written (the scope writes them first, then lets it go).
  if (rawDirtyCount_ == 0) dropReadAhead();
  if (!writable_ || pageWrites_++ > 0) return;
  if (file_->tryLock(F_WRLCK, kReaderByte)) return;
  // Readers have the file open: the pages change in a copy that replaces it when done.
  // The old file stays open meanwhile: its writer byte tells the readers that a writer lives.
  shadowPath_ = path_.parent_path() / ("." + path_.filename().string() + ".new");
  try {
    std::filesystem::copy_file(path_, shadowPath_, std::filesystem::copy_options::overwrite_existing);
    auto copy = std::make_unique<File<CdxError>>();
    copy->open(shadowPath_, true);
    // The copy carries the writer byte before it takes the old name: a reader that opens it
    // then, before its "changing" mark is cleared, finds the writer alive.
    copy->tryLock(F_WRLCK, kWriterByte);
    original_ = std::move(file_);
    file_ = std::move(copy);
  } catch (const std::exception& e) {
    --pageWrites_;
    std::error_code ec;
    std::filesystem::remove(shadowPath_, ec);
    throw CdxError(path_.string() + ": cannot copy the index for its readers: " + e.what());
  }
  shadow_ = true;
}

void CdxIndex::writeReadAheadChanges() {
  writeRawPages();
  dropReadAhead();
}

void CdxIndex::endPageWrites(bool done) {
  if (!writable_ || --pageWrites_ > 0) return;
  if (!shadow_) {
    file_->tryLock(F_UNLCK, kReaderByte);
    return;
  }
  shadow_ = false;
  std::error_code ec;
  if (done) {
    try {
      file_->sync();
      if (::rename(shadowPath_.c_str(), path_.c_str()) != 0)
        throw CdxError(path_.string() + ": cannot put the changed index in place (" + std::strerror(errno) + ")");
    } catch (const std::exception&) {
      done = false;
    }
  }
  if (!done) {
    std::filesystem::remove(shadowPath_, ec);
    file_ = std::move(original_);
    fileSize_ = file_->size();
    markBroken();
    return;
  }
  // The copy stays open under its new name, its writer byte held all along.
  file_->renamed(path_);
  try {
    fileSize_ = file_->size();
  } catch (const std::exception&) {
    broken_ = true;
  }
  original_.reset();
}

void CdxIndex::load() {
  dropReadAhead();
  dropRawPages();
  fileSize_ = file_->size();
  if (fileSize_ < 1024 + kPage)
    throw CdxError(path_.string() + ": " + std::to_string(fileSize_) +
                   " bytes are too few for a compound index file");
  if (fileSize_ > 0xFFFF0000ull) throw CdxError(path_.string() + ": the index file is too large");
  end_ = uint32_t((fileSize_ + kPage - 1) / kPage * kPage);
  nodes_.clear();
  tags_.clear();
  headers_.assign(1, 0);
  dir_ = readTagHeader(0, "");
  const TagHeader dirHeader = parseTagHeader(
      std::span<const uint8_t, 1024>(reinterpret_cast<const uint8_t*>(dir_->raw.data()), 1024), path_.string(), 0);
  hasMarker_ = dirHeader.hasMarker;
  marker_ = dirHeader.hasMarker ? dirHeader.marker : kStale;

  std::vector<std::pair<std::string, uint32_t>> entries;
  walkTag(
      *dir_,
      [&](const char* key, uint32_t recno) {
        entries.emplace_back(trimName(std::string_view(key, size_t(dir_->keyLength))), recno);
      },
      false);
  for (auto& [name, offset] : entries) {
    if (name.empty()) throw CdxError(path_.string() + ": the tag directory holds an empty tag name");
    if (tags_.count(name)) throw CdxError(path_.string() + ": the tag directory names " + name + " twice");
    tags_[name] = readTagHeader(offset, name);
    headers_.push_back(offset);
  }
  for (auto& [name, tag] : tags_)
    for (uint32_t h : headers_)
      if (tag->root >= h && tag->root < h + 1024)
        throw CdxError(path_.string() + ": tag " + name + ": root page pointer " + std::to_string(tag->root) +
                       " points into a tag header");
}

// Keys of a single numeric, date or integer field are stored in binary form, blanks 0x00;
// every other expression gives character keys, blanks ' '.
char CdxIndex::keyFill(const std::string& expression) const {
  std::string name = upperAscii(trimName(expression));
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  char type = 'C';
  if (table_) {
    if (auto f = table_->findField(name)) type = f->type;
  } else {
    for (const auto& [field, t] : fieldTypes_)
      if (field == name) type = t;
  }
  switch (type) {
    case 'N':
    case 'F':
    case 'D':
    case 'I':
    case 'B':
    case 'Y':
    case 'T':
      return '\0';
    default:
      return ' ';
  }
}

std::unique_ptr<CdxIndex::Tag> CdxIndex::readTagHeader(uint32_t offset, std::string name) const {
  const std::string what = path_.string() + ": " + (name.empty() ? "tag directory" : "tag " + name);
  if (offset % kPage != 0 || uint64_t(offset) + 1024 > fileSize_)
    throw CdxError(what + ": header pointer " + std::to_string(offset) + " lies outside the file");
  auto tag = std::make_unique<Tag>();
  tag->name = std::move(name);
  tag->header = offset;
  tag->raw.resize(1024);
  file_->readAt(offset, tag->raw.data(), 1024);
  const TagHeader h = parseTagHeader(
      std::span<const uint8_t, 1024>(reinterpret_cast<const uint8_t*>(tag->raw.data()), 1024), what, offset);
  if (h.root % kPage != 0 || uint64_t(h.root) + kPage > fileSize_ || h.root < 1024 ||
      (h.root >= offset && h.root < offset + 1024))
    throw CdxError(what + ": root page pointer " + std::to_string(h.root) + " is not a page of the file" +
                   offsetText(offset));
  tag->root = h.root;
  tag->keyLength = h.keyLength;
  tag->unique = h.unique;
  tag->descending = h.descending;
  tag->expression = h.expression;
  tag->filter = h.filter;
  tag->collation = upperAscii(h.collation);
  tag->fill = keyFill(h.expression);
  return tag;
}

// ---------------------------------------------------------------------------------------
// Page cache

CdxIndex::Node& CdxIndex::node(const Tag& tag, uint32_t offset) const {
  if (Node* cached = nodes_.find(offset)) {
    if (cached->keyLength != tag.keyLength || cached->fill != tag.fill)
      throw CdxError(path_.string() + ": page " + std::to_string(offset) +
                     " is shared by tags of different key lengths");
    return *cached;
  }
  auto n = std::make_unique<Node>();
  readPage(tag, offset, *n);
  const size_t slot = offset / kPage;
  if (slot < rawDirty_.size() && rawDirty_[slot]) {
    // Changed in the copy only: the decoded page carries the change to the next write.
    rawDirty_[slot] = 0;
    --rawDirtyCount_;
    n->dirty = true;
  }
  return nodes_.put(std::move(n));
}

void CdxIndex::checkPage(const Tag& tag, uint32_t offset) const {
  // The message is put together only when something is wrong: pages are read on every seek.
  auto fail = [&](const std::string& why) -> CdxError {
    return CdxError(path_.string() + ": " + (tag.name.empty() ? "tag directory" : "tag " + tag.name) + ": " + why);
  };
  if (offset % kPage != 0) throw fail("page pointer " + std::to_string(offset) + " is not on a page boundary");
  if (uint64_t(offset) + kPage > fileSize_)
    throw fail("page pointer " + std::to_string(offset) + " lies beyond the end of the file (" +
               std::to_string(fileSize_) + " bytes)");
  for (uint32_t h : headers_)
    if (offset >= h && offset < h + 1024)
      throw fail("page pointer " + std::to_string(offset) + " points into a tag header");
}

void CdxIndex::readPage(const Tag& tag, uint32_t offset, Node& out) const {
  checkPage(tag, offset);
  uint8_t page[kPage];
  if (aheadBase_ && uint64_t(offset) + kPage <= aheadSize_) std::memcpy(page, aheadPage(offset), kPage);
  else file_->readAt(offset, page, kPage);
  out.offset = offset;
  out.keyLength = tag.keyLength;
  out.fill = tag.fill;
  out.dirty = false;
  if (std::string bad = out.decode(page); !bad.empty())
    throw CdxError(path_.string() + ": " + (tag.name.empty() ? "tag directory" : "tag " + tag.name) + ": " + bad +
                   offsetText(offset));
}

CdxIndex::Node& CdxIndex::newNode(const Tag& tag, bool leaf) {
  if (end_ > 0xFFFF0000u - kPage) throw CdxError(path_.string() + ": the index file is full");
  auto n = std::make_unique<Node>();
  n->offset = end_;
  end_ += kPage;
  n->keyLength = tag.keyLength;
  n->fill = tag.fill;
  n->attr = leaf ? 2 : 0;
  n->dirty = true;
  return nodes_.put(std::move(n));
}

// Drops clean pages down to three quarters of the limit, leaves first: interior pages are
// few and on every path. Changed pages stay until flush; when they alone fill the cache, the
// next look waits until it has grown by another quarter, so trimming stays cheap.
void CdxIndex::trimCache() const {
  if (nodes_.size() <= std::max(cacheLimit_, trimAt_)) return;
  const size_t target = cacheLimit_ / 4 * 3;
  for (int pass = 0; pass < 2 && nodes_.size() > target; ++pass)
    nodes_.eraseUnless([pass](const Node& n) { return n.dirty || (pass == 0 && !n.leaf()); }, target);
  trimAt_ = nodes_.size() + cacheLimit_ / 4;
}

// ---------------------------------------------------------------------------------------
// Tags

CdxIndex::Tag* CdxIndex::findTag(std::string_view name) const {
  auto it = tags_.find(upperAscii(trimName(name)));
  return it == tags_.end() ? nullptr : it->second.get();
}

CdxIndex::Tag& CdxIndex::requireTag(std::string_view name) const {
  Tag* t = findTag(name);
  if (!t) throw CdxError(path_.string() + ": there is no tag " + std::string(name));
  return *t;
}

std::vector<std::string> CdxIndex::tagNames() const {
  std::vector<std::string> names;
  for (auto& [name, tag] : tags_) names.push_back(name);
  return names;
}

bool CdxIndex::hasTag(std::string_view name) const { return findTag(name) != nullptr; }

CdxTagInfo CdxIndex::tagInfo(std::string_view name) const {
  const Tag& t = requireTag(name);
  std::string collation = t.byteOrder() ? "MACHINE" : t.collation;
  for (char& c : collation) {
    if (c >= 'A' && c <= 'Z') {
      c = char(c - 'A' + 'a');
    } else if (!((c >= '0' && c <= '9') || c == '_' || c == ' ')) {
      collation = "unknown";  // not a name: bytes of some other use of the area
      break;
    }
  }
  return CdxTagInfo{t.name,       t.expression, t.filter,  t.unique,
                    t.descending, t.keyLength,  collation, t.fill == '\0'};
}

void CdxIndex::compile(Tag& tag) const {
  if (tag.compiled) return;
  std::string what = path_.string() + ": tag " + tag.name + ": key expression \"" + tag.expression + "\": ";
  if (!table_) throw CdxError(what + "no table is attached to evaluate it");
  if (!tag.filter.empty()) throw CdxError(what + "FOR expressions are not supported");
  std::vector<ParsedTerm> parsed;
  if (!parseExpression(tag.expression, parsed))
    throw CdxError(what + "only character fields and STR() of numeric fields, joined by '+', are supported");
  std::vector<Term> terms;
  int total = 0;
  for (const ParsedTerm& p : parsed) {
    const std::optional<CdxRecordSource::Field> found = table_->findField(p.field);
    if (!found) throw CdxError(what + "the table has no field " + p.field);
    const CdxRecordSource::Field& f = *found;
    Term t;
    t.offset = f.offset;
    t.fieldWidth = f.width;
    t.str = p.str;
    if (p.str) {
      if (f.type != 'N' && f.type != 'F')
        throw CdxError(what + "STR() needs a numeric field, " + p.field + " is not");
      t.width = p.width;
      t.decimals = p.decimals;
    } else if (tag.fill == '\0' && parsed.size() == 1 && !writable_) {
      // Another program's tag on a number, a date or an integer, read as that program wrote it.
      t.binary = f.type == 'I' ? 'I' : f.type == 'D' ? 'D' : 'N';
      if ((t.binary == 'I' && f.width != 4) || (t.binary == 'N' && f.type != 'N' && f.type != 'F'))
        throw CdxError(what + "keys of field type " + std::string(1, f.type) + " are not supported");
      t.width = t.binary == 'I' ? 4 : 8;
    } else {
      if (f.type != 'C') throw CdxError(what + "field " + p.field + " is not a character field");
      t.width = f.width;
    }
    total += t.width;
    terms.push_back(t);
  }
  if (total < 1 || total > kMaxKey)
    throw CdxError(what + "keys of " + std::to_string(total) + " bytes are longer than " +
                   std::to_string(kMaxKey));
  if (tag.keyLength != 0 && tag.keyLength != total)
    throw CdxError(what + "gives " + std::to_string(total) + "-byte keys, the tag holds " +
                   std::to_string(tag.keyLength) + "-byte keys");
  tag.keyLength = total;
  tag.terms = std::move(terms);
  tag.compiled = true;
}

std::string CdxIndex::keyOf(const Tag& tag, const char* record) const {
  compile(const_cast<Tag&>(tag));
  std::string key;
  key.reserve(size_t(tag.keyLength));
  for (const Term& t : tag.terms) {
    if (t.str && t.decimals == 0 && appendWholeNumber(record + t.offset, t.fieldWidth, t.width, key)) continue;
    if (t.str) key += strKey(parseNumber(record + t.offset, t.fieldWidth), t.width, t.decimals);
    else if (t.binary) key += binaryKey(t.binary, record + t.offset, t.fieldWidth);
    else key.append(record + t.offset, size_t(t.fieldWidth));
  }
  return key;
}

std::string CdxIndex::recordKey(std::string_view tag, const char* record) const {
  return keyOf(requireTag(tag), record);
}

std::string CdxIndex::numberKey(std::string_view tag, int64_t value) const {
  const Tag& t = requireTag(tag);
  std::vector<ParsedTerm> parsed;
  if (!parseExpression(t.expression, parsed) || parsed.size() != 1 || !parsed[0].str)
    throw CdxError(path_.string() + ": tag " + t.name + " is not a STR() tag");
  return strKey(double(value), parsed[0].width, parsed[0].decimals);
}

// ---------------------------------------------------------------------------------------
// Changing the trees

void CdxIndex::requireWritable(const char* what) const {
  if (!writable_) throw CdxError(path_.string() + ": cannot " + what + ": the index is open read-only");
}

void CdxIndex::writeMarker(uint32_t value) {
  unsigned char b[8];
  std::memcpy(b, "LXSY", 4);
  put32(b + 4, value);
  file_->writeAt(kMarkerOffset, b, 8);
  std::memcpy(dir_->raw.data() + kMarkerOffset, b, 8);
  // A view shows the write; a copy takes it.
  if (aheadCopy_.size() >= kMarkerOffset + 8) std::memcpy(aheadCopy_.data() + kMarkerOffset, b, 8);
  marker_ = value;
  hasMarker_ = true;
}

void CdxIndex::beginChange() {
  requireWritable("change the index");
  if (!markerDirty_) {
    writeMarker(kStale);
    markerDirty_ = true;
  }
  ++generation_;
}

void CdxIndex::recordsAboutToChange() {
  if (!writable_ || broken_ || markerDirty_) return;
  writeMarker(kStale);
  markerDirty_ = true;
}

void CdxIndex::markBroken() noexcept {
  broken_ = true;
  dropReadAhead();
  dropRawPages();
  ++generation_;
  for (auto& [name, tag] : tags_) {
    if (tag->pending) tag->pending->clear();
  }
  try {
    if (writable_) writeMarker(kStale);
    markerDirty_ = true;
  } catch (...) {
    // Called while another error is on its way (noexcept). When even the mark cannot be
    // written, broken_ still stops every use of this handle, and the mark written by the
    // change that began this batch (beginChange) already says "changing" on disk, so the
    // next writable attach rebuilds the index either way.
  }
}

void CdxIndex::setEntryFromChild(const Tag& tag, Node& parent, size_t slot, const Node& child) {
  if (child.count() == 0)
    throw CdxError(path_.string() + ": tag " + tag.name + ": empty page" + offsetText(child.offset));
  const size_t len = size_t(tag.keyLength);
  const char* k = child.key(child.count() - 1);
  uint32_t r = child.recnos.back();
  if (std::memcmp(parent.key(slot), k, len) != 0 || parent.recnos[slot] != r) {
    std::memcpy(parent.keys.data() + slot * len, k, len);
    parent.recnos[slot] = r;
    parent.dirty = true;
  }
}

// Ranges [begin, end) of the entries of an overfull leaf, each fitting a page: a new last
// entry of the rightmost leaf goes alone to a new page (ascending appends fill pages);
// otherwise two halves as even in bytes as possible; for very long keys, as many as needed.
static std::vector<std::pair<size_t, size_t>> leafChunks(const std::vector<uint32_t>& recnos,
                                                         const std::string& keys, int len, char fill, bool atEnd) {
  const size_t cnt = recnos.size();
  auto key = [&](size_t i) { return keys.data() + i * size_t(len); };
  std::vector<size_t> s(cnt), f(cnt), sum(cnt + 1, 0);
  std::vector<uint32_t> preMax(cnt + 1, 0), sufMax(cnt + 1, 0);
  for (size_t i = 0; i < cnt; ++i) {
    f[i] = size_t(storedBytes(nullptr, key(i), len, fill));
    s[i] = i ? size_t(storedBytes(key(i - 1), key(i), len, fill)) : f[i];
    sum[i + 1] = sum[i] + s[i];
    preMax[i + 1] = std::max(preMax[i], recnos[i]);
  }
  for (size_t i = cnt; i-- > 0;) sufMax[i] = std::max(sufMax[i + 1], recnos[i]);
  auto leftSize = [&](size_t k) { return 24 + k * size_t(entryBytes(preMax[k], len)) + sum[k]; };
  auto rightSize = [&](size_t k) {
    return 24 + (cnt - k) * size_t(entryBytes(sufMax[k], len)) + f[k] + (sum[cnt] - sum[k + 1]);
  };
  if (atEnd && cnt >= 2 && leftSize(cnt - 1) <= kPage && rightSize(cnt - 1) <= kPage)
    return {{0, cnt - 1}, {cnt - 1, cnt}};
  size_t best = 0, bestSize = SIZE_MAX;
  for (size_t k = 1; k < cnt; ++k) {
    size_t l = leftSize(k), r = rightSize(k);
    if (l <= kPage && r <= kPage && std::max(l, r) < bestSize) {
      best = k;
      bestSize = std::max(l, r);
    }
  }
  if (best) return {{0, best}, {best, cnt}};
  std::vector<std::pair<size_t, size_t>> chunks;
  size_t b = 0;
  while (b < cnt) {
    size_t e = b + 1, bytes = f[b];
    uint32_t mx = recnos[b];
    while (e < cnt) {
      uint32_t m2 = std::max(mx, recnos[e]);
      if (24 + (e - b + 1) * size_t(entryBytes(m2, len)) + bytes + s[e] > kPage) break;
      bytes += s[e];
      mx = m2;
      ++e;
    }
    chunks.emplace_back(b, e);
    b = e;
  }
  return chunks;
}

std::vector<CdxIndex::Node*> CdxIndex::splitNode(Tag& tag, Node& n, bool atEnd) {
  const size_t len = size_t(tag.keyLength);
  const size_t cnt = n.count();
  std::vector<std::pair<size_t, size_t>> chunks;
  if (n.leaf()) {
    chunks = leafChunks(n.recnos, n.keys, tag.keyLength, n.fill, atEnd);
  } else {
    const size_t cap = Node::interiorCapacity(tag.keyLength);
    if (atEnd && cnt > cap && cnt - cap <= cap) {
      chunks = {{0, cap}, {cap, cnt}};
    } else if (cnt <= 2 * cap) {
      chunks = {{0, (cnt + 1) / 2}, {(cnt + 1) / 2, cnt}};
    } else {
      for (size_t b = 0; b < cnt; b += cap) chunks.emplace_back(b, std::min(cnt, b + cap));
    }
  }
  std::vector<Node*> made;
  const uint32_t oldRight = n.right;
  Node* prev = &n;
  for (size_t c = 1; c < chunks.size(); ++c) {
    auto [b, e] = chunks[c];
    Node& m = newNode(tag, n.leaf());
    m.keys.assign(n.keys, b * len, (e - b) * len);
    m.recnos.assign(n.recnos.begin() + long(b), n.recnos.begin() + long(e));
    if (!n.leaf()) m.children.assign(n.children.begin() + long(b), n.children.begin() + long(e));
    if (n.leaf()) m.recount();
    m.left = prev->offset;
    prev->right = m.offset;
    made.push_back(&m);
    prev = &m;
  }
  prev->right = oldRight;
  if (oldRight != kNone) {
    Node& r = node(tag, oldRight);
    r.left = prev->offset;
    r.dirty = true;
  }
  const size_t keep = chunks[0].second;
  n.keys.resize(keep * len);
  n.recnos.resize(keep);
  if (!n.leaf()) n.children.resize(keep);
  if (n.leaf()) n.recount();
  n.dirty = true;
  return made;
}

std::vector<CdxIndex::Node*> CdxIndex::insertInto(Tag& tag, Node& n, const char* key, uint32_t recno, int depth,
                                                  bool& done) {
  if (depth > kMaxDepth)
    throw CdxError(path_.string() + ": tag " + tag.name + ": the tree is deeper than " +
                   std::to_string(kMaxDepth) + " levels (a page loop?)");
  const size_t len = size_t(tag.keyLength);
  const bool byRecno = !tag.unique;
  if (n.leaf()) {
    size_t pos = n.lowerBound(key, recno, tag.keyLength, byRecno);
    if (tag.unique && pos < n.count() && std::memcmp(n.key(pos), key, len) == 0) {
      if (n.recnos[pos] <= recno) return {};
      n.recnos[pos] = recno;  // the lowest record with a key is the one a rebuild keeps
      n.recount();
      n.dirty = true;
      done = true;
      return {};
    }
    n.leafInsert(pos, key, recno);
    n.dirty = true;
    done = true;
    if (!n.overfull()) return {};
    return splitNode(tag, n, pos + 1 == n.count() && n.right == kNone);
  }
  if (n.count() == 0)
    throw CdxError(path_.string() + ": tag " + tag.name + ": empty interior page" + offsetText(n.offset));
  size_t slot = n.lowerBound(key, recno, tag.keyLength, byRecno);
  if (slot == n.count()) slot = n.count() - 1;
  Node& child = node(tag, n.children[slot]);
  std::vector<Node*> extras = insertInto(tag, child, key, recno, depth + 1, done);
  if (!done) return {};
  setEntryFromChild(tag, n, slot, child);
  for (size_t j = 0; j < extras.size(); ++j) {
    const Node* e = extras[j];
    size_t at = slot + 1 + j;
    n.keys.insert(at * len, e->key(e->count() - 1), len);
    n.recnos.insert(n.recnos.begin() + long(at), e->recnos.back());
    n.children.insert(n.children.begin() + long(at), e->offset);
  }
  if (extras.empty()) return {};
  n.dirty = true;
  if (!n.overfull()) return {};
  return splitNode(tag, n, slot + extras.size() + 1 == n.count() && n.right == kNone);
}

void CdxIndex::insertKey(Tag& tag, const char* key, uint32_t recno) {
  Node& root = node(tag, tag.root);
  bool done = false;
  std::vector<Node*> extras = insertInto(tag, root, key, recno, 0, done);
  if (extras.empty()) return;
  const size_t len = size_t(tag.keyLength);
  Node& top = newNode(tag, false);
  top.attr = 1;
  root.attr = uint16_t(root.attr & ~1);
  root.dirty = true;
  top.keys.append(root.key(root.count() - 1), len);
  top.recnos.push_back(root.recnos.back());
  top.children.push_back(root.offset);
  for (const Node* e : extras) {
    top.keys.append(e->key(e->count() - 1), len);
    top.recnos.push_back(e->recnos.back());
    top.children.push_back(e->offset);
  }
  tag.root = top.offset;
  tag.headerDirty = true;
}

void CdxIndex::unlinkNode(const Tag& tag, Node& n) {
  if (n.left != kNone) {
    Node& l = node(tag, n.left);
    l.right = n.right;
    l.dirty = true;
  }
  if (n.right != kNone) {
    Node& r = node(tag, n.right);
    r.left = n.left;
    r.dirty = true;
  }
}

bool CdxIndex::removeFrom(Tag& tag, Node& n, const char* key, uint32_t recno, int depth, bool& emptied) {
  if (depth > kMaxDepth)
    throw CdxError(path_.string() + ": tag " + tag.name + ": the tree is deeper than " +
                   std::to_string(kMaxDepth) + " levels (a page loop?)");
  const size_t len = size_t(tag.keyLength);
  const bool byRecno = !tag.unique;
  size_t slot = n.lowerBound(key, recno, tag.keyLength, byRecno);
  if (n.leaf()) {
    if (slot >= n.count() || std::memcmp(n.key(slot), key, len) != 0 || n.recnos[slot] != recno) return false;
    n.leafErase(slot);
    n.dirty = true;
    emptied = n.count() == 0;
    return true;
  }
  if (slot >= n.count()) return false;
  Node& child = node(tag, n.children[slot]);
  bool childEmptied = false;
  if (!removeFrom(tag, child, key, recno, depth + 1, childEmptied)) return false;
  if (childEmptied) {
    unlinkNode(tag, child);
    uint32_t gone = child.offset;
    n.keys.erase(slot * len, len);
    n.recnos.erase(n.recnos.begin() + long(slot));
    n.children.erase(n.children.begin() + long(slot));
    n.dirty = true;
    nodes_.erase(gone);  // the page is left unused in the file until reindex()
  } else {
    setEntryFromChild(tag, n, slot, child);
  }
  emptied = n.count() == 0;
  return true;
}

bool CdxIndex::removeKey(Tag& tag, const char* key, uint32_t recno) {
  Node& root = node(tag, tag.root);
  bool emptied = false;
  bool removed = removeFrom(tag, root, key, recno, 0, emptied);
  if (removed && emptied && !root.leaf()) {
    root.attr = 3;
    root.keys.clear();
    root.recnos.clear();
    root.children.clear();
    root.recount();
    root.dirty = true;
  }
  return removed;
}

void CdxIndex::refillUnique(Tag& tag, const std::string& key, uint32_t except) {
  uint32_t found = 0;
  table_->scanRecords([&](uint32_t recno, const char* record) {
    if (!found && recno != except && keyOf(tag, record) == key) found = recno;
  });
  if (found) insertKey(tag, key.data(), found);
}

// Appended keys wait in their tag, sorted in bounded memory, and go into the tree all at once
// when the tag is next read or written: many of them in one pass over the leaves
// (mergeSorted), a few by ordinary inserts, each page visited once per batch. Anything that
// reads or changes a tree first lets its waiting keys in (applyDeferred).
void CdxIndex::recordAppended(uint32_t recno, const char* record) {
  if (broken_ || tags_.empty()) return;
  beginChange();
  for (auto& [name, tag] : tags_) {
    if (!tag->pending) tag->pending = std::make_unique<CdxEntrySorter>(tag->keyLength, kPendingMemory);
    const std::string key = keyOf(*tag, record);
    tag->pending->add(key.data(), recno);
  }
}

void CdxIndex::applyDeferred() const {
  CdxIndex& self = const_cast<CdxIndex&>(*this);  // the index already holds these keys logically
  for (auto& [name, tagPtr] : self.tags_) {
    Tag& tag = *tagPtr;
    if (!tag.pending || tag.pending->empty()) continue;
    if (broken_) {
      tag.pending->clear();
      continue;
    }
    try {
      CdxEntrySorter& keys = *tag.pending;
      const size_t count = keys.size();
      keys.finish();
      // One pass over the leaves costs about the interior levels read and written again; it
      // pays once the new keys are many beside the pages of the file.
      const uint64_t pages = fileSize_ / kPage;
      if (count >= 2048 || (count >= 128 && uint64_t(count) * 16 >= pages)) {
        SorterStream stream(keys);
        self.mergeSorted(tag, stream);
      } else {
        self.trimCache();
        ++self.generation_;
        const char* key = nullptr;
        uint32_t recno = 0;
        while (keys.next(key, recno)) self.insertKey(tag, key, recno);
      }
    } catch (const std::exception& e) {
      self.markBroken();
      tag.pending->clear();
      throw CdxError(path_.string() + ": tag " + tag.name + ": new keys could not be added (" + e.what() +
                     "); the index must be rebuilt");
    }
    tag.pending->clear();
  }
}

void CdxIndex::recordChanged(uint32_t recno, const char* before, const char* after) {
  if (broken_) return;
  applyDeferred();
  trimCache();
  for (auto& [name, tag] : tags_) {
    std::string was = keyOf(*tag, before);
    std::string now = keyOf(*tag, after);
    if (was == now) continue;
    beginChange();
    bool removed = removeKey(*tag, was.data(), recno);
    insertKey(*tag, now.data(), recno);
    if (tag->unique && removed) refillUnique(*tag, was, recno);
  }
}

// ---------------------------------------------------------------------------------------
// Many changes at once
//
// One by one, a change removes (old key, record) and inserts (new key, record); each removal
// is a descent to a leaf somewhere in the tag, so a batch spread over the tag costs a random
// descent and a change of a leaf per record. The batch does the same work in another order
// where the order cannot show in the pages:
// - A leaf that no new key of the batch reaches (no new entry would descend to it in the tree
//   as it was) and that the batch does not empty is only ever changed by removals. Its entries
//   never move to another page, no page is made or dropped for it, and its last key (its key
//   in the interior pages above) only falls, never past a new key (none lies in its range), so
//   no insert descends differently for it. Its removals are done first, leaf by leaf in key
//   order, each leaf and its path of interior keys brought up to date once.
// - Every other change (the inserts; the removals from leaves that inserts reach or that the
//   batch empties) goes one by one in the batch's order, as recordChanged would, so page
//   splits, new pages at the end of the file and emptied pages come out the same.
// Several tags changing together would share the new pages at the end of the file in record
// order, and a unique tag refills keys from the table: those batches go one by one. So does
// a tree that does not look whole while the batch finds its leaves (nothing has changed then).

// The key changes of one tag, flat: key i of each side at i * len.
struct CdxIndex::KeyChanges {
  size_t len = 0;                // bytes per key
  std::string was;               // keys before the changes
  std::string now;               //   and after
  std::vector<uint32_t> recnos;  // the records
  size_t size() const { return recnos.size(); }
  const char* before(size_t i) const { return was.data() + i * len; }
  const char* after(size_t i) const { return now.data() + i * len; }
};

void CdxIndex::recordsChanged(const std::vector<Change>& changes) {
  if (broken_) return;
  applyDeferred();
  trimCache();
  // Below this many, one by one costs no more.
  constexpr size_t kBatchFrom = 256;
  Tag* changing = nullptr;
  bool several = false;
  KeyChanges keyChanges;
  for (auto& [name, tag] : tags_) {
    KeyChanges mine;
    mine.len = size_t(tag->keyLength);
    for (const Change& c : changes) {
      std::string was = keyOf(*tag, c.before);
      std::string now = keyOf(*tag, c.after);
      if (was == now) continue;
      if (mine.recnos.empty()) {
        mine.len = was.size();
        mine.was.reserve(changes.size() * mine.len);
        mine.now.reserve(changes.size() * mine.len);
        mine.recnos.reserve(changes.size());
      }
      mine.was += was;
      mine.now += now;
      mine.recnos.push_back(c.recno);
    }
    if (mine.recnos.empty()) continue;
    several = changing != nullptr;
    changing = tag.get();
    keyChanges = std::move(mine);
    if (several) break;
  }
  if (!changing) return;
  bool batch = !several && !changing->unique && keyChanges.size() >= kBatchFrom &&
               keyChanges.len == size_t(changing->keyLength);
  if (batch) {
    std::vector<uint32_t> recnos = keyChanges.recnos;
    std::sort(recnos.begin(), recnos.end());
    batch = std::adjacent_find(recnos.begin(), recnos.end()) == recnos.end();
  }
  if (batch) {
    beginChange();
    changeKeysInBatch(*changing, keyChanges);
    return;
  }
  for (const Change& c : changes) recordChanged(c.recno, c.before, c.after);
}

namespace {

// An entry of a batch with a key of up to 16 bytes: the key's bytes, zero-padded, as two
// numbers that order as the bytes; the record; its place in the batch.
struct PackedEntry {
  uint64_t high, low;
  uint32_t recno, index;
};

// Sorts entries by key and record (no two share a record). A batch of an update lists its
// records in ascending order, and then a stable sort by key alone gives that order: a radix
// sort, one pass for each byte of the key that is not the same in every entry (a few: keys
// of numbers differ in their last digits), where comparisons would cost a few dozen per
// entry.
void sortEntries(std::vector<PackedEntry>& v) {
  const auto less = [](const PackedEntry& x, const PackedEntry& y) {
    return x.high != y.high ? x.high < y.high : x.low != y.low ? x.low < y.low : x.recno < y.recno;
  };
  const size_t n = v.size();
  bool ascending = n >= 1024;
  uint64_t highBits = 0, lowBits = 0;  // bits that differ from the first entry's somewhere
  for (size_t i = 1; i < n && ascending; ++i) {
    ascending = v[i - 1].recno < v[i].recno;
    highBits |= v[i].high ^ v[0].high;
    lowBits |= v[i].low ^ v[0].low;
  }
  if (!ascending) {
    std::sort(v.begin(), v.end(), less);
    return;
  }
  std::vector<PackedEntry> out(n);
  std::array<size_t, 256> at;
  // The least significant byte first: the last of low, up to the first of high.
  for (int pos = 0; pos < 16; ++pos) {
    const bool inLow = pos < 8;
    const int shift = 8 * (pos % 8);
    if ((((inLow ? lowBits : highBits) >> shift) & 0xFF) == 0) continue;
    const auto digit = [&](const PackedEntry& e) { return size_t(((inLow ? e.low : e.high) >> shift) & 0xFF); };
    at.fill(0);
    for (const PackedEntry& e : v) ++at[digit(e)];
    size_t sum = 0;
    for (size_t& c : at) sum += std::exchange(c, sum);
    for (const PackedEntry& e : v) out[at[digit(e)]++] = e;
    v.swap(out);
  }
}

}  // namespace

void CdxIndex::changeKeysInBatch(Tag& tag, const KeyChanges& changes) {
  const int len = tag.keyLength;
  const size_t n = changes.size();
  // Leaves that are not in memory are changed in the copy of the file that expectChanges read,
  // without decoding them: read entry by entry, packed again without the removed ones.
  const bool raw = readingAhead() && fileSize_ >= 1024 + kPage;
  // Every leaf lies at the depth of the first one (checked for the leaves changed here before
  // anything changes), so a descent needs no look at the leaf itself.
  int leafDepth = 0;
  try {
    for (uint32_t offset = tag.root;; ++leafDepth) {
      const Node& p = node(tag, offset);
      if (p.leaf()) break;
      if (p.count() == 0 || leafDepth >= kMaxDepth) {
        leafDepth = -1;
        break;
      }
      offset = p.children[0];
    }
  } catch (const CdxError&) {
    leafDepth = -1;  // one by one meets the damage in its own time (below)
  }
  // The interior pages a descent of removeFrom (forInsert false) or insertInto (true) passes,
  // down to its leaf, and the range of entries (lo, hi] that takes the same way.
  using Path = std::vector<std::pair<Node*, size_t>>;
  struct Bound {
    const char* key = nullptr;  // null: no bound
    uint32_t recno = 0;
  };
  struct Route {
    uint32_t leaf = kNone;  // kNone: past every key (a removal finds nothing)
    Path path;
    Bound lo, hi;
  };
  const auto less = [&](const char* a, uint32_t ra, const char* b, uint32_t rb) {
    return compareEntry(a, ra, b, rb, len, true) < 0;
  };
  const auto route = [&](const char* key, uint32_t recno, bool forInsert, Route& r) {
    r.leaf = kNone;
    r.path.clear();
    r.lo = r.hi = Bound{};
    uint32_t offset = tag.root;
    for (int depth = 0; depth <= leafDepth; ++depth) {
      if (depth == leafDepth) {
        r.leaf = offset;
        return true;
      }
      Node& p = node(tag, offset);
      if (p.leaf() || p.count() == 0) return false;
      size_t slot = p.lowerBound(key, recno, len, true);
      if (slot == p.count()) {
        if (!forInsert) return true;
        slot = p.count() - 1;
      }
      if (slot > 0 && (!r.lo.key || less(r.lo.key, r.lo.recno, p.key(slot - 1), p.recnos[slot - 1])))
        r.lo = {p.key(slot - 1), p.recnos[slot - 1]};
      if (!(forInsert && slot + 1 == p.count()) &&
          (!r.hi.key || less(p.key(slot), p.recnos[slot], r.hi.key, r.hi.recno)))
        r.hi = {p.key(slot), p.recnos[slot]};
      r.path.emplace_back(&p, slot);
      offset = p.children[slot];
    }
    return false;
  };
  const auto inRange = [&](const Route& r, const char* key, uint32_t recno) {
    return r.leaf != kNone && !(r.lo.key && !less(r.lo.key, r.lo.recno, key, recno)) &&
           !(r.hi.key && less(r.hi.key, r.hi.recno, key, recno));
  };

  // Which leaves the new keys reach, and where the removals lie, in the tree as it is. Nothing
  // changes here; a tree that does not look whole sends the batch one by one.
  const size_t slots = size_t(end_ / kPage) + 1;
  std::vector<uint8_t> reached(slots, 0);
  // The removals in entry order, so that those of one leaf come together and one descent finds
  // them all: their keys one after the other, their records, their places in the batch.
  std::string keys(n * size_t(len), '\0');
  std::vector<uint32_t> recnos(n), index(n);
  const auto keyAt = [&](size_t p) { return keys.data() + p * size_t(len); };
  struct Group {
    uint32_t leaf;       // offset of the leaf
    size_t path;         // its interior pages and slots: leafDepth of them from here in paths
    size_t begin, end;   // its removals, places in keys
  };
  std::vector<Group> groups;
  std::vector<std::pair<Node*, size_t>> paths;
  bool whole = true;
  try {
    if (leafDepth < 0) throw CdxError(path_.string() + ": tag " + tag.name + ": no leaf below the first pages");
    Route r;
    for (size_t i = 0; i < n; ++i) {
      if (inRange(r, changes.after(i), changes.recnos[i])) continue;
      if (!route(changes.after(i), changes.recnos[i], true, r) || r.leaf == kNone || r.leaf / kPage >= slots) {
        whole = false;
        break;
      }
      reached[r.leaf / kPage] = 1;
    }

    if (whole && len <= 16) {
      std::vector<PackedEntry> packed(n);
      for (size_t i = 0; i < n; ++i) {
        char bytes[16] = {};
        std::memcpy(bytes, changes.before(i), size_t(len));
        packed[i] = {keyWord(bytes), keyWord(bytes + 8), changes.recnos[i], uint32_t(i)};
      }
      sortEntries(packed);
      for (size_t p = 0; p < n; ++p) {
        char bytes[16];
        for (int k = 0; k < 8; ++k) {
          bytes[k] = char(packed[p].high >> (56 - 8 * k));
          bytes[8 + k] = char(packed[p].low >> (56 - 8 * k));
        }
        std::memcpy(keys.data() + p * size_t(len), bytes, size_t(len));
        recnos[p] = packed[p].recno;
        index[p] = packed[p].index;
      }
    } else if (whole) {
      std::vector<uint32_t> order(n);
      for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
      std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
        return less(changes.before(x), changes.recnos[x], changes.before(y), changes.recnos[y]);
      });
      for (size_t p = 0; p < n; ++p) {
        std::memcpy(keys.data() + p * size_t(len), changes.before(order[p]), size_t(len));
        recnos[p] = changes.recnos[order[p]];
        index[p] = order[p];
      }
    }

    std::vector<uint8_t> grouped(whole ? slots : 0, 0);
    r.leaf = kNone;
    for (size_t p = 0; whole && p < n; ++p) {
      if (!inRange(r, keyAt(p), recnos[p])) {
        if (!route(keyAt(p), recnos[p], false, r) || (r.leaf != kNone && r.leaf / kPage >= slots) ||
            (r.leaf != kNone && r.path.size() != size_t(leafDepth))) {
          whole = false;
          break;
        }
        if (r.leaf == kNone) continue;  // past every key: not in the tag
      }
      if (reached[r.leaf / kPage]) continue;
      if (!groups.empty() && groups.back().leaf == r.leaf && groups.back().end == p) {
        ++groups.back().end;
        continue;
      }
      // A leaf holds one range of keys: its removals come together, or the tree is not whole.
      if (grouped[r.leaf / kPage]) {
        whole = false;
        break;
      }
      grouped[r.leaf / kPage] = 1;
      groups.push_back({r.leaf, paths.size(), p, p + 1});
      paths.insert(paths.end(), r.path.begin(), r.path.end());
    }
    for (const Group& g : groups) {
      if (!whole) break;
      if (const Node* cached = nodes_.find(g.leaf)) {
        whole = cached->leaf();
      } else if (raw) {
        checkPage(tag, g.leaf);
        whole = (aheadPage(g.leaf)[0] & 2) != 0;
      } else {
        whole = node(tag, g.leaf).leaf();
      }
    }
  } catch (const CdxError&) {
    // A damaged page on the way: one by one meets it in its own time and says so there.
    whole = false;
  }
  if (!whole) {
    for (size_t i = 0; i < n; ++i) {
      removeKey(tag, changes.before(i), changes.recnos[i]);
      insertKey(tag, changes.after(i), changes.recnos[i]);
    }
    return;
  }

  // Removals from the leaves inserts do not reach, each leaf once, in key order. A leaf the
  // batch would empty is left to the one-by-one part (its page leaves the tree there).
  std::vector<char> done(n, 0);
  const size_t klen = size_t(len);
  LeafPacker packer(len, tag.fill);
  std::vector<size_t> found;   // places in keys of the removals found in the leaf
  std::vector<size_t> places;  // and their positions in a leaf in memory
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const Group& g = groups[gi];
    // The next leaf's bytes are asked for now, so that they come from memory while this one
    // is packed (leaves of the read-ahead are read once each, far apart).
    if (raw && gi + 1 < groups.size() && !nodes_.find(groups[gi + 1].leaf)) {
      const unsigned char* next = aheadPage(groups[gi + 1].leaf);
      for (uint32_t line = 0; line < kPage; line += 64) __builtin_prefetch(next + line);
    }
    found.clear();
    const char* lastKey = nullptr;
    uint32_t lastRecno = 0;
    Node* cached = nodes_.find(g.leaf);
    if (!cached && !raw) cached = &node(tag, g.leaf);
    if (cached) {
      Node& lf = *cached;
      places.clear();
      for (size_t p = g.begin; p < g.end; ++p) {
        const size_t pos = lf.lowerBound(keyAt(p), recnos[p], len, true);
        if (pos < lf.count() && compareKeys(lf.key(pos), keyAt(p), len) == 0 && lf.recnos[pos] == recnos[p]) {
          places.push_back(pos);
          found.push_back(p);
        }
      }
      if (places.empty() || places.size() >= lf.count()) continue;
      std::string kept;
      std::vector<uint32_t> keptRecnos;
      kept.reserve(lf.keys.size());
      keptRecnos.reserve(lf.count());
      size_t next = 0;
      for (size_t e = 0; e < lf.count(); ++e) {
        if (next < places.size() && places[next] == e) {
          ++next;
          continue;
        }
        kept.append(lf.key(e), klen);
        keptRecnos.push_back(lf.recnos[e]);
      }
      lf.keys = std::move(kept);
      lf.recnos = std::move(keptRecnos);
      lf.recount();
      lf.dirty = true;
      lastKey = lf.key(lf.count() - 1);
      lastRecno = lf.recnos.back();
    } else {
      const unsigned char* page = aheadPage(g.leaf);
      LeafReader reader;
      if (!reader.openHeader(page, len, tag.fill).empty()) continue;  // damaged: one by one says so
      packer.clear();
      // Entries and removals both in order: a removal's key is compared once per run of
      // equal keys (a frequent word fills whole pages), its record number within the run.
      size_t p = g.begin;
      const char* key = nullptr;
      uint32_t recno = 0;
      bool same = false, fits = true, bad = false;
      bool known = false;     // cmp holds (removal p's key) <=> (the entry's key)
      int cmp = 0;
      bool runAdded = false;  // an entry of the current run of equal keys went into the page
      while (fits && reader.nextChecked(key, recno, same, bad)) {
        if (!same) {
          known = false;
          runAdded = false;
        }
        while (p < g.end) {
          if (!known) {
            cmp = compareKeys(keyAt(p), key, len);
            known = true;
          }
          if (cmp > 0 || (cmp == 0 && recnos[p] >= recno)) break;
          ++p;  // not in the tag: one by one finds nothing either
          known = false;
        }
        if (p < g.end && cmp == 0 && recnos[p] == recno) {
          found.push_back(p++);
          known = false;
          continue;
        }
        fits = runAdded ? packer.addSame(recno) : packer.add(key, recno);
        runAdded = true;
      }
      if (bad || !fits || found.empty() || packer.count() == 0) continue;  // bad: one by one says so
      unsigned char out[kPage];
      packer.write(out, get16(page), get32(page + 4), get32(page + 8));
      changeAheadPage(g.leaf, out);
      lastKey = packer.lastKey();
      lastRecno = packer.lastRecno();
    }
    // The interior keys above: the last entry below each.
    if (leafDepth > 0) {
      const auto* path = paths.data() + g.path;
      Node& parent = *path[leafDepth - 1].first;
      const size_t slot = path[leafDepth - 1].second;
      if (compareKeys(parent.key(slot), lastKey, len) != 0 || parent.recnos[slot] != lastRecno) {
        std::memcpy(parent.keys.data() + slot * klen, lastKey, klen);
        parent.recnos[slot] = lastRecno;
        parent.dirty = true;
      }
      for (int level = leafDepth - 1; level-- > 0;)
        setEntryFromChild(tag, *path[level].first, path[level].second, *path[level + 1].first);
    }
    for (size_t f : found) done[index[f]] = 1;
  }

  // Everything else in the batch's order. The new keys of a batch often follow each other in
  // the tree (an update sets one word code in many records, in record order): an insert that
  // each interior page of the way the one before took would send down the same slot again,
  // and that its leaf holds without a split, is put there as insertKey would put it, without
  // the descent. Inserts that split a page and every removal here go the ordinary way, and
  // the way is looked for again after them.
  std::vector<std::pair<Node*, size_t>> way;  // interior pages from the root and their slots
  Node* wayLeaf = nullptr;                    // the leaf at its end; null: no way known
  const auto findWay = [&](const char* key, uint32_t recno) {
    way.clear();
    wayLeaf = nullptr;
    try {
      uint32_t offset = tag.root;
      for (int depth = 0; depth <= kMaxDepth; ++depth) {
        Node& p = node(tag, offset);
        if (p.leaf()) {
          wayLeaf = &p;
          return;
        }
        if (p.count() == 0) return;
        size_t slot = p.lowerBound(key, recno, len, true);
        if (slot == p.count()) slot = p.count() - 1;
        way.emplace_back(&p, slot);
        offset = p.children[slot];
      }
    } catch (const CdxError&) {
      wayLeaf = nullptr;  // the ordinary insert meets the damage and says so
    }
  };
  const auto onWay = [&](const char* key, uint32_t recno) {
    if (!wayLeaf) return false;
    for (const auto& [p, slot] : way) {
      if (slot > 0 && compareEntry(p->key(slot - 1), p->recnos[slot - 1], key, recno, len, true) >= 0) return false;
      if (slot + 1 < p->count() && compareEntry(key, recno, p->key(slot), p->recnos[slot], len, true) > 0)
        return false;
    }
    return true;
  };
  for (size_t i = 0; i < n; ++i) {
    if (!done[i]) {
      removeKey(tag, changes.before(i), changes.recnos[i]);
      wayLeaf = nullptr;
    }
    const char* key = changes.after(i);
    const uint32_t recno = changes.recnos[i];
    if (!tag.unique) {
      if (!onWay(key, recno)) findWay(key, recno);
      if (wayLeaf) {
        Node& lf = *wayLeaf;
        const size_t pos = lf.lowerBound(key, recno, len, true);
        if (lf.leafSizeWith(pos, key, recno) <= kPage) {
          lf.leafInsert(pos, key, recno);
          lf.dirty = true;
          for (size_t level = way.size(); level-- > 0;)
            setEntryFromChild(tag, *way[level].first, way[level].second,
                              level + 1 < way.size() ? *way[level + 1].first : lf);
          continue;
        }
      }
    }
    insertKey(tag, key, recno);
    wayLeaf = nullptr;
  }
}

void CdxIndex::dropRawPages() const {
  rawDirty_.clear();
  rawDirtyCount_ = 0;
}

void CdxIndex::writeRawPages() {
  if (rawDirtyCount_ == 0) return;
  // Runs of nearby pages, each in one write: a batch spread over a large tag changes pages
  // a few apart, and a write per page costs more than the bytes of the few between. Those go
  // out as the read-ahead holds them, which is what the file holds (no page has been written
  // since it was read); a page between that was decoded and changed is written after this.
  constexpr size_t kGap = 8;      // clean pages a run may take in
  constexpr size_t kRun = 2048;   // pages per write at most
  std::string run;
  size_t slot = 0;
  while (slot < rawDirty_.size()) {
    if (!rawDirty_[slot]) {
      ++slot;
      continue;
    }
    size_t end = slot + 1;  // past the last changed page of the run
    for (size_t next = end; next < rawDirty_.size() && next - end < kGap && next - slot < kRun; ++next)
      if (rawDirty_[next]) end = next + 1;
    run.clear();
    for (size_t s = slot; s < end; ++s) run.append(reinterpret_cast<const char*>(aheadPage(uint32_t(s * kPage))), kPage);
    file_->writeAt(uint64_t(slot) * kPage, run);
    slot = end;
  }
  dropRawPages();
}

// ---------------------------------------------------------------------------------------
// Writing

void CdxIndex::flush(uint32_t recordCount) {
  if (!writable_ || broken_) return;
  applyDeferred();
  bool headersDirty = dir_->headerDirty;
  for (auto& [name, tag] : tags_) headersDirty = headersDirty || tag->headerDirty;
  bool pagesDirty = rawDirtyCount_ > 0;
  nodes_.forEach([&](const Node& n) { pagesDirty = pagesDirty || n.dirty; });
  if (!pagesDirty && !headersDirty && !markerDirty_ && marker_ == recordCount) return;
  PageWriteScope scope(*this);
  if (!markerDirty_) {
    writeMarker(kStale);
    markerDirty_ = true;
  }
  writeDirtyPages();
  writeMarker(recordCount);
  markerDirty_ = false;
  scope.done();
  trimAt_ = 0;  // everything is clean now: trim down to the limit
  trimCache();
}

void CdxIndex::writeDirtyPages() {
  std::vector<Node*> dirty;
  nodes_.forEach([&](Node& n) {
    if (n.dirty) dirty.push_back(&n);
  });
  std::vector<Tag*> headers;
  if (dir_->headerDirty) headers.push_back(dir_.get());
  for (auto& [name, tag] : tags_)
    if (tag->headerDirty) headers.push_back(tag.get());
  if (dirty.empty() && headers.empty()) return;
  std::sort(dirty.begin(), dirty.end(), [](const Node* a, const Node* b) { return a->offset < b->offset; });
  std::string run;
  uint32_t runStart = 0;
  for (Node* n : dirty) {
    if (n->overfull())
      throw CdxError(path_.string() + ": internal error: page" + offsetText(n->offset) + " overflows");
    if (!run.empty() && n->offset != runStart + run.size()) {
      file_->writeAt(runStart, run);
      run.clear();
    }
    if (run.empty()) runStart = n->offset;
    run.resize(run.size() + kPage);
    n->encode(reinterpret_cast<unsigned char*>(run.data()) + run.size() - kPage);
    if (run.size() >= (1u << 20)) {
      file_->writeAt(runStart, run);
      runStart += uint32_t(run.size());
      run.clear();
    }
  }
  if (!run.empty()) file_->writeAt(runStart, run);
  for (Tag* t : headers) {
    put32(reinterpret_cast<unsigned char*>(t->raw.data()), t->root);
    file_->writeAt(t->header, t->raw);
    t->headerDirty = false;
  }
  for (Node* n : dirty) n->dirty = false;
  fileSize_ = file_->size();
}

// ---------------------------------------------------------------------------------------
// Walking and checking

size_t CdxIndex::walkTag(const Tag& tag, const std::function<void(const char*, uint32_t)>& fn, bool strict) const {
  if (&tag != dir_.get()) applyDeferred();
  const std::string what = path_.string() + ": " + (tag.name.empty() ? "tag directory" : "tag " + tag.name) + ": ";
  const size_t len = size_t(tag.keyLength);
  std::unordered_set<uint32_t> seen;
  std::vector<uint32_t> lastAt;
  int leafDepth = -1;
  std::string prevKey;
  uint32_t prevRecno = 0;
  bool any = false;
  size_t count = 0;
  std::function<void(uint32_t, int)> visit = [&](uint32_t offset, int depth) {
    if (depth > kMaxDepth)
      throw CdxError(what + "the tree is deeper than " + std::to_string(kMaxDepth) + " levels");
    if (!seen.insert(offset).second) throw CdxError(what + "page reached twice" + offsetText(offset));
    const Node& n = node(tag, offset);
    if (strict) {
      if (lastAt.size() <= size_t(depth)) lastAt.resize(size_t(depth) + 1, kNone);
      uint32_t prev = lastAt[size_t(depth)];
      if (n.left != prev)
        throw CdxError(what + "left sibling link " + std::to_string(n.left) + " should be " +
                       std::to_string(prev) + offsetText(offset));
      if (prev != kNone && node(tag, prev).right != offset)
        throw CdxError(what + "right sibling link does not lead to the next page" + offsetText(prev));
      lastAt[size_t(depth)] = offset;
      if (depth == 0 && !(n.attr & 1))
        throw CdxError(what + "the root page lacks the root mark" + offsetText(offset));
      if (depth > 0 && (n.attr & 1))
        throw CdxError(what + "a page below the root has the root mark" + offsetText(offset));
    }
    if (n.leaf()) {
      if (strict) {
        if (leafDepth < 0) leafDepth = depth;
        if (leafDepth != depth) throw CdxError(what + "leaves at different depths" + offsetText(offset));
        if (depth > 0 && n.count() == 0) throw CdxError(what + "empty leaf below the root" + offsetText(offset));
      }
      for (size_t i = 0; i < n.count(); ++i) {
        const char* k = n.key(i);
        if (strict && any) {
          int c = compareEntry(k, n.recnos[i], prevKey.data(), prevRecno, int(len), true);
          if (c <= 0 || (tag.unique && std::memcmp(k, prevKey.data(), len) == 0))
            throw CdxError(what + "keys out of order" + offsetText(offset));
        }
        prevKey.assign(k, len);
        prevRecno = n.recnos[i];
        any = true;
        ++count;
        fn(k, n.recnos[i]);
      }
      return;
    }
    if (strict && n.count() == 0) throw CdxError(what + "empty interior page" + offsetText(offset));
    for (size_t i = 0; i < n.count(); ++i) {
      visit(n.children[i], depth + 1);
      if (strict && (!any || std::memcmp(prevKey.data(), n.key(i), len) != 0 || prevRecno != n.recnos[i]))
        throw CdxError(what + "interior key " + std::to_string(i) + " differs from the last key below it" +
                       offsetText(offset));
    }
  };
  visit(tag.root, 0);
  if (strict)
    for (uint32_t last : lastAt)
      if (last != kNone && node(tag, last).right != kNone)
        throw CdxError(what + "the last page of a level has a right sibling" + offsetText(last));
  return count;
}

size_t CdxIndex::checkTag(std::string_view name) const {
  return walkTag(
      requireTag(name), [](const char*, uint32_t) {}, true);
}

size_t CdxIndex::forEachEntry(std::string_view name,
                              const std::function<void(std::string_view, uint32_t)>& fn) const {
  const Tag& tag = requireTag(name);
  const size_t len = size_t(tag.keyLength);
  return walkTag(
      tag, [&](const char* key, uint32_t recno) { fn(std::string_view(key, len), recno); }, false);
}

}  // namespace lex
