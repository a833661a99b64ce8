// Small hand-made database folders for the database and viewer tests.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp1251.h"
#include "tools/lexgen/fixture.h"

namespace lextest {

// Header values of one document text file, UTF-8 in the test source.
struct Doc {
  int id = 0;
  std::string title = "Документ";
  std::string date = "01.02.2005";
  std::string owner = "ГТК России";
  std::string type = "ПРИКАЗ";
  std::string attach = "0";
  std::string upNum, upDate;
  std::string orderNum = "100";
  std::string themes;
  std::string status = "0";
  std::string linked;
  std::vector<std::string> body = {"Текст документа."};
};

// The document's text file in Windows-1251 with CR LF line ends.
inline std::string docText(const Doc& d) {
  auto tag = [](char letter, const std::string& value) { return std::string("</") + letter + ":" + value + "/>"; };
  std::vector<std::string> lines = {tag('I', std::to_string(d.id)),
                                    tag('H', d.title),
                                    tag('D', d.date),
                                    tag('O', d.owner),
                                    tag('T', d.type),
                                    tag('M', d.attach),
                                    tag('N', ""),
                                    tag('U', d.upNum),
                                    tag('F', d.upDate),
                                    tag('P', d.orderNum),
                                    tag('Q', d.themes),
                                    tag('A', d.status),
                                    tag('S', d.linked),
                                    tag('C', "")};
  lines.insert(lines.end(), d.body.begin(), d.body.end());
  std::string text;
  for (const std::string& l : lines) text += lex::utf8ToCp1251(l) + "\r\n";
  return text;
}

inline std::string entryName(int id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08d.cdt", id);
  return buf;
}

// Writes an archive of the given documents (deflated, in the given order).
void writeArchive(const std::filesystem::path& path, const std::vector<Doc>& docs);

}  // namespace lextest
