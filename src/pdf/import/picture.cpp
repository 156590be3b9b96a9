/*
 * Turns an imported image into RGBA pixels, changes them step by step and encodes the result as
 * PNG, while a file that needed no change passes through byte for byte. The steps check that
 * pixels are present before they touch them, so a file picture must go through decoding first.
 * Overloads taking an rvalue work in the caller's buffer and are meant to give the same pixels as
 * the copying ones, so a change to one belongs in both. The cache at the end ties a map of
 * pictures and a map of masks to one usage list, whose byte counts must add up to its running
 * total.
 */
#include "pdf/import/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/bytes.h"
#include "pdf/content/data_url.h"
#include "pdf/import/page_images.h"
#include "pdf/import/path_geometry.h"
#include "platform/image/decode.h"
#include "platform/image/png_encoder.h"

namespace folivant::pdf {

using platform::image::Image;
using platform::image::ImageRect;
using platform::image::Pixel;

namespace {

// Clamps first, so the cast stays within a byte, and rounds halves up: 0.5 gives 127.5 and then
// 128.
uint8_t round255(double v) {
  v = std::clamp(v, 0.0, 1.0) * 255.0;
  return static_cast<uint8_t>(std::floor(v + 0.5));
}

// Does no range check: x and y must lie inside the picture, and needPixels or blank must have
// vouched for the buffer's size.
Pixel pixelAt(const Picture& pic, int64_t x, int64_t y) {
  const char* at = pic.Pixels.data() + static_cast<std::size_t>(y * pic.Width + x) * 4;
  return {static_cast<uint8_t>(at[0]), static_cast<uint8_t>(at[1]), static_cast<uint8_t>(at[2]),
          static_cast<uint8_t>(at[3])};
}

void putPixel(Picture& pic, int64_t x, int64_t y, Pixel p) {
  char* at = pic.Pixels.data() + static_cast<std::size_t>(y * pic.Width + x) * 4;
  at[0] = static_cast<char>(p.R), at[1] = static_cast<char>(p.G), at[2] = static_cast<char>(p.B);
  at[3] = static_cast<char>(p.A);
}

base::Result<Picture> blank(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return base::Errorf("invalid image size %dx%d", width, height);
  // Divides the limit rather than multiplying the sides, so that huge sizes cannot overflow before
  // they are refused.
  if (width > kMaxImportPixels / height) {
    return base::Errorf("image of %dx%d pixels exceeds the import limit", width, height);
  }
  Picture p;
  p.Width = width, p.Height = height;
  // All zero bytes mean transparent black, so a step only has to write the pixels it wants to
  // show.
  p.Pixels.assign(static_cast<std::size_t>(width * height) * 4, '\0');
  return p;
}

// Every step works on pixels; a file picture is refused here, as the
// callers decode it first.
base::Status needPixels(const Picture& pic) {
  // The exact size match is what lets the steps index by Width and Height without further checks.
  // A file picture fails here because its sides are still 0.
  if (pic.Width <= 0 || pic.Height <= 0 ||
      pic.Pixels.size() != static_cast<std::size_t>(pic.Width * pic.Height) * 4) {
    return base::Errorf("empty image");
  }
  return base::Ok();
}

// The picture's pixels as a decoder of its PNG would give them.
void settleInPlace(Picture& out) {
  for (std::size_t i = 0; i + 3 < out.Pixels.size(); i += 4) {
    const auto a = static_cast<uint8_t>(out.Pixels[i + 3]);
    // Opaque pixels lose nothing when premultiplied and divided again, so they are skipped. Alpha
    // itself is never changed by settling, which is why only the three colours are written back
    // below.
    if (a == 255) continue;
    const Pixel q = settledPixel({static_cast<uint8_t>(out.Pixels[i]), static_cast<uint8_t>(out.Pixels[i + 1]),
                                  static_cast<uint8_t>(out.Pixels[i + 2]), a});
    out.Pixels[i] = static_cast<char>(q.R), out.Pixels[i + 1] = static_cast<char>(q.G);
    out.Pixels[i + 2] = static_cast<char>(q.B);
  }
}

Picture settled(const Picture& pic) {
  Picture out = pic;
  settleInPlace(out);
  return out;
}

// Which pixels a clip keeps; none when it keeps them all.
std::optional<std::vector<bool>> clipKeeps(const Picture& pic, const std::vector<ClipPolygon>& clip, bool evenOdd,
                                           const std::optional<ClipPolygon>& viewport) {
  const int64_t w = pic.Width, h = pic.Height;
  std::vector<ClipPolygon> vp;
  if (viewport) vp.push_back(*viewport);
  std::vector<bool> keep(static_cast<std::size_t>(w * h));
  bool changed = false;
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      // Tests the pixel's centre: in a row of 4 the centres are 0.125, 0.375, 0.625 and 0.875, so
      // a clip from 0 to 0.5 keeps the first two columns.
      const double u = (x + 0.5) / w, v = (y + 0.5) / h;
      // A pixel outside the viewport is kept whatever the clip says. The viewport is tested by
      // winding number even when the clip itself is even-odd.
      const bool k = polygonsContainPoint(clip, evenOdd, u, v) || (viewport && !polygonsContainPoint(vp, false, u, v));
      keep[static_cast<std::size_t>(y * w + x)] = k;
      changed = changed || !k;
    }
  }
  if (!changed) return std::nullopt;
  return keep;
}

