// A recording host for the module-shell tests: the host services of the module's contract,
// each switchable off, recording what the module asks of them, and a main window that records
// the requests it is given.
//
// The fakes count their references on their own (not as library objects), so the library's
// object count seen by DllCanUnloadNow stays the module's alone.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/include/vltdlex.h"
#include "host/mainform_link.h"
#include "platform/com/com.h"
#include "platform/com/widestring.h"
#include "platform/cp1251.h"
#include "platform/messages.h"

namespace hosttest {

using lex::com::ComPtr;

// The conversion goes from wide text to CP1251 to UTF-8, so the fakes log and compare texts as
// UTF-8; wide() takes the reverse path for texts the tests hand to the module.
inline std::string utf8(const char16_t* wide) { return lex::cp1251ToUtf8(lex::com::WideToCp1251(wide)); }
inline lex::com::WideString wide(const std::string& utf8Text) {
  return lex::com::WideString::FromCp1251(lex::utf8ToCp1251(utf8Text));
}
// Takes a text handed out through a char16_t** and returns it as UTF-8.
inline std::string take(char16_t* text) { return lex::com::WideString::Adopt(text).toUtf8(); }

// IUnknown of a test object: `Find` names the interfaces.
template <class Primary>
class HostObject : public Primary {
 public:
  virtual ~HostObject() = default;
  // A null `out` gives E_POINTER. A null iid leaves *out null and gives E_NOINTERFACE. A hit adds
  // a reference to the object itself, because all its interfaces share the one count.
  HRESULT VELT_STDCALL QueryInterface(const GUID* iid, void** out) override {
    if (!out) return E_POINTER;
    *out = iid ? Find(*iid) : nullptr;
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // The count starts at 0, so the first ComPtr or AddRef on a new fake brings it to 1.
  uint32_t VELT_STDCALL AddRef() override { return ++refs_; }
  // Deletes at zero. The virtual destructor makes the delete reach the derived fake.
  uint32_t VELT_STDCALL Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  uint32_t Refs() const { return refs_; }

 protected:
  // By default only IUnknown is answered. Derived fakes override this to add their interfaces.
  virtual void* Find(const GUID& iid) { return iid == IID_IUnknown ? static_cast<Primary*>(this) : nullptr; }

 private:
  uint32_t refs_ = 0;  // references held by the module and the test
};

// An interface of an object whose IUnknown is the owner's.
template <class I, class Owner>
class Part : public I {
 public:
  // `owner` must outlive the part. FakeServer embeds its parts as members, so each part lives
  // exactly as long as its server. Forwarding all three calls means a reference to a part keeps
  // the whole server alive, and QueryInterface on a part reaches the server's other services.
  explicit Part(Owner* owner) : owner_(owner) {}
  HRESULT VELT_STDCALL QueryInterface(const GUID* iid, void** out) override {
    return owner_->QueryInterface(iid, out);
  }
  uint32_t VELT_STDCALL AddRef() override { return owner_->AddRef(); }
  uint32_t VELT_STDCALL Release() override { return owner_->Release(); }

 protected:
  Owner* owner_;  // the object this interface belongs to
};

// A host menu item (and, for the root, the menu host). Every call is logged as
// "<caption given to AddItem>.<Method>(<value>)" in the log shared by the whole tree.
class FakeMenuItem : public HostObject<IVeltMenuHost> {
 public:
  // A default-made item is a root with a fresh log. Children get their parent's log through
  // AddItem, so one tree writes to one log.
  explicit FakeMenuItem(std::string label = "root", std::shared_ptr<std::vector<std::string>> log =
                                                        std::make_shared<std::vector<std::string>>())
      : label(std::move(label)), log(std::move(log)) {}

  std::string label;                              // caption given to AddItem
  std::shared_ptr<std::vector<std::string>> log;  // calls of the whole tree
  std::string caption, hint;
  // Each field holds the last value set, and its getter returns it; until then the getter returns
  // these defaults.
  int32_t enabled = 1, visible = 1, checked = 0, shortCut = 0, imageIndex = -1, displayMode = 0, groupIndex = 0,
          dropdown = 0;
  intptr_t images = 0;
  ComPtr<IVeltEventSink> onExecute;
  std::vector<ComPtr<FakeMenuItem>> children;
  // -1 never refuses. With 2, the third AddItem is still logged but returns S_OK with a null item.
  int refuseAfter = -1;       // AddItem on this item refuses once it has that many children
  // Copied into each child at AddItem, so it must be set before the children are made. Setters
  // store their value even when they return this failure.
  HRESULT failSetter = S_OK;  // returned by every setter when a failure code

