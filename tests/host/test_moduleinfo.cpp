// The module information object and the autoload class.
#include <gtest/gtest.h>

#include "fakehost.h"
#include "host/moduleinfo.h"
#include "host/veltcom.h"
#include "maintenance/core/version.h"
#include "platform/com/com.h"
#include "platform/fsutil.h"
#include "platform/registry.h"
#include "support/testutil.h"
#include "settings/core/registrylayout.h"

namespace {

using namespace lex::host;
using namespace hosttest;
using lex::com::ComPtr;
using lex::com::ComServer;

class ModuleInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { SetServiceGlobals(server.get()); }
  void TearDown() override {
    server->Forget();
    ClearServiceGlobals();
    EXPECT_EQ(ComServer::ObjectCount(), 0);
  }
  // Points DATABASE_PATH at a folder with the given version file (no file when empty).
  void database(const std::string& versionFile) {
    if (!versionFile.empty()) lextest::writeText(dir_ / "db" / "vltdlex.ver", versionFile);
    lex::Registry registry;
    ASSERT_TRUE(registry.openKey(lex::settings::ModuleKey(), true));
    registry.writeString("DATABASE_PATH", lex::pathToCp1251(dir_ / "db"));
  }
  std::string text(HRESULT (VELT_STDCALL IVeltModuleInfo::*method)(char16_t**), IVeltModuleInfo* info) {
    char16_t* s = nullptr;
    EXPECT_EQ((info->*method)(&s), S_OK);
    return take(s);
  }

  ComPtr<FakeServer> server{new FakeServer};

 private:
  lextest::TempDir dir_;                  // registry file and database folder
  ScopedRegistry registry_{dir_.path()};  // the registry of the test
};

TEST_F(ModuleInfoTest, RegistersWithTheHostAndAnswersItsQuestions) {
  database("2.5.1.234\r\n2.5.0.123\r\n");
  TModuleInfo::Create<TDlexInfo>();
  // The host's references keep it: registry first, then the list.
  EXPECT_EQ(server->calls, (std::vector<std::string>{"RegisterModule", "AddModule"}));
  ASSERT_EQ(server->registered.size(), 1u);
  ASSERT_EQ(server->listed.size(), 1u);
  IVeltModuleInfo* info = server->registered[0].get();
  EXPECT_EQ(info, server->listed[0].get());
  EXPECT_EQ(text(&IVeltModuleInfo::GetCode, info), "DLEX");
  EXPECT_EQ(text(&IVeltModuleInfo::GetName, info), "Лексория");
  char16_t* s = nullptr;
  EXPECT_EQ(info->GetVersion(17, &s), S_OK);
  EXPECT_EQ(take(s), "2.5.1.234");
  EXPECT_EQ(info->IsInstalled(), 1);
  EXPECT_EQ(text(&IVeltModuleInfo::GetModuleVersion, info), lex::cp1251ToUtf8(lex::GetModuleFileVersion()));
  EXPECT_EQ(text(&IVeltModuleInfo::GetCopyright, info), lex::cp1251ToUtf8(lex::GetModuleCopyright()));
  EXPECT_EQ(info->GetCode(nullptr), E_POINTER);

  ComPtr<IVeltModuleTag> tag = ComPtr<IVeltModuleInfo>(info).query<IVeltModuleTag>();
  EXPECT_EQ(tag->GetTag(), 0);
  tag->SetTag(200);
  EXPECT_EQ(tag->GetTag(), 200);
  ComPtr<IVeltModuleSwitchA> a = tag.query<IVeltModuleSwitchA>();
  ComPtr<IVeltModuleSwitchB> b = tag.query<IVeltModuleSwitchB>();
  EXPECT_EQ(a->SetSwitchA(0), S_OK);
  EXPECT_EQ(b->SetSwitchB(0), S_OK);
  EXPECT_EQ(a->GetSwitchA(), 1);  // setting has no effect
  EXPECT_EQ(b->GetSwitchB(), 1);
  // The five interfaces share one identity.
  EXPECT_EQ(tag.query<IUnknown>().get(), a.query<IUnknown>().get());
  EXPECT_EQ(tag.query<IUnknown>().get(), ComPtr<IVeltModuleInfo>(info).query<IUnknown>().get());
}

TEST_F(ModuleInfoTest, AnObjectTheHostDoesNotKeepIsGone) {
  server->offerRegistry = false;
  server->offerList = false;
  TModuleInfo::Create<TDlexInfo>();
  EXPECT_EQ(ComServer::ObjectCount(), 0);
}

