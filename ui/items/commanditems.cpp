/*
 * Implements the command-item tree: each item owns its subitems through unique pointers, links
 * back to its parent, and keeps two observer lists. A property setter stores a changed value and
 * calls changed(), which forwards to the parent's notify(), so an observer registered at an item
 * hears about every subitem's changes. Structural edits and update brackets call notify() on the
 * item itself. Destruction tells removal observers first, then deletes subitems last-first, and
 * each deletion raises Deleted. CommandItemTree holds a Submenu root and names itself its owner,
 * so image lookup can end at the tree.
 */
#include "ui/items/commanditems.h"

#include <algorithm>
#include <stdexcept>

namespace lex::ui {

namespace {
// Linear search by pointer identity. It keeps observers from being added twice and lets a loop
// over a copied list skip observers removed meanwhile.
template <class T>
bool contains(const std::vector<T*>& list, T* p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}
// Erase-remove drops every occurrence and does nothing when the pointer is absent.
template <class T>
void erase(std::vector<T*>& list, T* p) {
  list.erase(std::remove(list.begin(), list.end(), p), list.end());
}
}  // namespace

CommandItem::CommandItem(CommandItemKind kind, std::string caption, std::string name)
    : kind_(kind), name_(std::move(name)), caption_(std::move(caption)) {}

CommandItem::~CommandItem() {
  // Observers may unregister while being told; each is told once if still registered.
  const std::vector<ItemRemovalObserver*> observers = removalObservers_;
  for (ItemRemovalObserver* o : observers)
    if (contains(removalObservers_, o)) o->ItemRemoved(*this);
  removalObservers_.clear();
  // Change observers are still registered here, so each receives a Deleted notice for every
  // subitem, last first, before its list is emptied.
  Clear();
  changeObservers_.clear();
}

// A root item has no parent and tells nobody. Observers registered at an item never hear about
// that item's own properties, only about its subitems.
void CommandItem::changed(ItemChange change) {
  if (parent_) parent_->notify(change, this);
}

// The loop runs over a copy. An observer registered during the loop is not told this time, and one
// removed before its turn is skipped.
void CommandItem::notify(ItemChange change, CommandItem* item) {
  const std::vector<ItemChangeObserver*> observers = changeObservers_;
  for (ItemChangeObserver* o : observers)
    if (contains(changeObservers_, o)) o->ItemChanged(*this, change, item);
}

// Every setter returns early on an equal value, so repeating a value raises nothing. Text,
// visibility, shortcut, image, mode and combo changes ask for a resize; hint, enabled, checked and
// group only invalidate.
void CommandItem::SetName(std::string name) {
  if (name == name_) return;
  name_ = std::move(name);
  changed(ItemChange::NameChanged);
}
void CommandItem::SetCaption(std::string caption) {
  if (caption == caption_) return;
  caption_ = std::move(caption);
  changed(ItemChange::InvalidateAndResize);
}
void CommandItem::SetHint(std::string hint) {
  if (hint == hint_) return;
  hint_ = std::move(hint);
  changed(ItemChange::Invalidate);
}
void CommandItem::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  changed(ItemChange::Invalidate);
}
void CommandItem::SetVisible(bool on) {
  if (on == visible_) return;
  visible_ = on;
  changed(ItemChange::InvalidateAndResize);
}
void CommandItem::SetChecked(bool on) {
  if (on == checked_) return;
  checked_ = on;
  changed(ItemChange::Invalidate);
}
void CommandItem::SetShortCut(uint16_t shortCut) {
  if (shortCut == shortCut_) return;
  shortCut_ = shortCut;
  changed(ItemChange::InvalidateAndResize);
}
void CommandItem::SetImageIndex(int index) {
  if (index == imageIndex_) return;
  imageIndex_ = index;
  changed(ItemChange::InvalidateAndResize);
}
void CommandItem::SetGroupIndex(int index) {
  if (index == groupIndex_) return;
  groupIndex_ = index;
  changed(ItemChange::Invalidate);
}
void CommandItem::SetDisplayMode(ItemDisplayMode mode) {
  if (mode == displayMode_) return;
  displayMode_ = mode;
  changed(ItemChange::InvalidateAndResize);
}
void CommandItem::SetDropdownCombo(bool on) {
  if (on == dropdownCombo_) return;
  dropdownCombo_ = on;
  changed(ItemChange::InvalidateAndResize);
}
// Only the pointer is compared, so changing a list's contents under the same pointer raises no
// notice.
void CommandItem::SetImages(ItemImageList* images) {
  if (images == images_) return;
  images_ = images;
  changed(ItemChange::InvalidateAndResize);
}