  // Stands in for the user choosing the item: it passes null arguments, and gives S_OK when no
  // action is set.
  HRESULT Execute() { return onExecute ? onExecute->Invoke(nullptr) : S_OK; }
  // Lets go of the module's actions in this subtree.
  void Forget() {
    // Releasing the sinks lets the module free its action objects, while the tree stays readable
    // for checks.
    onExecute.reset();
    for (const auto& c : children) c->Forget();
  }
  // Returns the first child with that AddItem caption, or null. The pointer is owned by
  // `children`.
  FakeMenuItem* Child(const std::string& text) const {
    for (const auto& c : children)
      if (c->label == text) return c.get();
    return nullptr;
  }

  HRESULT VELT_STDCALL GetEnabled(int32_t* v) override { return get(v, enabled); }
  HRESULT VELT_STDCALL SetEnabled(int32_t v) override { return set("SetEnabled", enabled, v); }
  HRESULT VELT_STDCALL GetVisible(int32_t* v) override { return get(v, visible); }
  HRESULT VELT_STDCALL SetVisible(int32_t v) override { return set("SetVisible", visible, v); }
  HRESULT VELT_STDCALL GetChecked(int32_t* v) override { return get(v, checked); }
  HRESULT VELT_STDCALL SetChecked(int32_t v) override { return set("SetChecked", checked, v); }
  // The caption is stored as UTF-8 and turned back to CP1251 for ReturnText to hand out.
  HRESULT VELT_STDCALL GetCaption(char16_t** v) override {
    return lex::com::ReturnText(lex::utf8ToCp1251(caption), v);
  }
  HRESULT VELT_STDCALL SetCaption(const char16_t* v) override { return setText("SetCaption", caption, v); }
  HRESULT VELT_STDCALL GetShortCut(int32_t* v) override { return get(v, shortCut); }
  HRESULT VELT_STDCALL SetShortCut(int32_t v) override { return set("SetShortCut", shortCut, v); }
  HRESULT VELT_STDCALL GetImages(intptr_t* v) override { return get(v, images); }
  // Logs "list" or "0" instead of the handle, so the log does not depend on the handle's value.
  HRESULT VELT_STDCALL SetImages(intptr_t v) override {
    log->push_back(label + ".SetImages(" + (v ? "list" : "0") + ")");
    images = v;
    return failSetter;
  }
  HRESULT VELT_STDCALL GetImageIndex(int32_t* v) override { return get(v, imageIndex); }
  HRESULT VELT_STDCALL SetImageIndex(int32_t v) override { return set("SetImageIndex", imageIndex, v); }
  // A null sink gives S_OK with a null result. A non-null one gets a reference for the caller.
  HRESULT VELT_STDCALL GetOnExecute(IVeltEventSink** v) override {
    if (!v) return E_POINTER;
    *v = onExecute.get();
    if (*v) (*v)->AddRef();
    return S_OK;
  }
  HRESULT VELT_STDCALL SetOnExecute(IVeltEventSink* v) override {
    log->push_back(label + ".SetOnExecute");
    onExecute = ComPtr<IVeltEventSink>(v);
    return failSetter;
  }
  HRESULT VELT_STDCALL GetDisplayMode(int32_t* v) override { return get(v, displayMode); }
  HRESULT VELT_STDCALL SetDisplayMode(int32_t v) override { return set("SetDisplayMode", displayMode, v); }
  HRESULT VELT_STDCALL GetGroupIndex(int32_t* v) override { return get(v, groupIndex); }
  HRESULT VELT_STDCALL SetGroupIndex(int32_t v) override { return set("SetGroupIndex", groupIndex, v); }
  HRESULT VELT_STDCALL GetHint(char16_t** v) override { return lex::com::ReturnText(lex::utf8ToCp1251(hint), v); }
  HRESULT VELT_STDCALL SetHint(const char16_t* v) override { return setText("SetHint", hint, v); }
  HRESULT VELT_STDCALL AddItem(const char16_t* text, IVeltActionItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    const std::string captionText = utf8(text);
    log->push_back(label + ".AddItem(" + captionText + ")");
    // A refused AddItem still returns S_OK, with *item null, so the module has to check the item
    // it gets back.
    if (refuseAfter >= 0 && static_cast<int>(children.size()) >= refuseAfter) return S_OK;
    // The child writes to the shared log, so its calls appear under its own caption.
    ComPtr<FakeMenuItem> child(new FakeMenuItem(captionText, log));
    child->failSetter = failSetter;
    // `children` holds one reference; the AddRef below is the caller's.
    children.push_back(child);
    *item = child.get();
    (*item)->AddRef();
    return S_OK;
  }
  HRESULT VELT_STDCALL GetDropdownCombo(int32_t* v) override { return get(v, dropdown); }
  HRESULT VELT_STDCALL SetDropdownCombo(int32_t v) override { return set("SetDropdownCombo", dropdown, v); }
  HRESULT VELT_STDCALL GetCount(int32_t* v) override { return get(v, static_cast<int32_t>(children.size())); }
  // An index out of range returns E_INVALIDARG with *item null.
  HRESULT VELT_STDCALL GetItem(int32_t index, IVeltActionItem** item) override {
    if (!item) return E_POINTER;
    *item = index >= 0 && index < static_cast<int32_t>(children.size()) ? children[index].get() : nullptr;
    if (!*item) return E_INVALIDARG;
    (*item)->AddRef();
    return S_OK;
  }

