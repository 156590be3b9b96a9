// Cutting a path to a rectangle and repeating it over a lattice.
//
// A rectangle is given by two opposite corners in any order and includes its
// edges. FastClip drops what plainly lies outside while keeping every point
// inside the rectangle at its winding number (cheap, for fills); Clip cuts
// polylines exactly at the rectangle (flatten curves first). TileRectangle
// lists the lattice cells whose copy of a source box overlaps a clip box,
// and Tile repeats a path over them and cuts the result to a clip path.
//
// Faults (base::Fault): Clip meeting a curve or arc ("not implemented");
// TileRectangle and Tile with a singular cell matrix ("determinant of affine
// transformation matrix is zero"). More than kMaxTiles lattice cells to
// examine is an ordinary error, returned before anything is allocated.
//
// Thread safety: pure functions of their arguments; run any number at once.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "canvas/geom/matrix.h"
#include "canvas/geom/path.h"
#include "canvas/geom/rect.h"

namespace folivant::canvas {

// The most lattice cells TileRectangle examines for one call.
inline constexpr int64_t kMaxTiles = 1'000'000;

// A new path without the segments that lie, together with the run of
// dropped segments before them, beyond one side of the rectangle; each such
// run becomes one line outside that side. Inside the rectangle every point
// keeps its winding number with respect to each closed subpath. Leading
// segments of an open subpath that lie beyond a side are dropped.
Path FastClip(const Path& p, double x0, double y0, double x1, double y1);

// The parts of a flat path (MoveTo, LineTo, Close only) inside the
// rectangle. Each visible stretch is a run of its own starting with a MoveTo
// (never a line across the rectangle); a closed subpath wholly inside stays
// closed, and when its last run ends exactly where its first begins the two
// are joined. Faults "not implemented" on a curve or arc.
Path Clip(const Path& p, double x0, double y0, double x1, double y1);

// A path that draws the same as p inside box but holds nothing that lies
// far beyond it, so flattening and stroking it cost what the box shows, not
// what p spans. Inside the box every point keeps its winding number with
// respect to each closed subpath, and every stretch of p inside it is kept
// as it is. Outside: a curve whose control points all lie beyond the box
// becomes its control polygon; a curve reaching into the box that is much
// larger than it is halved until its pieces are not; line stretches outside
// are moved onto the box's edges (each point clamped per axis, lines split
// where they cross a side). Arcs are cut as curves are, in pieces that stay
// arcs (cubics of their own angle where the radius is a million times the
// box's size or more, exact to far below that size). A stroke of
// the result differs from p's only within the stroke's reach of the box's
// edges, so a caller stroking it passes its box widened by that reach.
// NaN or infinite coordinates are passed through unchanged.
Path CutToBox(const Path& p, const Rect& box);

// One matrix cell·Translate(i, j) per lattice cell (i, j) whose copy of src
// (moved by the cell applied to (i, j)) overlaps clip; rows by ascending j,
// then ascending i. Faults on a singular cell; an error beyond kMaxTiles.
[[nodiscard]] base::Result<std::vector<Matrix>> TileRectangle(const Rect& clip, const Rect& src,
                                                              const Matrix& cell);

// Copies of p, each moved by one tile's translation (the cell's linear part
// shapes the lattice, not the copies), over clip's bounds, intersected with
// clip.
[[nodiscard]] base::Result<Path> Tile(const Path& p, const Path& clip, const Matrix& cell);

}  // namespace folivant::canvas
