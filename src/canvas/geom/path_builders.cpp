// The path builders: each appends one segment while keeping the list's
// invariants and absorbing degenerate input (see path.h). The merge tests
// look at the last segment only, so building n segments costs O(n).
#include "canvas/geom/path.h"

#include <cmath>
#include <numbers>

#include "canvas/geom/curves.h"

namespace folivant::canvas {

namespace {

// Directions a and b are aligned when the signed angle between them is
// within Epsilon of 0; a zero vector is aligned with every direction.
bool aligned(Point a, Point b) { return angleBetween(a.AngleBetween(b), 0.0, 0.0); }

// Room a path takes at its first segment: a closed four-sided outline (its
// MoveTo, three LineTos and the Close, four numbers each), the shape pages
// draw most, then fits without growing the list three times.
constexpr size_t kFirstRoom = 20;

}  // namespace

void Path::prepare() {
  if (d_.empty()) {
    if (d_.capacity() == 0) d_.reserve(kFirstRoom);
    d_.insert(d_.end(), {MoveToCmd, 0.0, 0.0, MoveToCmd});
  } else if (d_.back() == CloseCmd) {
    const double x = d_[d_.size() - 3], y = d_[d_.size() - 2];
    d_.insert(d_.end(), {MoveToCmd, x, y, MoveToCmd});
  }
}

void Path::MoveTo(double x, double y) {
  if (lastIs(MoveToCmd)) {
    d_[d_.size() - 3] = x;
    d_[d_.size() - 2] = y;
    return;
  }
  if (d_.capacity() == 0) d_.reserve(kFirstRoom);
  d_.insert(d_.end(), {MoveToCmd, x, y, MoveToCmd});
}

void Path::LineTo(double x, double y) {
  const Point s = Pos();
  const Point e{x, y};
  if (e.Equals(s)) return;
  if (lastIs(LineToCmd)) {
    // The LineTo's own start: the end of the segment before it.
    const size_t n = d_.size();
    const Point p{d_[n - 7], d_[n - 6]};
    const Point u = s.Sub(p), v = e.Sub(s);
    const double cross = std::fabs(u.X * v.Y - u.Y * v.X) / (u.Length() * v.Length());
    const bool sameWay = std::fabs(u.X) > std::fabs(u.Y) ? std::signbit(u.X) == std::signbit(v.X)
                                                         : std::signbit(u.Y) == std::signbit(v.Y);
    if (cross <= Epsilon && sameWay) {
      d_[n - 3] = x;
      d_[n - 2] = y;
      return;
    }
  }
  prepare();
  d_.insert(d_.end(), {LineToCmd, x, y, LineToCmd});
}

void Path::QuadTo(double cpx, double cpy, double x, double y) {
  const Point s = Pos();
  const Point c{cpx, cpy}, e{x, y};
  if (e.Equals(s) && c.Equals(s)) return;
  if (!e.Equals(s)) {
    const Point es = e.Sub(s);
    const bool onLine = c.Equals(s) || aligned(es, c.Sub(s));
    const bool beforeEnd = c.Equals(e) || aligned(es, e.Sub(c));
    if (onLine && beforeEnd) {
      LineTo(x, y);
      return;
    }
  }
  prepare();
  d_.insert(d_.end(), {QuadToCmd, cpx, cpy, x, y, QuadToCmd});
}

void Path::CubeTo(double cpx1, double cpy1, double cpx2, double cpy2, double x, double y) {
  const Point s = Pos();
  const Point c1{cpx1, cpy1}, c2{cpx2, cpy2}, e{x, y};
  if (e.Equals(s) && c1.Equals(s) && c2.Equals(s)) return;
  if (!e.Equals(s)) {
    const Point es = e.Sub(s);
    auto onChord = [&](Point c) {
      return c.Equals(s) || c.Equals(e) || (aligned(es, c.Sub(s)) && aligned(es, e.Sub(c)));
    };
    if (onChord(c1) && onChord(c2)) {
      LineTo(x, y);
      return;
    }
  }
  prepare();
  d_.insert(d_.end(), {CubeToCmd, cpx1, cpy1, cpx2, cpy2, x, y, CubeToCmd});
}

void Path::ArcTo(double rx, double ry, double rot, bool large, bool sweep, double x, double y) {
  const Point s = Pos();
  const Point e{x, y};
  if (e.Equals(s)) return;
  if (std::fabs(rx) <= Epsilon || std::isinf(rx) || std::fabs(ry) <= Epsilon || std::isinf(ry)) {
    LineTo(x, y);
    return;
  }
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (Equal(rx, ry)) {
    rot = 0.0;
  } else if (rx < ry) {
    rot += 90.0;
    std::swap(rx, ry);
  }
  double phi = angleNorm(rot * std::numbers::pi / 180.0);
  if (phi >= std::numbers::pi) phi -= std::numbers::pi;
  const double lambda = ellipseRadiiCorrection(s, rx, ry, phi, e);
  if (lambda > 1.0) {
    rx *= lambda;
    ry *= lambda;
  }
  prepare();
  d_.insert(d_.end(), {ArcToCmd, rx, ry, phi, fromArcFlags(large, sweep), x, y, ArcToCmd});
}

void Path::Arc(double rx, double ry, double rot, double theta0, double theta1) {
  constexpr double pi = std::numbers::pi;
  const double t0 = theta0 * pi / 180.0, t1 = theta1 * pi / 180.0;
  const double dtheta = std::fabs(t1 - t0);
  const bool large = std::fmod(dtheta, 2.0 * pi) > pi;
  const bool sweep = t1 > t0;
  const double phi = rot * pi / 180.0;
  const Point p0 = EllipsePos(rx, ry, phi, 0.0, 0.0, t0);
  const Point p1 = EllipsePos(rx, ry, phi, 0.0, 0.0, t1);
  const Point s = Pos();
  const Point c = s.Sub(p0);
  if (dtheta >= 2.0 * pi) {
    const Point opposite = c.Sub(p0);
    ArcTo(rx, ry, rot, large, sweep, opposite.X, opposite.Y);
    ArcTo(rx, ry, rot, large, sweep, s.X, s.Y);
    if (Equal(std::fmod(dtheta, 2.0 * pi), 0.0)) return;
  }
  const Point end = c.Add(p1);
  ArcTo(rx, ry, rot, large, sweep, end.X, end.Y);
}

void Path::Close() {
  if (d_.empty() || lastIs(CloseCmd)) return;
  if (lastIs(MoveToCmd)) {
    d_.resize(d_.size() - 4);
    return;
  }
  const Point s = StartPos();
  if (lastIs(LineToCmd)) {
    const size_t n = d_.size();
    const Point e{d_[n - 3], d_[n - 2]};
    const Point p{d_[n - 7], d_[n - 6]};
    if (e.Equals(s) || std::fabs(s.Sub(e).AngleBetween(e.Sub(p))) <= Epsilon) {
      d_[n - 4] = CloseCmd;
      d_[n - 1] = CloseCmd;
      d_[n - 3] = s.X;
      d_[n - 2] = s.Y;
      return;
    }
  }
  d_.insert(d_.end(), {CloseCmd, s.X, s.Y, CloseCmd});
}

void Path::AddRectangle(double x, double y, double w, double h) {
  if (std::fabs(w) <= Epsilon || std::fabs(h) <= Epsilon) return;
  // A lone MoveTo at the end is replaced, as MoveTo replaces it.
  if (lastIs(MoveToCmd)) d_.resize(d_.size() - 4);
  const double x1 = x + w, y1 = y + h;
  d_.insert(d_.end(), {MoveToCmd, x, y, MoveToCmd, LineToCmd, x1, y, LineToCmd, LineToCmd, x1, y1, LineToCmd,
                       LineToCmd, x, y1, LineToCmd, CloseCmd, x, y, CloseCmd});
}

void Path::optimizeClose() {
  if (!Closed()) return;
  // Find the MoveTo of the last subpath.
  size_t m = d_.size();
  while (m > 0) {
    m -= cmdLen(d_[m - 1]);
    if (d_[m] == MoveToCmd) break;
  }
  if (d_[m] != MoveToCmd) return;
  const size_t first = m + 4;  // the segment after the MoveTo
  const size_t closeAt = d_.size() - 4;
  if (first >= d_.size() || d_[first] != LineToCmd) return;
  // At least one more segment between that LineTo and the Close.
  if (first + 4 >= closeAt) return;
  const Point s{d_[m + 1], d_[m + 2]};
  const Point f{d_[first + 1], d_[first + 2]};
  const Point q{d_[closeAt - 3], d_[closeAt - 2]};
  if (std::fabs(s.Sub(q).AngleBetween(f.Sub(s))) > Epsilon) return;
  d_[m + 1] = f.X;
  d_[m + 2] = f.Y;
  d_[closeAt + 1] = f.X;
  d_[closeAt + 2] = f.Y;
  d_.erase(d_.begin() + static_cast<std::ptrdiff_t>(first),
           d_.begin() + static_cast<std::ptrdiff_t>(first + 4));
}

}  // namespace folivant::canvas
