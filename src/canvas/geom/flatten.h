// Segment routines that turn one curve or arc into a new path of simpler
// segments: arcs into cubic Béziers, curves and arcs into x-monotone pieces
// or into straight lines within a tolerance, and the flattened offset of a
// cubic that stroking uses for its edges. The path operations Flatten,
// ReplaceArcs and XMonotone (path.h) are built on these with the
// segment-replacement walk.
//
// Every returned path starts with a MoveTo to the segment's (offset) start and
// is built with the builders. A collinear curve whose control point lies
// beyond an end flattens through its extreme points, so the overshoot is
// kept. `addCubicBezierLine` with t other than 0 or 1 throws base::Fault
// ("not implemented"). Pure functions: safe on any thread.
#pragma once

#include <initializer_list>

#include "canvas/geom/path.h"
#include "canvas/geom/point.h"

namespace folivant::canvas {

// MoveTo start, then one CubeTo per piece of ellipseToCubicBeziers.
Path arcToCube(Point start, double rx, double ry, double phi, bool large, bool sweep, Point end);
// Arcs each monotone in x.
Path xmonotoneEllipticArc(Point start, double rx, double ry, double phi, bool large, bool sweep,
                          Point end);
// Lines within tolerance (circles directly, other ellipses through cubics).
Path flattenEllipticArc(Point start, double rx, double ry, double phi, bool large, bool sweep,
                        Point end, double tolerance);
// One or two quadratics monotone in x.
Path xmonotoneQuadraticBezier(Point p0, Point p1, Point p2);
// Lines within tolerance.
Path flattenQuadraticBezier(Point p0, Point p1, Point p2, double tolerance);
// Appends a LineTo the point at t (0 or 1) moved by d along cubicBezierNormal;
// nothing for a degenerate curve.
void addCubicBezierLine(Path& p, Point p0, Point p1, Point p2, Point p3, double t, double d);
// Up to three cubics monotone in x.
Path xmonotoneCubicBezier(Point p0, Point p1, Point p2, Point p3);
// Appends the flattened offset (by d) of a cubic without inflection points.
void flattenSmoothCubicBezier(Path& p, Point p0, Point p1, Point p2, Point p3, double d,
                              double tolerance);
// The flattened curve offset by d to its right (d = 0: the curve itself).
Path strokeCubicBezier(Point p0, Point p1, Point p2, Point p3, double d, double tolerance);
// strokeCubicBezier with d = 0.
Path flattenCubicBezier(Point p0, Point p1, Point p2, Point p3, double tolerance);
// The tolerance for flattening one curve given by its control points: the
// one asked for, but never finer than a millionth of the curve's extent.
double curveTolerance(double tolerance, std::initializer_list<Point> points);

}  // namespace folivant::canvas
