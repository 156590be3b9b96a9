/*
 * Checks that the forward and the reverse scanner read the same segments from one path, although
 * they reach them from opposite ends. Small paths are built, a scanner is stepped to a chosen
 * segment, and its readings are compared with literal points, floats or SVG text. FaultOf captures
 * the message of a reading that must fault, so the exact wording is tested as well.
 */
#include "canvas/geom/path_scanner.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "base/fault.h"
#include "base/fault_test_util.h"

namespace folivant::canvas {
namespace {

// Lies in the float list as MoveTo at 0 to 3, LineTo at 4 to 7 and QuadTo at 8 to 13.
Path mlq() {
  Path p;
  p.MoveTo(0, 0);
  p.LineTo(1, 0);
  p.QuadTo(2, 1, 3, 0);
  return p;
}

using base::test_util::FaultOf;

TEST(PathScanner, EmptyPathScansNothing) {
  Path p;
  PathScanner f(p);
  PathReverseScanner r(p);
  EXPECT_FALSE(f.Scan());
  EXPECT_FALSE(r.Scan());
}

TEST(PathScanner, ForwardAndBackwardVisitTheSameSegments) {
  const Path p = mlq();
  std::vector<double> fw, bw;
  PathScanner f(p);
  while (f.Scan()) fw.push_back(f.Cmd());
  PathReverseScanner r(p);
  while (r.Scan()) bw.push_back(r.Cmd());
  EXPECT_EQ(fw, (std::vector<double>{1, 2, 4}));
  EXPECT_EQ(bw, (std::vector<double>{4, 2, 1}));
  // After the end both stay on the last segment they reached.
  EXPECT_EQ(f.Cmd(), 4);
  EXPECT_EQ(r.Cmd(), 1);
}

TEST(PathScanner, ReadsTheQuadToBothWays) {
  const Path p = mlq();
  PathScanner f(p);
  // The QuadTo is the last segment, so it takes three steps forwards but one backwards.
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(f.Scan());
  PathReverseScanner r(p);
  ASSERT_TRUE(r.Scan());
  // Generic because the two scanners share no base class.
  auto check = [](const auto& s) {
    EXPECT_EQ(s.Start(), (Point{1, 0}));
    EXPECT_EQ(s.CP1(), (Point{2, 1}));
    EXPECT_EQ(s.End(), (Point{3, 0}));
    const auto v = s.Values();
    EXPECT_EQ(std::vector<double>(v.begin(), v.end()), (std::vector<double>{2, 1, 3, 0}));
    EXPECT_EQ(FaultOf([&] { (void)s.CP2(); }), "must be cubic Bézier");
    EXPECT_EQ(FaultOf([&] { (void)s.Arc(); }), "must be arc");
    EXPECT_EQ(s.Path().ToSVG(), "M1 0Q2 1 3 0");
  };
  check(f);
  check(r);
}

TEST(PathScanner, ValuesAreAViewIntoThePath) {
  const Path p = mlq();
  PathScanner f(p);
  ASSERT_TRUE(f.Scan());
  // The data pointers are compared, so a copy with equal values would fail; the + 1 skips the
  // leading command value.
  EXPECT_EQ(f.Values().data(), p.Data().data() + 1);
}

TEST(PathScanner, FirstSegmentStartsAtTheOrigin) {
  Path p;
  p.MoveTo(5, 7);
  p.LineTo(6, 7);
  PathScanner f(p);
  ASSERT_TRUE(f.Scan());
  EXPECT_EQ(f.Start(), (Point{0, 0}));
  EXPECT_EQ(f.End(), (Point{5, 7}));
  PathReverseScanner r(p);
  ASSERT_TRUE(r.Scan());
  // The second step back passes the LineTo and lands on the MoveTo, which has no control point.
  ASSERT_TRUE(r.Scan());
  EXPECT_EQ(r.Start(), (Point{0, 0}));
  EXPECT_EQ(FaultOf([&] { (void)r.CP1(); }), "must be quadratic or cubic Bézier");
}

TEST(PathScanner, ArcParameters) {
  // Raw floats set the stored form directly: the rotation pi / 2 in radians must read as 90
  // degrees, and the packed flags 3 must set both Large and Sweep.
  Path p = Path::FromData({MoveToCmd, 0, 0, MoveToCmd, ArcToCmd, 2, 1, std::numbers::pi / 2, 3, 0.5, 0,
                           ArcToCmd});
  PathScanner f(p);
  ASSERT_TRUE(f.Scan());
  ASSERT_TRUE(f.Scan());
  const ScannedArc a = f.Arc();
  EXPECT_EQ(a.Rx, 2);
  EXPECT_EQ(a.Ry, 1);
  EXPECT_DOUBLE_EQ(a.Rot, 90);
  EXPECT_TRUE(a.Large);
  EXPECT_TRUE(a.Sweep);
  EXPECT_EQ(FaultOf([&] { (void)f.CP1(); }), "must be quadratic or cubic Bézier");
}

TEST(PathScanner, SegmentAsPath) {
  Path p;
  p.MoveTo(0, 0);
  p.LineTo(1, 0);
  p.LineTo(1, 1);
  p.Close();
  std::vector<std::string> got;
  PathScanner f(p);
  while (f.Scan()) got.push_back(f.Path().ToSVG());
  // The lone MoveTo of the first and last segments has no SVG text.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1], "M0 0H1");
  EXPECT_EQ(got[2], "M1 0V1");
  PathReverseScanner r(p);
  ASSERT_TRUE(r.Scan());
  const Path close = r.Path();
  // The MoveTo goes to (1, 1), where the Close starts, and no closing line is drawn.
  EXPECT_EQ(close.Data(), (std::vector<double>{MoveToCmd, 1, 1, MoveToCmd}));
}

TEST(PathScanner, ReadingBeforeTheFirstScanFaults) {
  const Path p = mlq();
  PathScanner f(p);
  PathReverseScanner r(p);
  EXPECT_EQ(FaultOf([&] { (void)f.End(); }), "path scanner has no current segment");
  EXPECT_EQ(FaultOf([&] { (void)r.Cmd(); }), "path scanner has no current segment");
}

}  // namespace
}  // namespace folivant::canvas
