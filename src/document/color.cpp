/*
 * Converts colours between sRGB, CMYK and Lab, with XYZ as the bridge to Lab. The way there is
 * sRGB, linear light, XYZ under D65, XYZ under D50, then Lab; the way back takes the same steps in
 * reverse. A Color method returns the stored components when they are already in the space asked
 * for, and otherwise goes through ToSRGB. Only the way from Lab to sRGB and the hex output clamp
 * their results. The constructors at the end store components as given and set alpha, which would
 * otherwise stay 0.
 */
#include "document/color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace folivant::document {
namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;  // row-major

// sRGB (D65) to XYZ and back.
constexpr Mat3 kSRGBToXYZ = {0.4124564, 0.3575761, 0.1804375,  //
                             0.2126729, 0.7151522, 0.0721750,  //
                             0.0193339, 0.1191920, 0.9503041};
// The inverse of the matrix above, to seven decimals, so a round trip comes back close but not bit
// for bit. Change the two together.
constexpr Mat3 kXYZToSRGB = {3.2404542,  -1.5371385, -0.4985314,  //
                             -0.9692660, 1.8760108,  0.0415560,   //
                             0.0556434,  -0.2040259, 1.0572252};
// Bradford chromatic adaptation between the D65 and D50 whites.
constexpr Mat3 kD65ToD50 = {1.0478112,  0.0228866, -0.0501270,  //
                            0.0295424,  0.9904844, -0.0170491,  //
                            -0.0092345, 0.0150436, 0.7521316};
// The inverse of kD65ToD50; the same holds for this pair.
constexpr Mat3 kD50ToD65 = {0.9555766,  -0.0230393, 0.0631636,  //
                            -0.0282895, 1.0099416,  0.0210077,  //
                            0.0122982,  -0.0204830, 1.3299098};

constexpr double kWhiteX = 0.96422;  // D50 reference white; Y is 1
constexpr double kWhiteZ = 0.82521;
// The cube of kDelta: labF switches branch at kEpsilon on its input, labFInv at kDelta on its own,
// and both mark the same point.
constexpr double kEpsilon = 216.0 / 24389.0;          // 0.008856451679035631
constexpr double kDelta = 6.0 / 29.0;                 // 0.20689655172413793
constexpr double kThreeDeltaSq = 0.12841854934601665;  // 3δ²
// Equal to 16/116, so labF(0) gives exactly the value for which L* is 0.
constexpr double kFourOver29 = 0.13793103448275862;

inline Vec3 applyMatrix(const Mat3& m, const Vec3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2],  //
          m[3] * v[0] + m[4] * v[1] + m[5] * v[2],  //
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Negative input takes the straight branch, so pow never sees a negative base, which would give
// NaN. 0.5 becomes about 0.214.
inline double srgbToLinear(double c) {
  if (c <= 0.04045) return c / 12.92;
  return std::pow((c + 0.055) / 1.055, 2.4);
}

