#include "viewer/widgets/sview.h"

#include <algorithm>
#include <charconv>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "platform/cp1251.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "ui/widgets/messagebox.h"

namespace lex {

namespace {

// The value holding the tab strip width.
const char* const kSettingsKey = "Software\\Veltsoft\\Лексория Вельт\\1.0\\USER_SETTINGS";
const char* const kSplitterValue = "MAIN_SPLITTER_POS";
constexpr int kDefaultTabStripWidth = 200;
constexpr int kSplitterWidth = 6;
constexpr int kSplitterMinimum = 120;  // on each side of the splitter
const QColor kLinkColour(0, 0, 128);   // navy; every other colour is the system's

// The stored width: a decimal number, anything else keeps the default.
int parseWidth(const std::string& text) {
  int value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (text.empty() || ec != std::errc() || ptr != last) return kDefaultTabStripWidth;
  return value;
}

// The text of cells [from, to] of a line (0-based, inclusive), control characters shown as
// spaces so that every character keeps one cell.
QString cellText(std::string_view line, size_t from, size_t to) {
  if (from >= line.size() || from > to) return {};
  to = std::min(to, line.size() - 1);
  std::string part(line.substr(from, to - from + 1));
  for (char& c : part) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return ui::toQString(part);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Scroll bars

ViewScrollBar::ViewScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
  setFocusPolicy(Qt::NoFocus);
  // Its scroll actions must end in endScroll; the context menu's would not.
  setContextMenuPolicy(Qt::NoContextMenu);
}

void ViewScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  QScrollBar::mouseReleaseEvent(event);
  emit endScroll();
}

void ViewScrollBar::wheelEvent(QWheelEvent* event) {
  event->accept();
  emit wheelTurned(event->angleDelta().y());
}

ViewScrollBar::Look ViewScrollBar::look() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
          value() <= minimum(), value() >= maximum()};
}

void ViewScrollBar::paintEvent(QPaintEvent* event) {
  painted_ = look();
  paintedValid_ = true;
  QScrollBar::paintEvent(event);
}

void ViewScrollBar::sliderChange(SliderChange change) {
  // A new value that leaves the painted picture as it is needs no repaint; a pending repaint
  // shows the new value anyway.
  if (change == SliderValueChange && paintedValid_ && look() == painted_) return;
  QScrollBar::sliderChange(change);
}

// ---------------------------------------------------------------------------------------------
// Construction

