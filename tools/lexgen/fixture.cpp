// Deterministic generation of database folders.
//
// Everything is derived from Options::seed through our own generator (xoshiro256** seeded by
// splitmix64), never from library distributions whose output changes between versions, and
// never from the clock: ZIP entries carry the fixed time 01.01.2010 12:00. The same seed and
// options therefore give byte-identical folders on one machine (the prose comes from the
// installed packages, see corpus.cpp).
//
// Generation runs in four passes:
//   1. headers: ids, archives, types, owners, titles, dates, numbers, themes, statuses;
//      then the documents whose text is another's (HTLinked) and their targets;
//   2. bodies of the documents with their own text, kept as display lines plus the markers
//      to put back into them (links still without target lines);
//   3. target lines of the links (now that every body's length is known), then the
//      summaries of the linked documents, which show their target's text;
//   4. files: archives (one at a time), themes, link index, INI files.
// With Options::edgeCases an EdgePlanter changes headers between passes 1 and 2 and texts after
// pass 3, drawing from a generator of its own, so that without it nothing changes.
// Display lines and link columns are recorded while the text is laid out, so the summary is
// what the viewer shows by construction; tests re-parse the archives to prove it.
#include "tools/lexgen/fixture.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

#include "platform/cp1251.h"
#include "platform/memtable.h"
#include "platform/tablefile.h"
#include "platform/zipreader.h"

namespace lex::fixture {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Random numbers

class Rng {
 public:
  explicit Rng(uint64_t seed) {
    for (uint64_t& word : state_) word = splitmix(seed);
  }
  uint64_t next() {
    const uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }
  // REQUIRES: n > 0. Uniform in [0, n).
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }
  // Uniform in [lo, hi].
  int range(int lo, int hi) { return lo + static_cast<int>(below(static_cast<uint32_t>(hi - lo + 1))); }
  bool chance(int percent) { return below(100) < static_cast<uint32_t>(percent); }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::array<uint64_t, 4> state_;  // xoshiro256** state
};

// Index into a table of weights.
size_t weighted(Rng& rng, const std::vector<int>& weights) {
  int total = 0;
  for (int w : weights) total += w;
  int r = static_cast<int>(rng.below(static_cast<uint32_t>(total)));
  for (size_t i = 0; i < weights.size(); ++i) {
    if (r < weights[i]) return i;
    r -= weights[i];
  }
  return weights.size() - 1;
}

// ---------------------------------------------------------------------------------------
// Calendar (days since 01.01.1970, proleptic Gregorian)

int daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::tuple<int, int, int> civilFromDays(int z) {
  z += 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  const int d = doy - (153 * mp + 2) / 5 + 1;
  const int m = mp + (mp < 10 ? 3 : -9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

std::string dateText(int days) {
  auto [y, m, d] = civilFromDays(days);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
  return buf;
}

const int kFirstDay = daysFromCivil(1993, 1, 1);
const int kLastDay = daysFromCivil(2006, 12, 31);
// The customs committee became a federal service in 2004; documents follow the rename.
const int kServiceRenamed = daysFromCivil(2004, 6, 1);

// ---------------------------------------------------------------------------------------
// Vocabulary (UTF-8 here, Windows-1251 in the files)

struct Owner {
  const char* name;      // as the header line names the authority
  const char* genitive;  // as titles and link texts name it ("приказ Минфина России")
};

enum OwnerId { kGtk, kFts, kMinfin, kMinek, kMns, kGosst, kCb, kGov, kPres, kCis };

constexpr Owner kOwners[] = {
    {"ГТК России", "ГТК России"},
    {"ФТС России", "ФТС России"},
    {"Минфин России", "Минфина России"},
    {"Минэкономразвития России", "Минэкономразвития России"},
    {"МНС России", "МНС России"},
    {"Госстандарт России", "Госстандарта России"},
    {"ЦБ РФ", "ЦБ РФ"},
    {"Правительство РФ", "Правительства РФ"},
    {"Президент РФ", "Президента РФ"},
    {"Совет глав правительств СНГ", "Совета глав правительств СНГ"},
};

enum class Numbering { Plain, Letter, Telegram, Order, Law, Federal, Suffixed };
enum class Layout { Points, Articles, Letter };

struct DocType {
  const char* name;          // header line 4
  const char* nominative;    // in titles and "см." links
  const char* instrumental;  // after "в соответствии с"
  const char* genitive;      // after "во исполнение"
  bool ownerInTitle;
  std::vector<OwnerId> owners;
  Numbering numbering;
  const char* suffix;  // of Numbering::Suffixed
  Layout layout;
  const char* decree;  // the word that opens the points ("ПРИКАЗЫВАЮ:"), or ""
  int weight;
};

const std::vector<DocType>& docTypes() {
  static const std::vector<DocType> types = {
      {"ПРИКАЗ",
       "Приказ",
       "приказом",
       "приказа",
       true,
       {kGtk, kGtk, kGtk, kMinfin, kMinek, kMns, kGosst},
       Numbering::Plain,
       "",
       Layout::Points,
       "ПРИКАЗЫВАЮ:",
       30},
      {"ПИСЬМО",
       "Письмо",
       "письмом",
       "письма",
       true,
       {kGtk, kGtk, kMinfin, kMns, kCb},
       Numbering::Letter,
       "",
       Layout::Letter,
       "",
       28},
      {"ПОСТАНОВЛЕНИЕ",
       "Постановление",
       "постановлением",
       "постановления",
       true,
       {kGov},
       Numbering::Plain,
       "",
       Layout::Points,
       "Правительство Российской Федерации постановляет:",
       10},
      {"РАСПОРЯЖЕНИЕ",
       "Распоряжение",
       "распоряжением",
       "распоряжения",
       true,
       {kGov, kGtk},
       Numbering::Suffixed,
       "-р",
       Layout::Points,
       "",
       5},
      {"ТЕЛЕГРАММА",
       "Телеграмма",
       "телеграммой",
       "телеграммы",
       true,
       {kGtk},
       Numbering::Telegram,
       "",
       Layout::Letter,
       "",
       6},
      {"ЗАКОН",
       "Закон РФ",
       "Законом РФ",
       "Закона РФ",
       false,
       {kPres},
       Numbering::Law,
       "",
       Layout::Articles,
       "",
       3},
      {"ФЕДЕРАЛЬНЫЙ",
       "Федеральный закон",
       "Федеральным законом",
       "Федерального закона",
       false,
       {kPres},
       Numbering::Federal,
       "",
       Layout::Articles,
       "",
       3},
      {"УКАЗ", "Указ", "Указом", "Указа", true, {kPres}, Numbering::Plain, "", Layout::Points, "ПОСТАНОВЛЯЮ:", 3},
      {"РЕШЕНИЕ", "Решение", "решением", "решения", true, {kCis}, Numbering::Order, "", Layout::Articles, "", 3},
      {"ИНСТРУКЦИЯ",
       "Инструкция",
       "инструкцией",
       "инструкции",
       true,
       {kGtk, kCb},
       Numbering::Suffixed,
       "-И",
       Layout::Points,
       "",
       3},
      {"ПОЛОЖЕНИЕ",
       "Положение",
       "положением",
       "положения",
       true,
       {kCb},
       Numbering::Suffixed,
       "-П",
       Layout::Points,
       "",
       2},
  };
  return types;
}
// The header name the loader maps to "ЗАКОН".
constexpr const char* kFederalType = "ФЕДЕРАЛЬНЫЙ";
// The one type that data.ini leaves out, so that its documents go to id file "0".
constexpr const char* kUnlistedType = "ТЕЛЕГРАММА";

constexpr const char* kSubjects[] = {
    "О таможенной стоимости товаров",
    "Об утверждении Инструкции о порядке заполнения грузовой таможенной декларации",
    "О применении ставок ввозных таможенных пошлин",
    "О порядке уплаты таможенных платежей",
    "О таможенном оформлении товаров, перемещаемых физическими лицами",
    "Об утверждении Положения о складах временного хранения",
    "О внесении изменений и дополнений в Таможенный тариф Российской Федерации",
    "О классификации отдельных товаров в соответствии с ТН ВЭД",
    "О валютном контроле за экспортом товаров",
    "О совершенствовании таможенного контроля за транзитом товаров",
    "О мерах по усилению борьбы с контрабандой",
    "Об установлении ставок вывозных таможенных пошлин на нефть сырую",
    "О сертификации товаров, ввозимых на территорию Российской Федерации",
    "О лицензировании экспорта и импорта товаров",
    "О таможенном режиме временного ввоза",
    "Об упрощенном порядке таможенного оформления",
    "О стране происхождения товаров",
    "О таможенных брокерах",
    "О порядке применения тарифных льгот",
    "Об акцизах на подакцизные товары",
    "О налоге на добавленную стоимость при ввозе товаров",
    "О таможенной статистике внешней торговли",
    "О порядке перемещения товаров в международных почтовых отправлениях",
    "Об экспортном контроле",
    "О реорганизации таможенных органов",
    "О порядке взимания таможенных сборов за таможенное оформление",
    "Об утверждении формы таможенной декларации",
    "О применении системы управления рисками",
    "Об электронном декларировании товаров",
    "О таможенном режиме переработки на таможенной территории",
    "О свободных таможенных зонах и свободных складах",
    "О временном хранении товаров",
    "О контроле за доставкой товаров",
    "О ввозе товаров для личного пользования",
    "О порядке возврата излишне уплаченных таможенных платежей",
};

constexpr const char* kThemes[] = {
    "Таможенная стоимость",
    "Таможенные платежи",
    "Валютный контроль",
    "Классификация товаров",
    "Таможенные режимы",
    "Лицензирование",
    "Сертификация",
    "Транзит",
    "Декларирование",
    "Нетарифное регулирование",
    "Таможенные льготы",
    "Экспортный контроль",
    "Правоохранительная деятельность",
    "Склады временного хранения",
    "Почтовые отправления",
    "Физические лица",
    "Акцизы",
    "Налог на добавленную стоимость",
    "Страна происхождения",
    "Таможенная статистика",
};
constexpr int kThemeCount = static_cast<int>(std::size(kThemes));
// The last themes are listed in data.ini's [Themes] instead of theme.ini.
constexpr int kThemesOnlyInDataIni = 2;

// Edge cases: the kind whose data.ini key is written in another case than its header lines,
// the kind some header lines write in another case than data.ini, the theme that theme.ini
// and data.ini give different id files, and the theme that neither names.
constexpr const char* kKindKeyInOtherCase = "ПРИКАЗ";
constexpr const char* kKindKeyAsWritten = "Приказ";
constexpr const char* kTypeInOtherCase = "ПИСЬМО";
constexpr const char* kTypeAsWritten = "Письмо";
constexpr int kSplitTheme = 7;  // "Транзит"
constexpr const char* kSplitThemeIniFile = "21";
constexpr const char* kSplitThemeDataIniFile = "15";
constexpr const char* kUnnamedTheme = "Интеллектуальная собственность";
// Titles whose words the dictionary splits ("2005-го"), breaks at "ё" or cuts to 32 letters;
// the last two long words agree in their first 32 letters.
constexpr const char* kAwkwardSubjects[] = {
    "О порядке ввоза товаров (ред. 2005-го)",
    "Об учёте и отчётности товаров, помещённых на склады временного хранения",
    "О классификации тетрахлордибензопарадиоксинсодержащих отходов",
    "О запрете ввоза товаров, загрязнённых тетрахлордибензопарадиоксинсодержащими веществами",
};

constexpr const char* kSigners[] = {"А.Н. Кругликов", "М.В. Ванин",   "Б.С. Сергеев",
                                    "В.Ф. Дронов",    "Н.А. Смирнов", "И.П. Ковалев"};

// Ordinary "<" in running text: the scanner must show these as text.
constexpr const char* kLessThanPhrases[] = {
    "при таможенной стоимости < 5000 рублей",
    "для партий весом <= 10 кг",
    "с пометкой </> в правом углу",
};

// ---------------------------------------------------------------------------------------
// Plan of one document

// A marker to put back into a display line: at column `col`, covering `anchorLen` display
// characters; L markers take their parameters from the link of `link`.
struct Mark {
  int32_t line = 0;
  int32_t col = 0;
  int32_t anchorLen = 0;
  char letter = 0;
  std::string params;  // label name, or the parameters of an unknown marker
  bool closed = true;  // false: the anchor runs to the end of the line, no closing tag
  int link = -1;       // index into the document's links (L markers)
};

struct Plan {
  Document doc;
  const DocType* type = nullptr;
  OwnerId owner = kGtk;
  int dayNumber = 0;
  int archive = 0;
  int linkedTo = -1;  // plan index of the text shown instead, -1 when own text
  int bodyBytes = 0;  // aimed size of the body
  bool unknownMarker = false, openEndLink = false, lessThan = false;
  std::vector<Mark> marks;        // in line and column order
  std::vector<int> linkTargets;   // plan index of each link's target
  std::vector<std::string> stub;  // own body of a linked document
  bool deadLinked = false;        // HTLinked names a missing id; the stub is its only text
  int32_t repeatEntryId = 0;      // > 0: a later entry of this name repeats the document's id
};

// The date other texts cite a document by: its own, also when its date line was left empty.
std::string citedDate(const Plan& p) { return p.doc.date.empty() ? dateText(p.dayNumber) : p.doc.date; }

std::string orderNumber(Rng& rng, const DocType& type, int year) {
  char buf[32];
  switch (type.numbering) {
    case Numbering::Plain:
      std::snprintf(buf, sizeof buf, "%d", rng.range(1, 1800));
      break;
    case Numbering::Letter:
      std::snprintf(buf, sizeof buf, "%02d-%02d/%d", rng.range(1, 30), rng.range(1, 12), rng.range(100, 45000));
      break;
    case Numbering::Telegram:
      std::snprintf(buf, sizeof buf, "%d/%02d", rng.range(1, 999), year % 100);
      break;
    case Numbering::Order:
      std::snprintf(buf, sizeof buf, "%d/%02d", rng.range(1, 60), rng.range(1, 12));
      break;
    case Numbering::Law:
      std::snprintf(buf, sizeof buf, "%d-1", rng.range(4000, 5400));
      break;
    case Numbering::Federal:
      std::snprintf(buf, sizeof buf, "%d-ФЗ", rng.range(1, 250));
      break;
    case Numbering::Suffixed:
      std::snprintf(buf, sizeof buf, "%d%s", rng.range(1, 2500), type.suffix);
      break;
  }
  return cp(buf);
}

std::string lowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(lowerByte(static_cast<unsigned char>(s[0])));
  return s;
}

// "<type> <authority> от <date> № <number>" in one of the three grammatical cases; the
// authority is left out where the text would grow longer than `maxLength` (link texts must
// fit into a line of the body).
enum class Case { Nominative, Instrumental, Genitive };
std::string citation(const Plan& p, Case c, size_t maxLength = 60) {
  const DocType& t = *p.type;
  std::string word = cp(c == Case::Nominative     ? t.nominative
                        : c == Case::Instrumental ? t.instrumental
                                                  : t.genitive);
  std::string tail = cp(" от ") + citedDate(p) + cp(" № ") + p.doc.orderNum;
  if (t.ownerInTitle) {
    std::string full = word + " " + cp(kOwners[p.owner].genitive) + tail;
    if (full.size() <= maxLength) return full;
  }
  return word + tail;
}

std::string makeTitle(Rng& rng, const Plan& p, bool overlong) {
  std::string subject = cp(kSubjects[rng.below(std::size(kSubjects))]);
  if (overlong) {
    // Several subjects in one title, as consolidated acts are named; well over 255 bytes.
    std::vector<std::string> parts{subject};
    size_t length = subject.size();
    while (length < 300) {
      parts.push_back(lowerFirst(cp(kSubjects[rng.below(std::size(kSubjects))])));
      length += parts.back().size() + 2;
    }
    subject = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) subject += (i + 1 == parts.size() ? cp(" и ") : ", ") + parts[i];
  } else if (rng.chance(15)) {
    subject += cp(" и признании утратившими силу отдельных нормативных актов");
  }
  return citation(p, Case::Nominative, std::string::npos) + " \"" + subject + "\"";
}

// ---------------------------------------------------------------------------------------
// Body layout

constexpr int kCentre = 70;

struct Token {
  explicit Token(std::string t) : text(std::move(t)) {}
  std::string text;
  char letter = 0;  // 0: plain word; else the marker letter of the anchor at the start
  int32_t anchorLen = 0;
  std::string params;  // label or unknown marker parameters
  int target = -1;     // L: plan index of the target
};

class BodyWriter {
 public:
  BodyWriter(Rng& rng, const std::vector<std::string>& corpus, const std::vector<Plan>& plans,
             const std::vector<int>& ownTexts, int self)
      : rng_(rng), corpus_(corpus), plans_(plans), ownTexts_(ownTexts), self_(self) {}

  void write(Plan& plan);

