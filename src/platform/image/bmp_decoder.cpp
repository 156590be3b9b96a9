// BMP decoding (ours): the Windows bitmap with a core (12-byte) or an info
// header (40 bytes and the longer V2 to V5 forms), 1, 4 and 8 bits through a
// palette, 16, 24 and 32 bits direct (bit fields honoured, an alpha mask
// only where the header gives one), bottom-up or top-down rows, and RLE8/RLE4
// run-length coding (pixels the runs skip stay transparent). Embedded
// JPEG/PNG compressions are refused.
//
// Layout (little-endian): "BM", file size u32, 4 reserved bytes, pixel
// offset u32; then the header: size u32, width, height (i16 each in the
// core form, else i32; a negative height is top-down), planes u16, bits
// u16; info headers go on with compression u32, image size, two
// resolutions, palette size u32, important colours; masks (R, G, B, A) sit
// at header offset 40 in V2 and later, or follow a 40-byte header for the
// bit-field compressions.
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/image/decode.h"
#include "platform/image/decode_p.h"

namespace folivant::platform::image::internal {

namespace {

base::Error bmpError(std::string_view what) { return base::Errorf("bmp: %s", what); }

uint32_t le(std::string_view d, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(d[at + static_cast<size_t>(i)]);
  return v;
}

struct Header {
  int width = 0, height = 0;
  bool topDown = false;
  int bits = 0;
  uint32_t compression = 0;
  uint32_t headerSize = 0;
  uint32_t pixelOffset = 0;
  uint32_t colors = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  bool hasMasks = false;
};

base::Result<Header> readHeader(std::string_view d) {
  if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') return base::Unexpected(bmpError("invalid header"));
  Header h;
  h.pixelOffset = le(d, 10, 4);
  h.headerSize = le(d, 14, 4);
  if (h.headerSize == 12) {
    h.width = static_cast<int16_t>(le(d, 18, 2));
    const int16_t height = static_cast<int16_t>(le(d, 20, 2));
    h.height = height;
    h.bits = static_cast<int>(le(d, 24, 2));
  } else if (h.headerSize >= 40 && h.headerSize <= 1024) {
    if (d.size() < 14 + static_cast<size_t>(h.headerSize)) return base::Unexpected(bmpError("truncated header"));
    h.width = static_cast<int32_t>(le(d, 18, 4));
    h.height = static_cast<int32_t>(le(d, 22, 4));
    h.bits = static_cast<int>(le(d, 28, 2));
    h.compression = le(d, 30, 4);
    h.colors = le(d, 46, 4);
    if (h.headerSize >= 52) {
      for (int i = 0; i < (h.headerSize >= 56 ? 4 : 3); ++i) h.masks[i] = le(d, 54 + 4 * i, 4);
      h.hasMasks = true;
    } else if (h.compression == 3 || h.compression == 6) {
      const int n = h.compression == 6 ? 4 : 3;
      if (d.size() < 54 + 4 * static_cast<size_t>(n)) return base::Unexpected(bmpError("truncated header"));
      for (int i = 0; i < n; ++i) h.masks[i] = le(d, 54 + 4 * i, 4);
      h.hasMasks = true;
    }
  } else {
    return base::Unexpected(bmpError("unsupported header"));
  }
  if (h.height == INT32_MIN) return base::Unexpected(bmpError("invalid image dimensions"));
  if (h.height < 0) {
    h.topDown = true;
    h.height = -h.height;
  }
  if (h.width < 0) return base::Unexpected(bmpError("invalid image dimensions"));
  return h;
}

// The value of v under a mask, scaled to 8 bits.
uint8_t maskValue(uint32_t v, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint32_t m = mask >> shift;
  const uint64_t x = (v & mask) >> shift;
  return static_cast<uint8_t>((x * 255 + m / 2) / m);
}

// Runs of RLE8 (bits 8) or RLE4 (bits 4) palette indexes, bottom-up rows.
base::Status decodeRLE(std::string_view d, const Header& h, const std::vector<Pixel>& colors, Image& img) {
  if (h.topDown) return base::Unexpected(bmpError("top-down RLE bitmap"));
  if (h.pixelOffset > d.size()) return base::Unexpected(bmpError("truncated pixel data"));
  const auto* p = reinterpret_cast<const uint8_t*>(d.data());
  size_t i = h.pixelOffset;
  int x = 0, row = 0;  // row counts from the bottom
  auto put = [&](size_t index) -> base::Status {
    if (index >= colors.size()) return base::Unexpected(bmpError("color index out of range"));
    if (x < h.width && row < h.height) std::memcpy(img.MutableRow(h.height - 1 - row) + 4 * x, &colors[index], 4);
    ++x;
    return base::Ok();
  };
  while (row < h.height) {
    if (d.size() - i < 2) return base::Unexpected(bmpError("truncated RLE data"));
    const uint8_t count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) {
        FV_TRY(put(h.bits == 8 ? value : (k % 2 == 0 ? value >> 4 : value & 15)));
      }
    } else if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // move right and up
      if (d.size() - i < 2) return base::Unexpected(bmpError("truncated RLE data"));
      x += p[i];
      row += p[i + 1];
      i += 2;
    } else {  // `value` literal indexes, the run padded to 16 bits
      const size_t bytes = h.bits == 8 ? value : (value + 1) / 2;
      const size_t padded = bytes + (bytes & 1);
      if (d.size() - i < padded) return base::Unexpected(bmpError("truncated RLE data"));
      for (int k = 0; k < value; ++k) {
        const uint8_t b = p[i + (h.bits == 8 ? k : k / 2)];
        FV_TRY(put(h.bits == 8 ? b : (k % 2 == 0 ? b >> 4 : b & 15)));
      }
      i += padded;
    }
  }
  return base::Ok();
}

}  // namespace