TSView::TSView(DataModule& dataModule, QWidget* parent) : QWidget(parent), model_(dataModule) {
  setObjectName(QStringLiteral("SV1"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);

  createVerticalBar();
  createBottomStrip();
  connectBottomStrip();
  readTabStripWidth();

  model_.SetScreen(this);
  model_.SetNotices(&boxes_);
  model_.AddObserver(this);
  model_.MeasureFont();
}

void TSView::createVerticalBar() {
  vScrollBar_ = new ViewScrollBar(Qt::Vertical, this);
  vScrollBar_->setObjectName(QStringLiteral("vScrollBar"));
  vScrollBar_->hide();
  connect(vScrollBar_, &QAbstractSlider::actionTriggered, this,
          [this](int action) { guarded([&] { VScrollAction(action); }); });
  connect(vScrollBar_, &ViewScrollBar::endScroll, this, [this] { guarded([&] { VScrollEnd(); }); });
  connect(vScrollBar_, &ViewScrollBar::wheelTurned, this, [this](int delta) {
    if (delta != 0) guarded([&] { model_.MoveCursor(delta < 0); });
  });
}

void TSView::createBottomStrip() {
  bottomStrip_ = new QWidget(this);
  bottomStrip_->setObjectName(QStringLiteral("bottomStrip"));
  bottomStrip_->setAutoFillBackground(true);
  // Clicks on the strip's empty parts are not clicks on the text.
  bottomStrip_->setAttribute(Qt::WA_NoMousePropagation);
  bottomStrip_->hide();

  splitter_ = new QSplitter(Qt::Horizontal, bottomStrip_);
  splitter_->setObjectName(QStringLiteral("splitter"));
  splitter_->setHandleWidth(kSplitterWidth);
  splitter_->setChildrenCollapsible(false);
  splitter_->hide();

  splitter_->addWidget(createTabStrip());
  splitter_->addWidget(createInnerPanel());
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
}

QTabBar* TSView::createTabStrip() {
  tabStrip_ = new QTabBar;
  tabStrip_->setObjectName(QStringLiteral("tabStrip"));
  tabStrip_->setShape(QTabBar::RoundedSouth);
  tabStrip_->setDrawBase(false);
  tabStrip_->setExpanding(false);
  tabStrip_->setUsesScrollButtons(true);
  tabStrip_->setFocusPolicy(Qt::NoFocus);
  tabStrip_->setMinimumWidth(kSplitterMinimum);
  // Sheet tabs hanging from the strip's top edge, small enough for a strip as high as a
  // scroll bar.
  QFont tabFont = tabStrip_->font();
  tabFont.setPixelSize(11);
  tabStrip_->setFont(tabFont);
  tabStrip_->setStyleSheet(
      QStringLiteral("QTabBar::tab { height: 14px; padding: 0px 8px; margin-right: -1px;"
                     " border: 1px solid palette(dark); border-top: none; background: palette(button); }"
                     "QTabBar::tab:selected { background: palette(base); }"
                     "QTabBar::tab:!selected { margin-bottom: 1px; }"));
  tabStrip_->hide();
  return tabStrip_;
}

QWidget* TSView::createInnerPanel() {
  innerPanel_ = new QWidget;
  innerPanel_->setObjectName(QStringLiteral("innerPanel"));
  innerPanel_->setMinimumWidth(kSplitterMinimum);
  innerPanel_->hide();
  auto* panelLayout = new QVBoxLayout(innerPanel_);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->setSpacing(0);
  hScrollBar_ = new ViewScrollBar(Qt::Horizontal, innerPanel_);
  hScrollBar_->setObjectName(QStringLiteral("hScrollBar"));
  hScrollBar_->setRange(0, DocumentModel::kMaxHScroll);
  hScrollBar_->hide();
  panelLayout->addWidget(hScrollBar_);
  panelLayout->addStretch(1);
  return innerPanel_;
}

void TSView::connectBottomStrip() {
  connect(hScrollBar_, &QAbstractSlider::actionTriggered, this,
          [this](int action) { guarded([&] { HScrollAction(action); }); });
  connect(hScrollBar_, &ViewScrollBar::endScroll, this, [this] { guarded([&] { HScrollEnd(); }); });
  connect(hScrollBar_, &ViewScrollBar::wheelTurned, this, [this](int delta) {
    if (delta != 0) guarded([&] { model_.MoveCursor(delta < 0); });
  });
  connect(splitter_, &QSplitter::splitterMoved, this,
          [this](int, int) { tabStripWidth_ = splitter_->sizes().value(0, tabStripWidth_); });

  // A tab change opens another document view, which rebuilds the tab strip; it runs after
  // the tab bar has finished handling its click.
  connect(tabStrip_, &QTabBar::currentChanged, this, [this](int index) {
    QMetaObject::invokeMethod(
        this, [this, index] { guarded([&] { model_.TabChange(index); }); }, Qt::QueuedConnection);
  });
  // When the view shown has no tab, a click on the selected tab still changes the view.
  connect(tabStrip_, &QTabBar::tabBarClicked, this, [this](int index) {
    if (index < 0 || index != tabStrip_->currentIndex()) return;
    if (ui::fromQString(tabStrip_->tabText(index)) == model_.CurrentTab()) return;
    QMetaObject::invokeMethod(
        this, [this, index] { guarded([&] { model_.TabChange(index); }); }, Qt::QueuedConnection);
  });
}

void TSView::readTabStripWidth() {
  try {
    Registry registry;
    if (registry.openKey(cp(kSettingsKey), true)) {
      if (const auto stored = registry.readString(kSplitterValue)) tabStripWidth_ = parseWidth(*stored);
    }
  } catch (const std::exception&) {
    // An unreadable registry leaves the default width.
  }
}

TSView::~TSView() {
  model_.RemoveObserver(this);
  model_.SetScreen(nullptr);
  try {
    Registry registry;
    if (registry.openKey(cp(kSettingsKey), true))
      registry.writeString(kSplitterValue, std::to_string(tabStripWidth_));
  } catch (const std::exception&) {
    // The width is a convenience; a registry that cannot be written loses it.
  }
}

template <typename F>
void TSView::guarded(F&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    showMessage(errorText(error), MsgIcon::Error);
  }
}

