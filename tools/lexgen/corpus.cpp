// The prose of generated document bodies.
//
// Generated databases should read like real Russian text, so that word dictionaries, search
// and find-in-text meet realistic word frequencies, lengths and punctuation. Two Debian
// packages carry plenty of it and are present on the build machines:
//
//   fortunes-ru   /usr/share/games/fortunes/ru/<collection>   UTF-8 text, entries between
//                 lines "%", attribution lines beginning with "--"
//   manpages-ru   /usr/share/man/ru/man<N>/<page>.<N>.gz       gzip-compressed troff sources
//
// Both are read in sorted file order, turned into plain paragraphs, cut into sentences and
// converted to Windows-1251; only sentences that look like Russian prose are kept. The list
// therefore depends only on the installed package versions, never on directory order. When
// neither package is installed a short built-in list of legal prose keeps the generator usable.
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp1251.h"
#include "tools/lexgen/fixture.h"

namespace lex::fixture {
namespace {

namespace fs = std::filesystem;

// Collections left out of the bundled sample's prose: their humour does not suit a
// database that people open as a product demonstration.
constexpr std::string_view kSkippedCollections[] = {"sex", "flirt", "drink", "lovers", "love_s"};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

void putLe16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void putLe32(std::string& out, uint32_t v) {
  putLe16(out, v & 0xFFFF);
  putLe16(out, v >> 16);
}
uint32_t getLe32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

// Decompresses a one-member gzip file. The deflate stream of a gzip member is exactly the
// payload of a deflated ZIP entry, and its trailer carries the CRC and size a ZIP directory
// needs; so the member is wrapped into a one-entry archive in memory and inflated by libzip,
// the library (over zlib) through which the system reads all its archives. Returns "" when
// the file is not a gzip file libzip can inflate.
std::string gunzip(const std::string& gz) {
  // RFC 1952 member header: 1F 8B 08 flags mtime(4) xfl os [extra] [name] [comment] [hcrc]
  if (gz.size() < 18 || static_cast<unsigned char>(gz[0]) != 0x1F || static_cast<unsigned char>(gz[1]) != 0x8B ||
      gz[2] != 8)
    return {};
  const unsigned flags = static_cast<unsigned char>(gz[3]);
  size_t pos = 10;
  if (flags & 4) {  // FEXTRA
    if (pos + 2 > gz.size()) return {};
    pos += 2 + (static_cast<unsigned char>(gz[pos]) | (static_cast<unsigned char>(gz[pos + 1]) << 8));
  }
  for (unsigned bit : {8u, 16u}) {  // FNAME, FCOMMENT: zero-terminated
    if (flags & bit) {
      size_t end = gz.find('\0', pos);
      if (end == std::string::npos) return {};
      pos = end + 1;
    }
  }
  if (flags & 2) pos += 2;  // FHCRC
  if (pos + 8 > gz.size()) return {};
  const size_t compressed = gz.size() - 8 - pos;
  const uint32_t crc = getLe32(gz, gz.size() - 8);
  const uint32_t size = getLe32(gz, gz.size() - 4);

  std::string zipBytes;
  zipBytes.reserve(compressed + 100);
  auto commonFields = [&](std::string& out) {
    putLe16(out, 20);    // version needed
    putLe16(out, 0);     // flags
    putLe16(out, 8);     // deflate
    putLe16(out, 0);     // time
    putLe16(out, 0x21);  // date 01.01.1980
    putLe32(out, crc);
    putLe32(out, static_cast<uint32_t>(compressed));
    putLe32(out, size);
    putLe16(out, 1);  // name length
    putLe16(out, 0);  // extra length
  };
  putLe32(zipBytes, 0x04034b50);
  commonFields(zipBytes);
  zipBytes += 'm';
  zipBytes.append(gz, pos, compressed);
  const uint32_t centralOffset = static_cast<uint32_t>(zipBytes.size());
  putLe32(zipBytes, 0x02014b50);
  putLe16(zipBytes, 20);  // version made by
  commonFields(zipBytes);
  putLe16(zipBytes, 0);  // comment length
  putLe16(zipBytes, 0);  // disk
  putLe16(zipBytes, 0);  // internal attributes
  putLe32(zipBytes, 0);  // external attributes
  putLe32(zipBytes, 0);  // offset of the local header
  zipBytes += 'm';
  const uint32_t centralSize = static_cast<uint32_t>(zipBytes.size()) - centralOffset;
  putLe32(zipBytes, 0x06054b50);
  putLe16(zipBytes, 0);
  putLe16(zipBytes, 0);
  putLe16(zipBytes, 1);
  putLe16(zipBytes, 1);
  putLe32(zipBytes, centralSize);
  putLe32(zipBytes, centralOffset);
  putLe16(zipBytes, 0);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
  std::string out;
  if (source) {
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
      zip_source_free(source);
    } else {
      if (zip_file_t* file = zip_fopen_index(archive, 0, 0)) {
        out.resize(size);
        zip_int64_t got = zip_fread(file, out.data(), size);
        if (zip_fclose(file) != 0 || got != static_cast<zip_int64_t>(size)) out.clear();
      }
      zip_discard(archive);  // read-only: nothing to write, frees the source too
    }
  }
  zip_error_fini(&error);
  return out;
}

// ---- troff to plain text ----

// Plain text of the escapes that matter in the manual pages' prose; others are dropped.
std::string namedGlyph(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> glyphs[] = {
      {"em", "\xE2\x80\x94"},
      {"en", "\xE2\x80\x93"},
      {"lq", "\xE2\x80\x9C"},
      {"rq", "\xE2\x80\x9D"},
      {"Fo", "\xC2\xAB"},
      {"Fc", "\xC2\xBB"},
      {"aq", "'"},
      {"dq", "\""},
      {"hy", "-"},
      {"mi", "-"},
      {"bu", "\xE2\x80\xA2"},
      {"co", "\xC2\xA9"},
      {"ti", "~"},
      {"ha", "^"},
      {"lh", ""},
  };
  for (const auto& [n, text] : glyphs)
    if (n == name) return std::string(text);
  return {};
}

// Removes font changes, size changes, strings and other escapes from one troff text line.
// A backslash that is meant as a character ("\e", "\\") stays a backslash, so that the
// sentence holding it is dropped later: such sentences are about shell syntax, not prose.
std::string stripEscapes(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 >= line.size()) break;  // line continuation
    char e = line[++i];
    auto bracketed = [&](size_t from) -> std::pair<std::string_view, size_t> {
      // "(xx", "[name]" or a single character; returns the name and the last index used
      if (from >= line.size()) return {{}, from - 1};
      if (line[from] == '(') return {line.substr(from + 1, 2), std::min(from + 2, line.size() - 1)};
      if (line[from] == '[') {
        size_t end = line.find(']', from);
        if (end == std::string_view::npos) end = line.size() - 1;
        return {line.substr(from + 1, end - from - 1), end};
      }
      return {line.substr(from, 1), from};
    };
    switch (e) {
      case '"':  // comment to the end of the line
        return out;
      case '-':
        out += '-';
        break;
      case ' ':
      case '~':
      case '0':
        out += ' ';
        break;
      case '.':
        out += '.';
        break;
      case 'e':
      case '\\':
        out += '\\';
        break;
      case '(':
      case '[': {
        auto [name, last] = bracketed(i);
        out += namedGlyph(name);
        i = last;
        break;
      }
      case 'f':
      case '*':
      case 'n':
      case 'F':
      case 'm':
      case 'g':
      case 'k': {
        auto [name, last] = bracketed(i + 1);
        i = last;
        break;
      }
      case 's': {  // \s-1, \s+2, \s0, \s(12
        size_t j = i + 1;
        if (j < line.size() && (line[j] == '+' || line[j] == '-')) ++j;
        if (j < line.size() && line[j] == '(') j += 2;  // two-digit size: stop on its last digit
        i = std::min(j, line.size() - 1);
        break;
      }
      default:  // \& \| \^ \% \c \/ \, and the rest: no text
        break;
    }
  }
  return out;
}

