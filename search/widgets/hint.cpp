/*
 * A frameless, stay-on-top tool window in tool-tip colours that lists words in a one-column grid
 * under a line edit and writes the chosen word into TargetEdit. SetWords fills the rows,
 * PlaceUnder positions the window, and resizeEvent lays out a one-pixel frame around the grid. Two
 * single-shot timers share the closing logic: while CT runs, losing activation does not close the
 * popup, and when CT fires it closes the popup unless the popup is active. ST opens a 300 ms
 * window after a click, and a double click picks a word only inside it; key presses on the grid go
 * through eventFilter.
 */
#include "search/widgets/hint.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>

#include "ui/widgets/messagebox.h"

namespace lex {

// As a QPointer, this becomes null by itself once the popup object is destroyed; merely closing
// the popup does not clear it.
QPointer<TfmHint> CurrentHint;

TfmHint::TfmHint(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), grid_(new QTableWidget(this)) {
  setObjectName("fmHint");
  // Left off, so showing the popup may activate it; event() then closes it when that activation is
  // lost.
  setAttribute(Qt::WA_ShowWithoutActivating, false);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
  pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
  pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
  setPalette(pal);
  setAutoFillBackground(true);

  // Four one-pixel shapes frame the popup; the grid fills what lies inside them.
  for (const char* name : {"Shape1", "Shape2", "Shape3", "Shape4"}) {
    auto* shape = new QWidget(this);
    shape->setObjectName(name);
    shape->setAutoFillBackground(true);
    QPalette sp = shape->palette();
    // Each frame piece is painted in the text colour. resizeEvent finds the pieces by these names,
    // so the names must match there.
    sp.setColor(QPalette::Window, sp.color(QPalette::WindowText));
    shape->setPalette(sp);
  }

  grid_->setObjectName("DBG1");
  grid_->setColumnCount(1);
  grid_->setHorizontalHeaderLabels({"WTWORD"});
  grid_->horizontalHeader()->hide();
  grid_->verticalHeader()->hide();
  grid_->setShowGrid(false);
  grid_->setFrameShape(QFrame::NoFrame);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setColumnWidth(0, 200);
  grid_->horizontalHeader()->setStretchLastSection(true);
  // Rows are the font's height plus 2 pixels.
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 2);
  grid_->setPalette(pal);
  // Lets eventFilter take Escape, Return, Enter and Space before the grid handles them.
  grid_->installEventFilter(this);

  CT.setObjectName("CT");
  CT.setInterval(3000);
  CT.setSingleShot(true);
  ST.setObjectName("ST");
  ST.setInterval(300);
  ST.setSingleShot(true);
  connect(&CT, &QTimer::timeout, this, &TfmHint::CTTimer);
  // cellDoubleClicked follows the click's cellClicked, so ST is normally still running then; a
  // double click more than 300 ms after the last click start does nothing.
  connect(grid_, &QTableWidget::cellClicked, this, [this] { ST.start(); });
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] {
    if (ST.isActive()) PickWord();
  });
  resize(200, 120);
}

void TfmHint::SetWords(const std::vector<std::string>& words) {
  grid_->clearContents();
  grid_->setRowCount(int(words.size()));
  for (size_t i = 0; i < words.size(); ++i) grid_->setItem(int(i), 0, new QTableWidgetItem(ui::toQString(words[i])));
  // Makes Enter pick the first word at once; with no words there is no current item, and PickWord
  // then only closes the popup.
  if (!words.empty()) grid_->setCurrentCell(0, 0);
  fitColumn();
}

int TfmHint::WordCount() const { return grid_->rowCount(); }

void TfmHint::PlaceUnder(QLineEdit* field) {
  const QPoint at = field->mapToGlobal(QPoint(0, field->height()));
  QScreen* screen = field->screen();
  // Without a screen, a huge area keeps the clamping below from cutting anything.
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1 << 20, 1 << 20);
  // Example: screen bottom row 1079 and field bottom at y 1000 give min(120, 80) = 80 pixels; the
  // max(…, 1) below keeps the size positive when the field lies at or past the edge.
  const int h = std::min(120, area.bottom() + 1 - at.y());
  const int w = std::min(field->width(), area.right() + 1 - at.x());
  setGeometry(at.x(), at.y(), std::max(w, 1), std::max(h, 1));
  fitColumn();
}

void TfmHint::PickWord() {
  // A destroyed field leaves TargetEdit null: nothing is written, but the popup still closes.
  if (TargetEdit && grid_->currentItem()) {
    TargetEdit->setText(grid_->currentItem()->text());
    TargetEdit->deselect();
    TargetEdit->setCursorPosition(int(TargetEdit->text().size()));
  }
  // Stops CT so a pending timeout cannot act on the closed popup.
  CT.stop();
  close();
}

void TfmHint::CTTimer() {
  CT.stop();
  if (!isActiveWindow()) close();
}

bool TfmHint::event(QEvent* event) {
  // Losing activation closes the popup, except while CT still counts down: the user went
  // back to typing in the word field.
  if (event->type() == QEvent::WindowDeactivate && !CT.isActive()) close();
  return QWidget::event(event);
}

bool TfmHint::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Escape:
        CT.stop();
        close();
        // Returning true swallows the key so the grid does not handle it too.
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        PickWord();
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfmHint::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int w = width(), h = height();
  // The constructor creates the pieces before resize(200, 120), so findChild finds them on every
  // resize.
  findChild<QWidget*>("Shape1")->setGeometry(0, 0, w, 1);
  findChild<QWidget*>("Shape2")->setGeometry(0, h - 1, w, 1);
  findChild<QWidget*>("Shape3")->setGeometry(0, 0, 1, h);
  findChild<QWidget*>("Shape4")->setGeometry(w - 1, 0, 1, h);
  // The grid sits inside the frame: a 200×120 popup gives a grid at (1, 1) of 198×118.
  grid_->setGeometry(1, 1, std::max(w - 2, 1), std::max(h - 2, 1));
  fitColumn();
}

// The column fills the grid's client area (the header stretches it as the popup is sized), so
// no horizontal bar appears.
void TfmHint::fitColumn() { grid_->horizontalHeader()->setStretchLastSection(true); }

}  // namespace lex
