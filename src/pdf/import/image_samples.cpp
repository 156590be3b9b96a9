#include "pdf/import/image_samples_p.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "base/bytes.h"
#include "pdf/content/color_functions.h"
#include "pdf/import/page_images.h"
#include "platform/image/decode.h"

namespace folivant::pdf::image_samples {

std::optional<double> numberOf(const Value& v) {
  if (v.kind() == Value::Kind::Integer) return static_cast<double>(v.AsInteger());
  if (v.kind() == Value::Kind::Real) return v.AsReal();
  return std::nullopt;
}

std::optional<int64_t> intEntry(const Document& doc, const Value& dict, std::string_view key) {
  const Value* v = dict.Find(key);
  if (v == nullptr) return std::nullopt;
  const Value r = doc.Resolve(*v);
  if (r.kind() == Value::Kind::Integer) return r.AsInteger();
  // A real no int64 holds counts as missing.
  if (r.kind() == Value::Kind::Real) return base::FloatToInt<int64_t>(r.AsReal());
  return std::nullopt;
}

uint8_t round255(double v) {
  if (std::isnan(v)) return 0;
  v = std::clamp(v, 0.0, 1.0) * 255.0;
  return static_cast<uint8_t>(std::floor(v + 0.5));
}

void setStraight(Image& img, int x, int y, Pixel p) {
  img.Set(x, y, platform::image::Premultiply(p.R, p.G, p.B, p.A));
}

Pixel cmykToRGB(uint32_t c, uint32_t m, uint32_t y, uint32_t k) {
  const uint32_t kk = 65535u - 257u * k;
  auto ch = [&](uint32_t v) { return static_cast<uint8_t>(((65535u - 257u * v) * kk / 65535u) >> 8); };
  return {ch(c), ch(m), ch(y), 255};
}

namespace {

// The sRGB pixel of components in the space's ranges; black where the
// conversion gives nothing.
Pixel convertedPixel(const colorSpaceInfo& cs, const std::vector<double>& v) {
  const auto rgb = cs.ToRGB ? cs.ToRGB(v) : std::nullopt;
  if (!rgb) return {0, 0, 0, 255};
  return {round255((*rgb)[0]), round255((*rgb)[1]), round255((*rgb)[2]), 255};
}

// The value ranges a space's components take (0 to 1 where it names none).
std::vector<double> defaultRanges(const colorSpaceInfo& cs) {
  std::vector<double> r = cs.Ranges;
  if (r.size() != static_cast<size_t>(2 * cs.Components)) {
    r.clear();
    for (int i = 0; i < cs.Components; ++i) r.insert(r.end(), {0.0, 1.0});
  }
  return r;
}

base::Result<SampleSpace> convertedSpace(const Document& doc, const Value& cs, std::string_view family) {
  auto info = resolveColorSpace(doc, cs);
  if (!info || !info->ToRGB || info->Components <= 0 || info->Components > 32) {
    return base::Errorf("unsupported colour space %q: its conversion cannot be read", family);
  }
  SampleSpace out{info->Components};
  out.convert = std::make_shared<const colorSpaceInfo>(std::move(*info));
  return out;
}

// Samples in a converted space (Lab, Separation, DeviceN) as pixels: each
// sample's components spread over the /Decode ranges (the space's own by
// default) and converted, the colours of samples already met remembered.
class ConvertedSamples {
 public:
  // `decode`: the image's /Decode numbers, two a component (empty: the
  // space's own ranges).
  ConvertedSamples(const colorSpaceInfo& cs, int bits, const std::vector<double>& decode)
      : cs_(cs), n_(cs.Components), ranges_(defaultRanges(cs)), values_(static_cast<size_t>(cs.Components)) {
    top_ = bits == 16 ? 255.0 : static_cast<double>((1 << bits) - 1);
    if (decode.size() == static_cast<size_t>(2 * n_)) ranges_ = decode;
  }

