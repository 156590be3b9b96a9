// Photoshop documents (PSD, and PSB with its wider lengths): the header and
// the merged composite in the image data section at the end of the file.
// Layers are never decoded; their section is skipped by its length.
//
// Layout (all numbers big-endian):
//   header        "8BPS", version (1 PSD, 2 PSB), 6 reserved bytes,
//                 channels (1..56), height, width (up to 30,000 for PSD and
//                 300,000 for PSB), depth (1, 8, 16, 32), colour mode
//   colour mode   u32 length + data (indexed: 256 R, then G, then B values)
//   resources     u32 length + data (the ICC profile lives here, id 1039)
//   layers/masks  u32 length (PSB: u64) + data
//   image data    u16 compression (0 raw, 1 RLE, 2 ZIP, 3 ZIP with
//                 prediction), then every channel's rows in turn; RLE
//                 starts with one row length per row of every channel
//                 (u16, PSB: u32), each row PackBits-coded.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/image/decode.h"
#include "platform/image/decode_p.h"

namespace folivant::platform::image {

namespace {

constexpr int kMaxChannels = 56;
// These bound each side alone, not the area, which CheckDecodeSize is asked about before the
// planes are allocated. Both fit an int, so readHeader can narrow the sides once they are checked.
constexpr int64_t kMaxPSDSide = 30'000;
constexpr int64_t kMaxPSBSide = 300'000;

// The values are the numbers stored in the file. Header keeps the mode as an int, because a file
// can hold numbers that are not listed here; DecodePSDDocument turns those away.
enum Mode { Bitmap = 0, Gray = 1, Indexed = 2, RGB = 3, CMYK = 4, Multichannel = 7, Duotone = 8, Lab = 9 };

base::Error psdError(std::string_view what) { return base::Errorf("psd: %s", what); }

// A cursor over the file. be reads without a bounds check, so has must be asked first for at least
// as many bytes. pos must not pass the end, or the subtraction in has would wrap.
struct Reader {
  std::string_view d;
  size_t pos = 0;
  // Compares with what is left instead of adding n to pos: a PSB length is 64 bits wide and the
  // sum could wrap.
  bool has(uint64_t n) const { return n <= d.size() - pos; }
  // High byte first: the bytes 01 02 read as 258. Up to 8 bytes fit the result.
  uint64_t be(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(d[pos + static_cast<size_t>(i)]);
    pos += static_cast<size_t>(n);
    return v;
  }
};

struct Header {
  bool psb = false;
  int channels = 0, width = 0, height = 0, depth = 0, mode = 0;
};

// Leaves r just after the header, at the colour mode section. Mode and its pairing with depth are
// not judged here, so DecodePSDConfig can report the size of a document that DecodePSDDocument
// refuses.
base::Result<Header> readHeader(Reader& r) {
  // The 26 bytes are the whole fixed header (4 + 2 + 6 + 2 + 4 + 4 + 2 + 2), so this one check
  // covers each read below.
  if (!r.has(26) || r.d.substr(0, 4) != "8BPS") return base::Unexpected(psdError("invalid header"));
  r.pos = 4;
  const uint64_t version = r.be(2);
  if (version != 1 && version != 2) return base::Unexpected(psdError("unsupported version"));
  Header h;
  h.psb = version == 2;
  r.pos += 6;
  h.channels = static_cast<int>(r.be(2));
  // Height comes before width in the file. Both stay 64 bits wide until the range check, so that a
  // value above an int's range cannot turn negative and slip through.
  const uint64_t height = r.be(4), width = r.be(4);
  h.depth = static_cast<int>(r.be(2));
  h.mode = static_cast<int>(r.be(2));
  if (h.channels < 1 || h.channels > kMaxChannels) return base::Unexpected(psdError("invalid channel count"));
  const uint64_t side = h.psb ? kMaxPSBSide : kMaxPSDSide;
  if (width < 1 || height < 1 || width > side || height > side) {
    return base::Unexpected(psdError("invalid image dimensions"));
  }
  h.width = static_cast<int>(width);
  h.height = static_cast<int>(height);
  if (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32) {
    return base::Unexpected(psdError("unsupported depth"));
  }
  return h;
}

// The colour channels a mode needs.
int colorChannels(int mode) {
  switch (mode) {
    case RGB:
    case Lab: return 3;
    case CMYK: return 4;
    default: return 1;
  }
}

// Reads the rows of the channels one after another, whatever the compression.
class RowSource {
 public:
  // Keeps references to r and h, so both must outlive it. init must succeed before the first next,
  // and there may be at most channels · height calls of next, since an RLE image has just that
  // many row lengths.
  RowSource(Reader& r, const Header& h, int compression, size_t rowBytes)
      : r_(r), h_(h), compression_(compression), rowBytes_(rowBytes) {}
  ~RowSource() {
    // zlib state exists only after inflateInit has succeeded, which zinit_ records.
    if (zinit_) inflateEnd(&z_);
  }

