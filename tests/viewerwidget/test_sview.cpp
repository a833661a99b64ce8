// The viewer widget on the offscreen platform: layout, keys, wheel, scroll bars, painting by
// rows, hover and clicks on links, tabs, and the stored tab strip width.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>

#include <memory>

#include "database/reporting.h"
#include "platform/registry.h"
#include "viewer/navfixture.h"
#include "viewer/widgets/sview.h"
#include "widgettest.h"

namespace {

using namespace lex;
using namespace navtest;
using namespace widgettest;

const char* const kSettingsKey = "Software\\Veltsoft\\Лексория Вельт\\1.0\\USER_SETTINGS";

void storeSplitterPos(const char* value) {
  Registry registry;
  ASSERT_TRUE(registry.openKey(cp(kSettingsKey), true));
  if (value) registry.writeString("MAIN_SPLITTER_POS", value);
  else registry.deleteValue("MAIN_SPLITTER_POS");
}

std::optional<std::string> storedSplitterPos() {
  Registry registry;
  if (!registry.openKey(cp(kSettingsKey), false)) return std::nullopt;
  return registry.readString("MAIN_SPLITTER_POS");
}

// The rectangle of one part of a scroll bar, as the bar's style lays it out.
QRect scrollBarPart(QScrollBar* bar, QStyle::SubControl part) {
  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.subControls = QStyle::SC_All;
  opt.orientation = bar->orientation();
  if (bar->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = bar->sliderPosition();
  opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  opt.upsideDown = bar->invertedAppearance();
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
}

class ViewWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeNavDatabase(dir.path());
    makeView();
  }

  void makeView(int rows = 10) {
    view.reset();
    view = std::make_unique<TSView>(data);
    view->Db().DatabasePath = dir.path();
    ASSERT_TRUE(lex::LoadDatabase(view->Db()).empty());
    lineHeight = view->Model().LineHeight();
    charWidth = view->Model().CharWidth();
    m = view->ScrollExtent();
    // `rows` whole rows and half a row more above the strip.
    view->resize(500, rows * lineHeight + lineHeight / 2 + view->StripHeight());
    view->show();
    view->activateWindow();
    view->setFocus();
    ASSERT_TRUE(view->OpenDocument(kMain, true, DocumentModel::TextView()));
    flush(view.get());
  }

  QPoint cell(int row, int column) const {
    return QPoint(m + column * charWidth + charWidth / 2, row * lineHeight + lineHeight / 2);
  }
  std::pair<int32_t, int32_t> position() const { return {view->Model().TopLine(), view->Model().CursorRow()}; }
  QScrollBar* bar(const char* name) const { return view->findChild<QScrollBar*>(name); }
  // The screen image of the window (the platform's backing store, not a fresh rendering).
  QImage screen() const {
    return view->screen()->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  }

  lextest::TempDir dir;
  DataModule data;
  DataModule otherData;  // a test's own database, for a view made in the test
  std::unique_ptr<TSView> view;
  int lineHeight = 0, charWidth = 0, m = 0;
};

TEST_F(ViewWidgetTest, ChildrenAndSizeLayout) {
  ASSERT_EQ(view->objectName(), "SV1");
  for (const char* name : {"vScrollBar", "bottomStrip", "splitter", "tabStrip", "innerPanel", "hScrollBar"})
    EXPECT_NE(view->findChild<QWidget*>(name), nullptr) << name;
  EXPECT_EQ(view->FontFamily(),
            QFontDatabase::families().contains("Courier New") ? "Courier New" : "Liberation Mono");
  EXPECT_GT(lineHeight, 0);

  // 30 lines in 10 rows: the vertical bar along the right edge, the strip left of it.
  const int w = view->width(), h = view->height();
  EXPECT_EQ(view->Model().VisibleRows(), 10);
  QScrollBar* vbar = bar("vScrollBar");
  ASSERT_TRUE(vbar->isVisible());
  EXPECT_EQ(vbar->geometry(), QRect(w - m, 0, m, h - m));
  EXPECT_EQ(vbar->maximum(), kMainLines);
  EXPECT_EQ(vbar->pageStep(), 10);
  QWidget* strip = view->findChild<QWidget*>("bottomStrip");
  EXPECT_EQ(view->StripHeight(), m > 15 ? m + 1 : 17);
  EXPECT_EQ(strip->geometry(), QRect(0, h - view->StripHeight(), w - m, view->StripHeight()));
  EXPECT_TRUE(view->findChild<QTabBar*>("tabStrip")->isVisible());
  EXPECT_TRUE(bar("hScrollBar")->isVisible());
  EXPECT_EQ(bar("hScrollBar")->maximum(), 400);
  EXPECT_EQ(bar("hScrollBar")->pageStep(), (w - m) / charWidth);

  // A document shorter than the window: no vertical bar, the strip spans the full width.
  ASSERT_TRUE(view->OpenDocument(kShort, true, ""));
  EXPECT_FALSE(vbar->isVisible());
  EXPECT_EQ(strip->geometry().width(), w);

  // A larger font gives fewer rows at once.
  ASSERT_TRUE(view->OpenDocument(kMain, true, ""));
  view->SetFontSize(16);
  view->ApplyFont();
  EXPECT_GT(view->Model().LineHeight(), lineHeight);
  EXPECT_LT(view->Model().VisibleRows(), 10);
  EXPECT_EQ(view->Model().VisibleRows(), (h - view->StripHeight()) / view->Model().LineHeight());
}

