// The library level of the module: what runs when the library is loaded and unloaded, the
// bodies of its exports, the four hooks of TDlexManager and the request functions that create
// the single main window and hand it requests (host/mainform_link.h).
//
// Texts are zero-terminated Windows-1251 strings; a null pointer is the empty text.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "host/dlexmanager.h"
#include "host/include/vltdlex.h"

namespace lex::host {

// Library load: registers the class factories (TDlexAutoload, then TDlexManager, so that
// enumeration yields TDlexManager first) and assigns the four hooks.
void InitializeLibrary();
// Library unload: frees the main window, clears HostDatabasePath, frees the host menu
// command and its mirror, clears the host service globals, unregisters the factories.
void FinalizeLibrary();

// ---- export bodies ----
// Count := 0; with a buffer, the identifiers of every factory in enumeration order; always 0.
HRESULT ModuleCLSIDs(GUID* buffer, int32_t* count);
HRESULT GetClassObject(const GUID* clsid, const GUID* iid, void** object);
// S_OK when no library object is alive and no factory is locked, else S_FALSE.
HRESULT CanUnloadNow();
// Both classes are internal and the library has no type library: nothing to (un)register.
HRESULT RegisterServer();
HRESULT UnregisterServer();

// ---- request functions ----
// The text of the box that reports a failed library call:
// "Ошибка вызова функции VLTDLEX.DLL::<call>." followed by " " and the exception's message,
// or alone when the exception carries none (error is null).
std::string CallErrorText(std::string_view call, const std::exception* error);
// Opens the advanced search (request kind 3); a std::exception is shown as
// CallErrorText("START_SEARCH", ...), anything else passes.
void VELT_STDCALL START_SEARCH(intptr_t window, const char* databasePath);
// HT_SHOW_EX with empty name words and label and Result 0 (show mode).
void VELT_STDCALL HT_SHOW(intptr_t window, const char* ownerName, const char* typeName, const char* orderNum,
                          const char* docDate, const char* findText);
// Show by attributes (request kind 4). *result selects the mode on entry (0 show, 2 collect,
// other: first identifier) and carries the outcome back. Every exception is shown as
// CallErrorText("HT_SHOW (HT_SHOW_EX)", ...) and leaves *result unchanged.
void VELT_STDCALL HT_SHOW_EX(intptr_t window, const char* ownerName, const char* typeName, const char* orderNum,
                             const char* docDate, const char* nameWords, const char* findText,
                             const char* labelName, int32_t* result);
// Creates the main window and opens the database, once. Exceptions reach the caller.
void VELT_STDCALL INIT_DATABASE(intptr_t window, const char* databasePath);

// ---- hooks ----
// With empty params: the host menu command "Сервис" -> "Лексория" (when the host has a menu)
// and the host's application window; then the module information object. Every exception
// shows "Ошибка при инициализации модуля ИС "Лексория"." and is swallowed.
void VELT_STDCALL InitModuleHook(const char* params);
// Frees the main window.
void VELT_STDCALL DoneModuleHook();
// HT_SHOW with the key's number and date ("dd.mm.yyyy") and the find text.
void VELT_STDCALL ShowDocumentHook(const TDocumentKey* doc, const char* findText, intptr_t window);
// Collects the entries of the documents not in force (HT_SHOW_EX mode 2): *count 0 when none
// was found, -1 when all found are in force, else the number of entries in *items.
void VELT_STDCALL CheckDocumentHook(const char* number, const char* date, int32_t* count, const char*** items);
// The host menu command: START_SEARCH with the application window and no database folder.
void MenuCommandClick(void* sender);

// Number of host menu commands made by InitModuleHook and alive (one per connection).
int HostMenuCommandCount();

}  // namespace lex::host
