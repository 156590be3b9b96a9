/*
 * Turns an element's gradient into one the canvas engine can paint, or into a raster image of the
 * filled outline. canvasElementGradient gets its end points from resolveGradientGeometry, which
 * hands linear gradients with an angle to linearGeometryFromAngle, and then flips y.
 * translucentGradientImage fills the outline with that same gradient on a canvas of the box's size
 * and rasterises it.
 */
#include "pdf/render/gradient_fill.h"

#include <cmath>
#include <utility>

#include "canvas/canvas.h"
#include "canvas/context.h"
#include "canvas/gradient.h"
#include "canvas/raster/rasterizer.h"
#include "pdf/content/debug_log.h"
#include "pdf/render/color.h"
#include "pdf/render/renderer.h"
#include "pdf/render/shape_style.h"

namespace folivant::pdf {

// Dividing by √2 makes the result equal the side for a square: 10 by 10 gives 14.14 / 1.414 = 10.
double normalizedGradientDiagonal(double w, double h) { return std::sqrt(w * w + h * h) / std::sqrt(2.0); }

namespace {

// Cosine and sine of an angle in degrees, exact at whole quarter turns, so a
// gradient at 90° runs exactly from the top edge to the bottom edge.
std::pair<double, double> cosSinDegrees(double angle) {
  // fmod keeps the sign, so -90 stays -90 and becomes 270 in the switch, which gives {0, -1}.
  const double turns = std::fmod(angle, 360.0);
  if (turns == std::trunc(turns) && std::fmod(turns, 90.0) == 0) {
    switch (static_cast<int>((turns < 0 ? turns + 360 : turns) / 90)) {
      case 0: return {1, 0};
      case 1: return {0, 1};
      case 2: return {-1, 0};
      default: return {0, -1};
    }
  }
  const double rad = angle * M_PI / 180.0;
  return {std::cos(rad), std::sin(rad)};
}

}  // namespace

GradientGeometry linearGeometryFromAngle(double angle, double w, double h) {
  const auto [c, s] = cosSinDegrees(angle);
  // The box's extent along the direction. For 40 by 10 at 90° it is 10 and the line runs from (20,
  // 0) to (20, 10); at 45° it is about 35.4.
  const double L = std::fabs(h * s) + std::fabs(w * c);
  return {w / 2 - c * L / 2, h / 2 - s * L / 2, 0, w / 2 + c * L / 2, h / 2 + s * L / 2, 0};
}

GradientGeometry resolveGradientGeometry(const models::ElementGradient& g, double w, double h) {
  // Needed in both branches, because a radial gradient ignores Angle even when one is set.
  const bool radial = g.Type == "radial";
  if (g.Units == "object") {
    if (radial) {
      const double d = normalizedGradientDiagonal(w, h);
      return {g.X0 * w, g.Y0 * h, g.R0 * d, g.X1 * w, g.Y1 * h, g.R1 * d};
    }
    if (g.Angle) return linearGeometryFromAngle(*g.Angle, w, h);
    return {g.X0 * w, g.Y0 * h, 0, g.X1 * w, g.Y1 * h, 0};
  }
  if (!radial && g.Angle) return linearGeometryFromAngle(*g.Angle, w, h);
  return {g.X0, g.Y0, g.R0, g.X1, g.Y1, g.R1};
}

std::shared_ptr<canvas::Gradient> canvasElementGradient(const models::ElementGradient* gradient, double w,
                                                        double h, double opacity) {
  if (gradient == nullptr || gradient->Stops.size() < 2) return nullptr;
  canvas::Grad grad;
  for (const models::ElementGradientStop& stop : gradient->Stops) {
    grad.Add(stop.Position, canvasColor(colorWithOpacity(stop.Color, opacity)));
  }
  const GradientGeometry g = resolveGradientGeometry(*gradient, w, h);
  // Indexes 1 and 4 are the two y values. Radii and x values are the same in both frames, so they
  // pass unchanged.
  const double y0 = h - g[1], y1 = h - g[4];
  if (gradient->Type == "radial") return grad.ToRadial({g[0], y0}, g[2], {g[3], y1}, g[5]);
  return grad.ToLinear({g[0], y0}, {g[3], y1});
}

std::optional<platform::image::Image> translucentGradientImage(const canvas::Path& outline,
                                                               const models::ElementGradient& gradient,
                                                               std::string_view fillRule, double w, double h,
                                                               double opacity) {
  // The rasteriser refuses a target of no pixel (a fault) and the image type
  // more pixels than it may hold: such boxes simply get no image.
  const double r = kTranslucentGradientDPMM;
  // Rounded to whole pixels: 0.05 mm is 0.28 pixels and gives 0, so no image, while 0.1 mm gives
  // 1. The values stay doubles so that a huge box cannot overflow an integer before the limit is
  // checked.
  const double pw = std::floor(w * r + 0.5), ph = std::floor(h * r + 0.5);
  if (!std::isfinite(pw) || !std::isfinite(ph) || pw < 1 || ph < 1 ||
      pw * ph > static_cast<double>(platform::image::kMaxImagePixels)) {
    DebugLog("[Render] gradient image of %.2f x %.2f mm skipped", w, h);
    return std::nullopt;
  }
  canvas::Canvas c(w, h);
  canvas::Context ctx(c);
  ctx.SetFillRule(elementFillRule(fillRule));
  auto fill = canvasElementGradient(&gradient, w, h, opacity);
  if (fill) {
    ctx.SetFillGradient(std::move(fill));
    ctx.DrawPath(0, 0, outline);
  }
  base::Result<platform::image::Image> img = canvas::raster::Draw(c, canvas::Resolution{r});
  if (!img) {
    DebugLog("[Render] gradient image: %v", img.error());
    return std::nullopt;
  }
  return *img;
}

}  // namespace folivant::pdf
