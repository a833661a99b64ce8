/*
 * Builds the wizard window from fixed-position Qt widgets, fills its list from the start
 * parameters' packages and, once the window is first shown, starts the installation by itself on a
 * short single-shot timer. The Installer gets two hooks from the window: waitStep keeps the
 * window's events flowing while a package runs, and reload passes the window's native handle to
 * ReloadDatabase. Each row keeps the name and file bytes in item data, so what the Installer gets
 * back is exactly what the list was given. busy_ is set around InstallAll, and closeEvent refuses
 * to close while it is set. The banner and the icon are painted in code.
 */
#include "wizard/widgets/wizardwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <cstdio>

#include "platform/cp1251.h"
#include "platform/messages.h"
#include "platform/session.h"
#include "ui/widgets/messagebox.h"

namespace lex::wizard {

namespace {

// The client size is fixed: the constructor calls setFixedSize with these values, so every child
// geometry below is absolute.
constexpr int kClientWidth = 394;
constexpr int kClientHeight = 343;
// Each waitStep lets this much time pass, matching the roughly 100 ms between polls that
// RunPackage expects.
constexpr int kPollMs = 100;
// Both roles hold QByteArray rather than QString, so no text conversion ever touches the bytes of
// the names.
constexpr int kNameRole = Qt::UserRole;      // PackageItem::name, bytes
constexpr int kFileRole = Qt::UserRole + 1;  // PackageItem::file, bytes

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// adjustSize after moving lets the label take the size of its caption; callers that change the
// font call it again.
QLabel* label(QWidget* parent, const char* name, const QString& caption, int x, int y) {
  auto* result = new QLabel(caption, parent);
  result->setObjectName(QString::fromLatin1(name));
  result->move(x, y);
  result->adjustSize();
  return result;
}

// One edge of the list's frame.
void shape(QWidget* parent, const char* name, const QRect& geometry) {
  auto* edge = new QFrame(parent);
  edge->setObjectName(QString::fromLatin1(name));
  edge->setGeometry(geometry);
  edge->setAutoFillBackground(true);
  QPalette palette = edge->palette();
  palette.setColor(QPalette::Window, QColor(0x7f, 0x9d, 0xb9));
  edge->setPalette(palette);
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, int x, int y) {
  auto* result = new QPushButton(caption, parent);
  result->setObjectName(QString::fromLatin1(name));
  result->setGeometry(x, y, 75, 25);
  return result;
}

}  // namespace

WizardWindow::WizardWindow(StartParameters parameters, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      installer_(std::move(parameters), Installer::Hooks{[this] { waitStep(); }, [this] { reload(); }}, boxes_) {
  // This is the same text as kWindowClass, under which the window is listed below.
  setObjectName(QStringLiteral("TfmMain"));
  setWindowTitle(ui::toQString(WindowCaption()));
  setWindowIcon(WizardIcon());
  setFixedSize(kClientWidth, kClientHeight);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);

  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("Image1"));
  image->setGeometry(0, 0, kClientWidth, 129);
  image->setPixmap(WizardBanner(kClientWidth, 129));

  QLabel* listCaption = label(this, "Label2", text("Список найденных обновлений:"), 8, 136);
  QFont bold = listCaption->font();
  bold.setBold(true);
  listCaption->setFont(bold);
  listCaption->adjustSize();

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setGeometry(8, 152, 377, 108);
  shape(panel, "Shape1", QRect(0, 0, 377, 1));
  shape(panel, "Shape2", QRect(0, 107, 377, 1));
  shape(panel, "Shape3", QRect(0, 0, 1, 108));
  shape(panel, "Shape4", QRect(376, 0, 1, 108));
  lbUpdates_ = new QListWidget(panel);
  lbUpdates_->setObjectName(QStringLiteral("lbUpdates"));
  lbUpdates_->setGeometry(1, 1, 375, 106);
  lbUpdates_->setFrameShape(QFrame::NoFrame);
  // With sorting on, rows appear ordered by their shown text. checkedItems reads them in that
  // order, which is also the order InstallAll runs them in.
  lbUpdates_->setSortingEnabled(true);

  auto* hint = new QLabel(text("Пожалуйста, выберите обновления, которые необходимо установить и нажмите кнопку "
                               "\"Обновить\"."),
                          this);
  hint->setObjectName(QStringLiteral("Label1"));
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  hint->setGeometry(8, 264, 377, 34);

  auto* bevel = new QFrame(this);
  bevel->setObjectName(QStringLiteral("Bevel1"));
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(8, 300, 377, 2);

