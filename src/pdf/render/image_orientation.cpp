// EXIF orientation of JPEG photographs: the tag is read from the APP1 "Exif"
// segment's TIFF structure, and the decoded image is copied upright. Only
// JPEG bytes are examined; every other format is drawn as stored.
#include <cstring>

#include "pdf/render/image_paths.h"

namespace folivant::pdf {

namespace pi = platform::image;

namespace {

// Joins n bytes (at most 4) into one number: bytes 01 12 read big-endian give 0x01 << 8 | 0x12 =
// 274. No bounds are checked here, so the caller must know that at + n lies within d. The cast to
// uint8_t keeps bytes of 0x80 and above from being sign-extended.
uint32_t readUint(std::string_view d, size_t at, int n, bool little) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t b = static_cast<uint8_t>(d[at + static_cast<size_t>(i)]);
    v |= little ? b << (8 * i) : b << (8 * (n - 1 - i));
  }
  return v;
}

}  // namespace

int tiffOrientation(std::string_view d) {
  if (d.size() < 8) return 1;
  bool little;
  if (d[0] == 'I' && d[1] == 'I') {
    little = true;
  } else if (d[0] == 'M' && d[1] == 'M') {
    little = false;
  } else {
    return 1;
  }
  if (readUint(d, 2, 2, little) != 42) return 1;
  // Held in 64 bits so that ifd + 2 cannot wrap for an offset near the 32-bit maximum.
  const uint64_t ifd = readUint(d, 4, 4, little);
  if (ifd + 2 > d.size()) return 1;
  const uint64_t n = readUint(d, static_cast<size_t>(ifd), 2, little);
  // Dividing the remaining bytes by the 12-byte entry size proves every entry readable before the
  // loop: with 26 bytes and ifd 8, (26 - 8 - 2) / 12 allows one entry.
  if (n > (d.size() - ifd - 2) / 12) return 1;
  for (uint64_t i = 0; i < n; ++i) {
    const size_t e = static_cast<size_t>(ifd + 2 + 12 * i);
    if (readUint(d, e, 2, little) != 274) continue;
    // An orientation entry of another type or with no values is skipped and the search goes on,
    // whereas the first well-formed one settles the result, even when its value is out of range.
    if (readUint(d, e + 2, 2, little) != 3 || readUint(d, e + 4, 4, little) == 0) continue;
    const uint32_t v = readUint(d, e + 8, 2, little);
    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
  }
  return 1;
}

// Walks the marker segments from just after the start-of-image marker, handing each Exif payload
// to tiffOrientation. Any break in the structure ends the walk with 1.
int jpegEXIFOrientation(std::string_view d) {
  if (d.size() < 4 || static_cast<uint8_t>(d[0]) != 0xFF || static_cast<uint8_t>(d[1]) != 0xD8) return 1;
  size_t p = 2;
  while (p + 4 <= d.size()) {
    if (static_cast<uint8_t>(d[p]) != 0xFF) return 1;
    while (p < d.size() && static_cast<uint8_t>(d[p]) == 0xFF) ++p;  // fill bytes
    if (p >= d.size()) return 1;
    const uint8_t m = static_cast<uint8_t>(d[p]);
    // Start of scan or end of image: no more header segments to walk.
    if (m == 0xDA || m == 0xD9) return 1;
    // These markers stand alone without a length field, so only the marker byte is stepped over.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      ++p;
      continue;
    }
    if (d.size() - p - 1 < 2) return 1;
    // The big-endian length counts its own two bytes but not the marker, hence the payload of L -
    // 2 bytes at p + 3 and the step of 1 + L to the next segment.
    const size_t L = static_cast<uint8_t>(d[p + 1]) << 8 | static_cast<uint8_t>(d[p + 2]);
    if (L < 2 || L > d.size() - p - 1) return 1;
    const std::string_view payload = d.substr(p + 3, L - 2);
    if (m == 0xE1 && L >= 8 && payload.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      const int o = tiffOrientation(payload.substr(6));
      if (o != 1) return o;
    }
    p += 1 + L;
  }
  return 1;
}

// For a 3 × 2 source and o = 6 the upright image is 2 × 3, and its (0, 0) comes from (0, 1), the
// source's bottom-left. For 5 to 8 the axes swap, so x runs below H and y below W.
pi::ImagePoint orientedSourcePoint(int o, int W, int H, int x, int y) {
  switch (o) {
    case 2: return {W - 1 - x, y};
    case 3: return {W - 1 - x, H - 1 - y};
    case 4: return {x, H - 1 - y};
    case 5: return {y, x};
    case 6: return {y, H - 1 - x};
    case 7: return {W - 1 - y, H - 1 - x};
    case 8: return {W - 1 - y, x};
    default: return {x, y};
  }
}

pi::Image normalizeImageOrientation(std::string_view bytes, const pi::Image& img) {
  const int o = jpegEXIFOrientation(bytes);
  if (o < 2 || o > 8) return img;
  const int W = img.Width(), H = img.Height();
  const bool swap = o >= 5;
  auto made = pi::Image::New(swap ? H : W, swap ? W : H);
  if (!made) return img;  // cannot happen: the same pixel count was allocated before
  pi::Image out = std::move(*made);
  const pi::ImagePoint min = img.Bounds().Min;
  // The image keeps premultiplied pixels, so copying them keeps each pixel's
  // straight colour as well.
  for (int y = 0; y < out.Height(); ++y) {
    uint32_t* dst = reinterpret_cast<uint32_t*>(out.MutableRow(y));
    for (int x = 0; x < out.Width(); ++x) {
      const pi::ImagePoint s = orientedSourcePoint(o, W, H, x, y);
      const uint8_t* src = img.Row(min.Y + s.Y) + 4 * static_cast<size_t>(s.X);
      std::memcpy(dst + x, src, 4);
    }
  }
  return out;
}

}  // namespace folivant::pdf
