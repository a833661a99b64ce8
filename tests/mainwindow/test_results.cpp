// The results page: the order and the drawing of the found documents (icons, wrapped titles,
// heights), the ways of opening one, and the document properties dialog.
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "mainfixture.h"
#include "mainwindow/widgets/resultsframe.h"
#include "platform/datetime.h"
#include "search/widgets/docprops.h"

namespace mainwindowtest {
namespace {

// Each of these ids must differ from the other documents' ids, because row() accepts only a single
// row that shows the id.
constexpr int kLong = 30;    // a title too long for one block; no longer in force
constexpr int kWide = 31;    // a title without spaces; a status without an icon
constexpr int kEdition = 32; // an old edition with attachments only and an update

// Sixty space-separated words and a final one, so the title can wrap. It is long enough that at
// point size 16 its wrapped height passes TfrmSearchResults1::kMaxItemHeight and the block is cut.
std::string longTitle() {
  std::string title;
  for (int k = 0; k < 60; ++k) title += "положение" + std::to_string(k) + " ";
  return title + "конец";
}
// Ninety letters with no space, so WrapTitle has nowhere to break it and it stays a single line at
// any width.
const std::string kWideTitle(90, 'W');
// Has spaces and is expected to fit on one line in the default window but to wrap once the window
// shrinks to its minimum size.
const char* const kEditionTitle = "О порядке применения таможенных правил при ввозе товаров на территорию";

class ResultsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    // Deletes the current user's registry file before the window is built, so nothing stored by an
    // earlier test is read back.
    std::filesystem::remove(lex::registryFile(lex::RootKey::CurrentUser));
    writeDatabase(dir.path());
    // The archive adds the three extra documents to the database that writeDatabase just wrote.
    // The field values here (orderNum, attach, upNum, upDate, owner) are the ones the properties
    // test later expects to see.
    lextest::writeArchive(dir.path() / "DOC003.CDA",
                          {lextest::Doc{.id = kLong, .title = longTitle(), .status = "1"},
                           lextest::Doc{.id = kWide, .title = kWideTitle, .date = "05.05.2005", .status = "4"},
                           lextest::Doc{.id = kEdition,
                                        .title = kEditionTitle,
                                        .date = "10.10.2003",
                                        .owner = "Минфин России",
                                        .type = "ПИСЬМО",
                                        .attach = "2",
                                        .upNum = "000123",
                                        .upDate = "05.06.2007",
                                        .orderNum = "77-н",
                                        .status = "2"}});
    makeWindow();
  }

  // A fresh window whose search finds `found` (id, date); returns the results page in front.
  TfrmSearchResults1* search(std::vector<std::pair<int32_t, TDateTime>> found) {
    installSearch(std::move(found));
    makeWindow();
    trigger("FindDoc");
    EXPECT_TRUE(showsPage(kResultsPage));
    return window->ResultsPage();
  }
  // Returns null if no list named lbSR exists; the first test asserts on that before using it.
  QListView* list() const { return window->findChild<QListView*>(QStringLiteral("lbSR")); }
  QModelIndex at(int row) const { return list()->model()->index(row, 0); }
  // The list shows each document's id as its display text. Searching from row 0 with no hit limit
  // and an exact match returns -1 when the id is missing or shown more than once.
  int row(int32_t id) const {
    const QModelIndexList found =
        list()->model()->match(at(0), Qt::DisplayRole, QString::number(id), -1, Qt::MatchExactly);
    return found.size() == 1 ? found[0].row() : -1;
  }
  int currentRow() const { return list()->currentIndex().row(); }
  void setCurrentRow(int row) const { list()->setCurrentIndex(at(row)); }
  // Assumes the view's row order matches the order of Items(), so a row number also indexes the
  // page's item vector.
  const TSRItem& item(int32_t id) const { return window->ResultsPage()->Items().at(row(id)); }
  int height(int32_t id) const { return list()->sizeHintForIndex(at(row(id))).height(); }

