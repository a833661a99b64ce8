// C++ side of the COM layer: identifiers, errors at the boundary, interface pointers,
// reference-counted objects with object counting, and class factories.
//
// Objects are used apartment-style: created, called and released on the thread of the
// host's user interface. Reference counts and the server's counters are atomic all the same,
// so a host that releases from another thread does not corrupt them.
//
// A library object derives from ComObjectBase and from the interfaces it implements, lists
// them in GetInterface and adds LEX_COM_IUNKNOWN to its body:
//
//   class Example : public lex::com::ComObjectBase, public IVeltEventSink {
//     LEX_COM_IUNKNOWN
//     HRESULT VELT_STDCALL Invoke(IUnknown* args) override;
//    protected:
//     void* GetInterface(const GUID& iid) override {
//       return lex::com::FindInterface<IVeltEventSink>(this, iid);
//     }
//   };
//
// Every such object counts as alive for DllCanUnloadNow until it is destroyed.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/com/velt_com.h"

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

namespace lex::com {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string guidToString(const GUID& guid);
// Parses that form (braces optional, either case); nothing when malformed.
std::optional<GUID> parseGuid(std::string_view text);

// A failed HRESULT turned into an exception, as the platform's safe-call convention does
// when a called interface method reports failure.
class ComError : public std::runtime_error {
 public:
  ComError(HRESULT code, const std::string& what);
  HRESULT code() const { return code_; }

 private:
  HRESULT code_;  // the failure code reported by the callee
};

// Throws ComError when `hr` is a failure code; `what` names the call in the message.
void OleCheck(HRESULT hr, const char* what);

// The silent abort: stops an operation without any message to the user.
class SilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// Runs `body` at a COM boundary: nothing may escape into the caller. A ComError becomes its
// code, any other exception E_UNEXPECTED (the safe-call handling of the platform). `body`
// returns an HRESULT or nothing (then S_OK).
template <class F>
HRESULT SafeCall(F&& body) noexcept {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      body();
      return S_OK;
    } else {
      return body();
    }
  } catch (const ComError& e) {
    return e.code();
  } catch (...) {
    // No exception may unwind into the caller's frames: a host written in C, or built by
    // another compiler, cannot catch it. The code is all the caller can be told.
    return E_UNEXPECTED;
  }
}

// As SafeCall, for a method that answers a plain value instead of an HRESULT (a Boolean
// getter): such a method has no way to report failure, so any exception answers `fallback`,
// the value it gives when the host lacks what the method needs.
template <class T, class F>
T SafeValue(T fallback, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    // Nothing may reach the caller (above), and the result type leaves no room for a code.
    return fallback;
  }
}

// An owning interface pointer: holds one reference and releases it when dropped.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference to `p` (AddRef).
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  // Takes over a reference the caller already holds (no AddRef).
  static ComPtr adopt(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ComPtr& operator=(const ComPtr& other) {
    ComPtr(other).swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).swap(*this);
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }
  void reset() {
    T* p = p_;
    p_ = nullptr;
    if (p) p->Release();
  }
  // Hands the reference to the caller.
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  // Releases the current reference and gives the slot for an out parameter.
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

  // The interface U of the same object, or empty when it lacks U.
  template <class U>
  ComPtr<U> query() const {
    void* out = nullptr;
    if (!p_ || p_->QueryInterface(&VeltIidOf<U>::iid, &out) < 0 || !out) return {};
    return ComPtr<U>::adopt(static_cast<U*>(out));
  }

 private:
  T* p_ = nullptr;  // the interface held, null when empty
};

// The interface I of `object` (may be null), or empty.
template <class I>
ComPtr<I> Query(IUnknown* object) {
  return ComPtr<IUnknown>(object).template query<I>();
}

// ---------------------------------------------------------------------------------------------
// Reference-counted objects

class ComObjectBase {
 public:
  ComObjectBase(const ComObjectBase&) = delete;
  ComObjectBase& operator=(const ComObjectBase&) = delete;
  uint32_t RefCount() const { return refs_.load(); }

 protected:
  ComObjectBase();           // counts the object as alive
  virtual ~ComObjectBase();  // and no longer

  HRESULT queryImpl(const GUID* iid, void** object);
  uint32_t addRefImpl();
  uint32_t releaseImpl();  // destroys the object when the count reaches 0
  // This object's pointer for the interface `iid`, or null when it does not implement it.
  virtual void* GetInterface(const GUID& iid) = 0;

