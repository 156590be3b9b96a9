#include "platform/image/png_encoder.h"

#include <png.h>
#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The smallest form of a set of straight pixels, found in one pass.
struct Shape {
  enum Kind { grey, palette, rgb, rgba } kind = rgba;
  int bits = 8;
  std::vector<uint32_t> colors;  // the palette, RGBA packed as R | G << 8 | B << 16 | A << 24
  std::vector<uint16_t> slot;    // of kSlots: index + 1 into colors, 0 empty (open addressing)
  std::vector<uint32_t> keys;

  static constexpr size_t kSlots = 1024;

  // The palette index of `c`, added when new; -1 past 256 colours.
  int indexOf(uint32_t c) {
    size_t h = (c * 2654435761u) >> 22;
    while (true) {
      const uint16_t s = slot[h];
      if (s == 0) break;
      if (keys[h] == c) return s - 1;
      h = (h + 1) & (kSlots - 1);
    }
    if (colors.size() >= 256) return -1;
    colors.push_back(c);
    keys[h] = c;
    slot[h] = static_cast<uint16_t>(colors.size());
    return static_cast<int>(colors.size()) - 1;
  }

  // Whether every grey value g fits `bits` bits (g a multiple of 255 / (2^bits - 1)).
  static bool fits(const bool seen[256], int bits) {
    const int step = 255 / ((1 << bits) - 1);
    for (int g = 0; g < 256; ++g) {
      if (seen[g] && g % step != 0) return false;
    }
    return true;
  }

  static Shape of(size_t pixels, const uint8_t* rgba) {
    Shape s;
    s.slot.assign(kSlots, 0);
    s.keys.assign(kSlots, 0);
    bool greyOnly = true, opaque = true, fewColors = true;
    bool seen[256] = {};
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* p = rgba + i * 4;
      if (p[3] != 255) opaque = false;
      if (greyOnly) {
        if (p[3] == 255 && p[0] == p[1] && p[0] == p[2]) {
          seen[p[0]] = true;
        } else {
          greyOnly = false;
        }
      }
      if (fewColors) {
        const uint32_t c = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        fewColors = s.indexOf(c) >= 0;
      }
      if (!greyOnly && !fewColors && !opaque) break;
    }
    if (greyOnly) {
      s.kind = grey;
      s.bits = fits(seen, 1) ? 1 : fits(seen, 2) ? 2 : fits(seen, 4) ? 4 : 8;
    } else if (fewColors) {
      s.kind = palette;
      const size_t n = s.colors.size();
      s.bits = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    } else {
      s.kind = opaque ? Shape::rgb : Shape::rgba;
    }
    return s;
  }
};

// Everything libpng touches between setjmp and the end lives here, outside
// the jumping function's automatic variables, so a jump loses nothing.
struct Encoder {
  WriteState st;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> row;
  // A palette's colours, their transparency and their indexes by colour.
  std::vector<png_color> plte;
  std::vector<png_byte> trns;
  Shape lookup;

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

  // Stored rows written as they are.
  bool runSamples(int width, int height, int bits, int channels, const uint8_t* rows, size_t rowBytes) {
    if (!create()) return false;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &st, onWrite, onFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits,
                 channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Samples of fewer bits (a scanned text page) are long runs of one
    // byte: run-length deflate packs them as tightly as the default search,
    // at a quarter of its cost. Samples of 8 bits are the continuous tone
    // runSmallest writes the same way (see there).
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rows + static_cast<size_t>(y) * rowBytes));
    png_write_end(png, info);
    return true;
  }

  // Straight RGBA rows in the form `shape` chose for them.
  bool runSmallest(int width, int height, const uint8_t* rgba, const Shape& shape);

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

