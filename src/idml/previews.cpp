// Photoshop, TIFF and artwork previews as PNG.
#include "idml/previews.h"

#include <charconv>
#include <vector>

#include "applog/applog.h"
#include "base/ascii.h"
#include "base/fmt.h"
#include "colorprofile/colorprofile.h"
#include "platform/image/decode.h"
#include "platform/image/png_encoder.h"

namespace folivant::idml {

namespace pi = platform::image;

namespace {

// The unexpected value converts to a base::Result of whatever type the caller returns, so one
// helper serves the functions here that yield strings, views or images.
std::unexpected<base::Error> fail(const char* text) { return base::Unexpected(base::Error(text)); }

// Ends a debug timing on every way out of a conversion.
class convertTiming {
 public:
  // StartDebug hands back a callable that is kept in done_ and run by the destructor, so early
  // error returns are timed like successes. The object must be a named local: an unnamed temporary
  // would end the timing at once.
  convertTiming(std::string_view source, size_t inputBytes)
      : done_(applog::StartDebug("image.convert", {{"source_format", source},
                                                   {"target_format", "png"},
                                                   {"input_bytes", static_cast<int64_t>(inputBytes)}})) {}
  ~convertTiming() { done_(); }
  // A copy would run done_ a second time for the same conversion.
  convertTiming(const convertTiming&) = delete;
  convertTiming& operator=(const convertTiming&) = delete;

 private:
  applog::DebugDone done_;
};

// A fixed set of six characters, independent of the locale. Unlike std::isspace it also takes
// negative char values, which occur in binary input.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The file split at line feeds, every line trimmed.
std::vector<std::string_view> textLines(std::string_view data) {
  // The views point into data, so the input must outlive them. Trimming also removes the carriage
  // return of CRLF files. The result has at least one entry: "a\r\n" gives "a" and "", and empty
  // input gives one empty line.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t nl = data.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(trim(data.substr(start)));
      break;
    }
    lines.push_back(trim(data.substr(start, nl - start)));
    start = nl + 1;
  }
  return lines;
}

// The first `count` white-space separated decimal integers of s.
bool readInts(std::string_view s, int64_t* out, int count) {
  // Fields after the first count are ignored. On failure the earlier entries of out may already be
  // overwritten, so callers must not use them.
  for (int i = 0; i < count; ++i) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    size_t end = 0;
    while (end < s.size() && !isSpace(s[end])) ++end;
    std::string_view field = s.substr(0, end);
    // std::from_chars accepts a minus sign but no plus sign.
    if (field.starts_with('+')) field.remove_prefix(1);
    if (field.empty()) return false;
    auto [p, ec] = std::from_chars(field.data(), field.data() + field.size(), out[i]);
    // The whole field must be consumed, so "12.5" fails because parsing stops at the dot; a number
    // too large for int64_t fails through ec.
    if (ec != std::errc() || p != field.data() + field.size()) return false;
    s.remove_prefix(end);
  }
  return true;
}

bool dimensionsOK(int64_t w, int64_t h) {
  // The sides are bounded before the product is formed, so huge numbers from a header never reach
  // the multiplication.
  return w >= 1 && w <= kMaxPreviewSide && h >= 1 && h <= kMaxPreviewSide && w * h <= kMaxPreviewPixels;
}

// A data line: "%" (not "%%") and hex digits, spaces and tabs dropped.
// Appends the digits; false for a line of the wrong form. `limit` is the
// digit count allowed in all; `overflow` is set when one more would pass it.
bool gatherDigits(std::string_view line, std::string& digits, size_t limit, bool* overflow) {
  // A second percent sign marks a structuring comment such as "%%EndData", which must not be taken
  // for data.
  if (!line.starts_with('%') || line.starts_with("%%")) return false;
  for (char c : line.substr(1)) {
    if (c == ' ' || c == '\t') continue;
    if (digits.size() >= limit) {
      *overflow = true;
      // True here means that the form of the line was right, not that it was read to its end; a
      // caller that sets a real limit has to test overflow as well.
      return true;
    }
    // Characters are collected unchecked; decodeHex later rejects those that are no hex digits.
    digits.push_back(c);
  }
  return true;
}

