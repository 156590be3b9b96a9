/*
 * Feeds short paths to recording targets and compares the calls they receive, in order, as
 * strings. The expected numbers follow from the mapping x·dpmm and height − y·dpmm, with a further
 * factor of 64 for the scanner. Flattened curves are checked only by their first and last call and
 * a minimum count, so the number of pieces may change.
 */
#include "canvas/geom/raster_feed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "canvas/geom/path.h"
#include "canvas/geom/path_test_util.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

// Keeps each call as text, so one vector comparison covers kind, order and coordinates.
struct RecordingScanner : Scanner {
  std::vector<std::string> calls;
  void Start(Fixed26_6Point p) override { calls.push_back("start " + std::to_string(p.X) + " " + std::to_string(p.Y)); }
  void Line(Fixed26_6Point p) override { calls.push_back("line " + std::to_string(p.X) + " " + std::to_string(p.Y)); }
};

struct RecordingRasterizer : VectorRasterizer {
  // Plays the part of the h argument that ToScanner takes directly.
  double height = 100;
  std::vector<std::string> calls;
  double Height() const override { return height; }
  void MoveTo(float x, float y) override { calls.push_back("M " + std::to_string(x) + " " + std::to_string(y)); }
  void LineTo(float x, float y) override { calls.push_back("L " + std::to_string(x) + " " + std::to_string(y)); }
  void ClosePath() override { calls.push_back("Z"); }
};

TEST(RasterFeed, FixedPoint) {
  EXPECT_EQ(fixedPoint26_6(10), 640);
  EXPECT_EQ(fixedPoint26_6(-1), -63);  // −63.5 truncated towards zero
  EXPECT_EQ(fixedPoint26_6(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(fixedPoint26_6(-1e300), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(fixedPoint26_6(std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(fixedPoint26_6(std::nan("")), 0);
}

TEST(RasterFeed, Scanner) {
  RecordingScanner s;
  ParsePath("M1 1L2 1z").ToScanner(s, 100, Resolution{10});
  // (1, 1) at 10 pixels per unit is x = 10 and y = 100 − 10 = 90, or 640 and 5760 in 1/64 pixels.
  // The last line is the Close going back to the start.
  EXPECT_EQ(s.calls, (std::vector<std::string>{"start 640 5760", "line 1280 5760", "line 640 5760"}));

  RecordingScanner c;
  ParsePath("M0 0Q5 5 10 0").ToScanner(c, 100, Resolution{10});
  ASSERT_GT(c.calls.size(), 3u);
  EXPECT_EQ(c.calls.front(), "start 0 6400");
  // The flattened curve must finish on the exact end point (10, 0), which is pixel (100, 100).
  EXPECT_EQ(c.calls.back(), "line 6400 6400");
}

TEST(RasterFeed, VectorRasterizer) {
  RecordingRasterizer r;
  ParsePath("M1 1L2 1L2 2z").ToVectorRasterizer(r, Resolution{2});
  EXPECT_EQ(r.calls, (std::vector<std::string>{"M 2.000000 98.000000", "L 4.000000 98.000000",
                                                "L 4.000000 96.000000", "Z"}));
  RecordingRasterizer open;
  ParsePath("M1 1L2 1").ToVectorRasterizer(open, Resolution{2});
  EXPECT_EQ(open.calls.back(), "Z");  // an open path is closed once at the end
  RecordingRasterizer empty;
  Path().ToVectorRasterizer(empty, Resolution{2});
  EXPECT_EQ(empty.calls, (std::vector<std::string>{"Z"}));
  RecordingRasterizer huge;
  // 1e300 × 1e10 already overflows a double to infinity, so the clamp must handle that as well as
  // large finite values. calls[1] is the LineTo, and substr(2) skips its "L ".
  ParsePath("M0 0L1e300 1").ToVectorRasterizer(huge, Resolution{1e10});
  EXPECT_TRUE(std::isfinite(std::stof(huge.calls[1].substr(2))));
}

TEST(RasterFeed, ArcsAreFlattenedFromTheirStart) {
  RecordingScanner s;
  // An arc's data holds only its end point, so its start must come from the MoveTo before it. A
  // height of 0 keeps both ends at y = 0.
  ParsePath("M10 0A10 10 0 0 1 -10 0").ToScanner(s, 0, Resolution{1});
  ASSERT_GT(s.calls.size(), 5u);
  EXPECT_EQ(s.calls.front(), "start 640 0");
  EXPECT_EQ(s.calls.back(), "line -639 0");  // −640 + 0.5 truncated
}

}  // namespace
}  // namespace folivant::canvas
