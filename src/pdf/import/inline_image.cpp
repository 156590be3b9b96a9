#include "pdf/import/inline_image.h"

#include <zlib.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include "pdf/content/tokenizer.h"
#include "pdf/import/page_images.h"
#include "pdf/import/path_geometry.h"
#include "platform/image/ccitt.h"
#include "platform/image/decode.h"
#include "platform/image/png_encoder.h"
#include "platform/pdf/inline_image_names.h"

namespace folivant::pdf {

namespace {

bool isWhite(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isDelim(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

std::string expandKey(std::string_view k) { return std::string(platform::pdf::InlineImageKeyName(k)); }

std::optional<double> parseNumber(std::string_view s) {
  double v = 0;
  const auto* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::vector<std::string> inlineFilterNames(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/') continue;
    size_t j = i + 1;
    while (j < text.size() && std::isalnum(static_cast<unsigned char>(text[j]))) ++j;
    if (j > i + 1) out.emplace_back(text.substr(i + 1, j - i - 1));
    i = j - 1;
  }
  return out;
}

base::Result<std::string> decodeASCIIHexFilter(std::string_view data) {
  std::string out;
  int hi = -1;
  for (unsigned char c : data) {
    if (c == '>') break;
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<char>(hi << 4 | v));
      hi = -1;
    }
  }
  if (hi >= 0) out.push_back(static_cast<char>(hi << 4));
  return out;
}

base::Result<std::string> decodeASCII85Filter(std::string_view data) {
  std::string text;
  for (unsigned char c : data) {
    if (!isWhite(c)) text.push_back(static_cast<char>(c));
  }
  if (text.size() >= 2 && text.ends_with("~>")) text.resize(text.size() - 2);
  std::string out;
  uint32_t group = 0;
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if (c == 'z' && n == 0) {
      out.append(4, '\0');
      continue;
    }
    if (c < 33 || c > 117) return base::Errorf("ascii85: illegal character %d at %d", int(c), i);
    const uint64_t next = uint64_t{group} * 85 + (c - 33);
    if (next > 0xffffffffu) return base::Errorf("ascii85: group out of range at %d", i);
    group = static_cast<uint32_t>(next);
    if (++n == 5) {
      for (int k = 3; k >= 0; --k) out.push_back(static_cast<char>(group >> (8 * k)));
      group = 0;
      n = 0;
    }
  }
  if (n == 1) return base::Errorf("ascii85: lone final character");
  if (n > 1) {
    for (int k = n; k < 5; ++k) group = group * 85 + 84;
    for (int k = 0; k < n - 1; ++k) out.push_back(static_cast<char>(group >> (8 * (3 - k))));
  }
  return out;
}

base::Result<std::string> decodeFlateFilter(std::string_view data) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return base::Errorf("flate: init failed");
  struct Closer {
    z_stream* z;
    ~Closer() { inflateEnd(z); }
  } closer{&zs};
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT32_MAX));
  std::string out;
  char buf[65536];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t got = sizeof buf - zs.avail_out;
    if (out.size() + got > kMaxImageDecodeBytes) {
      return base::Errorf("flate: decoded data exceed %d bytes", kMaxImageDecodeBytes);
    }
    out.append(buf, got);
    if (rc == Z_STREAM_END) return out;
    if (rc == Z_OK && (zs.avail_in > 0 || got > 0)) continue;
    // Damage or a cut stream: what came before it is kept.
    if (!out.empty()) return out;
    return base::Errorf("flate: %s", zs.msg != nullptr ? zs.msg : "no data decoded");
  }
}

base::Result<std::string> decodeRunLengthFilter(std::string_view data) {
  std::string out;
  size_t i = 0;
  while (i < data.size()) {
    const unsigned L = static_cast<unsigned char>(data[i++]);
    if (L == 128) break;
    size_t add = L < 128 ? L + 1 : 257 - L;
    if (out.size() + add > kMaxImageDecodeBytes) return base::Errorf("run length: decoded data too large");
    if (L < 128) {
      const size_t n = std::min<size_t>(L + 1, data.size() - i);
      out.append(data.substr(i, n));
      i += n;
    } else {
      if (i >= data.size()) break;
      out.append(257 - L, data[i++]);
    }
  }
  return out;
}

