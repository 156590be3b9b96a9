// Styled QR codes (see qr_style.h).
#include "pdf/render/qr_style.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "pdf/render/image_paths.h"
#include "platform/image/decode.h"
#include "platform/image/resample.h"

namespace folivant::pdf {
namespace {

namespace image = platform::image;

// A percentage field: its value when in lo..hi, else the default.
int64_t pct(int64_t v, int64_t lo, int64_t hi, int64_t fallback) { return v >= lo && v <= hi ? v : fallback; }

std::string keyword(std::string_view s) { return base::ToLower(base::TrimSpace(s)); }

image::Pixel pixelOf(NRGBA c) { return {c.R, c.G, c.B, c.A}; }

bool dark(const image::Image& m, int i, int j) {
  return m.At(m.Bounds().Min.X + j, m.Bounds().Min.Y + i).R < 128;
}

}  // namespace

QRGeometry qrGeometry(int modules, int target, const models::Element& element) {
  QRGeometry geo;
  geo.modules = modules;
  geo.quietZone = element.QRQuietZone <= 0 ? 4 : static_cast<int>(std::min<int64_t>(element.QRQuietZone, 12));
  const int t = modules + 2 * geo.quietZone;
  geo.moduleSize = std::max(1, target / t);
  geo.side = std::max(target, t * geo.moduleSize);
  geo.offset = geo.quietZone * geo.moduleSize + (geo.side - t * geo.moduleSize) / 2;
  return geo;
}

bool roundedRectContains(double x, double y, double left, double top, double width, double height,
                         double radius) {
  if (x < left || x > left + width || y < top || y > top + height) return false;
  if (radius <= 0) return true;
  const double cx = std::clamp(x, left + radius, std::max(left + radius, left + width - radius));
  const double cy = std::clamp(y, top + radius, std::max(top + radius, top + height - radius));
  return radius * radius >= (x - cx) * (x - cx) + (y - cy) * (y - cy);
}

namespace {

// The shape tests on a keyword already lowered and trimmed: the drawers
// below ask once per pixel.
bool moduleContains(std::string_view k, int64_t radius, double x, double y) {
  if (k == "dots") return (x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5) <= 0.1764;
  if (k == "rounded") {
    if (x < 0.06 || x > 0.94 || y < 0.06 || y > 0.94) return false;
    const double r = static_cast<double>(pct(radius, 1, 50, 27)) * 0.88 / 100;
    const double cx = std::clamp(x, 0.06 + r, 0.94 - r);
    const double cy = std::clamp(y, 0.06 + r, 0.94 - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  }
  return true;
}

bool finderContains(std::string_view k, int64_t outer, int64_t inner, int64_t core, double x, double y) {
  if (k == "circle") {
    const double d2 = (x - 3.5) * (x - 3.5) + (y - 3.5) * (y - 3.5);
    return d2 <= 12.25 && (d2 >= 6.25 || d2 <= 2.25);
  }
  double ro = 0, ri = 0, rc = 0;
  if (k == "rounded") {
    ro = 7.0 * static_cast<double>(pct(outer, 1, 50, 17)) / 100;
    ri = 5.0 * static_cast<double>(pct(inner, 1, 50, 16)) / 100;
    rc = 3.0 * static_cast<double>(pct(core, 1, 50, 22)) / 100;
  }
  if (!roundedRectContains(x, y, 0, 0, 7, 7, ro)) return false;
  return !roundedRectContains(x, y, 1, 1, 5, 5, ri) || roundedRectContains(x, y, 2, 2, 3, 3, rc);
}

}  // namespace

bool qrModuleContains(std::string_view shape, int64_t radius, double x, double y) {
  return moduleContains(keyword(shape), radius, x, y);
}

bool qrFinderContains(std::string_view style, int64_t outer, int64_t inner, int64_t core, double x, double y) {
  return finderContains(keyword(style), outer, inner, core, x, y);
}

namespace {

// Which pixels of a w × h cell a shape covers, row by row (1: covered). The
// drawers test every pixel of one cell once and stamp the mask on each cell.
using cellMask = std::vector<uint8_t>;

// Sets the covered pixels of the mask at (left, top); nothing outside the
// image. Colours are written as Image::Set writes them.
void stampMask(image::Image& img, int left, int top, int w, int h, const cellMask& mask, NRGBA color) {
  const image::ImageRect b = img.Bounds();
  const uint8_t a = color.A;
  const uint8_t px[4] = {std::min(color.R, a), std::min(color.G, a), std::min(color.B, a), a};
  const int x0 = std::max(left, b.Min.X), x1 = std::min(left + w, b.Max.X);
  const int y0 = std::max(top, b.Min.Y), y1 = std::min(top + h, b.Max.Y);
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = img.MutableRow(y) + 4 * static_cast<size_t>(x0 - b.Min.X);
    const uint8_t* m = mask.data() + static_cast<size_t>(y - top) * w + (x0 - left);
    for (int x = x0; x < x1; ++x, row += 4) {
      if (m[x - x0] != 0) std::memcpy(row, px, 4);
    }
  }
}

cellMask moduleMask(int s, std::string_view k, int64_t radius) {
  const double ds = s;
  const bool square = k != "dots" && k != "rounded";
  cellMask mask(static_cast<size_t>(s) * s, 1);
  if (square) return mask;
  for (int i = 0; i < s; ++i) {
    for (int j = 0; j < s; ++j) {
      mask[static_cast<size_t>(i) * s + j] = moduleContains(k, radius, (j + 0.5) / ds, (i + 0.5) / ds) ? 1 : 0;
    }
  }
  return mask;
}

cellMask finderMask(int s, const models::Element& element) {
  const double ds = s;
  const std::string k = keyword(element.QRFinderStyle);
  const int side = 7 * s;
  cellMask mask(static_cast<size_t>(side) * side, 0);
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      mask[static_cast<size_t>(i) * side + j] =
          finderContains(k, element.QRFinderOuterRadius, element.QRFinderInnerRadius, element.QRFinderCoreRadius,
                         (j + 0.5) / ds, (i + 0.5) / ds)
              ? 1
              : 0;
    }
  }
  return mask;
}

}  // namespace