 private:
  void emit(std::string line) {
    rawBytes_ += line.size() + 2;
    plan_->doc.bodyLines.push_back(std::move(line));
  }
  void centred(const std::string& text) {
    const int pad = std::max(0, (kCentre - static_cast<int>(text.size())) / 2);
    emit(std::string(pad, ' ') + text);
  }
  Mark& mark(int32_t col, int32_t anchorLen, char letter, std::string params) {
    Mark m;
    m.line = static_cast<int32_t>(plan_->doc.bodyLines.size());
    m.col = col;
    m.anchorLen = anchorLen;
    m.letter = letter;
    m.params = std::move(params);
    rawBytes_ += 4 + 2 + m.params.size() + 4 + (letter == 'L' ? 12 : 0);
    plan_->marks.push_back(std::move(m));
    return plan_->marks.back();
  }
  void linkAt(int32_t col, int32_t anchorLen, int target, bool closed);
  void label(const std::string& name) { mark(0, 0, 'B', name); }
  void paragraph(const std::vector<Token>& tokens, int width);
  void addWords(std::vector<Token>& tokens, const std::string& text);
  std::vector<Token> prose(int sentences, bool allowLink);
  int pickTarget() {
    if (ownTexts_.size() < 2) return -1;
    for (;;) {
      int t = ownTexts_[rng_.below(static_cast<uint32_t>(ownTexts_.size()))];
      if (t != self_) return t;
    }
  }

  Rng& rng_;
  const std::vector<std::string>& corpus_;
  const std::vector<Plan>& plans_;
  const std::vector<int>& ownTexts_;  // plans that have their own text: link targets
  int self_;
  Plan* plan_ = nullptr;
  size_t rawBytes_ = 0;  // bytes of the body lines written so far, markup included
};

void BodyWriter::linkAt(int32_t col, int32_t anchorLen, int target, bool closed) {
  Link link;
  link.line = static_cast<int32_t>(plan_->doc.bodyLines.size());
  link.startPos = col - 1;
  link.endPos = col + anchorLen - 2;
  link.targetDocId = plans_[target].doc.id;
  Mark& m = mark(col, anchorLen, 'L', {});
  m.closed = closed;
  m.link = static_cast<int>(plan_->doc.links.size());
  plan_->doc.links.push_back(link);
  plan_->linkTargets.push_back(target);
}

void BodyWriter::addWords(std::vector<Token>& tokens, const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    if (end > i) tokens.push_back(Token{text.substr(i, end - i)});
    i = end + 1;
  }
}

// A run of consecutive corpus sentences, sometimes led by a reference to another document.
std::vector<Token> BodyWriter::prose(int sentences, bool allowLink) {
  std::vector<Token> tokens;
  size_t at = rng_.below(static_cast<uint32_t>(corpus_.size()));
  int target = allowLink && rng_.chance(30) ? pickTarget() : -1;
  for (int s = 0; s < sentences; ++s, at = (at + 1) % corpus_.size()) {
    std::string sentence = corpus_[at];
    if (s == 0 && target >= 0) {
      Case c = Case::Instrumental;
      switch (rng_.below(3)) {
        case 0:
          addWords(tokens, cp("В соответствии с"));
          break;
        case 1:
          addWords(tokens, cp("Во исполнение"));
          c = Case::Genitive;
          break;
        default:
          addWords(tokens, cp("С учетом положений"));
          c = Case::Genitive;
          break;
      }
      Token anchor{citation(plans_[target], c) + ","};
      anchor.letter = 'L';
      anchor.anchorLen = static_cast<int32_t>(anchor.text.size()) - 1;
      anchor.target = target;
      tokens.push_back(std::move(anchor));
      sentence = lowerFirst(sentence);
    }
    addWords(tokens, sentence);
  }
  if (target < 0 && allowLink && rng_.chance(10)) {
    // "(см. Приказ ... № 12)." after the last sentence.
    target = pickTarget();
    if (target >= 0) {
      if (!tokens.empty() && tokens.back().text.back() == '.') tokens.back().text.pop_back();
      tokens.push_back(Token{cp("(см.")});
      Token anchor{citation(plans_[target], Case::Nominative) + ")."};
      anchor.letter = 'L';
      anchor.anchorLen = static_cast<int32_t>(anchor.text.size()) - 2;
      anchor.target = target;
      tokens.push_back(std::move(anchor));
    }
  }
  return tokens;
}

// Greedy word wrap: the first line indented by five spaces, no line longer than `width`
// unless a single word is; marked tokens are never split.
void BodyWriter::paragraph(const std::vector<Token>& tokens, int width) {
  std::string line = "     ";
  bool hasWord = false;
  for (const Token& token : tokens) {
    if (hasWord && line.size() + 1 + token.text.size() > static_cast<size_t>(width)) {
      emit(std::move(line));
      line.clear();
      hasWord = false;
    }
    if (hasWord) line += ' ';
    const int32_t col = static_cast<int32_t>(line.size());
    line += token.text;
    hasWord = true;
    if (token.letter == 'L') linkAt(col, token.anchorLen, token.target, true);
    else if (token.letter != 0) mark(col, token.anchorLen, token.letter, token.params);
  }
  if (hasWord) emit(std::move(line));
}

void BodyWriter::write(Plan& plan) {
  plan_ = &plan;
  const Document& d = plan.doc;
  const DocType& type = *plan.type;

  // Heading: the kind, number and date, the subject between quotes.
  emit("");
  centred(upperCase(cp(type.nominative)));
  centred(cp("от ") + citedDate(plan) + cp(" № ") + d.orderNum);
  emit("");
  {
    size_t quote = d.title.find('"');
    std::string subject = quote == std::string::npos ? d.title : d.title.substr(quote);
    std::vector<Token> words;
    addWords(words, subject);
    std::string line;
    for (const Token& w : words) {
      if (!line.empty() && line.size() + 1 + w.text.size() > 60) {
        centred(line);
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += w.text;
    }
    if (!line.empty()) centred(line);
  }
  emit("");

  const auto width = [&] { return rng_.range(60, 75); };
  paragraph(prose(rng_.range(1, 3), true), width());

  // Rarer markup, placed early so that even short bodies carry it.
  if (plan.lessThan) {
    std::vector<Token> tokens = prose(1, false);
    addWords(tokens, cp("Указанное требование применяется") + " " +
                         cp(kLessThanPhrases[rng_.below(std::size(kLessThanPhrases))]) + ".");
    paragraph(tokens, width());
  }
  if (plan.unknownMarker) {
    std::vector<Token> tokens;
    Token note{cp("Примечание.")};
    note.letter = 'X';
    note.anchorLen = static_cast<int32_t>(note.text.size());
    note.params = "rem";
    tokens.push_back(std::move(note));
    addWords(tokens, corpus_[rng_.below(static_cast<uint32_t>(corpus_.size()))]);
    paragraph(tokens, width());
  }
  if (plan.openEndLink) {
    int target = pickTarget();
    if (target >= 0) {
      std::string line = cp("     Изменения внесены: ");
      std::string anchor = citation(plans_[target], Case::Nominative);
      linkAt(static_cast<int32_t>(line.size()), static_cast<int32_t>(anchor.size()), target, false);
      emit(line + anchor);
    }
  }

  if (type.decree[0] != 0) {
    emit("");
    centred(cp(type.decree));
    emit("");
  }
  int number = 1;
  while (rawBytes_ < static_cast<size_t>(plan.bodyBytes)) {
    switch (type.layout) {
      case Layout::Articles: {
        emit("");
        std::string heading = cp("Статья ") + std::to_string(number) + ".";
        if (rng_.chance(50)) label("st" + std::to_string(number));
        emit(cp("     ") + heading);
        for (int k = rng_.range(1, 3); k > 0; --k) paragraph(prose(rng_.range(1, 4), true), width());
        break;
      }
      case Layout::Points: {
        std::vector<Token> tokens{Token{std::to_string(number) + "."}};
        std::vector<Token> more = prose(rng_.range(1, 4), true);
        tokens.insert(tokens.end(), more.begin(), more.end());
        if (rng_.chance(40)) label("p" + std::to_string(number));
        paragraph(tokens, width());
        break;
      }
      case Layout::Letter:
        paragraph(prose(rng_.range(2, 5), true), width());
        break;
    }
    ++number;
  }

  emit("");
  std::string sign = cp(type.layout == Layout::Articles ? "Президент Российской Федерации" : "Руководитель");
  std::string name = cp(kSigners[rng_.below(std::size(kSigners))]);
  emit(sign + std::string(std::max<size_t>(2, kCentre - sign.size() - name.size()), ' ') + name);
}

// The body lines as stored: each display line with its markers put back.
std::vector<std::string> rawLines(const Plan& plan) {
  if (plan.linkedTo >= 0 || plan.deadLinked) return plan.stub;
  const Document& d = plan.doc;
  std::vector<std::string> raw;
  raw.reserve(d.bodyLines.size());
  size_t m = 0;
  for (size_t i = 0; i < d.bodyLines.size(); ++i) {
    const std::string& shown = d.bodyLines[i];
    std::string line;
    size_t pos = 0;
    for (; m < plan.marks.size() && plan.marks[m].line == static_cast<int32_t>(i); ++m) {
      const Mark& mk = plan.marks[m];
      line.append(shown, pos, mk.col - pos);
      line += "</";
      line += mk.letter;
      line += ':';
      if (mk.letter == 'L') {
        const Link& link = d.links[mk.link];
        line += std::to_string(link.targetDocId) + ":" + std::to_string(link.targetLine);
      } else {
        line += mk.params;
      }
      line += "/>";
      line.append(shown, mk.col, mk.anchorLen);
      if (mk.closed) line += "<//>";
      pos = mk.col + mk.anchorLen;
    }
    line.append(shown, pos, std::string::npos);
    raw.push_back(std::move(line));
  }
  return raw;
}

// ---------------------------------------------------------------------------------------
// Files

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The text file with the document's line ends (documentText ends every line but the last
// with CR LF).
std::string withLineEnds(const std::string& text, const Document& d) {
  if (d.lineEnds == LineEnd::CrLf && !d.finalLineBreak) return text;
  const auto ending = [&](int line) -> const char* {
    switch (d.lineEnds) {
      case LineEnd::Lf:
        return "\n";
      case LineEnd::Cr:
        return "\r";
      case LineEnd::Mixed:
        return line < 14 ? "\r\n" : "\n";  // a body edited apart from its header lines
      case LineEnd::CrLf:
        break;
    }
    return "\r\n";
  };
  std::string out;
  out.reserve(text.size() + 2);
  int line = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ending(line++);
      ++i;
    } else {
      out += text[i];
    }
  }
  if (d.finalLineBreak) out += ending(line);
  return out;
}