TEST_F(ViewWidgetTest, KeysOfTheKeyTable) {
  QScrollBar* vbar = bar("vScrollBar");
  key(view.get(), Qt::Key_Down);
  key(view.get(), Qt::Key_Down);
  EXPECT_EQ(position(), std::make_pair(0, 2));
  EXPECT_EQ(vbar->value(), 2);
  key(view.get(), Qt::Key_PageDown);  // line 0 + 10 + 2 on row 2
  EXPECT_EQ(position(), std::make_pair(10, 2));
  EXPECT_EQ(vbar->value(), 12);
  key(view.get(), Qt::Key_End);
  EXPECT_EQ(position(), std::make_pair(21, 9));
  key(view.get(), Qt::Key_Up);
  key(view.get(), Qt::Key_PageUp);  // line 21 - 10 + 8 on row 8
  EXPECT_EQ(position(), std::make_pair(11, 8));
  key(view.get(), Qt::Key_Home);
  EXPECT_EQ(position(), std::make_pair(0, 0));
  EXPECT_EQ(vbar->value(), 0);

  // Left and Right move the text, not the bar's thumb.
  key(view.get(), Qt::Key_Right);
  key(view.get(), Qt::Key_Right);
  key(view.get(), Qt::Key_Left);
  EXPECT_EQ(view->Model().HScrollPos(), 1);
  EXPECT_EQ(bar("hScrollBar")->value(), 0);

  // Tab stays with the viewer.
  key(view.get(), Qt::Key_Tab);
  EXPECT_TRUE(view->hasFocus());
}

TEST_F(ViewWidgetTest, WheelMovesOneRowPerMessage) {
  for (int k = 0; k < 12; ++k) wheel(view.get(), -120);
  EXPECT_EQ(position(), std::make_pair(3, 9));  // 9 rows down, then 3 scrolls
  wheel(view.get(), 120);
  EXPECT_EQ(position(), std::make_pair(3, 8));
  wheel(view.get(), 0);  // a message without a vertical turn is not one of the viewer's
  EXPECT_EQ(position(), std::make_pair(3, 8));
  // The wheel over the vertical bar moves the cursor as well.
  wheel(bar("vScrollBar"), -120, QPoint(2, 2));
  EXPECT_EQ(position(), std::make_pair(3, 9));
}