void clearOutside(Picture& out, const std::vector<bool>& keep) {
  for (std::size_t i = 0; i < keep.size(); ++i) {
    // Clears the colour along with the alpha, which is also what settling makes of a transparent
    // pixel.
    if (!keep[i]) std::memset(out.Pixels.data() + i * 4, 0, 4);
  }
}

// The crop's cuts from each side in pixels; none when nothing is cut.
struct Cuts {
  int64_t l, r, t, b;
};
// Rounds each side on its own to whole pixels: 0.34 of 3 columns is 1.02 and cuts 1, while 0.1 of
// 3 is 0.3 and cuts none. Fractions outside 0 to 1 are clamped, so a negative cut never enlarges
// the picture.
base::Result<std::optional<Cuts>> cropCuts(const Picture& pic, double left, double top, double right, double bottom) {
  const int64_t w = pic.Width, h = pic.Height;
  auto cut = [](double f, int64_t n) {
    return static_cast<int64_t>(std::round(std::clamp(f, 0.0, 1.0) * static_cast<double>(n)));
  };
  const Cuts c{cut(left, w), cut(right, w), cut(top, h), cut(bottom, h)};
  if (c.l == 0 && c.r == 0 && c.t == 0 && c.b == 0) return std::nullopt;
  // Rounding can use up a picture whose fractions alone would not exceed it: 0.5 from both sides
  // of 3 columns cuts 2 and 2.
  if (c.l + c.r >= w || c.t + c.b >= h) return base::Errorf("crop leaves no pixels");
  return std::optional<Cuts>(c);
}

}  // namespace

// The lower the alpha, the more colour precision is lost; at alpha 0 the colour becomes black.
Pixel settledPixel(Pixel p) {
  const Pixel m = platform::image::Premultiply(p.R, p.G, p.B, p.A);
  return platform::image::Unpremultiply(m);
}

base::Result<Picture> pictureOfImage(const Image& img) {
  FV_ASSIGN_OR_RETURN(Picture out, blank(img.Width(), img.Height()));
  const ImageRect b = img.Bounds();
  for (int y = 0; y < img.Height(); ++y) {
    // Rows are asked for in the image's own coordinates, whose top need not be 0, while the row
    // pointer is indexed from its left edge.
    const uint8_t* row = img.Row(b.Min.Y + y);
    char* dst = out.Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.Width) * 4;
    for (int x = 0; x < img.Width(); ++x) {
      const uint8_t* s = row + 4 * x;
      const Pixel p = s[3] == 255 ? Pixel{s[0], s[1], s[2], s[3]}
                                  : platform::image::Unpremultiply({s[0], s[1], s[2], s[3]});
      // Relies on Pixel being exactly four bytes in the order R, G, B, A.
      std::memcpy(dst + 4 * x, &p, 4);
    }
  }
  return out;
}

// Width and Height stay 0 until decoding. Empty bytes do not count as a file, so such a picture
// later fails as an empty image.
Picture pictureOfFile(std::string bytes, std::string mime) {
  Picture p;
  p.File = std::move(bytes);
  p.Mime = std::move(mime);
  return p;
}

base::Result<Picture> decodedPicture(const Picture& pic) {
  if (!pic.isFile()) {
    FV_TRY(needPixels(pic));
    return pic;
  }
  // Reads the size first, so that an image over the pixel limit is refused before its pixels are
  // decoded.
  FV_ASSIGN_OR_RETURN(auto cfg, platform::image::DecodeConfig(pic.File));
  if (static_cast<int64_t>(cfg.Width) * cfg.Height > kMaxImportPixels) {
    return base::Errorf("image of %dx%d pixels exceeds the import limit", cfg.Width, cfg.Height);
  }
  FV_ASSIGN_OR_RETURN(Image img, platform::image::Decode(pic.File));
  return pictureOfImage(img);
}