std::string entryName(int32_t id) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%08d.cdt", static_cast<int>(id));
  return buf;
}

void validate(const Options& o) {
  auto fail = [](const std::string& what) { throw std::invalid_argument(what); };
  if (o.documents < 1) fail("the number of documents must be at least 1");
  if (o.archives < 1 || o.archives > 999) fail("the number of archives must lie in 1..999");
  if (o.firstArchive < 1 || o.firstArchive + o.archives - 1 > 999) fail("archive numbers must lie in 1..999");
  if (o.firstId < 0 || o.firstId > 90'000'000) fail("the first id must lie in 0..90000000");
  if (o.archives > o.documents) fail("there must be at least one document per archive");
  if (o.averageBodyBytes < 100 || o.averageBodyBytes > 10'000'000)
    fail("the average body size must lie in 100..10000000 bytes");
  if (o.linkedPercent < 0 || o.linkedPercent > 100) fail("the linked share must lie in 0..100 percent");
  if (o.documents > 10'000'000) fail("too many documents");
}

// Documents per archive: DOC001, the base archive, holds the biggest share, as in delivered
// databases where later archives hold the updates.
std::vector<int> archiveSizes(int documents, int archives) {
  std::vector<int> sizes(archives, 0);
  if (archives == 1) {
    sizes[0] = documents;
    return sizes;
  }
  const int64_t baseWeight = std::max(3, archives - 1);  // in halves; each other archive: 2
  const int64_t total = baseWeight + 2 * (archives - 1);
  int rest = documents;
  for (int a = 1; a < archives; ++a) {
    sizes[a] = std::max<int>(1, static_cast<int>(documents * 2 / total));
    rest -= sizes[a];
  }
  sizes[0] = rest;
  return sizes;
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::string documentText(const Document& doc, const std::vector<std::string>& rawBodyLines) {
  std::string themes;
  for (size_t i = 0; i < doc.themes.size(); ++i) themes += (i ? "/" : "") + doc.themes[i];
  const std::pair<char, std::string> header[14] = {
      {'I', std::to_string(doc.id)},
      {'H', doc.title},
      {'D', doc.date},
      {'O', doc.owner},
      {'T', doc.type},
      {'M', std::to_string(doc.attachmentMark)},
      {'N', doc.attachmentFile},
      {'U', doc.upNum},
      {'F', doc.upDate},
      {'P', doc.orderNum},
      {'Q', themes},
      {'A', std::to_string(doc.status)},
      {'S', doc.linked > 0 ? std::to_string(doc.linked) : std::string()},
      {'C', std::string()},
  };
  std::string text;
  for (size_t i = 0; i < 14; ++i) {
    if (i) text += "\r\n";
    text += "</";
    text += header[i].first;
    text += ':';
    text += header[i].second;
    text += "/>";
  }
  for (const std::string& line : rawBodyLines) {
    text += "\r\n";
    text += line;
  }
  return text;
}

void writeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  if (!path.parent_path().empty()) fs::create_directories(path.parent_path());
  if (entries.empty()) {
    // libzip deletes an archive that ends up empty; write the bare end-of-directory record.
    writeFile(path, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    return;
  }
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    std::string message = "cannot create archive " + path.string() + ": " + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw std::runtime_error(message);
  }
  auto fail = [&](const std::string& what) {
    std::string message = "cannot write archive " + path.string() + " (" + what + "): " + zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error(message);
  };
  // Fixed entry time 01.01.2010 12:00 (DOS format), so that archives do not depend on the clock.
  constexpr zip_uint16_t kDosTime = 12 << 11;
  constexpr zip_uint16_t kDosDate = ((2010 - 1980) << 9) | (1 << 5) | 1;
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source) fail(name);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_CP437);
    if (index < 0) {
      zip_source_free(source);
      fail(name);
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), kDosTime, kDosDate, 0) != 0)
      fail(name);
  }
  if (zip_close(archive) != 0) fail("closing");
}

namespace {

// How the documents are spread over the archives.
struct ArchiveLayout {
  std::vector<int> sizes;          // documents per archive
  std::vector<int> start;          // plan index of each archive's first document
  std::vector<std::string> names;  // upper-case: "DOC001.CDA", ...

  // The plan indexes of archive `a`, as a half-open range.
  int begin(int a) const { return start[a]; }
  int end(int a) const { return start[a] + sizes[a]; }
};

// The layout of `options.documents` documents in `options.archives` archives, in id order.
ArchiveLayout layOutArchives(const Options& options) {
  ArchiveLayout layout;
  layout.sizes = archiveSizes(options.documents, options.archives);
  layout.start.assign(options.archives, 0);
  for (int a = 1; a < options.archives; ++a) layout.start[a] = layout.start[a - 1] + layout.sizes[a - 1];
  for (int a = 0; a < options.archives; ++a) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "DOC%03d.CDA", a + options.firstArchive);
    layout.names.push_back(buf);
  }
  return layout;
}

// Phase 1: one plan per document with its header fields, archive and body size aimed at;
// ids ascend. Draws from `rng`.
std::vector<Plan> planHeaders(Rng& rng, const ArchiveLayout& layout, const Options& options) {
  const std::vector<DocType>& types = docTypes();
  const int n = options.documents;
  std::vector<Plan> plans(n);

  std::vector<int> typeWeights;
  for (const DocType& t : types) typeWeights.push_back(t.weight);
  const std::vector<int> statusWeights{82, 9, 6, 3};
  constexpr int32_t kStatuses[] = {0, 1, 2, 4};

  int32_t id = options.firstId > 0 ? options.firstId : rng.range(1, 3);
  for (int i = 0, a = 0; i < n; ++i) {
    Plan& p = plans[i];
    Document& d = p.doc;
    while (a + 1 < options.archives && i >= layout.start[a + 1]) ++a;
    p.archive = a;
    d.id = id;
    const int32_t step = rng.range(1, 3);  // drawn either way: the rest of the folder stays the same
    id += options.consecutiveIds ? 1 : step;
    d.archive = layout.names[a];

    size_t t = weighted(rng, typeWeights);
    if (i == 2)  // every folder of three or more documents has one
      t = std::find_if(types.begin(), types.end(),
                       [](const DocType& x) { return std::string_view(x.name) == kFederalType; }) -
          types.begin();
    p.type = &types[t];
    d.type = cp(p.type->name);
    p.dayNumber = rng.range(kFirstDay, kLastDay);
    d.date = dateText(p.dayNumber);
    p.owner = p.type->owners[rng.below(static_cast<uint32_t>(p.type->owners.size()))];
    if (p.owner == kGtk && p.dayNumber >= kServiceRenamed) p.owner = kFts;
    d.owner = cp(kOwners[p.owner].name);
    d.orderNum = orderNumber(rng, *p.type, std::get<0>(civilFromDays(p.dayNumber)));
    d.title = makeTitle(rng, p, i == 1 || (n >= 20 && i == n / 2));

    if (rng.chance(5)) {
      d.attachmentMark = 1;
      char buf[24];
      std::snprintf(buf, sizeof buf, "PR%06d.DOC", static_cast<int>(d.id % 1000000));
      d.attachmentFile = buf;
    }
    if (rng.chance(30) || options.updateNumber > 0) {
      char buf[24];
      const int number = rng.range(1, 240);
      std::snprintf(buf, sizeof buf, "%06d", options.updateNumber > 0 ? options.updateNumber : number);
      d.upNum = buf;
      d.upDate = dateText(std::min(kLastDay, p.dayNumber + rng.range(0, 400)));
    }
    const int themeCount = rng.chance(10) ? 0 : rng.chance(67) ? 1 : 2;
    int first = -1;
    for (int k = 0; k < themeCount; ++k) {
      int theme = static_cast<int>(rng.below(kThemeCount));
      if (theme == first) theme = (theme + 1) % kThemeCount;
      first = theme;
      d.themes.push_back(cp(kThemes[theme]));
    }
    d.status = kStatuses[weighted(rng, statusWeights)];

    const int average = options.averageBodyBytes;
    p.bodyBytes = rng.chance(2) ? average * rng.range(5, 8) : average * rng.range(35, 150) / 100;
    p.lessThan = i == 0 || rng.chance(8);
    p.openEndLink = i == 1 || rng.chance(3);
  }
  return plans;
}

