#include "viewer/core/documentmodel.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define LEX_VIEW_SSE2 1
#else
#define LEX_VIEW_SSE2 0
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LEX_VIEW_AVX2 1  // chosen at run time, where the processor has it
#else
#define LEX_VIEW_AVX2 0
#endif

#include "database/reporting.h"
#include "platform/cp1251.h"
#include "platform/notices.h"

namespace lex {

namespace {

constexpr size_t kHeaderLines = 14;
constexpr size_t kMaxDocName = 80;
constexpr size_t kMaxOrderNum = 20;

// One marker of line `line`: an "L" marker outside the text view is a link over the columns
// start..end (each minus 1), a "B" marker a label; anything else is dropped.
void registerMarker(std::string_view content, int line, std::string_view view, int32_t start, int32_t end,
                    std::vector<TDocLink>& links, std::vector<TDocBookmark>& labels) {
  if (content.empty()) return;
  if (content[0] == 'L' && view != DocumentModel::TextView()) {
    if (content.size() < 3) return;
    const std::string_view params = content.substr(2);
    const size_t colon = params.find(':');
    const std::string_view idText = params.substr(0, colon);
    std::string_view lineText = colon == std::string_view::npos ? std::string_view() : params.substr(colon + 1);
    lineText = lineText.substr(0, lineText.find('<'));
    TDocLink link;
    link.Line = line;
    link.StartPos = start;
    link.EndPos = end;
    link.TargetDocId = ParseInteger(idText);
    link.TargetLine = ParseInteger(lineText);
    links.push_back(link);
  } else if (content[0] == 'B') {
    labels.push_back({std::string(content.size() > 2 ? content.substr(2) : std::string_view()), line});
  }
}

// Bit k set where block[k] is CR, LF or "<": the bytes a marker scan stops at.
uint32_t interestingBytes(const char* block) {
#if LEX_VIEW_SSE2
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
      _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
  return static_cast<uint32_t>(_mm_movemask_epi8(hits));
#else
  uint32_t mask = 0;
  for (int k = 0; k < 16; ++k)
    if (block[k] == '\r' || block[k] == '\n' || block[k] == '<') mask |= 1u << k;
  return mask;
#endif
}

// What the cutting of a text into lines looks for in a block of 64 bytes: the line breaks
// (but the LF of a CR LF pair within the block) and the starts of "</", bit k for byte k.
constexpr size_t kBlock = 64;
struct BlockBits {
  uint64_t breaks = 0, tags = 0;
};

// REQUIRES: block[0, kBlock + 1) is readable (a tag's "/" may be the byte after the block).
// Sixteen bytes at a time where the processor can: a megabyte document is mostly plain text
// with a line break every few dozen bytes and markup on a few lines.
BlockBits blockBits(const char* block) {
  BlockBits bits;
#if LEX_VIEW_SSE2
  uint64_t cr = 0, lf = 0;
  for (size_t q = 0; q < kBlock; q += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + q));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + q + 1));
    cr |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))))
          << q;
    lf |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))))
          << q;
    bits.tags |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(next, _mm_set1_epi8('/'))))))
                 << q;
  }
  bits.breaks = cr | (lf & ~(cr << 1));
#else
  for (size_t k = 0; k < kBlock; ++k) {
    if (block[k] == '\r' || (block[k] == '\n' && !(k > 0 && block[k - 1] == '\r')))
      bits.breaks |= uint64_t{1} << k;
    if (block[k] == '<' && block[k + 1] == '/') bits.tags |= uint64_t{1} << k;
  }
#endif
  return bits;
}

// blockBits of `count` blocks from s, into out. REQUIRES: s[0, count * kBlock + 1) readable.
void markBlocksPortable(const char* s, size_t count, BlockBits* out) {
  for (size_t b = 0; b < count; ++b) out[b] = blockBits(s + b * kBlock);
}

