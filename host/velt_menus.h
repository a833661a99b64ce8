// Mirroring a module's menu items into the host's menu (unit velt_menus).
//
// TVeltItemManager copies a tree of items (ui/items/commanditems.h) into the host menu once, at
// creation, and from then on keeps each host item's properties in step with its item. Items
// added later are not mirrored. The host calls an item's action object when the user chooses
// it, and the action runs the item's click handler.
#pragma once

#include <vector>

#include "host/include/vltdlex.h"
#include "platform/com/com.h"
#include "ui/items/commanditems.h"

namespace lex::host {

// The host's execute call for one item. The host holds it; the manager does not.
class TVelt_TBAction : public com::ComObjectBase, public IVeltEventSink, private ui::ItemRemovalObserver {
  LEX_COM_IUNKNOWN
 public:
  explicit TVelt_TBAction(ui::CommandItem& item);
  ~TVelt_TBAction() override;

  // The item; null once it has been destroyed (the action then does nothing).
  ui::CommandItem* Item() const { return item_; }

  // Runs the item's click handler with this action as the sender. A std::exception is shown
  // in an error box (the silent abort without one); 0. Anything else gives E_UNEXPECTED.
  HRESULT VELT_STDCALL Invoke(IUnknown* args) override;

 protected:
  void* GetInterface(const GUID& iid) override;

 private:
  void ItemRemoved(ui::CommandItem& item) override;

  ui::CommandItem* item_;  // not owned
};

class TVeltItemManager : private ui::ItemChangeObserver, private ui::ItemRemovalObserver {
 public:
  // Mirrors the subitems of `root` into `hostRoot` (the host menu root or any host item) at
  // once. A host that refuses an item stops that level; what was mirrored stays. A failure
  // reported by a host setter throws ComError and leaves nothing registered.
  TVeltItemManager(IVeltActionItem* hostRoot, ui::CommandItem& root);
  ~TVeltItemManager();
  TVeltItemManager(const TVeltItemManager&) = delete;
  TVeltItemManager& operator=(const TVeltItemManager&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  ui::CommandItem* MirroredItem(int index) const { return items_.at(static_cast<size_t>(index)); }
  IVeltActionItem* HostItem(int index) const { return hostItems_.at(static_cast<size_t>(index)).get(); }
  bool Active() const { return root_ != nullptr; }

 private:
  void mirror(ui::CommandItem& parent, IVeltActionItem* host);
  void copyProperties(ui::CommandItem& item, IVeltActionItem* host);
  // Unregisters from the root and every mirrored item and drops both lists (as when the root
  // goes away); harmless when repeated.
  void detach();
  void ItemChanged(ui::CommandItem& parent, ui::ItemChange change, ui::CommandItem* item) override;
  void ItemRemoved(ui::CommandItem& item) override;

  ui::CommandItem* root_;                                // mirrored root, not owned; null when detached
  std::vector<ui::CommandItem*> items_;                  // mirrored items in mirroring order
  std::vector<com::ComPtr<IVeltActionItem>> hostItems_;  // host item of each, same position
};

}  // namespace lex::host
