/*
 * Blends runs of coverage into image rows of four bytes a pixel. The colour function wins over the
 * stored colour while it is set, and SetColor drops it again. Span cuts the run to the image first
 * and then takes one of three loops.
 */
#include "platform/scan/span_painter.h"

#include <algorithm>
#include <utility>

namespace folivant::platform::scan {

namespace {

// Over adds the channels without a clamp: red 200 at alpha 100 over 255 would give 200 + 155 = 355
// and wrap in the byte.
Pixel limited(Pixel p) {
  return {std::min(p.R, p.A), std::min(p.G, p.A), std::min(p.B, p.A), p.A};
}

}  // namespace

SpanPainter::SpanPainter(Image target) : target_(std::move(target)) {}

void SpanPainter::SetColor(Pixel c) {
  color_ = limited(c);
  func_ = nullptr;
}

void SpanPainter::SetColorFunc(ColorFunc f) { func_ = std::move(f); }

void SpanPainter::Span(int y, int x0, int x1, uint32_t alpha) {
  if (alpha == 0 || y < 0 || y >= target_.Height()) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, target_.Width());
  if (x0 >= x1) return;
  alpha = std::min<uint32_t>(alpha, 255);
  uint8_t* row = target_.MutableRow(target_.Bounds().Min.Y + y);
  if (row == nullptr) return;
  uint8_t* p = row + static_cast<size_t>(x0) * 4;
  if (func_) {
    for (int x = x0; x < x1; ++x, p += 4) {
      const Pixel o = Over(limited(func_(x, y)), Pixel{p[0], p[1], p[2], p[3]}, alpha);
      p[0] = o.R, p[1] = o.G, p[2] = o.B, p[3] = o.A;
    }
    return;
  }
  if (color_.A == 0) return;
  // Over would give these same bytes, so the destination need not be read.
  if (alpha == 255 && color_.A == 255) {
    for (int x = x0; x < x1; ++x, p += 4) {
      p[0] = color_.R, p[1] = color_.G, p[2] = color_.B, p[3] = 255;
    }
    return;
  }
  for (int x = x0; x < x1; ++x, p += 4) {
    const Pixel o = Over(color_, Pixel{p[0], p[1], p[2], p[3]}, alpha);
    p[0] = o.R, p[1] = o.G, p[2] = o.B, p[3] = o.A;
  }
}

}  // namespace folivant::platform::scan
