// The lexdb command line on a generated folder: its exact outputs, checked against what the
// generator says it wrote, and its failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "dbf/dbftest.h"
#include "platform/cp1251.h"
#include "support/testutil.h"
#include "tools/lexgen/fixture.h"
#include "viewer/core/documentmodel.h"

namespace {

namespace fs = std::filesystem;
using lex::fixture::Document;

using lextest::CommandResult;

// Runs lexdb with the arguments; stdout is captured, stderr discarded.
CommandResult lexdb(const std::string& args) {
  return lextest::runCommand(std::string(LEX_BINARY_DIR) + "/tools/lexdb " + args);
}

std::string json(const std::string& cp1251) {
  std::string out = "\"";
  for (char c : lex::cp1251ToUtf8(cp1251)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The lines, links and labels part of `lexdb view --json` as the generator describes them.
std::string expectedView(const Document& d) {
  std::string out = ",\n \"lines\": [";
  for (size_t i = 0; i < d.bodyLines.size(); ++i) out += (i ? ",\n  " : "\n  ") + json(d.bodyLines[i]);
  out += "],\n \"links\": [";
  for (size_t i = 0; i < d.links.size(); ++i) {
    const auto& l = d.links[i];
    out += (i ? ", [" : "[") + std::to_string(l.line) + ", " + std::to_string(l.startPos) + ", " +
           std::to_string(l.endPos) + ", " + std::to_string(l.targetDocId) + ", " + std::to_string(l.targetLine) +
           "]";
  }
  out += "],\n \"labels\": [";
  for (size_t i = 0; i < d.labels.size(); ++i)
    out += (i ? ", [" : "[") + json(d.labels[i].first) + ", " + std::to_string(d.labels[i].second) + "]";
  return out + "]}\n";
}

class LexdbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new lextest::TempDir();
    lex::fixture::Options options;
    options.seed = 7;
    options.documents = 40;
    options.archives = 3;
    options.averageBodyBytes = 1500;
    options.linkedPercent = 10;
    options.lowerCaseArchiveNames = true;
    summary_ = new lex::fixture::Summary(lex::fixture::generateDatabase(dir_->path(), options));
  }
  static void TearDownTestSuite() {
    delete summary_;
    delete dir_;
  }
  static std::string dir() { return dir_->path().string(); }

  static lextest::TempDir* dir_;
  static lex::fixture::Summary* summary_;
};
lextest::TempDir* LexdbTest::dir_ = nullptr;
lex::fixture::Summary* LexdbTest::summary_ = nullptr;

TEST_F(LexdbTest, LoadPrintsTheRowCounts) {
  const CommandResult run = lexdb("load " + dir());
  ASSERT_EQ(run.status, 0);
  const std::string n = std::to_string(summary_->documents.size());
  EXPECT_EQ(run.out.rfind("HT " + n + "\nOT ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\nFIT " + n + "\n"), std::string::npos) << run.out;
  // A second load reads the header files it wrote and prints the same.
  EXPECT_EQ(lexdb("load " + dir()).out, run.out);
}

TEST_F(LexdbTest, DumpWritesTsvInKeyOrder) {
  const CommandResult ht = lexdb("dump " + dir() + " HT");
  ASSERT_EQ(ht.status, 0);
  EXPECT_EQ(ht.out.rfind("HTDocId\tHTDocName\tHTDocDate\tHTDocType\tHTFileName\tHTOwner\tHTDopOtm\t"
                         "HTDopFile\tHTUpNum\tHTUpDate\tHTOrderNum\tHTACtive\tHTLinked\n",
                         0),
            0u);
  // Rows by id: the first fields of each row are the id, the title and the date.
  std::string expected;
  for (const Document& d : summary_->documents)
    expected += std::to_string(d.id) + "\t" + lex::cp1251ToUtf8(d.title.substr(0, 255)) + "\t" + d.date + "\t";
  std::string got;
  size_t pos = ht.out.find('\n') + 1;
  while (pos < ht.out.size()) {
    const size_t end = ht.out.find('\n', pos);
    size_t tab = pos;
    for (int k = 0; k < 3; ++k) tab = ht.out.find('\t', tab) + 1;
    got += ht.out.substr(pos, tab - pos);
    pos = end + 1;
  }
  EXPECT_EQ(got, expected);

  const CommandResult dbft = lexdb("dump " + dir() + " DBFT");
  EXPECT_EQ(dbft.status, 0);
  EXPECT_EQ(dbft.out, "FileCode\tFileName\tFileMode\n");
  const CommandResult ldx = lexdb("dump " + dir() + " LDX");
  EXPECT_EQ(ldx.out.rfind("HostDocId\tLinkLine\tLinkStartPos\tLinkEndPos\tTargetDocId\tTargetLine\n", 0), 0u);
  EXPECT_NE(lexdb("dump " + dir() + " NOPE").status, 0);
}

TEST_F(LexdbTest, TableReadsOneFileByTypes) {
  const CommandResult run = lexdb("table " + dir() + "/vltdlex.cdq i,s");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("1\t", 0), 0u);
  EXPECT_NE(lexdb("table " + dir() + "/vltdlex.cdq i,i").status, 0);  // wrong field types
  EXPECT_NE(lexdb("table " + dir() + "/vltdlex.cdq x").status, 0);
}