  // As the default button, Update answers Enter.
  bbUpdate_ = button(this, "bbUpdate", text("&Обновить"), 308, 308);
  bbUpdate_->setDefault(true);
  bbCancel_ = button(this, "bbCancel", text("О&тмена"), 228, 308);
  connect(bbUpdate_, &QPushButton::clicked, this, [this] { bbAutoUpdateClick(); });
  connect(bbCancel_, &QPushButton::clicked, this, [this] { close(); });
  // The window sees Esc before any of its controls does.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { close(); });

  autoTimer_ = new QTimer(this);
  autoTimer_->setObjectName(QStringLiteral("AutoTimer"));
  // The timer is started only from showEvent. Its 10 ms delay lets the window appear and paint
  // before the run blocks in bbAutoUpdateClick.
  autoTimer_->setInterval(10);
  autoTimer_->setSingleShot(true);
  connect(autoTimer_, &QTimer::timeout, this, [this] {
    autoTimer_->stop();
    bbAutoUpdateClick();
  });

  // Every package starts checked, so a run started by the timer installs them all unless the user
  // unchecks rows in time.
  std::vector<PackageItem> items;
  for (const PackageFile& package : installer_.parameters().packages)
    items.push_back({package.name, package.file, true});
  showItems(items);

  try {
    // The entry lists this process's window under the class and the application title, the pair
    // the module looks for before starting a wizard of its own.
    entry_ = std::make_unique<TopLevelWindowEntry>(kWindowClass, ApplicationTitle());
  } catch (const std::exception& error) {
    // Without the listing the module, called back into this process, would start a wizard of
    // its own; that one ends at once on the single-instance guard, and the reload then loads
    // nothing. The run still goes on and its verification tells.
    std::fprintf(stderr, "dlexupw: the window cannot be listed: %s\n", error.what());
  }

  // Centres the window on the primary screen's available area. Without a screen it keeps its
  // default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

WizardWindow::~WizardWindow() = default;

// Rebuilds the whole list, so rows that InstallAll removed from the vector disappear from the
// screen.
void WizardWindow::showItems(const std::vector<PackageItem>& items) {
  lbUpdates_->clear();
  for (const PackageItem& row : items) {
    // The row shows the name; the bytes of both stay with it, so that no conversion for the
    // screen changes which file is run or deleted.
    auto* item = new QListWidgetItem(QString::fromUtf8(row.name));
    item->setData(kNameRole, QByteArray::fromStdString(row.name));
    item->setData(kFileRole, QByteArray::fromStdString(row.file));
    // Rows are checkable but not editable, so the user cannot change the name shown or the bytes
    // behind it.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
    lbUpdates_->addItem(item);
  }
}

// Returns every row, checked or not, each carrying its check state and the bytes stored in its
// roles.
std::vector<PackageItem> WizardWindow::checkedItems() const {
  std::vector<PackageItem> items;
  for (int row = 0; row < lbUpdates_->count(); ++row) {
    const QListWidgetItem* item = lbUpdates_->item(row);
    items.push_back({item->data(kNameRole).toByteArray().toStdString(), item->data(kFileRole).toByteArray().toStdString(),
                     item->checkState() == Qt::Checked});
  }
  return items;
}

void WizardWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events sent by the window system, such as a restore after minimising, are spontaneous.
  // Only the show() call starts the automatic run.
  if (!event->spontaneous()) autoTimer_->start();
}

void WizardWindow::bbAutoUpdateClick() {
  // Cancel is hidden and Update disabled before anything else. The repaints draw that at once,
  // before the run takes over.
  bbCancel_->hide();
  bbUpdate_->setEnabled(false);
  bbUpdate_->repaint();
  repaint();
  std::vector<PackageItem> items = checkedItems();
  bool any = false;
  for (const PackageItem& item : items) any = any || item.checked;
  // If no row is checked, a warning appears and the run returns early. Cancel stays hidden and
  // Update stays disabled, while Esc and the close button still close the window.
  if (!any) {
    showMessage(cp("В списке нет обновлений!"), MsgIcon::Warning);
    return;
  }
  // While busy_ is set, closeEvent ignores every close attempt, including Esc and the close button
  // handled inside waitStep's event loops.
  busy_ = true;
  installer_.InstallAll(items);
  // Shows what InstallAll left in the vector: on success only the last row, and after a failure
  // the rows without the failed one.
  showItems(items);
  busy_ = false;
  close();
}

void WizardWindow::waitStep() {
  // A nested loop that quits after kPollMs keeps painting, timers and input alive while a package
  // runs.
  QEventLoop loop;
  QTimer::singleShot(kPollMs, &loop, &QEventLoop::quit);
  loop.exec();
}

