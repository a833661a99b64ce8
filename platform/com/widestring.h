// Wide strings across the COM boundary.
//
// Layout (the BSTR layout, fixed by the host contract):
//
//   [uint32_t byte length N][N bytes of UTF-16 code units][uint16_t 0]
//                           ^ the pointer handed around points here
//
// The module library exports the allocator below as VeltStrAlloc / VeltStrFree / VeltStrLen.
// Inside one process every string is made and freed through the current StringFunctions:
// the library uses its own, a host that loads the library switches to the library's exports
// so that both sides agree on who frees what. Texts given to a method stay owned by its
// caller; texts a method hands out through a char16_t** belong to the caller afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/velt_com.h"

namespace lex::com {

// The allocator itself (what the library exports).
char16_t* VELT_STDCALL AllocString(const char16_t* text, uint32_t length) noexcept;
void VELT_STDCALL FreeString(char16_t* text) noexcept;
uint32_t VELT_STDCALL StringLength(const char16_t* text) noexcept;

struct StringFunctions {
  VeltStrAllocProc alloc = &AllocString;
  VeltStrFreeProc free = &FreeString;
  VeltStrLenProc len = &StringLength;
};
// Replaces the functions of this process (a default-constructed value restores the own ones).
void SetStringFunctions(const StringFunctions& functions);
const StringFunctions& CurrentStringFunctions();

// An input text up to its terminating zero (null: empty). Reading up to the zero rather than
// trusting the length word keeps a careless caller's plain literal from being misread.
std::u16string_view WideView(const char16_t* text);
// An input text as Windows-1251 (characters the code page lacks become '?').
std::string WideToCp1251(const char16_t* text);
// Lossless conversions for hosts that speak UTF-8; malformed sequences become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// An owned wide string, freed through the current functions.
class WideString {
 public:
  WideString() = default;
  static WideString FromUtf16(std::u16string_view text);
  static WideString FromCp1251(std::string_view text);
  // Takes over a string allocated through the current functions (e.g. an out parameter).
  static WideString Adopt(char16_t* text);
  WideString(WideString&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  WideString& operator=(WideString&& other) noexcept;
  WideString(const WideString&) = delete;
  WideString& operator=(const WideString&) = delete;
  ~WideString();

  // The text for an input argument (null when empty-and-unallocated, which means empty).
  const char16_t* get() const { return p_; }
  // The slot for an out parameter (frees the current text first).
  char16_t** put();
  // Hands the string to the caller, who frees it.
  char16_t* release();
  std::u16string_view view() const { return WideView(p_); }
  std::string toCp1251() const { return WideToCp1251(p_); }
  std::string toUtf8() const;

 private:
  char16_t* p_ = nullptr;  // owned string in the BSTR layout, or null
};

// Hands a Windows-1251 text out through a trailing result parameter. E_POINTER when `out`
// is null, E_OUTOFMEMORY when the string cannot be made.
HRESULT ReturnText(std::string_view cp1251, char16_t** out);

}  // namespace lex::com
