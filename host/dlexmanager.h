// The module object the host creates (TDlexManager) and the four hooks through which it
// reaches the document-reference code. This unit knows the module base, not the main window:
// the library's start-up code assigns the hooks (host/library.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/include/vltdlex.h"
#include "host/veltcom.h"
#include "platform/datetime.h"

namespace lex::host {

// A document as the show hook receives it: the number as a short string of at most 50
// characters (length byte, characters) and the date.
struct TDocumentKey {
  uint8_t NumberLength = 0;  // characters used of Number
  char Number[50] = {};      // Windows-1251, not terminated
  TDateTime Date = 0;        // document date

  // Keeps the first 50 characters.
  void SetNumber(std::string_view number);
  std::string NumberText() const { return std::string(Number, NumberLength); }
};

// Hooks (texts are zero-terminated Windows-1251). The check hook leaves in *items an array of
// *count texts (or null); the texts stay owned by the main window, the array is the caller's
// to release with delete[].
using TModuleInitHook = void(VELT_STDCALL*)(const char* params);
using TModuleDoneHook = void(VELT_STDCALL*)();
using TShowDocumentHook = void(VELT_STDCALL*)(const TDocumentKey* doc, const char* findText, intptr_t window);
using TCheckDocumentHook = void(VELT_STDCALL*)(const char* number, const char* date, int32_t* count,
                                               const char*** items);

extern TModuleInitHook OnModuleInit;
extern TModuleDoneHook OnModuleDone;
extern TShowDocumentHook OnShowDocument;
extern TCheckDocumentHook OnCheckDocument;

class TDlexManager : public TVeltModule, public IDlexDocumentCheck, public IDlexDocumentShow {
  LEX_COM_IUNKNOWN
 public:
  // Calls OnModuleDone, then the base clears the host service globals.
  ~TDlexManager() override;
  // FName := "TDlexManager".
  void Initialize() override;
  // Runs OnModuleInit with an empty text; 0.
  HRESULT DoConnect() override;

  // S_OK: found, all in force; S_FALSE: `list` names the found documents not in force (also
  // when the hook gave no texts); E_FAIL: nothing found. `list` receives a new string list in
  // every case but a failure of the call itself (E_UNEXPECTED, E_POINTER).
  HRESULT VELT_STDCALL CheckDocument(const char16_t* number, double date, IVeltStrings** list) override;
  // With a number that is not blank and a date other than 0, runs OnShowDocument; otherwise
  // shows the information box "Значение по умолчанию (документ отсутствует)". 0.
  HRESULT VELT_STDCALL ShowDocument(const char16_t* number, double date, const char16_t* findText) override;

 protected:
  void* GetInterface(const GUID& iid) override;
};

}  // namespace lex::host
