#include "mainwindow/widgets/resultsframe.h"

#include <QAbstractListModel>
#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyle>
#include <QStaticText>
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

// Hands the list's painting and measuring to the frame.
class ResultsDelegate : public QStyledItemDelegate {
 public:
  ResultsDelegate(TfrmSearchResults1& frame, QObject* parent) : QStyledItemDelegate(parent), frame_(frame) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    frame_.DrawItem(*painter, index.row(), option.rect, option.state & QStyle::State_Selected);
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    return QSize(0, frame_.HeightOf(index.row()));
  }

 private:
  TfrmSearchResults1& frame_;
};

}  // namespace

// The rows of the list: one per entry, its text the decimal DocId. The entries come into the
// list a page at a time, as the view scrolls towards the end of those it has (fetchMore), so
// that a list of every document of the database costs what a page of it does.
class ResultsModel : public QAbstractListModel {
 public:
  static constexpr size_t kPage = 200;

  // `entry` makes the entry of a document.
  ResultsModel(const std::vector<int32_t>& docIds, std::vector<TSRItem>& items,
               std::function<TSRItem(int32_t)> entry, QObject* parent)
      : QAbstractListModel(parent), docIds_(docIds), items_(items), entry_(std::move(entry)) {}
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= items_.size()) return {};
    return QString::number(items_[size_t(index.row())].DocId);
  }
  bool canFetchMore(const QModelIndex& parent) const override {
    return !parent.isValid() && items_.size() < docIds_.size();
  }
  void fetchMore(const QModelIndex& parent) override {
    if (!canFetchMore(parent)) return;
    const size_t first = items_.size(), more = std::min(kPage, docIds_.size() - first);
    beginInsertRows(QModelIndex(), static_cast<int>(first), static_cast<int>(first + more - 1));
    append(more);
    endInsertRows();
  }
  // Brings entry `row` into the list (with the pages before it).
  void FetchUpTo(int row) {
    while (size_t(row) >= items_.size() && canFetchMore(QModelIndex())) fetchMore(QModelIndex());
  }
  // The documents change as a whole; the view starts over with the first page of them.
  void Reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    items_.clear();
    append(std::min(kPage, docIds_.size()));
    endResetModel();
  }

 private:
  void append(size_t more) {
    items_.reserve(items_.size() + more);
    for (size_t k = items_.size(), end = k + more; k < end; ++k) items_.push_back(entry_(docIds_[k]));
  }

  const std::vector<int32_t>& docIds_;  // every document listed, in order
  std::vector<TSRItem>& items_;         // the entries of those in the list so far
  std::function<TSRItem(int32_t)> entry_;
};

TfrmSearchResults1::TfrmSearchResults1(TfmMain& owner)
    : TfrmTemplate(owner),
      lbSR(new QListView(this)),
      model_(new ResultsModel(docIds_, items_, [this](int32_t id) { return entryOf(id); }, this)),
      nothing_(new QLabel(QStringLiteral("Ничего не найдено"), this)),
      PM1(new QMenu(this)) {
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
  // The first batch is laid out at once, the rest while the event loop is idle.
  lbSR->setLayoutMode(QListView::Batched);
  lbSR->setBatchSize(10);
  lbSR->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lbSR->setItemDelegate(new ResultsDelegate(*this, lbSR));
  lbSR->setModel(model_);
  lbSR->setContextMenuPolicy(Qt::CustomContextMenu);
  setFocusProxy(lbSR);
  layout()->addWidget(lbSR);
  nothing_->setObjectName(QStringLiteral("lbNothing"));
  nothing_->setAlignment(Qt::AlignCenter);
  nothing_->hide();
  layout()->addWidget(nothing_);

  PM1->setObjectName(QStringLiteral("PM1"));
  miOpen = PM1->addAction(QStringLiteral("&Открыть"));
  miOpen->setObjectName(QStringLiteral("miOpen"));
  miProperties = PM1->addAction(QStringLiteral("&Свойства"));
  miProperties->setObjectName(QStringLiteral("miProperties"));

  connect(lbSR, &QAbstractItemView::doubleClicked, this, [this] { OpenSelected(); });
  connect(miOpen, &QAction::triggered, this, [this] { OpenSelected(); });
  connect(miProperties, &QAction::triggered, this, [this] { miPropertiesClick(); });
  connect(lbSR, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PM1->popup(lbSR->viewport()->mapToGlobal(at)); });

  icons_ = {drawDocIcon(kInForce), drawDocIcon(kNotInForce), drawDocIcon(kOldEdition)};
  SetFonts(QStringLiteral("Tahoma"), 10);
}

