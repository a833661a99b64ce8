// The library level: exports, the module object the host creates, the hooks, the request
// functions and their main window (a recording one here).
#include <gtest/gtest.h>

#include "fakehost.h"
#include "host/application.h"
#include "host/dlexmanager.h"
#include "host/library.h"
#include "host/mainform_link.h"
#include "host/veltcom.h"
#include "platform/com/com.h"
#include "platform/datetime.h"
#include "support/testutil.h"

namespace {

using namespace lex::host;
using namespace hosttest;
using lex::com::ComPtr;
using lex::com::ComServer;

// Each test gets a freshly initialised library whose main-window factory hands out
// RecordingMainForm objects. They all report into the one MainFormRecord, so tests can count
// windows created, opened and destroyed and read the requests those windows received.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Application is reset before InitializeLibrary, so a handle set by an earlier test (for
    // example 0x77 or 0x55) cannot satisfy this test's handle checks.
    Application.Reset();
    InitializeLibrary();
    // The factory captures this, so TearDown must clear it with SetMainFormFactory(nullptr) before
    // the fixture is destroyed.
    SetMainFormFactory([this] { return std::make_unique<RecordingMainForm>(window); });
  }
  // The order matters. The fake server lets go of what it holds of the module first, then the
  // library is finalised, then the factory and server are dropped. Only after that can the object
  // count and the window balance show that nothing was leaked.
  void TearDown() override {
    if (server) server->Forget();
    FinalizeLibrary();
    SetMainFormFactory(nullptr);
    server.reset();
    // A count of zero means every COM object the library made during the test, including menu
    // actions and string lists, has been released.
    EXPECT_EQ(ComServer::ObjectCount(), 0) << "library objects left alive";
    EXPECT_EQ(window.created, window.destroyed) << "the main window was not freed";
  }

  // Creates TDlexManager the way the host does: through the exports.
  ComPtr<IUnknown> createManager() {
    // The manager is reached through GetClassObject and the class factory rather than being
    // constructed directly, so the exports themselves are exercised.
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(GetClassObject(&CLSID_TDlexManager, &IID_IClassFactory, factory.putVoid()), S_OK);
    ComPtr<IUnknown> object;
    EXPECT_EQ(factory->CreateInstance(nullptr, &IID_IUnknown, object.putVoid()), S_OK);
    return object;
  }
  // A connected manager.
  ComPtr<IUnknown> connectedManager() {
    // The server is kept in the fixture, not locally, so TearDown can call Forget on it before
    // finalising the library.
    server = ComPtr<FakeServer>(new FakeServer);
    ComPtr<IUnknown> manager = createManager();
    EXPECT_EQ(manager.query<IVeltModuleLink>()->Attach(server.get(), 3), S_OK);
    return manager;
  }

  lextest::TempDir dir;
  // Registry writes go into the temporary folder, which is what lets the registration test check
  // that registry.ini never appears.
  ScopedRegistry registry{dir.path()};
  MainFormRecord window;
  // Collects the text and icon of every message box the library shows during the test.
  Messages messages;
  ComPtr<FakeServer> server;
};

