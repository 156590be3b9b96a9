/*
 * These tests exercise the sweep from its parts up to its results: building and ordering endpoint
 * events, comparing segments, keeping the status tree balanced, snapping to grid squares, and
 * finally whole paths through Or and Settle. Endpoint records come either from parsed paths or
 * from segments wired by hand, which lets a test set up orders and near coincidences directly.
 * Each test of the parts declares its pool before the queue, tree or squares that use it, so the
 * pool is destroyed last. Tree tests look up neighbours first and then insert after the lower one,
 * the same two steps an ordered insertion needs.
 */
#include "canvas/geom/sweep_point.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/fault.h"
#include "canvas/geom/boolean.h"
#include "canvas/geom/path_test_util.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

// Passes the segment counter from path to path, so numbers do not restart. The tests index the
// result as two records per segment, in path order.
std::vector<SweepPoint*> Events(SweepPool& pool, const std::vector<Path>& ps, bool clipping = false) {
  SweepEvents q(pool);
  int seg = 0;
  for (const Path& p : ps) seg = q.AddPathEndpoints(p, seg, clipping);
  return q.Items();
}

// A left endpoint at a with its right endpoint at b.
SweepPoint* Segment(SweepPool& pool, Point a, Point b, int seg = 1, bool clipping = false) {
  // Nothing is reordered here, so a must be the left end, or the lower one of a vertical segment.
  // The left flag of r is not assigned and stays as NewPoint delivers it.
  SweepPoint* l = pool.NewPoint();
  SweepPoint* r = pool.NewPoint();
  l->X = a.X, l->Y = a.Y, r->X = b.X, r->Y = b.Y;
  l->other = r, r->other = l;
  l->left = true;
  l->increasing = r->increasing = true;
  l->vertical = r->vertical = a.X == b.X;
  l->segment = r->segment = seg;
  l->clipping = r->clipping = clipping;
  return l;
}

TEST(SweepEvents, ClosedOpenAndNumbering) {
  SweepPool pool;
  // Ends at its start without Close: closed.
  for (SweepPoint* e : Events(pool, {ParsePath("M0 0L1 0L1 1L0 0")})) {
    EXPECT_FALSE(e->open) << e->String();
    EXPECT_FALSE(e->end) << e->String();
  }
  // Open, three segments: `end` on the very first and very last records only.
  auto ev = Events(pool, {Path::FromData({MoveToCmd, 0, 0, MoveToCmd, LineToCmd, 1, 0, LineToCmd,
                                          LineToCmd, 1, 1, LineToCmd, LineToCmd, 2, 1, LineToCmd})});
  // Three segments give two endpoint records each.
  ASSERT_EQ(ev.size(), 6u);
  for (size_t i = 0; i < ev.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(ev[i]->open);
    EXPECT_EQ(ev[i]->end, i == 0 || i == 5);
  }
  // A LineTo to the current point adds nothing but uses up its number.
  ev = Events(pool, {Path::FromData({MoveToCmd, 0, 0, MoveToCmd, LineToCmd, 1, 0, LineToCmd,
                                     LineToCmd, 1, 0, LineToCmd, LineToCmd, 2, 1, LineToCmd})});
  // The second LineTo has zero length, so two segments remain, numbered 1 and 3; indices 0 and 2
  // are their first records.
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0]->segment, 1);
  EXPECT_EQ(ev[2]->segment, 3);
  // Counters run on across subpaths.
  SweepEvents q(pool);
  // Two drawn lines and the closing one use three numbers, so the next free offset is 3. The
  // second path goes from 3 to 6, and an empty path returns the counter unchanged.
  EXPECT_EQ(q.AddPathEndpoints(ParsePath("M0 0H1V1z"), 0, false), 3);
  EXPECT_EQ(q.AddPathEndpoints(ParsePath("M5 5H6V6z"), 3, false), 6);
  EXPECT_EQ(q.AddPathEndpoints(Path{}, 6, false), 6);
}

