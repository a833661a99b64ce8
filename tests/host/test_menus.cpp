// The item tree and its mirror in the host menu.
#include <gtest/gtest.h>

#include "fakehost.h"
#include "host/velt_menus.h"
#include "platform/com/com.h"
#include "ui/items/commanditems.h"

namespace {

using namespace lex::ui;
using hosttest::FakeMenuItem;
using hosttest::Messages;
using lex::com::ComPtr;
using lex::com::ComServer;
using lex::host::TVelt_TBAction;
using lex::host::TVeltItemManager;

// Captions are held in cp1251, so UTF-8 literals pass through u on the way in and are converted
// back for the logs.
std::string u(const std::string& utf8) { return lex::utf8ToCp1251(utf8); }

// Records the change notifications of one item.
struct ChangeLog : ItemChangeObserver, ItemRemovalObserver {
  // Each entry is the change code as an integer, a colon and the item's caption, or "-" when the
  // change names no item.
  std::vector<std::string> seen;
  void ItemChanged(CommandItem&, ItemChange change, CommandItem* item) override {
    seen.push_back(std::to_string(static_cast<int>(change)) + ":" +
                   (item ? lex::cp1251ToUtf8(item->Caption()) : "-"));
  }
  void ItemRemoved(CommandItem& item) override { seen.push_back("removed:" + lex::cp1251ToUtf8(item.Caption())); }
};

TEST(ItemTree, NotificationsImagesAndRadioGroups) {
  ItemImageList containerImages({"find.png", "print.png"});
  ItemImageList ownImages({"x.png"});
  CommandItemTree container;
  container.Images = &containerImages;
  CommandItem& file = container.Items().Add(CommandItemKind::Submenu, u("Файл"), "N1");
  CommandItem& find = file.Add(CommandItemKind::Item, u("Поиск"), "N2");
  EXPECT_EQ(container.Items().Find("N2"), &find);
  EXPECT_EQ(find.EffectiveImages(), &containerImages);  // from the container, searched upwards
  file.SetImages(&ownImages);
  EXPECT_EQ(find.EffectiveImages(), &ownImages);  // the nearest parent's
  CommandItem loose;
  EXPECT_EQ(loose.EffectiveImages(), nullptr);

  ChangeLog log;
  // Registered on file, the log hears about changes to file's children. FreeNotification on find
  // adds a removed entry when find is deleted.
  file.RegisterNotification(&log);
  find.FreeNotification(&log);
  find.SetEnabled(false);
  find.SetEnabled(false);  // no change, no notification
  find.SetCaption(u("Найти"));
  CommandItem& small = file.Add(CommandItemKind::Item, u("Мелкий"));
  // Nested update brackets are reported only once, as the single 3 and 4 pair in the expected
  // list.
  file.BeginUpdate();
  file.BeginUpdate();
  file.EndUpdate();
  file.EndUpdate();
  file.Delete(file.IndexOf(find));
  // Invalidate (5) for a state, InvalidateAndResize (6) for a caption, Inserted (0), one
  // update bracket (3, 4), Deleted (1), then the free notification.
  const std::vector<std::string> expected = {"5:Поиск", "6:Найти", "0:Мелкий",     "3:-",
                                             "4:-",     "1:Найти", "removed:Найти"};
  EXPECT_EQ(log.seen, expected);

  // A radio group with automatic check: clicking one checks it and clears the others.
  CommandItem& medium = file.Add(CommandItemKind::Item, u("Средний"));
  int clicks = 0;
  void* lastSender = nullptr;
  for (CommandItem* item : {&small, &medium}) {
    item->SetGroupIndex(4);
    item->SetAutoCheck(true);
    item->OnClick = [&](void* sender) {
      ++clicks;
      lastSender = sender;
    };
  }
  medium.SetChecked(true);
  small.Click();
  EXPECT_TRUE(small.Checked());
  EXPECT_FALSE(medium.Checked());
  EXPECT_EQ(lastSender, &small);
  small.Click();
  EXPECT_TRUE(small.Checked());  // a checked radio item stays checked
  EXPECT_EQ(clicks, 2);
  // An auto-check item with no group toggles, so two clicks leave it unchecked.
  CommandItem toggle;
  toggle.SetAutoCheck(true);
  toggle.Click();
  toggle.Click();
  EXPECT_FALSE(toggle.Checked());
  // The log is destroyed before the container, so it must be unregistered or file would report to
  // a destroyed object.
  file.UnregisterNotification(&log);
}

class MirrorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Once the fake host lets go, a zero object count shows that every mirrored action was
    // released.
    host->Forget();  // the host lets go of the actions
    EXPECT_EQ(ComServer::ObjectCount(), 0);
  }
  ComPtr<FakeMenuItem> host{new FakeMenuItem("root")};
  CommandItemTree container;
  Messages messages;
};

