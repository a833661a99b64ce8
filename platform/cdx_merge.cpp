// Compound indexes: many sorted entries put into a tag in one pass over its leaves.
//
// The entries belong to records appended after every record the tag holds, so each one goes
// after every old entry of its key. The pass walks the leaves in order, as the level above
// them lists them (offset and last entry of each), without reading a leaf that gets nothing:
// such a leaf keeps its page, and only its left link is written again when the leaf before
// it grew into more pages. A leaf that gets entries is merged with them and written as full
// pages: the first on its own page, the others at the end of the file. The interior levels
// are then written anew, bottom up, into the pages of the old ones first. A tag with an
// empty root leaf is built this way too, so a whole tag is written once, leaves in key order.
//
// Nothing is kept decoded: pages are read and written straight through the file, so the
// memory the pass takes is one page per level plus 8 + key length bytes per leaf.
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/cdx_internal.h"
#include "platform/dbf_io.h"

namespace lex {

using namespace cdx;
using namespace dbfio;

namespace {

// Pages written in runs: consecutive offsets go out in one write.
class PageSink {
 public:
  explicit PageSink(File<CdxError>& file) : file_(file) {}
  ~PageSink() = default;
  void put(uint32_t offset, const Node& page) {
    if (!run_.empty() && offset != runStart_ + run_.size()) flush();
    if (run_.empty()) runStart_ = offset;
    run_.resize(run_.size() + kPage);
    page.encode(reinterpret_cast<unsigned char*>(run_.data()) + run_.size() - kPage);
    if (run_.size() >= (1u << 20)) flush();
  }
  void flush() {
    if (run_.empty()) return;
    file_.writeAt(runStart_, run_);
    run_.clear();
  }

 private:
  File<CdxError>& file_;
  std::string run_;        // pages not yet written
  uint32_t runStart_ = 0;  // offset of the first of them
};

// One entry of a level list: page offset, last record number, last key.
inline uint32_t levelOffset(const char* e) { return get32(reinterpret_cast<const unsigned char*>(e)); }
inline uint32_t levelRecno(const char* e) { return get32(reinterpret_cast<const unsigned char*>(e) + 4); }

void appendLevel(std::string& level, uint32_t offset, uint32_t recno, const char* key, size_t len) {
  unsigned char head[8];
  put32(head, offset);
  put32(head + 4, recno);
  level.append(reinterpret_cast<const char*>(head), 8);
  level.append(key, len);
}

// Fills leaf pages with entries in order; a full page goes to the sink with a link to the
// page reserved for the next one.
class LeafWriter {
 public:
  template <class Alloc>
  LeafWriter(int keyLength, char fill, PageSink& sink, std::string& level, Alloc&& alloc)
      : sink_(sink), level_(level), alloc_(std::forward<Alloc>(alloc)) {
    page_.keyLength = keyLength;
    page_.fill = fill;
    page_.attr = 2;
    lastKey_.resize(size_t(keyLength));
  }
  // Starts the pages of one leaf at `offset`, linked back to `left`.
  void start(uint32_t offset, uint32_t left) {
    clearPage();
    page_.offset = offset;
    page_.left = left;
  }
  void add(const char* key, uint32_t recno) {
    const int len = page_.keyLength;
    const size_t n = page_.count();
    int stored = storedBytes(n ? page_.key(n - 1) : nullptr, key, len, page_.fill);
    if (n > 0) {
      const size_t grown =
          24 + (n + 1) * size_t(entryBytes(std::max(page_.maxRecno, recno), len)) + page_.keyBytes + size_t(stored);
      if (grown > kPage) {
        const uint32_t next = alloc_();
        page_.right = next;
        emit();
        const uint32_t left = page_.offset;
        clearPage();
        page_.offset = next;
        page_.left = left;
        stored = storedBytes(nullptr, key, len, page_.fill);  // first of its page
      }
    }
    page_.keyBytes += uint32_t(stored);
    page_.keys.append(key, size_t(len));
    page_.recnos.push_back(recno);
    page_.maxRecno = std::max(page_.maxRecno, recno);
    std::memcpy(lastKey_.data(), key, size_t(len));
    haveLast_ = true;
  }
  // The key added last (in this leaf or an earlier one); valid when hasLast().
  bool hasLast() const { return haveLast_; }
  const char* lastKey() const { return lastKey_.data(); }
  // Ends the current leaf, its last page linked to `right`; returns that page's offset.
  uint32_t finish(uint32_t right) {
    page_.right = right;
    emit();
    return page_.offset;
  }

