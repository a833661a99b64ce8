#include "mainwindow/widgets/resultsframe.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "database/documentheader.h"
#include "database/tablefields.h"
#include "mainwindow/widgets/mainwindow.h"
#include "platform/datetime.h"
#include "search/widgets/docprops.h"
#include "ui/widgets/messagebox.h"
#include "viewer/widgets/sview.h"

namespace lex {

namespace {

enum IconKind { kInForce, kNotInForce, kOldEdition };

// The status pictures, 18 x 21 as the list's icon box expects: a sheet of paper with lines of
// text; struck through in red when the document is no longer in force, yellowed with a clock
// when it is an old edition.
QPixmap drawDocIcon(IconKind kind) {
  QPixmap picture(18, 21);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  const QPolygon sheet({QPoint(2, 0), QPoint(12, 0), QPoint(16, 4), QPoint(16, 20), QPoint(2, 20)});
  p.setPen(QColor(0x55, 0x57, 0x53));
  p.setBrush(kind == kOldEdition ? QColor(0xf4, 0xe4, 0xb0) : QColor(Qt::white));
  p.drawPolygon(sheet);
  p.setBrush(QColor(0xd3, 0xd7, 0xcf));
  p.drawPolygon(QPolygon({QPoint(12, 0), QPoint(12, 4), QPoint(16, 4)}));
  p.setPen(kind == kOldEdition ? QColor(0x8f, 0x59, 0x02) : QColor(0x34, 0x65, 0xa4));
  for (int y = 7; y <= 17; y += 2) p.drawLine(5, y, y == 7 ? 10 : 13, y);
  p.setRenderHint(QPainter::Antialiasing);
  if (kind == kNotInForce) {
    p.setPen(QPen(QColor(0xcc, 0x00, 0x00), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 6), QPointF(14.5, 18.5));
    p.drawLine(QPointF(14.5, 6), QPointF(4, 18.5));
  } else if (kind == kOldEdition) {
    p.setPen(QPen(QColor(0xce, 0x5c, 0x00), 1.2));
    p.setBrush(QColor(0xfc, 0xe9, 0x4f));
    p.drawEllipse(QPointF(12, 15.5), 4.8, 4.8);
    p.setPen(QPen(QColor(0x2e, 0x34, 0x36), 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 15.5), QPointF(12, 12.5));
    p.drawLine(QPointF(12, 15.5), QPointF(14.2, 15.5));
  }
  return picture;
}

// Hands the list's painting to the frame; the heights come from the items' size hints, set
// when the list is filled.
class ResultsDelegate : public QStyledItemDelegate {
 public:
  ResultsDelegate(TfrmSearchResults1& frame, QObject* parent) : QStyledItemDelegate(parent), frame_(frame) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    frame_.DrawItem(*painter, index.row(), option.rect, option.state & QStyle::State_Selected);
  }

 private:
  TfrmSearchResults1& frame_;
};

}  // namespace

TfrmSearchResults1::TfrmSearchResults1(TfmMain& owner)
    : TfrmTemplate(owner), lbSR(new QListWidget(this)), PM1(new QMenu(this)) {
  setObjectName(QStringLiteral("frmSearchResults1"));
  QPalette face = palette();
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  lbSR->setObjectName(QStringLiteral("lbSR"));
  lbSR->setFrameShape(QFrame::NoFrame);
  lbSR->setPalette(face);
  lbSR->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lbSR->setSelectionMode(QAbstractItemView::SingleSelection);
  lbSR->setUniformItemSizes(false);
  lbSR->setItemDelegate(new ResultsDelegate(*this, lbSR));
  lbSR->setContextMenuPolicy(Qt::CustomContextMenu);
  setFocusProxy(lbSR);
  layout()->addWidget(lbSR);

  PM1->setObjectName(QStringLiteral("PM1"));
  miOpen = PM1->addAction(QStringLiteral("&Открыть"));
  miOpen->setObjectName(QStringLiteral("miOpen"));
  miProperties = PM1->addAction(QStringLiteral("&Свойства"));
  miProperties->setObjectName(QStringLiteral("miProperties"));

  connect(lbSR, &QListWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
  connect(miOpen, &QAction::triggered, this, [this] { OpenSelected(); });
  connect(miProperties, &QAction::triggered, this, [this] { miPropertiesClick(); });
  connect(lbSR, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PM1->popup(lbSR->viewport()->mapToGlobal(at)); });

  icons_ = {drawDocIcon(kInForce), drawDocIcon(kNotInForce), drawDocIcon(kOldEdition)};
  SetFonts(QStringLiteral("Tahoma"), 10);
}

