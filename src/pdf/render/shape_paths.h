// The outlines of shape elements, shared by the shape drawer and the drop
// shadow (which draws the same outline offset behind the element).
//
// Every outline is built in the element's local frame: origin at the box's
// bottom-left corner, x to the right, y upwards, millimetres. An outline
// whose width or radius is within the engine's Epsilon of 0 is empty and
// draws nothing.
//
// Corner counts come from templates: they are limited to kMaxShapeCorners
// so that a huge `shape_sides` or `shape_points` cannot exhaust memory.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/geom/path.h"
#include "models/element.h"

namespace folivant::pdf {

// The most corners a polygon (or points a star) gets; larger counts draw
// this many.
inline constexpr int kMaxShapeCorners = 1000;

// `shape_sides`: 6 below 3, at most kMaxShapeCorners.
int polygonSides(int64_t sides);
// `shape_points`: 5 below 3, at most kMaxShapeCorners.
int starPoints(int64_t points);
// `shape_inner_radius` strictly between 0 and 1, else 0.5.
double starInnerRatio(double ratio);

// (w/2, h) → (w, 0) → (0, 0), closed.
canvas::Path trianglePath(double w, double h);
// (w/2, h) → (w, h/2) → (w/2, 0) → (0, h/2), closed.
canvas::Path diamondPath(double w, double h);
// Regular polygon of `sides` corners (polygonSides), radius min(w, h)/2,
// centred in the box, the first corner straight up.
canvas::Path polygonPath(int64_t sides, double w, double h);
// Star of `points` points (starPoints); outer radius min(w, h)/2, inner
// radius innerRatio (starInnerRatio) times that, centred, first point up.
canvas::Path starPath(int64_t points, double w, double h, double innerRatio);
// Circle of radius min(w, h)/2 touching the box's left and bottom edges.
canvas::Path circlePath(double w, double h);
// Ellipse filling the box.
canvas::Path ellipsePath(double w, double h);
// The open line of `line_points` (fractions of the box from its top-left),
// or from (0, 0) to (w, h) without them.
canvas::Path linePath(const std::optional<models::LinePoints>& points, double w, double h);

// The path of a custom shape's commands: millimetres from the box's top-left
// corner with y downwards, every point (x, y) drawn at (x, h − y). M, L, Q,
// C, Z/z and the relative m, l, q, c (relative to the current point before
// the command, control points too). A command with another op, or too few
// numbers, is skipped and leaves the current point; extra numbers are
// ignored. The path may be empty.
canvas::Path customElementPath(const std::vector<models::ElementPathCommand>& commands, double h);

// No segment after the first move.
bool pathHasNoSegment(const canvas::Path& p);

// The outline `renderShape` draws for the element's `shape_type`: circle,
// ellipse, triangle, diamond, polygon, star, line, custom (the rectangle
// when its path has no segment); any other type the rectangle (0, 0)-(w, h)
// without rounded corners.
canvas::Path shapeOutline(const models::Element& element);

}  // namespace folivant::pdf
