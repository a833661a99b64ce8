// The main window's print, preview, printer set-up and save commands on a document page:
// their enabling, the preview they open, the printer message, and the three save formats read
// back by independent readers (unrtf for RTF, Python's html.parser for HTML).
#include <QFileDialog>
#include <QPrinter>

#include <fstream>

#include "mainwindow/mainfixture.h"
#include "platform/fsutil.h"
#include "print/frpreview.h"
#include "print/printers.h"

namespace printtest {
namespace {

using namespace mainwindowtest;
using widgettest::Boxes;

// The id under which SetUp writes the document below; the three save tests open it to check how
// each format copes with its contents.
constexpr int kTricky = 30;  // markup and RTF specials in its text
// Tags, an RTF group with control words, Cyrillic letters and typographic punctuation, an empty
// line and a tab-led line. Each save format must escape or re-encode these rather than pass them
// through as markup.
const std::vector<std::string> kTrickyBody = {
    "<script>alert(\"Ёлка\")</script> & <b>",
    "{\\rtf1 \\par} \\'e0 — «цитата» № 5",
    "",
    "\tконец"};

class PrintCommandsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    // The archive is written into the fixture folder before the base SetUp runs, so the document
    // is already there when the window's data is set up.
    lextest::writeArchive(dir.path() / "DOC003.CDA",
                          {lextest::Doc{.id = kTricky, .title = "Разметка", .body = kTrickyBody}});
    MainWindowTest::SetUp();
  }
  void TearDown() override {
    // Clears the printer and PDF availability forced by SetPrintTargetsForTests, so one test's
    // forced state does not carry into the next.
    lex::print::SetPrintTargetsForTests(std::nullopt, std::nullopt);
    MainWindowTest::TearDown();
  }
  void openDoc(int id) {
    window->OpenFoundDocument(id);
    // An ASSERT in a void helper only leaves the helper, so a test that calls openDoc goes on
    // running after a failure here.
    ASSERT_TRUE(showsPage(kDocumentPage));
  }
  // The shown document's lines as GetDocumentText gives them (Windows-1251).
  std::vector<std::string> docLines() {
    std::vector<std::string> lines;
    // The lines come in Windows-1251, the same encoding the TXT test converts its expected text
    // into.
    window->Viewer().GetDocumentText(shownDoc(), lines);
    return lines;
  }
  // Runs the save command, answering SD1 with `name` in the folder and filter `index` (1..3).
  void save(const std::string& name, int index) {
    // Answers the next modal dialog, which must be SD1 with exactly three filters and no default
    // suffix. For example, index 2 selects nameFilters()[1], the RTF filter, before the full path
    // in `out` is chosen and the dialog is accepted.
    ui::setModalInterceptor([&](QDialog& dialog) {
      auto& sd1 = dynamic_cast<QFileDialog&>(dialog);
      EXPECT_EQ(sd1.objectName(), QStringLiteral("SD1"));
      EXPECT_EQ(sd1.windowTitle(), QStringLiteral("Укажите файл для выгрузки"));
      EXPECT_EQ(sd1.nameFilters().join(QLatin1Char('|')),
                QStringLiteral("Текстовые файлы (*.TXT)|Документы RTF (*.RTF)|Веб-страничка (*.HTM)"));
      EXPECT_TRUE(sd1.defaultSuffix().isEmpty());
      sd1.selectNameFilter(sd1.nameFilters()[index - 1]);
      sd1.selectFile(QString::fromStdString((out.path() / name).string()));
      return static_cast<int>(QDialog::Accepted);
    });
    // TBItem10 is the save command. The interceptor is cleared right after it so that a later
    // dialog is not answered with this lambda and its captured references.
    trigger("TBItem10");
    ui::setModalInterceptor(nullptr);
  }
  std::string read(const std::string& name) { return lex::readFile(out.path() / name); }

