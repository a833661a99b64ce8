/*
 * Shows a built report as a vertical stack of scaled pages in a scroll area, inside a toolbar
 * window for zoom, paging, printing and choosing the print font. PreviewPageView keeps a report
 * pointer it does not own, a zoom factor and mode, and the current page. Its relayout derives the
 * fit zooms and scroll ranges from the viewport size, and paintEvent draws only the pages in view.
 * Each change of report, zoom or page calls OnPageChanged, which the window binds to UpdateStatus
 * to refresh the zoom box, paging buttons and page label. BuildReport detaches the view before
 * rebuilding report_, then either prints the chosen pages or hands the report back to the view at
 * 100%.
 */
#include "print/frpreview.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "print/printers.h"
#include "ui/widgets/commandview.h"
#include "ui/widgets/messagebox.h"
#include "ui/widgets/waitcursor.h"

// Kept outside the namespace because the macro declares the resource initializer at global scope;
// PreviewIcon calls it before it looks up any resource path.
static void initPrintIcons() { Q_INIT_RESOURCE(lex_print_icons); }

namespace lex::print {

namespace {

// Margin above the first page, between pages and at the sides; pageStep, relayout and paintEvent
// all add it, so the three must agree on it.
constexpr int kGap = 10;  // screen pixels around and between the pages

// A 16 x 16 picture of a page, with what the zoom button does drawn over it.
QIcon zoomIcon(int index) {
  // Transparent background, so only the drawn page and marks show on the toolbar.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  // Off so that one-pixel lines fall on whole pixels instead of blurring across two.
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor ink(0x34, 0x65, 0xa4);  // Tango's sky blue, dark
  p.setPen(QColor(0x88, 0x8a, 0x85));
  p.setBrush(Qt::white);
  // Index 17 draws a page framed by four corner marks, index 18 a square page with centred text,
  // and any other index a tall page with a double-headed arrow across it.
  if (index == 17) {
    p.drawRect(4, 2, 8, 11);  // the whole page inside the corners
    p.setPen(QPen(ink, 1));
    for (const QPoint c : {QPoint(1, 1), QPoint(14, 1), QPoint(1, 14), QPoint(14, 14)}) {
      // Each corner gets two 2-pixel strokes pointing into the icon: dx and dy are +1 for corners
      // in the left or top half and -1 otherwise, so the corner (14, 1) draws to (12, 1) and to
      // (14, 3).
      const int dx = c.x() < 8 ? 1 : -1, dy = c.y() < 8 ? 1 : -1;
      p.drawLine(c, c + QPoint(2 * dx, 0));
      p.drawLine(c, c + QPoint(0, 2 * dy));
    }
  } else if (index == 18) {
    p.drawRect(1, 1, 13, 13);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("1:1"));
  } else {
    p.drawRect(2, 1, 11, 14);
    p.setPen(QPen(ink, 1));
    p.drawLine(1, 8, 14, 8);  // the page's width, arrow to either side
    p.drawLine(1, 8, 3, 6);
    p.drawLine(1, 8, 3, 10);
    p.drawLine(14, 8, 12, 6);
    p.drawLine(14, 8, 12, 10);
  }
  p.end();
  return QIcon(pixmap);
}

}  // namespace

