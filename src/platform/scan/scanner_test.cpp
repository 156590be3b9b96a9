#include "platform/scan/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

namespace folivant::platform::scan {
namespace {

// Collects spans into a coverage grid and checks the sink contract.
class GridSink : public SpanSink {
 public:
  GridSink(int w, int h) : w_(w), h_(h), a(static_cast<size_t>(w) * h, 0) {}
  void Span(int y, int x0, int x1, uint32_t alpha) override {
    ASSERT_GE(y, 0);
    ASSERT_LT(y, h_);
    ASSERT_GE(x0, 0);
    ASSERT_LT(x0, x1);
    ASSERT_LE(x1, w_);
    ASSERT_GE(alpha, 1u);
    ASSERT_LE(alpha, 255u);
    ASSERT_TRUE(y > lastY_ || (y == lastY_ && x0 >= lastX_)) << "out of order at " << x0 << "," << y;
    lastY_ = y;
    lastX_ = x1;
    for (int x = x0; x < x1; ++x) a[static_cast<size_t>(y) * w_ + x] = static_cast<int>(alpha);
  }
  int At(int x, int y) const { return a[static_cast<size_t>(y) * w_ + x]; }

 private:
  int w_, h_;
  int lastY_ = -1, lastX_ = 0;

 public:
  std::vector<int> a;
};

int32_t fx(double v) { return static_cast<int32_t>(std::lround(v * 64)); }

void polygon(Scanner& s, const std::vector<std::pair<double, double>>& pts, bool close = true) {
  s.Start(fx(pts[0].first), fx(pts[0].second));
  for (size_t i = 1; i < pts.size(); ++i) s.Line(fx(pts[i].first), fx(pts[i].second));
  if (close) s.Line(fx(pts[0].first), fx(pts[0].second));
}

void rect(Scanner& s, double x0, double y0, double x1, double y1, bool clockwise = true) {
  if (clockwise) {
    polygon(s, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  } else {
    polygon(s, {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
  }
}

GridSink draw(Scanner& s) {
  GridSink g(s.Width(), s.Height());
  s.Draw(g);
  return g;
}

int expectAlpha(double area) { return static_cast<int>(std::floor(area * 255 + 0.5)); }

// The area of the convex polygon inside the unit pixel [x, x+1) × [y, y+1),
// by clipping against the four pixel borders (independent of the scanner).
double convexPixelArea(std::vector<std::pair<double, double>> poly, int px, int py) {
  auto clip = [](const std::vector<std::pair<double, double>>& in, auto inside, auto cut) {
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < in.size(); ++i) {
      auto p = in[i], q = in[(i + 1) % in.size()];
      const bool pi = inside(p), qi = inside(q);
      if (pi) out.push_back(p);
      if (pi != qi) out.push_back(cut(p, q));
    }
    return out;
  };
  auto cutX = [](double X) {
    return [X](std::pair<double, double> p, std::pair<double, double> q) {
      const double t = (X - p.first) / (q.first - p.first);
      return std::pair{X, p.second + t * (q.second - p.second)};
    };
  };
  auto cutY = [](double Y) {
    return [Y](std::pair<double, double> p, std::pair<double, double> q) {
      const double t = (Y - p.second) / (q.second - p.second);
      return std::pair{p.first + t * (q.first - p.first), Y};
    };
  };
  poly = clip(poly, [&](auto p) { return p.first >= px; }, cutX(px));
  if (poly.empty()) return 0;
  poly = clip(poly, [&](auto p) { return p.first <= px + 1; }, cutX(px + 1));
  if (poly.empty()) return 0;
  poly = clip(poly, [&](auto p) { return p.second >= py; }, cutY(py));
  if (poly.empty()) return 0;
  poly = clip(poly, [&](auto p) { return p.second <= py + 1; }, cutY(py + 1));
  double a = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    auto p = poly[i], q = poly[(i + 1) % poly.size()];
    a += p.first * q.second - q.first * p.second;
  }
  return std::abs(a) / 2;
}

TEST(ScannerTest, RectangleCoverageIsExactArea) {
  struct Case {
    double x0, y0, x1, y1;
  };
  const Case cases[] = {
      {1, 1, 4, 3},             // on pixel borders
      {1.25, 2.5, 5.75, 4},     // fractional sides
      {0.5, 0.5, 1.5, 1.5},     // one pixel spread over four
      {2.125, 1.0625, 2.25, 7}, // thinner than a pixel
      {3.5, 3.5, 3.75, 3.75},   // inside one pixel
  };
  for (const Case& c : cases) {
    for (bool cw : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1 << " cw=" << cw);
      Scanner s(10, 10);
      rect(s, c.x0, c.y0, c.x1, c.y1, cw);
      GridSink g = draw(s);
      for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
          const double w = std::max(0.0, std::min<double>(c.x1, x + 1) - std::max<double>(c.x0, x));
          const double h = std::max(0.0, std::min<double>(c.y1, y + 1) - std::max<double>(c.y0, y));
          ASSERT_EQ(g.At(x, y), expectAlpha(w * h)) << "pixel " << x << "," << y;
        }
      }
    }
  }
}

