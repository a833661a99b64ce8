/*
 * Tests the date functions, which count days from 30.12.1899 as day 0 and carry the time of day in
 * the fraction, and the conversion between double and the 10-byte extended format. Encoding and
 * decoding are checked against fixed day numbers and against each other over the whole 0001–9999
 * range. Formatting, parsing and today() are checked as well, including rounding and refused
 * input. The bitsOf, fromBits and ext helpers let the extended tests compare results bit for bit
 * and build any byte pattern, including NaNs and denormals.
 */
#include "platform/datetime.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>

using namespace lex;

namespace {

// Compares by bits, so -0.0 differs from 0.0 and a NaN can equal itself, which == cannot express.
uint64_t bitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// Builds values that are awkward to write as literals, e.g. fromBits(1) is the smallest denormal,
// 2^-1074.
double fromBits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

// Bytes 0–7 hold the mantissa low byte first, and bytes 8–9 hold sign and exponent low byte first.
// For example, ext(1ULL << 63, 0x3FFF) gives {0,…,0x80,0xFF,0x3F}, the pattern for 1.0.
Extended80 ext(uint64_t mant, uint16_t signExp) {
  Extended80 e{};
  for (int i = 0; i < 8; ++i) e[i] = static_cast<uint8_t>(mant >> (8 * i));
  e[8] = static_cast<uint8_t>(signExp);
  e[9] = static_cast<uint8_t>(signExp >> 8);
  return e;
}

}  // namespace