  // Saves go into a folder separate from the fixture's `dir`, so FailedSaveLeavesNoFileAndSaysWhy
  // can require it to stay empty.
  lextest::TempDir out;
};

TEST_F(PrintCommandsTest, CommandsFollowTheDocumentPage) {
  installSearch({{navtest::kMain, 38000}});
  makeWindow();
  // A fresh window offers the preview from the menu only.
  EXPECT_TRUE(enabled("N22"));
  for (const char* name : {"N20", "N21", "N24", "TBItem10", "TBItem9", "TBItem8", "TBItem7"})
    EXPECT_FALSE(enabled(name)) << name;
  // With a document page shown, all eight commands are enabled, N22 included.
  openDoc(navtest::kShort);
  for (const char* name : {"N20", "N21", "N22", "N24", "TBItem10", "TBItem9", "TBItem8", "TBItem7"})
    EXPECT_TRUE(enabled(name)) << name;
  // On the results page even N22 is disabled, unlike in the fresh window.
  trigger("FindDoc");
  ASSERT_TRUE(showsPage(kResultsPage));
  for (const char* name : {"N20", "N21", "N22", "N24", "TBItem10", "TBItem9", "TBItem8", "TBItem7"})
    EXPECT_FALSE(enabled(name)) << name;
}

TEST_F(PrintCommandsTest, PreviewShowsTheDocumentUnderTheWindowsCaption) {
  openDoc(navtest::kMain);
  std::string caption;
  int rows = 0, pages = 0;
  std::string text;
  ui::setModalInterceptor([&](QDialog& dialog) {
    auto& form = dynamic_cast<print::TfmFRPreview&>(dialog);
    caption = form.windowTitle().toStdString();
    rows = form.Layout().RowCount();
    pages = form.Layout().PageCount();
    // Reads the report variable while the preview is still open, from inside the interceptor.
    form.frReport1GetValue("TEXT", text);
    return static_cast<int>(QDialog::Accepted);
  });
  trigger("TBItem8");
  ui::setModalInterceptor(nullptr);
  // The caption is the main window's own title with the preview suffix appended.
  EXPECT_EQ(caption, window->windowTitle().toStdString() + " - предварительный просмотр");
  EXPECT_EQ(rows, navtest::kMainLines);
  EXPECT_EQ(pages, 1);
  // The report variable: each line followed by a line feed; other names are not answered.
  std::string expected;
  // Every line gets a trailing line feed, the last one included.
  for (const std::string& l : docLines()) expected += l + "\n";
  EXPECT_EQ(text, expected);
  // "kept" is a sentinel: an unanswered name must leave the value untouched. Lowercase "text"
  // below shows that the name is matched with case.
  std::string value = "kept";
  window->frReport1GetValue("TEXT", value);
  EXPECT_EQ(value, expected);
  value = "kept";
  window->frReport1GetValue("text", value);
  EXPECT_EQ(value, "kept");
}

