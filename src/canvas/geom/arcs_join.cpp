// The arcs line join: outer edges of curved segments extended along their
// circles of curvature until they meet.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/geom/curves.h"
#include "canvas/geom/intersection.h"
#include "canvas/geom/stroke.h"
#include "canvas/geom/stroke_p.h"

namespace folivant::canvas {

namespace {

// Builds the corner between two stroked segments from the pivot, the two normals and the signed
// radii, where NaN marks a straight segment. Join computes where the outer edges cross, lets
// closestArcIntersection pick one of two candidates, then clips the corner or hands it to the gap
// joiner if it lies beyond the limit. Neither path is written until the geometry is settled, so a
// fallback joiner starts from the paths as they were passed in.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// fmod keeps the sign of its input, so a negative remainder is lifted by a full turn: -π/2 becomes
// 3π/2.
double turn(double a) {
  a = std::fmod(a, kTwoPi);
  return a < 0.0 ? a + kTwoPi : a;
}

// The outer edge continued to q: along its circle (radius R, turning as the
// curve turns) for a curved segment, straight otherwise.
void edgeTo(Path& p, double r, double R, Point q) {
  if (std::isnan(r)) {
    p.LineTo(q.X, q.Y);
  } else {
    p.ArcTo(R, R, 0.0, false, r > 0.0, q.X, q.Y);
  }
}

}  // namespace

// Compares how far each candidate's angle about c lies from that of s in the given direction; s
// need not be on the circle. With c at the origin, s at (1,0), i0 at (0,1) and i1 at (0,-1),
// counter-clockwise gives π/2 against 3π/2 and picks i0; clockwise picks i1. A tie gives i0.
Point closestArcIntersection(bool clockwise, Point c, Point s, Point i0, Point i1) {
  const double base = s.Sub(c).Angle();
  double a0 = i0.Sub(c).Angle() - base;
  double a1 = i1.Sub(c).Angle() - base;
  if (clockwise) {
    a0 = -a0;
    a1 = -a1;
  }
  return turn(a1) < turn(a0) ? i1 : i0;
}

void ArcsJoiner::Join(Path& rhs, Path& lhs, double hw, Point pivot, Point n0, Point n1, double r0,
                      double r1) const {
  auto bevel = [&] { BevelJoin()->Join(rhs, lhs, hw, pivot, n0, n1, r0, r1); };
  if (n0.Equals(n1.Neg())) {
    bevel();  // the path turns back on itself
    return;
  }
  const bool straight0 = std::isnan(r0), straight1 = std::isnan(r1);
  if (straight0 && straight1) {
    MiterJoiner(GapJoiner, Limit).Join(rhs, lhs, hw, pivot, n0, n1, r0, r1);
    return;
  }
  // A NaN limit stays NaN and means unlimited; a limit of 0.2 acts as 1.001, keeping the clip
  // distance just beyond hw.
  const double limit = std::isnan(Limit) ? Limit : std::max(Limit, 1.001);
  const bool cw = n0.Y * n1.X - n0.X * n1.Y >= 0.0;

  // Centres of curvature and the outer edges' circles.
  const Point c0 = pivot.Add(n0.Norm(-r0));
  const Point c1 = pivot.Add(n1.Norm(-r1));
  // A positive radius turns left, so a left corner widens it on the outside: r0 = 5 and hw = 1
  // give R0 = 6, while a right corner gives 4.
  const double h = cw ? -hw : hw;
  const double R0 = std::fabs(h + r0), R1 = std::fabs(h + r1);
  const Point e0 = cw ? pivot.Sub(n0) : pivot.Add(n0);
  const Point e1 = cw ? pivot.Sub(n1) : pivot.Add(n1);

  // Where the extended outer edges meet.
  RayHit2 hit;
  if (straight0) {
    hit = intersectionRayCircle(e0, e0.Add(n0.Rot90CCW()), c1, R1);
  } else if (straight1) {
    hit = intersectionRayCircle(e1, e1.Add(n1.Rot90CCW()), c0, R0);
  } else {
    hit = intersectionCircleCircle(c0, R0, c1, R1);
  }
  if (!hit.Found) {
    bevel();
    return;
  }
  // The second segment is walked backwards from the pivot, hence the opposite test on the sign of
  // r1.
  const Point m = !straight0 ? closestArcIntersection(r0 < 0.0, c0, pivot, hit.P0, hit.P1)
                             : closestArcIntersection(r1 >= 0.0, c1, pivot, hit.P0, hit.P1);

  const bool tooLong = !std::isnan(limit) && m.Sub(pivot).Length() > limit * hw;
  if (tooLong && GapJoiner) {
    GapJoiner->Join(rhs, lhs, hw, pivot, n0, n1, r0, r1);
    return;
  }

  Point m0 = m, m1;
  if (tooLong) {
    // The clip line through q with direction u, limit·hw from the pivot.
    Point q, u;
    // Curves bending the same way measure the limit straight towards m; other pairs measure it as
    // arc length on a circle through the pivot and m.
    if (!straight0 && !straight1 && (r0 > 0.0) == (r1 > 0.0)) {
      q = pivot.Add(m.Sub(pivot).Norm(limit * hw));
      u = q.Sub(pivot).Rot90CCW();
    } else {
      double rm;
      if (!straight0 && !straight1) {
        rm = (r0 - r1) / 2.0;
      } else if (straight0) {
        rm = -2.0 * (h + r1);
      } else {
        rm = 2.0 * (h + r0);
      }
      if (rm == 0.0 || !std::isfinite(rm)) {
        bevel();  // no circle through the pivot and the meeting point
        return;
      }
      const bool sweep = rm > 0.0;
      const double R = std::fabs(rm);
      const EllipseCenter ec = ellipseToCenter(pivot, R, R, 0.0, false, sweep, m);
      // Arc length over signed radius gives the angle: limit 1.5, hw 2 and rm 6 advance 0.5 rad.
      const double a = ec.Theta0 + limit * hw / rm;
      q = EllipsePos(R, R, 0.0, ec.Cx, ec.Cy, a);
      u = ellipseNormal(R, R, 0.0, sweep, a, 1.0);
    }
    const Point q1 = q.Add(u);
    if (!straight1) {
      const RayHit2 z = intersectionRayCircle(q, q1, c1, R1);
      if (!z.Found) {
        bevel();
        return;
      }
      m1 = closestArcIntersection(r1 >= 0.0, c1, pivot, z.P0, z.P1);
    } else {
      const RayHit z = intersectionRayLine(q, q1, m, e1);
      if (!z.Found) {
        bevel();
        return;
      }
      m1 = z.P;
    }
    if (!straight0) {
      const RayHit2 z = intersectionRayCircle(q, q1, c0, R0);
      if (!z.Found) {
        bevel();
        return;
      }
      m0 = closestArcIntersection(r0 < 0.0, c0, pivot, z.P0, z.P1);
    } else {
      const RayHit z = intersectionRayLine(q, q1, e0, m);
      if (!z.Found) {
        bevel();
        return;
      }
      m0 = z.P;
    }
  }

  Path& outer = cw ? lhs : rhs;
  const Point end = cw ? pivot.Sub(n1) : pivot.Add(n1);
  // The inner side just runs straight to the next segment's offset point.
  if (cw) rhs.LineTo(pivot.Add(n1).X, pivot.Add(n1).Y);
  edgeTo(outer, r0, R0, m0);
  if (tooLong) outer.LineTo(m1.X, m1.Y);
  edgeTo(outer, r1, R1, end);
  if (!cw) lhs.LineTo(pivot.Sub(n1).X, pivot.Sub(n1).Y);
}

const std::shared_ptr<const Joiner>& ArcsJoin() {
  static const std::shared_ptr<const Joiner> v = packageValue<Joiner>(new ArcsJoiner(BevelJoin(), 4.0));
  return v;
}

}  // namespace folivant::canvas
