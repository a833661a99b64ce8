// The viewer's document model: the shown document of one view as display lines, links and
// labels, and the operations that load it. The widget (TSView) owns one model and paints it;
// the command line uses the model alone.
//
// The model knows no widget. What it needs from the screen (font metrics, the height of the
// text area, repainting) it asks through ViewSurface; what it tells its owner goes through
// the OnDocLoad and OnDocUpdate events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "platform/datetime.h"

namespace lex {

struct TDocLink {
  int32_t Line = 0;         // display line
  int32_t StartPos = 0;     // 0-based column of the first character, minus 1
  int32_t EndPos = 0;       // 0-based column of the last character, minus 1
  int32_t TargetDocId = 0;  // document the link leads to
  int32_t TargetLine = 0;   // display line of the target's text view
};

struct TDocBookmark {
  std::string Name;  // label name (Windows-1251)
  int32_t Line = 0;  // display line that holds it
};

struct TTextMatch {
  int32_t Line = 0, StartCol = 0, EndCol = 0;  // 0-based columns of the first and last character
};

class DocumentModel;

// Raised at the end of every successful OpenDocument.
using TDocLoadEvent =
    std::function<void(DocumentModel& sender, int32_t prevDocId, int32_t prevLine, int32_t docId,
                       const std::string& tabName, const std::string& docName,
                       const std::string& orderNum, TDateTime docDate)>;
// Raised right after OnDocLoad with CurrentDocId.
using TDocUpdateEvent = std::function<void(DocumentModel& sender, int32_t docId)>;

// What the model asks of the widget that shows it. Every method has a headless default.
class ViewSurface {
 public:
  virtual ~ViewSurface() = default;
  // Sets up the canvas font and stores LineHeight and CharWidth into the model.
  virtual void SetupFont(DocumentModel&) {}
  // Pixel height available for text rows: client height minus the bottom strip.
  virtual int TextAreaHeight() const { return 0; }
  // Scroll bar ranges and the size layout after a document has been opened.
  virtual void LayoutAfterOpen(DocumentModel&) {}
  virtual void Invalidate() {}
  // The tab strip's texts or its selection changed.
  virtual void TabsChanged(DocumentModel&) {}
};

class DocumentModel {
 public:
  explicit DocumentModel(DataModule& dataModule);
  DocumentModel(const DocumentModel&) = delete;
  DocumentModel& operator=(const DocumentModel&) = delete;

  // View names (Windows-1251).
  static const std::string& TextView();       // "Текст"
  static const std::string& CardView();       // "Справка"
  static const std::string& ReferenceView();  // "Ссылки"

  DocumentDatabase Db;  // DatabasePath, the header tables and the unzip object

  std::vector<std::string> Lines;        // display lines of the current view
  std::vector<TDocLink> Links;           // links of the current view
  std::vector<TDocBookmark> Labels;      // labels of the current view
  std::vector<TTextMatch> Matches;       // find results
  std::vector<std::string> Tabs;         // texts of the tab strip
  int TabIndex = -1;                     // selected tab, -1 when none

  int32_t CurrentDocId = 0;  // the id asked for last (also when its text is a linked one)
  std::string CurrentTab;    // the view of the current document
  std::string DocName;       // at most 80 characters
  std::string OrderNum;      // at most 20 characters
  TDateTime DocDate = 0;

  // Position state, kept here so that jumps work the same with or without a widget.
  int32_t TopLine = 0, CursorRow = 0, VisibleRows = 0, HScrollPos = 0;
  int32_t LineHeight = 16, CharWidth = 8, FontSize = 13, HoverLink = 0;

  TDocLoadEvent OnDocLoad;
  TDocUpdateEvent OnDocUpdate;

  void SetSurface(ViewSurface* surface) { surface_ = surface ? surface : &headless_; }

  // Loads a document into a view (empty name: the current view). False, with nothing
  // changed, when the document does not exist. Errors while reading the text reach the
  // caller; errors of the later steps are reported in the damaged-document box.
  bool OpenDocument(int32_t docId, bool report, std::string_view tabName);
  // The body of a document without header lines and markup; empty for an unknown id.
  // HT's filter setting survives; IDX_DOC_CODE is the active index afterwards.
  void GetDocumentText(int32_t docId, std::vector<std::string>& lines);

  // Steps of OpenDocument, public for the widget and the tests.
  void LoadLinks(int32_t docId);
  void BuildTabs(int32_t docId, std::string_view tabName);
  // Removes the markup of line `line` of Lines, registering its links and labels.
  void ScanMarkers(int line, std::string_view view);
  void RegisterMarker(std::string_view content, int line, std::string_view view, int32_t start,
                      int32_t end);

  // The card: turns the text file lines held in Lines into the card's lines.
  void BuildCard();
  // The reference list: appends the referred and referring documents to Lines as links.
  void BuildReferenceList();
  // Wraps text into lines of at most 69 characters (a longer word stands alone), justifying
  // every line but the last; as links each line becomes a link to line 0 of document docId.
  static void WrapText(std::string_view text, std::vector<std::string>& output, bool asLink,
                       int32_t docId);
  static std::string JustifyLine(std::string_view line);

 private:
  void resetPosition();
  void addReference(int32_t docId, std::vector<int32_t>& seen);

  DataModule& data_;         // link index and register (not owned)
  ViewSurface headless_;     // the surface used when no widget is attached
  ViewSurface* surface_;     // the attached surface, never null
};

// Removes markup the way the plain-text export does: a "</x:" or "<//" sequence is dropped up
// to and including the next ">", everything else is kept.
std::string StripMarkup(std::string_view line);

}  // namespace lex