// Indices 17 to 19 are painted, 20 to 23 come from resources, and any other index is looked up in
// the main toolbar's image list; an index outside that list or with an empty path gives a null
// icon.
QIcon PreviewIcon(int index) {
  initPrintIcons();
  switch (index) {
    case 17:
    case 18:
    case 19:
      return zoomIcon(index);
    case 20:
      return QIcon(QStringLiteral(":/lex/print/go-first.png"));
    case 21:
      return QIcon(QStringLiteral(":/lex/toolbar/go-previous.png"));
    case 22:
      return QIcon(QStringLiteral(":/lex/toolbar/go-next.png"));
    case 23:
      return QIcon(QStringLiteral(":/lex/toolbar/go-last.png"));
    default: {
      // The list is fetched anew on every call.
      const std::vector<std::string> images = ui::MainToolbarImages();
      if (index < 0 || index >= static_cast<int>(images.size()) || images[index].empty()) return {};
      return QIcon(QString::fromStdString(images[index]));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// frPreview1

PreviewPageView::PreviewPageView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // Both bars stay shown, so the viewport size that relayout derives the fit zooms from does not
  // change when a scroll range becomes empty.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setAutoFillBackground(true);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
  viewport()->setPalette(pal);
}

// The report is not owned, and null detaches it. current_ becomes 1, or 0 when there are no pages;
// relayout runs before the scroll to 0 so that the range already fits the new report.
void PreviewPageView::SetReport(const Report* report) {
  report_ = report;
  current_ = PageCount() > 0 ? 1 : 0;
  relayout();
  verticalScrollBar()->setValue(0);
  viewport()->update();
  if (OnPageChanged) OnPageChanged();
}

void PreviewPageView::SetZoomMode(ZoomMode mode) {
  // The page is taken before relayout because a new zoom moves every page's offset; SetCurrentPage
  // then scrolls back to that page.
  const int page = current_;
  mode_ = mode;
  relayout();
  if (page > 0) SetCurrentPage(page);
  viewport()->update();
  if (OnPageChanged) OnPageChanged();
}

void PreviewPageView::SetZoom(double factor) {
  const int page = current_;
  // Any explicit factor switches the mode to Custom, so resizes leave it alone.
  mode_ = ZoomMode::Custom;
  zoom_ = factor;
  relayout();
  if (page > 0) SetCurrentPage(page);
  viewport()->update();
  if (OnPageChanged) OnPageChanged();
}

double PreviewPageView::pageStep() const { return report_ ? report_->Page().size.height() * zoom_ + kGap : 0; }

void PreviewPageView::relayout() {
  if (!report_) {
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    return;
  }
  const QSizeF page = report_->Page().size;
  const QSize area = viewport()->size();
  if (mode_ == ZoomMode::PageWidth) {
    // The page's width plus a gap on each side fills the view: 820 pixels of view and an 800-unit
    // page give (820 - 20) / 800 = 1.0. The 0.05 floor keeps the zoom positive in a tiny viewport.
    zoom_ = std::max(0.05, (area.width() - 2.0 * kGap) / page.width());
  } else if (mode_ == ZoomMode::PageFit) {
    // The smaller of the two ratios, so the whole page fits both ways.
    zoom_ = std::max(0.05, std::min((area.width() - 2.0 * kGap) / page.width(),
                                    (area.height() - 2.0 * kGap) / page.height()));
  }
  // Each page with the gap below it, plus the gap above the first: 3 pages at step 560 give 1690.
  const double total = PageCount() * pageStep() + kGap;
  const double wide = page.width() * zoom_ + 2 * kGap;
  // The range's maximum is the content height less the view height, never below 0.
  verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(total)) - area.height()));
  verticalScrollBar()->setPageStep(area.height());
  // One arrow step scrolls about one scaled text row, at least one pixel.
  verticalScrollBar()->setSingleStep(std::max(1, static_cast<int>(report_->Geometry().rowHeight * zoom_)));
  horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(wide)) - area.width()));
  horizontalScrollBar()->setPageStep(area.width());
}

void PreviewPageView::SetCurrentPage(int page) {
  if (PageCount() == 0) return;
  // The clamp makes Previous on the first page and Next on the last harmless.
  page = std::clamp(page, 1, PageCount());
  current_ = page;
  // setValue reaches updateCurrentFromScroll through scrollContentsBy; the flag stops it from
  // replacing the requested page with the page it derives from the upper third of the view.
  scrolling_ = true;
  // Page n's top lies at kGap + (n - 1) * step, so the gap stays visible above it; near the end
  // the range's maximum may stop the scroll short.
  verticalScrollBar()->setValue(static_cast<int>(std::lround((page - 1) * pageStep())));
  scrolling_ = false;
  viewport()->update();
  if (OnPageChanged) OnPageChanged();
}

void PreviewPageView::updateCurrentFromScroll() {
  if (scrolling_ || PageCount() == 0) return;
  // The page that holds the upper third of the view.
  const double y = verticalScrollBar()->value() + viewport()->height() / 3.0;
  // A scroll value of 1000 with a 600-pixel view gives y = 1200; at step 560 that is 1200 / 560 =
  // 2, so page 3.
  int page = std::clamp(static_cast<int>(y / pageStep()) + 1, 1, PageCount());
  // Scrolled to the end: the last page, however little of it the view could show.
  if (verticalScrollBar()->value() >= verticalScrollBar()->maximum() && verticalScrollBar()->maximum() > 0)
    page = PageCount();
  if (page != current_) {
    current_ = page;
    if (OnPageChanged) OnPageChanged();
  }
}

