// TVeltModule: connection, the host service globals, event subscription and invocation, and
// the host's windows.
#include <gtest/gtest.h>

#include "fakehost.h"
#include "host/application.h"
#include "host/velt_event.h"
#include "host/veltcom.h"
#include "platform/com/com.h"

namespace {

using namespace lex::host;
using hosttest::FakeEventArgs;
using hosttest::FakeServer;
using lex::com::ComPtr;
using lex::com::ComServer;

class TestModule : public TVeltModule {
 public:
  std::vector<std::string> handled;
  bool activate = true;
  HRESULT doConnectResult = S_OK;
  std::function<void(TVeltEvent&)> onStarted;  // replaces the default ServerStarted

  void Subscribe(uint32_t bits) { FEventMask |= bits; }
  void StopServer(TVeltEvent&) override { handled.push_back("StopServer"); }
  void StartProcessing(TVeltEvent&) override { handled.push_back("StartProcessing"); }
  void StopProcessing(TVeltEvent&) override { handled.push_back("StopProcessing"); }
  void NoWindow(TVeltEvent&) override { handled.push_back("NoWindow"); }
  void ServerStart(TVeltEvent&) override { handled.push_back("ServerStart"); }
  void ServerStarted(TVeltEvent& event) override {
    handled.push_back("ServerStarted");
    if (onStarted) onStarted(event);
    else TVeltModule::ServerStarted(event);
  }
  void OpenTables(TVeltEvent&) override { handled.push_back("OpenTables"); }
  bool CanActivateTables() override { return activate; }
  void CloseTables(TVeltEvent&) override { handled.push_back("CloseTables"); }
  void PythonInit(TVeltEvent&) override { handled.push_back("PythonInit"); }
  void CreateTables(TVeltEvent&) override { handled.push_back("CreateTables"); }
  void BeforeStopServer(TVeltEvent&) override { handled.push_back("BeforeStopServer"); }
  HRESULT DoConnect() override { return doConnectResult; }
};

ComPtr<TestModule> makeModule() {
  ComPtr<TestModule> module(new TestModule);
  module->Initialize();
  module->AfterConstruction();
  return module;
}

class VeltModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { Application.Reset(); }
  void TearDown() override {
    server.reset();
    ClearServiceGlobals();
    Application.Reset();
    EXPECT_EQ(ComServer::ObjectCount(), 0) << "library objects left alive";
  }
  ComPtr<FakeServer> server{new FakeServer};
};

TEST_F(VeltModuleTest, ConnectCachesTheHostServicesAndSubscribesServerStartedOnly) {
  ComPtr<TestModule> module = makeModule();
  EXPECT_EQ(module->EventMask(), static_cast<uint32_t>(kEvServerStarted));
  EXPECT_EQ(module->GetTag(), 0);
  server->offerConfig = false;  // a service the host lacks leaves its global empty
  EXPECT_EQ(module->Connect(server.get()), S_OK);
  EXPECT_EQ(module->GetStatus(), 0);
  EXPECT_EQ(Server.get(), static_cast<IUnknown*>(static_cast<IVeltServer*>(server.get())));
  EXPECT_TRUE(HostService);
  EXPECT_TRUE(WindowManager);
  EXPECT_FALSE(Config);
  EXPECT_TRUE(MenuHost);
  EXPECT_TRUE(ErrorSink);
  ASSERT_EQ(server->events.size(), 1u);
  EXPECT_EQ(server->events[0].first, "SERVERSTARTED");

  // A second Connect replaces the globals and registers the events again.
  server->offerConfig = true;
  module->Connect(server.get());
  EXPECT_TRUE(Config);
  EXPECT_EQ(server->events.size(), 2u);

  // Destroying the module clears the globals.
  server->Forget();
  module.reset();
  EXPECT_FALSE(Server);
  EXPECT_FALSE(WindowManager);
  EXPECT_FALSE(ErrorSink);
}

TEST_F(VeltModuleTest, AttachSetsTheTagAndAlwaysSucceeds) {
  ComPtr<TestModule> module = makeModule();
  module->doConnectResult = E_FAIL;
  EXPECT_EQ(module->Connect(server.get()), E_FAIL);  // Connect passes DoConnect's result on
  EXPECT_EQ(module->Attach(server.get(), 77), S_OK);
  EXPECT_EQ(module->GetTag(), 77);
  // A host object without any service connects too.
  EXPECT_EQ(module->Connect(nullptr), E_FAIL);
  EXPECT_FALSE(Server);
  server->Forget();
}

TEST_F(VeltModuleTest, EveryEventBitSubscribesInTableOrderAndReachesItsHandler) {
  ComPtr<TestModule> module = makeModule();
  module->Subscribe(0xFFF);
  module->Connect(server.get());
  std::vector<std::string> names;
  for (const auto& e : server->events) names.push_back(e.first);
  EXPECT_EQ(names, (std::vector<std::string>{"BEFORESTOPSERVER", "STOPSERVER", "STARTPROCESSING", "STOPPROCESSING",
                                             "NOWINDOW", "SERVERSTART", "SERVERSTARTED", "CLOSETABLES",
                                             "PYTHONINIT", "CREATETABLES", "OPENTABLES", "ACTIVETABLES"}));
  module->onStarted = [](TVeltEvent&) {};
  for (const std::string& name : names)
    if (name != "ACTIVETABLES") {
      EXPECT_EQ(server->Fire(name, nullptr), S_OK);
    }
  EXPECT_EQ(module->handled,
            (std::vector<std::string>{"BeforeStopServer", "StopServer", "StartProcessing", "StopProcessing",
                                      "NoWindow", "ServerStart", "ServerStarted", "CloseTables", "PythonInit",
                                      "CreateTables", "OpenTables"}));

  // ACTIVETABLES answers through the argument object: 0, or E_FAIL when tables may not open.
  ComPtr<FakeEventArgs> args(new FakeEventArgs);
  args->result = 12345;
  EXPECT_EQ(server->Fire("ACTIVETABLES", args.get()), S_OK);
  EXPECT_EQ(args->result, 0);
  module->activate = false;
  EXPECT_EQ(server->Fire("ACTIVETABLES", args.get()), S_OK);
  EXPECT_EQ(args->result, E_FAIL);
  server->Forget();
}

