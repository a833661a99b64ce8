#include "host/dlexmanager.h"

#include <algorithm>
#include <cstring>

#include "host/application.h"
#include "host/velt_stringsintf.h"
#include "platform/com/widestring.h"
#include "platform/cp1251.h"
#include "platform/messages.h"

namespace lex::host {

TModuleInitHook OnModuleInit = nullptr;
TModuleDoneHook OnModuleDone = nullptr;
TShowDocumentHook OnShowDocument = nullptr;
TCheckDocumentHook OnCheckDocument = nullptr;

namespace {
// The platform's Trim: characters up to the space are blanks.
bool isBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}
}  // namespace

void TDocumentKey::SetNumber(std::string_view number) {
  NumberLength = static_cast<uint8_t>(std::min<size_t>(number.size(), sizeof Number));
  std::memset(Number, 0, sizeof Number);
  std::memcpy(Number, number.data(), NumberLength);
}

TDlexManager::~TDlexManager() {
  if (OnModuleDone) OnModuleDone();
}

void TDlexManager::Initialize() {
  TVeltModule::Initialize();
  FName = "TDlexManager";
}

HRESULT TDlexManager::DoConnect() {
  TVeltModule::DoConnect();
  if (OnModuleInit) OnModuleInit("");
  return S_OK;
}

void* TDlexManager::GetInterface(const GUID& iid) {
  if (void* found = com::MatchInterface<IDlexDocumentCheck, IDlexDocumentShow>(this, iid)) return found;
  return TVeltModule::GetInterface(iid);
}

HRESULT TDlexManager::ShowDocument(const char16_t* number, double date, const char16_t* findText) {
  return com::SafeCall([&] {
    const std::string text = com::WideToCp1251(number);
    if (!isBlank(text) && date != 0) {
      TDocumentKey key;
      key.SetNumber(text);
      key.Date = date;
      const std::string find = com::WideToCp1251(findText);
      if (OnShowDocument) OnShowDocument(&key, find.c_str(), Application.Handle);
    } else {
      showMessage(cp("Значение по умолчанию (документ отсутствует)"), MsgIcon::Information, MsgButtons::Ok);
    }
  });
}

HRESULT TDlexManager::CheckDocument(const char16_t* number, double date, IVeltStrings** list) {
  if (!list) return E_POINTER;
  *list = nullptr;
  return com::SafeCall([&]() -> HRESULT {
    const com::ComPtr<TVeltStringsAdapter> strings = com::MakeCom<TVeltStringsAdapter>();
    const std::string text = com::WideToCp1251(number);
    const std::string dateText = formatDate(date);
    int32_t count = 0;
    const char** items = nullptr;
    if (OnCheckDocument) OnCheckDocument(text.c_str(), dateText.c_str(), &count, &items);
    HRESULT result;
    if (count > 0) {
      if (items) {
        for (int32_t i = 0; i < count; ++i) strings->Strings().emplace_back(items[i] ? items[i] : "");
        delete[] items;
      }
      result = S_FALSE;
    } else {
      delete[] items;
      result = count == 0 ? E_FAIL : S_OK;
    }
    *list = static_cast<IVeltStrings*>(strings.get());
    (*list)->AddRef();
    return result;
  });
}

}  // namespace lex::host
