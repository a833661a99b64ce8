// The results page of the main window: the documents of SRT, newest first, each drawn as a
// block of variable height with a status icon, the title wrapped over as many lines as it
// needs (at most what keeps the block within kMaxItemHeight), the issuing authority, the
// number and the date.
//
// Titles are wrapped once per item when the list is filled or the frame is resized; the
// delegate only paints the stored lines.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QFont>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include "mainwindow/widgets/pages.h"

class QListWidget;
class QMenu;
class QAction;
class QPainter;

namespace lex {

// One listed document.
struct TSRItem {
  int32_t DocId = 0;      // SRDocId
  int32_t Status = 0;     // HTACtive
  QString Title;          // HTDocName
  QStringList TitleLines; // Title wrapped to the list width (filled while measuring)
  QString OwnerName;      // OTName of the document's authority, empty without one
  QString Number;         // HTOrderNum
  QString DateText;       // HTDocDate, short date format
};

class TfrmSearchResults1 : public TfrmTemplate {
 public:
  static constexpr int kIconColumn = 32;      // width of the icon column
  static constexpr int kMinItemHeight = 32;   // an item is never lower than its icon box
  static constexpr int kMaxItemHeight = 255;  // titles are cut to stay within this

  explicit TfrmSearchResults1(TfmMain& owner);
  ~TfrmSearchResults1() override;
  void ActivatePage() override {}
  void DeactivatePage() override {}

  // Empties the list and measures the fixed labels in the new fonts.
  void SetFonts(const QString& family, int pointSize);
  // Rebuilds Items from SRT in its current order (the newest document first).
  void FillResults();
  // Refills the list from Items for the current width, selecting RememberedIndex.
  void ShowResults();
  // Empties the list and drops Items.
  void ClearResults();
  // The document of the selected entry, 0 when none is selected; remembers the entry's index
  // so that the selection survives a refill.
  int32_t SelectedDocId();
  // Opens the selected document in the viewer through the main window.
  void OpenSelected();
  // Fills the document properties dialog for `docId` and shows it modally.
  void ShowDocProps(int32_t docId);

  // Cuts item.Title at its spaces into item.TitleLines no wider than `width` in `font` (a
  // piece wider than that stands alone); returns the number of lines.
  static int WrapTitle(TSRItem& item, const QFont& font, int width);
  // Wraps the item's title for the current list width and returns the height of its block.
  int MeasureItem(int index);
  // Paints entry `index` into `rect` with the list's colours (selected or not).
  void DrawItem(QPainter& painter, int index, const QRect& rect, bool selected) const;

  // The picture for a document status; null for a status that has none.
  QPixmap StatusIcon(int32_t status) const;

  const std::vector<TSRItem>& Items() const { return items_; }
  int RememberedIndex() const { return rememberedIndex_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void miPropertiesClick();

  QListWidget* lbSR;     // one item per entry, its text the decimal DocId
  QMenu* PM1;            // the list's context menu
  QAction* miOpen;       // "&Открыть"
  QAction* miProperties; // "&Свойства"

  std::vector<TSRItem> items_;  // the entries, in list order
  QFont normalFont_;            // titles and values
  QFont boldFont_;              // the labels
  int lineHeight_ = 16;         // height of a text line in the bold font
  int lineGap_ = 5;             // space above every line
  int gap_ = 16;                // space between columns
  int titleLabelWidth_ = 0;     // "Название:"
  int numberColumnWidth_ = 0;   // room for a number of nineteen wide letters
  int dateLabelWidth_ = 0;      // "Дата:"
  int listWidth_ = 0;           // width the titles are wrapped to, before the fixed columns
  int rememberedIndex_ = 0;     // the entry selected again after a refill
  std::array<QPixmap, 3> icons_;  // in force, no longer in force, old edition
};

}  // namespace lex
