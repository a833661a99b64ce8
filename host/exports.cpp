// The exports of the module library and its load and unload.
//
// Only the names of host/exports.map leave the library; everything else stays hidden, so a
// host that links the same platform code keeps its own copies. Nothing may be thrown across
// these C entry points.
#include <cstdio>
#include <string>

#include <QApplication>
#include <QGuiApplication>

#include "host/include/vltdlex.h"
#include "host/library.h"
#include "platform/com/widestring.h"
#include "platform/cp1251.h"
#include "platform/messages.h"
#include "ui/widgets/messagebox.h"

#define VLTDLEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The library's messages: Qt boxes inside a windowed host, lines on stderr where no one could
// answer a box (no application object, or the offscreen platform of scripted hosts). A box
// nobody can see would hold the host forever.
lex::MsgResult libraryMessage(std::string_view text, lex::MsgIcon icon, lex::MsgButtons buttons) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) &&
      QGuiApplication::platformName() != QLatin1String("offscreen"))
    return lex::ui::messageBox(QApplication::activeWindow(), text, icon, buttons);
  std::string line = lex::cp1251ToUtf8(text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  std::fprintf(stderr, "vltdlex: %s\n", line.c_str());
  return buttons == lex::MsgButtons::Ok || buttons == lex::MsgButtons::OkCancel ? lex::MsgResult::Ok
                                                                                : lex::MsgResult::Yes;
}

struct LibraryLifetime {
  LibraryLifetime() {
    lex::setMessageHandler(&libraryMessage);
    lex::host::InitializeLibrary();
  }
  ~LibraryLifetime() {
    lex::host::FinalizeLibrary();
    lex::setMessageHandler(nullptr);
  }
};
LibraryLifetime lifetime;

}  // namespace

VLTDLEX_EXPORT HRESULT VELT_STDCALL GetModuleCLSIDs(GUID* buffer, int32_t* count) {
  return lex::host::ModuleCLSIDs(buffer, count);
}

VLTDLEX_EXPORT void VELT_STDCALL INIT_DATABASE(intptr_t window, const char* databasePath) {
  // The database start-up has no handler of its own; what escapes it is reported here, as a
  // C caller cannot receive an exception.
  try {
    lex::host::INIT_DATABASE(window, databasePath);
  } catch (const std::exception& error) {
    lex::showMessage(lex::host::CallErrorText("INIT_DATABASE", &error), lex::MsgIcon::Error, lex::MsgButtons::Ok);
  } catch (...) {
    // Nothing may cross the C entry point; an error without a message is still reported.
    lex::showMessage(lex::host::CallErrorText("INIT_DATABASE", nullptr), lex::MsgIcon::Error, lex::MsgButtons::Ok);
  }
}

VLTDLEX_EXPORT HRESULT VELT_STDCALL DllGetClassObject(const GUID* clsid, const GUID* iid, void** object) {
  return lex::host::GetClassObject(clsid, iid, object);
}

VLTDLEX_EXPORT HRESULT VELT_STDCALL DllCanUnloadNow(void) { return lex::host::CanUnloadNow(); }

VLTDLEX_EXPORT HRESULT VELT_STDCALL DllRegisterServer(void) {
  try {
    return lex::host::RegisterServer();
  } catch (...) {
    // Registration answers any failure with E_FAIL (not the safe-call code); nothing may be
    // thrown across this C entry point.
    return E_FAIL;
  }
}

VLTDLEX_EXPORT HRESULT VELT_STDCALL DllUnregisterServer(void) {
  try {
    return lex::host::UnregisterServer();
  } catch (...) {
    // Registration answers any failure with E_FAIL (not the safe-call code); nothing may be
    // thrown across this C entry point.
    return E_FAIL;
  }
}

VLTDLEX_EXPORT char16_t* VELT_STDCALL VeltStrAlloc(const char16_t* text, uint32_t length) {
  return lex::com::AllocString(text, length);
}

VLTDLEX_EXPORT void VELT_STDCALL VeltStrFree(char16_t* text) { lex::com::FreeString(text); }

VLTDLEX_EXPORT uint32_t VELT_STDCALL VeltStrLen(const char16_t* text) { return lex::com::StringLength(text); }