TfrmSearchResults1::~TfrmSearchResults1() = default;

void TfrmSearchResults1::SetFonts(const QString& family, int pointSize) {
  QFont normal(family);
  normal.setPointSize(pointSize > 0 ? pointSize : 10);
  // The same fonts again (each page switch sets them) keep what was measured.
  if (pieceWidths_ && normal == normalFont_) return;
  normalFont_ = normal;
  pieceWidths_ = std::make_unique<PieceWidths>(normalFont_);
  boldFont_ = normalFont_;
  boldFont_.setBold(true);
  lbSR->setFont(normalFont_);
  nothing_->setFont(boldFont_);
  const QFontMetrics bold(boldFont_);
  boldAscent_ = bold.ascent();
  normalAscent_ = QFontMetrics(normalFont_).ascent();
  boldExactAscent_ = QFontMetricsF(boldFont_).ascent();
  normalExactAscent_ = QFontMetricsF(normalFont_).ascent();
  const QString labels[] = {QStringLiteral("Название:"), QStringLiteral("Орган:"), QStringLiteral("Номер:"),
                            QStringLiteral("Дата:")};
  for (size_t k = 0; k < labels_.size(); ++k) {
    labels_[k] = QStaticText(labels[k]);
    labels_[k].setTextFormat(Qt::PlainText);
    labels_[k].prepare(QTransform(), boldFont_);
  }
  gap_ = bold.horizontalAdvance(QStringLiteral("уЙ"));
  lineHeight_ = bold.height();
  lineGap_ = lineHeight_ / 3;
  titleLabelWidth_ = bold.horizontalAdvance(QStringLiteral("Название:"));
  numberColumnWidth_ = bold.horizontalAdvance(QString(19, QChar(0x0416)));  // Ж
  dateLabelWidth_ = bold.horizontalAdvance(QStringLiteral("Дата:"));
  forgetMeasures();
}

void TfrmSearchResults1::forgetMeasures() {
  for (TSRItem& item : items_) {
    item.Height = 0;
    item.Drawn.reset();
  }
  measured_.clear();
}

TSRItem TfrmSearchResults1::entryOf(int32_t docId) const {
  if (const auto it = measured_.find(docId); it != measured_.end()) return it->second;
  TSRItem item;
  item.DocId = docId;
  return item;
}

void TfrmSearchResults1::ClearResults() {
  SetResults({});
  measured_.clear();
}

void TfrmSearchResults1::SetResults(std::vector<int32_t> docIds, const QString& nothingText) {
  // The same list again (the page shown anew) keeps its entries as they were measured.
  if (docIds != docIds_) {
    rememberedIndex_ = 0;
    model_->Reset([&] { docIds_ = std::move(docIds); });
  }
  const bool nothing = docIds_.empty() && !nothingText.isEmpty();
  nothing_->setText(nothingText);
  nothing_->setVisible(nothing);
  lbSR->setVisible(!nothing);
}

void TfrmSearchResults1::FillResults() {
  std::vector<int32_t> ids;
  const MemTable& srt = main_.Data().SRT;
  if (srt.active()) {
    ids.reserve(size_t(srt.recordCount()));
    for (uint32_t slot : srt.viewSlots()) {
      const Value docId = srt.recordValues(slot)[srt::SRDocId];
      ids.push_back(std::holds_alternative<int32_t>(docId) ? std::get<int32_t>(docId) : 0);
    }
  }
  SetResults(std::move(ids));
}

void TfrmSearchResults1::load(TSRItem& item) const {
  if (item.Loaded) return;
  item.Loaded = true;
  if (const std::optional<DocumentHeader> doc = DocumentHeaders(main_.Viewer().Db()).Find(item.DocId)) {
    item.Status = doc->status;
    item.Title = ui::toQString(doc->title);
    item.Number = ui::toQString(doc->number);
    if (doc->date) item.DateText = QString::fromStdString(formatDate(*doc->date));
    if (doc->ownerName) item.OwnerName = ui::toQString(*doc->ownerName);
  }
}

