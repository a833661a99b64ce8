#include "host/veltcom.h"

#include <cstring>

#include "host/application.h"
#include "host/velt_event.h"

namespace lex::host {

// Made before the library's ordinary static objects and so destroyed after them: the
// library's unload, run by one of those objects, still resets them.
#define LEX_BEFORE_LIBRARY_OBJECTS __attribute__((init_priority(1000)))
TApplication Application LEX_BEFORE_LIBRARY_OBJECTS;

GlobalRef<IUnknown> Server LEX_BEFORE_LIBRARY_OBJECTS;
GlobalRef<IVeltHostService> HostService LEX_BEFORE_LIBRARY_OBJECTS;
GlobalRef<IVeltWindowManager> WindowManager LEX_BEFORE_LIBRARY_OBJECTS;
GlobalRef<IVeltConfig> Config LEX_BEFORE_LIBRARY_OBJECTS;
GlobalRef<IVeltMenuHost> MenuHost LEX_BEFORE_LIBRARY_OBJECTS;
GlobalRef<IVeltErrorSink> ErrorSink LEX_BEFORE_LIBRARY_OBJECTS;

namespace {

template <class I>
void queryInto(GlobalRef<I>& global, IUnknown* host) {
  global.adopt(com::Query<I>(host).detach());
}

struct Subscription {
  uint32_t bit;
  const char* name;
  void (TVeltModule::*handler)(TVeltEvent&);
};

}  // namespace

void SetServiceGlobals(IUnknown* host) {
  Server.set(host);
  queryInto(HostService, host);
  queryInto(WindowManager, host);
  queryInto(Config, host);
  queryInto(MenuHost, host);
  queryInto(ErrorSink, host);
}

void ClearServiceGlobals() {
  ErrorSink.clear();
  MenuHost.clear();
  Config.clear();
  WindowManager.clear();
  HostService.clear();
  Server.clear();
}

TVeltModule::TVeltModule() : alive_(std::make_shared<int>(0)) {}

TVeltModule::~TVeltModule() {
  alive_.reset();
  if (answersMainForm_) Application.OnGetMainFormHandle = nullptr;
  ClearServiceGlobals();
}

void* TVeltModule::GetInterface(const GUID& iid) {
  return com::FindInterface<IVeltModuleLink, IVeltModule>(this, iid);
}

void TVeltModule::AfterConstruction() {
  FTag = 0;
  FEventMask |= kEvServerStarted;
}

HRESULT TVeltModule::Attach(IUnknown* host, int32_t tag) {
  FTag = tag;
  Connect(host);
  return S_OK;
}

int32_t TVeltModule::GetTag() { return FTag; }

HRESULT TVeltModule::GetName(char* buffer) {
  if (!buffer) return E_POINTER;
  std::memcpy(buffer, FName.c_str(), FName.size() + 1);
  return S_OK;
}

HRESULT TVeltModule::GetDescription(char* buffer) {
  if (!buffer) return E_POINTER;
  std::memcpy(buffer, FDescription.c_str(), FDescription.size() + 1);
  return S_OK;
}

int32_t TVeltModule::GetStatus() { return FStatus; }

HRESULT TVeltModule::Connect(IUnknown* host) {
  return com::SafeCall([&]() -> HRESULT {
    FHost = com::ComPtr<IUnknown>(host);
    FStatus = 0;
    SetServiceGlobals(host);
    const HRESULT result = DoConnect();
    subscribeEvents();
    return result;
  });
}

void TVeltModule::subscribeEvents() {
  static const Subscription kTable[] = {
      {kEvBeforeStopServer, "BEFORESTOPSERVER", &TVeltModule::BeforeStopServer},
      {kEvStopServer, "STOPSERVER", &TVeltModule::StopServer},
      {kEvStartProcessing, "STARTPROCESSING", &TVeltModule::StartProcessing},
      {kEvStopProcessing, "STOPPROCESSING", &TVeltModule::StopProcessing},
      {kEvNoWindow, "NOWINDOW", &TVeltModule::NoWindow},
      {kEvServerStart, "SERVERSTART", &TVeltModule::ServerStart},
      {kEvServerStarted, "SERVERSTARTED", &TVeltModule::ServerStarted},
      {kEvCloseTables, "CLOSETABLES", &TVeltModule::CloseTables},
      {kEvPythonInit, "PYTHONINIT", &TVeltModule::PythonInit},
      {kEvCreateTables, "CREATETABLES", &TVeltModule::CreateTables},
      {kEvOpenTables, "OPENTABLES", &TVeltModule::OpenTables},
      {kEvActiveTables, "ACTIVETABLES", &TVeltModule::activeTables},
  };
  for (const Subscription& s : kTable) {
    if (!(FEventMask & s.bit)) continue;
    const auto handler = s.handler;
    TVeltEvent::Create(
        s.name, [this, handler](TVeltEvent& event) { (this->*handler)(event); }, alive_);
  }
}

void TVeltModule::activeTables(TVeltEvent& event) { event.Result = CanActivateTables() ? S_OK : E_FAIL; }

void TVeltModule::ServerStarted(TVeltEvent&) {
  if (const auto manager = FHost.query<IVeltWindowManager>()) Application.Handle = manager->GetHandle();
  const std::weak_ptr<int> alive = alive_;
  Application.OnGetMainFormHandle = [this, alive]() -> intptr_t {
    if (alive.expired()) return 0;
    const auto manager = FHost.query<IVeltWindowManager>();
    if (!manager) return 0;
    const auto mainWindow = manager.query<IVeltMainWindow>();
    return mainWindow ? mainWindow->GetHandle() : 0;
  };
  answersMainForm_ = true;
}

}  // namespace lex::host