// Plain paragraphs of one troff page. Requests end a paragraph, except the font macros,
// whose arguments are running text.
std::vector<std::string> troffParagraphs(const std::string& source) {
  std::vector<std::string> paragraphs;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) paragraphs.push_back(std::move(current));
    current.clear();
  };
  size_t start = 0;
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string::npos) end = source.size();
    std::string_view line(source.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '.' || line[0] == '\'') {
      size_t nameEnd = line.find_first_of(" \t", 1);
      std::string_view name = line.substr(1, nameEnd == std::string_view::npos ? line.npos : nameEnd - 1);
      static constexpr std::string_view fontMacros[] = {"B", "I", "BR", "RB", "IR", "RI", "BI", "IB", "SM", "SB"};
      if (nameEnd != std::string_view::npos &&
          std::find(std::begin(fontMacros), std::end(fontMacros), name) != std::end(fontMacros)) {
        std::string args;
        for (char c : line.substr(nameEnd))
          if (c != '"') args += c;
        current += ' ';
        current += stripEscapes(args);
      } else {
        flush();
      }
      continue;
    }
    current += ' ';
    current += stripEscapes(line);
  }
  flush();
  return paragraphs;
}

// ---- fortunes ----

std::vector<std::string> fortuneParagraphs(const std::string& text) {
  std::vector<std::string> paragraphs;
  std::string current;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    size_t first = line.find_first_not_of(" \t");
    if (line == "%" || first == std::string_view::npos) {
      if (!current.empty()) paragraphs.push_back(std::move(current));
      current.clear();
      continue;
    }
    if (line.substr(first, 2) == "--") continue;  // attribution
    current += ' ';
    current += line;
  }
  if (!current.empty()) paragraphs.push_back(std::move(current));
  return paragraphs;
}