// ---------------------------------------------------------------------------------------------
// Font and layout

int TSView::ScrollExtent() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }

int TSView::StripHeight() const {
  const int m = ScrollExtent();
  return m > 15 ? m + 1 : 17;
}

CellMetrics TSView::SetupFont(int32_t fontSize) {
  // "Courier New" of the Cyrillic set; where it is missing its metric-compatible twin.
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* name : {"Courier New", "Liberation Mono"}) {
      if (families.contains(QString::fromLatin1(name), Qt::CaseInsensitive)) return QString::fromLatin1(name);
    }
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  }();
  QFont font(family);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setKerning(false);
  // Cyrillic and Latin in a fixed-pitch font without kerning need no shaping: each byte is its
  // glyph, placed by its advance. Skipping the shaper is a fair part of painting a row.
  font.setStyleStrategy(QFont::PreferNoShaping);
  // Points to pixels at the screen's resolution, as the platform's canvas does, so that the
  // canvas image and the screen agree.
  const int points = std::clamp(fontSize, 1, 400);
  font.setPixelSize(std::max(1, (points * logicalDpiY() + 36) / 72));

  const QString a(QChar(0x0410));  // Cyrillic capital A
  const QFontMetrics metrics(font);
  CellMetrics cell;
  cell.LineHeight = std::max(1, metrics.height());
  cell.CharWidth = std::max(1, metrics.horizontalAdvance(a));
  ascent_ = metrics.ascent();

  // Every glyph gets exactly CharWidth pixels, so that text drawn in one piece stays on the
  // cell grid that links, matches and the mouse use.
  QFont italic = font;
  italic.setItalic(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, cell.CharWidth - QFontMetricsF(font).horizontalAdvance(a));
  italic.setLetterSpacing(QFont::AbsoluteSpacing, cell.CharWidth - QFontMetricsF(italic).horizontalAdvance(a));
  font_ = font;
  italicFont_ = italic;
  return cell;
}

void TSView::ApplyFont() {
  guarded([&] {
    model_.MeasureFont();
    SizeLayout();
    repaintAll();
  });
}

int TSView::TextAreaHeight() const { return std::max(0, height() - StripHeight()); }

bool TSView::vScrollShown() const { return !vScrollBar_->isHidden(); }

void TSView::notifyDocumentOpened() {
  vScrollBar_->setRange(0, static_cast<int>(model_.LineCount()));
  vScrollBar_->setValue(0);
  hScrollBar_->setRange(0, DocumentModel::kMaxHScroll);
  hScrollBar_->setValue(0);
  SizeLayout();
}

void TSView::SizeLayout() {
  const int m = ScrollExtent();
  const int w = width(), h = height();
  const auto lineCount = static_cast<int64_t>(model_.LineCount());
  // The rows are counted for the present height before the bar is chosen by them.
  model_.UpdateVisibleRows();

  if (model_.VisibleRows() < lineCount) {
    vScrollBar_->setGeometry(w - m, 0, m, std::max(0, h - m));
    vScrollBar_->setPageStep(std::max(1, model_.VisibleRows()));
    vScrollBar_->show();
    // Keeps the cursor line in view.
    model_.GotoLine(0, {}, false, model_.TopLine() + model_.CursorRow());
  } else {
    vScrollBar_->hide();
  }

  const int stripHeight = StripHeight();
  const int stripWidth = vScrollShown() ? w - m : w;
  bottomStrip_->setGeometry(0, h - stripHeight, std::max(0, stripWidth), stripHeight);
  bottomStrip_->show();
  splitter_->setGeometry(0, 0, std::max(0, stripWidth), stripHeight);

  if (lineCount > 0) {
    tabStrip_->show();
    innerPanel_->show();
    splitter_->show();
    const int tabWidth = std::max(kSplitterMinimum, tabStripWidth_);
    splitter_->setSizes({tabWidth, std::max(kSplitterMinimum, stripWidth - tabWidth - kSplitterWidth)});
    hScrollBar_->setPageStep(std::max(1, (w - m) / model_.CharWidth()));
    hScrollBar_->show();
    model_.UpdateVisibleRows();
  }
  canvasDirty_ = true;
  update();
}

