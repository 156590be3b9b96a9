// RenderPath: fill and stroke of one path, and the paints that colour them.
#include <optional>

#include "base/fault.h"
#include "canvas/geom/dash.h"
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

}  // namespace

void Rasterizer::RenderPath(const Path& path, const Style& style, const Matrix& m) {
  // Transform works in place: the path is copied only for a fill.
  std::optional<Path> fillPath;
  if (style.HasFill()) {
    fillPath = path.Copy();
    fillPath->Transform(m);
  }
  // The stroke is built in the path's own units, then transformed, so
  // dashes and widths scale with the drawing matrix.
  std::optional<Path> strokePath;
  if (style.HasStroke()) {
    const double tolerance = PixelTolerance / resolution_.DPMM();
    if (style.IsDashed()) {
      const auto [offset, dashes] = ScaleDash(style.StrokeWidth, style.DashOffset, style.Dashes);
      strokePath = Stroke(Dash(path, offset, dashes), style.StrokeWidth, style.StrokeCapper,
                          style.StrokeJoiner, tolerance);
    } else {
      strokePath = Stroke(path, style.StrokeWidth, style.StrokeCapper, style.StrokeJoiner, tolerance);
    }
    strokePath->Transform(m);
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
      paint.Transform(m)->SetColorSpace(*colorSpace_)->RenderTo(*this, path);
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
    const double h = image_.Height();
    spanner_.SetColorFunc([g, inv, r, h](int x, int y) {
      const Point p = inv.Dot(Point{(x + 0.5) / r, (h - y - 0.5) / r});
      return pixelOf(g->At(p.X, p.Y));
    });
    fill(path, rule);
  } else if (paint.IsColor()) {
    spanner_.SetColor(pixelOf(colorSpace_->ToLinear(paint.Color)));
    fill(path, rule);
  }
}

void Rasterizer::fill(const Path& path, scan::FillRule rule) {
  scanner_.Reset();
  scanner_.SetFillRule(rule);
  ScanFeed feed(scanner_);
  path.ToScanner(feed, image_.Height(), resolution_);
  scanner_.Draw(spanner_);
}

}  // namespace folivant::canvas::raster
