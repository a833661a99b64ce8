// The search query: up to eleven criterion groups, each switched on or off. The search form
// fills it from its fields, host requests from their arguments; ExecuteQuery runs it.
//
// Texts are Windows-1251 as everywhere in the core; dates are texts in the short date format
// "dd.mm.yyyy", as the form's date fields show them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lex {

// One date group (document date, update date, receipt date).
struct TDateCriterion {
  bool On = false;    // the group takes part
  int32_t Mode = 1;   // 0 any date, 1 exact, 2 period, 3 on or before, 4 on or after, 5 within the last days
  std::string Exact;  // mode 1
  std::string From;   // mode 2: first date of the period
  std::string Before; // mode 3
  std::string After;  // mode 4
  std::string To;     // mode 2: last date of the period
  int32_t Last = 0;   // mode 5: 0 = 7 days, 1 = 15, 2 = 30, 3 = 60
};

struct QueryRecord {
  TDateCriterion DocDate;                 // HTDocDate
  bool KindOn = false;                    // document-kind group
  bool KindInclude = true;                // any selected kind (true) or none of them (false)
  std::string KindFlags;                  // character n is '1' when kind n is selected
  bool OwnerOn = false;                   // issuing-authority group
  bool OwnerAny = true;                   // one of the listed authorities (true) or none of them
  std::array<int32_t, 5> OwnerCodes{};    // OTCode values, 0 = empty slot
  bool AttachOn = false;                  // attachment group (carried, not evaluated)
  int32_t AttachMode = 1;                 // 0 without, 1 with, 2 only attachments
  TDateCriterion UpdDate;                 // HTUpDate
  bool UpNumOn = false;                   // update-number group
  int32_t UpNumMode = 1;                  // 0 any, 1 exact, 2 range
  std::string UpNumExact, UpNumFrom, UpNumTo;  // up to 6 digits as typed
  bool NumberOn = false;                  // document-number group
  bool NumberAny = true;                  // one of the numbers (ИЛИ) or none of them (КРОМЕ)
  bool NumberExact = true;                // whole-number equality (true) or "contains"
  std::array<std::string, 5> Numbers;     // normalised by the form
  bool TextOn = false;                    // document-text words
  int32_t TextMode = 1;                   // 1 И, 2 ИЛИ, 3 КРОМЕ; only 1 is evaluated
  std::array<std::string, 5> TextWords;   // in field order
  bool TitleOn = false;                   // title words
  int32_t TitleMode = 1;                  // as TextMode
  std::array<std::string, 5> TitleWords;  // in field order
  TDateCriterion RecvDate;                // FITDocDate
  bool ThemeOn = false;                   // theme group
  int32_t ThemeMode = 2;                  // 1 И (all selected), 2 ИЛИ (any selected); others as 1
  std::string ThemeFlags;                 // character n is '1' when theme n is selected
};

// Every field to its default: all groups off, the values above.
inline void ResetQuery(QueryRecord& query) { query = QueryRecord{}; }

}  // namespace lex