  // The pixel of the sample whose components (each 0-top, 8 bits at most)
  // are `raw`; none once the conversions a picture may take are spent.
  // A conversion (a tint transform's calculator, say) costs far more than
  // a lookup: past kExactConversions samples of three or more components
  // are converted at 4 bits a component (each the middle of its step),
  // and past kMostConversions the picture is given up.
  static constexpr int64_t kExactConversions = int64_t{1} << 18;
  static constexpr int64_t kMostConversions = int64_t{1} << 20;
  std::optional<Pixel> at(const uint8_t* raw) {
    const bool coarse = conversions_ > kExactConversions && n_ >= 3 && top_ >= 15;
    uint64_t key = coarse ? 1 : 0;
    const bool keyed = n_ <= 7;
    if (keyed) {
      for (int c = 0; c < n_; ++c) key = key << 8 | (coarse ? (raw[c] & 0xF0) | 0x08 : raw[c]);
      if (auto it = seen_.find(key); it != seen_.end()) return it->second;
    }
    if (++conversions_ > kMostConversions) return std::nullopt;
    for (int c = 0; c < n_; ++c) {
      const auto i = static_cast<size_t>(c);
      const double v = coarse ? std::min<double>((raw[c] & 0xF0) | 0x08, top_) : raw[c];
      values_[i] = ranges_[2 * i] + v * (ranges_[2 * i + 1] - ranges_[2 * i]) / top_;
    }
    const Pixel p = convertedPixel(cs_, values_);
    if (keyed) {
      // Bounded: a photograph in Lab has many colours, each met again.
      if (seen_.size() >= (std::size_t{1} << 16)) seen_.clear();
      seen_.emplace(key, p);
    }
    return p;
  }

