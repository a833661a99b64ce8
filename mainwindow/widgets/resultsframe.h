// The results page of the main window: the found documents (those of SRT newest first, or
// the quick search's in its order), each drawn as a block of variable height with a status
// icon, the title wrapped over as many lines as it needs (at most what keeps the block within
// kMaxItemHeight), the issuing authority, the number and the date.
//
// The list is a view over the ids, which enter it a page at a time as it is scrolled towards
// the end of what it has: an entry's header values are read and its title wrapped when the
// view first asks for its height. Twenty thousand found documents cost no more to show than
// the first page of them. A resize wraps again what was measured.
#pragma once

#include <array>
#include <unordered_map>
#include <cstdint>
#include <memory>
#include <vector>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStaticText>
#include <QStringList>

#include "platform/memtable.h"

#include "mainwindow/widgets/pages.h"

class QLabel;
class QListView;
class QMenu;
class QAction;
class QPainter;

namespace lex {

class ResultsModel;

// One listed document; all but DocId are read when the list first measures it.
struct TSRItem {
  int32_t DocId = 0;      // SRDocId
  bool Loaded = false;    // the values below are read
  int Height = 0;         // the block's height for the current width; 0 until measured
  int32_t Status = 0;     // HTACtive
  QString Title;          // HTDocName
  QStringList TitleLines; // Title wrapped to the list width (filled while measuring)
  QString OwnerName;      // OTName of the document's authority, empty without one
  QString Number;         // HTOrderNum
  QString DateText;       // HTDocDate, short date format
  // The texts above laid out for painting (title lines, authority, number, date); made on
  // first paint, shared by the copies of the entry.
  mutable std::shared_ptr<std::vector<QStaticText>> Drawn;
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

  // Measures the fixed labels in the new fonts; the entries are measured again.
  void SetFonts(const QString& family, int pointSize);
  // Lists these documents in this order. When there are none and `nothingText` is given, it
  // stands in the list's place. A list other than the one shown starts at its first entry.
  void SetResults(std::vector<int32_t> docIds, const QString& nothingText = QString());
  // Lists the documents of SRT in its current order (the newest document first).
  void FillResults();
  // Lays the list out again for the current width, selecting RememberedIndex; with `focus`
  // the list takes the keyboard.
  void ShowResults(bool focus = true);
  // Empties the list and drops Items.
  void ClearResults();
  // The list view and the text that stands in its place when nothing is found.
  QListView* List() const { return lbSR; }
  QLabel* NothingLabel() const { return nothing_; }
  // The document of the selected entry, 0 when none is selected; remembers the entry's index
  // so that the selection survives a refill.
  int32_t SelectedDocId();
  // Opens the selected document in the viewer through the main window.
  void OpenSelected();
  // Fills the document properties dialog for `docId` and shows it modally.
  void ShowDocProps(int32_t docId);

  // The widths of title pieces in one font, each piece measured once.
  class PieceWidths {
   public:
    explicit PieceWidths(const QFont& font) : metrics_(font) {}
    qreal operator()(const QString& piece);

   private:
    QFontMetricsF metrics_;
    QHash<QString, qreal> widths_;
  };
  // Cuts item.Title at its spaces into item.TitleLines narrower than `width` in the pieces'
  // font (a piece wider than that stands alone); returns the number of lines. A line is as
  // wide as its pieces together: they meet at spaces, where no letters join.
  static int WrapTitle(TSRItem& item, PieceWidths& widths, int width);
  // Wraps the item's title for the current list width and returns the height of its block.
  int MeasureItem(int index);
  // The height of entry `index`, measured on first use for the current width.
  int HeightOf(int index);
  // Paints entry `index` into `rect` with the list's colours (selected or not).
  void DrawItem(QPainter& painter, int index, const QRect& rect, bool selected) const;

  // The picture for a document status; null for a status that has none.
  QPixmap StatusIcon(int32_t status) const;

  const std::vector<TSRItem>& Items() const { return items_; }
  // The documents listed, the list's rows and those still to come into it, in list order.
  const std::vector<int32_t>& DocumentIds() const { return docIds_; }
  int RememberedIndex() const { return rememberedIndex_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void miPropertiesClick();
  // Reads the header values of entry `index` once.
  void load(TSRItem& item) const;
  // The entry of a document: as it was last measured for these fonts and this width, or new.
  TSRItem entryOf(int32_t docId) const;
  // The fonts or the width changed: every entry is measured again.
  void forgetMeasures();
  static constexpr size_t kMeasuresKept = 4096;

  QListView* lbSR;       // one row per entry, its text the decimal DocId
  ResultsModel* model_;  // the rows of lbSR: items_
  QLabel* nothing_;      // stands in the list's place when nothing is found
  QMenu* PM1;            // the list's context menu
  QAction* miOpen;       // "&Открыть"
  QAction* miProperties; // "&Свойства"

  std::vector<int32_t> docIds_;  // every document listed, in list order
  std::vector<TSRItem> items_;   // the entries of those the list holds so far (its rows)
  std::unordered_map<int32_t, TSRItem> measured_;  // entries measured lately, by document
  QFont normalFont_;            // titles and values
  std::unique_ptr<PieceWidths> pieceWidths_;  // title pieces measured in normalFont_
  QFont boldFont_;              // the labels
  int lineHeight_ = 16;         // height of a text line in the bold font
  int boldAscent_ = 13;         // of the bold font
  int normalAscent_ = 13;       // of the normal font
  qreal boldExactAscent_ = 13, normalExactAscent_ = 13;  // the same unrounded
  std::array<QStaticText, 4> labels_;  // "Название:", "Орган:", "Номер:", "Дата:" in the bold font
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