base::Result<Picture> pictureOfDataURI(std::string_view uri) {
  FV_ASSIGN_OR_RETURN(auto parsed, parseDataURL(uri));
  // The URL's media type is dropped, since decoding looks only at the bytes and the result holds
  // pixels.
  return decodedPicture(pictureOfFile(std::move(parsed.bytes), ""));
}

base::Result<EncodedPicture> encodePicture(const Picture& pic) {
  if (pic.isFile()) return EncodedPicture{pic.File, pic.Mime};
  FV_ASSIGN_OR_RETURN(std::string png, platform::image::EncodePNGSmallest(static_cast<int>(pic.Width),
                                                                          static_cast<int>(pic.Height), pic.Pixels));
  return EncodedPicture{std::move(png), "image/png"};
}

base::Result<EncodedPicture> encodePicture(Picture&& pic) {
  if (pic.isFile()) return EncodedPicture{std::move(pic.File), std::move(pic.Mime)};
  // A named rvalue reference is an lvalue, so this calls the copying overload and does not
  // recurse.
  return encodePicture(pic);
}

std::string dataURIOf(const EncodedPicture& enc) {
  return "data:" + enc.Mime + ";base64," + base::Base64Encode(enc.Bytes);
}

base::Result<Picture> paintStencil(const Picture& pic, double r, double g, double b) {
  FV_TRY(needPixels(pic));
  FV_ASSIGN_OR_RETURN(Picture out, blank(pic.Width, pic.Height));
  const Pixel fill{round255(r), round255(g), round255(b), 255};
  for (int64_t y = 0; y < pic.Height; ++y) {
    for (int64_t x = 0; x < pic.Width; ++x) {
      const Pixel s = pixelAt(pic, x, y);
      const Pixel p = platform::image::Premultiply(s.R, s.G, s.B, s.A);
      // Painted where the premultiplied 16-bit sum of the channels is dark.
      const uint32_t sum = 257u * p.R + 257u * p.G + 257u * p.B;
      // The limit works out at a channel sum of 382: grey 127 adds up to 381 and is painted, grey
      // 128 to 384 and stays clear. Because the channels are premultiplied, a transparent pixel
      // counts as black and is painted too.
      if (sum < 98304u) putPixel(out, x, y, fill);
    }
  }
  return out;
}

base::Result<std::optional<Picture>> clipPicture(const Picture& pic, const std::vector<ClipPolygon>& clip,
                                                 bool evenOdd, const std::optional<ClipPolygon>& viewport) {
  FV_TRY(needPixels(pic));
  const auto keep = clipKeeps(pic, clip, evenOdd, viewport);
  if (!keep) return std::nullopt;
  Picture out = settled(pic);
  clearOutside(out, *keep);
  return out;
}

base::Result<std::optional<Picture>> clipPicture(Picture&& pic, const std::vector<ClipPolygon>& clip, bool evenOdd,
                                                 const std::optional<ClipPolygon>& viewport) {
  FV_TRY(needPixels(pic));
  const auto keep = clipKeeps(pic, clip, evenOdd, viewport);
  // Nothing has been moved or changed yet, so on an empty result the caller still holds its
  // picture intact.
  if (!keep) return std::nullopt;
  settleInPlace(pic);
  clearOutside(pic, *keep);
  return std::optional<Picture>(std::move(pic));
}

base::Result<Picture> mirrorPicture(const Picture& pic) {
  FV_TRY(needPixels(pic));
  const Picture src = settled(pic);
  FV_ASSIGN_OR_RETURN(Picture out, blank(pic.Width, pic.Height));
  const int64_t w = pic.Width;
  for (int64_t y = 0; y < pic.Height; ++y) {
    for (int64_t x = 0; x < w; ++x) putPixel(out, w - 1 - x, y, pixelAt(src, x, y));
  }
  return out;
}

base::Result<Picture> mirrorPicture(Picture&& pic) {
  FV_TRY(needPixels(pic));
  // Settling comes after the check that can fail, so that a refused picture is left as it was.
  settleInPlace(pic);
  const int64_t w = pic.Width;
  for (int64_t y = 0; y < pic.Height; ++y) {
    // Swaps pairs from the outside in and stops at half the width; going further would swap them
    // back. With 3 columns only 0 and 2 change places and the middle one stays.
    for (int64_t x = 0; x < w / 2; ++x) {
      const Pixel a = pixelAt(pic, x, y), b = pixelAt(pic, w - 1 - x, y);
      putPixel(pic, x, y, b);
      putPixel(pic, w - 1 - x, y, a);
    }
  }
  return std::move(pic);
}

