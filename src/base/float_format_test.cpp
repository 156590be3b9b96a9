/*
 * Pins the exact bytes of the float texts. Tables of values and wanted strings cover the layouts,
 * rounding and special values; a long run of generated doubles then checks what tables cannot,
 * that the texts read back to the same bits and switch to an exponent only where they should.
 * JsonNumber is tested beside the others because its layout differs: it stays plain up to 1e21 and
 * does not pad the exponent.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "base/float_format.h"
#include "base/json_value.h"

namespace folivant::base {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

struct Case {
  double v;
  const char* want;
};

// The switch looks at the decimal exponent, not the digit count: 999999 has exponent 5 and stays
// plain, 1500000 has 6 and becomes "1.5e+06", while 123456.7 stays plain with seven digits. At the
// small end 0.0001 (-4) is plain and 0.00001 (-5) is not.
TEST(FormatFloatTest, VFormMatchesGo) {
  const Case cases[] = {
      {0, "0"}, {-0.0, "-0"}, {1, "1"}, {-1, "-1"}, {0.1, "0.1"}, {1.5, "1.5"},
      {1500000, "1.5e+06"}, {123456, "123456"}, {100000, "100000"}, {999999, "999999"},
      {1e6, "1e+06"}, {123456.7, "123456.7"}, {1234567.8, "1.2345678e+06"},
      {123456789, "1.23456789e+08"}, {0.0001, "0.0001"}, {0.000123, "0.000123"},
      {0.00001, "1e-05"}, {1.23e-5, "1.23e-05"}, {1e21, "1e+21"}, {1e100, "1e+100"},
      {1e-100, "1e-100"}, {3.141592653589793, "3.141592653589793"},
      {0.1 + 0.2, "0.30000000000000004"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"}, {-2.5e-5, "-2.5e-05"}, {12345.678, "12345.678"},
      {std::nan(""), "NaN"}, {kInf, "+Inf"}, {-kInf, "-Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatFloatV(c.v), c.want);
    // A negative precision falls back to the shortest form, so both calls must agree.
    EXPECT_EQ(FormatFloatGPrec(c.v, -1), c.want);
  }
}

TEST(FormatFloatTest, FixedForms) {
  const struct {
    double v;
    int prec;
    const char* want;
  } cases[] = {
      {1e21, -1, "1000000000000000000000"},
      {1e23, -1, "100000000000000000000000"},  // shortest digits, not the exact binary value
      {0.000001, -1, "0.000001"},
      {1.5, -1, "1.5"},
      {0, -1, "0"},
      {-0.0, -1, "-0"},
      {123456789, -1, "123456789"},
      {2.5, 0, "2"},  // exact halves round to even
      {3.5, 0, "4"},
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {1.005, 2, "1.00"},  // 1.005 is slightly below in binary
      {-0.001, 2, "-0.00"},
      {1e21, 1, "1000000000000000000000.0"},
      {1.0 / 3, 5, "0.33333"},
      {kInf, 2, "+Inf"},
      {std::nan(""), -1, "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatFloatF(c.v, c.prec), c.want);
  }
  // The smallest double has the single digit 5 at decimal place 324, so the shortest fixed form
  // must write 323 zeros before it.
  std::string tiny = FormatFloatF(5e-324, -1);
  EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
}

TEST(FormatFloatTest, ExponentAndPrecisionForms) {
  const struct {
    double v;
    int prec;
    const char* want;
  } e_cases[] = {
      {1500000, -1, "1.5e+06"}, {0, -1, "0e+00"}, {-0.0, -1, "-0e+00"}, {1234.5678, 2, "1.23e+03"},
      {0, 3, "0.000e+00"}, {1e-300, 1, "1.0e-300"}, {9.99, 1, "1.0e+01"}, {5e-324, -1, "5e-324"},
      {2.5, 0, "2e+00"}, {-kInf, 3, "-Inf"},
  };
  // Rounding can carry into the exponent: 9.99 with one fraction digit rounds to 10, giving
  // "1.0e+01", and the dropped zero is padded back.
  for (const auto& c : e_cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatFloatE(c.v, c.prec), c.want);
  }
  const struct {
    double v;
    int prec;
    const char* want;
  } g_cases[] = {
      {100, 3, "100"}, {1000, 3, "1e+03"}, {0.5, 3, "0.5"}, {1234.5678, 3, "1.23e+03"},
      {0.0001234, 3, "0.000123"}, {0.00001234, 3, "1.23e-05"}, {0, 3, "0"}, {2.5, 0, "2"},
      {99.9, 2, "1e+02"}, {1.0 / 3, 10, "0.3333333333"}, {100000, 5, "1e+05"}, {100000, 6, "100000"},
      {0.1, 20, "0.10000000000000000555"}, {-1.5, 2, "-1.5"},
  };
  // The switch is judged after rounding: 99.9 to two digits becomes 100, whose exponent 2 reaches
  // the precision, so it prints "1e+02". By the same rule 100000 is plain with precision 6 but not
  // with 5. Precision 0 counts as 1.
  for (const auto& c : g_cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatFloatGPrec(c.v, c.prec), c.want);
  }
}

// NaN and the infinities become null, as JSON has no number for them. Exponents are unpadded:
// "1e-7" here, "1e-07" in the %v form.
TEST(JsonNumberTest, MatchesEncodingJson) {
  const Case cases[] = {
      {1500000, "1500000"}, {1e21, "1e+21"}, {-1e21, "-1e+21"}, {1e20, "100000000000000000000"},
      {1e-6, "0.000001"}, {1e-7, "1e-7"}, {1.5e-7, "1.5e-7"}, {1e-10, "1e-10"}, {1e-100, "1e-100"},
      {0, "0"}, {-0.0, "-0"}, {0.1, "0.1"}, {3.0, "3"}, {123456789.125, "123456789.125"},
      {1.2345e25, "1.2345e+25"}, {5e-324, "5e-324"}, {std::nan(""), "null"}, {kInf, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(JsonNumber(c.v), c.want);
  }
}

// Comparing bits tells -0 from 0, which == treats as equal.
uint64_t Bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

// The end pointer is checked too, since from_chars would accept a valid number followed by stray
// characters.
double ReadBack(const std::string& s) {
  double d = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  EXPECT_EQ(r.ec, std::errc()) << s;
  EXPECT_EQ(r.ptr, s.data() + s.size()) << s;
  return d;
}

// Decimal exponent of the shortest digits, read from the 'e' form.
int DecimalExponent(double v) {
  // For "1.5e+06" the part after the 'e' is "+06", which stoi reads in base ten as 6.
  std::string e = FormatFloatE(v, -1);
  return std::stoi(e.substr(e.find('e') + 1));
}

// Many random doubles: every text reads back to the same bits, and the
// layout switches to an exponent exactly at the documented thresholds.
TEST(FormatFloatTest, RandomValuesReadBackExactly) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937_64 rng(20240611);
  std::uniform_int_distribution<int> digits(1, 17), exps(-30, 30);
  for (int i = 0; i < 200000; ++i) {
    double v;
    if (i % 2 == 0) {
      // Random bits spread over the whole exponent range, so they seldom give everyday magnitudes;
      // the other branch supplies those.
      uint64_t u = rng();
      std::memcpy(&v, &u, sizeof v);
      if (!std::isfinite(v)) continue;
    } else {
      // "Human" numbers: a few digits at a moderate exponent.
      v = static_cast<double>(rng() % 1000000000000000000ULL) /
          std::pow(10.0, digits(rng)) * std::pow(10.0, exps(rng));
    }
    // Hexadecimal form shows the failing value exactly, without relying on the decimal code under
    // test.
    SCOPED_TRACE(testing::Message() << std::hexfloat << v);
    const std::string sv = FormatFloatV(v);
    const std::string sj = JsonNumber(v);
    ASSERT_EQ(Bits(ReadBack(sv)), Bits(v)) << sv;
    ASSERT_EQ(Bits(ReadBack(sj)), Bits(v)) << sj;
    ASSERT_EQ(Bits(ReadBack(FormatFloatF(v, -1))), Bits(v));
    ASSERT_EQ(Bits(ReadBack(FormatFloatE(v, -1))), Bits(v));
    // Zero is left out because it lies below 1e-6 and yet prints as "0", without an exponent.
    if (v != 0) {
      const int exp = DecimalExponent(v);
      ASSERT_EQ(sv.find('e') != std::string::npos, exp < -4 || exp >= 6) << sv;
      const double abs = std::fabs(v);
      ASSERT_EQ(sj.find('e') != std::string::npos, abs < 1e-6 || abs >= 1e21) << sj;
    }
    ASSERT_EQ(sj.find(".0e"), std::string::npos);
    ASSERT_FALSE(sj.ends_with(".0")) << sj;
  }
}

}  // namespace
}  // namespace folivant::base
