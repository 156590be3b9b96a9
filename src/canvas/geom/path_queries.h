// Read-only questions asked of a Path: directions and curvature along it,
// winding numbers and crossing counts of a point, containment under a fill
// rule, orientation, which subpaths are filled, two bounding boxes and the
// length. None changes the path; none fails (geometry answers "no value"
// with the zero vector or NaN).
//
// Segments are addressed two ways:
//  - by segment index (`direction`, `curvature`): the position of the
//    segment's leading command value in the list; 0 is the opening MoveTo
//    and asks for the path's starting direction;
//  - by segment number (`Direction`, `Curvature`): the drawing segments
//    (every command but MoveTo) counted from 0 through the whole path,
//    running on across subpaths. A negative number, a number past the last
//    segment or a path of at most 4 values answers the zero vector (0 for
//    the curvature).
//
// Thread safety: pure functions of the path; any number may run at once on a
// path nobody modifies.
#pragma once

#include <utility>
#include <vector>

#include "canvas/geom/intersection.h"
#include "canvas/geom/path.h"
#include "canvas/geom/rect.h"

namespace folivant::canvas {

// Unit direction of the segment at index i at parameter t (0..1).
Point direction(const Path& p, int i, double t);
// Signed curvature (positive turning counter-clockwise) at index i; 0 on
// lines, NaN where a curve is straight.
double curvature(const Path& p, int i, double t);
// The same by segment number (see above).
Point Direction(const Path& p, int seg, double t);
double Curvature(const Path& p, int seg, double t);
// One unit direction per coordinate (the bisector at inner vertices).
std::vector<Point> CoordDirections(const Path& p);

// Winding number and boundary flag from one subpath's ray intersections.
std::pair<int, bool> windings(const Intersections& zs);
// Winding number of (x, y) and whether it lies on the path (then the
// subpaths it lies on add nothing).
std::pair<int, bool> WindingsAt(const Path& p, double x, double y);
// Number of crossings of the ray from (x, y) and the boundary flag.
std::pair<int, bool> CrossingsAt(const Path& p, double x, double y);
// Inside under the fill rule; a point on the boundary is inside.
bool ContainsPoint(const Path& p, double x, double y, FillRule fillRule);
// The first subpath runs counter-clockwise (y up); true for paths of at most
// one straight segment.
bool CCW(const Path& p);
// One flag per subpath: filled under the rule.
std::vector<bool> Filling(const Path& p, FillRule fillRule);

// Box of every stored point and every arc's whole ellipse (cheap, loose).
Rect FastBounds(const Path& p);
// The exact box.
Rect Bounds(const Path& p);
// Total length.
double Length(const Path& p);

}  // namespace folivant::canvas