// Each case is checked both ways: encoding gives the day number, and decoding that number gives
// back the same year, month and day.
TEST(DateTime, EncodeKnownDays) {
  // Day numbers from an independent calendar (Python's datetime.date).
  struct Case {
    int y, m, d;
    double days;
  } const cases[] = {
      {1, 1, 1, -693593},  {1600, 2, 29, -109512}, {1899, 12, 30, 0},       {1899, 12, 31, 1},
      {1900, 1, 1, 2},     {1900, 3, 1, 61},       {1970, 1, 1, 25569},     {2000, 2, 29, 36585},
      {2006, 1, 1, 38718}, {2024, 12, 31, 45657},  {9999, 12, 31, 2958465},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeDate(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
    const DateParts p = decodeDateTime(c.days);
    EXPECT_EQ(p.year, c.y);
    EXPECT_EQ(p.month, c.m);
    EXPECT_EQ(p.day, c.d);
  }
}

TEST(DateTime, DecodeEncodeRoundTripOverTheWholeRange) {
  // ASSERT stops at the first mismatch, so one error does not flood the output over the roughly
  // 37,600 sampled days.
  for (int64_t day = -693593; day <= 2958465; day += 97) {
    const DateParts p = decodeDateTime(static_cast<double>(day));
    ASSERT_EQ(encodeDate(p.year, p.month, p.day), static_cast<double>(day)) << day;
  }
}

TEST(DateTime, InvalidDatesAreRefused) {
  // 1900 is divisible by 100 but not by 400, so it has no 29 February; years 0 and 10000 lie
  // outside 1..9999.
  const int bad[][3] = {{2001, 2, 29}, {1900, 2, 29}, {0, 1, 1},    {10000, 1, 1},
                        {2000, 13, 1}, {2000, 0, 1},  {2000, 1, 0}, {2000, 4, 31}};
  for (const auto& b : bad) {
    TDateTime out = 123;
    EXPECT_FALSE(tryEncodeDate(b[0], b[1], b[2], out));
    EXPECT_THROW(encodeDate(b[0], b[1], b[2]), DateError);
  }
  // Hours must be 0–23, minutes 0–59 and milliseconds 0–999; a negative value is refused as well.
  EXPECT_THROW(encodeTime(24, 0, 0, 0), DateError);
  EXPECT_THROW(encodeTime(0, 60, 0, 0), DateError);
  EXPECT_THROW(encodeTime(0, 0, 0, 1000), DateError);
  EXPECT_THROW(encodeTime(-1, 0, 0, 0), DateError);
}

TEST(DateTime, TimeOfDayAndNegativeValues) {
  // 38718 is 01.01.2006, and encodeTime supplies only the fraction of the day.
  const DateParts p = decodeDateTime(38718 + encodeTime(13, 45, 30, 250));
  EXPECT_EQ(p.year, 2006);
  EXPECT_EQ(p.hour, 13);
  EXPECT_EQ(p.minute, 45);
  EXPECT_EQ(p.second, 30);
  EXPECT_EQ(p.millisecond, 250);
  // Before 1899 the date part is truncated toward zero, the time is the absolute fraction.
  const DateParts n = decodeDateTime(-1.25);
  EXPECT_EQ(n.year, 1899);
  EXPECT_EQ(n.month, 12);
  EXPECT_EQ(n.day, 29);
  EXPECT_EQ(n.hour, 6);
  EXPECT_EQ(formatDateTime(-1.25), "29.12.1899 06:00:00");
  // -0.5 truncates to day 0, not to day -1.
  EXPECT_EQ(formatDate(-0.5), "30.12.1899");
}

// The time part is omitted when it rounds to 00:00:00. Rounding is to the nearest second, so
// 86399.7 s becomes 86400 s and the date moves to the next day.
TEST(DateTime, Format) {
  struct Case {
    double value;
    const char* date;
    const char* dateTime;
  } const cases[] = {
      {38718, "01.01.2006", "01.01.2006"},
      {38718.5, "01.01.2006", "01.01.2006 12:00:00"},
      {38718 + encodeTime(10, 0, 0, 0), "01.01.2006", "01.01.2006 10:00:00"},
      {38718 + encodeTime(23, 59, 59, 0), "01.01.2006", "01.01.2006 23:59:59"},
      {38718 + 0.4 / 86400, "01.01.2006", "01.01.2006"},           // under half a second
      {38718 + 1.6 / 86400, "01.01.2006", "01.01.2006 00:00:02"},  // rounded to the second
      {38718 + 86399.7 / 86400, "01.01.2006", "02.01.2006"},       // rounds into the next day
      {38718 - 1e-9, "01.01.2006", "01.01.2006"},                  // just below a whole day
      {-693593, "01.01.0001", "01.01.0001"},
      {2958465, "31.12.9999", "31.12.9999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDate(c.value), c.date) << c.value;
    EXPECT_EQ(formatDateTime(c.value), c.dateTime) << c.value;
  }
  // 2958466 is one day past 31.12.9999 and -693594 one day before 01.01.0001; NaN and infinities
  // are refused too.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 2958466.0, -693594.0, 1e300}) {
    EXPECT_THROW(formatDate(bad), DateError) << bad;
    EXPECT_THROW(formatDateTime(bad), DateError) << bad;
    EXPECT_THROW(decodeDateTime(bad), DateError) << bad;
  }
}

// Two-digit years pivot between 49 and 50: "49" gives 2049 (54424) and "50" gives 1950 (18264).
// Blanks around the date are allowed, while a time, another separator, three-digit parts or
// trailing text make it invalid.
TEST(DateTime, Parse) {
  struct Case {
    const char* text;
    double days;  // NAN: no date
  } const cases[] = {
      {"01.01.2006", 38718}, {"1.1.2006", 38718}, {"  1.01.2006  ", 38718}, {"29.02.2000", 36585},
      {"1.1.06", 38718},     {"01.01.49", 54424}, {"01.01.50", 18264},      {"31.12.9999", 2958465},
      {"29.02.2001", NAN},   {"01.01.0000", NAN}, {"01.01.206", NAN},       {"001.01.2006", NAN},
      {"01.001.2006", NAN},  {"01/01/2006", NAN}, {"01.01.2006x", NAN},     {"", NAN},
      {"   ", NAN},          {"01.01", NAN},      {".01.2006", NAN},        {"01.01.2006 12:00", NAN},
      {"-1.01.2006", NAN},   {"32.01.2006", NAN}, {"01.01.20060", NAN},
  };
  for (const Case& c : cases) {
    const std::optional<TDateTime> d = parseDate(c.text);
    if (std::isnan(c.days)) {
      EXPECT_FALSE(d.has_value()) << c.text;
      EXPECT_THROW(strToDate(c.text), DateError) << c.text;
    } else {
      ASSERT_TRUE(d.has_value()) << c.text;
      EXPECT_EQ(*d, c.days) << c.text;
      EXPECT_EQ(strToDate(c.text), c.days);
    }
  }
  // The message quotes the text as given.
  EXPECT_EQ(lextest::ThrownMessage<DateError>([] { strToDate("3l.12.2005"); }),
            "'3l.12.2005' is not a valid date");
}

TEST(DateTime, TodayIsTheLocalDateWithoutTime) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const TDateTime t = today();
  EXPECT_EQ(t, std::floor(t));
  // Allow the day to turn over between the two calls.
  const TDateTime expect = encodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // If midnight passes between time() and today(), today() is one day ahead of the local date
  // computed first.
  EXPECT_TRUE(t == expect || t == expect + 1) << t << " vs " << expect;
}

