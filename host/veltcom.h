// The module base of the host's module library (unit veltcom): TVeltModule connects a module
// to its host, caches the host's services in the unit's globals and subscribes to host
// events. It knows the host only, never the document-reference code.
//
// Event bits and names, in the order they are subscribed:
//   0x200 BEFORESTOPSERVER  0x1 STOPSERVER   0x2 STARTPROCESSING  0x4 STOPPROCESSING
//   0x8 NOWINDOW            0x10 SERVERSTART 0x20 SERVERSTARTED   0x40 CLOSETABLES
//   0x80 PYTHONINIT         0x100 CREATETABLES  0x400 OPENTABLES  0x800 ACTIVETABLES
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/include/vltdlex.h"
#include "platform/com/com.h"

namespace lex::host {

class TVeltEvent;

// A global interface reference of the library. Trivially destructible on purpose: the library
// releases its globals in a fixed order when it is unloaded (FinalizeLibrary), never in the
// unordered static destruction of its translation units.
template <class T>
class GlobalRef {
 public:
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Holds a new reference to `p` (may be null) and drops the old one.
  void set(T* p) {
    if (p) p->AddRef();
    adopt(p);
  }
  // Takes over a reference the caller holds.
  void adopt(T* p) {
    T* old = p_;
    p_ = p;
    if (old) old->Release();
  }
  void clear() { adopt(nullptr); }

 private:
  T* p_ = nullptr;  // the interface held, or null
};

// Host service globals, empty until the first Connect.
extern GlobalRef<IUnknown> Server;  // the host object
extern GlobalRef<IVeltHostService> HostService;
extern GlobalRef<IVeltWindowManager> WindowManager;
extern GlobalRef<IVeltConfig> Config;
extern GlobalRef<IVeltMenuHost> MenuHost;
extern GlobalRef<IVeltErrorSink> ErrorSink;

// Stores `host` in Server and queries it for the five services (a service the host lacks
// leaves its global empty). A null host clears them all.
void SetServiceGlobals(IUnknown* host);
void ClearServiceGlobals();

// The platform's COM object. The class factory builds it with CreateFromFactory, which runs
// Initialize and AfterConstruction after the constructor so that overrides take part.
class TComObject : public com::ComObjectBase {
 public:
  virtual void Initialize() {}
  virtual void AfterConstruction() {}

  // A new T, initialised, as IUnknown holding its only reference.
  template <class T>
  static com::ComPtr<IUnknown> CreateFromFactory() {
    com::ComPtr<T> object(new T());
    object->Initialize();
    object->AfterConstruction();
    com::ComPtr<IUnknown> identity;
    object->QueryInterface(&IID_IUnknown, identity.putVoid());
    return identity;
  }
};
// The typed object adds type information for a type library; this library has none.
using TTypedComObject = TComObject;

enum VeltEventBit : uint32_t {
  kEvStopServer = 0x1,
  kEvStartProcessing = 0x2,
  kEvStopProcessing = 0x4,
  kEvNoWindow = 0x8,
  kEvServerStart = 0x10,
  kEvServerStarted = 0x20,
  kEvCloseTables = 0x40,
  kEvPythonInit = 0x80,
  kEvCreateTables = 0x100,
  kEvBeforeStopServer = 0x200,
  kEvOpenTables = 0x400,
  kEvActiveTables = 0x800,
};

class TVeltModule : public TTypedComObject, public IVeltModuleLink, public IVeltModule {
  LEX_COM_IUNKNOWN
 public:
  TVeltModule();
  // Clears Server and the five service globals.
  ~TVeltModule() override;

  // IVeltModuleLink: sets FTag and connects; always 0.
  HRESULT VELT_STDCALL Attach(IUnknown* host, int32_t tag) override;
  int32_t VELT_STDCALL GetTag() override;

  // IVeltModule and the virtual operations of the same names (slots 16-18, 20).
  // Copy the text into the caller's buffer (E_POINTER for a null buffer).
  HRESULT VELT_STDCALL GetName(char* buffer) override;
  HRESULT VELT_STDCALL GetDescription(char* buffer) override;
  // The connection sequence; returns DoConnect's result (E_UNEXPECTED if anything raised).
  HRESULT VELT_STDCALL Connect(IUnknown* host) override;
  int32_t VELT_STDCALL GetStatus() override;

  // FTag := 0, mask bit 0x20 (SERVERSTARTED).
  void AfterConstruction() override;

  // Event handlers (slots 4-15); each receives the event the host fired.
  virtual void StopServer(TVeltEvent& event) {}
  virtual void StartProcessing(TVeltEvent& event) {}
  virtual void StopProcessing(TVeltEvent& event) {}
  virtual void NoWindow(TVeltEvent& event) {}
  virtual void ServerStart(TVeltEvent& event) {}
  // Takes the host's windows for the module's: the application window and, from now on, the
  // owner of new forms.
  virtual void ServerStarted(TVeltEvent& event);
  virtual void OpenTables(TVeltEvent& event) {}
  virtual bool CanActivateTables() { return true; }
  virtual void CloseTables(TVeltEvent& event) {}
  virtual void PythonInit(TVeltEvent& event) {}
  virtual void CreateTables(TVeltEvent& event) {}
  virtual void BeforeStopServer(TVeltEvent& event) {}
  // The module's own part of Connect (slot 19).
  virtual HRESULT DoConnect() { return S_OK; }

  uint32_t EventMask() const { return FEventMask; }

 protected:
  void* GetInterface(const GUID& iid) override;

  std::string FName;            // module name (Windows-1251)
  std::string FDescription;     // module description (Windows-1251)
  com::ComPtr<IUnknown> FHost;  // the host object given to Connect
  int32_t FStatus = 0;          // 0 once connected
  uint32_t FEventMask = 0;      // host events to subscribe to (VeltEventBit)
  int32_t FTag = 0;             // the host's tag from Attach, not interpreted

 private:
  void subscribeEvents();
  void activeTables(TVeltEvent& event);  // the fixed ACTIVETABLES handler

  // Lives as long as the module; events and the main-form question hold it weakly, so a host
  // that keeps an event after the module is gone reaches no dead object.
  std::shared_ptr<int> alive_;
  bool answersMainForm_ = false;  // installed Application.OnGetMainFormHandle
};

}  // namespace lex::host
