// Styled QR codes (see qr_style.h).
#include "pdf/render/qr_style.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "pdf/content/color.h"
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

// Module row i of the matrix (its pixels' bytes), found once per row: a
// page's code has hundreds of modules. Null for a row the matrix lacks,
// whose modules read as dark, as a pixel outside an image reads as zero.
const uint8_t* moduleRow(const image::Image& m, int i) {
  return i < m.Height() ? m.Row(m.Bounds().Min.Y + i) : nullptr;
}

bool isDark(const uint8_t* row, int j) { return row == nullptr || row[4 * static_cast<size_t>(j)] < 128; }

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

// The pixels of a w × h cell that a shape covers, as runs [begin, end) of
// each row. The drawers test every pixel of one cell once and stamp the
// runs on each cell.
struct cellShape {
  int w = 0, h = 0;
  std::vector<std::vector<std::pair<int, int>>> runs;  // per row
};

template <class Covers>
cellShape traceShape(int w, int h, Covers covers) {
  cellShape shape{w, h, std::vector<std::vector<std::pair<int, int>>>(static_cast<size_t>(h))};
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w;) {
      if (!covers(i, j)) {
        ++j;
        continue;
      }
      const int begin = j;
      while (j < w && covers(i, j)) ++j;
      shape.runs[i].emplace_back(begin, j);
    }
  }
  return shape;
}

// Square modules fill their whole cell; dots and rounded ones are traced.
bool squareModules(std::string_view k) { return k != "dots" && k != "rounded"; }

cellShape moduleShape(int s, std::string_view k, int64_t radius) {
  const double ds = s;
  const bool square = squareModules(k);
  return traceShape(s, s, [&](int i, int j) {
    return square || moduleContains(k, radius, (j + 0.5) / ds, (i + 0.5) / ds);
  });
}

cellShape finderShape(int s, const models::Element& element) {
  const double ds = s;
  const std::string k = keyword(element.QRFinderStyle);
  return traceShape(7 * s, 7 * s, [&](int i, int j) {
    return finderContains(k, element.QRFinderOuterRadius, element.QRFinderInnerRadius, element.QRFinderCoreRadius,
                          (j + 0.5) / ds, (i + 0.5) / ds);
  });
}

// The finders this thread styled lately: a batch styles the same finder on
// every page. Each thread keeps its own, so no page waits for another's.
std::shared_ptr<const cellShape> cachedFinderShape(int s, const models::Element& element) {
  struct memo {
    int s = -1;
    std::string style;
    int64_t outer = 0, inner = 0, core = 0;
    std::shared_ptr<const cellShape> shape;
  };
  static constexpr size_t kKept = 8;
  thread_local std::list<memo> kept;  // most recently used first
  auto same = [&](const memo& m) {
    return m.s == s && m.style == element.QRFinderStyle && m.outer == element.QRFinderOuterRadius &&
           m.inner == element.QRFinderInnerRadius && m.core == element.QRFinderCoreRadius;
  };
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (!same(*it)) continue;
    kept.splice(kept.begin(), kept, it);
    return kept.front().shape;
  }
  auto shape = std::make_shared<const cellShape>(finderShape(s, element));
  kept.push_front(memo{s, element.QRFinderStyle, element.QRFinderOuterRadius, element.QRFinderInnerRadius,
                       element.QRFinderCoreRadius, shape});
  if (kept.size() > kKept) kept.pop_back();
  return shape;
}

// One bit a pixel beside the picture (see image::TwoTone): 1 where the
// dark colour is.
struct bitPlane {
  size_t stride = 0;
  std::string bits;
  bool anyDark = false;

  // Sets or clears row y's bits [x0, x1).
  void fill(int y, int x0, int x1, bool dark) {
    if (x1 <= x0) return;
    uint8_t* row = reinterpret_cast<uint8_t*>(bits.data()) + stride * static_cast<size_t>(y);
    anyDark |= dark;
    const int b0 = x0 / 8, b1 = (x1 - 1) / 8;
    const auto head = static_cast<uint8_t>(0xFF >> (x0 % 8));
    const auto tail = static_cast<uint8_t>(0xFF << (7 - (x1 - 1) % 8));
    auto apply = [dark](uint8_t& b, uint8_t m) { b = dark ? b | m : b & static_cast<uint8_t>(~m); };
    if (b0 == b1) {
      apply(row[b0], head & tail);
      return;
    }
    apply(row[b0], head);
    for (int i = b0 + 1; i < b1; ++i) row[i] = dark ? 0xFF : 0;
    apply(row[b1], tail);
  }
};