// The extended format stores a 64-bit mantissa with an explicit leading bit and a 15-bit exponent
// biased by 0x3FFF, with the sign as the top bit. For example, 38718 = 0x973E × 2^0 with 15 bits
// after the leading one, so the exponent is 0x3FFF + 15 = 0x400E and the mantissa bytes 6–7 are
// 0x3E, 0x97.
TEST(Extended, KnownBytePatterns) {
  struct Case {
    double value;
    Extended80 bytes;
  } const cases[] = {
      {1.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {-2.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
      {38718.0, {0, 0, 0, 0, 0, 0, 0x3E, 0x97, 0x0E, 0x40}},
      {0.5, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x3F}},
      {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {HUGE_VAL, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
      {-HUGE_VAL, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}},
      // The smallest double denormal, 2^-1074, is a normal extended number.
      {fromBits(1), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B}},
      {DBL_MAX, {0, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x43}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toExtended(c.value), c.bytes) << c.value;
    EXPECT_EQ(bitsOf(fromExtended(c.bytes.data())), bitsOf(c.value)) << c.value;
  }
  EXPECT_EQ(formatDate(fromExtended(cases[2].bytes.data())), "01.01.2006");
}

// Every double has an exact extended form, so the round trip must keep all bits, including signed
// zeros and NaN payloads.
TEST(Extended, EveryDoubleRoundTripsExactly) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.1,
                                38718.5,
                                1e-310,
                                DBL_MIN,
                                DBL_MAX,
                                -DBL_MAX,
                                M_PI,
                                fromBits(1),
                                HUGE_VAL,
                                -HUGE_VAL,
                                fromBits(0x000FFFFFFFFFFFFFULL),
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::signaling_NaN(),
                                fromBits(0xFFF8000000000123ULL)};
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 200000; ++i) values.push_back(fromBits(rng()));
  for (double v : values) {
    const Extended80 e = toExtended(v);
    ASSERT_EQ(bitsOf(fromExtended(e.data())), bitsOf(v)) << std::hex << bitsOf(v);
  }
}

// A double keeps 52 fraction bits of the extended 63, so the low 11 bits (0x7FF) are rounded away
// and 0x400 is exactly half. With 0xC00 the kept last bit is odd, so the tie rounds up to 1 + 2ε.
// An all-ones mantissa carries into the exponent; at exponent +1023 that carry passes DBL_MAX and
// gives infinity.
TEST(Extended, RoundingAndRangeLimits) {
  const uint16_t one = 0x3FFF;
  const uint64_t top = 1ULL << 63;
  // Below a double's precision: ties go to even, others to nearest.
  EXPECT_EQ(fromExtended(ext(top | 0x400, one).data()), 1.0);                    // tie, even
  EXPECT_EQ(fromExtended(ext(top | 0xC00, one).data()), 1.0 + 2 * DBL_EPSILON);  // tie, odd
  EXPECT_EQ(fromExtended(ext(top | 0x401, one).data()), 1.0 + DBL_EPSILON);      // above tie
  EXPECT_EQ(fromExtended(ext(~0ULL, one).data()), 2.0);                          // carries
  EXPECT_EQ(fromExtended(ext(~0ULL, 0x3FFF + 1023).data()), HUGE_VAL);           // overflows
  EXPECT_EQ(fromExtended(ext(top, 0x3FFF + 1024).data()), HUGE_VAL);
  EXPECT_EQ(fromExtended(ext(top, 0x8000 | (0x3FFF + 5000)).data()), -HUGE_VAL);
  // Below the normal range: denormal results, then zero.
  EXPECT_EQ(fromExtended(ext(top, 0x3FFF - 1074).data()), fromBits(1));
  // 2^-1075 is exactly half the smallest denormal, and the tie goes to the even result, zero; any
  // bit above it rounds up instead.
  EXPECT_EQ(fromExtended(ext(top, 0x3FFF - 1075).data()), 0.0);              // tie, even
  EXPECT_EQ(fromExtended(ext(top | 1, 0x3FFF - 1075).data()), fromBits(1));  // above tie
  EXPECT_EQ(bitsOf(fromExtended(ext(top, 0x8000 | (0x3FFF - 3000)).data())), bitsOf(-0.0));
  // Extended denormals and pseudo-denormals lie far below a double: signed zero.
  EXPECT_EQ(bitsOf(fromExtended(ext(1, 0).data())), bitsOf(0.0));
  EXPECT_EQ(bitsOf(fromExtended(ext(top, 0x8000).data())), bitsOf(-0.0));
}

