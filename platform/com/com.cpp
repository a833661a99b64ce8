/*
 * Converts GUIDs to and from text, turns failing HRESULTs into ComError exceptions, and keeps the
 * server's shared state: counts of live objects and of server locks, plus a list of class
 * factories linked through their own next_ field. Each factory puts itself at the head of that
 * list when constructed and unlinks itself when destroyed. GetClassObject finds a factory by class
 * ID in that list and queries it for the interface. CanUnloadNow reads both counts.
 */
#include "platform/com/com.h"

#include <cstdio>

namespace lex::com {

std::string guidToString(const GUID& g) {
  char buf[40];
  // The braced form is 38 characters plus the terminator, so it fits in the 40-byte buffer.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

std::optional<GUID> parseGuid(std::string_view text) {
  // Takes the 36-character form with or without braces. Dashes must sit at offsets 8, 13, 18 and
  // 23, and every other character must be a hex digit, leaving 32 digits in hex.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  std::string hex;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (dash) {
      if (c != '-') return std::nullopt;
      continue;
    }
    const bool isHex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!isHex) return std::nullopt;
    hex += c;
  }
  // Reads digits straight from the dash-free hex. For example, Data2 takes digits 8 to 11, and
  // Data4[3] takes digits 22 and 23. stoul cannot throw here because every digit was checked
  // above.
  auto value = [&](size_t pos, size_t digits) {
    return static_cast<uint32_t>(std::stoul(hex.substr(pos, digits), nullptr, 16));
  };
  GUID g{};
  g.Data1 = value(0, 8);
  g.Data2 = static_cast<uint16_t>(value(8, 4));
  g.Data3 = static_cast<uint16_t>(value(12, 4));
  for (size_t k = 0; k < 8; ++k) g.Data4[k] = static_cast<uint8_t>(value(16 + 2 * k, 2));
  return g;
}

ComError::ComError(HRESULT code, const std::string& what) : std::runtime_error(what), code_(code) {}

void OleCheck(HRESULT hr, const char* what) {
  // Any non-negative HRESULT counts as success. Only negative values throw, with the code kept in
  // the exception.
  if (hr >= 0) return;
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s failed: HRESULT 0x%08X", what ? what : "COM call", static_cast<uint32_t>(hr));
  throw ComError(hr, buf);
}

// ---------------------------------------------------------------------------------------------

std::atomic<int> ComServer::objects_{0};
std::atomic<int> ComServer::locks_{0};
ComObjectFactory* ComServer::factories_ = nullptr;

ComObjectBase::ComObjectBase() { ++ComServer::objects_; }
ComObjectBase::~ComObjectBase() { --ComServer::objects_; }

HRESULT ComObjectBase::queryImpl(const GUID* iid, void** object) {
  // The out pointer is cleared first, so callers see null on every failure path after this.
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!iid) return E_POINTER;
  void* found = GetInterface(*iid);
  if (!found) return E_NOINTERFACE;
  // This is the reference handed out through object.
  addRefImpl();
  *object = found;
  return S_OK;
}

uint32_t ComObjectBase::addRefImpl() { return ++refs_; }

uint32_t ComObjectBase::releaseImpl() {
  const uint32_t left = --refs_;
  // The object deletes itself at zero, so it has to be created with new.
  if (left == 0) delete this;
  return left;
}

int ComServer::ObjectCount() { return objects_.load(); }
int ComServer::LockCount() { return locks_.load(); }
// Unloading is allowed only with no live objects and no positive lock count.
bool ComServer::CanUnloadNow() { return objects_.load() == 0 && locks_.load() <= 0; }
ComObjectFactory* ComServer::FirstFactory() { return factories_; }

ComObjectFactory* ComServer::FindFactory(const GUID& clsid) {
  for (ComObjectFactory* f = factories_; f; f = f->Next())
    if (f->ClassID() == clsid) return f;
  return nullptr;
}

HRESULT ComServer::GetClassObject(const GUID* clsid, const GUID* iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!clsid || !iid) return E_POINTER;
  ComObjectFactory* factory = FindFactory(*clsid);
  if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
  return factory->QueryInterface(iid, object);
}

// ---------------------------------------------------------------------------------------------

ComObjectFactory::ComObjectFactory(const GUID& clsid, std::string className, std::string description,
                                   Instancing instancing, ThreadingModel threading, Creator creator)
    : clsid_(clsid),
      className_(std::move(className)),
      description_(std::move(description)),
      instancing_(instancing),
      threading_(threading),
      creator_(std::move(creator)),
      next_(ComServer::factories_) {
  ComServer::factories_ = this;
}

ComObjectFactory::~ComObjectFactory() {
  // Walking pointers to links lets the head and inner nodes be unlinked the same way.
  for (ComObjectFactory** link = &ComServer::factories_; *link; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

HRESULT ComObjectFactory::QueryInterface(const GUID* iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!iid) return E_POINTER;
  if (*iid == IID_IUnknown || *iid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// The factory behaves as if it always holds one more reference than refs_. Release never lets
// refs_ go below zero and never deletes the factory, so the factory's lifetime is its own scope.
uint32_t ComObjectFactory::AddRef() { return ++refs_ + 1; }
uint32_t ComObjectFactory::Release() {
  if (refs_.load() > 0) --refs_;
  return refs_.load() + 1;
}

HRESULT ComObjectFactory::CreateInstance(IUnknown* outer, const GUID* iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!iid) return E_POINTER;
  // Aggregation is refused before the creator is called.
  if (outer) return CLASS_E_NOAGGREGATION;
  return SafeCall([&]() -> HRESULT {
    ComPtr<IUnknown> created = creator_();
    if (!created) return E_OUTOFMEMORY;
    // The temporary reference goes when `created` does: an object that lacks `iid` dies here.
    return created->QueryInterface(iid, object);
  });
}

HRESULT ComObjectFactory::LockServer(int32_t lock) {
  if (lock) ++ComServer::locks_;
  else if (ComServer::locks_.load() > 0) --ComServer::locks_;
  return S_OK;
}

}  // namespace lex::com
