/*
 * Answers geometric questions about a path by walking its flat value list, stepping from command
 * to command with cmdLen. Point queries find a segment with lookup, unpack it with segAt and hand
 * it to the curve helpers; the versions by segment number first cut out the subpath and then use
 * the same code. Winding and crossing counts are gathered per subpath from ray intersections, and
 * the fill queries build on them and on the orientation test. The bounds and the length accumulate
 * over the segments in one pass.
 */
#include "canvas/geom/path_queries.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/geom/boolean.h"
#include "canvas/geom/curves.h"

namespace folivant::canvas {

namespace {

constexpr double pi = std::numbers::pi;

// Leaves out the 4 values of a zero-length Close, which has no direction of its own.
size_t effectiveEnd(const Path& p) {
  const size_t n = p.Data().size();
  return p.PointClosed() ? n - 4 : n;
}

// Resolves the segment lookup; false when the answer is the zero vector.
bool lookup(const Path& p, int& i, double& t) {
  const std::vector<double>& d = p.Data();
  const long n = static_cast<long>(d.size());
  const long end = static_cast<long>(effectiveEnd(p));
  // Index 0 names the opening MoveTo; it is answered by the start of the first drawing segment,
  // whatever t was passed.
  if (i == 0) {
    i = 4;
    t = 0.0;
  } else if (i > 0 && i < n && i == end) {
    i -= cmdLen(d[static_cast<size_t>(i) - 1]);
    t = 1.0;
  }
  // Also catches a path that is just a MoveTo, where index 0 has become 4 and the list ends there.
  if (i <= 0 || i >= n) return false;
  if (i + cmdLen(d[static_cast<size_t>(i)]) > end) return false;
  return true;
}

// One segment unpacked from the list. p1 and p2 are control points, p2 being used by cubics alone;
// the radii, phi in radians and the flags are filled in for arcs and keep their defaults
// otherwise.
struct Seg {
  double cmd;
  Point start, p1, p2, end;
  double rx = 0, ry = 0, phi = 0;
  bool large = false, sweep = false;
};

Seg segAt(const std::vector<double>& d, size_t i) {
  Seg s;
  s.cmd = d[i];
  const size_t n = static_cast<size_t>(cmdLen(s.cmd));
  // The preceding segment's end is this one's start; the first segment in the list has none and
  // starts from the origin.
  s.start = i >= 3 ? Point{d[i - 3], d[i - 2]} : Point{};
  s.end = {d[i + n - 3], d[i + n - 2]};
  if (s.cmd == QuadToCmd || s.cmd == CubeToCmd) s.p1 = {d[i + 1], d[i + 2]};
  if (s.cmd == CubeToCmd) s.p2 = {d[i + 3], d[i + 4]};
  if (s.cmd == ArcToCmd) {
    s.rx = d[i + 1];
    s.ry = d[i + 2];
    s.phi = d[i + 3];
    auto [large, sweep] = toArcFlags(d[i + 4]);
    s.large = large;
    s.sweep = sweep;
  }
  return s;
}

// The subpath holding drawing segment number seg, and the segment's index in it.
bool subpathOf(const Path& p, int seg, Path& sub, int& idx) {
  const std::vector<double>& d = p.Data();
  // At most 4 values means there is no drawing segment to number.
  if (seg < 0 || d.size() <= 4) return false;
  size_t subStart = 0;
  int count = 0;
  for (size_t i = 0; i < d.size(); i += static_cast<size_t>(cmdLen(d[i]))) {
    if (d[i] == MoveToCmd) {
      subStart = i;
      continue;
    }
    if (count == seg) {
      size_t subEnd = i;
      // Runs on to the next MoveTo or the end of the list. Cutting the whole subpath out puts its
      // own Close last, which is where effectiveEnd looks for a zero-length one.
      while (subEnd < d.size() && (subEnd == i || d[subEnd] != MoveToCmd)) {
        subEnd += static_cast<size_t>(cmdLen(d[subEnd]));
      }
      sub = Path::FromData(std::vector<double>(d.begin() + static_cast<std::ptrdiff_t>(subStart),
                                               d.begin() + static_cast<std::ptrdiff_t>(subEnd)));
      // The index counts from the subpath's start. In M0 0H1V1M5 5L5 4L6 4, segment 2 lies at 16
      // in the whole list and its MoveTo at 12, so idx is 4.
      idx = static_cast<int>(i - subStart);
      return true;
    }
    ++count;
  }
  return false;
}

}  // namespace

Point direction(const Path& p, int i, double t) {
  if (!lookup(p, i, t)) return {};
  const Seg s = segAt(p.Data(), static_cast<size_t>(i));
  if (s.cmd == LineToCmd || s.cmd == CloseCmd) return s.end.Sub(s.start).Norm(1.0);
  if (s.cmd == QuadToCmd) return quadraticBezierDeriv(s.start, s.p1, s.end, t).Norm(1.0);
  if (s.cmd == CubeToCmd) return cubicBezierDeriv(s.start, s.p1, s.p2, s.end, t).Norm(1.0);
  if (s.cmd == ArcToCmd) {
    const EllipseCenter c = ellipseToCenter(s.start, s.rx, s.ry, s.phi, s.large, s.sweep, s.end);
    // t is spread evenly over the angle, not over the arc length. A half circle from angle 0 to pi
    // has theta = pi / 2 at t = 0.5.
    const double theta = c.Theta0 + t * (c.Theta1 - c.Theta0);
    return ellipseDeriv(s.rx, s.ry, s.phi, s.sweep, theta).Norm(1.0);
  }
  return {};
}

double curvature(const Path& p, int i, double t) {
  if (!lookup(p, i, t)) return 0.0;
  const Seg s = segAt(p.Data(), static_cast<size_t>(i));
  // The radius carries the sign of the turn, so its reciprocal does as well.
  if (s.cmd == QuadToCmd) return 1.0 / quadraticBezierCurvatureRadius(s.start, s.p1, s.end, t);
  if (s.cmd == CubeToCmd) {
    return 1.0 / cubicBezierCurvatureRadius(s.start, s.p1, s.p2, s.end, t);
  }
  if (s.cmd == ArcToCmd) {
    const EllipseCenter c = ellipseToCenter(s.start, s.rx, s.ry, s.phi, s.large, s.sweep, s.end);
    const double theta = c.Theta0 + t * (c.Theta1 - c.Theta0);
    return 1.0 / ellipseCurvatureRadius(s.rx, s.ry, s.sweep, theta);
  }
  return 0.0;
}

Point Direction(const Path& p, int seg, double t) {
  Path sub;
  int idx = 0;
  if (!subpathOf(p, seg, sub, idx)) return {};
  return direction(sub, idx, t);
}

double Curvature(const Path& p, int seg, double t) {
  Path sub;
  int idx = 0;
  if (!subpathOf(p, seg, sub, idx)) return 0.0;
  return curvature(sub, idx, t);
}

std::vector<Point> CoordDirections(const Path& p) {
  const std::vector<double>& d = p.Data();
  // An empty path also answers one zero vector, so the result has at least one entry.
  if (d.size() < 5) return {Point{}};
  const size_t end = effectiveEnd(p);
  std::vector<Point> out;
  Point prevEnd{};
  double lastCmd = 0.0;
  for (size_t i = 4; i < end; i += static_cast<size_t>(cmdLen(d[i]))) {
    const int ii = static_cast<int>(i);
    // The incoming end direction plus the outgoing start direction, scaled to length 1, is the
    // bisector. prevEnd is still zero at the first segment, so that one keeps its own direction.
    out.push_back(direction(p, ii, 0.0).Add(prevEnd).Norm(1.0));
    prevEnd = direction(p, ii, 1.0);
    lastCmd = d[i];
  }
  if (lastCmd == CloseCmd && !out.empty()) {
    // The start of a closed path is also a joint, known only once the last segment has been seen.
    // For the unit square (1, 0) plus (0, -1) gives the diagonal (h, -h) with h = √0.5, repeated
    // at the end for the Close's coordinate.
    out[0] = out[0].Add(prevEnd).Norm(1.0);
    out.push_back(out[0]);
  } else {
    out.push_back(prevEnd);
  }
  return out;
}

// ---- winding numbers -------------------------------------------------------------------------------

std::pair<int, bool> windings(const Intersections& zs) {
  int n = 0;
  bool boundary = false;
  for (size_t i = 0; i < zs.size(); ++i) {
    const Intersection& z = zs[i];
    // T[0] is the position along the ray, so 0 means the point itself lies on the path.
    if (z.T[0] == 0.0) {
      boundary = true;
      continue;
    }
    const int d = z.Into() ? -1 : 1;
    // T[1] is the position on the path's segment; strictly inside it, the crossing stands alone.
    if (z.T[1] != 0.0 && z.T[1] != 1.0) {
      if (!z.Same) n += d;
    } else if (i + 1 < zs.size()) {
      // A ray through a vertex meets the end of one segment and the start of the next, so the two
      // entries are read as a pair and must be adjacent. They count once if both cross the same
      // way; a vertex that merely touches the ray has opposite directions and adds nothing. The
      // extra step of i skips the partner.
      const Intersection& z2 = zs[i + 1];
      if (!z.Same && !z2.Same && z.Into() == z2.Into()) n += d;
      ++i;
    }
  }
  return {n, boundary};
}

std::pair<int, bool> WindingsAt(const Path& p, double x, double y) {
  int n = 0;
  bool boundary = false;
  // Subpaths are taken one at a time so that a vertex pair is not formed across two of them.
  for (const Path& sub : p.Split()) {
    auto [w, b] = windings(RayIntersections(sub, x, y));
    if (b) {
      boundary = true;
    } else {
      n += w;
    }
  }
  return {n, boundary};
}

std::pair<int, bool> CrossingsAt(const Path& p, double x, double y) {
  int n = 0;
  bool boundary = false;
  for (const Path& sub : p.Split()) {
    double count = 0.0;
    for (const Intersection& z : RayIntersections(sub, x, y)) {
      if (z.T[0] == 0.0) {
        boundary = true;
        continue;
      }
      const bool atEnd = z.T[1] == 0.0 || z.T[1] == 1.0;
      if (!z.Same) {
        // The two segments meeting at a vertex give half each, so passing through it adds 0.5 +
        // 0.5 = 1.
        count += atEnd ? 0.5 : 1.0;
      } else if (atEnd) {
        count -= 0.5;
      }
    }
    // Truncation drops a leftover half. Unlike WindingsAt, a subpath that holds the point still
    // adds its other crossings.
    n += static_cast<int>(std::trunc(count));
  }
  return {n, boundary};
}

bool ContainsPoint(const Path& p, double x, double y, FillRule fillRule) {
  auto [n, boundary] = WindingsAt(p, x, y);
  // The boundary is decided before the rule is asked, so an edge point is inside whatever the
  // winding number.
  if (boundary) return true;
  return fillRule.Fills(n);
}

bool CCW(const Path& p) {
  const std::vector<double>& d0 = p.Data();
  // Up to 8 values with a line or Close after the MoveTo is a single straight segment, which has
  // no orientation.
  if (d0.size() <= 4 || (d0.size() <= 8 && (d0[4] == LineToCmd || d0[4] == CloseCmd))) {
    return true;
  }
  const std::vector<Path> subs = p.Split();
  if (subs.empty()) return true;
  // Once the segments are monotone in x, the rightmost point of a curve is one of its end points,
  // so comparing coordinates is enough.
  const Path sub = subs[0].XMonotone();
  const std::vector<double>& d = sub.Data();
  size_t kMax = d.size();
  if (sub.Closed()) kMax -= 4;
  size_t k = 4;
  double xk = d[1], yk = d[2];
  for (size_t i = 4; i < kMax; i += static_cast<size_t>(cmdLen(d[i]))) {
    const size_t e = i + static_cast<size_t>(cmdLen(d[i]));
    const double x = d[e - 3], y = d[e - 2];
    // Looks for the rightmost coordinate and, among equals, the lowest. At such an extreme point
    // the turn tells the orientation of the whole subpath; k is the index of the segment that
    // leaves it.
    if (x > xk || (Equal(x, xk) && y < yk)) {
      k = e;
      xk = x;
      yk = y;
    }
  }
  const Point start{d[1], d[2]};
  // A path that returns to its start with rounding noise (a circle ending at
  // (1, -6e-17)) would otherwise pick the noise as its extreme point and read
  // the direction of a closing stretch that has no length.
  if (k == kMax && k != 4 && Point{xk, yk}.Equals(start)) {
    k = 4;
    xk = start.X;
    yk = start.Y;
  }
  const Point kept{xk, yk};
  double anglePrev, curvPrev = 0.0;
  if (k == 4) {
    if (sub.Closed()) {
      // The Close at kMax leads into the start. If it has zero length, lookup steps back to the
      // end of the segment before it.
      const int ci = static_cast<int>(kMax);
      anglePrev = angleNorm(direction(sub, ci, 1.0).Angle() + pi);
      curvPrev = -curvature(sub, ci, 1.0);
    } else {
      const Point last = sub.Pos();
      // An open subpath is treated as if a straight line ran from its last point back to the
      // start.
      anglePrev = angleNorm(start.Sub(last).Angle() + pi);
    }
  } else {
    const int ii = static_cast<int>(k) - cmdLen(d[k - 1]);
    // Adding pi turns the arriving direction round, so both angles look outward from the extreme
    // point; the curvature changes sign for the same reason. In the counter-clockwise unit square
    // that point is (1, 0), with pi for the arriving side and pi / 2 for the leaving side.
    anglePrev = angleNorm(direction(sub, ii, 1.0).Angle() + pi);
    curvPrev = -curvature(sub, ii, 1.0);
  }
  double angleNext, curvNext = 0.0;
  if (k == kMax) {
    // No stored segment before the Close leaves the last coordinate, so the straight way back to
    // the start is used, with curvature 0.
    angleNext = start.Sub(kept).Angle();
  } else {
    angleNext = direction(sub, static_cast<int>(k), 0.0).Angle();
    curvNext = curvature(sub, static_cast<int>(k), 0.0);
  }
  // Both sides leave in the same direction, as at a cusp, so the angles cannot decide and the
  // bending does.
  if (Equal(anglePrev, angleNext)) {
    if (std::fabs(curvNext - curvPrev) > Epsilon) return curvNext < curvPrev;
  }
  return angleNext - anglePrev < 0.0;
}

std::vector<bool> Filling(const Path& p, FillRule fillRule) {
  const std::vector<Path> subs = p.Split();
  std::vector<bool> out;
  for (size_t i = 0; i < subs.size(); ++i) {
    // The subpath's own turn counts as the winding just inside it, and the other subpaths add
    // theirs at its start point. For a square nested in another, both counter-clockwise, the inner
    // one gets 1 + 1 = 2: filled under NonZero, not under EvenOdd. The start point speaks for the
    // whole subpath.
    int n = CCW(subs[i]) ? 1 : -1;
    const double x = subs[i].Data()[1], y = subs[i].Data()[2];
    for (size_t j = 0; j < subs.size(); ++j) {
      if (j == i) continue;
      auto [w, b] = windings(RayIntersections(subs[j], x, y));
      if (!b) n += w;
    }
    out.push_back(fillRule.Fills(n));
  }
  return out;
}

// ---- bounds and length ----------------------------------------------------------------------------

Rect FastBounds(const Path& p) {
  const std::vector<double>& d = p.Data();
  if (d.size() < 4) return {};
  Rect r{d[1], d[2], d[1], d[2]};
  auto add = [&r](double x, double y) {
    r.X0 = std::min(r.X0, x);
    r.Y0 = std::min(r.Y0, y);
    r.X1 = std::max(r.X1, x);
    r.Y1 = std::max(r.Y1, y);
  };
  Point cur{d[1], d[2]};
  for (size_t i = 4; i < d.size(); i += static_cast<size_t>(cmdLen(d[i]))) {
    const Seg s = segAt(d, i);
    // A Bézier curve stays within the hull of its control points, so adding those is enough to
    // cover it.
    if (s.cmd == QuadToCmd || s.cmd == CubeToCmd) add(s.p1.X, s.p1.Y);
    if (s.cmd == CubeToCmd) add(s.p2.X, s.p2.Y);
    if (s.cmd == ArcToCmd) {
      const EllipseCenter c = ellipseToCenter(cur, s.rx, s.ry, s.phi, s.large, s.sweep, s.end);
      // Taking the larger radius both ways covers the ellipse at any rotation, without sines or
      // cosines.
      const double rr = std::max(s.rx, s.ry);
      add(c.Cx - rr, c.Cy - rr);
      add(c.Cx + rr, c.Cy + rr);
    }
    add(s.end.X, s.end.Y);
    cur = s.end;
  }
  return r;
}

Rect Bounds(const Path& p) {
  const std::vector<double>& d = p.Data();
  if (d.size() < 4) return {};
  Rect r{d[1], d[2], d[1], d[2]};
  auto addX = [&r](double x) {
    r.X0 = std::min(r.X0, x);
    r.X1 = std::max(r.X1, x);
  };
  auto addY = [&r](double y) {
    r.Y0 = std::min(r.Y0, y);
    r.Y1 = std::max(r.Y1, y);
  };
  // The ends are left out because the end points are added separately below.
  auto inside = [](double t) { return Epsilon < t && t < 1.0 - Epsilon; };
  for (size_t i = 4; i < d.size(); i += static_cast<size_t>(cmdLen(d[i]))) {
    const Seg s = segAt(d, i);
    const Point p0 = s.start;
    if (s.cmd == QuadToCmd) {
      const Point den = p0.Sub(s.p1.Mul(2.0)).Add(s.end);
      // The derivative is zero at t = (p0 - p1) / (p0 - 2 p1 + end). A denominator near zero means
      // the coordinate has no turning point to find. For (0, 0), (1, 2), (2, 0) the y part is -2 /
      // -4 = 0.5, where y is 1.
      if (std::fabs(den.X) > Epsilon) {
        const double t = (p0.X - s.p1.X) / den.X;
        if (inside(t)) addX(quadraticBezierPos(p0, s.p1, s.end, t).X);
      }
      if (std::fabs(den.Y) > Epsilon) {
        const double t = (p0.Y - s.p1.Y) / den.Y;
        if (inside(t)) addY(quadraticBezierPos(p0, s.p1, s.end, t).Y);
      }
    } else if (s.cmd == CubeToCmd) {
      // a, b and c are the coefficients of the cubic's derivative divided by 3, which leaves its
      // roots unchanged. For (0, 0), (1, 5), (2, 5), (10, 0) in y they are 0, -10 and 5, so t =
      // 0.5 and y is 3.75.
      const Point a = s.p1.Mul(3.0).Sub(p0).Sub(s.p2.Mul(3.0)).Add(s.end);
      const Point b = p0.Mul(2.0).Sub(s.p1.Mul(4.0)).Add(s.p2.Mul(2.0));
      const Point c = s.p1.Sub(p0);
      auto [x1, x2] = solveQuadraticFormula(a.X, b.X, c.X);
      for (double t : {x1, x2}) {
        // A missing root comes back as NaN and is skipped.
        if (!std::isnan(t) && inside(t)) addX(cubicBezierPos(p0, s.p1, s.p2, s.end, t).X);
      }
      auto [y1, y2] = solveQuadraticFormula(a.Y, b.Y, c.Y);
      for (double t : {y1, y2}) {
        if (!std::isnan(t) && inside(t)) addY(cubicBezierPos(p0, s.p1, s.p2, s.end, t).Y);
      }
    } else if (s.cmd == ArcToCmd) {
      const EllipseCenter ec = ellipseToCenter(p0, s.rx, s.ry, s.phi, s.large, s.sweep, s.end);
      const double sn = std::sin(s.phi), cs = std::cos(s.phi);
      // These are parameter angles on the ellipse at which the rotated shape reaches its extremes,
      // not directions seen from the centre. With phi 0 the right one is 0 and the top one pi / 2.
      const double thetaRight = std::atan2(-s.ry * sn, s.rx * cs);
      const double thetaLeft = thetaRight + pi;
      const double thetaTop = std::atan2(s.ry * cs, s.rx * sn);
      const double thetaBottom = thetaTop + pi;
      const double dx = std::sqrt(s.rx * s.rx * cs * cs + s.ry * s.ry * sn * sn);
      const double dy = std::sqrt(s.rx * s.rx * sn * sn + s.ry * s.ry * cs * cs);
      // An extreme counts only if the arc sweeps over it. The upper half circle from 0 to pi
      // reaches left, right and top but not the bottom, so its box starts at y = 0.
      if (angleBetween(thetaLeft, ec.Theta0, ec.Theta1)) addX(ec.Cx - dx);
      if (angleBetween(thetaRight, ec.Theta0, ec.Theta1)) addX(ec.Cx + dx);
      if (angleBetween(thetaBottom, ec.Theta0, ec.Theta1)) addY(ec.Cy - dy);
      if (angleBetween(thetaTop, ec.Theta0, ec.Theta1)) addY(ec.Cy + dy);
    }
    addX(s.end.X);
    addY(s.end.Y);
  }
  return r;
}

double Length(const Path& p) {
  const std::vector<double>& d = p.Data();
  double length = 0.0;
  Point cur{};
  for (size_t i = 0; i < d.size(); i += static_cast<size_t>(cmdLen(d[i]))) {
    const Seg s = segAt(d, i);
    if (s.cmd == LineToCmd || s.cmd == CloseCmd) {
      length += s.end.Sub(cur).Length();
    } else if (s.cmd == QuadToCmd) {
      length += quadraticBezierLength(cur, s.p1, s.end);
    } else if (s.cmd == CubeToCmd) {
      length += cubicBezierLength(cur, s.p1, s.p2, s.end);
    } else if (s.cmd == ArcToCmd) {
      const EllipseCenter c = ellipseToCenter(cur, s.rx, s.ry, s.phi, s.large, s.sweep, s.end);
      length += ellipseLength(s.rx, s.ry, c.Theta0, c.Theta1);
    }
    // A MoveTo adds no length but still moves the current point, so the gap between subpaths is
    // not counted.
    cur = s.end;
  }
  return length;
}

}  // namespace folivant::canvas
