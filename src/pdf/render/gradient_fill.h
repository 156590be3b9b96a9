// Gradient fills of shape elements: the geometry of an element's gradient,
// the engine's gradient made from it, and the raster image that stands for a
// gradient under element opacity below 1.
//
// Geometry is worked out in the box's top-left frame (millimetres, y down)
// and turned into the element's local frame (y up) only when the engine's
// gradient is made: y′ = h − y.
//
// Thread safety: pure functions.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "canvas/geom/path.h"
#include "canvas/paint.h"
#include "models/element.h"
#include "platform/image/image.h"

namespace folivant::pdf {

// 144 dots per inch in dots per millimetre: the resolution of the image of a
// translucent gradient.
inline constexpr double kTranslucentGradientDPMM = 5.669291338582677;

// (x0, y0, r0, x1, y1, r1).
using GradientGeometry = std::array<double, 6>;

// √(w² + h²)/√2: what the radii of an "object" radial gradient are fractions of.
double normalizedGradientDiagonal(double w, double h);

// A linear gradient through the box centre at `angle` degrees (0 runs left
// to right, 90 top to bottom in the top-left frame), as long as the box's
// extent along that direction; both radii 0.
GradientGeometry linearGeometryFromAngle(double angle, double w, double h);

// The gradient's two circles (or the line's ends, radii 0) in millimetres of
// the box's top-left frame: "object" units are fractions of the box (radii
// of the normalised diagonal); a linear gradient with an angle goes through
// linearGeometryFromAngle in any units; other units are millimetres as given.
GradientGeometry resolveGradientGeometry(const models::ElementGradient& gradient, double w, double h);

// The engine's gradient in the local frame, each stop colour with its alpha
// scaled by opacity (colorWithOpacity) and premultiplied; null when there is
// no gradient or it has fewer than two stops.
std::shared_ptr<canvas::Gradient> canvasElementGradient(const models::ElementGradient* gradient, double w,
                                                        double h, double opacity);

// The outline filled with the gradient (at opacity) on a canvas of the box's
// size, rasterised at kTranslucentGradientDPMM: an image covering exactly the
// box, transparent where the gradient has fewer than two stops. None when the
// box gives no pixel in either direction or more pixels than an image may
// hold.
std::optional<platform::image::Image> translucentGradientImage(const canvas::Path& outline,
                                                               const models::ElementGradient& gradient,
                                                               std::string_view fillRule, double w, double h,
                                                               double opacity);

}  // namespace folivant::pdf
