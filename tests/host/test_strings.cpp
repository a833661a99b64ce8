// IVeltStrings: the string list handed to the host.
#include <gtest/gtest.h>

#include "fakehost.h"
#include "host/velt_stringsintf.h"
#include "platform/com/com.h"
#include "support/testutil.h"

namespace {

using namespace hosttest;
using lex::com::ComPtr;
using lex::host::TVeltStringsAdapter;

class StringsTest : public ::testing::Test {
 protected:
  std::string get(int32_t index) {
    char16_t* s = nullptr;
    EXPECT_EQ(list->Get(index, &s), S_OK);
    return take(s);
  }
  int32_t count() {
    int32_t n = -1;
    EXPECT_EQ(list->GetCount(&n), S_OK);
    return n;
  }
  std::string text() {
    char16_t* s = nullptr;
    EXPECT_EQ(list->GetText(&s), S_OK);
    return take(s);
  }
  ComPtr<IVeltStrings> list = ComPtr<IVeltStrings>(lex::com::MakeCom<TVeltStringsAdapter>().get());
};

TEST_F(StringsTest, AddGetAndTheLineOperations) {
  EXPECT_EQ(count(), 0);
  int32_t index = -1;
  EXPECT_EQ(list->Add(wide("первая").get(), &index), S_OK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(list->Add(wide("вторая").get(), &index), S_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(get(1), "вторая");
  EXPECT_EQ(list->Append(wide("третья").get()), S_OK);
  EXPECT_EQ(list->Insert(0, wide("нулевая").get()), S_OK);
  EXPECT_EQ(list->Insert(4, wide("в конце").get()), S_OK);
  EXPECT_EQ(text(), "нулевая\r\nпервая\r\nвторая\r\nтретья\r\nв конце\r\n");
  EXPECT_EQ(list->Move(0, 4), S_OK);
  EXPECT_EQ(get(4), "нулевая");
  EXPECT_EQ(list->Put(0, wide("ПЕРВАЯ").get()), S_OK);
  EXPECT_EQ(list->IndexOf(wide("первая").get(), &index), S_OK);  // without regard to case
  EXPECT_EQ(index, 0);
  EXPECT_EQ(list->IndexOf(wide("нет такой").get(), &index), S_OK);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(list->Delete(0), S_OK);
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(list->Clear(), S_OK);
  EXPECT_EQ(count(), 0);

  // Bad indexes and missing out parameters fail the call, never the host.
  char16_t* s = nullptr;
  EXPECT_EQ(list->Get(0, &s), E_UNEXPECTED);
  EXPECT_EQ(list->Delete(-1), E_UNEXPECTED);
  EXPECT_EQ(list->Insert(1, nullptr), E_UNEXPECTED);
  EXPECT_EQ(list->Put(0, nullptr), E_UNEXPECTED);
  EXPECT_EQ(list->Move(0, 1), E_UNEXPECTED);
  EXPECT_EQ(list->Add(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(list->GetCount(nullptr), E_POINTER);
  EXPECT_EQ(list->Get(0, nullptr), E_UNEXPECTED);
  EXPECT_EQ(list->Append(nullptr), S_OK);  // null is the empty text
  EXPECT_EQ(get(0), "");
}

TEST_F(StringsTest, NamesAndValues) {
  EXPECT_EQ(list->SetText(wide("Код=DLEX\nимя=Лексория\r\nбез знака\rВерсия=2.5=1").get()), S_OK);
  EXPECT_EQ(count(), 4);
  int32_t index = -1;
  EXPECT_EQ(list->IndexOfName(wide("ИМЯ").get(), &index), S_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list->IndexOfName(wide("без знака").get(), &index), S_OK);
  EXPECT_EQ(index, -1);
  char16_t* s = nullptr;
  EXPECT_EQ(list->GetName(3, &s), S_OK);
  EXPECT_EQ(take(s), "Версия");
  EXPECT_EQ(list->GetName(2, &s), S_OK);
  EXPECT_EQ(take(s), "");
  EXPECT_EQ(list->GetValue(wide("версия").get(), &s), S_OK);
  EXPECT_EQ(take(s), "2.5=1");
  EXPECT_EQ(list->GetValue(wide("нет").get(), &s), S_OK);
  EXPECT_EQ(take(s), "");
  EXPECT_EQ(list->GetValueFromIndex(0, &s), S_OK);
  EXPECT_EQ(take(s), "DLEX");
  EXPECT_EQ(list->GetValueFromIndex(2, &s), S_OK);
  EXPECT_EQ(take(s), "");
  EXPECT_EQ(list->GetValueFromIndex(-1, &s), S_OK);
  EXPECT_EQ(take(s), "");

  EXPECT_EQ(list->SetValue(wide("Код").get(), wide("TEST").get()), S_OK);  // replaces
  EXPECT_EQ(list->SetValue(wide("Новый").get(), wide("1").get()), S_OK);   // appends
  EXPECT_EQ(list->SetValue(wide("имя").get(), nullptr), S_OK);             // empty deletes
  EXPECT_EQ(list->SetValueFromIndex(1, wide("текст").get()), S_OK);        // "без знака" gets a name part
  EXPECT_EQ(list->SetValueFromIndex(-1, wide("x").get()), S_OK);           // a new line "=x"
  EXPECT_EQ(text(), "Код=TEST\r\n=текст\r\nВерсия=2.5=1\r\nНовый=1\r\n=x\r\n");
  EXPECT_EQ(list->SetValueFromIndex(4, nullptr), S_OK);  // empty deletes
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(list->SetValueFromIndex(9, wide("y").get()), E_UNEXPECTED);
}

TEST_F(StringsTest, FilesAndWideTexts) {
  lextest::TempDir dir;
  const std::string file = (dir / "список.txt").string();
  EXPECT_EQ(list->SetText(wide("Лексория\r\nТарвис").get()), S_OK);
  EXPECT_EQ(list->SaveToFile(wide(file).get()), S_OK);
  EXPECT_EQ(lextest::readText(dir / "список.txt"), lex::utf8ToCp1251("Лексория\r\nТарвис\r\n"));  // Windows-1251
  ComPtr<IVeltStrings> other = ComPtr<IVeltStrings>(lex::com::MakeCom<TVeltStringsAdapter>().get());
  EXPECT_EQ(other->LoadFromFile(wide(file).get()), S_OK);
  int32_t n = 0;
  other->GetCount(&n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(other->LoadFromFile(wide((dir / "нет.txt").string()).get()), E_UNEXPECTED);
  EXPECT_EQ(list->SaveToFile(wide((dir / "нет" / "папки" / "x.txt").string()).get()), E_UNEXPECTED);

  // A character Windows-1251 lacks becomes '?' on the way in.
  int32_t index = 0;
  list->Add(u"日本", &index);
  EXPECT_EQ(get(index), "??");

  // An adapter may serve a list it does not own.
  std::vector<std::string> external = {"a"};
  {
    ComPtr<IVeltStrings> view = ComPtr<IVeltStrings>(lex::com::MakeCom<TVeltStringsAdapter>(external).get());
    view->Append(u"b");
  }
  EXPECT_EQ(external, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