// Encodings the x87 treats as invalid come out as NaN. These are an exponent of all ones without
// the explicit leading bit, and a nonzero exponent whose leading bit is clear.
TEST(Extended, InvalidEncodingsAreNaN) {
  const uint64_t top = 1ULL << 63;
  EXPECT_TRUE(std::isnan(fromExtended(ext(top | 1, 0x7FFF).data())));           // signalling NaN
  EXPECT_TRUE(std::isnan(fromExtended(ext(top | (top >> 1), 0xFFFF).data())));  // quiet NaN
  EXPECT_TRUE(std::isnan(fromExtended(ext(0, 0x7FFF).data())));                 // pseudo-infinity
  EXPECT_TRUE(std::isnan(fromExtended(ext(1, 0x7FFF).data())));                 // pseudo-NaN
  EXPECT_TRUE(std::isnan(fromExtended(ext(top >> 1, 0x3FFF).data())));          // unnormal
  EXPECT_TRUE(std::isnan(fromExtended(ext(0, 0x4000).data())));                 // pseudo-zero
  // A NaN payload below the double's 52 bits is not lost as infinity.
  EXPECT_TRUE(std::isnan(fromExtended(ext(top | 0x7FF, 0x7FFF).data())));
}

#if defined(__x86_64__) || defined(__i386__)
// The hardware conversion from long double to double serves as the reference. When it gives NaN,
// only NaN-ness is compared, not the payload.
TEST(Extended, AgreesWithTheX87ForRandomEncodings) {
  static_assert(LDBL_MANT_DIG == 64, "long double is the x87 format here");
  std::mt19937_64 rng(777);
  for (int i = 0; i < 300000; ++i) {
    uint64_t mant = rng();
    uint16_t se;
    switch (i % 4) {
      case 0:
        se = static_cast<uint16_t>(rng());
        break;  // anything at all
      case 1:
        se = static_cast<uint16_t>(0x3FFF - 1100 + rng() % 120) | (rng() & 0x8000);
        break;  // denormal edge
      case 2:
        se = static_cast<uint16_t>(0x3FFF + 960 + rng() % 100) | (rng() & 0x8000);
        break;  // overflow edge
      default:
        se = static_cast<uint16_t>(0x3FFF - 200 + rng() % 400);
        mant |= 1ULL << 63;
        break;
    }
    // i % 8 == 3 always falls in the default case, so these ties have the leading bit set and lie
    // in the normal range.
    if (i % 8 == 3) mant = (mant & ~0x7FFULL) | 0x400;  // exact ties
    const Extended80 e = ext(mant, se);
    long double ld;
    // Copying 10 bytes into a long double relies on the x87 layout that the static_assert checks.
    std::memcpy(&ld, e.data(), 10);
    const double hw = static_cast<double>(ld);
    const double ours = fromExtended(e.data());
    if (std::isnan(hw)) {
      ASSERT_TRUE(std::isnan(ours)) << std::hex << se << " " << mant;
    } else {
      ASSERT_EQ(bitsOf(ours), bitsOf(hw)) << std::hex << se << " " << mant;
    }
  }
}
#endif