// Phase 1, continued: picks the documents shown through another's text (HTLinked) and gives
// them their stub; returns the plans with a text of their own, ascending (plan 0 among them).
// With several archives the linked documents sit outside DOC001 and point into an earlier
// archive, so that the text comes from another archive than the requested document's own.
// Also places the unknown marker letters. Draws from `rng`.
std::vector<int> chooseLinkedDocuments(Rng& rng, std::vector<Plan>& plans, const ArchiveLayout& layout,
                                       const Options& options) {
  const int n = options.documents;
  std::vector<int> ownTexts;
  std::vector<int> candidates;
  for (int i = options.archives > 1 ? layout.start[1] : 1; i < n; ++i) candidates.push_back(i);
  size_t count = std::min(candidates.size(), static_cast<size_t>((int64_t{n} * options.linkedPercent + 50) / 100));
  for (size_t k = 0; k < count; ++k) {
    size_t j = k + rng.below(static_cast<uint32_t>(candidates.size() - k));
    std::swap(candidates[k], candidates[j]);
  }
  candidates.resize(count);
  std::sort(candidates.begin(), candidates.end());
  std::vector<bool> chosen(n, false);
  for (int i : candidates) chosen[i] = true;
  for (int i = 0; i < n; ++i)
    if (!chosen[i]) ownTexts.push_back(i);
  for (int i : candidates) {
    const int limit = options.archives > 1 ? layout.start[plans[i].archive] : i;
    const size_t eligible = std::lower_bound(ownTexts.begin(), ownTexts.end(), limit) - ownTexts.begin();
    Plan& p = plans[i];
    p.linkedTo = ownTexts[rng.below(static_cast<uint32_t>(eligible))];  // eligible >= 1: plan 0
    const Plan& target = plans[p.linkedTo];
    p.doc.linked = target.doc.id;
    p.stub = {"", cp("     Текст документа приведен в документе № ") + target.doc.orderNum + cp(" от ") +
                      target.doc.date + "."};
  }
  // One unknown marker letter in the first document, a second one later in bigger folders.
  plans[ownTexts.front()].unknownMarker = true;
  if (n >= 10) {
    auto later = std::lower_bound(ownTexts.begin(), ownTexts.end(), n * 2 / 3);
    plans[later == ownTexts.end() ? ownTexts.back() : *later].unknownMarker = true;
  }
  return ownTexts;
}

// Phase 2: the body of every document with a text of its own, each from its own generator
// seeded by `seed` and the document's id (a body does not depend on the others' sizes).
void writeBodies(std::vector<Plan>& plans, const std::vector<int>& ownTexts, uint32_t seed) {
  const std::vector<std::string>& corpus = corpusSentences();
  for (int i : ownTexts) {
    Rng bodyRng(uint64_t{seed} * 0x100000001B3ull ^ static_cast<uint64_t>(plans[i].doc.id));
    BodyWriter writer(bodyRng, corpus, plans, ownTexts, i);
    writer.write(plans[i]);
  }
}

// Phase 3: labels from the bodies' marks, the line each link jumps to, and the text view of
// every linked document copied from the document it shows. Draws from `rng`.
void resolveLinks(Rng& rng, std::vector<Plan>& plans, const std::vector<int>& ownTexts) {
  for (int i : ownTexts)
    for (const Mark& m : plans[i].marks)
      if (m.letter == 'B') plans[i].doc.labels.emplace_back(m.params, m.line);
  // A jump lands on a labelled line (an article, a point) or on any line of the target.
  for (int i : ownTexts) {
    Plan& p = plans[i];
    for (size_t k = 0; k < p.doc.links.size(); ++k) {
      const Document& target = plans[p.linkTargets[k]].doc;
      Link& link = p.doc.links[k];
      if (!target.labels.empty() && rng.chance(40))
        link.targetLine = target.labels[rng.below(static_cast<uint32_t>(target.labels.size()))].second;
      else link.targetLine = static_cast<int32_t>(rng.below(static_cast<uint32_t>(target.bodyLines.size())));
    }
  }
  for (Plan& p : plans) {
    if (p.linkedTo < 0) continue;
    const Document& target = plans[p.linkedTo].doc;
    p.doc.bodyLines = target.bodyLines;
    p.doc.links = target.links;
    p.doc.labels = target.labels;
  }
}

// The name an archive (or a file named after it) has on disk.
std::string diskName(const std::string& upper, const Options& options) {
  return options.lowerCaseArchiveNames ? lowerCase(upper) : upper;
}

// Phase 4: the document archives: DOC001 also holds a readme, the last one also a draft that
// is no document (its id line is missing, the header scan skips it). Returns the bytes of all
// document texts.
uint64_t writeArchives(const fs::path& dir, const std::vector<Plan>& plans, const ArchiveLayout& layout,
                       const Options& options) {
  uint64_t textBytes = 0;
  const int32_t maxId = plans.back().doc.id;
  for (int a = 0; a < options.archives; ++a) {
    std::vector<std::pair<std::string, std::string>> entries;
    if (a == 0)
      entries.emplace_back("readme.txt", cp("Архив документов базы данных. Не изменяйте его содержимое.\r\n"));
    for (int i = layout.begin(a); i < layout.end(a); ++i) {
      const Document& d = plans[i].doc;
      entries.emplace_back(entryName(d.id), withLineEnds(documentText(d, rawLines(plans[i])), d));
      textBytes += entries.back().second.size();
    }
    if (options.edgeCases) {
      // After the archive's own documents: a draft that repeats a document's id under another
      // entry name, and documents delivered again in this archive, byte for byte.
      for (int i = layout.begin(a); i < layout.end(a); ++i) {
        if (plans[i].repeatEntryId == 0) continue;
        Document draft = plans[i].doc;
        draft.title = cp("Проект. ") + draft.title.substr(0, 200);
        entries.emplace_back(entryName(plans[i].repeatEntryId),
                             documentText(draft, {"", cp("     Проект документа, текст не утвержден.")}));
      }
      for (const Plan& p : plans)
        if (p.doc.alsoIn == layout.names[a])
          entries.emplace_back(entryName(p.doc.id), withLineEnds(documentText(p.doc, rawLines(p)), p.doc));
    }
    if (a == options.archives - 1) {
      Document draft = plans[layout.begin(a)].doc;
      draft.linked = 0;
      std::string text = documentText(draft, {cp("Черновик, не включать в базу.")});
      text = cp("ЧЕРНОВИК") + text.substr(text.find("\r\n"));
      entries.emplace_back(entryName(maxId + 1), std::move(text));
    }
    writeZip(dir / diskName(layout.names[a], options), entries);
  }
  return textBytes;
}

// Phase 4: the document themes of each archive (".cdl") and the theme list ("vltdlex.cdq").
void writeThemeTables(const fs::path& dir, const std::vector<Plan>& plans, const ArchiveLayout& layout,
                      const Options& options) {
  std::vector<std::string> themeNames;
  for (const char* t : kThemes) themeNames.push_back(cp(t));
  if (options.edgeCases) themeNames.push_back(cp(kUnnamedTheme));  // listed, yet no INI file names it
  for (int a = 0; a < options.archives; ++a) {
    MemTable fqt("FQT", {{"FQTDocId", FieldType::Integer, 0}, {"FQTCode", FieldType::Integer, 0}});
    fqt.open();
    for (int i = layout.begin(a); i < layout.end(a); ++i)
      for (const std::string& theme : plans[i].doc.themes) {
        const int32_t code = static_cast<int32_t>(std::find(themeNames.begin(), themeNames.end(), theme) -
                                                  themeNames.begin()) +
                             1;
        fqt.appendRecord({plans[i].doc.id, code});
      }
    const std::string base = diskName(layout.names[a], options).substr(0, layout.names[a].size() - 4);
    SaveTableFile(fqt, dir / (base + ".cdl"));
  }
  MemTable fqts("FQTS", {{"FQTSCode", FieldType::Integer, 0}, {"FQTSName", FieldType::Text, 255}});
  fqts.open();
  for (size_t k = 0; k < themeNames.size(); ++k) fqts.appendRecord({static_cast<int32_t>(k + 1), themeNames[k]});
  SaveTableFile(fqts, dir / "vltdlex.cdq");
}