 private:
  const colorSpaceInfo& cs_;
  int n_;
  std::vector<double> ranges_;
  std::vector<double> values_;
  double top_ = 255;
  int64_t conversions_ = 0;
  std::unordered_map<uint64_t, Pixel> seen_;
};

}  // namespace

base::Result<SampleSpace> spaceOf(const Document& doc, const Value& csValue, int depth) {
  if (depth > 4) return base::Errorf("colour space nested too deep");
  const Value cs = doc.Resolve(csValue);
  auto byName = [](std::string_view n) -> int {
    if (n == "DeviceGray" || n == "CalGray" || n == "G") return 1;
    if (n == "DeviceRGB" || n == "CalRGB" || n == "RGB") return 3;
    if (n == "DeviceCMYK" || n == "CMYK") return 4;
    return 0;
  };
  if (cs.kind() == Value::Kind::Name) {
    const int n = byName(cs.AsText());
    if (n == 0) return base::Errorf("unsupported colour space %q", cs.AsText());
    return SampleSpace{n};
  }
  if (cs.kind() == Value::Kind::Array && !cs.Items().empty()) {
    const Value family = doc.Resolve(cs.Items()[0]);
    const std::string f = family.kind() == Value::Kind::Name ? family.AsText() : "";
    if (f == "ICCBased" && cs.Items().size() >= 2) {
      const Value d = doc.Resolve(cs.Items()[1]);
      const int64_t n = intEntry(doc, d, "N").value_or(0);
      if (n == 1 || n == 3 || n == 4) return SampleSpace{static_cast<int>(n)};
      if (const Value* alt = d.Find("Alternate")) return spaceOf(doc, *alt, depth + 1);
      return base::Errorf("unsupported ICC component count %d", n);
    }
    if ((f == "Indexed" || f == "I") && cs.Items().size() >= 4) {
      FV_ASSIGN_OR_RETURN(SampleSpace base, spaceOf(doc, cs.Items()[1], depth + 1));
      const Value hv = doc.Resolve(cs.Items()[2]);
      std::string lookup;
      const Value& lk = cs.Items()[3];
      if (auto s = doc.StreamOf(lk)) {
        FV_ASSIGN_OR_RETURN(lookup, doc.DecodeStream(s->first, 32 * 256));
      } else {
        const Value l = doc.Resolve(lk);
        if (l.kind() != Value::Kind::String) return base::Errorf("unreadable indexed lookup");
        lookup = l.AsText();
      }
      return indexedOver(base, numberOf(hv).value_or(0), std::move(lookup));
    }
    if (f == "CalGray" || f == "CalRGB") return SampleSpace{byName(f)};
    if (f == "Lab" || ((f == "Separation" || f == "DeviceN") && cs.Items().size() >= 4)) {
      return convertedSpace(doc, cs, f);
    }
    return base::Errorf("unsupported colour space %q", f);
  }
  return base::Errorf("missing colour space");
}

base::Result<SampleSpace> indexedOver(const SampleSpace& base, double high, std::string lookup) {
  if (base.indexed) return base::Errorf("indexed over indexed colour space");
  SampleSpace out{1, true, base.components};
  // Samples are clamped to the highest index. One past any int64 clamps
  // nothing; every negative one acts as -1 (no entry), so the offset of an
  // index cannot overflow.
  out.hival = std::isnan(high) ? 0
                               : std::max<int64_t>(-1, base::FloatToInt<int64_t>(high).value_or(
                                                           high < 0 ? -1 : std::numeric_limits<int64_t>::max()));
  out.lookup = std::move(lookup);
  if (base.convert) {
    // Each entry's bytes spread over the base's ranges, converted once.
    const std::vector<double> ranges = defaultRanges(*base.convert);
    const int bc = base.components;
    const int64_t entries = std::min<int64_t>(out.hival + 1, 256);
    std::vector<double> v(static_cast<size_t>(bc));
    for (int64_t i = 0; i < entries; ++i) {
      for (int c = 0; c < bc; ++c) {
        const size_t at = static_cast<size_t>(i * bc + c);
        const double t = at < out.lookup.size() ? static_cast<uint8_t>(out.lookup[at]) / 255.0 : 0.0;
        v[static_cast<size_t>(c)] = ranges[2 * c] + t * (ranges[2 * c + 1] - ranges[2 * c]);
      }
      out.palette.push_back(convertedPixel(*base.convert, v));
    }
  }
  return out;
}

// Sample i (0-based within the row) of b bits, scaled to 0-255.
uint8_t sampleAt(const uint8_t* row, int64_t i, int bits, bool raw) {
  if (bits == 8) return row[i];
  if (bits == 16) return raw ? row[2 * i] : static_cast<uint8_t>((((row[2 * i] << 8) | row[2 * i + 1]) * 255u + 32767u) / 65535u);
  const int64_t bit = i * bits;
  const uint32_t v = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1u);
  if (raw) return static_cast<uint8_t>(v);
  const uint32_t m = (1u << bits) - 1u;
  return static_cast<uint8_t>((v * 255u + m / 2) / m);
}


std::vector<double> decodeNumbers(const Document& doc, const Value& dict, int count) {
  const Value* dv = dict.Find("Decode");
  if (dv == nullptr) return {};
  const Value arr = doc.Resolve(*dv);
  if (arr.kind() != Value::Kind::Array || arr.Items().size() < static_cast<size_t>(count)) return {};
  std::vector<double> d;
  for (int i = 0; i < count; ++i) {
    const auto v = numberOf(doc.Resolve(arr.Items()[static_cast<size_t>(i)]));
    if (!v || !std::isfinite(*v)) return {};
    d.push_back(*v);
  }
  return d;
}

SampleDecode sampleDecodeOf(const Document& doc, const Value& dict, const SampleSpace& space, int bits) {
  return sampleDecodeOf(decodeNumbers(doc, dict, 2 * (space.indexed ? 1 : space.components)), space, bits);
}

