// The SVG reader's shapes: each element's outline in user units, and the
// shape drawn with its paints, its dash pattern turned into stroke widths,
// and its markers.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/geom/curves.h"
#include "canvas/geom/path_queries.h"
#include "canvas/geom/path_svg.h"
#include "canvas/geom/shapes.h"
#include "canvas/geom/stroke.h"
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

// Path data up to its first fault, as the SVG rules draw it: the longest
// prefix that reads, cut at a command or number boundary before the fault.
Path pathUpToError(std::string_view d, std::vector<Point>* dots) {
  // Path data must begin with a moveto; any other start is an error at
  // once, and nothing is drawn.
  const size_t first = d.find_first_not_of(" \t\n\r\f");
  if (first != std::string_view::npos && d[first] != 'M' && d[first] != 'm') return Path();
  base::Result<Path> p = ParseSVGPath(d, dots);
  if (p) return std::move(*p);
  size_t cut = d.size();
  const std::string& msg = p.error().Message();
  if (const size_t at = msg.rfind("at position "); at != std::string::npos) {
    const size_t n = std::strtoull(msg.c_str() + at + 12, nullptr, 10);
    if (n > 0 && n - 1 < cut) cut = n - 1;
  }
  auto boundary = [&](size_t i) {
    if (i == 0 || i >= d.size()) return i == d.size();
    const char c = d[i], b = d[i - 1];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool numStart = c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9');
    const bool sep = b == ' ' || b == ',' || b == '\t' || b == '\n' || b == '\r';
    return letter || (numStart && (sep || c == '-' || c == '+'));
  };
  int tries = 0;
  if (dots) dots->clear();
  for (size_t i = cut; i > 0 && tries < 64; --i) {
    if (!boundary(i)) continue;
    ++tries;
    if (dots) dots->clear();
    if (base::Result<Path> q = ParseSVGPath(d.substr(0, i), dots)) return std::move(*q);
  }
  if (dots) dots->clear();
  return Path();
}

// A rectangle with corner radii rx and ry, already limited to half the
// sides, from (x, y).
Path roundedRect(double x, double y, double w, double h, double rx, double ry) {
  Path p;
  p.MoveTo(x + rx, y);
  p.LineTo(x + w - rx, y);
  p.ArcTo(rx, ry, 0, false, true, x + w, y + ry);
  p.LineTo(x + w, y + h - ry);
  p.ArcTo(rx, ry, 0, false, true, x + w - rx, y + h);
  p.LineTo(x + rx, y + h);
  p.ArcTo(rx, ry, 0, false, true, x, y + h - ry);
  p.LineTo(x, y + ry);
  p.ArcTo(rx, ry, 0, false, true, x + rx, y);
  p.Close();
  return p;
}

// Elliptic arcs as cubic Béziers of at most a quarter turn each, their
// handles 4/3 tan(θ/4) of the way along the tangent: the curves SVG
// renderers draw for circles, ellipses, rounded corners and arc commands.
// They bulge a little beyond the true ellipse (by 0.027% of the radius at a
// quarter turn), and edges agree with other renderers only when the same
// curves are drawn.
Path arcsAsCubics(const Path& in) {
  const std::vector<double>& d = in.Data();
  bool anyArc = false;
  for (size_t i = 0; i < d.size(); i += cmdLen(d[i])) anyArc = anyArc || d[i] == ArcToCmd;
  if (!anyArc) return in;
  Path out;
  for (size_t i = 0; i < d.size();) {
    const double cmd = d[i];
    const int n = cmdLen(cmd);
    const Point end{d[i + n - 3], d[i + n - 2]};
    if (cmd == MoveToCmd) {
      out.MoveTo(end.X, end.Y);
    } else if (cmd == LineToCmd) {
      out.LineTo(end.X, end.Y);
    } else if (cmd == QuadToCmd) {
      out.QuadTo(d[i + 1], d[i + 2], end.X, end.Y);
    } else if (cmd == CubeToCmd) {
      out.CubeTo(d[i + 1], d[i + 2], d[i + 3], d[i + 4], end.X, end.Y);
    } else if (cmd == CloseCmd) {
      out.Close();
    } else {
      const Point start{d[i - 3], d[i - 2]};
      const auto [large, sweep] = toArcFlags(d[i + 4]);
      const std::vector<CubicBezier> pieces =
          ellipseToCubicBeziers(start, d[i + 1], d[i + 2], d[i + 3], large, sweep, end);
      if (pieces.empty()) {
        out.LineTo(end.X, end.Y);
      } else {
        // The pieces come with handles of another length: rescale them.
        const EllipseCenter c = ellipseToCenter(start, d[i + 1], d[i + 2], d[i + 3], large, sweep, end);
        const double eta = std::fabs(c.Theta1 - c.Theta0) / static_cast<double>(pieces.size());
        const double tanHalf = std::tan(eta / 2.0);
        const double theirs = std::sin(eta) * (std::sqrt(4.0 + 3.0 * tanHalf * tanHalf) - 1.0) / 3.0;
        const double ours = 4.0 / 3.0 * std::tan(eta / 4.0);
        const double f = theirs != 0 && std::isfinite(theirs) ? ours / theirs : 1.0;
        for (const CubicBezier& b : pieces) {
          const Point c1 = b[0].Add(b[1].Sub(b[0]).Mul(f));
          const Point c2 = b[3].Add(b[2].Sub(b[3]).Mul(f));
          out.CubeTo(c1.X, c1.Y, c2.X, c2.Y, b[3].X, b[3].Y);
        }
        // The last piece ends on the arc's end point exactly.
        std::vector<double>& od = out.MutableData();
        od[od.size() - 3] = end.X;
        od[od.size() - 2] = end.Y;
      }
    }
    i += n;
  }
  return out;
}

}  // namespace

