// FoxPro compound indexes (.cdx): several named tags in one file, each a B-tree of 512-byte
// pages with compressed keys. The word dictionary finds words by prefix and links by word
// code through them. The on-disk layout is described at the top of cdx_page.cpp.
//
// A CdxIndex is attached to a DbfTable (DbfTable::attachIndex), which keeps every tag up to
// date on each post and orders its navigation by a tag. Pages live in memory once read;
// changes are written at the table's flush, each changed page once, so appending many keys
// costs in proportion to the keys and not to the size of the index. Keys of appended
// records are sorted and put in the tree in batches, when the tag is next read or flushed. An index can also be
// opened on its own, read-only, to walk and check its tags (CdxIndex::openFile).
//
// Key expressions: a character field name, STR(numeric field[, length[, decimals]]) (length
// 10 when not given: "     12345"), or several of those joined by '+'. Keys compare as bytes.
// Files other programs wrote are read whatever their tags' expressions: keys of a single
// numeric, date or integer field are binary there (CdxTagInfo::binaryKeys; a read-only table
// can be ordered by such a tag), and a tag ordered by another collation is walked in its
// stored order (only seeks need byte order). Writers keep to the expressions above.
// Records marked deleted stay in every tag. A unique tag holds one entry per key: the one of
// the lowest record number with that key, as a rebuild would find it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <unordered_set>
#include <vector>

namespace lex {

namespace dbfio {
template <class Error>
class File;
}
namespace cdx {
struct Node;
class EntryStream;

// The decoded pages of one index file by offset: a slot per page of the file, so that each
// step of a descent costs one array access (pages lie on 512-byte boundaries, densely).
class PageCache {
 public:
  PageCache();
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The page at `offset`, or null when it is not in memory.
  Node* find(uint32_t offset) const {
    const size_t slot = offset / kSlotBytes;
    return offset % kSlotBytes == 0 && slot < slots_.size() ? slots_[slot].get() : nullptr;
  }
  // REQUIRES: node->offset on a page boundary and no page at that offset yet.
  Node& put(std::unique_ptr<Node> node);
  void erase(uint32_t offset);
  void clear();
  size_t size() const { return size_; }
  // The pages in offset order; f may not add or erase pages.
  template <class F>
  void forEach(F&& f) const {
    for (const std::unique_ptr<Node>& n : slots_)
      if (n) f(*n);
  }
  // Erases the pages for which keep(page) is false, in offset order, until `target` pages
  // are left.
  template <class F>
  void eraseUnless(F&& keep, size_t target) {
    for (size_t i = 0; i < slots_.size() && size_ > target; ++i)
      if (slots_[i] && !keep(*slots_[i])) {
        slots_[i].reset();
        --size_;
      }
  }

 private:
  static constexpr uint32_t kSlotBytes = 512;  // a page
  std::vector<std::unique_ptr<Node>> slots_;   // by offset / 512; null: not in memory
  size_t size_ = 0;                            // pages in memory
};
}
class CdxIndex;
class CdxEntrySorter;

// Damaged index files (bad header lengths, page pointers out of range or looping, key
// counts that do not fit a page, keys out of order), unsupported key expressions, misuse.
// The message names the file and, where the file is at fault, the offset.
class CdxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What an index needs of the table it indexes; the table (DbfTable) implements it.
class CdxRecordSource {
 public:
  struct Field {
    char type = 'C';  // xBase field type
    int offset = 0;   // position in the record
    int width = 0;    // bytes in the record
  };
  // The field of that name without regard to case; nothing when the table has none.
  virtual std::optional<Field> findField(std::string_view name) const = 0;
  // Records, deleted and not yet flushed ones included.
  virtual uint32_t recordCount() const = 0;
  // Calls fn for every record (deletion mark + fields) in record-number order.
  virtual void scanRecords(const std::function<void(uint32_t recno, const char* record)>& fn) const = 0;
  // Writes the table and every index attached to it (a tag was just built).
  virtual void flushAll() = 0;
  // Writes the records and their count (the index is about to write keys that point at them).
  virtual void flushRecords() = 0;
  // A tag of `index` is gone: an order the table keeps on it ends.
  virtual void tagDropped(const CdxIndex& index, std::string_view tag) = 0;

