/*
 * Runs the program's main window: a menu tree and a toolbar tree of command items, bound to a Qt
 * menu bar and tool bar, above a stack of page frames (search results or document text) and a
 * status bar with a progress gauge. Pages live in pages_, ordered most recently selected first.
 * ShowPage records the wanted kind, ActivatePage builds a missing frame and SelectPage moves it to
 * the front and switches the commands that depend on it. Closing a page selects the next one in
 * pages_. The viewer TSView and the navigation history both read the TDM1 data module, which must
 * outlive them. An application-wide event filter gives the window's key handlers the first look at
 * every key.
 */
#include "mainwindow/widgets/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStackedLayout>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <stdexcept>

#include "database/documentheader.h"
#include "database/tablefields.h"
#include "host/veltcom.h"
#include "mainwindow/core/reconciliation.h"
#include "mainwindow/widgets/dochistoryform.h"
#include "mainwindow/widgets/quickline.h"
#include "platform/com/com.h"
#include "platform/com/widestring.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "search/core/quick.h"
#include "settings/core/registrylayout.h"
#include "settings/widgets/about.h"
#include "settings/widgets/pictures.h"
#include "settings/widgets/settingsdialogs.h"
#include "ui/widgets/commandview.h"
#include "ui/widgets/messagebox.h"
#include "ui/widgets/waitcursor.h"
#include "viewer/widgets/finddialog.h"
#include "viewer/widgets/sview.h"

namespace lex {

namespace {

using ui::CommandItem;
using ui::CommandItemKind;

// A flag added to a letter code to form a shortcut value for SetShortCut, as in kCtrl | 'F' for
// N10.
constexpr uint16_t kCtrl = 0x4000;
const char kNbsp[] = "\xA0";  // the non-breaking space that leads the status texts (Windows-1251)

// One runner shared by every window, empty until SetSearchRunner stores one. The constructor tests
// it once to enable the search commands, while FindDocExecute reads it on every call.
TfmMain::SearchRunner& searchRunner() {
  static TfmMain::SearchRunner runner;
  return runner;
}

QString caption() { return QStringLiteral("[Вельт] Лексория"); }

// The idle status text, led by kNbsp like the other status texts.
std::string readyText() { return kNbsp + cp("Готово"); }

// The host program folder with a trailing separator; the working folder when the system does
// not name the program's file.
std::filesystem::path hostProgramFolder() {
  const std::filesystem::path folder = programFolder();
  // Appending an empty component adds the trailing separator, so a folder "C:\prog" becomes
  // "C:\prog\" and TBItem16Click can append a file name to it.
  return (folder.empty() ? std::filesystem::current_path() : folder) / "";
}

}  // namespace

// Must be called before a window is constructed if that window's search commands are to start
// enabled.
void TfmMain::SetSearchRunner(SearchRunner runner) { searchRunner() = std::move(runner); }

// ---------------------------------------------------------------------------------------------
// Creation

TfmMain::TfmMain(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmMain"));
  // Qt::Window makes this dialog a top-level window with its own minimise and maximise buttons.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(caption());
  setWindowIcon(QIcon(ModulePicture(32)));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);
  // The starting size, which restorePlacement may then replace with stored values.
  resize(839, 541);
  // FS1: the smallest size the window can be dragged to.
  setMinimumSize(563, 392);

  // Must run first: restorePlacement reads the minimum size, the viewer is parented to P4, and the
  // Item lookups below search the trees that buildComponents fills.
  buildComponents();
  restorePlacement();

  // Created before the history and the viewer, which both keep references into it (DHS and the
  // whole module).
  data_ = std::make_unique<TDM1>();
  history_ = std::make_unique<DocHistory>(data_->DHS);
  viewer_ = new TSView(*data_, P4);
  viewer_->setObjectName(QStringLiteral("SV1"));
  viewer_->hide();  // nothing to show until a document page takes it
  // Forwards each document load to SV1DocLoad, which records it in the history. The model argument
  // is dropped.
  viewer_->Model().OnDocLoad = [this](DocumentModel&, int32_t prevDocId, int32_t prevLine, int32_t docId,
                                      const std::string& tabName, const std::string& docName,
                                      const std::string& orderNum, TDateTime docDate) {
    SV1DocLoad(prevDocId, prevLine, docId, tabName, docName, orderNum, docDate);
  };
  viewer_->Model().OnDocUpdate = [this](DocumentModel&, int32_t docId) { SV1DocUpdate(docId); };

  // TBItem16Click writes its export file into this folder.
  HostFolder = hostProgramFolder();
  // Also sets the enabled state of the history commands, through DocListUpdate.
  ClearHistory();

  // The search form comes with the search subsystem; without it there is nothing to run.
  const bool search = static_cast<bool>(searchRunner());
  // Covers the FindDoc action, the N12 menu item and the TBItem1 button together.
  FindDoc->setEnabled(search);
  enable({"N12", "TBItem1"}, search);
  // N1 waits for the host's help interface.
  Item("N1")->SetEnabled(static_cast<bool>(com::Query<IVeltHelp>(host::Server.get())));
  // Installed on the application, so eventFilter sees key presses for every widget. The destructor
  // removes it.
  qApp->installEventFilter(this);
}