TEST_F(MirrorTest, TwoItemsMakeTwoAddItemCalls) {
  CommandItem& service = container.Items().Add(CommandItemKind::Submenu, u("Сервис"));
  service.Add(CommandItemKind::Item, u("Лексория"));
  // Constructing the manager mirrors the existing tree at once. Count includes the submenu and its
  // item.
  TVeltItemManager manager(host.get(), container.Items());
  std::vector<std::string> adds;
  for (const std::string& call : *host->log)
    if (call.find(".AddItem(") != std::string::npos) adds.push_back(call);
  EXPECT_EQ(adds, (std::vector<std::string>{"root.AddItem(Сервис)", "Сервис.AddItem(Лексория)"}));
  EXPECT_EQ(manager.Count(), 2);
  ASSERT_NE(host->Child("Сервис"), nullptr);
  EXPECT_NE(host->Child("Сервис")->Child("Лексория"), nullptr);
}

TEST_F(MirrorTest, PropertiesAreCopiedInOrderAndSeparatorsKeepTheirDash) {
  ItemImageList images({"a.png"});
  container.Images = &images;
  CommandItem& view = container.Items().Add(CommandItemKind::Submenu, u("Вид"));
  view.SetDropdownCombo(true);
  CommandItem& item = view.Add(CommandItemKind::Item, u("Крупный"));
  item.SetHint(u("Крупный шрифт"));
  item.SetGroupIndex(4);
  item.SetChecked(true);
  item.SetEnabled(false);
  item.SetVisible(false);
  // 0x4000 | 'F' is 16384 + 70, logged as 16454.
  item.SetShortCut(0x4000 | 'F');
  item.SetImageIndex(2);
  // ImageAndText is logged as display mode 3.
  item.SetDisplayMode(ItemDisplayMode::ImageAndText);
  view.Add(CommandItemKind::Separator, u("ignored"));
  TVeltItemManager manager(host.get(), container.Items());
  std::vector<std::string> itemCalls, separatorCalls;
  for (const std::string& call : *host->log) {
    // Calls are logged with the caption of their item as prefix, and a separator's calls with "-".
    if (call.rfind("Крупный.", 0) == 0) itemCalls.push_back(call);
    if (call.rfind("-.", 0) == 0) separatorCalls.push_back(call);
  }
  EXPECT_EQ(itemCalls, (std::vector<std::string>{
                           "Крупный.SetOnExecute", "Крупный.SetCaption(Крупный)", "Крупный.SetHint(Крупный шрифт)",
                           "Крупный.SetGroupIndex(4)", "Крупный.SetChecked(1)", "Крупный.SetEnabled(0)",
                           "Крупный.SetVisible(0)", "Крупный.SetShortCut(16454)", "Крупный.SetImageIndex(2)",
                           "Крупный.SetImages(list)", "Крупный.SetDisplayMode(3)"}));
  EXPECT_EQ(host->Child("Вид")->dropdown, 1);
  // The submenu receives the container's image list handle, found by searching upwards from the
  // item.
  EXPECT_EQ(host->Child("Вид")->images, images.Handle());
  // A separator is added as "-" and gets no caption or hint.
  ASSERT_NE(host->Child("Вид")->Child("-"), nullptr);
  EXPECT_EQ(separatorCalls,
            (std::vector<std::string>{"-.SetOnExecute", "-.SetGroupIndex(0)", "-.SetChecked(0)", "-.SetEnabled(1)",
                                      "-.SetVisible(1)", "-.SetShortCut(0)", "-.SetImageIndex(-1)",
                                      "-.SetImages(list)", "-.SetDisplayMode(0)"}));
}