TEST(SweepEvents, Faults) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> d;
    const char* want;
  } cases[] = {
      {"curve", {MoveToCmd, 0, 0, MoveToCmd, QuadToCmd, 1, 1, 2, 0, QuadToCmd},
       "non-flat paths not supported"},
      {"nan start", {MoveToCmd, nan, 0, MoveToCmd, LineToCmd, 1, 0, LineToCmd}, "path has NaN or Inf"},
      {"inf end", {MoveToCmd, 0, 0, MoveToCmd, LineToCmd, inf, 0, LineToCmd}, "path has NaN or Inf"},
      {"bad close", {MoveToCmd, 0, 0, MoveToCmd, LineToCmd, 1, 0, LineToCmd, CloseCmd, 5, 5, CloseCmd},
       "invalid close command in path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh pool and queue for each case keep records added before a fault out of the next one.
    SweepPool pool;
    SweepEvents q(pool);
    // Caught by hand so that the message can be compared; the failure line is reached only if
    // nothing was thrown.
    try {
      (void)q.AddPathEndpoints(Path::FromData(c.d), 0, false);
      ADD_FAILURE() << "no fault";
    } catch (const base::Fault& f) {
      EXPECT_EQ(f.Message(), c.want);
    }
  }
}

TEST(SweepEvents, QueueOrder) {
  SweepPool pool;
  SweepEvents q(pool);
  (void)q.AddPathEndpoints(ParsePath("M0 0L1 0L1 1L0 0"), 0, false);
  q.Init();
  std::string got;
  while (!q.empty()) got += q.Pop()->String() + "\n";
  // At (0,0) the flatter segment 1 leaves before 3. At (1,0) segment 1 ends before 2 begins. At
  // (1,1) both end, and the vertical segment 2 comes last.
  EXPECT_EQ(got,
            "P-1((0,0)→(1,0))\nP-3((0,0)→(1,1))\nP-1((1,0)←(0,0))\nP-2((1,0)→(1,1))\n"
            "P-3((1,1)←(0,0))\nP-2((1,1)←(1,0))\n");
}

TEST(SweepOrders, IdenticalSegmentsOfTwoOperands) {
  SweepPool pool;
  // The segment numbers run against the operand order (4 for the first, 1 for the second), so only
  // the clipping flag can produce the expected result.
  SweepPoint* p = Segment(pool, {0, 0}, {1, 1}, 4, false);
  SweepPoint* q = Segment(pool, {0, 0}, {1, 1}, 1, true);
  // Left endpoints: first operand first; right endpoints: second operand first.
  EXPECT_TRUE(LessH(p, q));
  EXPECT_FALSE(LessH(q, p));
  EXPECT_LT(CompareV(p, q), 0);
  EXPECT_TRUE(LessH(q->other, p->other));
  EXPECT_FALSE(LessH(p->other, q->other));
  // The same operand: by segment number.
  SweepPoint* a = Segment(pool, {0, 0}, {1, 1}, 2);
  SweepPoint* b = Segment(pool, {0, 0}, {1, 1}, 3);
  EXPECT_LT(compareTangentsV(a, b), 0);
  EXPECT_GT(compareTangentsV(a->other, b->other), 0);
  EXPECT_EQ(compareTangentsV(a, a), 0);
}

TEST(SweepOrders, RightBeforeLeftAndVerticalLast) {
  SweepPool pool;
  SweepPoint* arriving = Segment(pool, {-1, 0}, {0, 0});
  SweepPoint* leaving = Segment(pool, {0, 0}, {1, 0});
  // An ending segment must come first where another begins, so that it can leave the status before
  // its successor enters.
  EXPECT_TRUE(LessH(arriving->other, leaving));
  EXPECT_LT(CompareH(arriving->other, leaving), 0);

  SweepPoint* up = Segment(pool, {0, 0}, {1, 1});
  SweepPoint* flat = Segment(pool, {0, 0}, {1, 0});
  SweepPoint* vert = Segment(pool, {0, 0}, {0, 1});
  // Left endpoints leave in increasing angle; vertical after non-vertical
  // in the queue, the status and a square.
  EXPECT_TRUE(LessH(flat, up));
  EXPECT_TRUE(LessH(up, vert));
  EXPECT_LT(CompareV(up, vert), 0);
  EXPECT_LT(CompareH(up, vert), 0);
  // This vertical segment arrives from below, so its right endpoint is the upper one; it must
  // still come after the arriving non-vertical segment.
  SweepPoint* downIn = Segment(pool, {0, -1}, {0, 0});
  SweepPoint* fromLeft = Segment(pool, {-1, 1}, {0, 0});
  EXPECT_TRUE(LessH(fromLeft->other, downIn->other));
  EXPECT_LT(CompareH(fromLeft->other, downIn->other), 0);
  // Arriving right endpoints: the upper segment first.
  SweepPoint* fromBelow = Segment(pool, {-1, -1}, {0, 0});
  EXPECT_LT(CompareH(fromLeft->other, fromBelow->other), 0);
}

