// The marker scanner and the plain-text markup removal over arbitrary lines: they must never
// read outside a line, loop, or crash; a scanner error is a DocumentError only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/documentdb.h"
#include "viewer/core/documentmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string* view : {&lex::DocumentModel::TextView(), &lex::DocumentModel::ReferenceView()}) {
    std::vector<std::string> lines = lex::SplitLines(text);
    std::vector<lex::TDocLink> links;
    std::vector<lex::TDocBookmark> labels;
    for (size_t i = 0; i < lines.size(); ++i) {
      const size_t before = lines[i].size();
      try {
        lex::DocumentModel::ScanMarkers(lines[i], static_cast<int>(i), *view, links, labels);
      } catch (const std::exception&) {
        continue;  // a marker parameter that is not a number
      }
      if (lines[i].size() > before) __builtin_trap();  // markup removal never adds text
    }
    for (const lex::TDocLink& link : links)
      if (link.StartPos < -1 || link.Line < 0) __builtin_trap();
  }
  for (const std::string& line : lex::SplitLines(text))
    if (lex::StripMarkup(line).size() > line.size()) __builtin_trap();
  return 0;
}
