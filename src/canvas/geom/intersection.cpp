/*
 * Finds where two path segments meet and records the position, the parameter and direction on each
 * segment, and how they touch. intersectionSegment picks a routine by the two command codes; the
 * line routines take the line first, so for a curve followed by a line it calls them with the
 * segments exchanged and then swaps the new records back. The tolerant routines append through
 * addIntersection and leave earlier records alone, so one list can collect the hits of many pairs.
 * The line test for the sweep stands apart: it works mostly with exact comparisons and yields bare
 * split points. The ray and whole-circle helpers return their points by value and share no state
 * with the rest.
 */
#include "canvas/geom/intersection.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "base/fault.h"
#include "canvas/geom/curves.h"
#include "canvas/geom/format.h"
#include "canvas/geom/numeric.h"
#include "canvas/geom/path.h"

namespace folivant::canvas {

namespace {

constexpr double pi = std::numbers::pi;

// NaN comes out as 0, since std::max(0.0, t) keeps its first argument when the comparison fails.
double clamp01(double t) { return std::min(1.0, std::max(0.0, t)); }

// Centre form of a stored ArcTo starting at `start`.
struct ArcCentre {
  Point c;
  // The arc runs from theta0 to theta1, and theta0 > theta1 means it is travelled with falling
  // angle. The routines below read the direction from that order, so the two must not be sorted.
  double rx, ry, phi, theta0, theta1;
};
// `s` points at the command itself: radii and rotation follow at 1 to 3, the packed flags at 4 and
// the end point at 5 and 6. The start is not part of the record, so the caller must supply the end
// of the segment before.
ArcCentre arcCentre(Point start, const double* s) {
  auto [large, sweep] = toArcFlags(s[4]);
  const Point end{s[5], s[6]};
  const EllipseCenter ec = ellipseToCenter(start, s[1], s[2], s[3], large, sweep, end);
  return {{ec.Cx, ec.Cy}, s[1], s[2], s[3], ec.Theta0, ec.Theta1};
}

// Serves only the fault text of intersectionSegment. Whatever is neither quad nor cube is called
// an arc, which holds there because moves, lines and closes have been dealt with before.
const char* segName(double cmd) {
  if (cmd == QuadToCmd) return "quad";
  if (cmd == CubeToCmd) return "cube";
  return "arc";
}

// Swaps T and Dir of every record from index `from` on.
void swapFrom(Intersections& zs, size_t from) {
  // Starting at `from` keeps the records of earlier segment pairs as they are; swapping those too
  // would exchange their A and B sides.
  for (size_t i = from; i < zs.size(); ++i) {
    std::swap(zs[i].T[0], zs[i].T[1]);
    std::swap(zs[i].Dir[0], zs[i].Dir[1]);
  }
}

}  // namespace

// ---- the record -----------------------------------------------------------------------------

bool Intersection::Into() const { return angleBetweenExclusive(Dir[1] - Dir[0], pi, 2.0 * pi); }

// Positions, parameters and directions are compared with tolerance, the two flags exactly, so a
// touch and a crossing at the same place stay different records.
bool Intersection::Equals(const Intersection& o) const {
  return Point::Equals(o) && Equal(T[0], o.T[0]) && Equal(T[1], o.T[1]) &&
         angleEqual(Dir[0], o.Dir[0]) && angleEqual(Dir[1], o.Dir[1]) && Tangent == o.Tangent &&
         Same == o.Same;
}

std::string Intersection::String() const {
  std::string s = "({" + numEps{X}.String() + "," + numEps{Y}.String() + "} t={" +
                  numEps{T[0]}.String() + "," + numEps{T[1]}.String() + "} dir={" +
                  numEps{angleNorm(Dir[0]) * 180.0 / pi}.String() + "°," +
                  numEps{angleNorm(Dir[1]) * 180.0 / pi}.String() + "°}";
  // Overlap records carry both flags; Same is tested first, so they print as Same alone.
  if (Same) {
    s += " Same";
  } else if (Tangent) {
    s += " Tangent";
  }
  return s + ")";
}

// Values are stored as given. The callers here clamp ta and tb to 0..1 beforehand, and index 0 of
// T and Dir belongs to the first segment, index 1 to the second.
void addIntersection(Intersections& zs, Point pos, double ta, double tb, double dira, double dirb,
                     bool tangent, bool same) {
  Intersection z;
  z.X = pos.X;
  z.Y = pos.Y;
  z.T[0] = ta;
  z.T[1] = tb;
  z.Dir[0] = dira;
  z.Dir[1] = dirb;
  z.Tangent = tangent;
  z.Same = same;
  zs.push_back(z);
}

// ---- dispatch ---------------------------------------------------------------------------------

Intersections& intersectionSegment(Intersections& zs, Point a0, const double* a, Point b0,
                                   const double* b) {
  const double ca = a[0], cb = b[0];
  // A move draws nothing, so it meets nothing.
  if (ca == MoveToCmd || cb == MoveToCmd) return zs;
  const int na = cmdLen(ca), nb = cmdLen(cb);
  // The end point lies three and two places before the end of a record, whatever its kind. For an
  // arc, whose end is read at 5 and 6, that means a record of 8 values.
  const Point a1{a[na - 3], a[na - 2]}, b1{b[nb - 3], b[nb - 2]};
  // A close is a straight line to the end point held in its own record, so it is treated just like
  // a LineTo.
  const bool lineA = ca == LineToCmd || ca == CloseCmd;
  const bool lineB = cb == LineToCmd || cb == CloseCmd;
  if (lineA) {
    if (lineB) return intersectionLineLine(zs, a0, a1, b0, b1);
    if (cb == QuadToCmd) return intersectionLineQuad(zs, a0, a1, b0, {b[1], b[2]}, b1);
    if (cb == CubeToCmd) {
      return intersectionLineCube(zs, a0, a1, b0, {b[1], b[2]}, {b[3], b[4]}, b1);
    }
    const ArcCentre e = arcCentre(b0, b);
    return intersectionLineEllipse(zs, a0, a1, e.c, e.rx, e.ry, e.phi, e.theta0, e.theta1);
  }
  if (lineB) {
    // The list may already hold hits of other pairs, so its size is taken before the call to mark
    // where the swap has to begin.
    const size_t from = zs.size();
    if (ca == QuadToCmd) {
      intersectionLineQuad(zs, b0, b1, a0, {a[1], a[2]}, a1);
    } else if (ca == CubeToCmd) {
      intersectionLineCube(zs, b0, b1, a0, {a[1], a[2]}, {a[3], a[4]}, a1);
    } else {
      const ArcCentre e = arcCentre(a0, a);
      intersectionLineEllipse(zs, b0, b1, e.c, e.rx, e.ry, e.phi, e.theta0, e.theta1);
    }
    swapFrom(zs, from);
    return zs;
  }
  if (ca == ArcToCmd && cb == ArcToCmd) {
    const ArcCentre ea = arcCentre(a0, a), eb = arcCentre(b0, b);
    return intersectionEllipseEllipse(zs, ea.c, ea.rx, ea.ry, ea.phi, ea.theta0, ea.theta1, eb.c,
                                      eb.rx, eb.ry, eb.phi, eb.theta0, eb.theta1);
  }
  // Two curves are handled only when both are arcs. A quad with an arc, for example, faults with
  // "unsupported intersection for quad-arc", so callers must not pass such pairs.
  base::Panic(std::string("unsupported intersection for ") + segName(ca) + "-" + segName(cb));
}

// ---- the sweep's exact line–line test --------------------------------------------------------

Point correctIntersection(Point z, Point aMin, Point aMax, Point bMin, Point bMax) {
  // Clamps to A's box first and then to B's. When the boxes overlap, the second clamp cannot push
  // the point out of the first box, so rounding never leaves a split point outside either
  // segment's extent.
  double x = z.X, y = z.Y;
  if (aMin.X > x) {
    x = aMin.X;
  } else if (x > aMax.X) {
    x = aMax.X;
  }
  if (bMin.X > x) {
    x = bMin.X;
  } else if (x > bMax.X) {
    x = bMax.X;
  }
  if (aMin.Y > y) {
    y = aMin.Y;
  } else if (y > aMax.Y) {
    y = aMax.Y;
  }
  if (bMin.Y > y) {
    y = bMin.Y;
  } else if (y > bMax.Y) {
    y = bMax.Y;
  }
  return {x, y};
}

// Both segments must come with their ends in sweep order: smaller x first, and the lower end first
// when vertical. The box test and the collinear branch rely on it. Appends no point, one or two,
// and only where at least one segment has to be split.
std::vector<Point>& intersectionLineLineBentleyOttmann(std::vector<Point>& zs, Point a0, Point a1,
                                                       Point b0, Point b1) {
  const double aMinY = std::min(a0.Y, a1.Y), aMaxY = std::max(a0.Y, a1.Y);
  const double bMinY = std::min(b0.Y, b1.Y), bMaxY = std::max(b0.Y, b1.Y);
  if (a1.X < b0.X || b1.X < a0.X || aMaxY < bMinY || bMaxY < aMinY) return zs;
  // Boxes that share just a corner can meet only there, and a segment reaches a corner of its own
  // box only with an end. Both would meet end to end, so there is nothing to split.
  if ((a1.X == b0.X || a0.X == b1.X) && (aMaxY == bMinY || aMinY == bMaxY)) return zs;

  const double d = (b0.X - b1.X) * (a1.Y - a0.Y) - (b0.Y - b1.Y) * (a1.X - a0.X);
  if (d == 0.0) {
    // Parallel but on different lines. The comparison with zero is exact, so nearly collinear
    // segments go on as ordinary ones.
    if ((a0.X - b0.X) * (b0.Y - b1.Y) - (a0.Y - b0.Y) * (b0.X - b1.X) != 0.0) return zs;
    // Collinear. Along x for every non-vertical pair (the sweep orders both
    // segments by x), along y for vertical ones (lower end first).
    auto c = [vert = a0.X == a1.X](Point p) { return vert ? p.Y : p.X; };
    // Overlaps of no length, such as one segment starting where the other ends, need no split.
    if (c(a1) <= c(b0) || c(b1) <= c(a0)) return zs;
    // Only ends lying inside the other segment are added, in sweep order. With A from x = 0 to 4
    // and B from 2 to 6, this gives b0 at 2 and then a1 at 4; identical segments give nothing.
    if (c(b0) > c(a0)) {
      zs.push_back(b0);
    } else if (c(a0) > c(b0)) {
      zs.push_back(a0);
    }
    if (c(a1) > c(b1)) {
      zs.push_back(b1);
    } else if (c(b1) > c(a1)) {
      zs.push_back(a1);
    }
    return zs;
  }

  double tA = ((b0.Y - b1.Y) * (a0.X - b0.X) - (b0.X - b1.X) * (a0.Y - b0.Y)) / d;
  if (tA < -Epsilon || tA > 1.0 + Epsilon) return zs;
  const double tB = ((a0.Y - b0.Y) * (a1.X - a0.X) - (a0.X - b0.X) * (a1.Y - a0.Y)) / d;
  if (tB < -Epsilon || tB > 1.0 + Epsilon) return zs;
  // Snapping makes the weights below exactly 1 and 0, so z becomes a0 or a1 to the last bit. The
  // `==` tests that follow depend on that.
  if (tA <= Epsilon) {
    tA = 0.0;
  } else if (tA >= 1.0 - Epsilon) {
    tA = 1.0;
  }
  Point z{a0.X * (1.0 - tA) + a1.X * tA, a0.Y * (1.0 - tA) + a1.Y * tA};
  z = correctIntersection(z, {a0.X, aMinY}, {a1.X, aMaxY}, {b0.X, bMinY}, {b1.X, bMaxY});

  // An end of A meeting an end of B is already a vertex of both.
  if ((z == a0 || z == a1) && (z == b0 || z == b1)) return zs;

  // A start (or end) of one segment lying exactly on the line through z and
  // the other's start (end): the nearer of the two is a split point as well.
  auto axis = [](Point z, Point p) {
    // Compares along the axis on which the two points are farther apart, so that a steep line is
    // not judged by its tiny x differences.
    return std::fabs(z.Y - p.Y) > std::fabs(z.X - p.X) ? 1 : 0;
  };
  auto co = [](Point p, int ax) { return ax == 1 ? p.Y : p.X; };
  if (a0 != b0 && z != a0 && z != b0 &&
      (b0.X - z.X) * (z.Y - a0.Y) - (b0.Y - z.Y) * (z.X - a0.X) == 0.0) {
    const int ax = axis(z, a0);
    const double ac = co(a0, ax), bc = co(b0, ax), zc = co(z, ax);
    // Both starts must lie on the same side of z. With a0 at 0, b0 at 2 and z at 5 along the axis,
    // the stretch from 2 to 5 is shared, so b0 is added before z.
    if (ac != bc && ((zc > ac) == (zc > bc))) {
      if ((zc > ac && bc > ac) || (ac > zc && ac > bc)) {
        zs.push_back(b0);
      } else {
        zs.push_back(a0);
      }
    }
    zs.push_back(z);
    return zs;
  }
  if (a1 != b1 && z != a1 && z != b1 &&
      (a1.Y - z.Y) * (z.X - b1.X) - (a1.X - z.X) * (z.Y - b1.Y) == 0.0) {
    const int ax = axis(z, a1);
    const double ac = co(a1, ax), bc = co(b1, ax), zc = co(z, ax);
    // z first, then the nearer end: split points in increasing sweep order.
    zs.push_back(z);
    if (ac != bc && ((zc > ac) == (zc > bc))) {
      if ((zc > ac && bc > ac) || (ac > zc && ac > bc)) {
        zs.push_back(b1);
      } else {
        zs.push_back(a1);
      }
    }
    return zs;
  }
  zs.push_back(z);
  return zs;
}

// ---- tolerant routines -------------------------------------------------------------------------

Intersections& intersectionLineLine(Intersections& zs, Point a0, Point a1, Point b0, Point b1) {
  // A segment without length has no direction, and the divisions below would be by zero.
  if (a0.Equals(a1) || b0.Equals(b1)) return zs;
  const Point da = a1.Sub(a0), db = b1.Sub(b0);
  const double angleA = da.Angle(), angleB = db.Angle();
  // The sine of the angle between the segments: dividing by both lengths keeps the parallel test
  // independent of how long they are.
  const double s = da.PerpDot(db) / (da.Length() * db.Length());
  if (Equal(s, 0.0)) {
    if (!Equal(b0.Sub(a0).PerpDot(db), 0.0)) return zs;
    const Point origin{};
    // Turning by -angleA lays A along the x axis, so X alone tells the position on the common
    // line. A0 is then below A1, while B0 is above B1 when B runs the other way; hence the
    // separate bLo and bHi.
    const double A0 = a0.Rot(-angleA, origin).X, A1 = a1.Rot(-angleA, origin).X;
    const double B0 = b0.Rot(-angleA, origin).X, B1 = b1.Rot(-angleA, origin).X;
    const double bLo = std::min(B0, B1), bHi = std::max(B0, B1);
    const double aLo = std::min(A0, A1), aHi = std::max(A0, A1);
    auto tB = [&](double p) { return clamp01((p - B0) / (B1 - B0)); };
    auto tA = [&](double p) { return clamp01((p - A0) / (A1 - A0)); };
    auto inB = [&](double p) { return bLo - Epsilon <= p && p <= bHi + Epsilon; };
    auto inA = [&](double p) { return aLo - Epsilon <= p && p <= aHi + Epsilon; };
    if (inB(A0) && inB(A1)) {
      addIntersection(zs, a0, 0.0, tB(A0), angleA, angleB, true, true);
      addIntersection(zs, a1, 1.0, tB(A1), angleA, angleB, true, true);
    } else if (inA(B0) && inA(B1)) {
      addIntersection(zs, b0, tA(B0), 0.0, angleA, angleB, true, true);
      addIntersection(zs, b1, tA(B1), 1.0, angleA, angleB, true, true);
    } else if (inB(A0)) {
      // A starts inside B and runs out of it. With A from 0 to 4 and B from -2 to 3, the records
      // are a0 at T = 0 and 0.4, then b1 at T = 0.75 and 1. If A0 only touches an end of B, there
      // is one record and Same is false.
      addIntersection(zs, a0, 0.0, tB(A0), angleA, angleB, true,
                      A0 < B1 - Epsilon || A0 < B0 - Epsilon);
      if (A0 < B1 - Epsilon) {
        addIntersection(zs, b1, tA(B1), 1.0, angleA, angleB, true, true);
      } else if (A0 < B0 - Epsilon) {
        addIntersection(zs, b0, tA(B0), 0.0, angleA, angleB, true, true);
      }
    } else if (inB(A1)) {
      // A ends inside B. The end of B where the overlap begins goes first, so the records follow
      // A's direction.
      if (B0 < A1 - Epsilon) {
        addIntersection(zs, b0, tA(B0), 0.0, angleA, angleB, true, true);
      } else if (B1 < A1 - Epsilon) {
        addIntersection(zs, b1, tA(B1), 1.0, angleA, angleB, true, true);
      }
      addIntersection(zs, a1, 1.0, tB(A1), angleA, angleB, true,
                      B0 < A1 - Epsilon || B1 < A1 - Epsilon);
    }
    return zs;
  }
  // Consecutive segments of a path meet like this; answering directly gives the parameters as
  // exactly 1 and 0 instead of rounded quotients.
  if (a1.Equals(b0)) {
    addIntersection(zs, a1, 1.0, 0.0, angleA, angleB, true, false);
    return zs;
  }
  if (a0.Equals(b1)) {
    addIntersection(zs, a0, 0.0, 1.0, angleA, angleB, true, false);
    return zs;
  }
  const double cross = da.PerpDot(db);
  const double tA = (db.X * (a0.Y - b0.Y) - db.Y * (a0.X - b0.X)) / cross;
  const double tB = ((a0.Y - b0.Y) * da.X - (a0.X - b0.X) * da.Y) / cross;
  if (!Interval(tA, 0.0, 1.0) || !Interval(tB, 0.0, 1.0)) return zs;
  // Tangent also covers a hit at an end of either segment: there the lines touch, and whether the
  // paths cross depends on the neighbouring segments.
  const bool tangent = Equal(tA, 0.0) || Equal(tA, 1.0) || Equal(tB, 0.0) || Equal(tB, 1.0);
  addIntersection(zs, a0.Interpolate(a1, tA), clamp01(tA), clamp01(tB), angleA, angleB, tangent,
                  false);
  return zs;
}

namespace {

// The parameter of pos along the line l0–l1, by its longer axis.
double lineParam(Point l0, Point l1, Point pos) {
  // The longer axis has a nonzero extent as long as l0 and l1 differ, which both callers check
  // first.
  if (std::fabs(l1.X - l0.X) >= std::fabs(l1.Y - l0.Y)) return (pos.X - l0.X) / (l1.X - l0.X);
  return (pos.Y - l0.Y) / (l1.Y - l0.Y);
}

// The turn of a curve's direction where it meets the line at an end of either segment.
double nudge(double dir, double bend, double r, double s) {
  // At an end, the tangent alone cannot tell on which side of the line the curve lies. The
  // direction is turned slightly the way the curve bends when the hit is at a start, and the
  // opposite way at an end; the curve's own ends take precedence over the line's.
  const bool up = Equal(r, 0.0) || (!Equal(r, 1.0) && Equal(s, 0.0));
  if ((bend >= 0.0) == up) {
    dir += 2.0 * Epsilon;
  } else {
    dir -= 2.0 * Epsilon;
  }
  return angleNorm(dir);
}

}  // namespace

// A is normal to the line, so a curve point p lies on it where A·p equals A·l0, which leaves a
// quadratic in the curve parameter. For the curve (0,0), (1,2), (2,0) and the line (0,0.75) to
// (2,0.75) it is 8t² - 8t + 1.5 = 0, with roots 0.25 and 0.75 and hits at x = 0.5 and 1.5.
Intersections& intersectionLineQuad(Intersections& zs, Point l0, Point l1, Point p0, Point p1,
                                    Point p2) {
  if (l0.Equals(l1)) return zs;
  const Point A{l1.Y - l0.Y, l0.X - l1.X};
  const Point c2 = p0.Sub(p1.Mul(2.0)).Add(p2), c1 = p1.Sub(p0).Mul(2.0);
  auto [r1, r2] = solveQuadraticFormula(A.Dot(c2), A.Dot(c1), A.Dot(p0) - A.Dot(l0));
  const double dirA = l1.Sub(l0).Angle();
  for (double r : {r1, r2}) {
    // NaN marks an absent root. Leaving the loop here relies on the solver putting its real roots
    // first.
    if (std::isnan(r)) break;
    if (!Interval(r, 0.0, 1.0)) continue;
    const Point pos = quadraticBezierPos(p0, p1, p2, r);
    const double s = lineParam(l0, l1, pos);
    if (!Interval(s, 0.0, 1.0)) continue;
    const Point deriv = quadraticBezierDeriv(p0, p1, p2, r);
    double dirB = deriv.Angle();
    const bool endpoint = Equal(r, 0.0) || Equal(r, 1.0) || Equal(s, 0.0) || Equal(s, 1.0);
    if (endpoint) dirB = nudge(dirB, deriv.PerpDot(quadraticBezierDeriv2(p0, p1, p2)), r, s);
    const bool tangent = endpoint || Equal(A.Dot(deriv), 0.0);
    addIntersection(zs, pos, clamp01(s), clamp01(r), dirA, dirB, tangent, false);
  }
  return zs;
}

// Works as intersectionLineQuad does, with the cubic written in powers of t: c3, c2 and c1 are its
// coefficients and p0 the constant term.
Intersections& intersectionLineCube(Intersections& zs, Point l0, Point l1, Point p0, Point p1,
                                    Point p2, Point p3) {
  if (l0.Equals(l1)) return zs;
  const Point A{l1.Y - l0.Y, l0.X - l1.X};
  const Point c3 = p3.Sub(p0).Add(p1.Mul(3.0)).Sub(p2.Mul(3.0));
  const Point c2 = p0.Mul(3.0).Sub(p1.Mul(6.0)).Add(p2.Mul(3.0));
  const Point c1 = p1.Mul(3.0).Sub(p0.Mul(3.0));
  const CubicRoots roots =
      solveCubicFormula(A.Dot(c3), A.Dot(c2), A.Dot(c1), A.Dot(p0) - A.Dot(l0));
  const double dirA = l1.Sub(l0).Angle();
  for (double r : {roots.x1, roots.x2, roots.x3}) {
    if (std::isnan(r)) break;
    if (!Interval(r, 0.0, 1.0)) continue;
    const Point pos = cubicBezierPos(p0, p1, p2, p3, r);
    const double s = lineParam(l0, l1, pos);
    if (!Interval(s, 0.0, 1.0)) continue;
    const Point deriv = cubicBezierDeriv(p0, p1, p2, p3, r);
    double dirB = deriv.Angle();
    const bool endpoint = Equal(r, 0.0) || Equal(r, 1.0) || Equal(s, 0.0) || Equal(s, 1.0);
    // True where the curve runs parallel to the line at the hit, which normally means it touches
    // without crossing; the inflection case below takes this back.
    bool along = Equal(A.Dot(deriv), 0.0);
    const Point deriv2 = cubicBezierDeriv2(p0, p1, p2, p3, r);
    if (endpoint) {
      dirB = nudge(dirB, deriv.PerpDot(deriv2), r, s);
    } else if ((angleEqual(dirB, dirA) || angleEqual(dirB, dirA + pi)) && Equal(deriv2.X, 0.0) &&
               Equal(deriv2.Y, 0.0)) {
      // An inflection point on the line: the curve crosses it there.
      if (deriv.PerpDot(cubicBezierDeriv3(p0, p1, p2, p3)) > 0.0) {
        dirB += 2.0 * Epsilon;
      } else {
        dirB -= 2.0 * Epsilon;
      }
      // At an inflection the second derivative vanishes, so the third decides to which side the
      // curve goes on. The shifted direction records that side, and clearing `along` makes the hit
      // count as a crossing.
      dirB = angleNorm(dirB);
      along = false;
    }
    addIntersection(zs, pos, clamp01(s), clamp01(r), dirA, dirB, endpoint || along, false);
  }
  return zs;
}

// `t` is the place on the line in whatever measure the caller solved in, running from t0 to t1,
// which may fall as well as rise. `angle` may be off by whole turns.
Intersections& addLineArcIntersection(Intersections& zs, bool tangent, Point pos, double dirA,
                                      double dirB, double t, double t0, double t1, double angle,
                                      double theta0, double theta1) {
  const double lo = theta0 <= theta1 ? theta0 : theta1;
  // Brings the angle into the turn that begins at the arc's lower end. For an arc from 3π/2 to
  // 5π/2, an angle of 0 becomes 2π, halfway along. The Epsilon keeps an angle rounded to just
  // below the lower end from landing a full turn above it.
  angle = lo - Epsilon + angleNorm(angle - lo + Epsilon);
  const bool endpoint =
      Equal(t, t0) || Equal(t, t1) || Equal(angle, theta0) || Equal(angle, theta1);
  if (endpoint) {
    // The same rule as in nudge, with the arc's direction of travel standing in for its bend: a
    // rising angle always turns left, a falling one right.
    if ((Equal(angle, theta0) || (!Equal(angle, theta1) && Equal(t, t0))) == (theta0 <= theta1)) {
      dirB += 2.0 * Epsilon;
    } else {
      dirB -= 2.0 * Epsilon;
    }
    dirB = angleNorm(dirB);
  }
  // Values near an end become exactly 0 or 1, so a hit at a vertex has the same parameter however
  // it was computed.
  double ta = Equal(t, t0) ? 0.0 : Equal(t, t1) ? 1.0 : (t - t0) / (t1 - t0);
  double tb = Equal(angle, theta0)   ? 0.0
              : Equal(angle, theta1) ? 1.0
                                     : (angle - theta0) / (theta1 - theta0);
  addIntersection(zs, pos, clamp01(ta), clamp01(tb), dirA, dirB, tangent || endpoint, false);
  return zs;
}

// The line is l0 + u·t with u of length 1, so t is a distance from 0 to len and the quadratic's
// leading coefficient is 1.
Intersections& intersectionLineCircle(Intersections& zs, Point l0, Point l1, Point center, double r,
                                      double theta0, double theta1) {
  if (l0.Equals(l1)) return zs;
  const double len = l1.Sub(l0).Length();
  const Point u = l1.Sub(l0).Div(len);
  const Point p = l0.Sub(center);
  auto [q1, q2] = solveQuadraticFormula(1.0, 2.0 * p.Dot(u), p.Dot(p) - r * r);
  double roots[2];
  int n = 0;
  if (!std::isnan(q1)) roots[n++] = q1;
  // Two roots within tolerance count as one touching point; otherwise a tangent line would be
  // recorded twice.
  if (!std::isnan(q2) && (n == 0 || !Equal(q2, q1))) roots[n++] = q2;
  if (n > 0) {
    // Snap the root nearer to an end of the line onto it where that end lies on the circle.
    auto nearer = [&](double target) -> double& {
      if (n == 1 || std::fabs(roots[1] - target) > std::fabs(roots[0] - target)) return roots[0];
      return roots[1];
    };
    // A line end lying on the circle should be hit at exactly 0 or len, not a rounding step
    // outside the range. From the centre to (5,0) with r = 5 the roots are ±5, and the root 5 is
    // set to len.
    if (Equal(r, p.Length())) nearer(0.0) = 0.0;
    if (Equal(r, l1.Sub(center).Length())) nearer(len) = len;
  }
  const bool tangent = n == 1;
  const double dirA = l1.Sub(l0).Angle();
  for (int i = 0; i < n; ++i) {
    const double t = roots[i];
    const Point q = p.Add(u.Mul(t));
    const double angle = std::atan2(q.Y * r, q.X * r);
    if (!Interval(t, 0.0, len) || !angleBetween(angle, theta0, theta1)) continue;
    const double dirB = ellipseDeriv(r, r, 0.0, theta0 <= theta1, angle).Angle();
    addLineArcIntersection(zs, tangent, q.Add(center), dirA, dirB, t, 0.0, len, angle, theta0,
                           theta1);
  }
  return zs;
}

Intersections& intersectionLineEllipse(Intersections& zs, Point l0, Point l1, Point center,
                                       double rx, double ry, double phi, double theta0,
                                       double theta1) {
  // Equal radii make the rotation irrelevant to the shape, and the circle routine solves in
  // distances along the line.
  if (Equal(rx, ry)) return intersectionLineCircle(zs, l0, l1, center, rx, theta0, theta1);
  if (l0.Equals(l1)) return zs;
  const double dirA = l1.Sub(l0).Angle();
  const Point origin{};
  // Moves the line into the ellipse's own frame, centred and unrotated, where it reads ca·x + cb·y
  // + e = 0.
  const Point m0 = l0.Sub(center).Rot(-phi, origin), m1 = l1.Sub(center).Rot(-phi, origin);
  const double ca = m0.Y - m1.Y, cb = m1.X - m0.X, e = m1.Y * m0.X - m0.Y * m1.X;
  const double a = rx * rx, b = ry * ry;
  const double qa = a * ca * ca + b * cb * cb;
  // Solves for x when the line is closer to horizontal there, otherwise for y. The other
  // coordinate then comes from dividing by the larger of ca and cb, which is not zero for a line
  // with length.
  const bool horizontal = std::fabs(cb) >= std::fabs(ca);
  double qb, qc;
  if (horizontal) {
    qb = 2.0 * a * ca * e;
    qc = a * e * e - a * b * cb * cb;
  } else {
    qb = 2.0 * b * cb * e;
    qc = b * e * e - a * b * ca * ca;
  }
  auto [v1, v2] = solveQuadraticFormula(qa, qb, qc);
  double roots[2];
  int n = 0;
  if (!std::isnan(v1)) roots[n++] = v1;
  if (!std::isnan(v2) && (n == 0 || !Equal(v2, v1))) roots[n++] = v2;
  for (int i = 0; i < n; ++i) {
    const double v = roots[i];
    double x, y, r0, r1;
    if (horizontal) {
      x = v;
      y = -e / cb - ca * v / cb;
      r0 = m0.X;
      r1 = m1.X;
    } else {
      y = v;
      x = -e / ca - cb * v / ca;
      r0 = m0.Y;
      r1 = m1.Y;
    }
    const bool tangent = Equal(v, 0.0);
    // The ellipse's parameter, not the polar angle of the point. With rx = 2 and ry = 1, the point
    // (√2, 1/√2) gives atan2(√2, √2) = π/4.
    const double angle = std::atan2(y * rx, x * ry);
    if (!Interval(v, std::min(r0, r1), std::max(r0, r1)) || !angleBetween(angle, theta0, theta1)) {
      continue;
    }
    const Point pos = Point{x, y}.Rot(phi, origin).Add(center);
    const double dirB = ellipseDeriv(rx, ry, phi, theta0 <= theta1, angle).Angle();
    addLineArcIntersection(zs, tangent, pos, dirA, dirB, v, r0, r1, angle, theta0, theta1);
  }
  return zs;
}

Intersections& intersectionEllipseEllipse(Intersections& zs, Point centerA, double rxA, double ryA,
                                          double phiA, double theta0A, double theta1A,
                                          Point centerB, double rxB, double ryB, double phiB,
                                          double theta0B, double theta1B) {
  // Only circular arcs are handled; an arc with unequal radii on either side faults.
  if (!Equal(rxA, ryA) || !Equal(rxB, ryB)) base::Panic("not handled");
  // On a circle the rotation merely shifts the angles, so it is added to them and dropped from
  // then on. The ends are the start plus the signed sweep and may lie outside a single turn.
  const double sA = angleNorm(phiA + theta0A), sB = angleNorm(phiB + theta0B);
  const double eA = sA + (theta1A - theta0A), eB = sB + (theta1B - theta0B);
  const bool ccwA = theta1A - theta0A >= 0.0, ccwB = theta1B - theta0B >= 0.0;
  auto dirOn = [](bool ccw, double alpha) {
    return ccw ? angleNorm(alpha + pi / 2.0) : angleNorm(alpha - pi / 2.0);
  };
  // Both arcs lie on the same circle, so they overlap in stretches instead of meeting in points;
  // the ends of those stretches are recorded.
  if (centerA.Equals(centerB) && Equal(rxA, rxB) && Equal(ryA, ryB)) {
    double lo, hi, k, delta;
    if (ccwA == ccwB) {
      lo = sB, hi = eB, k = 0.0, delta = 0.0;
    } else {
      // B runs against A, so its ends are exchanged to follow A's direction. A fraction of 0.25
      // from lo to hi is then 0.75 on B, which |tau - k| gives, and B's direction is half a turn
      // from A's.
      lo = eB, hi = sB, k = 1.0, delta = pi;
    }
    auto add = [&](double alpha, double ta, double tb) {
      const double d0 = dirOn(ccwA, alpha);
      addIntersection(zs, EllipsePos(rxA, ryA, 0.0, centerA.X, centerA.Y, alpha), clamp01(ta),
                      clamp01(tb), d0, angleNorm(d0 + delta), true, true);
    };
    double tau = angleTime(sA, lo, hi);
    if (Interval(tau, 0.0, 1.0)) add(sA, 0.0, std::fabs(tau - k));
    tau = angleTime(lo, sA, eA);
    // The ends of B are tested exclusively because an end shared with A is already covered by the
    // tests of sA and eA.
    if (IntervalExclusive(tau, 0.0, 1.0)) add(lo, tau, k);
    tau = angleTime(hi, sA, eA);
    if (IntervalExclusive(tau, 0.0, 1.0)) add(hi, tau, 1.0 - k);
    tau = angleTime(eA, lo, hi);
    if (Interval(tau, 0.0, 1.0)) add(eA, 1.0, std::fabs(tau - k));
    return zs;
  }
  const double r0 = rxA, r1 = rxB;
  const double d = centerA.Sub(centerB).Length();
  // Circles too far apart, or one inside the other. Concentric circles of different radii leave
  // here too, before the division by d².
  if (std::fabs(r0 - r1) > d || d > r0 + r1) return zs;
  const double f = r0 * r0 - r1 * r1;
  const double d2 = d * d;
  // `h` is half the common chord as a fraction of d. For two circles of radius 5 with centres
  // (0,0) and (6,0), h is 2/3, m is (3,0) and g is (0,-4), so the points are (3,-4) and (3,4).
  const double h = 0.5 * std::sqrt(2.0 * (r0 * r0 + r1 * r1) / d2 - f * f / (d2 * d2) - 1.0);
  const Point m = centerB.Sub(centerA).Mul(0.5 * f / d2 + 0.5);
  const Point g = Point{centerB.Y - centerA.Y, centerA.X - centerB.X}.Mul(h);
  const bool touching = Equal(g.X, 0.0) && Equal(g.Y, 0.0);
  const Point pts[2] = {centerA.Add(m).Add(g), centerA.Add(m).Sub(g)};
  for (int i = 0; i < (touching ? 1 : 2); ++i) {
    const Point p = pts[i];
    const double alphaA = p.Sub(centerA).Angle(), alphaB = p.Sub(centerB).Angle();
    const double tauA = angleTime(alphaA, sA, eA), tauB = angleTime(alphaB, sB, eB);
    if (!Interval(tauA, 0.0, 1.0) || !Interval(tauB, 0.0, 1.0)) continue;
    const bool tangent = touching || Equal(tauA, 0.0) || Equal(tauA, 1.0) || Equal(tauB, 0.0) ||
                         Equal(tauB, 1.0);
    addIntersection(zs, p, clamp01(tauA), clamp01(tauB), dirOn(ccwA, alphaA), dirOn(ccwB, alphaB),
                    tangent, false);
  }
  return zs;
}

// ---- rays and circles --------------------------------------------------------------------------

RayHit intersectionRayLine(Point a0, Point a1, Point b0, Point b1) {
  // Only the parameter on b0–b1 is bounded: a0 and a1 merely define a line that goes on both ways.
  // For (0,0), (1,0) against (3,-1) to (3,1), s is 0.5 and the hit is (3,0). Parallel lines give
  // an empty result, even when they coincide.
  const Point da = a1.Sub(a0), db = b1.Sub(b0);
  const double cross = da.PerpDot(db);
  if (Equal(cross, 0.0)) return {};
  const double s = ((a0.Y - b0.Y) * da.X - (a0.X - b0.X) * da.Y) / cross;
  if (!Interval(s, 0.0, 1.0)) return {};
  return {b0.Interpolate(b1, s), true};
}

RayHit2 intersectionRayCircle(Point l0, Point l1, Point c, double r) {
  const Point u = l1.Sub(l0).Norm(1.0);
  // The signed distance of the centre from the line; q is then the square of half the chord, and
  // negative when the line misses the circle.
  const double D = (l0.X - c.X) * u.Y - (l0.Y - c.Y) * u.X;
  const double q = r * r - D * D;
  if (q < 0.0) return {};
  const double w = std::sqrt(q);
  // Makes the first point the one with the larger y, whichever way the line runs. On a horizontal
  // line it is the one further along: with r = 5 about the origin and the line y = 3 going right,
  // the points are (4,3) and (-4,3).
  const double sigma = u.Y < 0.0 ? -1.0 : 1.0;
  return {c.Add({D * u.Y + sigma * u.X * w, -D * u.X + std::fabs(u.Y) * w}),
          c.Add({D * u.Y - sigma * u.X * w, -D * u.X - std::fabs(u.Y) * w}), true};
}

RayHit2 intersectionCircleCircle(Point c0, double r0, Point c1, double r1) {
  const double d = c0.Sub(c1).Length();
  // Equal circles have d = 0 and would pass the first two tests, so the centres are compared as
  // well to avoid dividing by zero.
  if (std::fabs(r0 - r1) > d || d > r0 + r1 || c0.Equals(c1)) return {};
  const double d2 = d * d;
  const double f = r0 * r0 - r1 * r1;
  const double h = 0.5 * std::sqrt(2.0 * (r0 * r0 + r1 * r1) / d2 - f * f / (d2 * d2) - 1.0);
  // Foot of the common chord on the line of centres, measured from their midpoint and shifted
  // towards the smaller circle. Circles that just touch give the same point twice.
  const Point mid = c0.Add(c1).Mul(0.5).Add(c1.Sub(c0).Mul(0.5 * f / d2));
  const Point g = Point{c1.Y - c0.Y, c0.X - c1.X}.Mul(h);
  return {mid.Add(g), mid.Sub(g), true};
}

}  // namespace folivant::canvas