TfrmSearchResults1::~TfrmSearchResults1() = default;

void TfrmSearchResults1::SetFonts(const QString& family, int pointSize) {
  lbSR->clear();
  normalFont_ = QFont(family);
  normalFont_.setPointSize(pointSize > 0 ? pointSize : 10);
  boldFont_ = normalFont_;
  boldFont_.setBold(true);
  lbSR->setFont(normalFont_);
  const QFontMetrics bold(boldFont_);
  gap_ = bold.horizontalAdvance(QStringLiteral("уЙ"));
  lineHeight_ = bold.height();
  lineGap_ = lineHeight_ / 3;
  titleLabelWidth_ = bold.horizontalAdvance(QStringLiteral("Название:"));
  numberColumnWidth_ = bold.horizontalAdvance(QString(19, QChar(0x0416)));  // Ж
  dateLabelWidth_ = bold.horizontalAdvance(QStringLiteral("Дата:"));
}

void TfrmSearchResults1::ClearResults() {
  lbSR->clear();
  items_.clear();
}

void TfrmSearchResults1::FillResults() {
  ClearResults();
  const MemTable& srt = main_.Data().SRT;
  if (!srt.active()) return;
  const DocumentHeaders headers(main_.Viewer().Db());
  for (uint32_t slot : srt.viewSlots()) {
    TSRItem item;
    const Value docId = srt.recordValues(slot)[srt::SRDocId];
    item.DocId = std::holds_alternative<int32_t>(docId) ? std::get<int32_t>(docId) : 0;
    if (const std::optional<DocumentHeader> doc = headers.Find(item.DocId)) {
      item.Status = doc->status;
      item.Title = ui::toQString(doc->title);
      item.Number = ui::toQString(doc->number);
      if (doc->date) item.DateText = QString::fromStdString(formatDate(*doc->date));
      if (doc->ownerName) item.OwnerName = ui::toQString(*doc->ownerName);
    }
    items_.push_back(std::move(item));
  }
}

void TfrmSearchResults1::ShowResults() {
  // Room for a vertical scroll bar on either side keeps the wrapping the same whether or not
  // the list needs one.
  listWidth_ = width() - 2 * style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lbSR);
  lbSR->clear();
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    auto* entry = new QListWidgetItem(QString::number(items_[i].DocId));
    entry->setSizeHint(QSize(0, MeasureItem(i)));
    lbSR->addItem(entry);
  }
  if (!items_.empty()) {
    lbSR->setCurrentRow(std::clamp(rememberedIndex_, 0, static_cast<int>(items_.size()) - 1));
    lbSR->setFocus();
  }
}

int32_t TfrmSearchResults1::SelectedDocId() {
  const int row = lbSR->currentRow();
  if (row < 0 || !lbSR->item(row)->isSelected()) return 0;
  rememberedIndex_ = row;
  return lbSR->item(row)->text().toInt();
}

void TfrmSearchResults1::OpenSelected() { main_.OpenFoundDocument(SelectedDocId()); }

void TfrmSearchResults1::miPropertiesClick() {
  const int32_t id = SelectedDocId();
  if (id > 0) ShowDocProps(id);
}

void TfrmSearchResults1::ShowDocProps(int32_t docId) {
  TfmDocProps props(this);
  props.Fill(main_.Viewer().Db(), docId);
  ui::runModal(props);
}

void TfrmSearchResults1::resizeEvent(QResizeEvent* event) {
  TfrmTemplate::resizeEvent(event);
  // The titles are wrapped again for the new width; the selected entry stays selected.
  const int row = lbSR->currentRow();
  if (row >= 0 && lbSR->item(row)->isSelected()) rememberedIndex_ = row;
  if (!items_.empty()) ShowResults();
}

// ---------------------------------------------------------------------------------------------
// Measuring and drawing