// Colours outside the sRGB range arrive here with negative channels; they stay negative until
// clamp01.
inline double linearToSRGB(double c) {
  if (c <= 0.0031308) return 12.92 * c;
  return 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// NaN fails both tests and is returned as it is.
inline double clamp01(double v) {
  if (v < 0) return 0;
  if (v > 1) return 1;
  return v;
}

// The cube root is too steep near 0, so a straight line takes over there. Both branches give 6/29
// at kEpsilon, so there is no jump.
inline double labF(double t) {
  if (t > kEpsilon) return std::cbrt(t);
  return t / kThreeDeltaSq + kFourOver29;
}

inline double labFInv(double t) {
  if (t > kDelta) return t * t * t;
  return kThreeDeltaSq * (t - kFourOver29);
}

// One channel as a byte. NaN gives 0 rather than an undefined conversion.
inline int clampByte(double component) {
  // Range and NaN are settled before the cast to int. 0.5 gives 127.5, which rounds to 128 (80 in
  // hex).
  double v = component * 255;
  if (std::isnan(v) || v < 0) return 0;
  if (v > 255) return 255;
  return static_cast<int>(std::round(v));  // std::round: halves away from zero
}

// The brightest channel sets k, and the rest is scaled by what k leaves. (0.5, 0.25, 0) gives k
// 0.5, then c 0, m 0.5 and y 1.
std::array<double, 4> rgbToCMYK(const Vec3& rgb) {
  double k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
  // Black leaves 1 - k at 0, which the next line divides by.
  if (k >= 1) return {0, 0, 0, 1};
  return {(1 - rgb[0] - k) / (1 - k), (1 - rgb[1] - k) / (1 - k), (1 - rgb[2] - k) / (1 - k), k};
}

Vec3 srgbToXYZ(const Vec3& rgb) {
  return applyMatrix(kSRGBToXYZ, {srgbToLinear(rgb[0]), srgbToLinear(rgb[1]), srgbToLinear(rgb[2])});
}

Vec3 xyzToSRGB(const Vec3& xyz) {
  Vec3 lin = applyMatrix(kXYZToSRGB, xyz);
  return {clamp01(linearToSRGB(lin[0])), clamp01(linearToSRGB(lin[1])), clamp01(linearToSRGB(lin[2]))};
}

// Y needs no division because the white's Y is 1. The white itself gives 1 for all three, hence L*
// 100 and a*, b* 0.
Vec3 xyzToLab(const Vec3& xyz) {
  double fx = labF(xyz[0] / kWhiteX);
  double fy = labF(xyz[1]);
  double fz = labF(xyz[2] / kWhiteZ);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// fy comes first because fx and fz are offsets from it. L* 50 gives fy = 66/116, about 0.569, and
// Y about 0.184.
Vec3 labToXYZ(const Vec3& lab) {
  double fy = (lab[0] + 16) / 116;
  double fx = fy + lab[1] / 500;
  double fz = fy - lab[2] / 200;
  return {kWhiteX * labFInv(fx), labFInv(fy), kWhiteZ * labFInv(fz)};
}

// sRGB's XYZ is relative to D65 but the Lab white is D50. Without the matrix between them, white
// would not come out with a* and b* near 0.
Vec3 srgbToLab(const Vec3& rgb) { return xyzToLab(applyMatrix(kD65ToD50, srgbToXYZ(rgb))); }

Vec3 labToSRGB(const Vec3& lab) { return xyzToSRGB(applyMatrix(kD50ToD65, labToXYZ(lab))); }

}  // namespace

std::array<double, 3> Color::ToSRGB() const {
  if (space == kSpaceRGB) return {r, g, b};
  // Black scales what each ink lets through: c 0.2 with k 0.5 gives red 0.8 * 0.5 = 0.4.
  if (space == kSpaceCMYK) return {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
  if (space == kSpaceGray) return {gray, gray, gray};
  if (space == kSpaceLab) return labToSRGB({l, a, ab});
  if (space == kSpaceSpot && spot && spot->alternate) return spot->alternate->ToSRGB();
  return {0, 0, 0};
}

// A spot colour goes through its alternate's sRGB even when that alternate is CMYK, so the ink
// split can change: an alternate of (0.5, 0.5, 0.5, 0) comes back as (0, 0, 0, 0.5).
std::array<double, 4> Color::ToCMYK() const {
  if (space == kSpaceCMYK) return {c, m, y, k};
  if (space == kSpaceGray) return {0, 0, 0, 1 - gray};
  return rgbToCMYK(ToSRGB());
}

std::array<double, 3> Color::ToLab() const {
  // Returned directly, since a detour through sRGB would clamp colours outside its range.
  if (space == kSpaceLab) return {l, a, ab};
  return srgbToLab(ToSRGB());
}

std::string Color::ToHex() const {
  Vec3 rgb = ToSRGB();
  // Room for "#", six digits and the NUL; clampByte's 0..255 keeps each channel to two digits.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", clampByte(rgb[0]), clampByte(rgb[1]), clampByte(rgb[2]));
  return buf;
}

bool Color::operator==(const Color& o) const {
  // Spot() gives empty parts when there are none, so a colour whose spot was made but never filled
  // equals one without.
  const SpotInk& s = Spot();
  const SpotInk& os = o.Spot();
  // Alternates are compared by content, level by level; the pointer test only saves that work when
  // both share one.
  bool same_alternate = s.alternate == os.alternate || (s.alternate && os.alternate && *s.alternate == *os.alternate);
  return space == o.space && r == o.r && g == o.g && b == o.b && c == o.c && m == o.m && y == o.y &&
         k == o.k && gray == o.gray && l == o.l && a == o.a && ab == o.ab && s.name == os.name &&
         s.tint == os.tint && same_alternate && alpha == o.alpha;
}

Color ColorRGB(double r, double g, double b) {
  Color col;
  col.space = kSpaceRGB;
  col.r = r;
  col.g = g;
  col.b = b;
  col.alpha = 1;
  return col;
}

Color ColorCMYK(double c, double m, double y, double k) {
  Color col;
  col.space = kSpaceCMYK;
  col.c = c;
  col.m = m;
  col.y = y;
  col.k = k;
  col.alpha = 1;
  return col;
}

Color ColorGray(double gray) {
  Color col;
  col.space = kSpaceGray;
  col.gray = gray;
  col.alpha = 1;
  return col;
}

Color ColorLab(double l, double a, double b) {
  Color col;
  col.space = kSpaceLab;
  col.l = l;
  col.a = a;
  // b* goes to `ab`, because the field `b` is sRGB blue.
  col.ab = b;
  col.alpha = 1;
  return col;
}

Color ColorSpotColor(std::string name, Color alternate) {
  Color col = ColorSpotColor(std::move(name));
  // Copies of the colour share this one alternate.
  col.EditSpot().alternate = std::make_shared<const Color>(std::move(alternate));
  return col;
}

Color ColorSpotColor(std::string name) {
  Color col;
  col.space = kSpaceSpot;
  SpotInk& s = col.EditSpot();
  s.name = std::move(name);
  s.tint = 1;
  col.alpha = 1;
  return col;
}

// Black and white are gray colours, so they do not compare equal to ColorRGB(0, 0, 0) and
// ColorRGB(1, 1, 1).
Color ColorBlack() { return ColorGray(0); }
Color ColorWhite() { return ColorGray(1); }

}  // namespace folivant::document