SampleDecode sampleDecodeOf(const std::vector<double>& d, const SampleSpace& space, int bits) {
  SampleDecode out;
  const int n = space.indexed ? 1 : space.components;
  if (d.size() < static_cast<size_t>(2 * n)) return out;
  if (space.indexed) {
    const double top = static_cast<double>((1 << std::min(bits, 8)) - 1);
    if (d[0] == 0 && d[1] == top) return out;
    out.index.resize(256);
    for (int raw = 0; raw < 256; ++raw) {
      const double v = std::round(d[0] + raw * (d[1] - d[0]) / top);
      out.index[static_cast<size_t>(raw)] = v < 0 ? 0 : v > 255 ? 255 : static_cast<int64_t>(v);
    }
    return out;
  }
  bool identity = true;
  for (int c = 0; c < n; ++c) {
    if (d[2 * c] < 0 || d[2 * c] > 1 || d[2 * c + 1] < 0 || d[2 * c + 1] > 1) return out;
    identity = identity && d[2 * c] == 0 && d[2 * c + 1] == 1;
  }
  if (identity) return out;
  out.component.resize(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    for (int v = 0; v < 256; ++v) {
      out.component[static_cast<size_t>(c)][static_cast<size_t>(v)] =
          round255(d[2 * c] + v / 255.0 * (d[2 * c + 1] - d[2 * c]));
    }
  }
  return out;
}



namespace {

// 8-bit grey, RGB or CMYK samples (a scan, a photograph) as opaque pixels,
// which need no premultiplying: the pixels the general loop of
// rawSamplesToImage gives, at a scan's size without a call a pixel. CMYK
// goes through one table of every (ink, black) pair.
class DevicePixels {
 public:
  DevicePixels(int components, const SampleDecode& decode) : n_(components) {
    for (int c = 0; c < 4; ++c) {
      for (int v = 0; v < 256; ++v) {
        dec_[c][v] = decode.component.size() > static_cast<size_t>(c) ? decode.component[c][v] : static_cast<uint8_t>(v);
      }
    }
    if (n_ == 4) {
      inkTimesBlack_.resize(size_t{256} * 256);
      for (uint32_t k = 0; k < 256; ++k) {
        for (uint32_t v = 0; v < 256; ++v) inkTimesBlack_[k * 256 + v] = cmykToRGB(v, 0, 0, k).R;
      }
    }
  }

  // The straight RGBA pixel of the sample at `s` into out[0..3]. The sample
  // is read whole before anything is written, so `out` may overlap it.
  void operator()(const uint8_t* s, uint8_t* out) const {
    if (n_ == 1) {
      out[0] = out[1] = out[2] = dec_[0][s[0]];
    } else if (n_ == 3) {
      const uint8_t r = dec_[0][s[0]], g = dec_[1][s[1]], b = dec_[2][s[2]];
      out[0] = r, out[1] = g, out[2] = b;
    } else {
      const uint8_t* row = inkTimesBlack_.data() + size_t{dec_[3][s[3]]} * 256;
      const uint8_t r = row[dec_[0][s[0]]], g = row[dec_[1][s[1]]], b = row[dec_[2][s[2]]];
      out[0] = r, out[1] = g, out[2] = b;
    }
    out[3] = 255;
  }

