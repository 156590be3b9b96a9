/*
 * These tests pin how millimetre regions and colour text turn into rectangles and fill tokens, and
 * which inputs the redaction turns down. They feed literal values straight to the helpers and to
 * the unguarded entry point, so no valid PDF is needed. No state is shared between the tests, and
 * they can run in any order.
 */
#include "pdf/output/redact.h"

#include <gtest/gtest.h>

#include <string>

namespace folivant::pdf {
namespace {

// The y axis flips: the region's top, 10 mm down, gives Y1 = 841.89 - 28.3465, and its bottom, 15
// mm down, gives Y0.
TEST(Redact, RegionsBecomeVisiblePagePoints) {
  std::vector<redactRect> r = redactRegionRects({{1, 10, 10, 20, 5}}, 841.89);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0].X0, 28.3465, 1e-9);
  EXPECT_NEAR(r[0].X1, 85.0395, 1e-9);
  EXPECT_NEAR(r[0].Y0, 799.3703, 1e-4);
  EXPECT_NEAR(r[0].Y1, 813.5435, 1e-4);
}

// Alpha scales the colour: 0x80 is 128, so full red becomes 128/255.
TEST(Redact, FillColour) {
  struct Case {
    const char* text;
    std::array<double, 3> want;
  } cases[] = {
      {"", {0, 0, 0}},
      {"transparent", {0, 0, 0}},
      {"#FF000080", {128.0 / 255, 0, 0}},
      {"#00FF00", {0, 1, 0}},
  };
  for (const Case& c : cases) {
    std::array<double, 3> got = redactionFill(c.text);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << c.text;
  }
}

TEST(Redact, BoxTokensInUserSpace) {
  // A page turned by 90 degrees: visible (10, 20)-(30, 40) is user x 572..592, y 10..30.
  std::string t = redactionBoxTokens({{10, 20, 30, 40}}, "#FF000080", {0, -1, 1, 0, 0, 612});
  EXPECT_EQ(t, "\nq\n0.5020 0.0000 0.0000 rg\n572.0000 10.0000 20.0000 20.0000 re f\nQ\n");
  EXPECT_EQ(redactionBoxTokens({{0, 0, 1, 1}}, "", {0, 0, 0, 0, 0, 0}), "") << "singular base: no box";
}

// The second case is one byte over the limit. The message checks are exact, except for the last,
// where only the prefix is fixed.
TEST(Redact, RefusesBadInputBeforeParsing) {
  const std::vector<RedactRegion> one = {{1, 10, 10, 10, 10}};
  struct Case {
    std::string data;
    std::vector<RedactRegion> regions;
    std::string want;
  } cases[] = {
      {"", one, "no PDF data supplied"},
      {std::string(static_cast<size_t>(kMaxRedactBytes) + 1, ' '), one, "pdf exceeds the 256 MiB redaction limit"},
      {"%PDF-1.4", {}, "no redaction regions supplied"},
  };
  for (const Case& c : cases) {
    auto r = redactPDFBytes(c.data, c.regions, {}, {});
    ASSERT_FALSE(r.has_value()) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
  }
  auto text = redactPDFBytes("not a pdf", one, {}, {});
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().Message().rfind("read pdf: ", 0), 0u) << text.error().Message();
}

}  // namespace
}  // namespace folivant::pdf
