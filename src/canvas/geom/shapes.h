// Shape constructors: closed outlines of the basic figures, built through
// the path builders with their reference point at the origin (move them
// with Path::Translate). Rectangles, rounded rectangles and ellipses of
// positive size run counter-clockwise (y up). A refused size (zero within
// Epsilon, too few vertices) gives an empty path. Vertex counts are not
// capped here: callers that take counts from outside input bound them.
// Pure functions: safe on any thread.
#pragma once

#include "canvas/geom/path.h"

namespace folivant::canvas {

// Corners (0, 0) and (w, h); negative sizes mirror the figure.
Path Rectangle(double w, double h);
// Circular corners of radius min(|r|, w/2, h/2); r < 0 cuts them inwards.
Path RoundedRectangle(double w, double h, double r);
// Centred on the origin, axes along x and y, starting at (rx, 0).
Path Ellipse(double rx, double ry);
Path Circle(double r);
// The star polygon {n/d} with circumradius r; with up a vertex points to +y.
Path RegularStarPolygon(int n, int d, double r, bool up);
Path RegularPolygon(int n, double r, bool up);
// n points alternating between radius R (first, up when up) and r.
Path StarPolygon(int n, double R, double r, bool up);

}  // namespace folivant::canvas
