// Compound indexes: whole trees built bottom up from sorted keys (a new tag, a rebuild of
// every tag). The pages are coded by cdx_page.cpp, whose head comment gives the layout.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/cdx_internal.h"
#include "platform/dbf_io.h"
#include "platform/fsutil.h"

namespace lex {

using namespace cdx;
using namespace dbfio;

// ---------------------------------------------------------------------------------------
// Building whole trees

std::string CdxIndex::tagHeaderBytes(const Tag& tag) const {
  TagHeader h;
  h.root = tag.root;
  h.keyLength = tag.keyLength;
  h.unique = tag.unique;
  h.descending = tag.descending;
  h.expression = tag.expression;
  h.filter = tag.filter;
  h.marker = marker_;
  return cdx::tagHeaderBytes(h, tag.name.empty());
}

// Writes the pages of a tree holding `count` sorted entries (key bytes + BE record number,
// keyLength + 4 bytes each) into `out`, the first page at file offset `base`. Leaves are
// filled up, interior levels too; returns the root's offset.
uint32_t CdxIndex::buildTree(const Tag& tag, const std::vector<char>& entries, size_t count, uint32_t base,
                             std::string& out) const {
  const int len = tag.keyLength;
  const size_t stride = size_t(len) + 4;
  struct Up {
    std::string key;
    uint32_t recno;
    uint32_t offset;
  };
  std::vector<Up> level, upper;
  auto emit = [&](Node& nd, std::vector<Up>& into) {
    if (uint64_t(base) + out.size() + kPage > 0xFFFF0000ull)
      throw CdxError(path_.string() + ": the index file is too large");
    nd.offset = base + uint32_t(out.size());
    nd.left = into.empty() ? kNone : into.back().offset;
    nd.right = nd.offset + kPage;  // the last page of a level is patched below
    out.resize(out.size() + kPage);
    nd.encode(reinterpret_cast<unsigned char*>(out.data()) + (nd.offset - base));
    into.push_back({std::string(nd.key(nd.count() - 1), size_t(len)), nd.recnos.back(), nd.offset});
  };
  auto patchLastRight = [&](const std::vector<Up>& lv) {
    put32(reinterpret_cast<unsigned char*>(out.data()) + (lv.back().offset - base) + 8, kNone);
  };
  Node leaf;
  leaf.keyLength = len;
  leaf.fill = tag.fill;
  leaf.attr = 2;
  for (size_t i = 0; i < count; ++i) {
    const char* k = entries.data() + i * stride;
    uint32_t r = get32be(reinterpret_cast<const unsigned char*>(k) + len);
    if (leaf.count() > 0) {
      size_t grown = 24 + (leaf.count() + 1) * size_t(entryBytes(std::max(leaf.maxRecno, r), len)) +
                     leaf.keyBytes + size_t(storedBytes(leaf.key(leaf.count() - 1), k, len, leaf.fill));
      if (grown > kPage) {
        emit(leaf, level);
        leaf.keys.clear();
        leaf.recnos.clear();
        leaf.recount();
      }
    }
    leaf.leafInsert(leaf.count(), k, r);
  }
  if (leaf.count() > 0) emit(leaf, level);
  if (level.empty()) {  // an empty tag: one empty root leaf
    uint32_t off = base + uint32_t(out.size());
    leaf.offset = off;
    leaf.attr = 3;
    leaf.left = leaf.right = kNone;
    out.resize(out.size() + kPage);
    leaf.encode(reinterpret_cast<unsigned char*>(out.data()) + (off - base));
    return off;
  }
  patchLastRight(level);
  const size_t cap = Node::interiorCapacity(len);
  while (level.size() > 1) {
    upper.clear();
    for (size_t b = 0; b < level.size(); b += cap) {
      Node in;
      in.keyLength = len;
      in.attr = 0;
      for (size_t i = b; i < std::min(level.size(), b + cap); ++i) {
        in.keys += level[i].key;
        in.recnos.push_back(level[i].recno);
        in.children.push_back(level[i].offset);
      }
      emit(in, upper);
    }
    patchLastRight(upper);
    level.swap(upper);
  }
  uint32_t root = level[0].offset;
  unsigned char* rp = reinterpret_cast<unsigned char*>(out.data()) + (root - base);
  put16(rp, uint16_t(get16(rp) | 1));
  return root;
}

// Keys of every record for each tag, sorted in bounded memory, from one scan of the table.
std::vector<std::unique_ptr<CdxEntrySorter>> CdxIndex::gatherKeys(const std::vector<Tag*>& tags) const {
  std::vector<std::unique_ptr<CdxEntrySorter>> keys;
  for (const Tag* tag : tags) keys.push_back(std::make_unique<CdxEntrySorter>(tag->keyLength, kPendingMemory));
  table_->scanRecords([&](uint32_t recno, const char* record) {
    for (size_t t = 0; t < tags.size(); ++t) {
      const std::string key = keyOf(*tags[t], record);
      keys[t]->add(key.data(), recno);
    }
  });
  for (auto& k : keys) k->finish();
  return keys;
}

// A root leaf without entries.
static std::string emptyRootPage(int keyLength, char fill) {
  Node leaf;
  leaf.keyLength = keyLength;
  leaf.fill = fill;
  leaf.attr = 3;
  std::string page(kPage, '\0');
  leaf.encode(reinterpret_cast<unsigned char*>(page.data()));
  return page;
}

void CdxIndex::addTag(std::string_view name, std::string_view expression, bool unique) {
  requireWritable("add a tag");
  if (!table_) throw CdxError(path_.string() + ": cannot add a tag: no table is attached");
  std::string tagName = upperAscii(trimName(name));
  if (!validTagName(tagName))
    throw CdxError(path_.string() + ": \"" + std::string(name) +
                   "\" is not a tag name (1-10 letters, digits, '_')");
  std::string expr(expression);
  while (!expr.empty() && expr.back() == ' ') expr.pop_back();
  while (!expr.empty() && expr.front() == ' ') expr.erase(0, 1);
  if (expr.size() > 220) throw CdxError(path_.string() + ": tag " + tagName + ": the key expression is too long");
  auto tag = std::make_unique<Tag>();
  tag->name = tagName;
  tag->expression = upperAscii(expr);
  tag->unique = unique;
  compile(*tag);
  if (findTag(tagName)) deleteTag(tagName);
  beginChange();

  // An empty tag at the end of the file, listed in the directory, then filled in one pass.
  PageWriteScope scope(*this);
  tag->header = end_;
  tag->root = end_ + 1024;
  tag->raw = tagHeaderBytes(*tag);
  file_->writeAt(tag->header, tag->raw + emptyRootPage(tag->keyLength, tag->fill));
  end_ = tag->header + 1024 + kPage;
  fileSize_ = std::max<uint64_t>(fileSize_, end_);
  headers_.push_back(tag->header);
  std::string dirKey = paddedName(tagName);
  insertKey(*dir_, dirKey.data(), tag->header);
  Tag& added = *tag;
  tags_[tagName] = std::move(tag);
  auto keys = gatherKeys({&added});
  SorterStream stream(*keys[0]);
  mergeSorted(added, stream);
  ++generation_;
  table_->flushAll();
  scope.done();
}

void CdxIndex::deleteTag(std::string_view name) {
  requireWritable("delete a tag");
  Tag& tag = requireTag(name);
  std::string tagName = tag.name;
  beginChange();
  std::string dirKey = paddedName(tagName);
  if (!removeKey(*dir_, dirKey.data(), tag.header))
    throw CdxError(path_.string() + ": the tag directory has no entry for " + tagName);
  headers_.erase(std::remove(headers_.begin(), headers_.end(), tag.header), headers_.end());
  tags_.erase(tagName);
  ++generation_;
  if (table_) {
    table_->tagDropped(*this, tagName);
    table_->flushAll();
  }
}

void CdxIndex::reindex() {
  requireWritable("rebuild the index");
  if (!table_) throw CdxError(path_.string() + ": cannot rebuild: no table is attached");
  std::vector<Tag*> list;
  for (auto& [name, tag] : tags_) {
    compile(*tag);
    list.push_back(tag.get());
  }
  auto keys = gatherKeys(list);

  // A file of empty tags beside the old one: the directory header, each tag's header and
  // empty root leaf, the directory's pages. The tags are filled there, and the file takes the
  // old one's place when it is whole.
  std::string file(1024, '\0');
  std::vector<char> dirEntries;
  std::vector<std::string> names;
  for (Tag* tag : list) {
    tag->header = uint32_t(file.size());
    tag->root = tag->header + 1024;
    file += tagHeaderBytes(*tag);
    file += emptyRootPage(tag->keyLength, tag->fill);
    std::string key = paddedName(tag->name);
    unsigned char be[4];
    put32be(be, tag->header);
    dirEntries.insert(dirEntries.end(), key.begin(), key.end());
    dirEntries.insert(dirEntries.end(), be, be + 4);
    names.push_back(tag->name);
  }
  Tag dir;
  dir.keyLength = kDirKeyLength;
  std::string dirPages;
  dir.root = buildTree(dir, dirEntries, list.size(), uint32_t(file.size()), dirPages);
  file += dirPages;
  marker_ = kNone;  // "changing" until the tags are filled
  std::string header = tagHeaderBytes(dir);
  std::memcpy(file.data(), header.data(), 1024);

  const std::filesystem::path temp = path_.parent_path() / ("." + path_.filename().string() + ".rebuild");
  // The old file stays open until the new one is in place: its writer byte tells readers a
  // writer lives.
  std::unique_ptr<File<CdxError>> original = std::move(file_);
  file_ = std::make_unique<File<CdxError>>();
  try {
    writeFileAtomic(temp, file);
    file_->open(temp, true);
    // As a writer's copy (beginPageWrites): the new file carries the writer byte before it
    // takes the old name, and stays open under it.
    lockAsWriter();
    load();
    for (size_t t = 0; t < names.size(); ++t) {
      Tag& tag = requireTag(names[t]);
      compile(tag);
      SorterStream stream(*keys[t]);
      mergeSorted(tag, stream);
      keys[t].reset();
    }
    writeMarker(table_->recordCount());
    file_->sync();
    if (::rename(temp.c_str(), path_.c_str()) != 0)
      throw CdxError(temp.string() + ": cannot put the rebuilt index in place (" + std::strerror(errno) + ")");
  } catch (const std::exception& e) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    try {
      file_ = std::move(original);
      load();
      for (auto& [name, tag] : tags_) compile(*tag);
    } catch (const std::exception&) {
      // The old file could not be taken up again; the rebuild's own error, thrown below, is
      // the one that says what went wrong.
    }
    markBroken();
    throw CdxError(path_.string() + ": cannot write the rebuilt index: " + e.what());
  }
  file_->renamed(path_);
  original.reset();
  load();
  for (auto& [name, tag] : tags_) compile(*tag);
  broken_ = false;
  markerDirty_ = false;
  ++generation_;
}

}  // namespace lex