base::Result<ImageConfig> DecodeBMPConfig(std::string_view data) {
  FV_ASSIGN_OR_RETURN(Header h, readHeader(data));
  return ImageConfig{Format::BMP, h.width, h.height};
}

base::Result<Image> DecodeBMP(std::string_view d) {
  FV_ASSIGN_OR_RETURN(Header h, readHeader(d));
  FV_TRY(CheckDecodeSize("bmp", h.width, h.height));
  const bool palette = h.bits == 1 || h.bits == 4 || h.bits == 8;
  if (!palette && h.bits != 16 && h.bits != 24 && h.bits != 32) return base::Unexpected(bmpError("unsupported bit depth"));
  const bool bitfields = h.compression == 3 || h.compression == 6;
  const bool rle = (h.compression == 1 && h.bits == 8) || (h.compression == 2 && h.bits == 4);
  if (h.compression != 0 && !rle && !(bitfields && (h.bits == 16 || h.bits == 32))) {
    return base::Unexpected(bmpError("unsupported compression"));
  }

  std::vector<Pixel> colors;
  if (palette) {
    const size_t entry = h.headerSize == 12 ? 3 : 4;
    size_t at = 14 + h.headerSize;
    if (h.headerSize == 40 && bitfields) at += 12;
    size_t n = h.colors != 0 ? h.colors : size_t{1} << h.bits;
    if (n > 256) return base::Unexpected(bmpError("invalid palette"));
    if (d.size() < at || (d.size() - at) / entry < n) return base::Unexpected(bmpError("truncated palette"));
    for (size_t i = 0; i < n; ++i) {
      const size_t p = at + i * entry;
      colors.push_back({static_cast<uint8_t>(d[p + 2]), static_cast<uint8_t>(d[p + 1]), static_cast<uint8_t>(d[p]), 255});
    }
  }
  uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
  if (!bitfields) {
    if (h.bits == 16) masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f, masks[3] = 0;
    if (h.bits == 32) masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff, masks[3] = 0;
  }

  if (rle) {
    FV_ASSIGN_OR_RETURN(Image img, Image::New(h.width, h.height));
    FV_TRY(decodeRLE(d, h, colors, img));
    return img;
  }
  const uint64_t stride = ((static_cast<uint64_t>(h.width) * h.bits + 31) / 32) * 4;
  if (h.pixelOffset > d.size() || (d.size() - h.pixelOffset) / stride < static_cast<uint64_t>(h.height)) {
    return base::Unexpected(bmpError("truncated pixel data"));
  }
  FV_ASSIGN_OR_RETURN(Image img, Image::New(h.width, h.height));
  for (int row = 0; row < h.height; ++row) {
    const auto* src = reinterpret_cast<const uint8_t*>(d.data() + h.pixelOffset + stride * static_cast<uint64_t>(row));
    const int y = h.topDown ? row : h.height - 1 - row;
    uint8_t* out = img.MutableRow(y);
    for (int x = 0; x < h.width; ++x) {
      Pixel p;
      if (palette) {
        const int per = 8 / h.bits;
        const int shift = 8 - h.bits * (x % per + 1);
        const size_t index = (src[x / per] >> shift) & ((1 << h.bits) - 1);
        if (index >= colors.size()) return base::Unexpected(bmpError("color index out of range"));
        p = colors[index];
      } else if (h.bits == 24) {
        p = {src[3 * x + 2], src[3 * x + 1], src[3 * x], 255};
      } else {
        const uint32_t v = h.bits == 16 ? le(std::string_view(reinterpret_cast<const char*>(src), stride), 2 * x, 2)
                                        : le(std::string_view(reinterpret_cast<const char*>(src), stride), 4 * x, 4);
        const uint8_t a = masks[3] != 0 ? maskValue(v, masks[3]) : 255;
        p = Premultiply(maskValue(v, masks[0]), maskValue(v, masks[1]), maskValue(v, masks[2]), a);
      }
      std::memcpy(out + 4 * x, &p, 4);
    }
  }
  return img;
}

}  // namespace folivant::platform::image::internal