TEST_F(MirrorTest, ChangesFollowAndRemovedItemsDropOut) {
  CommandItem& service = container.Items().Add(CommandItemKind::Submenu, u("Сервис"));
  CommandItem& a = service.Add(CommandItemKind::Item, u("А"));
  CommandItem& b = service.Add(CommandItemKind::Item, u("Б"));
  TVeltItemManager manager(host.get(), container.Items());
  FakeMenuItem* hostA = host->Child("Сервис")->Child("А");
  FakeMenuItem* hostB = host->Child("Сервис")->Child("Б");

  // After the log is cleared, one state change resends every property, starting with the caption.
  host->log->clear();
  a.SetEnabled(false);
  EXPECT_EQ(hostA->enabled, 0);
  EXPECT_EQ(host->log->front(), "А.SetCaption(А)");  // the whole property set again
  b.SetCaption(u("Б2"));
  EXPECT_EQ(hostB->caption, "Б2");

  // Items added later are not mirrored.
  host->log->clear();
  service.Add(CommandItemKind::Item, u("В"));
  EXPECT_TRUE(host->log->empty());
  // Count stays at 3 (Сервис, А, Б) because the later item is not mirrored.
  EXPECT_EQ(manager.Count(), 3);

  // Freeing a mirrored item drops it with its host item; the others still follow.
  ComPtr<FakeMenuItem> keptA(hostA);
  const uint32_t refsBefore = keptA->Refs();
  service.Delete(service.IndexOf(a));
  EXPECT_EQ(manager.Count(), 2);
  // Indices shift after the removal, so Б is now mirrored item 1.
  EXPECT_EQ(manager.MirroredItem(1), &b);
  EXPECT_EQ(keptA->Refs(), refsBefore - 1);
  b.SetChecked(true);
  EXPECT_EQ(hostB->checked, 1);
  // The host's action of the freed item now does nothing.
  EXPECT_EQ(keptA->Execute(), S_OK);

  // Clearing every item empties the manager, but it stays active because its root still exists.
  container.Items().Clear();
  EXPECT_EQ(manager.Count(), 0);
  EXPECT_TRUE(manager.Active());
  keptA.reset();
}

TEST_F(MirrorTest, LosingTheRootDetachesTheManager) {
  auto root = std::make_unique<CommandItem>(CommandItemKind::Submenu);
  CommandItem& item = root->Add(CommandItemKind::Item, u("А"));
  TVeltItemManager manager(host.get(), *root);
  EXPECT_EQ(manager.Count(), 1);
  item.SetEnabled(false);
  EXPECT_EQ(host->Child("А")->enabled, 0);
  // Destroying the root detaches the manager and empties it.
  root.reset();
  EXPECT_FALSE(manager.Active());
  EXPECT_EQ(manager.Count(), 0);
}

TEST_F(MirrorTest, ARefusedItemStopsItsLevel) {
  CommandItem& menu = container.Items().Add(CommandItemKind::Submenu, u("Меню"));
  menu.Add(CommandItemKind::Item, u("Один"));
  menu.Add(CommandItemKind::Item, u("Два"));
  container.Items().Add(CommandItemKind::Item, u("Другое"));
  // Only the root has a limit. Меню's own host item takes both of its children, so Другое is the
  // one refused.
  host->refuseAfter = 1;  // the root takes one item
  TVeltItemManager manager(host.get(), container.Items());
  EXPECT_EQ(manager.Count(), 3);  // "Меню" with both subitems; "Другое" refused
  EXPECT_EQ(host->children.size(), 1u);
  EXPECT_EQ(host->Child("Меню")->children.size(), 2u);
}

TEST_F(MirrorTest, ASetterFailureLeavesNothingRegistered) {
  container.Items().Add(CommandItemKind::Item, u("Один"));
  host->failSetter = E_FAIL;
  // The constructor throws ComError when a setter fails.
  EXPECT_THROW(TVeltItemManager(host.get(), container.Items()), lex::com::ComError);
  // The items do not know the manager any more: changing them is harmless.
  container.Items().Item(0).SetEnabled(false);
}

TEST_F(MirrorTest, ActionsRunTheClickHandler) {
  CommandItem& item = container.Items().Add(CommandItemKind::Item, u("Пуск"));
  void* sender = nullptr;
  int clicks = 0;
  item.OnClick = [&](void* s) {
    sender = s;
    ++clicks;
  };
  TVeltItemManager manager(host.get(), container.Items());
  FakeMenuItem* hostItem = host->Child("Пуск");
  EXPECT_EQ(hostItem->Execute(), S_OK);
  EXPECT_EQ(clicks, 1);
  // The sender is the TVelt_TBAction behind the host item's execute sink, not the CommandItem.
  EXPECT_EQ(sender, static_cast<TVelt_TBAction*>(static_cast<IVeltEventSink*>(hostItem->onExecute.get())));

  // A std::runtime_error becomes an error box with its text, and Execute still returns S_OK.
  item.OnClick = [](void*) { throw std::runtime_error(u("Ошибка поиска")); };
  EXPECT_EQ(hostItem->Execute(), S_OK);
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Ошибка поиска"});
  EXPECT_EQ(messages.icons[0], lex::MsgIcon::Error);
  // SilentAbort shows nothing: the message count stays at one.
  item.OnClick = [](void*) { throw lex::com::SilentAbort(); };
  EXPECT_EQ(hostItem->Execute(), S_OK);
  EXPECT_EQ(messages.texts.size(), 1u);
  // Any other exception returns E_UNEXPECTED, and a missing handler returns S_OK.
  item.OnClick = [](void*) { throw 3; };
  EXPECT_EQ(hostItem->Execute(), E_UNEXPECTED);
  item.OnClick = nullptr;
  EXPECT_EQ(hostItem->Execute(), S_OK);
}

}  // namespace