  base::Status init() {
    // The table lists the rows of every channel, even those the caller will not use, and the
    // packed data begin only after all of it. At most 56 · 300,000 rows, so the product cannot
    // overflow.
    const uint64_t rows = static_cast<uint64_t>(h_.channels) * static_cast<uint64_t>(h_.height);
    if (compression_ == 1) {
      const int w = h_.psb ? 4 : 2;
      // Asked before the resize, so a short file cannot cause a large allocation.
      if (!r_.has(rows * static_cast<uint64_t>(w))) return base::Unexpected(psdError("truncated RLE row table"));
      counts_.resize(rows);
      for (uint64_t i = 0; i < rows; ++i) counts_[i] = static_cast<uint32_t>(r_.be(w));
    } else if (compression_ == 2 || compression_ == 3) {
      std::memset(&z_, 0, sizeof z_);
      // The cast only satisfies zlib's pointer type; inflate does not write to its input. From
      // here z_ keeps its own place in the data and r_.pos stays where it is.
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(r_.d.data() + r_.pos));
      // avail_in is a 32-bit count, so the size is capped before it is narrowed.
      z_.avail_in = static_cast<uInt>(std::min<size_t>(r_.d.size() - r_.pos, 0xffffffffu));
      if (inflateInit(&z_) != Z_OK) return base::Unexpected(psdError("zlib init failed"));
      zinit_ = true;
    } else if (compression_ != 0) {
      return base::Unexpected(psdError("unsupported compression"));
    }
    packed_.resize(rowBytes_);
    return base::Ok();
  }

  // The next row's bytes (rowBytes), decompressed.
  base::Status next(uint8_t* out) {
    switch (compression_) {
      case 0:
        if (!r_.has(rowBytes_)) return base::Unexpected(psdError("truncated image data"));
        std::memcpy(out, r_.d.data() + r_.pos, rowBytes_);
        r_.pos += rowBytes_;
        break;
      case 1: {
        // row_ runs on through all channels: row y of channel c has the index c · height + y.
        const uint32_t n = counts_[row_];
        if (!r_.has(n)) return base::Unexpected(psdError("truncated RLE data"));
        FV_TRY(unpackBits(reinterpret_cast<const uint8_t*>(r_.d.data() + r_.pos), n, out));
        // Moves on by the table's length, however much of it unpackBits used, so the next row
        // starts where the table puts it.
        r_.pos += n;
        break;
      }
      default: {
        // Offers room for one row only. The inflater keeps its state between calls, so a row may
        // begin or end in the middle of a deflate block.
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(rowBytes_);
        while (z_.avail_out > 0) {
          const int rc = inflate(&z_, Z_NO_FLUSH);
          // The stream may end exactly as a row is filled. If it ends earlier, or had already
          // ended before this row, the row cannot be completed.
          if (rc == Z_STREAM_END && z_.avail_out > 0) return base::Unexpected(psdError("truncated ZIP data"));
          if (rc != Z_OK && rc != Z_STREAM_END) return base::Unexpected(psdError("corrupt ZIP data"));
          // Input has run out with the row unfinished. Another inflate would make no progress and
          // return Z_BUF_ERROR, which the check above would report as corrupt data.
          if (rc == Z_OK && z_.avail_in == 0 && z_.avail_out > 0) {
            return base::Unexpected(psdError("truncated ZIP data"));
          }
        }
        if (compression_ == 3) FV_TRY(unpredict(out));
      }
    }
    ++row_;
    return base::Ok();
  }

