/*
 * Mirrors a CommandItem tree into Qt. ItemActionBinder gives each item a QAction, plus a QMenu for
 * submenus, stores them in entries_, and registers as change and removal observer on every item.
 * attach builds entries depth first, and place inserts each action into its parent's views: the
 * remembered menu bars and tool bars for the root's subitems, otherwise the parent's menu.
 * Notifications add, remove or refresh entries. A triggered action runs the item's Click and then
 * copies check marks back into Qt. Helper functions turn shortcut codes into key sequences and
 * image lists into icons from a compiled resource.
 */
#include "ui/widgets/commandview.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

#include "ui/widgets/messagebox.h"

// Outside any namespace, as the resource compiler names it.
// Pictures are handed out on the GUI thread only.
static void initToolbarIcons() {
  // The resource is registered at most once. MainToolbarImages and ItemIcon both call this before
  // they use resource paths.
  static bool done = false;
  if (done) return;
  Q_INIT_RESOURCE(lex_toolbar_icons);
  done = true;
}

namespace lex::ui {

namespace {

// "Short|Long": the short part for tool tips, the long one for the status bar.
std::pair<QString, QString> splitHint(const std::string& hint) {
  // Only the first bar splits the hint. "Save|Save the document" gives tool tip "Save" and status
  // tip "Save the document"; a hint without a bar is used for both.
  const QString text = toQString(hint);
  const qsizetype bar = text.indexOf(QLatin1Char('|'));
  if (bar < 0) return {text, text};
  return {text.left(bar), text.mid(bar + 1)};
}

// A group item without AutoCheck is still checkable, so a Qt group can show its mark.
bool isCheckable(const CommandItem& item) { return item.AutoCheck() || item.GroupIndex() != 0; }

}  // namespace

// The root itself gets no entry; only its subitems become actions, each attached with its whole
// branch.
ItemActionBinder::ItemActionBinder(CommandItem& root, QObject* parent) : QObject(parent), root_(&root) {
  root.RegisterNotification(this);
  root.FreeNotification(this);
  for (int i = 0; i < root.Count(); ++i) attach(root.Item(i));
}

// Destroying the menus here leaves detach no menu to schedule. When the root is already gone,
// root_ is null and only the entries' own members remain to free.
ItemActionBinder::~ItemActionBinder() {
  // The menus have no parent widget; nothing is shown once the binder goes.
  for (auto& [item, entry] : entries_) entry.menu.reset();
  if (root_) {
    for (int i = 0; i < root_->Count(); ++i) detach(root_->Item(i));
    root_->UnregisterNotification(this);
    root_->RemoveFreeNotification(this);
  }
}

// Separators have an action in entries_ but are reported as having none.
QAction* ItemActionBinder::ActionOf(const CommandItem& item) const {
  const auto found = entries_.find(&item);
  if (found == entries_.end() || item.IsSeparator()) return nullptr;
  return found->second.action;
}

// Null for items that are not submenus or have no entry.
QMenu* ItemActionBinder::MenuOf(const CommandItem& item) const {
  const auto found = entries_.find(&item);
  return found == entries_.end() ? nullptr : found->second.menu.get();
}

// The bar is remembered even without a root, so later root insertions reach it. at() relies on
// attach having made an entry for every root subitem.
void ItemActionBinder::FillMenuBar(QMenuBar& bar) {
  menuBars_.emplace_back(&bar);
  if (!root_) return;
  for (int i = 0; i < root_->Count(); ++i) bar.addAction(entries_.at(&root_->Item(i)).action);
}

// Buttons exist only after addAction, so each button is set up after its action is added.
void ItemActionBinder::FillToolBar(QToolBar& bar) {
  toolBars_.emplace_back(&bar);
  if (!root_) return;
  for (int i = 0; i < root_->Count(); ++i) {
    bar.addAction(entries_.at(&root_->Item(i)).action);
    setupButton(bar, root_->Item(i));
  }
}

// operator[] creates the entry. The action is parented to the binder. Separators get neither a
// menu nor a click handler.
void ItemActionBinder::attach(CommandItem& item) {
  Entry& entry = entries_[&item];
  entry.action = new QAction(this);
  if (item.IsSeparator()) {
    entry.action->setSeparator(true);
  } else {
    if (item.IsSubmenu()) {
      entry.menu = std::make_unique<QMenu>();
      entry.action->setMenu(entry.menu.get());
    }
    // A raw item pointer is captured; detach disconnects the action before the item is gone.
    CommandItem* target = &item;
    connect(entry.action, &QAction::triggered, this, [this, target] {
      // The handler may close the window that owns this binder, or change the tree.
      const QPointer<ItemActionBinder> self(this);
      target->Click();
      // Qt toggles checkable actions on its own when they are triggered, so the model's marks are
      // copied back after Click.
      if (self) self->syncChecks();
    });
  }
  // Registering at each item lets changes of its subitems reach ItemChanged.
  item.RegisterNotification(this);
  item.FreeNotification(this);
  update(item);
  // Subitems are built and placed into this item's menu recursively, depth first.
  for (int i = 0; i < item.Count(); ++i) {
    attach(item.Item(i));
    place(item.Item(i));
  }
}

// Unknown items return at once, so a repeated detach is harmless. Subitems are detached before
// their parent's menu is scheduled for deletion.
void ItemActionBinder::detach(CommandItem& item) {
  const auto found = entries_.find(&item);
  if (found == entries_.end()) return;
  for (int i = 0; i < item.Count(); ++i) detach(item.Item(i));
  item.UnregisterNotification(this);
  item.RemoveFreeNotification(this);
  QAction* action = found->second.action;
  QObject::disconnect(action, nullptr, this, nullptr);
  // The action is taken off every widget showing it before its deferred deletion.
  for (QObject* view : action->associatedObjects())
    if (auto* widget = qobject_cast<QWidget*>(view)) widget->removeAction(action);
  action->setActionGroup(nullptr);
  action->setObjectName(QString());
  // The action or its menu may be the one being triggered or shown right now.
  action->deleteLater();
  // release() hands the menu to Qt's deferred deletion.
  if (found->second.menu) found->second.menu.release()->deleteLater();
  entries_.erase(found);
}

// For the root: every live bar. For a submenu: its menu. For a plain item: nothing.
std::vector<QWidget*> ItemActionBinder::viewsOf(const CommandItem& parent) const {
  std::vector<QWidget*> views;
  if (&parent == root_) {
    for (const QPointer<QMenuBar>& bar : menuBars_)
      if (bar) views.push_back(bar);
    for (const QPointer<QToolBar>& bar : toolBars_)
      if (bar) views.push_back(bar);
  } else if (QMenu* menu = MenuOf(parent)) {
    views.push_back(menu);
  }
  return views;
}

// With siblings A, B, C where C is shown, B goes before C. If no later sibling is shown,
// insertAction with null appends.
void ItemActionBinder::place(CommandItem& item) {
  CommandItem* parent = item.Parent();
  if (!parent) return;
  QAction* action = entries_.at(&item).action;
  // Before the next sibling that is already drawn, else at the end.
  const int index = parent->IndexOf(item);
  for (QWidget* view : viewsOf(*parent)) {
    const QList<QAction*> shown = view->actions();
    QAction* before = nullptr;
    for (int i = index + 1; i < parent->Count() && !before; ++i) {
      const auto next = entries_.find(&parent->Item(i));
      if (next != entries_.end() && shown.contains(next->second.action)) before = next->second.action;
    }
    view->insertAction(before, action);
    // Tool-bar buttons are created by insertion, so button set-up follows it.
    if (auto* bar = qobject_cast<QToolBar*>(view)) setupButton(*bar, item);
  }
}

// widgetForAction gives null when the action is not on this bar or is not shown as a tool button.
void ItemActionBinder::setupButton(QToolBar& bar, const CommandItem& item) {
  const auto found = entries_.find(&item);
  if (found == entries_.end()) return;
  auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(found->second.action));
  if (!button) return;
  button->setObjectName(QString::fromStdString(item.Name()));
  // The bar's own style applies unless the item asks for text.
  if (item.DisplayMode() == ItemDisplayMode::TextOnly) button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  else if (item.DisplayMode() == ItemDisplayMode::ImageAndText) button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  else button->setToolButtonStyle(bar.toolButtonStyle());
  // DropdownCombo gives a split button; otherwise the whole button opens the menu.
  if (item.IsSubmenu())
    button->setPopupMode(item.DropdownCombo() ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
}

// Groups are keyed by parent and index, so equal indices under different parents stay apart. Each
// group is created on first use, exclusive, and owned by the binder.
QActionGroup* ItemActionBinder::groupFor(const CommandItem& item) {
  if (item.GroupIndex() == 0) return nullptr;
  QActionGroup*& group = groups_[{item.Parent(), item.GroupIndex()}];
  if (!group) {
    group = new QActionGroup(this);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  }
  return group;
}

// Separators get only name and visibility. Root subitems also refresh their tool-bar buttons,
// because display mode and combo live there.
void ItemActionBinder::update(const CommandItem& item) {
  const auto found = entries_.find(&item);
  if (found == entries_.end()) return;
  QAction* action = found->second.action;
  action->setObjectName(QString::fromStdString(item.Name()));
  action->setVisible(item.Visible());
  if (item.IsSeparator()) return;
  const QString caption = toQString(item.Caption());
  action->setText(caption);
  if (found->second.menu) {
    found->second.menu->setTitle(caption);
    found->second.menu->setObjectName(QString::fromStdString(item.Name()));
  }
  const auto [shortHint, longHint] = splitHint(item.Hint());
  action->setToolTip(shortHint);
  action->setStatusTip(longHint);
  action->setShortcut(ToKeySequence(item.ShortCut()));
  action->setEnabled(item.Enabled());
  action->setActionGroup(groupFor(item));
  action->setCheckable(isCheckable(item));
  action->setChecked(isCheckable(item) && item.Checked());
  action->setIcon(ItemIcon(item.EffectiveImages(), item.ImageIndex()));
  // Menu icons are hidden for TextOnly and TextOnlyInMenus.
  action->setIconVisibleInMenu(item.DisplayMode() != ItemDisplayMode::TextOnly &&
                               item.DisplayMode() != ItemDisplayMode::TextOnlyInMenus);
  if (item.Parent() == root_)
    for (const QPointer<QToolBar>& bar : toolBars_)
      if (bar) setupButton(*bar, item);
}

// Refreshes the item and then each subitem, pre-order.
void ItemActionBinder::updateTree(const CommandItem& item) {
  update(item);
  for (int i = 0; i < item.Count(); ++i) updateTree(item.Item(i));
}

void ItemActionBinder::syncChecks() {
  // Items that are not checkable keep their Qt state unchecked: a group's exclusive rule must
  // not see a check mark the item does not have.
  for (auto& [item, entry] : entries_)
    if (!item->IsSeparator() && isCheckable(*item)) entry.action->setChecked(item->Checked());
}

void ItemActionBinder::ItemChanged(CommandItem& parent, ItemChange change, CommandItem* item) {
  switch (change) {
    case ItemChange::Inserted:
      // The entry check keeps an item that already has an action from being attached twice.
      if (item && !entries_.count(item)) {
        attach(*item);
        place(*item);
      }
      break;
    case ItemChange::Deleted:
      if (item) detach(*item);
      break;
    case ItemChange::SubitemsBeginUpdate:
    case ItemChange::SubitemsEndUpdate:
      break;
    case ItemChange::SubitemsChanged:
      for (int i = 0; i < parent.Count(); ++i) updateTree(parent.Item(i));
      break;
    // Covers Invalidate and every later change kind.
    default:
      // Own images reach the subitems too, so the whole branch is read again.
      if (item) updateTree(*item);
      syncChecks();
      break;
  }
}

// The item's subitems still exist here, so detach can walk them. Clearing root_ makes the
// destructor and the Fill methods skip the root.
void ItemActionBinder::ItemRemoved(CommandItem& item) {
  if (&item == root_) {
    for (int i = 0; i < item.Count(); ++i) detach(item.Item(i));
    item.UnregisterNotification(this);
    root_ = nullptr;
    return;
  }
  detach(item);
}

// The low byte chooses the key and bits 0x2000, 0x4000 and 0x8000 add Shift, Ctrl and Alt. For
// example, 0x4053: 0x53 is 'S' and 0x4000 is Ctrl, giving Ctrl+S; 0x72 gives Key_F1 + 2, which is
// F3.
QKeySequence ToKeySequence(uint16_t shortCut) {
  const int code = shortCut & 0xFF;
  int key = 0;
  if (code >= 'A' && code <= 'Z') {
    key = Qt::Key_A + (code - 'A');
  } else if (code >= '0' && code <= '9') {
    key = Qt::Key_0 + (code - '0');
  } else if (code >= 0x70 && code <= 0x87) {
    key = Qt::Key_F1 + (code - 0x70);
  } else if (code >= 0x60 && code <= 0x69) {
    // These codes map to the same keys as the top-row digits, with no keypad modifier added.
    key = Qt::Key_0 + (code - 0x60);  // the number pad's digits
  } else {
    static const std::pair<int, int> keys[] = {
        {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},      {0x0D, Qt::Key_Return},   {0x1B, Qt::Key_Escape},
        {0x20, Qt::Key_Space},     {0x21, Qt::Key_PageUp},   {0x22, Qt::Key_PageDown}, {0x23, Qt::Key_End},
        {0x24, Qt::Key_Home},      {0x25, Qt::Key_Left},     {0x26, Qt::Key_Up},       {0x27, Qt::Key_Right},
        {0x28, Qt::Key_Down},      {0x2D, Qt::Key_Insert},   {0x2E, Qt::Key_Delete},   {0x6A, Qt::Key_Asterisk},
        {0x6B, Qt::Key_Plus},      {0x6D, Qt::Key_Minus},    {0x6E, Qt::Key_Period},   {0x6F, Qt::Key_Slash},
        {0xBA, Qt::Key_Semicolon}, {0xBB, Qt::Key_Equal},    {0xBC, Qt::Key_Comma},    {0xBD, Qt::Key_Minus},
        {0xBE, Qt::Key_Period},    {0xBF, Qt::Key_Slash},    {0xC0, Qt::Key_QuoteLeft}, {0xDB, Qt::Key_BracketLeft},
        {0xDC, Qt::Key_Backslash}, {0xDD, Qt::Key_BracketRight}, {0xDE, Qt::Key_Apostrophe},
    };
    const auto* found = std::find_if(std::begin(keys), std::end(keys), [code](const auto& k) { return k.first == code; });
    // A code outside every range and the table, 0 included, yields an empty sequence, meaning no
    // shortcut.
    if (found == std::end(keys)) return {};
    key = found->second;
  }
  Qt::KeyboardModifiers modifiers;
  if (shortCut & 0x2000) modifiers |= Qt::ShiftModifier;
  if (shortCut & 0x4000) modifiers |= Qt::ControlModifier;
  if (shortCut & 0x8000) modifiers |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

// The position in the list is the image index.
std::vector<std::string> MainToolbarImages() {
  initToolbarIcons();
  const std::string dir = ":/lex/toolbar/";
  std::vector<std::string> images = {
      dir + "system-search.png",           // 0 find documents
      dir + "format-justify-fill.png",     // 1 list of found documents
      dir + "text-x-generic.png",          // 2 document text
      dir + "edit-find.png",               // 3 find in text
      dir + "go-down.png",                 // 4 next match
      dir + "go-up.png",                   // 5 previous match
      dir + "document-save.png",           // 6 save
      dir + "document-print.png",          // 7 print
      dir + "document-print-preview.png",  // 8 print preview
      dir + "printer.png",                 // 9 printer set-up
      dir + "go-previous.png",             // 10 back
      dir + "go-next.png",                 // 11 forward
      dir + "x-office-calendar.png",       // 12 journal of viewed documents
      dir + "go-last.png",                 // 13 next link
      dir + "go-jump.png",                 // 14 current link
      dir + "preferences-desktop-font.png",  // 15 font size
      dir + "help-browser.png",            // 16 about
  };
  // Entries 17 to 23 are empty strings, so the next image lands at index 24; ItemIcon returns no
  // icon for them.
  images.resize(24);  // 17..23 unused
  images.push_back(dir + "x-office-spreadsheet.png");  // 24 export for reconciliation
  return images;
}

// Returns a null icon for no list, an index out of range or a blank entry; otherwise the name is
// loaded as a resource path.
QIcon ItemIcon(const ItemImageList* list, int index) {
  initToolbarIcons();
  if (!list || index < 0 || index >= list->Count() || list->Image(index).empty()) return {};
  return QIcon(QString::fromStdString(list->Image(index)));
}

}  // namespace lex::ui