TEST_F(ViewWidgetTest, ScrollingByARowPaintsOnlyTheUncoveredRows) {
  ASSERT_TRUE(view->hasFocus());
  const int rows = view->Model().VisibleRows();

  // The cursor moves without painting a row.
  int painted = view->PaintedRows();
  key(view.get(), Qt::Key_Down);
  flush(view.get());
  EXPECT_EQ(view->PaintedRows() - painted, 0);

  // Down at the last row: only the uncovered row; the row that was cut off is complete.
  for (int k = 2; k < rows; ++k) key(view.get(), Qt::Key_Down);
  flush(view.get());
  painted = view->PaintedRows();
  key(view.get(), Qt::Key_Down);
  flush(view.get());
  EXPECT_EQ(position(), std::make_pair(1, rows - 1));
  EXPECT_EQ(view->PaintedRows() - painted, 1);
  // Both the screen and the control's own image (which later exposes are refreshed from).
  const QImage scrolled = screen();
  const QImage image = view->grab().toImage();

  // The same painted from scratch.
  view->Model().SetHScrollPos(0);  // a full repaint, nothing moved
  flush(view.get());
  EXPECT_EQ(view->PaintedRows() - painted, 1 + rows + 1);
  EXPECT_TRUE(screen() == scrolled) << "the scrolled screen differs from a full repaint";
  EXPECT_TRUE(view->grab().toImage() == image) << "the scrolled image differs from a full repaint";

  // Up at row 0: only row 0 is painted.
  key(view.get(), Qt::Key_Home);
  key(view.get(), Qt::Key_End);
  key(view.get(), Qt::Key_Home);
  view->GotoLine(0, {}, false, 5);  // the first row shows line 5, cursor on row 0
  view->Model().SetHScrollPos(0);
  flush(view.get());
  painted = view->PaintedRows();
  key(view.get(), Qt::Key_Up);
  flush(view.get());
  EXPECT_EQ(position(), std::make_pair(4, 0));
  EXPECT_EQ(view->PaintedRows() - painted, 1);
  const QImage up = screen();
  const QImage upImage = view->grab().toImage();
  view->Model().SetHScrollPos(0);
  flush(view.get());
  EXPECT_TRUE(screen() == up) << "the screen scrolled up differs from a full repaint";
  EXPECT_TRUE(view->grab().toImage() == upImage) << "the image scrolled up differs from a full repaint";

  // Up at the very top does nothing and paints nothing.
  key(view.get(), Qt::Key_Home);
  flush(view.get());
  painted = view->PaintedRows();
  key(view.get(), Qt::Key_Up);
  flush(view.get());
  EXPECT_EQ(view->PaintedRows() - painted, 0);

  // A horizontal step repaints every row.
  key(view.get(), Qt::Key_Right);
  flush(view.get());
  EXPECT_EQ(view->PaintedRows() - painted, rows + 1);
}

TEST_F(ViewWidgetTest, ScrolledScreenEqualsAFullRepaint) {
  // A document long enough that the vertical bar's thumb stays put over several one-row
  // steps and then moves; with find marks and a link on the rows that scroll by.
  lextest::TempDir longDir;
  std::vector<std::string> body;
  for (int k = 0; k < 3000; ++k) body.push_back("Строка " + std::to_string(k) + (k % 7 == 0 ? " закон" : ""));
  lextest::writeArchive(longDir.path() / "DOC001.CDA", {lextest::Doc{.id = 1, .body = body}});
  writeLinkIndex(longDir.path() / "vltdlex.ldx", {{1, 12, 1, 5, 1, 100}});
  view = std::make_unique<TSView>(otherData);
  view->Db().DatabasePath = longDir.path();
  ASSERT_TRUE(lex::LoadDatabase(view->Db()).empty());
  view->resize(500, 10 * lineHeight + lineHeight / 2 + view->StripHeight());
  view->show();
  view->activateWindow();
  view->setFocus();
  ASSERT_TRUE(view->OpenDocument(1, true, DocumentModel::TextView()));
  int32_t count = 0;
  ASSERT_TRUE(view->FindText(0, cp("ЗАКОН"), count, true, false));
  flush(view.get());
  ASSERT_TRUE(view->hasFocus());
  const int rows = view->Model().VisibleRows();
  QScrollBar* vbar = bar("vScrollBar");

  // The screen and the control's own image against the same painted from scratch: every
  // row and every child.
  const auto expectFresh = [&](const std::string& what) {
    const QImage scrolled = screen(), image = view->grab().toImage();
    view->Model().SetHScrollPos(0);
    view->update();
    flush(view.get());
    EXPECT_TRUE(screen() == scrolled) << what;
    EXPECT_TRUE(view->grab().toImage() == image) << what;
  };
  const auto steps = [&](int n, int key) {
    for (int k = 0; k < n; ++k) {
      widgettest::key(view.get(), key);
      flush(view.get());
    }
  };

  steps(rows - 1, Qt::Key_Down);  // the cursor on the last row
  const int thumbAtTop = scrollBarPart(vbar, QStyle::SC_ScrollBarSlider).top();
  steps(1, Qt::Key_Down);
  EXPECT_EQ(position(), std::make_pair(1, rows - 1));
  expectFresh("one row down");
  steps(3, Qt::Key_Down);
  expectFresh("three rows down");
  steps(60, Qt::Key_Down);
  EXPECT_EQ(position(), std::make_pair(64, rows - 1));
  EXPECT_GT(scrollBarPart(vbar, QStyle::SC_ScrollBarSlider).top(), thumbAtTop);
  expectFresh("sixty rows down");
  steps(rows - 1, Qt::Key_Up);  // the cursor on row 0
  steps(1, Qt::Key_Up);
  expectFresh("one row up");
  steps(63, Qt::Key_Up);
  EXPECT_EQ(position(), std::make_pair(0, 0));
  EXPECT_EQ(scrollBarPart(vbar, QStyle::SC_ScrollBarSlider).top(), thumbAtTop);
  expectFresh("back at the top");
}