  // The metrics the page measures in: Tahoma at the viewer's size, bold.
  struct Metrics {
    int line, gap;
  };
  // Integer division sets the gap: a 16-pixel line gives a 5-pixel gap.
  Metrics metrics(int pointSize) const {
    QFont bold(QStringLiteral("Tahoma"));
    bold.setPointSize(pointSize);
    bold.setBold(true);
    const int line = QFontMetrics(bold).height();
    return {line, line / 3};
  }
  int blockHeight(int titleLines, int pointSize = 0) const {
    const Metrics m = metrics(pointSize > 0 ? pointSize : window->Viewer().FontSize());
    return std::max(32, m.gap + (titleLines + 2) * (m.line + m.gap));
  }

  // The second values are the dates the page sorts by, newest first: kLong (39000) leads and kWide
  // (36000) comes last, as the first test expects.
  const std::vector<std::pair<int32_t, TDateTime>> kFound = {
      {navtest::kMain, 38000}, {kOld, 37000}, {kLong, 39000}, {kWide, 36000}, {kEdition, 36500}};
};

// True when every opaque pixel of `icon` is drawn at `at` in `shot`.
bool drawnAt(const QImage& shot, const QPixmap& icon, QPoint at) {
  const QImage picture = icon.toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage screen = shot.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (qAlpha(picture.pixel(x, y)) == 255 && screen.pixel(at + QPoint(x, y)) != picture.pixel(x, y)) return false;
  return true;
}

TEST_F(ResultsTest, ListsTheDocumentsNewestFirstWithTheirHeaderValues) {
  TfrmSearchResults1* page = search(kFound);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(page->objectName(), QStringLiteral("frmSearchResults1"));
  QStringList texts;
  for (int i = 0; i < list()->model()->rowCount(); ++i) texts << at(i).data().toString();
  // Ids in descending date order, matching the dates in kFound.
  EXPECT_EQ(texts, (QStringList{"30", "10", "20", "32", "31"}));
  // The first row, the newest document, is selected as soon as the page shows.
  EXPECT_EQ(currentRow(), 0);
  EXPECT_EQ(page->SelectedDocId(), kLong);

  const TSRItem& old = item(kOld);
  EXPECT_EQ(old.DocId, kOld);
  EXPECT_EQ(old.Status, 3);
  EXPECT_EQ(old.Title, QStringLiteral("Старая редакция"));
  EXPECT_EQ(old.OwnerName, QStringLiteral("ФТС России"));
  EXPECT_EQ(old.Number, QStringLiteral("01-06/123"));
  EXPECT_EQ(old.DateText, QStringLiteral("03.04.2001"));
  // The number column of kEdition comes from the archive's orderNum field.
  EXPECT_EQ(item(kEdition).Number, QStringLiteral("77-н"));

  // The context menu.
  auto* menu = page->findChild<QMenu*>(QStringLiteral("PM1"));
  ASSERT_NE(menu, nullptr);
  // Exactly two entries, Open and then Properties; the later tests trigger them by these object
  // names.
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->objectName(), QStringLiteral("miOpen"));
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("&Открыть"));
  EXPECT_EQ(menu->actions()[1]->objectName(), QStringLiteral("miProperties"));
  EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("&Свойства"));
}