// ---- sentences ----

bool isCyrillicUpper(unsigned char c) { return (c >= 0xC0 && c <= 0xDF) || c == 0xA8; }
bool isCyrillic(unsigned char c) { return c >= 0xC0 || c == 0xA8 || c == 0xB8; }
bool isLatin(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A sentence worth keeping: Russian, starts with a capital, ends like a sentence, holds no
// characters that would look like markup or code.
bool isProse(const std::string& s) {
  if (s.size() < 25 || s.size() > 400) return false;
  if (!isCyrillicUpper(static_cast<unsigned char>(s[0]))) return false;
  char last = s.back();
  if (last != '.' && last != '!' && last != '?') return false;
  int cyr = 0, lat = 0;
  for (unsigned char c : s) {
    if (c < 0x20 || c == '<' || c == '>' || c == '\\' || c == '{' || c == '}' || c == '|' || c == '_' ||
        c == '@' || c == '#' || c == '$' || c == '=' || c == '*' || c == '/')
      return false;
    if (isCyrillic(c)) ++cyr;
    else if (isLatin(c)) ++lat;
  }
  return cyr >= 15 && cyr >= 4 * lat;
}

// Converts one paragraph (UTF-8) and appends its prose sentences (Windows-1251).
void addSentences(const std::string& utf8Paragraph, std::vector<std::string>& out) {
  // Collapse white space first; a paragraph is one line of words.
  std::string flat;
  flat.reserve(utf8Paragraph.size());
  for (char c : utf8Paragraph) {
    bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (space) {
      if (!flat.empty() && flat.back() != ' ') flat += ' ';
    } else {
      flat += c;
    }
  }
  while (!flat.empty() && flat.back() == ' ') flat.pop_back();
  if (flat.empty()) return;
  const std::string text = utf8ToCp1251(flat);
  // A '?' the conversion introduced stands for a character the code page lacks: skip the
  // whole paragraph rather than print question marks inside words.
  if (std::count(text.begin(), text.end(), '?') != std::count(flat.begin(), flat.end(), '?')) return;
  size_t begin = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool end = (c == '.' || c == '!' || c == '?') &&
               (i + 1 == text.size() || (text[i + 1] == ' ' && i + 2 < text.size() &&
                                         isCyrillicUpper(static_cast<unsigned char>(text[i + 2]))));
    if (!end) continue;
    std::string sentence = text.substr(begin, i + 1 - begin);
    size_t lead = sentence.find_first_not_of(" -\x96\x97");  // dialogue dashes
    if (lead != std::string::npos) sentence.erase(0, lead);
    if (isProse(sentence)) out.push_back(std::move(sentence));
    begin = i + 2;
  }
}

