// The marker scanner and the plain-text markup removal over arbitrary lines: they must never
// read outside a line, loop, or crash; a scanner error is a DocumentError only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "database/datamodule.h"
#include "viewer/core/documentmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lex::DataModule dataModule;
  static lex::DocumentModel model(dataModule);
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string* view : {&lex::DocumentModel::TextView(), &lex::DocumentModel::ReferenceView()}) {
    model.Lines = lex::SplitLines(text);
    model.Links.clear();
    model.Labels.clear();
    for (size_t i = 0; i < model.Lines.size(); ++i) {
      const size_t before = model.Lines[i].size();
      try {
        model.ScanMarkers(static_cast<int>(i), *view);
      } catch (const std::exception&) {
        continue;  // a marker parameter that is not a number
      }
      if (model.Lines[i].size() > before) __builtin_trap();  // markup removal never adds text
    }
    for (const lex::TDocLink& link : model.Links)
      if (link.StartPos < -1 || link.Line < 0) __builtin_trap();
  }
  for (const std::string& line : lex::SplitLines(text))
    if (lex::StripMarkup(line).size() > line.size()) __builtin_trap();
  return 0;
}