void PreviewPageView::scrollContentsBy(int dx, int dy) {
  QAbstractScrollArea::scrollContentsBy(dx, dy);
  // Pages are placed from the scroll values in paintEvent, so the whole viewport is repainted.
  viewport()->update();
  updateCurrentFromScroll();
}

void PreviewPageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const int page = current_;
  const double before = zoom_;
  relayout();
  // Only the fit modes change the zoom on a resize; when they do, the pages' offsets move and the
  // view scrolls back to the same page.
  if (page > 0 && before != zoom_) SetCurrentPage(page);
}

void PreviewPageView::paintEvent(QPaintEvent*) {
  if (!report_ || PageCount() == 0) return;
  QPainter painter(viewport());
  const QSizeF page = report_->Page().size * zoom_;
  const double step = pageStep();
  const int top = verticalScrollBar()->value();
  // Centred when the view is wider than the page, otherwise left-aligned at the gap, then moved by
  // the horizontal scroll.
  const double x = std::max(static_cast<double>(kGap), (viewport()->width() - page.width()) / 2.0) -
                   horizontalScrollBar()->value();
  // Zero-based range of the pages that overlap the view: top 1000 at step 560 gives first = 990 /
  // 560 = 1 and last = 1600 / 560 = 2.
  const int first = std::max(0, static_cast<int>((top - kGap) / step));
  const int last = std::min(PageCount() - 1, static_cast<int>((top + viewport()->height()) / step));
  painter.setRenderHint(QPainter::TextAntialiasing);
  for (int i = first; i <= last; ++i) {
    const QRectF paper(x, kGap + i * step - top, page.width(), page.height());
    // The shadow is drawn first, 3 pixels off, so the paper covers all of it but the right and
    // bottom edges.
    painter.fillRect(paper.translated(3, 3), QColor(0x40, 0x40, 0x40));
    painter.fillRect(paper, Qt::white);
    painter.setPen(Qt::black);
    painter.drawRect(paper);
    // save and restore keep one page's clip, translation and scale from adding up on the next;
    // PaintPage draws in page units from the paper's top-left corner and takes the zero-based
    // index.
    painter.save();
    painter.setClipRect(paper);
    painter.translate(paper.topLeft());
    painter.scale(zoom_, zoom_);
    report_->PaintPage(painter, i);
    painter.restore();
  }
}

// ---------------------------------------------------------------------------------------------
// dlgSelectFont

