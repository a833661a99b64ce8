// The stand-in host's core (no Qt): the host objects the module library relies on, and the
// host's sequence - load the library, enumerate its classes, create and connect the module,
// autoload, fire "SERVERSTARTED" - then show and check requests, menu commands, and release.
//
// Texts at this level are UTF-8. The host's configuration is an INI file of its own: one
// section per key path, one line per value, UTF-8.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/include/vltdlex.h"
#include "platform/com/com.h"

namespace lexhost {

using lex::com::ComPtr;

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// IUnknown of a host object; Find names its interfaces.
template <class Primary>
class HostObject : public Primary {
 public:
  virtual ~HostObject() = default;
  HRESULT VELT_STDCALL QueryInterface(const GUID* iid, void** out) override;
  uint32_t VELT_STDCALL AddRef() override { return ++refs_; }
  uint32_t VELT_STDCALL Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual void* Find(const GUID& iid) = 0;

 private:
  uint32_t refs_ = 0;  // references held by the module and the host
};

template <class Primary>
HRESULT HostObject<Primary>::QueryInterface(const GUID* iid, void** out) {
  if (!out) return E_POINTER;
  *out = iid ? Find(*iid) : nullptr;
  if (!*out) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

// One item of the host's menu; the root is the menu host the module mirrors into.
class MenuItem : public HostObject<IVeltMenuHost> {
 public:
  explicit MenuItem(MenuItem* parent = nullptr, std::string caption = {});

  std::string caption, hint;  // UTF-8
  bool enabled = true, visible = true, checked = false, dropdownCombo = false;
  int32_t shortCut = 0, imageIndex = -1, displayMode = 0, groupIndex = 0;
  intptr_t images = 0;
  ComPtr<IVeltEventSink> onExecute;  // the module's action
  std::vector<ComPtr<MenuItem>> children;
  std::function<void()> onChanged;  // root only: the tree or an item changed

  bool IsSeparator() const { return caption == "-"; }
  // The module's action for this item; S_OK when there is none.
  HRESULT Execute();
  // The item at a path of captions below this one (accelerator '&' ignored); null when none.
  MenuItem* FindPath(const std::vector<std::string>& captions);
  // Lets go of every action in the subtree (the host drops the module's commands).
  void ForgetActions();

  HRESULT VELT_STDCALL GetEnabled(int32_t* v) override;
  HRESULT VELT_STDCALL SetEnabled(int32_t v) override;
  HRESULT VELT_STDCALL GetVisible(int32_t* v) override;
  HRESULT VELT_STDCALL SetVisible(int32_t v) override;
  HRESULT VELT_STDCALL GetChecked(int32_t* v) override;
  HRESULT VELT_STDCALL SetChecked(int32_t v) override;
  HRESULT VELT_STDCALL GetCaption(char16_t** v) override;
  HRESULT VELT_STDCALL SetCaption(const char16_t* v) override;
  HRESULT VELT_STDCALL GetShortCut(int32_t* v) override;
  HRESULT VELT_STDCALL SetShortCut(int32_t v) override;
  HRESULT VELT_STDCALL GetImages(intptr_t* v) override;
  HRESULT VELT_STDCALL SetImages(intptr_t v) override;
  HRESULT VELT_STDCALL GetImageIndex(int32_t* v) override;
  HRESULT VELT_STDCALL SetImageIndex(int32_t v) override;
  HRESULT VELT_STDCALL GetOnExecute(IVeltEventSink** v) override;
  HRESULT VELT_STDCALL SetOnExecute(IVeltEventSink* v) override;
  HRESULT VELT_STDCALL GetDisplayMode(int32_t* v) override;
  HRESULT VELT_STDCALL SetDisplayMode(int32_t v) override;
  HRESULT VELT_STDCALL GetGroupIndex(int32_t* v) override;
  HRESULT VELT_STDCALL SetGroupIndex(int32_t v) override;
  HRESULT VELT_STDCALL GetHint(char16_t** v) override;
  HRESULT VELT_STDCALL SetHint(const char16_t* v) override;
  HRESULT VELT_STDCALL AddItem(const char16_t* caption, IVeltActionItem** item) override;
  HRESULT VELT_STDCALL GetDropdownCombo(int32_t* v) override;
  HRESULT VELT_STDCALL SetDropdownCombo(int32_t v) override;
  HRESULT VELT_STDCALL GetCount(int32_t* count) override;
  HRESULT VELT_STDCALL GetItem(int32_t index, IVeltActionItem** item) override;

 protected:
  void* Find(const GUID& iid) override;

 private:
  void changed();     // tells the root's observer
  MenuItem* parent_;  // the item holding this one (not owned), null for the root
};

// The argument object of a fired event.
class EventArgs : public HostObject<IVeltEventArgs> {
 public:
  int32_t result = 0;  // the handlers' answer
  HRESULT VELT_STDCALL GetResult(int32_t* r) override;
  HRESULT VELT_STDCALL SetResult(int32_t r) override;

 protected:
  void* Find(const GUID& iid) override;
};

// The version line of one module in the host's status bar.
class StatusItem : public HostObject<IVeltVersionStatusItem> {
 public:
  std::string text;                 // last text shown
  std::function<void()> onChanged;  // the host repaints its status line
  HRESULT VELT_STDCALL ShowText(const char16_t* text, int32_t value) override;

 protected:
  void* Find(const GUID& iid) override;
};

// The host object: IVeltServer and every service of the module's contract.
class HostServer : public HostObject<IVeltServer> {
 public:
  explicit HostServer(std::filesystem::path configFile);

  intptr_t applicationHandle = 0;                   // the host's application window
  intptr_t mainWindowHandle = 0;                    // the host's current main window
  ComPtr<MenuItem> menu;                            // the host menu root
  std::function<void(const std::string&)> onError;  // shows an error text (UTF-8)
  // Shows help; returns 0 on success. Without a viewer: 2 (file not found).
  std::function<int32_t(const std::string& file, int32_t command, int32_t data)> onShowHelp;

  struct Registration {
    std::string name;             // event name (UTF-8)
    ComPtr<IVeltEventSink> sink;  // the module's event object
  };
  std::vector<Registration> events;                                      // in registration order
  std::vector<ComPtr<IVeltModuleInfo>> registry;                         // module registry
  std::vector<std::pair<std::string, ComPtr<IVeltModuleInfo>>> modules;  // module list by code
  std::map<std::string, ComPtr<StatusItem>> status;                      // status items by module code
  std::string helpFile;                                                  // from IVeltHelp.SetHelpFile
  const std::filesystem::path& ConfigFile() const { return configFile_; }

  // Invokes every sink registered under `name` with a fresh argument object; its result.
  int32_t Fire(const std::string& name);
  // Drops everything held of the module: events, actions, module information, status items.
  void Forget();

  HRESULT VELT_STDCALL Reserved1() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved2() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved3() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved4() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved5() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved6() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved7() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved8() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved9() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved10() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved11() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL RegisterEvent(const char16_t* name, IVeltEventSink* sink) override;
  HRESULT VELT_STDCALL Reserved13() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL QueryInterface(const GUID* iid, void** out) override;

 protected:
  void* Find(const GUID& iid) override;

 private:
  template <class I>
  struct Part : I {
    explicit Part(HostServer* owner) : owner(owner) {}
    HRESULT VELT_STDCALL QueryInterface(const GUID* iid, void** out) override {
      return owner->QueryInterface(iid, out);
    }
    uint32_t VELT_STDCALL AddRef() override { return owner->AddRef(); }
    uint32_t VELT_STDCALL Release() override { return owner->Release(); }
    HostServer* owner;  // the host object
  };
  struct HostService : Part<IVeltHostService> {
    using Part::Part;
  };
  struct WindowManager : Part<IVeltWindowManager> {
    using Part::Part;
    HRESULT VELT_STDCALL Reserved1() override { return E_NOTIMPL; }
    intptr_t VELT_STDCALL GetHandle() override { return owner->applicationHandle; }
    HRESULT VELT_STDCALL Reserved3() override { return E_NOTIMPL; }
    HRESULT VELT_STDCALL Reserved4() override { return E_NOTIMPL; }
  };
  struct MainWindow : Part<IVeltMainWindow> {
    using Part::Part;
    intptr_t VELT_STDCALL GetHandle() override { return owner->mainWindowHandle; }
  };
  struct ErrorSink : Part<IVeltErrorSink> {
    using Part::Part;
    HRESULT VELT_STDCALL Reserved1() override { return E_NOTIMPL; }
    HRESULT VELT_STDCALL Reserved2() override { return E_NOTIMPL; }
    HRESULT VELT_STDCALL ShowError(const char16_t* message) override;
  };
  struct Help : Part<IVeltHelp> {
    using Part::Part;
    HRESULT VELT_STDCALL SetHelpFile(const char16_t* fileName) override;
    int32_t VELT_STDCALL ShowHelp(int32_t command, int32_t data, const char16_t* extra) override;
  };
  struct Config : Part<IVeltConfig> {
    using Part::Part;
    HRESULT VELT_STDCALL ReadString(const char16_t* key, const char16_t* name, const char16_t* def,
                                    char16_t** value) override;
    HRESULT VELT_STDCALL WriteString(const char16_t* key, const char16_t* name, const char16_t* value) override;
    HRESULT VELT_STDCALL ReadInteger(const char16_t* key, const char16_t* name, int32_t def,
                                     int32_t* value) override;
    HRESULT VELT_STDCALL WriteInteger(const char16_t* key, const char16_t* name, int32_t value) override;
    HRESULT VELT_STDCALL DeleteValue(const char16_t* key, const char16_t* name) override;
    HRESULT VELT_STDCALL ValueExists(const char16_t* key, const char16_t* name, int32_t* exists) override;
  };
  struct ModuleRegistry : Part<IVeltModuleRegistry> {
    using Part::Part;
    HRESULT VELT_STDCALL RegisterModule(IVeltModuleInfo* info) override;
  };
  struct ModuleList : Part<IVeltModuleList> {
    using Part::Part;
    HRESULT VELT_STDCALL AddModule(IVeltModuleInfo* info) override;
  };
  struct VersionStatus : Part<IVeltVersionStatus> {
    using Part::Part;
    HRESULT VELT_STDCALL GetStatusItem(const char16_t* code, IVeltVersionStatusItem** item) override;
  };

  std::filesystem::path configFile_;  // the host's settings file
  HostService hostService_{this};
  WindowManager windowManager_{this};
  MainWindow mainWindow_{this};
  ErrorSink errorSink_{this};
  Help help_{this};
  Config config_{this};
  ModuleRegistry registry_{this};
  ModuleList list_{this};
  VersionStatus versionStatus_{this};
};

// The loaded module library and the objects the host made of it.
class ModuleHost {
 public:
  // `library`: the module library file; `configFile`: the host's settings file.
  ModuleHost(std::filesystem::path library, std::filesystem::path configFile);
  ~ModuleHost();  // Shutdown
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  HostServer& Server() { return *server_; }
  MenuItem& Menu() { return *server_->menu; }

  // The host's sequence. HostError when the library cannot be loaded or lacks an export.
  void Start();
  bool Started() const { return library_ != nullptr; }

  struct CheckResult {
    HRESULT code = E_UNEXPECTED;       // the module's answer
    std::vector<std::string> entries;  // the list, UTF-8
  };
  CheckResult Check(const std::string& number, double date);
  HRESULT Show(const std::string& number, double date, const std::string& findText);
  // Runs the menu item at a caption path; HostError when the menu has no such item.
  HRESULT Execute(const std::vector<std::string>& captions);
  // The version lines of the status items ("Лексория: 1.234"), by module code.
  std::string StatusText() const;

  // Lets go of everything of the module and unloads the library. True when the library
  // agreed (DllCanUnloadNow); otherwise it stays loaded for the rest of the process.
  bool Shutdown();

 private:
  template <class I>
  ComPtr<I> find() const;  // the first created object offering I

  struct Exports {
    GetModuleCLSIDsProc getModuleCLSIDs = nullptr;
    DllGetClassObjectProc getClassObject = nullptr;
    DllCanUnloadNowProc canUnloadNow = nullptr;
    VeltStrAllocProc strAlloc = nullptr;
    VeltStrFreeProc strFree = nullptr;
    VeltStrLenProc strLen = nullptr;
  };
  class AutoloadHost;

  std::filesystem::path libraryFile_;                       // what Start loads
  void* library_ = nullptr;                                 // dlopen handle, null when not loaded
  Exports exports_;                                         // the library's entry points
  ComPtr<HostServer> server_;                               // the host object
  std::vector<std::pair<GUID, ComPtr<IUnknown>>> objects_;  // created per class identifier
};

// The default settings file: $LEXHOST_CONFIG, else $XDG_CONFIG_HOME/veltsoft/lexhost.ini
// (~/.config when unset).
std::filesystem::path DefaultConfigFile();
// The module library beside the running program.
std::filesystem::path DefaultLibrary();
// "S_OK", "S_FALSE", "E_FAIL" ... or "0x%08X".
std::string HResultName(HRESULT code);

}  // namespace lexhost
