// The query history "vltdlex.scf" lives in the temporary folder, where anything may replace
// it. Opened as the search form opens it, a file is either read (its last record, every field
// the form restores) or reported as damaged and replaced by an empty history in its place. A
// history that was opened takes the next record as the form's search writes it, or refuses it
// with a message naming the file and leaves the file as it was.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "platform/cp1251.h"
#include "platform/dbf.h"
#include "platform/messages.h"
#include "search/core/queryhistory.h"

namespace {

using fuzz::check;
using fuzz::readBytes;
using fuzz::Scratch;

// The messages of one input; the handler is installed once and never allocates per input
// beyond these strings.
std::string lastBox;
int boxes = 0;

bool startsWith(std::string_view text, const char* utf8) {
  const std::string prefix = lex::cp(utf8);
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    lex::setMessageHandler([](std::string_view text, lex::MsgIcon, lex::MsgButtons) {
      lastBox.assign(text);
      ++boxes;
      return lex::MsgResult::Ok;
    });
    return true;
  }();
  (void)installed;
  boxes = 0;

  const std::string input(reinterpret_cast<const char*>(data), size);
  Scratch scratch("fuzz_queryhistory", "/dev/shm");
  static char variable[4096];
  fuzz::setEnvInPlace(variable, "TMPDIR", scratch.dir.string());
  const std::filesystem::path path = lex::HistoryPath();
  check(path == scratch.dir / "vltdlex.scf");
  std::ofstream(path, std::ios::binary) << input;

  lex::HistoryRecord record;
  bool replaced = false;  // the history is one this module made: the layout is known
  {
    lex::QueryHistory history;
    const std::optional<lex::HistoryRecord> last = history.Open(path);
    // Read, or damaged and replaced: either way the history is open.
    check(history.IsOpen());
    if (last) {
      check(boxes == 0);
      record = *last;
    } else if (boxes != 0) {
      check(boxes == 1 && startsWith(lastBox, "Файл истории запросов поврежден!"));
      check(history.Table().recordCount() == 0);
      check(history.Table().fieldCount() == int(lex::HistoryFieldSpecs().size()));
      replaced = true;
    }

    record.title.text[0] = "x";
    record.docDate.date[4] = 45000.0;
    record.numberExact = true;
    const uint32_t before = history.Table().recordCount();
    const std::string beforeBytes = readBytes(path);
    boxes = 0;
    if (!history.Append(record)) {
      // A history that was read but takes no record (a field of another type or width, a full
      // counter): the save is refused, says which file, and writes nothing.
      check(boxes == 1 && startsWith(lastBox, "Не удается сохранить данные текущего запроса"));
      check(lastBox.find(path.string()) != std::string::npos);
      check(readBytes(path) == beforeBytes);
      return 0;
    }
    check(boxes == 0);
    check(history.Table().recordCount() == before + 1);
  }
  lex::DbfTable written;
  written.open(path, {.text = lex::DbfOpenOptions::Text::Dos866, .readOnly = true});
  check(written.last());
  written.close();
  // In a history of its own layout the record just written is what the next form finds.
  if (replaced) {
    lex::QueryHistory again;
    const std::optional<lex::HistoryRecord> last = again.Open(path);
    check(boxes == 0 && last.has_value());
    check(last->title.text[0] == "x" && last->docDate.date[4] == 45000.0 && last->numberExact);
  }
  return 0;
}