TEST_F(ResultsTest, EachStatusHasItsIconDrawnInTheIconBox) {
  TfrmSearchResults1* page = search(kFound);
  const QPixmap inForce = page->StatusIcon(0), notInForce = page->StatusIcon(1), old = page->StatusIcon(2);
  // Every status icon is 18 by 21 pixels, which sets the centring offset used below.
  for (const QPixmap* icon : {&inForce, &notInForce, &old}) EXPECT_EQ(icon->size(), QSize(18, 21));
  EXPECT_NE(inForce.toImage(), notInForce.toImage());
  EXPECT_NE(inForce.toImage(), old.toImage());
  EXPECT_NE(notInForce.toImage(), old.toImage());
  // Bit 1 (old edition) wins over bit 0; statuses with neither bit have no icon.
  const std::vector<std::pair<int32_t, const QPixmap*>> cases = {
      {0, &inForce}, {1, &notInForce}, {2, &old}, {3, &old}, {5, &notInForce}, {4, nullptr}, {8, nullptr}};
  for (const auto& [status, expected] : cases) {
    const QPixmap icon = page->StatusIcon(status);
    if (expected)
      EXPECT_EQ(icon.toImage(), expected->toImage()) << status;
    else
      EXPECT_TRUE(icon.isNull()) << status;
  }

  // Drawn centred in the 32 x 32 box at the item's corner; an unselected row shows it on the
  // list's colour. kWide (status 4) has nothing there.
  setCurrentRow(row(kLong));
  widgettest::flush(list());
  const QImage shot = list()->viewport()->grab().toImage();
  // Centres 18 × 21 in 32 × 32: (14 / 2, 11 / 2) = (7, 5).
  const QPoint offset((32 - 18) / 2, (32 - 21) / 2);
  for (const auto& [id, icon] : std::vector<std::pair<int32_t, QPixmap>>{
           {navtest::kMain, inForce}, {kOld, old}, {kEdition, old}}) {
    const QRect rect = list()->visualRect(at(row(id)));
    // The icon's bottom-right pixel, at (7 + 17, 5 + 20) = (24, 25) from the item's corner, must
    // lie inside the grab before drawnAt reads it.
    ASSERT_TRUE(shot.rect().contains(rect.topLeft() + offset + QPoint(17, 20))) << id;
    EXPECT_TRUE(drawnAt(shot, icon, rect.topLeft() + offset)) << id;
  }
  const QRect wide = list()->visualRect(at(row(kWide)));
  ASSERT_TRUE(shot.rect().contains(wide.topLeft() + QPoint(31, 31)));
  const QColor face = list()->palette().color(QPalette::Base);
  // Checks rows 2 to 29 across the full width of kWide's icon box; with status 4 nothing but the
  // base colour is expected there.
  for (int y = 2; y < 30; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(QColor(shot.pixel(wide.topLeft() + QPoint(x, y))), face) << x << "," << y;
}

TEST_F(ResultsTest, ItemsGrowWithTheirWrappedTitlesUpToTheLongestHeight) {
  TfrmSearchResults1* page = search(kFound);
  // One-line titles: the title line, the authority line and the number line.
  EXPECT_EQ(item(navtest::kMain).TitleLines, QStringList{QStringLiteral("Главный")});
  // A one-line title gives the smallest block, which blockHeight(1) computes from the same bold
  // metrics as the page.
  EXPECT_EQ(height(navtest::kMain), blockHeight(1));
  // A title without spaces is one line however wide.
  EXPECT_EQ(item(kWide).TitleLines, QStringList{QString::fromStdString(kWideTitle)});
  EXPECT_EQ(height(kWide), blockHeight(1));

  // A narrower frame wraps every title again and keeps the selected entry.
  setCurrentRow(row(kEdition));
  EXPECT_EQ(item(kEdition).TitleLines.size(), 1);
  window->resize(window->minimumSize());
  // Rewrapping follows the resize through the event loop, so the test pumps events until
  // kEdition's title has more than one line.
  ASSERT_TRUE(pumpUntil([&] { return item(kEdition).TitleLines.size() > 1; }));
  EXPECT_EQ(height(kEdition), blockHeight(item(kEdition).TitleLines.size()));
  EXPECT_EQ(currentRow(), row(kEdition));
  EXPECT_EQ(page->SelectedDocId(), kEdition);
  // Joining the lines gives back the title exactly, so wrapping drops no characters.
  EXPECT_EQ(item(kEdition).TitleLines.join(QString()), QString::fromUtf8(kEditionTitle));
  // Every line except the last keeps the space it was broken at.
  for (const QString& line : item(kEdition).TitleLines.mid(0, item(kEdition).TitleLines.size() - 1))
    EXPECT_TRUE(line.endsWith(QLatin1Char(' '))) << line.toStdString();

  // In the largest font the long title is cut: the block holds as many title lines as stay
  // within 255 pixels, and the authority, number and date lines still show.
  page->SetFonts(QStringLiteral("Tahoma"), 16);
  page->FillResults();
  page->ShowResults();
  const TSRItem& cut = item(kLong);
  const int lines = cut.TitleLines.size();
  EXPECT_GT(lines, 1);
  EXPECT_EQ(height(kLong), blockHeight(lines, 16));
  EXPECT_LE(height(kLong), TfrmSearchResults1::kMaxItemHeight);
  // One more title line would pass the limit, so the page kept the largest number of lines that
  // fits.
  EXPECT_GT(blockHeight(lines + 1, 16), TfrmSearchResults1::kMaxItemHeight);
  // The kept lines are a strict prefix of the title; the rest is left out rather than squeezed in.
  EXPECT_TRUE(cut.Title.startsWith(cut.TitleLines.join(QString())));
  EXPECT_GT(cut.Title.size(), cut.TitleLines.join(QString()).size());
  EXPECT_EQ(currentRow(), row(kEdition));
}

TEST(WrapTitle, CutsAtSpacesKeepingEachPiecesSpace) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSize(10);
  const QFontMetrics fm(font);
  const auto w = [&](const char* s) { return fm.horizontalAdvance(QString::fromUtf8(s)); };
  const std::vector<std::tuple<const char*, int, QStringList>> cases = {
      {"один два три", 10000, {"один два три"}},
      {"один два три", w("один два ") + 1, {"один два ", "три"}},
      // A line exactly as wide as the room is too wide; a trailing space starts no empty line.
      {"один два ", w("один два "), {"один ", "два "}},
      // A piece wider than the room stands alone, unbroken.
      {"а Длиннющееслово б", w("а б ") + 1, {"а ", "Длиннющееслово ", "б"}},
      {"Безпробелов", 5, {"Безпробелов"}},
      {"", 100, {""}},
  };
  // The piece widths are measured with the same font as w(), so the room values in the cases match
  // the wrapper's own sums.
  TfrmSearchResults1::PieceWidths widths(font);
  for (const auto& [title, width, expected] : cases) {
    TSRItem item;
    item.Title = QString::fromUtf8(title);
    // A stale entry is put in first, so the test can check that WrapTitle replaces the list
    // instead of appending to it.
    item.TitleLines = {QStringLiteral("прежнее")};
    // The returned count equals the number of lines it stored.
    EXPECT_EQ(TfrmSearchResults1::WrapTitle(item, widths, width), expected.size()) << title;
    EXPECT_EQ(item.TitleLines, expected) << title;
  }
}

