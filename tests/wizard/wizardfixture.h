// The wizard's test installation: a wizard folder with a copy of dlexupw and a stand-in
// module library, an update folder of test packages (lex_testpackage copied as dlup0013.exe
// and so on, each told what to do by a file beside it), a database folder, and the registry
// and the session of the test's own. Message boxes and the window of a wizard process are seen
// through LEX_SHOTS, which grabs them and answers each box.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "maintenance/core/version.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/tablefile.h"
#include "settings/core/registrylayout.h"
#include "support/testutil.h"
#include "wizard/core/wizardcore.h"

namespace wizardtest {

using namespace lex;
namespace fs = std::filesystem;

// The first six version digits of the stand-in library (its version block's FileVersion).
inline std::string moduleDigits() { return VersionToDigits(LEX_TEST_FILE_VERSION).substr(0, 6); }

// A header file whose one record carries the update number `upNum` ("%6.6d").
inline void writeHeader(const fs::path& file, const std::string& upNum) {
  TToolsDM dm;
  dm.HT.open();
  dm.HT.appendRecord({Value(1), Value(std::string("Doc")), Value(), Value(1), Value(std::string("DOC001.CDA")),
                      Value(1), Value(0), Value(std::string()), Value(upNum), Value(), Value(std::string("1")),
                      Value(0), Value(0)});
  SaveTableFile(dm.HT, file);
}

inline std::vector<std::string> folderNames(const fs::path& folder) {
  std::vector<std::string> names;
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<std::string> lines(const fs::path& file) {
  std::vector<std::string> result;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

inline void copyExecutable(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
}

// What the screenshots of one run show.
struct Shots {
  std::vector<std::string> boxes;  // texts of the message boxes, UTF-8, in order
  QJsonObject window;              // the tree of the wizard window's first picture (empty if none)
};

inline void collectBoxText(const QJsonObject& node, std::string& text) {
  if (node.value(QStringLiteral("objectName")).toString() == QStringLiteral("qt_msgbox_label"))
    text = node.value(QStringLiteral("text")).toString().toStdString();
  for (const QJsonValue child : node.value(QStringLiteral("children")).toArray())
    collectBoxText(child.toObject(), text);
}

inline QJsonObject findWidget(const QJsonObject& node, const QString& name) {
  if (node.value(QStringLiteral("objectName")).toString() == name) return node;
  for (const QJsonValue child : node.value(QStringLiteral("children")).toArray())
    if (QJsonObject found = findWidget(child.toObject(), name); !found.isEmpty()) return found;
  return {};
}

// A wizard installation in a folder of its own, with the environment its processes inherit.
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wizardDir = root / "bin";
    updateDir = wizardDir / "UPDATE";
    databaseDir = root / "db";
    fs::create_directories(updateDir);
    fs::create_directories(databaseDir);
    copyExecutable(LEX_DLEXUPW, wizardDir / "dlexupw");
    fs::copy_file(LEX_FAKEMODULE, wizardDir / kModuleLibraryName);
    setenv("VLTDLEX_REGISTRY", (root / "registry.ini").c_str(), 1);
    setenv("VLTDLEX_SESSION", (root / "session").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LEX_SHOTS", (root / "shots").c_str(), 1);
    unsetenv("LEX_SHOTS_RUN");
    setenv("LEX_FAKE_MODULE_LOG", (root / "module.log").c_str(), 1);
    setenv("LEX_TESTPACKAGE_LOG", (root / "packages.log").c_str(), 1);
    setenv("DLEXUPW_PACKAGE_TIMEOUT", "20", 1);
  }
  void TearDown() override {
    for (const char* name : {"LEX_SHOTS", "LEX_FAKE_MODULE_LOG", "LEX_TESTPACKAGE_LOG", "DLEXUPW_PACKAGE_TIMEOUT"})
      unsetenv(name);
  }

  void setRegistry(const char* name, const std::string& value) {
    Registry registry;
    registry.openKey(settings::ModuleKey(), true);
    registry.writeString(name, value);
  }
  std::string registryValue(const char* name) {
    Registry registry;
    if (!registry.openKeyReadOnly(settings::ModuleKey())) return {};
    return registry.readString(name).value_or("");
  }
  // A database whose update number is `upNum` (one header file), named in DATABASE_PATH.
  void makeDatabase(const std::string& upNum) {
    writeHeader(databaseDir / "DOC001.CDH", upNum);
    setRegistry("DATABASE_PATH", pathToCp1251(databaseDir));
  }
  // A package `name` in the update folder doing `actions` (see lex_testpackage).
  void addPackage(const std::string& name, const std::string& actions) {
    copyExecutable(LEX_TESTPACKAGE, updateDir / name);
    fs::path act = updateDir / name;
    act.replace_extension(".act");
    lextest::writeText(act, actions);
  }

  // Runs the wizard with the given arguments (shell words) and waits for it to end.
  int runWizard(const std::string& arguments) {
    const std::string command = "timeout 60 '" + (wizardDir / "dlexupw").string() + "' " + arguments;
    return lextest::runCommand(command, root / "stderr.txt").status;
  }
  int runWizard() { return runWizard("'" + updateDir.string() + "/'"); }

  Shots shots() {
    Shots result;
    for (const std::string& name : folderNames(root / "shots")) {
      if (!name.ends_with(".json")) continue;
      QFile file(QString::fromStdString((root / "shots" / name).string()));
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QJsonObject tree = QJsonDocument::fromJson(file.readAll()).object();
      if (name.find("-QMessageBox") != std::string::npos) {
        std::string text;
        collectBoxText(tree, text);
        result.boxes.push_back(text);
      } else if (name.find("-TfmMain") != std::string::npos && result.window.isEmpty()) {
        result.window = tree;
      }
    }
    return result;
  }

  lextest::TempDir root;
  fs::path wizardDir, updateDir, databaseDir;
};

inline std::string installError(const std::string& package, const std::string& message) {
  return "Ошибка при установке обновления " + package + "!\nСообщение об ошибке: " + message + ".";
}

}  // namespace wizardtest
