#include "platform/com/widestring.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/cp1251.h"

namespace lex::com {

namespace {
StringFunctions& current() {
  static StringFunctions functions;
  return functions;
}

}  // namespace

char16_t* VELT_STDCALL AllocString(const char16_t* text, uint32_t length) noexcept {
  // The length word counts bytes in 32 bits; longer texts cannot be described.
  if (length > (UINT32_MAX - 8) / 2) return nullptr;
  const uint32_t bytes = length * 2;
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + 2));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  auto* chars = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
  if (text) std::memcpy(chars, text, bytes);
  else std::memset(chars, 0, bytes);
  chars[length] = 0;
  return chars;
}

void VELT_STDCALL FreeString(char16_t* text) noexcept {
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

uint32_t VELT_STDCALL StringLength(const char16_t* text) noexcept {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / 2;
}

void SetStringFunctions(const StringFunctions& functions) {
  StringFunctions& f = current();
  f = functions;
  if (!f.alloc || !f.free || !f.len) f = StringFunctions{};
}

const StringFunctions& CurrentStringFunctions() { return current(); }

std::u16string_view WideView(const char16_t* text) {
  if (!text) return {};
  return std::u16string_view(text);
}

std::string WideToCp1251(const char16_t* text) { return utf16ToCp1251(WideView(text)); }

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      ok = ok && (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

WideString WideString::FromUtf16(std::u16string_view text) {
  WideString s;
  s.p_ = current().alloc(text.data(), static_cast<uint32_t>(text.size()));
  if (!s.p_) throw std::bad_alloc();
  return s;
}

WideString WideString::FromCp1251(std::string_view text) { return FromUtf16(cp1251ToUtf16(text)); }

WideString WideString::Adopt(char16_t* text) {
  WideString s;
  s.p_ = text;
  return s;
}

WideString& WideString::operator=(WideString&& other) noexcept {
  if (this != &other) {
    if (p_) current().free(p_);
    p_ = other.p_;
    other.p_ = nullptr;
  }
  return *this;
}

WideString::~WideString() {
  if (p_) current().free(p_);
}

char16_t** WideString::put() {
  if (p_) current().free(p_);
  p_ = nullptr;
  return &p_;
}

char16_t* WideString::release() {
  char16_t* p = p_;
  p_ = nullptr;
  return p;
}

std::string WideString::toUtf8() const { return Utf16ToUtf8(view()); }

HRESULT ReturnText(std::string_view cp1251, char16_t** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const std::u16string wide = cp1251ToUtf16(cp1251);
  char16_t* s = current().alloc(wide.data(), static_cast<uint32_t>(wide.size()));
  if (!s) return E_OUTOFMEMORY;
  *out = s;
  return S_OK;
}

}  // namespace lex::com
