/*
 * Implements the main window's pages on a shared zero-margin vertical layout. The document page
 * borrows the window's single viewer while in front and hands it back before the page goes; the
 * results page lists SRT's documents and opens one on double-click through the owner window.
 */
#include "mainwindow/pages.h"

#include <QListWidget>
#include <QVBoxLayout>

#include "database/tablefields.h"
#include "mainwindow/mainwindow.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "ui/widgets/messagebox.h"
#include "viewer/widgets/sview.h"

namespace lex {

TfrmTemplate::TfrmTemplate(TfmMain& owner) : QFrame(&owner), main_(owner) {
  auto* layout = new QVBoxLayout(this);
  // Subclasses add their content to this layout through layout().
  layout->setContentsMargins(0, 0, 0, 0);
}

// ---------------------------------------------------------------------------------------------

TfrmDocView::TfrmDocView(TfmMain& owner) : TfrmTemplate(owner) { setObjectName(QStringLiteral("frmDocView")); }

void TfrmDocView::ActivatePage() {
  TSView& viewer = main_.Viewer();
  // Reparenting only when needed keeps repeated activation from adding the viewer to the layout
  // twice.
  if (viewer.parentWidget() != this) {
    viewer.setParent(this);
    layout()->addWidget(&viewer);
  }
  // Qt hides a widget when its parent changes, so it is shown explicitly.
  viewer.show();
}

void TfrmDocView::DeactivatePage() {
  TSView& viewer = main_.Viewer();
  viewer.hide();
  layout()->removeWidget(&viewer);
  // Handing the viewer back to the window keeps it from being destroyed with this page's children.
  viewer.setParent(&main_);
}

// ---------------------------------------------------------------------------------------------

TfrmSearchResults1::TfrmSearchResults1(TfmMain& owner) : TfrmTemplate(owner), list_(new QListWidget(this)) {
  setObjectName(QStringLiteral("frmSearchResults1"));
  list_->setObjectName(QStringLiteral("LB1"));
  // Focus given to the page goes to the list.
  setFocusProxy(list_);
  layout()->addWidget(list_);
  connect(list_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { main_.OpenFoundDocument(item->data(Qt::UserRole).toInt()); });
}

void TfrmSearchResults1::SetFonts(const QString& family, int pointSize) {
  QFont font(family);
  // A size of 0 or less falls back to 10 points.
  font.setPointSize(pointSize > 0 ? pointSize : 10);
  list_->setFont(font);
}

void TfrmSearchResults1::FillResults() {
  list_->clear();
  const MemTable& srt = main_.Data().SRT;
  if (!srt.active()) return;
  const MemTable& ht = main_.Viewer().Db().HT;
  for (uint32_t slot : srt.viewSlots()) {
    const Value& id = srt.recordValues(slot)[srt::SRDocId];
    const int32_t docId = std::holds_alternative<int32_t>(id) ? std::get<int32_t>(id) : 0;
    // The bare id is shown when HT cannot supply the document.
    std::string text = std::to_string(docId);
    if (ht.active() && ht.hasIndex("IDX_DOC_CODE"))
      if (const std::optional<uint32_t> doc = ht.lookupSlot("IDX_DOC_CODE", {Value{docId}})) {
        const std::vector<Value>& row = ht.recordValues(*doc);
        const auto textOf = [&](int field) {
          return std::holds_alternative<std::string>(row[field]) ? std::get<std::string>(row[field]) : std::string();
        };
        const Value& date = row[HTDocDate];
        text = textOf(HTOrderNum) + cp(" от ") +
               (std::holds_alternative<TDateTime>(date) ? formatDate(std::get<TDateTime>(date)) : std::string()) +
               "  " + textOf(HTDocName);
      }
    auto* item = new QListWidgetItem(ui::toQString(text), list_);
    item->setData(Qt::UserRole, docId);
  }
  // The first row is selected so that SelectedDocId has a result right after filling.
  if (list_->count() > 0) list_->setCurrentRow(0);
}

int32_t TfrmSearchResults1::SelectedDocId() const {
  const QListWidgetItem* item = list_->currentItem();
  return item ? item->data(Qt::UserRole).toInt() : 0;
}

}  // namespace lex