int TfrmSearchResults1::WrapTitle(TSRItem& item, const QFont& font, int width) {
  const QFontMetrics metrics(font);
  // Pieces end after each space; what follows the last space is the last piece.
  QStringList pieces;
  qsizetype start = 0;
  for (qsizetype i = 0; i < item.Title.size(); ++i)
    if (item.Title[i] == QLatin1Char(' ')) {
      pieces << item.Title.mid(start, i - start + 1);
      start = i + 1;
    }
  // An empty rest after a trailing space would only start an empty line.
  if (start < item.Title.size() || pieces.isEmpty()) pieces << item.Title.mid(start);
  item.TitleLines.clear();
  item.TitleLines << pieces.front();
  for (qsizetype i = 1; i < pieces.size(); ++i) {
    QString& last = item.TitleLines.back();
    if (metrics.horizontalAdvance(last + pieces[i]) < width)
      last += pieces[i];
    else
      item.TitleLines << pieces[i];
  }
  return static_cast<int>(item.TitleLines.size());
}

int TfrmSearchResults1::MeasureItem(int index) {
  TSRItem& item = items_[index];
  int lines = WrapTitle(item, normalFont_, listWidth_ - kIconColumn - gap_ - titleLabelWidth_ - gap_);
  const auto heightFor = [&](int titleLines) {
    return std::max(kMinItemHeight, lineGap_ + (titleLines + 2) * (lineHeight_ + lineGap_));
  };
  int height = heightFor(lines);
  // The authority, number and date lines always show; the title gives up its last lines.
  while (height > kMaxItemHeight && lines > 0) {
    item.TitleLines.removeLast();
    height = heightFor(--lines);
  }
  return height;
}

QPixmap TfrmSearchResults1::StatusIcon(int32_t status) const {
  if (status == 0) return icons_[kInForce];
  if (status & 2) return icons_[kOldEdition];
  if (status & 1) return icons_[kNotInForce];
  return {};
}

void TfrmSearchResults1::DrawItem(QPainter& painter, int index, const QRect& rect, bool selected) const {
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  const TSRItem& item = items_[index];
  const QPalette& colours = lbSR->palette();
  painter.save();
  const QColor text = colours.color(selected ? QPalette::HighlightedText : QPalette::WindowText);
  painter.fillRect(rect, colours.color(selected ? QPalette::Highlight : QPalette::Base));

  const QPixmap icon = StatusIcon(item.Status);
  if (!icon.isNull())
    painter.drawPixmap(rect.left() + (kIconColumn - icon.width()) / 2, rect.top() + (kIconColumn - icon.height()) / 2,
                       icon);

  // The bottom edge lies on the next item's top edge, so neighbours share one line and the
  // last item is closed below.
  painter.setPen(colours.color(QPalette::WindowText));
  painter.drawLine(rect.left(), rect.top(), rect.right() - 1, rect.top());
  painter.drawLine(rect.left(), rect.bottom() + 1, rect.right() - 1, rect.bottom() + 1);

  const int x1 = rect.left() + kIconColumn + gap_;
  const int x2 = rect.left() + kIconColumn + titleLabelWidth_ + 2 * gap_;
  const int x3 = x2 + numberColumnWidth_ + gap_;
  const int x4 = x2 + numberColumnWidth_ + dateLabelWidth_ + 2 * gap_;
  const int lines = static_cast<int>(item.TitleLines.size());
  const auto top = [&](int line) { return rect.top() + lineGap_ + line * (lineHeight_ + lineGap_); };
  // Texts are placed by their top edge, as the lines are measured.
  const auto textAt = [&](const QFont& font, int x, int line, const QString& s) {
    painter.setFont(font);
    painter.drawText(x, top(line) + QFontMetrics(font).ascent(), s);
  };
  painter.setPen(text);
  textAt(boldFont_, x1, 0, QStringLiteral("Название:"));
  textAt(boldFont_, x1, lines, QStringLiteral("Орган:"));
  textAt(boldFont_, x1, lines + 1, QStringLiteral("Номер:"));
  textAt(boldFont_, x3, lines + 1, QStringLiteral("Дата:"));
  for (int n = 0; n < lines; ++n) textAt(normalFont_, x2, n, item.TitleLines[n]);
  textAt(normalFont_, x2, lines, item.OwnerName);
  textAt(normalFont_, x2, lines + 1, item.Number);
  textAt(normalFont_, x4, lines + 1, item.DateText);
  painter.restore();
}

}  // namespace lex