 private:
  int n_;
  std::array<std::array<uint8_t, 256>, 4> dec_{};
  std::vector<uint8_t> inkTimesBlack_;
};

// How an image's raw samples are read: size, stencil or colour space,
// depth and /Decode.
struct SampleLayout {
  int64_t w = 0, h = 0;
  bool stencil = false;
  bool invert = false;  // a stencil painted where its bits are 1
  int bits = 1;
  SampleSpace space{1};
  bool useDecode = true;
  SampleDecode decode;         // a space read directly
  std::vector<double> ranges;  // a converted space's /Decode (empty: its own)
  // 8-bit grey, RGB or CMYK samples, read by DevicePixels.
  bool device8() const {
    return !stencil && !space.convert && !space.indexed && bits == 8 &&
           (space.components == 1 || space.components == 3 || space.components == 4);
  }
};

// Whether `dataSize` bytes hold the samples.
base::Result<void> holdsSamples(const SampleLayout& l, std::size_t dataSize) {
  const int64_t rowBytes = (l.w * l.space.components * l.bits + 7) / 8;
  if (static_cast<int64_t>(dataSize) < rowBytes * l.h) {
    return base::Errorf("short image data: got %d bytes, need %d", dataSize, rowBytes * l.h);
  }
  return {};
}

base::Result<SampleLayout> sampleLayoutOf(const Document& doc, const Value& dict, std::size_t dataSize,
                                          const platform::pdf::ImageRecord& rec,
                                          const std::optional<SampleLayoutOverride>& given) {
  SampleLayout l;
  l.w = given ? given->width : intEntry(doc, dict, "Width").value_or(rec.Width);
  l.h = given ? given->height : intEntry(doc, dict, "Height").value_or(rec.Height);
  if (l.w <= 0 || l.h <= 0) return base::Errorf("invalid image size %dx%d", l.w, l.h);
  if (l.w > kMaxImportPixels / l.h) return base::Errorf("image of %dx%d pixels exceeds the import limit", l.w, l.h);
  const Value* im = dict.Find("ImageMask");
  l.stencil = !given && im != nullptr && doc.Resolve(*im).kind() == Value::Kind::Bool && doc.Resolve(*im).AsBool();
  if (l.stencil) {
    const Value* dv = dict.Find("Decode");
    if (dv != nullptr) {
      const Value d = doc.Resolve(*dv);
      if (d.kind() == Value::Kind::Array && !d.Items().empty()) l.invert = numberOf(d.Items()[0]).value_or(0) >= 0.5;
    }
  } else {
    // Checked before it is narrowed, so 2^32 + 8 is not taken for 8.
    const int64_t b = given ? 8 : intEntry(doc, dict, "BitsPerComponent").value_or(8);
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) return base::Errorf("unsupported bits per component %d", b);
    l.bits = static_cast<int>(b);
    const Value* cs = dict.Find("ColorSpace");
    if (cs == nullptr && !given) return base::Errorf("missing colour space");
    auto read = cs != nullptr ? spaceOf(doc, *cs) : base::Result<SampleSpace>(base::Errorf("missing colour space"));
    if (given && (!read || read->components != given->components)) {
      l.space = SampleSpace{given->components};
      l.useDecode = false;
    } else {
      if (!read) return read.error();
      l.space = std::move(*read);
    }
    if (l.space.components <= 0) return base::Errorf("unsupported colour space");
  }
  FV_TRY(holdsSamples(l, dataSize));
  // A /Decode array maps the samples before the colour space reads them:
  // [1 0] inverts a component, an Indexed image's range renumbers its
  // entries, a converted space's ranges are spread as given.
  if (!l.stencil && l.useDecode) {
    if (l.space.convert) l.ranges = decodeNumbers(doc, dict, 2 * l.space.components);
    else l.decode = sampleDecodeOf(doc, dict, l.space, l.bits);
  }
  return l;
}