CCITTParams parseCCITTParams(std::string_view text) {
  CCITTParams p;
  size_t i = 0;
  while ((i = text.find('/', i)) != std::string_view::npos) {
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
    if (e > v && std::isdigit(static_cast<unsigned char>(text[e - 1]))) {
      value = std::string(text.substr(v, e - v));
    } else if (lower(text.substr(v, 4)) == "true") {
      value = "true";
    } else if (lower(text.substr(v, 5)) == "false") {
      value = "false";
    } else {
      i = j;
      continue;
    }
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
    i = j;
  }
  return p;
}

base::Result<std::string> decodeCCITTFilter(std::string_view data, std::string_view parms, int64_t width,
                                            int64_t height) {
  const CCITTParams p = parseCCITTParams(parms);
  const int64_t cols = width > 0 ? width : p.Columns;
  if (cols <= 0) return base::Errorf("ccitt: no column count");
  const int64_t rows = height > 0 ? height : p.Rows;
  platform::image::CCITTOptions o;
  o.K = p.K;
  o.Columns = static_cast<int>(std::min<int64_t>(cols, int64_t{1} << 30));
  o.Rows = static_cast<int>(std::clamp<int64_t>(rows, 0, int64_t{1} << 30));
  o.BlackIs1 = p.BlackIs1;
  o.EncodedByteAlign = p.EncodedByteAlign;
  o.Limit = kMaxImageDecodeBytes;
  FV_ASSIGN_OR_RETURN(auto r, platform::image::DecodeCCITT(data, o));
  if (r.Data.empty()) {
    if (r.Err) return base::Errorf("ccitt decode: %w", *r.Err);
    return base::Errorf("ccitt decode produced no data");
  }
  // Passing the output bound leaves the image unusable, never cut short.
  if (r.Err && r.Data.size() + (o.Columns + 7) / 8 > o.Limit) return *r.Err;
  return std::move(r.Data);
}

base::Result<std::string> inlineSamplesToPNG(std::string_view samples, int64_t width, int64_t height, int bits,
                                             std::string_view colorSpace) {
  std::string cs(colorSpace);
  if (!cs.empty() && cs[0] == '/') cs.erase(0, 1);
  enum { Gray, RGB, CMYK } kind;
  if (cs.empty() || cs == "G" || cs == "DeviceGray") kind = Gray;
  else if (cs == "RGB" || cs == "DeviceRGB") kind = RGB;
  else if (cs == "CMYK" || cs == "DeviceCMYK") kind = CMYK;
  else return base::Errorf("unsupported inline colour space %q", cs);
  if (width <= 0 || height <= 0 || width > kMaxImportPixels / height) {
    return base::Errorf("inline image of %dx%d pixels is out of range", width, height);
  }
  const int64_t px = width * height;
  int64_t need = 0;
  if (kind == Gray && bits == 8) need = px;
  else if (kind == Gray && bits == 1) need = height * ((width + 7) / 8);
  else if (kind == RGB && bits == 8) need = 3 * px;
  else if (kind == CMYK && bits == 8) need = 4 * px;
  else return base::Errorf("unsupported inline image: cs=%q bpc=%d", cs, bits);
  if (static_cast<int64_t>(samples.size()) < need) {
    if (kind == Gray) return base::Errorf(bits == 8 ? "short gray sample data" : "short 1-bit sample data");
    return base::Errorf(kind == RGB ? "short RGB sample data" : "short CMYK sample data");
  }
  FV_ASSIGN_OR_RETURN(auto img, newCappedImage(width, height));
  const auto* s = reinterpret_cast<const uint8_t*>(samples.data());
  const int64_t rowBytes = (width + 7) / 8;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      platform::image::Pixel p{0, 0, 0, 255};
      const int64_t i = y * width + x;
      if (kind == Gray && bits == 8) {
        p = {s[i], s[i], s[i], 255};
      } else if (kind == Gray) {
        const bool white = (s[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        const uint8_t v = white ? 255 : 0;
        p = {v, v, v, 255};
      } else if (kind == RGB) {
        p = {s[3 * i], s[3 * i + 1], s[3 * i + 2], 255};
      } else {
        const uint32_t k2 = 65535u - 257u * s[4 * i + 3];
        auto ch = [&](uint32_t v) { return static_cast<uint8_t>(((65535u - 257u * v) * k2 / 65535u) >> 8); };
        p = {ch(s[4 * i]), ch(s[4 * i + 1]), ch(s[4 * i + 2]), 255};
      }
      img.Set(static_cast<int>(x), static_cast<int>(y), p);
    }
  }
  return platform::image::EncodePNG(img);
}

