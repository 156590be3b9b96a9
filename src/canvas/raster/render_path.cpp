// RenderPath: fill and stroke of one path, and the paints that colour them.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "base/fault.h"
#include "canvas/geom/boolean.h"
#include "canvas/geom/clip_tile.h"
#include "canvas/geom/dash.h"
#include "canvas/geom/path_queries.h"
#include "canvas/hatch.h"
#include "canvas/raster/rasterizer.h"
#include "canvas/geom/raster_feed.h"
#include "canvas/geom/stroke.h"

namespace folivant::canvas::raster {

namespace scan = platform::scan;

namespace {

// The path feed's scanner interface over the platform scanner.
class ScanFeed final : public canvas::Scanner {
 public:
  explicit ScanFeed(scan::Scanner& s) : s_(s) {}
  void Start(Fixed26_6Point p) override { s_.Start(p.X, p.Y); }
  void Line(Fixed26_6Point p) override { s_.Line(p.X, p.Y); }

 private:
  scan::Scanner& s_;
};

Pixel pixelOf(RGBA c) { return Pixel{c.R, c.G, c.B, c.A}; }

// The separable modes, on one straight channel of backdrop and source.
double blendChannel(BlendMode mode, double cb, double cs) {
  switch (mode) {
    case BlendMode::Multiply: return cb * cs;
    case BlendMode::Screen: return cb + cs - cb * cs;
    case BlendMode::Overlay: return cb <= 0.5 ? 2 * cb * cs : 1 - 2 * (1 - cb) * (1 - cs);
    case BlendMode::Darken: return std::min(cb, cs);
    case BlendMode::Lighten: return std::max(cb, cs);
    case BlendMode::ColorDodge:
      if (cb == 0) return 0;
      return cs >= 1 ? 1 : std::min(1.0, cb / (1 - cs));
    case BlendMode::ColorBurn:
      if (cb >= 1) return 1;
      return cs <= 0 ? 0 : 1 - std::min(1.0, (1 - cb) / cs);
    case BlendMode::HardLight: return cs <= 0.5 ? 2 * cb * cs : 1 - 2 * (1 - cb) * (1 - cs);
    case BlendMode::SoftLight: {
      if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
      const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
      return cb + (2 * cs - 1) * (d - cb);
    }
    case BlendMode::Difference: return std::fabs(cb - cs);
    case BlendMode::Exclusion: return cb + cs - 2 * cb * cs;
    default: break;
  }
  return cs;
}

// The non-separable modes work on the colour as a whole: its luminosity
// and saturation.
using rgb = std::array<double, 3>;

double lum(const rgb& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

rgb clipColor(rgb c) {
  const double l = lum(c);
  const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  for (double& v : c) {
    if (n < 0 && l != n) v = l + (v - l) * l / (l - n);
    if (x > 1 && x != l) v = l + (v - l) * (1 - l) / (x - l);
  }
  return c;
}

rgb setLum(rgb c, double l) {
  const double d = l - lum(c);
  for (double& v : c) v += d;
  return clipColor(c);
}

double sat(const rgb& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// The colour's largest component becomes s, its smallest 0, the middle one
// kept in proportion.
rgb setSat(const rgb& c, double s) {
  int mx = 0, mn = 0;
  for (int i = 1; i < 3; ++i) {
    if (c[i] > c[mx]) mx = i;
    if (c[i] < c[mn]) mn = i;
  }
  rgb out{0, 0, 0};
  if (mx == mn) return out;
  const int mid = 3 - mx - mn;
  out[mid] = (c[mid] - c[mn]) * s / (c[mx] - c[mn]);
  out[mx] = s;
  return out;
}

// B(cb, cs) of the whole colour, for every mode.
rgb blendColor(BlendMode mode, const rgb& cb, const rgb& cs) {
  switch (mode) {
    case BlendMode::Hue: return setLum(setSat(cs, sat(cb)), lum(cb));
    case BlendMode::Saturation: return setLum(setSat(cb, sat(cs)), lum(cb));
    case BlendMode::Color: return setLum(cs, lum(cb));
    case BlendMode::Luminosity: return setLum(cb, lum(cs));
    default: break;
  }
  return {blendChannel(mode, cb[0], cs[0]), blendChannel(mode, cb[1], cs[1]), blendChannel(mode, cb[2], cs[2])};
}

uint8_t unitByte(double x) {
  const double v = std::round(x * 255);
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

// Paints covered spans by blending the painter's colour (one, or one per
// pixel) into the target: co = cs·as·(1 − ab) + cb·ab·(1 − as) +
// B(cb, cs)·as·ab on straight colours, alpha as source-over gives it.
class BlendSpans final : public scan::SpanSink {
 public:
  BlendSpans(Image target, BlendMode mode, Pixel color, scan::ColorFunc func)
      : target_(std::move(target)), mode_(mode), color_(color), func_(std::move(func)) {}

  void Span(int y, int x0, int x1, uint32_t alpha) override {
    if (alpha == 0 || y < 0 || y >= target_.Height()) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, target_.Width());
    uint8_t* row = target_.MutableRow(target_.Bounds().Min.Y + y);
    if (x0 >= x1 || row == nullptr) return;
    const double cov = std::min<uint32_t>(alpha, 255) / 255.0;
    uint8_t* p = row + static_cast<size_t>(x0) * 4;
    for (int x = x0; x < x1; ++x, p += 4) {
      const Pixel s = func_ ? func_(x, y) : color_;
      if (s.A == 0) continue;
      const double as = s.A / 255.0 * cov;
      const double ab = p[3] / 255.0;
      const uint8_t src[3] = {s.R, s.G, s.B};
      rgb cs, cb;
      for (int c = 0; c < 3; ++c) {
        cs[c] = std::min(1.0, src[c] / static_cast<double>(s.A));
        cb[c] = p[3] == 0 ? 0.0 : std::min(1.0, p[c] / static_cast<double>(p[3]));
      }
      const rgb mixed = blendColor(mode_, cb, cs);
      for (int c = 0; c < 3; ++c) {
        p[c] = unitByte(cs[c] * as * (1 - ab) + cb[c] * ab * (1 - as) + mixed[c] * as * ab);
      }
      p[3] = unitByte(as + ab * (1 - as));
    }
  }

 private:
  Image target_;
  BlendMode mode_;
  Pixel color_;
  scan::ColorFunc func_;
};

// Coverage without anti-aliasing: a pixel at least half covered is
// covered whole, the rest not at all.
class crispSpans final : public scan::SpanSink {
 public:
  explicit crispSpans(scan::SpanSink& to) : to_(to) {}
  void Span(int y, int x0, int x1, uint32_t alpha) override {
    if (alpha >= 128) to_.Span(y, x0, x1, 255);
  }

 private:
  scan::SpanSink& to_;
};

// A stroke outline is settled before it is scanned while it has at most
// this many path values and its sweep at most this many events.
constexpr size_t kMaxSettledStrokeValues = size_t{1} << 20;
constexpr uint64_t kMaxStrokeSettleEvents = uint64_t{1} << 20;

// The path's points moved to the nearest pixel corners (r pixels per unit).
void snapToPixels(Path& p, double r) {
  p.TransformFunc([r](Point q) { return Point{std::round(q.X * r) / r, std::round(q.Y * r) / r}; });
}

// How far a stroke of half width hw reaches from its path: a square cap's
// corner, or a miter as long as the joiner's limit lets it be.
double strokeReach(const Style& style) {
  const double hw = std::fabs(style.StrokeWidth) / 2.0;
  double f = std::numbers::sqrt2;
  if (const auto* j = dynamic_cast<const MiterJoiner*>(style.StrokeJoiner.get())) {
    f = std::max(f, j->Limit);
  } else if (const auto* a = dynamic_cast<const ArcsJoiner*>(style.StrokeJoiner.get())) {
    f = std::max(f, a->Limit);
  }
  return hw * f;
}

// The path cut to box when it reaches far beyond it: work on the path then
// follows the pixels drawn, not its size (a circle of radius 1e13 mm). A
// path within a few box sizes is left as it is, so a dash pattern keeps
// its phase wherever a drawing reasonably goes off its target.
Path cutFar(Path path, const Rect& box) {
  const Rect b = FastBounds(path);
  const Rect near = box.Expand(16.0 * std::max(box.W(), box.H()));
  if (near.X0 <= b.X0 && b.X1 <= near.X1 && near.Y0 <= b.Y0 && b.Y1 <= near.Y1) return path;
  return CutToBox(path, box);
}

}  // namespace

void Rasterizer::RenderPath(const Path& path, const Style& style, const Matrix& pm) {
  if (discard_ > 0) return;
  const Matrix m = offset_.Mul(pm);
  blend_ = style.Blend;
  crisp_ = style.Crisp;
  // Transform works in place: the path is copied only for a fill.
  // The layer's box in its own millimetres, a pixel wider on each side.
  const double px = 1.0 / resolution_.DPMM();
  const Rect box = Rect{0, 0, layer_.Width() * px, layer_.Height() * px}.Expand(px);
  std::optional<Path> fillPath;
  if (style.HasFill()) {
    fillPath = path.Copy();
    fillPath->Transform(m);
    fillPath = cutFar(std::move(*fillPath), box);
  }
  // The stroke is built in the path's own units, then transformed, so
  // dashes and widths scale with the drawing matrix.
  std::optional<Path> strokePath;
  if (style.HasStroke()) {
    const double tolerance = PixelTolerance / resolution_.DPMM();
    // The box in the path's own units (a matrix without inverse draws the
    // stroke flat: left uncut), widened by the stroke's reach.
    Path cut = path.Copy();
    if (std::fabs(m.Det()) > Epsilon) {
      cut = cutFar(std::move(cut), box.Transform(m.Inv()).Expand(strokeReach(style)));
    }
    if (style.IsDashed()) {
      const auto [offset, dashes] = ScaleDash(style.StrokeWidth, style.DashOffset, style.Dashes);
      cut = Dash(cut, offset, dashes);
    }
    {
      const ScopedSkipStrokeSettle skip(true);
      strokePath = Stroke(cut, style.StrokeWidth, style.StrokeCapper, style.StrokeJoiner, tolerance);
    }
    // Before settling, the outline winds positively wherever the stroke
    // covers and nowhere else, and it is filled NonZero below, so it covers
    // the same pixels either way; settled, the pixels along edges where
    // pieces of it overlap get their true coverage rather than the sum.
    // Settling costs a sweep over every crossing of the outline with
    // itself, which a long polyline stroked wider than its steps has by the
    // million (a million vertices took a minute and gigabytes): past a size
    // or a number of sweep events the outline is scanned as built, at what
    // its lines cost. An outline whose settling breaks the intersection
    // code (a stroked glyph's crossing strokes) is scanned as built too.
    if (strokePath->Data().size() <= kMaxSettledStrokeValues) {
      try {
        const ScopedSweepLimit limit(kMaxStrokeSettleEvents);
        strokePath = Settle(*strokePath, Positive);
      } catch (const SweepLimitExceeded&) {
      } catch (const base::Fault&) {
      }
    }
    strokePath->Transform(m);
  }
  if (crisp_) {
    // The layer's origin is a whole pixel from the page's: its units snap
    // alike.
    if (fillPath) snapToPixels(*fillPath, resolution_.DPMM());
    if (strokePath) snapToPixels(*strokePath, resolution_.DPMM());
  }
  if (fillPath) {
    const scan::FillRule rule =
        style.FillRule == NonZero ? scan::FillRule::NonZero : scan::FillRule::EvenOdd;
    paintPath(style.Fill, std::move(*fillPath), m, rule);
  }
  if (strokePath) {
    // A stroke outline overlapping itself must stay solid: always NonZero.
    paintPath(style.Stroke, std::move(*strokePath), m, scan::FillRule::NonZero);
  }
}

void Rasterizer::paintPath(Paint paint, Path path, const Matrix& m, scan::FillRule rule) {
  if (paint.IsPattern()) {
    if (const auto* hatch = dynamic_cast<const HatchPattern*>(paint.Pattern.get())) {
      // A hatch is its own fill paint over the hatch lines inside the path.
      path = hatch->Tile(path);
      paint = hatch->Fill;
    } else {
      // The path is in the layer's space already.
      const Matrix offset = offset_;
      offset_ = Identity;
      paint.Transform(m)->SetColorSpace(*colorSpace_)->RenderTo(*this, path);
      offset_ = offset;
      return;
    }
  }
  if (paint.IsGradient()) {
    Matrix inv;
    try {
      inv = m.Inv();
    } catch (const base::Fault&) {
      // A gradient under a matrix without inverse has no colour anywhere:
      // skip this paint, keep drawing the rest.
      return;
    }
    const std::shared_ptr<Gradient> g = paint.Gradient->SetColorSpace(*colorSpace_);
    const double r = resolution_.DPMM();
    const double h = layer_.Height();
    scan::ColorFunc f = [g, inv, r, h](int x, int y) {
      const Point p = inv.Dot(Point{(x + 0.5) / r, (h - y - 0.5) / r});
      return pixelOf(g->At(p.X, p.Y));
    };
    if (blend_ != BlendMode::Normal) {
      BlendSpans spans(layer_, blend_, Pixel{}, std::move(f));
      fill(path, rule, spans);
      return;
    }
    spanner_.SetColorFunc(std::move(f));
    fill(path, rule, spanner_);
  } else if (paint.IsColor()) {
    const RGBA c = colorSpace_->ToLinear(paint.Color);
    if (blend_ != BlendMode::Normal) {
      const uint8_t a = c.A;
      BlendSpans spans(layer_, blend_, Pixel{std::min(c.R, a), std::min(c.G, a), std::min(c.B, a), a}, nullptr);
      fill(path, rule, spans);
      return;
    }
    spanner_.SetColor(pixelOf(c));
    fill(path, rule, spanner_);
  }
}

void Rasterizer::fill(const Path& path, scan::FillRule rule, scan::SpanSink& sink) {
  scanner_.Reset();
  scanner_.SetFillRule(rule);
  ScanFeed feed(scanner_);
  if (!FeedScanner(path, feed, layer_.Height(), resolution_)) {
    // Too many lines to draw in reasonable time and memory: left out, and
    // the drawing as a whole fails with that reason (see Draw).
    tooComplex_ = true;
    scanner_.Reset();
    return;
  }
  if (crisp_) {
    crispSpans crisp(sink);
    scanner_.Draw(crisp);
    return;
  }
  scanner_.Draw(sink);
}

}  // namespace folivant::canvas::raster
