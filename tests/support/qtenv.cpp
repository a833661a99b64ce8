// The application object of every widget test program (linked in as an object library, so the
// environment registers itself), on Qt's offscreen platform unless the environment names
// another (to watch the tests on a screen).
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>

#include "ui/widgets/messagebox.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Windows store settings when they are destroyed; run by hand, the tests keep them away
    // from the user's own registry.
    if (!qEnvironmentVariableIsSet("VLTDLEX_REGISTRY"))
      qputenv("VLTDLEX_REGISTRY",
              (std::filesystem::temp_directory_path() / "lex-widgettests-registry.ini").c_str());
    static int argc = 1;
    static char name[] = "lex-widgettests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    lex::ui::installMessageBoxes();
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;  // lives for the whole test run
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
