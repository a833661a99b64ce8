// The card ("Справка") and the reference list ("Ссылки") of a document, and the word wrapping
// and justification that both use.
#include <algorithm>

#include "platform/cp1251.h"
#include "viewer/core/documentmodel.h"

namespace lex {

namespace {

constexpr size_t kLineWidth = 69;
// The card reads the header block only. The first body line, which a fifteenth line would
// add, carries no tag letter and would show as a scrap of text under "- ".
constexpr size_t kCardLines = 14;

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::string trimSpaces(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return std::string(s.substr(a, b - a));
}

// The card label of a header line by its tag letter (the line's third character); empty
// when the line is hidden. Every label starts with its sort and layout characters.
std::string cardLabel(const std::string& line) {
  switch (line[2]) {
    case 'Q':
      return cp("0/Тематика: ");
    case 'H':
      return cp("1>Название: ");
    case 'P':
      return cp("2.Номер приказа: ");
    case 'D':
      return cp("3< Дата: ");
    case 'O':
      return cp("4>Принявший орган: ");
    case 'T':
      return cp("5>Тип Документа: ");
    case 'U':
      return cp("6>Номер обновления: ");
    case 'F':
      return cp("7>Дата обновления: ");
    case 'A':
      switch (line.size() > 4 ? line[4] : '\0') {
        case '0':
          return cp("8>Документ активный");
        case '1':
          return cp("8>Документ утратил силу");
        case '2':
          return "8>C" + cp("тарая редакция документа");  // a Latin C, as always shown
        case '4':
          return cp("8>Документ удален");
        default:
          return {};
      }
    case 'C':
    case 'E':
    case 'I':
    case 'M':
    case 'N':
    case 'S':
      return {};
    default:
      return "Z.- ";
  }
}

// Phases of the card, each over the lines the previous one left.

// Replaces every line by its label and value (trimmed); a short line continues the label
// of the long line above it. Lines with nothing to show are deleted.
void labelLines(std::vector<std::string>& lines) {
  std::string lastLabel;
  for (size_t i = 0; i < lines.size();) {
    std::string& s = lines[i];
    std::string label, content;
    if (s.size() >= 6) {
      label = cardLabel(s);
      if (s[2] == 'A') s = "</ :./>";
      lastLabel = label;
      if (!label.empty()) content = trimSpaces(std::string_view(s).substr(4, s.size() - 6));
    } else {
      // A short line continues the item above it; with no item above it stands alone.
      label = lastLabel.empty() ? std::string("Z.- ") : lastLabel;
      content = s;
    }
    if (content.empty()) {
      lines.erase(lines.begin() + static_cast<long>(i));
    } else {
      s = label + content;
      ++i;
    }
  }
}

// Orders the labelled lines by their sort character; equal ones keep their order.
void sortByLabel(std::vector<std::string>& lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  });
}

// The parts of a "/" list value (runs of "/" count as one); empty unless there are two.
std::vector<std::string> listParts(const std::string& content) {
  std::vector<std::string> parts;
  size_t p = 0;
  while (p <= content.size()) {
    const size_t slash = content.find('/', p);
    const size_t end = slash == std::string::npos ? content.size() : slash;
    if (end > p) parts.push_back(content.substr(p, end - p));
    if (slash == std::string::npos) break;
    p = slash + 1;
  }
  if (parts.size() < 2) parts.clear();
  return parts;
}

// Lays the sorted lines out as the card shows them: lists as items with sub-items, other
// values wrapped and indented, empty lines and joins by the layout character. True when
// any item line resulted.
bool layOutItems(std::vector<std::string>& lines) {
  bool anyItem = false;
  for (size_t i = 0; i < lines.size();) {
    const std::string s = lines[i];
    lines[i].clear();
    const char layout = s.size() > 1 ? s[1] : '\0';
    const std::string content = s.size() > 2 ? s.substr(2) : std::string();
    std::vector<std::string> parts;
    if (layout == '/') {
      parts = listParts(content);
    } else if (layout == '<') {
      lines.erase(lines.begin() + static_cast<long>(i));
      if (i > 0) --i;
      else lines.insert(lines.begin(), std::string());
    } else if (layout == '>') {
      lines.insert(lines.begin() + static_cast<long>(i), std::string());
      ++i;
    }
    if (!parts.empty()) {
      lines.insert(lines.begin() + static_cast<long>(i), "    " + lines[i] + parts[0]);
      ++i;
      for (size_t k = 1; k < parts.size(); ++k) {
        lines.insert(lines.begin() + static_cast<long>(i), std::string(12, ' ') + "- " + parts[k]);
        ++i;
      }
      anyItem = true;
    } else {
      std::vector<std::string> wrapped;
      DocumentModel::WrapText("    " + lines[i] + content, wrapped, false, 0);
      bool first = true;
      for (const std::string& w : wrapped) {
        if (trimSpaces(w).empty()) continue;
        lines.insert(lines.begin() + static_cast<long>(i), (first ? "   " : "      ") + w);
        first = false;
        ++i;
        anyItem = true;
      }
    }
    lines.erase(lines.begin() + static_cast<long>(i));
  }
  return anyItem;
}

}  // namespace

