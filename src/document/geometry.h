// Geometry of the importers' document model: affine transforms, rectangles,
// margins and outline paths.
//
// Lengths are points (1/72 inch) with the origin at the top-left corner of the
// page and y growing downwards; angles are radians. These are the model's own
// small values, not the drawing engine's geometry.
//
// Thread safety: plain values; every operation is a pure function.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivant::document {

// [a, b, c, d, e, f]: maps (x, y) to (a·x + c·y + e, b·x + d·y + f). Written
// as a JSON array of six numbers. A default-constructed Transform is all
// zeros; use Identity() (NewNode does) for the identity.
struct Transform {
  std::array<double, 6> m{};

  static Transform Identity() { return Transform{{1, 0, 0, 1, 0, 0}}; }

  double& operator[](std::size_t i) { return m[i]; }
  double operator[](std::size_t i) const { return m[i]; }
  bool operator==(const Transform&) const = default;

  // The transform that applies `o` first and then this one.
  Transform Multiply(const Transform& o) const;
  // This transform applied to the point (x, y).
  std::pair<double, double> Apply(double x, double y) const;
  // True when every entry is strictly within 1e-9 of the identity's.
  bool IsIdentity() const;
};

// The rotation by `radians` (about the origin).
Transform Rotate(double radians);

// The top-left corner and the size, written with the keys "X", "Y", "W", "H".
struct Rect {
  double X = 0, Y = 0, W = 0, H = 0;

  // True for points inside or on an edge.
  bool Contains(double x, double y) const;
  // The rectangle shrunk by the four insets; nothing is clamped, so large
  // insets give a negative width or height.
  Rect Inset(double top, double right, double bottom, double left) const;

  bool operator==(const Rect&) const = default;
};

// Margins, bleed and text insets, one length per side.
struct Margins {
  double top = 0, right = 0, bottom = 0, left = 0;
  bool operator==(const Margins&) const = default;
};

// `PathOp` values: move to (x, y), line to (x, y), cubic curve to
// (x1, y1, x2, y2, x, y), close (no points).
inline constexpr std::string_view kOpMove = "M";
inline constexpr std::string_view kOpLine = "L";
inline constexpr std::string_view kOpCubic = "C";
inline constexpr std::string_view kOpClose = "Z";

struct PathCommand {
  std::string op;           // `PathOp`
  std::vector<double> pts;  // the points in the order the op lists them
  bool operator==(const PathCommand&) const = default;
};

struct Path {
  // null (nullopt) when never set, [] when set but empty.
  std::optional<std::vector<PathCommand>> commands;
  bool closed = false;
  bool operator==(const Path&) const = default;
};

// The closed ellipse around (cx, cy) as four cubic curves starting at
// (cx + rx, cy) and running through (cx, cy + ry).
Path EllipsePath(double cx, double cy, double rx, double ry);
// The closed rectangle (x, y, w, h), starting at its top-left corner.
Path RectPath(double x, double y, double w, double h);

}  // namespace folivant::document
