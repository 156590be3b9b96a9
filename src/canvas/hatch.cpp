/*
 * Fills a path with repeated geometry by turning the hatch into an ordinary path. The path's box
 * is mapped back into cell space, the hatcher draws there, and the result is mapped forward,
 * clipped and optionally stroked before the renderer gets it as a plain fill. A line hatch follows
 * the same route but also remembers its angle and distance, which changes how the box is mapped
 * and how equality is decided.
 */
#include "canvas/hatch.h"

#include <cmath>

#include "base/fault.h"
#include "canvas/geom/boolean.h"
#include "canvas/geom/path_queries.h"
#include "canvas/stroke_seam.h"

namespace folivant::canvas {

HatchPattern::HatchPattern(Paint fill, double thickness, const Matrix& cell, Hatcher hatch)
    : Fill(std::move(fill)), Thickness(thickness), cell_(cell), hatch_(std::move(hatch)) {}

std::shared_ptr<HatchPattern> NewHatchPattern(Paint fill, double thickness, const Matrix& cell,
                                              Hatcher hatcher) {
  if (fill.Pattern) base::Panic("hatch paint cannot be pattern");
  return std::make_shared<HatchPattern>(std::move(fill), thickness, cell, std::move(hatcher));
}

std::shared_ptr<HatchPattern> NewLineHatch(Paint fill, double angle, double distance,
                                           double thickness) {
  const Matrix cell = Identity.Rotate(angle).Scale(distance, distance);
  auto h = NewHatchPattern(std::move(fill), thickness, cell, &HatchPattern::LineHatcher);
  // Setting line_ makes cellBox divide by the distance instead of inverting the cell, and lets
  // Equals compare by value.
  h->line_ = std::make_pair(angle, distance);
  return h;
}

Path HatchPattern::LineHatcher(double x0, double y0, double x1, double y1) {
  Path p;
  // Starting at floor(y0) keeps lines on whole y values wherever the box begins. A box from 0.5 to
  // 0.7 yields one line at 0, outside the box, which the later clipping has to remove.
  for (double y = std::floor(y0); y <= y1; y += 1.0) {
    p.MoveTo(x0, y);
    p.LineTo(x1, y);
  }
  return p;
}

Rect HatchPattern::cellBox(const Rect& r) const {
  // Under rotation any corner can become an extreme, so all four are mapped: the square 0 to 10 at
  // 45 degrees and distance 1 spans about −7.07 to 7.07 in cell y.
  const Point corners[4] = {{r.X0, r.Y0}, {r.X1, r.Y0}, {r.X1, r.Y1}, {r.X0, r.Y1}};
  Point mapped[4];
  if (line_) {
    // The inverse of rotation × scaling without inverting: a zero distance
    // gives infinities, which the line count then refuses.
    const Matrix rot = Identity.Rotate(-line_->first);
    for (int i = 0; i < 4; ++i) mapped[i] = rot.Dot(corners[i]).Div(line_->second);
  } else {
    const Matrix inv = cell_.Inv();
    for (int i = 0; i < 4; ++i) mapped[i] = inv.Dot(corners[i]);
  }
  Rect box{mapped[0].X, mapped[0].Y, mapped[0].X, mapped[0].Y};
  for (int i = 1; i < 4; ++i) box = box.AddPoint(mapped[i]);
  return box;
}

HatchPattern::TileResult HatchPattern::TileCounted(const Path& path) const {
  TileResult out;
  const Rect box = cellBox(FastBounds(path).Expand(Thickness));
  // Matches the loop in LineHatcher: cell y from 0.25 to 4.75 gives 4 − 0 + 1 = 5 lines. The check
  // must come before hatch_ runs, since it is what limits the work.
  out.lines = std::floor(box.Y1) - std::floor(box.Y0) + 1.0;
  if (!std::isfinite(out.lines) || out.lines > kMaxHatchLines) {
    out.dropped = true;
    out.path = path;
    return out;
  }
  Path h = hatch_(box.X0, box.Y0, box.X1, box.Y1);
  h.Transform(cell_);
  // Clipping comes before stroking, so the outlines made below are not clipped to the path again.
  Path inside = And(h, path);
  if (Thickness == 0.0) {
    out.path = std::move(inside);
  } else {
    out.path = seam::StrokePath(inside, Thickness, seam::DefaultCapper(), seam::DefaultJoiner(),
                                0.01);
  }
  return out;
}

void HatchPattern::RenderTo(Renderer& r, const Path& path) const {
  Style style;
  style.Fill = Fill;
  // Any thickness is already part of the tile's outline, so a stroke here would widen it a second
  // time.
  style.StrokeWidth = 0.0;
  r.RenderPath(Tile(path), style, Identity);
}

std::shared_ptr<Pattern> HatchPattern::SetColorSpace(const ColorSpace& cs) {
  if (!cs.IsLinear()) {
    if (Fill.IsGradient()) {
      // The linear and radial gradients convert themselves in place, so other holders of the same
      // gradient see the change too.
      Fill.Gradient = Fill.Gradient->SetColorSpace(cs);
    } else if (Fill.IsColor()) {
      Fill.Color = cs.ToLinear(Fill.Color);
    }
  }
  return shared_from_this();
}

std::shared_ptr<Pattern> HatchPattern::Transform(const Matrix& m) {
  (void)m;
  return shared_from_this();
}

bool HatchPattern::Equals(const Pattern& other) const {
  if (this == &other) return true;
  const auto* o = dynamic_cast<const HatchPattern*>(&other);
  // A std::function cannot be compared with another, so general hatches are equal only by
  // identity. Line hatches share one hatcher, and their angle and distance must match exactly.
  if (o == nullptr || !line_ || !o->line_) return false;
  return Fill.Equal(o->Fill) && Thickness == o->Thickness && cell_ == o->cell_ &&
         *line_ == *o->line_;
}

}  // namespace folivant::canvas
