// The pages of the main window: the frame base TfrmTemplate and the document page TfrmDocView
// (which borrows the window's viewer while it is in front). The results page
// TfrmSearchResults1 is in resultsframe.h.
#pragma once

#include <cstdint>

#include <QFrame>

namespace lex {

class TfmMain;

// Page kinds.
constexpr int kResultsPage = 0;
constexpr int kDocumentPage = 1;

class TfrmTemplate : public QFrame {
 public:
  explicit TfrmTemplate(TfmMain& owner);
  // The page comes to the front.
  virtual void ActivatePage() = 0;
  // The page is about to be destroyed.
  virtual void DeactivatePage() = 0;

 protected:
  TfmMain& main_;  // the window owning the page
};

class TfrmDocView : public TfrmTemplate {
 public:
  explicit TfrmDocView(TfmMain& owner);
  // Makes the page the viewer's parent and shows the viewer, filling the page.
  void ActivatePage() override;
  // Hides the viewer and gives it back to the window.
  void DeactivatePage() override;
};

}  // namespace lex