void TfrmSearchResults1::ShowResults(bool focus) {
  // Room for a vertical scroll bar on either side keeps the wrapping the same whether or not
  // the list needs one.
  const int width = this->width() - 2 * style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lbSR);
  if (width != listWidth_) {
    listWidth_ = width;
    forgetMeasures();
  }
  lbSR->doItemsLayout();
  if (!docIds_.empty()) {
    const int row = std::clamp(rememberedIndex_, 0, static_cast<int>(docIds_.size()) - 1);
    model_->FetchUpTo(row);
    lbSR->setCurrentIndex(model_->index(row));
    if (focus) lbSR->setFocus();
  }
}

int32_t TfrmSearchResults1::SelectedDocId() {
  const QModelIndex current = lbSR->currentIndex();
  if (!current.isValid() || !lbSR->selectionModel()->isSelected(current)) return 0;
  rememberedIndex_ = current.row();
  return items_[size_t(current.row())].DocId;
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
  const QModelIndex current = lbSR->currentIndex();
  if (current.isValid() && lbSR->selectionModel()->isSelected(current)) rememberedIndex_ = current.row();
  if (!docIds_.empty()) ShowResults(lbSR->hasFocus());
}

// ---------------------------------------------------------------------------------------------
// Measuring and drawing

qreal TfrmSearchResults1::PieceWidths::operator()(const QString& piece) {
  auto it = widths_.find(piece);
  if (it == widths_.end()) it = widths_.insert(piece, metrics_.horizontalAdvance(piece));
  return it.value();
}

int TfrmSearchResults1::WrapTitle(TSRItem& item, PieceWidths& widths, int width) {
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
  qreal used = widths(pieces.front());
  for (qsizetype i = 1; i < pieces.size(); ++i) {
    const qreal next = widths(pieces[i]);
    // Rounded as a whole line's width is.
    if (qRound(used + next) < width) {
      item.TitleLines.back() += pieces[i];
      used += next;
    } else {
      item.TitleLines << pieces[i];
      used = next;
    }
  }
  return static_cast<int>(item.TitleLines.size());
}

int TfrmSearchResults1::HeightOf(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return kMinItemHeight;
  TSRItem& item = items_[size_t(index)];
  if (item.Height == 0) {
    item.Height = MeasureItem(index);
    // Typing on in the quick-search line lists many of the same documents again.
    if (measured_.size() >= kMeasuresKept) measured_.clear();
    measured_.emplace(item.DocId, item);
  }
  return item.Height;
}

int TfrmSearchResults1::MeasureItem(int index) {
  TSRItem& item = items_[index];
  load(item);
  item.Drawn.reset();
  int lines = WrapTitle(item, *pieceWidths_, listWidth_ - kIconColumn - gap_ - titleLabelWidth_ - gap_);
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
  // Texts are placed by their top edge, as the lines are measured: their baselines lie an
  // ascent below it. Each text is laid out once and kept with its entry (and the labels with
  // the fonts), so that the entries a new list shares with the last one paint at once.
  const auto at = [&](const QStaticText& s, int x, int line, int ascent, qreal exactAscent) {
    painter.drawStaticText(QPointF(x, top(line) + ascent - exactAscent), s);
  };
  if (!item.Drawn) {
    item.Drawn = std::make_shared<std::vector<QStaticText>>();
    const auto add = [&](const QString& s) {
      QStaticText& t = item.Drawn->emplace_back(s);
      t.setTextFormat(Qt::PlainText);
      t.prepare(QTransform(), normalFont_);
    };
    for (const QString& l : item.TitleLines) add(l);
    add(item.OwnerName);
    add(item.Number);
    add(item.DateText);
  }
  painter.setPen(text);
  painter.setFont(boldFont_);
  at(labels_[0], x1, 0, boldAscent_, boldExactAscent_);
  at(labels_[1], x1, lines, boldAscent_, boldExactAscent_);
  at(labels_[2], x1, lines + 1, boldAscent_, boldExactAscent_);
  at(labels_[3], x3, lines + 1, boldAscent_, boldExactAscent_);
  painter.setFont(normalFont_);
  const std::vector<QStaticText>& texts = *item.Drawn;
  for (int n = 0; n < lines; ++n) at(texts[size_t(n)], x2, n, normalAscent_, normalExactAscent_);
  at(texts[size_t(lines)], x2, lines, normalAscent_, normalExactAscent_);
  at(texts[size_t(lines) + 1], x2, lines + 1, normalAscent_, normalExactAscent_);
  at(texts[size_t(lines) + 2], x4, lines + 1, normalAscent_, normalExactAscent_);
  painter.restore();
}

}  // namespace lex
