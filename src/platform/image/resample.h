// Affine resampling: draws an image through an affine map into another,
// sampling with the Catmull-Rom kernel and compositing source over.
//
// The map takes source pixel coordinates to destination pixel coordinates,
// both in the images' own planes (Bounds(), pixel (x, y) covering
// [x, x+1) × [y, y+1)). Each destination pixel whose centre maps back
// inside the source rectangle gets the kernel-weighted mean of the source
// pixels around that point; destination pixels whose centre falls outside
// are left alone, so an image's border is a hard edge unless it carries a
// transparent margin of its own. When the map shrinks the image the kernel
// widens by the shrink factor (no aliasing); when it enlarges, the kernel
// keeps its support of 2 source pixels. Weights are normalised over the
// source pixels actually read (those inside the rectangle), so a uniform
// image stays exactly uniform.
//
// Catmull-Rom: weight 1.5t³ − 2.5t² + 1 for t < 1, −0.5t³ + 2.5t² − 4t + 2
// for 1 ≤ t < 2, 0 beyond (t the distance in source pixels).
//
// Work is bounded by the destination: at most the destination pixels
// inside the mapped rectangle are visited. A map that cannot be inverted
// (or holds a non-finite number) draws nothing.
//
// Thread safety: reads src, writes dst; dst must not be read or written by
// another thread meanwhile.
#pragma once

#include "platform/image/image.h"

namespace folivant::platform::image {

// (x, y) -> (m[0]·x + m[1]·y + m[2], m[3]·x + m[4]·y + m[5]).
struct Affine {
  double m[6] = {1, 0, 0, 0, 1, 0};
};

// The Catmull-Rom weight at distance t (any sign).
double CatmullRom(double t);

// Draws the part sr of src (intersected with its bounds) into dst through
// s2d, Catmull-Rom sampled, source over. Returns false when nothing could
// be drawn because s2d is not invertible or not finite.
bool DrawCatmullRom(Image& dst, const Affine& s2d, const Image& src, ImageRect sr);

// Composites src over dst with src's top-left pixel at (dx, dy) counted
// from dst's top-left pixel. Pixels outside dst are cut off.
void DrawOver(Image& dst, int dx, int dy, const Image& src);

}  // namespace folivant::platform::image
