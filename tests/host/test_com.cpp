// The COM layer: identifiers, wide strings, reference-counted objects, class factories and
// the server's counts.
#include <gtest/gtest.h>

#include <cstring>

#include "fakehost.h"
#include "host/include/vltdlex.h"
#include "platform/com/com.h"
#include "platform/com/widestring.h"
#include "support/testutil.h"

namespace {

using namespace lex::com;

// Formatting writes upper-case hex inside braces, while parsing also takes lower case and a form
// without braces; it rejects empty text, a value one digit short, an underscore in place of a dash
// and a non-hex digit.
TEST(Com, GuidText) {
  EXPECT_EQ(guidToString(CLSID_TDlexManager), "{D50B8C3C-0744-4FFD-BF59-D961366B9789}");
  EXPECT_EQ(guidToString(IID_IClassFactory), "{00000001-0000-0000-C000-000000000046}");
  const auto parsed = parseGuid("{16d4f613-1053-4553-8c29-fa9d53eb139c}");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(*parsed == CLSID_TDlexAutoload);
  EXPECT_TRUE(parseGuid("16D4F613-1053-4553-8C29-FA9D53EB139C"));
  for (const char* bad : {"", "{16D4F613-1053-4553-8C29-FA9D53EB139}", "{16D4F613_1053-4553-8C29-FA9D53EB139C}",
                          "{16D4F613-1053-4553-8C29-FA9D53EB139G}"})
    EXPECT_FALSE(parseGuid(bad)) << bad;
}

// The allocation keeps a 32-bit byte count just before the pointer it returns, so 7 UTF-16 units
// show 14 there.
TEST(Com, WideStringsHaveTheBstrLayout) {
  const char16_t text[] = u"Лекс\0ия";  // an embedded zero is kept: the length word rules
  char16_t* s = AllocString(text, 7);
  ASSERT_NE(s, nullptr);
  uint32_t bytes;
  // memcpy reads the four-byte prefix without needing an aligned uint32_t access at that address.
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(s) - 4, 4);
  EXPECT_EQ(bytes, 14u);
  EXPECT_EQ(StringLength(s), 7u);
  EXPECT_EQ(s[4], u'\0');
  EXPECT_EQ(s[7], u'\0');  // terminated after the length
  FreeString(s);

  // With no source text the given length is still allocated and zero-filled, and the OR of four
  // units also covers the terminator at index 3.
  char16_t* zeroed = AllocString(nullptr, 3);
  EXPECT_EQ(StringLength(zeroed), 3u);
  EXPECT_EQ(zeroed[0] | zeroed[1] | zeroed[2] | zeroed[3], 0);
  FreeString(zeroed);

  EXPECT_EQ(StringLength(nullptr), 0u);  // null is the empty text
  FreeString(nullptr);
  // 0xFFFFFFF0 units need 2 × 0xFFFFFFF0 = 0x1FFFFFFE0 bytes, more than the 32-bit prefix can
  // hold, so the allocation returns null.
  EXPECT_EQ(AllocString(u"x", 0xFFFFFFF0u), nullptr);  // cannot be described in 32 bits

  // The same word is checked as cp1251 input, as UTF-16 inside the WideString and as UTF-8 output.
  WideString w = WideString::FromCp1251(lex::cp("Сервис"));
  EXPECT_EQ(w.view(), u"Сервис");
  EXPECT_EQ(w.toUtf8(), "Сервис");
  EXPECT_EQ(WideToCp1251(nullptr), "");
  char16_t* handed = nullptr;
  // The text is handed out through the pointer and read back by the helper; a null destination
  // gives E_POINTER instead.
  EXPECT_EQ(ReturnText(lex::cp("Да"), &handed), S_OK);
  EXPECT_EQ(hosttest::take(handed), "Да");
  EXPECT_EQ(ReturnText("x", nullptr), E_POINTER);
}