#if LEX_VIEW_AVX2
// The same, 32 bytes at a time: the marking is a third of the cutting of a large text.
__attribute__((target("avx2"))) void markBlocksAvx2(const char* s, size_t count, BlockBits* out) {
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  const __m256i lt = _mm256_set1_epi8('<'), slash = _mm256_set1_epi8('/');
  for (size_t b = 0; b < count; ++b) {
    const char* block = s + b * kBlock;
    uint64_t crBits = 0, lfBits = 0, tagBits = 0;
    for (size_t q = 0; q < kBlock; q += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + q));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + q + 1));
      const auto bits = [q](int movemask) { return static_cast<uint64_t>(static_cast<uint32_t>(movemask)) << q; };
      crBits |= bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr)));
      lfBits |= bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
      tagBits |= bits(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(v, lt), _mm256_cmpeq_epi8(next, slash))));
    }
    out[b] = {crBits | (lfBits & ~(crBits << 1)), tagBits};
  }
}
#endif

using MarkBlocks = void (*)(const char*, size_t, BlockBits*);
MarkBlocks chooseMarkBlocks() {
#if LEX_VIEW_AVX2
  if (__builtin_cpu_supports("avx2")) return markBlocksAvx2;
#endif
  return markBlocksPortable;
}
const MarkBlocks markBlocks = chooseMarkBlocks();

// The first CR, LF or "<" in s[i, len), or len.
size_t nextStop(const char* s, size_t i, size_t len) {
  for (; i + 16 <= len; i += 16) {
    if (const uint32_t mask = interestingBytes(s + i)) return i + static_cast<size_t>(std::countr_zero(mask));
  }
  while (i < len && s[i] != '\r' && s[i] != '\n' && s[i] != '<') ++i;
  return i;
}

// The marker scan of one line s[0, len) into out. out may be s itself: every byte is written
// at or before the place it was read from. out[0, from) must hold s[0, from) already, and no
// marker may start before `from`. For each marker, marker(content, start, end) is called before
// its text is copied, while its content is still intact; a throw from it leaves out with part
// of the line. Returns the length of the line without its markup.
//
// A marker is "<", "/", a letter, ":" starting at least five characters before the end of the
// line; its content runs to the next "/>". The text after it (up to a line break or "<//") is
// kept, and four characters after that text (the closing tag "<//>") are dropped.
template <typename OnMarker>
size_t scanLine(const char* s, size_t len, size_t from, char* out, OnMarker&& marker) {
  const std::string_view line(s, len);
  size_t i = from, o = from;
  while (i < len) {
    if (i + 6 <= len && s[i] == '<' && s[i + 1] == '/' && s[i + 3] == ':') {
      const auto start = static_cast<int32_t>(o) - 1;
      const size_t close = line.find("/>", i + 2);
      const std::string_view content = line.substr(
          i + 2, close == std::string_view::npos ? std::string_view::npos : close - (i + 2));
      i = close == std::string_view::npos ? len : close + 2;
      size_t textEnd = i;
      if (i < len && s[i] != '<') {
        textEnd = nextStop(s, i, len);
        while (textEnd < len && s[textEnd] == '<' &&
               !(textEnd + 2 < len && s[textEnd + 1] == '/' && s[textEnd + 2] == '/'))
          textEnd = nextStop(s, textEnd + 1, len);
      }
      marker(content, start, start - 1 + static_cast<int32_t>(textEnd - i));
      std::memmove(out + o, s + i, textEnd - i);
      o += textEnd - i;
      i = std::min(len, textEnd + 4);  // the closing tag "<//>"
    } else {
      // Up to the next "<": only there can a marker start.
      const size_t next = std::max(i + 1, nextStop(s, i, len));
      std::memmove(out + o, s + i, next - i);
      o += next - i;
      i = next;
    }
  }
  return o;
}

}  // namespace

const std::string& DocumentModel::TextView() {
  static const std::string name = cp("Текст");
  return name;
}
const std::string& DocumentModel::CardView() {
  static const std::string name = cp("Справка");
  return name;
}
const std::string& DocumentModel::ReferenceView() {
  static const std::string name = cp("Ссылки");
  return name;
}

DocumentModel::DocumentModel(DataModule& dataModule) : db_(dataModule), data_(dataModule) {}

