/*
 * Keeps colour stops in order and turns a point into a colour. Each gradient reduces (x, y) to one
 * position t, by projection for the linear kind and by solving a quadratic for the radial kind,
 * and passes t to the shared stop lookup, which mixes the two neighbouring colours. Add on a
 * gradient affects its next sample, while its geometry stays fixed from construction.
 */
#include "canvas/gradient.h"

#include <cmath>

namespace folivant::canvas {

// The scan tests for a near-equal offset before it tests for order, so a match is overwritten
// instead of gaining a neighbour. The stored offset is replaced along with the colour.
void Grad::Add(double offset, RGBA color) {
  if (!(offset >= 0.0)) offset = 0.0;  // NaN too
  if (offset > 1.0) offset = 1.0;
  const Stop stop{offset, Premultiplied(color)};
  for (size_t i = 0; i < stops_.size(); ++i) {
    if (Equal(stops_[i].Offset, offset)) {
      stops_[i] = stop;
      return;
    }
    if (offset < stops_[i].Offset) {
      stops_.insert(stops_.begin() + static_cast<std::ptrdiff_t>(i), stop);
      return;
    }
  }
  stops_.push_back(stop);
}

// f must lie in [0, 1], or the weights wrap. The factor 257 widens 255 to 65535, so a sum is at
// most 65535 · 65535, which fits 32 bits, and the shift keeps the top byte. From 0 to 255 at 0.5,
// w1 is 32768 and 65535 · 32768 >> 24 is 127.
RGBA interpolateColor(RGBA c0, RGBA c1, double f) {
  const uint32_t w1 = static_cast<uint32_t>(f * 65535.0 + 0.5);
  const uint32_t w0 = 65535u - w1;
  auto mix = [&](uint8_t a, uint8_t b) {
    return static_cast<uint8_t>((uint32_t{a} * 257u * w0 + uint32_t{b} * 257u * w1) >> 24);
  };
  return {mix(c0.R, c1.R), mix(c0.G, c1.G), mix(c0.B, c1.B), mix(c0.A, c1.A)};
}

RGBA Grad::At(double t) const {
  if (stops_.empty()) return {};
  if (stops_.size() == 1) return stops_.front().Color;
  if (std::isnan(t)) return stops_.back().Color;
  if (t <= stops_.front().Offset) return stops_.front().Color;
  if (t >= stops_.back().Offset) return stops_.back().Color;
  // Here t lies strictly between the end offsets. The first stop above t is the upper neighbour,
  // so the divisor is positive: stops at 0.2 and 0.6 with t = 0.3 give 0.25.
  for (size_t i = 1; i < stops_.size(); ++i) {
    if (t < stops_[i].Offset) {
      const Stop& a = stops_[i - 1];
      const Stop& b = stops_[i];
      return interpolateColor(a.Color, b.Color, (t - a.Offset) / (b.Offset - a.Offset));
    }
  }
  return stops_.back().Color;
}

std::shared_ptr<LinearGradient> Grad::ToLinear(Point start, Point end) const {
  return std::make_shared<LinearGradient>(*this, start, end);
}

std::shared_ptr<RadialGradient> Grad::ToRadial(Point c0, double r0, Point c1, double r1) const {
  return std::make_shared<RadialGradient>(*this, c0, r0, c1, r1);
}

std::shared_ptr<LinearGradient> NewLinearGradient(Point start, Point end) {
  return Grad().ToLinear(start, end);
}

std::shared_ptr<RadialGradient> NewRadialGradient(Point c0, double r0, Point c1, double r1) {
  return Grad().ToRadial(c0, r0, c1, r1);
}

static void convertStops(std::vector<Stop>& stops, const ColorSpace& cs) {
  for (Stop& s : stops) s.Color = cs.ToLinear(s.Color);
}

// ---- linear ------------------------------------------------------------------------

LinearGradient::LinearGradient(Grad stops, Point start, Point end)
    : Grad(std::move(stops)), start_(start), end_(end), d_(end.Sub(start)),
      d2_(d_.X * d_.X + d_.Y * d_.Y) {}

RGBA LinearGradient::At(double x, double y) const {
  if (stops_.empty()) return {};
  double t;
  const bool flatY = std::fabs(d_.Y) <= Epsilon, flatX = std::fabs(d_.X) <= Epsilon;
  if (flatY && !flatX) {
    t = (x - start_.X) / d_.X;
  } else if (!flatY && flatX) {
    t = (y - start_.Y) / d_.Y;
  } else {
    // Start equal to end also lands here and gives 0/0; the NaN then selects the last stop's
    // colour. From (0, 0) to (10, 10), the point (10, 0) gives 100 / 200 = 0.5.
    t = ((x - start_.X) * d_.X + (y - start_.Y) * d_.Y) / d2_;
  }
  return Grad::At(t);
}

// Converts in place, so a second call with a non-linear space converts again. The object must be
// owned by a shared_ptr for shared_from_this to work.
std::shared_ptr<Gradient> LinearGradient::SetColorSpace(const ColorSpace& cs) {
  if (!cs.IsLinear()) convertStops(stops_, cs);
  return shared_from_this();
}

bool LinearGradient::Equals(const Gradient& other) const {
  const auto* o = dynamic_cast<const LinearGradient*>(&other);
  return o != nullptr && stops_ == o->stops_ && start_ == o->start_ && end_ == o->end_;
}

// ---- radial ------------------------------------------------------------------------

RadialGradient::RadialGradient(Grad stops, Point c0, double r0, Point c1, double r1)
    : Grad(std::move(stops)), c0_(c0), c1_(c1), r0_(r0), r1_(r1), cd_(c1.Sub(c0)),
      dr_(r1 - r0), a_(cd_.X * cd_.X + cd_.Y * cd_.Y - dr_ * dr_) {}

RGBA RadialGradient::At(double x, double y) const {
  if (stops_.empty()) return {};
  const Point p{x - c0_.X, y - c0_.Y};
  // This is |p − t·cd| = r0 + t·dr, squared. Squaring also admits negative radii, which circle()
  // rejects: with radii 0 to 10 about one centre, a point 5 away gives t = ±0.5, and −0.5 would
  // mean radius −5.
  const double b = -2.0 * (cd_.X * p.X + cd_.Y * p.Y + dr_ * r0_);
  const double c = p.X * p.X + p.Y * p.Y - r0_ * r0_;
  const auto [t1, t2] = solveQuadraticFormula(a_, b, c);
  // Only circles of radius 0 or more pass through a point: with the focal
  // circle outside the end circle, the points behind the focus lie on none.
  auto circle = [&](double t) { return !std::isnan(t) && r0_ + t * dr_ >= 0.0; };
  if (circle(t2) && (!circle(t1) || t2 >= t1)) return Grad::At(t2);
  if (circle(t1)) return Grad::At(t1);
  return {};
}

std::shared_ptr<Gradient> RadialGradient::SetColorSpace(const ColorSpace& cs) {
  if (!cs.IsLinear()) convertStops(stops_, cs);
  return shared_from_this();
}

// The comparison is exact. The cached differences and coefficient follow from these fields, so
// they are not compared.
bool RadialGradient::Equals(const Gradient& other) const {
  const auto* o = dynamic_cast<const RadialGradient*>(&other);
  return o != nullptr && stops_ == o->stops_ && c0_ == o->c0_ && c1_ == o->c1_ &&
         r0_ == o->r0_ && r1_ == o->r1_;
}

}  // namespace folivant::canvas