 private:
  std::atomic<uint32_t> refs_{0};  // references held; objects start at 0 until wrapped
};

#define LEX_COM_IUNKNOWN                                                                                          \
 public:                                                                                                          \
  HRESULT VELT_STDCALL QueryInterface(const GUID* iid, void** object) override { return queryImpl(iid, object); } \
  uint32_t VELT_STDCALL AddRef() override { return addRefImpl(); }                                                \
  uint32_t VELT_STDCALL Release() override { return releaseImpl(); }

// The pointer of `self` for the first of the listed interfaces that `iid` names, or null.
template <class... Interfaces, class Self>
void* MatchInterface(Self* self, const GUID& iid) {
  void* found = nullptr;
  ((found == nullptr && iid == VeltIidOf<Interfaces>::iid ? (found = static_cast<Interfaces*>(self), true)
                                                          : false),
   ...);
  return found;
}

// As MatchInterface, and IUnknown gives the first listed interface (the object's identity).
template <class First, class... Rest, class Self>
void* FindInterface(Self* self, const GUID& iid) {
  if (iid == IID_IUnknown) return static_cast<IUnknown*>(static_cast<First*>(self));
  return MatchInterface<First, Rest...>(self, iid);
}

// Creates a library object and wraps its first reference.
template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

// ---------------------------------------------------------------------------------------------
// The in-process server: object and lock counts, class factories

enum class Instancing { Internal, SingleInstance, MultiInstance };
enum class ThreadingModel { Single, Apartment, Free, Both };

class ComObjectFactory;

class ComServer {
 public:
  static int ObjectCount();
  static int LockCount();
  // True when no library object is alive and no factory is locked.
  static bool CanUnloadNow();
  // The registered factories, newest first (a singly linked list through Next()).
  static ComObjectFactory* FirstFactory();
  static ComObjectFactory* FindFactory(const GUID& clsid);
  // DllGetClassObject: the factory of `clsid` as `iid`. CLASS_E_CLASSNOTAVAILABLE (out
  // cleared) for an unknown class, E_NOINTERFACE when the factory lacks `iid`.
  static HRESULT GetClassObject(const GUID* clsid, const GUID* iid, void** object);

 private:
  friend class ComObjectBase;
  friend class ComObjectFactory;
  static std::atomic<int> objects_;     // library objects alive
  static std::atomic<int> locks_;       // LockServer(true) calls not yet undone
  static ComObjectFactory* factories_;  // head of the factory list
};

// A class factory. Registering links it at the head of the server's list; it stays there
// until destroyed. Factories are owned by whoever registered them, not by their callers'
// references, so AddRef and Release do not govern their lifetime.
class ComObjectFactory final : public IClassFactory {
 public:
  // Makes a new object; the result holds the object's only reference.
  using Creator = std::function<ComPtr<IUnknown>()>;

  ComObjectFactory(const GUID& clsid, std::string className, std::string description, Instancing instancing,
                   ThreadingModel threading, Creator creator);
  ~ComObjectFactory();
  ComObjectFactory(const ComObjectFactory&) = delete;
  ComObjectFactory& operator=(const ComObjectFactory&) = delete;

  const GUID& ClassID() const { return clsid_; }
  const std::string& ClassName() const { return className_; }
  const std::string& Description() const { return description_; }
  Instancing GetInstancing() const { return instancing_; }
  ThreadingModel GetThreadingModel() const { return threading_; }
  ComObjectFactory* Next() const { return next_; }

  HRESULT VELT_STDCALL QueryInterface(const GUID* iid, void** object) override;
  uint32_t VELT_STDCALL AddRef() override;
  uint32_t VELT_STDCALL Release() override;
  // Aggregation is not supported (CLASS_E_NOAGGREGATION when `outer` is set).
  HRESULT VELT_STDCALL CreateInstance(IUnknown* outer, const GUID* iid, void** object) override;
  HRESULT VELT_STDCALL LockServer(int32_t lock) override;

 private:
  GUID clsid_;                     // class identifier
  std::string className_;          // class name, as registration would write it
  std::string description_;        // class description
  Instancing instancing_;          // how the class is offered (internal: never registered)
  ThreadingModel threading_;       // threading model the objects expect
  Creator creator_;                // makes the objects
  ComObjectFactory* next_;         // the factory registered before this one
  std::atomic<uint32_t> refs_{0};  // callers' references, informational only
};

}  // namespace lex::com
