// Drawing an image whose own alpha carries an opacity.
//
// An image drawn with a soft mask (any pixel below full alpha) may leave the
// output's fill opacity at whatever the image needed. The image drawers
// (translucent gradients, image elements) therefore follow each such image
// with two fills of empty rectangles, first black at alpha 254 and then
// opaque black: two distinct opacities, so an output that caches its
// current opacity state has to write the opaque one again. Nothing visible
// is drawn by them.
//
// Thread safety: one context, one thread.
#pragma once

#include "canvas/context.h"
#include "platform/image/image.h"

namespace folivant::pdf {

// Draws img with its bottom-left corner at the local origin at `dotsPerMM`
// pixels per millimetre, then the two empty fills described above. Leaves
// the context's fill colour opaque black; nothing for an image of no pixel.
void drawImageAndRestoreOpacity(canvas::Context& ctx, const platform::image::Image& img, double dotsPerMM);

}  // namespace folivant::pdf
