// The host's document check answers as `lexdb search` predicts, for every document of a
// generated folder that holds what real deliveries bring (an empty authority line, numbers
// with Latin look-alikes or in lower case, repeated numbers and dates, documents not in force).
// The check runs through the stand-in host and the real module library, from a host folder of
// its own with the database named by the registry; lexdb searches by number and exact date.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fakehost.h"
#include "maintenance/core/version.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/registry.h"
#include "support/testutil.h"
#include "tools/lexgen/fixture.h"
#include "settings/core/registrylayout.h"

namespace {

namespace fs = std::filesystem;

const std::string kLibrary = std::string(LEX_BINARY_DIR) + "/bin/libvltdlex.so";
const std::string kLexhost = std::string(LEX_BINARY_DIR) + "/bin/lexhost";
const std::string kLexdb = std::string(LEX_BINARY_DIR) + "/tools/lexdb";

TEST(ChecksAgree, EveryDocumentAsLexdbSearchPredicts) {
  lextest::TempDir dir;
  hosttest::ScopedRegistry registry{dir.path()};
  const fs::path db = dir / "db", host = dir / "host";
  lex::fixture::Options options;
  options.seed = 1;
  options.documents = 300;
  options.archives = 3;
  options.edgeCases = true;
  const lex::fixture::Summary summary = lex::fixture::generateDatabase(db, options);
  fs::create_directories(host);
  fs::copy_file(kLexhost, host / "lexhost");
  {
    lex::Registry r;
    r.openKey(lex::settings::ModuleKey(), true);
    r.writeString("DATABASE_PATH", db.string());
  }

  // The header rows as the load stores them (the host's lines quote them).
  const lextest::CommandResult dump = lextest::runCommand(kLexdb + " dump " + db.string() + " HT");
  ASSERT_EQ(dump.status, 0) << dump.err;
  struct Row {
    std::string number, date, title;
    bool inForce = true;
  };
  std::map<int32_t, Row> rows;
  {
    const std::vector<std::string> lines = lextest::splitLines(dump.out);
    ASSERT_FALSE(lines.empty());
    const std::vector<std::string> names = lextest::splitTabs(lines[0]);
    auto column = [&](const char* name) { return size_t(std::find(names.begin(), names.end(), name) - names.begin()); };
    const size_t id = column("HTDocId"), title = column("HTDocName"), date = column("HTDocDate"),
                 number = column("HTOrderNum"), active = column("HTACtive");
    for (size_t k = 1; k < lines.size(); ++k) {
      const std::vector<std::string> f = lextest::splitTabs(lines[k]);
      ASSERT_GT(f.size(), active) << lines[k];
      rows[std::stoi(f[id])] = Row{f[number], f[date], f[title], f[active].empty() || f[active] == "0"};
    }
  }

  // Every document with a number and a date: lexdb's ids, and the host's check of the same.
  std::vector<std::string> queries, hostArgs;
  for (const lex::fixture::Document& d : summary.documents) {
    if (d.orderNum.empty() || !lex::parseDate(d.date)) continue;
    const std::string number = lex::cp1251ToUtf8(d.orderNum);
    queries.push_back("--number " + lextest::shellQuoted(number) + " --doc-date exact:" + d.date);
    hostArgs.push_back(lextest::shellQuoted(number) + " " + d.date);
  }
  ASSERT_GT(queries.size(), 250u);
  std::string batch;
  for (const std::string& q : queries) batch += q + "\n";
  lextest::writeText(dir / "queries.txt", batch);
  const lextest::CommandResult searched =
      lextest::runCommand(kLexdb + " search " + db.string() + " --batch " + (dir / "queries.txt").string());
  ASSERT_EQ(searched.status, 0) << searched.err;
  const std::vector<std::string> found = lextest::splitLines(searched.out);
  ASSERT_EQ(found.size(), queries.size());

  std::string args;
  for (const std::string& a : hostArgs) args += " " + a;
  const lextest::CommandResult checked = lextest::runCommand(
      "env QT_QPA_PLATFORM=offscreen VLTDLEX_REGISTRY='" + (dir / "registry.ini").string() + "' LEXHOST_CONFIG='" +
          (dir / "h.ini").string() + "' VLTDLEX_SESSION='" + (dir / "session").string() + "' '" +
          (host / "lexhost").string() + "' --library '" + kLibrary + "' check" + args,
      dir / "stderr.txt");
  ASSERT_EQ(checked.status, 0) << checked.err;

  // The answers, one block per check: the code, then the lines of documents not in force.
  std::vector<std::string> answers;
  for (const std::string& line : lextest::splitLines(checked.out)) {
    if (line == "S_OK" || line == "S_FALSE" || line == "E_FAIL")
      answers.push_back(line);
    else if (!answers.empty())
      answers.back() += "\n" + line;
  }
  ASSERT_EQ(answers.size(), queries.size()) << checked.out.substr(0, 2000);

  std::map<std::string, int> codes;
  for (size_t k = 0; k < queries.size(); ++k) {
    std::istringstream ids(found[k]);
    std::string expected, lines;
    int total = 0;
    for (int32_t id; ids >> id; ++total) {
      const Row& row = rows.at(id);
      if (!row.inForce) lines += "\n" + row.number + " от  " + row.date + " " + row.title;
    }
    expected = total == 0 ? "E_FAIL" : lines.empty() ? "S_OK" : "S_FALSE" + lines;
    EXPECT_EQ(answers[k], expected) << queries[k];
    ++codes[expected.substr(0, expected.find('\n'))];
  }
  // The folder meets every answer.
  EXPECT_GT(codes["S_OK"], 100);
  EXPECT_GT(codes["S_FALSE"], 10);
  EXPECT_GT(codes["E_FAIL"], 0);
}

}  // namespace
