// TIFF decoding through libtiff, from memory: the first directory, through
// libtiff's RGBA interface (every photometric interpretation it knows,
// unassociated alpha premultiplied). The orientation tag is not applied:
// pixels come in stored order, top row first.
//
// libtiff's messages go to per-open handlers (never to standard error); the
// first error becomes the returned error's text.
//
// libtiff is opened by the first TIFF image, so a process that never reads
// one never maps it nor the compression libraries it needs (LERC, JBIG,
// libdeflate, zstd, lzma).
#include <tiffio.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/image/decode.h"
#include "platform/image/decode_p.h"
#include "platform/os/system_library.h"

namespace folivant::platform::image {

namespace {

#define FOLIVANT_TIFF_FUNCTIONS(F)        \
  F(TIFFClientOpenExt)                    \
  F(TIFFClose)                            \
  F(TIFFGetField)                         \
  F(TIFFOpenOptionsAlloc)                 \
  F(TIFFOpenOptionsFree)                  \
  F(TIFFOpenOptionsSetErrorHandlerExtR)   \
  F(TIFFOpenOptionsSetMaxSingleMemAlloc)  \
  F(TIFFOpenOptionsSetWarningHandlerExtR) \
  F(TIFFRGBAImageBegin)                   \
  F(TIFFRGBAImageEnd)                     \
  F(TIFFRGBAImageGet)                     \
  F(TIFFRGBAImageOK)
FOLIVANT_SYSTEM_API(Tiff, FOLIVANT_TIFF_FUNCTIONS);

base::Result<const Tiff*> loadTiff() {
  static const auto api = os::LoadSystemApi<Tiff>("TIFF library", "libtiff.so.6");
  return os::ApiOf(api);
}

// The table, once a decode has loaded it.
const Tiff& tiff() { return **loadTiff(); }

// libtiff's own allocation cap for one buffer (strips, tiles, tables).
constexpr tmsize_t kMaxTIFFAlloc = tmsize_t{512} << 20;

struct Source {
  std::string_view data;
  toff_t pos = 0;
  std::string error;
};

tmsize_t onRead(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<Source*>(h);
  if (n <= 0 || s->pos >= s->data.size()) return 0;
  const size_t k = std::min(static_cast<size_t>(n), static_cast<size_t>(s->data.size() - s->pos));
  std::memcpy(buf, s->data.data() + s->pos, k);
  s->pos += k;
  return static_cast<tmsize_t>(k);
}
tmsize_t onWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t onSeek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  if (whence == SEEK_END) base = s->data.size();
  // Offsets are unsigned; a seek before the start or far past the end is refused.
  const toff_t next = base + off;
  if (next > (toff_t{1} << 62)) return static_cast<toff_t>(-1);
  s->pos = next;
  return s->pos;
}
int onClose(thandle_t) { return 0; }
toff_t onSize(thandle_t h) { return static_cast<Source*>(h)->data.size(); }
int onMap(thandle_t, void**, toff_t*) { return 0; }
void onUnmap(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* s = static_cast<Source*>(user);
  if (s->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    s->error = module && *module ? std::string(module) + ": " + buf : std::string(buf);
  }
  return 1;
}
int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Handle {
  Source src;
  TIFF* tif = nullptr;
  ~Handle() {
    if (tif) tiff().TIFFClose(tif);
  }
  base::Error error(std::string_view fallback) const {
    return base::Errorf("tiff: %s", src.error.empty() ? std::string(fallback) : src.error);
  }
  bool open(std::string_view data) {
    src.data = data;
    TIFFOpenOptions* opts = tiff().TIFFOpenOptionsAlloc();
    tiff().TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxTIFFAlloc);
    tiff().TIFFOpenOptionsSetErrorHandlerExtR(opts, onError, &src);
    tiff().TIFFOpenOptionsSetWarningHandlerExtR(opts, onWarning, &src);
    // "m": no memory mapping; "h": read only the header eagerly.
    tif = tiff().TIFFClientOpenExt("memory", "rm", &src, onRead, onWrite, onSeek, onClose, onSize, onMap,
                            onUnmap, opts);
    tiff().TIFFOpenOptionsFree(opts);
    return tif != nullptr;
  }
};

}  // namespace

base::Result<ImageConfig> DecodeTIFFConfig(std::string_view data) {
  if (auto api = loadTiff(); !api) return base::Unexpected(base::Wrap(api.error(), "tiff"));
  Handle h;
  if (!h.open(data)) return base::Unexpected(h.error("cannot read header"));
  uint32_t w = 0, ht = 0;
  if (!tiff().TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w) || !tiff().TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &ht)) {
    return base::Unexpected(h.error("missing image size"));
  }
  if (w > 0x7fffffff || ht > 0x7fffffff) return base::Unexpected(h.error("invalid image size"));
  return ImageConfig{Format::TIFF, static_cast<int>(w), static_cast<int>(ht)};
}

base::Result<Image> DecodeTIFF(std::string_view data) {
  static_assert(std::endian::native == std::endian::little, "RGBA rasters are read as packed words");
  if (auto api = loadTiff(); !api) return base::Unexpected(base::Wrap(api.error(), "tiff"));
  Handle h;
  if (!h.open(data)) return base::Unexpected(h.error("cannot read header"));
  uint32_t w = 0, ht = 0;
  if (!tiff().TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w) || !tiff().TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &ht)) {
    return base::Unexpected(h.error("missing image size"));
  }
  FV_TRY(internal::CheckDecodeSize("tiff", w, ht));
  char emsg[1024] = "";
  if (!tiff().TIFFRGBAImageOK(h.tif, emsg)) return base::Unexpected(base::Errorf("tiff: %s", emsg));
  TIFFRGBAImage rgba;
  if (!tiff().TIFFRGBAImageBegin(&rgba, h.tif, 1, emsg)) return base::Unexpected(base::Errorf("tiff: %s", emsg));
  // Stored order, top row first, whatever the orientation tag says.
  rgba.req_orientation = ORIENTATION_TOPLEFT;
  rgba.orientation = ORIENTATION_TOPLEFT;
  auto made = Image::New(static_cast<int>(w), static_cast<int>(ht));
  if (!made) {
    tiff().TIFFRGBAImageEnd(&rgba);
    return base::Unexpected(made.error());
  }
  Image img = std::move(*made);
  // The raster's packed words (A << 24 | B << 16 | G << 8 | R) are R, G, B, A
  // bytes in memory on a little-endian machine: the image's own layout.
  auto* raster = reinterpret_cast<uint32_t*>(img.MutableRow(0));
  const int ok = tiff().TIFFRGBAImageGet(&rgba, raster, w, ht);
  tiff().TIFFRGBAImageEnd(&rgba);
  // A damaged strip is an error even where libtiff would carry on.
  if (!ok || !h.src.error.empty()) return base::Unexpected(h.error("cannot read image data"));
  return img;
}

}  // namespace folivant::platform::image
