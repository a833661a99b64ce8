// Menu and tool-bar items as a tree of plain objects (no Qt): captions, hints, states,
// shortcuts, images, radio groups, submenus and click handlers. The main window's menu bar
// and tool bars are described this way and drawn by the Qt layer; the module's host menu
// command is described this way and mirrored into the host's menu (host/velt_menus.h).
//
// Observers learn what happens to the tree the way the original toolkit tells them:
//  - change notifications: an observer registered at an item hears about that item's
//    subitems (inserted, deleted, update brackets, and "invalidated" for any change of a
//    subitem's appearance or properties);
//  - free notifications: an observer hears when a particular item is destroyed.
// Observers may register and unregister from inside a notification.
//
// Texts are Windows-1251. Items are owned by their parent; a root is owned by its container,
// tool bar or creator.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lex::ui {

class CommandItem;

// Images by name (resource paths the Qt layer turns into icons). Across the host boundary a
// list is known by its handle.
class ItemImageList {
 public:
  explicit ItemImageList(std::vector<std::string> images = {}) : images_(std::move(images)) {}
  intptr_t Handle() const { return reinterpret_cast<intptr_t>(this); }
  int Count() const { return static_cast<int>(images_.size()); }
  const std::string& Image(int index) const { return images_.at(static_cast<size_t>(index)); }
  void Add(std::string image) { images_.push_back(std::move(image)); }

 private:
  std::vector<std::string> images_;  // image names in index order
};

// What owns a root item and may lend it images: an item container or a tool bar.
class ItemTreeOwner {
 public:
  virtual ItemImageList* OwnerImages() const = 0;

 protected:
  ~ItemTreeOwner() = default;
};

enum class CommandItemKind { Item, Submenu, Separator };
// Values as the host menu takes them.
enum class ItemDisplayMode : int32_t { Default = 0, TextOnly = 1, TextOnlyInMenus = 2, ImageAndText = 3 };
// Change kinds in the toolkit's order; Invalidate and every later kind mean that the item's
// appearance or properties changed.
enum class ItemChange {
  Inserted,
  Deleted,
  SubitemsChanged,
  SubitemsBeginUpdate,
  SubitemsEndUpdate,
  Invalidate,
  InvalidateAndResize,
  RecreateViewers,
  NameChanged,
  SubMenuImagesChanged,
};

class ItemChangeObserver {
 public:
  // `parent` is the item the observer registered at; `item` the subitem concerned (null for
  // update brackets).
  virtual void ItemChanged(CommandItem& parent, ItemChange change, CommandItem* item) = 0;

 protected:
  ~ItemChangeObserver() = default;
};

class ItemRemovalObserver {
 public:
  // `item` is being destroyed (its subitems still exist).
  virtual void ItemRemoved(CommandItem& item) = 0;

 protected:
  ~ItemRemovalObserver() = default;
};

// `sender` is what caused the click: the item for clicks in our own menus, the host's action
// object for clicks in the host menu.
using ItemClickHandler = std::function<void(void* sender)>;

class CommandItem {
 public:
  explicit CommandItem(CommandItemKind kind = CommandItemKind::Item, std::string caption = {},
                       std::string name = {});
  // Tells the free-notification observers, then destroys the subitems.
  virtual ~CommandItem();
  CommandItem(const CommandItem&) = delete;
  CommandItem& operator=(const CommandItem&) = delete;

