// An update delivered the way users get it: a package waits beside the host program, the
// module's start-up check hands it to the wizard, the package drops a new document archive and
// an update script into the database folder and announces the new installed version, and the
// wizard has the module merge them. Everything runs as the real programs, copied into a host
// folder of their own (the wizard behind a shell that notes when it ends).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "maintenance/core/version.h"
#include "platform/registry.h"
#include "support/testutil.h"
#include "settings/core/registrylayout.h"

namespace {

namespace fs = std::filesystem;
using lextest::CommandResult;

const fs::path kBin = fs::path(LEX_BINARY_DIR) / "bin";
const fs::path kTools = fs::path(LEX_BINARY_DIR) / "tools";

std::string shellQuoted(const fs::path& path) { return "'" + path.string() + "'"; }

// One environment variable set for the life of the object, the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::set<std::string> fileNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::string installedUpdate() {
  lex::Registry registry;
  if (!registry.openKeyReadOnly(lex::settings::ModuleKey())) return {};
  return registry.readString("INSTALLED_UPDATE").value_or("");
}

class UpdateDelivery : public ::testing::Test {
 protected:
  CommandResult tool(const std::string& name, const std::string& args, const std::string& errName) {
    return lextest::runCommand(shellQuoted(kTools / name) + " " + args, dir / errName);
  }
  // `lexdb version` of a folder: its third line is the installed-version code.
  std::string versionCode(const fs::path& folder) {
    const CommandResult r = tool("lexdb", "version " + shellQuoted(folder), "version.err");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lextest::splitLines(r.out);
    return lines.size() == 3 ? lines[2] : std::string();
  }
  std::string dump(const fs::path& folder, const std::string& table) {
    const CommandResult r = tool("lexdb", "dump " + shellQuoted(folder) + " " + table, "dump.err");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // The header rows by document id.
  std::map<std::string, std::vector<std::string>> headers(const fs::path& folder) {
    std::map<std::string, std::vector<std::string>> rows;
    const std::vector<std::string> lines = lextest::splitLines(dump(folder, "HT"));
    for (size_t i = 1; i < lines.size(); ++i) {
      std::vector<std::string> fields = lextest::splitTabs(lines[i]);
      if (fields.size() == 13) rows[fields[0]] = std::move(fields);
    }
    return rows;
  }
  // Whether the wizard has ended `runs` times within a minute.
  bool waitForWizardRuns(size_t runs) {
    const fs::path log = dir / "wizard.log";
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(100)))
      if (fs::exists(log) && lextest::splitLines(lextest::readText(log)).size() >= runs) return true;
    return false;
  }
  CommandResult lexhost(const std::string& args, const fs::path& shots, const std::string& errName) {
    return lextest::runCommand("env QT_QPA_PLATFORM=offscreen VLTDLEX_REGISTRY=" + shellQuoted(registryFile) +
                                   " VLTDLEX_SESSION=" + shellQuoted(session) + " LEXHOST_CONFIG=" +
                                   shellQuoted(dir / "lexhost.ini") + " LEX_SHOTS=" + shellQuoted(shots) + " " +
                                   shellQuoted(host / "lexhost") + " --library " + shellQuoted(host / "libvltdlex.so") +
                                   " " + args,
                               dir / errName);
  }

  lextest::TempDir dir;
  const fs::path host = dir / "host";
  const fs::path db = dir / "db";
  const fs::path stage = dir / "stage";
  const fs::path payload = dir / "payload";
  const fs::path session = dir / "session";
  const fs::path shots = dir / "shots";
  const fs::path laterShots = dir / "shots-later";
  const fs::path registryFile = dir / "registry.ini";
};

// Header fields by position in the dump.
constexpr size_t kDate = 2, kFile = 4, kUpNum = 8, kOrderNum = 10, kActive = 11;