TEST_F(ViewWidgetTest, ScrollOverLinesOfEveryLengthEqualsAFullRepaint) {
  // A scroll moves only the part of the window where some row has ink. Here a long line (a
  // link and a find mark at its end) comes in, and goes out at the top while only short and
  // empty lines stay; its canvas slot then takes a short line.
  lextest::TempDir longDir;
  std::vector<std::string> body;
  for (int k = 0; k < 120; ++k)
    body.push_back(k % 25 == 3 ? std::string(30, 'W') + " закон" : k % 3 == 0 ? "" : "к" + std::to_string(k));
  lextest::writeArchive(longDir.path() / "DOC001.CDA", {lextest::Doc{.id = 1, .body = body}});
  writeLinkIndex(longDir.path() / "vltdlex.ldx", {{1, 28, 27, 33, 1, 0}, {1, 53, -1, 2, 1, 0}});
  view = std::make_unique<TSView>(otherData);
  view->Db().DatabasePath = longDir.path();
  ASSERT_TRUE(lex::LoadDatabase(view->Db()).empty());
  view->resize(500, 8 * lineHeight + lineHeight / 2 + view->StripHeight());
  view->show();
  view->activateWindow();
  view->setFocus();
  ASSERT_TRUE(view->OpenDocument(1, true, DocumentModel::TextView()));
  int32_t count = 0;
  ASSERT_TRUE(view->FindText(0, cp("закон"), count, true, true));
  view->GotoLine(0, {}, false, 0);
  flush(view.get());
  const int rows = view->Model().VisibleRows();
  ASSERT_LT(m + 40 * charWidth, 500 - m) << "the long lines must end inside the window";

  const auto step = [&](int key) {
    widgettest::key(view.get(), key);
    flush(view.get());
  };
  const auto expectFresh = [&](const std::string& what) {
    const QImage scrolled = screen();
    view->Model().SetHScrollPos(0);
    view->update();
    flush(view.get());
    EXPECT_TRUE(screen() == scrolled) << what << " at top line " << view->Model().TopLine();
  };
  for (int k = 0; k < rows - 1; ++k) step(Qt::Key_Down);  // the cursor on the last row
  // Runs of steps between the checks, so that slots are taken over by lines of another length.
  for (int run : {1, 2, 5, 7, 11, 13, 25, 1}) {
    for (int k = 0; k < run; ++k) step(Qt::Key_Down);
    expectFresh("down by " + std::to_string(run));
  }
  for (int k = 0; k < rows - 1; ++k) step(Qt::Key_Up);  // the cursor on row 0
  for (int run : {1, 3, 8, 13, 24}) {
    for (int k = 0; k < run; ++k) step(Qt::Key_Up);
    expectFresh("up by " + std::to_string(run));
  }
}

TEST_F(ViewWidgetTest, VerticalScrollBar) {
  QScrollBar* vbar = bar("vScrollBar");
  view->clearFocus();
  // The arrow: one row down, and the viewer takes the focus.
  click(vbar, scrollBarPart(vbar, QStyle::SC_ScrollBarAddLine).center());
  EXPECT_EQ(position(), std::make_pair(0, 1));
  EXPECT_EQ(vbar->value(), 1);
  EXPECT_TRUE(view->hasFocus());
  click(vbar, scrollBarPart(vbar, QStyle::SC_ScrollBarSubLine).center());
  EXPECT_EQ(position(), std::make_pair(0, 0));

  // The page area below the thumb acts when the scroll ends: GotoLine to the bar's position.
  const QRect page = scrollBarPart(vbar, QStyle::SC_ScrollBarAddPage);
  click(vbar, QPoint(page.center().x(), page.bottom() - 2));
  EXPECT_EQ(vbar->value(), 10);
  EXPECT_EQ(position(), std::make_pair(10, 0));

  // Dragging the thumb moves nothing until the button is released.
  const QRect thumb = scrollBarPart(vbar, QStyle::SC_ScrollBarSlider);
  mouse(vbar, QEvent::MouseButtonPress, thumb.center());
  drag(vbar, thumb.center() + QPoint(0, vbar->height()));
  EXPECT_EQ(position(), std::make_pair(10, 0));
  mouse(vbar, QEvent::MouseButtonRelease, thumb.center() + QPoint(0, vbar->height()));
  EXPECT_EQ(vbar->value(), kMainLines);
  EXPECT_EQ(position(), std::make_pair(21, 9));
}

