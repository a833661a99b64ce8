#include "search/core/stemmer.h"

#include <libstemmer.h>

#include <climits>
#include <stdexcept>

#include "platform/cp1251.h"

namespace lex {

namespace {

sb_stemmer* newStemmer(const char* language) {
  sb_stemmer* stemmer = sb_stemmer_new(language, "UTF_8");
  // Only an allocation failure makes a stemmer the library ships come back null.
  if (!stemmer) throw std::bad_alloc();
  return stemmer;
}

}  // namespace

WordStemmer::WordStemmer() : russian_(newStemmer("russian")), english_(nullptr) {
  try {
    english_ = newStemmer("english");
  } catch (...) {
    // The Russian stemmer is ours alone: freed before the error goes on.
    sb_stemmer_delete(russian_);
    throw;
  }
}

WordStemmer::~WordStemmer() {
  sb_stemmer_delete(russian_);
  sb_stemmer_delete(english_);
}

std::string WordStemmer::Stem(std::string_view word) {
  bool cyrillic = false, latin = false;
  for (const char c : word) {
    const auto b = static_cast<unsigned char>(c);
    cyrillic |= b >= 192;
    latin |= (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
  }
  std::string stem(word.substr(0, std::min(word.size(), kKeyWidth * 4)));
  if (cyrillic || latin) {
    const std::string utf8 = cp1251ToUtf8(lowerCase(stem));
    sb_stemmer* stemmer = cyrillic ? russian_ : english_;
    const sb_symbol* out = sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(utf8.data()),
                                           static_cast<int>(std::min<size_t>(utf8.size(), INT_MAX)));
    // A null result is the stemmer running out of memory: the word is then its own stem.
    if (out && sb_stemmer_length(stemmer) > 0)
      stem = utf8ToCp1251(std::string_view(reinterpret_cast<const char*>(out), size_t(sb_stemmer_length(stemmer))));
  }
  stem = upperCase(stem);
  if (stem.size() > kKeyWidth) stem.resize(kKeyWidth);
  return stem;
}

}  // namespace lex
