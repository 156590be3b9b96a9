#include "canvas/geom/format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

namespace folivant::canvas {
namespace {

TEST(Format, Num) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0.5, ".5"},          {-0.0, "0"},          {0.0, "0"},
      {1e6, "1e6"},         {123.456789012, "123.45679"}, {0.001, ".001"},
      {0.0001, "1e-4"},     {1e21, "1e21"},       {1.2345678e-10, ".12345678e-9"},
      {15000, "15e3"},      {100, "100"},         {1000, "1e3"},
      {1234567.8, "1234567.8"}, {123456789, "123456790"}, {0.0012, ".0012"},
      {12.5, "12.5"},       {-0.25, "-.25"},      {0.00012345, "12345e-8"},
      {1.5e-5, "15e-6"},    {-1e6, "-1e6"},       {1, "1"},
      {99999999.5, "1e8"},  {0.1 + 0.2, ".3"},    {5e-324, "49406565e-331"},
      {1.7976931348623157e308, "17976931e301"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(num{c.v}.String(), c.want);
  }
}

TEST(Format, Dec) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0.5, ".5"},
      {-0.000000001, "0"},
      {-0.0, "0"},
      {12345.678912, "12345.679"},
      {99.9999996, "100"},
      {2, "2"},
      {3e9, "3000000000.0"},
      {-3e9, "-3000000000.0"},
      {1.234567849, "1.2345679"},
      {0.00012346, ".00012346"},
      {123456789.123456789, "123456789.12345679"},
      {-0.5, "-.5"},
      {2147483647, "2147483647"},
      {2147483648, "2147483648.0"},
      {-2147483648, "-2147483648"},
      {1e-9, "0"},
      {9999.99999999, "10000"},
      {10, "10"},
      {1.5, "1.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(dec{c.v}.String(), c.want);
  }
}

TEST(Format, NonFiniteNeverReachesDocumentText) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double v : {inf, -inf, nan}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(num{v}.String(), "0");
    EXPECT_EQ(dec{v}.String(), "0");
  }
}

TEST(Format, NumEps) {
  EXPECT_EQ(numEps{0.5}.String(), "0.5");
  EXPECT_EQ(numEps{1.0 / 3.0}.String(), "0.3333333333");
  EXPECT_EQ(numEps{1e20}.String(), "1e+20");
  EXPECT_EQ(numEps{std::nan("")}.String(), "NaN");
  EXPECT_EQ(numEps{std::numeric_limits<double>::infinity()}.String(), "+Inf");
}

TEST(Format, AppendReusesTheBuffer) {
  std::string s = "x=";
  AppendNum(s, 0.5);
  s += ' ';
  AppendDec(s, 3e9);
  EXPECT_EQ(s, "x=.5 3000000000.0");
}

// The short ways below 1e7 must give the conversion's digits for every
// value they take: halves at the eighth decimal (exact ones go to the even
// neighbour), the doubles just beside them, and values of every magnitude.
// Beside Step 1's text, the whole AppendDec text against the steps done on
// the conversion's text (the rounding to Precision significant digits and
// its carries among them).
TEST(Format, FixedDecimalsMatchesTheGeneralConversion) {
  std::vector<double> values = {0.0, -0.0, 1e-9, -1e-9, 5e-9, 4.9999999e-9, 0.5, 1.0 / 3.0, -2.0 / 3.0,
                                9999999.999999999, 9999999.99999999, 9999999.9999999, 123.456789125,
                                2.8346457, 276.99168, 0.000000015, 1e-320, -1e-320};
  for (int m = 1; m <= 40; ++m) {
    for (int k = 1; k < 64; k += 2) values.push_back(std::ldexp(k, -m));  // exact binary fractions, ties among them
  }
  for (double w : {1.0, 9.0, 99.0, 999.0, 9999.0, 99999.0, 999999.0, 9999999.0}) {
    // Nines that carry into the integer part when rounded to 8 digits.
    for (double d : {0.99999999, 0.9999999, 0.999999949, 0.99999995, 0.5, 0.05, 0.00000005, 0.000000049}) {
      values.push_back(w + d);
      values.push_back(-(w + d));
    }
  }
  for (int k = 0; k < 4000; ++k) {
    // Nearest doubles to halves of the eighth decimal and their neighbours.
    const double half = (2.0 * k + 1) / 2e8 + (k % 7) * 13.0;
    values.push_back(half);
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(std::nextafter(half, 1e9));
  }
  std::mt19937_64 rng(20261217);
  for (int k = 0; k < 200000; ++k) {
    const double mag = std::ldexp(1.0, static_cast<int>(rng() % 60) - 36);
    const double v = std::uniform_real_distribution<double>(-mag, mag)(rng);
    values.push_back(v);
    values.push_back(std::round(v * 1e8) / 1e8 + (rng() % 2 ? 5e-9 : -5e-9));
  }
  for (double v : values) {
    char fast[32], slow[400];
    char* end = FixedDecimals(v, fast);
    const auto ref = std::to_chars(slow, slow + sizeof slow, v, std::chars_format::fixed, 8);
    if (!(std::fabs(v) < 1e7)) {
      EXPECT_EQ(end, nullptr) << v;
      continue;
    }
    ASSERT_NE(end, nullptr) << v;
    ASSERT_EQ(std::string_view(fast, end - fast), std::string_view(slow, ref.ptr - slow)) << std::hexfloat << v;
    std::string whole, steps;
    AppendDec(whole, v);
    AppendDecFromFixed(steps, std::string_view(slow, ref.ptr - slow), v);
    ASSERT_EQ(whole, steps) << std::hexfloat << v;
  }
  char buf[32];
  for (double v : {1e7, -1e7, 3e9, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(FixedDecimals(v, buf), nullptr) << v;
  }
}

}  // namespace
}  // namespace folivant::canvas
