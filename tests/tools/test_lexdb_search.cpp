// lexdb search on a generated folder: the found ids against what the generator wrote, the
// newest-first order, batch files split as a shell splits them, and the one-line failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "support/testutil.h"
#include "tools/lexgen/fixture.h"

namespace {

namespace fs = std::filesystem;
using lex::fixture::Document;
using lextest::CommandResult;

class LexdbSearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new lextest::TempDir();
    lex::fixture::Options options;
    options.seed = 11;
    options.documents = 80;
    summary_ = new lex::fixture::Summary(lex::fixture::generateDatabase(dir_->path(), options));
    // The first load builds the header files and the dictionary; later runs read them.
    ASSERT_EQ(search("").status, 0);
  }
  static void TearDownTestSuite() {
    delete summary_;
    delete dir_;
  }

  static CommandResult search(const std::string& args, const fs::path& errFile = {}) {
    return lextest::runCommand(std::string(LEX_BINARY_DIR) + "/tools/lexdb search " + dir_->path().string() + " " +
                                   args,
                               errFile);
  }

  // Ids the generator's documents give for a test, newest first (ties in any order: the
  // check below sorts each run of equal dates).
  static std::vector<int32_t> expected(const std::function<bool(const Document&)>& pass, bool showOld = false) {
    std::vector<const Document*> docs;
    for (const Document& d : summary_->documents)
      if ((showOld || d.status < 2) && pass(d)) docs.push_back(&d);
    std::stable_sort(docs.begin(), docs.end(), [](const Document* a, const Document* b) {
      return lex::strToDate(a->date) > lex::strToDate(b->date);
    });
    std::vector<int32_t> ids;
    for (const Document* d : docs) ids.push_back(d->id);
    return ids;
  }

  // The ids of a run in output order, after checking that the dates never increase; equal
  // dates are put in id order so that the lists compare.
  static std::vector<int32_t> normalise(std::vector<int32_t> ids) {
    std::map<int32_t, double> dateOf;
    for (const Document& d : summary_->documents) dateOf[d.id] = lex::strToDate(d.date);
    for (size_t k = 1; k < ids.size(); ++k) EXPECT_GE(dateOf[ids[k - 1]], dateOf[ids[k]]) << "position " << k;
    for (size_t a = 0; a < ids.size();) {
      size_t b = a;
      while (b < ids.size() && dateOf[ids[b]] == dateOf[ids[a]]) ++b;
      std::sort(ids.begin() + a, ids.begin() + b);
      a = b;
    }
    return ids;
  }

  static std::vector<int32_t> parseIds(const std::string& text) {
    std::vector<int32_t> ids;
    std::istringstream in(text);
    for (int32_t id; in >> id;) ids.push_back(id);
    return ids;
  }

  static lextest::TempDir* dir_;
  static lex::fixture::Summary* summary_;
};

lextest::TempDir* LexdbSearchTest::dir_ = nullptr;
lex::fixture::Summary* LexdbSearchTest::summary_ = nullptr;

std::string upper(const std::string& cp1251) { return lex::upperCase(cp1251); }