base::Result<std::optional<Picture>> cropPicture(const Picture& pic, double left, double top, double right,
                                                 double bottom) {
  FV_TRY(needPixels(pic));
  FV_ASSIGN_OR_RETURN(const std::optional<Cuts> c, cropCuts(pic, left, top, right, bottom));
  if (!c) return std::nullopt;
  const int64_t w = pic.Width;
  const Picture src = settled(pic);
  FV_ASSIGN_OR_RETURN(Picture out, blank(w - c->l - c->r, pic.Height - c->t - c->b));
  const auto rowBytes = static_cast<std::size_t>(out.Width) * 4;
  for (int64_t y = 0; y < out.Height; ++y) {
    std::memcpy(out.Pixels.data() + static_cast<std::size_t>(y) * rowBytes,
                src.Pixels.data() + static_cast<std::size_t>(((y + c->t) * w + c->l) * 4), rowBytes);
  }
  return std::optional<Picture>(std::move(out));
}

base::Result<std::optional<Picture>> cropPicture(Picture&& pic, double left, double top, double right,
                                                 double bottom) {
  FV_TRY(needPixels(pic));
  FV_ASSIGN_OR_RETURN(const std::optional<Cuts> c, cropCuts(pic, left, top, right, bottom));
  if (!c) return std::nullopt;
  settleInPlace(pic);
  // Keeps the old width, which remains the source stride until every row has moved.
  const int64_t w = pic.Width;
  const int64_t ow = w - c->l - c->r, oh = pic.Height - c->t - c->b;
  const auto rowBytes = static_cast<std::size_t>(ow) * 4;
  // Each row moves to a place no later than its own: front to back is safe.
  for (int64_t y = 0; y < oh; ++y) {
    // Source and target can overlap, hence memmove: cutting 1 of 10 columns on the left moves
    // pixels 1 to 9 of the first row onto 0 to 8.
    std::memmove(pic.Pixels.data() + static_cast<std::size_t>(y) * rowBytes,
                 pic.Pixels.data() + static_cast<std::size_t>(((y + c->t) * w + c->l) * 4), rowBytes);
  }
  pic.Width = ow, pic.Height = oh;
  pic.Pixels.resize(rowBytes * static_cast<std::size_t>(oh));
  // Asks for the storage of the cut pixels back, as resize alone keeps the capacity.
  pic.Pixels.shrink_to_fit();
  return std::optional<Picture>(std::move(pic));
}

base::Result<Picture> applyMaskSamples(const Picture& pic, const MaskSamples& mask) {
  FV_TRY(needPixels(pic));
  const int64_t mw = mask.Width, mh = mask.Height;
  if (mw <= 0 || mh <= 0 || mask.Samples.size() != static_cast<std::size_t>(mw * mh)) {
    return base::Errorf("invalid mask dimensions");
  }
  const int64_t bw = pic.Width, bh = pic.Height;
  // The larger side is taken each way separately, so a 2×8 picture with a 4×4 mask gives 4×8. The
  // result can therefore exceed the import limit when neither input does, and blank then refuses
  // it.
  const int64_t W = std::max(bw, mw), H = std::max(bh, mh);
  FV_ASSIGN_OR_RETURN(Picture out, blank(W, H));
  const double c = mask.DecodeMin, d = mask.DecodeMax;
  for (int64_t y = 0; y < H; ++y) {
    const int64_t my = std::min(y * mh / H, mh - 1), by = std::min(y * bh / H, bh - 1);
    for (int64_t x = 0; x < W; ++x) {
      // Scales the index down by integer division: for a picture 2 wide under a mask 4 wide, bx
      // runs 0, 0, 1, 1.
      const int64_t mx = std::min(x * mw / W, mw - 1), bx = std::min(x * bw / W, bw - 1);
      const double s = mask.Samples[static_cast<std::size_t>(my * mw + mx)];
      // Maps the sample linearly onto the decode range: 85 is a third of the way, so it gives 1/3
      // for 0 to 1 and 2/3 for 1 to 0. The inversion follows the clamp, so the value stays within
      // 0 to 1.
      double v = std::clamp(s / 255.0 * (d - c) + c, 0.0, 1.0);
      if (mask.Invert) v = 1 - v;
      Pixel p = pixelAt(pic, bx, by);
      // Must come before the new alpha is set, because settling depends on the pixel's old alpha.
      // The mask's alpha then replaces the old one and is not multiplied with it.
      if (p.A != 255) p = settledPixel(p);
      p.A = round255(v);
      putPixel(out, x, y, p);
    }
  }
  return out;
}

