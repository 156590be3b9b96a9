#include "platform/image/image.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "base/fmt.h"

namespace folivant::platform::image {
namespace {

// Under AddressSanitizer every picture comes from the allocator, whose
// blocks it guards: a mapping of our own has no guard zone, so a read or
// write past a large picture's last row would go unseen by the fuzzers.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnMappings = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnMappings = false;
#else
constexpr bool kOwnMappings = true;
#endif
#else
constexpr bool kOwnMappings = true;
#endif

// Released mappings kept for the next picture of the same size, up to this
// many bytes in all: a batch draws one such picture per record, and mapping
// and unmapping each (fresh pages faulted in, every thread's translations
// flushed) cost more than clearing a kept one.
constexpr size_t kKeptMappingBytes = size_t{4} << 20;

class mappingPool {
 public:
  // A kept mapping of exactly `bytes`, cleared when `zeroed`; nullptr when
  // none is kept.
  uint8_t* take(size_t bytes, bool zeroed) {
    uint8_t* p = nullptr;
    {
      std::lock_guard lock(mu_);
      for (size_t i = count_; i-- > 0;) {
        if (kept_[i].bytes != bytes) continue;
        p = kept_[i].at;
        std::move(kept_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  kept_.begin() + static_cast<std::ptrdiff_t>(count_), kept_.begin() + static_cast<std::ptrdiff_t>(i));
        --count_;
        keptBytes_ -= bytes;
        break;
      }
    }
    if (p != nullptr && zeroed) std::memset(p, 0, bytes);
    return p;
  }

  // Keeps the mapping, unmapping the oldest kept ones to make room (or this
  // one, when it alone is too large). Allocates nothing: it runs as pixels
  // are released.
  void give(uint8_t* p, size_t bytes) noexcept {
    std::array<mapping, kMaxKept + 1> drop;
    size_t dropped = 0;
    {
      std::lock_guard lock(mu_);
      if (bytes > kKeptMappingBytes) {
        drop[dropped++] = {p, bytes};
      } else {
        size_t oldest = 0;
        while (keptBytes_ + bytes > kKeptMappingBytes || count_ - oldest == kMaxKept) {
          keptBytes_ -= kept_[oldest].bytes;
          drop[dropped++] = kept_[oldest++];
        }
        std::move(kept_.begin() + static_cast<std::ptrdiff_t>(oldest),
                  kept_.begin() + static_cast<std::ptrdiff_t>(count_), kept_.begin());
        count_ -= oldest;
        kept_[count_++] = {p, bytes};
        keptBytes_ += bytes;
      }
    }
    for (size_t i = 0; i < dropped; ++i) ::munmap(drop[i].at, drop[i].bytes);
  }

 private:
  struct mapping {
    uint8_t* at = nullptr;
    size_t bytes = 0;
  };
  // Every kept mapping is at least kOwnMappingBytes.
  static constexpr size_t kMaxKept = kKeptMappingBytes / kOwnMappingBytes;

  std::mutex mu_;
  std::array<mapping, kMaxKept> kept_;  // the first count_, oldest first
  size_t count_ = 0;
  size_t keptBytes_ = 0;
};

// Never destroyed: pixels may be released while static objects are.
mappingPool& pool() {
  static mappingPool* p = new mappingPool;
  return *p;
}

// Storage for `bytes` bytes of pixels (more than zero), all zero when
// `zeroed` (a fresh anonymous mapping always is).
std::shared_ptr<uint8_t[]> allocatePixels(size_t bytes, bool zeroed) {
  if (kOwnMappings && bytes >= kOwnMappingBytes) {
    uint8_t* p = pool().take(bytes, zeroed);
    if (p == nullptr) {
      void* m = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (m == MAP_FAILED) throw std::bad_alloc();
      p = static_cast<uint8_t*>(m);
    }
    return {p, [bytes](uint8_t* q) { pool().give(q, bytes); }};
  }
  return std::shared_ptr<uint8_t[]>(zeroed ? new uint8_t[bytes]() : new uint8_t[bytes]);
}

}  // namespace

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
    img.pix_ = allocatePixels(static_cast<size_t>(w * h * 4), true);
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
  return pix_.get() + offset_ + static_cast<size_t>(y - rect_.Min.Y) * stride_;
}

uint8_t* Image::MutableRow(int y) {
  twoTone_.reset();
  return const_cast<uint8_t*>(std::as_const(*this).Row(y));
}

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
  sub.twoTone_.reset();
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
  // Every row is written below.
  out.pix_ = allocatePixels(static_cast<size_t>(out.stride_) * static_cast<size_t>(rect_.Dy()), false);
  for (int y = rect_.Min.Y; y < rect_.Max.Y; ++y) {
    std::memcpy(out.MutableRow(y), Row(y), static_cast<size_t>(out.stride_));
  }
  return out;
}

}  // namespace folivant::platform::image