 private:
  base::Status unpackBits(const uint8_t* src, uint32_t n, uint8_t* out) const {
    size_t o = 0;
    uint32_t i = 0;
    // Ends when the row is full, even with source bytes left over; next skips those.
    while (i < n && o < rowBytes_) {
      // A control byte c from 0 to 127 copies the next c + 1 bytes, -1 to -127 repeats the next
      // byte 1 - c times, and -128 does nothing. FE AA 02 80 00 2A gives AA AA AA 80 00 2A.
      const int8_t c = static_cast<int8_t>(src[i++]);
      if (c >= 0) {
        const size_t len = static_cast<size_t>(c) + 1;
        // The source must hold the full length, though the copy itself is cut to the room left in
        // the row.
        if (n - i < len) return base::Unexpected(psdError("corrupt RLE data"));
        const size_t k = std::min(len, rowBytes_ - o);
        std::memcpy(out + o, src + i, k);
        o += k;
        i += static_cast<uint32_t>(len);
      } else if (c != -128) {
        if (i >= n) return base::Unexpected(psdError("corrupt RLE data"));
        const size_t k = std::min(static_cast<size_t>(1 - c), rowBytes_ - o);
        std::memset(out + o, src[i++], k);
        o += k;
      }
    }
    // A short row ends in zero bytes, as Photoshop reads it.
    if (o < rowBytes_) std::memset(out + o, 0, rowBytes_ - o);
    return base::Ok();
  }

