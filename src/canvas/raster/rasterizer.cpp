#include "canvas/raster/rasterizer.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "base/fault.h"

namespace folivant::canvas::raster {

namespace {

constexpr int64_t kMaxPixels = INT32_MAX;  // 2^31 − 1

// The two size faults, zero first.
void checkSize(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) base::Panic(kSizeZero);
  if (kMaxPixels / w < h) base::Panic(kSizeOverflow);
}

// Integer part of (v + 0.5) for a canvas side in pixels; anything that is
// not a positive finite number counts as zero, anything beyond int as too
// large (both end in the size faults).
int64_t pixels(double v) {
  const double p = v + 0.5;
  if (!(p >= 1)) return 0;
  if (p >= static_cast<double>(INT32_MAX) + 1) return int64_t{INT32_MAX} + 1;
  return static_cast<int64_t>(p);
}

}  // namespace

Rasterizer::Rasterizer(Image target, Resolution resolution, const ColorSpace& colorSpace)
    : image_(target),
      resolution_(resolution),
      colorSpace_(&colorSpace),
      spanner_(target),
      scanner_(target.Width(), target.Height()) {}

Rasterizer FromImage(Image target, Resolution resolution, const ColorSpace* colorSpace) {
  checkSize(target.Width(), target.Height());
  return Rasterizer(std::move(target), resolution,
                    colorSpace != nullptr ? *colorSpace : DefaultColorSpace());
}

std::pair<double, double> Rasterizer::Size() const {
  return {image_.Width() / resolution_.DPMM(), image_.Height() / resolution_.DPMM()};
}

void Rasterizer::Close() {
  if (colorSpace_->IsLinear()) return;
  changeColorSpace(image_, image_, FromLinearFunc(*colorSpace_));
}

base::Result<Image> Draw(const Canvas& c, Resolution resolution, const ColorSpace* colorSpace) {
  const int64_t w = pixels(c.W * resolution.DPMM());
  const int64_t h = pixels(c.H * resolution.DPMM());
  checkSize(w, h);
  auto made = Image::New(static_cast<int>(w), static_cast<int>(h));
  if (!made) return base::Unexpected(base::Wrap(made.error(), "raster"));
  Image img = *made;
  Rasterizer r = FromImage(img, resolution, colorSpace);
  // A side that is not a whole number of pixels is rounded; the drawing
  // keeps its top-left corner at the image's, as pictures are placed (the
  // canvas counts upwards, so its top edge is moved up to the image's).
  c.RenderViewTo(r, Identity.Translate(0, static_cast<double>(h) / resolution.DPMM() - c.H));
  r.Close();
  return img;
}

void changeColorSpace(Image& dst, const Image& src, const ColorConversion& convert) {
  const ImageRect sb = src.Bounds(), db = dst.Bounds();
  for (int y = 0; y < sb.Dy(); ++y) {
    for (int x = 0; x < sb.Dx(); ++x) {
      const Pixel p = src.At(sb.Min.X + x, sb.Min.Y + y);
      const RGBA c = convert(RGBA{p.R, p.G, p.B, p.A});
      dst.Set(db.Min.X + x, db.Min.Y + y, Pixel{c.R, c.G, c.B, c.A});
    }
  }
}

}  // namespace folivant::canvas::raster
