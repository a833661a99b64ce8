// TDateTime: days since 30 December 1899 as a double, the fraction being the time of day.
//
// Also the exact conversion to and from the 80-bit x87 extended format in which the
// table files store date-time values. The conversion works on the bytes, so it gives the
// same results on every compiler, also where long double is only 64 bits wide.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lex {

using TDateTime = double;

struct DateParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class DateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// REQUIRES: 1 <= year <= 9999, a valid month and day. Throws DateError otherwise.
TDateTime encodeDate(int year, int month, int day);
bool tryEncodeDate(int year, int month, int day, TDateTime& out);
TDateTime encodeTime(int hour, int minute, int second, int millisecond);
// Splits a value into its calendar date and time of day (negative values as the platform:
// the date part is truncated toward zero, the time part taken as its absolute fraction).
DateParts decodeDateTime(TDateTime value);

// "dd.mm.yyyy" (the system's short date format). Parsing accepts one or two digits for the
// day and month and two or four digits for the year (two-digit years: 00..49 -> 20xx,
// 50..99 -> 19xx), with surrounding spaces; anything else is no date.
std::optional<TDateTime> parseDate(std::string_view text);
// As parseDate, but throws DateError "'text' is not a valid date".
TDateTime strToDate(std::string_view text);
std::string formatDate(TDateTime value);
// "dd.mm.yyyy", followed by " hh:mm:ss" only when the time of day is not zero.
std::string formatDateTime(TDateTime value);
// Today's local date with a zero time part.
TDateTime today();

// The 10 bytes of an x87 extended-precision value, little-endian as stored in memory.
using Extended80 = std::array<uint8_t, 10>;
Extended80 toExtended(double value);
// Exact for every value a double can hold; values outside double's range become
// +-infinity, values below its range +-0; NaN stays NaN.
double fromExtended(const uint8_t* bytes);

}  // namespace lex