bool svgParser::shapePath(const svgTag& t, Path& path, std::vector<Point>* dots) {
  const std::string& tag = t.name;
  const double W = target_.width, H = target_.height, D = target_.diagonal;
  auto get = [&](std::string_view k) { return t.Attr(k); };
  path = Path();
  if (tag == "rect") {
    const double w = parseDimension(get("width"), W), h = parseDimension(get("height"), H);
    const double x = parseDimension(get("x"), W), y = parseDimension(get("y"), H);
    if (!(w > 0) || !(h > 0)) return false;
    // A radius left out, or "auto", takes the other's value.
    const std::string_view rxs = get("rx"), rys = get("ry");
    const bool hasRx = !rxs.empty() && rxs != "auto", hasRy = !rys.empty() && rys != "auto";
    double rx = hasRx ? parseDimension(rxs, W) : 0, ry = hasRy ? parseDimension(rys, H) : 0;
    if (!hasRx) rx = ry;
    if (!hasRy) ry = rx;
    rx = std::clamp(rx, 0.0, w / 2);
    ry = std::clamp(ry, 0.0, h / 2);
    if (rx > 0 && ry > 0) {
      path = roundedRect(x, y, w, h, rx, ry);
    } else {
      path = Rectangle(w, h);
      path.Translate(x, y);
    }
  } else if (tag == "circle") {
    const double r = parseDimension(get("r"), D);
    if (!(r > 0)) return false;
    path = Ellipse(r, r);
    path.Translate(parseDimension(get("cx"), W), parseDimension(get("cy"), H));
  } else if (tag == "ellipse") {
    // A radius that is absent, auto, negative or unreadable takes the
    // other's value.
    std::optional<double> rx = length(get("rx"), W), ry = length(get("ry"), H);
    if (rx && *rx < 0) rx.reset();
    if (ry && *ry < 0) ry.reset();
    if (!rx) rx = ry;
    if (!ry) ry = rx;
    if (!rx || !ry || !(*rx > 0) || !(*ry > 0)) return false;
    path = Ellipse(*rx, *ry);
    path.Translate(parseDimension(get("cx"), W), parseDimension(get("cy"), H));
  } else if (tag == "line") {
    const double x1 = parseDimension(get("x1"), W), y1 = parseDimension(get("y1"), H);
    const double x2 = parseDimension(get("x2"), W), y2 = parseDimension(get("y2"), H);
    path.MoveTo(x1, y1);
    path.LineTo(x2, y2);
    if (dots && x1 == x2 && y1 == y2) dots->push_back({x1, y1});
  } else if (tag == "polyline" || tag == "polygon") {
    // Drawn up to the first fault of the list, like path data.
    const std::optional<std::vector<double>> all = numberList(get("points"));
    std::vector<double> pts;
    if (all) {
      pts = *all;
    } else {
      std::string_view s = get("points");
      // The longest prefix that reads.
      for (size_t i = s.size(); i > 0; --i) {
        if (auto q = numberList(s.substr(0, i))) {
          pts = *q;
          break;
        }
      }
    }
    if (pts.size() >= 4) {
      path.MoveTo(pts[0], pts[1]);
      bool moves = false;
      for (size_t i = 2; i + 1 < pts.size(); i += 2) {
        path.LineTo(pts[i], pts[i + 1]);
        moves = moves || pts[i] != pts[0] || pts[i + 1] != pts[1];
      }
      if (tag == "polygon") path.Close();
      if (dots && !moves) dots->push_back({pts[0], pts[1]});
    }
  } else if (tag == "path") {
    path = pathUpToError(get("d"), dots);
  } else {
    return false;
  }
  path = arcsAsCubics(path);
  if (dots && !dots->empty()) {
    for (const Point& p : *dots)
      if (!std::isfinite(p.X) || !std::isfinite(p.Y)) dots->clear();
    // A path of dots only is empty but for them: they are all it strokes.
    if (!dots->empty() && path.Data().empty()) path.MoveTo((*dots)[0].X, (*dots)[0].Y);
    if (!dots->empty()) return finitePath(path);
  }
  return !path.Empty() && finitePath(path);
}

