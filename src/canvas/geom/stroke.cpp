// The offset walk behind Stroke and Offset, the inner-bend repair and the
// per-thread settling switch.
#include "canvas/geom/stroke.h"

#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

#include "canvas/geom/boolean.h"
#include "canvas/geom/curves.h"
#include "canvas/geom/flatten.h"
#include "canvas/geom/intersection.h"

namespace folivant::canvas {

namespace {

thread_local bool tSkipStrokeSettle = false;

// One segment of the subpath being offset.
struct pathStrokeState {
  double cmd = 0.0;  // LineTo (lines and closing lines), CubeTo (Béziers) or ArcTo
  Point p0, p1;      // start and end
  Point n0, n1;      // normals at start and end, length hw
  // Lines leave these at NaN, which tells a joiner that the edge is straight there.
  double r0 = NAN, r1 = NAN;  // radii of curvature at start and end
  Point cp1, cp2;             // the cubic's control points
  double rx = 0, ry = 0, rot = 0;  // arcs: radii, rotation in degrees
  double theta0 = 0, theta1 = 0;
  bool large = false, sweep = false;
};

// Travelling along +x and then turning to -y gives the normals (0, -1) and (-1, 0), hence 1 and a
// clockwise corner. A result of zero, as when the path turns straight back, counts as clockwise
// too.
bool clockwiseCorner(Point n0, Point n1) { return n0.Y * n1.X - n0.X * n1.Y >= 0.0; }

pathStrokeState lineState(Point a, Point b, double hw) {
  pathStrokeState s;
  s.cmd = LineToCmd;
  s.p0 = a;
  s.p1 = b;
  // A line has one normal for both ends. The points must differ, because the direction between
  // equal points cannot be scaled to a length.
  s.n0 = s.n1 = b.Sub(a).Rot90CW().Norm(hw);
  return s;
}

// Turns the stored commands into segments with their end normals and curvature, leaving out those
// without extent, so that neighbours in the result always have a direction to join. c carries the
// current point from command to command.
std::vector<pathStrokeState> collectStates(const Path& p, double hw, bool& closed) {
  std::vector<pathStrokeState> states;
  const std::vector<double>& d = p.Data();
  Point c;
  closed = false;
  for (size_t i = 0; i < d.size(); i += static_cast<size_t>(cmdLen(d[i]))) {
    const double cmd = d[i];
    const int n = cmdLen(cmd);
    const Point e{d[i + n - 3], d[i + n - 2]};
    if (cmd == LineToCmd) {
      // Zero-length lines draw nothing (the builders never store them).
      if (!e.Equals(c)) states.push_back(lineState(c, e, hw));
    } else if (cmd == QuadToCmd || cmd == CubeToCmd) {
      Point c1{d[i + 1], d[i + 2]}, c2;
      if (cmd == QuadToCmd) {
        // Quadratics are raised to cubics so that a single Bézier case remains for the offsetting.
        std::tie(c1, c2) = quadraticToCubicBezier(c, c1, e);
      } else {
        c2 = {d[i + 3], d[i + 4]};
      }
      // All four points must coincide for a curve to be left out; one that returns to its start
      // through distant control points is kept.
      if (!(c.Equals(c1) && c.Equals(c2) && c.Equals(e))) {
        pathStrokeState s;
        s.cmd = CubeToCmd;
        s.p0 = c;
        s.p1 = e;
        s.cp1 = c1;
        s.cp2 = c2;
        s.n0 = cubicBezierNormal(c, c1, c2, e, 0.0, hw);
        s.n1 = cubicBezierNormal(c, c1, c2, e, 1.0, hw);
        s.r0 = cubicBezierCurvatureRadius(c, c1, c2, e, 0.0);
        s.r1 = cubicBezierCurvatureRadius(c, c1, c2, e, 1.0);
        states.push_back(s);
      }
    } else if (cmd == ArcToCmd) {
      if (!e.Equals(c)) {
        const double rx = d[i + 1], ry = d[i + 2], phi = d[i + 3];
        const auto [large, sweep] = toArcFlags(d[i + 4]);
        const EllipseCenter ec = ellipseToCenter(c, rx, ry, phi, large, sweep, e);
        pathStrokeState s;
        s.cmd = ArcToCmd;
        s.p0 = c;
        s.p1 = e;
        s.n0 = ellipseNormal(rx, ry, phi, sweep, ec.Theta0, hw);
        s.n1 = ellipseNormal(rx, ry, phi, sweep, ec.Theta1, hw);
        s.r0 = ellipseCurvatureRadius(rx, ry, sweep, ec.Theta0);
        s.r1 = ellipseCurvatureRadius(rx, ry, sweep, ec.Theta1);
        s.rx = rx;
        s.ry = ry;
        // The path data holds the rotation in radians, while the ArcTo builder takes degrees.
        s.rot = phi * 180.0 / std::numbers::pi;
        s.theta0 = ec.Theta0;
        s.theta1 = ec.Theta1;
        s.large = large;
        s.sweep = sweep;
        states.push_back(s);
      }
    } else if (cmd == CloseCmd) {
      closed = true;
      // A closing line of no length adds no segment; closed alone then makes the last segment join
      // the first.
      if (!Equal(c.X, e.X) || !Equal(c.Y, e.Y)) states.push_back(lineState(c, e, hw));
    }
    c = e;
  }
  return states;
}

// Continues an edge with a flattened offset curve, which starts at the
// edge's end point up to rounding.
void joinEdge(Path& edge, const Path& piece) {
  if (piece.Data().size() < 4) return;
  const Point s{piece.Data()[1], piece.Data()[2]};
  if (!edge.Pos().Equals(s)) edge.LineTo(s.X, s.Y);
  edge.Join(piece);
}

// Extends both edges over one segment. Each edge must already stand at the offset of the segment's
// start, where the opening MoveTo or the preceding join left it.
void appendEdges(Path& rhs, Path& lhs, const pathStrokeState& s, double hw, double tol) {
  if (s.cmd == LineToCmd) {
    const Point r = s.p1.Add(s.n1), l = s.p1.Sub(s.n1);
    rhs.LineTo(r.X, r.Y);
    lhs.LineTo(l.X, l.Y);
  } else if (s.cmd == CubeToCmd) {
    // The same floor as every other flattening: a curve spanning 1e34 units
    // (a glyph at an absurd font size) is never cut into more pieces than a
    // millionth of its extent asks.
    const double ct = curveTolerance(tol, {s.p0, s.cp1, s.cp2, s.p1});
    joinEdge(rhs, strokeCubicBezier(s.p0, s.cp1, s.cp2, s.p1, hw, ct));
    joinEdge(lhs, strokeCubicBezier(s.p0, s.cp1, s.cp2, s.p1, -hw, ct));
  } else {
    // On a counter-clockwise arc the right-hand edge lies outside: radius 10 with hw 1 gives 11 on
    // rhs and 9 on lhs. A clockwise arc swaps the two.
    const double dr = s.sweep ? hw : -hw;
    const double phi = s.rot * std::numbers::pi / 180.0;
    const Point r0 = s.p0.Add(s.n0), r1 = s.p1.Add(s.n1);
    const Point l0 = s.p0.Sub(s.n0), l1 = s.p1.Sub(s.n1);
    double lr = ellipseRadiiCorrection(r0, s.rx + dr, s.ry + dr, phi, r1);
    double ll = ellipseRadiiCorrection(l0, s.rx - dr, s.ry - dr, phi, l1);
    // When neither edge needs larger radii to span its end points, both factors become 1 and the
    // radii are the plain offset ones.
    if (lr <= 1.0 && ll <= 1.0) lr = ll = 1.0;
    rhs.ArcTo(lr * (s.rx + dr), lr * (s.ry + dr), s.rot, s.large, s.sweep, r1.X, r1.Y);
    lhs.ArcTo(ll * (s.rx - dr), ll * (s.ry - dr), s.rot, s.large, s.sweep, l1.X, l1.Y);
  }
}

bool isCmd(double v) {
  return v == MoveToCmd || v == LineToCmd || v == QuadToCmd || v == CubeToCmd || v == ArcToCmd ||
         v == CloseCmd;
}

bool isLine(double cmd) { return cmd == LineToCmd || cmd == CloseCmd; }

// NaN and infinity fail the first test, zero and negative values the second, so each of them falls
// back to Tolerance.
double sanitizeTolerance(double tol) { return std::isfinite(tol) && tol > 0.0 ? tol : Tolerance; }

}  // namespace

bool SkipStrokeSettle() { return tSkipStrokeSettle; }

ScopedSkipStrokeSettle::ScopedSkipStrokeSettle(bool skip) : previous_(tSkipStrokeSettle) {
  tSkipStrokeSettle = skip;
}

// Restoring the saved value rather than false lets scopes nest: leaving an inner one brings back
// the setting of the outer one.
ScopedSkipStrokeSettle::~ScopedSkipStrokeSettle() { tSkipStrokeSettle = previous_; }

// Calls the segment ending at i a, the join's segment starting at i the detour, and the one after
// it b. If a and b cross, a is cut at the crossing, the detour is removed, and b starts at the
// crossing because a segment begins where the one before it ends.
void optimizeInnerBend(Path& p, size_t i) {
  std::vector<double>& d = p.MutableData();
  // i must stand at a segment boundary inside the list.
  if (i < 8 || i >= d.size() || !isCmd(d[i - 1]) || !isCmd(d[i])) return;
  // A segment repeats its command value at its end, so d[i - 1] gives the length needed to step
  // backwards.
  const size_t ia = i - static_cast<size_t>(cmdLen(d[i - 1]));
  if (ia == 0 || d[ia] != d[i - 1]) return;  // a is the MoveTo
  const size_t j = i + static_cast<size_t>(cmdLen(d[i]));
  if (j > d.size()) return;
  const bool wrap = j == d.size();
  // When the detour is the last segment, the edge wraps round and b is the first segment after the
  // MoveTo, at index 4.
  const size_t ib = wrap ? 4 : j;
  if (ib >= d.size() || ib == ia) return;
  if (!isLine(d[ia]) || !isLine(d[ib])) return;

  const Point aStart{d[ia - 3], d[ia - 2]};
  const Point bStart{d[j - 3], d[j - 2]};  // the end of the segment at i
  Intersections zs;
  intersectionSegment(zs, aStart, &d[ia], bStart, &d[ib]);
  if (zs.size() != 1) return;
  const Intersection& z = zs[0];
  // Meeting at an end point of either segment is not a proper crossing and leaves the edge as it
  // is.
  if (z.T[0] == 0.0 || z.T[0] == 1.0 || z.T[1] == 0.0 || z.T[1] == 1.0) return;

  d[ia + 1] = z.X;
  d[ia + 2] = z.Y;
  if (!wrap) {
    d.erase(d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(j));
    return;
  }
  // If the segment being removed is the Close, a has to take over that role, or the edge would be
  // left open. Both copies of the command value change.
  if (d[i] == CloseCmd) {
    d[ia] = CloseCmd;
    d[ia + 3] = CloseCmd;
  }
  d.resize(i);
  // The subpath's start moves to the crossing as well, so that the end of a and the beginning of b
  // still coincide.
  d[1] = z.X;
  d[2] = z.Y;
}

std::pair<std::optional<Path>, std::optional<Path>> offset(const Path& subpath, double hw,
                                                           const Capper& capper,
                                                           const Joiner& joiner, bool strokeOpen,
                                                           double tolerance) {
  bool closed = false;
  const std::vector<pathStrokeState> states = collectStates(subpath, hw, closed);
  if (states.empty()) return {};

  Path rhs, lhs;
  {
    const pathStrokeState& f = states.front();
    rhs.MoveTo(f.p0.X + f.n0.X, f.p0.Y + f.n0.Y);
    lhs.MoveTo(f.p0.X - f.n0.X, f.p0.Y - f.n0.Y);
  }
  // Marks a corner that got no join and so has nothing to repair.
  constexpr size_t unset = static_cast<size_t>(-1);
  size_t rhsMark = unset, lhsMark = unset;

  // At an inner corner the join left a detour on the inner edge.
  auto repairInner = [&](Point n0, Point n1) {
    if (clockwiseCorner(n0, n1)) {
      if (rhsMark != unset) optimizeInnerBend(rhs, rhsMark);
    } else if (lhsMark != unset) {
      optimizeInnerBend(lhs, lhsMark);
    }
  };

  for (size_t k = 0; k < states.size(); ++k) {
    const pathStrokeState& s = states[k];
    appendEdges(rhs, lhs, s, hw, tolerance);
    // The corner before segment k can be repaired only now, once the edges on both sides of it
    // exist. It must also happen before the marks are overwritten below, since a repair shortens
    // the edge and would shift any later index.
    if (k > 0) repairInner(states[k - 1].n1, s.n0);

    const pathStrokeState* t = nullptr;
    if (k + 1 < states.size()) {
      t = &states[k + 1];
    } else if (closed) {
      t = &states.front();
    }
    // Equal normals mean that the edges already meet smoothly, so no join is needed.
    if (t && (!Equal(s.n1.X, t->n0.X) || !Equal(s.n1.Y, t->n0.Y))) {
      rhsMark = rhs.Data().size();
      lhsMark = lhs.Data().size();
      joiner.Join(rhs, lhs, hw, s.p1, s.n1, t->n0, s.r1, t->r0);
    } else {
      rhsMark = lhsMark = unset;
    }
  }

  if (closed) {
    rhs.Close();
    lhs.Close();
    // The corner between the last and first segments waits until after Close, when the edge is
    // complete and the repair can wrap round to its start.
    if (states.size() >= 2) repairInner(states.back().n1, states.front().n0);
    rhs.optimizeClose();
    lhs.optimizeClose();
    return {std::move(rhs), std::move(lhs)};
  }
  if (!strokeOpen) return {std::move(rhs), std::move(lhs)};

  const pathStrokeState& first = states.front();
  const pathStrokeState& last = states.back();
  // The outline is one loop: along rhs, across the end cap to p1 - n1, back along the reversed
  // lhs, then across the start cap. There the path stands at p0 - n0, so the cap gets the negated
  // normal.
  const Path back = lhs.Reverse();
  capper.Cap(rhs, hw, last.p1, last.n1);
  rhs.Join(back);
  capper.Cap(rhs, hw, first.p0, first.n0.Neg());
  rhs.Close();
  rhs.optimizeClose();
  return {std::move(rhs), std::nullopt};
}

Path Stroke(const Path& p, double w, const std::shared_ptr<const Capper>& capper,
            const std::shared_ptr<const Joiner>& joiner, double tolerance) {
  if (!std::isfinite(w)) return Path();
  // The defaults are shared package values that outlive this call, so holding plain references to
  // them is enough.
  const Capper& cr = capper ? *capper : *ButtCap();
  const Joiner& jr = joiner ? *joiner : *MiterJoin();
  const double hw = std::fabs(w) / 2.0;
  tolerance = sanitizeTolerance(tolerance);

  Path out;
  for (const Path& sp : p.Split()) {
    auto [rhs, lhs] = offset(sp, hw, cr, jr, true, tolerance);
    if (!rhs) continue;
    out.Append(*rhs);
    // A closed subpath has two edges, and reversing the left one makes the windings cancel: for a
    // counter-clockwise ring the band between the edges has +1 and the hole 1 - 1 = 0.
    if (lhs) out.Append(lhs->Reverse());
  }
  if (SkipStrokeSettle()) return out;
  return Settle(out, Positive);
}

Path Offset(const Path& p, double w, double tolerance) {
  // A NaN width fails this comparison and is caught by the next line.
  if (std::fabs(w) <= Epsilon) return p;
  if (!std::isfinite(w)) return Path();
  tolerance = sanitizeTolerance(tolerance);
  const bool skip = SkipStrokeSettle();
  const Path src = skip ? p : Settle(p, NonZero);

  Path out;
  for (const Path& sp : src.Split()) {
    // The width goes in whole and with its sign, unlike the halved absolute value in Stroke. The
    // right-hand edge alone is the moved boundary, so lhs is dropped.
    auto [rhs, lhs] = offset(sp, w, *ButtCap(), *RoundJoin(), false, tolerance);
    if (rhs) out.Append(*rhs);
  }
  if (skip) return out;
  return Settle(out, Positive);
}

}  // namespace folivant::canvas
