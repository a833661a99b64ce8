#include "tools/lexhost/hostcore.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/com/widestring.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/inifile.h"

namespace lexhost {

namespace {

using lex::com::WideString;

// Texts cross this host as UTF-8; wide strings are converted on the way in and out.
std::string utf8(const char16_t* wide) { return lex::com::Utf16ToUtf8(lex::com::WideView(wide)); }
std::u16string utf16(const std::string& text) { return lex::com::Utf8ToUtf16(text); }

HRESULT returnText(const std::string& text, char16_t** out) {
  if (!out) return E_POINTER;
  const std::u16string wide = utf16(text);
  *out = lex::com::CurrentStringFunctions().alloc(wide.data(), static_cast<uint32_t>(wide.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT get(T* out, T value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

bool sameGuid(const GUID& a, const GUID& b) { return a == b; }

std::string stripAccelerator(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) {
      out += caption[++i];
      continue;
    }
    if (caption[i] != '&') out += caption[i];
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// MenuItem

MenuItem::MenuItem(MenuItem* parent, std::string caption) : caption(std::move(caption)), parent_(parent) {}

void* MenuItem::Find(const GUID& iid) {
  if (iid == IID_IUnknown || iid == IID_IVeltActionItem || iid == IID_IVeltMenuHost)
    return static_cast<IVeltMenuHost*>(this);
  return nullptr;
}

void MenuItem::changed() {
  MenuItem* root = this;
  while (root->parent_) root = root->parent_;
  if (root->onChanged) root->onChanged();
}

HRESULT MenuItem::Execute() {
  if (!onExecute) return S_OK;
  const ComPtr<IVeltEventSink> sink = onExecute;  // the click may replace the action
  return sink->Invoke(nullptr);
}

MenuItem* MenuItem::FindPath(const std::vector<std::string>& captions) {
  MenuItem* item = this;
  for (const std::string& wanted : captions) {
    MenuItem* next = nullptr;
    for (const auto& child : item->children)
      if (stripAccelerator(child->caption) == stripAccelerator(wanted)) {
        next = child.get();
        break;
      }
    if (!next) return nullptr;
    item = next;
  }
  return item;
}

void MenuItem::ForgetActions() {
  onExecute.reset();
  for (const auto& child : children) child->ForgetActions();
}

HRESULT MenuItem::GetEnabled(int32_t* v) { return get<int32_t>(v, enabled); }
HRESULT MenuItem::SetEnabled(int32_t v) {
  enabled = v != 0;
  changed();
  return S_OK;
}
HRESULT MenuItem::GetVisible(int32_t* v) { return get<int32_t>(v, visible); }
HRESULT MenuItem::SetVisible(int32_t v) {
  visible = v != 0;
  changed();
  return S_OK;
}
HRESULT MenuItem::GetChecked(int32_t* v) { return get<int32_t>(v, checked); }
HRESULT MenuItem::SetChecked(int32_t v) {
  checked = v != 0;
  changed();
  return S_OK;
}
HRESULT MenuItem::GetCaption(char16_t** v) { return returnText(caption, v); }
HRESULT MenuItem::SetCaption(const char16_t* v) {
  caption = utf8(v);
  changed();
  return S_OK;
}
HRESULT MenuItem::GetShortCut(int32_t* v) { return get(v, shortCut); }
HRESULT MenuItem::SetShortCut(int32_t v) {
  shortCut = v;
  changed();
  return S_OK;
}
HRESULT MenuItem::GetImages(intptr_t* v) { return get(v, images); }
HRESULT MenuItem::SetImages(intptr_t v) {
  images = v;
  return S_OK;
}
HRESULT MenuItem::GetImageIndex(int32_t* v) { return get(v, imageIndex); }
HRESULT MenuItem::SetImageIndex(int32_t v) {
  imageIndex = v;
  return S_OK;
}
HRESULT MenuItem::GetOnExecute(IVeltEventSink** v) {
  if (!v) return E_POINTER;
  *v = onExecute.get();
  if (*v) (*v)->AddRef();
  return S_OK;
}
HRESULT MenuItem::SetOnExecute(IVeltEventSink* v) {
  onExecute = ComPtr<IVeltEventSink>(v);
  return S_OK;
}
HRESULT MenuItem::GetDisplayMode(int32_t* v) { return get(v, displayMode); }
HRESULT MenuItem::SetDisplayMode(int32_t v) {
  displayMode = v;
  return S_OK;
}
HRESULT MenuItem::GetGroupIndex(int32_t* v) { return get(v, groupIndex); }
HRESULT MenuItem::SetGroupIndex(int32_t v) {
  groupIndex = v;
  changed();
  return S_OK;
}
HRESULT MenuItem::GetHint(char16_t** v) { return returnText(hint, v); }
HRESULT MenuItem::SetHint(const char16_t* v) {
  hint = utf8(v);
  changed();
  return S_OK;
}
HRESULT MenuItem::AddItem(const char16_t* text, IVeltActionItem** item) {
  if (!item) return E_POINTER;
  ComPtr<MenuItem> child(new MenuItem(this, utf8(text)));
  children.push_back(child);
  *item = child.get();
  (*item)->AddRef();
  changed();
  return S_OK;
}
HRESULT MenuItem::GetDropdownCombo(int32_t* v) { return get<int32_t>(v, dropdownCombo); }
HRESULT MenuItem::SetDropdownCombo(int32_t v) {
  dropdownCombo = v != 0;
  return S_OK;
}
HRESULT MenuItem::GetCount(int32_t* count) { return get(count, static_cast<int32_t>(children.size())); }
HRESULT MenuItem::GetItem(int32_t index, IVeltActionItem** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= children.size()) return E_INVALIDARG;
  *item = children[static_cast<size_t>(index)].get();
  (*item)->AddRef();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Events and status

void* EventArgs::Find(const GUID& iid) {
  return iid == IID_IUnknown || iid == IID_IVeltEventArgs ? static_cast<IVeltEventArgs*>(this) : nullptr;
}
HRESULT EventArgs::GetResult(int32_t* r) { return get(r, result); }
HRESULT EventArgs::SetResult(int32_t r) {
  result = r;
  return S_OK;
}

void* StatusItem::Find(const GUID& iid) {
  return iid == IID_IUnknown ? static_cast<IVeltVersionStatusItem*>(this) : nullptr;
}
HRESULT StatusItem::ShowText(const char16_t* value, int32_t) {
  text = utf8(value);
  if (onChanged) onChanged();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// HostServer

HostServer::HostServer(std::filesystem::path configFile)
    : menu(new MenuItem(nullptr, "root")), configFile_(std::move(configFile)) {}

void* HostServer::Find(const GUID& iid) {
  if (iid == IID_IUnknown || iid == IID_IVeltServer) return static_cast<IVeltServer*>(this);
  if (iid == IID_IVeltHostService) return &hostService_;
  if (iid == IID_IVeltWindowManager) return &windowManager_;
  if (iid == IID_IVeltMainWindow) return &mainWindow_;
  if (iid == IID_IVeltErrorSink) return &errorSink_;
  if (iid == IID_IVeltHelp) return &help_;
  if (iid == IID_IVeltConfig) return &config_;
  if (iid == IID_IVeltModuleRegistry) return &registry_;
  if (iid == IID_IVeltModuleList) return &list_;
  if (iid == IID_IVeltVersionStatus) return &versionStatus_;
  return nullptr;
}

HRESULT HostServer::QueryInterface(const GUID* iid, void** out) {
  // The menu root is an object of its own.
  if (out && iid && *iid == IID_IVeltMenuHost) {
    *out = static_cast<IVeltMenuHost*>(menu.get());
    menu->AddRef();
    return S_OK;
  }
  return HostObject<IVeltServer>::QueryInterface(iid, out);
}

HRESULT HostServer::RegisterEvent(const char16_t* name, IVeltEventSink* sink) {
  if (!sink) return E_POINTER;
  events.push_back({utf8(name), ComPtr<IVeltEventSink>(sink)});
  return S_OK;
}

int32_t HostServer::Fire(const std::string& name) {
  const ComPtr<EventArgs> args(new EventArgs);
  const std::vector<Registration> registered = events;  // a handler may register more
  for (const Registration& r : registered)
    if (r.name == name) r.sink->Invoke(static_cast<IVeltEventArgs*>(args.get()));
  return args->result;
}

void HostServer::Forget() {
  events.clear();
  menu->ForgetActions();
  registry.clear();
  modules.clear();
  status.clear();
}

HRESULT HostServer::ErrorSink::ShowError(const char16_t* message) {
  const std::string text = utf8(message);
  if (owner->onError) owner->onError(text);
  else std::fprintf(stderr, "lexhost: %s\n", text.c_str());
  return S_OK;
}

HRESULT HostServer::Help::SetHelpFile(const char16_t* fileName) {
  owner->helpFile = utf8(fileName);
  return S_OK;
}

int32_t HostServer::Help::ShowHelp(int32_t command, int32_t data, const char16_t*) {
  if (owner->onShowHelp) return owner->onShowHelp(owner->helpFile, command, data);
  return 2;  // no help viewer here: the file cannot be shown
}

HRESULT HostServer::Config::ReadString(const char16_t* key, const char16_t* name, const char16_t* def,
                                       char16_t** value) {
  return lex::com::SafeCall([&] {
    const lex::IniFile ini(owner->configFile_);
    const std::string k = utf8(key), n = utf8(name);
    return returnText(ini.valueExists(k, n) ? ini.readString(k, n) : utf8(def), value);
  });
}

HRESULT HostServer::Config::WriteString(const char16_t* key, const char16_t* name, const char16_t* value) {
  return lex::com::SafeCall([&]() -> HRESULT {
    lex::IniFile ini(owner->configFile_);
    try {
      ini.writeString(utf8(key), utf8(name), utf8(value));
    } catch (const std::invalid_argument&) {
      return E_INVALIDARG;
    }
    std::filesystem::create_directories(owner->configFile_.parent_path());
    ini.save();
    return S_OK;
  });
}

HRESULT HostServer::Config::ReadInteger(const char16_t* key, const char16_t* name, int32_t def, int32_t* value) {
  if (!value) return E_POINTER;
  return lex::com::SafeCall(
      [&] { *value = lex::IniFile(owner->configFile_).readInteger(utf8(key), utf8(name), def); });
}

HRESULT HostServer::Config::WriteInteger(const char16_t* key, const char16_t* name, int32_t value) {
  const WideString text = WideString::FromUtf16(utf16(std::to_string(value)));
  return WriteString(key, name, text.get());
}

HRESULT HostServer::Config::DeleteValue(const char16_t* key, const char16_t* name) {
  return lex::com::SafeCall([&] {
    lex::IniFile ini(owner->configFile_);
    if (!ini.valueExists(utf8(key), utf8(name))) return S_FALSE;
    ini.deleteKey(utf8(key), utf8(name));
    ini.save();
    return S_OK;
  });
}

HRESULT HostServer::Config::ValueExists(const char16_t* key, const char16_t* name, int32_t* exists) {
  if (!exists) return E_POINTER;
  return lex::com::SafeCall(
      [&] { *exists = lex::IniFile(owner->configFile_).valueExists(utf8(key), utf8(name)); });
}

HRESULT HostServer::ModuleRegistry::RegisterModule(IVeltModuleInfo* info) {
  if (!info) return E_POINTER;
  owner->registry.emplace_back(info);
  return S_OK;
}

HRESULT HostServer::ModuleList::AddModule(IVeltModuleInfo* info) {
  if (!info) return E_POINTER;
  WideString code;
  if (info->GetCode(code.put()) < 0) return E_FAIL;
  const std::string key = code.toUtf8();
  auto& modules = owner->modules;
  const auto same = std::find_if(modules.begin(), modules.end(), [&](const auto& m) { return m.first == key; });
  if (same != modules.end()) same->second = ComPtr<IVeltModuleInfo>(info);
  else modules.emplace_back(key, ComPtr<IVeltModuleInfo>(info));
  if (!owner->status.count(key)) owner->status[key] = ComPtr<StatusItem>(new StatusItem);
  return S_OK;
}

HRESULT HostServer::VersionStatus::GetStatusItem(const char16_t* code, IVeltVersionStatusItem** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  const auto it = owner->status.find(utf8(code));
  if (it == owner->status.end()) return E_FAIL;
  *item = it->second.get();
  (*item)->AddRef();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// ModuleHost

// The argument of IVeltAutoload.Load: finds the object of a class the host made, or makes it.
class ModuleHost::AutoloadHost : public HostObject<IVeltAutoloadHost> {
 public:
  explicit AutoloadHost(ModuleHost& host) : host_(host) {}
  HRESULT VELT_STDCALL Reserved1() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved2() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved3() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved4() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved5() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL CreateObject(GUID clsid, IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    for (const auto& [id, made] : host_.objects_)
      if (sameGuid(id, clsid)) {
        *object = made.get();
        (*object)->AddRef();
        return S_OK;
      }
    ComPtr<IClassFactory> factory;
    HRESULT hr = host_.exports_.getClassObject(&clsid, &IID_IClassFactory, factory.putVoid());
    if (hr < 0) return hr;
    hr = factory->CreateInstance(nullptr, &IID_IUnknown, reinterpret_cast<void**>(object));
    if (hr >= 0 && *object) host_.objects_.emplace_back(clsid, ComPtr<IUnknown>(*object));
    return hr;
  }

 protected:
  void* Find(const GUID& iid) override {
    return iid == IID_IUnknown ? static_cast<IVeltAutoloadHost*>(this) : nullptr;
  }

 private:
  ModuleHost& host_;  // the host whose objects are searched
};

ModuleHost::ModuleHost(std::filesystem::path library, std::filesystem::path configFile)
    : libraryFile_(std::move(library)), server_(new HostServer(std::move(configFile))) {}

ModuleHost::~ModuleHost() { Shutdown(); }

void ModuleHost::Start() {
  if (library_) return;
  void* handle = dlopen(libraryFile_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw HostError("cannot load the module library " + libraryFile_.string() + ": " + dlerror());
  const auto symbol = [&](const char* name) {
    void* p = dlsym(handle, name);
    if (!p) {
      dlclose(handle);
      throw HostError(std::string("the module library lacks the export ") + name);
    }
    return p;
  };
  Exports e;
  e.getModuleCLSIDs = reinterpret_cast<GetModuleCLSIDsProc>(symbol("GetModuleCLSIDs"));
  e.getClassObject = reinterpret_cast<DllGetClassObjectProc>(symbol("DllGetClassObject"));
  e.canUnloadNow = reinterpret_cast<DllCanUnloadNowProc>(symbol("DllCanUnloadNow"));
  e.strAlloc = reinterpret_cast<VeltStrAllocProc>(symbol("VeltStrAlloc"));
  e.strFree = reinterpret_cast<VeltStrFreeProc>(symbol("VeltStrFree"));
  e.strLen = reinterpret_cast<VeltStrLenProc>(symbol("VeltStrLen"));
  library_ = handle;
  exports_ = e;
  // From now on host and module make and free wide strings with the same functions.
  lex::com::SetStringFunctions({e.strAlloc, e.strFree, e.strLen});

  // 1. The class identifiers (room for two, as the contract has it).
  GUID ids[2] = {};
  int32_t count = 0;
  exports_.getModuleCLSIDs(ids, &count);
  count = std::clamp<int32_t>(count, 0, 2);
  // 2.-4. Create every class; connect what is a module.
  for (int32_t i = 0; i < count; ++i) {
    ComPtr<IClassFactory> factory;
    if (exports_.getClassObject(&ids[i], &IID_IClassFactory, factory.putVoid()) < 0 || !factory) continue;
    ComPtr<IUnknown> object;
    if (factory->CreateInstance(nullptr, &IID_IUnknown, object.putVoid()) < 0 || !object) continue;
    objects_.emplace_back(ids[i], object);
    IUnknown* host = static_cast<IVeltServer*>(server_.get());
    if (const auto link = object.query<IVeltModuleLink>()) link->Attach(host, static_cast<int32_t>(i + 1));
    else if (const auto module = object.query<IVeltModule>()) module->Connect(host);
  }
  // Autoload objects have the host make (here: find) their module object.
  const ComPtr<AutoloadHost> autoloadHost(new AutoloadHost(*this));
  const auto made = objects_;
  for (const auto& [id, object] : made)
    if (const auto autoload = object.query<IVeltAutoload>())
      autoload->Load(static_cast<IVeltAutoloadHost*>(autoloadHost.get()));
  // 5. The host has connected its modules.
  server_->Fire("SERVERSTARTED");
  for (const auto& [code, info] : server_->modules) info->ReportVersion(0);
}

template <class I>
ComPtr<I> ModuleHost::find() const {
  for (const auto& [id, object] : objects_)
    if (auto found = object.template query<I>()) return found;
  return {};
}

ModuleHost::CheckResult ModuleHost::Check(const std::string& number, double date) {
  CheckResult result;
  const ComPtr<IDlexDocumentCheck> check = find<IDlexDocumentCheck>();
  if (!check) throw HostError("the module offers no document check");
  const WideString text = WideString::FromUtf16(utf16(number));
  IVeltStrings* raw = nullptr;
  result.code = check->CheckDocument(text.get(), date, &raw);
  const ComPtr<IVeltStrings> list = ComPtr<IVeltStrings>::adopt(raw);
  int32_t n = 0;
  if (list && list->GetCount(&n) >= 0) {
    for (int32_t i = 0; i < n; ++i) {
      WideString line;
      if (list->Get(i, line.put()) >= 0) result.entries.push_back(line.toUtf8());
    }
  }
  return result;
}

HRESULT ModuleHost::Show(const std::string& number, double date, const std::string& findText) {
  const ComPtr<IDlexDocumentShow> show = find<IDlexDocumentShow>();
  if (!show) throw HostError("the module offers no document display");
  const WideString text = WideString::FromUtf16(utf16(number));
  const WideString find = WideString::FromUtf16(utf16(findText));
  return show->ShowDocument(text.get(), date, find.get());
}

HRESULT ModuleHost::Execute(const std::vector<std::string>& captions) {
  MenuItem* item = Menu().FindPath(captions);
  if (!item) {
    std::string path;
    for (const std::string& c : captions) path += (path.empty() ? "" : " -> ") + c;
    throw HostError("the host menu has no item " + path);
  }
  return item->Execute();
}

std::string ModuleHost::StatusText() const {
  std::string text;
  for (const auto& [code, item] : server_->status)
    if (!item->text.empty()) text += (text.empty() ? "" : "   ") + item->text;
  return text;
}

bool ModuleHost::Shutdown() {
  if (!library_) return true;
  server_->Forget();
  objects_.clear();
  if (exports_.canUnloadNow() != S_OK) return false;  // something of the module is still alive
  lex::com::SetStringFunctions({});
  dlclose(library_);
  library_ = nullptr;
  return true;
}

std::filesystem::path DefaultConfigFile() {
  if (const char* explicitFile = std::getenv("LEXHOST_CONFIG"); explicitFile && *explicitFile) return explicitFile;
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/') base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".config";
  else base = "/tmp";
  return base / "veltsoft" / "lexhost.ini";
}

std::filesystem::path DefaultLibrary() {
  const std::filesystem::path folder = lex::programFolder();
  return (folder.empty() ? std::filesystem::current_path() : folder) / "libvltdlex.so";
}

std::string HResultName(HRESULT code) {
  switch (code) {
    case S_OK:
      return "S_OK";
    case S_FALSE:
      return "S_FALSE";
    case E_FAIL:
      return "E_FAIL";
    case E_UNEXPECTED:
      return "E_UNEXPECTED";
    case E_POINTER:
      return "E_POINTER";
    case E_NOTIMPL:
      return "E_NOTIMPL";
    case E_NOINTERFACE:
      return "E_NOINTERFACE";
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(code));
  return buf;
}

}  // namespace lexhost
