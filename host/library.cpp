#include "host/library.h"

#include <memory>
#include <vector>

#include "host/application.h"
#include "host/mainform_link.h"
#include "host/moduleinfo.h"
#include "host/velt_menus.h"
#include "platform/com/com.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/messages.h"
#include "ui/items/commanditems.h"

namespace lex::host {

namespace {

// A host menu command: its item container and the manager mirroring it. Members die in
// reverse order, so the manager never outlives the items it watches.
struct HostMenuCommand {
  std::unique_ptr<ui::CommandItemTree> container;
  std::unique_ptr<TVeltItemManager> manager;
};

struct LibraryState {
  std::unique_ptr<com::ComObjectFactory> autoloadFactory;  // class table row 1
  std::unique_ptr<com::ComObjectFactory> managerFactory;   // class table row 2
  std::vector<HostMenuCommand> menus;                      // made by InitModuleHook
};
LibraryState* state = nullptr;

std::string text(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

void InitializeLibrary() {
  if (state) return;
  state = new LibraryState();
  state->autoloadFactory = std::make_unique<com::ComObjectFactory>(
      CLSID_TDlexAutoload, "TDlexAutoload", "TDlexAutoload", com::Instancing::Internal,
      com::ThreadingModel::Apartment, [] { return TComObject::CreateFromFactory<TDlexAutoload>(); });
  state->managerFactory = std::make_unique<com::ComObjectFactory>(
      CLSID_TDlexManager, "TDlexManager", "TDlexManager", com::Instancing::Internal,
      com::ThreadingModel::Apartment, [] { return TComObject::CreateFromFactory<TDlexManager>(); });
  OnModuleInit = &InitModuleHook;
  OnModuleDone = &DoneModuleHook;
  OnShowDocument = &ShowDocumentHook;
  OnCheckDocument = &CheckDocumentHook;
}

void FinalizeLibrary() {
  FreeMainForm();
  HostDatabasePath.clear();
  if (state) state->menus.clear();
  ClearServiceGlobals();
  Application.Reset();
  OnModuleInit = nullptr;
  OnModuleDone = nullptr;
  OnShowDocument = nullptr;
  OnCheckDocument = nullptr;
  delete state;
  state = nullptr;
}

int HostMenuCommandCount() { return state ? static_cast<int>(state->menus.size()) : 0; }

// ---------------------------------------------------------------------------------------------

HRESULT ModuleCLSIDs(GUID* buffer, int32_t* count) {
  if (!count) return S_OK;
  *count = 0;
  if (!buffer) return S_OK;
  for (com::ComObjectFactory* f = com::ComServer::FirstFactory(); f; f = f->Next())
    buffer[(*count)++] = f->ClassID();
  return S_OK;
}

HRESULT GetClassObject(const GUID* clsid, const GUID* iid, void** object) {
  return com::ComServer::GetClassObject(clsid, iid, object);
}

HRESULT CanUnloadNow() { return com::ComServer::CanUnloadNow() ? S_OK : S_FALSE; }

HRESULT RegisterServer() { return S_OK; }
HRESULT UnregisterServer() { return S_OK; }

// ---------------------------------------------------------------------------------------------

std::string CallErrorText(std::string_view call, const std::exception* error) {
  std::string text = cp("Ошибка вызова функции VLTDLEX.DLL::") + std::string(call) + ".";
  if (error) text += " " + errorText(*error);
  return text;
}

void START_SEARCH(intptr_t window, const char* databasePath) {
  HostDatabasePath = text(databasePath);
  Application.Handle = window;
  try {
    if (MainForm) {
      TDBCallObject& request = MainForm->Request();
      request.Kind = RequestKind::Search;
      request.ShowToolbar = true;
    } else {
      SetMainForm(CreateMainForm());
      TDBCallObject& request = MainForm->Request();
      request.CreatedByRequest = true;
      request.ShowToolbar = true;
      request.Kind = RequestKind::Search;
    }
    MainForm->ExecuteRequest();
  } catch (const std::exception& error) {
    showMessage(CallErrorText("START_SEARCH", &error), MsgIcon::Error, MsgButtons::Ok);
  }
}

void HT_SHOW(intptr_t window, const char* ownerName, const char* typeName, const char* orderNum,
             const char* docDate, const char* findText) {
  int32_t result = 0;
  HT_SHOW_EX(window, ownerName, typeName, orderNum, docDate, "", findText, "", &result);
}

namespace {

// HT_SHOW_EX's body; false when the request failed (and was reported).
bool runShowRequest(intptr_t window, const char* ownerName, const char* typeName, const char* orderNum,
                    const char* docDate, const char* nameWords, const char* findText, const char* labelName,
                    int32_t* result) {
  int32_t ignored = 0;
  int32_t& outcome = result ? *result : ignored;
  try {
    if (window != 0) Application.Handle = window;
    if (!MainForm) {
      SetMainForm(CreateMainForm());
      MainForm->Request().CreatedByRequest = true;
    }
    TDBCallObject& request = MainForm->Request();
    request.Kind = RequestKind::ShowByAttributes;
    request.ShowToolbar = false;
    request.OwnerName = text(ownerName);
    request.TypeName = text(typeName);
    request.OrderNum = text(orderNum);
    request.DocDate = text(docDate);
    request.NameWords = text(nameWords);
    request.FindText = text(findText);
    request.LabelName = text(labelName);
    request.SetHostResult(outcome);
    MainForm->ExecuteRequest();
    outcome = MainForm->Request().Outcome;
    return true;
  } catch (const std::exception& error) {
    showMessage(CallErrorText("HT_SHOW (HT_SHOW_EX)", &error), MsgIcon::Error, MsgButtons::Ok);
  } catch (...) {
    // Every failure of a request ends here, whatever was thrown: the callers (the host, and
    // ShowDocument and CheckDocument) hold no handler. With no message to show, the box
    // still names the call.
    showMessage(CallErrorText("HT_SHOW (HT_SHOW_EX)", nullptr), MsgIcon::Error, MsgButtons::Ok);
  }
  return false;
}

}  // namespace

void HT_SHOW_EX(intptr_t window, const char* ownerName, const char* typeName, const char* orderNum,
                const char* docDate, const char* nameWords, const char* findText, const char* labelName,
                int32_t* result) {
  runShowRequest(window, ownerName, typeName, orderNum, docDate, nameWords, findText, labelName, result);
}

void INIT_DATABASE(intptr_t window, const char* databasePath) {
  HostDatabasePath = text(databasePath);
  Application.Handle = window;
  if (MainForm) return;
  SetMainForm(CreateMainForm());
  MainForm->OpenDatabase();
}

// ---------------------------------------------------------------------------------------------

void InitModuleHook(const char* params) {
  try {
    if (text(params).empty()) {
      if (const auto menuHost = com::Query<IVeltMenuHost>(Server.get())) {
        HostMenuCommand command;
        command.container = std::make_unique<ui::CommandItemTree>();
        ui::CommandItem& service = command.container->Items().Add(ui::CommandItemKind::Submenu, cp("Сервис"));
        ui::CommandItem& search = service.Add(ui::CommandItemKind::Item, cp("Лексория"));
        search.SetShortCut(0);
        search.OnClick = &MenuCommandClick;
        command.manager = std::make_unique<TVeltItemManager>(menuHost.get(), command.container->Items());
        if (state) state->menus.push_back(std::move(command));
      }
      if (const auto windowManager = com::Query<IVeltWindowManager>(Server.get()))
        Application.Handle = windowManager->GetHandle();
    }
    TModuleInfo::Create<TDlexInfo>();
  } catch (...) {
    // Runs inside the host's Connect: whatever went wrong, the module stays connected without
    // its menu command or registration, and the person at the host is told so.
    showMessage(cp("Ошибка при инициализации модуля ИС \"Лексория\"."), MsgIcon::Error, MsgButtons::Ok);
  }
}

void DoneModuleHook() { FreeMainForm(); }

void ShowDocumentHook(const TDocumentKey* doc, const char* findText, intptr_t) {
  if (!doc) return;
  HT_SHOW(Application.Handle, "", "", doc->NumberText().c_str(), formatDate(doc->Date).c_str(), findText);
}

void CheckDocumentHook(const char* number, const char* date, int32_t* count, const char*** items) {
  if (!count || !items) return;
  *count = 2;
  *items = nullptr;
  // A request that failed (and said so) found nothing out: the host is not told "not found"
  // or "in force" from the counts of an earlier request.
  if (!runShowRequest(0, "", "", number, date, "", "", "", count) || !MainForm) return;
  const std::vector<std::string>& results = MainForm->HostResults();
  const int32_t found = MainForm->FoundCount();
  if (found == 0) *count = 0;
  else if (found > 0 && results.empty()) *count = -1;
  if (!results.empty()) {
    *count = static_cast<int32_t>(results.size());
    const char** array = new const char*[results.size()];
    for (size_t i = 0; i < results.size(); ++i) array[i] = results[i].c_str();
    *items = array;
  }
}

void MenuCommandClick(void*) { START_SEARCH(Application.Handle, ""); }

}  // namespace lex::host