// Walks up the parent chain to the first item with its own list. For example, an item without
// images under a submenu with list L gets L. If no item on the chain has a list, the root's owner
// answers, or the result is null for an ownerless root.
ItemImageList* CommandItem::EffectiveImages() const {
  const CommandItem* item = this;
  for (;;) {
    if (item->images_) return item->images_;
    if (!item->parent_) break;
    item = item->parent_;
  }
  return item->owner_ ? item->owner_->OwnerImages() : nullptr;
}

int CommandItem::IndexOf(const CommandItem& item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == &item) return static_cast<int>(i);
  return -1;
}

// Appending is Insert at index Count().
CommandItem& CommandItem::Add(std::unique_ptr<CommandItem> item) { return Insert(Count(), std::move(item)); }

// Every check runs before anything changes, so a throw leaves this tree as it was. Valid indices
// run from 0 to Count() inclusive.
CommandItem& CommandItem::Insert(int index, std::unique_ptr<CommandItem> item) {
  if (!item) throw std::invalid_argument("CommandItem::Insert: no item");
  if (item->parent_) throw std::logic_error("CommandItem::Insert: the item already has a parent");
  if (index < 0 || index > Count()) throw std::out_of_range("CommandItem::Insert: index out of range");
  // The reference is taken before the move empties `item`.
  CommandItem& added = *item;
  added.parent_ = this;
  items_.insert(items_.begin() + index, std::move(item));
  // Observers are told only after the item sits at its index with its parent set.
  notify(ItemChange::Inserted, &added);
  return added;
}

CommandItem& CommandItem::Add(CommandItemKind kind, std::string caption, std::string name) {
  return Add(std::make_unique<CommandItem>(kind, std::move(caption), std::move(name)));
}

// Only direct subitems are found, so a grandchild gives null. The parent link is cleared before
// Deleted goes out, and the caller then owns the item with its whole branch.
std::unique_ptr<CommandItem> CommandItem::Extract(CommandItem& item) {
  const int index = IndexOf(item);
  if (index < 0) return nullptr;
  std::unique_ptr<CommandItem> taken = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  taken->parent_ = nullptr;
  notify(ItemChange::Deleted, taken.get());
  return taken;
}

// Extract raises Deleted. Resetting then runs the item's destructor, which tells its removal
// observers and clears its own subitems.
void CommandItem::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("CommandItem::Delete: index out of range");
  std::unique_ptr<CommandItem> victim = Extract(*items_[static_cast<size_t>(index)]);
  victim.reset();
}

// Working from the end keeps the remaining indices stable: with three items it deletes 2, then 1,
// then 0.
void CommandItem::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}

// Pre-order search: this item is tested before its subitems, and the first match wins.
CommandItem* CommandItem::Find(std::string_view name) {
  if (name_ == name) return this;
  for (const auto& item : items_)
    if (CommandItem* found = item->Find(name)) return found;
  return nullptr;
}

// Brackets nest. Begin, Begin, End, End raises one begin notice at the first call and one end
// notice at the last.
void CommandItem::BeginUpdate() {
  if (updateCount_++ == 0) notify(ItemChange::SubitemsBeginUpdate, nullptr);
}

// An unmatched EndUpdate is ignored, so the counter never goes below zero.
void CommandItem::EndUpdate() {
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) notify(ItemChange::SubitemsEndUpdate, nullptr);
}

// With AutoCheck and a group, each sibling in the same group is unchecked (each raising
// Invalidate) and this item is checked. Without a group the mark toggles. OnClick runs whether or
// not AutoCheck is set.
void CommandItem::Click(void* sender) {
  if (autoCheck_) {
    if (groupIndex_ != 0) {
      if (parent_) {
        for (const auto& sibling : parent_->items_)
          if (sibling.get() != this && sibling->groupIndex_ == groupIndex_) sibling->SetChecked(false);
      }
      SetChecked(true);
    } else {
      SetChecked(!checked_);
    }
  }
  if (OnClick) OnClick(sender ? sender : this);
}

// Null and already-registered observers are ignored, so each observer is told at most once per
// event.
void CommandItem::RegisterNotification(ItemChangeObserver* observer) {
  if (observer && !contains(changeObservers_, observer)) changeObservers_.push_back(observer);
}
void CommandItem::UnregisterNotification(ItemChangeObserver* observer) { erase(changeObservers_, observer); }
void CommandItem::FreeNotification(ItemRemovalObserver* observer) {
  if (observer && !contains(removalObservers_, observer)) removalObservers_.push_back(observer);
}
void CommandItem::RemoveFreeNotification(ItemRemovalObserver* observer) { erase(removalObservers_, observer); }

// The root is a Submenu whose owner is this tree, so EffectiveImages falls back to the tree's
// Images.
CommandItemTree::CommandItemTree() : items_(std::make_unique<CommandItem>(CommandItemKind::Submenu)) {
  items_->SetOwner(this);
}

// The root and its whole branch are destroyed here, telling their observers, inside the tree's
// destructor body.
CommandItemTree::~CommandItemTree() { items_.reset(); }

}  // namespace lex::ui