TEST_F(UpdateDelivery, APackageGoesThroughTheStartUpCheckAndTheWizard) {
  for (const char* program : {"lexhost", "libvltdlex.so", "dlexupw"})
    if (!fs::exists(kBin / program)) GTEST_SKIP() << "built without " << program;
  fs::create_directories(host / "UPDATE");
  for (const char* program : {"lexhost", "libvltdlex.so"}) fs::copy_file(kBin / program, host / program);
  // The wizard ends on its own, after the host has gone, and leaves no trace when it has
  // nothing to do: the module starts it through a shell that notes each run's end.
  fs::copy_file(kBin / "dlexupw", host / "dlexupw.bin");
  lextest::writeText(host / "dlexupw", "#!/bin/sh\n\"$(dirname \"$0\")/dlexupw.bin\" \"$@\"\necho \"exit $?\" >>" +
                                           shellQuoted(dir / "wizard.log") + "\n");
  fs::permissions(host / "dlexupw", fs::perms::owner_all);

  // The installed database: every document came with update 1.
  CommandResult r = tool("lexgen", shellQuoted(db) + " --documents 30 --archives 1 --update-number 1", "lexgen.err");
  ASSERT_EQ(r.status, 0) << r.err;
  r = tool("lexdb", "check " + shellQuoted(db) + " --host-folder " + shellQuoted(dir / "lexdb-host"), "check.err");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string before = versionCode(db);
  ASSERT_EQ(before.size(), 12u);
  EXPECT_EQ(before.substr(6), "001001");  // below 1000: reported 1000 higher
  const auto oldRows = headers(db);
  ASSERT_EQ(oldRows.size(), 30u);

  // Update 2, staged on a copy: a script that deletes three documents and changes the state of
  // three, and a new archive of six documents. The package carries only the new files.
  fs::copy(db, stage, fs::copy_options::recursive);
  r = tool("lexgen", shellQuoted(stage) + " --add-script UPD001.CDS --delete 3 --set-state 3 --seed 9", "script.err");
  ASSERT_EQ(r.status, 0) << r.err;
  r = tool("lexgen", shellQuoted(stage) + " --add-archive 6 --seed 5 --update-number 2", "archive.err");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::set<std::string> oldFiles = fileNames(db);
  fs::create_directories(payload);
  std::vector<std::string> delivered;
  for (const std::string& name : fileNames(stage))
    if (!oldFiles.contains(name) && fs::is_regular_file(stage / name)) {
      fs::copy_file(stage / name, payload / name);
      delivered.push_back(name);
    }
  EXPECT_EQ(delivered, (std::vector<std::string>{"DOC002.CDA", "DOC002.cdl", "UPD001.CDS"}));

  // What the merge must give: the same files merged by lexdb on another copy.
  const fs::path reference = dir / "reference";
  fs::copy(db, reference, fs::copy_options::recursive);
  for (const std::string& name : delivered) fs::copy_file(payload / name, reference / name);
  r = tool("lexdb", "check " + shellQuoted(reference) + " --host-folder " + shellQuoted(dir / "lexdb-host"), "check2.err");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after = versionCode(reference);
  ASSERT_EQ(after.size(), 12u);
  EXPECT_EQ(after, before.substr(0, 6) + "001002");
  const std::string number = after.substr(8);
  const auto expectedRows = headers(reference);

  ScopedEnv registryEnv("VLTDLEX_REGISTRY", registryFile.string());
  {
    lex::Registry registry;
    ASSERT_TRUE(registry.openKey(lex::settings::ModuleKey(), true));
    registry.writeString("DATABASE_PATH", db.string());
    registry.writeString("INSTALLED_UPDATE", before);
  }
  // The package, run by the wizard in the update folder with SILENT_MODE.
  const fs::path package = host / "UPDATE" / ("dlup" + number + ".exe");
  // The registry file is rewritten under the lock its other writers take on its folder.
  lextest::writeText(package, "#!/bin/sh\n"
                              "exec >>" + shellQuoted(dir / "package.log") + " 2>&1\n"
                              "[ \"$1\" = SILENT_MODE ] || exit 3\n"
                              "cp -v " + shellQuoted(payload) + "/* " + shellQuoted(db) + "/ || exit 4\n"
                              "flock " + shellQuoted(dir.path()) + " sed -i 's/^INSTALLED_UPDATE=s:.*$/INSTALLED_UPDATE=s:" +
                              after + "/' " + shellQuoted(registryFile) + " || exit 5\n"
                              "grep INSTALLED_UPDATE " + shellQuoted(registryFile) + "\n");
  fs::permissions(package, fs::perms::owner_all);

  // A document of the new archive: the module does not open the database while a package
  // waits, and finds it once the update is in.
  const auto probeRow = std::find_if(expectedRows.begin(), expectedRows.end(),
                                     [](const auto& row) { return row.second[kFile] == "DOC002.CDA"; });
  ASSERT_NE(probeRow, expectedRows.end());
  const std::vector<std::string>& probe = probeRow->second;
  const std::string request = "check " + shellQuoted(probe[kOrderNum]) + " " + probe[kDate];
  const CommandResult handedOver = lexhost(request, shots, "lexhost1.err");
  EXPECT_EQ(handedOver.status, 0) << handedOver.err;
  EXPECT_EQ(handedOver.out, "E_FAIL\n") << handedOver.err;

  // The wizard runs on after the host has gone.
  ASSERT_TRUE(waitForWizardRuns(1)) << "package: "
                                     << (fs::exists(dir / "package.log") ? lextest::readText(dir / "package.log") : "not run");
  EXPECT_EQ(lextest::readText(dir / "wizard.log"), "exit 0\n");

  // The script ran before the merge registered the new archive; the archive's own header
  // files went into the folder's.
  EXPECT_EQ(dump(db, "DBFT"), "FileCode\tFileName\tFileMode\n1\tUPD001.CDS\t1\n2\tDOC002.CDA\t0\n");
  for (const char* file : {"DOC002.cdh", "DOC002.cdl", "DOC002.cdu"}) EXPECT_FALSE(fs::exists(db / file)) << file;
  const auto newRows = headers(db);
  EXPECT_EQ(newRows, expectedRows);
  EXPECT_EQ(versionCode(db), after);
  size_t added = 0, deleted = 0, changed = 0;
  for (const auto& [id, row] : newRows) {
    const auto old = oldRows.find(id);
    if (old == oldRows.end()) {
      ++added;
      EXPECT_EQ(row[kFile], "DOC002.CDA") << id;
      EXPECT_EQ(row[kUpNum], "000002") << id;
    } else if (old->second[kActive] != row[kActive]) {
      ++changed;
    }
  }
  for (const auto& [id, row] : oldRows) deleted += newRows.contains(id) ? 0 : 1;
  EXPECT_EQ(added, 6u);
  EXPECT_GE(deleted, 3u);  // a document whose text was a deleted one's goes with it
  EXPECT_GE(changed, 1u);
  EXPECT_EQ(installedUpdate(), after);
  const std::string packageLog = lextest::readText(dir / "package.log");
  EXPECT_NE(packageLog.find("INSTALLED_UPDATE=s:" + after), std::string::npos) << packageLog;

  // The last package stays in the update folder, but it is installed: the next start opens the
  // database without the wizard, and the new document is found.
  EXPECT_TRUE(fs::exists(package));
  const std::string merged = dump(db, "HT");
  const CommandResult found = lexhost(request, laterShots, "lexhost2.err");
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(found.out.starts_with("S_OK\n") || found.out.starts_with("S_FALSE\n")) << found.out << found.err;
  EXPECT_EQ(lextest::readText(dir / "wizard.log"), "exit 0\n");  // not started again
  EXPECT_EQ(lextest::readText(dir / "package.log"), packageLog);
  EXPECT_EQ(installedUpdate(), after);
  EXPECT_EQ(dump(db, "HT"), merged);
  EXPECT_TRUE(fs::exists(package));

  // The pictures of the run, for whoever looks into the test's folder afterwards.
  if (const char* keep = std::getenv("LEX_UPDATE_DELIVERY_SHOTS"); keep && *keep) {
    fs::create_directories(keep);
    for (const fs::path& folder : {shots, laterShots})
      fs::copy(folder, fs::path(keep) / folder.filename(), fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  }
}

}  // namespace
