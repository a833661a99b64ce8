/*
 * Pages are frames parented to the window, each with a margin-free vertical layout; the document
 * page borrows the window's single viewer while it is in front.
 */
#include "mainwindow/widgets/pages.h"

#include <QVBoxLayout>

#include "mainwindow/widgets/mainwindow.h"
#include "viewer/widgets/sview.h"

namespace lex {

TfrmTemplate::TfrmTemplate(TfmMain& owner) : QFrame(&owner), main_(owner) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

// ---------------------------------------------------------------------------------------------

TfrmDocView::TfrmDocView(TfmMain& owner) : TfrmTemplate(owner) { setObjectName(QStringLiteral("frmDocView")); }

void TfrmDocView::ActivatePage() {
  TSView& viewer = main_.Viewer();
  // Skipped when the page already holds the viewer, so it is never added to the layout twice.
  if (viewer.parentWidget() != this) {
    viewer.setParent(this);
    layout()->addWidget(&viewer);
  }
  viewer.show();
}

void TfrmDocView::DeactivatePage() {
  TSView& viewer = main_.Viewer();
  viewer.hide();
  layout()->removeWidget(&viewer);
  // Parenting back to the window keeps the viewer alive when this page is deleted.
  viewer.setParent(&main_);
}

}  // namespace lex
