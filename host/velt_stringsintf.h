// A list of texts handed to the host as IVeltStrings (unit velt_stringsintf). Wide texts from
// the host are converted to Windows-1251 before they reach the list, results back to wide.
// Lines of the form name=value serve the name and value methods; names and searches compare
// without regard to case, as the platform's string list does.
#pragma once

#include <string>
#include <vector>

#include "host/include/vltdlex.h"
#include "platform/com/com.h"

namespace lex::host {

class TVeltStringsAdapter : public com::ComObjectBase, public IVeltStrings {
  LEX_COM_IUNKNOWN
 public:
  TVeltStringsAdapter();  // a list of its own
  // Serves `list`, which the caller keeps and which must outlive the adapter.
  explicit TVeltStringsAdapter(std::vector<std::string>& list);
  ~TVeltStringsAdapter() override;

  std::vector<std::string>& Strings() { return *list_; }

  HRESULT VELT_STDCALL Add(const char16_t* s, int32_t* index) override;
  HRESULT VELT_STDCALL Append(const char16_t* s) override;
  HRESULT VELT_STDCALL Clear() override;
  HRESULT VELT_STDCALL Delete(int32_t index) override;
  HRESULT VELT_STDCALL IndexOf(const char16_t* s, int32_t* index) override;
  HRESULT VELT_STDCALL IndexOfName(const char16_t* name, int32_t* index) override;
  HRESULT VELT_STDCALL Insert(int32_t index, const char16_t* s) override;
  HRESULT VELT_STDCALL LoadFromFile(const char16_t* fileName) override;
  HRESULT VELT_STDCALL Move(int32_t curIndex, int32_t newIndex) override;
  HRESULT VELT_STDCALL SaveToFile(const char16_t* fileName) override;
  HRESULT VELT_STDCALL GetCount(int32_t* count) override;
  HRESULT VELT_STDCALL GetName(int32_t index, char16_t** name) override;
  HRESULT VELT_STDCALL GetValue(const char16_t* name, char16_t** value) override;
  HRESULT VELT_STDCALL GetValueFromIndex(int32_t index, char16_t** value) override;
  HRESULT VELT_STDCALL Get(int32_t index, char16_t** s) override;
  HRESULT VELT_STDCALL GetText(char16_t** text) override;
  HRESULT VELT_STDCALL SetValue(const char16_t* name, const char16_t* value) override;
  HRESULT VELT_STDCALL SetValueFromIndex(int32_t index, const char16_t* value) override;
  HRESULT VELT_STDCALL Put(int32_t index, const char16_t* s) override;
  HRESULT VELT_STDCALL SetText(const char16_t* text) override;

 protected:
  void* GetInterface(const GUID& iid) override;

 private:
  std::vector<std::string>* list_;  // the lines (Windows-1251)
  bool owns_;                       // list_ was made by the constructor and is freed with it
};

}  // namespace lex::host