 protected:
  ~CdxRecordSource() = default;
};

struct CdxTagInfo {
  std::string name;         // upper case, 1..10 characters
  std::string expression;   // key expression as stored
  std::string filter;       // FOR expression as stored ("" for none)
  bool unique = false;      // one entry per key
  bool descending = false;  // read only: tags we create are ascending
  int keyLength = 0;        // bytes per key
  std::string collation;    // "machine" (byte order), the stored name in lower case, or "unknown"
  bool binaryKeys = false;  // keys are numbers, dates or integers in binary form
};

class CdxIndex {
 public:
  // Opens an existing index file on its own, read-only: tags can be walked and searched by
  // stored key bytes, nothing can change. The table of the same name beside it, when there is
  // one, tells which tags have binary keys. Throws CdxError on a damaged directory.
  static std::unique_ptr<CdxIndex> openFile(const std::filesystem::path& path);
  ~CdxIndex();
  CdxIndex(const CdxIndex&) = delete;
  CdxIndex& operator=(const CdxIndex&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Tag names in directory order (byte order of the names).
  std::vector<std::string> tagNames() const;
  bool hasTag(std::string_view name) const;
  // Throws CdxError when there is no such tag.
  CdxTagInfo tagInfo(std::string_view name) const;

  // Builds a tag over every record of the table, replacing a tag of the same name.
  // REQUIRES: attached to a table opened for writing. Throws CdxError on a bad name or
  // expression (the index is unchanged then).
  void addTag(std::string_view name, std::string_view expression, bool unique);
  // Removes a tag. REQUIRES: a writable index. Throws CdxError when there is no such tag.
  void deleteTag(std::string_view name);
  // Rebuilds every tag from the table and writes the file anew (which also gives back the
  // space of deleted tags). REQUIRES: attached to a table opened for writing.
  void reindex();
  // True after an update failed half way: the index no longer matches the table until
  // reindex(); the file is marked so that the next attach rebuilds it.
  bool broken() const { return broken_; }

  // Key bytes of a record (as DbfTable::readRecord gives it) for a tag.
  // REQUIRES: attached to a table.
  std::string recordKey(std::string_view tag, const char* record) const;
  // The key STR(value) gives in a tag whose expression is one STR() term.
  std::string numberKey(std::string_view tag, int64_t value) const;
  // xBase STR(): value rounded to `decimals` places, right-aligned in `width` characters,
  // all '*' when it does not fit.
  static std::string strKey(double value, int width = 10, int decimals = 0);

  // Pages kept decoded in memory; beyond it clean pages are dropped (changed ones stay until
  // the next flush). The default holds about 100 MB.
  void setCacheLimit(size_t pages);

  // Says that about `records` records of the table are about to change. When so many are
  // likely to touch a good part of the pages, the pages the changes need come from a view of
  // the file (where the file cannot be mapped, from a copy read whole now in one sequential
  // pass) instead of one read each, and leaves changed there stay raw, not decoded, until
  // they are written; the view is let go at the next write of pages (the flush that ends the
  // changes). Only the cost changes, never the pages written. Throws CdxError when the file
  // cannot be read.
  void expectChanges(size_t records);

  // Walks a whole tag and checks it: keys in order, every leaf at the same depth, sibling
  // links matching the walk, interior keys equal to the last key below them. Returns the
  // number of entries. Throws CdxError describing the first fault.
  size_t checkTag(std::string_view name) const;
  // Calls fn for every entry of a tag in stored order, without asking for byte order (other
  // programs' collations); pages are still checked and a loop is still an error. Returns the
  // number of entries. Throws CdxError on a damaged tree.
  size_t forEachEntry(std::string_view name,
                      const std::function<void(std::string_view key, uint32_t recno)>& fn) const;

  // ---- Called by the table that owns this index.
  // Opens `path` for `table` (creating an empty index file when missing and writable),
  // rebuilding it when it does not match the table. Throws CdxError.
  static std::unique_ptr<CdxIndex> attach(const std::filesystem::path& path, CdxRecordSource& table,
                                          bool writable);
  // Records already counted are about to be rewritten on disk: marks the file "changing"
  // first (when it is not so marked already), so that an interruption between a record and
  // its keys leaves the index to be rebuilt rather than wrong. A new record needs no mark:
  // the record count the file is marked with does not cover it.
  void recordsAboutToChange();
  // A record was appended / changed (before and after are whole records).
  void recordAppended(uint32_t recno, const char* record);
  void recordChanged(uint32_t recno, const char* before, const char* after);
  // Many records changed, in this order, each at most once: the same pages, byte for byte,
  // as recordChanged for each in turn. Where a single tag's keys change, the removals from
  // leaves that no new key reaches are done leaf by leaf, in key order, each leaf once; the
  // others go one by one, in their order (see cdx.cpp). REQUIRES: the table holds every
  // change already, and no tag is unique (a unique tag looks among the table's records for
  // the one that takes over a key, which must see the records as they were at each change).
  struct Change {
    uint32_t recno;      // the record
    const char* before;  // its bytes before the change
    const char* after;   //   and after
  };
  void recordsChanged(const std::vector<Change>& changes);
  // Writes every changed page and marks the file as matching recordCount records.
  void flush(uint32_t recordCount);
  // Marks the file as out of date with its table (an update failed half way).
  void markBroken() noexcept;

 private:
  friend class CdxCursor;
  using Node = cdx::Node;
  struct Tag;
  struct Term;

  CdxIndex(const std::filesystem::path& path, CdxRecordSource* table, bool writable);
  static std::string emptyFile(uint32_t recordCount);

  void load();
  std::unique_ptr<Tag> readTagHeader(uint32_t offset, std::string name) const;
  char keyFill(const std::string& expression) const;
  Node& node(const Tag& tag, uint32_t offset) const;
  // Page writes of a writer, made safe for readers of the file (see "READERS" in cdx.cpp).
  void beginPageWrites();
  void endPageWrites(bool done);
  struct PageWriteScope;
  // Locks of the file's handle: a writer's for its life; a reader's until it closes.
  void lockAsWriter();
  void lockAsReader();
  bool writerAlive() const;
  // Throws CdxError when `offset` cannot be a page of the tag.
  void checkPage(const Tag& tag, uint32_t offset) const;
  // Reads and checks one page without keeping it.
  void readPage(const Tag& tag, uint32_t offset, Node& out) const;
  // Writes every changed page and tag header (not the record-count mark).
  void writeDirtyPages();
  // Puts sorted entries of appended records into a tag in one pass over its leaves
  // (cdx_merge.cpp).
  void mergeSorted(Tag& tag, cdx::EntryStream& entries);
  Node& newNode(const Tag& tag, bool leaf);
  void trimCache() const;
  Tag* findTag(std::string_view name) const;
  Tag& requireTag(std::string_view name) const;
  void compile(Tag& tag) const;
  std::string keyOf(const Tag& tag, const char* record) const;
  void requireWritable(const char* what) const;
  void writeMarker(uint32_t value);
  void beginChange();
  void setEntryFromChild(const Tag& tag, Node& parent, size_t slot, const Node& child);
  std::vector<Node*> splitNode(Tag& tag, Node& n, bool atEnd);
  std::vector<Node*> insertInto(Tag& tag, Node& n, const char* key, uint32_t recno, int depth, bool& done);
  void insertKey(Tag& tag, const char* key, uint32_t recno);
  void unlinkNode(const Tag& tag, Node& n);
  bool removeFrom(Tag& tag, Node& n, const char* key, uint32_t recno, int depth, bool& emptied);
  bool removeKey(Tag& tag, const char* key, uint32_t recno);
  void refillUnique(Tag& tag, const std::string& key, uint32_t except);
  struct KeyChanges;
  void changeKeysInBatch(Tag& tag, const KeyChanges& changes);
  // The file as expectChanges found it: a view of the file (a copy where it cannot be
  // mapped) with the pages changed in it alone (not decoded) kept aside; those are marked,
  // written at the start of the next page writes, and forgotten when the read-ahead goes
  // without them (a reload, a broken index).
  bool readingAhead() const { return aheadBase_ != nullptr && aheadSize_ == fileSize_; }
  // The page at `offset` as the read-ahead holds it. REQUIRES: readingAhead(), the page
  // within the file.
  const unsigned char* aheadPage(uint32_t offset) const;
  // Puts `bytes` (a page) in the read-ahead at `offset` and marks the page as changed.
  void changeAheadPage(uint32_t offset, const unsigned char* bytes);
  unsigned char* aheadChanged(size_t place) const;  // changed page number `place`
  void dropReadAhead() const;
  void writeRawPages();
  void writeReadAheadChanges();
  void dropRawPages() const;
  void applyDeferred() const;
  std::string tagHeaderBytes(const Tag& tag) const;
  static std::vector<std::pair<std::string, char>> siblingFieldTypes(const std::filesystem::path& path);
  uint32_t buildTree(const Tag& tag, const std::vector<char>& entries, size_t count, uint32_t base,
                     std::string& out) const;
  std::vector<std::unique_ptr<CdxEntrySorter>> gatherKeys(const std::vector<Tag*>& tags) const;
  size_t walkTag(const Tag& tag, const std::function<void(const char*, uint32_t)>& fn, bool strict) const;

  std::filesystem::path path_;                                         // the index file
  CdxRecordSource* table_ = nullptr;                                   // owner; null when opened on its own
  bool writable_ = false;                                              // pages may change
  std::unique_ptr<dbfio::File<CdxError>> file_;                        // the open file (always allocated)
  std::vector<std::pair<std::string, char>> fieldTypes_;               // opened on its own: the table beside
  uint64_t fileSize_ = 0;                                              // bytes in the file (new pages lie past it)
  uint32_t end_ = 0;                                                   // offset for the next new page
  std::vector<uint32_t> headers_;                                      // offsets of the 1024-byte tag headers
  std::unique_ptr<Tag> dir_;                                           // the tag directory (header at offset 0)
  std::map<std::string, std::unique_ptr<Tag>> tags_;                   // by name
  mutable cdx::PageCache nodes_;                                       // page cache by offset
  size_t cacheLimit_;                                                  // pages nodes_ keeps
  mutable size_t trimAt_ = 0;                                          // size at which trimCache looks again
  uint64_t generation_ = 0;       // bumps on every change; cursors find their place again
  bool hasMarker_ = false;        // the file carries our record-count mark
  uint32_t marker_ = 0xFFFFFFFF;  // the mark on disk
  bool markerDirty_ = false;      // the mark says "changing" until flush
  bool broken_ = false;           // an update failed half way
  int pageWrites_ = 0;            // nesting of page-writing scopes
  bool shadow_ = false;           // this scope writes a copy of the file (readers have it open)
  std::filesystem::path shadowPath_;  // the copy
  std::unique_ptr<dbfio::File<CdxError>> original_;  // the file readers have, while the copy is written
  // The read-ahead of expectChanges, until pages are written.
  mutable const char* aheadBase_ = nullptr;  // the file's bytes: file_'s view or aheadCopy_; null: none
  mutable uint64_t aheadSize_ = 0;           // bytes at aheadBase_
  mutable std::string aheadCopy_;            // the file read whole, where it cannot be mapped
  mutable std::vector<uint32_t> aheadSlot_;  // by page: 1 + its place in aheadPages_, 0: as in the file
  static constexpr size_t kAheadChunk = 128;  // pages per chunk of aheadPages_
  mutable std::vector<std::unique_ptr<unsigned char[]>> aheadPages_;  // pages changed in the read-ahead
  mutable size_t aheadCount_ = 0;             // pages in aheadPages_
  mutable std::vector<uint8_t> rawDirty_;    // by page: changed in the read-ahead and not yet on disk
  mutable size_t rawDirtyCount_ = 0;         // pages marked in rawDirty_
};

// A position in one tag: an entry (key bytes, record number), or nowhere (!valid()).
// Survives changes of the index: the next step finds its place again by key and record.
class CdxCursor {
 public:
  // Throws CdxError when the index has no such tag.
  CdxCursor(const CdxIndex& index, std::string_view tag);
  ~CdxCursor();

