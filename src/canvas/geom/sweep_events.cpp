// Endpoint records, their three orders and the event queue.
#include "canvas/geom/sweep_point.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/fault.h"

namespace folivant::canvas {

// ---- SweepPoint ------------------------------------------------------------------------------

double SweepPoint::InterpolateY(double x) const {
  // Must not be called on a vertical segment, where the divisor is 0. For (0,0)→(4,2) at x = 1, t
  // is 0.25 and y is 0.5.
  const double t = (x - X) / (other->X - X);
  return t * other->Y + (1.0 - t) * Y;
}

std::pair<double, double> SweepPoint::ToleranceEdgeY(double x0, double x1) const {
  const SweepPoint* L = left ? this : other;
  const SweepPoint* R = L->other;
  // Where the segment starts or ends inside the column, the endpoint's own height is used.
  // (0,0)→(4,2) in the column from 1 to 5 gives 0.5 and 2. A vertical segment inside the column
  // thus never reaches the division.
  const double y0 = x0 > L->X ? L->InterpolateY(x0) : L->Y;
  const double y1 = R->X >= x1 ? L->InterpolateY(x1) : R->Y;
  return {y0, y1};
}

std::pair<SweepPoint*, SweepPoint*> SweepPoint::SplitAt(SweepPool& pool, Point p) {
  SweepPoint* oldRight = other;
  // The far endpoint keeps its record, so pointers to it stay good, and the two new records go in
  // between. Splitting (0,0)→(4,2) at (2,1) leaves this–r as (0,0)→(2,1) and l–oldRight as
  // (2,1)→(4,2). Direction flags and windings are copied, not recomputed, and neither new record
  // is queued here.
  SweepPoint* r = pool.CopyPoint(*oldRight);
  SweepPoint* l = pool.CopyPoint(*this);
  r->X = p.X;
  r->Y = p.Y;
  r->end = false;
  l->X = p.X;
  l->Y = p.Y;
  l->end = false;
  // The status node still belongs to this record, whose segment now ends at p. The copy must not
  // refer to it.
  l->node = nullptr;
  other = r;
  r->other = this;
  l->other = oldRight;
  oldRight->other = l;
  return {r, l};
}

void SweepPoint::Reverse() {
  const bool wasLeft = left;
  left = !wasLeft;
  other->left = wasLeft;
  // The path still runs the same way, but left and right have changed places, so the flag must
  // flip with them.
  increasing = !increasing;
  other->increasing = !other->increasing;
}

std::string SweepPoint::String() const {
  std::string s = clipping ? "Q" : "P";
  // Qualified, because this class's own String hides the one in Point and would call itself
  // without end.
  s += "-" + std::to_string(segment) + "(" + Point::String() + (left ? "→" : "←");
  s += (other ? other->Point::String() : std::string("nil")) + ")";
  return s;
}

// ---- orders ----------------------------------------------------------------------------------

namespace {

// y of the line through p and q at x (t·q.Y + (1−t)·p.Y, exact at both ends).
double lineYAt(const Point& p, const Point& q, double x) {
  const double t = (x - p.X) / (q.X - p.X);
  return t * q.Y + (1.0 - t) * p.Y;
}

}  // namespace

// Orders two segments by which lies lower beside the sweep position. Both records must be the same
// kind of endpoint, as only lhs->left is read; for right endpoints s mirrors the result.
int compareTangentsV(const SweepPoint* lhs, const SweepPoint* rhs) {
  const int s = lhs->left ? 1 : -1;
  auto tieBreak = [&]() {
    // Coinciding segments still need a fixed order: first operand before second, then lower
    // segment number. Only the same operand and number compare equal.
    if (lhs->clipping != rhs->clipping) return rhs->clipping ? -s : s;
    if (lhs->segment == rhs->segment) return 0;
    return lhs->segment < rhs->segment ? -s : s;
  };
  if (lhs->vertical) return rhs->vertical ? tieBreak() : 1;
  if (rhs->vertical) return -1;
  const SweepPoint* P = lhs->other;
  const SweepPoint* Q = rhs->other;
  if (P->X == Q->X && P->Y == Q->Y) return tieBreak();
  // Measures at the nearer far end, so the longer segment is interpolated, not extended. With lhs
  // (0,0)→(2,2) and rhs (0,0)→(4,0), rhs has y = 0 at x = 2, below 2, so lhs comes later.
  if ((lhs->left && Q->X > P->X) || (!lhs->left && P->X > Q->X)) {
    const double y = lineYAt(*rhs, *Q, P->X);
    if (y == P->Y) return tieBreak();
    return P->Y < y ? -s : s;
  }
  const double y = lineYAt(*lhs, *P, Q->X);
  if (y == Q->Y) return tieBreak();
  return Q->Y > y ? -s : s;
}

bool LessH(const SweepPoint* lhs, const SweepPoint* rhs) {
  if (lhs->X != rhs->X) return lhs->X < rhs->X;
  if (lhs->Y != rhs->Y) return lhs->Y < rhs->Y;
  // A segment ending at a point is handled before one that starts there.
  if (lhs->left != rhs->left) return !lhs->left;
  return compareTangentsV(lhs, rhs) < 0;
}

// Ignores position, because the events of one square are all taken to lie at its centre.
int CompareH(const SweepPoint* lhs, const SweepPoint* rhs) {
  if (!lhs->left && rhs->left) return -1;
  if (lhs->left && !rhs->left) return 1;
  return compareTangentsV(lhs, rhs);
}

// Needs rhs to start no later than lhs, so that its line can be read at lhs->X. If lhs starts
// exactly on that line, the directions decide.
int compareV(const SweepPoint* lhs, const SweepPoint* rhs) {
  const double y = lineYAt(*rhs, *rhs->other, lhs->X);
  if (lhs->Y > y) return 1;
  if (lhs->Y < y) return -1;
  return compareTangentsV(lhs, rhs);
}

int CompareV(const SweepPoint* lhs, const SweepPoint* rhs) {
  if (lhs->X != rhs->X) {
    // The segment that starts later is measured against the earlier one. With rhs (0,0)→(4,4) and
    // lhs starting at (2,1), the line is at 2, so lhs is below and the result is -1.
    if (lhs->X > rhs->X) return compareV(lhs, rhs);
    return -compareV(rhs, lhs);
  }
  if (lhs->Y < rhs->Y) return -1;
  if (lhs->Y > rhs->Y) return 1;
  return compareTangentsV(lhs, rhs);
}

// ---- the event queue -----------------------------------------------------------------------------

int SweepEvents::AddPathEndpoints(const Path& path, int segment, bool clipping) {
  const std::vector<double>& d = path.Data();
  const size_t n = d.size();
  if (n == 0) return segment;
  h_.reserve(h_.size() + n / 4);
  const Point start{d[1], d[2]};
  if (!std::isfinite(start.X) || !std::isfinite(start.Y)) base::Panic("path has NaN or Inf");
  bool closed = d[n - 1] == CloseCmd;
  // A path that comes back to its start without a close command counts as closed too, so its
  // points get no end flags.
  if (!closed && n >= 8 && d[n - 3] == start.X && d[n - 2] == start.Y) closed = true;
  const bool open = !closed;

  Point cur = start;
  bool first = true;
  for (size_t i = cmdLen(d[0]); i < n;) {
    const double cmd = d[i];
    if (cmd != LineToCmd && cmd != CloseCmd) base::Panic("non-flat paths not supported");
    const size_t next = i + static_cast<size_t>(cmdLen(cmd));
    // The end point stands just before the trailing command value, whatever the command.
    const Point end{d[next - 3], d[next - 2]};
    if (cmd == CloseCmd && (end.X != start.X || end.Y != start.Y)) {
      base::Panic("invalid close command in path");
    }
    if (!std::isfinite(end.X) || !std::isfinite(end.Y)) base::Panic("path has NaN or Inf");
    // Counted even when the segment has no length and adds no events, so numbers follow the
    // commands. The returned count lets the next subpath carry on from it.
    ++segment;
    const bool last = next >= n;
    if (end.X != cur.X || end.Y != cur.Y) {
      SweepPoint* a = pool_->NewPoint();
      SweepPoint* b = pool_->NewPoint();
      a->X = cur.X;
      a->Y = cur.Y;
      b->X = end.X;
      b->Y = end.Y;
      // The left endpoint is the smaller in x, then y, so an upward vertical segment counts as
      // increasing. Going from (2,0) to (0,0) makes b the left one.
      const bool increasing = cur.X < end.X || (cur.X == end.X && cur.Y < end.Y);
      for (SweepPoint* p : {a, b}) {
        p->segment = segment;
        p->clipping = clipping;
        p->open = open;
        p->increasing = increasing;
        p->vertical = cur.X == end.X;
      }
      a->left = increasing;
      b->left = !increasing;
      a->end = open && first;
      b->end = open && last;
      a->other = b;
      b->other = a;
      h_.push_back(a);
      h_.push_back(b);
    }
    first = false;
    cur = end;
    i = next;
  }
  return segment;
}

void SweepEvents::Init() {
  const size_t n = h_.size();
  // Starts at the last parent, as leaves are already heaps, and works back to the root. Needed
  // after AddPathEndpoints, before the first Top or Pop.
  for (size_t i = n / 2; i-- > 0;) down(i, n);
}

void SweepEvents::Push(SweepPoint* e) {
  h_.push_back(e);
  up(h_.size() - 1);
}

SweepPoint* SweepEvents::Pop() {
  // The queue must not be empty, or this unsigned subtraction wraps around.
  const size_t n = h_.size() - 1;
  std::swap(h_[0], h_[n]);
  // Sifts over the first n entries only, which keeps the removed minimum at the back out of the
  // heap.
  down(0, n);
  SweepPoint* e = h_.back();
  h_.pop_back();
  return e;
}

void SweepEvents::up(size_t i) {
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!LessH(h_[i], h_[parent])) break;
    std::swap(h_[i], h_[parent]);
    i = parent;
  }
}