base::Result<std::string> decodeHex(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() / 2);
  // Takes digits in pairs, the high half first: "4" and "1" give the byte 0x41. The bound i + 1
  // leaves an unpaired last digit to the check after the loop.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    const int hi = base::HexDigitValue(digits[i]), lo = base::HexDigitValue(digits[i + 1]);
    if (hi < 0 || lo < 0) {
      return base::Unexpected(base::Errorf("invalid hex digit %q", std::string(1, digits[hi < 0 ? i : i + 1])));
    }
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  if (digits.size() % 2 == 1) {
    // An invalid last character is reported as such before the odd length is, since it is the more
    // precise error.
    if (base::HexDigitValue(digits.back()) < 0) {
      return base::Unexpected(base::Errorf("invalid hex digit %q", std::string(1, digits.back())));
    }
    return fail("odd length hex string");
  }
  return out;
}

base::Result<std::string> encodePNG(const pi::Image& img, const char* context) {
  auto png = pi::EncodePNG(img);
  if (!png) return base::Unexpected(base::Errorf("%s: %w", context, png.error()));
  return std::move(*png);
}

}  // namespace

base::Result<std::string> extractPSDICCProfile(std::string_view psd) { return colorprofile::ExtractPSDProfile(psd); }

// Colour conversion is best effort: with no profile, an empty one or a failed conversion the
// pixels come back unchanged, so a bad profile never costs the picture.
pi::Image colorManagePSD(std::string_view psd, const pi::Image& img) {
  auto profile = extractPSDICCProfile(psd);
  if (!profile || profile->empty()) return img;
  auto converted = colorprofile::ConvertToSRGB(img, *profile);
  if (!converted) {
    applog::Default().Info(base::Sprintf("[IDML Import] PSD ICC conversion skipped: %v", converted.error()));
    return img;
  }
  return std::move(*converted);
}

base::Result<std::string> convertPSDToPNG(std::string_view psd) {
  convertTiming timing("psd", psd.size());
  // The decoder reads the header and refuses a size above its pixel cap
  // before it allocates anything.
  auto doc = pi::DecodePSDDocument(psd);
  if (!doc) return base::Unexpected(base::Errorf("PSD decode: %w", doc.error()));
  // The PNG is made from the merged composite alone; layers are not flattened here, so a file
  // saved without a composite is an error.
  if (!doc->composite) return fail("PSD has no merged composite image");
  applog::Default().Info(base::Sprintf("[IDML Import] Converted PSD (%dx%d) to PNG", doc->config.Width,
                                       doc->config.Height));
  return encodePNG(colorManagePSD(psd, *doc->composite), "PNG encode");
}

base::Result<std::string> convertTIFFToPNG(std::string_view tiff) {
  convertTiming timing("tiff", tiff.size());
  auto img = pi::DecodeTIFF(tiff);
  if (!img) {
    // Data the TIFF decoder refuses gets a second try with the general decoder. Its result
    // replaces the first, so on a double failure the error reported is that of the general
    // decoder.
    img = pi::Decode(tiff);
    if (!img) return base::Unexpected(base::Errorf("TIFF decode: %w", img.error()));
  }
  applog::Default().Info(
      base::Sprintf("[IDML Import] Converted TIFF (%dx%d) to PNG", img->Width(), img->Height()));
  return encodePNG(*img, "PNG encode");
}

// Tries three kinds of preview in a fixed order and returns the first that converts: the
// Illustrator thumbnail, the EPSI preview, then the TIFF inside a binary EPS. The errors of all
// three are kept, so the final message tells why each one failed.
base::Result<std::string> convertArtworkPreviewToPNG(std::string_view artwork) {
  convertTiming timing("postscript", artwork.size());
  auto thumb = convertIllustratorThumbnailToPNG(artwork);
  if (thumb) return thumb;
  auto epsi = convertEPSIPreviewToPNG(artwork);
  if (epsi) return epsi;
  // Holds either the failure to find the TIFF or the failure to convert it, whichever ended the
  // third attempt.
  base::Error binaryErr;
  auto tiff = extractBinaryEPSTIFFPreview(artwork);
  if (tiff) {
    auto png = convertTIFFToPNG(*tiff);
    if (png) return png;
    binaryErr = png.error();
  } else {
    binaryErr = tiff.error();
  }
  return base::Unexpected(base::Errorf("Illustrator thumbnail unavailable: %v; %v; binary EPS TIFF preview unavailable: %v",
                                       thumb.error(), epsi.error(), binaryErr));
}

