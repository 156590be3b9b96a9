// RGB matrix/TRC profiles to sRGB.
//
// The profile is read by the tag table alone: the six tags the conversion
// needs are taken by signature (a later entry replacing an earlier one), and
// every entry, needed or not, must lie inside the declared profile size.
// A pixel goes through its tone curves into the profile connection space
// (XYZ under D50), through the fixed Bradford matrix to D65, through the
// sRGB primaries to linear sRGB and through the sRGB transfer function.
#include "colorprofile/colorprofile.h"

#include <cmath>
#include <memory>

#include "base/utf8.h"
#include "colorprofile/colorprofile_p.h"
#include "platform/image/decode.h"
#include "platform/image/png_encoder.h"

namespace folivant::colorprofile {

namespace pi = platform::image;

namespace {



// s15Fixed16: a signed 32-bit integer over 65536.
double fixed16(std::string_view b, size_t at) {
  return static_cast<double>(static_cast<int32_t>(be32(b, at))) * 1.52587890625e-05;
}

std::unexpected<base::Error> fail(const char* text) { return base::Unexpected(base::Error(text)); }

}  // namespace

// Not-a-number (a parametric curve of a damaged profile can give one) counts
// as 0, so no channel is ever converted from it.
double clamp(double v) {
  if (!(v > 0)) return 0;
  if (v > 1) return 1;
  return v;
}

toneCurve parametricCurve(std::vector<double> params, int type) {
  params.resize(7, 0.0);
  const double g = params[0], a = params[1], b = params[2], c = params[3], d = params[4], e = params[5],
               f = params[6];
  auto P = [g, a, b](double x) {
    double base = a * x + b;
    if (base < 0) base = 0;
    return std::pow(base, g);
  };
  switch (type) {
    case 0: return [g](double x) { return std::pow(clamp(x), g); };
    case 1:
      return [P, a, b](double x) {
        x = clamp(x);
        if (a == 0 || x < -b / a) return 0.0;
        return P(x);
      };
    case 2:
      return [P, a, b, c](double x) {
        x = clamp(x);
        if (a == 0 || x < -b / a) return c;
        return P(x) + c;
      };
    case 3:
      return [P, c, d](double x) {
        x = clamp(x);
        if (x < d) return c * x;
        return P(x);
      };
    default:
      return [P, c, d, e, f](double x) {
        x = clamp(x);
        if (x < d) return c * x + f;
        return P(x) + e;
      };
  }
}

base::Result<std::array<double, 3>> parseXYZ(std::string_view tag) {
  if (tag.size() < 20 || tag.substr(0, 4) != "XYZ ") return fail("missing or invalid XYZ tag");
  return std::array<double, 3>{fixed16(tag, 8), fixed16(tag, 12), fixed16(tag, 16)};
}

base::Result<toneCurve> parseCurve(std::string_view tag) {
  if (tag.size() < 12) return fail("missing or truncated curve tag");
  const std::string_view type = tag.substr(0, 4);
  if (type == "curv") {
    const uint64_t n = be32(tag, 8);
    if (12 + 2 * n > tag.size()) return fail("truncated sampled curve");
    if (n == 0) return toneCurve([](double x) { return clamp(x); });
    if (n == 1) {
      const double gamma = be16(tag, 12) * 0.00390625;  // u8Fixed8
      return toneCurve([gamma](double x) { return std::pow(clamp(x), gamma); });
    }
    auto table = std::make_shared<std::vector<double>>(n);
    for (uint64_t i = 0; i < n; ++i) (*table)[i] = be16(tag, 12 + 2 * i) / 65535.0;
    return toneCurve([table](double x) {
      const std::vector<double>& E = *table;
      const size_t last = E.size() - 1;
      const double xp = clamp(x) * static_cast<double>(last);
      const size_t i = static_cast<size_t>(xp);
      if (i >= last) return E[last];
      const double f = xp - static_cast<double>(i);
      return (1 - f) * E[i] + f * E[i + 1];
    });
  }
  if (type == "para") {
    const int fn = static_cast<int>(be16(tag, 8));
    if (fn > 4) return base::Unexpected(base::Errorf("unsupported parametric curve type %d", fn));
    static constexpr int kCounts[] = {1, 3, 4, 5, 7};
    const int count = kCounts[fn];
    if (tag.size() < 12 + 4 * static_cast<size_t>(count)) return fail("truncated parametric curve");
    std::vector<double> params;
    for (int i = 0; i < count; ++i) params.push_back(fixed16(tag, 12 + 4 * static_cast<size_t>(i)));
    return parametricCurve(std::move(params), fn);
  }
  return base::Unexpected(base::Errorf("unsupported ICC curve type %q", type));
}

base::Status forEachTag(std::string_view profile, uint64_t size,
                        const std::function<void(std::string_view sig, std::string_view data)>& take) {
  const uint64_t t = be32(profile, 128);
  if (t > kMaxICCTags || 132 + 12 * t > size) return fail("invalid ICC tag table");
  for (uint64_t i = 0; i < t; ++i) {
    const size_t at = 132 + 12 * i;
    const std::string_view sig = profile.substr(at, 4);
    const uint64_t o = be32(profile, at + 4), z = be32(profile, at + 8);
    if (o > size || z > size - o) return base::Unexpected(base::Errorf("invalid ICC tag %q bounds", sig));
    take(sig, profile.substr(o, z));
  }
  return base::Ok();
}

base::Result<rgbProfile> parseRGBProfile(std::string_view profile) {
  if (profile.size() < 132 || profile.substr(36, 4) != "acsp") return fail("invalid ICC profile header");
  const uint64_t d = be32(profile, 0);
  if (d < 132 || d > profile.size()) return fail("invalid ICC profile size");
  if (profile.substr(16, 4) != "RGB " || profile.substr(20, 4) != "XYZ ") {
    return fail("unsupported ICC color space or PCS");
  }
  static constexpr std::string_view kNeeded[] = {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};
  std::string_view data[6];
  FV_TRY(forEachTag(profile, d, [&](std::string_view sig, std::string_view tag) {
    for (int k = 0; k < 6; ++k) {
      if (sig == kNeeded[k]) data[k] = tag;
    }
  }));

  rgbProfile out;
  std::array<double, 3>* xyz[] = {&out.red, &out.green, &out.blue};
  for (int k = 0; k < 3; ++k) {
    auto v = parseXYZ(data[k]);
    if (!v) return base::Unexpected(base::Errorf("ICC %s: %w", kNeeded[k], v.error()));
    *xyz[k] = *v;
  }
  toneCurve* curves[] = {&out.redTRC, &out.greenTRC, &out.blueTRC};
  for (int k = 0; k < 3; ++k) {
    auto c = parseCurve(data[3 + k]);
    if (!c) return base::Unexpected(base::Errorf("ICC %s: %w", kNeeded[3 + k], c.error()));
    *curves[k] = std::move(*c);
  }
  return out;
}

void xyzD50ToSRGB(const std::array<double, 3>& xyz, uint8_t out[3]) {
  const double X = xyz[0], Y = xyz[1], Z = xyz[2];
  // D50 to D65, fixed Bradford.
  const double Xa = 0.9555766 * X + -0.0230393 * Y + 0.0631636 * Z;
  const double Ya = -0.0282895 * X + 1.0099416 * Y + 0.0210077 * Z;
  const double Za = 0.0122982 * X + -0.0204830 * Y + 1.3299098 * Z;
  const double R = 3.2404542 * Xa + -1.5371385 * Ya + -0.4985314 * Za;
  const double G = -0.9692660 * Xa + 1.8760108 * Ya + 0.0415560 * Za;
  const double B = 0.0556434 * Xa + -0.2040259 * Ya + 1.0572252 * Za;
  out[0] = encodeSRGB(R), out[1] = encodeSRGB(G), out[2] = encodeSRGB(B);
}

uint8_t encodeSRGB(double v) {
  v = clamp(v);
  if (v <= 0.0031308) {
    v = 12.92 * v;
  } else {
    v = 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
  }
  v = clamp(v);
  return static_cast<uint8_t>(std::round(v * 255));
}

base::Result<pi::Image> ConvertToSRGB(const pi::Image& img, std::string_view profile) {
  FV_ASSIGN_OR_RETURN(rgbProfile p, parseRGBProfile(profile));
  FV_ASSIGN_OR_RETURN(pi::Image out, pi::Image::New(img.Bounds()));
  // The curves see only n / 255, so each is evaluated once per level.
  double lut[3][256];
  const toneCurve* curves[] = {&p.redTRC, &p.greenTRC, &p.blueTRC};
  for (int k = 0; k < 3; ++k) {
    for (int n = 0; n < 256; ++n) lut[k][n] = (*curves[k])(n / 255.0);
  }
  const pi::ImageRect b = img.Bounds();
  for (int y = b.Min.Y; y < b.Max.Y; ++y) {
    const uint8_t* src = img.Row(y);
    uint8_t* dst = out.MutableRow(y);
    for (int x = 0; x < b.Dx(); ++x, src += 4, dst += 4) {
      // 8-bit premultiplied as 16-bit (c * 0x101), un-premultiplied, high byte.
      const uint32_t a16 = src[3] * 0x101u;
      uint8_t c8[3], a8;
      if (a16 == 0xffff) {
        for (int k = 0; k < 3; ++k) c8[k] = src[k];
        a8 = 255;
      } else if (a16 == 0) {
        c8[0] = c8[1] = c8[2] = 0;
        a8 = 0;
      } else {
        for (int k = 0; k < 3; ++k) c8[k] = static_cast<uint8_t>((src[k] * 0x101u * 0xffffu / a16) >> 8);
        a8 = static_cast<uint8_t>(a16 >> 8);
      }
      const double r = lut[0][c8[0]], g = lut[1][c8[1]], bl = lut[2][c8[2]];
      const double X = r * p.red[0] + g * p.green[0] + bl * p.blue[0];
      const double Y = r * p.red[1] + g * p.green[1] + bl * p.blue[1];
      const double Z = r * p.red[2] + g * p.green[2] + bl * p.blue[2];
      uint8_t rgb[3];
      xyzD50ToSRGB({X, Y, Z}, rgb);
      const pi::Pixel px = pi::Premultiply(rgb[0], rgb[1], rgb[2], a8);
      dst[0] = px.R;
      dst[1] = px.G;
      dst[2] = px.B;
      dst[3] = px.A;
    }
  }
  return out;
}

namespace {

// The sRGB profile's colorants under D50, as every sRGB profile states them
// (to the precision they are stored with).
constexpr std::array<double, 3> kSRGBRed{0.4361, 0.2225, 0.0139}, kSRGBGreen{0.3851, 0.7169, 0.0971},
    kSRGBBlue{0.1431, 0.0606, 0.7141};

double decodeSRGB(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// Whether converting through the profile would give each 8-bit value back:
// sRGB's colorants and curves, within what an 8-bit level can tell.
bool isSRGB(const rgbProfile& p) {
  const std::array<double, 3>* have[] = {&p.red, &p.green, &p.blue};
  const std::array<double, 3>* want[] = {&kSRGBRed, &kSRGBGreen, &kSRGBBlue};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) {
      if (!(std::abs((*have[k])[i] - (*want[k])[i]) < 0.002)) return false;
    }
  }
  const toneCurve* curves[] = {&p.redTRC, &p.greenTRC, &p.blueTRC};
  for (const toneCurve* c : curves) {
    for (int n = 0; n < 256; ++n) {
      if (!(std::abs((*c)(n / 255.0) - decodeSRGB(n / 255.0)) < 0.5 / 255)) return false;
    }
  }
  return true;
}

// A grey profile's tone curve ("kTRC"), found as parseRGBProfile finds its
// tags.
base::Result<toneCurve> parseGrayProfile(std::string_view profile) {
  if (profile.size() < 132 || profile.substr(36, 4) != "acsp") return fail("invalid ICC profile header");
  const uint64_t d = be32(profile, 0);
  if (d < 132 || d > profile.size()) return fail("invalid ICC profile size");
  if (profile.substr(16, 4) != "GRAY" || (profile.substr(20, 4) != "XYZ " && profile.substr(20, 4) != "Lab ")) {
    return fail("unsupported ICC color space or PCS");
  }
  std::string_view data;
  FV_TRY(forEachTag(profile, d, [&](std::string_view sig, std::string_view tag) {
    if (sig == "kTRC") data = tag;
  }));
  auto c = parseCurve(data);
  if (!c) return base::Unexpected(base::Errorf("ICC kTRC: %w", c.error()));
  return std::move(*c);
}

// Each pixel's grey (its red channel, as a grey picture decodes with three
// equal channels) through the curve to luminance, then to sRGB: the white of
// the profile's connection space maps to sRGB's white, so grey stays grey.
base::Result<pi::Image> convertGray(const pi::Image& img, const toneCurve& curve) {
  FV_ASSIGN_OR_RETURN(pi::Image out, pi::Image::New(img.Bounds()));
  uint8_t lut[256];
  for (int n = 0; n < 256; ++n) lut[n] = encodeSRGB(curve(n / 255.0));
  const pi::ImageRect b = img.Bounds();
  for (int y = b.Min.Y; y < b.Max.Y; ++y) {
    const uint8_t* src = img.Row(y);
    uint8_t* dst = out.MutableRow(y);
    for (int x = 0; x < b.Dx(); ++x, src += 4, dst += 4) {
      const pi::Pixel straight = pi::Unpremultiply({src[0], src[1], src[2], src[3]});
      const uint8_t v = lut[straight.R];
      const pi::Pixel px = pi::Premultiply(v, v, v, straight.A);
      dst[0] = px.R, dst[1] = px.G, dst[2] = px.B, dst[3] = px.A;
    }
  }
  return out;
}

}  // namespace

base::Result<pi::Image> ConvertPictureToSRGB(const pi::Image& img, std::string_view profile) {
  if (profile.size() >= 20 && profile.substr(16, 4) == "GRAY") {
    FV_ASSIGN_OR_RETURN(toneCurve curve, parseGrayProfile(profile));
    return convertGray(img, curve);
  }
  if (profile.size() >= 20 && profile.substr(16, 4) != "RGB ") {
    return base::Unexpected(base::Errorf("%q profiles are not supported", base::TrimSpace(profile.substr(16, 4))));
  }
  FV_ASSIGN_OR_RETURN(rgbProfile p, parseRGBProfile(profile));
  if (isSRGB(p)) return img;
  return ConvertToSRGB(img, profile);
}

}  // namespace folivant::colorprofile