 private:
  void clearPage() {
    page_.keys.clear();
    page_.recnos.clear();
    page_.keyBytes = 0;
    page_.maxRecno = 0;
  }
  void emit() {
    sink_.put(page_.offset, page_);
    const size_t n = page_.count();
    if (n > 0) appendLevel(level_, page_.offset, page_.recnos.back(), page_.key(n - 1), size_t(page_.keyLength));
    else appendLevel(level_, page_.offset, 0, lastKey_.data(), size_t(page_.keyLength));
  }

  Node page_;                       // the page being filled
  PageSink& sink_;                  // where full pages go
  std::string& level_;              // the level list the pages are added to
  std::function<uint32_t()> alloc_;  // offset of a new page
  std::string lastKey_;             // key added last
  bool haveLast_ = false;
};

}  // namespace

void CdxIndex::mergeSorted(Tag& tag, EntryStream& entries) {
  const char* key = nullptr;
  uint32_t recno = 0;
  bool have = entries.next(key, recno);
  if (!have) return;
  // The pass reads and writes the file directly: pages changed in memory go out first, and
  // none stays decoded (they would be out of date afterwards).
  // Keys on disk point at counted records only, for readers and after a crash.
  if (table_) table_->flushRecords();
  PageWriteScope scope(*this);
  writeDirtyPages();
  nodes_.clear();
  trimAt_ = 0;
  ++generation_;

  const size_t len = size_t(tag.keyLength), stride = len + 8;
  std::string leaves;                  // the old leaves in order, as level entries
  std::vector<uint32_t> interiorPages;  // pages of the old interior levels, free for reuse
  Node page;
  readPage(tag, tag.root, page);
  if (page.leaf()) {
    std::string none(len, '\0');
    appendLevel(leaves, tag.root, page.count() ? page.recnos.back() : 0, page.count() ? page.key(page.count() - 1) : none.data(),
                len);
  } else {
    std::vector<uint32_t> level{tag.root}, below;
    for (int depth = 0;; ++depth) {
      if (depth >= kMaxDepth) throw CdxError(path_.string() + ": tag " + tag.name + ": the tree is too deep");
      interiorPages.insert(interiorPages.end(), level.begin(), level.end());
      below.clear();
      std::string entriesBelow;
      for (uint32_t offset : level) {
        readPage(tag, offset, page);
        if (page.leaf() || page.count() == 0)
          throw CdxError(path_.string() + ": tag " + tag.name + ": the levels of the tree are uneven" +
                         offsetText(offset));
        for (size_t i = 0; i < page.count(); ++i) {
          below.push_back(page.children[i]);
          appendLevel(entriesBelow, page.children[i], page.recnos[i], page.key(i), len);
        }
      }
      Node first;
      readPage(tag, below.front(), first);
      if (first.leaf()) {
        leaves.swap(entriesBelow);
        break;
      }
      level.swap(below);
    }
  }

  PageSink sink(*file_);
  auto allocate = [this] {
    if (end_ > 0xFFFF0000u - kPage) throw CdxError(path_.string() + ": the index file is full");
    const uint32_t offset = end_;
    end_ += kPage;
    return offset;
  };
  std::string level;  // the new leaves in order
  LeafWriter out(tag.keyLength, tag.fill, sink, level, allocate);
  const size_t leafCount = leaves.size() / stride;
  uint32_t prevPage = kNone;  // last leaf page of the new sequence
  uint32_t prevOld = kNone;   // the old leaf before the current one
  Node old;
  for (size_t i = 0; i < leafCount; ++i) {
    const char* e = leaves.data() + i * stride;
    const uint32_t offset = levelOffset(e);
    const char* lastKey = e + 8;
    const bool lastLeaf = i + 1 == leafCount;
    // A new entry goes into the first leaf whose last entry comes after it; in a unique tag
    // into the leaf that may hold its key already.
    const auto belongs = [&] {
      if (!have) return false;
      if (lastLeaf) return true;
      const int c = std::memcmp(key, lastKey, len);
      return tag.unique ? c <= 0 : c < 0;
    };
    if (!belongs()) {
      if (prevPage != prevOld) {
        unsigned char link[4];
        put32(link, prevPage);
        file_->writeAt(uint64_t(offset) + 4, link, 4);
      }
      level.append(e, stride);
      prevPage = prevOld = offset;
      continue;
    }
    readPage(tag, offset, old);
    out.start(offset, prevPage);
    size_t j = 0;
    for (;;) {
      const bool takeNew = belongs();
      const bool takeOld = j < old.count();
      if (!takeNew && !takeOld) break;
      if (takeOld && (!takeNew || compareEntry(old.key(j), old.recnos[j], key, recno, int(len), true) <= 0)) {
        out.add(old.key(j), old.recnos[j]);
        ++j;
        continue;
      }
      if (!(tag.unique && out.hasLast() && std::memcmp(out.lastKey(), key, len) == 0)) out.add(key, recno);
      have = entries.next(key, recno);
    }
    prevPage = out.finish(old.right);
    prevOld = offset;
  }

  // The interior levels, bottom up, into the old interior pages first.
  std::sort(interiorPages.begin(), interiorPages.end());
  size_t reused = 0;
  const auto allocateInterior = [&] { return reused < interiorPages.size() ? interiorPages[reused++] : allocate(); };
  const size_t capacity = Node::interiorCapacity(tag.keyLength);
  std::string upper;
  size_t count = level.size() / stride;
  const size_t leafLevel = count;
  Node in;
  in.keyLength = tag.keyLength;
  in.fill = tag.fill;
  while (count > 1) {
    const size_t pages = (count + capacity - 1) / capacity;
    std::vector<uint32_t> offsets(pages);
    for (uint32_t& o : offsets) o = allocateInterior();
    upper.clear();
    for (size_t p = 0; p < pages; ++p) {
      in.attr = pages == 1 ? 1 : 0;
      in.offset = offsets[p];
      in.left = p ? offsets[p - 1] : kNone;
      in.right = p + 1 < pages ? offsets[p + 1] : kNone;
      in.keys.clear();
      in.recnos.clear();
      in.children.clear();
      const size_t from = p * count / pages, to = (p + 1) * count / pages;  // even shares
      for (size_t i = from; i < to; ++i) {
        const char* e = level.data() + i * stride;
        in.keys.append(e + 8, len);
        in.recnos.push_back(levelRecno(e));
        in.children.push_back(levelOffset(e));
      }
      sink.put(in.offset, in);
      appendLevel(upper, in.offset, in.recnos.back(), in.key(in.count() - 1), len);
    }
    level.swap(upper);
    count = pages;
  }
  sink.flush();
  const uint32_t root = levelOffset(level.data());
  if (leafLevel == 1) {
    // A root that is a leaf carries the root bit itself.
    unsigned char attr[2];
    file_->readAt(root, attr, 2);
    attr[0] = uint8_t(attr[0] | 1);
    file_->writeAt(root, attr, 2);
  }
  tag.root = root;
  put32(reinterpret_cast<unsigned char*>(tag.raw.data()), root);
  file_->writeAt(tag.header, tag.raw);
  tag.headerDirty = false;
  fileSize_ = file_->size();
  ++generation_;
  scope.done();
}

}  // namespace lex