// Phase 4: the link index ("vltdlex.ldx"): every link of every text view, host by host, line
// by line, column by column.
void writeLinkIndex(const fs::path& dir, const std::vector<Plan>& plans) {
  struct Row {
    int32_t host, line, start, end, target, targetLine;
  };
  std::vector<Row> rows;
  for (const Plan& p : plans)
    for (const Link& l : p.doc.links)
      rows.push_back({p.doc.id, l.line, l.startPos, l.endPos, l.targetDocId, l.targetLine});
  std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
    return std::tie(x.host, x.line, x.start, x.end, x.target, x.targetLine) <
           std::tie(y.host, y.line, y.start, y.end, y.target, y.targetLine);
  });
  MemTable ldx("LDX", {{"HostDocId", FieldType::Integer, 0},
                       {"LinkLine", FieldType::Integer, 0},
                       {"LinkStartPos", FieldType::Integer, 0},
                       {"LinkEndPos", FieldType::Integer, 0},
                       {"TargetDocId", FieldType::Integer, 0},
                       {"TargetLine", FieldType::Integer, 0}});
  ldx.open();
  for (const Row& r : rows) ldx.appendRecord({r.host, r.line, r.start, r.end, r.target, r.targetLine});
  SaveTableFile(ldx, dir / "vltdlex.ldx");
}

// What the INI files say: keys and values in file order.
struct IniContent {
  std::vector<std::pair<std::string, int>> kinds;                  // data.ini [docs]
  std::vector<std::pair<std::string, std::string>> themeIni;       // themes/theme.ini
  std::vector<std::pair<std::string, std::string>> dataIniThemes;  // data.ini [Themes]
};

// Phase 4: "data.ini" (document kinds with their id file numbers, one kind left out, and the
// themes that theme.ini does not name) and "themes/theme.ini" (the other themes). With edge
// cases one kind key is written in another case than the header lines write it, and theme.ini
// and data.ini both name one theme, with different files.
IniContent writeIniFiles(const fs::path& dir, const Options& options) {
  IniContent content;
  std::string ini = "[docs]\r\n";
  int number = 1;
  for (const DocType& t : docTypes()) {
    if (std::string_view(t.name) == kFederalType || std::string_view(t.name) == kUnlistedType) continue;
    const bool otherCase = options.edgeCases && std::string_view(t.name) == kKindKeyInOtherCase;
    content.kinds.emplace_back(cp(otherCase ? kKindKeyAsWritten : t.name), number++);
    ini += content.kinds.back().first + "=" + std::to_string(content.kinds.back().second) + "\r\n";
  }
  ini += "\r\n[Themes]\r\n";
  std::string themeIni;
  for (int k = 0; k < kThemeCount; ++k) {
    const bool inDataIni = k >= kThemeCount - kThemesOnlyInDataIni;
    std::string file = std::to_string(k + 1);
    if (options.edgeCases && k == kSplitTheme) file = kSplitThemeIniFile;
    (inDataIni ? content.dataIniThemes : content.themeIni).emplace_back(cp(kThemes[k]), file);
    (inDataIni ? ini : themeIni) += cp(kThemes[k]) + "=" + file + "\r\n";
  }
  if (options.edgeCases) {
    content.dataIniThemes.emplace_back(cp(kThemes[kSplitTheme]), kSplitThemeDataIniFile);
    ini += cp(kThemes[kSplitTheme]) + "=" + kSplitThemeDataIniFile + "\r\n";
  }
  writeFile(dir / "data.ini", ini);
  writeFile(dir / "themes" / "theme.ini", themeIni);
  return content;
}

// ---------------------------------------------------------------------------------------
// Edge cases

// Plants the unusual data of real deliveries. Places are drawn from a generator of its own, so
// that the ordinary generation draws what it draws without edge cases; the header plants run
// before the bodies are written (a body's heading and the links to a document cite its number
// and date), the text plants after the links are resolved. Every document gets at most one
// header plant and at most one text plant, so that each planted case stands alone.
class EdgePlanter {
 public:
  EdgePlanter(uint32_t seed, std::vector<Plan>& plans, const ArchiveLayout& layout, const Options& options)
      : rng_(uint64_t{seed} * 0x9E3779B97F4A7C15ull ^ 0xED6Eull),
        plans_(plans),
        layout_(layout),
        options_(options),
        headerUsed_(plans.size(), false),
        textUsed_(plans.size(), false),
        fileUsed_(plans.size(), false),
        repeats_(std::max(1, options.documents / 100)) {
    // Ids no document has, from the gaps between ids (deleted documents, as in real folders),
    // gathered from a random start so that big folders are not walked whole.
    const size_t n = plans.size();
    const size_t start = rng_.below(static_cast<uint32_t>(n));
    for (size_t k = 1; k < n && freeIds_.size() < 64; ++k) {
      const size_t i = (start + k) % n;
      if (i == 0) continue;
      for (int32_t id = plans[i - 1].doc.id + 1; id < plans[i].doc.id && freeIds_.size() < 64; ++id)
        freeIds_.push_back(id);
    }
    nextId_ = plans.back().doc.id + 2;  // past the draft that follows the last document
  }

  void plantHeaders();
  void plantTexts();

 private:
  using Fits = std::function<bool(int)>;

  // A random document with a text of its own that fits and is not in `used`; marks it.
  // -1 when there is none.
  int pick(std::vector<bool>& used, const Fits& fits) {
    std::vector<int> candidates;
    for (int i = 0; i < static_cast<int>(plans_.size()); ++i)
      if (!used[i] && plans_[i].linkedTo < 0 && !plans_[i].deadLinked && fits(i)) candidates.push_back(i);
    if (candidates.empty()) return -1;
    const int i = candidates[rng_.below(static_cast<uint32_t>(candidates.size()))];
    used[i] = true;
    return i;
  }
  // Header plants leave alone the document that carries "ФЕДЕРАЛЬНЫЙ" and the long titles.
  bool ordinaryHeader(int i) const { return i != 2 && plans_[i].doc.title.size() <= 255; }
  int pickHeader() {
    return pick(headerUsed_, [this](int i) { return ordinaryHeader(i); });
  }
  // A document of the type, or another one made of that type when the folder has none left.
  int pickOfType(const char* name) {
    int i = pick(headerUsed_,
                 [&](int k) { return ordinaryHeader(k) && std::string_view(plans_[k].type->name) == name; });
    if (i >= 0) return i;
    i = pickHeader();
    if (i >= 0) retype(plans_[i], name);
    return i;
  }
  void retype(Plan& p, const char* name) {
    const std::vector<DocType>& types = docTypes();
    p.type = &*std::find_if(types.begin(), types.end(),
                            [&](const DocType& t) { return std::string_view(t.name) == name; });
    p.doc.type = cp(p.type->name);
    p.owner = p.type->owners[rng_.below(static_cast<uint32_t>(p.type->owners.size()))];
    if (p.owner == kGtk && p.dayNumber >= kServiceRenamed) p.owner = kFts;
    p.doc.owner = cp(kOwners[p.owner].name);
    p.doc.orderNum = orderNumber(rng_, *p.type, std::get<0>(civilFromDays(p.dayNumber)));
    p.doc.title = makeTitle(rng_, p, false);
  }
  // A new number; the title cites it.
  void renumber(Plan& p, const std::string& number) {
    p.doc.orderNum = number;
    p.doc.title = makeTitle(rng_, p, false);
  }
  void addTheme(Plan& p, const std::string& theme) {
    if (std::find(p.doc.themes.begin(), p.doc.themes.end(), theme) != p.doc.themes.end()) return;
    if (p.doc.themes.size() >= 2) p.doc.themes.pop_back();
    p.doc.themes.push_back(theme);
  }
  int32_t takeFreeId() {
    if (freeIds_.empty()) return nextId_++;
    const size_t k = rng_.below(static_cast<uint32_t>(freeIds_.size()));
    const int32_t id = freeIds_[k];
    freeIds_.erase(freeIds_.begin() + static_cast<std::ptrdiff_t>(k));
    return id;
  }

  Rng rng_;
  std::vector<Plan>& plans_;
  const ArchiveLayout& layout_;
  const Options& options_;
  std::vector<bool> headerUsed_, textUsed_, fileUsed_;  // documents that carry a plant of that kind
  int repeats_;                                         // how often each case is planted: 1 per 100 documents
  std::vector<int32_t> freeIds_;                        // ids no document has
  int32_t nextId_ = 0;                                  // further ids no document has, when the gaps run out
};

