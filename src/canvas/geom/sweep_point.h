// The plane-sweep machinery under the boolean operations: endpoint records,
// the event queue, the status tree, tolerance squares and snap rounding.
//
// Every line segment of the (flattened) operands becomes two SweepPoint
// records, its endpoints. SweepEvents hands them out in sweep order (x, then
// y, right endpoints before left ones at one position, then by the angle at
// which the segments leave); SweepStatus holds the segments crossing the
// sweep line in vertical order as an AVL tree. Segments are split where they
// meet as soon as they become neighbours (addIntersections), and every column
// one SweepSnapGrid wide is snap-rounded: its endpoints move to the centres of
// grid squares and every segment passing through a square is broken at its
// centre (toleranceSquares).
//
// Ownership: every record, node and square of one sweep comes from that
// sweep's SweepPool and stays valid until the pool is destroyed, i.e. until
// the sweep (including its result assembly) is finished — `prev` and square
// lists may reach records long after their segment left the status. Nothing
// here is shared between sweeps, so sweeps on different threads never meet.
//
// Faults (base::Fault, fixed messages): "non-flat paths not supported",
// "path has NaN or Inf", "invalid close command in path", "Tree too far out of
// shape!", "impossible: first segment became vertical and needs reversal, but
// was already in the sweep status".
//
// Thread safety: one sweep, one thread; separate pools are independent.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

#include "canvas/geom/path.h"
#include "canvas/geom/point.h"

namespace folivant::canvas {

struct SweepNode;
class SweepPool;

// One endpoint of one segment. Of the two records of a segment exactly one
// has `left` set: the smaller in (x, then y) order.
struct SweepPoint : Point {
  SweepPoint* other = nullptr;  // the opposite endpoint of the same segment
  int segment = 0;              // number of the segment within its operand
  SweepNode* node = nullptr;    // status node while in the status (left endpoint only)
  SweepPoint* prev = nullptr;   // left endpoint of the segment directly below
  int32_t windings = 0;           // own operand's winding number just below
  int32_t otherWindings = 0;      // other operand's winding number just below
  int32_t selfWindings = 0;       // change of the own winding number across the segment
  int32_t otherSelfWindings = 0;  // change of the other's (after merging identical segments)
  int square = 0;                 // index of the tolerance square holding this endpoint
  int index = 0;                  // output path number (from 1) once traced; 0 before
  uint8_t inResult = 0;           // how many more times the segment is traced (0, 1, 2)
  int32_t resultWindings = 0;     // nesting counter of result assembly
  bool clipping = false;          // belongs to the second operand
  bool open = false;              // belongs to an open subpath
  bool end = false;               // first or last point of an open subpath
  bool left = false;              // the segment's left endpoint
  bool vertical = false;          // both endpoints share x
  bool increasing = false;        // the path runs from the left to the right endpoint
  bool overlapped = false;        // merged into an identical segment

  // The segment's y at x (call on the left endpoint).
  double InterpolateY(double x) const;
  // The heights where the segment crosses the column edges x0 < x1 (either endpoint).
  std::pair<double, double> ToleranceEdgeY(double x0, double x1) const;
  // Splits this (left) endpoint's segment at p into this–r and l–(old right);
  // r and l come from the pool, moved to p, `end` cleared, l without node.
  std::pair<SweepPoint*, SweepPoint*> SplitAt(SweepPool& pool, Point p);
  // Swaps which endpoint is left; negates `increasing` on both.
  void Reverse();
  // "P-3((0,0)→(1,1))": operand, segment number, this point, arrow, other point.
  std::string String() const;
};

// The three orders. LessH: the event queue; CompareH: events inside one
// square; CompareV: segments in the status (both left endpoints). All exact.
bool LessH(const SweepPoint* lhs, const SweepPoint* rhs);
int CompareH(const SweepPoint* lhs, const SweepPoint* rhs);
int CompareV(const SweepPoint* lhs, const SweepPoint* rhs);
int compareV(const SweepPoint* lhs, const SweepPoint* rhs);
int compareTangentsV(const SweepPoint* lhs, const SweepPoint* rhs);

// A node of the status tree, holding the left endpoint of one segment.
struct SweepNode {
  SweepNode* parent = nullptr;
  SweepNode* left = nullptr;
  SweepNode* right = nullptr;
  int height = 1;
  SweepPoint* point = nullptr;

  // In-order neighbours; nullptr at either end.
  SweepNode* Prev() const;
  SweepNode* Next() const;
  // The subtree sideways, right subtree above, one line per node.
  void Print(std::ostream& w) const;
};

// A grid square of the current column and the endpoints snapped into it.
struct toleranceSquare {
  double X = 0.0, Y = 0.0;            // the centre
  std::vector<SweepPoint*> Events;    // endpoints snapped into the square
  SweepNode* Node = nullptr;          // highest status node below the square (after breakup)
  SweepNode* Lower = nullptr;         // lowest node whose segment passes through the square
  SweepNode* Upper = nullptr;         // highest such node
};

// The records of one sweep. Hands out zeroed records; all of them live until
// the pool is destroyed (records are never reused within a sweep, so no
// reference can see a recycled record).
class SweepPool {
 public:
  SweepPoint* NewPoint() { return &points_.emplace_back(); }
  SweepPoint* CopyPoint(const SweepPoint& p) { return &points_.emplace_back(p); }
  SweepNode* NewNode() { return &nodes_.emplace_back(); }
  toleranceSquare* NewSquare() { return &squares_.emplace_back(); }

