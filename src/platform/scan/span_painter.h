// SpanPainter: paints the coverage a Scanner produces into an Image,
// compositing source over what is there.
//
// The painter holds either one colour or a per-pixel colour function. For
// a run of pixels covered alpha/255 it scales the premultiplied source
// colour by the coverage and composites it over each destination pixel:
//   out = src·cov + dst·(1 − src.A·cov)
// in 8-bit integer arithmetic with exact rounding of every product by
// 1/255, so an opaque colour at full coverage lands unchanged and a
// transparent one leaves the pixel as it was.
//
// Span coordinates are relative to the target's top-left pixel (its
// Bounds().Min); runs outside the target are cut off. The colour function
// gets the same relative pixel column and row.
//
// Thread safety: one thread at a time; the target's pixels are written.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/image/image.h"
#include "platform/scan/scanner.h"

namespace folivant::platform::scan {

using image::Image;
using image::Pixel;

// The colour of pixel (x, y), premultiplied; channels above alpha are limited to it.
using ColorFunc = std::function<Pixel(int x, int y)>;

class SpanPainter final : public SpanSink {
 public:
  // A painter writing into target (a handle sharing its pixels), with
  // transparent as its colour.
  explicit SpanPainter(Image target);

  // Paints one colour from now on (premultiplied; channels limited to alpha).
  void SetColor(Pixel c);
  // Paints the colour f gives for each pixel from now on.
  void SetColorFunc(ColorFunc f);

  const Image& Target() const { return target_; }

  void Span(int y, int x0, int x1, uint32_t alpha) override;

 private:
  Image target_;
  Pixel color_;
  ColorFunc func_;
};

// a·b/255 rounded to nearest, exact for a, b in 0..255.
inline uint32_t Mul255(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// src composited over dst (both premultiplied), src scaled by cov/255 first.
inline Pixel Over(Pixel src, Pixel dst, uint32_t cov) {
  if (cov != 255) {
    src = {static_cast<uint8_t>(Mul255(src.R, cov)), static_cast<uint8_t>(Mul255(src.G, cov)),
           static_cast<uint8_t>(Mul255(src.B, cov)), static_cast<uint8_t>(Mul255(src.A, cov))};
  }
  const uint32_t k = 255 - src.A;
  return {static_cast<uint8_t>(src.R + Mul255(dst.R, k)), static_cast<uint8_t>(src.G + Mul255(dst.G, k)),
          static_cast<uint8_t>(src.B + Mul255(dst.B, k)), static_cast<uint8_t>(src.A + Mul255(dst.A, k))};
}

}  // namespace folivant::platform::scan
