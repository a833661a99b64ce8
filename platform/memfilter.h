// The filter language of the memory tables.
//
//   expr    := and ( "OR" and )*
//   and     := factor ( "AND" factor )*
//   factor  := "(" expr ")" | compare
//   compare := FIELD op literal        op: = <> < > <= >=
//   literal := 'text' ('' inside is one quote) | number (optionally signed)
//
// Keywords and field names are case-insensitive; parentheses nest at most 200 deep. A quoted literal compared with
// a date-time field is a date in the short date format ("dd.mm.yyyy"); one that is not a date makes the expression
// malformed. The expression is parsed once into a predicate tree, so a value can never change the structure of an
// expression: it is only ever a literal.
//
// Comparisons: a null field value fails every comparison. Text fields compare as text
// (ignoring case when the table's filter option says so); a bare number compared with a
// text field compares numerically when the field's text is an integer, else as text.
#pragma once

#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/memtable.h"

namespace lex {

class FilterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FilterExpr {
 public:
  virtual ~FilterExpr() = default;
  virtual bool matches(const std::vector<Value>& record) const = 0;
  // The same test on a stored record, read in place.
  virtual bool matches(const MemTable::Record& record) const = 0;
};

// The comparison operators of the filter language, and whether one holds for the result c of
// a three-way comparison (negative, 0, positive) of a value with a literal.
enum class CompareOp { Eq, Ne, Lt, Gt, Le, Ge };
bool compareHolds(CompareOp op, int c);
// A text field's value read as a number, as the filter compares text with a number literal:
// an optional minus, then digits only, within 64 bits.
bool textAsInteger(std::string_view s, int64_t& out);

// Throws FilterError with the position of the fault.
std::unique_ptr<FilterExpr> parseFilter(std::string_view expression, const std::vector<FieldDef>& fields,
                                        bool caseInsensitiveText);

}  // namespace lex
