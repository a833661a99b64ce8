// The item tree (ui/items/commanditems.h) drawn with Qt: one QAction per item, kept in step with
// the items, in menu bars, menus and tool bars.
//
// The items stay the source of truth. A triggered QAction clicks its item (which does the
// automatic check and runs OnClick) and the Qt check marks are then read back from the items;
// any later change of an item, and any item inserted or deleted, shows at once wherever the
// item is drawn.
//
// QAction objectName = item name; text = caption ('&' marks the accelerator); a hint
// "Short|Long" gives the tool tip (before '|') and the status tip (after it), a hint without
// '|' gives both; checkable when AutoCheck or GroupIndex != 0, and the items of one group
// under one parent form an exclusive QActionGroup. A submenu is an action with a QMenu of its
// subitems; on a tool bar it is a button with a drop-down menu, split into a button and an
// arrow when the item is a DropdownCombo. Tool-bar buttons carry the item's name as well and
// show the picture only, unless the item's display mode asks for text (TextOnly,
// ImageAndText); TextOnly and TextOnlyInMenus leave the picture out of menus.
#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/items/commanditems.h"

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace lex::ui {

class ItemActionBinder : public QObject, private ItemChangeObserver, private ItemRemovalObserver {
 public:
  // Actions for every item below `root`, recursively. REQUIRES: a QApplication exists.
  // `root` may die before the binder; the actions then go with it. Pictures come from the
  // items' effective image lists; a container's Images field tells nobody when it changes,
  // so set it before the binder is made.
  ItemActionBinder(CommandItem& root, QObject* parent);
  ~ItemActionBinder() override;

  // Null for separators, the root and items not below the root.
  QAction* ActionOf(const CommandItem& item) const;
  // The drop-down menu of a submenu item; null for other items.
  QMenu* MenuOf(const CommandItem& item) const;
  // The root's items on the bar: submenus as menus with their items inside.
  void FillMenuBar(QMenuBar& bar);
  // The root's items as buttons (icons only, tool tips).
  void FillToolBar(QToolBar& bar);

 private:
  struct Entry {
    QAction* action = nullptr;    // owned by the binder; separators too
    std::unique_ptr<QMenu> menu;  // submenus: their subitems
  };

  void ItemChanged(CommandItem& parent, ItemChange change, CommandItem* item) override;
  void ItemRemoved(CommandItem& item) override;

  void attach(CommandItem& item);        // entries for the item and its subitems, observers on
  void detach(CommandItem& item);        // the reverse; the actions leave every widget
  void place(CommandItem& item);         // puts the item's action where its parent is drawn
  void update(const CommandItem& item);  // the action's texts, states, icon and group
  void updateTree(const CommandItem& item);
  void syncChecks();  // every check mark from its item
  void setupButton(QToolBar& bar, const CommandItem& item);
  QActionGroup* groupFor(const CommandItem& item);
  std::vector<QWidget*> viewsOf(const CommandItem& parent) const;

  CommandItem* root_;                                                   // null once the root is destroyed
  std::map<const CommandItem*, Entry> entries_;                         // every item below the root
  std::map<std::pair<const CommandItem*, int>, QActionGroup*> groups_;  // (parent, group index)
  std::vector<QPointer<QMenuBar>> menuBars_;                            // filled with the root's items
  std::vector<QPointer<QToolBar>> toolBars_;                            // likewise
};

// An item's shortcut code as a key sequence: a key code of the original platform ('A'..'Z',
// '0'..'9', F1 = 0x70 ... F24, arrows, Return, Escape, Delete ...) with 0x2000 Shift,
// 0x4000 Ctrl, 0x8000 Alt. Empty for 0 and for codes without a key here.
QKeySequence ToKeySequence(uint16_t shortCut);

// The main window's tool-bar pictures by index (resource paths; unused indexes are empty).
std::vector<std::string> MainToolbarImages();

// The picture at `index` of the list; an empty icon for a null list, an index out of range
// or an empty name.
QIcon ItemIcon(const ItemImageList* list, int index);

}  // namespace lex::ui
