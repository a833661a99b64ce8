/*
 * Parses INI text into the lines before the first section plus a list of sections, each holding
 * key entries and verbatim lines in file order. It writes them back so that comments and unknown
 * lines survive a save. Every lookup walks sections and entries in order and stops at the first
 * case-insensitive match, so duplicates stay hidden but are kept. Writes check names and values
 * before touching anything, so a rejected call changes nothing, and save writes toText through
 * writeFileAtomic.
 */
#include "platform/inifile.h"

#include <stdexcept>

#include "platform/cp1251.h"
#include "platform/fsutil.h"

namespace lex {

namespace {

// Only spaces and tabs count as blanks; a CR or any other control byte stays.
std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// The value as the profile functions return it: one enclosing pair of quotes dropped.
std::string_view unquote(std::string_view v) {
  // Both ends must hold the same quote: 'abc' gives abc, while "abc' and a lone quote stay as they
  // are.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// StrToIntDef as the platform's ReadInteger uses it: optional sign, then decimal digits or
// '$' / "0x" and hexadecimal digits (up to 32 bits, taken as two's complement); nothing else.
bool parseInteger(std::string_view s, int32_t& out) {
  size_t i = 0;
  bool negative = false;
  // Example: -$1 reads 1, then the hex branch negates it modulo 2^32 to 0xFFFFFFFF, giving -1;
  // 0xFFFFFFFF also gives -1.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A sign or prefix with no digits after it, such as - or 0x, is not a number.
  if (i >= s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    // The check runs after every digit, so v stays below 2^36 and the uint64 arithmetic cannot
    // wrap.
    if (v > 0xFFFFFFFFULL) return false;
  }
  if (hex) {
    const auto u = static_cast<uint32_t>(negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v));
    out = static_cast<int32_t>(u);
    return true;
  }
  // Decimal values keep to the int32 range: -2147483648 is accepted, while 2147483648 returns
  // false and the caller's default applies.
  if (negative ? v > 2147483648ULL : v > 2147483647ULL) return false;
  out = static_cast<int32_t>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
  return true;
}

// Rejects names fromText could not read back: blanks would be trimmed away, ']' would end the name
// early and a line break would split the header.
void checkSectionName(std::string_view name) {
  if (name.empty() || trim(name).size() != name.size() || hasLineBreak(name) ||
      name.find(']') != std::string_view::npos)
    throw std::invalid_argument("invalid INI section name '" + std::string(name) + "'");
}

// An '=' would split the key, a leading '[' would open a section and a leading ';' would make a
// comment.
void checkKeyName(std::string_view key) {
  if (key.empty() || trim(key).size() != key.size() || hasLineBreak(key) ||
      key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';')
    throw std::invalid_argument("invalid INI key name '" + std::string(key) + "'");
}

}  // namespace

IniFile::IniFile(const std::filesystem::path& path) : path_(path) {
  std::error_code ec;
  // exists with an error code treats a path it cannot examine as missing, so only a file that was
  // seen reaches readFile.
  if (!std::filesystem::exists(path, ec)) return;
  IniFile parsed = fromText(readFile(path));  // FileError (a runtime_error) names the file
  preamble_ = std::move(parsed.preamble_);
  sections_ = std::move(parsed.sections_);
}

IniFile IniFile::fromText(std::string_view text) {
  IniFile ini;
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    // CR LF counts as one break, and a lone CR or LF as one each, so a, CR LF, CR LF, b gives the
    // lines a, an empty line and b.
    if (pos < text.size()) pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;

    const std::string_view t = trim(line);
    // A '[' opens a section wherever it stands, even before any section. Text after ']' is
    // dropped, and [ x ] names section x.
    if (!t.empty() && t.front() == '[') {
      size_t close = t.find(']');
      if (close == std::string_view::npos) close = t.size();
      ini.sections_.push_back(Section{std::string(trim(t.substr(1, close - 1))), {}});
      // current is reset after every push_back, since a push may move the sections already stored.
      current = &ini.sections_.back();
      continue;
    }
    if (!current) {
      ini.preamble_.emplace_back(line);
      continue;
    }
    const size_t eq = t.find('=');
    const std::string_view key = eq == std::string_view::npos ? std::string_view{} : trim(t.substr(0, eq));
    // A line such as =x has an empty key, so it is kept verbatim and no read ever finds it.
    if (t.empty() || t.front() == ';' || key.empty()) {
      current->entries.push_back(Entry{{}, std::string(line), true});
      continue;
    }
    current->entries.push_back(Entry{std::string(key), std::string(trim(t.substr(eq + 1))), false});
  }
  return ini;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const {
  for (const Section& s : sections_)
    if (equalsNoCase(s.name, name)) return &s;
  return nullptr;
}

IniFile::Section* IniFile::findSection(std::string_view name) {
  for (Section& s : sections_)
    if (equalsNoCase(s.name, name)) return &s;
  return nullptr;
}

bool IniFile::sectionExists(std::string_view section) const { return findSection(section) != nullptr; }

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
  if (const Section* s = findSection(section))
    for (const Entry& e : s->entries)
      if (!e.verbatim && equalsNoCase(e.key, key)) return true;
  return false;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const {
  if (const Section* s = findSection(section))
    for (const Entry& e : s->entries)
      if (!e.verbatim && equalsNoCase(e.key, key)) return std::string(unquote(e.value));
  return std::string(def);
}

int32_t IniFile::readInteger(std::string_view section, std::string_view key, int32_t def) const {
  if (const Section* s = findSection(section))
    for (const Entry& e : s->entries)
      if (!e.verbatim && equalsNoCase(e.key, key)) {
        int32_t v;
        // A key that is present but not a number gives def; later occurrences of the key are not
        // tried.
        return parseInteger(unquote(e.value), v) ? v : def;
      }
  return def;
}

std::vector<std::string> IniFile::sections() const {
  std::vector<std::string> out;
  for (const Section& s : sections_)
    if (findSection(s.name) == &s) out.push_back(s.name);
  return out;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
  std::vector<std::string> out;
  const Section* s = findSection(section);
  if (!s) return out;
  for (const Entry& e : s->entries) {
    if (e.verbatim) continue;
    bool seen = false;
    for (const std::string& k : out)
      if (equalsNoCase(k, e.key)) {
        seen = true;
        break;
      }
    if (!seen) out.push_back(e.key);
  }
  return out;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  checkSectionName(section);
  checkKeyName(key);
  if (hasLineBreak(value))
    throw std::invalid_argument("INI value of key '" + std::string(key) + "' holds a line break");
  const std::string stored(trim(value));
  Section* s = findSection(section);
  if (!s) {
    // Keep a blank line between sections, as a person editing the file would.
    if (!sections_.empty()) {
      auto& prev = sections_.back().entries;
      if (prev.empty() || !prev.back().verbatim || !trim(prev.back().value).empty())
        prev.push_back(Entry{{}, {}, true});
    }
    sections_.push_back(Section{std::string(section), {}});
    s = &sections_.back();
  }
  // Example: entries k1, ;c, k2, blank, ;end give insertAt 3, so a new key follows k2. In a
  // section with no keys it goes first.
  size_t insertAt = 0;  // after the last key line, ahead of trailing comments and blanks
  for (size_t i = 0; i < s->entries.size(); ++i) {
    Entry& e = s->entries[i];
    if (e.verbatim) continue;
    if (equalsNoCase(e.key, key)) {
      // Only the first occurrence changes; later duplicates stay in the file, hidden as before.
      e.value = stored;
      return;
    }
    insertAt = i + 1;
  }
  s->entries.insert(s->entries.begin() + static_cast<std::ptrdiff_t>(insertAt),
                    Entry{std::string(key), stored, false});
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int32_t value) {
  writeString(section, key, std::to_string(value));
}

void IniFile::eraseSection(std::string_view section) {
  // Also removes duplicates that reads never see.
  std::erase_if(sections_, [&](const Section& s) { return equalsNoCase(s.name, section); });
}

void IniFile::deleteKey(std::string_view section, std::string_view key) {
  if (Section* s = findSection(section))
    std::erase_if(s->entries, [&](const Entry& e) { return !e.verbatim && equalsNoCase(e.key, key); });
}

void IniFile::save() const {
  if (path_.empty()) throw std::logic_error("IniFile::save: the INI has no file");
  writeFileAtomic(path_, toText());
}

std::string IniFile::toText() const {
  std::string out;
  // Every line ends with CR LF, whatever the input used, and key lines are written as key=value
  // without blanks, so key = v comes back as key=v.
  for (const std::string& line : preamble_) out.append(line).append("\r\n");
  for (const Section& s : sections_) {
    out.append("[").append(s.name).append("]\r\n");
    for (const Entry& e : s.entries) {
      if (e.verbatim) out.append(e.value);
      else out.append(e.key).append("=").append(e.value);
      out.append("\r\n");
    }
  }
  return out;
}

}  // namespace lex
