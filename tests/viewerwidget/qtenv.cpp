// The application object of the widget tests, on Qt's offscreen platform unless the
// environment names another (to watch the tests on a screen).
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>

#include "ui/widgets/messagebox.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The viewer stores a setting when it is destroyed; run by hand, the tests keep it away
    // from the user's own registry.
    if (!qEnvironmentVariableIsSet("VLTDLEX_REGISTRY"))
      qputenv("VLTDLEX_REGISTRY",
              (std::filesystem::temp_directory_path() / "test_viewerwidget-registry.ini").c_str());
    static int argc = 1;
    static char name[] = "test_viewerwidget";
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