// The image of samples laid out as `layout` says.
base::Result<Image> imageOfLayout(std::string_view data, const SampleLayout& layout) {
  const auto& [w, h, stencil, invert, bits, space, useDecode, decode, ranges] = layout;

  FV_ASSIGN_OR_RETURN(Image img, newCappedImage(w, h));
  const int64_t rowBytes = (w * space.components * bits + 7) / 8;
  if (layout.device8()) {
    const DevicePixels pixel(space.components, decode);
    const auto n = static_cast<size_t>(space.components);
    for (int64_t y = 0; y < h; ++y) {
      uint8_t* out = img.MutableRow(static_cast<int>(y));
      const auto* s = reinterpret_cast<const uint8_t*>(data.data()) + y * rowBytes;
      for (int64_t x = 0; x < w; ++x, s += n, out += 4) pixel(s, out);
    }
    return img;
  }
  auto dec = [&](int c, uint8_t v) { return decode.component.empty() ? v : decode.component[c][v]; };
  std::optional<ConvertedSamples> converted;
  if (space.convert) converted.emplace(*space.convert, bits, ranges);
  std::vector<uint8_t> raw(static_cast<size_t>(std::max(space.components, 1)));
  for (int64_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(data.data()) + y * rowBytes;
    for (int64_t x = 0; x < w; ++x) {
      Pixel p{0, 0, 0, 255};
      if (stencil) {
        const bool one = sampleAt(row, x, 1, true) != 0;
        const bool painted = one == invert;
        p = painted ? Pixel{0, 0, 0, 255} : Pixel{255, 255, 255, 255};
      } else if (converted) {
        const int64_t i = x * space.components;
        for (int c = 0; c < space.components; ++c) raw[static_cast<size_t>(c)] = sampleAt(row, i + c, bits, true);
        const auto q = converted->at(raw.data());
        if (!q) return base::Errorf("a picture of too many colours to convert from its colour space");
        p = *q;
      } else if (space.indexed) {
        const uint8_t r = sampleAt(row, x, bits, true);
        const int64_t idx = std::min<int64_t>(decode.index.empty() ? r : decode.index[r], space.hival);
        if (!space.palette.empty() || space.baseComponents > 4) {
          if (idx >= 0 && idx < static_cast<int64_t>(space.palette.size())) p = space.palette[static_cast<size_t>(idx)];
        } else {
          const size_t at = static_cast<size_t>(idx * space.baseComponents);
          auto lk = [&](int c) -> uint8_t {
            return at + c < space.lookup.size() ? static_cast<uint8_t>(space.lookup[at + c]) : 0;
          };
          if (space.baseComponents == 1) p = {lk(0), lk(0), lk(0), 255};
          else if (space.baseComponents == 3) p = {lk(0), lk(1), lk(2), 255};
          else p = cmykToRGB(lk(0), lk(1), lk(2), lk(3));
        }
      } else {
        const int64_t i = x * space.components;
        if (space.components == 1) {
          const uint8_t g = dec(0, sampleAt(row, i, bits));
          p = {g, g, g, 255};
        } else if (space.components == 3) {
          p = {dec(0, sampleAt(row, i, bits)), dec(1, sampleAt(row, i + 1, bits)), dec(2, sampleAt(row, i + 2, bits)),
               255};
        } else {
          p = cmykToRGB(dec(0, sampleAt(row, i, bits)), dec(1, sampleAt(row, i + 1, bits)),
                        dec(2, sampleAt(row, i + 2, bits)), dec(3, sampleAt(row, i + 3, bits)));
        }
      }
      setStraight(img, static_cast<int>(x), static_cast<int>(y), p);
    }
  }
  return img;
}

}  // namespace

// Raw samples of an image XObject (after its filters) as an image. With
// `given`, the samples are a JPEG's: 8 bits each, of the JPEG's size, read
// through the image's colour space where its component count agrees and
// as grey, RGB or CMYK inks otherwise (the /Decode array then unused).
base::Result<Image> rawSamplesToImage(const Document& doc, const Value& dict, std::string_view data,
                                      const platform::pdf::ImageRecord& rec,
                                      const std::optional<SampleLayoutOverride>& given) {
  FV_ASSIGN_OR_RETURN(const SampleLayout layout, sampleLayoutOf(doc, dict, data.size(), rec, given));
  return imageOfLayout(data, layout);
}

base::Result<Image> givenSamplesToImage(std::string_view data, const GivenSamples& given) {
  SampleLayout l;
  l.w = given.width, l.h = given.height;
  if (l.w <= 0 || l.h <= 0) return base::Errorf("invalid image size %dx%d", l.w, l.h);
  if (l.w > kMaxImportPixels / l.h) return base::Errorf("image of %dx%d pixels exceeds the import limit", l.w, l.h);
  if (given.bits != 1 && given.bits != 2 && given.bits != 4 && given.bits != 8 && given.bits != 16) {
    return base::Errorf("unsupported bits per component %d", given.bits);
  }
  l.bits = given.bits;
  l.space = given.space;
  if (l.space.components <= 0) return base::Errorf("unsupported colour space");
  FV_TRY(holdsSamples(l, data.size()));
  if (l.space.convert) {
    if (given.decode.size() >= static_cast<size_t>(2 * l.space.components)) {
      l.ranges.assign(given.decode.begin(), given.decode.begin() + 2 * l.space.components);
    }
  } else {
    l.decode = sampleDecodeOf(given.decode, l.space, l.bits);
  }
  return imageOfLayout(data, l);
}

