// TDateTime arithmetic and the x87 extended format.
//
// x87 extended precision, as stored in the table files (10 bytes, little-endian):
//   bytes 0..7  significand, 64 bits, with an explicit integer bit (bit 63)
//   bytes 8..9  bit 15 sign, bits 0..14 exponent, bias 16383
// exponent 0      zero (significand 0) or denormal, value = significand * 2^(-16382-63)
// exponent 0x7FFF infinity (significand exactly 0x8000000000000000) or NaN
// otherwise       value = significand * 2^(exponent-16383-63); the integer bit must be set.
// Encodings the x87 itself refuses (integer bit clear with a non-zero exponent, "unnormals",
// and the pseudo-infinity/pseudo-NaN forms) are invalid operands there; we read them as NaN.
#include "platform/datetime.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace lex {

namespace {

constexpr int64_t kMSecsPerDay = 86400000;
constexpr int64_t kDateDelta = 693594;  // days from 01.01.0001 to 30.12.1899
constexpr int64_t kMinDay = -693593;    // 01.01.0001
constexpr int64_t kMaxDay = 2958465;    // 31.12.9999

bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 01.01.0001 (that day being 0) -> calendar date.
void civilFromDays(int64_t days, int& year, int& month, int& day) {
  constexpr int64_t D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
  int64_t t = days;
  int64_t y = 1;
  y += (t / D400) * 400;
  t %= D400;
  int64_t i = t / D100, d = t % D100;
  if (i == 4) {
    --i;
    d += D100;
  }
  y += i * 100;
  i = d / D4;
  d %= D4;
  y += i * 4;
  i = d / D1;
  d %= D1;
  if (i == 4) {
    --i;
    d += D1;
  }
  y += i;
  year = static_cast<int>(y);
  month = 1;
  while (d >= daysInMonth(year, month)) {
    d -= daysInMonth(year, month);
    ++month;
  }
  day = static_cast<int>(d) + 1;
}

std::string twoDigits(int v) {
  return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

// Splits a value rounded to `unitMs` milliseconds into the day number (truncated toward
// zero, as the platform does for dates before 1899) and the time of day in milliseconds.
// Values outside the years 1..9999 (and NaN) throw DateError.
void splitValue(TDateTime value, int64_t unitMs, int64_t& dayNumber, int64_t& timeMs) {
  const int64_t unitsPerDay = kMSecsPerDay / unitMs;
  if (!(std::fabs(value) < 1e7)) throw DateError("date-time value out of range");
  const int64_t units = std::llround(value * static_cast<double>(unitsPerDay));
  dayNumber = units / unitsPerDay;
  timeMs = (units < 0 ? -units : units) % unitsPerDay * unitMs;
  if (dayNumber < kMinDay || dayNumber > kMaxDay) throw DateError("date-time value out of range");
}

std::string formatDayNumber(int64_t dayNumber) {
  int y, m, d;
  civilFromDays(dayNumber + kDateDelta - 1, y, m, d);
  std::string year = std::to_string(y);
  while (year.size() < 4) year.insert(year.begin(), '0');
  return twoDigits(d) + "." + twoDigits(m) + "." + year;
}

}  // namespace

bool tryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
    return false;
  int64_t days = day;
  for (int m = 1; m < month; ++m) days += daysInMonth(year, m);
  const int64_t y = year - 1;
  days += y * 365 + y / 4 - y / 100 + y / 400;
  out = static_cast<double>(days - kDateDelta);
  return true;
}

TDateTime encodeDate(int year, int month, int day) {
  TDateTime value;
  if (!tryEncodeDate(year, month, day, value))
    throw DateError("invalid date " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                    std::to_string(day));
  return value;
}

TDateTime encodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    throw DateError("invalid time " + std::to_string(hour) + ":" + std::to_string(minute) + ":" +
                    std::to_string(second) + "." + std::to_string(millisecond));
  const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
}

DateParts decodeDateTime(TDateTime value) {
  int64_t dayNumber, timeMs;
  splitValue(value, 1, dayNumber, timeMs);
  DateParts p;
  civilFromDays(dayNumber + kDateDelta - 1, p.year, p.month, p.day);
  p.hour = static_cast<int>(timeMs / 3600000);
  p.minute = static_cast<int>(timeMs / 60000 % 60);
  p.second = static_cast<int>(timeMs / 1000 % 60);
  p.millisecond = static_cast<int>(timeMs % 1000);
  return p;
}

std::optional<TDateTime> parseDate(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  text = text.substr(b, e - b);
  int parts[3] = {0, 0, 0};
  size_t lengths[3] = {0, 0, 0};
  size_t pos = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && lengths[k] < 5) {
      parts[k] = parts[k] * 10 + (text[pos] - '0');
      ++lengths[k];
      ++pos;
    }
  }
  if (pos != text.size()) return std::nullopt;
  if (lengths[0] < 1 || lengths[0] > 2 || lengths[1] < 1 || lengths[1] > 2) return std::nullopt;
  int year = parts[2];
  if (lengths[2] == 2) year += year < 50 ? 2000 : 1900;
  else if (lengths[2] != 4) return std::nullopt;
  TDateTime out;
  if (!tryEncodeDate(year, parts[1], parts[0], out)) return std::nullopt;
  return out;
}