bool Encoder::runSmallest(int width, int height, const uint8_t* rgba, const Shape& shape) {
  if (!create()) return false;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &st, onWrite, onFlush);
  const int type = shape.kind == Shape::grey      ? PNG_COLOR_TYPE_GRAY
                   : shape.kind == Shape::palette ? PNG_COLOR_TYPE_PALETTE
                   : shape.kind == Shape::rgb     ? PNG_COLOR_TYPE_RGB
                                                  : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), shape.bits, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Pixels of many colours and grey of 8 bits are continuous tone (a
  // photograph, a scan): once the row filters have run, what is left are
  // small differences in short runs, where the default search for earlier
  // matches finds little and costs three quarters of the encoding.
  // Run-length deflate writes them about as small (a 1700 x 2200 scan
  // 1.61 MB against 1.65 MB, a photograph 664 KB against 662 KB, a page
  // of text rendered in colour 105 KB against 90 KB) in a fifth of the
  // time. A palette keeps the search: its drawings repeat whole shapes.
  if (shape.kind != Shape::palette && shape.bits == 8) png_set_compression_strategy(png, Z_RLE);
  if (shape.kind == Shape::palette) {
    plte.resize(shape.colors.size());
    trns.resize(shape.colors.size());
    bool translucent = false;
    lookup.slot.assign(Shape::kSlots, 0);
    lookup.keys.assign(Shape::kSlots, 0);
    for (size_t i = 0; i < shape.colors.size(); ++i) {
      const uint32_t c = shape.colors[i];
      plte[i] = png_color{static_cast<png_byte>(c), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c >> 16)};
      trns[i] = static_cast<png_byte>(c >> 24);
      translucent = translucent || trns[i] != 255;
      lookup.indexOf(c);
    }
    png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
    if (translucent) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  }
  png_write_info(png, info);
  const size_t w = static_cast<size_t>(width);
  row.assign(w * 4, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = rgba + static_cast<size_t>(y) * w * 4;
    if (shape.kind == Shape::rgba) {
      png_write_row(png, const_cast<png_bytep>(src));
      continue;
    }
    if (shape.kind == Shape::rgb) {
      for (size_t x = 0; x < w; ++x) std::memcpy(&row[x * 3], src + x * 4, 3);
      png_write_row(png, row.data());
      continue;
    }
    if (shape.kind == Shape::grey && shape.bits == 8) {
      for (size_t x = 0; x < w; ++x) row[x] = src[x * 4];
      png_write_row(png, row.data());
      continue;
    }
    // Samples of `bits` bits packed from the high end of each byte.
    std::fill(row.begin(), row.begin() + static_cast<std::ptrdiff_t>((w * shape.bits + 7) / 8), 0);
    const int maxValue = (1 << shape.bits) - 1;
    for (size_t x = 0; x < w; ++x) {
      const uint8_t* p = src + x * 4;
      unsigned v;
      if (shape.kind == Shape::grey) {
        v = p[0] / (255 / maxValue);
      } else {
        const uint32_t c = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        v = static_cast<unsigned>(lookup.indexOf(c));
      }
      const size_t bit = x * static_cast<size_t>(shape.bits);
      row[bit / 8] |= static_cast<uint8_t>(v << (8 - shape.bits - static_cast<int>(bit % 8)));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  return true;
}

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

base::Result<std::string> EncodePNGSamples(int width, int height, int bits, int channels, std::string_view rows) {
  if (width <= 0 || height <= 0) return base::Unexpected(base::Error("png: image has no pixels"));
  const bool grey = channels == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
  if (!grey && !(channels == 3 && bits == 8)) return base::Unexpected(base::Error("png: unsupported sample layout"));
  const size_t rowBytes = (static_cast<size_t>(width) * static_cast<size_t>(channels * bits) + 7) / 8;
  if (rows.size() < rowBytes * static_cast<size_t>(height)) {
    return base::Unexpected(base::Error("png: pixel data do not match the size"));
  }
  Encoder e;
  if (!e.runSamples(width, height, bits, channels, reinterpret_cast<const uint8_t*>(rows.data()), rowBytes)) {
    return base::Unexpected(base::Errorf("png: %s", e.st.error));
  }
  return std::move(e.st.out);
}

namespace {

// Image data in chunks of 1 MiB: any size up to 2^31 - 1 is valid, smaller
// ones let a reader stream them.
constexpr size_t kIDATChunk = size_t{1} << 20;
constexpr size_t kPNGHead = 8 + 4 + 4 + 13 + 4;  // the signature and IHDR
constexpr size_t kChunkFrame = 4 + 4 + 4;        // a chunk's length, type and CRC

void putUint32(char* out, uint32_t v) {
  out[0] = static_cast<char>(v >> 24);
  out[1] = static_cast<char>(v >> 16);
  out[2] = static_cast<char>(v >> 8);
  out[3] = static_cast<char>(v);
}

// The chunk of `n` data bytes at `at`: its length and type before them, its
// CRC after them.
void frameChunk(char* at, const char type[4], size_t n) {
  putUint32(at, static_cast<uint32_t>(n));
  std::memcpy(at + 4, type, 4);
  putUint32(at + 8 + n, ChunkCRC(std::string_view(at + 4, n + 4)));
}

#if defined(__x86_64__)
[[gnu::target("pclmul,sse4.1")]] inline __m128i loadLane(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
// `x` carried forward by the span of `k` and added to the bytes there.
[[gnu::target("pclmul,sse4.1")]] inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// The CRC register (not inverted) after `n` bytes, n a multiple of 16 and
// at least 64, by carry-less multiplication: four 128-bit lanes are folded
// forward 512 bits at a time, then into one, which is reduced to 32 bits.
// The constants are x^k mod P, bit-reflected, for the k each fold spans,
// and the Barrett constants of P (0x104C11DB7, reflected).
[[gnu::target("pclmul,sse4.1")]] uint32_t crcFolded(uint32_t crc, const uint8_t* p, size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x1 = _mm_xor_si128(loadLane(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = loadLane(p + 16), x3 = loadLane(p + 32), x4 = loadLane(p + 48);
  p += 64, n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x1 = fold(x1, k1k2, loadLane(p));
    x2 = fold(x2, k1k2, loadLane(p + 16));
    x3 = fold(x3, k1k2, loadLane(p + 32));
    x4 = fold(x4, k1k2, loadLane(p + 48));
  }
  x1 = fold(fold(fold(x1, k3k4, x2), k3k4, x3), k3k4, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = fold(x1, k3k4, loadLane(p));
  // 128 bits to 64, to 32, then Barrett's reduction.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}
#endif

}  // namespace

uint32_t ChunkCRC(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  uint32_t crc = 0;
#if defined(__x86_64__)
  static const bool folds = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  if (folds && n >= 64) {
    const size_t whole = n / 16 * 16;
    crc = ~crcFolded(~crc, p, whole);
    p += whole, n -= whole;
  }
#endif
  return static_cast<uint32_t>(crc32_z(crc, p, n));
}

size_t PNGRoomOfFilteredRows(size_t zlibSize) {
  return kPNGHead + (zlibSize + kIDATChunk - 1) / kIDATChunk * kChunkFrame + kChunkFrame;
}

base::Result<std::string> PNGOfFilteredRows(int width, int height, int bits, int channels, std::string zlib) {
  if (width <= 0 || height <= 0) return base::Unexpected(base::Error("png: image has no pixels"));
  const bool grey = channels == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
  if (!grey && !(channels == 3 && bits == 8)) return base::Unexpected(base::Error("png: unsupported sample layout"));
  const size_t rowBytes = (static_cast<size_t>(width) * static_cast<size_t>(channels * bits) + 7) / 8;
  if (!FilteredRowsFit(zlib, static_cast<size_t>(height), rowBytes)) {
    return base::Unexpected(base::Error("png: filtered rows do not fit the image"));
  }
  // Built in the stream's own buffer: each chunk's data moved up to its
  // place, the last first (every one moves toward the end), then framed.
  const size_t n = zlib.size();
  const size_t chunks = (n + kIDATChunk - 1) / kIDATChunk;
  std::string out = std::move(zlib);
  out.resize(n + PNGRoomOfFilteredRows(n));
  char* const p = out.data();
  for (size_t j = chunks; j-- > 0;) {
    const size_t from = j * kIDATChunk;
    std::memmove(p + kPNGHead + j * (kIDATChunk + kChunkFrame) + 8, p + from, std::min(kIDATChunk, n - from));
  }
  std::memcpy(p, "\x89PNG\r\n\x1a\n", 8);
  char* const ihdr = p + 8 + 8;
  putUint32(ihdr, static_cast<uint32_t>(width));
  putUint32(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = static_cast<char>(bits);
  ihdr[9] = static_cast<char>(channels == 1 ? 0 : 2);
  ihdr[10] = ihdr[11] = ihdr[12] = '\0';  // deflate, adaptive filtering, no interlace
  frameChunk(p + 8, "IHDR", 13);
  for (size_t j = 0; j < chunks; ++j) {
    const size_t from = j * kIDATChunk;
    frameChunk(p + kPNGHead + j * (kIDATChunk + kChunkFrame), "IDAT", std::min(kIDATChunk, n - from));
  }
  frameChunk(p + out.size() - kChunkFrame, "IEND", 0);
  return out;
}

base::Result<std::string> EncodePNGSmallest(int width, int height, std::string_view rgba) {
  if (width <= 0 || height <= 0) return base::Unexpected(base::Error("png: image has no pixels"));
  if (rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    return base::Unexpected(base::Error("png: pixel data do not match the size"));
  }
  const auto* pixels = reinterpret_cast<const uint8_t*>(rgba.data());
  const Shape shape = Shape::of(static_cast<size_t>(width) * static_cast<size_t>(height), pixels);
  Encoder e;
  if (!e.runSmallest(width, height, pixels, shape)) return base::Unexpected(base::Errorf("png: %s", e.st.error));
  return std::move(e.st.out);
}

}  // namespace folivant::platform::image
