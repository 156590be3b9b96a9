// The three stroke caps and their package values.
#include "canvas/geom/stroke.h"
#include "canvas/geom/stroke_p.h"

namespace folivant::canvas {

void ButtCapper::Cap(Path& p, double, Point pivot, Point n) const {
  const Point e = pivot.Sub(n);
  p.LineTo(e.X, e.Y);
}

void RoundCapper::Cap(Path& p, double hw, Point pivot, Point n) const {
  // Counter-clockwise from pivot + n to pivot − n: the half circle bulges
  // away from the path at either end.
  const Point e = pivot.Sub(n);
  p.ArcTo(hw, hw, 0.0, false, true, e.X, e.Y);
}

void SquareCapper::Cap(Path& p, double, Point pivot, Point n) const {
  const Point m = n.Rot90CCW();  // points away from the path at either end
  const Point a = pivot.Add(n).Add(m), b = pivot.Sub(n).Add(m), e = pivot.Sub(n);
  p.LineTo(a.X, a.Y);
  p.LineTo(b.X, b.Y);
  p.LineTo(e.X, e.Y);
}

const std::shared_ptr<const Capper>& ButtCap() {
  static const std::shared_ptr<const Capper> v = packageValue<Capper>(new ButtCapper());
  return v;
}

const std::shared_ptr<const Capper>& RoundCap() {
  static const std::shared_ptr<const Capper> v = packageValue<Capper>(new RoundCapper());
  return v;
}

const std::shared_ptr<const Capper>& SquareCap() {
  static const std::shared_ptr<const Capper> v = packageValue<Capper>(new SquareCapper());
  return v;
}

}  // namespace folivant::canvas
