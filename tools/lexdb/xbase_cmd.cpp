// lexdb dbf FILE and lexdb cdx FILE [TAG]: a dBASE table's records and a compound index's
// tags as the xBase layer reads them, files other programs wrote included.
//
//   dbf        "#", "*" and the field names as the file spells them; then per record its number, "*" when it is marked
//              deleted (else nothing) and the fields as text: character fields in UTF-8 from
//              the table's code page, numbers as stored, dates dd.mm.yyyy, logicals T/F,
//              memo fields as their block number. Tab-separated, tab/CR/LF escaped.
//   cdx        per tag: name, key expression, filter, unique 0/1, descending 0/1, key length,
//              number of entries
//   cdx TAG    the tag's entries in tag order (a descending tag from its last stored entry
//              back): record number, key (text for character keys, trailing blanks dropped;
//              hexadecimal for binary keys)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/cdx.h"
#include "platform/dbf.h"
#include "tools/lexdb/usage.h"

std::string escapeTsv(std::string_view cp1251);  // main.cpp

namespace {

int64_t littleEndian(std::string_view raw) {
  uint64_t v = 0;
  for (size_t i = raw.size(); i-- > 0;) v = (v << 8) | uint8_t(raw[i]);
  if (raw.size() < 8 && (v >> (8 * raw.size() - 1)) & 1) v |= ~uint64_t(0) << (8 * raw.size());
  return int64_t(v);
}

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return std::string(s.substr(b, e - b));
}

// One field of the current record as the first line's column promises it.
std::string fieldText(const lex::DbfTable& t, int i) {
  const lex::DbfField& f = t.field(i);
  const std::string_view raw = t.rawField(i);
  switch (f.type) {
    case 'D': {
      const std::string s = trimmed(raw);
      if (s.size() == 8 && s.find_first_not_of("0123456789") == std::string::npos)
        return s.substr(6, 2) + "." + s.substr(4, 2) + "." + s.substr(0, 4);
      return escapeTsv(s);
    }
    case 'M':
    case 'G':
    case 'P':
      // Visual FoxPro keeps the block number as a 4-byte integer, the others as digits.
      if (f.width == 4) {
        const int64_t block = littleEndian(raw);
        return block == 0 ? std::string() : std::to_string(block);
      }
      return escapeTsv(trimmed(raw));
    case 'I':
      if (f.width == 4) return std::to_string(littleEndian(raw));
      break;
    case 'Y':
      if (f.width == 8) {
        const int64_t v = littleEndian(raw);
        const uint64_t a = v < 0 ? uint64_t(-(v + 1)) + 1 : uint64_t(v);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%llu.%04llu", v < 0 ? "-" : "", (unsigned long long)(a / 10000),
                      (unsigned long long)(a % 10000));
        return buf;
      }
      break;
    case 'B':
      if (f.width == 8) {
        double d;
        std::memcpy(&d, raw.data(), 8);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", d);
        return buf;
      }
      break;
    default:
      break;
  }
  return escapeTsv(t.getString(i));
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

int cmdDbf(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "lexdb: %s\n", usageLine("dbf").c_str());
    return 2;
  }
  lex::DbfTable t;
  t.open(args[0], {.readOnly = true});
  std::string out = "#\t*";
  for (int i = 0; i < t.fieldCount(); ++i) out += "\t" + escapeTsv(t.field(i).stored);
  out += '\n';
  for (bool ok = t.first(); ok; ok = t.next()) {
    out += std::to_string(t.recNo()) + (t.isDeleted() ? "\t*" : "\t");
    for (int i = 0; i < t.fieldCount(); ++i) out += "\t" + fieldText(t, i);
    out += '\n';
    if (out.size() >= (1u << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int cmdCdx(const std::vector<std::string>& args) {
  if (args.size() != 1 && args.size() != 2) {
    std::fprintf(stderr, "lexdb: %s\n", usageLine("cdx").c_str());
    return 2;
  }
  const std::filesystem::path file = args[0];
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) throw std::runtime_error("no such file: " + file.string());
  const std::unique_ptr<lex::CdxIndex> index = lex::CdxIndex::openFile(file);
  std::string out;
  if (args.size() == 1) {
    for (const std::string& name : index->tagNames()) {
      const lex::CdxTagInfo info = index->tagInfo(name);
      const size_t entries = index->forEachEntry(name, [](std::string_view, uint32_t) {});
      out += escapeTsv(info.name) + "\t" + escapeTsv(info.expression) + "\t" + escapeTsv(info.filter) + "\t" +
             (info.unique ? "1" : "0") + "\t" + (info.descending ? "1" : "0") + "\t" +
             std::to_string(info.keyLength) + "\t" + std::to_string(entries) + "\n";
    }
  } else {
    const lex::CdxTagInfo info = index->tagInfo(args[1]);
    std::vector<std::string> lines;
    index->forEachEntry(args[1], [&](std::string_view key, uint32_t recno) {
      std::string text;
      if (info.binaryKeys) {
        text = hex(key);
      } else {
        size_t e = key.size();
        while (e > 0 && key[e - 1] == ' ') --e;
        text = escapeTsv(key.substr(0, e));
      }
      lines.push_back(std::to_string(recno) + "\t" + text + "\n");
    });
    if (info.descending)
      for (size_t i = lines.size(); i-- > 0;) out += lines[i];
    else
      for (const std::string& line : lines) out += line;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