// Writes one colour, as Image::Set writes it, over the covered pixels of a
// shape; nothing outside the image. With a bit plane, marks them there too.
class stamper {
 public:
  stamper(image::Image& img, NRGBA color, int widest, bitPlane* plane = nullptr, bool dark = false)
      : img_(img), plane_(plane), dark_(dark) {
    const uint8_t a = color.A;
    const uint8_t px[4] = {std::min(color.R, a), std::min(color.G, a), std::min(color.B, a), a};
    run_.resize(4 * static_cast<size_t>(std::max(widest, 0)));
    for (size_t i = 0; i < run_.size(); i += 4) std::memcpy(run_.data() + i, px, 4);
  }

  // One row of `width` pixels from (left, y).
  void stampRow(int left, int y, int width) {
    const image::ImageRect b = img_.Bounds();
    const int x0 = std::max(left, b.Min.X), x1 = std::min(left + width, b.Max.X);
    if (y < b.Min.Y || y >= b.Max.Y || x1 <= x0) return;
    std::memcpy(img_.MutableRow(y) + 4 * static_cast<size_t>(x0 - b.Min.X), run_.data(),
                4 * static_cast<size_t>(x1 - x0));
    if (plane_ != nullptr) plane_->fill(y - b.Min.Y, x0 - b.Min.X, x1 - b.Min.X, dark_);
  }

  void stamp(int left, int top, const cellShape& shape) {
    const image::ImageRect b = img_.Bounds();
    const int y0 = std::max(top, b.Min.Y), y1 = std::min(top + shape.h, b.Max.Y);
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = img_.MutableRow(y);
      for (auto [begin, end] : shape.runs[y - top]) {
        const int x0 = std::max(left + begin, b.Min.X), x1 = std::min(left + end, b.Max.X);
        if (x1 <= x0) continue;
        std::memcpy(row + 4 * static_cast<size_t>(x0 - b.Min.X), run_.data(), 4 * static_cast<size_t>(x1 - x0));
        if (plane_ != nullptr) plane_->fill(y - b.Min.Y, x0 - b.Min.X, x1 - b.Min.X, dark_);
      }
    }
  }

 private:
  image::Image& img_;
  bitPlane* plane_;
  bool dark_;
  std::vector<uint8_t> run_;  // the colour, as wide as the widest shape
};

// Image::Fill, one row written and copied down.
void fillImage(image::Image& img, NRGBA color) {
  const image::ImageRect b = img.Bounds();
  if (b.Empty()) return;
  const cellShape row{b.Dx(), 1, {{{0, b.Dx()}}}};
  stamper(img, color, b.Dx()).stamp(b.Min.X, b.Min.Y, row);
  const uint8_t* first = img.Row(b.Min.Y);
  for (int y = b.Min.Y + 1; y < b.Max.Y; ++y) std::memcpy(img.MutableRow(y), first, 4 * static_cast<size_t>(b.Dx()));
}

// A side × side raster for styling, its pixels left as they were: the
// styling paints every pixel. Each thread keeps a few of its recent rasters
// and hands one out again once nothing else holds it (the page drawn with it
// was freed), so a batch does not allocate, clear and fault in a fresh
// raster for every page. Several are kept because a page is freed only
// after the pages of the records before it are written, a few records later.
image::Image rasterFor(int side) {
  constexpr size_t kKept = 8;
  constexpr int64_t kMaxKeptBytes = int64_t{1} << 20;
  thread_local std::array<image::Image, kKept> kept;
  thread_local size_t next = 0;
  for (image::Image& k : kept) {
    if (k.Width() == side && k.Height() == side && k.Unshared()) return k;
  }
  auto made = image::Image::New(side, side);
  if (!made) return {};
  if (int64_t{side} * side * 4 <= kMaxKeptBytes) {
    // A free place first, else each place in turn.
    size_t at = next;
    for (size_t i = 0; i < kKept; ++i) {
      if (kept[i].Width() == 0 || kept[i].Unshared()) {
        at = i;
        break;
      }
    }
    if (at == next) next = (next + 1) % kKept;
    kept[at] = *made;
  }
  return std::move(*made);
}

}  // namespace

void fillQRModule(image::Image& img, int left, int top, int s, std::string_view shape, int64_t radius,
                  NRGBA color) {
  if (s <= 0) return;
  stamper(img, color, s).stamp(left, top, moduleShape(s, keyword(shape), radius));
}

void drawQRFinder(image::Image& img, int left, int top, int s, const models::Element& element, NRGBA color) {
  if (s <= 0) return;
  stamper(img, color, 7 * s).stamp(left, top, finderShape(s, element));
}

bool plainQRStyle(const models::Element& element) {
  const std::string finder = keyword(element.QRFinderStyle);
  return squareModules(keyword(element.QRModuleShape)) && finder != "circle" && finder != "rounded" &&
         element.QRIconSource.empty();
}

