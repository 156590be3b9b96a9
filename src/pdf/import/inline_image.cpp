/*
 * Turns the text of one inline image token into a placement and a decoded picture, and decodes the
 * filters and sample layouts such images use. readInlineImage finds the ID keyword, splits the
 * dictionary from the data, works out how many bytes the picture takes, runs the filter chain and
 * hands the result to one of three routes: stencil mask, JPEG or plain samples. finishInlineImage
 * has to follow it, because the placement carries no encoded bytes until then; parseInlineImage
 * runs both in a row. Failures travel back as error results, and the functions here keep no state
 * between calls.
 */
#include "pdf/import/inline_image.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "base/bytes.h"
#include "pdf/content/debug_log.h"
#include "pdf/content/tokenizer.h"
#include "pdf/import/image_samples_p.h"
#include "pdf/import/inline_image_p.h"
#include "pdf/import/page_images.h"
#include "pdf/import/path_geometry.h"
#include "platform/image/ccitt.h"
#include "platform/image/decode.h"
#include "platform/image/png_encoder.h"
#include "platform/pdf/filters.h"
#include "platform/pdf/inline_image_names.h"

namespace folivant::pdf {

using inline_internal::inlineSpace;

namespace {

// NUL counts as white space, as PDF syntax has it, which is why std::isspace would not do here.
bool isWhite(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isDelim(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

std::string expandKey(std::string_view k) { return std::string(platform::pdf::InlineImageKeyName(k)); }

// The whole text has to be one finite number: "12x" and the empty text of an absent key both give
// none. from_chars also takes "inf" and "nan", hence the isfinite test, and it refuses a leading
// "+".
std::optional<double> parseNumber(std::string_view s) {
  double v = 0;
  const auto* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, so a char has to pass through
  // unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Looks only for slashes, so a single name and an array of names read alike, and brackets and
// spaces need no handling. In "[/AHx /DCT]" the first slash is at 1 and the name ends at 5, giving
// "AHx", then "DCT".
std::vector<std::string> inlineFilterNames(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/') continue;
    size_t j = i + 1;
    while (j < text.size() && std::isalnum(static_cast<unsigned char>(text[j]))) ++j;
    if (j > i + 1) out.emplace_back(text.substr(i + 1, j - i - 1));
    // The loop's ++i then lands on j itself, which may be the next slash: "/A85/Fl" gives both
    // names. After a slash with no name behind it, this leaves i where it was.
    i = j - 1;
  }
  return out;
}

base::Result<std::string> decodeASCIIHexFilter(std::string_view data) {
  // The wanted size of SIZE_MAX asks for all of the output, where readInlineImage passes the byte
  // count its picture needs. This leaves kMaxImageDecodeBytes as the bound.
  return platform::pdf::DecodeFilters(data, {"ASCIIHexDecode"}, SIZE_MAX, kMaxImageDecodeBytes);
}

base::Result<std::string> decodeASCII85Filter(std::string_view data) {
  return platform::pdf::DecodeFilters(data, {"ASCII85Decode"}, SIZE_MAX, kMaxImageDecodeBytes);
}

base::Result<std::string> decodeFlateFilter(std::string_view data) {
  return platform::pdf::DecodeFilters(data, {"FlateDecode"}, SIZE_MAX, kMaxImageDecodeBytes);
}

base::Result<std::string> decodeRunLengthFilter(std::string_view data) {
  return platform::pdf::DecodeFilters(data, {"RunLengthDecode"}, SIZE_MAX, kMaxImageDecodeBytes);
}

// Scans for "/Key value" pairs without parsing the dictionary, so "<<" and ">>" are simply passed
// over. Keys not listed below are ignored, a missing key keeps its default, and the last of a
// repeated key wins.
CCITTParams parseCCITTParams(std::string_view text) {
  CCITTParams p;
  size_t i = 0;
  while ((i = text.find('/', i)) != std::string_view::npos) {
    // Steps past the slash before searching on, so that a slash without a name cannot be found
    // again and loop forever.
    size_t j = ++i;
    while (j < text.size() && std::isalnum(static_cast<unsigned char>(text[j]))) ++j;
    if (j == i) continue;
    const std::string key(text.substr(i, j - i));
    size_t v = j;
    while (v < text.size() && std::isspace(static_cast<unsigned char>(text[v]))) ++v;
    size_t e = v;
    if (e < text.size() && text[e] == '-') ++e;
    while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) ++e;
    std::string value;
    // A lone "-" moves e but ends in no digit, so it is not taken for a number. A fraction is cut
    // at its point: "1.5" reads as 1.
    if (e > v && std::isdigit(static_cast<unsigned char>(text[e - 1]))) {
      value = std::string(text.substr(v, e - v));
    } else if (lower(text.substr(v, 4)) == "true") {
      value = "true";
    } else if (lower(text.substr(v, 5)) == "false") {
      value = "false";
    } else {
      // The value is neither an integer nor a boolean. The search goes on right after the key, and
      // the parameter keeps what it had.
      i = j;
      continue;
    }
    // from_chars leaves n untouched when it fails, so a value too large for int, or a boolean
    // given to a numeric key, reads as 0.
    auto asInt = [&] {
      int n = 0;
      std::from_chars(value.data(), value.data() + value.size(), n);
      return n;
    };
    if (key == "K") p.K = asInt();
    else if (key == "Columns") p.Columns = asInt();
    else if (key == "Rows") p.Rows = asInt();
    else if (key == "BlackIs1") p.BlackIs1 = lower(value) == "true";
    else if (key == "EncodedByteAlign") p.EncodedByteAlign = lower(value) == "true";
    // Resumes after the key, not after the value; an integer or boolean holds no slash, so the
    // next find passes over it.
    i = j;
  }
  return p;
}

base::Result<std::string> decodeCCITTFilter(std::string_view data, std::string_view parms, int64_t width,
                                            int64_t height) {
  const CCITTParams p = parseCCITTParams(parms);
  // A positive width from the caller wins. Without one the parameters decide, and their default of
  // 1728 applies unless the text sets Columns; a Columns of 0 or less then ends in the error
  // below.
  const int64_t cols = width > 0 ? width : p.Columns;
  if (cols <= 0) return base::Errorf("ccitt: no column count");
  const int64_t rows = height > 0 ? height : p.Rows;
  platform::image::CCITTOptions o;
  o.K = p.K;
  // Capped at 2^30 so that the narrowing to int cannot overflow, nor the sum o.Columns + 7 further
  // down. Negative rows become 0.
  o.Columns = static_cast<int>(std::min<int64_t>(cols, int64_t{1} << 30));
  o.Rows = static_cast<int>(std::clamp<int64_t>(rows, 0, int64_t{1} << 30));
  o.BlackIs1 = p.BlackIs1;
  o.EncodedByteAlign = p.EncodedByteAlign;
  o.Limit = kMaxImageDecodeBytes;
  FV_ASSIGN_OR_RETURN(auto r, platform::image::DecodeCCITT(data, o));
  // An error together with some data is not fatal here: the rows decoded before the damage are
  // kept. Only a result without any data fails at this point.
  if (r.Data.empty()) {
    if (r.Err) return base::Errorf("ccitt decode: %w", *r.Err);
    return base::Errorf("ccitt decode produced no data");
  }
  // Passing the output bound leaves the image unusable, never cut short.
  if (r.Err && r.Data.size() + (o.Columns + 7) / 8 > o.Limit) return *r.Err;
  // Data is a member of r, so a plain return would copy it.
  return std::move(r.Data);
}

namespace {

enum class InlineSpace { Gray, RGB, CMYK };

// What inlineLayout finds out: how to read the samples and how many bytes have to be there before
// they may be indexed.
struct InlineLayout {
  InlineSpace kind;
  int64_t need;  // bytes of samples the picture takes
};

// Covers grey at 1 or 8 bits and RGB and CMYK at 8 bits; other combinations are errors.
// readInlineImage uses such an error as the sign to go through the general colour space reader, so
// widening this set also changes which route an image takes.
base::Result<InlineLayout> inlineLayout(int64_t width, int64_t height, int bits, std::string_view colorSpace) {
  std::string cs(colorSpace);
  if (!cs.empty() && cs[0] == '/') cs.erase(0, 1);
  InlineSpace kind;
  // An image that names no colour space is read as grey.
  if (cs.empty() || cs == "G" || cs == "DeviceGray") kind = InlineSpace::Gray;
  else if (cs == "RGB" || cs == "DeviceRGB") kind = InlineSpace::RGB;
  else if (cs == "CMYK" || cs == "DeviceCMYK") kind = InlineSpace::CMYK;
  else return base::Errorf("unsupported inline colour space %q", cs);
  // Dividing the cap avoids forming width * height before it is known to fit. The tests for zero
  // and below come first, which also keeps the division from dividing by zero.
  if (width <= 0 || height <= 0 || width > kMaxImportPixels / height) {
    return base::Errorf("inline image of %dx%d pixels is out of range", width, height);
  }
  const int64_t px = width * height;
  int64_t need = 0;
  // Rows of 1-bit samples are padded to whole bytes: 10 by 2 pixels take 2 * ((10 + 7) / 8) = 4
  // bytes, not 3.
  if (kind == InlineSpace::Gray && bits == 8) need = px;
  else if (kind == InlineSpace::Gray && bits == 1) need = height * ((width + 7) / 8);
  else if (kind == InlineSpace::RGB && bits == 8) need = 3 * px;
  else if (kind == InlineSpace::CMYK && bits == 8) need = 4 * px;
  else return base::Errorf("unsupported inline image: cs=%q bpc=%d", cs, bits);
  return InlineLayout{kind, need};
}

}  // namespace

namespace {

// The numbers of an array's text ("[1 0]"); empty when one is not a number.
std::vector<double> numbersOf(std::string_view arrayText) {
  std::string inner(arrayText);
  // With the brackets blanked, the tokenizer sees separate numbers instead of one array token.
  for (char& c : inner) {
    if (c == '[' || c == ']') c = ' ';
  }
  std::vector<double> out;
  for (const std::string& t : tokenize(inner)) {
    const auto v = parseNumber(t);
    // One bad entry drops the whole list, as a partial list would shift the pairs that follow it.
    if (!v) return {};
    out.push_back(*v);
  }
  return out;
}

// An 8-bit table per component of an inline image's /Decode array (each
// pair within 0 to 1); empty for none, the default or one not read.
std::vector<std::array<uint8_t, 256>> inlineDecodeTables(std::string_view decodeText, int components) {
  const std::vector<double> d = numbersOf(decodeText);
  // Too short an array, which includes an absent one, counts as the default. Entries beyond the
  // pairs needed are ignored.
  if (d.size() < static_cast<size_t>(2 * components)) return {};
  bool identity = true;
  for (int c = 0; c < 2 * components; ++c) {
    if (d[static_cast<size_t>(c)] < 0 || d[static_cast<size_t>(c)] > 1) return {};
    identity = identity && d[static_cast<size_t>(c)] == (c % 2 == 0 ? 0 : 1);
  }
  // An array of plain [0 1] pairs changes nothing. Returning no tables for it also lets
  // inlineJPEGPicture keep the JPEG file undecoded.
  if (identity) return {};
  std::vector<std::array<uint8_t, 256>> out(static_cast<size_t>(components));
  for (int c = 0; c < components; ++c) {
    const double lo = d[static_cast<size_t>(2 * c)], hi = d[static_cast<size_t>(2 * c + 1)];
    for (int v = 0; v < 256; ++v) {
      // Maps 0..255 linearly onto lo..hi and rounds to nearest. Under [1 0] a sample of 51 gives 1
      // - 0.2 = 0.8, stored as 204, while 0 becomes 255.
      out[static_cast<size_t>(c)][static_cast<size_t>(v)] =
          static_cast<uint8_t>(std::floor(std::clamp(lo + v / 255.0 * (hi - lo), 0.0, 1.0) * 255.0 + 0.5));
    }
  }
  return out;
}

// Converts samples to opaque pixels one at a time, applying the /Decode tables before any colour
// conversion. Surplus bytes after the picture's own are ignored; missing ones are an error.
base::Result<platform::image::Image> inlineSamplesToImage(std::string_view samples, int64_t width, int64_t height,
                                                          int bits, std::string_view colorSpace,
                                                          std::string_view decodeText = {}) {
  FV_ASSIGN_OR_RETURN(InlineLayout layout, inlineLayout(width, height, bits, colorSpace));
  const auto Gray = InlineSpace::Gray, RGB = InlineSpace::RGB;
  const InlineSpace kind = layout.kind;
  const int64_t need = layout.need;
  // The pixel loop indexes without further checks and relies on this test.
  if (static_cast<int64_t>(samples.size()) < need) {
    if (kind == Gray) return base::Errorf(bits == 8 ? "short gray sample data" : "short 1-bit sample data");
    return base::Errorf(kind == RGB ? "short RGB sample data" : "short CMYK sample data");
  }
  const auto tables = inlineDecodeTables(decodeText, kind == Gray ? 1 : kind == RGB ? 3 : 4);
  auto dec = [&](int c, uint8_t v) { return tables.empty() ? v : tables[static_cast<size_t>(c)][v]; };
  FV_ASSIGN_OR_RETURN(auto img, newCappedImage(width, height));
  const auto* s = reinterpret_cast<const uint8_t*>(samples.data());
  const int64_t rowBytes = (width + 7) / 8;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      platform::image::Pixel p{0, 0, 0, 255};
      const int64_t i = y * width + x;
      if (kind == Gray && bits == 8) {
        const uint8_t g = dec(0, s[i]);
        p = {g, g, g, 255};
      } else if (kind == Gray) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 of the row, shifted by 7 - 2
        // = 5. The bit is widened to 0 or 255 first, so the 8-bit tables serve 1-bit samples too.
        const bool white = (s[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        const uint8_t v = dec(0, white ? 255 : 0);
        p = {v, v, v, 255};
      } else if (kind == RGB) {
        p = {dec(0, s[3 * i]), dec(1, s[3 * i + 1]), dec(2, s[3 * i + 2]), 255};
      } else {
        // 257 * 255 = 65535 stretches 8 bits to 16, and k2 is the light the black ink lets
        // through. Each channel is then (1 - ink) * (1 - black) in 16 bits, cut to its high byte:
        // no ink with black 128 gives k2 = 32639 and a channel of 127. The largest product, 65535
        // * 65535, still fits in uint32_t, so wider factors would need a wider type.
        const uint32_t k2 = 65535u - 257u * dec(3, s[4 * i + 3]);
        auto ch = [&](uint32_t v) { return static_cast<uint8_t>(((65535u - 257u * v) * k2 / 65535u) >> 8); };
        p = {ch(dec(0, s[4 * i])), ch(dec(1, s[4 * i + 1])), ch(dec(2, s[4 * i + 2])), 255};
      }
      img.Set(static_cast<int>(x), static_cast<int>(y), p);
    }
  }
  return img;
}

// An inline image mask: the fill colour where a sample paints (0, or 1
// under /Decode [1 0]), clear elsewhere.
base::Result<Picture> inlineMaskPicture(std::string_view samples, int64_t width, int64_t height,
                                        std::string_view decodeText, const InlineFill& fill) {
  // Bounds the pixel count before any product is formed, as inlineLayout does; masks do not go
  // through that function.
  if (width <= 0 || height <= 0 || width > kMaxImportPixels / height) {
    return base::Errorf("inline image mask of %dx%d pixels is out of range", width, height);
  }
  const int64_t rowBytes = (width + 7) / 8;
  if (static_cast<int64_t>(samples.size()) < rowBytes * height) return base::Errorf("short inline image mask data");
  const std::vector<double> decode = numbersOf(decodeText);
  // Only the first entry matters, since a mask has a single pair. No array means that 0 bits
  // paint.
  const bool paintOne = !decode.empty() && decode[0] >= 0.5;
  // NaN is replaced before the clamp, which would let it through to a cast that is undefined for
  // it. 0.5 becomes floor(128.0) = 128.
  auto channel = [](double v) {
    return static_cast<char>(static_cast<uint8_t>(std::floor(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255.0 + 0.5)));
  };
  const char paint[4] = {channel(fill.R), channel(fill.G), channel(fill.B), static_cast<char>(255)};
  Picture pic;
  pic.Width = width, pic.Height = height;
  // Zero bytes are clear pixels, so the loop only has to write the painted ones, four bytes each:
  // red, green, blue and full alpha.
  pic.Pixels.assign(static_cast<size_t>(width * height) * 4, '\0');
  const auto* s = reinterpret_cast<const uint8_t*>(samples.data());
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      const bool one = (s[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
      if (one == paintOne) std::memcpy(pic.Pixels.data() + static_cast<size_t>(y * width + x) * 4, paint, 4);
    }
  }
  return pic;
}

}  // namespace

namespace {

// An inline JPEG's picture and pixel size: the file kept as it is where its
// own colours are the image's, else its samples read through the image's
// colour space and /Decode array.
base::Result<Picture> inlineJPEGPicture(std::string data, std::string_view colorSpace, std::string_view decodeText,
                                        const ColorSpaceMap* spaces, int64_t& width, int64_t& height) {
  // Data that only claims to be DCT (another format's header, or a JPEG
  // header without a size) gives no picture to place.
  auto head = platform::image::DecodeJPEGSamplesConfig(data);
  if (!head || head->Width <= 0 || head->Height <= 0) return base::Errorf("DCT data that is no JPEG");
  // The file's own size replaces whatever the image dictionary said, and reaches the placement
  // through these references.
  width = head->Width;
  height = head->Height;
  // A space of the resources or an Indexed array that reads as many
  // components as the file stores (a spot colour over a grey JPEG) reads
  // its samples; the device spaces read them as the file's own colours.
  std::optional<image_samples::SampleSpace> read;
  if (!colorSpace.empty()) {
    // A space that cannot be read, or whose component count differs from the file's, is not an
    // error: the picture falls back to the file's own colours.
    auto sp = inlineSpace(colorSpace, spaces);
    if (sp && sp->components == head->Components && (sp->indexed || sp->convert)) read = std::move(*sp);
  }
  // Grey and three-component files without an effective /Decode stay as they are. Four-component
  // files go on to be decoded and converted.
  if (!read && (head->Components == 1 || head->Components == 3) &&
      inlineDecodeTables(decodeText, head->Components).empty()) {
    return pictureOfFile(std::move(data), "image/jpeg");
  }
  // CMYK samples are inks as stored; a /Decode array maps them first.
  if (static_cast<int64_t>(head->Width) * head->Height > kMaxImportPixels) {
    return base::Errorf("image of %dx%d pixels exceeds the import limit", head->Width, head->Height);
  }
  FV_ASSIGN_OR_RETURN(auto js, platform::image::DecodeJPEGSamples(data));
  const std::string_view cs = js.Components == 1 ? "G" : js.Components == 3 ? "RGB" : "CMYK";
  auto img = read ? image_samples::givenSamplesToImage(
                        js.Samples, image_samples::GivenSamples{js.Width, js.Height, 8, std::move(*read),
                                                                numbersOf(decodeText)})
                  : inlineSamplesToImage(js.Samples, js.Width, js.Height, 8, cs, decodeText);
  if (!img) return img.error();
  return pictureOfImage(*img);
}

}  // namespace

// Takes just the layouts inlineLayout knows and no /Decode array, so samples keep their default
// meaning.
base::Result<std::string> inlineSamplesToPNG(std::string_view samples, int64_t width, int64_t height, int bits,
                                             std::string_view colorSpace) {
  FV_ASSIGN_OR_RETURN(auto img, inlineSamplesToImage(samples, width, height, bits, colorSpace));
  return platform::image::EncodePNG(img);
}

// Expects a token that starts with the two bytes "BI", which are skipped without being checked.
// The size and filter checks come before decoding, so an image refused by them costs no decoding
// work.
base::Result<InlinePicture> readInlineImage(std::string_view token, const PDFMatrix& ctm, const InlineFill& fill,
                                            const ColorSpaceMap* spaces) {
  // 1. "ID" with white space or a delimiter before it, white space or the
  // end after it.
  size_t id = std::string_view::npos;
  // The first match ends the search, so the same two letters further on in binary data do no harm.
  // Starting at 2 steps over "BI" and keeps token[i - 1] in range.
  for (size_t i = 2; i + 1 < token.size(); ++i) {
    if (token[i] != 'I' || token[i + 1] != 'D') continue;
    const auto before = static_cast<unsigned char>(token[i - 1]);
    if (!isWhite(before) && !isDelim(before)) continue;
    if (i + 2 < token.size() && !isWhite(static_cast<unsigned char>(token[i + 2]))) continue;
    id = i;
    break;
  }
  if (id == std::string_view::npos) return base::Errorf("no ID keyword");
  // 2. The data, after one white-space byte or a CR LF pair (which
  // writers put there as one line end).
  size_t start = std::min(id + 3, token.size());
  // Only a full CR LF counts as two bytes. After any other white space, the next byte already
  // belongs to the image even if it looks like white space.
  if (id + 3 < token.size() && token[id + 2] == '\r' && token[id + 3] == '\n') start = id + 4;
  size_t end = token.size();
  // A token without "EI" keeps its data to the end. The length test stops the keyword from
  // overlapping the separator after "ID".
  if (token.size() >= start + 2 && token.ends_with("EI")) {
    end -= 2;
    // One byte of white space at most is dropped, as any before it may be sample data.
    if (end > start && isWhite(static_cast<unsigned char>(token[end - 1]))) --end;
  }
  if (end <= start) return base::Errorf("no image data");
  std::string data(token.substr(start, end - start));
  // 3. The dictionary.
  std::map<std::string, std::string> dict;
  const std::vector<std::string> toks = tokenize(token.substr(2, id - 2));
  // Walks key and value pairs. A token that is no name where a key is due is skipped alone, which
  // brings the walk back in step; a name in the value place, as in "/CS /RGB", is taken as the
  // value. A key at the very end has no value and is dropped, and the last of a repeated key wins.
  for (size_t i = 0; i < toks.size(); ++i) {
    if (toks[i].empty() || toks[i][0] != '/') continue;
    if (i + 1 >= toks.size()) break;
    dict[expandKey(std::string_view(toks[i]).substr(1))] = toks[i + 1];
    ++i;
  }
  // An absent key gives empty text, which the readers below take as "not given": parseNumber
  // returns none, numbersOf an empty list and inlineLayout grey.
  auto get = [&](const char* k) -> std::string {
    auto it = dict.find(k);
    return it == dict.end() ? std::string() : it->second;
  };
  // 4. A stencil mask paints the fill colour.
  const bool mask = lower(get("ImageMask")) == "true";
  // 5. Size and depth.
  const auto w = parseNumber(get("Width")), h = parseNumber(get("Height"));
  // Truncating first refuses sizes between 0 and 1, which would become empty pictures. Passing
  // this test also makes H at least 1 for the division below.
  if (!w || !h || std::trunc(*w) <= 0 || std::trunc(*h) <= 0 || *w > 1e9 || *h > 1e9) {
    return base::Errorf("no usable width and height");
  }
  // Both are finite and within (0, 1e9] here: the conversions cannot fail.
  const int64_t W = base::FloatToInt<int64_t>(*w).value_or(0), H = base::FloatToInt<int64_t>(*h).value_or(0);
  if (W > kMaxImportPixels / H) return base::Errorf("image of %dx%d pixels exceeds the import limit", W, H);
  int bits = 8;
  // A missing, zero or oversized depth leaves the default of 8. An unusual but sane one is kept
  // and judged later, once the colour space is known.
  if (auto b = parseNumber(get("BitsPerComponent")); b && std::trunc(*b) != 0 && std::fabs(*b) < 64) {
    bits = base::FloatToInt<int>(*b).value_or(8);
  }
  // Mask samples are single bits whatever the dictionary says.
  if (mask) bits = 1;
  // 6. Filters in order. Only the bytes the picture needs are decoded:
  // every stage stops when the one after it has what it asks for.
  std::vector<std::string> chain;
  bool jpeg = false;
  size_t ccitt = SIZE_MAX;  // the place of a CCITT filter in `chain`
  for (const std::string& name : inlineFilterNames(get("Filter"))) {
    const std::string_view f = platform::pdf::InlineImageFilterName(name);
    if (f == "DCTDecode") {
      jpeg = true;
      // The JPEG decoder takes over from here, so names after DCTDecode are not looked at.
      break;
    }
    if (f == "CCITTFaxDecode") {
      if (ccitt != SIZE_MAX) return base::Errorf("two CCITT filters");
      // Taken before the name is appended, so it is the index of the CCITT filter itself. Only one
      // place is remembered, hence the refusal of a second.
      ccitt = chain.size();
      // CCITT output is packed 1-bit rows, which overrides the stated depth before the layout is
      // worked out.
      bits = 1;
    } else if (!platform::pdf::IsStreamingFilter(f)) {
      return base::Errorf("unsupported filter %q", f);
    }
    chain.emplace_back(f);
  }
  if (mask && jpeg) return base::Errorf("a JPEG image mask");
  // Stays 0 for a JPEG, whose decoded size does not follow from the dictionary.
  int64_t need = 0;
  // Samples the device layouts below do not cover (another depth, an
  // Indexed space, a space of the resources) are read as an image
  // XObject's are, through their colour space.
  std::optional<image_samples::SampleSpace> space;
  if (mask) {
    need = H * ((W + 7) / 8);
  } else if (!jpeg) {
    if (auto layout = inlineLayout(W, H, bits, get("ColorSpace"))) {
      need = layout->need;
    } else {
      // An absent colour space is spelled as "G" here, to match the grey that inlineLayout
      // assumes.
      FV_ASSIGN_OR_RETURN(space, inlineSpace(get("ColorSpace").empty() ? "G" : get("ColorSpace"), spaces));
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
        return base::Errorf("unsupported inline image: bpc=%d", bits);
      }
      // Rows are padded to whole bytes: 10 pixels of one 4-bit component take (40 + 7) / 8 = 5
      // bytes a row.
      need = H * ((W * space->components * bits + 7) / 8);
    }
  }
  const size_t coded = codedImageLimit(W, H);
  // CCITT needs the picture's size and its own parameters, so it is run apart and splits the
  // chain. With /A85 then /CCF the place is 1: ASCII85Decode runs first, then the CCITT decoder,
  // and both names are erased. Whatever is left runs on the result below.
  if (ccitt != SIZE_MAX) {
    const std::vector<std::string> before(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(ccitt));
    // Asks for one byte more than the limit, so merely reaching the limit does not satisfy the
    // request.
    FV_ASSIGN_OR_RETURN(std::string in, platform::pdf::DecodeFilters(data, before, coded + 1, coded));
    FV_ASSIGN_OR_RETURN(data, decodeCCITTFilter(in, get("DecodeParms"), W, H));
    chain.erase(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(ccitt) + 1);
  }
  {
    // A mask or plain samples need an exact count. For a JPEG the chain yields the compressed
    // file, which is bounded by the coded limit instead.
    const size_t want = jpeg ? coded + 1 : static_cast<size_t>(need);
    FV_ASSIGN_OR_RETURN(data, platform::pdf::DecodeFilters(data, chain, want, jpeg ? coded : kMaxImageDecodeBytes));
  }
  InlinePicture out;
  ImagePlacement& p = out.Placement;
  if (mask) {
    FV_ASSIGN_OR_RETURN(out.Picture, inlineMaskPicture(data, W, H, get("Decode"), fill));
    p.InlinePxW = W;
    p.InlinePxH = H;
  } else if (jpeg) {
    // Hands over the placement's pixel size fields to be filled from the JPEG header, where the
    // other two routes store W and H.
    FV_ASSIGN_OR_RETURN(out.Picture, inlineJPEGPicture(std::move(data), get("ColorSpace"), get("Decode"), spaces,
                                                       p.InlinePxW, p.InlinePxH));
  } else {
    // An engaged space means inlineLayout refused this image, and need was computed from that
    // space; the choice here has to match the one made there. The space is moved out and is not
    // used again.
    auto img = space ? image_samples::givenSamplesToImage(
                           data, image_samples::GivenSamples{W, H, bits, std::move(*space), numbersOf(get("Decode"))})
                     : inlineSamplesToImage(data, W, H, bits, get("ColorSpace"), get("Decode"));
    if (!img) return img.error();
    FV_ASSIGN_OR_RETURN(out.Picture, pictureOfImage(*img));
    p.InlinePxW = W;
    p.InlinePxH = H;
  }
  p.Name = "InlineImage";
  const ImageGeometry g = imageUnitSquareGeometry(ctm);
  p.X = g.X;
  p.Y = g.Y;
  p.Width = g.Width;
  p.Height = g.Height;
  p.Rotation = g.Rotation;
  p.Mirrored = g.Mirrored;
  return out;
}

// Clips first, then mirrors, then crops, so the clip mask meets the unflipped pixels and the crop
// edges count on the flipped ones. The placement's data fields are written only once encoding has
// succeeded.
bool finishInlineImage(ImagePlacement& p, const Picture& picture, bool steps) {
  std::optional<Picture> changed;
  // Without a step to apply, the picture is not decoded at all and goes to the encoder as it came,
  // so a JPEG file is not turned into pixels here.
  if (steps && (!p.ClipMask.empty() || p.Mirrored || p.Crop)) {
    auto pixels = decodedPicture(picture);
    auto step = [&](const char* what, auto&& fn) {
      base::Result<std::optional<Picture>> r = [&]() -> base::Result<std::optional<Picture>> {
        if (changed) return fn(std::move(*changed));
        if (!pixels) return pixels.error();
        // The decoded copy is this step's own.
        return fn(std::move(*pixels));
      }();
      if (!r) DebugLog("[PDF Import] Inline image %s failed: %v", what, r.error());
      else if (*r) changed = std::move(**r);
    };
    if (!p.ClipMask.empty()) {
      step("clip mask", [&](auto&& pic) {
        return clipPicture(std::forward<decltype(pic)>(pic), p.ClipMask, p.ClipMaskEvenOdd, p.ClipViewport);
      });
    }
    if (p.Mirrored) {
      // The mirror gives a plain picture, wrapped in an optional to fit the result type that step
      // works with.
      step("mirror", [](auto&& pic) -> base::Result<std::optional<Picture>> {
        FV_ASSIGN_OR_RETURN(Picture m, mirrorPicture(std::forward<decltype(pic)>(pic)));
        return std::optional<Picture>(std::move(m));
      });
    }
    if (p.Crop) {
      step("crop", [&](auto&& pic) {
        return cropPicture(std::forward<decltype(pic)>(pic), p.Crop->Left, p.Crop->Top, p.Crop->Right,
                           p.Crop->Bottom);
      });
    }
  }
  auto enc = encodePicture(changed ? *changed : picture);
  if (!enc) return false;
  p.InlineData = std::move(enc->Bytes);
  p.InlineMime = std::move(enc->Mime);
  return true;
}

// Passes no resource colour spaces, so a /CS that names one cannot be resolved here. The
// placement's clip, mirror and crop steps are left out too, and the reason for a failure is
// dropped.
std::optional<ImagePlacement> parseInlineImage(std::string_view token, const PDFMatrix& ctm) {
  auto read = readInlineImage(token, ctm, InlineFill{});
  if (!read || !finishInlineImage(read->Placement, read->Picture, false)) return std::nullopt;
  return std::move(read->Placement);
}

}  // namespace folivant::pdf