std::string DocumentModel::JustifyLine(std::string_view line) {
  const std::vector<std::string> words = splitWords(line);
  if (words.empty()) return std::string(line);
  const int extra = static_cast<int>(kLineWidth) - static_cast<int>(line.size());
  const int gaps = static_cast<int>(words.size()) - 1;
  std::vector<int> extraSpaces(static_cast<size_t>(gaps) + 1, 0);  // by gap number 1..gaps
  if (extra > 0) {
    int low = 1, high = gaps;
    bool onHigh = true;
    for (int k = 0; k < extra; ++k) {
      const int gap = onHigh ? high-- : low++;
      if (gap >= 1 && gap <= gaps) ++extraSpaces[static_cast<size_t>(gap)];
      onHigh = !onHigh;
      if (low == high) {
        low = 1;
        high = gaps;
      }
    }
  }
  std::string out = words[0];
  for (int k = 2; k <= gaps + 1; ++k) {
    out.append(1 + static_cast<size_t>(extraSpaces[static_cast<size_t>(k - 1)]), ' ');
    out += words[static_cast<size_t>(k - 1)];
  }
  return out;
}

void DocumentModel::WrapText(std::string_view text, std::vector<std::string>& output, bool asLink, int32_t docId) {
  const auto emit = [&](const std::string& line) {
    if (asLink) output.push_back("   </L:" + std::to_string(docId) + ":0/>" + line + "<//>");
    else output.push_back(line);
  };
  std::string line;
  for (const std::string& word : splitWords(text)) {
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() > kLineWidth) {
      emit(JustifyLine(line));
      line = word;
    } else {
      line += ' ';
      line += word;
    }
  }
  if (!line.empty()) emit(line);
}

void DocumentModel::BuildCard(std::vector<std::string>& lines) {
  if (lines.size() > kCardLines) lines.resize(kCardLines);
  labelLines(lines);
  sortByLabel(lines);
  if (!layOutItems(lines)) {
    lines.assign(1, cp("Справка отсутствует"));
    return;
  }
  lines.insert(lines.begin(), std::string());
}

void DocumentModel::addReference(int32_t docId, std::vector<int32_t>& seen, std::vector<std::string>& lines) {
  if (std::find(seen.begin(), seen.end(), docId) != seen.end()) return;
  seen.push_back(docId);
  MemTable& ht = db_.HT;
  if (!ht.findKey({Value{docId}})) return;

  std::string description;
  // The name of a type or owner, found on the code index without moving the table.
  const auto lookupName = [](const MemTable& table, const char* codeIndex, int nameField,
                             int32_t code) -> std::optional<std::string> {
    const std::optional<uint32_t> slot = table.lookupSlot(codeIndex, {Value{code}});
    if (!slot) return std::nullopt;
    const Value& name = table.recordValues(*slot)[static_cast<size_t>(nameField)];
    return isNull(name) ? std::string() : std::get<std::string>(name);
  };
  if (auto type = lookupName(db_.TT, "IDX_TYPE_CODE", TTName, ht.asInteger(HTDocType))) description += *type + " ";
  if (auto owner = lookupName(db_.OT, "IDX_OWNER_CODE", OTName, ht.asInteger(HTOwner)))
    description += *owner + " ";
  description += ht.asString(HTOrderNum) + " ";
  description += cp("от ") + formatDate(ht.asDateTime(HTDocDate)) + " ";
  description += ht.asString(HTDocName);
  WrapText(description, lines, true, docId);
  lines.emplace_back();
}

void DocumentModel::BuildReferenceList(std::vector<std::string>& lines) {
  const LinkIndex& links = data_.DocLinks();
  if (!links.IsOpen()) return;
  const std::vector<LinkRecord> outgoing = links.LinksFrom(currentDocId_);
  if (!outgoing.empty()) {
    lines.insert(lines.end(), {"", "", cp("        ДАННЫЙ ДОКУМЕНТ ССЫЛАЕТСЯ НА:"), ""});
    std::vector<int32_t> seen;
    for (const LinkRecord& link : outgoing) addReference(link.targetDocId, seen, lines);
  }
  const std::vector<int32_t> hosts = links.HostsLinkingTo(currentDocId_);
  if (!hosts.empty()) {
    lines.insert(lines.end(), {"", cp("        НА ДАННЫЙ ДОКУМЕНТ ССЫЛАЮТСЯ:"), ""});
    std::vector<int32_t> seen;
    for (int32_t id : hosts) addReference(id, seen, lines);
  }
  lines.emplace_back();
}

}  // namespace lex
