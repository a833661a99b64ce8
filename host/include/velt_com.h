/* Binary layout of the COM-style interfaces between the module library and its hosts.
 *
 * Usable from C and C++. An interface is a table of function pointers; slots 0-2 are
 * QueryInterface, AddRef and Release, method n of an interface is slot 2 + n. In C an
 * interface pointer points at a struct whose first member is the table (lpVtbl); in C++ the
 * same table is the virtual function table of an abstract struct without data members, so a
 * C++ object and a C struct are interchangeable across the boundary.
 *
 * Wide strings have the BSTR layout: a uint32_t byte length, then the UTF-16 code units,
 * then a terminating zero unit; the pointer points at the first unit. They are allocated and
 * freed only through VeltStrAlloc / VeltStrFree of the module library, so host and module
 * never free each other's memory with different allocators. A null pointer is the empty text.
 *
 * Declaring an interface (the same text serves C and C++):
 *
 *   #undef VELT_SELF
 *   #define VELT_SELF IExample
 *   VELT_INTERFACE(IExample, IUnknown) {
 *     VELT_IUNKNOWN_METHODS
 *     VELT_METHOD(HRESULT, DoIt)(VELT_THIS_ int32_t value) VELT_PURE;
 *   };
 *   VELT_IID_OF(IExample, IID_IExample)
 */
#ifndef VELT_COM_H
#define VELT_COM_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

/* __stdcall only where it differs from the platform's default convention. */
#if defined(_WIN32) && !defined(_WIN64)
#define VELT_STDCALL __stdcall
#else
#define VELT_STDCALL
#endif

typedef int32_t HRESULT;

typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;

#define VELT_HRESULT(x) ((HRESULT)(int32_t)(uint32_t)(x))
#define S_OK VELT_HRESULT(0x00000000u)
#define S_FALSE VELT_HRESULT(0x00000001u)
#define E_NOTIMPL VELT_HRESULT(0x80004001u)
#define E_NOINTERFACE VELT_HRESULT(0x80004002u)
#define E_POINTER VELT_HRESULT(0x80004003u)
#define E_FAIL VELT_HRESULT(0x80004005u)
#define E_UNEXPECTED VELT_HRESULT(0x8000FFFFu)
#define E_OUTOFMEMORY VELT_HRESULT(0x8007000Eu)
#define E_INVALIDARG VELT_HRESULT(0x80070057u)
#define CLASS_E_NOAGGREGATION VELT_HRESULT(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE VELT_HRESULT(0x80040111u)

#define VELT_SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define VELT_FAILED(hr) ((HRESULT)(hr) < 0)

#ifdef __cplusplus
#define VELT_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};
#else
#define VELT_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  static const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};
#endif

/* ---- interface declaration macros ---- */
#ifdef __cplusplus
#define VELT_INTERFACE(name, base) struct name : public base
#define VELT_METHOD(type, name) virtual type VELT_STDCALL name
#define VELT_PURE = 0
#define VELT_THIS void
#define VELT_THIS_
#define VELT_IUNKNOWN_METHODS
/* Links an interface type to its identifier (VeltIidOf<I>::iid). */
template <class Interface>
struct VeltIidOf;
#define VELT_IID_OF(iface, guid)               \
  template <>                                  \
  struct VeltIidOf<iface> {                    \
    static constexpr const GUID& iid = (guid); \
  };
#else
#define VELT_INTERFACE(name, base)      \
  typedef struct name##Vtbl name##Vtbl; \
  typedef struct name {                 \
    const name##Vtbl* lpVtbl;           \
  } name;                               \
  struct name##Vtbl
#define VELT_METHOD(type, name) type(VELT_STDCALL* name)
#define VELT_PURE
#define VELT_THIS VELT_SELF* This
#define VELT_THIS_ VELT_SELF *This,
#define VELT_IUNKNOWN_METHODS                                                      \
  VELT_METHOD(HRESULT, QueryInterface)(VELT_THIS_ const GUID* iid, void** object); \
  VELT_METHOD(uint32_t, AddRef)(VELT_THIS);                                        \
  VELT_METHOD(uint32_t, Release)(VELT_THIS);
#define VELT_IID_OF(iface, guid)
#endif

VELT_DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x46) /* {00000000-0000-0000-C000-000000000046} */
VELT_DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x46) /* {00000001-0000-0000-C000-000000000046} */

#ifdef __cplusplus
struct IUnknown {
  virtual HRESULT VELT_STDCALL QueryInterface(const GUID* iid, void** object) = 0;
  virtual uint32_t VELT_STDCALL AddRef() = 0;
  virtual uint32_t VELT_STDCALL Release() = 0;
};
#else
#undef VELT_SELF
#define VELT_SELF IUnknown
VELT_INTERFACE(IUnknown, IUnknown){VELT_IUNKNOWN_METHODS};
#endif
VELT_IID_OF(IUnknown, IID_IUnknown)

/* The standard class factory: slot 3 CreateInstance, slot 4 LockServer. */
#undef VELT_SELF
#define VELT_SELF IClassFactory
VELT_INTERFACE(IClassFactory, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, CreateInstance)(VELT_THIS_ IUnknown * outer, const GUID* iid, void** object) VELT_PURE;
  VELT_METHOD(HRESULT, LockServer)(VELT_THIS_ int32_t lock) VELT_PURE;
};
VELT_IID_OF(IClassFactory, IID_IClassFactory)

/* Wide strings (exported by the module library). VeltStrAlloc copies `length` code units
 * from `text` (or leaves them zero when `text` is null) and appends the terminating zero;
 * it returns null when out of memory. VeltStrLen gives the length in code units (0 for
 * null); VeltStrFree accepts null. */
typedef char16_t*(VELT_STDCALL* VeltStrAllocProc)(const char16_t* text, uint32_t length);
typedef void(VELT_STDCALL* VeltStrFreeProc)(char16_t* text);
typedef uint32_t(VELT_STDCALL* VeltStrLenProc)(const char16_t* text);

#endif /* VELT_COM_H */
