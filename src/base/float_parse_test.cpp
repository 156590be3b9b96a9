/*
 * Runs ParseFloat and ParseInt over tables of texts and checks the value of accepted ones and the
 * error of refused ones. The main float table compares results bit by bit, so the sign of a zero
 * counts. For refused texts the tests look at the sentinel through Is, at the message text and,
 * for range errors, at the value held in the NumError. The tests share only constants and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "base/float_parse.h"
#include "base/quote.h"

namespace folivant::base {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Compares bytes because == holds 0.0 and -0.0 equal, which would let "-0" or "-1e-400" lose its
// sign unnoticed.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ParseFloatTest, AcceptsGoSyntax) {
  // "4e-324" lies nearest to the smallest subnormal double, about 4.94e-324, so it must read as
  // the same bits as 5e-324 and not as zero.
  const struct {
    std::string_view in;
    double want;
  } cases[] = {
      {"1", 1}, {"+1", 1}, {"-1", -1}, {"1e3", 1000}, {"1E3", 1000}, {"1e+3", 1000}, {"1.5", 1.5},
      {".5", 0.5}, {"5.", 5}, {"00012", 12}, {"-0", -0.0}, {"0.1", 0.1},
      {"0x1p-2", 0.25}, {"0X1P-2", 0.25}, {"0x1.8p1", 3}, {"0x.8p1", 1}, {"0xAp0", 10},
      {"0x1.fffffffffffff8p0", 2},  // rounds half to even
      {"0x_1p0", 1}, {"1_000", 1000}, {"1_23.50_0_0e+1_2", 1.235e14},
      {"inf", kInf}, {"+Inf", kInf}, {"-infinity", -kInf}, {"INFINITY", kInf},
      {"1e-400", 0}, {"-1e-400", -0.0},  // underflow is not an error
      {"4e-324", 5e-324}, {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.000000000000000000000000000000000000001", 1e-39},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = ParseFloat(c.in);
    // ASSERT leaves the whole test on failure, so *r below is reached only when a value is
    // present.
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_TRUE(SameBits(*r, c.want)) << *r;
  }
  // NaN has many bit patterns, so these inputs are checked with isnan and kept out of the table
  // above.
  for (std::string_view nan : {"NaN", "nan", "nAn"}) {
    auto r = ParseFloat(nan);
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::isnan(*r));
  }
}

TEST(ParseFloatTest, RejectsWhatGoRejects) {
  for (std::string_view in :
       {"", " 1", "1 ", "1e", "1e+", "e1", ".", "+", "-", "0x", "0x1", "0x1.8", "0xp1", "1p3", "1_", "_1",
        "1__0", "1._5", "1_.5", "+nan", "-NaN", "infin", "infinityx", "nan1", "1.2.3", "0b101",
        "1e5.5", "1,5", "0x1p", "1e_5", "0x1p-_2", "\xd9\xa1", "1e5_"}) {
    SCOPED_TRACE(in);
    auto r = ParseFloat(in);
    ASSERT_FALSE(r) << *r;
    EXPECT_TRUE(Is(r.error(), ErrSyntax));
    // Quote builds the expected text, since inputs with bytes outside ASCII may appear escaped in
    // the message.
    EXPECT_EQ(r.error().Message(), "strconv.ParseFloat: parsing " + Quote(in) + ": invalid syntax");
  }
}

TEST(ParseFloatTest, OverflowIsRangeErrorWithInfinity) {
  // "1.7976931348623159e308" is just past the largest double, while the accepted table has the
  // same number ending in 57.
  const struct {
    std::string_view in;
    double value;
  } cases[] = {
      {"1e400", kInf}, {"-1e400", -kInf}, {"1.7976931348623159e308", kInf}, {"0x1p1024", kInf},
      {"-0x1p1024", -kInf}, {"1e99999999", kInf}, {"123456789e99999", kInf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = ParseFloat(c.in);
    ASSERT_FALSE(r);
    EXPECT_TRUE(Is(r.error(), ErrRange));
    const NumError* ne = As<NumError>(r.error());
    ASSERT_NE(ne, nullptr);
    EXPECT_TRUE(ne->range);
    EXPECT_EQ(ne->value, c.value);
  }
  EXPECT_EQ(ParseFloat("1e400").error().Message(), R"(strconv.ParseFloat: parsing "1e400": value out of range)");
  // Hexadecimal underflow rounds to zero quietly.
  auto tiny = ParseFloat("0x1p-1080");
  // 2^-1080 is far below the smallest subnormal, 2^-1074.
  ASSERT_TRUE(tiny);
  EXPECT_EQ(*tiny, 0);
}

TEST(ParseIntTest, DecimalOnly) {
  const struct {
    std::string_view in;
    int64_t want;
  } ok[] = {
      {"0", 0}, {"-0", 0}, {"+5", 5}, {"0012", 12}, {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : ok) {
    SCOPED_TRACE(c.in);
    auto r = ParseInt(c.in);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, c.want);
  }
  for (std::string_view in : {"", "+", "-", "1_000", " 1", "1 ", "0x10", "1.0", "1e3", "\xd9\xa1"}) {
    SCOPED_TRACE(in);
    auto r = ParseInt(in);
    ASSERT_FALSE(r);
    EXPECT_TRUE(Is(r.error(), ErrSyntax));
    EXPECT_EQ(r.error().Message(), "strconv.ParseInt: parsing " + Quote(in) + ": invalid syntax");
  }
  // The first two inputs are one step beyond each end of int64_t.
  const struct {
    std::string_view in;
    // As a double, 9223372036854775807 rounds to 2^63, so this comparison cannot tell the limit
    // from its neighbour.
    double clamp;
  } range[] = {
      {"9223372036854775808", 9223372036854775807.0},
      {"-9223372036854775809", -9223372036854775808.0},
      {"99999999999999999999999", 9223372036854775807.0},
  };
  for (const auto& c : range) {
    SCOPED_TRACE(c.in);
    auto r = ParseInt(c.in);
    ASSERT_FALSE(r);
    EXPECT_TRUE(Is(r.error(), ErrRange));
    EXPECT_EQ(r.error().Message(), "strconv.ParseInt: parsing " + Quote(c.in) + ": value out of range");
    EXPECT_EQ(As<NumError>(r.error())->value, c.clamp);
  }
}

}  // namespace
}  // namespace folivant::base
