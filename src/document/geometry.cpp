#include "document/geometry.h"

#include <cmath>

namespace folivant::document {
namespace {

// Control-point distance of a cubic quarter circle of radius 1.
constexpr double kCircle = 0.5522847498;

PathCommand command(std::string_view op, std::vector<double> pts) {
  return PathCommand{std::string(op), std::move(pts)};
}

}  // namespace

Transform Transform::Multiply(const Transform& o) const {
  const Transform& t = *this;
  return Transform{{t[0] * o[0] + t[2] * o[1], t[1] * o[0] + t[3] * o[1],  //
                    t[0] * o[2] + t[2] * o[3], t[1] * o[2] + t[3] * o[3],  //
                    t[0] * o[4] + t[2] * o[5] + t[4], t[1] * o[4] + t[3] * o[5] + t[5]}};
}

std::pair<double, double> Transform::Apply(double x, double y) const {
  const Transform& t = *this;
  return {t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
}

bool Transform::IsIdentity() const {
  constexpr double kTolerance = 1e-9;
  const Transform& t = *this;
  return std::abs(t[0] - 1) < kTolerance && std::abs(t[1]) < kTolerance && std::abs(t[2]) < kTolerance &&
         std::abs(t[3] - 1) < kTolerance && std::abs(t[4]) < kTolerance && std::abs(t[5]) < kTolerance;
}

Transform Rotate(double radians) {
  double c = std::cos(radians);
  double s = std::sin(radians);
  return Transform{{c, s, -s, c, 0, 0}};
}

bool Rect::Contains(double x, double y) const { return X <= x && x <= X + W && Y <= y && y <= Y + H; }

Rect Rect::Inset(double top, double right, double bottom, double left) const {
  return Rect{X + left, Y + top, W - left - right, H - top - bottom};
}

Path EllipsePath(double cx, double cy, double rx, double ry) {
  const double kx = kCircle * rx;
  const double ky = kCircle * ry;
  Path p;
  p.commands = std::vector<PathCommand>{
      command(kOpMove, {cx + rx, cy}),
      command(kOpCubic, {cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry}),
      command(kOpCubic, {cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy}),
      command(kOpCubic, {cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry}),
      command(kOpCubic, {cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy}),
      command(kOpClose, {}),
  };
  p.closed = true;
  return p;
}

Path RectPath(double x, double y, double w, double h) {
  Path p;
  p.commands = std::vector<PathCommand>{
      command(kOpMove, {x, y}),         command(kOpLine, {x + w, y}), command(kOpLine, {x + w, y + h}),
      command(kOpLine, {x, y + h}),     command(kOpClose, {}),
  };
  p.closed = true;
  return p;
}

}  // namespace folivant::document
