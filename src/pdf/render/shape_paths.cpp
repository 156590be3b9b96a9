/*
 * Turns an element's shape type, size and settings into one outline in the box's local frame.
 * shapeOutline picks a builder by the type word; the polygon and star builders bound their counts
 * and ratios themselves, so callers may pass raw template values. The engine's regular shapes are
 * built around the origin and then moved into the box, while line points and path commands count y
 * from the top and are flipped. Only customElementPath carries state from step to step: the
 * current point and the start of the subpath.
 */
#include "pdf/render/shape_paths.h"

#include <algorithm>

#include "canvas/geom/shapes.h"

namespace folivant::pdf {

int polygonSides(int64_t sides) {
  if (sides < 3) return 6;
  // The limit is applied in 64 bits before the cast. Narrowing first would lose high bits: 2^40
  // has 32 zero low bits and would become 0.
  return static_cast<int>(std::min<int64_t>(sides, kMaxShapeCorners));
}

int starPoints(int64_t points) {
  if (points < 3) return 5;
  return static_cast<int>(std::min<int64_t>(points, kMaxShapeCorners));
}

// NaN fails both comparisons and so gives 0.5 as well.
double starInnerRatio(double ratio) { return (ratio > 0 && ratio < 1) ? ratio : 0.5; }

canvas::Path trianglePath(double w, double h) {
  canvas::Path p;
  p.MoveTo(w / 2, h);
  p.LineTo(w, 0);
  p.LineTo(0, 0);
  p.Close();
  return p;
}

canvas::Path diamondPath(double w, double h) {
  canvas::Path p;
  p.MoveTo(w / 2, h);
  p.LineTo(w, h / 2);
  p.LineTo(w / 2, 0);
  p.LineTo(0, h / 2);
  p.Close();
  return p;
}

canvas::Path polygonPath(int64_t sides, double w, double h) {
  canvas::Path p = canvas::RegularPolygon(polygonSides(sides), std::min(w, h) / 2, true);
  p.Translate(w / 2, h / 2);
  return p;
}

canvas::Path starPath(int64_t points, double w, double h, double innerRatio) {
  const double outer = std::min(w, h) / 2;
  canvas::Path p = canvas::StarPolygon(starPoints(points), outer, starInnerRatio(innerRatio) * outer, true);
  p.Translate(w / 2, h / 2);
  return p;
}

canvas::Path circlePath(double w, double h) {
  const double r = std::min(w, h) / 2;
  canvas::Path p = canvas::Circle(r);
  // Moved by the radius on both axes, not to the box's centre: in a 40 × 20 box the circle spans x
  // 0 to 20.
  p.Translate(r, r);
  return p;
}

canvas::Path ellipsePath(double w, double h) {
  canvas::Path p = canvas::Ellipse(w / 2, h / 2);
  p.Translate(w / 2, h / 2);
  return p;
}

canvas::Path linePath(const std::optional<models::LinePoints>& points, double w, double h) {
  canvas::Path p;
  if (!points) {
    p.MoveTo(0, 0);
    p.LineTo(w, h);
    return p;
  }
  p.MoveTo(points->Start.X * w, (1 - points->Start.Y) * h);
  p.LineTo(points->End.X * w, (1 - points->End.Y) * h);
  return p;
}

canvas::Path customElementPath(const std::vector<models::ElementPathCommand>& commands, double h) {
  canvas::Path p;
  // Current point and subpath start in the box's top-left frame (y down).
  double cx = 0, cy = 0, sx = 0, sy = 0;
  // Drawing commands before any move start at the current point, (0, 0) of
  // the top-left frame, not at the engine's own origin.
  const auto ensureStart = [&] {
    if (p.Data().empty()) p.MoveTo(cx, h - cy);
  };
  for (const models::ElementPathCommand& c : commands) {
    if (c.Op.size() != 1) continue;
    const char op = c.Op[0];
    const bool rel = op == 'm' || op == 'l' || op == 'q' || op == 'c';
    // Taken before the command moves the current point, so control points and end point share one
    // offset.
    const double dx = rel ? cx : 0, dy = rel ? cy : 0;
    const std::vector<double>& v = c.Pts;
    switch (op) {
      case 'M':
      case 'm':
        if (v.size() < 2) continue;
        cx = v[0] + dx;
        cy = v[1] + dy;
        sx = cx;
        sy = cy;
        p.MoveTo(cx, h - cy);
        break;
      case 'L':
      case 'l':
        if (v.size() < 2) continue;
        // Must come before cx and cy change, or a path without a move would start at this line's
        // end.
        ensureStart();
        cx = v[0] + dx;
        cy = v[1] + dy;
        p.LineTo(cx, h - cy);
        break;
      case 'Q':
      case 'q':
        if (v.size() < 4) continue;
        ensureStart();
        p.QuadTo(v[0] + dx, h - (v[1] + dy), v[2] + dx, h - (v[3] + dy));
        cx = v[2] + dx;
        cy = v[3] + dy;
        break;
      case 'C':
      case 'c':
        if (v.size() < 6) continue;
        ensureStart();
        p.CubeTo(v[0] + dx, h - (v[1] + dy), v[2] + dx, h - (v[3] + dy), v[4] + dx, h - (v[5] + dy));
        cx = v[4] + dx;
        cy = v[5] + dy;
        break;
      case 'Z':
      case 'z':
        p.Close();
        // A relative command after the close counts from here: with a start of (1, 1), `l 0 2`
        // ends at (1, 3).
        cx = sx;
        cy = sy;
        break;
      default:
        break;
    }
  }
  return p;
}

bool pathHasNoSegment(const canvas::Path& p) { return p.Empty(); }

canvas::Path shapeOutline(const models::Element& element) {
  const double w = element.Size.Width, h = element.Size.Height;
  const std::string& t = element.ShapeType;
  if (t == "circle") return circlePath(w, h);
  if (t == "ellipse") return ellipsePath(w, h);
  if (t == "triangle") return trianglePath(w, h);
  if (t == "diamond") return diamondPath(w, h);
  if (t == "polygon") return polygonPath(element.ShapeSides, w, h);
  if (t == "star") return starPath(element.ShapePoints, w, h, element.ShapeInnerRadius);
  if (t == "line") return linePath(element.LinePoints, w, h);
  if (t == "custom") {
    canvas::Path p = customElementPath(element.PathCommands, h);
    if (!pathHasNoSegment(p)) return p;
  }
  return canvas::Rectangle(w, h);
}

}  // namespace folivant::pdf