void TSView::resizeEvent(QResizeEvent*) {
  guarded([&] { SizeLayout(); });
}

void TSView::repaintAll() {
  canvasDirty_ = true;
  update();
}

void TSView::notifyContentsChanged() { repaintAll(); }

void TSView::notifyCursorLineChanged(int32_t line) {
  if (vScrollShown()) vScrollBar_->setValue(line);
}

void TSView::notifyCursorMoved(CursorMove how, int32_t oldRow) {
  switch (how) {
    case CursorMove::None:
      break;
    case CursorMove::Moved:
      updateCursor(oldRow);
      updateCursor(model_.CursorRow());
      break;
    case CursorMove::ScrolledUp:
      scrollImage(+1);
      break;
    case CursorMove::ScrolledDown:
      scrollImage(-1);
      break;
  }
}

void TSView::notifyTabsChanged() {
  // The change handler stays detached while the tabs are rebuilt.
  const QSignalBlocker blocker(tabStrip_);
  const std::vector<std::string>& tabs = model_.Tabs();
  bool same = tabStrip_->count() == static_cast<int>(tabs.size());
  for (int k = 0; same && k < tabStrip_->count(); ++k)
    same = ui::fromQString(tabStrip_->tabText(k)) == tabs[static_cast<size_t>(k)];
  if (!same) {
    while (tabStrip_->count() > 0) tabStrip_->removeTab(tabStrip_->count() - 1);
    for (const std::string& text : tabs) tabStrip_->addTab(ui::toQString(text));
  }
  // The tab bar always selects some tab; with none matching the view it keeps its choice,
  // and a click on it still changes the view (tabBarClicked above).
  if (model_.TabIndex() >= 0) tabStrip_->setCurrentIndex(model_.TabIndex());
}

// ---------------------------------------------------------------------------------------------
// Painting

QRect TSView::textArea() const {
  const int right = width() - (vScrollShown() ? ScrollExtent() + 1 : 0);
  return QRect(0, 0, std::max(0, right), std::max(0, height() - StripHeight()));
}

int TSView::slotOf(int row) const {
  const int64_t slotCount = std::max(1, canvasSlots_);
  return static_cast<int>((int64_t{model_.TopLine()} + row) % slotCount);
}

void TSView::ensureCanvas() {
  const qreal ratio = devicePixelRatioF();
  const int slotCount = std::max(1, model_.VisibleRows() + 1);
  const QSize wanted = (QSizeF(width(), slotCount * model_.LineHeight()) * ratio).toSize();
  if (canvas_.size() != wanted || canvas_.devicePixelRatio() != ratio || canvasSlots_ != slotCount) {
    canvas_ = QImage(wanted, QImage::Format_RGB32);
    canvas_.setDevicePixelRatio(ratio);
    canvasSlots_ = slotCount;
    slotInk_.assign(static_cast<size_t>(slotCount), -1);
    canvasDirty_ = true;
  }
  if (canvasDirty_ && !canvas_.isNull()) {
    QPainter painter(&canvas_);
    PaintLines(painter);
    canvasDirty_ = false;
  }
}

bool TSView::canvasCurrent() const {
  return !canvasDirty_ && !canvas_.isNull() && canvasSlots_ == model_.VisibleRows() + 1 &&
         canvas_.width() == qRound(width() * canvas_.devicePixelRatio());
}

