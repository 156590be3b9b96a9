/*
 * Checks decimal rounding, arithmetic and conversions, mostly by comparing printed text. Operands
 * are largely written as numerals and parsed by one helper, so no binary double blurs them;
 * conversions from double are tried separately. Text drops trailing zeros of the fraction, so a
 * check through it cannot tell 1.50 from 1.5; Fixed is used where the number of decimals matters.
 * The tests share no state and may run in any order.
 */
#include "expr/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace folivant::expr {
namespace {

// Text that is not a plain numeral makes value() throw, which fails the running test, so malformed
// input goes to FromText directly.
Decimal d(const char* s) { return Decimal::FromText(s).value(); }

// Rounding at a number of decimals, halves away from zero, on the decimal
// value as written (1.005 and 2.675 are just below their halves in binary).
TEST(DecimalTest, Round) {
  struct Case {
    const char* in;
    int digits;
    const char* text;   // Text()
    const char* fixed;  // Fixed(digits) for digits >= 0
  };
  const Case cases[] = {
      {"1.005", 2, "1.01", "1.01"},
      {"-1.005", 2, "-1.01", "-1.01"},
      {"2.675", 2, "2.68", "2.68"},
      {"1.0049999", 2, "1", "1.00"},
      {"72.335", 2, "72.34", "72.34"},
      {"999.995", 2, "1000", "1000.00"},
      {"0.005", 2, "0.01", "0.01"},
      {"0.004", 2, "0", "0.00"},
      {"-0.004", 2, "-0", "-0.00"},
      {"2.5", 0, "3", "3"},
      {"-2.5", 0, "-3", "-3"},
      {"1250", -2, "1300", nullptr},
      {"1.25", 5, "1.25", "1.25000"},
      {"12345678901234567890.125", 2, "12345678901234567890.13", "12345678901234567890.13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(d(c.in).Round(c.digits).Text(), c.text);
    // Rows with negative digits carry nullptr because Fixed clamps them to 0: 1250 at -2 would
    // print "1250", not "1300".
    if (c.fixed != nullptr) EXPECT_EQ(d(c.in).Fixed(c.digits), c.fixed);
  }
}

TEST(DecimalTest, ArithmeticIsExact) {
  EXPECT_EQ((d("0.1") + d("0.2")).Text(), "0.3");
  EXPECT_EQ((d("120.00") + d("0.88") + d("9.95") + d("6.67")).Text(), "137.5");
  EXPECT_EQ((d("137.50") * d("23")).Div(d("100"))->Text(), "31.625");
  // 10.50 / 100 is 0.105, an exact half at two decimals, so it goes up to 0.11.
  EXPECT_EQ((d("2.10") * d("5")).Div(d("100"))->Round(2).Text(), "0.11");
  EXPECT_EQ((d("1") - d("0.9")).Text(), "0.1");
  EXPECT_EQ((d("12345678901234567890") * d("10")).Text(), "123456789012345678900");
  EXPECT_EQ((-d("3")).Text(), "-3");
  // A zero is recognised by its coefficient, so the exponent of -2 in 0.00 makes no difference.
  EXPECT_FALSE(d("1").Div(d("0.00")).has_value());
  // A division that does not end keeps 34 significant digits.
  EXPECT_EQ(d("2").Div(d("3"))->Text(), "0.6666666666666666666666666666666667");
  EXPECT_TRUE(d("1.50").Equal(d("1.5")));
  EXPECT_TRUE(d("-0.01").Less(d("0")));
  EXPECT_TRUE(d("2").LessEqual(d("2.00")));
  EXPECT_EQ(d("-1.5").Floor().Text(), "-2");
  EXPECT_EQ(d("-1.5").Ceil().Text(), "-1");
  EXPECT_EQ(d("-1.5").Abs().Text(), "1.5");
  EXPECT_TRUE(d("3.000").IsInteger());
  EXPECT_FALSE(d("3.001").IsInteger());
  // Truncation goes toward zero; Floor would give -8 here.
  EXPECT_EQ(d("-7.9").ToInt64(), -7);
  EXPECT_FALSE(d("99999999999999999999").ToInt64().has_value());
  EXPECT_EQ(d("0.1").ToDouble(), 0.1);
}

TEST(DecimalTest, Conversions) {
  EXPECT_EQ(Decimal::FromDouble(1.005).Text(), "1.005");
  EXPECT_EQ(Decimal::FromDouble(1e6).Text(), "1000000");
  EXPECT_EQ(Decimal::FromDouble(1e-7).Text(), "0.0000001");
  // The sign of a negative zero survives the trip through the double's digits.
  EXPECT_EQ(Decimal::FromDouble(-0.0).Text(), "-0");
  EXPECT_EQ(Decimal::FromDouble(std::nan("")).Text(), "NaN");
  EXPECT_TRUE(Decimal::FromDouble(std::nan("")).IsNaN());
  EXPECT_EQ(Decimal::FromDouble(-std::numeric_limits<double>::infinity()).Text(), "-Inf");
  EXPECT_FALSE(Decimal::FromDouble(std::numeric_limits<double>::infinity()).IsFinite());
  EXPECT_EQ(Decimal::FromInt(std::numeric_limits<int64_t>::min()).Text(), "-9223372036854775808");
  EXPECT_EQ(Decimal::FromUint(18446744073709551615u).Text(), "18446744073709551615");
  // Digits of coefficients on both sides of 2^64, with and without decimals.
  for (const char* text : {"18446744073709551616", "-18446744073709551617", "1844674407370955161.5",
                           "18446744073709551616.25", "0.00018446744073709551616", "1000000000000000000000"}) {
    // In 10^21 two digits come from 128-bit division; the remaining 10^19 fits 64 bits.
    EXPECT_EQ(d(text).Text(), text);
  }
  // Round returns this value unchanged, since its exponent 0 is already coarser than -2; the two
  // zeros are added while printing.
  EXPECT_EQ(d("18446744073709551616").Fixed(2), "18446744073709551616.00");
  EXPECT_EQ(d("-0.05").Fixed(3), "-0.050");
  EXPECT_EQ(Decimal().Text(), "0");
  EXPECT_TRUE(Decimal().IsZero());
  for (const char* bad : {"", "-", ".", "1e3", "1,5", "0x10", " 1", "1.2.3", "inf"}) {
    EXPECT_FALSE(Decimal::FromText(bad).has_value()) << bad;
  }
  EXPECT_EQ(d("+.5").Text(), "0.5");
  EXPECT_EQ(d("1.50").Fixed(1), "1.5");
  EXPECT_EQ(d("1.55").Fixed(1), "1.6");
  // More digits than decimal128 holds round to 34 significant digits.
  EXPECT_EQ(d("1234567890123456789012345678901234567").Text(), "1234567890123456789012345678901235000");
}

}  // namespace
}  // namespace folivant::expr