TdlgSelectFont::TdlgSelectFont(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgSelectFont"));
  setWindowTitle(QStringLiteral("Шрифт"));
  auto* form = new QFormLayout(this);
  family_ = new QFontComboBox(this);
  family_->setObjectName(QStringLiteral("cbFontName"));
  // Only monospaced families are offered.
  family_->setFontFilters(QFontComboBox::MonospacedFonts);
  size_ = new QSpinBox(this);
  size_->setObjectName(QStringLiteral("seFontSize"));
  // Values outside 4 to 20 points are clamped by the spin box.
  size_->setRange(4, 20);
  form->addRow(QStringLiteral("&Шрифт:"), family_);
  form->addRow(QStringLiteral("&Размер:"), size_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

void TdlgSelectFont::SetPrintFont(const PrintFont& font) {
  family_->setCurrentFont(QFont(font.family));
  // When the family is not installed, the box selects another; writing the name back keeps it, so
  // SelectedFont returns it unchanged.
  if (family_->currentText() != font.family) family_->setEditText(font.family);
  size_->setValue(font.pointSize);
}

PrintFont TdlgSelectFont::SelectedFont() const {
  PrintFont font;
  font.family = family_->currentText();
  font.pointSize = size_->value();
  return font;
}

// ---------------------------------------------------------------------------------------------
// TfmFRPreview

QAction* TfmFRPreview::addButton(const char* name, int image, const char* hint) {
  // The UTF-8 hint serves as the text, tooltip and status tip; the name goes on both the action
  // and its toolbar button, which exists only once the action is added.
  auto* action = new QAction(PreviewIcon(image), QString::fromUtf8(hint), this);
  action->setObjectName(QString::fromLatin1(name));
  action->setToolTip(QString::fromUtf8(hint));
  action->setStatusTip(QString::fromUtf8(hint));
  TB3->addAction(action);
  if (QWidget* button = TB3->widgetForAction(action)) button->setObjectName(QString::fromLatin1(name));
  return action;
}

TfmFRPreview::TfmFRPreview(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmFRPreview"));
  // A normal window frame with minimise and maximise buttons instead of a dialog's.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setWindowIcon(PreviewIcon(8));
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  setFont(font);
  resize(870, 640);
  setMinimumSize(563, 392);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* dock = new QWidget(this);
  dock->setObjectName(QStringLiteral("TBDock1"));
  auto* dockLayout = new QVBoxLayout(dock);
  dockLayout->setContentsMargins(0, 0, 0, 0);
  TB3 = new QToolBar(QStringLiteral("Предварительный просмотр"), dock);
  TB3->setObjectName(QStringLiteral("TB3"));
  TB3->setMovable(false);
  TB3->setFloatable(false);
  TB3->setIconSize(QSize(16, 16));
  dockLayout->addWidget(TB3);
  layout->addWidget(dock);

  tbiZoomPageFit = addButton("tbiZoomPageFit", 17, "Автомасштабирование");
  tbiZoom100 = addButton("tbiZoom100", 18, "Масштаб 100%");
  tbiZoomPageWidth = addButton("tbiZoomPageWidth", 19, "Масштабирование по ширине страницы");
  zoomGroup_ = new QActionGroup(this);
  // ExclusiveOptional allows at most one checked button and also none, which checkZoom(nullptr)
  // uses after a typed zoom.
  zoomGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (QAction* a : {tbiZoomPageFit, tbiZoom100, tbiZoomPageWidth}) {
    a->setCheckable(true);
    zoomGroup_->addAction(a);
  }
  // This only marks the button; the view's mode is not set here.
  tbiZoomPageWidth->setChecked(true);
  TB3->addSeparator();
  tbiPageFirst = addButton("tbiPageFirst", 20, "Первая страница");
  tbiPagePrev = addButton("tbiPagePrev", 21, "Предыдущая страница");
  tbiPageNext = addButton("tbiPageNext", 22, "Следующая страница");
  tbiPageLast = addButton("tbiPageLast", 23, "Последняя страница");
  TB3->addSeparator();
  tbiPrint = addButton("tbiPrint", 7, "Печать");
  tbiSelectFont = addButton("tbiSelectFont", 15, "Размер шрифта для печати");
  TB3->addSeparator();
  cbZoom = new QComboBox(TB3);
  cbZoom->setObjectName(QStringLiteral("cbZoom"));
  cbZoom->setEditable(true);
  // Typed values are not added to the list.
  cbZoom->setInsertPolicy(QComboBox::NoInsert);
  cbZoom->setFixedWidth(60);
  cbZoom->setToolTip(QStringLiteral("Масштаб [%]"));
  cbZoom->addItems({QStringLiteral("200%"), QStringLiteral("150%"), QStringLiteral("100%"), QStringLiteral("75%"),
                    QStringLiteral("50%"), QStringLiteral("25%"), QStringLiteral("10%")});
  // A person's keys reach the box, which is its editor's focus proxy and hands them to the
  // editor without the editor's filters; keys sent to the editor itself (a program's) still
  // pass through the editor's filter. Both routes lead to cbZoomKeyPress.
  cbZoom->installEventFilter(this);
  cbZoom->lineEdit()->installEventFilter(this);
  TB3->addWidget(cbZoom)->setObjectName(QStringLiteral("cbZoom"));
  TB3->addSeparator();
  tbiClose = new QAction(QStringLiteral("Закр&ыть"), this);
  tbiClose->setObjectName(QStringLiteral("tbiClose"));
  tbiClose->setToolTip(QStringLiteral("Закрыть окно предварительного просмотра"));
  tbiClose->setStatusTip(tbiClose->toolTip());
  TB3->addAction(tbiClose);
  if (auto* button = qobject_cast<QToolButton*>(TB3->widgetForAction(tbiClose))) {
    button->setObjectName(QStringLiteral("tbiClose"));
    // The Close button shows its text and no icon.
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  }
  TB3->addSeparator();
  P2 = new QLabel(TB3);
  P2->setObjectName(QStringLiteral("P2"));
  P2->setFrameStyle(QFrame::NoFrame);
  P2->setAlignment(Qt::AlignCenter);
  TB3->addWidget(P2)->setObjectName(QStringLiteral("P2"));

  frPreview1 = new PreviewPageView(this);
  frPreview1->setObjectName(QStringLiteral("frPreview1"));
  // Every page or zoom change in the view refreshes the toolbar.
  frPreview1->OnPageChanged = [this] { UpdateStatus(); };
  layout->addWidget(frPreview1, 1);

  connect(tbiZoomPageFit, &QAction::triggered, this, [this] { tbiZoomPageFitClick(); });
  connect(tbiZoom100, &QAction::triggered, this, [this] { tbiZoom100Click(); });
  connect(tbiZoomPageWidth, &QAction::triggered, this, [this] { tbiZoomPageWidthClick(); });
  connect(tbiPageFirst, &QAction::triggered, this, [this] { tbiPageFirstClick(); });
  connect(tbiPagePrev, &QAction::triggered, this, [this] { tbiPagePrevClick(); });
  connect(tbiPageNext, &QAction::triggered, this, [this] { tbiPageNextClick(); });
  connect(tbiPageLast, &QAction::triggered, this, [this] { tbiPageLastClick(); });
  connect(tbiPrint, &QAction::triggered, this, [this] { tbiPrintClick(); });
  connect(tbiSelectFont, &QAction::triggered, this, [this] { tbiSelectFontClick(); });
  connect(tbiClose, &QAction::triggered, this, [this] { tbiCloseClick(); });
  // A zoom chosen from the list applies at once; a typed one on Enter, so that the box does not
  // jump to a new zoom at every digit typed.
  connect(cbZoom, &QComboBox::activated, this, [this](int) { cbZoomChange(); });
  // The box, buttons and label show the view's state before any report is set.
  UpdateStatus();
}

TfmFRPreview::~TfmFRPreview() {
  // The children outlive this part of the window by a moment (QWidget deletes them), and the
  // zoom box and the pages still signal while they go: nothing of theirs may reach it now.
  QObject::disconnect(cbZoom, nullptr, this, nullptr);
  cbZoom->removeEventFilter(this);
  cbZoom->lineEdit()->removeEventFilter(this);
  frPreview1->OnPageChanged = nullptr;
}

// This only stores the lines; pages appear after BuildReport.
void TfmFRPreview::SetText(const std::vector<std::string>& lines) { report_.SetText(lines); }

void TfmFRPreview::frReport1GetValue(const std::string& name, std::string& value) const {
  // Only the name TEXT is answered; any other name leaves value as the caller passed it.
  if (name == "TEXT") value = report_.Text();
}

void TfmFRPreview::BuildReport(bool printOnly, const std::string& pages, int copies) {
  QPrinter& printer = CurrentPrinter();
  {
    ui::WaitCursor wait;
    // The view is detached before Build changes the pages it paints; the wait cursor ends with
    // this block.
    frPreview1->SetReport(nullptr);
    report_.Build(PageSetup::FromPageLayout(printer.pageLayout()), printFont);
  }
  if (printOnly) {
    // The ranges are parsed against the page count just built.
    const std::vector<int> chosen = ParsePageRanges(pages, report_.PageCount());
    ui::WaitCursor wait;
    // A printer that makes its copies itself gets the pages once.
    printer.setCopyCount(std::max(1, copies));
    // Three copies on a printer without multiple-copy support print the pages three times; with
    // support, once.
    const int passes = printer.supportsMultipleCopies() ? 1 : std::max(1, copies);
    report_.Print(printer, chosen, passes);
    // Printing alone never attaches the report to the view.
    return;
  }
  frPreview1->SetReport(&report_);
  // Every built preview starts at 100%, whatever zoom was chosen before.
  tbiZoom100Click();
}

void TfmFRPreview::checkZoom(QAction* which) {
  // A null argument unchecks all three.
  for (QAction* a : {tbiZoomPageFit, tbiZoom100, tbiZoomPageWidth}) a->setChecked(a == which);
}

void TfmFRPreview::tbiZoomPageFitClick() {
  checkZoom(tbiZoomPageFit);
  frPreview1->SetZoomMode(PreviewPageView::ZoomMode::PageFit);
  UpdateStatus();
}

void TfmFRPreview::tbiZoom100Click() {
  checkZoom(tbiZoom100);
  frPreview1->SetZoom(1.0);
  UpdateStatus();
}

void TfmFRPreview::tbiZoomPageWidthClick() {
  checkZoom(tbiZoomPageWidth);
  frPreview1->SetZoomMode(PreviewPageView::ZoomMode::PageWidth);
  UpdateStatus();
}

void TfmFRPreview::tbiPageFirstClick() {
  frPreview1->SetCurrentPage(1);
  UpdateStatus();
}

void TfmFRPreview::tbiPagePrevClick() {
  frPreview1->SetCurrentPage(frPreview1->CurrentPage() - 1);
  UpdateStatus();
}

void TfmFRPreview::tbiPageNextClick() {
  frPreview1->SetCurrentPage(frPreview1->CurrentPage() + 1);
  UpdateStatus();
}

void TfmFRPreview::tbiPageLastClick() {
  frPreview1->SetCurrentPage(frPreview1->PageCount());
  UpdateStatus();
}

void TfmFRPreview::tbiPrintClick() {
  std::string ranges;
  int copies = 1;
  // A cancelled print dialog prints nothing; parsing and printing failures are shown as a message
  // instead of being passed to the caller.
  if (!RunPrintDialog(this, report_.PageCount(), ranges, copies)) return;
  try {
    const std::vector<int> chosen = ParsePageRanges(ranges, report_.PageCount());
    QPrinter& printer = CurrentPrinter();
    ui::WaitCursor wait;
    printer.setCopyCount(std::max(1, copies));
    report_.Print(printer, chosen, printer.supportsMultipleCopies() ? 1 : std::max(1, copies));
  } catch (const std::exception& error) {
    showMessage(errorText(error), MsgIcon::Error);
  }
}

void TfmFRPreview::tbiSelectFontClick() {
  TdlgSelectFont dialog(this);
  dialog.SetPrintFont(printFont);
  if (ui::runModal(dialog) != QDialog::Accepted) return;
  printFont = dialog.SelectedFont();
  // Rebuilds the preview with the new font.
  BuildReport(false, {}, 1);
}

void TfmFRPreview::tbiCloseClick() { done(QDialog::Accepted); }

// A zoom chosen from the list is handled like Enter on the box's current text.
void TfmFRPreview::cbZoomChange() { cbZoomKeyPress(Qt::Key_Return); }

void TfmFRPreview::cbZoomKeyPress(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    QString digits;
    // Only the digits count: "150%" gives 150, and "1.5" gives 15.
    for (const QChar c : cbZoom->currentText())
      if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    bool ok = false;
    // Six digits at most keeps toInt from overflowing; anything above 1000 is refused below.
    const int percent = digits.left(6).toInt(&ok);
    // No digits, or a zoom no page can be shown at: the zoom stays.
    if (ok && percent >= 1 && percent <= 1000) {
      frPreview1->SetZoom(percent / 100.0);
      // A typed zoom matches none of the three buttons, so all are unchecked.
      checkZoom(nullptr);
    }
  }
  // Runs for refused text and for other keys too, and rewrites the box with the zoom in force, so
  // invalid text does not stay.
  UpdateStatus();
}

bool TfmFRPreview::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses in the box or its editor are handled; every other event goes to the base
  // class.
  if ((watched == cbZoom || watched == cbZoom->lineEdit()) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      cbZoomKeyPress(key);
      return true;  // the dialog's default button must not see it
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfmFRPreview::UpdateStatus() {
  // The zoom is shown as a rounded percentage: 0.987 becomes "99%".
  cbZoom->setEditText(QStringLiteral("%1%").arg(std::lround(frPreview1->Zoom() * 100)));
  const int page = frPreview1->CurrentPage();
  const int count = frPreview1->PageCount();
  // With no pages, page and count are both 0 and all four paging buttons are disabled.
  tbiPageFirst->setEnabled(page > 1);
  tbiPagePrev->setEnabled(page > 1);
  tbiPageNext->setEnabled(page < count);
  tbiPageLast->setEnabled(page < count);
  P2->setText(QStringLiteral("Страница %1 из %2.").arg(page).arg(count));
  // The label's width follows its text plus 24 pixels.
  P2->setFixedWidth(P2->fontMetrics().horizontalAdvance(P2->text()) + 24);
}

}  // namespace lex::print