void TSView::paintEvent(QPaintEvent* event) {
  ensureCanvas();
  QPainter painter(this);
  const QRect area = textArea();
  const int lineHeight = model_.LineHeight();
  // What no row covers (the gap left of the vertical bar, the corner below it) keeps the
  // control's own colour.
  for (const QRect& r : event->region().subtracted(QRegion(area)))
    painter.fillRect(r, palette().color(QPalette::Window));
  const qreal ratio = canvas_.devicePixelRatio();
  // Only what the region holds: after a one-row scroll, the uncovered rows as wide as their
  // ink and the outline of the cursor's old and new rows.
  for (const QRect& rect : event->region()) {
    const QRect exposed = rect & area;
    if (canvas_.isNull() || exposed.isEmpty()) continue;
    const int first = exposed.top() / lineHeight, last = exposed.bottom() / lineHeight;
    for (int row = first; row <= std::min(last, model_.VisibleRows()); ++row) {
      const QRect target = QRect(exposed.left(), row * lineHeight, exposed.width(), lineHeight) & exposed;
      painter.drawImage(
          target, canvas_,
          QRectF(target.left() * ratio, (slotOf(row) * lineHeight + target.top() - row * lineHeight) * ratio,
                 target.width() * ratio, target.height() * ratio));
    }
  }
  const QRect cursor = cursorRect(model_.CursorRow());
  if (focused_ && model_.LineCount() > 0 && event->region().intersects(cursor)) {
    // The focus rectangle: its outline inverted through a checkerboard, dot by dot.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const QBrush dots(Qt::white, Qt::Dense4Pattern);
    painter.fillRect(QRect(cursor.left(), cursor.top(), cursor.width(), 1), dots);
    painter.fillRect(QRect(cursor.left(), cursor.bottom(), cursor.width(), 1), dots);
    painter.fillRect(QRect(cursor.left(), cursor.top() + 1, 1, cursor.height() - 2), dots);
    painter.fillRect(QRect(cursor.right(), cursor.top() + 1, 1, cursor.height() - 2), dots);
  }
}

void TSView::PaintLines(QPainter& painter) {
  // Every slot is filled whole: the widget may have grown since.
  std::fill(slotInk_.begin(), slotInk_.end(), -1);
  for (int row = 0; row <= model_.VisibleRows(); ++row) PaintLine(painter, row);
}

void TSView::DrawText(QPainter& painter, int x, int top, const QString& text, bool italic) {
  painter.setFont(italic ? italicFont_ : font_);
  painter.drawText(QPoint(x, top + ascent_), text);
}

