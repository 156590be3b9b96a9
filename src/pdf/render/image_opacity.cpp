/*
 * Places one image, then changes the fill alpha and back with two zero-size paths; the earlier
 * fill colour is not saved, so a caller needing it must set it again.
 */
#include "pdf/render/image_opacity.h"

#include "canvas/geom/resolution.h"
#include "canvas/geom/shapes.h"

namespace folivant::pdf {

void drawImageAndRestoreOpacity(canvas::Context& ctx, const platform::image::Image& img, double dotsPerMM) {
  ctx.DrawImage(0, 0, img, canvas::Resolution{dotsPerMM});
  const canvas::Path empty = canvas::Rectangle(0, 0);
  ctx.SetFillColor(canvas::RGBA{0, 0, 0, 254});
  ctx.DrawPath(0, 0, empty);
  ctx.SetFillColor(canvas::RGBA{0, 0, 0, 255});
  ctx.DrawPath(0, 0, empty);
}

}  // namespace folivant::pdf