// Expands the run-length form in which 0xFD is the escape byte: FD 03 41 gives three bytes 41, FD
// FD gives one literal FD, and other bytes stand for themselves. The output must come to exactly
// want bytes, because the caller reads that many pixels without further checks.
base::Result<std::string> decodeIllustratorThumbnailRLE(std::string_view stream, size_t want) {
  std::string out;
  out.reserve(want);  // allocated once; never grown beyond `want`
  size_t i = 0;
  while (i < stream.size()) {
    // Plain char may be signed, and then a comparison with 0xFD would never match.
    const auto b = static_cast<uint8_t>(stream[i]);
    if (b != 0xFD) {
      if (out.size() >= want) return fail("Illustrator thumbnail RLE expands beyond limits");
      out.push_back(stream[i]);
      ++i;
      continue;
    }
    if (i + 1 >= stream.size()) return fail("Illustrator thumbnail RLE marker is truncated");
    const auto n = static_cast<uint8_t>(stream[i + 1]);
    // This case must precede the run case: a count byte of 0xFD means the literal, so a run of 253
    // cannot be written as one run.
    if (n == 0xFD) {
      if (out.size() >= want) return fail("Illustrator thumbnail RLE expands beyond limits");
      out.push_back(static_cast<char>(0xFD));
      i += 2;
      continue;
    }
    if (i + 2 >= stream.size()) return fail("Illustrator thumbnail RLE run is truncated");
    // The subtraction cannot wrap, as out never grows past want. With want 10 and 8 bytes written,
    // a run of 3 exceeds the 2 left and is refused before it is appended.
    if (n > want - out.size()) return fail("Illustrator thumbnail RLE expands beyond limits");
    out.append(n, stream[i + 2]);
    i += 3;
  }
  if (out.size() != want) {
    return base::Unexpected(base::Errorf("Illustrator thumbnail RLE produced %d bytes, want %d", out.size(), want));
  }
  return out;
}