void TSView::PaintLine(QPainter& painter, int row) {
  ++paintedRows_;
  const QRect area = textArea();
  const int lineHeight = model_.LineHeight(), charWidth = model_.CharWidth();
  // The row's slot of the canvas, painted whole also when the screen cuts the row off, so
  // that it is complete when a scroll brings it up.
  const int slot = slotOf(row);
  const int top = slot * lineHeight;
  if (area.width() <= 0) return;
  const QRect band(0, top, area.width(), lineHeight);

  const QPalette& pal = palette();
  painter.save();
  painter.setClipRect(band);
  // Right of the ink of the line painted there before, the slot holds the background already.
  int& ink = slotInk_[static_cast<size_t>(slot)];
  const bool sameBase = pal.color(QPalette::Base) == slotBase_;
  painter.fillRect(ink < 0 || !sameBase ? band : QRect(0, top, std::min(ink, area.width()), lineHeight),
                   pal.color(QPalette::Base));
  slotBase_ = pal.color(QPalette::Base);
  ink = 0;

  const int64_t index = int64_t{model_.TopLine()} + row;
  if (index >= 0 && index < static_cast<int64_t>(model_.LineCount())) {
    const std::string_view line = model_.Line(static_cast<size_t>(index));
    const int origin = ScrollExtent();
    const auto hScroll = static_cast<size_t>(std::max(0, model_.HScrollPos()));
    // Only the cells that fit in the row are drawn.
    const size_t columns = static_cast<size_t>(std::max(0, (area.width() - origin) / charWidth)) + 2;
    const auto cellX = [&](int64_t column) {
      return origin + static_cast<int>(column - static_cast<int64_t>(hScroll)) * charWidth;
    };

    painter.setPen(pal.color(QPalette::Text));
    DrawText(painter, origin, top, cellText(line, hScroll, hScroll + columns - 1), false);
    // Everything below (links, matches) lies within the line's cells; a glyph may reach past
    // its cell, an italic one by at most its height.
    if (line.size() > hScroll) {
      const auto cells = static_cast<int64_t>(std::min(line.size() - hScroll, columns));
      ink = static_cast<int>(std::min<int64_t>(area.width(), origin + (cells + 1) * charWidth + lineHeight));
    }

    // Links: navy italic over the plain text, only their part right of the scroll position.
    std::vector<std::pair<int64_t, int64_t>> linkCells;  // visible link columns of this line
    for (const TDocLink& link : model_.Links()) {
      if (link.Line != index) continue;
      const int64_t c1 = int64_t{link.StartPos} + 1, c2 = int64_t{link.EndPos} + 1;
      if (static_cast<int64_t>(hScroll) > c2) continue;
      const int64_t from = std::max<int64_t>(c1, static_cast<int64_t>(hScroll));
      const int64_t to = std::min<int64_t>(
          {c2, static_cast<int64_t>(line.size()) - 1, static_cast<int64_t>(hScroll + columns)});
      if (from > to) continue;
      linkCells.emplace_back(from, to);
      const QRect cells(cellX(from), top, static_cast<int>(to - from + 1) * charWidth, lineHeight);
      painter.fillRect(cells, pal.color(QPalette::Base));
      painter.setPen(kLinkColour);
      DrawText(painter, cells.x(), top, cellText(line, static_cast<size_t>(from), static_cast<size_t>(to)), true);
    }

    // Find matches in the selection colours; characters inside a link keep its italics.
    for (const TTextMatch& match : model_.Matches()) {
      if (match.Line != index) continue;
      if (static_cast<int64_t>(hScroll) > match.EndCol) continue;
      const int64_t from = std::max<int64_t>(match.StartCol, static_cast<int64_t>(hScroll));
      const int64_t to = std::min<int64_t>(
          {int64_t{match.EndCol}, static_cast<int64_t>(line.size()) - 1, static_cast<int64_t>(hScroll + columns)});
      if (from > to) continue;
      painter.fillRect(QRect(cellX(from), top, static_cast<int>(to - from + 1) * charWidth, lineHeight),
                       pal.color(QPalette::Highlight));
      painter.setPen(pal.color(QPalette::HighlightedText));
      const auto inLink = [&](int64_t column) {
        return std::any_of(linkCells.begin(), linkCells.end(),
                           [&](const auto& cells) { return cells.first <= column && column <= cells.second; });
      };
      for (int64_t runStart = from; runStart <= to;) {
        const bool italic = inLink(runStart);
        int64_t runEnd = runStart;
        while (runEnd + 1 <= to && inLink(runEnd + 1) == italic) ++runEnd;
        DrawText(painter, cellX(runStart), top,
                 cellText(line, static_cast<size_t>(runStart), static_cast<size_t>(runEnd)), italic);
        runStart = runEnd + 1;
      }
    }
  }
  painter.restore();
}

QRect TSView::cursorRect(int row) const {
  const int m = ScrollExtent();
  return QRect(QPoint(m + 1, model_.LineHeight() * row),
               QPoint(width() - (m + 1) - 1, model_.LineHeight() * row + model_.LineHeight() - 1));
}

void TSView::updateCursor(int row) {
  // Only the rectangle's outline changes; the canvas below it is still right.
  const QRect r = cursorRect(row);
  update(QRegion(r).subtracted(QRegion(r.adjusted(1, 1, -1, -1))).intersected(textArea()));
}

