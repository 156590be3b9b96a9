#include "canvas/color.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace folivant::canvas {
namespace {

TEST(HexTest, Forms) {
  struct Case {
    const char* text;
    RGBA want;
  } cases[] = {
      {"#f00", {255, 0, 0, 255}},
      {"ff000080", {128, 0, 0, 128}},
      {"#f008", {136, 0, 0, 136}},
      {"12345", {0, 0, 0, 255}},        // unsupported length: opaque black
      {"#12g456", {18, 4, 86, 255}},    // g reads as 0
      {"#ABCDEF", {0xab, 0xcd, 0xef, 255}},
      {"#55555593", {48, 48, 48, 147}}, // the float factor decides the last unit
      {"", {0, 0, 0, 255}},
      {"#", {0, 0, 0, 255}},
      {"#00000000", {0, 0, 0, 0}},
      {"\xc3\xa9" "f", {0, 0, 255, 255}},  // two bytes of é read as 0, then f
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Hex(c.text), c.want);
  }
}

TEST(ColorSpaceTest, LinearPassesThroughPremultiplied) {
  const ColorSpace& cs = DefaultColorSpace();
  EXPECT_TRUE(cs.IsLinear());
  EXPECT_EQ(cs.ToLinear({10, 20, 30, 40}), (RGBA{10, 20, 30, 40}));
  EXPECT_EQ(cs.FromLinear({200, 20, 30, 40}), (RGBA{40, 20, 30, 40}));
  auto f = ToLinearFunc(cs);
  EXPECT_EQ(f({1, 2, 3, 4}), (RGBA{1, 2, 3, 4}));
}

TEST(ColorSpaceTest, SRGBTablesFollowTheTransferFunctions) {
  const SRGBTables& t = SRGBTable();
  ASSERT_EQ(t.ToLinear.size(), 65536u);
  ASSERT_EQ(t.FromLinear.size(), 65536u);
  EXPECT_EQ(t.ToLinear[0], 0u);
  EXPECT_EQ(t.ToLinear[65535], 65535u);
  EXPECT_EQ(t.FromLinear[65535], 65535u);
  // The linear segment: v/12.92 for small v.
  EXPECT_EQ(t.ToLinear[1292], static_cast<uint32_t>(1292.0 / 65535.0 / 12.92 * 65535.0 + 0.5));
  // Mid grey: sRGB 0.5 is about 0.214 linear.
  EXPECT_NEAR(t.ToLinear[32768] / 65535.0, 0.2140, 1e-3);
  // A round trip stays within a few units.
  for (int i = 0; i < 65536; i += 4099) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(static_cast<double>(t.FromLinear[t.ToLinear[i]]), i, 40.0);
  }
  EXPECT_EQ(&SRGBTable(), &t);  // built once
}

}  // namespace
}  // namespace folivant::canvas