TEST_F(ResultsTest, DoubleClickEnterAndOpenOpenTheSelectedDocumentMarkingTheSearchWords) {
  enum Way { kDoubleClick, kEnter, kMenu };
  // Each way opens the document from a fresh window and search, so one pass cannot leave state for
  // the next.
  for (Way way : {kDoubleClick, kEnter, kMenu}) {
    TfrmSearchResults1* page = search(kFound);
    window->HighlightWords = cp("закон");
    const int target = row(navtest::kMain);
    setCurrentRow(target);
    if (way == kDoubleClick) {
      const QPoint centre = list()->visualRect(at(target)).center();
      QWidget* viewport = list()->viewport();
      // A press and release, then a double-click and a release: the event sequence a real
      // double-click sends.
      widgettest::click(viewport, centre);
      widgettest::mouse(viewport, QEvent::MouseButtonDblClick, centre);
      widgettest::mouse(viewport, QEvent::MouseButtonRelease, centre);
    } else if (way == kEnter) {
      widgettest::key(list(), Qt::Key_Return);
    } else {
      page->findChild<QAction*>(QStringLiteral("miOpen"))->trigger();
    }
    ASSERT_TRUE(showsPage(kDocumentPage)) << way;
    EXPECT_EQ(shownDoc(), navtest::kMain) << way;
    // Opening with search words set marks their matches in the document and makes the first match
    // (index 0) current.
    EXPECT_GT(window->MatchCount, 0) << way;
    EXPECT_EQ(window->MatchIndex, 0) << way;
    // Back on the results page the opened entry is still the selected one.
    trigger("TBItem3");
    ASSERT_EQ(window->CurrentPageKind(), kResultsPage);
    EXPECT_EQ(currentRow(), target) << way;
    // Cleared so the next way starts with no words to mark.
    window->HighlightWords.clear();
  }
  // Nothing selected: nothing opens.
  search(kFound);
  list()->clearSelection();
  window->ResultsPage()->findChild<QAction*>(QStringLiteral("miOpen"))->trigger();
  // Lets any queued opening run before checking that the page did not change.
  QApplication::processEvents();
  EXPECT_EQ(window->CurrentPageKind(), kResultsPage);
}