bool SweepEvents::down(size_t i0, size_t n) {
  size_t i = i0;
  for (;;) {
    const size_t l = 2 * i + 1;
    if (l >= n) break;
    size_t j = l;
    // Takes the smaller child, since moving up the larger one would put it above its smaller
    // sibling.
    if (l + 1 < n && LessH(h_[l + 1], h_[l])) j = l + 1;
    if (!LessH(h_[j], h_[i])) break;
    std::swap(h_[i], h_[j]);
    i = j;
  }
  return i > i0;
}

namespace {

// How far sweeps reach without scaling (see SweepOperands).
constexpr double kSweepRange = 0x1p21;

// Appends the subpaths of each path separately and skips null entries. Coordinates are checked
// before flattening.
void addFlattened(std::vector<Path>& out, const Paths& ps, bool close) {
  for (const auto& e : ps) {
    if (!e) continue;
    if (!e->Sane()) base::Panic("path has NaN or Inf");
    for (Path& sp : e->Split()) {
      Path f = std::move(sp).Flatten(Tolerance);
      if (close) f.Close();
      out.push_back(std::move(f));
    }
  }
}

// The largest absolute coordinate of flattened paths: every command
// carries its end point first.
double reachOf(const std::vector<Path>& ps) {
  double reach = 0;
  for (const Path& p : ps) {
    const std::vector<double>& d = p.Data();
    for (size_t i = 0; i + 2 < d.size(); i += static_cast<size_t>(cmdLen(d[i]))) {
      reach = std::max({reach, std::fabs(d[i + 1]), std::fabs(d[i + 2])});
    }
  }
  return reach;
}

}  // namespace

SweepOperands sweepOperands(const Paths& A, const Paths* B, bool closeB) {
  SweepOperands ops;
  addFlattened(ops.a, A, false);
  if (B != nullptr) addFlattened(ops.b, *B, closeB);
  // One reach for both operands, so they get the same factor and stay aligned.
  const double reach = std::max(reachOf(ops.a), reachOf(ops.b));
  if (reach > kSweepRange && std::isfinite(reach)) {
    // frexp writes the ratio as m·2^scale with m from 0.5 up to but not including 1, so scaling
    // brings the reach below the range. A reach of 2^23 has ratio 4 = 0.5·2^3, giving scale 3 and
    // a new reach of 2^20. Within range, scale stays 0.
    std::frexp(reach / kSweepRange, &ops.scale);
    const double f = std::ldexp(1.0, -ops.scale);
    for (auto* ps : {&ops.a, &ops.b}) {
      for (Path& p : *ps) p.Scale(f, f);
    }
  }
  return ops;
}

}  // namespace folivant::canvas
