// Compiled into the module library only: the library's main window is TfmMain, with the
// windows the module installs.
#include <QApplication>

#include <memory>

#include "host/mainform_link.h"
#include "mainwindow/widgets/mainwindow.h"
#include "module/windows.h"

namespace {

[[maybe_unused]] const bool registered = [] {
  lex::host::SetMainFormFactory([]() -> std::unique_ptr<lex::host::MainFormLink> {
    // A host without a Qt application object (a host written in C, a script) has no event
    // loop to run a window in: the calling function reports that the window is unavailable.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    lex::InstallModuleWindows();
    return std::make_unique<lex::TfmMain>();
  });
  return true;
}();

}  // namespace
