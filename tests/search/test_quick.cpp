// The quick search: a line cut into words and document numbers, the words' forms found through
// their stems, and the order of what is found, on small hand-made folders where each step of
// the order decides one pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "platform/cp1251.h"
#include "search/core/quick.h"
#include "support/dbfixture.h"
#include "support/testutil.h"

namespace {

using namespace lex;
using lextest::Doc;
using Ids = std::vector<int32_t>;

std::vector<std::string> utf8(const std::vector<std::string>& cp1251) {
  std::vector<std::string> out;
  for (const std::string& s : cp1251) out.push_back(cp1251ToUtf8(s));
  return out;
}

TEST(QuickLine, CutsWordsAndNumbersAndStemsTheWords) {
  struct Case {
    const char* line;
    std::vector<std::string> stems;    // upper case, UTF-8
    std::vector<std::string> numbers;  // normalised, UTF-8
  };
  const std::vector<Case> cases = {
      // The forms of one word share its stem.
      {"таможенных", {"ТАМОЖЕН"}, {}},
      {"Таможенные", {"ТАМОЖЕН"}, {}},
      {"таможенной  брокерам", {"ТАМОЖЕН", "БРОКЕР"}, {}},
      // A Latin word through the English stemmer; digits are their own stem.
      {"Brokers", {"BROKER"}, {}},
      {"2005", {"2005"}, {}},
      // Words shorter than three characters say too little; only digits make no number.
      {"в РФ 12", {}, {}},
      // A chunk with a digit and a letter, "-" or "/" is a document number, stripped of what
      // surrounds it and read as the form reads numbers: Latin look-alikes as Cyrillic.
      {"127-ФЗ", {}, {"127-ФЗ"}},
      {"995-p", {}, {"995-Р"}},
      {"(73/05),", {}, {"73/05"}},
      {"12-01/6546 ввоз", {"ВВОЗ"}, {"12-01/6546"}},
      // The dictionary's cut: hyphens and Ё split words, the stemmer's ё never arrives.
      {"бизнес-план Ёлка", {"БИЗНЕС", "ПЛАН", "ЛКА"}, {}},
      {"", {}, {}},
  };
  WordStemmer stemmer;
  for (const Case& c : cases) {
    const QuickTerms terms = ParseQuickLine(cp(c.line), stemmer);
    EXPECT_EQ(utf8(terms.Stems), c.stems) << c.line;
    EXPECT_EQ(utf8(terms.Numbers), c.numbers) << c.line;
    EXPECT_EQ(terms.Words.size(), terms.Stems.size()) << c.line;
  }
  // A word longer than the dictionary keeps stems to its 32 characters.
  EXPECT_EQ(stemmer.Stem(cp(std::string(40 * 2, 'a'))).size(), WordStemmer::kKeyWidth);
}

// A folder with its dictionary built, and the quick search over it.
struct Folder {
  lextest::TempDir dir;
  DataModule data;
  DocumentDatabase db{data};