TEST_F(VeltModuleTest, InvocationPassesTheResultThroughTheArgumentObject) {
  SetServiceGlobals(server.get());
  std::vector<int32_t> seen;
  IUnknown* argsDuringCall = nullptr;
  ComPtr<TVeltEvent> event = TVeltEvent::Create("OPENTABLES", [&](TVeltEvent& e) {
    seen.push_back(e.Result);
    argsDuringCall = e.Args();
    e.Result += 1;
  });
  ASSERT_EQ(server->events.size(), 1u);  // registered with the host on creation
  EXPECT_EQ(server->events[0].first, "OPENTABLES");
  EXPECT_EQ(static_cast<IVeltEventSink*>(event.get()), server->events[0].second.get());

  ComPtr<FakeEventArgs> args(new FakeEventArgs);
  args->result = 41;
  EXPECT_EQ(event->Invoke(args.get()), S_OK);
  EXPECT_EQ(seen, std::vector<int32_t>{41});
  EXPECT_EQ(args->result, 42);
  EXPECT_EQ(args->gets, 1);
  EXPECT_EQ(args->sets, 1);
  EXPECT_NE(argsDuringCall, nullptr);
  EXPECT_EQ(event->Args(), nullptr);  // dropped after the call
  EXPECT_EQ(args->Refs(), 1u);

  // Without an argument object the handler still runs and keeps the last result.
  EXPECT_EQ(event->Invoke(nullptr), S_OK);
  EXPECT_EQ(seen, (std::vector<int32_t>{41, 42}));

  // An event without a handler answers 0 and touches nothing.
  ComPtr<TVeltEvent> idle = TVeltEvent::Create("STOPSERVER", nullptr);
  EXPECT_EQ(idle->Invoke(args.get()), S_OK);
  EXPECT_EQ(args->gets, 1);
  server->Forget();
}

TEST_F(VeltModuleTest, HandlerErrorsGoToTheHostsErrorSink) {
  SetServiceGlobals(server.get());
  ComPtr<FakeEventArgs> args(new FakeEventArgs);
  args->result = 5;
  ComPtr<TVeltEvent> raising = TVeltEvent::Create("NOWINDOW", [](TVeltEvent& e) {
    e.Result = 9;
    throw std::runtime_error(lex::cp("Нет окна"));
  });
  EXPECT_EQ(raising->Invoke(args.get()), S_OK);
  EXPECT_EQ(server->errors, std::vector<std::string>{"Нет окна"});
  EXPECT_EQ(args->sets, 0);  // the result is not passed back after a failure
  EXPECT_EQ(raising->Args(), nullptr);

  ComPtr<TVeltEvent> odd = TVeltEvent::Create("NOWINDOW", [](TVeltEvent&) { throw 7; });
  EXPECT_EQ(odd->Invoke(args.get()), E_UNEXPECTED);  // not the platform's exception class
  EXPECT_EQ(server->errors.size(), 1u);

  server->offerErrorSink = false;  // queried at the moment of the failure
  EXPECT_EQ(raising->Invoke(args.get()), E_UNEXPECTED);
  EXPECT_EQ(server->errors.size(), 1u);
  server->Forget();
}

TEST_F(VeltModuleTest, AnEventOutlivingItsModuleDoesNothing) {
  ComPtr<TestModule> module = makeModule();
  module->Connect(server.get());
  ComPtr<IVeltEventSink> held = server->events.at(0).second;
  server->events.clear();
  module.reset();
  ComPtr<FakeEventArgs> args(new FakeEventArgs);
  EXPECT_EQ(held->Invoke(args.get()), S_OK);
  EXPECT_EQ(args->gets, 0);
  held.reset();
  server->Forget();
}

TEST_F(VeltModuleTest, ServerStartedTakesTheHostsWindows) {
  ComPtr<TestModule> module = makeModule();
  module->Connect(server.get());
  Application.Handle = 0x99;
  EXPECT_EQ(Application.MainFormHandle(), 0);
  EXPECT_EQ(server->Fire("SERVERSTARTED", nullptr), S_OK);
  EXPECT_EQ(Application.Handle, server->applicationHandle);
  EXPECT_EQ(Application.MainFormHandle(), server->mainWindowHandle);
  // The question is asked anew each time: the host's main window may change.
  server->mainWindowHandle = 0x3333;
  EXPECT_EQ(Application.MainFormHandle(), 0x3333);
  server->offerMainWindow = false;
  EXPECT_EQ(Application.MainFormHandle(), 0);  // the module's own main form then
  server->Forget();
  module.reset();
  EXPECT_EQ(Application.MainFormHandle(), 0);

  // A host without a window manager leaves the application window alone.
  server = ComPtr<FakeServer>(new FakeServer);
  server->offerWindowManager = false;
  module = makeModule();
  module->Connect(server.get());
  Application.Handle = 0x99;
  server->Fire("SERVERSTARTED", nullptr);
  EXPECT_EQ(Application.Handle, 0x99);
  EXPECT_EQ(Application.MainFormHandle(), 0);
  server->Forget();
}

}  // namespace
