// Intersections of two path segments.
//
// The numeric core under the boolean-operation sweep, the ray casting behind
// winding numbers, the stroker's inner bends and the arcs line join. Each
// routine is a pure function: it appends what it finds to the list the
// caller passes in and returns it. Tolerant routines compare with Epsilon;
// the sweep's own line–line variant (`intersectionLineLineBentleyOttmann`)
// decides parallel lines, collinear overlaps and shared end points exactly.
//
// Unsupported pairs (a quadratic or cubic curve against anything but a line,
// an arc against a curve, two non-circular arcs) throw base::Fault: no caller
// of the engine passes them.
//
// Thread safety: no state; run on any thread, each call on its own list.
#pragma once

#include <string>
#include <vector>

#include "canvas/geom/point.h"

namespace folivant::canvas {

// One intersection of two segments: the point, the parameter on each
// segment (T[0] first segment, T[1] second, in [0, 1]), each segment's
// direction of travel there (radians in [0, 2π)), and whether the segments
// touch rather than cross (Tangent, also set where the point is an end of
// either segment) or overlap along a common stretch (Same, implies Tangent).
struct Intersection : Point {
  double T[2] = {0.0, 0.0};
  double Dir[2] = {0.0, 0.0};
  bool Tangent = false;
  bool Same = false;

  // The second segment heads to the clockwise side of the first:
  // Dir[1] − Dir[0] strictly between π and 2π (modulo 2π).
  bool Into() const;
  // Points, parameters (Equal), directions (angleEqual) and both flags.
  bool Equals(const Intersection& o) const;
  // "({X,Y} t={T0,T1} dir={D0°,D1°})" with numEps numbers and a suffix
  // " Same" or " Tangent".
  std::string String() const;
};

using Intersections = std::vector<Intersection>;

// Appends one record; the only way records are made.
void addIntersection(Intersections& zs, Point pos, double ta, double tb, double dira, double dirb,
                     bool tangent, bool same);

// Dispatch on two stored segments. a0/b0 are the start points; a/b point at
// the segment's leading command value in a path list (command, operands).
// T[0] and Dir[0] refer to a. MoveTo against anything adds nothing.
// Faults: "unsupported intersection for quad-quad" (and the other seven
// curve pairs), "not handled" (non-circular arc pairs).
Intersections& intersectionSegment(Intersections& zs, Point a0, const double* a, Point b0,
                                   const double* b);

// The sweep's exact variant for two segments given left end first
// (a0.X <= a1.X, b0.X <= b1.X): 0, 1 or 2 points in increasing sweep order
// along the segments; a shared end point or boxes touching at a corner give
// none; a collinear overlap gives the inner ends of the common stretch.
std::vector<Point>& intersectionLineLineBentleyOttmann(std::vector<Point>& zs, Point a0, Point a1,
                                                       Point b0, Point b1);

// The general line–line test, with tolerances.
Intersections& intersectionLineLine(Intersections& zs, Point a0, Point a1, Point b0, Point b1);
// A line against a quadratic or cubic Bézier; the line is the first segment.
Intersections& intersectionLineQuad(Intersections& zs, Point l0, Point l1, Point p0, Point p1,
                                    Point p2);
Intersections& intersectionLineCube(Intersections& zs, Point l0, Point l1, Point p0, Point p1,
                                    Point p2, Point p3);
// A line against an elliptic (or circular) arc in centre form.
Intersections& intersectionLineEllipse(Intersections& zs, Point l0, Point l1, Point center,
                                       double rx, double ry, double phi, double theta0,
                                       double theta1);
Intersections& intersectionLineCircle(Intersections& zs, Point l0, Point l1, Point center, double r,
                                      double theta0, double theta1);
// One line–arc record with the endpoint nudge and the parameters mapped
// into [0, 1].
Intersections& addLineArcIntersection(Intersections& zs, bool tangent, Point pos, double dirA,
                                      double dirB, double t, double t0, double t1, double angle,
                                      double theta0, double theta1);
// Two arcs in centre form; only circular arcs (fault "not handled" otherwise).
Intersections& intersectionEllipseEllipse(Intersections& zs, Point centerA, double rxA, double ryA,
                                          double phiA, double theta0A, double theta1A,
                                          Point centerB, double rxB, double ryB, double phiB,
                                          double theta0B, double theta1B);

struct RayHit {
  Point P;
  bool Found = false;
};
struct RayHit2 {
  Point P0, P1;
  bool Found = false;
};
// The unbounded line through a0, a1 against the segment b0–b1.
RayHit intersectionRayLine(Point a0, Point a1, Point b0, Point b1);
// The unbounded line through l0, l1 against a circle (a tangent gives two equal points).
RayHit2 intersectionRayCircle(Point l0, Point l1, Point c, double r);
// Two circles; concentric or disjoint ones give nothing, touching ones two equal points.
RayHit2 intersectionCircleCircle(Point c0, double r0, Point c1, double r1);

// z clamped into a's box, then into b's box (b's box wins where they do not overlap).
Point correctIntersection(Point z, Point aMin, Point aMax, Point bMin, Point bMax);

}  // namespace folivant::canvas
