// The module's application object: the window its forms belong to.
//
// The library runs inside the host's process, so its "application window" is the host's once
// the host has told it (connection, "SERVERSTARTED", a request's window argument). Forms ask
// MainFormHandle() for their owner; 0 means the module's own main form.
#pragma once

#include <cstdint>
#include <functional>

namespace lex::host {

struct TApplication {
  intptr_t Handle = 0;                            // application window (the host's when known)
  std::function<intptr_t()> OnGetMainFormHandle;  // asks the host for its current main window

  // The owner for new forms: the answer of OnGetMainFormHandle, 0 without one.
  intptr_t MainFormHandle() const { return OnGetMainFormHandle ? OnGetMainFormHandle() : 0; }
  void Reset() {
    Handle = 0;
    OnGetMainFormHandle = nullptr;
  }
};

extern TApplication Application;

}  // namespace lex::host
