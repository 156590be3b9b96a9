// Gradients: the stop list `Grad` and the linear and radial gradients made
// from it.
//
// A Grad keeps its stops sorted by offset, no two offsets within Epsilon of
// each other, every offset in [0, 1]. Colours between two stops are mixed in
// integer arithmetic with 16-bit weights (so 0.5 between black and white is
// 127, not 128). Before the first stop and beyond the last the end colours
// hold: gradients neither repeat nor reflect. No stops give transparent.
//
// A gradient made with ToLinear or ToRadial takes its own copy of the stop
// list, so later changes to the Grad do not reach gradients already made
// (add all stops first). The cached values each sample needs (the linear
// difference vector and its squared length; the radial centre and radius
// differences and the quadratic coefficient) are computed at construction.
//
// Thread safety: At may run on many threads at once; Add and SetColorSpace
// change the value and need the caller to keep other threads away.
#pragma once

#include <memory>
#include <vector>

#include "canvas/paint.h"
#include "canvas/geom/point.h"

namespace folivant::canvas {

struct Stop {
  double Offset = 0.0;
  RGBA Color;
  friend bool operator==(const Stop&, const Stop&) = default;
};

class LinearGradient;
class RadialGradient;

class Grad {
 public:
  Grad() = default;

  // Inserts a stop at offset (clamped into [0, 1]; NaN counts as 0), or
  // replaces the colour of the stop whose offset is within Epsilon of it.
  // The colour's channels are limited to its alpha.
  void Add(double offset, RGBA color);
  // The colour at position t: the end colours outside the stops, the last
  // stop's colour for NaN, transparent when there are no stops.
  RGBA At(double t) const;
  const std::vector<Stop>& Stops() const { return stops_; }
  size_t Len() const { return stops_.size(); }

  // A linear gradient from start to end over a copy of these stops.
  std::shared_ptr<LinearGradient> ToLinear(Point start, Point end) const;
  // A radial gradient between the circles (c0, r0) and (c1, r1).
  std::shared_ptr<RadialGradient> ToRadial(Point c0, double r0, Point c1, double r1) const;

  friend bool operator==(const Grad&, const Grad&) = default;

 protected:
  std::vector<Stop> stops_;
};

// Mixes two colours at f in [0, 1] with 16-bit weights, per channel.
RGBA interpolateColor(RGBA c0, RGBA c1, double f);

class LinearGradient final : public Gradient, public Grad {
 public:
  LinearGradient(Grad stops, Point start, Point end);

  Point Start() const { return start_; }
  Point End() const { return end_; }

  // The colour at the projection of (x, y) onto the line from Start to End.
  RGBA At(double x, double y) const override;
  std::shared_ptr<Gradient> SetColorSpace(const ColorSpace& cs) override;
  bool Equals(const Gradient& other) const override;

 private:
  Point start_, end_;
  Point d_;          // End − Start
  double d2_ = 0.0;  // d.X² + d.Y²
};

class RadialGradient final : public Gradient, public Grad {
 public:
  RadialGradient(Grad stops, Point c0, double r0, Point c1, double r1);

  Point C0() const { return c0_; }
  Point C1() const { return c1_; }
  double R0() const { return r0_; }
  double R1() const { return r1_; }

  // The colour of the circle with the largest parameter through (x, y);
  // transparent where no circle passes.
  RGBA At(double x, double y) const override;
  std::shared_ptr<Gradient> SetColorSpace(const ColorSpace& cs) override;
  bool Equals(const Gradient& other) const override;

 private:
  Point c0_, c1_;
  double r0_ = 0.0, r1_ = 0.0;
  Point cd_;         // C1 − C0
  double dr_ = 0.0;  // R1 − R0
  double a_ = 0.0;   // cd.X² + cd.Y² − dr²
};

// Gradients with no stops, to be filled through Add.
std::shared_ptr<LinearGradient> NewLinearGradient(Point start, Point end);
std::shared_ptr<RadialGradient> NewRadialGradient(Point c0, double r0, Point c1, double r1);

}  // namespace folivant::canvas