canvas::Path qrModulePath(const image::Image& modules) {
  // The square finder styleQRCode draws over each corner (the 7 × 7 ring
  // and its 3 × 3 core) is the pattern the matrix holds there, so the
  // matrix is read as it is.
  const int n = modules.Width();
  canvas::Path path;
  for (int i = 0; i < n; ++i) {
    const uint8_t* row = moduleRow(modules, i);
    for (int j = 0; j < n;) {
      if (!isDark(row, j)) {
        ++j;
        continue;
      }
      const int begin = j;
      while (j < n && isDark(row, j)) ++j;
      path.AddRectangle(begin, i, j - begin, 1);
    }
  }
  return path;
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
  image::Image img = rasterFor(geo.side);
  if (img.Width() == 0) return {};
  const NRGBA fg = opaqueQRColor(element.Style.Color, NRGBA{0, 0, 0, 255});
  const NRGBA bg = opaqueQRColor(element.Style.FillColor, NRGBA{255, 255, 255, 255});
  const int s = geo.moduleSize, o = geo.offset;
  const std::string shape = keyword(element.QRModuleShape);
  const bool square = squareModules(shape);
  const image::ImageRect b = img.Bounds();
  // Without a logo the picture has two colours, the background's at the
  // top-left (the quiet zone is at least a pixel): it is drawn a bit a
  // pixel as well, for writers that store it so.
  std::optional<bitPlane> plane;
  if (element.QRIconSource.empty() && fg != bg) {
    plane.emplace();
    plane->stride = (static_cast<size_t>(b.Dx()) + 7) / 8;
    plane->bits.assign(plane->stride * static_cast<size_t>(b.Dy()), '\0');
  }
  bitPlane* bits = plane ? &*plane : nullptr;
  // The plane starts light and every light stamp below comes before the
  // dark ones it lies under: only the dark ones are marked.
  stamper light(img, bg, b.Dx());
  if (square) {
    // The module rows are written whole below: only the quiet zone above
    // and below them is filled here.
    for (int y = b.Min.Y; y < b.Max.Y; ++y) {
      if (y < o || y >= o + n * s) light.stampRow(b.Min.X, y, b.Dx());
    }
  } else {
    fillImage(img, bg);
  }

  stamper dark(img, fg, std::max(7 * s, n * s), bits, true);
  const auto finderAt = [n](int i, int j) { return (i < 7 && j < 7) || (i < 7 && j >= n - 7) || (i >= n - 7 && j < 7); };
  if (square) {
    // Square modules fill their cells: each run of dark modules in a row is
    // one stretch of pixels, and a module row's first pixel row is copied
    // to the rest of its height (a row of a page's code has 8 pixels).
    const size_t rowBytes = 4 * static_cast<size_t>(b.Dx());
    for (int i = 0; i < n; ++i) {
      const int top = o + s * i;
      light.stampRow(b.Min.X, top, b.Dx());
      const uint8_t* row = moduleRow(modules, i);
      for (int j = 0; j < n;) {
        if (finderAt(i, j) || !isDark(row, j)) {
          ++j;
          continue;
        }
        const int begin = j;
        while (j < n && !finderAt(i, j) && isDark(row, j)) ++j;
        dark.stampRow(o + s * begin, top, s * (j - begin));
      }
      if (top < b.Min.Y || top >= b.Max.Y) continue;
      const uint8_t* first = img.Row(top);
      for (int y = top + 1; y < std::min(top + s, b.Max.Y); ++y) std::memcpy(img.MutableRow(y), first, rowBytes);
      if (bits == nullptr) continue;
      char* firstBits = bits->bits.data() + bits->stride * static_cast<size_t>(top - b.Min.Y);
      for (int y = top + 1; y < std::min(top + s, b.Max.Y); ++y) {
        std::memcpy(firstBits + bits->stride * static_cast<size_t>(y - top), firstBits, bits->stride);
      }
    }
  } else {
    // The shape is tested once per pixel of one cell, then stamped.
    const cellShape module = moduleShape(s, shape, element.QRModuleRadius);
    for (int i = 0; i < n; ++i) {
      const uint8_t* row = moduleRow(modules, i);
      for (int j = 0; j < n; ++j) {
        if (finderAt(i, j) || !isDark(row, j)) continue;
        dark.stamp(o + s * j, o + s * i, module);
      }
    }
  }
  const std::shared_ptr<const cellShape> kept = cachedFinderShape(s, element);
  const cellShape& finder = *kept;
  dark.stamp(o, o, finder);
  dark.stamp(o + (n - 7) * s, o, finder);
  dark.stamp(o, o + (n - 7) * s, finder);
  addQRIcon(img, element.QRIconSource, element.QRIconSize, bg, element.QRIconBackgroundRadius,
            element.QRIconBackgroundTransparent);
  if (plane && plane->anyDark) {
    auto form = std::make_shared<image::TwoTone>();
    form->width = b.Dx(), form->height = b.Dy();
    form->first = pixelOf(bg), form->second = pixelOf(fg);
    form->bits = std::move(plane->bits);
    img.SetTwoToneForm(std::move(form));
  }
  return img;
}

}  // namespace folivant::pdf