void WizardWindow::reload() {
  // winId makes the window native if it is not already, and its handle is passed to the module as
  // an integer.
  ReloadDatabase(installer_.parameters().wizardFolder, static_cast<intptr_t>(winId()), [] {
    // Objects the module gave to deleteLater must go while its code is still loaded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  });
}

void WizardWindow::closeEvent(QCloseEvent* event) {
  if (busy_) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Pictures

QPixmap WizardBanner(int width, int height) {
  QPixmap pixmap(width, height);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, width, height);
  sky.setColorAt(0, QColor(0x12, 0x3a, 0x6b));
  sky.setColorAt(1, QColor(0x2f, 0x7f, 0xa8));
  p.fillRect(pixmap.rect(), sky);

  // Soft rings behind the picture.
  p.setPen(QPen(QColor(255, 255, 255, 28), 14));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(width - 70, height / 2.0), 78, 78);
  p.drawEllipse(QPointF(width - 70, height / 2.0), 44, 44);

  // A stack of documents with a circular arrow over it: the database being brought up to date.
  const QPointF origin(width - 112, 22);
  // The sheets are drawn from the back (i = 2) to the front (i = 0), each offset by 9 and 7
  // pixels, so the lined front sheet ends up on top.
  for (int i = 2; i >= 0; --i) {
    const QRectF sheet(origin.x() + i * 9, origin.y() + i * 7, 56, 72);
    p.setPen(QPen(QColor(0x0d, 0x2a, 0x4e), 1));
    p.setBrush(i == 0 ? QColor(0xfb, 0xfb, 0xf4) : QColor(0xd8, 0xe4, 0xee));
    p.drawRect(sheet);
    if (i == 0) {
      p.setPen(QPen(QColor(0x8a, 0x9b, 0xad), 2));
      for (int line = 0; line < 6; ++line)
        p.drawLine(QPointF(sheet.left() + 8, sheet.top() + 12 + line * 9),
                   QPointF(sheet.right() - (line == 5 ? 22 : 8), sheet.top() + 12 + line * 9));
    }
  }
  const QPointF hub(width - 58, 82);
  p.setPen(QPen(QColor(0x3c, 0xb3, 0x4a), 7, Qt::SolidLine, Qt::RoundCap));
  // Qt angles are in sixteenths of a degree: the arc starts at 110° and spans 280°, leaving a gap
  // where the arrowhead sits.
  p.drawArc(QRectF(hub.x() - 22, hub.y() - 22, 44, 44), 110 * 16, 280 * 16);
  QPainterPath head;
  head.moveTo(hub.x() - 16, hub.y() - 30);
  head.lineTo(hub.x() + 2, hub.y() - 21);
  head.lineTo(hub.x() - 14, hub.y() - 9);
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3c, 0xb3, 0x4a));
  p.drawPath(head);

  // The title takes the room left of the picture, in the largest size that fits there.
  const QRectF titleRect(18, 30, width - 140, 30);
  const QString caption = text("Мастер обновлений");
  QFont title = QApplication::font();
  title.setBold(true);
  // Pixel sizes are tried from 22 down to 13 until the caption fits the 254 pixels left for it at
  // a width of 394. If none fits, the font stays at 13.
  for (int pixels = 22; pixels > 12; --pixels) {
    title.setPixelSize(pixels);
    if (QFontMetricsF(title).horizontalAdvance(caption) <= titleRect.width()) break;
  }
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, caption);
  QFont subtitle = QApplication::font();
  subtitle.setPixelSize(12);
  p.setFont(subtitle);
  p.setPen(QColor(0xdc, 0xea, 0xf5));
  p.drawText(QRectF(18, 64, width - 150, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             text("Установка обновлений базы документов «Лексория»"));
  return pixmap;
}

// Paints the same picture at 16, 32 and 48 pixels so the platform can choose a size.
QIcon WizardIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates are given on a 16-unit grid, and u scales them: at 32 pixels u is 2, so the
    // sheet is 20 by 26 pixels.
    const qreal u = size / 16.0;
    p.setPen(QPen(QColor(0x12, 0x3a, 0x6b), u));
    p.setBrush(QColor(0xfb, 0xfb, 0xf4));
    p.drawRect(QRectF(1.5 * u, 0.5 * u, 10 * u, 13 * u));
    p.setPen(QPen(QColor(0x8a, 0x9b, 0xad), u));
    for (int line = 0; line < 4; ++line)
      p.drawLine(QPointF(3.5 * u, (3 + line * 2.5) * u), QPointF(9.5 * u, (3 + line * 2.5) * u));
    p.setPen(QPen(QColor(0x2e, 0x9e, 0x3c), 2 * u, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(7 * u, 7 * u, 8 * u, 8 * u), 100 * 16, 290 * 16);
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace lex::wizard