// Recomputes the height from the leaves instead of trusting the stored value, and checks parent
// links on the way. The count is added to, so callers start it at zero.
int CheckBalanced(const SweepNode* n, int& count) {
  if (!n) return 0;
  ++count;
  if (n->left) EXPECT_EQ(n->left->parent, n);
  if (n->right) EXPECT_EQ(n->right->parent, n);
  const int hl = CheckBalanced(n->left, count), hr = CheckBalanced(n->right, count);
  EXPECT_LE(std::abs(hl - hr), 1);
  const int h = 1 + std::max(hl, hr);
  EXPECT_EQ(n->height, h);
  return h;
}

TEST(SweepStatus, ThousandAscendingInsertsStayBalanced) {
  SweepPool pool;
  SweepStatus status(pool);
  SweepNode* last = nullptr;
  for (int i = 0; i < 1000; ++i) {
    // Each segment lies above all earlier ones, so each insertion lands at the far right. Without
    // rotations the tree would become a chain of 1000 nodes.
    SweepPoint* e = Segment(pool, {0, double(i)}, {10, double(i)}, i);
    auto [p, n] = status.FindPrevNext(e);
    EXPECT_EQ(p, last);
    EXPECT_EQ(n, nullptr);
    last = status.InsertAfter(p, e);
  }
  int count = 0;
  CheckBalanced(status.Root(), count);
  EXPECT_EQ(count, 1000);
  // In order, bottom to top.
  SweepNode* n = status.Root();
  while (n->left) n = n->left;
  for (int i = 0; i < 1000; ++i, n = n->Next()) {
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->point->Y, i);
  }
  // Next returns null after the highest node, so the walk saw exactly 1000 nodes.
  EXPECT_EQ(n, nullptr);
}

TEST(SweepStatus, RandomInsertAndRemoveKeepOrder) {
  SweepPool pool;
  SweepStatus status(pool);
  std::mt19937 rng(7);
  std::vector<SweepNode*> nodes;
  for (int i = 0; i < 400; ++i) {
    const double y = std::uniform_real_distribution<double>(0, 100)(rng);
    // All segments have the same slope and x range, so they never cross and their order by left Y
    // holds along the whole length.
    SweepPoint* e = Segment(pool, {0, y}, {10, y + 1}, i);
    auto [p, n] = status.FindPrevNext(e);
    nodes.push_back(status.InsertAfter(p, e));
  }
  std::shuffle(nodes.begin(), nodes.end(), rng);
  for (int i = 0; i < 250; ++i) {
    // Read before the removal, because Remove clears the node's point.
    SweepPoint* pt = nodes[static_cast<size_t>(i)]->point;
    status.Remove(nodes[static_cast<size_t>(i)]);
    EXPECT_EQ(pt->node, nullptr);
    int count = 0;
    CheckBalanced(status.Root(), count);
    // Checked after each removal, from 399 nodes left down to 150.
    ASSERT_EQ(count, 400 - i - 1);
  }
  SweepNode* n = status.Root();
  while (n->left) n = n->left;
  for (SweepNode* m = n->Next(); m; n = m, m = m->Next()) EXPECT_LT(n->point->Y, m->point->Y);
}

TEST(SweepStatus, Print) {
  SweepPool pool;
  SweepStatus status(pool);
  SweepNode* prev = nullptr;
  for (int i = 0; i < 2; ++i) {
    prev = status.InsertAfter(prev, Segment(pool, {0, double(i)}, {1, double(i)}, i + 1));
  }
  // A height difference of one causes no rotation, so the first node stays root with the second as
  // its right child, and the missing left child shows as nil.
  EXPECT_EQ(status.String(), "┌─P-2((0,1)→(1,1))\nP-1((0,0)→(1,0))\n└─nil\n");
}

TEST(SweepStatus, SortingMovesPointsNotNodes) {
  SweepPool pool;
  SweepStatus status(pool);
  SweepPoint* steep = Segment(pool, {0, 0}, {1, 2}, 1);
  SweepPoint* flat = Segment(pool, {0, 0}, {2, 1}, 2);
  // Inserted in the wrong order: the steeper segment lowest.
  SweepNode* n1 = status.InsertAfter(nullptr, steep);
  SweepNode* n2 = status.InsertAfter(n1, flat);
  std::vector<SweepPoint*> pts = {steep, flat};
  sortStatusPoints(pts);
  EXPECT_EQ(n1->point, flat);
  EXPECT_EQ(n2->point, steep);
  EXPECT_EQ(flat->node, n1);
  EXPECT_EQ(steep->node, n2);
  // Sorting leaves the tree links alone, so n2 still follows n1.
  EXPECT_EQ(status.Root()->Next() == n2 || status.Root() == n1, true);
}

