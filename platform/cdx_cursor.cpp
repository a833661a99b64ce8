// Compound indexes: a cursor's walk through one tag, down from the root by key or from an
// end, step by step, finding its place again after the tree changed.
#include <algorithm>
#include <cstring>

#include "platform/cdx_internal.h"

namespace lex {

using namespace cdx;

// ---------------------------------------------------------------------------------------
// Cursor

CdxCursor::CdxCursor(const CdxIndex& index, std::string_view tag)
    : index_(&index), tagName_(upperAscii(trimName(tag))) {
  resolve();
}

CdxCursor::~CdxCursor() = default;

int CdxCursor::keyLength() const { return tag_->keyLength; }

void CdxCursor::resolve() {
  if (index_->broken_)
    throw CdxError(index_->path_.string() + ": the index no longer matches its table and must be rebuilt");
  index_->applyDeferred();
  tag_ = &index_->requireTag(tagName_);
  generation_ = index_->generation_;
  budget_ = size_t(index_->end_ / kPage) + 64;
}

void CdxCursor::descendFrom(int dir) {
  for (;;) {
    auto [offset, slot] = path_.back();
    const CdxIndex::Node& n = index_->node(*tag_, offset);
    if (n.leaf() || slot < 0 || size_t(slot) >= n.count()) return;
    if (path_.size() > size_t(kMaxDepth))
      throw CdxError(index_->path_.string() + ": tag " + tag_->name + ": the tree is deeper than " +
                     std::to_string(kMaxDepth) + " levels (a page loop?)");
    const CdxIndex::Node& child = index_->node(*tag_, n.children[size_t(slot)]);
    path_.emplace_back(child.offset, dir > 0 ? 0 : int(child.count()) - 1);
  }
}

bool CdxCursor::settle(int dir) {
  for (;;) {
    descendFrom(dir);
    auto [offset, slot] = path_.back();
    const CdxIndex::Node& n = index_->node(*tag_, offset);
    if (n.leaf() && slot >= 0 && size_t(slot) < n.count()) return true;
    for (;;) {
      path_.pop_back();
      if (path_.empty()) return false;
      path_.back().second += dir;
      const CdxIndex::Node& p = index_->node(*tag_, path_.back().first);
      if (path_.back().second >= 0 && size_t(path_.back().second) < p.count()) break;
    }
    if (budget_-- == 0)
      throw CdxError(index_->path_.string() + ": tag " + tag_->name + ": the pages of the tree form a loop");
  }
}

void CdxCursor::take(int dir) {
  const CdxIndex::Node& leaf = index_->node(*tag_, path_.back().first);
  size_t slot = size_t(path_.back().second);
  const char* k = leaf.key(slot);
  uint32_t r = leaf.recnos[slot];
  if (!strict_) {
    // Without the keys' order to go by, a leaf entered a second time in one direction means
    // the pages loop.
    if (dir != walkDir_) {
      leavesSeen_.clear();
      walkDir_ = dir;
    }
    if (dir != 0 && leaf.offset != lastLeaf_ && !leavesSeen_.insert(leaf.offset).second)
      throw CdxError(index_->path_.string() + ": tag " + tag_->name + ": the pages of the tree form a loop" +
                     offsetText(leaf.offset));
    if (dir == 0) leavesSeen_.insert(leaf.offset);
    lastLeaf_ = leaf.offset;
  } else if (dir != 0 && valid_) {
    int c = compareEntry(k, r, key_.data(), recno_, tag_->keyLength, true);
    if (dir > 0 ? c <= 0 : c >= 0)
      throw CdxError(index_->path_.string() + ": tag " + tag_->name + ": keys out of order" +
                     offsetText(leaf.offset));
  }
  key_.assign(k, size_t(tag_->keyLength));
  recno_ = r;
  valid_ = true;
}

bool CdxCursor::findPlace(const std::string& key, uint32_t recno, int cmpLen, bool byEntry) {
  path_.assign(1, {tag_->root, 0});
  for (;;) {
    if (path_.size() > size_t(kMaxDepth) + 1)
      throw CdxError(index_->path_.string() + ": tag " + tag_->name + ": the tree is deeper than " +
                     std::to_string(kMaxDepth) + " levels (a page loop?)");
    const CdxIndex::Node& n = index_->node(*tag_, path_.back().first);
    size_t slot = n.lowerBound(key.data(), recno, cmpLen, byEntry);
    path_.back().second = int(slot);
    if (n.leaf() || slot >= n.count()) break;
    path_.emplace_back(n.children[slot], 0);
  }
  return settle(+1);
}

// Walks from an end keep the stored order of a read-only index as it is (other programs'
// collations); an index we change, and every walk that starts with a seek, must be in order.
void CdxCursor::startWalk(bool fromEnd) {
  strict_ = !fromEnd || index_->writable_;
  walkDir_ = 0;
  lastLeaf_ = kNone;
  leavesSeen_.clear();
}

void CdxCursor::requireByteOrder() const {
  if (!tag_->byteOrder())
    throw CdxError(index_->path_.string() + ": tag " + tag_->name + " is ordered by the collation " +
                   tag_->collation + ", not by bytes: it cannot be searched by key");
}

bool CdxCursor::first() {
  index_->trimCache();
  resolve();
  startWalk(true);
  valid_ = false;
  path_.assign(1, {tag_->root, 0});
  if (settle(+1)) take(0);
  return valid_;
}

bool CdxCursor::last() {
  index_->trimCache();
  resolve();
  startWalk(true);
  valid_ = false;
  const CdxIndex::Node& root = index_->node(*tag_, tag_->root);
  path_.assign(1, {tag_->root, int(root.count()) - 1});
  if (settle(-1)) take(0);
  return valid_;
}

bool CdxCursor::seek(std::string_view key) {
  index_->trimCache();
  std::string k(key.substr(0, size_t(tag_->keyLength)));
  if (seekInLeaf(k)) return true;
  resolve();
  requireByteOrder();
  startWalk(false);
  valid_ = false;
  k.assign(key.substr(0, size_t(tag_->keyLength)));
  if (findPlace(k, 0, int(k.size()), false)) take(0);
  return valid_;
}

// Searches that go forward key by key (word codes in ascending order) mostly land in the leaf
// the cursor stands on: the place is found there, without a descent from the root. Only when
// the tree is unchanged since the last seek put the cursor there, and the key lies after the
// cursor and within the leaf.
bool CdxCursor::seekInLeaf(const std::string& key) {
  if (!valid_ || !strict_ || generation_ != index_->generation_ || index_->broken_ || path_.empty() ||
      !tag_->byteOrder())
    return false;
  index_->applyDeferred();
  if (generation_ != index_->generation_) return false;
  const CdxIndex::Node& leaf = index_->node(*tag_, path_.back().first);
  const size_t len = key.size();
  if (!leaf.leaf() || leaf.count() == 0 || std::memcmp(key_.data(), key.data(), len) >= 0 ||
      std::memcmp(leaf.key(leaf.count() - 1), key.data(), len) < 0)
    return false;
  path_.back().second = int(leaf.lowerBound(key.data(), 0, int(len), false));
  take(0);
  return true;
}

bool CdxCursor::seekEntry(std::string_view key, uint32_t recno) {
  index_->trimCache();
  resolve();
  std::string k(key.substr(0, size_t(tag_->keyLength)));
  k.resize(size_t(tag_->keyLength), ' ');
  if (!tag_->byteOrder()) {
    // Another collation: the entry is found again by walking to it (a table ordered by such
    // a tag keeps its place this way).
    for (bool ok = first(); ok; ok = next())
      if (recno_ == recno && key_ == k) return true;
    return false;
  }
  startWalk(false);
  valid_ = false;
  if (findPlace(k, recno, tag_->keyLength, true)) take(0);
  return valid_;
}

bool CdxCursor::step(int dir) {
  if (!valid_) return false;
  index_->applyDeferred();
  index_->trimCache();
  if (generation_ != index_->generation_) {
    // The tree changed since: find the entry again by key and record.
    std::string oldKey = key_;
    uint32_t oldRecno = recno_;
    resolve();
    if (!findPlace(oldKey, oldRecno, tag_->keyLength, true)) {
      if (dir > 0) {
        valid_ = false;
        return false;
      }
      return last();
    }
    const CdxIndex::Node& leaf = index_->node(*tag_, path_.back().first);
    size_t slot = size_t(path_.back().second);
    bool same = std::memcmp(leaf.key(slot), oldKey.data(), oldKey.size()) == 0 && leaf.recnos[slot] == oldRecno;
    if (!same && dir > 0) {
      take(+1);
      return true;
    }
  }
  budget_ = size_t(index_->end_ / kPage) + 64;
  path_.back().second += dir;
  if (!settle(dir)) {
    valid_ = false;
    return false;
  }
  take(dir);
  return true;
}

bool CdxCursor::next() { return step(+1); }
bool CdxCursor::prior() { return step(-1); }

size_t CdxCursor::takeRun(std::vector<uint32_t>& out) { return takeRun(out, size_t(tag_->keyLength)); }

size_t CdxCursor::takeRun(std::vector<uint32_t>& out, size_t keyBytes) {
  if (!valid_) return 0;
  const size_t before = out.size();
  const size_t len = size_t(tag_->keyLength);
  const size_t n = std::min(keyBytes, len);
  const std::string run = key_.substr(0, n);
  while (valid_ && std::memcmp(key_.data(), run.data(), n) == 0) {
    out.push_back(recno_);
    index_->applyDeferred();
    if (strict_ && generation_ == index_->generation_) {
      // The rest of the run in this leaf straight from the page, in order as step() would
      // insist: keys ascending, equal keys by ascending record.
      const CdxIndex::Node& leaf = index_->node(*tag_, path_.back().first);
      size_t slot = size_t(path_.back().second);
      while (slot + 1 < leaf.count() && std::memcmp(leaf.key(slot + 1), run.data(), n) == 0) {
        const char* k = leaf.key(slot + 1);
        const uint32_t r = leaf.recnos[slot + 1];
        if (compareEntry(k, r, key_.data(), recno_, int(len), true) <= 0)
          throw CdxError(index_->path_.string() + ": tag " + tag_->name + ": keys out of order" +
                         offsetText(leaf.offset));
        ++slot;
        if (n < len) key_.assign(k, len);
        recno_ = r;
        out.push_back(r);
      }
      path_.back().second = int(slot);
    }
    next();
  }
  return out.size() - before;
}

}  // namespace lex