std::optional<ImagePlacement> parseInlineImage(std::string_view token, const PDFMatrix& ctm) {
  // 1. "ID" with white space or a delimiter before it, white space or the
  // end after it.
  size_t id = std::string_view::npos;
  for (size_t i = 2; i + 1 < token.size(); ++i) {
    if (token[i] != 'I' || token[i + 1] != 'D') continue;
    const auto before = static_cast<unsigned char>(token[i - 1]);
    if (!isWhite(before) && !isDelim(before)) continue;
    if (i + 2 < token.size() && !isWhite(static_cast<unsigned char>(token[i + 2]))) continue;
    id = i;
    break;
  }
  if (id == std::string_view::npos) return std::nullopt;
  // 2. The data.
  size_t start = std::min(id + 3, token.size());
  size_t end = token.size();
  if (token.size() >= start + 2 && token.ends_with("EI")) {
    end -= 2;
    if (end > start && isWhite(static_cast<unsigned char>(token[end - 1]))) --end;
  }
  if (end <= start) return std::nullopt;
  std::string data(token.substr(start, end - start));
  // 3. The dictionary.
  std::map<std::string, std::string> dict;
  const std::vector<std::string> toks = tokenize(token.substr(2, id - 2));
  for (size_t i = 0; i < toks.size(); ++i) {
    if (toks[i].empty() || toks[i][0] != '/') continue;
    if (i + 1 >= toks.size()) break;
    dict[expandKey(std::string_view(toks[i]).substr(1))] = toks[i + 1];
    ++i;
  }
  auto get = [&](const char* k) -> std::string {
    auto it = dict.find(k);
    return it == dict.end() ? std::string() : it->second;
  };
  // 4. Inline stencil masks are not imported.
  if (lower(get("ImageMask")) == "true") return std::nullopt;
  // 5. Size and depth.
  const auto w = parseNumber(get("Width")), h = parseNumber(get("Height"));
  if (!w || !h || std::trunc(*w) <= 0 || std::trunc(*h) <= 0 || *w > 1e9 || *h > 1e9) return std::nullopt;
  const int64_t W = static_cast<int64_t>(*w), H = static_cast<int64_t>(*h);
  if (W > kMaxImportPixels / H) return std::nullopt;
  int bits = 8;
  if (auto b = parseNumber(get("BitsPerComponent")); b && std::trunc(*b) != 0 && std::fabs(*b) < 64) {
    bits = static_cast<int>(*b);
  }
  // 6. Filters in order.
  bool jpeg = false;
  for (const std::string& name : inlineFilterNames(get("Filter"))) {
    const std::string_view f = platform::pdf::InlineImageFilterName(name);
    base::Result<std::string> r = base::Errorf("unsupported filter");
    if (f == "ASCIIHexDecode") r = decodeASCIIHexFilter(data);
    else if (f == "ASCII85Decode") r = decodeASCII85Filter(data);
    else if (f == "FlateDecode") r = decodeFlateFilter(data);
    else if (f == "RunLengthDecode") r = decodeRunLengthFilter(data);
    else if (f == "CCITTFaxDecode") {
      r = decodeCCITTFilter(data, get("DecodeParms"), W, H);
      bits = 1;
    } else if (f == "DCTDecode") {
      jpeg = true;
      break;
    }
    if (!r) return std::nullopt;
    data = std::move(*r);
  }
  ImagePlacement p;
  if (jpeg) {
    auto cfg = platform::image::DecodeConfig(data);
    if (!cfg) return std::nullopt;
    p.InlineData = std::move(data);
    p.InlineMime = "image/jpeg";
    p.InlinePxW = cfg->Width;
    p.InlinePxH = cfg->Height;
  } else {
    auto png = inlineSamplesToPNG(data, W, H, bits, get("ColorSpace"));
    if (!png) return std::nullopt;
    p.InlineData = std::move(*png);
    p.InlineMime = "image/png";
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
  return p;
}

}  // namespace folivant::pdf