TEST(SweepSnap, EndsSnappingToOneXBecomeVerticalLowerEndLeft) {
  SweepPool pool;
  toleranceSquares squares(pool);
  // Left endpoint above, right endpoint 3e-9 further right and below.
  SweepPoint* l = Segment(pool, {1, 1}, {1.000000003, 0});
  SweepPoint* r = l->other;
  const double xc = sweepSnap(1.000000003);
  ASSERT_EQ(xc, 1.0);
  squares.Add(r, nullptr, xc);
  squares.Add(l, nullptr, xc);
  ASSERT_EQ(squares.size(), 2u);
  // Square 0 holds r at Y 0. Its other end snaps to (1,1), the same x but higher, so r becomes the
  // left endpoint and l the right one. When square 1 is handled, l is already a right endpoint
  // with its other end below, so nothing is swapped back.
  for (size_t i = 0; i < squares.size(); ++i) squares.snapEvents(i, xc);
  EXPECT_TRUE(l->vertical && r->vertical);
  EXPECT_TRUE(r->left);
  EXPECT_FALSE(l->left);
  EXPECT_EQ(r->X, 1.0);
  EXPECT_EQ(r->Y, 0.0);
}

TEST(SweepSnap, CollapsedSegmentLeavesItsSquare) {
  SweepPool pool;
  toleranceSquares squares(pool);
  SweepPoint* l = Segment(pool, {1, 1}, {1.000000001, 1.000000002});
  squares.Add(l, nullptr, 1.0);
  squares.Add(l->other, nullptr, 1.0);
  // Both ends round to (1,1), so the second Add finds the existing square. Snapping then sees that
  // each end coincides with its partner and drops both.
  ASSERT_EQ(squares.size(), 1u);
  squares.snapEvents(0, 1.0);
  EXPECT_TRUE(squares[0]->Events.empty());
}

TEST(SweepSnap, SplitAtIntersectionsSkipsEnds) {
  SweepPool pool;
  SweepEvents queue(pool);
  SweepPoint* s = Segment(pool, {0, 0}, {4, 0});
  std::vector<Point> zs = {{0, 0}, {1, 0}, {3, 0}, {4, 0}};
  // Points are taken from the back, so they must be sorted along s. 4 is an end and is skipped, 3
  // cuts s to 0..3, 1 cuts it to 0..1, and 0 is skipped.
  EXPECT_TRUE(splitAtIntersections(pool, zs, queue, s));
  EXPECT_EQ(queue.size(), 4u);  // two splits, two records each
  EXPECT_EQ(s->other->X, 1.0);  // s keeps the part nearest to it
  std::vector<Point> none = {{0, 0}};
  EXPECT_FALSE(splitAtIntersections(pool, none, queue, s));
}

// Sweep behaviour seen through the result.
TEST(SweepSnap, ThroughTheResult) {
  // A segment passing 3e-9 above another's vertex is broken at that vertex.
  const Path tri = ParsePath("M0 -1H2L1 1z");
  // The slanted edge is at 1.000000003 for x = 1, just above the triangle's tip at (1,1).
  const Path rect = ParsePath("M0 .5L2 1.500000006V3H0z");
  const Path u = Or(tri, rect);
  const auto coords = u.Coords();
  // The shapes meet only at this point, so it is counted once on the triangle's outline and once
  // on the other's, where it exists only if the edge was broken there.
  EXPECT_EQ(std::count(coords.begin(), coords.end(), Point{1, 1}), 2) << u.ToSVG();
  // A segment whose ends snap into one square vanishes.
  EXPECT_EQ(Settle(ParsePath("M0 0H1V1H0V1e-9z"), NonZero).ToSVG(), "M0 0H1V1H0z");
  // Ends that snap to the same x give a vertical edge.
  EXPECT_EQ(Settle(ParsePath("M0 0H1L1.000000003 1H0z"), NonZero).ToSVG(), "M0 0H1V1H0z");
  // Crossing exactly at an endpoint of both: no split, a shared vertex.
  EXPECT_EQ(Settle(ParsePath("M0 0L1 1L2 0zM1 1L2 2H0z"), NonZero).ToSVG(), "M0 0H2L1 1zM0 2L1 1L2 2z");
}

}  // namespace
}  // namespace folivant::canvas
