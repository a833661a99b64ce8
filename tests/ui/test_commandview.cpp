// The item tree drawn as Qt menus and tool bars: what the actions show, that changes of the
// items show at once, that clicks go through the items, and the tool-bar pictures.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QActionGroup>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "ui/items/commanditems.h"
#include "ui/widgets/commandview.h"
#include "ui/widgets/messagebox.h"

namespace {

using namespace lex::ui;

// Windows-1251 from a UTF-8 literal, as the core keeps its texts.
std::string cp(const char* utf8) { return fromQString(QString::fromUtf8(utf8)); }
// Expected Qt texts come from the same UTF-8 literals as the items, so each check compares the
// binder's conversion of the core text against QString::fromUtf8 directly.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// A separator shows as "-" because its objectName is not compared. Every other action is named by
// its objectName, which the tests expect to equal its item's name; the findChild lookups rely on
// the same match.
QStringList namesOf(const QList<QAction*>& actions) {
  QStringList names;
  for (const QAction* a : actions) names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
  return names;
}

// A menu bar and a tool bar shaped like the main window's.
class BinderTest : public ::testing::Test {
 protected:
  // The trees are filled completely before either binder exists, and only then do the fill calls
  // run. Tool-bar captions are left empty, so those buttons are known by name and icon only.
  BinderTest() : images_(MainToolbarImages()) {
    CommandItem& root = menu_.Items();
    // file_ and font_ keep pointers into the trees so that later tests can reach these submenus.
    // They stay valid only while the items are not deleted or extracted.
    file_ = &root.Add(CommandItemKind::Submenu, cp("&Файл"), "mFile");
    CommandItem& n12 = file_->Add(CommandItemKind::Item, cp("&Поиск документов"), "N12");
    n12.SetHint(cp("Новый поиск документов"));
    n12.SetImageIndex(0);
    // The handler stores its sender, and the trigger test expects that sender to be the item
    // itself.
    n12.OnClick = [this](void* sender) { clicks_.push_back({"N12", sender}); };
    file_->Add(CommandItemKind::Separator, "", "sep1");
    file_->Add(CommandItemKind::Item, cp("&Текст документа"), "N5").SetEnabled(false);
    file_->Add(CommandItemKind::Item, cp("В&ыход"), "N4");
    CommandItem& edit = root.Add(CommandItemKind::Submenu, cp("&Правка"), "mEdit");
    CommandItem& n10 = edit.Add(CommandItemKind::Item, cp("&Поиск"), "N10");
    // 0x4046 is the 0x4000 flag plus 'F' (0x46). The menu test expects this as Ctrl+F.
    n10.SetShortCut(0x4046);
    n10.SetEnabled(false);
    edit.Add(CommandItemKind::Item, cp("Скрытый"), "NHidden").SetVisible(false);
    menu_.Images = &images_;

    CommandItem& bar = tools_.Items();
    tools_.Images = &images_;
    CommandItem& first = bar.Add(CommandItemKind::Item, "", "TBItem1");
    first.SetImageIndex(0);
    // The text left of "|" becomes the tool tip and the text right of it the status tip. A hint
    // without "|", as on N12, fills both.
    first.SetHint(cp("Новый поиск|Начать новый поиск документов"));
    bar.Add(CommandItemKind::Separator, "", "TBSeparatorItem1");
    font_ = &bar.Add(CommandItemKind::Submenu, "", "TBSSetFontSize");
    font_->SetDropdownCombo(true);
    font_->SetImageIndex(15);
    font_->SetHint(cp("Размер шрифта"));
    font_->OnClick = [this](void* sender) { clicks_.push_back({"TBSSetFontSize", sender}); };
    // The four sizes share group index 4 and auto-check. The binder turns them into checkable
    // actions of one exclusive QActionGroup.
    const char* sizes[][2] = {{"TBISetSmallFont", "Мелкий"},
                              {"TBISetMediumFont", "Средний"},
                              {"TBISetLargeFont", "Крупный"},
                              {"TBISetGiantFont", "Гигантский"}};
    for (const auto& [name, caption] : sizes) {
      CommandItem& size = font_->Add(CommandItemKind::Item, cp(caption), name);
      size.SetGroupIndex(4);
      size.SetAutoCheck(true);
      // The name is copied into a std::string so that each handler records its own item's name.
      size.OnClick = [this, n = std::string(name)](void* sender) { clicks_.push_back({n, sender}); };
    }
    // Index 1 is the medium size, which is the one expected to be checked from the start.
    font_->Item(1).SetChecked(true);
    CommandItem& exportItem = bar.Add(CommandItemKind::Item, "", "TBItem16");
    exportItem.SetImageIndex(24);
    // A hidden item still gets its action on the bar; only its button is hidden, as the tool-bar
    // test checks.
    exportItem.SetVisible(false);

    menuBinder_ = new ItemActionBinder(menu_.Items(), &window_);
    toolBinder_ = new ItemActionBinder(tools_.Items(), &window_);
    menuBar_ = new QMenuBar(&window_);
    window_.setMenuBar(menuBar_);
    toolBar_ = window_.addToolBar(QStringLiteral("TB2"));
    menuBinder_->FillMenuBar(*menuBar_);
    toolBinder_->FillToolBar(*toolBar_);
  }