base::Result<Picture> applyMaskSamples(Picture&& pic, const MaskSamples& mask) {
  // A larger mask would need a larger buffer, so the copying overload takes over. Otherwise the
  // result has the picture's own size, and each pixel is read and written at the same place.
  if (mask.Width > pic.Width || mask.Height > pic.Height) return applyMaskSamples(pic, mask);
  FV_TRY(needPixels(pic));
  const int64_t mw = mask.Width, mh = mask.Height;
  if (mw <= 0 || mh <= 0 || mask.Samples.size() != static_cast<std::size_t>(mw * mh)) {
    return base::Errorf("invalid mask dimensions");
  }
  const int64_t W = pic.Width, H = pic.Height;
  const double c = mask.DecodeMin, d = mask.DecodeMax;
  for (int64_t y = 0; y < H; ++y) {
    const int64_t my = std::min(y * mh / H, mh - 1);
    for (int64_t x = 0; x < W; ++x) {
      const int64_t mx = std::min(x * mw / W, mw - 1);
      const double s = mask.Samples[static_cast<std::size_t>(my * mw + mx)];
      double v = std::clamp(s / 255.0 * (d - c) + c, 0.0, 1.0);
      if (mask.Invert) v = 1 - v;
      Pixel p = pixelAt(pic, x, y);
      if (p.A != 255) p = settledPixel(p);
      p.A = round255(v);
      putPixel(pic, x, y, p);
    }
  }
  return std::move(pic);
}

void PictureCache::touch(int64_t key) {
  // Splicing moves the list node without invalidating the iterator held in where_, and leaves the
  // byte counts alone. A key that holds nothing is ignored.
  if (auto w = where_.find(key); w != where_.end()) order_.splice(order_.end(), order_, w->second);
}

PictureCache::Entry& PictureCache::image(int obj) {
  touch(int64_t{obj} * 2);
  // The reference stays valid while other images are added, as map nodes do not move and eviction
  // empties entries without erasing them.
  return images_[obj];
}

std::shared_ptr<const MaskSamples> PictureCache::mask(int obj) {
  // Looks up with find because operator[] would leave a null mask behind on a miss.
  auto it = masks_.find(obj);
  if (it == masks_.end()) return nullptr;
  touch(int64_t{obj} * 2 + 1);
  return it->second;
}

void PictureCache::putMask(int obj, std::shared_ptr<const MaskSamples> m) {
  if (m == nullptr) return;
  // The size must be read before the pointer is moved into the map.
  const std::size_t bytes = m->Samples.size();
  masks_[obj] = std::move(m);
  use(int64_t{obj} * 2 + 1, bytes);
}

// Call this after changing an entry's pictures, otherwise the budget goes on counting the old
// size.
void PictureCache::account(int obj) {
  const Entry& e = images_[obj];
  std::size_t bytes = 0;
  if (e.made) bytes += e.made->memoryBytes();
  // Both pointers may share one picture, which is then counted once.
  if (e.decoded && e.decoded != e.made) bytes += e.decoded->memoryBytes();
  use(int64_t{obj} * 2, bytes);
}

void PictureCache::use(int64_t key, std::size_t bytes) {
  if (auto w = where_.find(key); w != where_.end()) {
    // Takes the key's earlier count off first, so that counting the same picture again does not
    // add its bytes twice.
    held_ -= w->second->second;
    order_.erase(w->second);
    where_.erase(w);
  }
  order_.emplace_back(key, bytes);
  where_[key] = std::prev(order_.end());
  held_ += bytes;
  // The entry just used stays, whatever its size.
  while (held_ > budget_ && order_.size() > 1) {
    // Copies the pair, since pop_front destroys the node it came from. With a budget of 100 and
    // two pictures of 64 bytes, the total of 128 drops the older one and leaves 64.
    const auto [k, b] = order_.front();
    order_.pop_front();
    where_.erase(k);
    held_ -= b;
    const int obj = static_cast<int>(k / 2);
    // The lowest bit tells the two kinds apart: key 15 is the mask of object 7, key 14 its image.
    if (k % 2 == 1) {
      masks_.erase(obj);
    } else if (auto it = images_.find(obj); it != images_.end()) {
      // Only the pixels go; the asset id, the failure and the changed assets stay with the entry.
      // Anyone still holding one of the shared pointers keeps that picture alive, so held_ counts
      // the cache's share and not all memory in use.
      it->second.made.reset();
      it->second.decoded.reset();
    }
  }
}

}  // namespace folivant::pdf
