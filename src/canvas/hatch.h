// Hatch patterns: a fill made of geometry repeated in a cell grid, and the
// line hatch (parallel lines at an angle and a distance) built on it.
//
// A hatch is laid out in the coordinates of the path it fills: `Tile` asks
// the hatcher for the geometry of the cells covering the path's box, maps it
// through the cell matrix into path space, keeps what lies inside the path
// (boolean intersection) and, for a positive thickness, outlines the pieces
// as strokes of that width (butt caps, miter joins, tolerance 0.01).
//
// Work is bounded: before anything is built, Tile counts the lines the
// hatcher would make for its box (floor(y1) − floor(y0) + 1 cell rows).
// Above kMaxHatchLines, or when the count is not finite, the hatch is
// dropped and Tile gives the path itself, which RenderTo then fills plainly
// with the hatch's Fill paint. The line hatch maps its box by rotating and
// dividing by the distance, so even a distance of 0 just drops the hatch.
//
// Faults (base::Fault): NewHatchPattern with a pattern as fill ("hatch paint
// cannot be pattern"); Tile of a general hatch whose cell matrix cannot be
// inverted ("determinant of affine transformation matrix is zero"); the
// boolean sweep's own faults for non-finite paths.
//
// Thread safety: Tile and RenderTo may run on many threads at once;
// SetColorSpace changes the fill in place (keep other threads away).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "canvas/paint.h"
#include "canvas/geom/path.h"
#include "canvas/geom/rect.h"
#include "canvas/renderer.h"

namespace folivant::canvas {

// The most hatch lines Tile builds for one path.
inline constexpr double kMaxHatchLines = 10000;

// Geometry in cell space covering at least the box (x0, y0)-(x1, y1).
using Hatcher = std::function<Path(double x0, double y0, double x1, double y1)>;

class HatchPattern final : public Pattern {
 public:
  // Use NewHatchPattern / NewLineHatch.
  HatchPattern(Paint fill, double thickness, const Matrix& cell, Hatcher hatch);

  Paint Fill;                // a colour or a gradient, never a pattern
  double Thickness = 0.0;    // stroke width of the hatch; 0 fills the geometry itself
  const Matrix& Cell() const { return cell_; }

  // What Tile did for a path.
  struct TileResult {
    Path path;            // the hatch geometry inside the path, or the path itself when dropped
    double lines = 0.0;   // the line count checked against kMaxHatchLines
    bool dropped = false;
  };
  TileResult TileCounted(const Path& path) const;
  // The hatch geometry inside path (the path itself when the hatch is dropped).
  Path Tile(const Path& path) const { return TileCounted(path).path; }

  // Fills Tile(path) with Fill on r (identity matrix, no stroke).
  void RenderTo(Renderer& r, const Path& path) const override;
  std::shared_ptr<Pattern> SetColorSpace(const ColorSpace& cs) override;
  // This same pattern: a hatch lives in the space of the path it fills.
  std::shared_ptr<Pattern> Transform(const Matrix& m) override;
  // The same object, or two line hatches with equal fill, thickness and cell.
  bool Equals(const Pattern& other) const override;

  // The line hatcher: one horizontal line per integer y from floor(y0) to y1.
  static Path LineHatcher(double x0, double y0, double x1, double y1);

 private:
  friend std::shared_ptr<HatchPattern> NewLineHatch(Paint fill, double angle, double distance,
                                                    double thickness);
  // The cell-space box of a path-space box.
  Rect cellBox(const Rect& r) const;

  Matrix cell_;
  Hatcher hatch_;
  // Set for a line hatch: its angle (degrees) and distance.
  std::optional<std::pair<double, double>> line_;
};

// A hatch with that fill; faults with "hatch paint cannot be pattern" when
// the paint is a pattern.
std::shared_ptr<HatchPattern> NewHatchPattern(Paint fill, double thickness, const Matrix& cell,
                                              Hatcher hatcher);
// Parallel lines `distance` apart at `angle` degrees (counter-clockwise),
// one through the origin; cell = rotation(angle) × scaling(distance).
std::shared_ptr<HatchPattern> NewLineHatch(Paint fill, double angle, double distance,
                                           double thickness);

}  // namespace folivant::canvas
