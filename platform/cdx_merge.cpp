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
// A leaf is merged entry by entry from its page bytes into new page bytes (LeafReader,
// LeafPacker); runs of equal keys, most of a link tag, pass without being compared or copied
// again. Old pages are read and written through a window of consecutive pages, new ones in
// runs at the end of the file. Nothing is kept decoded, so the memory the pass takes is the
// window, one page per level and 8 + key length bytes per leaf.
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/cdx_internal.h"
#include "platform/dbf_io.h"

namespace lex {

using namespace cdx;
using namespace dbfio;

namespace {

// New pages, at the end of the file, written in runs: consecutive offsets go out in one write.
class PageSink {
 public:
  explicit PageSink(File<CdxError>& file) : file_(file) {}
  ~PageSink() = default;
  void put(uint32_t offset, const unsigned char* page) {
    if (!run_.empty() && offset != runStart_ + run_.size()) flush();
    if (run_.empty()) runStart_ = offset;
    run_.append(reinterpret_cast<const char*>(page), kPage);
    if (run_.size() >= (1u << 20)) flush();
  }
  void put(uint32_t offset, const Node& page) {
    unsigned char bytes[kPage];
    page.encode(bytes);
    put(offset, bytes);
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

// The old pages of the file, read and written a window of consecutive pages at a time. A
// tag's leaves lie mostly side by side in key order, and a merge that touches one leaf in
// eight would otherwise read and write them page by page. The window is written back, from
// its first changed page to its last, before it moves on.
class PageWindow {
 public:
  // `end`: the old end of the file; the window never reaches past it, where new pages go.
  PageWindow(File<CdxError>& file, uint64_t end) : file_(file), end_(end), bytes_(kWindow) {}
  ~PageWindow() = default;
  // The bytes of the page at `offset` (checked by the caller to lie before `end`); valid until
  // the next call. With `change`, the page is written back with the window.
  unsigned char* page(uint32_t offset, bool change) {
    if (offset < start_ || uint64_t(offset) + kPage > start_ + size_) {
      flush();
      start_ = offset;
      size_ = size_t(std::min<uint64_t>(kWindow, end_ - offset));
      file_.readAt(start_, bytes_.data(), size_);
    }
    const size_t at = offset - start_;
    if (change) {
      dirtyFrom_ = std::min(dirtyFrom_, at);
      dirtyTo_ = std::max(dirtyTo_, at + kPage);
    }
    return bytes_.data() + at;
  }
  void flush() {
    if (dirtyFrom_ < dirtyTo_) file_.writeAt(start_ + dirtyFrom_, bytes_.data() + dirtyFrom_, dirtyTo_ - dirtyFrom_);
    dirtyFrom_ = SIZE_MAX;
    dirtyTo_ = 0;
  }

 private:
  static constexpr size_t kWindow = 64 * 1024;
  File<CdxError>& file_;
  uint64_t end_;
  std::vector<unsigned char> bytes_;
  uint64_t start_ = 0;  // offset of the window's first page
  size_t size_ = 0;     // bytes read into the window
  size_t dirtyFrom_ = SIZE_MAX, dirtyTo_ = 0;  // changed bytes of the window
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

// Fills leaf pages with entries in order; a full page goes out with a link to the page
// reserved for the next one: an old page into the window, a new one to the sink.
class LeafWriter {
 public:
  template <class Alloc>
  LeafWriter(int keyLength, char fill, PageWindow& window, uint64_t oldEnd, PageSink& sink, std::string& level,
             Alloc&& alloc)
      : len_(size_t(keyLength)),
        packer_(keyLength, fill),
        window_(window),
        oldEnd_(oldEnd),
        sink_(sink),
        level_(level),
        alloc_(std::forward<Alloc>(alloc)),
        lastKey_(len_, '\0') {}
  // Starts the pages of one leaf at `offset`, linked back to `left`.
  void start(uint32_t offset, uint32_t left) {
    packer_.clear();
    offset_ = offset;
    left_ = left;
  }
  void add(const char* key, uint32_t recno) {
    if (!packer_.add(key, recno)) {
      nextPage();
      packer_.add(key, recno);  // an empty page takes any entry
    }
    haveLast_ = true;
  }
  // An entry with the key added last.
  void addSame(uint32_t recno) {
    if (!packer_.addSame(recno)) {
      nextPage();
      packer_.addSame(recno);
    }
  }
  // The key added last (in this leaf or an earlier one); valid when hasLast().
  bool hasLast() const { return haveLast_; }
  const char* lastKey() const { return packer_.count() ? packer_.lastKey() : lastKey_.data(); }
  // Ends the current leaf, its last page linked to `right`; returns that page's offset.
  uint32_t finish(uint32_t right) {
    emit(right);
    return offset_;
  }

 private:
  void nextPage() {
    const uint32_t next = alloc_();
    emit(next);
    packer_.clear();
    left_ = offset_;
    offset_ = next;
  }
  void emit(uint32_t right) {
    unsigned char bytes[kPage];
    unsigned char* page = offset_ < oldEnd_ ? window_.page(offset_, true) : bytes;
    packer_.write(page, 2, left_, right);
    if (page == bytes) sink_.put(offset_, bytes);
    if (packer_.count() > 0) {
      std::memcpy(lastKey_.data(), packer_.lastKey(), len_);
      appendLevel(level_, offset_, packer_.lastRecno(), packer_.lastKey(), len_);
    } else {
      appendLevel(level_, offset_, 0, lastKey_.data(), len_);
    }
  }

  size_t len_;
  LeafPacker packer_;                // the page being filled
  PageWindow& window_;               // old pages
  uint64_t oldEnd_;                  // pages before it are old
  PageSink& sink_;                   // new pages
  std::string& level_;               // the level list the pages are added to
  std::function<uint32_t()> alloc_;  // offset of a new page
  uint32_t offset_ = 0, left_ = kNone;  // the page being filled: where it goes, its left link
  std::string lastKey_;              // key of the last page written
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

  // Leaf pages that lie before the old end are read and changed through the window; the
  // pages of the interior levels are read above and written after the window's last write.
  const uint64_t oldEnd = fileSize_;
  PageWindow window(*file_, oldEnd);
  PageSink sink(*file_);
  auto allocate = [this] {
    if (end_ > 0xFFFF0000u - kPage) throw CdxError(path_.string() + ": the index file is full");
    const uint32_t offset = end_;
    end_ += kPage;
    return offset;
  };
  const auto leafBytes = [&](uint32_t offset, bool change) {
    checkPage(tag, offset);
    return window.page(offset, change);
  };
  std::string level;  // the new leaves in order
  LeafWriter out(tag.keyLength, tag.fill, window, oldEnd, sink, level, allocate);
  const size_t leafCount = leaves.size() / stride;
  uint32_t prevPage = kNone;  // last leaf page of the new sequence
  uint32_t prevOld = kNone;   // the old leaf before the current one
  LeafReader old;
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
    bool takeNew = belongs();
    if (!takeNew) {
      if (prevPage != prevOld) put32(leafBytes(offset, true) + 4, prevPage);
      level.append(e, stride);
      prevPage = prevOld = offset;
      continue;
    }
    // The old page is read whole before its first new page overwrites it.
    unsigned char oldPage[kPage];
    std::memcpy(oldPage, leafBytes(offset, false), kPage);
    if (std::string bad = old.open(oldPage, tag.keyLength, tag.fill); !bad.empty())
      throw CdxError(path_.string() + ": tag " + tag.name + ": " + bad + offsetText(offset));
    const uint32_t right = get32(oldPage + 8);
    out.start(offset, prevPage);
    const char* oldKey = nullptr;
    uint32_t oldRecno = 0;
    bool oldSame = false;
    bool haveOld = old.next(oldKey, oldRecno, oldSame);
    // Old leaves hold runs of equal keys: the key bytes are compared again only when the old
    // or the new key changed.
    int c = 0;
    bool compared = false;
    while (haveOld || takeNew) {
      if (haveOld && takeNew && !compared) {
        c = std::memcmp(oldKey, key, len);
        compared = true;
      }
      if (haveOld && (!takeNew || c < 0 || (c == 0 && oldRecno <= recno))) {
        if (oldSame) out.addSame(oldRecno);
        else out.add(oldKey, oldRecno);
        haveOld = old.next(oldKey, oldRecno, oldSame);
        compared = compared && oldSame;
        continue;
      }
      if (!(tag.unique && out.hasLast() && std::memcmp(out.lastKey(), key, len) == 0)) out.add(key, recno);
      have = entries.next(key, recno);
      takeNew = belongs();
      compared = false;
    }
    prevPage = out.finish(right);
    prevOld = offset;
  }
  window.flush();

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
