// The filter language over a table shaped like the header table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/memfilter.h"
#include "platform/memtable.h"
#include "support/testutil.h"

using namespace lex;

namespace {

std::vector<FieldDef> headerFields() {
  return {{"HTDocId", FieldType::Integer, 0},    {"HTDocName", FieldType::Text, 255},
          {"HTDocDate", FieldType::DateTime, 0}, {"HTOwner", FieldType::Integer, 0},
          {"HTUpNum", FieldType::Text, 6},       {"HTOrderNum", FieldType::Text, 20}};
}

Value date(int y, int m, int d) { return Value{encodeDate(y, m, d)}; }

// Seven documents; 7 has only nulls besides its id.
void fill(MemTable& t) {
  t.appendRecord(
      {Value{1}, Value{cp("О таможне")}, date(2005, 1, 1), Value{3}, Value{"000123"}, Value{cp("12-р")}});
  t.appendRecord({Value{2}, Value{"x' OR 1=1 --"}, date(2005, 12, 31), Value{5}, Value{"000200"}, Value{"112-r"}});
  t.appendRecord({Value{3}, Value{cp("ПРИКАЗ")}, date(2006, 1, 1), Value{4}, Value{"99a"}, Value{cp("12-Р")}});
  t.appendRecord({Value{4}, Value{"Quote's"}, date(2004, 12, 31), Value{-2}, Value{"7"}, Value{"12/05"}});
  t.appendRecord({Value{5}, Value{cp("приказ")}, date(2005, 6, 15), Value{12}, Value{""}, Value{}});
  t.appendRecord({Value{6}, Value{"B"}, date(2005, 3, 1), Value{40}, Value{"000150"}, Value{"A"}});
  t.appendRecord({Value{7}, Value{}, Value{}, Value{}, Value{}, Value{}});
}

// The expression is written in UTF-8 here and handed over in Windows-1251, as in the system.
std::vector<int> matching(MemTable& t, std::string_view expr) {
  t.setFilter(cp(expr));
  std::vector<int> out;
  for (t.first(); !t.eof(); t.next()) out.push_back(t.asInteger(0));
  return out;
}

}  // namespace

TEST(MemFilter, SelectsByExpression) {
  MemTable t("HT", headerFields(), /*caseInsensitiveFilter=*/true);
  t.open();
  fill(t);
  struct Case {
    const char* expr;
    std::vector<int> ids;
  };
  const std::vector<Case> cases = {
      {"HTDocId=3", {3}},
      {"HTDocId<>3", {1, 2, 4, 5, 6, 7}},
      {"HTOwner<>3", {2, 3, 4, 5, 6}},  // a null fails every comparison, <> included
      {"HTDocId<3", {1, 2}},
      {"HTDocId<=3", {1, 2, 3}},
      {"HTDocId>5", {6, 7}},
      {"HTDocId>=6", {6, 7}},
      {"HTOwner=-2", {4}},
      {"HTOwner<-1", {4}},
      {"HTOwner='12'", {5}},  // a quoted number for an integer field
      {"HTOwner=4.0", {3}},
      {"HTOwner<4.5 AND HTOwner>3.5", {3}},
      // AND binds more strongly than OR; parentheses regroup.
      {"HTDocId=1 OR HTDocId=2 AND HTOwner=3", {1}},
      {"HTDocId=1 OR HTDocId=2 AND HTOwner=5", {1, 2}},
      {"(HTDocId=1 OR HTDocId=2) AND HTOwner=5", {2}},
      {"HTDocId=2 AND HTOwner=3 OR HTDocId=4", {4}},
      {"HTDocId=2 AND (HTOwner=3 OR HTDocId=4)", {}},
      {"((HTOwner<3 OR HTOwner>3) AND (HTOwner<5 OR HTOwner>5))", {3, 4, 5, 6}},
      {"HTOwner=12 OR HTOwner=40", {5, 6}},
      // Date conditions in the short date format, as the search builds them.
      {"(HTDocDate<='31.12.2005' AND HTDocDate>='01.01.2005')", {1, 2, 5, 6}},
      {"(HTDocDate='01.01.2005')", {1}},
      {"HTDocDate>'1.1.06'", {}},
      {"HTDocDate>='1.1.06'", {3}},
      // Text ignores case in this table, Cyrillic included.
      {"(HTOrderNum='12-р')", {1, 3}},
      {"(HTOrderNum<>'12-р')", {2, 4, 6}},
      {"HTDocName='приказ'", {3, 5}},
      {"HTDocName='b'", {6}},
      {"HTDocName<'B'", {}},
      {"HTDocName>'P'", {1, 2, 3, 4, 5}},
      {"HTDocName='Quote''s'", {4}},
      {"HTDocName='x'' OR 1=1 --'", {2}},
      {"HTDocName='x'' OR HTDocId>0 OR HTDocName=''y'", {}},
      // A bare number against a text field: numeric where the text is an integer.
      {"(HTUpNum=123)", {1}},
      {"(HTUpNum>=000123 AND HTUpNum<=150)", {1, 6}},
      {"HTUpNum>100", {1, 2, 3, 6}},  // "99a" compares as text against "100"
      {"HTUpNum<100", {4, 5}},        // "7" as a number, "" as text
      // Keywords in any case, whitespace anywhere.
      {"  htdocid = 1\r\n or\tHTDOCID=2  ", {1, 2}},
      {"(((HTDocId=1)))", {1}},
      {"HTDocId=1And HTDocId=1", {1}},
  };
  for (const Case& c : cases) EXPECT_EQ(matching(t, c.expr), c.ids) << c.expr;
}