TEST_F(ViewWidgetTest, HorizontalScrollBar) {
  QScrollBar* hbar = bar("hScrollBar");
  click(hbar, scrollBarPart(hbar, QStyle::SC_ScrollBarAddLine).center());
  EXPECT_EQ(view->Model().HScrollPos(), 1);
  EXPECT_EQ(hbar->value(), 1);
  key(view.get(), Qt::Key_Right);
  key(view.get(), Qt::Key_Right);
  EXPECT_EQ(view->Model().HScrollPos(), 3);
  // The end of the next scroll takes the bar's own position.
  click(hbar, scrollBarPart(hbar, QStyle::SC_ScrollBarSubLine).center());
  EXPECT_EQ(view->Model().HScrollPos(), 0);
  const QRect page = scrollBarPart(hbar, QStyle::SC_ScrollBarAddPage);
  click(hbar, QPoint(page.left() + 2, page.center().y()));
  EXPECT_EQ(view->Model().HScrollPos(), hbar->pageStep());
}

TEST_F(ViewWidgetTest, HoverShowsTheHandAndClicksFollowLinks) {
  Boxes boxes;
  // Row 1: "ab  ЛЕВАЯПРАВА конец" with links on cells 4..8 (to line 20 of document 15) and
  // 9..13 (to document 16).
  mouse(view.get(), QEvent::MouseMove, cell(1, 3));
  EXPECT_EQ(view->Model().HoverLink(), 0);
  EXPECT_NE(view->cursor().shape(), Qt::PointingHandCursor);
  mouse(view.get(), QEvent::MouseMove, cell(1, 5));
  EXPECT_EQ(view->Model().HoverLink(), 1);
  EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
  mouse(view.get(), QEvent::MouseMove, QPoint(m - 2, lineHeight + 2));  // in the margin
  EXPECT_EQ(view->Model().HoverLink(), 0);
  EXPECT_NE(view->cursor().shape(), Qt::PointingHandCursor);

  // A click elsewhere moves the cursor to the clicked row; any button.
  click(view.get(), cell(6, 2), Qt::RightButton);
  EXPECT_EQ(position(), std::make_pair(0, 6));
  EXPECT_EQ(view->Model().CurrentDocId(), kMain);

  // On the last cell of the left link: the left one, listed first.
  mouse(view.get(), QEvent::MouseMove, cell(1, 8));
  click(view.get(), cell(1, 8));
  EXPECT_EQ(view->Model().CurrentDocId(), kTarget);
  EXPECT_EQ(view->Model().TopLine() + view->Model().CursorRow(), 20);
  EXPECT_TRUE(boxes.texts.empty());

  // A link to a document that is not there: the warning; the document stays.
  ASSERT_TRUE(view->OpenDocument(kMain, true, ""));
  mouse(view.get(), QEvent::MouseMove, cell(4, 1));
  click(view.get(), cell(4, 1));
  EXPECT_EQ(view->Model().CurrentDocId(), kMain);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Документ, на которой осуществляется переход, не найден в базе данных!");
  EXPECT_EQ(boxes.icons[0], MsgIcon::Warning);

  // A missing label is reported through the same boxes.
  EXPECT_FALSE(view->GotoLabel(kMain, cp("нет"), true));
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[1],
            "Не удается найти указанную метку для перехода!\r\nID документа: 10\r\nНазвание метки: нет.");
}

