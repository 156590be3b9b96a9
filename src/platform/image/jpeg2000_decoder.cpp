// JPEG 2000 decoding through openjpeg, from memory: JP2 files and bare
// codestreams. Grey, grey with alpha, RGB and RGBA component sets (sYCC
// converted to RGB); samples of any precision are scaled to 8 bits, and
// subsampled components are stretched to the image grid. The samples
// reader gives every component so, for a caller that reads them through a
// colour space of its own.
//
// openjpeg's messages go to per-codec handlers, never to standard error; the
// first error becomes the returned error's text.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/image/decode.h"
#include "platform/image/decode_p.h"

namespace folivant::platform::image::internal {

namespace {

// Input and message state, handed to openjpeg's callbacks as their user pointer. The bytes are
// only viewed, so the caller's data has to outlive the Handle.
struct Source {
  std::string_view data;
  OPJ_UINT64 pos = 0;
  std::string error;
};

// Copies up to n of the bytes left, so a read near the end may be short. At the end it answers the
// largest OPJ_SIZE_T, which openjpeg takes as end of stream.
OPJ_SIZE_T onRead(void* buf, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<Source*>(user);
  if (s->pos >= s->data.size()) return static_cast<OPJ_SIZE_T>(-1);
  const size_t k = std::min<size_t>(n, s->data.size() - s->pos);
  std::memcpy(buf, s->data.data() + s->pos, k);
  s->pos += k;
  return k;
}
// Moves the position by n and answers the distance covered. A backward skip past the start is
// refused, a forward one stops at the end: with 100 bytes and position 90, n = 20 moves 10 and
// answers 10.
OPJ_OFF_T onSkip(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<Source*>(user);
  if (n < 0) {
    if (static_cast<OPJ_UINT64>(-n) > s->pos) return -1;
  } else if (static_cast<OPJ_UINT64>(n) > s->data.size() - std::min<OPJ_UINT64>(s->pos, s->data.size())) {
    n = static_cast<OPJ_OFF_T>(s->data.size() - std::min<OPJ_UINT64>(s->pos, s->data.size()));
  }
  s->pos = static_cast<OPJ_UINT64>(static_cast<OPJ_OFF_T>(s->pos) + n);
  return n;
}
OPJ_BOOL onSeek(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<Source*>(user);
  if (n < 0 || static_cast<OPJ_UINT64>(n) > s->data.size()) return OPJ_FALSE;
  s->pos = static_cast<OPJ_UINT64>(n);
  return OPJ_TRUE;
}

// Once a message is held, later ones are ignored.
void onError(const char* msg, void* user) {
  auto* s = static_cast<Source*>(user);
  if (!s->error.empty() || msg == nullptr) return;
  s->error = msg;
  while (!s->error.empty() && (s->error.back() == '\n' || s->error.back() == ' ')) s->error.pop_back();
}
void onQuiet(const char*, void*) {}

// Owns the openjpeg objects of one decode and frees whichever were made, so a partly failed open
// needs no cleanup of its own. openjpeg holds the address of src, so a Handle must not be copied
// or moved once open has run.
struct Handle {
  Source src;
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  ~Handle() {
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
  }
  // A message from openjpeg takes the place of fallback, even where the check that failed is one
  // of ours.
  base::Error error(std::string_view fallback) const {
    return base::Errorf("jpeg2000: %s", src.error.empty() ? std::string(fallback) : src.error);
  }
  bool open(std::string_view data, Format f) {
    src.data = data;
    codec = opj_create_decompress(f == Format::JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!codec) return false;
    // The handlers go in before setup and header reading so that messages from those steps reach
    // src.error.
    opj_set_error_handler(codec, onError, &src);
    opj_set_warning_handler(codec, onQuiet, &src);
    opj_set_info_handler(codec, onQuiet, &src);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(codec, &params)) return false;
    stream = opj_stream_create(64 * 1024, OPJ_TRUE);
    if (!stream) return false;
    opj_stream_set_user_data(stream, &src, nullptr);
    // openjpeg works out the bytes left from this length; the read callback alone does not tell
    // it.
    opj_stream_set_user_data_length(stream, data.size());
    opj_stream_set_read_function(stream, onRead);
    opj_stream_set_skip_function(stream, onSkip);
    opj_stream_set_seek_function(stream, onSeek);
    return opj_read_header(stream, codec, &image) && image != nullptr;
  }
};

// A component's sample at image pixel (x, y) as 8 bits.
uint8_t sampleAt(const opj_image_comp_t& c, int x, int y, int w, int h) {
  // Stretches by repeating samples: under an image 100 wide, a component 50 wide gives x = 99 the
  // column 99 * 50 / 100 = 49. The product is 64-bit because that of two ints could overflow.
  // Callers must have checked that data is set and no size is zero.
  const int cw = static_cast<int>(c.w), ch = static_cast<int>(c.h);
  int cx = static_cast<int>(static_cast<int64_t>(x) * cw / w), cy = static_cast<int>(static_cast<int64_t>(y) * ch / h);
  cx = std::clamp(cx, 0, cw - 1);
  cy = std::clamp(cy, 0, ch - 1);
  int64_t v = c.data[static_cast<size_t>(cy) * cw + cx];
  // Signed samples move up by half their range: at 8 bits -128 becomes 0, and 0 becomes 128, the
  // neutral chroma value that the sYCC conversion subtracts.
  if (c.sgnd) v += int64_t{1} << (c.prec - 1);
  const int64_t max = (int64_t{1} << c.prec) - 1;
  v = std::clamp<int64_t>(v, 0, max);
  // Rounded scaling to 0..255: at 12 bits max is 4095, and 2048 gives (522240 + 2047) / 4095 =
  // 128. A precision of 0 would make max 0, hence the callers' precision check.
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

// The sYCC formulas can leave 0..255: Y = 255 with Cr = 100 gives a red of 395.2, stored as 255.
uint8_t clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Whether the image's four components are CMYK inks (see JPEG2000Samples).
bool inks(const opj_image_t& image) {
  const OPJ_COLOR_SPACE cs = image.color_space;
  return image.numcomps == 4 && (cs == OPJ_CLRSPC_CMYK || cs == OPJ_CLRSPC_UNKNOWN || cs == OPJ_CLRSPC_UNSPECIFIED);
}

}  // namespace

base::Result<ImageConfig> DecodeJPEG2000Config(std::string_view data, Format f) {
  Handle h;
  if (!h.open(data, f)) return base::Unexpected(h.error("cannot read header"));
  // The corners are unsigned 32-bit grid coordinates, so they are widened first; x1 below x0 then
  // gives a negative width to refuse instead of a huge one.
  const int64_t w = static_cast<int64_t>(h.image->x1) - h.image->x0;
  const int64_t ht = static_cast<int64_t>(h.image->y1) - h.image->y0;
  if (w < 0 || ht < 0 || w > 0x7fffffff || ht > 0x7fffffff) return base::Unexpected(h.error("invalid image size"));
  return ImageConfig{f, static_cast<int>(w), static_cast<int>(ht)};
}

base::Result<Image> DecodeJPEG2000(std::string_view data, Format f) {
  Handle h;
  if (!h.open(data, f)) return base::Unexpected(h.error("cannot read header"));
  const int64_t w = static_cast<int64_t>(h.image->x1) - h.image->x0;
  const int64_t ht = static_cast<int64_t>(h.image->y1) - h.image->y0;
  // Checked ahead of opj_decode, so a refused size costs no sample decoding.
  FV_TRY(CheckDecodeSize("jpeg2000", w, ht));
  const OPJ_UINT32 n = h.image->numcomps;
  if (n < 1) return base::Unexpected(h.error("no components"));
  if (!opj_decode(h.codec, h.stream, h.image) || !opj_end_decompress(h.codec, h.stream)) {
    return base::Unexpected(h.error("cannot decode image data"));
  }
  const int W = static_cast<int>(w), H = static_cast<int>(ht);
  const int used = n >= 3 ? 3 : 1;
  // Only the components read below are checked: the colours and, if present, the one after them.
  // sampleAt relies on these limits for its shift, its division and its index.
  for (OPJ_UINT32 i = 0; i < std::min<OPJ_UINT32>(n, used + 1); ++i) {
    const opj_image_comp_t& c = h.image->comps[i];
    if (c.data == nullptr || c.w == 0 || c.h == 0 || c.prec < 1 || c.prec > 31) {
      return base::Unexpected(h.error("invalid component"));
    }
  }
  const bool ycc = h.image->color_space == OPJ_CLRSPC_SYCC && n >= 3;
  // Alpha sits right after the colours, at index 1 or 3; components past the fourth are not read.
  const bool alpha = n == 2 || n >= 4;
  const opj_image_comp_t* comps = h.image->comps;
  FV_ASSIGN_OR_RETURN(Image img, Image::New(W, H));
  for (int y = 0; y < H; ++y) {
    uint8_t* out = img.MutableRow(y);
    for (int x = 0; x < W; ++x) {
      uint8_t r, g, b;
      if (used == 1) {
        r = g = b = sampleAt(comps[0], x, y, W, H);
      } else if (ycc) {
        const double Y = sampleAt(comps[0], x, y, W, H), Cb = sampleAt(comps[1], x, y, W, H) - 128.0,
                     Cr = sampleAt(comps[2], x, y, W, H) - 128.0;
        r = clamp8(Y + 1.402 * Cr);
        g = clamp8(Y - 0.344136 * Cb - 0.714136 * Cr);
        b = clamp8(Y + 1.772 * Cb);
      } else {
        r = sampleAt(comps[0], x, y, W, H);
        g = sampleAt(comps[1], x, y, W, H);
        b = sampleAt(comps[2], x, y, W, H);
      }
      const uint8_t a = alpha ? sampleAt(comps[used], x, y, W, H) : 255;
      // The file's colours are taken as not multiplied by alpha, while Image stores them
      // premultiplied.
      const Pixel p = Premultiply(r, g, b, a);
      out[4 * x] = p.R;
      out[4 * x + 1] = p.G;
      out[4 * x + 2] = p.B;
      out[4 * x + 3] = p.A;
    }
  }
  return img;
}

base::Result<JPEG2000Samples> DecodeJPEG2000Samples(std::string_view data, Format f, bool headerOnly) {
  Handle h;
  if (!h.open(data, f)) return base::Unexpected(h.error("cannot read header"));
  const int64_t w = static_cast<int64_t>(h.image->x1) - h.image->x0;
  const int64_t ht = static_cast<int64_t>(h.image->y1) - h.image->y0;
  const OPJ_UINT32 n = h.image->numcomps;
  if (n < 1) return base::Unexpected(h.error("no components"));
  if (n > 32) return base::Unexpected(h.error("more than 32 components"));
  if (headerOnly) {
    // Only the int range matters here, as no pixels are allocated.
    if (w < 0 || ht < 0 || w > 0x7fffffff || ht > 0x7fffffff) return base::Unexpected(h.error("invalid image size"));
    return JPEG2000Samples{static_cast<int>(w), static_cast<int>(ht), static_cast<int>(n), inks(*h.image), {}};
  }
  FV_TRY(CheckDecodeSize("jpeg2000", w, ht));
  if (!opj_decode(h.codec, h.stream, h.image) || !opj_end_decompress(h.codec, h.stream)) {
    return base::Unexpected(h.error("cannot decode image data"));
  }
  for (OPJ_UINT32 i = 0; i < n; ++i) {
    const opj_image_comp_t& c = h.image->comps[i];
    if (c.data == nullptr || c.w == 0 || c.h == 0 || c.prec < 1 || c.prec > 31) {
      return base::Unexpected(h.error("invalid component"));
    }
  }
  const int W = static_cast<int>(w), H = static_cast<int>(ht);
  const bool ycc = h.image->color_space == OPJ_CLRSPC_SYCC && n >= 3;
  const opj_image_comp_t* comps = h.image->comps;
  JPEG2000Samples out{W, H, static_cast<int>(n), inks(*h.image), {}};
  // Interleaved, one byte per component: pixel (x, y) starts at (y * W + x) * n.
  out.Samples.resize(static_cast<size_t>(W) * static_cast<size_t>(H) * n);
  auto* dst = reinterpret_cast<uint8_t*>(out.Samples.data());
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      for (OPJ_UINT32 c = 0; c < n; ++c) dst[c] = sampleAt(comps[c], x, y, W, H);
      // The three values are read out before any is overwritten; further components stay as
      // sampled.
      if (ycc) {
        const double Y = dst[0], Cb = dst[1] - 128.0, Cr = dst[2] - 128.0;
        dst[0] = clamp8(Y + 1.402 * Cr);
        dst[1] = clamp8(Y - 0.344136 * Cb - 0.714136 * Cr);
        dst[2] = clamp8(Y + 1.772 * Cb);
      }
      dst += n;
    }
  }
  return out;
}

}  // namespace folivant::platform::image::internal