void EdgePlanter::plantHeaders() {
  char buf[64];
  for (int k = 0; k < repeats_; ++k) {
    if (int i = pickHeader(); i >= 0) plans_[i].doc.owner.clear();
    if (int i = pickHeader(); i >= 0) plans_[i].doc.date.clear();
    // Two registration numbers of one letter in the number line.
    if (int i = pickOfType("ПИСЬМО"); i >= 0) {
      std::snprintf(buf, sizeof buf, "%02d-%02d/%d, %02d-%02d/%d", rng_.range(1, 30), rng_.range(1, 12),
                    rng_.range(10000, 45000), rng_.range(1, 30), rng_.range(1, 12), rng_.range(10000, 45000));
      renumber(plans_[i], buf);
    }
    // Numbers typed on a Latin keyboard: "995-p" with a Latin p, "12-OK" with Latin O and K.
    if (int i = pickOfType(k % 2 == 0 ? "РАСПОРЯЖЕНИЕ" : "ПРИКАЗ"); i >= 0) {
      std::snprintf(buf, sizeof buf, k % 2 == 0 ? "%d-p" : "%d-OK", rng_.range(1, 2500));
      renumber(plans_[i], buf);
    }
    // Cyrillic lower case after the slash, as in "01-14/ав".
    if (int i = pickOfType("ПИСЬМО"); i >= 0) {
      static constexpr const char* kSuffixes[] = {"ав", "кв", "тп", "ос", "нм"};
      std::snprintf(buf, sizeof buf, "%02d-%02d/", rng_.range(1, 30), rng_.range(1, 12));
      renumber(plans_[i], buf + cp(kSuffixes[rng_.below(std::size(kSuffixes))]));
    }
    if (int i = pickOfType(kTypeInOtherCase); i >= 0) plans_[i].doc.type = cp(kTypeAsWritten);
    if (int i = pickHeader(); i >= 0) addTheme(plans_[i], cp(kThemes[kSplitTheme]));
    if (int i = pickHeader(); i >= 0) addTheme(plans_[i], cp(kUnnamedTheme));
    // A document shown through the text of a document that is not in the folder.
    std::vector<int> linked;
    for (int i = 0; i < static_cast<int>(plans_.size()); ++i)
      if (plans_[i].linkedTo >= 0) linked.push_back(i);
    if (!linked.empty()) {
      Plan& p = plans_[linked[rng_.below(static_cast<uint32_t>(linked.size()))]];
      p.linkedTo = -1;
      p.deadLinked = true;
      p.doc.linked = takeFreeId();
    }
  }
  // A kind that data.ini does not name ("ТЕЛЕГРАММА"); small folders may lack it.
  pickOfType(kUnlistedType);
  if (int i = pickHeader(); i >= 0) plans_[i].doc.type.clear();
  // The ordinary generation puts its long titles into the first archives.
  if (int i = pick(headerUsed_,
                   [this](int k) { return ordinaryHeader(k) && plans_[k].archive == options_.archives - 1; });
      i >= 0)
    plans_[i].doc.title = makeTitle(rng_, plans_[i], true);
  for (const char* subject : kAwkwardSubjects) {
    if (int i = pickHeader(); i >= 0) {
      plans_[i].doc.title = citation(plans_[i], Case::Nominative, std::string::npos) + " \"" + cp(subject) + "\"";
      plans_[i].doc.planted |= Planted::TitleWords;
    }
  }
  // Same number and date: two documents in force; one no longer in force; an old edition.
  for (int k = 0; k < std::max(2, repeats_); ++k) {
    const int a = pickHeader(), b = pickHeader();
    if (a < 0 || b < 0) break;
    static constexpr int32_t kSecondStatus[] = {0, 1, 2};
    plans_[a].doc.status = 0;
    plans_[b].doc.status = kSecondStatus[k % 3];
    plans_[b].dayNumber = plans_[a].dayNumber;
    plans_[b].doc.date = plans_[a].doc.date;
    renumber(plans_[b], plans_[a].doc.orderNum);
  }
  // Files: a draft that repeats an id in its archive, a document delivered in two archives.
  if (int i = pick(fileUsed_, [](int) { return true; }); i >= 0) {
    plans_[i].repeatEntryId = takeFreeId();
    plans_[i].doc.planted |= Planted::RepeatedId;
  }
  if (options_.archives > 1) {
    if (int i = pick(fileUsed_, [this](int k) { return plans_[k].archive != options_.archives - 1; }); i >= 0) {
      plans_[i].doc.alsoIn = layout_.names.back();
      plans_[i].doc.planted |= Planted::TwoArchives;
    }
  }
}

void EdgePlanter::plantTexts() {
  for (int k = 0; k < repeats_; ++k) {
    if (int i = pick(textUsed_, [this](int j) { return !plans_[j].doc.links.empty(); }); i >= 0) {
      std::vector<Link>& links = plans_[i].doc.links;
      Link& link = links[rng_.below(static_cast<uint32_t>(links.size()))];
      link.targetDocId = takeFreeId();
      link.targetLine = rng_.range(0, 30);
    }
    if (int i = pick(textUsed_, [](int) { return true; }); i >= 0) plans_[i].doc.lineEnds = LineEnd::Lf;
    if (int i = pick(textUsed_, [](int) { return true; }); i >= 0) plans_[i].doc.lineEnds = LineEnd::Cr;
    if (int i = pick(textUsed_, [](int) { return true; }); i >= 0) plans_[i].doc.finalLineBreak = true;
  }
  if (int i = pick(textUsed_, [](int) { return true; }); i >= 0) plans_[i].doc.lineEnds = LineEnd::Mixed;
  // A last line whose "</П:" starts too near its end to be a marker; the text ends there.
  if (int i = pick(textUsed_, [](int) { return true; }); i >= 0) {
    plans_[i].doc.bodyLines.push_back(cp("     Отметка об исполнении: </П:"));
    plans_[i].doc.planted |= Planted::NearEndMarker;
  }
  // Documents shown through another's text show it as it is now.
  for (Plan& p : plans_) {
    if (p.linkedTo < 0) continue;
    const Document& target = plans_[p.linkedTo].doc;
    p.doc.bodyLines = target.bodyLines;
    p.doc.links = target.links;
    p.doc.labels = target.labels;
  }
}

// Phase 4, edge cases: the type and owner lookups as a delivered folder has them, with the
// codes of the maker's database rather than of a scan of this one. With them the first load
// rebuilds the missing header files archive by archive, keeping these codes and appending
// what the header lines add (an empty owner, a kind in another case).
void writeDeliveredLookups(const fs::path& dir) {
  MemTable tt("TT", {{"TTCode", FieldType::Integer, 0}, {"TTName", FieldType::Text, 80}});
  tt.open();
  int32_t code = 1;
  for (const DocType& t : docTypes())
    if (std::string_view(t.name) != kFederalType) tt.appendRecord({code++, cp(t.name)});
  SaveTableFile(tt, dir / "vltdlex.cdm");
  MemTable ot("OT", {{"OTCode", FieldType::Integer, 0}, {"OTName", FieldType::Text, 120}});
  ot.open();
  code = 1;
  for (const Owner& o : kOwners) ot.appendRecord({code++, cp(o.name)});
  SaveTableFile(ot, dir / "vltdlex.cdo");
}

bool hasByte(const std::string& text, bool (*test)(unsigned char)) {
  return std::any_of(text.begin(), text.end(), [&](char c) { return test(static_cast<unsigned char>(c)); });
}

