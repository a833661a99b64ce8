#include "search/core/quick.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "database/dictionary.h"
#include "database/documentdb.h"
#include "database/tablefields.h"
#include "platform/cp1251.h"
#include "search/core/criteria.h"

namespace lex {

namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Latin and Cyrillic letters, Ё and ё among them.
bool isLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 192 || c == 168 || c == 184;
}
bool keptInNumber(unsigned char c) { return isDigit(c) || isLetter(c) || c == '-' || c == '/'; }
bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == 0xA0; }

// A chunk that holds a digit and also a letter, "-" or "/" names a document number.
bool isNumberToken(std::string_view chunk) {
  bool digit = false, other = false;
  for (const char c : chunk) {
    const auto b = static_cast<unsigned char>(c);
    digit |= isDigit(b);
    other |= isLetter(b) || b == '-' || b == '/';
  }
  return digit && other;
}

using Bits = std::vector<uint64_t>;

bool test(const Bits& bits, size_t x) { return (bits[x >> 6] >> (x & 63)) & 1; }
void set(Bits& bits, size_t x) { bits[x >> 6] |= uint64_t{1} << (x & 63); }

}  // namespace

QuickTerms ParseQuickLine(std::string_view line, WordStemmer& stemmer) {
  QuickTerms terms;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(static_cast<unsigned char>(line[i]))) ++i;
    size_t end = i;
    while (end < line.size() && !isBlank(static_cast<unsigned char>(line[end]))) ++end;
    const std::string_view chunk = line.substr(i, end - i);
    i = end;
    if (chunk.empty()) continue;
    if (isNumberToken(chunk)) {
      size_t first = 0, last = chunk.size();
      while (first < last && !keptInNumber(static_cast<unsigned char>(chunk[first]))) ++first;
      while (last > first && !keptInNumber(static_cast<unsigned char>(chunk[last - 1]))) --last;
      terms.Numbers.push_back(NormalizeOrderNum(chunk.substr(first, last - first)));
      continue;
    }
    // The dictionary's own cut: runs of word characters; runs shorter than three say too little.
    size_t k = 0;
    while (k < chunk.size()) {
      while (k < chunk.size() && !isWordByte(static_cast<unsigned char>(chunk[k]))) ++k;
      const size_t start = k;
      while (k < chunk.size() && isWordByte(static_cast<unsigned char>(chunk[k]))) ++k;
      if (k - start >= 3) {
        const std::string_view word = chunk.substr(start, k - start);
        terms.Words.emplace_back(word);
        terms.Stems.push_back(stemmer.Stem(word));
      }
    }
  }
  return terms;
}

uint64_t QuickRankKey(const QuickRank& r) {
  // From the top bit down: not a number match (1), not in force (1), words missing from the
  // title (8), the date's place (22), the id (32). Dates past the 4 millionth and counts past
  // 255 share the last place; ids are positive.
  const uint64_t missing = 255 - uint64_t(std::clamp(r.TitleWords, 0, 255));
  const uint64_t date = std::min(r.DateOrder, QuickRank::kNoDate);
  return uint64_t(!r.NumberMatch) << 63 | uint64_t(r.Status != 0) << 62 | missing << 54 | date << 32 |
         uint64_t(uint32_t(r.DocId));
}

// What the order and the filters read of every document, by id: HT's first row of each id.
struct QuickSearch::Facts {
  int32_t maxId = 0;
  int32_t documents = 0;             // HT's rows
  Bits present;                      // the ids HT holds
  std::vector<int32_t> status;       // HTACtive (a null reads as 0)
  std::vector<uint32_t> dateOrder;   // HTDocDate's place among the dates, newest 0; kNoDate
  std::unordered_map<std::string, std::vector<int32_t>> byNumber;  // normalised HTOrderNum -> ids
};

// The bit sets of the stems of the last lines, by dictionary and stem.
struct QuickSearch::WordSets {
  static constexpr size_t kKept = 48;
  struct Entry {
    int stage;
    std::string stem;
    std::shared_ptr<const Bits> bits;
    uint64_t used;  // the clock at the last use
  };
  std::vector<Entry> entries;
  uint64_t clock = 0;
};

QuickSearch::QuickSearch(DocumentDatabase& db) : db_(db), sets_(std::make_unique<WordSets>()) {}
QuickSearch::~QuickSearch() = default;