void DocumentModel::AddObserver(DocumentObserver* observer) { observers_.push_back(observer); }

void DocumentModel::RemoveObserver(DocumentObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void DocumentModel::contentsChanged() {
  for (DocumentObserver* o : observers_) o->notifyContentsChanged();
}

void DocumentModel::cursorLineChanged() {
  for (DocumentObserver* o : observers_) o->notifyCursorLineChanged(topLine_ + cursorRow_);
}

void DocumentModel::MeasureFont() {
  if (screen_) cell_ = screen_->SetupFont(fontSize_);
}

void DocumentModel::UpdateVisibleRows() {
  visibleRows_ = screen_ && cell_.LineHeight > 0 ? screen_->TextAreaHeight() / cell_.LineHeight : 0;
}

// ---------------------------------------------------------------------------------------------
// Marker scan

void DocumentModel::ScanMarkers(std::string& text, int line, std::string_view view, std::vector<TDocLink>& links,
                                std::vector<TDocBookmark>& labels) {
  const size_t first = text.find("</");
  if (first == std::string::npos) return;
  std::string out(text.size(), '\0');
  std::memcpy(out.data(), text.data(), first);
  // The line stays as it was when a marker fails.
  out.resize(scanLine(text.data(), text.size(), first, out.data(),
                      [&](std::string_view content, int32_t start, int32_t end) {
                        registerMarker(content, line, view, start, end, links, labels);
                      }));
  text = std::move(out);
}

void DocumentModel::scanDisplayLines(std::string_view view) {
  std::string line;
  for (size_t k = 0; k < spans_.size(); ++k) {
    LineSpan& span = spans_[k];
    if (Line(k).find("</") == std::string_view::npos) continue;
    line.assign(Line(k));
    ScanMarkers(line, static_cast<int>(k), view, links_, labels_);
    // The markup only shortens a line: it fits where it was.
    std::memcpy(text_.data() + span.start, line.data(), line.size());
    span.length = static_cast<uint32_t>(line.size());
  }
}

// ---------------------------------------------------------------------------------------------
// Display lines

const std::vector<std::string>& DocumentModel::Lines() const {
  if (!lineCopiesValid_) {
    lineCopies_.clear();
    lineCopies_.reserve(spans_.size());
    for (size_t k = 0; k < spans_.size(); ++k) lineCopies_.emplace_back(Line(k));
    lineCopiesValid_ = true;
  }
  return lineCopies_;
}

void DocumentModel::setLines(std::vector<std::string>&& lines) {
  size_t total = 0;
  for (const std::string& l : lines) total += l.size();
  text_.clear();
  text_.reserve(total);
  spans_.clear();
  spans_.reserve(lines.size());
  for (const std::string& l : lines) {
    spans_.push_back({static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(l.size())});
    text_ += l;
  }
  lineCopiesValid_ = false;
}

void DocumentModel::loadTextView(std::string text, int32_t docId) {
  static_assert(ZipReader::kMaxEntrySize <= UINT32_MAX, "line offsets are 32 bits");
  text_ = std::move(text);
  spans_.clear();
  lineCopiesValid_ = false;
  char* const base = text_.data();
  const size_t size = text_.size();
  const auto span = [](size_t start, size_t length) {
    return LineSpan{static_cast<uint32_t>(start), static_cast<uint32_t>(length)};
  };

  // The cuts of SplitLines: CR LF, a lone CR or a lone LF ends a line, and a final break
  // starts no other line. First the header, a few short lines.
  LineSpan header[kHeaderLines];
  size_t headerLines = 0;
  size_t lineStart = 0;  // offset of the line being cut
  while (headerLines < kHeaderLines && lineStart < size) {
    size_t brk = lineStart;
    while (brk < size && base[brk] != '\r' && base[brk] != '\n') ++brk;
    header[headerLines++] = span(lineStart, brk - lineStart);
    lineStart = brk + 1;
    if (brk + 1 < size && base[brk] == '\r' && base[brk + 1] == '\n') ++lineStart;
  }
  if (headerLines < kHeaderLines) {
    spans_.assign(header, header + headerLines);
    throw DocumentError(cp("Текст документа ") + std::to_string(docId) + cp(" короче заголовка"));
  }

  // Then the body: its line breaks and "</" found a block at a time, a line with markup
  // cleaned where it lies when its end is found. The scan changes only bytes of that line,
  // all of them looked at already.
  spans_.reserve(size / 40);  // lines of legal texts run 40 to 80 bytes
  size_t markup = std::string::npos;  // the first "</" of the line being cut, from its start
  const std::string& view = TextView();
  const auto clean = [&](size_t length) {
    const int line = static_cast<int>(spans_.size());
    length = scanLine(base + lineStart, length, markup, base + lineStart,
                      [&](std::string_view content, int32_t start, int32_t last) {
                        registerMarker(content, line, view, start, last, links_, labels_);
                      });
    markup = std::string::npos;
    return length;
  };
  // Most lines have no markup: nothing but their stretch to note.
  const auto endLine = [&](size_t at) {
    const size_t length = at - lineStart;
    spans_.push_back(span(lineStart, markup == std::string::npos ? length : clean(length)));
  };
  // Blocks are marked a chunk at a time, the chunk still in the cache when its bits are read.
  constexpr size_t kChunkBlocks = 64;
  BlockBits chunk[kChunkBlocks];
  size_t chunkAt = 0, chunkCount = 0;  // the first block of the chunk, and how many it holds
  for (size_t at = lineStart, block = 0; at < size; at += kBlock, ++block) {
    BlockBits bits;
    if (block - chunkAt < chunkCount) {
      bits = chunk[block - chunkAt];
    } else if (const size_t whole = (size - at - 1) / kBlock; whole > 0) {  // blocks with a byte after them
      chunkAt = block;
      chunkCount = std::min(whole, kChunkBlocks);
      markBlocks(base + at, chunkCount, chunk);
      bits = chunk[0];
    } else {
      for (size_t k = at; k < size && k < at + kBlock; ++k) {
        if (base[k] == '\r' || base[k] == '\n') bits.breaks |= uint64_t{1} << (k - at);
        if (base[k] == '<' && k + 1 < size && base[k + 1] == '/') bits.tags |= uint64_t{1} << (k - at);
      }
    }
    if (bits.tags == 0 && markup == std::string::npos) {  // most blocks: plain lines only
      for (uint64_t mask = bits.breaks; mask != 0; mask &= mask - 1) {
        const size_t k = at + static_cast<size_t>(std::countr_zero(mask));
        if (k < lineStart) continue;  // the LF of a CR LF pair split by the block's end
        spans_.push_back(span(lineStart, k - lineStart));
        lineStart = k + 1 + static_cast<size_t>(base[k] == '\r' && k + 1 < size && base[k + 1] == '\n');
      }
      continue;
    }
    for (uint64_t mask = bits.breaks | bits.tags; mask != 0; mask &= mask - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(mask));
      const size_t k = at + bit;
      if (bits.tags >> bit & 1u) {
        if (markup == std::string::npos) markup = k - lineStart;
      } else if (k >= lineStart) {  // else the LF of a CR LF pair
        endLine(k);
        lineStart = k + 1;
        if (base[k] == '\r' && k + 1 < size && base[k + 1] == '\n') ++lineStart;
      }
    }
  }
  if (lineStart < size) endLine(size);
}