// Random triangles on the 1/64 grid against the clipped-polygon area.
TEST(ScannerTest, TrianglesMatchIndependentArea) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(-64 * 3, 64 * 19);  // beyond the borders too
  int worst = 0;
  for (int t = 0; t < 200; ++t) {
    std::vector<std::pair<double, double>> tri;
    for (int i = 0; i < 3; ++i) tri.push_back({coord(rng) / 64.0, coord(rng) / 64.0});
    Scanner s(16, 16);
    polygon(s, tri);
    GridSink g = draw(s);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const int want = expectAlpha(convexPixelArea(tri, x, y));
        worst = std::max(worst, std::abs(g.At(x, y) - want));
      }
    }
  }
  EXPECT_LE(worst, 1);
}

TEST(ScannerTest, FillRules) {
  struct Case {
    bool sameDirection;
    FillRule rule;
    int overlap;  // alpha where the squares overlap
  };
  const Case cases[] = {
      {true, FillRule::NonZero, 255},
      {true, FillRule::EvenOdd, 0},
      {false, FillRule::NonZero, 0},
      {false, FillRule::EvenOdd, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "same=" << c.sameDirection << " evenodd=" << (c.rule == FillRule::EvenOdd));
    Scanner s(12, 12);
    s.SetFillRule(c.rule);
    rect(s, 1, 1, 7, 7, true);
    rect(s, 4, 4, 10, 10, c.sameDirection);
    GridSink g = draw(s);
    EXPECT_EQ(g.At(2, 2), 255);
    EXPECT_EQ(g.At(8, 8), 255);
    EXPECT_EQ(g.At(5, 5), c.overlap);
    EXPECT_EQ(g.At(0, 0), 0);
    EXPECT_EQ(g.At(11, 2), 0);
  }
}

TEST(ScannerTest, EvenOddHalfPixelOverlap) {
  // Two squares sharing half of pixel (4, 0): even-odd leaves the shared
  // half empty and the other half covered.
  Scanner s(8, 1);
  s.SetFillRule(FillRule::EvenOdd);
  rect(s, 0, 0, 4.5, 1);
  rect(s, 4, 0, 8, 1);
  GridSink g = draw(s);
  EXPECT_EQ(g.At(3, 0), 255);
  EXPECT_EQ(g.At(4, 0), 128);
  EXPECT_EQ(g.At(5, 0), 255);
}

TEST(ScannerTest, ClippingAtEveryBorder) {
  {
    SCOPED_TRACE("covers the whole grid from far outside");
    Scanner s(5, 4);
    s.Start(INT32_MIN, INT32_MIN);
    s.Line(INT32_MAX, INT32_MIN);
    s.Line(INT32_MAX, INT32_MAX);
    s.Line(INT32_MIN, INT32_MAX);
    GridSink g = draw(s);
    for (int v : g.a) ASSERT_EQ(v, 255);
  }
  {
    SCOPED_TRACE("wholly left, right, above and below");
    Scanner s(5, 4);
    rect(s, -10, 0, -1, 4);
    rect(s, 6, 0, 9, 4);
    rect(s, 0, -5, 5, -1);
    rect(s, 0, 5, 5, 9);
    GridSink g = draw(s);
    for (int v : g.a) ASSERT_EQ(v, 0);
  }
  {
    SCOPED_TRACE("a slanted edge crossing the left border");
    // Triangle (−4, 0), (4, 0), (−4, 8): inside the grid the part x ≥ 0.
    Scanner s(8, 8);
    std::vector<std::pair<double, double>> tri{{-4, 0}, {4, 0}, {-4, 8}};
    polygon(s, tri);
    GridSink g = draw(s);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(g.At(x, y), expectAlpha(convexPixelArea(tri, x, y))) << x << "," << y;
  }
}

