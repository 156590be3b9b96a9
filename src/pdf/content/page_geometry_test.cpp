/*
 * Checks page sizes, base matrices, user units and number reading against exact expected values.
 * The geometry tests fill page attributes by hand, first comparing whole matrices and then mapping
 * the corners of a box through them. The user unit tests use fixtures for real page trees and
 * `chain` for trees of a chosen depth, which is how the search limit is reached.
 */
#include "pdf/content/page_geometry.h"

#include <gtest/gtest.h>

#include "platform/pdf/testing_import_fixtures.h"

namespace folivant::pdf {
namespace {

using platform::pdf::testing::OpenImportFixture;
using platform::pdf::Box;
using platform::pdf::PageAttributes;
using platform::pdf::Value;

// The matrix applied to one point, first coordinate here and second below. With the 90 degree
// matrix {0, -1, 1, 0, -20, 110}, the point (110, 20) gives 20 - 20 = 0 and -110 + 110 = 0.
PDFMatrix::value_type applyX(const PDFMatrix& m, double x, double y) { return m[0] * x + m[2] * y + m[4]; }
PDFMatrix::value_type applyY(const PDFMatrix& m, double x, double y) { return m[1] * x + m[3] * y + m[5]; }

TEST(VisiblePageGeometry, BoxesAndRotations) {
  const Box a4{0, 0, 595, 842};
  // This box starts away from the origin and is not square, so a missing offset or a missing swap
  // of width and height changes the result.
  const Box odd{10, 20, 110, 220};
  // The last row asks for a turn of 90 but expects the default size unswapped and the identity,
  // because without a media box the function returns before it looks at the rotation.
  struct Case {
    const char* label;
    std::optional<Box> media, crop;
    int rotate;
    double w, h;
    PDFMatrix base;
  } cases[] = {
      {"plain", a4, std::nullopt, 0, 595, 842, {1, 0, 0, 1, 0, 0}},
      {"offset box", odd, std::nullopt, 0, 100, 200, {1, 0, 0, 1, -10, -20}},
      {"rotate 90", odd, std::nullopt, 90, 200, 100, {0, -1, 1, 0, -20, 110}},
      {"rotate 180", odd, std::nullopt, 180, 100, 200, {-1, 0, 0, -1, 110, 220}},
      {"rotate 270", odd, std::nullopt, 270, 200, 100, {0, 1, -1, 0, 220, -10}},
      {"rotate -90 is 270", odd, std::nullopt, -90, 200, 100, {0, 1, -1, 0, 220, -10}},
      {"rotate 450 is 90", odd, std::nullopt, 450, 200, 100, {0, -1, 1, 0, -20, 110}},
      {"rotate 45 is 0", odd, std::nullopt, 45, 100, 200, {1, 0, 0, 1, -10, -20}},
      {"crop box wins", a4, Box{50, 60, 150, 160}, 0, 100, 100, {1, 0, 0, 1, -50, -60}},
      {"crop box not clipped to media", odd, Box{0, 0, 500, 500}, 0, 500, 500, {1, 0, 0, 1, 0, 0}},
      {"zero-width crop falls back", a4, Box{10, 10, 10, 500}, 0, 595, 842, {1, 0, 0, 1, 0, 0}},
      {"empty media", Box{0, 0, 0, 0}, std::nullopt, 0, 612, 792, {1, 0, 0, 1, 0, 0}},
      {"no media", std::nullopt, std::nullopt, 90, 612, 792, {1, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PageAttributes attrs;
    attrs.MediaBox = c.media;
    attrs.CropBox = c.crop;
    attrs.Rotation = c.rotate;
    PageGeometry g = visiblePageGeometry(&attrs);
    EXPECT_EQ(g.Width, c.w);
    EXPECT_EQ(g.Height, c.h);
    EXPECT_EQ(g.Base, c.base);
  }
  PageGeometry none = visiblePageGeometry(nullptr);
  EXPECT_EQ(none.Width, 612);
  EXPECT_EQ(none.Height, 792);
  EXPECT_EQ(none.Base, kIdentityMatrix);
}

TEST(VisiblePageGeometry, TheBaseMatrixMapsTheBoxOntoTheVisiblePage) {
  // Every corner of the box lands on a corner of [0, 0, w, h]; at 90 the
  // user-space point (10, 220) lands on (200, 100).
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    PageAttributes attrs;
    attrs.MediaBox = Box{10, 20, 110, 220};
    attrs.Rotation = rotate;
    PageGeometry g = visiblePageGeometry(&attrs);
    for (auto [x, y] : {std::pair{10.0, 20.0}, {110.0, 20.0}, {10.0, 220.0}, {110.0, 220.0}}) {
      const double vx = applyX(g.Base, x, y), vy = applyY(g.Base, x, y);
      // Exact comparison works here because the coordinates are small whole numbers, which doubles
      // add and multiply without rounding.
      EXPECT_TRUE(vx == 0 || vx == g.Width) << vx;
      EXPECT_TRUE(vy == 0 || vy == g.Height) << vy;
    }
  }
  // Landing on corners does not prove the direction of the turn: the 270 matrix passes that check
  // too, but would send (10, 220) to (0, 0). These two values pin it down.
  PageAttributes attrs;
  attrs.MediaBox = Box{10, 20, 110, 220};
  attrs.Rotation = 90;
  PageGeometry g = visiblePageGeometry(&attrs);
  EXPECT_EQ(applyX(g.Base, 10, 220), 200);
  EXPECT_EQ(applyY(g.Base, 10, 220), 100);
}

TEST(PageUserUnit, FromTheFixtures) {
  platform::pdf::Document root = OpenImportFixture("userunit.pdf");
  auto a = root.PageAttributesOf(1);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(pageUserUnit(&root, &a->Dict), 2);
  // 0 and 80000 on the page decide (1) even though the root says 2.
  platform::pdf::Document bad = OpenImportFixture("userunit-bad.pdf");
  for (int n : {1, 2}) {
    auto b = bad.PageAttributesOf(n);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(pageUserUnit(&bad, &b->Dict), 1) << n;
  }
  // This page gives 2 when the document is there, so the 1 comes from the null check alone.
  EXPECT_EQ(pageUserUnit(nullptr, &a->Dict), 1);
  EXPECT_EQ(pageUserUnit(&root, nullptr), 1);
}

// A chain of `depth` dictionaries linked by direct /Parent entries, the
// unit `unit` set on the one at index `at`.
Value chain(int depth, int at, Value unit) {
  // Built from the farthest ancestor inwards, so that each dictionary can take the finished one as
  // its Parent. The page, index 0, is made last and returned.
  Value node = Value::Dictionary();
  for (int i = depth - 1; i >= 0; --i) {
    Value d = Value::Dictionary();
    // An `at` of -1 matches no index and leaves the whole chain without a unit.
    if (i == at) d.Set("UserUnit", unit);
    // The outermost dictionary gets no Parent, which is where a search that finds nothing stops.
    if (i < depth - 1) d.Set("Parent", node);
    node = std::move(d);
  }
  return node;
}

TEST(PageUserUnit, SearchLimitAndValues) {
  auto empty = platform::pdf::Document::Empty();
  ASSERT_TRUE(empty.has_value());
  // The search reads indexes 0 to 63, so a unit at 63 is the last one found and one at 64 gives
  // the default. Those chains are 70 long so that the limit, and not the end of the chain,
  // decides. The rows with bad values put the unit at index 1, so the search has to climb once
  // before it meets them.
  struct Case {
    const char* label;
    int depth, at;
    Value unit;
    double want;
  } cases[] = {
      {"on the page", 3, 0, Value::Real(1.5), 1.5},
      {"64th dictionary", 70, 63, Value::Integer(3), 3},
      {"65th dictionary", 70, 64, Value::Integer(3), 1},
      {"zero", 3, 1, Value::Integer(0), 1},
      {"negative", 3, 1, Value::Real(-2), 1},
      {"at the maximum", 3, 1, Value::Integer(75000), 75000},
      {"past the maximum", 3, 1, Value::Integer(75001), 1},
      {"a name", 3, 1, Value::Name("Two"), 1},
      {"a dangling reference", 3, 1, Value::Reference({99, 0}), 1},
      {"none", 3, -1, Value(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Value page = chain(c.depth, c.at, c.unit);
    // No cache is passed, so one row's result cannot reach the next.
    EXPECT_EQ(pageUserUnit(&*empty, &page), c.want);
  }
}

TEST(NumFromPDFObject, OnlyNumbersCount) {
  EXPECT_EQ(numFromPDFObject(Value::Integer(-7)), -7);
  EXPECT_EQ(numFromPDFObject(Value::Real(2.5)), 2.5);
  // A reference is not followed and counts as 0, which is why `pageUserUnit` resolves the entry
  // before reading its number.
  EXPECT_EQ(numFromPDFObject(Value::Reference({3, 0})), 0);
  // Text that looks like a number is not parsed, whether it is a name or a string.
  EXPECT_EQ(numFromPDFObject(Value::Name("5")), 0);
  EXPECT_EQ(numFromPDFObject(Value::String("5")), 0);
  EXPECT_EQ(numFromPDFObject(Value()), 0);
}

}  // namespace
}  // namespace folivant::pdf
