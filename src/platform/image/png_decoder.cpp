// PNG decoding through libpng. Every colour type and depth becomes 8-bit
// RGBA (palettes and tRNS expanded, 16-bit samples scaled with rounding,
// interlacing undone); gamma and colour chunks are not applied.
//
// libpng reports errors by jumping out; the jump lands in Decoder::run,
// whose state lives in the Decoder object, so nothing is lost or leaked.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/image/decode.h"
#include "platform/image/decode_p.h"
#include "platform/image/png_p.h"

namespace folivant::platform::image::internal {

namespace {

struct ReadState {
  std::string_view data;
  size_t pos = 0;
  std::string error;
};

void onRead(png_structp png, png_bytep out, png_size_t n) {
  auto* st = static_cast<ReadState*>(png_get_io_ptr(png));
  if (st->data.size() - st->pos < n) png_error(png, "unexpected end of data");
  std::memcpy(out, st->data.data() + st->pos, n);
  st->pos += n;
}

struct Decoder {
  ReadState st;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_bytep> rows;
  Image img;
  base::Error sizeError;
  bool sizeFailed = false;

  explicit Decoder(std::string_view data) { st.data = data; }
  ~Decoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }

  // Kept out of run(): objects with destructors must not live in the frame
  // that libpng jumps back into.
  bool checkSize(png_uint_32 w, png_uint_32 h) {
    if (auto ok = CheckDecodeSize("png", w, h); !ok) {
      sizeError = ok.error();
      sizeFailed = true;
      return false;
    }
    return true;
  }
  bool allocate(png_uint_32 w, png_uint_32 h) {
    auto made = Image::New(static_cast<int>(w), static_cast<int>(h));
    if (!made) {
      sizeError = made.error();
      sizeFailed = true;
      return false;
    }
    img = std::move(*made);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = img.MutableRow(static_cast<int>(y));
    return true;
  }

  bool run() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st.error, PNGOnError, PNGOnWarning);
    if (png == nullptr) {
      st.error = "cannot create read struct";
      return false;
    }
    info = png_create_info_struct(png);
    if (info == nullptr) {
      st.error = "cannot create info struct";
      return false;
    }
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &st, onRead);
    // The pixel cap below is ours; libpng's own limit must not be lower.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (!checkSize(w, h)) return false;
    const int colorType = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
      png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) png_error(png, "unexpected row size");
    if (!allocate(w, h)) return false;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
  }
};

}  // namespace

base::Result<ImageConfig> DecodePNGConfig(std::string_view data) {
  // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
  if (data.size() < 24 || data.substr(12, 4) != "IHDR") {
    return base::Unexpected(base::Error("png: invalid header"));
  }
  auto be32 = [&](size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.data() + at);
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  };
  const uint32_t w = be32(16), h = be32(20);
  if (w > 0x7fffffff || h > 0x7fffffff) return base::Unexpected(base::Error("png: invalid header"));
  return ImageConfig{Format::PNG, static_cast<int>(w), static_cast<int>(h)};
}

base::Result<Image> DecodePNG(std::string_view data) {
  // The announced size is checked before libpng reads any further chunk.
  if (auto cfg = DecodePNGConfig(data)) FV_TRY(CheckDecodeSize("png", cfg->Width, cfg->Height));
  Decoder d(data);
  if (!d.run()) {
    if (d.sizeFailed) return base::Unexpected(d.sizeError);
    return base::Unexpected(base::Errorf("png: %s", d.st.error));
  }
  PremultiplyInPlace(d.img);
  return std::move(d.img);
}

}  // namespace folivant::platform::image::internal