TEST_F(ModuleInfoTest, AutomaticUpdateSetting) {
  const std::string key = "Настройки\\Обновление\\Обновлять|DLEX";
  database("");  // no version file: not installed
  ComPtr<TDlexInfo> info = TModuleInfo::Create<TDlexInfo>();
  EXPECT_EQ(info->IsInstalled(), 0);
  EXPECT_EQ(info->GetAutoUpdate(), 0);  // default "Нет" for a module that is not installed
  EXPECT_EQ(server->calls.back(), "ReadString(Настройки\\Обновление\\Обновлять|DLEX|Нет)");
  database("2.5.1.234\r\n2.5.0.123\r\n");
  EXPECT_EQ(info->GetAutoUpdate(), 1);  // default "Да" once installed
  EXPECT_EQ(server->calls.back(), "ReadString(Настройки\\Обновление\\Обновлять|DLEX|Да)");

  struct Case {
    const char* stored;
    uint8_t expected;
  } cases[] = {{"Нет", 0}, {"нет", 1}, {"Да", 1}, {"", 1}, {"Нет ", 1}};
  for (const Case& c : cases) {
    server->config[key] = c.stored;
    EXPECT_EQ(info->GetAutoUpdate(), c.expected) << c.stored;
  }
  server->config.erase(key);
  server->configFails = true;  // a configuration that cannot answer: the default applies
  EXPECT_EQ(info->GetAutoUpdate(), 1);
  server->configFails = false;

  EXPECT_EQ(info->SetAutoUpdate(0), S_OK);
  EXPECT_EQ(server->config[key], "Нет");
  EXPECT_EQ(info->GetAutoUpdate(), 0);
  EXPECT_EQ(info->SetAutoUpdate(1), S_OK);
  EXPECT_EQ(server->config[key], "Да");

  // Without a configuration service (taken at construction): off, and nothing is written.
  server->offerConfig = false;
  ComPtr<TDlexInfo> bare = TModuleInfo::Create<TDlexInfo>();
  const size_t before = server->calls.size();
  EXPECT_EQ(bare->GetAutoUpdate(), 0);
  EXPECT_EQ(bare->SetAutoUpdate(1), S_OK);
  EXPECT_EQ(server->calls.size(), before);
}

TEST_F(ModuleInfoTest, ReportVersionUsesTheShortVersion) {
  EXPECT_EQ(ShortVersion("2.5.1.234"), "1.234");
  EXPECT_EQ(ShortVersion("1..2.3.4"), "1..2.3.4");  // five pieces: whole
  EXPECT_EQ(ShortVersion("2.5 "), "2.5 ");
  EXPECT_EQ(ShortVersion("..."), ".");  // four empty pieces
  EXPECT_EQ(ShortVersion(""), "");

  database("2.5.1.234\r\n2.5.0.123\r\n");
  ComPtr<TDlexInfo> info = TModuleInfo::Create<TDlexInfo>();
  EXPECT_EQ(info->ReportVersion(8), 0);
  ASSERT_EQ(server->status->shown.size(), 1u);
  EXPECT_EQ(server->status->shown[0], (std::pair<std::string, int32_t>{"Лексория: 1.234", 8}));

  database("1..2.3.4\r\n2.5.0.123\r\n");
  EXPECT_EQ(info->ReportVersion(0), 0);
  EXPECT_EQ(server->status->shown.back().first, "Лексория: 2.5 1..2.3.4");

  server->status.reset();  // no status item for the code
  EXPECT_EQ(info->ReportVersion(0), 0);
  server->offerStatus = false;
  EXPECT_EQ(info->ReportVersion(0), 0);

  // The base class does not report.
  struct Plain : TModuleInfo {};
  ComPtr<Plain> plain = TModuleInfo::Create<Plain>();
  EXPECT_EQ(plain->ReportVersion(0), E_NOTIMPL);
  EXPECT_EQ(plain->IsInstalled(), 1);
  char16_t* s = nullptr;
  plain->GetCode(&s);
  EXPECT_EQ(take(s), "");
}

// The autoload host: method 6 makes an object of the class asked for, or none.
class FakeAutoloadHost : public HostObject<IVeltAutoloadHost> {
 public:
  bool give = true;
  std::vector<std::string> asked;
  HRESULT VELT_STDCALL Reserved1() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved2() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved3() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved4() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL Reserved5() override { return E_NOTIMPL; }
  HRESULT VELT_STDCALL CreateObject(GUID clsid, IUnknown** object) override {
    asked.push_back(lex::com::guidToString(clsid));
    *object = nullptr;
    if (!give) return E_FAIL;
    *object = new FakeEventArgs;  // any object will do
    (*object)->AddRef();
    return S_OK;
  }
};

TEST_F(ModuleInfoTest, AutoloadAsksTheHostForTheManager) {
  ComPtr<IUnknown> object = TComObject::CreateFromFactory<TDlexAutoload>();
  ComPtr<IVeltAutoload> autoload = object.query<IVeltAutoload>();
  ASSERT_TRUE(autoload);
  ComPtr<FakeAutoloadHost> host(new FakeAutoloadHost);
  EXPECT_EQ(autoload->Load(host.get()), S_OK);
  EXPECT_EQ(host->asked, std::vector<std::string>{"{D50B8C3C-0744-4FFD-BF59-D961366B9789}"});
  EXPECT_EQ(host->Refs(), 1u);
  host->give = false;
  EXPECT_EQ(autoload->Load(host.get()), E_FAIL);
  EXPECT_EQ(autoload->Load(nullptr), E_FAIL);
}

}  // namespace
