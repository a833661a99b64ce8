/*
 * Implements the module information object that the host queries and the autoload class that has
 * the host create the module object. Each interface method of TModuleInfo wraps its virtual
 * operation in SafeCall or SafeValue, so a thrown error reaches the host as an HRESULT or as the
 * given default value. TDlexInfo supplies those operations for code "DLEX". Create runs Construct
 * (registry) before AfterConstruction (module list, then configuration). The automatic-update flag
 * is kept as a text in the host configuration and converted between Windows-1251 and wide strings
 * on each access.
 */
#include "host/moduleinfo.h"

#include <vector>

#include "maintenance/core/version.h"
#include "platform/com/widestring.h"
#include "platform/cp1251.h"

namespace lex::host {

namespace {

using com::ReturnText;
using com::SafeCall;
using com::SafeValue;
using com::WideString;

std::string updateKey() { return cp("Настройки\\Обновление\\Обновлять"); }

}  // namespace

void* TModuleInfo::GetInterface(const GUID& iid) {
  return com::FindInterface<IVeltModuleTag, IVeltModuleUpdate, IVeltModuleSwitchA, IVeltModuleSwitchB,
                            IVeltModuleInfo>(this, iid);
}

void TModuleInfo::AfterConstruction() {
  // A host without a module list skips this step. A host that fails AddModule makes OleCheck
  // throw, and the error leaves AfterConstruction and Create before config_ is taken.
  if (const auto list = com::Query<IVeltModuleList>(Server.get()))
    com::OleCheck(list->AddModule(static_cast<IVeltModuleInfo*>(this)), "IVeltModuleList.AddModule");
  config_ = com::Query<IVeltConfig>(Server.get());
}

HRESULT TModuleInfo::SetTag(uint8_t tag) {
  tag_ = tag;
  return S_OK;
}

uint8_t TModuleInfo::GetAutoUpdate() {
  // A failure reads as "off", the same answer as a host without a configuration service.
  return SafeValue<uint8_t>(0, [&]() -> uint8_t {
    if (!config_) return 0;
    // The default passed to the read depends on installation, so an installed module counts as
    // updating automatically until the configuration says otherwise.
    const std::string fallback = Installed() ? cp("Да") : cp("Нет");
    const WideString key = WideString::FromCp1251(updateKey());
    const WideString name = WideString::FromCp1251(Code());
    const WideString def = WideString::FromCp1251(fallback);
    WideString value;
    // A configuration that cannot answer counts as holding no value.
    const std::string read = config_->ReadString(key.get(), name.get(), def.get(), value.put()) < 0
                                 ? fallback
                                 : value.toCp1251();
    // Only the exact text "Нет" turns the flag off. Any other text, an empty value included, reads
    // as on.
    return read == cp("Нет") ? 0 : 1;
  });
}

HRESULT TModuleInfo::SetAutoUpdate(uint8_t on) {
  return SafeCall([&]() -> HRESULT {
    if (!config_) return S_OK;
    const WideString key = WideString::FromCp1251(updateKey());
    const WideString name = WideString::FromCp1251(Code());
    const WideString value = WideString::FromCp1251(on ? cp("Да") : cp("Нет"));
    // The HRESULT of WriteString goes back to the host unchanged.
    return config_->WriteString(key.get(), name.get(), value.get());
  });
}

uint8_t TModuleInfo::GetSwitchA() {
  return SafeValue<uint8_t>(0, [&]() -> uint8_t { return SwitchAValue() ? 1 : 0; });
}

uint8_t TModuleInfo::GetSwitchB() {
  return SafeValue<uint8_t>(0, [&]() -> uint8_t { return SwitchBValue() ? 1 : 0; });
}

HRESULT TModuleInfo::GetCode(char16_t** code) {
  return SafeCall([&] { return ReturnText(Code(), code); });
}
HRESULT TModuleInfo::GetName(char16_t** name) {
  return SafeCall([&] { return ReturnText(Name(), name); });
}
HRESULT TModuleInfo::GetVersion(int32_t value, char16_t** version) {
  return SafeCall([&] { return ReturnText(Version(value), version); });
}
uint8_t TModuleInfo::IsInstalled() {
  // A version that cannot be read means "not installed", as an empty one does.
  return SafeValue<uint8_t>(0, [&]() -> uint8_t { return Installed() ? 1 : 0; });
}
HRESULT TModuleInfo::GetModuleVersion(char16_t** version) {
  return SafeCall([&] { return ReturnText(ModuleVersion(), version); });
}
HRESULT TModuleInfo::GetCopyright(char16_t** copyright) {
  return SafeCall([&] { return ReturnText(Copyright(), copyright); });
}
int32_t TModuleInfo::ReportVersion(int32_t value) {
  // Passes back whatever DoReportVersion answers, which is E_NOTIMPL for a class that does not
  // override it.
  return SafeCall([&] { return DoReportVersion(value); });
}

// ---------------------------------------------------------------------------------------------

void TDlexInfo::Construct() {
  if (const auto registry = com::Query<IVeltModuleRegistry>(Server.get()))
    com::OleCheck(registry->RegisterModule(static_cast<IVeltModuleInfo*>(this)),
                  "IVeltModuleRegistry.RegisterModule");
}

std::string TDlexInfo::Code() { return "DLEX"; }
std::string TDlexInfo::Name() { return cp("Лексория"); }
std::string TDlexInfo::Version(int32_t) { return GetDatabaseVersionText(""); }
// Installation rests only on the database version text being non-empty, so it also decides the
// default in GetAutoUpdate.
bool TDlexInfo::Installed() { return !Version(0).empty(); }
std::string TDlexInfo::ModuleVersion() { return GetModuleFileVersion(); }
std::string TDlexInfo::Copyright() { return GetModuleCopyright(); }

int32_t TDlexInfo::DoReportVersion(int32_t value) {
  try {
    const auto status = com::Query<IVeltVersionStatus>(Server.get());
    if (!status) return S_OK;
    com::ComPtr<IVeltVersionStatusItem> item;
    const WideString code = WideString::FromCp1251(Code());
    // A host without a status item for this code, or one that answers anything but S_OK, gets no
    // report, and the call still returns 0.
    if (status->GetStatusItem(code.get(), item.put()) != S_OK || !item) return S_OK;
    const WideString text = WideString::FromCp1251(cp("Лексория") + ": " + ShortVersion(Version(0)));
    // The outcome of ShowText is not checked.
    item->ShowText(text.get(), value);
  } catch (...) {
    // The report is a courtesy to the host: whatever fails, the call answers 0 all the same
    // (the host's own status item may be what failed).
  }
  return S_OK;
}

std::string ShortVersion(const std::string& version) {
  const std::vector<std::string> pieces = SplitAtEveryDot(version);
  return pieces.size() == 4 ? pieces[2] + "." + pieces[3] : version;
}

// ---------------------------------------------------------------------------------------------

void* TVeltAutoloader::GetInterface(const GUID& iid) { return com::FindInterface<IVeltAutoload>(this, iid); }

int32_t TVeltAutoloader::Load(IUnknown* host) {
  // For example, a LoadModule that returns false makes Load answer E_FAIL.
  return SafeCall([&]() -> HRESULT { return LoadModule(host) ? S_OK : E_FAIL; });
}

bool TDlexAutoload::LoadModule(IUnknown* host) {
  if (!host) return false;
  // The host pointer is used as the autoload host interface just as it is given.
  auto* autoloadHost = static_cast<IVeltAutoloadHost*>(host);
  com::ComPtr<IUnknown> object;
  // The HRESULT of CreateObject is not kept. Success is judged only by whether an object came
  // back.
  autoloadHost->CreateObject(CLSID_TDlexManager, object.put());
  return static_cast<bool>(object);
}

}  // namespace lex::host
