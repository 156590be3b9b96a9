/*
 * Checks TriangulateRings by properties of its result, since one set of points can often be cut
 * into triangles in several valid ways. The helpers turn a result into comparable values: signed
 * areas, a set of edges, and the area insideArea collects by asking winding about each centroid.
 * Tests compare these with areas worked out by hand or through ringArea.
 */
#include "platform/scan/triangulate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <utility>

namespace folivant::platform::scan {
namespace {

using Ring = std::vector<CdtPoint>;

// Signed: positive when the corners run counter-clockwise. (0,0), (1,0), (0,1) gives 0.5 and the
// reverse order -0.5, so a check for > 0 also tests orientation.
double triArea(const CdtResult& r, const std::array<uint32_t, 3>& t) {
  const CdtPoint &a = r.Points[t[0]], &b = r.Points[t[1]], &c = r.Points[t[2]];
  return ((b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X)) / 2;
}

// Shoelace sum, signed by the ring's direction. Parts of a ring that turn opposite ways cancel:
// the bow tie below sums to 0.
double ringArea(const Ring& ring) {
  double s = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const CdtPoint &a = ring[i], &b = ring[(i + 1) % ring.size()];
    s += a.X * b.Y - b.X * a.Y;
  }
  return s / 2;
}

// Counts ring edges to the right of the point, +1 going up and -1 going down. One end's Y is
// included and the other excluded, so a vertex level with the point isn't counted twice and
// horizontal edges don't count. For (0.5, 0.5) in the counter-clockwise unit square only edge
// (1,0)-(1,1) counts, giving 1.
int winding(const std::vector<Ring>& rings, double x, double y) {
  int w = 0;
  for (const Ring& ring : rings) {
    for (size_t i = 0; i < ring.size(); ++i) {
      const CdtPoint &a = ring[i], &b = ring[(i + 1) % ring.size()];
      if (a.Y <= y && b.Y > y && (b.X - a.X) * (y - a.Y) - (x - a.X) * (b.Y - a.Y) > 0) ++w;
      if (a.Y > y && b.Y <= y && (b.X - a.X) * (y - a.Y) - (x - a.X) * (b.Y - a.Y) < 0) --w;
    }
  }
  return w;
}

// Area of the triangles whose centroid is inside the rings under NonZero.
double insideArea(const std::vector<Ring>& rings, const CdtResult& r) {
  double s = 0;
  for (const auto& t : r.Triangles) {
    const double cx = (r.Points[t[0]].X + r.Points[t[1]].X + r.Points[t[2]].X) / 3;
    const double cy = (r.Points[t[0]].Y + r.Points[t[1]].Y + r.Points[t[2]].Y) / 3;
    // One point can speak for the whole triangle because no triangle crosses a ring edge; hull
    // triangles outside the rings have winding 0.
    if (winding(rings, cx, cy) != 0) s += triArea(r, t);
  }
  return s;
}

std::set<std::pair<uint32_t, uint32_t>> edgesOf(const CdtResult& r) {
  std::set<std::pair<uint32_t, uint32_t>> es;
  for (const auto& t : r.Triangles) {
    for (int i = 0; i < 3; ++i) {
      const uint32_t a = t[i], b = t[(i + 1) % 3];
      // The smaller index goes first, so an edge shared by two triangles is one entry; lookups
      // must order their pair likewise.
      es.insert({std::min(a, b), std::max(a, b)});
    }
  }
  return es;
}

TEST(TriangulateRings, SquareGivesTwoCounterClockwiseTriangles) {
  const CdtResult r = TriangulateRings({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
  ASSERT_EQ(r.Points.size(), 4u);
  ASSERT_EQ(r.Triangles.size(), 2u);
  for (const auto& t : r.Triangles) EXPECT_GT(triArea(r, t), 0);
  EXPECT_DOUBLE_EQ(triArea(r, r.Triangles[0]) + triArea(r, r.Triangles[1]), 1.0);
}

TEST(TriangulateRings, DegenerateInputGivesNoTriangles) {
  const struct {
    const char* name;
    std::vector<Ring> rings;
  } cases[] = {
      {"nothing", {}},
      {"empty ring", {{}}},
      {"one point", {{{1, 1}}}},
      {"two points", {{{0, 0}, {1, 1}}}},
      {"three equal points", {{{2, 2}, {2, 2}, {2, 2}}}},
      {"collinear", {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}}},
      {"non-finite", {{{0, 0}, {NAN, 1}, {INFINITY, 2}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(TriangulateRings(c.rings).Triangles.empty());
  }
}

TEST(TriangulateRings, DuplicatePointsBecomeOneVertex) {
  const CdtResult r = TriangulateRings({{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}});
  EXPECT_EQ(r.Points.size(), 4u);
  EXPECT_EQ(r.Triangles.size(), 2u);
}

TEST(TriangulateRings, RingEdgesAreKeptAndHoleStaysEmpty) {
  // The inner ring runs clockwise, so the windings inside it add up to 1 - 1 = 0, and the area is
  // 9 - 1 = 8.
  const std::vector<Ring> rings = {{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {{1, 1}, {1, 2}, {2, 2}, {2, 1}}};
  const CdtResult r = TriangulateRings(rings);
  ASSERT_EQ(r.Points.size(), 8u);
  const auto es = edgesOf(r);
  for (uint32_t base : {0u, 4u}) {
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t a = base + k, b = base + (k + 1) % 4;
      EXPECT_TRUE(es.count({std::min(a, b), std::max(a, b)})) << a << "-" << b;
    }
  }
  EXPECT_DOUBLE_EQ(insideArea(rings, r), 8.0);
}

TEST(TriangulateRings, CrossingEdgesAreSplitAtTheCrossing) {
  // A bow tie: its two diagonals cross at (1, 1).
  const std::vector<Ring> rings = {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}};
  const CdtResult r = TriangulateRings(rings);
  ASSERT_EQ(r.Points.size(), 5u);
  EXPECT_EQ(r.Points[4], (CdtPoint{1, 1}));
  // Two triangles of area 1 meet at the crossing; they wind opposite ways, but insideArea takes
  // any nonzero winding.
  EXPECT_NEAR(insideArea(rings, r), 2.0, 1e-12);
}

TEST(TriangulateRings, EdgeThroughAVertexIsSplitThere) {
  // The second ring's corner (1, 0) lies on the first ring's bottom edge.
  const std::vector<Ring> rings = {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{1, 0}, {1.5, -1}, {0.5, -1}}};
  const CdtResult r = TriangulateRings(rings);
  const auto es = edgesOf(r);
  // Point (1,0) is vertex 4, so edge 0-1 must appear as 0-4 and 1-4. The area is the square's 4
  // plus 0.5 below it.
  EXPECT_TRUE(es.count({0, 4}));
  EXPECT_TRUE(es.count({1, 4}));
  EXPECT_NEAR(insideArea(rings, r), 4.5, 1e-12);
}

TEST(TriangulateRings, RandomStarPolygonsMatchTheirArea) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> radius(0.2, 1.0);
  for (int n : {3, 5, 17, 64, 400}) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(testing::Message() << n << " points, round " << round);
      Ring ring;
      for (int k = 0; k < n; ++k) {
        // Angles only increase over one full turn, so whatever the radii, the ring is
        // counter-clockwise and doesn't cross itself.
        const double a = 2 * std::numbers::pi * k / n;
        const double rr = radius(rng);
        ring.push_back({rr * std::cos(a), rr * std::sin(a)});
      }
      const CdtResult r = TriangulateRings({ring});
      EXPECT_NEAR(insideArea({ring}, r), ringArea(ring), 1e-9);
      // Every triangle is counter-clockwise.
      for (const auto& t : r.Triangles) EXPECT_GT(triArea(r, t), 0);
    }
  }
}