// No printer and no PDF output: every print command says so and opens nothing. A machine with
// PDF output only prints to a file through the print dialog but has no printer to set up.
TEST_F(PrintCommandsTest, NothingToPrintOnSaysSo) {
  openDoc(navtest::kShort);
  print::SetPrintTargetsForTests(false, false);
  int modals = 0;
  // The comma expression counts each dialog and still returns Rejected. The modals == 0 check
  // below shows that none of the three commands opened a dialog.
  ui::setModalInterceptor([&](QDialog&) { return ++modals, static_cast<int>(QDialog::Rejected); });
  for (const char* name : {"TBItem9", "TBItem8", "TBItem7"}) {
    Boxes boxes;
    trigger(name);
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Необходимо установить принтер!"})) << name;
    EXPECT_EQ(boxes.icons, (std::vector<MsgIcon>{MsgIcon::Error})) << name;
  }
  EXPECT_EQ(modals, 0);

  // From here the two arguments are read as printer, then PDF: PDF only, then both. A Boxes made
  // after that point records only the messages that follow.
  print::SetPrintTargetsForTests(false, true);
  Boxes boxes;
  const std::filesystem::path pdf = out.path() / "doc.pdf";
  QStringList names;
  ui::setModalInterceptor([&](QDialog& dialog) {
    names << dialog.objectName();
    if (dialog.objectName() == QStringLiteral("frPrintDialog")) {
      // Sends the print dialog's output to a PDF file covering all pages, standing in for a person
      // choosing that in the dialog.
      print::CurrentPrinter().setOutputFormat(QPrinter::PdfFormat);
      print::CurrentPrinter().setOutputFileName(QString::fromStdString(pdf.string()));
      print::CurrentPrinter().setPrintRange(QPrinter::AllPages);
      return static_cast<int>(QDialog::Accepted);
    }
    return static_cast<int>(QDialog::Rejected);
  });
  // With PDF only, TBItem9 opens frPrintDialog and prints, while TBItem7 shows the printer message
  // once. After both targets are reported, TBItem7 opens PSD1, which is rejected.
  trigger("TBItem9");
  trigger("TBItem7");
  print::SetPrintTargetsForTests(true, true);
  trigger("TBItem7");
  ui::setModalInterceptor(nullptr);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Необходимо установить принтер!"}));
  EXPECT_EQ(names, (QStringList{QStringLiteral("frPrintDialog"), QStringLiteral("PSD1")}));
  const auto text = lextest::runCommand("pdftotext " + pdf.string() + " -");
  ASSERT_EQ(text.status, 0);
  // kShort's three lines, in order, plus the footer of page 1.
  EXPECT_NE(text.out.find("Один\nДва\nТри"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Стр. 1"), std::string::npos);
}

TEST_F(PrintCommandsTest, TextFileIsWindows1251WithCrLfUnderTheNameWithTxtAppended) {
  openDoc(kTricky);
  Boxes boxes;
  // Filter 1 always appends .txt, so "doc" gives doc.txt and "doc.txt" gives doc.txt.txt. Both
  // files must hold the same bytes.
  save("doc", 1);
  save("doc.txt", 1);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>(2, "Выгрузка текстового документа завершена!")));
  std::string expected;
  // Each line ends in CRLF, the empty third line included, so that line contributes just "\r\n".
  for (const std::string& l : kTrickyBody) expected += lex::utf8ToCp1251(l) + "\r\n";
  EXPECT_EQ(read("doc.txt"), expected);
  EXPECT_EQ(read("doc.txt.txt"), expected);
  EXPECT_EQ(window->StatusText(), QStringLiteral("\u00A0Готово"));
}

TEST_F(PrintCommandsTest, RtfNamesItsFontAndReadsBackThroughUnrtf) {
  openDoc(kTricky);
  Boxes boxes;
  // The RTF filter turns "doc" into the lowercase doc.rtf.
  save("doc", 2);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Выгрузка документа RTF завершена!"}));
  EXPECT_EQ(window->StatusText(), QStringLiteral("\u00A0Готово"));
  const std::string rtf = read("doc.rtf");
  // Every non-ASCII letter must appear as an RTF escape, not as a raw byte.
  EXPECT_TRUE(isAscii(rtf));
  // Font charset 204 is the RTF charset number for Cyrillic.
  EXPECT_NE(rtf.find("\\fcharset204 Courier New;"), std::string::npos);
  EXPECT_NE(rtf.find("\\fs20"), std::string::npos);  // 10 points
  // unrtf's HTML names the font and writes each letter as a character reference; Python turns
  // that back into text.
  const auto html = lextest::runCommand("unrtf --html " + (out.path() / "doc.rtf").string() + " 2>/dev/null");
  ASSERT_EQ(html.status, 0);
  EXPECT_NE(html.out.find("<font face=\"Courier New\">"), std::string::npos) << html.out;
  // Keeps what follows <body>, turns <br> into line feeds, strips every tag and then resolves the
  // character references.
  const auto text = lextest::runCommand(
      "unrtf --html " + (out.path() / "doc.rtf").string() +
      " 2>/dev/null | python3 -c 'import sys, html, re\n"
      "b = sys.stdin.read().split(\"<body>\", 1)[1]\n"
      "sys.stdout.write(html.unescape(re.sub(\"<[^>]*>\", \"\", b.replace(\"<br>\", \"\\n\"))))'");
  ASSERT_EQ(text.status, 0);
  // `at` moves past each match, so the three lines must appear in this order. The empty line is
  // not looked for, and "конец" is matched without its tab.
  size_t at = 0;
  for (const std::string& line : {std::string("<script>alert(\"Ёлка\")</script> & <b>"),
                                  std::string("{\\rtf1 \\par} \\'e0 — «цитата» № 5"), std::string("конец")}) {
    const size_t found = text.out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << text.out;
    if (found != std::string::npos) at = found + line.size();
  }
}

