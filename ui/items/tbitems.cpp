/*
 * Implements TBItem, a tree of items like CommandItem's: parents own subitems through unique
 * pointers, and setters report real changes through changed() to the parent's change observers.
 * Insert, Extract, Delete and Clear edit the subitem list and notify the item itself. The
 * destructor tells removal observers before clearing subitems. EffectiveImages climbs parents and
 * finally asks the root's owner. TBItemContainer creates a Submenu root and names itself its
 * owner.
 */
#include "ui/items/tbitems.h"

#include <algorithm>
#include <stdexcept>

namespace lex::ui {

namespace {
// Identity search. It stops duplicate registrations and lets notification loops skip observers
// that left mid-loop.
template <class T>
bool contains(const std::vector<T*>& list, T* p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}
// Removes every copy of the pointer; an absent pointer leaves the list unchanged.
template <class T>
void erase(std::vector<T*>& list, T* p) {
  list.erase(std::remove(list.begin(), list.end(), p), list.end());
}
}  // namespace

TBItem::TBItem(TBItemKind kind, std::string caption, std::string name)
    : kind_(kind), name_(std::move(name)), caption_(std::move(caption)) {}

TBItem::~TBItem() {
  // Observers may unregister while being told; each is told once if still registered.
  const std::vector<TBRemovalObserver*> observers = removalObservers_;
  for (TBRemovalObserver* o : observers)
    if (contains(removalObservers_, o)) o->ItemRemoved(*this);
  removalObservers_.clear();
  // Each subitem deletion notifies the change observers still listed, so the change list is
  // cleared only afterwards.
  Clear();
  changeObservers_.clear();
}

// Nothing is told for a parentless item, and an item's own observers learn only about its
// subitems.
void TBItem::changed(TBChange change) {
  if (parent_) parent_->notify(change, this);
}

// A copy is walked, so callbacks may register or unregister. Late registrants wait for the next
// event, and removed ones are skipped.
void TBItem::notify(TBChange change, TBItem* item) {
  const std::vector<TBChangeObserver*> observers = changeObservers_;
  for (TBChangeObserver* o : observers)
    if (contains(changeObservers_, o)) o->ItemChanged(*this, change, item);
}

// Setters ignore an equal value. Size-affecting properties raise InvalidateAndResize; hint,
// enabled, checked and group raise Invalidate.
void TBItem::SetName(std::string name) {
  if (name == name_) return;
  name_ = std::move(name);
  changed(TBChange::NameChanged);
}
void TBItem::SetCaption(std::string caption) {
  if (caption == caption_) return;
  caption_ = std::move(caption);
  changed(TBChange::InvalidateAndResize);
}
void TBItem::SetHint(std::string hint) {
  if (hint == hint_) return;
  hint_ = std::move(hint);
  changed(TBChange::Invalidate);
}
void TBItem::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  changed(TBChange::Invalidate);
}
void TBItem::SetVisible(bool on) {
  if (on == visible_) return;
  visible_ = on;
  changed(TBChange::InvalidateAndResize);
}
void TBItem::SetChecked(bool on) {
  if (on == checked_) return;
  checked_ = on;
  changed(TBChange::Invalidate);
}
void TBItem::SetShortCut(uint16_t shortCut) {
  if (shortCut == shortCut_) return;
  shortCut_ = shortCut;
  changed(TBChange::InvalidateAndResize);
}
void TBItem::SetImageIndex(int index) {
  if (index == imageIndex_) return;
  imageIndex_ = index;
  changed(TBChange::InvalidateAndResize);
}
void TBItem::SetGroupIndex(int index) {
  if (index == groupIndex_) return;
  groupIndex_ = index;
  changed(TBChange::Invalidate);
}
void TBItem::SetDisplayMode(TBDisplayMode mode) {
  if (mode == displayMode_) return;
  displayMode_ = mode;
  changed(TBChange::InvalidateAndResize);
}
void TBItem::SetDropdownCombo(bool on) {
  if (on == dropdownCombo_) return;
  dropdownCombo_ = on;
  changed(TBChange::InvalidateAndResize);
}
// Pointer comparison only: a list edited in place raises nothing.
void TBItem::SetImages(TBImageList* images) {
  if (images == images_) return;
  images_ = images;
  changed(TBChange::InvalidateAndResize);
}

