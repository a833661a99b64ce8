// Typed numbers and list names as the query holds them: numbers compared as they read (case,
// Latin look-alikes, the table's width), names of authorities, types, kinds and themes looked
// up as the load filed them, and an empty name that never matches.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "platform/cp1251.h"
#include "search/core/criteria.h"
#include "search/core/execute.h"
#include "support/dbfixture.h"
#include "support/testutil.h"

namespace {

using namespace lex;
using lextest::Doc;
using Ids = std::vector<int32_t>;

TEST(OrderNumbers, ReadAsTheyLook) {
  struct Case {
    const char *typed, *stored;
    bool same;
  } cases[] = {
      {"995-p", "995-р", true},           // Latin p, Cyrillic р
      {"995-P", "995-Р", true},           //
      {"p-12/o5", "Р-12/О5", true},       //
      {"01-14/ав", "01-14/АВ", true},     // Cyrillic lower case
      {"ptekhamBcx-d", "РТЕКНАМВСХ-D", true},
      {"12-ОК", "12-OK", true},           // the look-alikes on the stored side
      {"995-р", "995-п", false},
      {"995", "995-р", false},
      {"D-1", "Д-1", false},              // D looks like no Cyrillic capital
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameOrderNum(cp(c.typed), cp(c.stored)), c.same) << c.typed << " / " << c.stored;
    EXPECT_EQ(NormalizeOrderNum(cp(c.typed)) == NormalizeOrderNum(cp(c.stored)), c.same) << c.typed;
  }
  EXPECT_EQ(NormalizeOrderNum(cp("ptekhamBcx-d")), cp("РТЕКНАМВСХ-D"));
  EXPECT_TRUE(OrderNumContains(cp("01-14/ав"), NormalizeOrderNum(cp("4/a"))));
  EXPECT_TRUE(OrderNumContains(cp("123"), ""));
  EXPECT_FALSE(OrderNumContains(cp("12"), NormalizeOrderNum(cp("123"))));
  EXPECT_FALSE(OrderNumContains(cp("01-14/ав"), NormalizeOrderNum(cp("/б"))));
}

// Documents as unusual deliveries bring them: an empty authority line, numbers written with
// Latin letters or in lower case or longer than the table keeps, a kind data.ini writes in
// another case, a theme theme.ini and data.ini file differently and one neither files.
struct OddFolder {
  lextest::TempDir dir;
  DataModule data;
  DocumentDatabase db{data};
  std::unique_ptr<MemTable> srt = NewResultTable();

  OddFolder() {
    lextest::writeText(dir / "data.ini", cp("[docs]\r\nПриказ=1\r\nПИСЬМО=2\r\nРазное=x\r\n"
                                            "[Themes]\r\nТранзит=15\r\nНалоги=3\r\n"));
    lextest::writeText(dir / "themes/theme.ini", cp("Транзит=21\r\nВалюта=\r\n"));
    lextest::writeArchive(
        dir / "DOC001.CDA",
        {Doc{.id = 1, .date = "01.02.2005", .owner = "", .type = "ПРИКАЗ", .orderNum = "995-p", .themes = "Транзит"},
         Doc{.id = 2, .date = "02.02.2005", .owner = "ФТС России", .type = "ПИСЬМО", .orderNum = "01-14/ав",
             .themes = "Налоги/Валюта"},
         Doc{.id = 3, .date = "03.02.2005", .owner = "ФТС России", .type = "РАЗНОЕ",
             .orderNum = "12345678901234567890-XYZ", .themes = "Без файла"}});
    db.DatabasePath = dir.path();
    EXPECT_EQ(LoadDatabase(db), "");
  }

  Ids run(const QueryRecord& q) {
    SearchState state;
    NullSearchProgress progress;
    ExecuteSearch(db, *srt, q, state, progress);
    Ids ids;
    for (srt->first(); !srt->eof(); srt->next()) ids.push_back(srt->asInteger(0));
    return ids;
  }
  Ids number(const char* typed, bool exact = true) {
    QueryRecord q;
    q.NumberOn = true;
    q.NumberExact = exact;
    q.Numbers[0] = NormalizeOrderNum(cp(typed));
    return run(q);
  }
};

TEST(OrderNumbers, FoundHoweverTheyWereWritten) {
  OddFolder f;
  EXPECT_EQ(f.number("995-р"), (Ids{1}));
  EXPECT_EQ(f.number("995-P"), (Ids{1}));
  EXPECT_EQ(f.number("01-14/АВ"), (Ids{2}));
  EXPECT_EQ(f.number("01-14/aB"), (Ids{2}));  // Latin a and B
  EXPECT_EQ(f.number("4/a", false), (Ids{2}));
  // HT keeps 20 characters of a number: the number typed in full finds the document.
  EXPECT_EQ(f.number("12345678901234567890-xyz"), (Ids{3}));
  EXPECT_EQ(f.number("12345678901234567890"), (Ids{3}));
  EXPECT_EQ(f.number("1234567890123456789"), (Ids{}));
}

TEST(SearchNames, LookUpAsTheLoadFiled) {
  OddFolder f;
  const SearchNames names(f.db);
  // The empty authority line made an authority row with an empty name; no empty name meets it.
  EXPECT_FALSE(names.OwnerCode(""));
  EXPECT_FALSE(names.TypeCode(""));
  ASSERT_TRUE(names.OwnerCode(cp("фтс россии")));
  EXPECT_FALSE(names.OwnerCode(cp("ГТК России")));
  EXPECT_TRUE(names.TypeCode(cp("Письмо")));

  EXPECT_EQ(names.KindFlag(cp("приказ")), 1);
  EXPECT_FALSE(names.KindFlag(cp("Разное")));  // named, but not by number
  EXPECT_TRUE(names.KnowsKind(cp("Разное")));
  EXPECT_FALSE(names.KnowsKind(cp("Закон")));

  EXPECT_EQ(names.ThemeFlag(cp("Транзит")), 21);  // theme.ini before data.ini
  EXPECT_EQ(names.ThemeFlag(cp("Налоги")), 3);
  EXPECT_FALSE(names.ThemeFlag(cp("Валюта")));  // an empty file name in theme.ini, none in data.ini
  EXPECT_FALSE(names.KnowsTheme(""));
  EXPECT_FALSE(names.ThemeFlag(cp("Без файла")));

  // What the flags select is what the load filed.
  QueryRecord q;
  q.ThemeOn = true;
  SetFlag(q.ThemeFlags, *names.ThemeFlag(cp("Транзит")));
  EXPECT_EQ(f.run(q), (Ids{1}));
  q.ThemeFlags.clear();
  SetFlag(q.ThemeFlags, *names.ThemeFlag(cp("Налоги")));
  EXPECT_EQ(f.run(q), (Ids{2}));
  q = QueryRecord{};
  q.KindOn = true;
  SetFlag(q.KindFlags, *names.KindFlag(cp("Приказ")));
  EXPECT_EQ(f.run(q), (Ids{1}));
  // A ticked theme without a file selects nothing, in either mode.
  q = QueryRecord{};
  q.ThemeOn = true;
  for (int mode : {1, 2}) {
    q.ThemeMode = mode;
    EXPECT_EQ(f.run(q), (Ids{})) << mode;
  }
}

}  // namespace
