#include "search/widgets/docprops.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <optional>

#include "database/documentdb.h"
#include "database/documentheader.h"
#include "database/tablefields.h"
#include "platform/datetime.h"
#include "ui/widgets/dlgtemplate.h"
#include "ui/widgets/messagebox.h"

namespace lex {

namespace {

constexpr int kClientWidth = 373;
constexpr int kClientHeight = 329;

// A date as text: the date, and the time only when there is one; empty without a date.
QString dateOf(const std::optional<TDateTime>& date) {
  return date ? QString::fromStdString(formatDateTime(*date)) : QString();
}

// A value panel: a sunken field in the window colour whose caption starts with one space.
QLabel* addPanel(QWidget& page, const char* name, QRect geometry) {
  auto* panel = new QLabel(QStringLiteral(" "), &page);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setBackgroundRole(QPalette::Base);
  panel->setAutoFillBackground(true);
  panel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  panel->setGeometry(geometry);
  return panel;
}

QPlainTextEdit* addMemo(QWidget& page, const char* name, QRect geometry) {
  auto* memo = new QPlainTextEdit(&page);
  memo->setObjectName(QString::fromLatin1(name));
  // Nothing typed here would go anywhere: the dialog shows the database, it does not edit it.
  memo->setReadOnly(true);
  memo->setGeometry(geometry);
  return memo;
}

}  // namespace

TfmDocProps::TfmDocProps(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmDocProps"));
  setWindowTitle(QStringLiteral("Свойства документа"));
  SetupDialogFrame(*this, kClientWidth, kClientHeight);

  PC1 = new QTabWidget(this);
  PC1->setObjectName(QStringLiteral("PC1"));
  PC1->setGeometry(8, 8, kClientWidth - 16, 282);
  auto* TS1 = new QWidget;
  TS1->setObjectName(QStringLiteral("TS1"));
  auto* TS2 = new QWidget;
  TS2->setObjectName(QStringLiteral("TS2"));
  PC1->addTab(TS1, QStringLiteral("Общие"));
  PC1->addTab(TS2, QStringLiteral("Дополнительно"));

  const int w = kClientWidth - 16 - 24;  // width of a full-width value on a page
  const int half = (w - 12) / 2;         // width of a value in one of two columns
  const int right = 8 + half + 12;       // left edge of the second column

  AddLabel(*TS1, "L1", QStringLiteral("Название документа:"), QRect(8, 8, 0, 0));
  M1 = addMemo(*TS1, "M1", QRect(8, 24, w, 64));
  M1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  AddLabel(*TS1, "L2", QStringLiteral("Дата документа:"), QRect(8, 96, 0, 0));
  P2 = addPanel(*TS1, "P2", QRect(8, 112, half, 21));
  AddLabel(*TS1, "L6", QStringLiteral("ID документа:"), QRect(right, 96, 0, 0));
  P3 = addPanel(*TS1, "P3", QRect(right, 112, half, 21));
  AddLabel(*TS1, "L3", QStringLiteral("Принявший орган:"), QRect(8, 141, 0, 0));
  M2 = addMemo(*TS1, "M2", QRect(8, 157, w, 40));
  AddLabel(*TS1, "L5", QStringLiteral("Тип документа:"), QRect(8, 205, 0, 0));
  P5 = addPanel(*TS1, "P5", QRect(8, 221, half, 21));
  AddLabel(*TS1, "L7", QStringLiteral("Номер документа:"), QRect(right, 205, 0, 0));
  P6 = addPanel(*TS1, "P6", QRect(right, 221, half, 21));

  AddLabel(*TS2, "L9", QStringLiteral("Приложения к документу:"), QRect(8, 8, 0, 0));
  P8 = addPanel(*TS2, "P8", QRect(8, 24, w - 83, 21));
  B2 = new QToolButton(TS2);
  B2->setObjectName(QStringLiteral("B2"));
  B2->setText(QStringLiteral("&Просмотр"));
  B2->setGeometry(8 + w - 75, 23, 75, 23);
  B2->setEnabled(false);
  AddLabel(*TS2, "L12", QStringLiteral("Дата обновления:"), QRect(8, 53, 0, 0));
  P9 = addPanel(*TS2, "P9", QRect(8, 69, half, 21));
  AddLabel(*TS2, "L10", QStringLiteral("Номер обновления:"), QRect(right, 53, 0, 0));
  P10 = addPanel(*TS2, "P10", QRect(right, 69, half, 21));
  AddLabel(*TS2, "L11", QStringLiteral("Дата поступления:"), QRect(8, 98, 0, 0));
  P11 = addPanel(*TS2, "P11", QRect(8, 114, half, 21));
  AddLabel(*TS2, "L8", QStringLiteral("Список тем документа:"), QRect(8, 143, 0, 0));
  M3 = addMemo(*TS2, "M3", QRect(8, 159, w, 90));

  B1 = AddButton(*this, "B1", QStringLiteral("&Закрыть"), QPoint(kClientWidth - 8 - 75, kClientHeight - 8 - 25));
  B1->setDefault(true);
  connect(B1, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmDocProps::Fill(const DocumentDatabase& db, int32_t docId) {
  const auto append = [](QLabel* panel, const QString& value) { panel->setText(panel->text() + value); };
  append(P3, QString::number(docId));
  const DocumentHeaders headers(db);
  const std::optional<DocumentHeader> doc = headers.Find(docId);
  if (!doc) return;

  M1->setPlainText(ui::toQString(doc->title));
  append(P2, dateOf(doc->date));
  if (doc->ownerName) M2->setPlainText(ui::toQString(*doc->ownerName));
  if (doc->typeName) append(P5, ui::toQString(*doc->typeName));
  append(P6, ui::toQString(doc->number));

  switch (doc->attachments) {
    case 1:
      append(P8, QStringLiteral("Приложения к тексту: ") + ui::toQString(doc->attachmentFile));
      B2->setEnabled(true);
      break;
    case 2:
      append(P8, QStringLiteral("Только приложения: ") + ui::toQString(doc->attachmentFile));
      B2->setEnabled(true);
      break;
    default:
      // The attachment mark is 0, 1 or 2; any other value is read as no attachments.
      append(P8, QStringLiteral("Приложения отсутствуют"));
      B2->setEnabled(false);
      break;
  }
  append(P9, dateOf(doc->updateDate));
  append(P10, ui::toQString(doc->updateNumber));
  append(P11, dateOf(headers.EntryDate(docId)));

  // Each theme's name followed by an empty line; the table's filter and cursor stay as they are.
  QString themes;
  for (const std::string& theme : headers.Themes(docId)) themes += ui::toQString(theme) + QStringLiteral("\n\n");
  M3->setPlainText(themes);
}

}  // namespace lex