 protected:
  // One object answers for the action-item and menu-host interfaces and for IUnknown, with the
  // same pointer.
  void* Find(const GUID& iid) override {
    if (iid == IID_IUnknown || iid == IID_IVeltActionItem || iid == IID_IVeltMenuHost)
      return static_cast<IVeltMenuHost*>(this);
    return nullptr;
  }

 private:
  template <class T>
  static HRESULT get(T* out, T value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  // Logs, then stores, then returns failSetter. A "failed" set still changes the field.
  HRESULT set(const char* method, int32_t& field, int32_t value) {
    log->push_back(label + "." + method + "(" + std::to_string(value) + ")");
    field = value;
    return failSetter;
  }
  // Converts first, so the log shows the UTF-8 text.
  HRESULT setText(const char* method, std::string& field, const char16_t* value) {
    field = utf8(value);
    log->push_back(label + "." + method + "(" + field + ")");
    return failSetter;
  }
};

// Event arguments that count their accesses. `result` holds the last value set.
class FakeEventArgs : public HostObject<IVeltEventArgs> {
 public:
  int32_t result = 0;
  int gets = 0, sets = 0;
  // A call is counted even when it returns E_POINTER.
  HRESULT VELT_STDCALL GetResult(int32_t* r) override {
    ++gets;
    if (!r) return E_POINTER;
    *r = result;
    return S_OK;
  }
  HRESULT VELT_STDCALL SetResult(int32_t r) override {
    ++sets;
    result = r;
    return S_OK;
  }

 protected:
  void* Find(const GUID& iid) override {
    return iid == IID_IUnknown || iid == IID_IVeltEventArgs ? static_cast<IVeltEventArgs*>(this) : nullptr;
  }
};

// Answers only IUnknown (default Find), and records each ShowText in order as a (text, value)
// pair.
class FakeStatusItem : public HostObject<IVeltVersionStatusItem> {
 public:
  std::vector<std::pair<std::string, int32_t>> shown;
  HRESULT VELT_STDCALL ShowText(const char16_t* text, int32_t value) override {
    shown.emplace_back(utf8(text), value);
    return S_OK;
  }
};

// The host object: IVeltServer and, on request, every service of the contract.
class FakeServer : public HostObject<IVeltServer> {
 public:
  // The menu root and the status item are objects of their own with their own counts; the server
  // holds one reference to each.
  FakeServer() : menu(new FakeMenuItem("root")), status(new FakeStatusItem) {}