const QuickSearch::Facts& QuickSearch::facts() {
  if (facts_) return *facts_;
  auto f = std::make_unique<Facts>();
  const MemTable& ht = db_.HT;
  if (ht.active() && ht.hasIndex("IDX_DOC_CODE")) {
    const MemTable::IntegerKeys byId = ht.integerKeys("IDX_DOC_CODE");
    f->documents = ht.recordCount();
    f->maxId = byId.keys.empty() ? 0 : std::max(byId.keys.back(), 0);
    const size_t n = size_t(f->maxId) + 1;
    f->present.assign((n + 63) / 64, 0);
    f->status.assign(n, 0);
    f->dateOrder.assign(n, QuickRank::kNoDate);
    std::vector<std::pair<TDateTime, int32_t>> dated;  // date, id
    for (size_t k = 0; k < byId.keys.size(); ++k) {
      const int32_t id = byId.keys[k];  // INT32_MIN for a row without an id
      if (id < 1 || test(f->present, size_t(id))) continue;
      set(f->present, size_t(id));
      const MemTable::Record row = ht.recordValues(byId.recordSlots[k]);
      if (!row.isNull(HTACtive)) f->status[size_t(id)] = row.integer(HTACtive);
      if (!row.isNull(HTDocDate)) dated.emplace_back(row.dateTime(HTDocDate), id);
      const std::string_view number = row.text(HTOrderNum);
      if (!number.empty()) f->byNumber[NormalizeOrderNum(number)].push_back(id);
    }
    // Equal dates share a place; the newest date is place 0.
    std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    uint32_t place = 0;
    for (size_t k = 0; k < dated.size(); ++k) {
      if (k > 0 && dated[k].first != dated[k - 1].first) ++place;
      f->dateOrder[size_t(dated[k].second)] = std::min(place, QuickRank::kNoDate);
    }
  }
  facts_ = std::move(f);
  return *facts_;
}

std::shared_ptr<const std::vector<uint64_t>> QuickSearch::documentsOf(int stage, const std::string& stem) {
  WordSets& sets = *sets_;
  ++sets.clock;
  for (WordSets::Entry& e : sets.entries)
    if (e.stage == stage && e.stem == stem) {
      e.used = sets.clock;
      return e.bits;
    }
  const size_t maxId = size_t(facts().maxId);
  auto bits = std::make_shared<Bits>((maxId + 1 + 63) / 64, 0);
  WordDictionary& dict = db_.Dictionary;
  if (dict.IsOpen(stage)) {
    std::vector<uint8_t> marked(maxId + 1, 0);
    dict.MarkDocuments(stage, dict.CodesWithPrefix(stage, stem), marked);
    for (size_t x = 1; x <= maxId; ++x)
      if (marked[x]) set(*bits, x);
  }
  if (sets.entries.size() >= WordSets::kKept) {
    const auto oldest = std::min_element(sets.entries.begin(), sets.entries.end(),
                                         [](const auto& a, const auto& b) { return a.used < b.used; });
    sets.entries.erase(oldest);
  }
  sets.entries.push_back({stage, stem, bits, sets.clock});
  return bits;
}

std::optional<QuickResult> QuickSearch::Run(std::string_view line, bool showOld,
                                            const std::function<bool()>& overtaken) {
  const auto stop = [&] { return overtaken && overtaken(); };
  QuickResult result;
  result.Terms = ParseQuickLine(line, stemmer_);
  if (result.Terms.empty()) return result;
  const Facts& f = facts();
  const size_t blocks = f.present.size();

  // Every word must match the title or the text.
  Bits byWords(blocks, result.Terms.Words.empty() ? 0 : ~uint64_t{0});
  std::vector<std::shared_ptr<const Bits>> titles;
  for (const std::string& stem : result.Terms.Stems) {
    if (stop()) return std::nullopt;
    std::shared_ptr<const Bits> title = documentsOf(WordDictionary::Title, stem);
    if (stop()) return std::nullopt;
    std::shared_ptr<const Bits> text = documentsOf(WordDictionary::Text, stem);
    for (size_t b = 0; b < blocks; ++b) byWords[b] &= (*title)[b] | (*text)[b];
    titles.push_back(std::move(title));
  }
  Bits byNumber(blocks, 0);
  for (const std::string& number : result.Terms.Numbers) {
    const auto it = f.byNumber.find(number);
    if (it != f.byNumber.end())
      for (const int32_t id : it->second) set(byNumber, size_t(id));
  }
  if (stop()) return std::nullopt;

  std::vector<uint64_t> keys;
  for (size_t b = 0; b < blocks; ++b) {
    uint64_t found = (byWords[b] | byNumber[b]) & f.present[b];
    while (found) {
      const size_t x = b * 64 + size_t(std::countr_zero(found));
      found &= found - 1;
      const int32_t status = f.status[x];
      if (!showOld && status >= 2) continue;
      QuickRank r;
      r.NumberMatch = test(byNumber, x);
      r.Status = status;
      for (const auto& title : titles) r.TitleWords += test(*title, x) ? 1 : 0;
      r.DateOrder = f.dateOrder[x];
      r.DocId = int32_t(x);
      keys.push_back(QuickRankKey(r));
    }
  }
  std::sort(keys.begin(), keys.end());
  result.Found.reserve(keys.size());
  for (const uint64_t key : keys) result.Found.push_back(int32_t(uint32_t(key)));
  return result;
}

}  // namespace lex