  // Undoes the per-row delta coding of ZIP with prediction.
  base::Status unpredict(uint8_t* row) const {
    // Each sample is stored as the difference from its left neighbour, modulo its range, and the
    // first as itself: 250, 10 becomes 250, 4. Going left to right matters, as the neighbour must
    // already be restored.
    if (h_.depth == 8) {
      for (size_t i = 1; i < rowBytes_; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
    } else if (h_.depth == 16) {
      // Added as whole big-endian numbers, so the carry reaches the high byte: 00 FF then 00 02
      // gives 01 01, where adding byte by byte would give 00 01.
      for (size_t i = 2; i + 1 < rowBytes_; i += 2) {
        const unsigned prev = row[i - 2] << 8 | row[i - 1];
        const unsigned v = ((row[i] << 8 | row[i + 1]) + prev) & 0xffff;
        row[i] = static_cast<uint8_t>(v >> 8);
        row[i + 1] = static_cast<uint8_t>(v);
      }
    } else {
      return base::Unexpected(psdError("unsupported ZIP prediction"));
    }
    return base::Ok();
  }

  Reader& r_;
  const Header& h_;
  int compression_;
  size_t rowBytes_;
  // Packed length of each row, filled only for RLE.
  std::vector<uint32_t> counts_;
  std::vector<uint8_t> packed_;
  size_t row_ = 0;
  z_stream z_{};
  bool zinit_ = false;
};

// One sample of a row as 8 bits.
uint8_t sample(const uint8_t* row, int x, int depth) {
  switch (depth) {
    // Leftmost pixel in the high bit: x = 10 is bit 5 of byte 1.
    case 1: return (row[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;  // 1 is black
    case 8: return row[x];
    case 16: {
      const uint32_t v = static_cast<uint32_t>(row[2 * x]) << 8 | row[2 * x + 1];
      // Rounded to nearest: 0x8080 = 128 · 257 gives 128. The largest sum, 65535 · 255 + 32767,
      // still fits 32 bits.
      return static_cast<uint8_t>((v * 255 + 32767) / 65535);
    }
    default: {
      // Built by shifts into a number first, so that the float comes out right whatever the byte
      // order of the machine.
      uint32_t bits = static_cast<uint32_t>(row[4 * x]) << 24 | static_cast<uint32_t>(row[4 * x + 1]) << 16 |
                      static_cast<uint32_t>(row[4 * x + 2]) << 8 | row[4 * x + 3];
      float f;
      std::memcpy(&f, &bits, 4);
      // Written as a negation so that NaN also ends here, along with zero and negatives. lround
      // then sees only values between 0 and 1, and 0.5 becomes 128.
      if (!(f > 0)) return 0;
      if (f >= 1) return 255;
      return static_cast<uint8_t>(std::lround(f * 255.0f));
    }
  }
}

double srgbGamma(double v) {
  // Lab reaches colours outside sRGB. Without the clamp a result above 1 would overflow the byte
  // made from it.
  v = std::clamp(v, 0.0, 1.0);
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// CIE Lab (D50, as Photoshop stores it) to 8-bit sRGB through XYZ and the
// Bradford adaptation to D65.
std::array<uint8_t, 3> labToSRGB(uint8_t L8, uint8_t a8, uint8_t b8) {
  // Lightness is stretched from 0..255 to 0..100, while a and b are stored with 128 as zero.
  const double L = L8 * 100.0 / 255.0, a = a8 - 128.0, b = b8 - 128.0;
  const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  // Inverse of Lab's cube root, with a straight line near black. The two parts meet at t = 6/29.
  auto finv = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
  // Scaled by the D50 white point. L8 = 255 with a8 = b8 = 128 makes all three finv results 1, and
  // the matrix below then gives about 1 for each channel, so white comes out as 255, 255, 255.
  const double X = 0.9642 * finv(fx), Y = finv(fy), Z = 0.8249 * finv(fz);
  const double r = 3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z;
  const double g = -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z;
  const double bl = 0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z;
  auto to8 = [](double v) { return static_cast<uint8_t>(std::lround(srgbGamma(v) * 255)); };
  return {to8(r), to8(g), to8(bl)};
}

}  // namespace

// Needs only the 26 header bytes, so the start of a file is enough.
base::Result<ImageConfig> DecodePSDConfig(std::string_view data) {
  Reader r{data};
  FV_ASSIGN_OR_RETURN(Header h, readHeader(r));
  return ImageConfig{h.psb ? Format::PSB : Format::PSD, h.width, h.height};
}

base::Result<PSDDocument> DecodePSDDocument(std::string_view data) {
  Reader r{data};
  FV_ASSIGN_OR_RETURN(Header h, readHeader(r));
  PSDDocument doc;
  doc.config = ImageConfig{h.psb ? Format::PSB : Format::PSD, h.width, h.height};
  // Comes before any pixel memory is allocated, so a refused size costs nothing.
  FV_TRY(internal::CheckDecodeSize("psd", h.width, h.height));
  if (h.mode == Bitmap && h.depth != 1) return base::Unexpected(psdError("unsupported depth"));
  if (h.mode != Bitmap && h.depth == 1) return base::Unexpected(psdError("unsupported depth"));
  if (h.mode != Bitmap && h.mode != Gray && h.mode != Indexed && h.mode != RGB && h.mode != CMYK &&
      h.mode != Multichannel && h.mode != Duotone && h.mode != Lab) {
    return base::Unexpected(psdError("unsupported color mode"));
  }
  const int colors = colorChannels(h.mode);
  if (h.channels < colors) return base::Unexpected(psdError("too few channels for the color mode"));

  // Colour mode data (the palette of indexed images).
  if (!r.has(4)) return base::Unexpected(psdError("truncated color mode data"));
  const uint64_t modeLen = r.be(4);
  if (!r.has(modeLen)) return base::Unexpected(psdError("truncated color mode data"));
  std::string_view palette = data.substr(r.pos, modeLen);
  // 3 · 256 bytes, so that any 8-bit sample can index the three tables below without a further
  // check.
  if (h.mode == Indexed && palette.size() < 768) return base::Unexpected(psdError("missing color table"));
  r.pos += modeLen;
  // Image resources and the layer section: skipped by their lengths.
  if (!r.has(4)) return base::Unexpected(psdError("truncated image resources"));
  const uint64_t resLen = r.be(4);
  if (!r.has(resLen)) return base::Unexpected(psdError("truncated image resources"));
  r.pos += resLen;
  // PSB widens this length, but not the two before it, which are 4 bytes in both formats.
  const int lenSize = h.psb ? 8 : 4;
  if (!r.has(static_cast<uint64_t>(lenSize))) return base::Unexpected(psdError("truncated layer section"));
  const uint64_t layerLen = r.be(lenSize);
  if (!r.has(layerLen)) return base::Unexpected(psdError("truncated layer section"));
  r.pos += layerLen;

  // A document saved without its composite ends here.
  if (r.pos == data.size()) return doc;
  if (!r.has(2)) return base::Unexpected(psdError("truncated image data"));
  const int compression = static_cast<int>(r.be(2));
  // Rounded up to whole bytes: 10 one-bit pixels take 2.
  const size_t rowBytes = (static_cast<size_t>(h.width) * static_cast<size_t>(h.depth) + 7) / 8;
  // The colours and at most one channel more. Channels after that are last in the file and need
  // not be read: an RGB document with 5 channels reads 4.
  const int wanted = std::min(h.channels, colors + 1);
  // For Bitmap and Multichannel an extra channel is not taken as alpha, and the pixels stay
  // opaque.
  const bool hasAlpha = h.channels > colors && h.mode != Bitmap && h.mode != Multichannel;

  RowSource rows(r, h, compression, rowBytes);
  FV_TRY(rows.init());
  // 8-bit planes of the channels used.
  const size_t plane = static_cast<size_t>(h.width) * static_cast<size_t>(h.height);
  // Channels are stored one after another, so no pixel is complete until the last wanted channel
  // has been read; whole planes have to be held.
  std::vector<uint8_t> planes(plane * static_cast<size_t>(wanted));
  std::vector<uint8_t> row(rowBytes);
  // Channel by channel and top to bottom, the order in the file: RowSource can only go forward.
  for (int c = 0; c < wanted; ++c) {
    uint8_t* dst = planes.data() + plane * static_cast<size_t>(c);
    for (int y = 0; y < h.height; ++y) {
      FV_TRY(rows.next(row.data()));
      for (int x = 0; x < h.width; ++x) dst[static_cast<size_t>(y) * h.width + x] = sample(row.data(), x, h.depth);
    }
  }

  FV_ASSIGN_OR_RETURN(Image img, Image::New(h.width, h.height));
  auto ch = [&](int c, size_t i) { return planes[plane * static_cast<size_t>(c) + i]; };
  for (int y = 0; y < h.height; ++y) {
    uint8_t* out = img.MutableRow(y);
    for (int x = 0; x < h.width; ++x) {
      const size_t i = static_cast<size_t>(y) * h.width + x;
      uint8_t R, G, B;
      switch (h.mode) {
        case RGB: R = ch(0, i), G = ch(1, i), B = ch(2, i); break;
        case CMYK: {
          // Stored inverted: 255 is no ink.
          const uint32_t k = ch(3, i);
          // Ink and black multiply, and 127 rounds to nearest: a stored 200 with a black of 128
          // gives (25600 + 127) / 255 = 100.
          R = static_cast<uint8_t>((ch(0, i) * k + 127) / 255);
          G = static_cast<uint8_t>((ch(1, i) * k + 127) / 255);
          B = static_cast<uint8_t>((ch(2, i) * k + 127) / 255);
          break;
        }
        case Lab: {
          const auto rgb = labToSRGB(ch(0, i), ch(1, i), ch(2, i));
          R = rgb[0], G = rgb[1], B = rgb[2];
          break;
        }
        case Indexed: {
          const uint8_t v = ch(0, i);
          // The table holds all reds, then all greens, then all blues, so an entry's parts lie 256
          // bytes apart.
          R = static_cast<uint8_t>(palette[v]);
          G = static_cast<uint8_t>(palette[256 + v]);
          B = static_cast<uint8_t>(palette[512 + v]);
          break;
        }
        // Bitmap, grey, duotone and multichannel show their first channel as grey; the inks of a
        // duotone are not applied.
        default: R = G = B = ch(0, i);
      }
      const uint8_t A = hasAlpha ? ch(colors, i) : 255;
      // An Image holds premultiplied pixels, while the colours above are taken as straight.
      const Pixel p = Premultiply(R, G, B, A);
      out[4 * x] = p.R;
      out[4 * x + 1] = p.G;
      out[4 * x + 2] = p.B;
      out[4 * x + 3] = p.A;
    }
  }
  // Set only once each wanted row has been decoded, so a damaged file gives an error and not a
  // partial picture.
  doc.composite = std::move(img);
  return doc;
}

}  // namespace folivant::platform::image