TEST_F(ResultsTest, PropertiesShowTheDocumentOnBothPages) {
  TfrmSearchResults1* page = search(kFound);
  // Themes come with the delivered tables: two for the old edition (listed by theme code),
  // one for another document, none for kEdition.
  DocumentDatabase& db = window->Viewer().Db();
  ASSERT_TRUE(db.FQT.active() && db.FQTS.active());
  // FQTS pairs a theme code with its name, and FQT pairs a document id with a theme code. Code 7
  // is added before code 3, yet the dialog lists code 3 first.
  db.FQTS.appendRecord({Value{int32_t{7}}, Value{cp("Таможенное дело")}});
  db.FQTS.appendRecord({Value{int32_t{3}}, Value{cp("Налоги и сборы")}});
  db.FQT.appendRecord({Value{int32_t{kOld}}, Value{int32_t{7}}});
  db.FQT.appendRecord({Value{int32_t{kOld}}, Value{int32_t{3}}});
  db.FQT.appendRecord({Value{int32_t{navtest::kMain}}, Value{int32_t{7}}});

  struct Shown {
    QString caption, tabs, M1, P2, P3, M2, P5, P6, P8, P9, P10, P11, M3;
    bool B2 = false;
    QSize size;
  };
  std::vector<Shown> shown;
  // Replaces the modal run of each dialog. It records what the dialog shows and answers Rejected,
  // so no dialog waits for input.
  ui::setModalInterceptor([&](QDialog& dialog) {
    const auto label = [&](const char* name) {
      const QLabel* l = dialog.findChild<QLabel*>(QString::fromLatin1(name));
      return l ? l->text() : QStringLiteral("<none>");
    };
    const auto memo = [&](const char* name) {
      const QPlainTextEdit* m = dialog.findChild<QPlainTextEdit*>(QString::fromLatin1(name));
      return m ? m->toPlainText() : QStringLiteral("<none>");
    };
    auto* pages = dialog.findChild<QTabWidget*>(QStringLiteral("PC1"));
    auto* view = dialog.findChild<QToolButton*>(QStringLiteral("B2"));
    auto* close = dialog.findChild<QPushButton*>(QStringLiteral("B1"));
    EXPECT_TRUE(pages && view && close);
    // If the tab control or either button is missing, nothing is recorded and the count check
    // below fails.
    if (!pages || !view || !close) return 0;
    EXPECT_EQ(close->text(), QStringLiteral("&Закрыть"));
    EXPECT_TRUE(close->isDefault());
    EXPECT_EQ(view->text(), QStringLiteral("&Просмотр"));
    shown.push_back({dialog.windowTitle(), pages->tabText(0) + "|" + pages->tabText(1), memo("M1"), label("P2"),
                     label("P3"), memo("M2"), label("P5"), label("P6"), label("P8"), label("P9"), label("P10"),
                     label("P11"), memo("M3"), view->isEnabled(), dialog.size()});
    return static_cast<int>(QDialog::Rejected);
  });
  QAction* properties = page->findChild<QAction*>(QStringLiteral("miProperties"));
  // kOld and then kEdition, so shown[0] and shown[1] follow that order.
  for (int32_t id : {kOld, kEdition}) {
    setCurrentRow(row(id));
    properties->trigger();
  }
  // Nothing selected: no dialog.
  list()->clearSelection();
  properties->trigger();
  ASSERT_EQ(shown.size(), 2u);

  // The entry date shown for both documents is today, formatted by formatDate and prefixed with
  // the space every label value carries.
  const QString entered = " " + QString::fromStdString(formatDate(today()));
  const Shown& old = shown[0];
  EXPECT_EQ(old.caption, QStringLiteral("Свойства документа"));
  EXPECT_EQ(old.tabs, QStringLiteral("Общие|Дополнительно"));
  EXPECT_EQ(old.size, QSize(373, 329));
  EXPECT_EQ(old.M1, QStringLiteral("Старая редакция"));
  EXPECT_EQ(old.P2, QStringLiteral(" 03.04.2001"));
  EXPECT_EQ(old.P3, QStringLiteral(" 20"));
  EXPECT_EQ(old.M2, QStringLiteral("ФТС России"));
  EXPECT_EQ(old.P5, QStringLiteral(" ПИСЬМО"));
  EXPECT_EQ(old.P6, QStringLiteral(" 01-06/123"));
  // With no attachments, the view button is disabled, and the update date and number labels hold
  // only the leading space.
  EXPECT_EQ(old.P8, QStringLiteral(" Приложения отсутствуют"));
  EXPECT_FALSE(old.B2);
  EXPECT_EQ(old.P9, QStringLiteral(" "));
  EXPECT_EQ(old.P10, QStringLiteral(" "));
  EXPECT_EQ(old.P11, entered);
  // Themes are sorted by code (3 before 7), and each name is followed by a blank line.
  EXPECT_EQ(old.M3, QStringLiteral("Налоги и сборы\n\nТаможенное дело\n\n"));

  const Shown& edition = shown[1];
  EXPECT_EQ(edition.P3, QStringLiteral(" 32"));
  EXPECT_EQ(edition.M2, QStringLiteral("Минфин России"));
  EXPECT_EQ(edition.P6, QStringLiteral(" 77-н"));
  // Attachment value "2" gives the attachments-only text and enables the view button. The update
  // date and number fill P9 and P10.
  EXPECT_EQ(edition.P8, QStringLiteral(" Только приложения: "));
  EXPECT_TRUE(edition.B2);
  EXPECT_EQ(edition.P9, QStringLiteral(" 05.06.2007"));
  EXPECT_EQ(edition.P10, QStringLiteral(" 000123"));
  EXPECT_EQ(edition.P11, entered);
  // No FQT row refers to kEdition, so the themes memo stays empty.
  EXPECT_EQ(edition.M3, QString());
}

