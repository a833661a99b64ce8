// lexdb check DIR [--host-folder DIR]: the start-up check of the module, headless.
//
// The steps of the check window in its order: the version check and stamp of the folder's
// version file, the search for waiting update packages in the host program folder's
// "UPDATE/" (lexdb's own folder unless --host-folder names another; the folder is created when
// missing, as the module does), the load of the header tables with the dictionary update, then
// the update scripts and the merge of new archives. Progress and message boxes go to stderr.
//
// Exit status: 0 when the database is loaded and up to date (nothing left pending: no
// package waiting, the header tables loaded, the dictionary brought up to date, the scripts
// run, the new archives merged); 3 when update packages wait (nothing is loaded: the update
// wizard must install them first; lexdb never starts it); 4 when the database is loaded and
// the other updates installed but an update step failed: a script archive that could not be
// read was set aside into the folder "rejected" of the database folder, commands of a script
// failed, or an archive's name was refused (each said in its own line before); 1 with a
// one-line message for everything else.
//
// lexdb --version: the FileVersion of the module library (libvltdlex.so) as the module reports
// it. lexdb is not linked into the library, so it reads the library file: beside lexdb, or in
// "../bin/" of lexdb's folder (the build tree).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/progress.h"
#include "database/reporting.h"
#include "maintenance/core/startup.h"
#include "maintenance/core/updates.h"
#include "maintenance/core/version.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "platform/versioninfo.h"
#include "settings/core/registrylayout.h"
#include "tools/lexdb/stderrprogress.h"
#include "tools/lexdb/usage.h"

namespace {

using namespace lex;

// Loaded, but an update step failed (see the head of this file).
constexpr int kExitUpdateStepFailed = 4;

std::filesystem::path ownFolder() {
  const std::filesystem::path folder = programFolder();
  if (folder.empty()) throw std::runtime_error("the program's own file cannot be found");
  return folder;
}

std::filesystem::path moduleLibrary() {
  const std::filesystem::path here = ownFolder();
  for (const std::filesystem::path& candidate : {here / kModuleLibraryName, here / ".." / "bin" / kModuleLibraryName}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.lexically_normal();
  }
  throw std::runtime_error(std::string("the module library ") + kModuleLibraryName + " is not beside lexdb (" +
                           here.string() + ")");
}

}  // namespace

int cmdModuleVersion() {
  TFileVersionInfo info;
  info.SetFileName(moduleLibrary());
  std::printf("%s\n", info.FileVersion().c_str());
  return 0;
}

int cmdCheck(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::filesystem::path hostFolder;
  bool unknownOption = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--host-folder" && i + 1 < args.size()) hostFolder = args[++i];
    else if (args[i].rfind("--", 0) == 0) unknownOption = true;
    else positional.push_back(args[i]);
  }
  if (positional.size() != 1 || unknownOption) {
    std::fprintf(stderr, "lexdb: %s   (exit 0 up to date, 3 update packages wait in the host folder's UPDATE/, "
                 "4 loaded but an update step failed, 1 failure)\n", usageLine("check").c_str());
    return 2;
  }
  const std::filesystem::path dir = positional[0];
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) throw std::runtime_error("no such database folder: " + dir.string());
  if (hostFolder.empty()) hostFolder = ownFolder();

  // The module's version is the library's when it lies beside lexdb, else lexdb's own (both
  // are built from the same version setting).
  std::string moduleVersion;
  try {
    TFileVersionInfo info;
    info.SetFileName(moduleLibrary());
    moduleVersion = info.FileVersion();
  } catch (const std::exception&) {
    moduleVersion = GetModuleFileVersion();
  }

  // Failures the load reports in a warning and survives: the check must not call them success.
  struct CheckNotices : LexdbNotices {
    bool dictionaryFailed = false;
    void Warn(const ColourWarning& warning) override {
      dictionaryFailed = true;
      LexdbNotices::Warn(warning);
    }
  } notices;
  bool& dictionaryFailed = notices.dictionaryFailed;

  if (CheckDatabaseVersion(dir, moduleVersion, notices))
    throw std::runtime_error("the database was written by a newer module than " + moduleVersion);
  std::string versionLine = GetDatabaseVersionText(dir);
  std::fprintf(stderr, "%s %s\n", cp1251ToUtf8(cp("Версия")).c_str(),
               versionLine.empty() ? "-" : cp1251ToUtf8(versionLine).c_str());

  const std::filesystem::path updateFolder = GetUpdateFolder(hostFolder);
  if (HasPendingUpdatePackages(updateFolder, settings::ReadInstalledUpdate())) {
    std::fprintf(stderr, "lexdb: update packages wait in %s: install them with the update wizard first\n",
                 updateFolder.c_str());
    return 3;
  }

  DataModule data;
  DocumentDatabase db(data);
  db.DatabasePath = dir;
  db.WriteVersionFile = [&] { WriteVersionFile(dir, moduleVersion); };
  db.UpdateDictionary = [&](DbProgress& progress) {
    try {
      db.Dictionary.UpdateDictionary(progress);
    } catch (...) {
      // Noted for the exit status whatever failed; the load reports the error itself.
      dictionaryFailed = true;
      throw;
    }
  };
  StderrProgress progress;
  progress.SetNotices(&notices);
  std::fprintf(stderr, "%s\n", cp1251ToUtf8(cp("Проверка базы данных")).c_str());
  const std::string failure = LoadDatabase(db, progress);
  // A half-loaded header table must not be saved over DOC001's header files.
  if (!failure.empty()) throw std::runtime_error("the database could not be loaded: " + cp1251ToUtf8(failure));
  const UpdateOutcome scripts = ApplyUpdateScripts(db, progress);
  const UpdateOutcome archives = MergeNewArchives(db, progress);
  progress.EndLine();
  if (dictionaryFailed) throw std::runtime_error("the word dictionary could not be brought up to date");
  if (!scripts.clean() || !archives.clean()) {
    std::string what;
    const auto add = [&what](int count, const std::string& text) {
      if (count == 0) return;
      what += (what.empty() ? "" : ", ") + std::to_string(count) + " " + text;
    };
    add(scripts.scriptsSetAside, "script archive(s) set aside into " + std::string(kSetAsideFolder) + "/");
    add(scripts.scriptsWithFailures, "script(s) with failed commands");
    add(archives.archivesRefused, "archive name(s) refused");
    std::fprintf(stderr, "lexdb: %d documents loaded, an update step failed: %s\n", db.HT.totalRecordCount(),
                 what.c_str());
    return kExitUpdateStepFailed;
  }
  std::fprintf(stderr, "lexdb: %d documents, up to date\n", db.HT.totalRecordCount());
  return 0;
}