  // Which services the host offers.
  bool offerHostService = true, offerWindowManager = true, offerMainWindow = true, offerErrorSink = true,
       offerMenu = true, offerConfig = true, offerRegistry = true, offerList = true, offerStatus = true;
  // When set, RegisterEvent still logs the call, then returns E_FAIL without keeping the sink.
  bool refuseEvents = false;
  // Returned by the two GetHandle calls, so a test can tell which window the module asked for.
  intptr_t applicationHandle = 0x1111, mainWindowHandle = 0x2222;

  // Duplicates are kept. Fire calls every sink with a matching name.
  std::vector<std::pair<std::string, ComPtr<IVeltEventSink>>> events;  // registered, in order
  std::vector<std::string> errors;                                     // ShowError texts
  std::vector<std::string> calls;                                      // service calls in order
  // For example, key "Main" and name "Path" are stored under "Main|Path".
  std::map<std::string, std::string> config;                           // "key|name" -> value
  bool configFails = false;                                            // ReadString reports failure
  std::vector<ComPtr<IVeltModuleInfo>> registered, listed;
  ComPtr<FakeMenuItem> menu;      // the menu root
  ComPtr<FakeStatusItem> status;  // the status item of "DLEX"

  // Invokes every sink registered under `name`; the last result.
  HRESULT Fire(const std::string& name, IUnknown* args) {
    // Iterates a copy so a sink that registers events during Invoke cannot invalidate the loop.
    // Each matching result overwrites the one before, so an earlier failure is lost. With no match
    // it returns S_OK.
    HRESULT hr = S_OK;
    const auto copy = events;
    for (const auto& [n, sink] : copy)
      if (n == name) hr = sink->Invoke(args);
    return hr;
  }
  // Drops what the host holds of the module (events, menu actions, module information).
  void Forget() {
    // errors, calls and config are left as they are, so they can be checked after the module lets
    // go.
    events.clear();
    registered.clear();
    listed.clear();
    menu->Forget();
  }

  // None of the reserved slots are implemented.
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
  // The call is logged before the refusal check, so refused registrations show in `calls`.
  HRESULT VELT_STDCALL RegisterEvent(const char16_t* name, IVeltEventSink* sink) override {
    calls.push_back("RegisterEvent(" + utf8(name) + ")");
    if (refuseEvents) return E_FAIL;
    events.emplace_back(utf8(name), ComPtr<IVeltEventSink>(sink));
    return S_OK;
  }
  HRESULT VELT_STDCALL Reserved13() override { return E_NOTIMPL; }

 protected:
  // Each service comes back only while its offer flag is on. The part returned counts its
  // references on the server. The menu host is not here: QueryInterface handles it.
  void* Find(const GUID& iid) override {
    if (iid == IID_IUnknown || iid == IID_IVeltServer) return static_cast<IVeltServer*>(this);
    if (iid == IID_IVeltHostService && offerHostService) return &hostService_;
    if (iid == IID_IVeltWindowManager && offerWindowManager) return &windowManager_;
    if (iid == IID_IVeltMainWindow && offerMainWindow) return &mainWindow_;
    if (iid == IID_IVeltErrorSink && offerErrorSink) return &errorSink_;
    if (iid == IID_IVeltConfig && offerConfig) return &config_;
    if (iid == IID_IVeltModuleRegistry && offerRegistry) return &registry_;
    if (iid == IID_IVeltModuleList && offerList) return &list_;
    if (iid == IID_IVeltVersionStatus && offerStatus) return &status_;
    return nullptr;
  }

 public:
  // The menu root is an object of its own: the host hands it out for IVeltMenuHost.
  HRESULT VELT_STDCALL QueryInterface(const GUID* iid, void** out) override {
    // The menu root is a separate object, so the reference goes to the menu and not to the server.
    // With offerMenu off, *out is null and the result is E_NOINTERFACE. A null out or iid falls
    // through to the base class, which checks for it.
    if (out && iid && *iid == IID_IVeltMenuHost) {
      *out = offerMenu ? static_cast<IVeltMenuHost*>(menu.get()) : nullptr;
      if (!*out) return E_NOINTERFACE;
      menu->AddRef();
      return S_OK;
    }
    return HostObject<IVeltServer>::QueryInterface(iid, out);
  }