TEST_F(LexdbTest, ViewShowsWhatTheGeneratorWrote) {
  int linked = 0;
  for (const Document& d : summary_->documents) {
    const CommandResult run = lexdb("view " + dir() + " " + std::to_string(d.id) + " --json");
    ASSERT_EQ(run.status, 0) << d.id;
    EXPECT_EQ(run.out.rfind("{\"docId\": " + std::to_string(d.id) + ", \"tab\": \"Текст\"", 0), 0u);
    const size_t tail = run.out.find(",\n \"lines\": [");
    ASSERT_NE(tail, std::string::npos);
    EXPECT_EQ(run.out.substr(tail), expectedView(d)) << d.id;
    linked += d.linked != 0;
  }
  EXPECT_GT(linked, 0);
}

TEST_F(LexdbTest, TextIsTheBodyWithoutMarkup) {
  // The plain text keeps the anchors like the viewer; it differs from the viewer's lines only
  // where the text itself holds markup-like sequences, which it removes up to their ">".
  for (const Document& d : summary_->documents) {
    const CommandResult run = lexdb("text " + dir() + " " + std::to_string(d.id));
    ASSERT_EQ(run.status, 0);
    std::string expected;
    for (const std::string& line : d.bodyLines) {
      const std::string plain = line.find("</") != std::string::npos ? lex::StripMarkup(line) : line;
      expected += lex::cp1251ToUtf8(plain) + "\n";
    }
    EXPECT_EQ(run.out, expected) << d.id;
  }
}

// Help needs neither a database nor the module library: it goes to stdout with status 0. A bad
// command line gets the usage line on stderr and status 2, before anything is loaded.
TEST(LexdbHelp, EveryCommandHasHelpAndBadUsageExitsTwo) {
  const lextest::TempDir scratch;
  const fs::path err = scratch.path() / "stderr.txt";
  const CommandResult overall = lexdb("--help");
  EXPECT_EQ(overall.status, 0);
  EXPECT_EQ(overall.out.rfind("usage: lexdb ", 0), 0u) << overall.out;
  for (const char* command :
       {"load", "dump", "table", "text", "view", "words", "links", "version", "dbf", "cdx", "search", "check", "print"}) {
    SCOPED_TRACE(command);
    const CommandResult help = lexdb(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: lexdb " + std::string(command) + " ", 0), 0u) << help.out;
    EXPECT_NE(overall.out.find("lexdb " + std::string(command) + " "), std::string::npos);
  }
  // Bad usage: the status and the start of the usage line (overall or the command's own).
  const struct {
    std::string args;
    std::string usage;
  } bad[] = {
      {"", "usage: lexdb load|"},
      {"frobnicate", "usage: lexdb load|"},
      {"--frobnicate", "usage: lexdb load|"},
      {"load", "usage: lexdb load DIR"},
      {"load /nonexistent --frobnicate", "usage: lexdb load DIR"},
      {"view /nonexistent 5 --frobnicate --json", "usage: lexdb view DIR ID"},
      {"text /nonexistent 5 6", "usage: lexdb text DIR ID"},
      {"version", "usage: lexdb version DIR"},
      {"dbf", "usage: lexdb dbf FILE"},
      {"cdx", "usage: lexdb cdx FILE"},
      {"search", "usage: lexdb search DIR"},
      {"search /nonexistent --title law --frobnicate", "usage: lexdb search DIR"},
      {"check /nonexistent --frobnicate", "usage: lexdb check DIR"},
      {"print /nonexistent 5 out.pdf --frobnicate", "usage: lexdb print DIR ID"},
      {"print /nonexistent 5", "usage: lexdb print DIR ID"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.args);
    const CommandResult r =
        lextest::runCommand(std::string(LEX_BINARY_DIR) + "/tools/lexdb " + b.args, err);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(b.usage), std::string::npos) << r.err;
  }
}