void fillQRModule(image::Image& img, int left, int top, int s, std::string_view shape, int64_t radius,
                  NRGBA color) {
  if (s <= 0) return;
  stampMask(img, left, top, s, s, moduleMask(s, keyword(shape), radius), color);
}

void drawQRFinder(image::Image& img, int left, int top, int s, const models::Element& element, NRGBA color) {
  if (s <= 0) return;
  stampMask(img, left, top, 7 * s, 7 * s, finderMask(s, element), color);
}

NRGBA opaqueQRColor(std::string_view text, NRGBA fallback) {
  const std::string_view t = base::TrimSpace(text);
  if (t.empty() || t == "transparent") return fallback;
  NRGBA c = parseColor(t);
  if (c.A == 0) return fallback;
  c.A = 255;
  return c;
}

void addQRIcon(image::Image& img, std::string_view source, int64_t sizePercent, NRGBA plate,
               int64_t plateRadiusPercent, bool transparentPlate) {
  if (source.empty() || source.size() > kMaxQRIconSource) return;
  auto url = parseDataURL(source);
  if (!url || (url->mediaType != "image/png" && url->mediaType != "image/jpeg")) return;
  auto config = image::DecodeConfig(url->bytes);
  if (!config || config->Width <= 0 || config->Height <= 0 || config->Width > kMaxQRIconSide ||
      config->Height > kMaxQRIconSide) {
    return;
  }
  auto logo = image::Decode(url->bytes);
  if (!logo || logo->Width() <= 0 || logo->Height() <= 0) return;

  const int N = img.Width();
  const int L = static_cast<int>(N * pct(sizePercent, 10, 30, 20) / 100);
  const int P = std::max(2, N / 50);
  const int Q = L + 2 * P;
  const int at = (N - Q) / 2;
  if (!transparentPlate) {
    const int r = static_cast<int>(pct(plateRadiusPercent, 1, 50, 18) * Q / 100);
    const image::Pixel px = pixelOf(plate);
    for (int i = 0; i < Q; ++i) {
      for (int j = 0; j < Q; ++j) {
        if (roundedRectContains(j + 0.5, i + 0.5, 0, 0, Q, Q, r)) img.Set(at + j, at + i, px);
      }
    }
  }
  const double f = std::min(static_cast<double>(L) / logo->Width(), static_cast<double>(L) / logo->Height());
  const int dw = std::max(1, static_cast<int>(logo->Width() * f));
  const int dh = std::max(1, static_cast<int>(logo->Height() * f));
  const int dx = (N - dw) / 2, dy = (N - dh) / 2;
  const image::ImageRect sr = logo->Bounds();
  image::Affine s2d;
  const double sx = static_cast<double>(dw) / logo->Width(), sy = static_cast<double>(dh) / logo->Height();
  s2d.m[0] = sx;
  s2d.m[2] = dx - sr.Min.X * sx;
  s2d.m[4] = sy;
  s2d.m[5] = dy - sr.Min.Y * sy;
  image::DrawCatmullRom(img, s2d, *logo, sr);
}

image::Image styleQRCode(const image::Image& modules, int target, const models::Element& element) {
  const int n = modules.Width();
  const QRGeometry geo = qrGeometry(n, target, element);
  auto made = image::Image::New(geo.side, geo.side);
  if (!made) return {};
  image::Image img = std::move(*made);
  const NRGBA fg = opaqueQRColor(element.Style.Color, NRGBA{0, 0, 0, 255});
  const NRGBA bg = opaqueQRColor(element.Style.FillColor, NRGBA{255, 255, 255, 255});
  img.Fill(pixelOf(bg));

  const int s = geo.moduleSize, o = geo.offset;
  // Each shape is tested once per pixel of one cell, then stamped.
  const cellMask module = moduleMask(s, keyword(element.QRModuleShape), element.QRModuleRadius);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const bool finder = (i < 7 && j < 7) || (i < 7 && j >= n - 7) || (i >= n - 7 && j < 7);
      if (finder || !dark(modules, i, j)) continue;
      stampMask(img, o + s * j, o + s * i, s, s, module, fg);
    }
  }
  const cellMask finder = finderMask(s, element);
  stampMask(img, o, o, 7 * s, 7 * s, finder, fg);
  stampMask(img, o + (n - 7) * s, o, 7 * s, 7 * s, finder, fg);
  stampMask(img, o, o + (n - 7) * s, 7 * s, 7 * s, finder, fg);
  addQRIcon(img, element.QRIconSource, element.QRIconSize, bg, element.QRIconBackgroundRadius,
            element.QRIconBackgroundTransparent);
  return img;
}

}  // namespace folivant::pdf