TEST_F(ResultsTest, PropertiesOfADocumentWithoutItsLookupRowsLeaveThoseValuesEmpty) {
  // An authority, a type and an entry date the tables do not know.
  DocumentDatabase& db = window->Viewer().Db();
  // The properties form is filled directly, with no dialog run and no results page involved.
  TfmDocProps props;
  // Emptying these three tables leaves the document's authority, type and entry date with nothing
  // to resolve against.
  db.OT.emptyTable();
  db.TT.emptyTable();
  db.FIT.emptyTable();
  // Values stored on the document itself still show: the title in M1 and the number 100 in P6.
  props.Fill(db, navtest::kMain);
  EXPECT_EQ(props.findChild<QPlainTextEdit*>(QStringLiteral("M1"))->toPlainText(), QStringLiteral("Главный"));
  EXPECT_EQ(props.findChild<QPlainTextEdit*>(QStringLiteral("M2"))->toPlainText(), QString());
  for (const char* name : {"P5", "P11"})
    EXPECT_EQ(props.findChild<QLabel*>(QString::fromLatin1(name))->text(), QStringLiteral(" ")) << name;
  EXPECT_EQ(props.findChild<QLabel*>(QStringLiteral("P6"))->text(), QStringLiteral(" 100"));
  // An identifier HT does not hold: only the identifier shows.
  TfmDocProps missing;
  // Only P3, the identifier, gets a value; the date label keeps just the leading space.
  missing.Fill(db, navtest::kMissing);
  EXPECT_EQ(missing.findChild<QLabel*>(QStringLiteral("P3"))->text(), QStringLiteral(" 99"));
  EXPECT_EQ(missing.findChild<QLabel*>(QStringLiteral("P2"))->text(), QStringLiteral(" "));
}

}  // namespace
}  // namespace mainwindowtest