TEST_F(LexdbTest, FailuresExitNonZero) {
  EXPECT_NE(lexdb("load /nonexistent/folder").status, 0);
  EXPECT_NE(lexdb("view " + dir() + " 999999 --json").status, 0);
  EXPECT_NE(lexdb("text " + dir() + " abc").status, 0);
  EXPECT_NE(lexdb("view " + dir()).status, 0);
  EXPECT_NE(lexdb("frobnicate").status, 0);
}

}  // namespace

namespace {

// Words of a text by the dictionary's rule: runs of Latin letters, digits and bytes 192..255,
// upper-cased and cut to 32 bytes.
std::set<std::string> dictionaryWords(const std::string& cp1251) {
  std::set<std::string> out;
  std::string word;
  for (size_t i = 0; i <= cp1251.size(); ++i) {
    if (i < cp1251.size() && lex::isWordByte(static_cast<unsigned char>(cp1251[i]))) {
      word += cp1251[i];
    } else if (!word.empty()) {
      out.insert(lex::upperCase(word).substr(0, 32));
      word.clear();
    }
  }
  return out;
}

TEST_F(LexdbTest, WordsAndLinksAnswerFromTheDictionary) {
  // The title words of the generated documents, and which documents carry each.
  std::map<std::string, std::vector<int32_t>> docsOf;
  for (const Document& d : summary_->documents)
    for (const std::string& w : dictionaryWords(d.title.substr(0, 255))) docsOf[w].push_back(d.id);
  std::string busiest;
  for (const auto& [w, ids] : docsOf)
    if (w.size() >= 3 && (busiest.empty() || ids.size() > docsOf[busiest].size())) busiest = w;
  ASSERT_FALSE(busiest.empty());

  const CommandResult links = lexdb("links " + dir() + " title " + lex::cp1251ToUtf8(busiest));
  ASSERT_EQ(links.status, 0);
  std::string expected;
  for (int32_t id : docsOf[busiest]) expected += std::to_string(id) + "\n";  // ids ascend already
  EXPECT_EQ(links.out, expected);

  // Every title word that begins with the first three letters, in word order, with its code.
  const std::string prefix = busiest.substr(0, 3);
  const CommandResult words = lexdb("words " + dir() + " title " + lex::cp1251ToUtf8(lex::lowerCase(prefix)));
  ASSERT_EQ(words.status, 0);
  std::string listed;
  for (const std::string& line : dbftest::lines(words.out)) listed += line.substr(line.find('\t') + 1) + "\n";
  std::string wanted;
  for (const auto& [w, ids] : docsOf)
    if (w.compare(0, prefix.size(), prefix) == 0) wanted += lex::cp1251ToUtf8(w) + "\n";
  EXPECT_EQ(listed, wanted);

  EXPECT_EQ(lexdb("links " + dir() + " text НЕТТАКОГОСЛОВА").out, "");
  EXPECT_NE(lexdb("words " + dir() + " body X").status, 0);
}

}  // namespace
