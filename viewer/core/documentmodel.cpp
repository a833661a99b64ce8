#include "viewer/core/documentmodel.h"

#include <algorithm>

#include "database/reporting.h"
#include "platform/cp1251.h"
#include "platform/notices.h"

namespace lex {

namespace {

constexpr size_t kHeaderLines = 14;
constexpr size_t kMaxDocName = 80;
constexpr size_t kMaxOrderNum = 20;

// One marker of line `line`: an "L" marker outside the text view is a link over the columns
// start..end (each minus 1), a "B" marker a label; anything else is dropped.
void registerMarker(std::string_view content, int line, std::string_view view, int32_t start, int32_t end,
                    std::vector<TDocLink>& links, std::vector<TDocBookmark>& labels) {
  if (content.empty()) return;
  if (content[0] == 'L' && view != DocumentModel::TextView()) {
    if (content.size() < 3) return;
    const std::string_view params = content.substr(2);
    const size_t colon = params.find(':');
    const std::string_view idText = params.substr(0, colon);
    std::string_view lineText = colon == std::string_view::npos ? std::string_view() : params.substr(colon + 1);
    lineText = lineText.substr(0, lineText.find('<'));
    TDocLink link;
    link.Line = line;
    link.StartPos = start;
    link.EndPos = end;
    link.TargetDocId = ParseInteger(idText);
    link.TargetLine = ParseInteger(lineText);
    links.push_back(link);
  } else if (content[0] == 'B') {
    labels.push_back({std::string(content.size() > 2 ? content.substr(2) : std::string_view()), line});
  }
}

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

DocumentModel::DocumentModel(DataModule& dataModule) : db_(dataModule), data_(dataModule) {}

void DocumentModel::AddObserver(DocumentObserver* observer) { observers_.push_back(observer); }

void DocumentModel::RemoveObserver(DocumentObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void DocumentModel::contentsChanged() {
  for (DocumentObserver* o : observers_) o->notifyContentsChanged();
}

void DocumentModel::cursorLineChanged() {
  for (DocumentObserver* o : observers_) o->notifyCursorLineChanged(topLine_ + cursorRow_);
}

void DocumentModel::MeasureFont() {
  if (screen_) cell_ = screen_->SetupFont(fontSize_);
}

void DocumentModel::UpdateVisibleRows() {
  visibleRows_ = screen_ && cell_.LineHeight > 0 ? screen_->TextAreaHeight() / cell_.LineHeight : 0;
}

// ---------------------------------------------------------------------------------------------
// Marker scan

void DocumentModel::ScanMarkers(std::string& text, int line, std::string_view view, std::vector<TDocLink>& links,
                                std::vector<TDocBookmark>& labels) {
  const std::string& s = text;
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
      const std::string_view content = std::string_view(s).substr(
          i + 2, close == std::string::npos ? std::string::npos : close - (i + 2));
      i = close == std::string::npos ? len : close + 2;
      if (i < len && s[i] != '<') {
        while (i < len && s[i] != '\r' && s[i] != '\n' &&
               !(s[i] == '<' && i + 2 < len && s[i + 1] == '/' && s[i + 2] == '/')) {
          out += s[i++];
          ++end;
        }
      }
      registerMarker(content, line, view, start, end, links, labels);
      i = std::min(len, i + 4);  // the closing tag "<//>"
    } else {
      out += s[i++];
    }
  }
  text = std::move(out);
}

// ---------------------------------------------------------------------------------------------
// Links and tabs

void DocumentModel::LoadLinks(int32_t docId) {
  for (const LinkRecord& record : data_.DocLinks().LinksFrom(docId)) {
    TDocLink link;
    link.Line = record.line;
    link.StartPos = record.startPos;
    link.EndPos = record.endPos;
    link.TargetDocId = record.targetDocId;
    link.TargetLine = record.targetLine;
    links_.push_back(link);
  }
}

void DocumentModel::BuildTabs(int32_t docId, std::string_view tabName) {
  if (tabName != CardView()) {
    tabs_ = {TextView(), CardView()};
    const bool referred = !data_.DocLinks().HostsLinkingTo(docId).empty();
    if (referred || !links_.empty()) tabs_.push_back(ReferenceView());
  }
  tabIndex_ = -1;
  for (size_t k = 0; k < tabs_.size(); ++k) {
    if (tabs_[k] == tabName) {
      tabIndex_ = static_cast<int>(k);
      break;
    }
  }
  for (DocumentObserver* o : observers_) o->notifyTabsChanged();
}

void DocumentModel::TabChange(int index) {
  if (index < 0 || static_cast<size_t>(index) >= tabs_.size()) return;
  // A copy: the open rebuilds the tabs.
  const std::string tab = tabs_[static_cast<size_t>(index)];
  OpenDocument(currentDocId_, true, tab);
}

// ---------------------------------------------------------------------------------------------
// Opening a document

std::string DamagedDocumentText(const std::exception& error) {
  return cp("Документ не может быть открыт из-за повреждения в базе данных!\r\n"
            "Рекомендуется установить последнюю версию базы данных документов с "
            "CD-ROM.\r\n\r\nСообщение об ошибке: ") +
         errorText(error) + ".";
}

void DocumentModel::resetPosition() {
  cursorRow_ = topLine_ = hScrollPos_ = 0;
  UpdateVisibleRows();
  for (DocumentObserver* o : observers_) o->notifyDocumentOpened();
}

bool DocumentModel::OpenDocument(int32_t docId, bool report, std::string_view tabName) {
  const std::string tab(tabName.empty() ? std::string_view(currentTab_) : tabName);
  const std::optional<DocumentRow> row = db_.FindDocumentRow(docId);
  if (!row) return false;

  MeasureFont();
  lines_.clear();
  matches_.clear();
  links_.clear();
  labels_.clear();

  db_.Unzip().open(db_.DatabaseFile(row->fileName));

  const int32_t prevDocId = currentDocId_;
  const int32_t prevLine = topLine_ + cursorRow_;

  docName_ = row->docName.size() > kMaxDocName ? row->docName.substr(0, kMaxDocName - 3) + "..." : row->docName;
  orderNum_ = row->orderNum.substr(0, kMaxOrderNum);
  docDate_ = row->docDate;
  currentDocId_ = docId;
  currentTab_ = tab;

  const bool textView = tab == TextView();
  if (textView) {
    lines_ = SplitLines(db_.ExtractDocumentText(*row));
    if (lines_.size() < kHeaderLines)
      throw DocumentError(cp("Текст документа ") + std::to_string(row->docId) + cp(" короче заголовка"));
    lines_.erase(lines_.begin(), lines_.begin() + kHeaderLines);
  } else if (tab == CardView()) {
    lines_ = SplitLines(db_.ExtractDocumentText(*row));
    BuildCard(lines_);
  } else if (tab == ReferenceView()) {
    // The list is built from the link index, so it must be open also when no text view
    // has been shown yet.
    OpenLinkIndex(data_.DocLinks(), db_.DatabasePath, notices());
    BuildReferenceList();
  }

  if (textView) OpenLinkIndex(data_.DocLinks(), db_.DatabasePath, notices());

  try {
    for (size_t line = 0; line < lines_.size(); ++line)
      ScanMarkers(lines_[line], static_cast<int>(line), tab, links_, labels_);
    if (textView) LoadLinks(docId);
    BuildTabs(docId, tab);
    resetPosition();
    if (OnDocLoad) {
      if (report) OnDocLoad(*this, prevDocId, prevLine, docId, tab, docName_, orderNum_, docDate_);
      else OnDocLoad(*this, prevDocId, prevLine, 0, std::string(), std::string(), std::string(), 0);
    }
    if (OnDocUpdate) OnDocUpdate(*this, currentDocId_);
  } catch (const std::exception& error) {
    notices().Tell(DamagedDocumentText(error), MsgIcon::Error);
  }
  contentsChanged();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Plain text

void DocumentModel::GetDocumentText(int32_t docId, std::vector<std::string>& lines) {
  db_.GetDocumentText(docId, lines);
}

}  // namespace lex
