#include "document/geometry.h"

#include <cmath>

namespace folivant::document {
namespace {

// Control-point distance of a cubic quarter circle of radius 1.
constexpr double kCircle = 0.5522847498;

constexpr std::string_view kKnownOpTexts[] = {kOpMove, kOpLine, kOpCubic, kOpClose};

}  // namespace

PathCommands::PathCommands(std::initializer_list<PathCommand> cmds) {
  std::size_t points = 0;
  for (const PathCommand& c : cmds) points += c.pts.size();
  reserve(cmds.size(), points);
  for (const PathCommand& c : cmds) push_back(c);
}

void PathCommands::clear() {
  entries_.clear();
  pts_.clear();
  ops_.reset();
}

void PathCommands::reserve(std::size_t commands, std::size_t points) {
  entries_.reserve(commands);
  pts_.reserve(points);
}

void PathCommands::shrink_to_fit() {
  entries_.shrink_to_fit();
  pts_.shrink_to_fit();
}

std::string_view PathCommands::opOf(std::size_t i) const {
  const uint32_t op = entries_[i].op;
  return op < kKnownOps ? kKnownOpTexts[op] : std::string_view((*ops_)[op - kKnownOps]);
}

uint32_t PathCommands::codeOf(std::string_view op) {
  for (uint32_t k = 0; k < kKnownOps; ++k) {
    if (kKnownOpTexts[k] == op) return k;
  }
  if (!ops_) ops_.emplace();
  for (std::size_t k = 0; k < ops_->size(); ++k) {
    if ((*ops_)[k] == op) return kKnownOps + static_cast<uint32_t>(k);
  }
  ops_->emplace_back(op);
  return kKnownOps + static_cast<uint32_t>(ops_->size() - 1);
}

void PathCommands::push_back(std::string_view op, std::span<const double> pts) {
  entries_.push_back(Entry{static_cast<uint32_t>(pts_.size()), codeOf(op)});
  pts_.insert(pts_.end(), pts.begin(), pts.end());
}

bool PathCommands::operator==(const PathCommands& o) const {
  if (size() != o.size() || pts_ != o.pts_) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if (entries_[i].first != o.entries_[i].first || opOf(i) != o.opOf(i)) return false;
  }
  return true;
}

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
  PathCommands& c = p.commands.emplace();
  c.reserve(6, 26);
  c.push_back(kOpMove, {cx + rx, cy});
  c.push_back(kOpCubic, {cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry});
  c.push_back(kOpCubic, {cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy});
  c.push_back(kOpCubic, {cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry});
  c.push_back(kOpCubic, {cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy});
  c.push_back(kOpClose, {});
  p.closed = true;
  return p;
}

Path RectPath(double x, double y, double w, double h) {
  Path p;
  PathCommands& c = p.commands.emplace();
  c.reserve(5, 8);
  c.push_back(kOpMove, {x, y});
  c.push_back(kOpLine, {x + w, y});
  c.push_back(kOpLine, {x + w, y + h});
  c.push_back(kOpLine, {x, y + h});
  c.push_back(kOpClose, {});
  p.closed = true;
  return p;
}

}  // namespace folivant::document