// ---------------------------------------------------------------------------------------------
// Links and tabs

void DocumentModel::LoadLinks(int32_t docId) {
  for (const LinkRecord& record : data_.DocLinks().LinksFrom(docId)) {
    TDocLink link;
    link.Line = record.line;
    link.StartPos = record.startPos;
    link.EndPos = record.endPos;
    link.TargetDocId = record.targetDocId;
    link.TargetLine = record.targetLine;
    links_.push_back(link);
  }
}

void DocumentModel::BuildTabs(int32_t docId, std::string_view tabName) {
  if (tabName != CardView()) {
    tabs_ = {TextView(), CardView()};
    const bool referred = !data_.DocLinks().HostsLinkingTo(docId).empty();
    if (referred || !links_.empty()) tabs_.push_back(ReferenceView());
  }
  tabIndex_ = -1;
  for (size_t k = 0; k < tabs_.size(); ++k) {
    if (tabs_[k] == tabName) {
      tabIndex_ = static_cast<int>(k);
      break;
    }
  }
  for (DocumentObserver* o : observers_) o->notifyTabsChanged();
}

void DocumentModel::TabChange(int index) {
  if (index < 0 || static_cast<size_t>(index) >= tabs_.size()) return;
  // A copy: the open rebuilds the tabs.
  const std::string tab = tabs_[static_cast<size_t>(index)];
  OpenDocument(currentDocId_, true, tab);
}