 private:
  std::deque<SweepPoint> points_;
  std::deque<SweepNode> nodes_;
  std::deque<toleranceSquare> squares_;
};

// The event queue: a binary min-heap under LessH.
class SweepEvents {
 public:
  explicit SweepEvents(SweepPool& pool) : pool_(&pool) {}
  // Appends the events of one flattened subpath (heap order not restored);
  // returns the segment counter after it. Faults on curves, NaN/Inf and a
  // Close that does not return to the start.
  int AddPathEndpoints(const Path& p, int segment, bool clipping);
  void Init();
  void Push(SweepPoint* e);
  SweepPoint* Top() const { return h_.front(); }
  SweepPoint* Pop();
  bool empty() const { return h_.empty(); }
  size_t size() const { return h_.size(); }
  const std::vector<SweepPoint*>& Items() const { return h_; }

 private:
  void up(size_t i);
  bool down(size_t i0, size_t n);

  SweepPool* pool_;
  std::vector<SweepPoint*> h_;
};

// The status: segments crossing the sweep line in vertical order (AVL tree).
class SweepStatus {
 public:
  explicit SweepStatus(SweepPool& pool) : pool_(&pool) {}
  SweepNode* Root() const { return root_; }
  // The nodes between which the left endpoint e would stand.
  std::pair<SweepNode*, SweepNode*> FindPrevNext(const SweepPoint* e) const;
  // Inserts e's segment directly after prev (first when prev is null).
  SweepNode* InsertAfter(SweepNode* prev, SweepPoint* e);
  // Removes n; its point loses its node reference.
  void Remove(SweepNode* n);
  // Whole tree as Print writes it ("" when empty).
  std::string String() const;

 private:
  SweepNode* newNode(SweepPoint* e);
  std::pair<SweepNode*, int> find(const SweepPoint* e) const;
  void rebalance(SweepNode* n, bool toRoot);
  SweepNode* rotateLeft(SweepNode* n);
  SweepNode* rotateRight(SweepNode* n);
  void replaceChild(SweepNode* parent, SweepNode* old, SweepNode* now);

  SweepPool* pool_;
  SweepNode* root_ = nullptr;
};

// Sorts left endpoints by CompareV while leaving the tree's nodes in place:
// node i (in the original order) ends up holding sorted point i.
void sortStatusPoints(std::vector<SweepPoint*>& points);

// Snap-rounding to the sweep grid, halves upwards: a square holds the
// values from half a step below its centre up to (not including) half a
// step above, as the squares' edge tests below take it. Rounding halves away
// from zero put a negative value lying exactly on a boundary into the square
// below it, whose edge test then saw the segment there as lying above.
inline double sweepSnap(double v) { return std::floor(v / SweepSnapGrid + 0.5) * SweepSnapGrid; }
inline Point sweepSnap(Point p) { return {sweepSnap(p.X), sweepSnap(p.Y)}; }

// The operands of one sweep: every subpath flattened with Tolerance (the
// second operand's closed when closeB; B may be null), a non-finite
// coordinate a fault ("path has NaN or Inf"). Snap-rounding only holds
// while the grid is many times the precision of the coordinates it rounds:
// 1e-8 is below one unit in the last place of any double beyond about
// 4.5e7, and there segments no longer meet where the sweep takes them to.
// Operands reaching beyond 2^21 are therefore both scaled by 2^-scale
// (a power of two: exact, so nothing but the grid changes) into that
// range, and what comes out is scaled back by 2^scale. Detail finer than
// the scaled grid is finer than the coordinates of such paths resolve.
struct SweepOperands {
  std::vector<Path> a, b;
  int scale = 0;
};
SweepOperands sweepOperands(const Paths& A, const Paths* B, bool closeB);

// The squares of the sweep in ascending (X, Y) order; the current column's at the end.
class toleranceSquares {
 public:
  explicit toleranceSquares(SweepPool& pool) : pool_(&pool) {}
  // Files an endpoint of column xc into its square.
  void Add(SweepPoint* event, SweepNode* node, double xc);
  // (position, found) of the square (xc, yc) in the current column.
  std::pair<size_t, bool> find(double xc, double yc) const;
  // Breaks the segments passing through each square from `first` on at its centre.
  void breakupCrossingSegments(size_t first, double xc);
  // Moves every event of square i to its centre, dropping collapsed segments.
  void snapEvents(size_t i, double xc);
  size_t size() const { return list_.size(); }
  toleranceSquare* operator[](size_t i) const { return list_[i]; }

 private:
  SweepPool* pool_;
  std::vector<toleranceSquare*> list_;
};

// Breaks s's segment at (xc, yc) unless one of its ends snaps there; returns
// the left endpoint of the part beyond (or s).
SweepPoint* breakupSegment(SweepPool& pool, SweepPoint* s, std::vector<SweepPoint*>& events,
                           int index, double xc, double yc);

// Tests the segments of left endpoints a and b and splits both at their
// intersections, pushing new events; true when a segment was split.
bool addIntersections(SweepPool& pool, std::vector<Point>& zs, SweepEvents& queue,
                      const SweepPoint* event, SweepPoint* a, SweepPoint* b);
bool splitAtIntersections(SweepPool& pool, const std::vector<Point>& zs, SweepEvents& queue,
                          SweepPoint* s);

// Reorders the status inside square q (which has a Lower). Returns true when
// the queue's next event now lies in column xc (the column must run again).
bool reorderSquare(SweepPool& pool, std::vector<Point>& zs, SweepEvents& queue,
                   toleranceSquare* q, double xc);

}  // namespace folivant::canvas
