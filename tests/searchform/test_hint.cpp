// The suggestion popup on its own: placement near the screen's edges, the double-click window,
// its keys and its close timer.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>

#include "search/widgets/hint.h"
#include "viewerwidget/widgettest.h"

namespace {

// Each test starts with a shown 300×22 line edit as the popup's target and the popup loaded with
// three words, so rows 0, 1 and 2 are ALPHA, ALPINE and ALTO. The field's width of 300 is where
// the popup's expected width comes from in the placement test.
class HintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    field.resize(300, 22);
    field.show();
    hint.TargetEdit = &field;
    hint.SetWords({"ALPHA", "ALPINE", "ALTO"});
  }
  // The rectangle of a row's first cell, in viewport coordinates, used as the point to click.
  QRect cell(int row) const { return hint.Grid()->visualRect(hint.Grid()->model()->index(row, 0)); }
  // Plays the whole sequence a real double-click produces: a press and release, then the
  // double-click event, then another release. Whatever the popup does on the first click has
  // therefore already happened when the double-click arrives.
  void doubleClick(int row) {
    QWidget* vp = hint.Grid()->viewport();
    const QPoint at = cell(row).center();
    widgettest::click(vp, at);
    // The local point and its global position, taken through the viewport, so both describe the
    // same spot.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), QPointF(vp->mapToGlobal(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &dbl);
    widgettest::mouse(vp, QEvent::MouseButtonRelease, at);
  }

  QLineEdit field;
  lex::TfmHint hint;
};

TEST_F(HintTest, PlacedUnderTheFieldWithinTheScreen) {
  const QRect screen = field.screen()->geometry();
  field.move(screen.left() + 10, screen.top() + 10);
  hint.PlaceUnder(&field);
  // With room below, the popup's top-left is the field's bottom-left corner in global coordinates,
  // and it is the field's width (300) by 120 pixels.
  EXPECT_EQ(hint.geometry(), QRect(field.mapToGlobal(QPoint(0, field.height())), QSize(300, 120)));
  hint.show();
  // Four one-pixel shapes frame the grid.
  EXPECT_EQ(hint.Grid()->geometry(), QRect(1, 1, 298, 118));
  // The grabbed image is sampled on the top, left, right and bottom edges and at the top-left
  // corner. Each sample must carry the palette's WindowText colour.
  const QImage image = hint.grab().toImage();
  const QColor frame = hint.palette().color(QPalette::WindowText);
  for (QPoint p : {QPoint(0, 0), QPoint(150, 0), QPoint(0, 60), QPoint(299, 60), QPoint(150, 119)})
    EXPECT_EQ(image.pixelColor(p), frame) << p.x() << "," << p.y();

  // Near the bottom right corner the popup keeps inside the screen.
  field.move(screen.right() - 100, screen.bottom() - 60);
  // The global point just under the field's bottom-left corner. The popup keeps this position and
  // only shrinks.
  const QPoint below = field.mapToGlobal(QPoint(0, field.height()));
  hint.PlaceUnder(&field);
  EXPECT_EQ(hint.pos(), below);
  // The width is cut to end at the screen's right edge. If below.x were screen.right() - 100, the
  // width would be 101 instead of 300. The height is cut the same way at the bottom.
  EXPECT_EQ(hint.width(), screen.right() + 1 - below.x());
  EXPECT_EQ(hint.height(), screen.bottom() + 1 - below.y());
}

TEST_F(HintTest, DoubleClickPicksOnlyWithinTheClickWindow) {
  hint.show();
  // ST is stopped here, so the lone double-click that follows starts from that state.
  hint.ST.stop();
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(cell(1).center()), QPointF(cell(1).center()),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  hint.Grid()->setCurrentCell(1, 0);
  QApplication::sendEvent(hint.Grid()->viewport(), &dbl);  // no click before: ST not running
  EXPECT_TRUE(field.text().isEmpty());
  EXPECT_TRUE(hint.isVisible());

  doubleClick(1);
  EXPECT_EQ(field.text(), "ALPINE");
  // The cursor is left after the six characters of "ALPINE".
  EXPECT_EQ(field.cursorPosition(), 6);
  EXPECT_FALSE(hint.isVisible());
}

TEST_F(HintTest, KeysOfTheGrid) {
  hint.show();
  hint.CT.start();
  widgettest::key(hint.Grid(), Qt::Key_Escape);
  EXPECT_FALSE(hint.isVisible());
  EXPECT_FALSE(hint.CT.isActive());
  EXPECT_TRUE(field.text().isEmpty());

  hint.show();
  hint.Grid()->setCurrentCell(2, 0);
  // The event carries the text " " as a real key press would.
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(hint.Grid(), &space);
  EXPECT_EQ(field.text(), "ALTO");
  EXPECT_FALSE(hint.isVisible());
}

TEST_F(HintTest, CloseTimerSparesTheActivePopup) {
  field.activateWindow();
  hint.show();
  hint.CT.start();
  ASSERT_FALSE(hint.isActiveWindow());
  // CTTimer is called directly rather than waited for. While the field's window is active and the
  // popup is not, the call stops CT and hides the popup.
  hint.CTTimer();
  EXPECT_FALSE(hint.CT.isActive());
  EXPECT_FALSE(hint.isVisible());

  hint.show();
  hint.activateWindow();
  QApplication::processEvents();
  // The second half needs the popup to be the active window, so it is skipped where the window
  // system will not activate it.
  if (!hint.isActiveWindow()) GTEST_SKIP() << "the platform does not activate tool windows";
  hint.CT.start();
  hint.CTTimer();
  EXPECT_TRUE(hint.isVisible());
}

}  // namespace