base::Result<std::string> convertIllustratorThumbnailToPNG(std::string_view artwork) {
  const std::vector<std::string_view> lines = textLines(artwork);
  size_t header = 0;
  while (header < lines.size() && !lines[header].starts_with("%AI7_Thumbnail:")) ++header;
  if (header == lines.size()) return fail("Illustrator thumbnail not found");
  int64_t v[3];
  // 15 is the length of "%AI7_Thumbnail:"; width, height and depth follow it.
  if (!readInts(lines[header].substr(15), v, 3)) return fail("invalid Illustrator thumbnail header");
  const int64_t width = v[0], height = v[1], depth = v[2];
  if (!dimensionsOK(width, height)) {
    return base::Unexpected(base::Errorf("Illustrator thumbnail dimensions %dx%d exceed limits", width, height));
  }
  if (depth != 8 && depth != 24) {
    return base::Unexpected(base::Errorf("unsupported Illustrator thumbnail depth %d", depth));
  }
  size_t start = header + 1;
  while (start < lines.size() && !lines[start].starts_with("%%BeginData:")) ++start;
  size_t end = start + 1;
  while (end < lines.size() && lines[end] != "%%EndData") ++end;
  // If no "%%BeginData:" line was found, start equals the line count and end lies one past it, so
  // both are tested before any line between them is read.
  if (start >= lines.size() || end >= lines.size()) return fail("Illustrator thumbnail data block is missing");

  // P is the size of the unpacked pixels, one palette index or three colour bytes per pixel. Q is
  // the palette, 256 entries of three bytes.
  const size_t P = static_cast<size_t>(width * height * (depth == 24 ? 3 : 1));
  const size_t Q = depth == 8 ? 768 : 0;
  // Two digits per byte, with 3 bytes for the "RLE" marker. A 100 by 50 thumbnail of depth 8 has P
  // = 5000 and Q = 768, hence at most 11542 digits.
  const size_t limit = 2 * (P + Q + 3);
  std::string digits;
  // Bounded by the input size too, so a small file that declares a large thumbnail does not
  // reserve memory for it.
  digits.reserve(std::min(artwork.size(), limit));
  bool overflow = false;
  for (size_t i = start + 1; i < end; ++i) {
    if (!gatherDigits(lines[i], digits, limit, &overflow)) return fail("invalid Illustrator thumbnail data line");
    if (overflow) return fail("Illustrator thumbnail payload exceeds limits");
  }
  auto bytes = decodeHex(digits);
  if (!bytes) return base::Unexpected(base::Errorf("invalid Illustrator thumbnail hex data: %w", bytes.error()));
  if (bytes->size() < Q) return fail("Illustrator thumbnail palette is truncated");
  const std::string_view palette = std::string_view(*bytes).substr(0, Q);
  std::string_view pixels = std::string_view(*bytes).substr(Q);
  std::string expanded;
  if (pixels.size() > 2 && pixels.starts_with("RLE")) {
    FV_ASSIGN_OR_RETURN(expanded, decodeIllustratorThumbnailRLE(pixels.substr(3), P));
    // The view now points into expanded, which is declared outside this block so that it lives
    // until the pixels are copied.
    pixels = expanded;
  } else if (pixels.size() != P) {
    return base::Unexpected(
        base::Errorf("Illustrator thumbnail contains %d pixel bytes, want %d", pixels.size(), P));
  }

  FV_ASSIGN_OR_RETURN(pi::Image img, pi::Image::New(static_cast<int>(width), static_cast<int>(height)));
  const auto* px = reinterpret_cast<const uint8_t*>(pixels.data());
  const auto* pal = reinterpret_cast<const uint8_t*>(palette.data());
  for (int y = 0; y < height; ++y) {
    uint8_t* row = img.MutableRow(y);
    for (int x = 0; x < width; ++x, row += 4) {
      // Both branches advance px past the pixel just read. At depth 8 the index selects three
      // palette bytes, index 2 those at 6 to 8, and the 768 bytes cover all 256 indices. At depth
      // 24 px moves on by three and the old position is used. Rows follow one another without
      // padding, so px is not reset per row.
      const uint8_t* rgb = depth == 8 ? pal + 3 * size_t{*px++} : (px += 3) - 3;
      row[0] = rgb[0];
      row[1] = rgb[1];
      row[2] = rgb[2];
      row[3] = 255;
    }
  }
  return encodePNG(img, "encode Illustrator thumbnail");
}