TEST_F(LibraryTest, ExportsEnumerateAndCreateTheClasses) {
  // With a null array the call still succeeds but reports zero. Count starts at 99 so that a value
  // left untouched would be caught.
  int32_t count = 99;
  EXPECT_EQ(ModuleCLSIDs(nullptr, &count), S_OK);
  EXPECT_EQ(count, 0);
  // Two slots are enough. The second call fills both and reports a count of 2.
  GUID ids[2];
  EXPECT_EQ(ModuleCLSIDs(ids, &count), S_OK);
  ASSERT_EQ(count, 2);
  EXPECT_TRUE(ids[0] == CLSID_TDlexManager);
  EXPECT_TRUE(ids[1] == CLSID_TDlexAutoload);
  // The factories form a chain in registration order: TDlexManager first, with TDlexAutoload
  // reached through Next.
  EXPECT_EQ(ComServer::FirstFactory()->ClassName(), "TDlexManager");
  EXPECT_EQ(ComServer::FirstFactory()->Next()->ClassName(), "TDlexAutoload");
  EXPECT_EQ(ComServer::FirstFactory()->GetInstancing(), lex::com::Instancing::Internal);
  EXPECT_EQ(ComServer::FirstFactory()->GetThreadingModel(), lex::com::ThreadingModel::Apartment);

  // out starts non-null to show that an unknown class clears the output pointer as well as
  // failing.
  void* out = reinterpret_cast<void*>(1);
  const GUID other = IID_IVeltModule;
  EXPECT_EQ(GetClassObject(&other, &IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  // The class is known, but asking its class object for an interface other than IClassFactory
  // gives E_NOINTERFACE.
  EXPECT_EQ(GetClassObject(&CLSID_TDlexManager, &IID_IVeltModule, &out), E_NOINTERFACE);

  // Registration writes nothing (internal classes, no type library).
  EXPECT_EQ(RegisterServer(), S_OK);
  EXPECT_EQ(UnregisterServer(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(dir / "registry.ini"));

  // CanUnloadNow follows the live objects. It returns S_OK with none alive, S_FALSE while the
  // manager exists, and S_OK again once it is released.
  EXPECT_EQ(CanUnloadNow(), S_OK);
  ComPtr<IUnknown> manager = createManager();
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  manager.reset();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(LibraryTest, TheManagerBeforeAndAfterConnect) {
  ComPtr<IUnknown> object = createManager();
  ComPtr<IVeltModule> module = object.query<IVeltModule>();
  ComPtr<IVeltModuleLink> link = object.query<IVeltModuleLink>();
  ASSERT_TRUE(module && link && object.query<IDlexDocumentCheck>() && object.query<IDlexDocumentShow>());
  // The buffer is pre-filled so that the empty description is known to have been written, not left
  // over.
  char name[64] = "garbage";
  EXPECT_EQ(module->GetName(name), S_OK);
  EXPECT_STREQ(name, "TDlexManager");
  EXPECT_EQ(module->GetDescription(name), S_OK);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(module->GetName(nullptr), E_POINTER);
  // The tag is 0 until Attach supplies one; 42 is read back afterwards.
  EXPECT_EQ(link->GetTag(), 0);

  server = ComPtr<FakeServer>(new FakeServer);
  EXPECT_EQ(link->Attach(server.get(), 42), S_OK);
  EXPECT_EQ(link->GetTag(), 42);
  EXPECT_EQ(module->GetStatus(), 0);
  // The connection mirrored the menu command, registered the module information and
  // subscribed to SERVERSTARTED.
  EXPECT_EQ(*server->menu->log,
            (std::vector<std::string>{"root.AddItem(Сервис)",       "Сервис.SetOnExecute",
                                      "Сервис.SetCaption(Сервис)",  "Сервис.SetHint()",
                                      "Сервис.SetDropdownCombo(0)", "Сервис.SetGroupIndex(0)",
                                      "Сервис.SetChecked(0)",       "Сервис.SetEnabled(1)",
                                      "Сервис.SetVisible(1)",       "Сервис.SetShortCut(0)",
                                      "Сервис.SetImageIndex(-1)",   "Сервис.SetImages(0)",
                                      "Сервис.SetDisplayMode(0)",   "Сервис.AddItem(Лексория)",
                                      "Лексория.SetOnExecute",      "Лексория.SetCaption(Лексория)",
                                      "Лексория.SetHint()",         "Лексория.SetGroupIndex(0)",
                                      "Лексория.SetChecked(0)",     "Лексория.SetEnabled(1)",
                                      "Лексория.SetVisible(1)",     "Лексория.SetShortCut(0)",
                                      "Лексория.SetImageIndex(-1)", "Лексория.SetImages(0)",
                                      "Лексория.SetDisplayMode(0)"}));
  // Module information is registered and added before the SERVERSTARTED subscription, and the
  // order is checked exactly.
  EXPECT_EQ(server->calls,
            (std::vector<std::string>{"RegisterModule", "AddModule", "RegisterEvent(SERVERSTARTED)"}));
  EXPECT_EQ(HostMenuCommandCount(), 1);
  // Attach takes its application handle from the server.
  EXPECT_EQ(Application.Handle, server->applicationHandle);
  EXPECT_EQ(window.created, 0);  // connecting needs no main window
  EXPECT_TRUE(messages.texts.empty());
}

TEST_F(LibraryTest, AHostWithoutMenuOrWindowsStillConnects) {
  server = ComPtr<FakeServer>(new FakeServer);
  server->offerMenu = false;
  server->offerWindowManager = false;
  // When the server offers no window manager, Connect leaves the preset handle 0x77 as it was. The
  // module information is still registered once.
  Application.Handle = 0x77;
  ComPtr<IUnknown> manager = createManager();
  EXPECT_EQ(manager.query<IVeltModule>()->Connect(server.get()), S_OK);
  EXPECT_EQ(HostMenuCommandCount(), 0);
  EXPECT_TRUE(server->menu->log->empty());
  EXPECT_EQ(Application.Handle, 0x77);
  EXPECT_EQ(server->registered.size(), 1u);
  EXPECT_TRUE(messages.texts.empty());
}

TEST_F(LibraryTest, AFailingHostDuringInitialisationShowsOneMessage) {
  server = ComPtr<FakeServer>(new FakeServer);
  // Every menu setter now fails. Connect still returns S_OK but shows a single error message and
  // mirrors no menu command.
  server->menu->failSetter = E_FAIL;
  ComPtr<IUnknown> manager = createManager();
  EXPECT_EQ(manager.query<IVeltModule>()->Connect(server.get()), S_OK);
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Ошибка при инициализации модуля ИС \"Лексория\"."});
  EXPECT_EQ(messages.icons[0], lex::MsgIcon::Error);
  EXPECT_EQ(HostMenuCommandCount(), 0);
  EXPECT_TRUE(server->registered.empty());  // the module information comes after the menu
  EXPECT_EQ(server->events.size(), 1u);     // the events are subscribed all the same
}

TEST_F(LibraryTest, TheMenuCommandOpensTheSearch) {
  ComPtr<IUnknown> manager = connectedManager();
  FakeMenuItem* command = server->menu->Child("Сервис")->Child("Лексория");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->Execute(), S_OK);
  ASSERT_EQ(window.requests.size(), 1u);
  const TDBCallObject& first = window.requests[0];
  // The menu command always asks for the search window, with the toolbar shown and marked as
  // created by a request. No database path is set, because none was passed.
  EXPECT_EQ(first.Kind, lex::host::RequestKind::Search);
  EXPECT_TRUE(first.ShowToolbar);
  EXPECT_TRUE(first.CreatedByRequest);
  EXPECT_EQ(HostDatabasePath, "");

  // The window stays; the next command reuses it.
  EXPECT_EQ(command->Execute(), S_OK);
  // The second command reuses the same window: one window created, two requests.
  EXPECT_EQ(window.created, 1);
  EXPECT_EQ(window.requests.size(), 2u);

  // Freeing the module object frees the window.
  server->Forget();
  manager.reset();
  EXPECT_EQ(window.destroyed, 1);
  EXPECT_EQ(MainForm, nullptr);
}

TEST_F(LibraryTest, StartSearchReportsTheFailuresOfTheWindow) {
  // The path and the handle are stored from the call's arguments; the path is stored in its cp1251
  // form.
  START_SEARCH(0x55, lex::cp("C:\\База").c_str());
  EXPECT_EQ(HostDatabasePath, lex::cp("C:\\База"));
  EXPECT_EQ(Application.Handle, 0x55);
  // A std::runtime_error from the window has its text appended after the fixed START_SEARCH
  // prefix.
  window.onExecute = [](TDBCallObject&, std::vector<std::string>&, int32_t&) {
    throw std::runtime_error(lex::cp("База данных не найдена!"));
  };
  START_SEARCH(0x56, "");
  EXPECT_EQ(messages.texts,
            std::vector<std::string>{"Ошибка вызова функции VLTDLEX.DLL::START_SEARCH. База данных не найдена!"});
  // Exceptions outside the platform's class pass on.
  window.onExecute = [](TDBCallObject&, std::vector<std::string>&, int32_t&) { throw 1; };
  EXPECT_ANY_THROW(START_SEARCH(0, ""));

  // Without a main window to create, the failure is reported the same way.
  FinalizeLibrary();
  InitializeLibrary();
  SetMainFormFactory(nullptr);
  messages.texts.clear();
  START_SEARCH(0, "");
  EXPECT_EQ(messages.texts,
            std::vector<std::string>{
                "Ошибка вызова функции VLTDLEX.DLL::START_SEARCH. Главное окно модуля недоступно."});
}

TEST_F(LibraryTest, HtShowExFillsTheRequestAndReturnsItsResult) {
  // The window's Outcome becomes the caller's result: 1234 here, replacing the incoming 7.
  window.onExecute = [](TDBCallObject& request, std::vector<std::string>&, int32_t&) { request.Outcome = 1234; };
  int32_t result = 7;
  HT_SHOW_EX(0x10, lex::cp("ГТК").c_str(), lex::cp("ПРИКАЗ").c_str(), "12-ФЗ", "01.02.2003",
             lex::cp("о таможне").c_str(), lex::cp("пошлина").c_str(), "L1", &result);
  EXPECT_EQ(result, 1234);
  ASSERT_EQ(window.requests.size(), 1u);
  const TDBCallObject& r = window.requests[0];
  EXPECT_EQ(r.Kind, lex::host::RequestKind::ShowByAttributes);
  EXPECT_FALSE(r.ShowToolbar);
  EXPECT_TRUE(r.CreatedByRequest);
  EXPECT_EQ(lex::cp1251ToUtf8(r.OwnerName), "ГТК");
  EXPECT_EQ(lex::cp1251ToUtf8(r.TypeName), "ПРИКАЗ");
  EXPECT_EQ(r.OrderNum, "12-ФЗ");
  EXPECT_EQ(r.DocDate, "01.02.2003");
  EXPECT_EQ(lex::cp1251ToUtf8(r.NameWords), "о таможне");
  EXPECT_EQ(lex::cp1251ToUtf8(r.FindText), "пошлина");
  EXPECT_EQ(r.LabelName, "L1");
  EXPECT_EQ(r.Mode, lex::host::ResultMode::FirstDocument);  // the incoming mode
  // The recorded request still shows 7, the value result held on entry, even though the call
  // returns 1234.
  EXPECT_EQ(r.Outcome, 7);
  EXPECT_EQ(Application.Handle, 0x10);

  // Window 0 leaves the application window; HT_SHOW is the show mode without words or label.
  HT_SHOW(0, "", "", "5", "02.03.2004", "abc");
  ASSERT_EQ(window.requests.size(), 2u);
  EXPECT_EQ(window.requests[1].Mode, lex::host::ResultMode::Show);
  EXPECT_EQ(window.requests[1].NameWords, "");
  EXPECT_EQ(window.requests[1].LabelName, "");
  EXPECT_EQ(window.requests[1].FindText, "abc");
  // Window handle 0 keeps the 0x10 stored by the previous call.
  EXPECT_EQ(Application.Handle, 0x10);

  // Any failure shows the message and leaves the result as it came; what is not a
  // std::exception has no text to add.
  window.onExecute = [](TDBCallObject& request, std::vector<std::string>&, int32_t&) {
    // The window changes Outcome to 99 and then throws, yet result keeps its incoming 2.
    request.Outcome = 99;
    throw 5;
  };
  result = 2;
  HT_SHOW_EX(0, "", "", "1", "", "", "", "", &result);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Ошибка вызова функции VLTDLEX.DLL::HT_SHOW (HT_SHOW_EX)."});
}

TEST_F(LibraryTest, InitDatabaseOpensTheDatabaseOnce) {
  // Two calls create and open the window once and send it no requests. The path and handle follow
  // the latest call, /other and 0x21.
  lex::host::INIT_DATABASE(0x20, "/data/db");
  lex::host::INIT_DATABASE(0x21, "/other");
  EXPECT_EQ(window.created, 1);
  EXPECT_EQ(window.opened, 1);
  EXPECT_TRUE(window.requests.empty());
  EXPECT_EQ(HostDatabasePath, "/other");
  EXPECT_EQ(Application.Handle, 0x21);
  // The window made here has not been created by a request.
  START_SEARCH(0, "");
  EXPECT_FALSE(window.requests.at(0).CreatedByRequest);

  // Its failures reach the caller.
  FreeMainForm();
  window.onOpen = [] { throw std::runtime_error("no database"); };
  EXPECT_THROW(lex::host::INIT_DATABASE(0, ""), std::runtime_error);
}

TEST_F(LibraryTest, ShowDocument) {
  ComPtr<IUnknown> manager = connectedManager();
  ComPtr<IDlexDocumentShow> show = manager.query<IDlexDocumentShow>();
  // encodeDate gives the date as a double; the request later carries it as the text 01.02.2003.
  const double date = lex::encodeDate(2003, 2, 1);

  // A blank number or a zero date: the information box, no window.
  EXPECT_EQ(show->ShowDocument(wide(" \t ").get(), date, nullptr), S_OK);
  EXPECT_EQ(show->ShowDocument(wide("12").get(), 0, nullptr), S_OK);
  EXPECT_EQ(show->ShowDocument(nullptr, date, nullptr), S_OK);
  EXPECT_EQ(messages.texts, std::vector<std::string>(3, "Значение по умолчанию (документ отсутствует)"));
  EXPECT_EQ(messages.icons[0], lex::MsgIcon::Information);
  EXPECT_EQ(window.created, 0);

  // Otherwise a show request: number (its first 50 characters), date, find text.
  const std::string longNumber(60, '7');
  EXPECT_EQ(show->ShowDocument(wide(" " + longNumber).get(), date, wide("таможенная пошлина").get()), S_OK);
  ASSERT_EQ(window.requests.size(), 1u);
  const TDBCallObject& r = window.requests[0];
  EXPECT_EQ(r.Kind, lex::host::RequestKind::ShowByAttributes);
  EXPECT_EQ(r.Mode, lex::host::ResultMode::Show);
  // With a leading space, the 60-character number keeps that space plus the first 49 sevens: 50
  // characters in all.
  EXPECT_EQ(r.OrderNum, " " + longNumber.substr(0, 49));
  EXPECT_EQ(r.DocDate, "01.02.2003");
  EXPECT_EQ(lex::cp1251ToUtf8(r.FindText), "таможенная пошлина");
  EXPECT_EQ(r.OwnerName, "");
  EXPECT_EQ(r.TypeName, "");
  // The handle comes from the attached server, not from the call.
  EXPECT_EQ(Application.Handle, server->applicationHandle);

  // A date the calendar cannot show fails the call, not the host.
  EXPECT_EQ(show->ShowDocument(wide("1").get(), 1e300, nullptr), E_UNEXPECTED);
}

TEST_F(LibraryTest, CheckDocumentAnswersByWhatTheWindowFound) {
  ComPtr<IUnknown> manager = connectedManager();
  ComPtr<IDlexDocumentCheck> check = manager.query<IDlexDocumentCheck>();
  // The window answers as the real one does: found documents, entries of those not in force.
  int32_t found = 0;
  std::vector<std::string> entries;
  // The callback mimics the real window: Outcome is 0 when nothing is found, -1 when documents are
  // found with no entries, otherwise the number of entries.
  window.onExecute = [&](TDBCallObject& request, std::vector<std::string>& results, int32_t& foundCount) {
    results = entries;
    foundCount = found;
    request.Outcome = found < 1 ? 0 : entries.empty() ? -1 : static_cast<int32_t>(entries.size());
  };
  // run checks the HRESULT and the returned list. The list is adopted so it is released, and its
  // count starts at -5 so a GetCount that writes nothing would show.
  const auto run = [&](HRESULT expected, std::vector<std::string> expectedList) {
    IVeltStrings* raw = nullptr;
    EXPECT_EQ(check->CheckDocument(wide("12-ФЗ").get(), lex::encodeDate(2003, 2, 1), &raw), expected);
    ASSERT_NE(raw, nullptr);  // a list in every case
    ComPtr<IVeltStrings> list = ComPtr<IVeltStrings>::adopt(raw);
    int32_t count = -5;
    list->GetCount(&count);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < count; ++i) {
      char16_t* s = nullptr;
      list->Get(i, &s);
      texts.push_back(take(s));
    }
    EXPECT_EQ(texts, expectedList);
  };

  // With two documents found and no entries, Outcome is -1, giving S_OK and an empty list.
  found = 2;
  run(S_OK, {});  // found, all in force
  const TDBCallObject& r = window.requests.back();
  EXPECT_EQ(r.Mode, lex::host::ResultMode::Collect);
  EXPECT_EQ(lex::cp1251ToUtf8(r.OrderNum), "12-ФЗ");
  EXPECT_EQ(r.DocDate, "01.02.2003");
  EXPECT_EQ(r.FindText, "");

  // Entries go in as cp1251 and come back from the list as UTF-8; two entries give Outcome 2 and
  // S_FALSE.
  entries = {lex::cp("12-ФЗ от  01.02.2003 Старая редакция"), lex::cp("12-ФЗ от  01.02.2003 Утратил силу")};
  run(S_FALSE, {"12-ФЗ от  01.02.2003 Старая редакция", "12-ФЗ от  01.02.2003 Утратил силу"});
  // Nothing found gives Outcome 0, which maps to E_FAIL and creates no message.
  found = 0;
  entries.clear();
  run(E_FAIL, {});
  EXPECT_EQ(window.created, 1);
  EXPECT_TRUE(messages.texts.empty());

  // A request that fails before the window answers: its message, S_FALSE and no entries.
  window.onExecute = [](TDBCallObject&, std::vector<std::string>& results, int32_t& foundCount) {
    results.clear();
    foundCount = 0;
    throw std::runtime_error("broken");
  };
  // The window there, its request failing: not taken for "not found".
  run(S_FALSE, {});
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Ошибка вызова функции VLTDLEX.DLL::HT_SHOW (HT_SHOW_EX). broken"});
  messages.texts.clear();
  // With no window left and no factory, the answer is also S_FALSE, with the unavailable-window
  // message.
  FreeMainForm();
  SetMainFormFactory(nullptr);
  run(S_FALSE, {});
  EXPECT_EQ(messages.texts,
            std::vector<std::string>{
                "Ошибка вызова функции VLTDLEX.DLL::HT_SHOW (HT_SHOW_EX). Главное окно модуля недоступно."});
  IVeltStrings* none = nullptr;
  // A null output pointer is refused with E_POINTER before anything else.
  EXPECT_EQ(check->CheckDocument(nullptr, 0, nullptr), E_POINTER);
  // A date out of range gives E_UNEXPECTED and leaves the output null.
  EXPECT_EQ(check->CheckDocument(nullptr, 1e300, &none), E_UNEXPECTED);
  EXPECT_EQ(none, nullptr);
}

TEST_F(LibraryTest, UnloadingTheLibraryFreesTheWindowAndTheGlobals) {
  ComPtr<IUnknown> manager = connectedManager();
  START_SEARCH(0, "/db");
  EXPECT_EQ(window.created, 1);
  server->Forget();
  // FinalizeLibrary frees the window and clears the database path, the server, the menu commands
  // and the factory chain.
  FinalizeLibrary();
  EXPECT_EQ(window.destroyed, 1);
  EXPECT_EQ(HostDatabasePath, "");
  EXPECT_FALSE(Server);
  EXPECT_EQ(HostMenuCommandCount(), 0);
  EXPECT_EQ(ComServer::FirstFactory(), nullptr);
  manager.reset();  // the hooks are gone: releasing the module runs no document code
  // The library is initialised again so that TearDown's own FinalizeLibrary has a live library to
  // finalise.
  InitializeLibrary();
}

}  // namespace
