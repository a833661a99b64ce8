#include "mainwindow/widgets/quickline.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>

#include <chrono>


#include "mainwindow/widgets/mainwindow.h"
#include "platform/messages.h"
#include "search/core/quick.h"
#include "ui/widgets/messagebox.h"
#include "viewer/widgets/sview.h"

namespace lex {

QuickSearchLine::QuickSearchLine(TfmMain& window, QWidget* parent)
    : QLineEdit(parent), window_(window) {
  setObjectName(QStringLiteral("edQuickSearch"));
  setPlaceholderText(QStringLiteral("Быстрый поиск"));
  const QString hint =
      QStringLiteral("Быстрый поиск: слова названия или текста в любой форме, номер документа (Ctrl+L)");
  setToolTip(hint);
  setStatusTip(hint);
  setClearButtonEnabled(true);
  // The line is reached by Ctrl+L or the mouse; the pages keep the keyboard otherwise.
  setFocusPolicy(Qt::ClickFocus);
  connect(this, &QLineEdit::textChanged, this, [this] {
    ++typed_;
    // One run is posted for any number of keys taken before it: it reads the newest line.
    if (runPosted_) return;
    runPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { run(); }, Qt::QueuedConnection);
  });
}

QuickSearchLine::~QuickSearchLine() = default;

void QuickSearchLine::Forget() { search_.reset(); }

void QuickSearchLine::RunNow() { run(); }

void QuickSearchLine::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (event->modifiers() == Qt::NoModifier && key == Qt::Key_Escape) {
    // Escape clears the line; in an empty line it hands the keyboard back to the page.
    if (!text().isEmpty())
      clear();
    else if (window_.CurrentPageKind() == kResultsPage && window_.ResultsPage())
      window_.ResultsPage()->setFocus();
    else if (window_.CurrentPageKind() == kDocumentPage)
      window_.Viewer().setFocus();
    return;
  }
  if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
      (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down)) {
    // The list of this line's finds takes the keyboard; Enter there opens the document.
    if (runPosted_) RunNow();
    if (window_.CurrentPageKind() == kResultsPage && shown_ == typed_)
      if (TfrmSearchResults1* page = window_.ResultsPage(); page && page->List()->isVisible()) {
        page->List()->setFocus();
        return;
      }
  }
  QLineEdit::keyPressEvent(event);
}

void QuickSearchLine::run() {
  // A run under way sees the newer text itself when it next asks whether it is overtaken.
  runPosted_ = false;
  if (running_) return;
  running_ = true;
  QPointer<QuickSearchLine> alive(this);
  while (alive && shown_ != typed_) {
    const uint64_t mine = typed_;
    const int32_t searches = window_.SearchCount();
    const QString line = text();
    const std::string cp1251 = ui::fromQString(line);
    std::optional<QuickResult> result;
    try {
      if (!search_) search_ = std::make_unique<QuickSearch>(window_.Viewer().Db());
      // The keys typed meanwhile reach the line; the run is overtaken by any change. A run
      // lets them in every millisecond between its steps, and once more at its end.
      auto lastLook = std::chrono::steady_clock::now();
      const auto overtaken = [&] {
        QCoreApplication::processEvents();
        lastLook = std::chrono::steady_clock::now();
        return !alive || typed_ != mine || window_.SearchCount() != searches;
      };
      result = search_->Run(cp1251, window_.ShowOldDocs, [&] {
        return std::chrono::steady_clock::now() - lastLook >= std::chrono::milliseconds(1) && overtaken();
      });
      if (result && alive) overtaken();
    } catch (const std::exception& error) {
      // A dictionary file that cannot be read: the person is told why, once for this line.
      if (!alive) return;
      shown_ = mine;
      showMessage(errorText(error), MsgIcon::Error);
      continue;
    }
    if (!alive) return;
    if (!result || typed_ != mine || window_.SearchCount() != searches) {
      // Overtaken: the newer line runs instead, or a search of the form took the page.
      if (window_.SearchCount() != searches) shown_ = typed_;
      continue;
    }
    shown_ = mine;
    // A line that asks for nothing yet (a letter or two) leaves the page as it is.
    if (result->Terms.empty()) continue;
    window_.ShowQuickResults(*result);
    if (alive && OnShown) OnShown(line);
  }
  if (alive) running_ = false;
}

}  // namespace lex
