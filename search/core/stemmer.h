// Word forms for the quick search: a word reduced to the stem its grammatical forms share, so
// that "таможенных", "таможенные" and "таможенной" all ask for the dictionary words that begin
// with ТАМОЖЕН.
//
// The reduction is the Snowball stemmer's (Russian for a word with a Cyrillic letter, English
// for one with a Latin letter). It speaks UTF-8, so the word is converted from Windows-1251 and
// back. One stemmer object is not safe to share between threads.
#pragma once

#include <string>
#include <string_view>

struct sb_stemmer;

namespace lex {

class WordStemmer {
 public:
  // The longest key the dictionary compares: words are stored by their first 32 characters.
  static constexpr size_t kKeyWidth = 32;

  WordStemmer();
  ~WordStemmer();
  WordStemmer(const WordStemmer&) = delete;
  WordStemmer& operator=(const WordStemmer&) = delete;

  // The stem of one dictionary word (Windows-1251, word bytes only, any case), upper-cased
  // and cut to kKeyWidth characters: the prefix its forms share in the dictionary. A word of
  // digits is its own stem. Never empty for a non-empty word.
  std::string Stem(std::string_view word);

 private:
  sb_stemmer* russian_;  // owned
  sb_stemmer* english_;  // owned
};

}  // namespace lex