void TSView::scrollImage(int dir) {
  const QRect area = textArea();
  const int lineHeight = model_.LineHeight();
  const int rows = model_.VisibleRows();
  // The canvas keeps every line in a slot of its own: after the scroll only the uncovered
  // row has no image yet (the row that was cut off at the bottom was painted whole).
  QRect moved = area;  // also the part of the rows that is painted again
  if (canvasCurrent()) {
    // The ink of the rows shown before (the one scrolled out included, whose slot the
    // uncovered row takes) and after the scroll: right of it nothing changes.
    const auto inkRight = [&] {
      int right = 0;
      for (int ink : slotInk_) right = ink < 0 ? area.width() : std::max(right, ink);
      return right;
    };
    const int before = inkRight();
    QPainter painter(&canvas_);
    PaintLine(painter, dir > 0 ? 0 : rows);
    moved.setRight(std::min(area.right(), std::max(before, inkRight()) - 1));
    // Rows that are painted again after the scroll need not move: the row and the part of a
    // row below the last whole one when the image moves up.
    if (dir < 0) moved.setBottom(std::min(moved.bottom(), rows * lineHeight - 1));
  }
  if (!moved.isEmpty()) scroll(0, dir * lineHeight, moved);
  // Only the text area: the strip below must not repaint for a row cut off at its edge.
  const QRect inked(0, 0, moved.right() + 1, area.height());
  if (dir > 0) update(QRect(0, 0, area.width(), lineHeight) & inked);
  else update(QRect(0, (rows - 1) * lineHeight, area.width(), 2 * lineHeight) & inked);
  // The screen's cursor moved with the image; it belongs on its row.
  updateCursor(model_.CursorRow() + dir);
  updateCursor(model_.CursorRow());
}

// ---------------------------------------------------------------------------------------------
// Input

bool TSView::event(QEvent* event) {
  // The viewer takes every key itself, Tab included, as a text control does.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::event(event);
}

void TSView::keyPressEvent(QKeyEvent* event) {
  ViewKey key;
  switch (event->key()) {
    case Qt::Key_Left:
      key = ViewKey::Left;
      break;
    case Qt::Key_Right:
      key = ViewKey::Right;
      break;
    case Qt::Key_Up:
      key = ViewKey::Up;
      break;
    case Qt::Key_Down:
      key = ViewKey::Down;
      break;
    case Qt::Key_PageUp:
      key = ViewKey::PageUp;
      break;
    case Qt::Key_PageDown:
      key = ViewKey::PageDown;
      break;
    case Qt::Key_Home:
      key = ViewKey::Home;
      break;
    case Qt::Key_End:
      key = ViewKey::End;
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
  guarded([&] { model_.KeyDown(key); });
}

void TSView::wheelEvent(QWheelEvent* event) {
  event->accept();
  // One row per wheel message; a purely horizontal turn is another message.
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  guarded([&] { model_.MoveCursor(delta < 0); });
}

void TSView::giveFocus() {
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
}

void TSView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (model_.LineCount() == 0) return;
  giveFocus();
  const QPoint at = event->position().toPoint();
  guarded([&] { model_.MouseDown(model_.RowAt(at.y()), model_.ColumnAt(at.x(), ScrollExtent())); });
}

void TSView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (!model_.HoverAt(model_.RowAt(at.y()), model_.ColumnAt(at.x(), ScrollExtent()))) return;
  if (model_.HoverLink() > 0) setCursor(Qt::PointingHandCursor);
  else unsetCursor();
}

void TSView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void TSView::focusInEvent(QFocusEvent* event) {
  focused_ = true;
  if (model_.LineCount() > 0) updateCursor(model_.CursorRow());
  QWidget::focusInEvent(event);
}

void TSView::focusOutEvent(QFocusEvent* event) {
  focused_ = false;
  if (model_.LineCount() > 0) updateCursor(model_.CursorRow());
  QWidget::focusOutEvent(event);
}

void TSView::VScrollAction(int action) {
  giveFocus();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      model_.MoveCursor(false);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      model_.MoveCursor(true);
      break;
    default:
      break;  // pages and the thumb act when the scroll ends
  }
}

void TSView::VScrollEnd() {
  giveFocus();
  model_.GotoLine(0, {}, false, vScrollBar_->value());
}

void TSView::HScrollAction(int action) {
  giveFocus();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      model_.LineLeft();
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      model_.LineRight();
      break;
    default:
      break;
  }
}

void TSView::HScrollEnd() {
  giveFocus();
  model_.SetHScrollPos(hScrollBar_->value());
}

}  // namespace lex