  // findChild searches the whole window recursively and returns nullptr when no object has that
  // name, which the deletion checks rely on.
  QAction* action(const char* name) { return window_.findChild<QAction*>(QString::fromLatin1(name)); }
  QMenu* menuOf(const char* name) { return action(name)->menu<QMenu*>(); }

  struct Click {
    std::string item;
    void* sender;
  };
  // images_ is declared before the trees, so it is built before them and destroyed after them. The
  // trees' Images pointers therefore never outlive it.
  ItemImageList images_;
  CommandItemTree menu_, tools_;
  CommandItem* file_ = nullptr;
  CommandItem* font_ = nullptr;
  std::vector<Click> clicks_;
  // window_ is declared after the trees, so the Qt side is destroyed before the items it shows.
  QMainWindow window_;
  ItemActionBinder* menuBinder_ = nullptr;
  ItemActionBinder* toolBinder_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QToolBar* toolBar_ = nullptr;
};

TEST_F(BinderTest, MenuBarShowsTheTree) {
  EXPECT_EQ(namesOf(menuBar_->actions()), (QStringList{"mFile", "mEdit"}));
  EXPECT_EQ(action("mFile")->text(), q("&Файл"));
  ASSERT_NE(menuOf("mFile"), nullptr);
  EXPECT_EQ(namesOf(menuOf("mFile")->actions()), (QStringList{"N12", "-", "N5", "N4"}));
  // The hidden item stays in its menu's action list; only its action is invisible.
  EXPECT_EQ(namesOf(menuOf("mEdit")->actions()), (QStringList{"N10", "NHidden"}));

  QAction* n12 = action("N12");
  EXPECT_EQ(n12->text(), q("&Поиск документов"));
  EXPECT_EQ(n12->toolTip(), q("Новый поиск документов"));
  EXPECT_EQ(n12->statusTip(), q("Новый поиск документов"));
  EXPECT_FALSE(n12->icon().isNull());
  EXPECT_TRUE(n12->isEnabled());
  EXPECT_FALSE(n12->isCheckable());
  EXPECT_FALSE(action("N5")->isEnabled());
  EXPECT_EQ(action("N10")->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
  EXPECT_FALSE(action("N10")->isEnabled());
  EXPECT_FALSE(action("NHidden")->isVisible());
  // N4 was given no image index, so its icon stays null.
  EXPECT_TRUE(action("N4")->icon().isNull());
  EXPECT_EQ(menuBinder_->ActionOf(*file_->Find("N4")), action("N4"));
  // ActionOf gives nullptr for a separator, for the root, and for an item bound by another binder.
  EXPECT_EQ(menuBinder_->ActionOf(*file_->Find("sep1")), nullptr);
  EXPECT_EQ(menuBinder_->ActionOf(menu_.Items()), nullptr);
  EXPECT_EQ(menuBinder_->ActionOf(*font_), nullptr);  // another binder's item
}

TEST_F(BinderTest, ToolBarShowsButtons) {
  EXPECT_EQ(namesOf(toolBar_->actions()), (QStringList{"TBItem1", "-", "TBSSetFontSize", "TBItem16"}));
  QAction* first = action("TBItem1");
  EXPECT_EQ(first->toolTip(), q("Новый поиск"));
  EXPECT_EQ(first->statusTip(), q("Начать новый поиск документов"));
  EXPECT_FALSE(first->icon().isNull());

  // A drop-down combo submenu becomes a QToolButton named like the item. It uses MenuButtonPopup,
  // and its default action is the submenu's own action.
  auto* fontButton = window_.findChild<QToolButton*>(QStringLiteral("TBSSetFontSize"));
  ASSERT_NE(fontButton, nullptr);
  EXPECT_EQ(fontButton->popupMode(), QToolButton::MenuButtonPopup);
  EXPECT_EQ(fontButton->defaultAction(), action("TBSSetFontSize"));
  EXPECT_EQ(fontButton->toolTip(), q("Размер шрифта"));
  EXPECT_EQ(namesOf(menuOf("TBSSetFontSize")->actions()),
            (QStringList{"TBISetSmallFont", "TBISetMediumFont", "TBISetLargeFont", "TBISetGiantFont"}));
  QAction* medium = action("TBISetMediumFont");
  ASSERT_NE(medium->actionGroup(), nullptr);
  EXPECT_TRUE(medium->actionGroup()->isExclusive());
  EXPECT_EQ(action("TBISetGiantFont")->actionGroup(), medium->actionGroup());
  EXPECT_TRUE(medium->isCheckable());
  EXPECT_TRUE(medium->isChecked());
  EXPECT_FALSE(action("TBISetSmallFont")->isChecked());

  // Button visibility only means something once the window is shown and the bar has laid itself
  // out.
  window_.resize(800, 200);
  window_.show();
  EXPECT_TRUE(window_.findChild<QToolButton*>(QStringLiteral("TBItem1"))->isVisible());
  EXPECT_FALSE(toolBar_->widgetForAction(action("TBItem16"))->isVisible());
  EXPECT_EQ(toolBinder_->ActionOf(*tools_.Items().Find("TBItem16")), action("TBItem16"));
  tools_.Items().Find("TBItem16")->SetVisible(true);
  QCoreApplication::processEvents();  // the bar lays its buttons out on its next turn
  EXPECT_TRUE(toolBar_->widgetForAction(action("TBItem16"))->isVisible());
  window_.hide();
}

TEST_F(BinderTest, ChangesOfItemsShowAtOnce) {
  CommandItem& n5 = *file_->Find("N5");
  n5.SetEnabled(true);
  EXPECT_TRUE(action("N5")->isEnabled());
  n5.SetCaption(cp("Текст &документа"));
  EXPECT_EQ(action("N5")->text(), q("Текст &документа"));
  // A new hint is split at "|" again: the left part goes to the tool tip and the right part to the
  // status tip.
  n5.SetHint(cp("Кратко|Подробно"));
  EXPECT_EQ(action("N5")->toolTip(), q("Кратко"));
  EXPECT_EQ(action("N5")->statusTip(), q("Подробно"));
  // Flags combine as 0x4000 Ctrl and 0x2000 Shift, with 'T' as the key, which gives Ctrl+Shift+T.
  n5.SetShortCut(0x4000 | 0x2000 | 'T');
  EXPECT_EQ(action("N5")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+T")));
  n5.SetImageIndex(2);
  EXPECT_FALSE(action("N5")->icon().isNull());
  n5.SetVisible(false);
  EXPECT_FALSE(action("N5")->isVisible());
  file_->Find("mFile")->SetCaption(cp("Ф&айл"));
  EXPECT_EQ(action("mFile")->text(), q("Ф&айл"));
  CommandItem& first = *tools_.Items().Find("TBItem1");
  auto* firstButton = window_.findChild<QToolButton*>(QStringLiteral("TBItem1"));
  EXPECT_EQ(firstButton->toolButtonStyle(), Qt::ToolButtonIconOnly);
  first.SetCaption(cp("Поиск"));
  first.SetDisplayMode(ItemDisplayMode::ImageAndText);
  EXPECT_EQ(firstButton->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  EXPECT_EQ(firstButton->text(), q("Поиск"));
  // TextOnlyInMenus puts the button back to icon only and also hides the icon in menus.
  first.SetDisplayMode(ItemDisplayMode::TextOnlyInMenus);
  EXPECT_EQ(firstButton->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_FALSE(action("TBItem1")->isIconVisibleInMenu());
  font_->SetDropdownCombo(false);
  EXPECT_EQ(window_.findChild<QToolButton*>(QStringLiteral("TBSSetFontSize"))->popupMode(),
            QToolButton::InstantPopup);
  // Checking Giant before unchecking Medium must still end with only Giant checked on the Qt side.
  font_->Item(3).SetChecked(true);
  font_->Item(1).SetChecked(false);
  EXPECT_TRUE(action("TBISetGiantFont")->isChecked());
  EXPECT_FALSE(action("TBISetMediumFont")->isChecked());

  // Inserted items take their place among the drawn ones, in menus and on the bars.
  file_->Insert(1, std::make_unique<CommandItem>(CommandItemKind::Item, cp("Новый"), "NNew"));
  // Index 1 places NNew after N12 and before the separator.
  EXPECT_EQ(namesOf(menuOf("mFile")->actions()), (QStringList{"N12", "NNew", "-", "N5", "N4"}));
  auto sub = std::make_unique<CommandItem>(CommandItemKind::Submenu, cp("&Вид"), "mView");
  sub->Add(CommandItemKind::Item, cp("Обычный"), "NPlain");
  // An inserted submenu brings its children along: mView's menu appears holding NPlain.
  menu_.Items().Insert(1, std::move(sub));
  EXPECT_EQ(namesOf(menuBar_->actions()), (QStringList{"mFile", "mView", "mEdit"}));
  EXPECT_EQ(namesOf(menuOf("mView")->actions()), (QStringList{"NPlain"}));
  // Appending to the bar adds both the action and a new QToolButton.
  tools_.Items().Add(CommandItemKind::Item, "", "TBItemLast");
  EXPECT_EQ(namesOf(toolBar_->actions()), (QStringList{"TBItem1", "-", "TBSSetFontSize", "TBItem16", "TBItemLast"}));
  EXPECT_NE(window_.findChild<QToolButton*>(QStringLiteral("TBItemLast")), nullptr);

  // Deleted ones leave every view; a deleted submenu takes its items along.
  file_->Delete(file_->IndexOf(*file_->Find("N12")));
  EXPECT_EQ(namesOf(menuOf("mFile")->actions()), (QStringList{"NNew", "-", "N5", "N4"}));
  // Index 1 is mView, inserted above, so NPlain must vanish from the window too.
  menu_.Items().Delete(1);
  EXPECT_EQ(namesOf(menuBar_->actions()), (QStringList{"mFile", "mEdit"}));
  EXPECT_EQ(action("NPlain"), nullptr);
  // Extract hands the subtree out of the tree. The binder then drops its actions, so ActionOf on a
  // former child gives nullptr.
  std::unique_ptr<CommandItem> taken = tools_.Items().Extract(*font_);
  EXPECT_EQ(namesOf(toolBar_->actions()), (QStringList{"TBItem1", "-", "TBItem16", "TBItemLast"}));
  EXPECT_EQ(toolBinder_->ActionOf(taken->Item(0)), nullptr);
  taken->Item(0).SetCaption("x");  // no longer watched
}

TEST_F(BinderTest, TriggeringClicksTheItemAndMovesTheRadioCheck) {
  // AutoCheck moves the check within group 4. The item state and the action state must agree
  // afterwards.
  action("TBISetLargeFont")->trigger();
  ASSERT_EQ(clicks_.size(), 1u);
  EXPECT_EQ(clicks_[0].item, "TBISetLargeFont");
  EXPECT_EQ(clicks_[0].sender, font_->Find("TBISetLargeFont"));
  EXPECT_TRUE(font_->Find("TBISetLargeFont")->Checked());
  EXPECT_FALSE(font_->Find("TBISetMediumFont")->Checked());
  EXPECT_TRUE(action("TBISetLargeFont")->isChecked());
  EXPECT_FALSE(action("TBISetMediumFont")->isChecked());

  // The button part of the drop-down clicks the submenu item itself.
  window_.findChild<QToolButton*>(QStringLiteral("TBSSetFontSize"))->click();
  ASSERT_EQ(clicks_.size(), 2u);
  EXPECT_EQ(clicks_[1].item, "TBSSetFontSize");

  // The items decide: a handler that puts the check back wins over Qt's toggle.
  CommandItem& small = *font_->Find("TBISetSmallFont");
  // The handler runs after Qt has toggled the check, and the binder then shows the items' state,
  // so Small ends unchecked and Giant checked.
  small.OnClick = [this](void*) {
    font_->Find("TBISetSmallFont")->SetChecked(false);
    font_->Find("TBISetGiantFont")->SetChecked(true);
  };
  action("TBISetSmallFont")->trigger();
  EXPECT_FALSE(action("TBISetSmallFont")->isChecked());
  EXPECT_TRUE(action("TBISetGiantFont")->isChecked());
  EXPECT_FALSE(action("TBISetLargeFont")->isChecked());

  // A plain item never keeps a Qt check mark.
  action("N12")->trigger();
  EXPECT_FALSE(action("N12")->isChecked());
  EXPECT_EQ(clicks_.back().item, "N12");

  // A disabled item is not clicked.
  const size_t before = clicks_.size();
  // Disabling the item disables its action, and QAction::trigger does nothing on a disabled
  // action.
  file_->Find("N12")->SetEnabled(false);
  action("N12")->trigger();
  EXPECT_EQ(clicks_.size(), before);

  // A handler may delete its own item, or the whole menu.
  CommandItem& n4 = *file_->Find("N4");
  // The handler deletes its own item while the click is still being handled. Afterwards the menu
  // must simply lack N4.
  n4.OnClick = [this](void*) { file_->Delete(file_->IndexOf(*file_->Find("N4"))); };
  action("N4")->trigger();
  EXPECT_EQ(namesOf(menuOf("mFile")->actions()), (QStringList{"N12", "-", "N5"}));
}

TEST_F(BinderTest, RootMayDieFirst) {
  // Clearing the root empties the menu bar while the binder lives on.
  menu_.Items().Clear();
  EXPECT_TRUE(menuBar_->actions().isEmpty());
  EXPECT_EQ(menuBinder_->ActionOf(*font_), nullptr);
  // The tree is deleted before its binder. The bar loses the action at once, and deleting the
  // binder afterwards must still work.
  auto* container = new CommandItemTree;
  container->Items().Add(CommandItemKind::Item, "a", "NA");
  auto* binder = new ItemActionBinder(container->Items(), &window_);
  QToolBar bar;
  binder->FillToolBar(bar);
  ASSERT_EQ(bar.actions().size(), 1);
  delete container;
  EXPECT_TRUE(bar.actions().isEmpty());
  delete binder;
}

// The expected texts show the flags as 0x4000 Ctrl, 0x2000 Shift and 0x8000 Alt, with the key code
// in the low byte. Letters and digits are their ASCII codes, and 0x70 through 0x87 are F1 through
// F24 (0x87 − 0x70 = 23). Code 0, and a code with no key even when a flag is set, give an empty
// sequence.
TEST(ToKeySequence, CodesOfTheOriginalPlatform) {
  const struct {
    uint16_t code;
    const char* keys;
  } cases[] = {
      {0, ""},
      {0x4046, "Ctrl+F"},
      {0x4047, "Ctrl+G"},
      {'A', "A"},
      {'Z' | 0x2000, "Shift+Z"},
      {'0' | 0x8000, "Alt+0"},
      {'9' | 0x4000 | 0x2000, "Ctrl+Shift+9"},
      {0x70, "F1"},
      {0x72 | 0x2000, "Shift+F3"},
      {0x87, "F24"},
      {0x0D, "Return"},
      {0x1B, "Esc"},
      {0x2E | 0x4000, "Ctrl+Del"},
      {0x2D, "Ins"},
      {0x21, "PgUp"},
      {0x28 | 0x8000, "Alt+Down"},
      {0x25, "Left"},
      {0x20, "Space"},
      {0x08, "Backspace"},
      {0x6B | 0x4000, "Ctrl++"},
      {0xBD | 0x4000, "Ctrl+-"},
      {0x07, ""},  // no key has this code
      {0xFF | 0x4000, ""},
  };
  // PortableText keeps the expected strings independent of the locale. On a failure, the code is
  // printed in hex.
  for (const auto& c : cases)
    EXPECT_EQ(ToKeySequence(c.code).toString(QKeySequence::PortableText), QString::fromLatin1(c.keys))
        << "code 0x" << std::hex << c.code;
}

// The list has 25 entries. Indices 17 to 23 are empty paths with null icons. Every other entry
// loads as a 16×16 picture and yields a usable 16×16 pixmap.
TEST(ToolbarPictures, EveryPictureLoadsFromTheResources) {
  const std::vector<std::string> images = MainToolbarImages();
  ASSERT_EQ(images.size(), 25u);
  const ItemImageList list(images);
  for (int i = 0; i < 25; ++i) {
    const bool unused = i >= 17 && i <= 23;
    EXPECT_EQ(images[i].empty(), unused) << "index " << i;
    const QIcon icon = ItemIcon(&list, i);
    EXPECT_EQ(icon.isNull(), unused) << "index " << i;
    if (unused) continue;
    const QImage picture(QString::fromStdString(images[i]));
    EXPECT_FALSE(picture.isNull()) << images[i];
    EXPECT_EQ(picture.size(), QSize(16, 16)) << images[i];
    EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << images[i];
  }
  // A negative index, an index one past the end and a null list all give a null icon instead of
  // failing.
  EXPECT_TRUE(ItemIcon(&list, -1).isNull());
  EXPECT_TRUE(ItemIcon(&list, 25).isNull());
  EXPECT_TRUE(ItemIcon(nullptr, 0).isNull());
}

}  // namespace
