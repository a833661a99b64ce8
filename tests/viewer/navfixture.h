// A small database for the navigation tests of the model and of the widget: a long document
// with labels, words to find and links placed on known cells, a long link target and a short
// document.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "database/datamodule.h"
#include "platform/tablefile.h"
#include "support/dbfixture.h"
#include "support/testutil.h"

namespace navtest {

constexpr int kMain = 10;     // 30 display lines, links on lines 1, 2, 4 and 9, labels p5 and p25
constexpr int kTarget = 15;   // 40 display lines
constexpr int kShort = 16;    // 3 display lines
constexpr int kPlain = 17;    // 2 display lines, no links either way
constexpr int kMissing = 99;  // linked to, not in the database
constexpr int kMainLines = 30;

// Body of the main document; line k starts with "Строка k".
inline std::vector<std::string> mainBody() {
  std::vector<std::string> body;
  for (int k = 0; k < kMainLines; ++k) {
    std::string line = "Строка " + std::to_string(k);
    switch (k) {
      case 1:
        line = "ab  ЛЕВАЯПРАВА конец";
        break;  // links on cells 4..8 and 9..13
      case 2:
        line = "ab  ЛЕВАЯПРАВА конец";
        break;  // the same cells, listed the other way
      case 3:
        line += " закон и Закон";
        break;
      case 4:
        line = "ПРОПАЛ дальше";
        break;  // cells 0..5 lead to a missing document
      case 5:
        line = "</B:p5/><//>Статья 5";
        break;
      case 7:
        line += " ЗАКОН";
        break;
      case 8:
        line += " аааа";
        break;
      case 12:
        line += " закон в конце " + std::string(60, '.') + " закон";
        break;
      case 25:
        line = "</B:p25/><//>Статья 25";
        break;
    }
    body.push_back(line);
  }
  return body;
}

inline void writeLinkIndex(const std::filesystem::path& file, const std::vector<std::array<int32_t, 6>>& rows) {
  lex::DataModule dm;
  dm.LDX.open();
  for (const auto& r : rows)
    dm.LDX.appendRecord({lex::Value{r[0]}, lex::Value{r[1]}, lex::Value{r[2]}, lex::Value{r[3]}, lex::Value{r[4]},
                         lex::Value{r[5]}});
  lex::SaveTableFile(dm.LDX, file);
}

// Writes the database into `dir`.
inline void writeNavDatabase(const std::filesystem::path& dir) {
  using lextest::Doc;
  std::vector<std::string> target, shortBody = {"Один", "Два", "Три"};
  for (int k = 0; k < 40; ++k) target.push_back("Цель " + std::to_string(k));
  lextest::writeArchive(dir / "DOC001.CDA", {Doc{.id = kMain, .title = "Главный", .body = mainBody()},
                                             Doc{.id = kTarget, .title = "Цель", .body = target},
                                             Doc{.id = kShort, .title = "Короткий", .body = shortBody},
                                             Doc{.id = kPlain, .title = "Простой", .body = {"Первая", "Вторая"}}});
  // HostDocId, LinkLine, LinkStartPos, LinkEndPos, TargetDocId, TargetLine
  writeLinkIndex(dir / "vltdlex.ldx", {{kMain, 1, 3, 7, kTarget, 20},
                                       {kMain, 1, 8, 12, kShort, 1},
                                       {kMain, 2, 8, 12, kShort, 2},
                                       {kMain, 2, 3, 7, kTarget, 30},
                                       {kMain, 4, -1, 4, kMissing, 0},
                                       {kMain, 9, -1, 5, kShort, 0},  // cells 0..6
                                       {kMain, 9, 2, 3, kTarget, 0},  // cells 3..4, inside it
                                       {kTarget, 0, -1, 3, kMain, 0}});
}

}  // namespace navtest