TDateTime strToDate(std::string_view text) {
  if (auto d = parseDate(text)) return *d;
  throw DateError("'" + std::string(text) + "' is not a valid date");
}

std::string formatDate(TDateTime value) {
  int64_t dayNumber, timeMs;
  splitValue(value, 1, dayNumber, timeMs);
  return formatDayNumber(dayNumber);
}

std::string formatDateTime(TDateTime value) {
  // Rounded to whole seconds, so that a value which lost its last bits on the way through
  // a file (or a date plus an encoded time) prints as the time it was meant to be.
  int64_t dayNumber, timeMs;
  splitValue(value, 1000, dayNumber, timeMs);
  std::string out = formatDayNumber(dayNumber);
  if (timeMs != 0) {
    const int s = static_cast<int>(timeMs / 1000);
    out += " " + twoDigits(s / 3600) + ":" + twoDigits(s / 60 % 60) + ":" + twoDigits(s % 60);
  }
  return out;
}

TDateTime today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return encodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

Extended80 toExtended(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  const uint16_t sign = static_cast<uint16_t>((bits >> 63) << 15);
  const int exp11 = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t frac = bits & ((uint64_t{1} << 52) - 1);
  uint64_t mant;
  int exp15;
  if (exp11 == 0x7FF) {  // infinity, or NaN with its payload and quiet bit kept
    exp15 = 0x7FFF;
    mant = (uint64_t{1} << 63) | (frac << 11);
  } else if (exp11 == 0) {
    if (frac == 0) {
      exp15 = 0;
      mant = 0;
    } else {  // a double denormal is a normal extended number
      const int shift = __builtin_clzll(frac);
      mant = frac << shift;
      exp15 = 16383 + 63 - 1074 - shift;
    }
  } else {
    exp15 = exp11 - 1023 + 16383;
    mant = (uint64_t{1} << 63) | (frac << 11);
  }
  Extended80 out{};
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(mant >> (8 * i));
  const uint16_t se = static_cast<uint16_t>(sign | exp15);
  out[8] = static_cast<uint8_t>(se & 0xFF);
  out[9] = static_cast<uint8_t>(se >> 8);
  return out;
}

double fromExtended(const uint8_t* bytes) {
  uint64_t mant = 0;
  for (int i = 7; i >= 0; --i) mant = (mant << 8) | bytes[i];
  const unsigned se = bytes[8] | (static_cast<unsigned>(bytes[9]) << 8);
  const uint64_t sign = static_cast<uint64_t>(se >> 15) << 63;
  const int exp15 = static_cast<int>(se & 0x7FFF);
  constexpr uint64_t kIntBit = uint64_t{1} << 63;
  constexpr uint64_t kFrac52 = (uint64_t{1} << 52) - 1;
  constexpr uint64_t kExpInf = uint64_t{0x7FF} << 52;
  constexpr uint64_t kQuiet = uint64_t{1} << 51;

  auto make = [](uint64_t b) {
    double d;
    std::memcpy(&d, &b, 8);
    return d;
  };

  if (exp15 == 0x7FFF) {
    if (mant == kIntBit) return make(sign | kExpInf);  // infinity
    // NaN: keep the top payload bits; a payload that vanishes in 52 bits stays a NaN.
    uint64_t payload = (mant >> 11) & kFrac52;
    if (!(mant & kIntBit)) payload = kQuiet;  // pseudo-NaN / pseudo-infinity
    if (payload == 0) payload = kQuiet;
    return make(sign | kExpInf | payload);
  }
  if (exp15 == 0) return make(sign);  // zero, denormal, pseudo-denormal: all below 2^-16382
  if (!(mant & kIntBit)) return make(sign | kExpInf | kQuiet);  // unnormal (also pseudo-zero)

  int e = exp15 - 16383;  // value = mant * 2^(e - 63), mant in [2^63, 2^64)
  if (e > 1023) return make(sign | kExpInf);
  if (e >= -1022) {
    uint64_t m53 = mant >> 11;
    const uint64_t rem = mant & 0x7FF;
    if (rem > 0x400 || (rem == 0x400 && (m53 & 1))) ++m53;
    if (m53 == (uint64_t{1} << 53)) {
      m53 >>= 1;
      ++e;
      if (e > 1023) return make(sign | kExpInf);
    }
    return make(sign | (static_cast<uint64_t>(e + 1023) << 52) | (m53 & kFrac52));
  }
  // Denormal result: units of 2^-1074, i.e. mant * 2^(e + 1011).
  const int shift = -(e + 1011);  // > 11
  if (shift > 64) return make(sign);
  uint64_t q, rem, half;
  if (shift == 64) {
    q = 0;
    rem = mant;
    half = kIntBit;
  } else {
    q = mant >> shift;
    rem = mant & ((uint64_t{1} << shift) - 1);
    half = uint64_t{1} << (shift - 1);
  }
  if (rem > half || (rem == half && (q & 1))) ++q;  // may carry into the smallest normal
  return make(sign | q);
}

}  // namespace lex
