// The quick search: one line of words and document numbers, typed the way people ask
// ("таможенные брокеры", "127-ФЗ", "ввоз автомобилей физическими лицами"), answered at every
// keystroke with the documents that matter first.
//
// A line is cut into number tokens (a chunk with a digit and a letter, "-" or "/": 127-ФЗ,
// 12-01/6546) and words (runs of three or more dictionary word characters). Each word asks for
// every dictionary word that begins with its stem (WordStemmer), in the title dictionary and
// in the text dictionary. A document is found when every word matches its title or its text,
// or when its number equals a number token; the order is QuickRankBefore.
//
// Costs: a word is one prefix walk and one link walk per dictionary (WordDictionary), kept
// for the words of the last lines, so typing on at the end of a line reads only the last
// word again. The header facts the order needs (status, date, number) are read from HT once
// per QuickSearch, a few bytes per document. Nothing here touches Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/core/stemmer.h"

namespace lex {

class DocumentDatabase;

// What a quick-search line asks for. Texts are Windows-1251.
struct QuickTerms {
  std::vector<std::string> Numbers;  // number tokens, normalised as NormalizeOrderNum does
  std::vector<std::string> Words;    // the words as typed, in line order
  std::vector<std::string> Stems;    // Stems[k]: the upper-case prefix Words[k] asks for
  bool empty() const { return Numbers.empty() && Words.empty(); }
};

// Cuts a line (Windows-1251) into its number tokens and words and stems the words.
QuickTerms ParseQuickLine(std::string_view line, WordStemmer& stemmer);

// What orders one found document.
struct QuickRank {
  bool NumberMatch = false;  // its number equals a number token of the line
  int32_t Status = 0;        // HTACtive: 0 in force
  int TitleWords = 0;        // words of the line that match its title
  // Its HTDocDate's place among the dates of the database, the newest 0; kNoDate without one.
  uint32_t DateOrder = 0;
  int32_t DocId = 0;         // positive

  static constexpr uint32_t kNoDate = (1u << 22) - 1;
};

// The order of the list, as one number per document, smaller first: number matches first;
// then documents in force before the others; then more words matched in the title first;
// then newest date first, documents without a date last; then lower id first.
uint64_t QuickRankKey(const QuickRank& rank);
inline bool QuickRankBefore(const QuickRank& a, const QuickRank& b) { return QuickRankKey(a) < QuickRankKey(b); }

struct QuickResult {
  QuickTerms Terms;            // what the line asked for
  std::vector<int32_t> Found;  // the documents found, in QuickRankBefore order
};

class QuickSearch {
 public:
  // REQUIRES: db's header tables are loaded and db outlives this object. A line with words
  // reads the dictionary, which must be open then (WordDictionary::IsOpen).
  explicit QuickSearch(DocumentDatabase& db);
  ~QuickSearch();
  QuickSearch(const QuickSearch&) = delete;
  QuickSearch& operator=(const QuickSearch&) = delete;

  // Runs a line (Windows-1251). Without showOld, documents with HTACtive 2 and above (old
  // editions, deleted documents) are left out. `overtaken` is asked between the steps; once it
  // says yes the run stops and returns nothing. A line with neither words nor number tokens
  // finds nothing. Throws DictionaryError when a dictionary file cannot be read.
  std::optional<QuickResult> Run(std::string_view line, bool showOld,
                                 const std::function<bool()>& overtaken = nullptr);

 private:
  struct Facts;
  struct WordSets;
  const Facts& facts();
  // The documents whose title (stage 1) or text (stage 2) holds a word beginning with stem,
  // as a bit set over the ids; kept for a few lines.
  std::shared_ptr<const std::vector<uint64_t>> documentsOf(int stage, const std::string& stem);

  DocumentDatabase& db_;
  WordStemmer stemmer_;
  std::unique_ptr<Facts> facts_;  // read from HT on first use
  std::unique_ptr<WordSets> sets_;
};

}  // namespace lex