TEST_F(ViewWidgetTest, TabsChangeTheView) {
  auto* tabs = view->findChild<QTabBar*>("tabStrip");
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), "Текст");
  EXPECT_EQ(tabs->tabText(2), "Ссылки");
  EXPECT_EQ(tabs->currentIndex(), 0);

  int loads = 0;
  view->Model().OnDocLoad = [&](DocumentModel&, int32_t, int32_t, int32_t docId, const std::string& tab,
                                const std::string&, const std::string&, TDateTime) {
    ++loads;
    EXPECT_EQ(docId, kMain);  // the tab reports the load
    EXPECT_EQ(tab, DocumentModel::CardView());
  };
  click(tabs, tabs->tabRect(1).center());
  flush(view.get());
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(view->Model().CurrentTab(), DocumentModel::CardView());
  EXPECT_EQ(tabs->count(), 3);  // the card keeps the tabs
  EXPECT_EQ(tabs->currentIndex(), 1);
  view->Model().OnDocLoad = nullptr;

  // A document without the reference tab opened in that view: no tab matches, and a click
  // on the tab the bar still shows changes the view.
  ASSERT_TRUE(view->OpenDocument(kPlain, false, DocumentModel::ReferenceView()));
  EXPECT_EQ(tabs->count(), 2);
  EXPECT_EQ(view->Model().TabIndex(), -1);
  const int shown = tabs->currentIndex();
  click(tabs, tabs->tabRect(shown).center());
  flush(view.get());
  EXPECT_EQ(ui::fromQString(tabs->tabText(shown)), view->Model().CurrentTab());
}

TEST_F(ViewWidgetTest, TabStripWidthIsReadAndStored) {
  struct Case {
    const char* stored;
    int width;
  } cases[] = {{nullptr, 200}, {"abc", 200}, {"260", 260}, {"", 200}};
  for (const Case& c : cases) {
    view.reset();
    storeSplitterPos(c.stored);
    makeView();
    EXPECT_EQ(view->TabStripWidth(), c.width) << (c.stored ? c.stored : "(none)");
    EXPECT_EQ(view->findChild<QTabBar*>("tabStrip")->width(), c.width);
    view.reset();
    EXPECT_EQ(storedSplitterPos(), std::to_string(c.width));
  }
  // Dragging the splitter is what gets stored; each side keeps 120 pixels.
  makeView();
  auto* splitter = view->findChild<QSplitter*>("splitter");
  QWidget* handle = splitter->handle(1);
  const QPoint grip = handle->rect().center();
  mouse(handle, QEvent::MouseButtonPress, grip);
  drag(handle, grip - QPoint(50, 0));
  mouse(handle, QEvent::MouseButtonRelease, grip - QPoint(50, 0));
  EXPECT_EQ(view->TabStripWidth(), 150);
  EXPECT_EQ(view->findChild<QTabBar*>("tabStrip")->width(), 150);
  mouse(handle, QEvent::MouseButtonPress, grip);
  drag(handle, grip - QPoint(100, 0));
  mouse(handle, QEvent::MouseButtonRelease, grip - QPoint(100, 0));
  EXPECT_EQ(view->TabStripWidth(), 120);
  mouse(handle, QEvent::MouseButtonPress, grip);
  drag(handle, grip + QPoint(splitter->width(), 0));
  mouse(handle, QEvent::MouseButtonRelease, grip + QPoint(splitter->width(), 0));
  EXPECT_EQ(splitter->sizes()[1], 120);
  const int widest = splitter->sizes()[0];
  EXPECT_EQ(view->TabStripWidth(), widest);
  view.reset();
  EXPECT_EQ(storedSplitterPos(), std::to_string(widest));
}

TEST_F(ViewWidgetTest, FindMarksArePaintedAndDropOutWhenScrolledOff) {
  int32_t count = 0;
  // Line 12 holds "закон" at cells 10..14 and 85..89.
  ASSERT_TRUE(view->FindText(0, cp("закон"), count, true, false));
  EXPECT_EQ(count, 5);
  flush(view.get());
  const QColor highlight = view->palette().color(QPalette::Highlight);
  const int row = 12 - view->Model().TopLine();
  ASSERT_GE(row, 0);
  const QImage before = view->grab().toImage();
  EXPECT_EQ(QColor(before.pixel(m + 10 * charWidth + 1, row * lineHeight + 1)), highlight);
  // Scrolled right by 80 columns the first match is gone; the second is on screen columns
  // 5 to 9.
  for (int k = 0; k < 80; ++k) key(view.get(), Qt::Key_Right);
  flush(view.get());
  const QImage after = view->grab().toImage();
  const QColor base = view->palette().color(QPalette::Base);
  const auto at = [&](int column, int dx) {
    return QColor(after.pixel(m + column * charWidth + dx, row * lineHeight + 1));
  };
  for (int column = 0; column < 5; ++column) EXPECT_EQ(at(column, 1), base) << column;
  EXPECT_EQ(at(5, 1), highlight);
  EXPECT_EQ(at(9, charWidth - 2), highlight);
  EXPECT_EQ(at(10, 1), base);
}

}  // namespace