// Moves the documents into the summary with the Planted bits that follow from the values as
// written (the planter sets the others), and notes the id files the load gives their kinds
// and themes.
void describe(Summary& summary, std::vector<Plan>& plans, const IniContent& ini) {
  const std::string federal = cp(kFederalType), law = cp("ЗАКОН");
  std::map<std::string, std::string> kindKey;  // type as written -> data.ini key
  for (const Plan& p : plans) {
    const std::string& type = p.doc.type;
    if (type.empty() || summary.kindFiles.count(type)) continue;
    const std::string& name = type == federal ? law : type;
    int file = 0;
    for (const auto& [key, number] : ini.kinds) {
      if (equalsNoCase(key, name)) {
        file = number;
        kindKey[type] = key;
        break;
      }
    }
    summary.kindFiles[type] = file;
  }
  for (const Plan& p : plans) {
    for (const std::string& theme : p.doc.themes) {
      if (summary.themeFiles.count(theme)) continue;
      for (const auto* list : {&ini.themeIni, &ini.dataIniThemes}) {
        const auto it = std::find_if(list->begin(), list->end(),
                                     [&](const auto& e) { return equalsNoCase(e.first, theme); });
        if (it != list->end()) {
          summary.themeFiles[theme] = it->second;
          break;
        }
      }
    }
  }

  std::set<int32_t> ids;
  std::map<std::pair<std::string, std::string>, int> numberAndDate;
  for (const Plan& p : plans) {
    ids.insert(p.doc.id);
    if (!p.doc.date.empty()) ++numberAndDate[{p.doc.orderNum, p.doc.date}];
  }
  // Themes that theme.ini and data.ini both name, with different files.
  std::set<std::string> disagreeing;
  for (const auto& [name, file] : ini.themeIni)
    for (const auto& [otherName, otherFile] : ini.dataIniThemes)
      if (equalsNoCase(name, otherName) && file != otherFile) disagreeing.insert(name);
  const std::string unnamed = cp(kUnnamedTheme);
  for (Plan& p : plans) {
    Document& d = summary.documents.emplace_back(std::move(p.doc));
    uint32_t& f = d.planted;
    if (d.owner.empty()) f |= Planted::EmptyOwner;
    if (d.date.empty()) f |= Planted::EmptyDate;
    if (d.title.size() > 255) f |= Planted::LongTitle;
    if (d.orderNum.size() > 20) f |= Planted::LongNumber;
    if (hasByte(d.orderNum, [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }))
      f |= Planted::LatinNumber;
    if (hasByte(d.orderNum, [](unsigned char c) { return c >= 0xE0 || c == 0xB8; })) f |= Planted::LowerCaseNumber;
    if (d.type.empty()) f |= Planted::EmptyType;
    else if (summary.kindFiles.at(d.type) == 0) f |= Planted::UnlistedType;
    else if (kindKey.at(d.type) != (d.type == federal ? law : d.type)) f |= Planted::TypeCase;
    for (const std::string& theme : d.themes) {
      if (disagreeing.count(theme)) f |= Planted::ThemeFilesDisagree;
      if (!summary.themeFiles.count(theme)) f |= Planted::UnnamedTheme;
    }
    if (p.deadLinked) f |= Planted::DeadLinked;
    for (const Link& l : d.links)
      if (!ids.count(l.targetDocId)) f |= Planted::DeadLink;
    if (d.lineEnds != LineEnd::CrLf) f |= Planted::LineEnds;
    if (d.finalLineBreak) f |= Planted::FinalLineBreak;
    if (!d.date.empty() && numberAndDate[{d.orderNum, d.date}] > 1) f |= Planted::SameNumberAndDate;
  }
}

}  // namespace

Summary generateDatabase(const fs::path& dir, const Options& options) {
  validate(options);
  // One generator runs through phases 1 and 3 in this order; the bodies draw from their own.
  Rng rng(options.seed);
  const ArchiveLayout layout = layOutArchives(options);
  std::vector<Plan> plans = planHeaders(rng, layout, options);
  const std::vector<int> ownTexts = chooseLinkedDocuments(rng, plans, layout, options);
  std::optional<EdgePlanter> edges;
  if (options.edgeCases) {
    edges.emplace(options.seed, plans, layout, options);
    edges->plantHeaders();
  }
  writeBodies(plans, ownTexts, options.seed);
  resolveLinks(rng, plans, ownTexts);
  if (edges) edges->plantTexts();

  fs::create_directories(dir);
  Summary summary;
  summary.archives = layout.names;
  summary.textBytes = writeArchives(dir, plans, layout, options);
  writeThemeTables(dir, plans, layout, options);
  writeLinkIndex(dir, plans);
  const IniContent ini = writeIniFiles(dir, options);
  if (options.edgeCases) writeDeliveredLookups(dir);

  summary.documents.reserve(plans.size());
  describe(summary, plans, ini);
  return summary;
}

namespace {

// The folder's archives (as named on disk) and the document ids their entries carry.
struct FolderArchives {
  std::vector<std::string> names;  // upper-case
  std::vector<int32_t> ids;        // ascending
};

FolderArchives scanFolder(const fs::path& dir) {
  FolderArchives found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string upper = entry.path().filename().string();
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (upper.size() < 4 || upper.substr(upper.size() - 4) != ".CDA") continue;
    found.names.push_back(upper);
    ZipReader zip;
    zip.open(entry.path());
    for (int i = 0; i < zip.count(); ++i) {
      const std::string& name = zip.name(i);
      if (name.size() != 12 || name.substr(8) != ".cdt") continue;
      if (!std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; })) continue;
      found.ids.push_back(std::stoi(name.substr(0, 8)));
    }
  }
  std::sort(found.ids.begin(), found.ids.end());
  found.ids.erase(std::unique(found.ids.begin(), found.ids.end()), found.ids.end());
  return found;
}

}  // namespace

std::string writeNewArchive(const fs::path& dir, int documents, uint32_t seed, int updateNumber) {
  const FolderArchives folder = scanFolder(dir);
  int number = 1;
  for (; number <= 999; ++number) {
    char candidate[16];
    std::snprintf(candidate, sizeof candidate, "DOC%03d.CDA", number);
    if (std::find(folder.names.begin(), folder.names.end(), candidate) == folder.names.end()) break;
  }
  if (number > 999) throw std::runtime_error("no free archive name in " + dir.string());
  // Generated as a folder of its own, then moved in: the draft id the generator adds after
  // the last document must not collide either, hence the gap of two.
  const fs::path work = dir / ".lexgen-new-archive";
  fs::remove_all(work);
  Options options;
  options.seed = seed;
  options.documents = documents;
  options.archives = 1;
  options.firstArchive = number;
  options.updateNumber = updateNumber;
  options.firstId = (folder.ids.empty() ? 0 : folder.ids.back()) + 3;
  const Summary summary = generateDatabase(work, options);
  const std::string name = summary.archives.front();
  ZipReader zip;
  zip.open(work / name);
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < zip.count(); ++i) entries.emplace_back(zip.name(i), zip.extract(i));
  zip.close();
  std::ifstream ldx(work / "vltdlex.ldx", std::ios::binary);
  entries.emplace_back("update.ldx", std::string(std::istreambuf_iterator<char>(ldx), {}));
  const std::string base = name.substr(0, name.size() - 4);
  fs::copy_file(work / (base + ".cdl"), dir / (base + ".cdl"), fs::copy_options::overwrite_existing);
  writeZip(dir / name, entries);
  fs::remove_all(work);
  return name;
}

int writeUpdateScript(const fs::path& dir, const std::string& name, int deletions, int stateChanges, uint32_t seed) {
  std::vector<int32_t> ids = scanFolder(dir).ids;
  if (deletions < 0 || stateChanges < 0 || static_cast<size_t>(deletions) + stateChanges > ids.size())
    throw std::invalid_argument("the folder holds fewer documents than the script names");
  Rng rng(seed);
  for (size_t k = 0; k < ids.size(); ++k) std::swap(ids[k], ids[k + rng.below(static_cast<uint32_t>(ids.size() - k))]);
  MemTable cms("CMS", {{"DocId", FieldType::Integer, 0}, {"OperationCode", FieldType::Integer, 0}});
  cms.open();
  for (int k = 0; k < deletions + stateChanges; ++k) {
    const int32_t code = k < deletions ? 4 : 1 + (k - deletions) % 3;
    cms.appendRecord({Value{ids[static_cast<size_t>(k)]}, Value{code}});
  }
  writeZip(dir / name, {{"vltdlex.cms", EncodeTableStream(cms)}});
  return deletions + stateChanges;
}

std::string writeConflictingUpdate(const fs::path& dir) {
  std::string name;
  for (int n = 1; n < 1000 && name.empty(); ++n) {
    char candidate[16];
    std::snprintf(candidate, sizeof candidate, "DOC%03d.CDA", n);
    bool taken = false;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string file = entry.path().filename().string();
      std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return std::toupper(c); });
      taken = taken || file == candidate;
    }
    if (!taken) name = candidate;
  }
  if (name.empty()) throw std::runtime_error("no free archive name in " + dir.string());
  MemTable words("WORDS", {{"WTCODE", FieldType::Integer, 0}, {"WTWORD", FieldType::Text, 32}});
  words.open();
  // Every indexed folder has a word with code 1, and no text has this one.
  words.appendRecord({Value{int32_t{1}}, Value{utf8ToCp1251("ЪЪЪ")}});
  // An archive is an update by its link rows, even when it has none.
  MemTable links("LINKS", {{"WTDOCCODE", FieldType::Integer, 0}, {"WTWORDCODE", FieldType::Integer, 0}});
  links.open();
  writeZip(dir / name, {{"update.wdb", EncodeTableStream(words)}, {"update.wdl", EncodeTableStream(links)}});
  return name;
}

}  // namespace lex::fixture
