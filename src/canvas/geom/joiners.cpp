// The bevel, round and miter joins and their package values.
#include <algorithm>
#include <cmath>

#include "canvas/geom/stroke.h"
#include "canvas/geom/stroke_p.h"

namespace folivant::canvas {

namespace {

// Appends the corner between two stroke segments to the right and left outlines, bringing them to
// pivot + n1 and pivot - n1. The sign of the cross product of the normals before and after the
// corner picks the outer side: left for a clockwise turn, which includes a straight corner, and
// right otherwise. Bevel ignores that choice, round puts its arc there, and miter puts its tip
// there or hands the corner to another joiner. The package values are built on first use and
// shared afterwards.
bool clockwiseCorner(Point n0, Point n1) { return n0.Y * n1.X - n0.X * n1.Y >= 0.0; }

void lineTo(Path& p, Point q) { p.LineTo(q.X, q.Y); }

}  // namespace

void BevelJoiner::Join(Path& rhs, Path& lhs, double, Point pivot, Point, Point n1, double,
                       double) const {
  lineTo(rhs, pivot.Add(n1));
  lineTo(lhs, pivot.Sub(n1));
}

void RoundJoiner::Join(Path& rhs, Path& lhs, double hw, Point pivot, Point n0, Point n1, double,
                       double) const {
  const Point r = pivot.Add(n1), l = pivot.Sub(n1);
  // The gap opens on the outer side, so the arc goes there and its sweep flag follows the turn;
  // the inner side gets a straight line.
  if (clockwiseCorner(n0, n1)) {
    lineTo(rhs, r);
    lhs.ArcTo(hw, hw, 0.0, false, false, l.X, l.Y);
  } else {
    rhs.ArcTo(hw, hw, 0.0, false, true, r.X, r.Y);
    lineTo(lhs, l);
  }
}

void MiterJoiner::Join(Path& rhs, Path& lhs, double hw, Point pivot, Point n0, Point n1,
                       double r0, double r1) const {
  // This must precede the division below: for opposite normals n0 + n1 has no direction and
  // cos(theta / 2) is zero up to rounding.
  if (n0.Equals(n1.Neg())) {
    // The path turns back on itself: there is no tip.
    BevelJoin()->Join(rhs, lhs, hw, pivot, n0, n1, r0, r1);
    return;
  }
  const bool cw = clockwiseCorner(n0, n1);
  const double theta = n0.AngleBetween(n1);
  const double d = (cw ? -hw : hw) / std::cos(theta / 2.0);  // pivot to tip, signed
  const Point m = pivot.Add(n0.Add(n1).Norm(d));

  // Nearly straight corners are never clipped; a NaN limit never clips.
  const double limit = std::isnan(Limit) ? Limit : std::max(Limit, 1.001);
  // At a right angle with hw 1, |d| is 1.414, so a limit of 4 keeps the tip. Comparing with a NaN
  // limit is false, which also keeps it.
  const bool tooLong = limit * hw < std::fabs(d);
  if (tooLong && GapJoiner) {
    GapJoiner->Join(rhs, lhs, hw, pivot, n0, n1, r0, r1);
    return;
  }
  Path& outer = cw ? lhs : rhs;
  if (!tooLong) {
    lineTo(outer, m);
  } else {
    const double f = std::fabs(limit * hw / d);
    // Read before anything is appended: the clip needs the point where the outer outline stood on
    // entry. With limit 2, hw 1 and |d| 4, f is 0.5 and both edges are cut halfway to the tip.
    const Point e0 = outer.Pos();
    const Point e1 = cw ? pivot.Sub(n1) : pivot.Add(n1);
    lineTo(outer, e0.Interpolate(m, f));
    lineTo(outer, e1.Interpolate(m, f));
  }
  lineTo(rhs, pivot.Add(n1));
  lineTo(lhs, pivot.Sub(n1));
}

const std::shared_ptr<const Joiner>& BevelJoin() {
  static const std::shared_ptr<const Joiner> v = packageValue<Joiner>(new BevelJoiner());
  return v;
}

const std::shared_ptr<const Joiner>& RoundJoin() {
  static const std::shared_ptr<const Joiner> v = packageValue<Joiner>(new RoundJoiner());
  return v;
}

const std::shared_ptr<const Joiner>& MiterJoin() {
  static const std::shared_ptr<const Joiner> v = packageValue<Joiner>(new MiterJoiner(BevelJoin(), 4.0));
  return v;
}

}  // namespace folivant::canvas