  explicit Folder(const std::vector<Doc>& docs) {
    lextest::writeArchive(dir / "DOC001.CDA", docs);
    db.DatabasePath = dir.path();
    EXPECT_EQ(LoadDatabase(db), "");
  }
  Ids run(const char* line, bool showOld = false) {
    QuickSearch quick(db);
    return quick.Run(cp(line), showOld)->Found;
  }
};

TEST(QuickSearch, EveryFormOfAWordFindsTheSameDocumentsInTitlesAndTexts) {
  Folder f({Doc{.id = 1, .title = "О таможенных брокерах", .date = "01.01.2000", .body = {"Текст."}},
            Doc{.id = 2, .title = "Письмо", .date = "01.01.2001", .body = {"Таможенные органы сообщают."}},
            Doc{.id = 3, .title = "Приказ", .date = "01.01.2002", .body = {"О таможенной службе и Brokers."}},
            Doc{.id = 4, .title = "Закон о товарах", .date = "01.01.2003", .body = {"Товары и услуги."}}});
  for (const char* form : {"таможенный", "таможенных", "Таможенные", "таможенной"})
    EXPECT_EQ(f.run(form), (Ids{1, 3, 2})) << form;  // the title match first
  // Every word must match, each in the title or the text.
  EXPECT_EQ(f.run("таможенные брокеры"), (Ids{1}));
  EXPECT_EQ(f.run("таможенная broker"), (Ids{3}));
  // The last word, still being typed, is a beginning like the others.
  EXPECT_EQ(f.run("товар"), (Ids{4}));
  // Nothing to ask for finds nothing; neither does a word no document holds.
  EXPECT_EQ(f.run("в РФ"), Ids{});
  EXPECT_EQ(f.run("таможенные паровозы"), Ids{});
}

TEST(QuickSearch, TheOrderPutsEachStepBeforeTheNext) {
  // The query "таможенные брокеры 127-ФЗ"; each neighbouring pair of the expected order is
  // decided by one step.
  Folder f({
      // Found by its number alone, and first although not in force.
      Doc{.id = 9, .title = "Федеральный закон", .date = "01.01.1997", .orderNum = "127-фз", .status = "1",
          .body = {"Ничего."}},
      // In force, both words in the title: newest first, equal dates by id, no date last.
      Doc{.id = 2, .title = "О таможенных брокерах", .date = "01.01.2000", .status = "0", .body = {"Текст."}},
      Doc{.id = 5, .title = "О таможенных брокерах", .date = "01.01.2001", .status = "0", .body = {"Текст."}},
      Doc{.id = 3, .title = "О таможенных брокерах", .date = "01.01.2001", .status = "0", .body = {"Текст."}},
      Doc{.id = 4, .title = "О таможенных брокерах", .date = "", .status = "0", .body = {"Текст."}},
      // In force, one word in the title: after the others in force although the newest.
      Doc{.id = 6, .title = "Таможенный кодекс", .date = "01.01.2010", .status = "0", .body = {"Брокеры."}},
      // Not in force: after every document in force; an old edition only with old documents.
      Doc{.id = 7, .title = "О таможенных брокерах", .date = "01.01.2012", .status = "1", .body = {"Текст."}},
      Doc{.id = 8, .title = "О таможенных брокерах", .date = "01.01.2011", .status = "2", .body = {"Текст."}},
      Doc{.id = 11, .title = "Распоряжение", .date = "01.01.2014", .orderNum = "995-р", .status = "0",
          .body = {"Ничего."}},
      // One word only: not found.
      Doc{.id = 10, .title = "Письмо", .date = "01.01.2013", .status = "0", .body = {"Таможенный."}},
  });
  EXPECT_EQ(f.run("таможенные брокеры 127-ФЗ"), (Ids{9, 3, 5, 2, 4, 6, 7}));
  EXPECT_EQ(f.run("таможенные брокеры 127-ФЗ", true), (Ids{9, 3, 5, 2, 4, 6, 7, 8}));
  // A number typed in Latin look-alikes is the same number; alone it finds only its
  // documents. Letters that look like none are other letters.
  EXPECT_EQ(f.run("995-p"), (Ids{11}));
  EXPECT_EQ(f.run("(127-фз)"), (Ids{9}));
  EXPECT_EQ(f.run("127-Fz"), Ids{});
}

TEST(QuickSearch, AnOvertakenRunStopsAndReturnsNothing) {
  Folder f({Doc{.id = 1, .title = "О таможенных брокерах", .body = {"Текст."}}});
  QuickSearch quick(f.db);
  int asked = 0;
  EXPECT_FALSE(quick.Run(cp("таможенные брокеры"), false, [&] { return ++asked == 2; }).has_value());
  EXPECT_EQ(asked, 2);
  // Not overtaken, the same line runs to its end.
  EXPECT_EQ(quick.Run(cp("таможенные брокеры"), false, [] { return false; })->Found, (Ids{1}));
}

}  // namespace