void svgParser::paintShape(const Path& path, const std::vector<Point>& dots, const Matrix& m, bool withFill) {
  if (!finitePath(path) || !finiteMatrix(m)) return;
  Context& ctx = *target_.ctx;

  Style st;
  st.StrokeWidth = state_.strokeWidth;
  st.StrokeCapper = state_.cap;
  st.StrokeJoiner = state_.join ? state_.join : std::make_shared<MiterJoiner>(BevelJoin(), state_.strokeMiterLimit);
  st.FillRule = state_.evenOdd ? EvenOdd : NonZero;
  const double sw = st.StrokeWidth;
  // Round and square caps draw on zero-length subpaths and dashes too: a
  // dot, or a square turned with the path (along the x-axis where the path
  // has no direction). Each becomes a piece far too short to see, which the
  // stroker caps like any other.
  const bool dotCaps = dynamic_cast<const RoundCapper*>(st.StrokeCapper.get()) != nullptr ||
                       dynamic_cast<const SquareCapper*>(st.StrokeCapper.get()) != nullptr;
  constexpr double kDot = 1e-6;  // in stroke widths
  if (sw > 0 && !state_.dashes.empty()) {
    std::vector<double> dashes = state_.dashes;
    for (double& d : dashes) d /= sw;
    st.DashOffset = state_.dashOffset / sw;
    if (dotCaps) {
      bool any = false;
      for (size_t i = 0; i + 1 < dashes.size(); i += 2) {
        if (dashes[i] != 0 || !(dashes[i + 1] > kDot)) continue;
        dashes[i] = kDot;
        dashes[i + 1] -= kDot;
        any = true;
      }
      // Centred on where the zero-length dash stands.
      if (any) st.DashOffset += kDot / 2;
    }
    st.Dashes = std::move(dashes);
  }
  Path drawn = path;
  if (dotCaps && sw > 0 && !dots.empty()) {
    for (const Point& p : dots) {
      drawn.MoveTo(p.X, p.Y);
      drawn.LineTo(p.X + kDot * sw, p.Y);
    }
  }

  std::shared_ptr<const svgDef> fillDef, strokeDef;
  // A paint's fallback colour, for a gradient that cannot paint the shape.
  auto fallbackOf = [&](const svgPaint& p, double opacity) -> Paint {
    if (p.kind != svgPaint::Url || p.fallback == svgPaint::None) return Paint();
    RGBA color = p.fallback == svgPaint::Current ? state_.currentColor : p.fallbackColor;
    color.A = static_cast<uint8_t>(std::clamp(std::lround(color.A * opacity * state_.alpha), 0L, 255L));
    return Paint::FromColor(premultiply(color));
  };
  auto paintOf = [&](const svgPaint& p, double opacity, std::shared_ptr<const svgDef>& def) -> Paint {
    svgPaint::Kind kind = p.kind;
    RGBA color = p.color;
    if (kind == svgPaint::Url) {
      const int ref = p.id.empty() ? -1 : lookup(p.id);
      if (ref >= 0) {
        const std::string& n = tags_[ref].name;
        if (n == "linearGradient" || n == "radialGradient") {
          def = gradientDef(ref);
          if (def && def->stops.Len() > 0) return Paint::FromColor(RGBA{0, 0, 0, 255});
          def = nullptr;
          // A gradient without stops paints nothing, or the fallback when
          // one is given.
          return fallbackOf(p, opacity);
        }
        if (n == "pattern") {
          if (const auto hatch = patternDef(ref)) return hatchPaint(*hatch, opacity * state_.alpha);
        }
      }
      kind = p.fallback;
      color = p.fallbackColor;
    }
    if (kind == svgPaint::None) return Paint();
    if (kind == svgPaint::Current) color = state_.currentColor;
    const double a = color.A * opacity * state_.alpha;
    color.A = static_cast<uint8_t>(std::clamp(std::lround(a), 0L, 255L));
    return Paint::FromColor(premultiply(color));
  };
  if (withFill) st.Fill = paintOf(state_.fill, state_.fillOpacity, fillDef);
  st.Stroke = paintOf(state_.stroke, state_.strokeOpacity, strokeDef);
  if (!(sw > 0)) st.Stroke = Paint(), strokeDef = nullptr;
  if (!st.HasFill() && !st.HasStroke()) return;
  target_.rec->crisp = state_.crisp;
  auto draw = [&](const Style& s, const std::shared_ptr<const svgDef>& fd, const std::shared_ptr<const svgDef>& sd) {
    if (fd || sd) {
      paintLayers(drawn, s, m, fd, sd, state_.fillOpacity * state_.alpha, state_.strokeOpacity * state_.alpha,
                  fd ? fallbackOf(state_.fill, state_.fillOpacity) : Paint(),
                  sd ? fallbackOf(state_.stroke, state_.strokeOpacity) : Paint());
      return;
    }
    ctx.SetFill(s.Fill);
    ctx.SetStroke(s.Stroke);
    ctx.SetStrokeWidth(s.StrokeWidth);
    ctx.SetStrokeCapper(s.StrokeCapper);
    ctx.SetStrokeJoiner(s.StrokeJoiner);
    ctx.SetFillRule(s.FillRule);
    ctx.SetDashes(s.DashOffset, s.Dashes);
    ctx.DrawPath(0, 0, drawn);
  };
  if (state_.strokeFirst && st.HasFill() && st.HasStroke()) {
    // paint-order with the stroke first: the fill drawn over it.
    Style stroke = st, fill = st;
    stroke.Fill = Paint();
    fill.Stroke = Paint();
    draw(stroke, nullptr, strokeDef);
    draw(fill, fillDef, nullptr);
  } else {
    draw(st, fillDef, strokeDef);
  }
  target_.rec->crisp = false;
}