TEST_F(LexdbSearchTest, FindsWhatTheGeneratorWrote) {
  const std::string kind = "ПРИКАЗ";
  const std::string owner = lex::cp1251ToUtf8(summary_->documents.front().owner);
  struct Case {
    std::string args;
    std::function<bool(const Document&)> pass;
    bool showOld = false;
  };
  const std::vector<Case> cases = {
      {"", [](const Document&) { return true; }},
      {"--show-old", [](const Document&) { return true; }, true},
      {"--kind " + kind, [&](const Document& d) { return lex::cp1251ToUtf8(d.type) == kind; }},
      {"--owner '" + owner + "'", [&](const Document& d) { return lex::cp1251ToUtf8(d.owner) == owner; }},
      {"--owner '" + owner + "' --owner-except", [&](const Document& d) { return lex::cp1251ToUtf8(d.owner) != owner; }},
      {"--doc-date period:01.01.2000:31.12.2010",
       [](const Document& d) {
         const double t = lex::strToDate(d.date);
         return t >= lex::strToDate("01.01.2000") && t <= lex::strToDate("31.12.2010");
       }},
      // A value beginning with "-" is still the option's value.
      {"--number -1 --number-contains",
       [](const Document& d) { return upper(d.orderNum).find("-1") != std::string::npos; }},
      {"--number -1 --number-contains --number-except",
       [](const Document& d) { return upper(d.orderNum).find("-1") == std::string::npos; }},
  };
  for (const Case& c : cases) {
    const CommandResult r = search(c.args);
    ASSERT_EQ(r.status, 0) << c.args;
    const std::vector<int32_t> want = expected(c.pass, c.showOld);
    EXPECT_FALSE(want.empty()) << c.args;  // every case finds something in this folder
    EXPECT_EQ(normalise(parseIds(r.out)), normalise(want)) << c.args;
    // One id per line.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(parseIds(r.out).size())) << c.args;
  }
  // The exact number of the first document finds it; quotes around it find nothing.
  const Document& first = summary_->documents.front();
  const std::string number = lex::cp1251ToUtf8(first.orderNum);
  EXPECT_NE(parseIds(search("--show-old --number '" + number + "'").out), std::vector<int32_t>{});
  // A number is read as the search form reads it: lower case and Latin look-alikes find it too.
  std::string typed = lex::lowerCase(first.orderNum);
  for (char& c : typed)
    if (c == lex::cp("р")[0]) c = 'p';
  EXPECT_EQ(search("--show-old --number '" + lex::cp1251ToUtf8(typed) + "'").out,
            search("--show-old --number '" + number + "'").out);
  EXPECT_EQ(search("--show-old --json --number \"" + number + "' OR HTOrderNum<>'\"").out, "[]\n");
}

TEST_F(LexdbSearchTest, BatchRunsOneQueryPerLine) {
  const fs::path batch = dir_->path() / "queries.txt";
  lextest::writeText(batch,
                     "--kind ПРИКАЗ\n"
                     "\n"
                     "--doc-date 'period:01.01.2000:31.12.2010' --number-contains --number \"-1\"\n"
                     "--title \"при\"   --kind 'ПРИКАЗ'\n");
  const CommandResult r = search("--batch " + batch.string());
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::vector<std::string> single = {
      "--kind ПРИКАЗ", "", "--doc-date period:01.01.2000:31.12.2010 --number-contains --number -1",
      "--title при --kind ПРИКАЗ"};
  ASSERT_EQ(lines.size(), single.size());
  for (size_t k = 0; k < single.size(); ++k) {
    std::string joined = search(single[k]).out;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    if (!joined.empty()) joined.pop_back();
    EXPECT_EQ(lines[k], joined) << single[k];
  }
  EXPECT_FALSE(lines[1].empty());  // no group: every current document
}

TEST_F(LexdbSearchTest, FailuresAreOneLineNamingTheFault) {
  const fs::path err = dir_->path() / "err.txt";
  const fs::path batch = dir_->path() / "bad.txt";
  lextest::writeText(batch, "--kind ПРИКАЗ\n--title 'unterminated\n");
  struct Case {
    std::string args, named;
  };
  const std::vector<Case> cases = {
      {"--doc-date exact:31.02.2005", "--doc-date"},
      {"--recv-date last:4", "--recv-date"},
      {"--upnum 12a", "--upnum"},
      {"--kind НЕТТАКОГО", "НЕТТАКОГО"},
      {"--owner НЕТТАКОГО", "НЕТТАКОГО"},
      {"--owner ''", "unknown authority"},
      {"--title", "--title"},
      {"--frobnicate", "--frobnicate"},
      {"--title a --title b --title c --title d --title e --title f", "five"},
      {"--batch " + batch.string(), "line 2"},
  };
  for (const Case& c : cases) {
    const CommandResult r = search(c.args, err);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last.rfind("lexdb: ", 0), 0u) << r.err;
    EXPECT_NE(last.find(c.named), std::string::npos) << last;
  }
}

}  // namespace