base::Result<Picture> rawSamplesToPicture(const Document& doc, const Value& dict, std::string data,
                                          const platform::pdf::ImageRecord& rec,
                                          const std::optional<SampleLayoutOverride>& given) {
  FV_ASSIGN_OR_RETURN(const SampleLayout layout, sampleLayoutOf(doc, dict, data.size(), rec, given));
  if (!layout.device8()) {
    FV_ASSIGN_OR_RETURN(Image img, rawSamplesToImage(doc, dict, data, rec, given));
    data = std::string();
    return pictureOfImage(img);
  }
  // The pixels take the samples' own buffer, grown to four bytes a pixel
  // and filled from the last pixel back: a pixel is written at or after
  // where its sample is read, never over a sample still to be read. CMYK
  // samples need no more room at all.
  const auto n = static_cast<size_t>(layout.space.components);
  const auto pixels = static_cast<size_t>(layout.w * layout.h);
  data.resize(pixels * 4);
  const DevicePixels pixel(layout.space.components, layout.decode);
  auto* p = reinterpret_cast<uint8_t*>(data.data());
  for (size_t i = pixels; i-- > 0;) pixel(p + i * n, p + i * 4);
  Picture out;
  out.Width = layout.w, out.Height = layout.h;
  out.Pixels = std::move(data);
  return out;
}

// Whether a JPEG image is shown as the file stands: a header the decoder
// reads, samples in a space read as a device space of as many components,
// and a /Decode array that reads them as the file alone is read. Grey and
// RGB files keep the default decode. A CMYK file read alone follows the
// standalone convention (with an Adobe marker its samples are inverted
// inks), while inside a PDF its samples are inks unless /Decode
// [1 0 1 0 1 0 1 0] inverts them: where the two agree (print preparation
// writes marked files under that /Decode) the file is kept, with its inks.
// Anything else is decoded to its samples.
base::Result<bool> jpegKeepsFile(const Document& doc, const Value& dict, std::string_view data) {
  auto head = platform::image::DecodeJPEGSamplesConfig(data);
  if (!head) return base::Errorf("not JPEG data: %w", head.error());
  if (head->Width <= 0 || head->Height <= 0) return base::Errorf("not JPEG data: no image size");
  if (head->Components != 1 && head->Components != 3 && head->Components != 4) return false;
  const bool cmyk = head->Components == 4;
  const Value* im = dict.Find("ImageMask");
  if (!cmyk && im != nullptr && doc.Resolve(*im).kind() == Value::Kind::Bool && doc.Resolve(*im).AsBool()) return true;
  const Value* cs = dict.Find("ColorSpace");
  if (cs == nullptr) return !cmyk;
  auto space = spaceOf(doc, *cs);
  if (!space || space->indexed || space->convert || space->components != head->Components) return false;
  if (cmyk) {
    static const std::vector<double> kInverted{1, 0, 1, 0, 1, 0, 1, 0};
    const std::vector<double> d = decodeNumbers(doc, dict, 8);
    return head->AdobeMarker ? d == kInverted : sampleDecodeOf(d, *space, 8).component.empty();
  }
  const SampleDecode decode = sampleDecodeOf(doc, dict, *space, 8);
  return decode.component.empty();
}

// A JPEG image's pixels: its stored samples read as an image's raw
// samples are (inks are inks unless /Decode inverts them).
base::Result<Image> jpegSamplesToImage(const Document& doc, const Value& dict, std::string_view data,
                                       const platform::pdf::ImageRecord& rec) {
  FV_ASSIGN_OR_RETURN(auto head, platform::image::DecodeJPEGSamplesConfig(data));
  if (static_cast<int64_t>(head.Width) * head.Height > kMaxImportPixels) {
    return base::Errorf("image of %dx%d pixels exceeds the import limit", head.Width, head.Height);
  }
  FV_ASSIGN_OR_RETURN(auto js, platform::image::DecodeJPEGSamples(data));
  return rawSamplesToImage(doc, dict, js.Samples, rec, SampleLayoutOverride{js.Width, js.Height, js.Components});
}