  bool first();
  bool last();
  // The first entry whose key, compared over key.size() bytes, is >= key. Throws CdxError on
  // a tag not in byte order (another collation).
  bool seek(std::string_view key);
  // The first entry >= (key, recno); key has the full key length. On a tag in another
  // collation: that very entry, found by walking, or nowhere.
  bool seekEntry(std::string_view key, uint32_t recno);
  bool next();
  bool prior();
  // Appends the record numbers of the current entry and of the entries after it with the
  // same key, and leaves the cursor on the first entry with another key (or nowhere), as that
  // many next() would, with the same checks; the run is read from each leaf at once. Returns
  // how many were appended, 0 when !valid(). With `keyBytes`, the entries whose keys begin
  // with the current key's first keyBytes bytes (every word of a prefix).
  size_t takeRun(std::vector<uint32_t>& out);
  size_t takeRun(std::vector<uint32_t>& out, size_t keyBytes);
  bool valid() const { return valid_; }
  const std::string& key() const { return key_; }  // REQUIRES: valid()
  uint32_t recno() const { return recno_; }        // REQUIRES: valid()
  int keyLength() const;

 private:
  void resolve();
  void descendFrom(int dir);
  bool settle(int dir);
  bool step(int dir);
  void take(int dir);
  bool findPlace(const std::string& key, uint32_t recno, int cmpLen, bool byEntry);
  bool seekInLeaf(const std::string& key);
  void requireByteOrder() const;
  void startWalk(bool fromEnd);

  const CdxIndex* index_;                       // the index walked
  std::string tagName_;                         // the tag walked
  const CdxIndex::Tag* tag_ = nullptr;          // resolved tag
  uint64_t generation_ = 0;                     // index generation the path belongs to
  std::vector<std::pair<uint32_t, int>> path_;  // page offset and slot, root first
  bool valid_ = false;                          // on an entry
  std::string key_;                             // current entry
  uint32_t recno_ = 0;                          //   and its record
  size_t budget_ = 0;                           // page visits left before "loop" is declared
  // Walks from first()/last() of a read-only index accept keys out of byte order; a leaf
  // reached twice in one direction is then the sign of a loop.
  bool strict_ = true;                       // steps check the keys' order
  int walkDir_ = 0;                          // direction of the tolerant walk so far
  uint32_t lastLeaf_ = 0xFFFFFFFF;           // leaf of the current entry
  std::unordered_set<uint32_t> leavesSeen_;  // leaves the tolerant walk has left behind
};

}  // namespace lex