std::vector<fs::path> sortedFiles(const fs::path& dir, bool recursive) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  auto take = [&](const fs::directory_entry& e) {
    // Symbolic links only repeat other files (".u8" fortunes, aliased manual pages).
    if (e.is_symlink(ec) || !e.is_regular_file(ec)) return;
    files.push_back(e.path());
  };
  if (recursive) {
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) take(e);
  } else {
    for (const auto& e : fs::directory_iterator(dir, ec)) take(e);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> loadFortunes(const fs::path& dir) {
  std::vector<std::string> sentences;
  for (const fs::path& file : sortedFiles(dir, false)) {
    const std::string name = file.filename().string();
    if (file.extension() == ".dat" || file.extension() == ".u8") continue;
    if (std::find(std::begin(kSkippedCollections), std::end(kSkippedCollections), name) !=
        std::end(kSkippedCollections))
      continue;
    const std::string text = readFile(file);
    if (!isValidUtf8(text)) continue;  // the collections are UTF-8; anything else is foreign
    for (const std::string& p : fortuneParagraphs(text)) addSentences(p, sentences);
  }
  return sentences;
}

std::vector<std::string> loadManPages(const fs::path& dir) {
  std::vector<std::string> sentences;
  for (const fs::path& file : sortedFiles(dir, true)) {
    if (file.extension() != ".gz") continue;
    const std::string text = gunzip(readFile(file));
    if (text.empty() || !isValidUtf8(text)) continue;
    for (const std::string& p : troffParagraphs(text)) addSentences(p, sentences);
  }
  return sentences;
}

// Legal prose for machines without the two packages.
constexpr const char* kBuiltIn[] = {
    "Настоящий приказ вступает в силу по истечении десяти дней после его официального опубликования.",
    "Контроль за исполнением настоящего приказа возложить на первого заместителя председателя Комитета.",
    "Таможенным органам обеспечить неукоснительное соблюдение требований настоящего документа.",
    "Начальникам региональных таможенных управлений довести настоящий приказ до сведения подчиненных таможен.",
    "Таможенная стоимость товаров определяется в соответствии с законодательством Российской Федерации.",
    "Декларант обязан представить документы, подтверждающие заявленную таможенную стоимость товаров.",
    "Таможенные платежи уплачиваются до принятия или одновременно с принятием грузовой таможенной декларации.",
    "При отсутствии сведений о стране происхождения товаров применяются ставки ввозных таможенных пошлин в "
    "двойном размере.",
    "Товары помещаются под таможенный режим в порядке, предусмотренном Таможенным кодексом Российской Федерации.",
    "Должностные лица таможенных органов вправе требовать представления документов и сведений, необходимых для "
    "таможенного контроля.",
    "Решение таможенного органа может быть обжаловано в вышестоящий таможенный орган или в суд.",
    "Сведения, указанные в грузовой таможенной декларации, должны соответствовать сведениям, содержащимся в "
    "товаросопроводительных документах.",
    "Таможенное оформление товаров производится в местах нахождения таможенных органов во время их работы.",
    "Перемещение товаров через таможенную границу без соблюдения установленных требований влечет ответственность.",
    "Порядок заполнения графы декларации определяется инструкцией, утвержденной настоящим приказом.",
    "В случае выявления нарушений таможенный орган составляет протокол об административном правонарушении.",
    "Льготы по уплате таможенных платежей предоставляются в соответствии с законодательством Российской "
    "Федерации.",
    "Классификация товаров осуществляется в соответствии с Товарной номенклатурой внешнеэкономической "
    "деятельности.",
    "Валютный контроль осуществляется уполномоченными банками и таможенными органами в пределах их компетенции.",
    "Таможенный орган выдает разрешение на временное хранение товаров на складе временного хранения.",
    "Срок временного хранения товаров не может превышать двух месяцев со дня их предъявления таможенному органу.",
    "Документы, представляемые в таможенный орган, должны быть составлены на русском языке.",
    "Таможенный орган вправе проводить проверку достоверности сведений после выпуска товаров.",
    "Лица, осуществляющие деятельность в области таможенного дела, включаются в реестр таможенных брокеров.",
    "Признать утратившими силу приказы и письма Комитета согласно прилагаемому перечню.",
    "Разъяснения по вопросам применения настоящего письма направлять в Главное управление таможенных доходов.",
    "Настоящее письмо доводится до сведения таможенных органов для использования в работе.",
    "Таможенным органам при осуществлении таможенного оформления руководствоваться настоящими разъяснениями.",
    "Информацию о ходе исполнения настоящего приказа представить в установленный срок.",
    "Установить, что сертификаты соответствия представляются одновременно с грузовой таможенной декларацией.",
    "Обеспечить взаимодействие таможенных органов с налоговыми органами при проведении проверок.",
    "Перечень товаров, подлежащих лицензированию, утверждается Правительством Российской Федерации.",
    "Транзит товаров осуществляется под таможенным контролем до таможенного органа назначения.",
    "Таможенный перевозчик несет ответственность за доставку товаров в таможенный орган назначения.",
    "Физические лица перемещают товары через таможенную границу в упрощенном льготном порядке.",
    "Акцизы уплачиваются по ставкам, установленным законодательством о налогах и сборах.",
    "Налог на добавленную стоимость уплачивается при ввозе товаров на таможенную территорию Российской Федерации.",
    "Статистическая отчетность представляется в Центральное информационно-техническое таможенное управление.",
    "Настоящее постановление вступает в силу со дня его официального опубликования.",
    "Министерствам и ведомствам привести свои нормативные правовые акты в соответствие с настоящим "
    "постановлением.",
    "Федеральным органам исполнительной власти обеспечить реализацию мер, предусмотренных настоящим документом.",
    "Действие настоящего порядка распространяется на товары, ввозимые на территорию Российской Федерации.",
};

std::vector<std::string> loadCorpus() {
  std::vector<std::string> sentences = loadFortunes("/usr/share/games/fortunes/ru");
  std::vector<std::string> man = loadManPages("/usr/share/man/ru");
  sentences.insert(sentences.end(), std::make_move_iterator(man.begin()), std::make_move_iterator(man.end()));
  if (sentences.empty()) {
    std::fprintf(stderr,
                 "lexgen: neither Russian fortunes nor Russian manual pages are installed; "
                 "document bodies use the built-in sentences\n");
    for (const char* s : kBuiltIn) sentences.push_back(cp(s));
  }
  return sentences;
}

}  // namespace

const std::vector<std::string>& corpusSentences() {
  static const std::vector<std::string> sentences = loadCorpus();
  return sentences;
}

}  // namespace lex::fixture