 private:
  // Offers only the owner's IUnknown methods.
  struct HostService : Part<IVeltHostService, FakeServer> {
    using Part::Part;
  } hostService_{this};
  struct WindowManager : Part<IVeltWindowManager, FakeServer> {
    using Part::Part;
    HRESULT VELT_STDCALL Reserved1() override { return E_NOTIMPL; }
    // Gives back applicationHandle as it is now, so a test may change it between calls.
    intptr_t VELT_STDCALL GetHandle() override { return owner_->applicationHandle; }
    HRESULT VELT_STDCALL Reserved3() override { return E_NOTIMPL; }
    HRESULT VELT_STDCALL Reserved4() override { return E_NOTIMPL; }
  } windowManager_{this};
  struct MainWindow : Part<IVeltMainWindow, FakeServer> {
    using Part::Part;
    intptr_t VELT_STDCALL GetHandle() override { return owner_->mainWindowHandle; }
  } mainWindow_{this};
  struct ErrorSink : Part<IVeltErrorSink, FakeServer> {
    using Part::Part;
    HRESULT VELT_STDCALL Reserved1() override { return E_NOTIMPL; }
    HRESULT VELT_STDCALL Reserved2() override { return E_NOTIMPL; }
    // Keeps the message as UTF-8 and always reports S_OK.
    HRESULT VELT_STDCALL ShowError(const char16_t* message) override {
      owner_->errors.push_back(utf8(message));
      return S_OK;
    }
  } errorSink_{this};
  struct Config : Part<IVeltConfig, FakeServer> {
    using Part::Part;
    // The call is logged with its default before the failure check. On failure, `value` is left
    // untouched.
    HRESULT VELT_STDCALL ReadString(const char16_t* key, const char16_t* name, const char16_t* def,
                                    char16_t** value) override {
      owner_->calls.push_back("ReadString(" + utf8(key) + "|" + utf8(name) + "|" + utf8(def) + ")");
      if (owner_->configFails) return E_FAIL;
      // A missing key|name pair yields the default text.
      const auto it = owner_->config.find(utf8(key) + "|" + utf8(name));
      return lex::com::ReturnText(lex::utf8ToCp1251(it == owner_->config.end() ? utf8(def) : it->second), value);
    }
    HRESULT VELT_STDCALL WriteString(const char16_t* key, const char16_t* name, const char16_t* value) override {
      owner_->calls.push_back("WriteString(" + utf8(key) + "|" + utf8(name) + "|" + utf8(value) + ")");
      // Overwrites any earlier value; a later ReadString returns it.
      owner_->config[utf8(key) + "|" + utf8(name)] = utf8(value);
      return S_OK;
    }
    // Ignores the key, the name and `config`, writes no log, and always yields the default.
    HRESULT VELT_STDCALL ReadInteger(const char16_t*, const char16_t*, int32_t def, int32_t* value) override {
      *value = def;
      return S_OK;
    }
    HRESULT VELT_STDCALL WriteInteger(const char16_t*, const char16_t*, int32_t) override { return S_OK; }
    HRESULT VELT_STDCALL DeleteValue(const char16_t*, const char16_t*) override { return S_OK; }
    // Always reports that the value does not exist.
    HRESULT VELT_STDCALL ValueExists(const char16_t*, const char16_t*, int32_t* exists) override {
      *exists = 0;
      return S_OK;
    }
  } config_{this};
  struct Registry : Part<IVeltModuleRegistry, FakeServer> {
    using Part::Part;
    // Module information is kept until Forget clears it.
    HRESULT VELT_STDCALL RegisterModule(IVeltModuleInfo* info) override {
      owner_->calls.push_back("RegisterModule");
      owner_->registered.emplace_back(info);
      return S_OK;
    }
  } registry_{this};
  struct List : Part<IVeltModuleList, FakeServer> {
    using Part::Part;
    HRESULT VELT_STDCALL AddModule(IVeltModuleInfo* info) override {
      owner_->calls.push_back("AddModule");
      owner_->listed.emplace_back(info);
      return S_OK;
    }
  } list_{this};
  struct Status : Part<IVeltVersionStatus, FakeServer> {
    using Part::Part;
    // *item is cleared first, so every failure hands back null. Only the code "DLEX" with a status
    // item present succeeds.
    HRESULT VELT_STDCALL GetStatusItem(const char16_t* code, IVeltVersionStatusItem** item) override {
      owner_->calls.push_back("GetStatusItem(" + utf8(code) + ")");
      *item = nullptr;
      if (utf8(code) != "DLEX" || !owner_->status) return E_FAIL;
      *item = owner_->status.get();
      (*item)->AddRef();
      return S_OK;
    }
  } status_{this};
};

// What the main window was asked to do, kept beyond the window's life.
struct MainFormRecord {
  // Counts of windows made, windows destroyed and OpenDatabase calls.
  int created = 0, destroyed = 0, opened = 0;
  // A copy is pushed before onExecute runs, so the hook's changes show in the next request, not in
  // this one.
  std::vector<lex::host::TDBCallObject> requests;  // the record at each ExecuteRequest
  // Runs inside ExecuteRequest (after recording); may change the record or throw.
  std::function<void(lex::host::TDBCallObject& request, std::vector<std::string>& hostResults,
                     int32_t& foundCount)>
      onExecute;
  std::function<void()> onOpen;  // runs inside OpenDatabase; may throw
};

class RecordingMainForm : public lex::host::MainFormLink {
 public:
  // Counting in the constructor and destructor lets a test check that every window made was also
  // destroyed.
  explicit RecordingMainForm(MainFormRecord& record) : record_(record) { ++record_.created; }
  ~RecordingMainForm() override { ++record_.destroyed; }
  lex::host::TDBCallObject& Request() override { return request_; }
  // Records first, then runs the hook. If the hook throws, the recorded request is already kept.
  void ExecuteRequest() override {
    record_.requests.push_back(request_);
    if (record_.onExecute) record_.onExecute(request_, hostResults_, foundCount_);
  }
  void OpenDatabase() override {
    ++record_.opened;
    if (record_.onOpen) record_.onOpen();
  }
  // Filled only by the onExecute hook; empty otherwise.
  const std::vector<std::string>& HostResults() const override { return hostResults_; }
  int32_t FoundCount() const override { return foundCount_; }

