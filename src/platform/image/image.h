// Image: the one raster image value of the program, 8-bit premultiplied RGBA.
//
// An image covers the pixel rectangle Bounds() = [Min, Max) of an integer
// plane; the minimum point need not be the origin (a sub-image keeps the
// coordinates it had in its parent). Pixels are stored row by row, four
// bytes each (R, G, B, A, every colour channel at most A), `Stride` bytes
// from one row to the next.
//
// An Image is a handle: copies and sub-images share the same pixel storage,
// so a write through one is seen through all (a sub-image is a view, as a
// cropped image in a drawing is). Copy() makes independent pixels. The
// default value is the empty image: zero bounds, no storage.
//
// Limits: New refuses more than kMaxImagePixels pixels or a negative size,
// before allocating. Codecs come with their own readers.
//
// Storage: pixels of kOwnMappingBytes or more are a memory mapping of their
// own, apart from the allocator's arenas; when the last handle goes it is
// kept for the next image of the same byte size (up to 4 MiB of such
// mappings in the process) or given back to the system. Smaller pixels come
// from the ordinary allocator (all pixels do in a build with
// AddressSanitizer, which guards only its blocks). Out of memory throws
// std::bad_alloc, as any allocation does.
//
// Thread safety: reading the same pixels from many threads is safe; writes
// need the caller to ensure no other thread reads or writes those pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace folivant::platform::image {

// The largest pixel count New accepts (1 GiB of RGBA).
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

// Pixel storage of at least this many bytes is mapped on its own (128 KiB:
// a square image of 182 pixels a side or more). From the allocator's arenas,
// a large picture made for one page and dropped pages later (a payment code
// on every record of a merged batch) leaves room that the small blocks
// placed around it keep from being reused whole, so a long batch's footprint
// grew with its length although what it held did not.
inline constexpr size_t kOwnMappingBytes = size_t{128} << 10;

// An integer point of the pixel plane.
struct ImagePoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const ImagePoint&, const ImagePoint&) = default;
};

// The pixel rectangle [Min, Max): x in Min.X..Max.X-1, y in Min.Y..Max.Y-1.
struct ImageRect {
  ImagePoint Min, Max;

  int Dx() const { return Max.X - Min.X; }
  int Dy() const { return Max.Y - Min.Y; }
  // No pixel inside (Min.X >= Max.X or Min.Y >= Max.Y).
  bool Empty() const { return Min.X >= Max.X || Min.Y >= Max.Y; }
  // The common part; an empty result is the zero rectangle.
  ImageRect Intersect(const ImageRect& r) const;
  bool Contains(ImagePoint p) const {
    return Min.X <= p.X && p.X < Max.X && Min.Y <= p.Y && p.Y < Max.Y;
  }
  // "(x0,y0)-(x1,y1)".
  std::string String() const;
  friend bool operator==(const ImageRect&, const ImageRect&) = default;
};

// One 8-bit premultiplied pixel.
struct Pixel {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

// An opaque image of at most two colours as one bit a pixel, for a writer
// that stores such images as indices: rows of (width + 7) / 8 bytes, the
// first pixel in the highest bit, a 1 for `second`, unused bits 0. `first`
// is the colour of the top-left pixel; `second` differs from it.
struct TwoTone {
  int width = 0, height = 0;
  Pixel first, second;
  std::string bits;
};

class Image {
 public:
  // The empty image.
  Image() = default;

  // A fully transparent image over `bounds`; an error for a negative size or
  // more than kMaxImagePixels pixels. Empty bounds give an image of no pixel.
  [[nodiscard]] static base::Result<Image> New(ImageRect bounds);
  // New over (0, 0)-(width, height).
  [[nodiscard]] static base::Result<Image> New(int width, int height) {
    return New(ImageRect{{0, 0}, {width, height}});
  }

  ImageRect Bounds() const { return rect_; }
  int Width() const { return rect_.Dx(); }
  int Height() const { return rect_.Dy(); }
  // Bytes from one row to the next.
  int Stride() const { return stride_; }

  // The pixel at (x, y); transparent outside the bounds.
  Pixel At(int x, int y) const;
  // Writes the pixel at (x, y); nothing outside the bounds. The colour
  // channels are limited to the alpha so the image stays premultiplied.
  void Set(int x, int y, Pixel p);
  // Every pixel of the image set to p (channels limited to alpha).
  void Fill(Pixel p);

  // The view of the part of the image inside r (intersected with Bounds),
  // sharing pixels; the empty image when nothing is left.
  Image SubImage(ImageRect r) const;
  // An image with its own copy of the pixels and the same bounds.
  Image Copy() const;
  // Whether this handle is the only one to its pixels (no copy or sub-image
  // of it is alive, on any thread): its pixels may then be rewritten unseen.
  // Writes made through handles released on other threads happen before.
  bool Unshared() const;

  // Row y's first byte (the pixel at Bounds().Min.X); nullptr for an empty
  // image or a row outside the bounds.
  const uint8_t* Row(int y) const;
  uint8_t* MutableRow(int y);

  // The two-colour form of the pixels given by whoever drew them, or null.
  // It is reported only while the handle shows the whole picture described:
  // a sub-image or a Copy() has none, and a handle written through
  // (MutableRow, Set, Fill) drops its own. Handles copied from this one
  // carry it too, and a write through one of them does not reach the
  // others: whoever sets it writes the pixels through no other handle while
  // this one lives (the QR styling hands out a raster's only handle).
  const TwoTone* TwoToneForm() const {
    return twoTone_ && twoTone_->width == Width() && twoTone_->height == Height() ? twoTone_.get() : nullptr;
  }
  void SetTwoToneForm(std::shared_ptr<const TwoTone> form) { twoTone_ = std::move(form); }

 private:
  std::shared_ptr<const TwoTone> twoTone_;
  std::shared_ptr<uint8_t[]> pix_;
  size_t offset_ = 0;  // byte of the pixel at rect_.Min inside pix_
  int stride_ = 0;
  ImageRect rect_;
};

}  // namespace folivant::platform::image
