#include "platform/image/image.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace folivant::platform::image {

ImageRect ImageRect::Intersect(const ImageRect& r) const {
  ImageRect out{{std::max(Min.X, r.Min.X), std::max(Min.Y, r.Min.Y)},
                {std::min(Max.X, r.Max.X), std::min(Max.Y, r.Max.Y)}};
  if (out.Empty()) return {};
  return out;
}

std::string ImageRect::String() const {
  return base::Sprintf("(%d,%d)-(%d,%d)", Min.X, Min.Y, Max.X, Max.Y);
}

base::Result<Image> Image::New(ImageRect bounds) {
  const int64_t w = int64_t{bounds.Max.X} - bounds.Min.X;
  const int64_t h = int64_t{bounds.Max.Y} - bounds.Min.Y;
  if (w < 0 || h < 0) {
    return base::Unexpected(base::Errorf("image: negative size %dx%d", w, h));
  }
  if (w != 0 && h > kMaxImagePixels / w) {
    return base::Unexpected(
        base::Errorf("image: %dx%d is more than %d pixels", w, h, kMaxImagePixels));
  }
  Image img;
  img.rect_ = bounds;
  img.stride_ = static_cast<int>(w * 4);
  if (w > 0 && h > 0) {
    img.pix_ = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w * h * 4), 0);
  }
  return img;
}

bool Image::Unshared() const {
  if (!pix_ || pix_.use_count() != 1) return false;
  // The count was dropped to one by another handle's release; what that
  // thread did with the pixels is ordered before our rewriting them.
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

const uint8_t* Image::Row(int y) const {
  if (!pix_ || y < rect_.Min.Y || y >= rect_.Max.Y || rect_.Empty()) return nullptr;
  return pix_->data() + offset_ + static_cast<size_t>(y - rect_.Min.Y) * stride_;
}

uint8_t* Image::MutableRow(int y) { return const_cast<uint8_t*>(std::as_const(*this).Row(y)); }

Pixel Image::At(int x, int y) const {
  if (!rect_.Contains({x, y})) return {};
  const uint8_t* p = Row(y);
  if (p == nullptr) return {};
  p += static_cast<size_t>(x - rect_.Min.X) * 4;
  return {p[0], p[1], p[2], p[3]};
}

static Pixel clampToAlpha(Pixel p) {
  return {std::min(p.R, p.A), std::min(p.G, p.A), std::min(p.B, p.A), p.A};
}

void Image::Set(int x, int y, Pixel px) {
  if (!rect_.Contains({x, y})) return;
  uint8_t* p = MutableRow(y);
  if (p == nullptr) return;
  px = clampToAlpha(px);
  p += static_cast<size_t>(x - rect_.Min.X) * 4;
  p[0] = px.R;
  p[1] = px.G;
  p[2] = px.B;
  p[3] = px.A;
}

void Image::Fill(Pixel px) {
  px = clampToAlpha(px);
  for (int y = rect_.Min.Y; y < rect_.Max.Y; ++y) {
    uint8_t* p = MutableRow(y);
    if (p == nullptr) return;
    for (int x = 0; x < rect_.Dx(); ++x, p += 4) {
      p[0] = px.R;
      p[1] = px.G;
      p[2] = px.B;
      p[3] = px.A;
    }
  }
}

Image Image::SubImage(ImageRect r) const {
  r = r.Intersect(rect_);
  if (r.Empty() || !pix_) return {};
  Image sub = *this;
  sub.offset_ = offset_ + static_cast<size_t>(r.Min.Y - rect_.Min.Y) * stride_ +
                static_cast<size_t>(r.Min.X - rect_.Min.X) * 4;
  sub.rect_ = r;
  return sub;
}

Image Image::Copy() const {
  Image out;
  out.rect_ = rect_;
  out.stride_ = rect_.Dx() * 4;
  if (!pix_ || rect_.Empty()) return out;
  out.pix_ = std::make_shared<std::vector<uint8_t>>(
      static_cast<size_t>(out.stride_) * static_cast<size_t>(rect_.Dy()));
  for (int y = rect_.Min.Y; y < rect_.Max.Y; ++y) {
    std::memcpy(out.MutableRow(y), Row(y), static_cast<size_t>(out.stride_));
  }
  return out;
}

}  // namespace folivant::platform::image