 private:
  // A reference: the record must outlive this window.
  MainFormRecord& record_;                // outlives the window
  lex::host::TDBCallObject request_;      // the request record
  std::vector<std::string> hostResults_;  // collected texts
  int32_t foundCount_ = 0;                // found by the last request
};

// Points the registry at a file of its own (in `dir`) for the life of the object.
class ScopedRegistry {
 public:
  // Saves any earlier value and then overwrites it, so the core reads this directory's file until
  // destruction.
  explicit ScopedRegistry(const std::filesystem::path& dir) {
    const char* old = ::getenv("VLTDLEX_REGISTRY");
    had_ = old != nullptr;
    if (old) previous_ = old;
    ::setenv("VLTDLEX_REGISTRY", (dir / "registry.ini").c_str(), 1);
  }
  // Puts back the saved value, or removes the variable if there was none.
  ~ScopedRegistry() {
    if (had_) ::setenv("VLTDLEX_REGISTRY", previous_.c_str(), 1);
    else ::unsetenv("VLTDLEX_REGISTRY");
  }
  // A copy would restore the environment twice.
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

 private:
  bool had_ = false;      // the variable was set before
  std::string previous_;  // its value then
};

// Records the message boxes of the core (UTF-8) and answers OK.
class Messages {
 public:
  // Installs a handler that captures `this`, keeping the handler that was there before. The object
  // must stay in place while its handler is installed.
  Messages() {
    previous_ = lex::setMessageHandler([this](std::string_view text, lex::MsgIcon icon, lex::MsgButtons) {
      texts.push_back(lex::cp1251ToUtf8(text));
      icons.push_back(icon);
      // Answers OK whatever buttons were asked for.
      return lex::MsgResult::Ok;
    });
  }
  // Puts back the earlier handler. Nested Messages objects must therefore be destroyed in reverse
  // order of creation.
  ~Messages() { lex::setMessageHandler(previous_); }
  std::vector<std::string> texts;
  std::vector<lex::MsgIcon> icons;

 private:
  lex::MessageHandler previous_;
};

}  // namespace hosttest