base::Result<std::string> convertEPSIPreviewToPNG(std::string_view eps) {
  convertTiming timing("epsi", eps.size());
  const std::vector<std::string_view> lines = textLines(eps);
  size_t header = 0;
  while (header < lines.size() && !lines[header].starts_with("%%BeginPreview:")) ++header;
  if (header == lines.size()) return fail("EPSI preview not found");
  int64_t v[4];
  if (!readInts(lines[header].substr(15), v, 4)) return fail("invalid EPSI preview header");
  // The fourth number is the count of data lines, not of rows; a row may span several lines.
  const int64_t width = v[0], height = v[1], depth = v[2], count = v[3];
  if (!dimensionsOK(width, height)) {
    return base::Unexpected(base::Errorf("EPSI preview dimensions %dx%d exceed limits", width, height));
  }
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8) {
    return base::Unexpected(base::Errorf("unsupported EPSI preview depth %d", depth));
  }
  const size_t following = lines.size() - header - 1;
  // This check lets the loop over the counted lines index them without a bounds test of its own.
  if (count < 1 || static_cast<uint64_t>(count) > following) {
    return base::Unexpected(base::Errorf("invalid EPSI preview line count %d", count));
  }
  // Rows are padded to whole bytes: 10 pixels of depth 1 take (10 + 7) / 8 = 2 bytes.
  const size_t rowBytes = static_cast<size_t>((depth * width + 7) / 8);
  const size_t need = rowBytes * static_cast<size_t>(height);
  std::string digits;
  bool overflow = false;  // no digit cap: the lines are part of the input already
  size_t blank = 0;
  size_t i = header + 1;
  for (; i <= header + static_cast<size_t>(count); ++i) {
    const size_t before = digits.size();
    if (!gatherDigits(lines[i], digits, SIZE_MAX, &overflow)) return fail("invalid EPSI preview data line");
    if (digits.size() == before) ++blank;
  }
  // Some writers (ghostscript's ps2epsi among them) put an empty "%" line
  // after every row yet count only the rows: when the counted lines fall
  // short, the data lines that follow are read too, up to what the rows need.
  if (blank > 0) {
    // With 4 rows, each followed by an empty line, and a count of 4, the counted lines hold just
    // two rows; this loop fetches the rest. It also stops at a line of the wrong form, such as
    // "%%EndPreview", which adds no digits.
    while (digits.size() < 2 * need && i < lines.size() &&
           gatherDigits(lines[i], digits, SIZE_MAX, &overflow)) {
      ++i;
    }
  }
  auto bytes = decodeHex(digits);
  if (!bytes) return base::Unexpected(base::Errorf("invalid EPSI preview hex data: %w", bytes.error()));
  // Surplus bytes are tolerated and ignored; too few would let the pixel loop read past the end.
  if (bytes->size() < need) return fail("EPSI preview data is truncated");

  FV_ASSIGN_OR_RETURN(pi::Image img, pi::Image::New(static_cast<int>(width), static_cast<int>(height)));
  const uint32_t maxSample = (1u << depth) - 1;
  for (int y = 0; y < height; ++y) {
    const auto* src = reinterpret_cast<const uint8_t*>(bytes->data()) + static_cast<size_t>(y) * rowBytes;
    uint8_t* row = img.MutableRow(y);
    for (int x = 0; x < width; ++x, row += 4) {
      const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(depth);
      // Samples are packed from the high bit down. At depth 2, pixel 1 starts at bit 2, so the
      // shift is 8 - 2 - 2 = 4. The allowed depths all divide 8, so a sample never straddles two
      // bytes.
      const uint32_t sample = (src[bit / 8] >> (8 - depth - bit % 8)) & maxSample;
      // Sample 0 is white and the largest sample black: at depth 2, sample 1 gives 255 - 85 = 170.
      const auto grey = static_cast<uint8_t>(255 - sample * 255 / maxSample);
      row[0] = row[1] = row[2] = grey;
      row[3] = 255;
    }
  }
  return encodePNG(img, "encode EPSI preview");
}

// Returns a view into eps, not a copy, so the input must outlive the result. The minimum of 30
// bytes covers the header fields read below.
base::Result<std::string_view> extractBinaryEPSTIFFPreview(std::string_view eps) {
  if (eps.size() < 30 || eps.substr(0, 4) != "\xC5\xD0\xD3\xC6") return fail("binary EPS header not found");
  auto le32 = [&](size_t at) {
    // The casts to uint8_t prevent sign extension, and the 64-bit result keeps the range checks
    // free of 32-bit wraparound.
    return static_cast<uint64_t>(static_cast<uint8_t>(eps[at])) |
           static_cast<uint64_t>(static_cast<uint8_t>(eps[at + 1])) << 8 |
           static_cast<uint64_t>(static_cast<uint8_t>(eps[at + 2])) << 16 |
           static_cast<uint64_t>(static_cast<uint8_t>(eps[at + 3])) << 24;
  };
  const uint64_t offset = le32(20), length = le32(24);
  if (length == 0) return fail("binary EPS has no TIFF preview");
  // The offset is compared with the size before it is subtracted, so the difference cannot wrap.
  // In a file of 1000 bytes, offset 900 with length 200 fails because 100 bytes remain. An offset
  // below 30 would point into the header.
  if (length > kMaxLinkedImageBytes || offset < 30 || offset > eps.size() || length > eps.size() - offset) {
    return fail("binary EPS TIFF preview range is invalid");
  }
  return eps.substr(offset, length);
}

}  // namespace folivant::idml