void TfmMain::buildComponents() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  P3 = new QFrame(this);
  P3->setObjectName(QStringLiteral("P3"));
  auto* p3Layout = new QVBoxLayout(P3);
  p3Layout->setContentsMargins(0, 0, 0, 0);
  p3Layout->setSpacing(0);
  outer->addWidget(P3, 1);

  // IL1, then the two item trees and their Qt views.
  for (const std::string& image : ui::MainToolbarImages()) images_.Add(image);
  menuItems_.Images = &images_;
  toolItems_.Images = &images_;
  FindDoc = new QAction(QStringLiteral("&Поиск документов"), this);
  FindDoc->setObjectName(QStringLiteral("FindDoc"));
  FindDoc->setToolTip(QStringLiteral("Новый поиск документов"));
  FindDoc->setStatusTip(QStringLiteral("Новый поиск документов"));
  FindDoc->setIcon(ui::ItemIcon(&images_, 0));
  // N12 and TBItem1 trigger this action rather than calling FindDocExecute directly, so all three
  // share one path and one enabled state.
  connect(FindDoc, &QAction::triggered, this, [this] { FindDocExecute(); });
  addAction(FindDoc);
  DocList = new QAction(QStringLiteral("Журнал просмотра документов"), this);
  DocList->setObjectName(QStringLiteral("DocList"));
  DocList->setToolTip(DocList->text());
  DocList->setStatusTip(DocList->text());
  DocList->setIcon(ui::ItemIcon(&images_, 12));
  connect(DocList, &QAction::triggered, this, [this] { DocListExecute(); });
  addAction(DocList);
  // Both trees must be complete before the binders below fill the bars from them.
  buildMenuItems();
  buildToolItems();

  TBDock1 = new QWidget(P3);
  TBDock1->setObjectName(QStringLiteral("TBDock1"));
  auto* dockLayout = new QVBoxLayout(TBDock1);
  dockLayout->setContentsMargins(0, 0, 0, 0);
  dockLayout->setSpacing(0);
  TB1 = new QMenuBar(TBDock1);
  TB1->setObjectName(QStringLiteral("TB1"));
  TB1->setWindowTitle(QStringLiteral("Главное меню"));
  // Keeps the menu inside the window's own layout instead of a platform-wide menu bar.
  TB1->setNativeMenuBar(false);
  menuBinder_ = new ui::ItemActionBinder(menuItems_.Items(), this);
  menuBinder_->FillMenuBar(*TB1);
  TB2 = new QToolBar(QStringLiteral("Панель инструментов"), TBDock1);
  TB2->setObjectName(QStringLiteral("TB2"));
  TB2->setFloatable(false);
  TB2->setMovable(false);
  TB2->setIconSize(QSize(16, 16));
  toolBinder_ = new ui::ItemActionBinder(toolItems_.Items(), this);
  toolBinder_->FillToolBar(*TB2);
  TB2->addSeparator();
  // The quick-search line is left out of the key preview in eventFilter, so it keeps Escape and
  // Enter for itself.
  quick_ = new QuickSearchLine(*this, TB2);
  quick_->setFixedWidth(220);
  TB2->addWidget(quick_)->setObjectName(QStringLiteral("TBQuickSearch"));
  auto* toQuick = new QAction(this);
  toQuick->setObjectName(QStringLiteral("QuickSearch"));
  toQuick->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  // Ctrl+L focuses the line and selects its text, so the next typing replaces the previous query.
  connect(toQuick, &QAction::triggered, this, [this] {
    quick_->setFocus(Qt::ShortcutFocusReason);
    quick_->selectAll();
  });
  addAction(toQuick);
  // The chevrons that show what does not fit.
  if (auto* more = TB1->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button")))
    more->setToolTip(QStringLiteral("Остальные пункты"));
  // These are Qt's internal object names for the overflow buttons. When no such child exists,
  // findChild returns null and the tooltip is skipped.
  if (auto* more = TB2->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
    more->setToolTip(QStringLiteral("Остальные кнопки"));
  dockLayout->addWidget(TB1);
  dockLayout->addWidget(TB2);
  p3Layout->addWidget(TBDock1);
  // The other three docks exist, hidden, as the window always had them.
  for (const char* name : {"TBDock2", "TBDock3", "TBDock4"}) {
    auto* dock = new QWidget(P3);
    dock->setObjectName(QString::fromLatin1(name));
    dock->hide();
  }

  P0 = new QFrame(P3);
  P0->setObjectName(QStringLiteral("P0"));
  auto* p0Layout = new QVBoxLayout(P0);
  p0Layout->setContentsMargins(0, 0, 0, 0);
  P4 = new QFrame(P0);
  P4->setObjectName(QStringLiteral("P4"));
  P4->setAutoFillBackground(true);
  // P4 shows the palette's Dark colour wherever no page covers it.
  QPalette workspace = P4->palette();
  workspace.setColor(QPalette::Window, palette().color(QPalette::Dark));
  P4->setPalette(workspace);
  auto* p4Layout = new QVBoxLayout(P4);
  p4Layout->setContentsMargins(0, 0, 0, 0);
  p4Layout->setSpacing(0);
  // The warning banner for old and invalid documents. It stays hidden until showDocStatus finds a
  // status bit on the document page.
  TB6 = new QLabel(QStringLiteral("-показывается для старых и удаленных документов"), P4);
  TB6->setObjectName(QStringLiteral("TB6"));
  QFont warning(QStringLiteral("Courier New"));
  warning.setPixelSize(13);
  TB6->setFont(warning);
  TB6->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  TB6->setAutoFillBackground(true);
  QPalette blue = TB6->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  blue.setColor(QPalette::Window, palette().color(QPalette::Window));
  TB6->setPalette(blue);
  TB6->hide();
  p4Layout->addWidget(TB6);
  auto* pageArea = new QWidget(P4);
  pageArea->setObjectName(QStringLiteral("PageArea"));
  // ActivatePage and SelectPage reach this layout through the object name "PageArea", so that name
  // must not change.
  auto* stack = new QStackedLayout(pageArea);
  stack->setContentsMargins(0, 0, 0, 0);
  p4Layout->addWidget(pageArea, 1);
  p0Layout->addWidget(P4);
  p3Layout->addWidget(P0, 1);

  SB = new QStatusBar(this);
  SB->setObjectName(QStringLiteral("SB"));
  SB->setSizeGripEnabled(false);
  SBText = new QLabel(QString(), SB);
  SBText->setObjectName(QStringLiteral("SBPanel0"));
  SB->addWidget(SBText, 1);
  outer->addWidget(SB);
  // PB lies inside the status bar, right of the text, vertically centred.
  PB = new QProgressBar(SB);
  PB->setObjectName(QStringLiteral("PB"));
  PB->setTextVisible(false);
  // QProgressBar ignores values outside this range, so ShowProgress positions are expected to run
  // from 0 to 100.
  PB->setRange(0, 100);
  PB->setFixedSize(150, 12);
  PB->hide();
  ShowStatusText(readyText());

  // A single-shot 10 ms timer. It lets a new page be built after the window has appeared rather
  // than while it is still being shown.
  ST = new QTimer(this);
  ST->setObjectName(QStringLiteral("ST"));
  ST->setSingleShot(true);
  ST->setInterval(10);
  connect(ST, &QTimer::timeout, this, [this] { STTimer(); });
}

ui::CommandItem* TfmMain::Item(std::string_view name) const {
  // The menu tree is searched first, so a name present in both trees gives the menu item. A name
  // found in neither gives null, and enable() skips it. The const_cast exists only because Items()
  // is non-const.
  if (CommandItem* item = const_cast<ui::CommandItemTree&>(menuItems_).Items().Find(name)) return item;
  return const_cast<ui::CommandItemTree&>(toolItems_).Items().Find(name);
}

void TfmMain::buildMenuItems() {
  CommandItem& root = menuItems_.Items();
  // Items are enabled and have no shortcut (0) unless the call says otherwise.
  const auto add = [](CommandItem& menu, const char* name, const char* caption, auto handler, bool enabled = true,
                      uint16_t shortCut = 0) -> CommandItem& {
    CommandItem& item = menu.Add(CommandItemKind::Item, cp(caption), name);
    item.SetEnabled(enabled);
    item.SetShortCut(shortCut);
    item.OnClick = handler;
    return item;
  };
  const auto separator = [](CommandItem& menu) { menu.Add(CommandItemKind::Separator, {}); };

  CommandItem& file = root.Add(CommandItemKind::Submenu, cp("&Файл"), "mnFile");
  CommandItem& n12 = add(file, "N12", "&Поиск документов", [this](void*) { FindDoc->trigger(); });
  n12.SetHint(cp("Новый поиск документов"));
  n12.SetImageIndex(0);
  separator(file);
  // Starts disabled. SelectPage and ClosePage switch it as the results and document pages come and
  // go.
  add(file, "N3", "Список &найденных документов", [this](void*) { TBItem3Click(); }, false);
  add(file, "N5", "&Текст документа", [this](void*) { TBItem2Click(); }, false);
  separator(file);
  // Saving and printing: printcommands.cpp.
  add(file, "N20", "&Сохранить текст документа", [this](void*) { TBItem10Click(); }, false);
  add(file, "N21", "Пе&чать документа", [this](void*) { TBItem9Click(); }, false);
  add(file, "N22", "П&редварительный просмотр", [this](void*) { TBItem8Click(); });
  add(file, "N24", "Н&астройки принтера", [this](void*) { TBItem7Click(); }, false);
  separator(file);
  add(file, "N4", "В&ыход", [this](void*) { close(); });

  CommandItem& edit = root.Add(CommandItemKind::Submenu, cp("&Правка"), "mnEdit");
  add(edit, "mnCut", "Вырезать", nullptr, false);
  add(edit, "mnCopy", "Копировать", nullptr, false);
  add(edit, "mnPaste", "Вставить", nullptr, false);
  add(edit, "mnDelete", "Удалить", nullptr, false);
  separator(edit);
  // The shortcut is stored on the item, but FormKeyDown also catches Ctrl+F and Ctrl+G through the
  // key preview.
  add(edit, "N10", "&Поиск", [this](void*) { TBItem6Click(); }, false, kCtrl | 'F');
  add(edit, "N28", "Перейти к следующему совпадению", [this](void*) { TBItem5Click(); }, false, kCtrl | 'G');
  add(edit, "N29", "Перейти к предыдующему совпадению", [this](void*) { TBItem4Click(); }, false);

  CommandItem& setup = root.Add(CommandItemKind::Submenu, cp("&Настройка"), "mnSettings");
  add(setup, "N31", "&Базы данных", [this](void*) { N31Click(); });
  add(setup, "N30", "&Программы", [this](void*) { N30Click(); });

  CommandItem& help = root.Add(CommandItemKind::Submenu, cp("&?"), "mnHelp");
  add(help, "N1", "Меню &справки", [this](void*) { N1Click(); }, false);
  separator(help);
  add(help, "N14", "&О программе", [this](void*) { TBIAboutClick(); });
}

void TfmMain::buildToolItems() {
  CommandItem& root = toolItems_.Items();
  // Toolbar items carry only an image index and a hint. Where a caption is needed, SetCaption adds
  // one afterwards.
  const auto add = [&root](const char* name, int image, const char* hint, auto handler, bool enabled) -> CommandItem& {
    CommandItem& item = root.Add(CommandItemKind::Item, {}, name);
    item.SetImageIndex(image);
    item.SetHint(cp(hint));
    item.SetEnabled(enabled);
    item.OnClick = handler;
    return item;
  };
  const auto separator = [&root] { root.Add(CommandItemKind::Separator, {}); };

  add("TBItem1", 0, "Новый поиск документов", [this](void*) { FindDoc->trigger(); }, true)
      .SetCaption(cp("&Поиск документов"));
  separator();
  add("TBItem3", 1, "Показать результаты поиска", [this](void*) { TBItem3Click(); }, false);
  add("TBItem2", 2, "Показать текст документа", [this](void*) { TBItem2Click(); }, false);
  separator();
  add("TBItem6", 3, "Поиск  в тексте документа", [this](void*) { TBItem6Click(); }, false);
  add("TBItem5", 4, "Перейти к следующему совпадению", [this](void*) { TBItem5Click(); }, false);
  add("TBItem4", 5, "Перейти к предыдущему совпадению", [this](void*) { TBItem4Click(); }, false);
  separator();
  add("TBItem10", 6, "Сохранить текст документа в файле", [this](void*) { TBItem10Click(); }, false);
  add("TBItem9", 7, "Печать документа", [this](void*) { TBItem9Click(); }, false);
  add("TBItem8", 8, "Предварительный просмотр", [this](void*) { TBItem8Click(); }, false);
  add("TBItem7", 9, "Настройка принтера", [this](void*) { TBItem7Click(); }, false);
  separator();
  add("TBItem13", 10, "Назад", [this](void*) { TBItem13Click(); }, false);
  add("TBItem12", 11, "Вперед", [this](void*) { TBItem12Click(); }, false);
  add("TBItem11", 12, "Журнал просмотра документов", [this](void*) { DocList->trigger(); }, false)
      .SetCaption(cp("Журнал просмотра документов"));
  separator();
  add("TBItem15", 13, "Перейти к следующей ссылке", nullptr, false);
  add("TBItem14", 14, "Перейти к текущей ссылке", nullptr, false);
  separator();
  // A dropdown combo for the four font sizes. Clicking the button itself goes to
  // TBSSetFontSizeClick.
  CommandItem& sizes = root.Add(CommandItemKind::Submenu, {}, "TBSSetFontSize");
  sizes.SetImageIndex(15);
  sizes.SetHint(cp("Размер шрифта"));
  sizes.SetDropdownCombo(true);
  sizes.SetEnabled(false);
  sizes.OnClick = [this](void*) { TBSSetFontSizeClick(); };
  for (const auto& [name, text] : {std::pair{"TBISetSmallFont", "Мелкий"}, std::pair{"TBISetMediumFont", "Средний"},
                                   std::pair{"TBISetLargeFont", "Крупный"},
                                   std::pair{"TBISetGiantFont", "Гигантский"}}) {
    CommandItem& size = sizes.Add(CommandItemKind::Item, cp(text), name);
    size.SetGroupIndex(4);
    size.SetAutoCheck(true);
    // The handler receives the item that was clicked, so TBISetFontClick can check it after
    // unchecking the whole group.
    size.OnClick = [this, &size](void*) { TBISetFontClick(size); };
  }
  // The default, which ApplyFontSize turns into size 10.
  sizes.Find("TBISetMediumFont")->SetChecked(true);
  separator();
  add("TBIAbout", 16, "О программе", [this](void*) { TBIAboutClick(); }, true);
  // Stays hidden until SetExportVisible(true). ExecuteQuery calls it when the first command-line
  // argument is "VLT".
  add("TBItem16", 24, "Выгрузка таблицы для сверки", [this](void*) { TBItem16Click(); }, true).SetVisible(false);
}

void TfmMain::restorePlacement() {
  // Centred by design; each stored value replaces its part until the first one missing.
  if (const QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centres the window on the primary screen's available area. Stored values below override
    // this.
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  const settings::WindowPlacement stored = settings::ReadWindowPlacement("TfmMain");
  QRect frame(pos(), size());
  // Each stored value is applied independently. For example, a stored top of 100 with no stored
  // left moves only the top and keeps the centred left.
  if (stored.top) frame.moveTop(*stored.top);
  if (stored.left) frame.moveLeft(*stored.left);
  // Stored sizes never go below the minimum set in the constructor. A stored height of 300 becomes
  // 392.
  if (stored.height) frame.setHeight(std::max(*stored.height, minimumHeight()));
  if (stored.width) frame.setWidth(std::max(*stored.width, minimumWidth()));
  move(frame.topLeft());
  resize(frame.size());
}

TfmMain::~TfmMain() {
  // Tested because qApp may already be gone at shutdown.
  if (qApp) qApp->removeEventFilter(this);
  // FormDestroy: the pages first (a document page holds the viewer), then the viewer before
  // the data module it reads.
  while (!pages_.empty()) {
    // The entry is copied and erased before its frame is deactivated and deleted, so pages_ never
    // holds a frame that is being destroyed.
    PageEntry entry = pages_.front();
    pages_.erase(pages_.begin());
    entry.frame->DeactivatePage();
    delete entry.frame;
  }
  // SRT is closed while the data module still exists. The viewer that reads the module is deleted
  // next.
  if (data_) data_->SRT.close();
  delete viewer_;
  viewer_ = nullptr;
  // The binders watch the item trees, which die with this object after the Qt children.
  delete menuBinder_;
  delete toolBinder_;
  menuBinder_ = toolBinder_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void TfmMain::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example a restore after minimising.
  // FormShow runs only for shows the program asks for.
  if (!event->spontaneous()) FormShow();
}

void TfmMain::FormShow() {
  readViewSettings();
  // Keeps the current " - [...]" suffix while pages exist: mid() cuts off the caption prefix. With
  // no pages, only the caption remains.
  setWindowTitle(caption() + (pages_.empty() ? QString() : windowTitle().mid(caption().size())));
  ApplyFontSize();
  // A page requested while the window was hidden is built through ST now that it shows.
  if (PageToShow >= 0) ST->start();
}

void TfmMain::readViewSettings() {
  // The setting replaces ShowOldDocs only when it is stored.
  if (const std::optional<bool> show = settings::ReadShowOldDocs()) ShowOldDocs = *show;
}

void TfmMain::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

void TfmMain::FormClose() {
  // Clearing the request kind stops ReopenSearch and ExecuteQuery's no-finds branch from reopening
  // the search form after closing.
  request_.Kind = host::RequestKind::None;
  while (!pages_.empty()) ClosePage();
  writePlacement();
}

void TfmMain::writePlacement() {
  // Saved in the order top, left, height, width, matching the fields that restorePlacement reads
  // back.
  settings::WriteWindowPlacement("TfmMain", pos().y(), pos().x(), height(), width());
}

void TfmMain::keyPressEvent(QKeyEvent* event) {
  // A dialog closes on Escape and presses its default button on Enter; this window is not
  // one for the user: both keys belong to the page (FormKeyPress).
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TfmMain::event(QEvent* event) {
  // Status tips from actions such as FindDoc arrive here. Returning true stops QDialog from
  // handling them too.
  if (event->type() == QEvent::StatusTip) {
    ShowHint(ui::fromQString(static_cast<QStatusTipEvent*>(event)->tip()));
    return true;
  }
  return QDialog::event(event);
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
  // Key preview: the window sees a key before the widget with the focus does.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    // A key event that is ignored travels up through the parents and passes this filter at each of
    // them. Handling it only at the focus widget, or at the window when nothing has focus, runs
    // the handlers once.
    const bool target = focus ? widget == focus : widget == this;
    // Not while a dialog of the window is up; the window itself runs modally for a request.
    const QWidget* modal = QApplication::activeModalWidget();
    // The quick-search line keeps its own keys: Escape clears it, Enter goes to its finds.
    if (target && widget->window() == this && (!modal || modal == this) && widget != quick_) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Returning true consumes the key, so the focused widget never receives it.
      if (FormKeyDown(*key) || FormKeyPress(*key)) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Pages

void TfmMain::ShowPage(int kind) {
  // Stored even while the window is hidden. FormShow starts ST from it once the window shows.
  PageToShow = kind;
  if (isVisible()) {
    // The timer lets a new page be built once the window has appeared; a page that exists
    // already comes to the front at once (a step through the history costs no 10 ms wait).
    if (hasPage(kind)) {
      ST->stop();
      ActivatePage();
    } else {
      ST->start();
    }
    return;
  }
  try {
    // The window is not visible yet, so it runs modally here. The page is then built through
    // FormShow and ST.
    ui::runModal(*this);
  } catch (const std::exception&) {
    // The window could not be run modally (a host in the middle of closing, for one): it is
    // shown as an ordinary window instead, which is what the person needs to go on.
    show();
  }
}

void TfmMain::STTimer() {
  ST->stop();
  // ST fires once. ActivatePage builds the frame if needed and brings it to the front.
  ActivatePage();
}

void TfmMain::ActivatePage() {
  // A negative PageToShow means no page has been asked for.
  if (PageToShow < 0) return;
  if (!hasPage(PageToShow)) {
    // Lets pending events run before the new frame is constructed.
    QApplication::processEvents();
    TfrmTemplate* frame;
    // Any kind other than kDocumentPage builds a results page.
    if (PageToShow == kDocumentPage) {
      frame = new TfrmDocView(*this);
    } else {
      frame = new TfrmSearchResults1(*this);
    }
    static_cast<QStackedLayout*>(findChild<QWidget*>(QStringLiteral("PageArea"))->layout())->addWidget(frame);
    // The new frame goes to the front of pages_, and SelectPage then finds it there.
    pages_.insert(pages_.begin(), PageEntry{frame, PageToShow});
  }
  SelectPage(PageToShow);
}

void TfmMain::enable(std::initializer_list<const char*> names, bool on) {
  for (const char* name : names)
    if (CommandItem* item = Item(name)) item->SetEnabled(on);
}

void TfmMain::SelectPage(int kind) {
  // Moving the entry to the front keeps pages_ ordered by last selection. ClosePage relies on this
  // order: closing the document page falls back to the results page.
  const auto found = std::find_if(pages_.begin(), pages_.end(), [&](const PageEntry& e) { return e.kind == kind; });
  if (found == pages_.end()) return;
  const PageEntry entry = *found;
  pages_.erase(found);
  pages_.insert(pages_.begin(), entry);

  // Only the command for the page that is not shown is enabled. For example, on the results page
  // N5 and TBItem2 lead back to the text if it is open.
  if (kind == kResultsPage) {
    setWindowTitle(caption() + QStringLiteral(" - [Результаты поиска]"));
    if (hasPage(kDocumentPage)) enable({"TBItem2", "N5"}, true);
    enable({"TBItem3", "N3"}, false);
  } else {
    setWindowTitle(caption() + ui::toQString(CaptionSuffix));
    if (hasPage(kResultsPage)) enable({"TBItem3", "N3"}, true);
    enable({"TBItem2", "N5"}, false);
    ShowStatusText(readyText());
  }

  entry.frame->ActivatePage();
  entry.frame->setVisible(true);
  static_cast<QStackedLayout*>(findChild<QWidget*>(QStringLiteral("PageArea"))->layout())->setCurrentWidget(entry.frame);
  entry.frame->raise();

  // The match buttons TBItem5 and TBItem4 keep whatever state UpdateSearchButtonsVisibility last
  // left them in.
  if (kind == kDocumentPage) {
    viewer_->setFocus();
    enable({"TBItem6"}, true);
    showDocStatus(DocStatus);
    enable({"N10", "TBItem10", "N20", "TBSSetFontSize", "TBItem9", "TBItem8", "TBItem7", "N21", "N22", "N24"}, true);
  } else {
    enable({"TBItem6", "TBItem5", "TBItem4", "N28", "N29", "N10", "TBItem10", "N20", "TBSSetFontSize", "TBItem9",
            "TBItem8", "TBItem7", "N21", "N22", "N24"},
           false);
    TB6->hide();
    // The results page is refilled every time it is selected, so it reflects the latest of SRT and
    // the quick finds.
    if (auto* results = dynamic_cast<TfrmSearchResults1*>(entry.frame)) fillResultsPage(*results);
  }
  QApplication::processEvents();
}

void TfmMain::fillResultsPage(TfrmSearchResults1& results) {
  const bool quick = resultSource_ == ResultSource::Quick;
  // Quick finds are counted from quickFound_, and a full search from SRT when it is open. The
  // total comes from HT. With 12 finds out of 3400 documents, the text reads "Найдено документов:
  // 12 (из 3400 имеющихся)".
  const int found =
      quick ? static_cast<int>(quickFound_.size()) : (data_->SRT.active() ? data_->SRT.recordCount() : 0);
  const int all = viewer_->Db().HT.active() ? viewer_->Db().HT.recordCount() : 0;
  ShowStatusText(kNbsp + cp("Найдено документов: ") + std::to_string(found) + cp(" (из ") + std::to_string(all) +
                 cp(" имеющихся)"));
  // While the person types into the quick-search line, the keyboard stays there.
  const bool typing = quick && quick_->hasFocus();
  results.SetFonts(QStringLiteral("Tahoma"), viewer_->FontSize());
  if (quick)
    results.SetResults(quickFound_, QStringLiteral("Ничего не найдено"));
  else
    results.FillResults();
  // The list takes the keyboard only when the quick-search line does not have it.
  results.ShowResults(!typing);
  if (!typing) results.setFocus();
}

void TfmMain::ClosePage() {
  if (pages_.empty()) return;
  const PageEntry entry = pages_.front();
  entry.frame->DeactivatePage();
  // Disables the command that would show the page now being closed.
  if (entry.kind == kResultsPage) {
    enable({"TBItem3", "N3"}, false);
    ShowStatusText(readyText());
  } else {
    enable({"TBItem2", "N5"}, false);
    TB6->hide();
  }
  pages_.erase(pages_.begin());
  delete entry.frame;
  // With no page left, the title drops its suffix. Otherwise the next page in pages_ is selected.
  if (pages_.empty()) {
    QApplication::processEvents();
    setWindowTitle(caption());
  } else {
    SelectPage(pages_.front().kind);
  }
}

bool TfmMain::hasPage(int kind) const {
  return std::any_of(pages_.begin(), pages_.end(), [&](const PageEntry& e) { return e.kind == kind; });
}

TfrmSearchResults1* TfmMain::ResultsPage() const {
  for (const PageEntry& e : pages_)
    if (e.kind == kResultsPage) return static_cast<TfrmSearchResults1*>(e.frame);
  return nullptr;
}

void TfmMain::ReopenSearch(bool flag) {
  // If pages remain, the form reopens only when flag is set (EscapeKey passes true when a results
  // page was closed). If none remain, it reopens only for a window opened by a search request.
  if (!pages_.empty()) {
    if (flag) FindDoc->trigger();
  } else if (request_.Kind == host::RequestKind::Search) {
    FindDoc->trigger();
  }
}

void TfmMain::FindDocExecute() {
  // Guards direct calls as well: the action is disabled when no runner is set.
  if (!FindDoc->isEnabled()) return;
  while (!pages_.empty()) ClosePage();
  const SearchRunner& run = searchRunner();
  const bool ok = run && run(*this);
  // With no runner, or when the runner reports failure, an empty window closes. A window that got
  // a page is shown instead.
  if (!ok) {
    if (pages_.empty()) close();
    else show();
  }
}

// ---------------------------------------------------------------------------------------------
// Status bar

void TfmMain::ShowHint(std::string_view hint) {
  // An empty tip, for instance when the pointer leaves an action, hides the gauge and restores the
  // ready text.
  if (hint.empty()) HideProgress();
  else ShowStatusText(hint);
}

QString TfmMain::fitStatusText(const QString& text) const {
  const QFontMetrics metrics(font());
  // Before layout the label may still have zero width, so the window width is used instead.
  const int panel = SBText->width() > 0 ? SBText->width() : width();
  const QString ellipsis = QStringLiteral("... ");
  // A text that fits together with "... " is returned unchanged, without the ellipsis. For
  // example, with a 100 px panel, a 150 px text is cut to the first prefix whose width plus "... "
  // reaches 100 px.
  if (metrics.horizontalAdvance(text + ellipsis) <= panel) return text;
  // The shortest start of the text that, followed by "... ", fills the panel.
  QString prefix;
  for (const QChar c : text) {
    if (metrics.horizontalAdvance(prefix + ellipsis) >= panel) break;
    prefix += c;
  }
  return prefix + ellipsis;
}

void TfmMain::ShowStatusText(std::string_view text) { SBText->setText(fitStatusText(ui::toQString(text))); }

QString TfmMain::StatusText() const { return SBText->text(); }

void TfmMain::ShowProgress(std::string_view text, int position) {
  const QFontMetrics metrics(font());
  ShowStatusText(text);
  // The gauge sits 10 px after the end of the text. The width is measured on the full text, even
  // if fitStatusText shortened it.
  const int left = SBText->x() + metrics.horizontalAdvance(ui::toQString(text)) + 10;
  PB->move(left, (SB->height() - PB->height()) / 2 + 1);
  PB->setValue(position);
  PB->show();
  PB->raise();
  // Repaints the gauge while a long search keeps the event loop busy.
  QApplication::processEvents();
}

void TfmMain::HideProgress() {
  PB->hide();
  ShowStatusText(readyText());
  QApplication::processEvents();
}

// ---------------------------------------------------------------------------------------------
// The shown document

void TfmMain::SV1DocLoad(int32_t prevDocId, int32_t prevLine, int32_t docId, const std::string& tabName,
                         const std::string& docName, const std::string& orderNum, TDateTime docDate) {
  // Only loads into the text view are recorded. The match buttons go off because the newly loaded
  // text has no matches yet.
  if (tabName != DocumentModel::TextView()) return;
  enable({"TBItem5", "TBItem4", "N28", "N29"}, false);
  history_->RecordLoad(prevDocId, prevLine, docId, tabName, docName, orderNum, docDate);
  DocListUpdate();
}

void TfmMain::showDocStatus(int32_t active) {
  if (active & 1) TB6->setText(QStringLiteral("  Внимание: Документ не является действующим."));
  // Bit 1 means not in force and bit 2 means outdated. When both are set (active 3), the outdated
  // text overwrites the first.
  if (active & 2) TB6->setText(QStringLiteral("  Внимание: Данная редакция документа устарела."));
  // The banner shows only on the document page. SelectPage calls this again when that page
  // returns.
  TB6->setVisible((active & 3) != 0 && CurrentPageKind() == kDocumentPage);
}

void TfmMain::SV1DocUpdate(int32_t docId) {
  const DocumentDatabase& db = viewer_->Db();
  std::string description;
  // Reset first, so a document without a header shows no banner and an empty " - []" title.
  DocStatus = 0;
  if (const std::optional<DocumentHeader> doc = DocumentHeaders(db).Find(docId)) {
    DocStatus = doc->status;
    // The description needs both names. For example: "type (owner) № 12 от <date>".
    if (doc->typeName && doc->ownerName)
      description = *doc->typeName + " (" + *doc->ownerName + cp(") № ") + doc->number + cp(" от ") +
                    (doc->date ? formatDate(*doc->date) : std::string());
  }
  showDocStatus(DocStatus);
  // Kept so that SelectPage can restore this title whenever the document page returns.
  CaptionSuffix = " - [" + description + "]";
  setWindowTitle(caption() + ui::toQString(CaptionSuffix));
}

void TfmMain::OpenFoundDocument(int32_t docId) {
  // FormKeyPress passes 0 when the results page has no selection.
  if (docId <= 0) return;
  try {
    // Starts a new group before opening, so that Escape later steps back only through documents
    // reached from this one (EscapeGoesBack).
    history_->NewEscapeGroup();
    if (!viewer_->OpenDocument(docId, true, DocumentModel::TextView())) {
      showMessage(cp("Документ не найден в базе данных Лексории!"), MsgIcon::Warning);
      return;
    }
    ShowPage(kDocumentPage);
    DocListUpdate();
    if (!QuickMarks.empty()) {
      // Every form of each word of the quick search begins with its stem.
      bool first = true;
      for (const std::string& stem : QuickMarks) {
        viewer_->FindText(0, stem, MatchCount, first, false);
        first = false;
      }
      // Starts at the first match and sets the next/previous buttons from MatchCount.
      MatchIndex = 0;
      UpdateSearchButtonsVisibility();
    } else if (!HighlightWords.empty()) {
      viewer_->FindText(0, HighlightWords, MatchCount, true, false);
      MatchIndex = 0;
      UpdateSearchButtonsVisibility();
    }
  } catch (const std::exception& error) {
    // The text itself could not be read (its archive or its entry is missing or damaged): the
    // viewer tells only what goes wrong after that, so the box is shown here. The results page
    // stays as it is.
    showMessage(DamagedDocumentText(error), MsgIcon::Error);
  }
}

void TfmMain::ClearHistory() {
  history_->Clear();
  DocListUpdate();
}

// ---------------------------------------------------------------------------------------------
// History

void TfmMain::DocListUpdate() {
  const bool journal = history_->JournalEnabled();
  DocList->setEnabled(journal);
  enable({"TBItem11"}, journal);
  enable({"TBItem12"}, history_->CanGoForward());
  enable({"TBItem13"}, history_->CanGoBack());
}

void TfmMain::goToHistory(int32_t pos) {
  // The entry is read before anything moves, so a missing document leaves the history position
  // untouched.
  const DocHistory::Entry target = history_->At(pos);
  if (!viewer_->Db().FindDocumentRow(target.DocCode)) {
    // A later update removed the document: the history keeps its entry, nothing moves.
    showMessage(cp("Документ не найден в базе данных Лексории!"), MsgIcon::Warning);
    return;
  }
  const DocumentModel& model = viewer_->Model();
  // The current line, TopLine plus CursorRow, is saved only when a document's text tab is showing.
  // Otherwise -1 is passed.
  const bool onText = model.CurrentDocId() > 0 && model.CurrentTab() == DocumentModel::TextView();
  const DocHistory::Entry entry = history_->MoveTo(pos, onText ? model.TopLine() + model.CursorRow() : -1);
  viewer_->GotoLine(entry.DocCode, entry.TabName, false, entry.Line);
  ShowPage(kDocumentPage);
  DocListUpdate();
}

void TfmMain::TBItem13Click() {
  // Positions grow toward older entries: going back from position 1 goes to 2, and forward uses
  // Pos() - 1.
  if (history_->CanGoBack()) goToHistory(history_->Pos() + 1);
}

void TfmMain::TBItem12Click() {
  if (history_->CanGoForward()) goToHistory(history_->Pos() - 1);
}

void TfmMain::DocListExecute() {
  if (!history_->JournalEnabled()) return;
  TfmDocHistory journal(data_->DHS, history_->Pos(), this);
  if (ui::runModal(journal) == QDialog::Accepted) {
    const int32_t chosen = journal.ChosenRecord();
    // ChosenRecord returns 0 when nothing was chosen, and the range check drops it.
    if (chosen >= 1 && chosen <= history_->Count()) goToHistory(chosen);
  }
  // Runs even after a cancel, in case the history commands need updating.
  DocListUpdate();
}

// ---------------------------------------------------------------------------------------------
// Keys

bool TfmMain::FormKeyDown(QKeyEvent& key) {
  // Only plain Ctrl with a page open counts. Ctrl+F and Ctrl+G are consumed even when their
  // command is disabled.
  if (pages_.empty() || key.modifiers() != Qt::ControlModifier) return false;
  if (key.key() == Qt::Key_F) {
    if (Item("TBItem6")->Enabled()) TBItem6Click();
    return true;
  }
  if (key.key() == Qt::Key_G) {
    if (Item("TBItem5")->Enabled()) TBItem5Click();
    return true;
  }
  return false;
}

bool TfmMain::FormKeyPress(QKeyEvent& key) {
  if (pages_.empty()) return false;
  if (key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier) {
    EscapeKey();
    return true;
  }
  // Enter on the results page opens the selected document.
  if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && CurrentPageKind() == kResultsPage) {
    TfrmSearchResults1* results = ResultsPage();
    OpenFoundDocument(results ? results->SelectedDocId() : 0);
    return true;
  }
  return false;
}

void TfmMain::EscapeKey() {
  // Back through the documents reached by links from one found document...
  if (CurrentPageKind() == kDocumentPage && history_->EscapeGoesBack()) {
    TBItem13Click();
    return;
  }
  // ...then out of the page: in search mode towards the search, in show mode out of the window.
  if (request_.ShowToolbar) {
    // Read before ClosePage changes which page is at the front.
    const bool wasResults = CurrentPageKind() == kResultsPage;
    ClosePage();
    ReopenSearch(wasResults);
  } else {
    close();
  }
}

// ---------------------------------------------------------------------------------------------
// Find in the document

void TfmMain::TBItem6Click() {
  // Created once and then reused, so the dialog keeps its last search text. The highlight source
  // reads HighlightWords each time it is asked.
  if (!findDialog_) {
    findDialog_ = std::make_unique<TfmFindDialog>(this);
    findDialog_->SetHighlightWordsSource([this] { return HighlightWords; });
  }
  if (ui::runModal(*findDialog_) != QDialog::Accepted) return;
  const bool found =
      viewer_->FindText(0, findDialog_->SearchText(), MatchCount, true, findDialog_->CaseSensitive());
  MatchIndex = 0;
  UpdateSearchButtonsVisibility();
  if (!found) showMessage(cp("Указанная строка не найдена."), MsgIcon::Information);
}

void TfmMain::TBItem5Click() {
  // MatchIndex is zero-based. The buttons are updated before the viewer moves to the match.
  ++MatchIndex;
  UpdateSearchButtonsVisibility();
  viewer_->GotoMatch(MatchIndex);
}

void TfmMain::TBItem4Click() {
  --MatchIndex;
  UpdateSearchButtonsVisibility();
  viewer_->GotoMatch(MatchIndex);
}

void TfmMain::UpdateSearchButtonsVisibility() {
  // With MatchCount 3: at index 0 only "next" is on, at index 1 both are on, and at index 2 only
  // "previous" is on, since 3 equals 2 + 1.
  enable({"TBItem4", "N29"}, MatchIndex != 0);
  enable({"TBItem5", "N28"}, MatchCount != 0 && MatchCount != MatchIndex + 1);
}

// ---------------------------------------------------------------------------------------------
// Font size

void TfmMain::ApplyFontSize() {
  // The small size, used when none of the larger items is checked. The largest is tested first.
  int32_t size = 8;
  if (Item("TBISetGiantFont")->Checked()) size = 16;
  else if (Item("TBISetLargeFont")->Checked()) size = 13;
  else if (Item("TBISetMediumFont")->Checked()) size = 10;
  viewer_->SetFontSize(size);
}

void TfmMain::TBISetFontClick(ui::CommandItem& item) {
  // Unchecks all four and then checks the clicked item, so exactly one size stays checked.
  for (const char* name : {"TBISetSmallFont", "TBISetMediumFont", "TBISetLargeFont", "TBISetGiantFont"})
    Item(name)->SetChecked(false);
  item.SetChecked(true);
  ApplyFontSize();
  viewer_->ApplyFont();
}

// Goes through the Medium item's own handler, so clicking the button itself resets the size to
// medium.
void TfmMain::TBSSetFontSizeClick() { Item("TBISetMediumFont")->Click(); }

// ---------------------------------------------------------------------------------------------
// Settings, about, help, export

void TfmMain::N31Click() {
  TfmConfig config(this);
  // The dialog opens on the database folder that is currently in use.
  config.SetFolder(QString::fromStdString(viewer_->Db().DatabasePath.string()));
  if (ui::runModal(config) != QDialog::Accepted) return;
  try {
    // Only the stored path changes. The open database stays until the next start, as the message
    // below says.
    settings::WriteDatabasePath(ui::fromQString(config.Folder()));
  } catch (const std::exception& error) {
    showMessage(errorText(error), MsgIcon::Error);
    return;
  }
  showMessage(cp("Настройки базы данных успешно записаны и вступят в силу при следующем запуске программы."),
              MsgIcon::Information);
}

void TfmMain::N30Click() {
  TfmSettings dialog(this);
  // Only ShowOldDocs is re-read from the settings.
  if (ui::runModal(dialog) == QDialog::Accepted) readViewSettings();
}

void TfmMain::TBIAboutClick() {
  TfmAbout about(viewer_->Db().DatabasePath, this);
  ui::runModal(about);
}

void TfmMain::N1Click() {
  // Null when the host does not offer IVeltHelp. The constructor disables N1 in that case.
  const com::ComPtr<IVeltHelp> help = com::Query<IVeltHelp>(host::Server.get());
  if (!help) {
    showMessage(cp("IVeltHelp не поддерживается вызывающим модулем"), MsgIcon::Error);
    return;
  }
  const std::string file = "tarv.chm";
  const com::WideString name = com::WideString::FromCp1251(file);
  help->SetHelpFile(name.get());
  constexpr int32_t kHelpContext = 15;  // show the topic of a context number
  constexpr int32_t kTopic = 1225;
  const int32_t rc = help->ShowHelp(kHelpContext, kTopic, nullptr);
  // A nonzero return code is reported together with the file and topic. snprintf cuts the text at
  // 160 bytes.
  if (rc != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "ShowHelp: rc=0x%x, FileName=%s, HelpData=%d", static_cast<unsigned>(rc),
                  file.c_str(), kTopic);
    showMessage(text, MsgIcon::Error);
  }
}

void TfmMain::SetExportVisible(bool on) { Item("TBItem16")->SetVisible(on); }

void TfmMain::TBItem16Click() {
  // HostFolder already ends in a separator, so the file lies directly inside it.
  const std::filesystem::path file = HostFolder / "expf.dbf";
  bool done = false;
  try {
    // The wait cursor lasts only for the export and is gone before any message box appears.
    ui::WaitCursor wait;
    done = ExportForReconciliation(*data_, viewer_->Db(), file);
  } catch (const std::exception& error) {
    showMessage(errorText(error), MsgIcon::Error);
    return;
  }
  // When the export returns false, no message is shown.
  if (done)
    showMessage(cp("Выгрузка данных для сверки корректно завершена!\r\nФайл: ") + pathToCp1251(file) + ".",
                MsgIcon::Information);
}

}  // namespace lex
