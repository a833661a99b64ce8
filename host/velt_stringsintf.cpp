#include "host/velt_stringsintf.h"

#include <stdexcept>

#include "platform/com/widestring.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"

namespace lex::host {

namespace {

using com::ReturnText;
using com::SafeCall;
using com::WideToCp1251;

void checkIndex(const std::vector<std::string>& list, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

// The name part of a line: the text before its first '=', empty without one.
std::string nameOf(const std::string& line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

int32_t indexOfName(const std::vector<std::string>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i) {
    const size_t eq = list[i].find('=');
    if (eq != std::string::npos && equalsNoCase(std::string_view(list[i]).substr(0, eq), name))
      return static_cast<int32_t>(i);
  }
  return -1;
}

// The value part of a line: after its first '=', empty without one.
std::string valueOf(const std::string& line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

// Lines end with CR LF, CR or LF; a final line break does not start another line.
std::vector<std::string> splitText(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string joinText(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& line : list) text += line + "\r\n";
  return text;
}

template <class T>
HRESULT out(T* target, T value) {
  if (!target) return E_POINTER;
  *target = value;
  return S_OK;
}

}  // namespace

TVeltStringsAdapter::TVeltStringsAdapter() : list_(new std::vector<std::string>()), owns_(true) {}
TVeltStringsAdapter::TVeltStringsAdapter(std::vector<std::string>& list) : list_(&list), owns_(false) {}
TVeltStringsAdapter::~TVeltStringsAdapter() {
  if (owns_) delete list_;
}

void* TVeltStringsAdapter::GetInterface(const GUID& iid) { return com::FindInterface<IVeltStrings>(this, iid); }

HRESULT TVeltStringsAdapter::Add(const char16_t* s, int32_t* index) {
  return SafeCall([&]() -> HRESULT {
    if (!index) return E_POINTER;
    list_->push_back(WideToCp1251(s));
    *index = static_cast<int32_t>(list_->size() - 1);
    return S_OK;
  });
}

HRESULT TVeltStringsAdapter::Append(const char16_t* s) {
  return SafeCall([&] { list_->push_back(WideToCp1251(s)); });
}

HRESULT TVeltStringsAdapter::Clear() {
  list_->clear();
  return S_OK;
}

HRESULT TVeltStringsAdapter::Delete(int32_t index) {
  return SafeCall([&] {
    checkIndex(*list_, index);
    list_->erase(list_->begin() + index);
  });
}

HRESULT TVeltStringsAdapter::IndexOf(const char16_t* s, int32_t* index) {
  return SafeCall([&]() -> HRESULT {
    const std::string text = WideToCp1251(s);
    for (size_t i = 0; i < list_->size(); ++i)
      if (equalsNoCase((*list_)[i], text)) return out(index, static_cast<int32_t>(i));
    return out(index, -1);
  });
}

HRESULT TVeltStringsAdapter::IndexOfName(const char16_t* name, int32_t* index) {
  return SafeCall([&] { return out(index, indexOfName(*list_, WideToCp1251(name))); });
}

HRESULT TVeltStringsAdapter::Insert(int32_t index, const char16_t* s) {
  return SafeCall([&] {
    if (index < 0 || static_cast<size_t>(index) > list_->size())
      throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    list_->insert(list_->begin() + index, WideToCp1251(s));
  });
}

HRESULT TVeltStringsAdapter::LoadFromFile(const char16_t* fileName) {
  return SafeCall([&] { *list_ = splitText(readFile(pathFromCp1251(WideToCp1251(fileName)))); });
}

HRESULT TVeltStringsAdapter::Move(int32_t curIndex, int32_t newIndex) {
  return SafeCall([&] {
    if (curIndex == newIndex) return;
    checkIndex(*list_, curIndex);
    checkIndex(*list_, newIndex);
    std::string line = std::move((*list_)[static_cast<size_t>(curIndex)]);
    list_->erase(list_->begin() + curIndex);
    list_->insert(list_->begin() + newIndex, std::move(line));
  });
}

HRESULT TVeltStringsAdapter::SaveToFile(const char16_t* fileName) {
  return SafeCall([&] { writeFileAtomic(pathFromCp1251(WideToCp1251(fileName)), joinText(*list_)); });
}

HRESULT TVeltStringsAdapter::GetCount(int32_t* count) { return out(count, static_cast<int32_t>(list_->size())); }

HRESULT TVeltStringsAdapter::GetName(int32_t index, char16_t** name) {
  return SafeCall([&] {
    checkIndex(*list_, index);
    return ReturnText(nameOf((*list_)[static_cast<size_t>(index)]), name);
  });
}

HRESULT TVeltStringsAdapter::GetValue(const char16_t* name, char16_t** value) {
  return SafeCall([&] {
    const int32_t index = indexOfName(*list_, WideToCp1251(name));
    return ReturnText(index < 0 ? std::string() : valueOf((*list_)[static_cast<size_t>(index)]), value);
  });
}

HRESULT TVeltStringsAdapter::GetValueFromIndex(int32_t index, char16_t** value) {
  return SafeCall([&] {
    if (index < 0) return ReturnText("", value);
    checkIndex(*list_, index);
    return ReturnText(valueOf((*list_)[static_cast<size_t>(index)]), value);
  });
}

HRESULT TVeltStringsAdapter::Get(int32_t index, char16_t** s) {
  return SafeCall([&] {
    checkIndex(*list_, index);
    return ReturnText((*list_)[static_cast<size_t>(index)], s);
  });
}

HRESULT TVeltStringsAdapter::GetText(char16_t** text) {
  return SafeCall([&] { return ReturnText(joinText(*list_), text); });
}

HRESULT TVeltStringsAdapter::SetValue(const char16_t* name, const char16_t* value) {
  return SafeCall([&] {
    const std::string key = WideToCp1251(name);
    const std::string text = WideToCp1251(value);
    int32_t index = indexOfName(*list_, key);
    if (!text.empty()) {
      if (index < 0) {
        list_->emplace_back();
        index = static_cast<int32_t>(list_->size() - 1);
      }
      (*list_)[static_cast<size_t>(index)] = key + "=" + text;
    } else if (index >= 0) {
      list_->erase(list_->begin() + index);
    }
  });
}

HRESULT TVeltStringsAdapter::SetValueFromIndex(int32_t index, const char16_t* value) {
  return SafeCall([&] {
    const std::string text = WideToCp1251(value);
    if (!text.empty()) {
      if (index < 0) {
        list_->emplace_back();
        index = static_cast<int32_t>(list_->size() - 1);
      }
      checkIndex(*list_, index);
      std::string& line = (*list_)[static_cast<size_t>(index)];
      line = nameOf(line) + "=" + text;
    } else if (index >= 0) {
      checkIndex(*list_, index);
      list_->erase(list_->begin() + index);
    }
  });
}

HRESULT TVeltStringsAdapter::Put(int32_t index, const char16_t* s) {
  return SafeCall([&] {
    checkIndex(*list_, index);
    (*list_)[static_cast<size_t>(index)] = WideToCp1251(s);
  });
}

HRESULT TVeltStringsAdapter::SetText(const char16_t* text) {
  return SafeCall([&] { *list_ = splitText(WideToCp1251(text)); });
}

}  // namespace lex::host
