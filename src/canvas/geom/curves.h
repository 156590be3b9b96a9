// Per-segment curve mathematics: evaluation, derivatives, curvature,
// normals, lengths and splitting of elliptical arcs and of quadratic and
// cubic Bézier segments; the end-point to centre conversion of arcs; the
// cubic pieces approximating an arc; inflection points of cubics.
//
// Arcs are given as a path stores them: radii rx, ry, rotation phi in
// radians, flags large and sweep (sweep: counter-clockwise, y up). No value is
// NaN (no curvature on a straight stretch, a missing inflection point).
// `cubicBezierNormal` for t other than 0 or 1 throws base::Fault ("not
// implemented"); `findInflectionPointRangeCubicBezier` for t outside [0, 1]
// throws base::Fault ("t outside 0.0--1.0 range").
// Pure functions: safe on any thread; nothing allocates except the list of
// `ellipseToCubicBeziers`.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "canvas/geom/point.h"

namespace folivant::canvas {

// ---- elliptical arcs -------------------------------------------------------------
Point EllipsePos(double rx, double ry, double phi, double cx, double cy, double theta);
// Derivative by theta, pointing along the direction of travel.
Point ellipseDeriv(double rx, double ry, double phi, bool sweep, double theta);
Point ellipseDeriv2(double rx, double ry, double phi, double theta);
// Signed radius of curvature (positive turning left); NaN when straight.
double ellipseCurvatureRadius(double rx, double ry, bool sweep, double theta);
// The direction of travel turned 90° clockwise, of length d.
Point ellipseNormal(double rx, double ry, double phi, bool sweep, double theta, double d);
// Arc length between two angles (order irrelevant, >= 0).
double ellipseLength(double rx, double ry, double theta0, double theta1);

struct EllipseCenter {
  double Cx, Cy, Theta0, Theta1;
};
// Centre form of an arc in end-point form (theta1 may lie outside [0, 2π)).
EllipseCenter ellipseToCenter(Point start, double rx, double ry, double phi, bool large, bool sweep,
                              Point end);
// √λ: above 1 when the radii are too small to join start and end.
double ellipseRadiiCorrection(Point start, double rx, double ry, double phi, Point end);

struct EllipseSplitResult {
  Point Mid;
  bool Large0 = false, Large1 = false, Ok = false;
};
EllipseSplitResult ellipseSplit(double rx, double ry, double phi, double cx, double cy,
                                double theta0, double theta1, double theta);

using CubicBezier = std::array<Point, 4>;
// Cubic pieces (at most 90° each) approximating the arc.
std::vector<CubicBezier> ellipseToCubicBeziers(Point start, double rx, double ry, double phi,
                                               bool large, bool sweep, Point end);

// ---- quadratic Béziers ------------------------------------------------------------
Point quadraticBezierPos(Point p0, Point p1, Point p2, double t);
Point quadraticBezierDeriv(Point p0, Point p1, Point p2, double t);
Point quadraticBezierDeriv2(Point p0, Point p1, Point p2);
double quadraticBezierCurvatureRadius(Point p0, Point p1, Point p2, double t);
// The exact length (closed form).
double quadraticBezierLength(Point p0, Point p1, Point p2);

struct QuadSplit {
  Point Q0, Q1, Q2, R0, R1, R2;
};
QuadSplit quadraticBezierSplit(Point p0, Point p1, Point p2, double t);
// The two cubic control points of the same curve.
std::pair<Point, Point> quadraticToCubicBezier(Point p0, Point p1, Point p2);

// ---- cubic Béziers --------------------------------------------------------------------
Point cubicBezierPos(Point p0, Point p1, Point p2, Point p3, double t);
Point cubicBezierDeriv(Point p0, Point p1, Point p2, Point p3, double t);
Point cubicBezierDeriv2(Point p0, Point p1, Point p2, Point p3, double t);
Point cubicBezierDeriv3(Point p0, Point p1, Point p2, Point p3);
double cubicBezierCurvatureRadius(Point p0, Point p1, Point p2, Point p3, double t);
// The normal (direction turned clockwise) of length d at t = 0 or t = 1 only.
Point cubicBezierNormal(Point p0, Point p1, Point p2, Point p3, double t, double d);
// Length by 7-point quadrature per piece between inflection points.
double cubicBezierLength(Point p0, Point p1, Point p2, Point p3);
// 0, 1 or 2.
int cubicBezierNumInflections(Point p0, Point p1, Point p2, Point p3);

struct CubicSplit {
  Point Q0, Q1, Q2, Q3, R0, R1, R2, R3;
};
CubicSplit cubicBezierSplit(Point p0, Point p1, Point p2, Point p3, double t);
// Inflection parameters strictly inside the curve, found ones first, NaN after.
std::pair<double, double> findInflectionPointsCubicBezier(Point p0, Point p1, Point p2, Point p3);
// The range around the inflection at t that one line may replace.
std::pair<double, double> findInflectionPointRangeCubicBezier(Point p0, Point p1, Point p2, Point p3,
                                                              double t, double tolerance);

}  // namespace folivant::canvas