  // ---- properties; setters tell the parent's observers when the value changes ----
  CommandItemKind Kind() const { return kind_; }
  bool IsSeparator() const { return kind_ == CommandItemKind::Separator; }
  bool IsSubmenu() const { return kind_ == CommandItemKind::Submenu; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name);
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool Visible() const { return visible_; }
  void SetVisible(bool on);
  bool Checked() const { return checked_; }
  void SetChecked(bool on);
  // Clicking checks the item (in a group: and unchecks the group's others) or toggles it.
  bool AutoCheck() const { return autoCheck_; }
  void SetAutoCheck(bool on) { autoCheck_ = on; }
  // A key code with 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt; 0 for none.
  uint16_t ShortCut() const { return shortCut_; }
  void SetShortCut(uint16_t shortCut);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int index);
  ItemDisplayMode DisplayMode() const { return displayMode_; }
  void SetDisplayMode(ItemDisplayMode mode);
  // Submenu items only: the item is a button with a drop-down arrow.
  bool DropdownCombo() const { return dropdownCombo_; }
  void SetDropdownCombo(bool on);
  ItemImageList* Images() const { return images_; }
  void SetImages(ItemImageList* images);  // not owned
  // Own images, else the nearest parent's, else the root's owner's; null when none has any.
  ItemImageList* EffectiveImages() const;

  ItemClickHandler OnClick;  // run by Click() and by the host menu

  // ---- subitems ----
  CommandItem* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(items_.size()); }
  CommandItem& Item(int index) const { return *items_.at(static_cast<size_t>(index)); }
  int IndexOf(const CommandItem& item) const;  // -1 when not a subitem
  // Takes the item (REQUIRES: it has no parent) and appends it or inserts it at `index`.
  CommandItem& Add(std::unique_ptr<CommandItem> item);
  CommandItem& Insert(int index, std::unique_ptr<CommandItem> item);
  // Convenience: appends a new item and returns it.
  CommandItem& Add(CommandItemKind kind, std::string caption, std::string name = {});
  // Takes a subitem out of the tree and hands it back; null when it is not a subitem.
  std::unique_ptr<CommandItem> Extract(CommandItem& item);
  void Delete(int index);  // destroys the subitem
  void Clear();            // destroys every subitem, last first
  // This item or a descendant by name, depth first; null when none.
  CommandItem* Find(std::string_view name);
  void BeginUpdate();
  void EndUpdate();

  // Auto-check handling, then OnClick with `sender` (this item when null).
  void Click(void* sender = nullptr);

  // ---- observers ----
  void RegisterNotification(ItemChangeObserver* observer);
  void UnregisterNotification(ItemChangeObserver* observer);
  void FreeNotification(ItemRemovalObserver* observer);
  void RemoveFreeNotification(ItemRemovalObserver* observer);

  // The container or tool bar whose root this item is.
  ItemTreeOwner* Owner() const { return owner_; }
  void SetOwner(ItemTreeOwner* owner) { owner_ = owner; }

 private:
  void changed(ItemChange change);                    // tells the parent's observers about this item
  void notify(ItemChange change, CommandItem* item);  // tells this item's observers

  CommandItemKind kind_;                                    // plain item, submenu or separator
  std::string name_;                                        // component name, for Find
  std::string caption_;                                     // menu text ("&" marks the accelerator)
  std::string hint_;                                        // status-bar and tool-tip text
  bool enabled_ = true;                                     // can be clicked
  bool visible_ = true;                                     // is shown
  bool checked_ = false;                                    // check mark
  bool autoCheck_ = false;                                  // clicking changes the check mark
  bool dropdownCombo_ = false;                              // submenu drawn as a button with an arrow
  uint16_t shortCut_ = 0;                                   // key code with modifier bits
  int imageIndex_ = -1;                                     // image in the effective list, -1 none
  int groupIndex_ = 0;                                      // radio group, 0 none
  ItemDisplayMode displayMode_ = ItemDisplayMode::Default;  // what a button shows
  ItemImageList* images_ = nullptr;                         // own images (not owned)
  CommandItem* parent_ = nullptr;                           // the item holding this one
  ItemTreeOwner* owner_ = nullptr;                          // container or tool bar of a root item
  std::vector<std::unique_ptr<CommandItem>> items_;         // subitems in order
  std::vector<ItemChangeObserver*> changeObservers_;        // registered at this item
  std::vector<ItemRemovalObserver*> removalObservers_;      // told when this item is destroyed
  int updateCount_ = 0;                                     // open BeginUpdate brackets
};

// A holder of one root item and the images its items may use.
class CommandItemTree : public ItemTreeOwner {
 public:
  CommandItemTree();
  virtual ~CommandItemTree();
  CommandItem& Items() { return *items_; }
  ItemImageList* Images = nullptr;  // not owned
  ItemImageList* OwnerImages() const override { return Images; }

 private:
  std::unique_ptr<CommandItem> items_;  // the root item
};

// A tool bar: a container with a name, a caption and a visible state of its own.
class CommandToolBar : public CommandItemTree {
 public:
  std::string Name;     // component name
  std::string Caption;  // shown when floating
  bool Visible = true;  // shown in the window
};

}  // namespace lex::ui
