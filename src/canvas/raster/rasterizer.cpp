#include "canvas/raster/rasterizer.h"

#include <algorithm>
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
      layer_(target),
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

GroupMode Rasterizer::BeginGroup(double opacity, const Rect& box) {
  if (discard_ > 0) {
    ++discard_;
    return GroupMode::Composite;
  }
  // The box in target pixels with a pixel more on each side, kept within
  // the layer beneath (a box that is no number leaves that layer whole).
  const double r = resolution_.DPMM();
  const double H = image_.Height();
  int x0 = origin_.X, y0 = origin_.Y;
  int x1 = x0 + layer_.Width(), y1 = y0 + layer_.Height();
  const double bx0 = std::floor(box.X0 * r) - 1, bx1 = std::ceil(box.X1 * r) + 1;
  const double by0 = std::floor(H - box.Y1 * r) - 1, by1 = std::ceil(H - box.Y0 * r) + 1;
  if (bx0 > x0) x0 = static_cast<int>(std::min<double>(bx0, x1));
  if (bx1 < x1) x1 = static_cast<int>(std::max<double>(bx1, x0));
  if (by0 > y0) y0 = static_cast<int>(std::min<double>(by0, y1));
  if (by1 < y1) y1 = static_cast<int>(std::max<double>(by1, y0));
  if (x0 >= x1 || y0 >= y1) {
    ++discard_;
    return GroupMode::Composite;
  }
  const int64_t pixels = int64_t{x1 - x0} * (y1 - y0);
  if (groupPixels_ + pixels > kMaxGroupPixels) return GroupMode::Decline;
  auto made = Image::New(x1 - x0, y1 - y0);
  if (!made) return GroupMode::Decline;
  groups_.push_back(groupFrame{std::move(layer_), origin_, offset_, std::move(spanner_), std::move(scanner_), opacity});
  groupPixels_ += pixels;
  layer_ = *made;
  origin_ = {x0, y0};
  offset_ = Identity.Translate(-x0 / r, -(H - y1) / r);
  spanner_ = platform::scan::SpanPainter(layer_);
  scanner_ = platform::scan::Scanner(x1 - x0, y1 - y0);
  return GroupMode::Composite;
}

void Rasterizer::EndGroup() {
  if (discard_ > 0) {
    --discard_;
    return;
  }
  if (groups_.empty()) return;
  groupFrame f = std::move(groups_.back());
  groups_.pop_back();
  const Image top = std::move(layer_);
  const platform::image::ImagePoint at = origin_;
  groupPixels_ -= int64_t{top.Width()} * top.Height();
  layer_ = std::move(f.layer);
  origin_ = f.origin;
  offset_ = f.offset;
  spanner_ = std::move(f.spanner);
  scanner_ = std::move(f.scanner);
  const double o = std::clamp(f.opacity, 0.0, 1.0);
  const auto alpha = static_cast<uint32_t>(std::lround(o * 255));
  if (alpha == 0) return;
  const int dx = at.X - origin_.X, dy = at.Y - origin_.Y;
  for (int y = 0; y < top.Height(); ++y) {
    const uint8_t* s = top.Row(top.Bounds().Min.Y + y);
    uint8_t* d = layer_.MutableRow(layer_.Bounds().Min.Y + dy + y);
    if (s == nullptr || d == nullptr) continue;
    d += static_cast<size_t>(dx) * 4;
    for (int x = 0; x < top.Width(); ++x, s += 4, d += 4) {
      if (s[3] == 0) continue;
      const Pixel p = platform::scan::Over(Pixel{s[0], s[1], s[2], s[3]}, Pixel{d[0], d[1], d[2], d[3]}, alpha);
      d[0] = p.R, d[1] = p.G, d[2] = p.B, d[3] = p.A;
    }
  }
}

base::Status Rasterizer::DrawStatus() const {
  if (tooComplex_) return base::Unexpected(ErrTooComplex);
  return base::Ok();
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
  if (base::Status st = r.DrawStatus(); !st) return base::Unexpected(base::Wrap(st.error(), "raster"));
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
