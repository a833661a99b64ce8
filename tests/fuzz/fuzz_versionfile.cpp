// A database's version file may hold anything a person or a damaged disk left there. Reading
// the version text must not crash; the check either stops at a newer module's file and leaves
// it alone, or stamps it: line 1 as it was read, line 2 this module's version, after which the
// version text is made of exactly those lines. A file that cannot be read as a version file is
// an error naming it, with nothing changed.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "maintenance/core/version.h"
#include "platform/fsutil.h"
#include "platform/notices.h"

namespace {

using fuzz::check;
using fuzz::readBytes;
using fuzz::Scratch;

constexpr const char* kModule = "2.5.0.123";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Scratch scratch("fuzz_versionfile", "/dev/shm");
  const std::filesystem::path file = scratch.dir / "vltdlex.ver";
  std::ofstream(scratch.dir / "DOC001.CDA", std::ios::binary).flush();  // a database folder
  std::ofstream(file, std::ios::binary) << input;

  struct Counted : lex::Notices {
    int boxes = 0;
    void Tell(std::string_view, lex::MsgIcon) override { ++boxes; }
    lex::MsgResult Ask(std::string_view, lex::MsgIcon, lex::MsgButtons) override {
      ++boxes;
      return lex::MsgResult::Ok;
    }
  } notices;
  const int& boxes = notices.boxes;

  lex::GetDatabaseVersionText(scratch.dir);
  try {
    check(lex::ReadVersionFile(scratch.dir) == input);
  } catch (const lex::FileError& e) {
    check(std::string_view(e.what()).find(file.string()) != std::string_view::npos);
    check(!lex::CheckDatabaseVersion(scratch.dir, kModule, notices));
    check(readBytes(file) == input);
    return 0;
  }

  const bool newer = lex::CheckDatabaseVersion(scratch.dir, kModule, notices);
  check(boxes == (newer ? 1 : 0));
  if (newer) {
    check(readBytes(file) == input);
  } else {
    const std::string line1 = input.substr(0, input.find_first_of("\r\n"));
    check(readBytes(file) == line1 + "\r\n" + kModule + "\r\n");
    // The version text of a stamped file: major.minor of line 2, then the update number's
    // two parts from line 1, or line 1 whole when it is not four pieces.
    const std::vector<std::string> pieces = lex::SplitAtEveryDot(line1);
    const std::string expected = pieces.size() == 4 ? "2.5." + pieces[2] + "." + pieces[3] : "2.5 " + line1;
    check(lex::GetDatabaseVersionText(scratch.dir) == expected);
  }
  return 0;
}
