#include "viewer/core/documentmodel.h"

#include <algorithm>

#include "platform/cp1251.h"
#include "platform/messages.h"

namespace lex {

namespace {

constexpr size_t kHeaderLines = 14;
constexpr size_t kMaxDocName = 80;
constexpr size_t kMaxOrderNum = 20;

}  // namespace

const std::string& DocumentModel::TextView() {
  static const std::string name = cp("Текст");
  return name;
}
const std::string& DocumentModel::CardView() {
  static const std::string name = cp("Справка");
  return name;
}
const std::string& DocumentModel::ReferenceView() {
  static const std::string name = cp("Ссылки");
  return name;
}

DocumentModel::DocumentModel(DataModule& dataModule)
    : Db(dataModule), data_(dataModule), surface_(&headless_) {}

// ---------------------------------------------------------------------------------------------
// Marker scan

void DocumentModel::ScanMarkers(int line, std::string_view view) {
  const std::string& s = Lines[static_cast<size_t>(line)];
  const size_t first = s.find("</");
  if (first == std::string::npos) return;

  const size_t len = s.size();
  std::string out = s.substr(0, first);
  out.reserve(len);
  size_t i = first;
  while (i < len) {
    // A marker: "<", "/", letter, ":" starting at least five characters before the end.
    if (i + 6 <= len && s[i] == '<' && s[i + 1] == '/' && s[i + 3] == ':') {
      const auto start = static_cast<int32_t>(out.size()) - 1;
      auto end = static_cast<int32_t>(out.size()) - 2;
      const size_t close = s.find("/>", i + 2);
      const std::string_view content =
          std::string_view(s).substr(i + 2, close == std::string::npos ? std::string::npos : close - (i + 2));
      i = close == std::string::npos ? len : close + 2;
      if (i < len && s[i] != '<') {
        while (i < len && s[i] != '\r' && s[i] != '\n' &&
               !(s[i] == '<' && i + 2 < len && s[i + 1] == '/' && s[i + 2] == '/')) {
          out += s[i++];
          ++end;
        }
      }
      RegisterMarker(content, line, view, start, end);
      i = std::min(len, i + 4);  // the closing tag "<//>"
    } else {
      out += s[i++];
    }
  }
  Lines[static_cast<size_t>(line)] = std::move(out);
}

void DocumentModel::RegisterMarker(std::string_view content, int line, std::string_view view,
                                   int32_t start, int32_t end) {
  if (content.empty()) return;
  if (content[0] == 'L' && view != TextView()) {
    if (content.size() < 3) return;
    const std::string_view params = content.substr(2);
    const size_t colon = params.find(':');
    const std::string_view idText = params.substr(0, colon);
    std::string_view lineText =
        colon == std::string_view::npos ? std::string_view() : params.substr(colon + 1);
    lineText = lineText.substr(0, lineText.find('<'));
    TDocLink link;
    link.Line = line;
    link.StartPos = start;
    link.EndPos = end;
    link.TargetDocId = ParseInteger(idText);
    link.TargetLine = ParseInteger(lineText);
    Links.push_back(link);
  } else if (content[0] == 'B') {
    Labels.push_back({std::string(content.size() > 2 ? content.substr(2) : std::string_view()), line});
  }
}

// ---------------------------------------------------------------------------------------------
// Links and tabs

void DocumentModel::LoadLinks(int32_t docId) {
  MemTable& ldx = data_.LDX;
  if (!ldx.active()) return;
  ldx.setIndex("IDX_0");
  ldx.setRange({Value{docId}});
  for (ldx.first(); !ldx.eof(); ldx.next()) {
    TDocLink link;
    link.Line = ldx.asInteger(1);
    link.StartPos = ldx.asInteger(2);
    link.EndPos = ldx.asInteger(3);
    link.TargetDocId = ldx.asInteger(4);
    link.TargetLine = ldx.asInteger(5);
    Links.push_back(link);
  }
  ldx.cancelRange();
}

void DocumentModel::BuildTabs(int32_t docId, std::string_view tabName) {
  if (tabName != CardView()) {
    Tabs = {TextView(), CardView()};
    bool referred = false;
    MemTable& ldx = data_.LDX;
    if (ldx.active()) {
      ldx.setIndex("IDX_1");
      ldx.setRange({Value{docId}});
      referred = !ldx.isEmpty();
      ldx.cancelRange();
      ldx.setIndex("IDX_0");
    }
    if (referred || !Links.empty()) Tabs.push_back(ReferenceView());
  }
  TabIndex = -1;
  for (size_t k = 0; k < Tabs.size(); ++k) {
    if (Tabs[k] == tabName) {
      TabIndex = static_cast<int>(k);
      break;
    }
  }
  surface_->TabsChanged(*this);
}

// ---------------------------------------------------------------------------------------------
// Opening a document

void DocumentModel::resetPosition() {
  CursorRow = TopLine = HScrollPos = 0;
  VisibleRows = LineHeight > 0 ? surface_->TextAreaHeight() / LineHeight : 0;
  surface_->LayoutAfterOpen(*this);
}

bool DocumentModel::OpenDocument(int32_t docId, bool report, std::string_view tabName) {
  const std::string tab(tabName.empty() ? std::string_view(CurrentTab) : tabName);
  const std::optional<DocumentRow> row = Db.FindDocumentRow(docId);
  if (!row) return false;

  surface_->SetupFont(*this);
  Lines.clear();
  Matches.clear();
  Links.clear();
  Labels.clear();

  Db.Unzip().open(Db.DatabaseFile(row->fileName));

  const int32_t prevDocId = CurrentDocId;
  const int32_t prevLine = TopLine + CursorRow;

  DocName = row->docName.size() > kMaxDocName ? row->docName.substr(0, kMaxDocName - 3) + "..."
                                              : row->docName;
  OrderNum = row->orderNum.substr(0, kMaxOrderNum);
  DocDate = row->docDate;
  CurrentDocId = docId;
  CurrentTab = tab;

  const bool textView = tab == TextView();
  if (textView) {
    Lines = SplitLines(Db.ExtractDocumentText(*row));
    if (Lines.size() < kHeaderLines)
      throw DocumentError(cp("Текст документа ") + std::to_string(row->docId) +
                          cp(" короче заголовка"));
    Lines.erase(Lines.begin(), Lines.begin() + kHeaderLines);
  } else if (tab == CardView()) {
    Lines = SplitLines(Db.ExtractDocumentText(*row));
    BuildCard();
  } else if (tab == ReferenceView()) {
    // The list is built from the link index, so it must be open also when no text view
    // has been shown yet.
    data_.OpenLinkIndex(Db.DatabasePath);
    BuildReferenceList();
  }

  if (textView) data_.OpenLinkIndex(Db.DatabasePath);

  try {
    for (size_t line = 0; line < Lines.size(); ++line) ScanMarkers(static_cast<int>(line), tab);
    if (textView) LoadLinks(docId);
    BuildTabs(docId, tab);
    resetPosition();
    if (OnDocLoad) {
      if (report)
        OnDocLoad(*this, prevDocId, prevLine, docId, tab, DocName, OrderNum, DocDate);
      else
        OnDocLoad(*this, prevDocId, prevLine, 0, std::string(), std::string(), std::string(), 0);
    }
    if (OnDocUpdate) OnDocUpdate(*this, CurrentDocId);
  } catch (const std::exception& error) {
    showMessage(cp("Документ не может быть открыт из-за повреждения в базе данных!\r\n"
                   "Рекомендуется установить последнюю версию базы данных документов с "
                   "CD-ROM.\r\n\r\nСообщение об ошибке: ") +
                    errorText(error) + ".",
                MsgIcon::Error);
  }
  surface_->Invalidate();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Plain text

void DocumentModel::GetDocumentText(int32_t docId, std::vector<std::string>& lines) {
  Db.GetDocumentText(docId, lines);
}

}  // namespace lex