// A library object with two interfaces.
class Sample : public ComObjectBase, public IVeltEventSink, public IVeltStrings {
  LEX_COM_IUNKNOWN
 public:
  // The counter lives outside the object so the test can see the destruction after the last
  // release.
  explicit Sample(int* destroyed) : destroyed_(destroyed) {}
  ~Sample() override { ++*destroyed_; }
  // Every method just returns S_OK, because only the identity and reference counting of the two
  // interfaces are tested.
  HRESULT VELT_STDCALL Invoke(IUnknown*) override { return S_OK; }
  HRESULT VELT_STDCALL Add(const char16_t*, int32_t*) override { return S_OK; }
  HRESULT VELT_STDCALL Append(const char16_t*) override { return S_OK; }
  HRESULT VELT_STDCALL Clear() override { return S_OK; }
  HRESULT VELT_STDCALL Delete(int32_t) override { return S_OK; }
  HRESULT VELT_STDCALL IndexOf(const char16_t*, int32_t*) override { return S_OK; }
  HRESULT VELT_STDCALL IndexOfName(const char16_t*, int32_t*) override { return S_OK; }
  HRESULT VELT_STDCALL Insert(int32_t, const char16_t*) override { return S_OK; }
  HRESULT VELT_STDCALL LoadFromFile(const char16_t*) override { return S_OK; }
  HRESULT VELT_STDCALL Move(int32_t, int32_t) override { return S_OK; }
  HRESULT VELT_STDCALL SaveToFile(const char16_t*) override { return S_OK; }
  HRESULT VELT_STDCALL GetCount(int32_t*) override { return S_OK; }
  HRESULT VELT_STDCALL GetName(int32_t, char16_t**) override { return S_OK; }
  HRESULT VELT_STDCALL GetValue(const char16_t*, char16_t**) override { return S_OK; }
  HRESULT VELT_STDCALL GetValueFromIndex(int32_t, char16_t**) override { return S_OK; }
  HRESULT VELT_STDCALL Get(int32_t, char16_t**) override { return S_OK; }
  HRESULT VELT_STDCALL GetText(char16_t**) override { return S_OK; }
  HRESULT VELT_STDCALL SetValue(const char16_t*, const char16_t*) override { return S_OK; }
  HRESULT VELT_STDCALL SetValueFromIndex(int32_t, const char16_t*) override { return S_OK; }
  HRESULT VELT_STDCALL Put(int32_t, const char16_t*) override { return S_OK; }
  HRESULT VELT_STDCALL SetText(const char16_t*) override { return S_OK; }

 protected:
  // Only the two listed interfaces are answered here, so a query for IVeltModule finds nothing.
  void* GetInterface(const GUID& iid) override { return FindInterface<IVeltEventSink, IVeltStrings>(this, iid); }

 private:
  int* destroyed_;  // counts destructions
};

