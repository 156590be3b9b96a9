#include "canvas/geom/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
}  // namespace folivant::canvas
