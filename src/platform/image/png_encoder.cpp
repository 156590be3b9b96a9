#include "platform/image/png_encoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/image/png_p.h"

namespace folivant::platform::image {

namespace {

struct WriteState {
  std::string out;
  std::string error;
};

void onWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* st = static_cast<WriteState*>(png_get_io_ptr(png));
  st->out.append(reinterpret_cast<const char*>(data), n);
}

void onFlush(png_structp) {}

bool opaqueGrey(const Image& img) {
  for (int y = img.Bounds().Min.Y; y < img.Bounds().Max.Y; ++y) {
    const uint8_t* p = img.Row(y);
    for (int x = 0; x < img.Width(); ++x, p += 4) {
      if (p[3] != 255 || p[0] != p[1] || p[0] != p[2]) return false;
    }
  }
  return true;
}

// Everything libpng touches between setjmp and the end lives here, outside
// the jumping function's automatic variables, so a jump loses nothing.
struct Encoder {
  WriteState st;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> row;

  ~Encoder() { png_destroy_write_struct(&png, info ? &info : nullptr); }

  // The write and info structs; false, with st.error set, when libpng
  // cannot make them.
  bool create() {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st.error, internal::PNGOnError, internal::PNGOnWarning);
    if (png == nullptr) {
      st.error = "cannot create write struct";
      return false;
    }
    info = png_create_info_struct(png);
    if (info == nullptr) {
      st.error = "cannot create info struct";
      return false;
    }
    return true;
  }

  // Straight RGBA rows written as they are.
  bool runStraight(int width, int height, const uint8_t* rgba) {
    if (!create()) return false;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &st, onWrite, onFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      png_write_row(png, const_cast<png_bytep>(rgba + static_cast<size_t>(y) * static_cast<size_t>(width) * 4));
    }
    png_write_end(png, info);
    return true;
  }

  bool run(const Image& img, PNGEffort effort) {
    if (!create()) return false;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &st, onWrite, onFlush);
    // An opaque grey image (a barcode) is written as one grey byte per
    // pixel when speed counts: a quarter of the bytes to pass through.
    const bool grey = effort == PNGEffort::Fast && opaqueGrey(img);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.Width()),
                 static_cast<png_uint_32>(img.Height()), 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (effort == PNGEffort::Fast) {
      png_set_compression_level(png, 0);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_write_info(png, info);
    row.resize(static_cast<size_t>(img.Width()) * 4);
    for (int y = img.Bounds().Min.Y; y < img.Bounds().Max.Y; ++y) {
      const uint8_t* src = img.Row(y);
      if (grey) {
        for (int x = 0; x < img.Width(); ++x) row[static_cast<size_t>(x)] = src[4 * x];
        png_write_row(png, row.data());
        continue;
      }
      for (int x = 0; x < img.Width(); ++x) {
        const Pixel p = Unpremultiply({src[4 * x], src[4 * x + 1], src[4 * x + 2], src[4 * x + 3]});
        std::memcpy(&row[static_cast<size_t>(x) * 4], &p, 4);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    return true;
  }
};

}  // namespace

Pixel Unpremultiply(Pixel p) {
  if (p.A == 0) return {};
  if (p.A == 255) return p;
  auto c = [&](uint8_t v) {
    return static_cast<uint8_t>(std::min<uint32_t>(255, (uint32_t{v} * 255 + p.A / 2) / p.A));
  };
  return {c(p.R), c(p.G), c(p.B), p.A};
}

base::Result<std::string> EncodePNG(const Image& img) { return EncodePNG(img, PNGEffort::Default); }

base::Result<std::string> EncodePNG(const Image& img, PNGEffort effort) {
  if (img.Bounds().Empty()) return base::Unexpected(base::Error("png: image has no pixels"));
  Encoder e;
  if (!e.run(img, effort)) return base::Unexpected(base::Errorf("png: %s", e.st.error));
  return std::move(e.st.out);
}

base::Result<std::string> EncodePNGStraight(int width, int height, std::string_view rgba) {
  if (width <= 0 || height <= 0) return base::Unexpected(base::Error("png: image has no pixels"));
  if (rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    return base::Unexpected(base::Error("png: pixel data do not match the size"));
  }
  Encoder e;
  if (!e.runStraight(width, height, reinterpret_cast<const uint8_t*>(rgba.data()))) {
    return base::Unexpected(base::Errorf("png: %s", e.st.error));
  }
  return std::move(e.st.out);
}

}  // namespace folivant::platform::image