// MakeCom starts the count at 1 and raises the server's object count. Leaving the scope drops
// every pointer, so the object is destroyed once and the count is restored.
TEST(Com, ObjectsCountReferencesAndIdentity) {
  int destroyed = 0;
  const int before = ComServer::ObjectCount();
  {
    ComPtr<Sample> sample = MakeCom<Sample>(&destroyed);
    EXPECT_EQ(ComServer::ObjectCount(), before + 1);
    EXPECT_EQ(sample->RefCount(), 1u);
    // The ComPtr<IVeltEventSink> temporary adds a reference and drops it at the end of the
    // statement, so only the query result stays and the count becomes 2.
    ComPtr<IVeltStrings> strings = ComPtr<IVeltEventSink>(sample.get()).query<IVeltStrings>();
    ASSERT_TRUE(strings);
    // Both sides are cast to void* after the conversion to IVeltStrings, so the adjusted subobject
    // address is compared rather than the start of the object.
    EXPECT_EQ(static_cast<void*>(strings.get()), static_cast<void*>(static_cast<IVeltStrings*>(sample.get())));
    EXPECT_EQ(sample->RefCount(), 2u);  // the temporary pointer has let go again
    // IUnknown is the same pointer whichever interface it is asked from.
    ComPtr<IUnknown> a = strings.query<IUnknown>();
    ComPtr<IUnknown> b = ComPtr<IVeltEventSink>(sample.get()).query<IUnknown>();
    EXPECT_EQ(a.get(), b.get());
    EXPECT_FALSE(strings.query<IVeltModule>());
    // out starts as non-null to prove that a failed query clears it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(sample->QueryInterface(&IID_IVeltModule, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(sample->QueryInterface(nullptr, &out), E_POINTER);
    EXPECT_EQ(sample->QueryInterface(&IID_IUnknown, nullptr), E_POINTER);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(ComServer::ObjectCount(), before);
}

TEST(Com, FactoriesCreateLockAndListNewestFirst) {
  // Factories join a list when constructed and leave it when destroyed. The list must be empty
  // here, and b, built after a, ends up at its head.
  ASSERT_EQ(ComServer::FirstFactory(), nullptr);
  int destroyed = 0;
  const GUID first = *parseGuid("{11111111-2222-3333-4444-555555555555}");
  const GUID second = *parseGuid("{66666666-7777-8888-9999-AAAAAAAAAAAA}");
  // The pointer from MakeCom releases its own reference at the end of the statement, so the
  // returned IUnknown holds the only one.
  const auto make = [&] {
    ComPtr<IUnknown> object;
    MakeCom<Sample>(&destroyed)->QueryInterface(&IID_IUnknown, object.putVoid());
    return object;
  };
  {
    ComObjectFactory a(first, "First", "the first", Instancing::Internal, ThreadingModel::Apartment, make);
    ComObjectFactory b(second, "Second", "the second", Instancing::Internal, ThreadingModel::Apartment,
                       [] { return ComPtr<IUnknown>(); });
    EXPECT_EQ(ComServer::FirstFactory(), &b);
    EXPECT_EQ(b.Next(), &a);
    EXPECT_EQ(a.Next(), nullptr);

    void* out = reinterpret_cast<void*>(1);
    const GUID unknown = *parseGuid("{00000000-0000-0000-0000-000000000001}");
    // An unknown class fails before any interface is looked at. A known class asked for the wrong
    // interface gives E_NOINTERFACE.
    EXPECT_EQ(ComServer::GetClassObject(&unknown, &IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ComServer::GetClassObject(&first, &IID_IVeltModule, &out), E_NOINTERFACE);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(ComServer::GetClassObject(&first, &IID_IClassFactory, factory.putVoid()), S_OK);
    EXPECT_EQ(factory.get(), static_cast<IClassFactory*>(&a));

    // Aggregation is refused; a missing interface destroys the new object at once.
    IUnknown* outer = factory.get();
    EXPECT_EQ(factory->CreateInstance(outer, &IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    // The new Sample does not offer IVeltModule, so releasing it destroys it at once and destroyed
    // reaches 1.
    EXPECT_EQ(factory->CreateInstance(nullptr, &IID_IVeltModule, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(ComServer::CanUnloadNow());

    ComPtr<IVeltEventSink> sink;
    ASSERT_EQ(factory->CreateInstance(nullptr, &IID_IVeltEventSink, sink.putVoid()), S_OK);
    EXPECT_FALSE(ComServer::CanUnloadNow());  // an object is alive
    sink.reset();
    EXPECT_TRUE(ComServer::CanUnloadNow());
    EXPECT_EQ(factory->LockServer(1), S_OK);
    EXPECT_FALSE(ComServer::CanUnloadNow());  // the factory is locked
    EXPECT_EQ(factory->LockServer(0), S_OK);
    EXPECT_TRUE(ComServer::CanUnloadNow());
    EXPECT_EQ(factory->LockServer(0), S_OK);  // an extra unlock does not go below zero
    EXPECT_EQ(ComServer::LockCount(), 0);

    ComPtr<IClassFactory> empty;
    ASSERT_EQ(ComServer::GetClassObject(&second, &IID_IClassFactory, empty.putVoid()), S_OK);
    // This factory's creator returns an empty pointer, which CreateInstance reports as
    // E_OUTOFMEMORY.
    EXPECT_EQ(empty->CreateInstance(nullptr, &IID_IUnknown, &out), E_OUTOFMEMORY);
  }
  EXPECT_EQ(ComServer::FirstFactory(), nullptr);  // destroyed factories leave the list
}

TEST(Com, SafeCallKeepsExceptionsInside) {
  // SafeCall turns a callable returning nothing into S_OK and passes a returned HRESULT through.
  // It turns an OleCheck failure into its code and any other exception into E_UNEXPECTED.
  EXPECT_EQ(SafeCall([] {}), S_OK);
  EXPECT_EQ(SafeCall([] { return S_FALSE; }), S_FALSE);
  EXPECT_EQ(SafeCall([] { OleCheck(E_INVALIDARG, "call"); }), E_INVALIDARG);
  EXPECT_EQ(SafeCall([]() -> HRESULT { throw std::runtime_error("x"); }), E_UNEXPECTED);
  EXPECT_EQ(SafeCall([]() -> HRESULT { throw 42; }), E_UNEXPECTED);
  EXPECT_EQ(SafeCall([] { OleCheck(E_FAIL, "IVeltConfig.ReadString"); }), E_FAIL);  // the code travels
  // The message names the call and gives the code in hex, which is 0x80004005 for E_FAIL.
  EXPECT_EQ(lextest::ThrownMessage<ComError>([] { OleCheck(E_FAIL, "IVeltConfig.ReadString"); }),
            "IVeltConfig.ReadString failed: HRESULT 0x80004005");
  // OleCheck throws only for failure codes, and S_FALSE counts as success.
  EXPECT_NO_THROW(OleCheck(S_FALSE, "not a failure"));
}

}  // namespace
