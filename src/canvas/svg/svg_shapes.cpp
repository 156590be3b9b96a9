// The SVG reader's shapes: each element's outline drawn through the context
// at its position, with the dash pattern turned into stroke widths.
#include <cmath>

#include "canvas/geom/path_queries.h"
#include "canvas/geom/shapes.h"
#include "canvas/svg/svg_parser_p.h"

namespace folivant::canvas {
namespace {

bool finitePath(const Path& p) {
  for (double v : p.Data())
    if (!std::isfinite(v)) return false;
  return true;
}

bool finiteMatrix(const Matrix& m) {
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      if (!std::isfinite(m[i][j])) return false;
  return true;
}

}  // namespace

void svgParser::drawShape(std::string_view tag,
                          const std::map<std::string, std::string, std::less<>>& attrs) {
  auto get = [&](std::string_view k) {
    const auto it = attrs.find(k);
    return it == attrs.end() ? std::string_view{} : std::string_view(it->second);
  };
  const double W = target_.width, H = target_.height, D = target_.diagonal;
  Path path;
  double x = 0, y = 0;
  if (tag == "rect") {
    const double w = parseDimension(get("width"), W), h = parseDimension(get("height"), H);
    const std::string_view rx = get("rx"), ry = get("ry");
    if (rx.empty() && ry.empty()) {
      path = Rectangle(w, h);
    } else {
      path = RoundedRectangle(w, h, !ry.empty() ? parseDimension(ry, H) : parseDimension(rx, W));
    }
    x = parseDimension(get("x"), W);
    y = parseDimension(get("y"), H);
  } else if (tag == "circle") {
    const double r = parseDimension(get("r"), D);
    path = Ellipse(r, r);
    x = parseDimension(get("cx"), W);
    y = parseDimension(get("cy"), H);
  } else if (tag == "ellipse") {
    path = Ellipse(parseDimension(get("rx"), W), parseDimension(get("ry"), H));
    x = parseDimension(get("cx"), W);
    y = parseDimension(get("cy"), H);
  } else if (tag == "line") {
    const double x1 = parseDimension(get("x1"), W), y1 = parseDimension(get("y1"), H);
    const double x2 = parseDimension(get("x2"), W), y2 = parseDimension(get("y2"), H);
    path.MoveTo(x1, y1);
    path.LineTo(x2, y2);
  } else if (tag == "polyline" || tag == "polygon") {
    const std::vector<double> pts = parsePoints(get("points"));
    if (pts.size() >= 2) {
      path.MoveTo(pts[0], pts[1]);
      for (size_t i = 2; i + 1 < pts.size(); i += 2) path.LineTo(pts[i], pts[i + 1]);
      if (tag == "polygon") path.Close();
    }
  } else if (tag == "path") {
    base::Result<Path> p = ParseSVGPath(get("d"));
    if (!p) {
      record(base::Errorf("bad path: %w", p.error()));
      return;
    }
    path = std::move(*p);
  } else if (tag == "text") {
    state_.textX = parseDimension(get("x"), W);
    state_.textY = parseDimension(get("y"), H);
    return;
  } else {
    return;
  }

  Context& ctx = *target_.ctx;
  // Geometry that overflowed to infinity cannot be drawn meaningfully.
  if (!finitePath(path) || !finiteMatrix(ctx.DrawMatrix(x, y))) return;
  const double sw = ctx.CurrentStyle().StrokeWidth;
  std::vector<double> dashes = state_.dashes;
  double offset = state_.dashOffset;
  if (sw > 0) {
    for (double& d : dashes) d /= sw;
    offset /= sw;
  }
  ctx.SetDashes(offset, std::move(dashes));
  ctx.DrawPath(x, y, path);
}

}  // namespace folivant::canvas