// The first own list on the way up wins. When none is found, the topmost item's owner supplies
// one, or the result is null without an owner.
TBImageList* TBItem::EffectiveImages() const {
  const TBItem* item = this;
  for (;;) {
    if (item->images_) return item->images_;
    if (!item->parent_) break;
    item = item->parent_;
  }
  return item->owner_ ? item->owner_->OwnerImages() : nullptr;
}

int TBItem::IndexOf(const TBItem& item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == &item) return static_cast<int>(i);
  return -1;
}

TBItem& TBItem::Add(std::unique_ptr<TBItem> item) { return Insert(Count(), std::move(item)); }

// All checks precede any change, so a throw leaves this tree unchanged. `index` may equal Count()
// to append.
TBItem& TBItem::Insert(int index, std::unique_ptr<TBItem> item) {
  if (!item) throw std::invalid_argument("TBItem::Insert: no item");
  if (item->parent_) throw std::logic_error("TBItem::Insert: the item already has a parent");
  if (index < 0 || index > Count()) throw std::out_of_range("TBItem::Insert: index out of range");
  // The reference is kept because the move below empties `item`.
  TBItem& added = *item;
  added.parent_ = this;
  items_.insert(items_.begin() + index, std::move(item));
  // The notice follows insertion, so observers find the item in place with its parent set.
  notify(TBChange::Inserted, &added);
  return added;
}

TBItem& TBItem::Add(TBItemKind kind, std::string caption, std::string name) {
  return Add(std::make_unique<TBItem>(kind, std::move(caption), std::move(name)));
}

// Searches direct subitems only. The parent link is cleared before Deleted is raised, and the
// returned pointer owns the branch.
std::unique_ptr<TBItem> TBItem::Extract(TBItem& item) {
  const int index = IndexOf(item);
  if (index < 0) return nullptr;
  std::unique_ptr<TBItem> taken = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  taken->parent_ = nullptr;
  notify(TBChange::Deleted, taken.get());
  return taken;
}

// Deleted is raised during extraction, then the reset runs the item's destructor, which informs
// its removal observers.
void TBItem::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("TBItem::Delete: index out of range");
  std::unique_ptr<TBItem> victim = Extract(*items_[static_cast<size_t>(index)]);
  victim.reset();
}

// Deleting from the end avoids shifting indices: with two items, index 1 goes and then index 0.
void TBItem::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}

// Depth-first pre-order search that returns the first matching item, this one included.
TBItem* TBItem::Find(std::string_view name) {
  if (name_ == name) return this;
  for (const auto& item : items_)
    if (TBItem* found = item->Find(name)) return found;
  return nullptr;
}

// Only the outermost BeginUpdate and the matching EndUpdate notify; nested pairs only move the
// counter.
void TBItem::BeginUpdate() {
  if (updateCount_++ == 0) notify(TBChange::SubitemsBeginUpdate, nullptr);
}

// An EndUpdate without a matching BeginUpdate returns early.
void TBItem::EndUpdate() {
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) notify(TBChange::SubitemsEndUpdate, nullptr);
}

// In an auto-check group, same-group siblings are unchecked and this item checked. Ungrouped
// auto-check toggles the mark. OnClick then runs with `sender`, or this item when `sender` is
// null.
void TBItem::Click(void* sender) {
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

// Null and repeated observers are not added.
void TBItem::RegisterNotification(TBChangeObserver* observer) {
  if (observer && !contains(changeObservers_, observer)) changeObservers_.push_back(observer);
}
void TBItem::UnregisterNotification(TBChangeObserver* observer) { erase(changeObservers_, observer); }
void TBItem::FreeNotification(TBRemovalObserver* observer) {
  if (observer && !contains(removalObservers_, observer)) removalObservers_.push_back(observer);
}
void TBItem::RemoveFreeNotification(TBRemovalObserver* observer) { erase(removalObservers_, observer); }

// The Submenu root gets this container as owner, so image lookup ends here.
TBItemContainer::TBItemContainer() : items_(std::make_unique<TBItem>(TBItemKind::Submenu)) {
  items_->SetOwner(this);
}

TBItemContainer::~TBItemContainer() { items_.reset(); }

}  // namespace lex::ui
