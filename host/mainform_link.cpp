#include "host/mainform_link.h"

#include <stdexcept>

#include "platform/cp1251.h"

namespace lex::host {

ResultMode ResultModeOf(int32_t hostValue) {
  switch (hostValue) {
    case 0:
      return ResultMode::Show;
    case 2:
      return ResultMode::Collect;
    default:
      return ResultMode::FirstDocument;
  }
}

MainFormLink* MainForm = nullptr;
// Made before the library's ordinary static objects and so destroyed after them: the
// library's unload, run by one of those objects, still clears it.
std::string HostDatabasePath __attribute__((init_priority(1000)));

namespace {
MainFormFactory& factorySlot() {
  static MainFormFactory factory;
  return factory;
}
}  // namespace

void SetMainFormFactory(MainFormFactory factory) { factorySlot() = std::move(factory); }

std::unique_ptr<MainFormLink> CreateMainForm() {
  const MainFormFactory& factory = factorySlot();
  std::unique_ptr<MainFormLink> form = factory ? factory() : nullptr;
  if (!form) throw std::runtime_error(cp("Главное окно модуля недоступно."));
  return form;
}

void SetMainForm(std::unique_ptr<MainFormLink> form) {
  FreeMainForm();
  MainForm = form.release();
}

void FreeMainForm() {
  // Cleared before the window goes, so that nothing the window's destruction runs sees a
  // half-destroyed window.
  MainFormLink* form = MainForm;
  MainForm = nullptr;
  delete form;
}

}  // namespace lex::host
