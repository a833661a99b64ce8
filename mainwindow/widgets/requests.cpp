// TfmMain's side of the host's requests: ExecuteRequest (open the search, show or collect by
// attributes), the texts collected for the host's document check, and the start-up sequence
// OpenDatabase with the start-up check of each candidate folder (RunDatabaseCheck).
//
// A start-up that stops (a newer database, the update wizard taking over, a failed update
// step, the user giving up) closes the window; the request that asked for it then ends
// without running: it finds nothing and shows nothing, so that the host is answered and no
// modal loop starts on a window that has been closed.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QToolBar>

#include "database/documentheader.h"
#include "database/reporting.h"
#include "database/tablefields.h"
#include "host/mainform_link.h"
#include "maintenance/core/version.h"
#include "maintenance/widgets/dbprogress.h"
#include "mainwindow/widgets/mainwindow.h"
#include "mainwindow/widgets/quickline.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "search/core/criteria.h"
#include "search/core/query.h"
#include "settings/core/registrylayout.h"
#include "settings/widgets/settingsdialogs.h"
#include "ui/widgets/messagebox.h"
#include "viewer/widgets/sview.h"

namespace lex {

bool TfmMain::DatabaseLoaded() const { return viewer_->Db().Loaded(); }

// ---------------------------------------------------------------------------------------------
// The start-up

bool TfmMain::RunDatabaseCheck() {
  DocumentDatabase& db = viewer_->Db();
  if (listFiles(db.DatabasePath, "*.cda").empty()) return true;
  // A load that failed earlier in this window (a damaged header file, an update step) left
  // no database: this check loads the folder again.
  db.ForgetFailedLoad();
  // The quick search and the results list read the database as this check leaves it.
  quick_->Forget();
  if (TfrmSearchResults1* results = ResultsPage()) results->ClearResults();
  // Header files rebuilt by the load stamp the database's version into its version file.
  if (!db.WriteVersionFile)
    db.WriteVersionFile = [&db] {
      try {
        WriteVersionFile(db);
      } catch (const std::exception&) {
        // The version file only feeds the version lines; a module without a readable version
        // block, or a folder that refuses the file, still has a usable database.
      }
    };
  TfmDBProgress check(db, HostFolder, this);
  ui::runModal(check);
  return !check.WizardStarted() && !check.UpdateFailed();
}

bool TfmMain::checkFolder(const std::filesystem::path& folder) {
  // No folder is no candidate: there is nothing to stamp a version into and nothing to load
  // (an empty path would be the working folder of the host).
  if (folder.empty()) return true;
  viewer_->Db().DatabasePath = folder;
  ui::BoxNotices boxes;
  if (CheckDatabaseVersion(folder, boxes)) return false;
  return RunDatabaseCheck();
}

void TfmMain::OpenDatabase() { startDatabase(); }

bool TfmMain::startDatabase() {
  const auto stop = [this] {
    close();
    return false;
  };
  const std::string& hostPath = host::HostDatabasePath;
  if (!hostPath.empty() && !checkFolder(pathFromCp1251(hostPath))) return stop();

  for (;;) {
    std::string folder;
    if (!DatabaseLoaded()) {
      folder = settings::ReadDatabasePath();
      if (!checkFolder(pathFromCp1251(folder))) return stop();
    }
    if (!DatabaseLoaded() && !checkFolder(HostFolder / "DLEXDB")) return stop();
    if (!DatabaseLoaded()) {
      showMessage(cp("Не удается открыть базы данных документов по указанному пути!\r\n"
                     "Укажите корректное местоположение архивов с документами или нажмите \"Отмена\" "
                     "для выхода из системы."),
                  MsgIcon::Error);
      TfmConfig config(this);
      config.SetFolder(ui::toQString(folder));
      if (ui::runModal(config) != QDialog::Accepted) return stop();
      try {
        settings::WriteDatabasePath(ui::fromQString(config.Folder()));
      } catch (const std::exception& error) {
        // The folder could not be kept: say why and ask again (the loop reads the registry).
        showMessage(errorText(error), MsgIcon::Error);
      }
    }
    if (DatabaseLoaded()) {
      if (!Data().SRT.active()) Data().SRT.open();
      return true;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Requests

void TfmMain::ExecuteRequest() {
  host::TDBCallObject& request = request_;
  if (request.CreatedByRequest && !startDatabase()) {
    // The module stays closed for this request: nothing found, nothing collected.
    hostResults_.clear();
    foundCount_ = 0;
    request.Outcome = 0;
    return;
  }
  if (request.ShowToolbar) {
    TB2->show();
  } else {
    ClearHistory();
    TB2->hide();
    TB6->hide();
  }
  if (request.Kind == host::RequestKind::Search) {
    FindDoc->trigger();
    return;
  }
  if (request.Kind == host::RequestKind::ShowByAttributes) showByAttributes();
}

void TfmMain::showByAttributes() {
  host::TDBCallObject& request = request_;
  if (request.OwnerName.empty() && request.OrderNum.empty() && request.TypeName.empty() && request.DocDate.empty()) {
    showMessage(cp("Критерии для поиска не заданы."), MsgIcon::Error);
    return;
  }
  DocumentDatabase& db = viewer_->Db();
  QueryRecord query;
  ResetQuery(query);
  if (!request.DocDate.empty()) {
    query.DocDate.On = true;
    query.DocDate.Mode = 1;
    query.DocDate.Exact = request.DocDate;
  }
  // An empty authority or type name is no criterion: the host passes one when it gives none,
  // and it must not meet the unnamed authority that a header with an empty line adds.
  if (const std::optional<int32_t> owner = FindOwnerCode(db, request.OwnerName)) {
    query.OwnerOn = true;
    query.OwnerAny = true;
    query.OwnerCodes[0] = *owner;
  }
  // A type found by name switches the kind group on with no kind selected, so that such a
  // request finds nothing: how a type should select documents was never settled, and the
  // library's own calls always pass an empty type name.
  if (FindTypeCode(db, request.TypeName)) {
    query.KindOn = true;
    query.KindInclude = true;
  }
  if (!request.OrderNum.empty()) {
    query.NumberOn = true;
    query.NumberAny = true;
    query.NumberExact = true;
    query.Numbers[0] = NormalizeOrderNum(request.OrderNum);
  }
  if (!request.NameWords.empty()) {
    query.TitleOn = true;
    query.TitleMode = 1;
    query.TitleWords[0] = request.NameWords;
  }

  const int32_t found = ExecuteQuery(query, false);
  hostResults_.clear();
  foundCount_ = found;
  MemTable& srt = Data().SRT;

  if (request.Mode == host::ResultMode::Collect) {
    request.Outcome = 0;
    if (found < 1) return;
    const DocumentHeaders headers(db);
    for (srt.first(); !srt.eof(); srt.next()) {
      const std::optional<DocumentHeader> doc = headers.Find(srt.asInteger(srt::SRDocId));
      if (!doc || doc->status == 0) continue;
      ++request.Outcome;
      hostResults_.push_back(doc->number + cp(" от ") + " " + (doc->date ? formatDate(*doc->date) : std::string()) +
                             " " + doc->title);
    }
    if (request.Outcome == 0) request.Outcome = -1;
    return;
  }
  if (request.Mode == host::ResultMode::FirstDocument) {
    srt.first();
    request.Outcome = found != 0 && !srt.eof() ? srt.asInteger(srt::SRDocId) : 0;
    return;
  }

  if (found == 1) {
    srt.first();
    const int32_t docId = srt.asInteger(srt::SRDocId);
    for (MemTable* table : {&db.HT, &db.FQT, &db.FIT})
      if (table->active()) table->setFiltered(false);
    QCoreApplication::processEvents();
    ApplyFontSize();
    if (!request.FindText.empty()) {
      viewer_->OpenDocument(docId, true, DocumentModel::TextView());
      int32_t matches = 0;
      viewer_->FindText(docId, request.FindText, matches, true, false);
      ShowPage(kDocumentPage);
    } else if (!request.LabelName.empty()) {
      if (viewer_->GotoLabel(docId, request.LabelName, true)) ShowPage(kDocumentPage);
    } else {
      if (viewer_->GotoLine(docId, DocumentModel::TextView(), true, 0)) ShowPage(kDocumentPage);
    }
  } else if (found > 1) {
    QCoreApplication::processEvents();
    ApplyFontSize();
    ShowPage(kResultsPage);
  } else {
    showMessage(cp("Документ не найден в базе данных Лексории!"), MsgIcon::Warning);
  }
}

}  // namespace lex
