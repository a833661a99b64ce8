// The pages of the main window: the frame base TfrmTemplate, the document page TfrmDocView
// (which borrows the window's viewer while it is in front) and the results page
// TfrmSearchResults1 (the found documents of SRT).
#pragma once

#include <cstdint>

#include <QFrame>

class QListWidget;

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

// The list of found documents, newest first, as SRT holds them.
class TfrmSearchResults1 : public TfrmTemplate {
 public:
  explicit TfrmSearchResults1(TfmMain& owner);
  void ActivatePage() override {}
  void DeactivatePage() override {}
  void SetFonts(const QString& family, int pointSize);
  // Rebuilds the list from SRT (its current order).
  void FillResults();
  // The document of the selected item, 0 when none is selected.
  int32_t SelectedDocId() const;

 private:
  QListWidget* list_;  // one item per found document, its id as user data
};

}  // namespace lex