base::Result<Picture> jpegSamplesToPicture(const Document& doc, const Value& dict, std::string_view data,
                                           const platform::pdf::ImageRecord& rec) {
  FV_ASSIGN_OR_RETURN(auto head, platform::image::DecodeJPEGSamplesConfig(data));
  if (static_cast<int64_t>(head.Width) * head.Height > kMaxImportPixels) {
    return base::Errorf("image of %dx%d pixels exceeds the import limit", head.Width, head.Height);
  }
  FV_ASSIGN_OR_RETURN(auto js, platform::image::DecodeJPEGSamples(data));
  const SampleLayoutOverride given{js.Width, js.Height, js.Components};
  return rawSamplesToPicture(doc, dict, std::move(js.Samples), rec, given);
}

namespace {

// Whether a JPEG 2000 image says its codestream holds its soft mask.
bool smaskInData(const Document& doc, const Value& dict) { return intEntry(doc, dict, "SMaskInData").value_or(0) != 0; }

}  // namespace

// Whether a JPEG 2000 image is read through its samples rather than as the
// file stands: a /ColorSpace of as many components as the codestream
// holds (an image whose alpha comes in the codestream has one more), and
// either a /Decode array but the default or a space not read as grey or
// RGB values (CMYK, Indexed, Lab, Separation, DeviceN), which the file's
// own decoding would show wrongly; or no /ColorSpace and a codestream of
// CMYK inks, which the file's own decoding takes for RGB and opacity. An
// error for data no decoder reads as JPEG 2000.
base::Result<bool> jpxReadsSamples(const Document& doc, const Value& dict, std::string_view data) {
  FV_ASSIGN_OR_RETURN(auto head, platform::image::DecodeJPEG2000SamplesConfig(data));
  const Value* im = dict.Find("ImageMask");
  if (im != nullptr && doc.Resolve(*im).kind() == Value::Kind::Bool && doc.Resolve(*im).AsBool()) return false;
  const Value* cs = dict.Find("ColorSpace");
  if (cs == nullptr) return head.Inks && !smaskInData(doc, dict);
  auto space = spaceOf(doc, *cs);
  if (!space || space->components != head.Components) return false;
  if (space->indexed || space->convert || (space->components != 1 && space->components != 3)) return true;
  return !sampleDecodeOf(doc, dict, *space, 8).component.empty();
}

namespace {

base::Result<std::pair<platform::image::JPEG2000Samples, SampleLayoutOverride>> jpxSamples(std::string_view data) {
  FV_ASSIGN_OR_RETURN(auto head, platform::image::DecodeJPEG2000SamplesConfig(data));
  if (static_cast<int64_t>(head.Width) * head.Height > kMaxImportPixels) {
    return base::Errorf("image of %dx%d pixels exceeds the import limit", head.Width, head.Height);
  }
  FV_ASSIGN_OR_RETURN(auto js, platform::image::DecodeJPEG2000Samples(data));
  const SampleLayoutOverride given{js.Width, js.Height, js.Components};
  return std::pair{std::move(js), given};
}

}  // namespace

base::Result<Image> jpxSamplesToImage(const Document& doc, const Value& dict, std::string_view data,
                                      const platform::pdf::ImageRecord& rec) {
  FV_ASSIGN_OR_RETURN(auto js, jpxSamples(data));
  return rawSamplesToImage(doc, dict, js.first.Samples, rec, js.second);
}

base::Result<Picture> jpxSamplesToPicture(const Document& doc, const Value& dict, std::string_view data,
                                          const platform::pdf::ImageRecord& rec) {
  FV_ASSIGN_OR_RETURN(auto js, jpxSamples(data));
  return rawSamplesToPicture(doc, dict, std::move(js.first.Samples), rec, js.second);
}

}  // namespace folivant::pdf::image_samples
