// Triangulation of a filled outline for renderers that draw triangles: the
// outline's polygon (every segment by its end point) as triangles, plus the
// curve pieces that border them, each as a cubic Bézier for the renderer to
// fill or cut away.
//
// Each subpath is one closed ring; the rings go to the constrained Delaunay
// triangulator together, and the triangles kept are those whose centroid is
// inside the rings under NonZero (so holes stay empty and separate subpaths
// are not bridged). Fewer than three distinct points give no triangles.
// Arcs are replaced by cubic Béziers first; a quadratic Bézier is raised to
// a cubic.
//
// Thread safety: a pure function of the path; run any number at once.
#pragma once

#include <array>
#include <vector>

#include "canvas/geom/path.h"
#include "canvas/geom/point.h"

namespace folivant::canvas {

struct Triangulation {
  // Three corners each, counter-clockwise (the triangulator's order).
  std::vector<std::array<Point, 3>> Triangles;
  // Start, two control points and end of a cubic Bézier, then (1, 1); in path order.
  std::vector<std::array<Point, 5>> Curves;
};

// The triangles of p's filled polygon and its curve pieces.
Triangulation Triangulate(const Path& p);

}  // namespace folivant::canvas