TEST_F(PrintCommandsTest, HtmlNeedsTheTemplateAndCarriesTheTextEscaped) {
  openDoc(kTricky);
  {
    Boxes boxes;
    // Without the template, the HTML save fails with an error naming Text.frf, writes no page.HTM
    // and still leaves the status at Готово.
    save("page", 3);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].rfind("Не удается выгрузить документ!\r\nСообщение: ", 0), 0u) << boxes.texts[0];
    EXPECT_NE(boxes.texts[0].find("Text.frf"), std::string::npos);
    EXPECT_EQ(boxes.icons[0], MsgIcon::Error);
    EXPECT_FALSE(std::filesystem::exists(out.path() / "page.HTM"));
    EXPECT_EQ(window->StatusText(), QStringLiteral("\u00A0Готово"));
  }
  // The file written is TEXT.FRF, while the message names Text.frf.
  lex::writeFileAtomic(dir.path() / "TEXT.FRF", "template");  // found without regard to case
  Boxes boxes;
  // The HTML filter turns "page" into the uppercase page.HTM.
  save("page", 3);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Выгрузка документа завершена!"}));
  const std::string page = read("page.HTM");
  // A raw <script> tag would mean the text was inserted unescaped.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  // Python's parser: the text of the <pre> is the document's text, line by line.
  const auto parsed = lextest::runCommand(
      "python3 -c 'import sys, html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "  inside = False; text = \"\"; tags = []\n"
      "  def handle_starttag(self, t, a): self.tags.append(t); self.inside |= t == \"pre\"\n"
      "  def handle_endtag(self, t): self.inside &= t != \"pre\"\n"
      "  def handle_data(self, d): self.text += d if self.inside else \"\"\n"
      "p = P(); p.feed(open(sys.argv[1], encoding=\"utf-8\").read())\n"
      "sys.stdout.write(\" \".join(p.tags) + \"\\n\" + p.text)' " +
      (out.path() / "page.HTM").string());
  ASSERT_EQ(parsed.status, 0);
  // Start tags only, in order, followed by the four body lines, each ending in a line feed.
  std::string expected = "html head meta title style body pre\n";
  for (const std::string& l : kTrickyBody) expected += l + "\n";
  EXPECT_EQ(parsed.out, expected);
}

TEST_F(PrintCommandsTest, FailedSaveLeavesNoFileAndSaysWhy) {
  openDoc(navtest::kShort);
  Boxes boxes;
  // The folder does not exist, so writing fails and exactly one error box appears.
  save("missing-folder/doc", 1);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0].rfind("Не удается выгрузить документ!\r\nСообщение: ", 0), 0u) << boxes.texts[0];
  // A cancelled dialog writes nothing and says nothing.
  ui::setModalInterceptor([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
  // After cancelling, the box count still being 1 and `out` being empty also show that the failed
  // save above left no partial file.
  trigger("TBItem10");
  ui::setModalInterceptor(nullptr);
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

}  // namespace
}  // namespace printtest