// ---------------------------------------------------------------------------------------------
// Opening a document

std::string DamagedDocumentText(const std::exception& error) {
  return cp("Документ не может быть открыт из-за повреждения в базе данных!\r\n"
            "Рекомендуется установить последнюю версию базы данных документов с "
            "CD-ROM.\r\n\r\nСообщение об ошибке: ") +
         errorText(error) + ".";
}

void DocumentModel::resetPosition() {
  cursorRow_ = topLine_ = hScrollPos_ = 0;
  UpdateVisibleRows();
  for (DocumentObserver* o : observers_) o->notifyDocumentOpened();
}

bool DocumentModel::OpenDocument(int32_t docId, bool report, std::string_view tabName) {
  const std::string tab(tabName.empty() ? std::string_view(currentTab_) : tabName);
  const std::optional<DocumentRow> row = db_.FindDocumentRow(docId);
  if (!row) return false;

  MeasureFont();
  // The old text goes first: the new one can take its memory.
  std::string().swap(text_);
  spans_.clear();
  lineCopiesValid_ = false;
  matches_.clear();
  links_.clear();
  labels_.clear();

  db_.Unzip().open(db_.DatabaseFile(row->fileName));

  const int32_t prevDocId = currentDocId_;
  const int32_t prevLine = topLine_ + cursorRow_;

  docName_ = row->docName.size() > kMaxDocName ? row->docName.substr(0, kMaxDocName - 3) + "..." : row->docName;
  orderNum_ = row->orderNum.substr(0, kMaxOrderNum);
  docDate_ = row->docDate;
  currentDocId_ = docId;
  currentTab_ = tab;

  const bool textView = tab == TextView();
  if (textView) {
    // Its markup goes in the same pass as the cuts; the text view's markers (labels only)
    // cannot fail.
    loadTextView(db_.ExtractDocumentText(*row), row->docId);
  } else if (tab == CardView()) {
    std::vector<std::string> lines = SplitLines(db_.ExtractDocumentText(*row));
    BuildCard(lines);
    setLines(std::move(lines));
  } else if (tab == ReferenceView()) {
    // The list is built from the link index, so it must be open also when no text view
    // has been shown yet.
    OpenLinkIndex(data_.DocLinks(), db_.DatabasePath, notices());
    std::vector<std::string> lines;
    BuildReferenceList(lines);
    setLines(std::move(lines));
  }

  if (textView) OpenLinkIndex(data_.DocLinks(), db_.DatabasePath, notices());

  try {
    if (!textView) scanDisplayLines(tab);
    if (textView) LoadLinks(docId);
    BuildTabs(docId, tab);
    resetPosition();
    if (OnDocLoad) {
      if (report) OnDocLoad(*this, prevDocId, prevLine, docId, tab, docName_, orderNum_, docDate_);
      else OnDocLoad(*this, prevDocId, prevLine, 0, std::string(), std::string(), std::string(), 0);
    }
    if (OnDocUpdate) OnDocUpdate(*this, currentDocId_);
  } catch (const std::exception& error) {
    notices().Tell(DamagedDocumentText(error), MsgIcon::Error);
  }
  contentsChanged();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Plain text

void DocumentModel::GetDocumentText(int32_t docId, std::vector<std::string>& lines) {
  db_.GetDocumentText(docId, lines);
}

}  // namespace lex