bool svgParser::paintServer(const svgPaint& p) {
  if (p.kind != svgPaint::Url || p.id.empty()) return false;
  const int ref = lookup(p.id);
  if (ref < 0) return false;
  const std::string& n = tags_[ref].name;
  if (n == "linearGradient" || n == "radialGradient") {
    const std::shared_ptr<const svgDef> def = gradientDef(ref);
    return def && def->stops.Len() > 0;
  }
  return n == "pattern" && patternDef(ref) != nullptr;
}

void svgParser::drawShape(int idx) {
  const svgTag& t = tags_[idx];
  Path path;
  std::vector<Point> dots;
  if (!shapePath(t, path, &dots)) return;
  if (!state_.visible) return;
  Context& ctx = *target_.ctx;
  const Matrix m = ctx.DrawMatrix(0, 0);
  if (!finiteMatrix(m)) return;
  if (!addLayers(1)) return;
  paintShape(path, dots, m, true);

  const double sw = state_.strokeWidth;
  if (t.name == "path" || t.name == "line" || t.name == "polyline" || t.name == "polygon") {
    const std::pair<const std::string*, const char*> markers[] = {
        {&state_.markerStart, "marker-start"}, {&state_.markerMid, "marker-mid"}, {&state_.markerEnd, "marker-end"}};
    for (const auto& [id, prop] : markers) {
      if (id->empty() || stop_) continue;
      const int ref = lookup(*id);
      if (ref < 0 || tags_[ref].name != "marker" || active_.count(ref)) continue;
      active_.insert(ref);
      const std::shared_ptr<const svgDef> def = markerDef(ref);
      active_.erase(ref);
      if (def) placeMarker(*def, prop, path, m, sw);
    }
  }
}

}  // namespace folivant::canvas
