/*
 * Mirrors a tree of the module's command items into the host's action items and keeps the two in
 * step. TVeltItemManager walks the tree once at construction. It makes one host item for each
 * module item in the same order and binds a TVelt_TBAction to each, so that the host's execute
 * calls reach the item's OnClick. items_ and hostItems_ are parallel lists: index i in one matches
 * index i in the other, and ItemChanged and ItemRemoved rely on this. Free notifications clear the
 * item pointers in both classes.
 */
#include "host/velt_menus.h"

#include "platform/com/widestring.h"
#include "platform/messages.h"

namespace lex::host {

using com::OleCheck;
using com::WideString;

// The item tells this action when it is destroyed. ItemRemoved then clears item_, and the
// destructor unregisters only from an item that is still alive.
TVelt_TBAction::TVelt_TBAction(ui::CommandItem& item) : item_(&item) { item.FreeNotification(this); }

TVelt_TBAction::~TVelt_TBAction() {
  if (item_) item_->RemoveFreeNotification(this);
}

void* TVelt_TBAction::GetInterface(const GUID& iid) { return com::FindInterface<IVeltEventSink>(this, iid); }

void TVelt_TBAction::ItemRemoved(ui::CommandItem& item) {
  if (&item == item_) item_ = nullptr;
}

HRESULT TVelt_TBAction::Invoke(IUnknown*) {
  // With no item or no click handler, the execution succeeds and does nothing.
  if (!item_ || !item_->OnClick) return S_OK;
  com::ComPtr<TVelt_TBAction> self(this);             // the handler may make the host let go of us
  const ui::ItemClickHandler handler = item_->OnClick;  // and may destroy the item
  // The person who chose the command is told what went wrong; the host only learns of what
  // could not be told (SafeCall).
  return com::SafeCall([&] {
    try {
      // The handler gets the action itself as its sender.
      handler(static_cast<TVelt_TBAction*>(this));
    } catch (const com::SilentAbort&) {
      // The silent abort is how a command stops without a word; it is not a failure.
    } catch (const std::exception& error) {
      showMessage(errorText(error), MsgIcon::Error, MsgButtons::Ok);
    }
  });
}

TVeltItemManager::TVeltItemManager(IVeltActionItem* hostRoot, ui::CommandItem& root) : root_(&root) {
  try {
    mirror(root, hostRoot);
  } catch (...) {
    // Not dropped: the items must not keep notifying a manager that was never made.
    detach();
    throw;
  }
}

TVeltItemManager::~TVeltItemManager() { detach(); }

void TVeltItemManager::mirror(ui::CommandItem& parent, IVeltActionItem* host) {
  parent.FreeNotification(this);
  // The parent is watched before its children are walked, so the root and every mirrored item
  // report changes and removal. With no host item, the subtree stays unmirrored.
  parent.RegisterNotification(this);
  if (!host) return;
  for (int i = 0; i < parent.Count(); ++i) {
    ui::CommandItem& item = parent.Item(i);
    // Separators go to the host with the caption "-", and copyProperties then skips their caption
    // and hint.
    const WideString caption = WideString::FromCp1251(item.IsSeparator() ? std::string("-") : item.Caption());
    com::ComPtr<IVeltActionItem> hostItem;
    // A refused item ends the walk at this level. Later siblings and their subtrees are not
    // mirrored, while earlier ones stay.
    if (host->AddItem(caption.get(), hostItem.put()) < 0 || !hostItem) break;
    // Pushed together with the host item so that the two lists stay index-aligned.
    items_.push_back(&item);
    hostItems_.push_back(hostItem);
    // The host item's execute sink takes over the action, and the manager keeps no reference of
    // its own.
    const com::ComPtr<TVelt_TBAction> action = com::MakeCom<TVelt_TBAction>(item);
    OleCheck(hostItem->SetOnExecute(action.get()), "IVeltActionItem.SetOnExecute");
    copyProperties(item, hostItem.get());
    mirror(item, hostItem.get());
  }
}

void TVeltItemManager::copyProperties(ui::CommandItem& item, IVeltActionItem* host) {
  if (!item.IsSeparator()) {
    OleCheck(host->SetCaption(WideString::FromCp1251(item.Caption()).get()), "IVeltActionItem.SetCaption");
    OleCheck(host->SetHint(WideString::FromCp1251(item.Hint()).get()), "IVeltActionItem.SetHint");
  }
  // The dropdown style is sent only for submenus.
  if (item.IsSubmenu()) OleCheck(host->SetDropdownCombo(item.DropdownCombo()), "IVeltActionItem.SetDropdownCombo");
  OleCheck(host->SetGroupIndex(item.GroupIndex()), "IVeltActionItem.SetGroupIndex");
  OleCheck(host->SetChecked(item.Checked()), "IVeltActionItem.SetChecked");
  OleCheck(host->SetEnabled(item.Enabled()), "IVeltActionItem.SetEnabled");
  OleCheck(host->SetVisible(item.Visible()), "IVeltActionItem.SetVisible");
  OleCheck(host->SetShortCut(item.ShortCut()), "IVeltActionItem.SetShortCut");
  OleCheck(host->SetImageIndex(item.ImageIndex()), "IVeltActionItem.SetImageIndex");
  const ui::ItemImageList* images = item.EffectiveImages();
  // An item without an effective image list sends handle 0.
  OleCheck(host->SetImages(images ? images->Handle() : 0), "IVeltActionItem.SetImages");
  OleCheck(host->SetDisplayMode(static_cast<int32_t>(item.DisplayMode())), "IVeltActionItem.SetDisplayMode");
}

void TVeltItemManager::detach() {
  if (root_) {
    root_->UnregisterNotification(this);
    root_->RemoveFreeNotification(this);
    root_ = nullptr;
  }
  for (ui::CommandItem* item : items_) {
    item->UnregisterNotification(this);
    item->RemoveFreeNotification(this);
  }
  items_.clear();
  hostItems_.clear();
}

void TVeltItemManager::ItemChanged(ui::CommandItem&, ui::ItemChange change, ui::CommandItem* item) {
  // Changes ordered below Invalidate are ignored, and so is every change once the manager is
  // detached.
  if (!root_ || !item || change < ui::ItemChange::Invalidate) return;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == item) copyProperties(*item, hostItems_[i].get());
}

void TVeltItemManager::ItemRemoved(ui::CommandItem& item) {
  // Losing the root ends the mirror: notifications are dropped and the references to the host
  // items are released.
  if (&item == root_) {
    detach();
    return;
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] != &item) continue;
    item.UnregisterNotification(this);
    item.RemoveFreeNotification(this);
    // Erased at the same index in both lists to keep them aligned. This code releases the host
    // item's reference but does not remove the item from the host menu.
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    hostItems_.erase(hostItems_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

}  // namespace lex::host
