/*
 * Shows DHS as a read-only grid for the journal, one row per entry in the table's view order, with
 * the current entry selected. Every field gets a column but only number, date and name are
 * visible, and the name column is refitted whenever the dialog is shown or resized. After Go or a
 * double-click accepts, ChosenRecord gives the chosen row as a history position.
 */
#include "mainwindow/widgets/dochistoryform.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "mainwindow/core/tdm1.h"
#include "platform/datetime.h"
#include "ui/widgets/messagebox.h"

namespace lex {

namespace {

// The grid's columns in order: field, title, width (0: hidden).
struct Column {
  int field;
  const char* title;
  int width;
};
// The position in this list is the grid column; field indexes a DHS record, so the hidden columns
// still carry every field.
constexpr Column kColumns[] = {
    {dhs::OrderNum, "Номер:", 97}, {dhs::TabName, "Раздел:", 0},  {dhs::DocDate, "От:", 82},
    {dhs::DocName, "Название:", 567}, {dhs::EscState, "EscState", 0}, {dhs::DocCode, "DocCode", 0},
    {dhs::Line, "Line", 0},        {dhs::Order, "Order", 0},
};
// Must stay the index of dhs::DocName in kColumns.
constexpr int kNameColumn = 3;
constexpr int kMinNameWidth = 200;

QString cell(const Value& v) {
  if (const auto* text = std::get_if<std::string>(&v)) return ui::toQString(*text);
  if (const auto* number = std::get_if<int32_t>(&v)) return QString::number(*number);
  if (const auto* date = std::get_if<TDateTime>(&v)) return ui::toQString(formatDate(*date));
  // Any other kind of value shows as an empty cell.
  return {};
}

}  // namespace

TfmDocHistory::TfmDocHistory(const MemTable& dhs, int32_t current, QWidget* parent)
    : QDialog(parent), DBG1(new QTableWidget(this)) {
  setObjectName(QStringLiteral("fmDocHistory"));
  setWindowTitle(QStringLiteral("Журнал просмотренных документов"));
  resize(779, 375);

  DBG1->setObjectName(QStringLiteral("DBG1"));
  DBG1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBG1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBG1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBG1->verticalHeader()->hide();
  DBG1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  DBG1->verticalHeader()->setDefaultSectionSize(DBG1->fontMetrics().height() + 4);
  DBG1->setWordWrap(false);
  DBG1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  DBG1->setColumnCount(static_cast<int>(std::size(kColumns)));
  QStringList titles;
  // A no-break space before each title puts a space's width between the header edge and the text.
  for (const Column& c : kColumns) titles << QStringLiteral("\u00A0") + QString::fromUtf8(c.title);
  DBG1->setHorizontalHeaderLabels(titles);
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
    if (kColumns[i].width == 0) DBG1->setColumnHidden(i, true);
    else DBG1->setColumnWidth(i, kColumns[i].width);
  }
  // No stretching: fitNameColumn sizes the name column instead.
  DBG1->horizontalHeader()->setStretchLastSection(false);
  if (dhs.active()) {
    // Rows follow the view order, so row r shows history position r + 1, which the selection below
    // and ChosenRecord assume.
    const std::vector<uint32_t> rows = dhs.viewSlots();
    DBG1->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
      const std::vector<Value>& values = dhs.recordValues(rows[static_cast<size_t>(row)]);
      for (int col = 0; col < static_cast<int>(std::size(kColumns)); ++col)
        DBG1->setItem(row, col, new QTableWidgetItem(cell(values[static_cast<size_t>(kColumns[col].field)])));
    }
    // A current position of 0 or beyond the rows leaves nothing selected.
    if (current >= 1 && current <= DBG1->rowCount()) DBG1->selectRow(current - 1);
  }
  connect(DBG1, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });

  auto* buttons = new QWidget(this);
  buttons->setObjectName(QStringLiteral("P1"));
  auto* row = new QHBoxLayout(buttons);
  row->addStretch(1);
  auto* go = new QPushButton(QStringLiteral("&Перейти"), buttons);
  go->setObjectName(QStringLiteral("B1"));
  go->setDefault(true);
  connect(go, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton(QStringLiteral("О&тмена"), buttons);
  cancel->setObjectName(QStringLiteral("B2"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(go);
  row->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(DBG1, 1);
  layout->addWidget(buttons);
  DBG1->setFocus();
}

int32_t TfmDocHistory::ChosenRecord() const {
  const int row = DBG1->currentRow();
  // Converts back to a 1-based position; 0 when no row is current.
  return row >= 0 ? row + 1 : 0;
}

void TfmDocHistory::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Refitted here because the viewport has its real width only once the dialog is shown.
  fitNameColumn();
}

void TfmDocHistory::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  fitNameColumn();
}

void TfmDocHistory::fitNameColumn() {
  // The name takes what the number and date leave, a scroll bar's width kept free, but never
  // less than 200 pixels.
  int others = 0;
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
    if (i != kNameColumn && !DBG1->isColumnHidden(i)) others += DBG1->columnWidth(i);
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // With a 760-pixel viewport and a 16-pixel scroll bar the name gets 760 - 179 - 16 = 565; a
  // 300-pixel viewport gives 105, raised to 200.
  DBG1->setColumnWidth(kNameColumn, std::max(kMinNameWidth, DBG1->viewport()->width() - others - scrollBar));
}

}  // namespace lex