TEST(TriangulateRings, GridPointsWithManyCollinearAndCocircularCases) {
  // A comb: many points on shared lines and circles.
  Ring ring;
  // Even k lies on y = 0, odd k on y = 3. The area is 20 * 5 less 30 under the zigzag: 70.
  for (int k = 0; k <= 20; ++k) ring.push_back({double(k), k % 2 ? 3.0 : 0.0});
  ring.push_back({20, 5});
  ring.push_back({0, 5});
  const CdtResult r = TriangulateRings({ring});
  EXPECT_NEAR(insideArea({ring}, r), std::fabs(ringArea(ring)), 1e-9);
}

// Segments p–q and r–s cross at a point inside both (not at an end).
bool properCross(CdtPoint p, CdtPoint q, CdtPoint r, CdtPoint s) {
  auto o = [](CdtPoint a, CdtPoint b, CdtPoint c) {
    return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
  };
  const double d1 = o(p, q, r), d2 = o(p, q, s), d3 = o(r, s, p), d4 = o(r, s, q);
  // A touching end or an overlap along one line gives an orientation near 0 and isn't a crossing,
  // so triangle edges lying on a ring edge pass. For (0,0)-(2,2) and (2,0)-(0,2), d1 to d4 are -4,
  // 4, 4, -4: a crossing.
  const double eps = 1e-9;
  return ((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)) &&
         ((d3 > eps && d4 < -eps) || (d3 < -eps && d4 > eps));
}

TEST(TriangulateRings, NoTriangleCrossesARingEvenWhenRingsCross) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> coord(-1, 1);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::vector<Ring> rings(1 + round % 3);
    for (Ring& ring : rings) {
      for (int k = 0; k < 4 + round % 7; ++k) ring.push_back({coord(rng), coord(rng)});
    }
    const CdtResult r = TriangulateRings(rings);
    // Without triangles the loops below would check nothing and pass.
    EXPECT_FALSE(r.Triangles.empty());
    for (const Ring& ring : rings) {
      for (size_t k = 0; k < ring.size(); ++k) {
        const CdtPoint a = ring[k], b = ring[(k + 1) % ring.size()];
        for (const auto& t : r.Triangles) {
          for (int i = 0; i < 3; ++i) {
            ASSERT_FALSE(properCross(a, b, r.Points[t[i]], r.Points[t[(i + 1) % 3]]))
                << "ring edge " << k << " crosses a triangle";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace folivant::platform::scan