TEST(ScannerTest, OpenSubpathsAreClosed) {
  Scanner open(10, 10), closed(10, 10);
  polygon(open, {{1, 1}, {9, 2}, {4, 9}}, false);
  open.Start(fx(0), fx(0));  // Start closes the previous subpath
  polygon(closed, {{1, 1}, {9, 2}, {4, 9}}, true);
  EXPECT_EQ(draw(open).a, draw(closed).a);
  Scanner last(10, 10);
  polygon(last, {{1, 1}, {9, 2}, {4, 9}}, false);  // Draw closes the last one
  EXPECT_EQ(draw(last).a, draw(closed).a);
}

TEST(ScannerTest, ResetAndRedraw) {
  Scanner s(6, 6);
  rect(s, 1, 1, 3, 3);
  GridSink first = draw(s);
  GridSink again = draw(s);
  EXPECT_EQ(first.a, again.a);
  s.Reset();
  EXPECT_EQ(s.CellCount(), 0u);
  GridSink none = draw(s);
  for (int v : none.a) EXPECT_EQ(v, 0);
}

TEST(ScannerTest, AnOutlineCrossingThePixelsAgainAndAgainDrawsAsItsSum) {
  // A slanted quadrilateral, then 40,000 pairs of it drawn both ways round
  // (winding +1 and −1, cancelling exactly): more cells than the grid has
  // pixels many times over, so the scanner merges them as they come and
  // then keeps one a pixel. The coverage is that of the one outline, with
  // a second Draw and after more lines alike.
  const std::vector<std::pair<double, double>> quad{{1.3, 0.7}, {14.2, 3.1}, {12.6, 15.4}, {2.1, 11.8}};
  std::vector<std::pair<double, double>> back(quad.rbegin(), quad.rend());
  Scanner one(16, 16);
  polygon(one, quad);
  Scanner many(16, 16);
  polygon(many, quad);
  for (int i = 0; i < 40000; ++i) {
    polygon(many, quad);
    polygon(many, back);
  }
  EXPECT_EQ(many.CellCount(), 256u);
  const GridSink want = draw(one);
  EXPECT_EQ(draw(many).a, want.a);
  EXPECT_EQ(draw(many).a, want.a);
  rect(one, 4, 4, 8, 8, false);
  rect(many, 4, 4, 8, 8, false);
  EXPECT_EQ(draw(many).a, draw(one).a);
}

TEST(ScannerTest, RotatedSquareInteriorIsExactlyFull) {
  // A diamond: pixels wholly inside get exactly 255, wholly outside 0, and
  // the total coverage equals the area.
  Scanner s(40, 40);
  polygon(s, {{20, 1.3}, {38.7, 20}, {20, 38.7}, {1.3, 20}});
  GridSink g = draw(s);
  double sum = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const double cx = std::abs(x + 0.5 - 20), cy = std::abs(y + 0.5 - 20);
      if (cx + cy + 1 < 18.7) {
        ASSERT_EQ(g.At(x, y), 255) << x << "," << y;
      }
      if (cx + cy - 1 > 18.7) {
        ASSERT_EQ(g.At(x, y), 0) << x << "," << y;
      }
      sum += g.At(x, y);
    }
  }
  const double area = 2 * 18.7 * 18.7;
  EXPECT_NEAR(sum / 255, area, 0.5);
}

TEST(ScannerTest, EmptyGridsAndDegenerateOutlines) {
  Scanner zero(0, 0);
  rect(zero, 0, 0, 5, 5);
  GridSink g0 = draw(zero);
  EXPECT_TRUE(g0.a.empty());
  Scanner neg(-3, 4);
  EXPECT_EQ(neg.Width(), 0);
  Scanner s(4, 4);
  polygon(s, {{1, 1}, {3, 1}});  // a line there and back: no area
  s.Line(fx(1), fx(1));
  GridSink g = draw(s);
  for (int v : g.a) EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace folivant::platform::scan
