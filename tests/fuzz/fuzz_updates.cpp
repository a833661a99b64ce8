// Fuzz target for the update script interpreter, over a small loaded database.
//
// The first byte of an input chooses what the rest is: even, the text of "vltdlex.cms" (put
// into a sound script archive); odd, the whole script archive "UPD.CDS". One check's update
// step then runs it. Either
//   - the script is refused: it is set aside unread into "rejected", one message names the
//     file, and every other file of the folder is byte for byte what it was; or
//   - it runs and is registered, with at most one message, and the header file it rewrote
//     holds the rows the header table in memory holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_scratch.h"

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/progress.h"
#include "database/reporting.h"
#include "database/tablefields.h"
#include "maintenance/core/updates.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/notices.h"
#include "platform/tablefile.h"
#include "tools/lexgen/fixture.h"

using namespace lex;
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz_updates: %s\n", what.c_str());
  std::abort();
}

// A settled database folder (ids 1..12 in two archives, merged, dictionary built), made once
// in a scratch folder that is gone again at once (libFuzzer ends without exit handlers); its
// files, by relative path, are written out for every input.
const std::map<std::string, std::string>& templateFiles() {
  static const std::map<std::string, std::string> files = [] {
    fuzz::Scratch scratch("fuzz_updates_template");
    fixture::Options options;
    options.documents = 12;
    options.archives = 2;
    options.firstId = 1;
    options.consecutiveIds = true;
    options.averageBodyBytes = 300;
    options.linkedPercent = 20;
    fixture::generateDatabase(scratch.dir, options);
    {
      DataModule data;
      DocumentDatabase db(data);
      db.DatabasePath = scratch.dir;
      NullDbProgress progress;
      if (!LoadDatabase(db, progress).empty()) fault("the template folder does not load");
      ApplyUpdateScripts(db, progress);
      MergeNewArchives(db, progress);
    }
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(scratch.dir))
      if (entry.is_regular_file()) out[fs::relative(entry.path(), scratch.dir).string()] = readFile(entry.path());
    return out;
  }();
  return files;
}

// A scratch file needs no flush to disk (writeFileAtomic's would cost most of each run).
void writePlain(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fault("cannot write " + path.string());
}

// Every file of the folder but the script and the set-aside folder, by relative path.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), dir).string();
    if (relative == "UPD.CDS" || relative.rfind("rejected", 0) == 0) continue;
    out[relative] = readFile(entry.path());
  }
  return out;
}

// HT's rows as (id, state), in id order.
std::map<int32_t, int32_t> headerRows(MemTable& ht) {
  std::map<int32_t, int32_t> out;
  ht.forEachInView([&](const std::vector<Value>& row) {
    const int32_t id = isNull(row[HTDocId]) ? 0 : std::get<int32_t>(row[HTDocId]);
    out[id] = isNull(row[HTACtive]) ? 0 : std::get<int32_t>(row[HTACtive]);
  });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  fuzz::Scratch scratch("fuzz_updates");
  const fs::path& dir = scratch.dir;
  for (const auto& [relative, bytes] : templateFiles()) {
    fs::create_directories((dir / relative).parent_path());
    writePlain(dir / relative, bytes);
  }
  const fs::path script = dir / "UPD.CDS";
  if (data[0] % 2 == 0) fixture::writeZip(script, {{"vltdlex.cms", std::string(body)}});
  else writePlain(script, body);
  const std::string delivered = readFile(script);

  struct Recorded : Notices {
    std::vector<std::string> messages;
    void Tell(std::string_view text, MsgIcon) override { messages.emplace_back(text); }
    MsgResult Ask(std::string_view text, MsgIcon, MsgButtons) override {
      messages.emplace_back(text);
      return MsgResult::Ok;
    }
  } notices;
  std::vector<std::string>& messages = notices.messages;

  DataModule dataModule;
  DocumentDatabase db(dataModule);
  db.DatabasePath = dir;
  NullDbProgress progress(notices);
  if (!LoadDatabase(db, progress).empty()) fault("the copied folder does not load");
  const std::map<std::string, std::string> before = contents(dir);

  UpdateOutcome outcome;
  try {
    outcome = ApplyUpdateScripts(db, progress);
  } catch (const std::exception& error) {
    fault(std::string("an error escaped the update step: ") + cp1251ToUtf8(errorText(error)));
  }

  if (outcome.scriptsSetAside > 0) {
    if (outcome.scriptsSetAside != 1 || messages.size() != 1) fault("a refused script was not reported once");
    if (messages[0].find("UPD.CDS") == std::string::npos) fault("the message does not name the file");
    if (fs::exists(script)) fault("the refused script is still in the folder");
    if (readFile(dir / kSetAsideFolder / "UPD.CDS") != delivered) fault("the set-aside file is not the script");
    if (contents(dir) != before) fault("a refused script changed the folder");
    if (dataModule.IsRegistered("UPD.CDS")) fault("a refused script was registered");
    return 0;
  }

  if (!dataModule.IsRegistered("UPD.CDS")) fault("a script that ran was not registered");
  if (outcome.scriptsWithFailures > 1 || messages.size() > 1) fault("more than one message for one script");
  // The rewritten header file says what the table in memory says (every archive is merged
  // into DOC001's files in the template).
  MemTable saved("HT", HTFields());
  saved.open();
  try {
    LoadTableFile(saved, resolvePath(dir, "DOC001.cdh"));
  } catch (const std::exception& error) {
    fault(std::string("the header file cannot be read after the script: ") + error.what());
  }
  if (headerRows(saved) != headerRows(db.HT)) fault("header file and table disagree after the script");
  return 0;
}