TEST(MemFilter, CaseSensitiveTablesCompareBytes) {
  MemTable t("FIT", headerFields(), /*caseInsensitiveFilter=*/false);
  t.open();
  fill(t);
  EXPECT_EQ(matching(t, "HTDocName='B'"), (std::vector<int>{6}));
  EXPECT_EQ(matching(t, "HTDocName='b'"), (std::vector<int>{}));
  EXPECT_EQ(matching(t, "HTOrderNum='12-Р'"), (std::vector<int>{3}));
}

TEST(MemFilter, MalformedExpressionsNameThePosition) {
  const std::vector<FieldDef> f = headerFields();
  struct Case {
    const char* expr;
    int position;
  };
  const std::vector<Case> cases = {
      {"", 1},
      {"HTOwner=", 9},
      {"HTOwner 3", 9},
      {"HTOwner==3", 9},
      {"(HTOwner=3", 11},
      {"HTOwner=3)", 10},
      {"Nope=1", 1},
      {"HTOwner=3 AND Nope=1", 15},
      {"HTOwner=3 AND", 14},
      {"HTOwner=3 XOR HTOwner=4", 11},
      {"HTOwner=3 4", 11},
      {"HTOwner=abc", 9},
      {"= 3", 1},
      {"AND=3", 1},
      {"HTOwner='3", 9},
      {"HTOwner='abc'", 9},
      {"HTOwner=- 3", 9},
      {"HTDocDate='31.02.2005'", 11},
      {"HTDocDate=''", 11},
      {"HTDocDate>='01.01.2005' OR HTDocDate<'tomorrow'", 38},
      {"HTDocName=\"x\"", 11},
      {"HTOwner=3 ; drop", 11},
      {"()", 2},
  };
  for (const Case& c : cases) {
    const std::string what = lextest::ThrownMessage<FilterError>([&] { parseFilter(c.expr, f, true); });
    EXPECT_NE(what.find("position " + std::to_string(c.position) + ":"), std::string::npos)
        << c.expr << " -> " << what;
  }
  // Deep nesting is refused instead of exhausting the stack.
  EXPECT_THROW(parseFilter(std::string(100000, '(') + "HTOwner=1" + std::string(100000, ')'), f, true),
               FilterError);
  EXPECT_NO_THROW(parseFilter(std::string(50, '(') + "HTOwner=1" + std::string(50, ')'), f, true));
}

TEST(MemFilter, LongConjunctionsEvaluateWithoutDeepRecursion) {
  std::string expr = "HTOwner<>0";
  for (int i = 1; i < 20000; ++i) expr += " AND HTOwner<>" + std::to_string(i);
  auto filter = parseFilter(expr, headerFields(), true);
  std::vector<Value> rec{Value{1}, Value{}, Value{}, Value{-5}, Value{}, Value{}};
  EXPECT_TRUE(filter->matches(rec));
  rec[3] = Value{19999};
  EXPECT_FALSE(filter->matches(rec));
}
