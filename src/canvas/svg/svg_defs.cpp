// The SVG reader's paint servers and markers: gradients (with the
// attributes and stops they take from the gradients they reference), line
// hatch patterns and markers, and how each acts on what an element drew.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/ascii.h"
#include "base/fault.h"
#include "canvas/geom/boolean.h"
#include "canvas/geom/clip_tile.h"
#include "canvas/geom/dash.h"
#include "canvas/geom/path_queries.h"
#include "canvas/geom/shapes.h"
#include "canvas/geom/stroke.h"
#include "canvas/hatch.h"
#include "canvas/svg/svg_parser_p.h"
#include "canvas/text.h"

namespace folivant::canvas {

int svgParser::lookup(std::string_view id) const {
  const auto it = ids_.find(id);
  return it == ids_.end() ? -1 : it->second;
}

std::optional<std::string_view> svgParser::inherited(int idx, std::string_view key) const {
  for (int p = idx; p >= 0; p = tags_[p].parent) {
    if (const auto d = tags_[p].Decl(key)) {
      const std::string_view v = base::TrimASCIISpace(*d);
      if (v != "inherit") return v;
    }
  }
  return std::nullopt;
}

// The plain href wins over the older xlink:href.
std::string_view hrefOf(const svgTag& t) {
  std::string_view h = t.Attr("href");
  if (h.empty()) h = t.Attr("xlink:href");
  return h;
}

namespace {

// The path cut to the box `seen` (widened by the stroke's reach) when it
// reaches far beyond it, as the drawn layers are cut once the document is
// read: a glyph at a font size of 1e34 outlined for a gradient stroke
// would otherwise be flattened into more pieces than any machine holds.
// A path within a few box sizes is left as it is, so a dash pattern keeps
// its phase there.
Path cutToSeen(const Path& path, const Style& st, const Matrix& m, const std::optional<Rect>& seen) {
  if (!seen || !(std::fabs(m.Det()) > Epsilon)) return path;
  const Rect b = seen->Transform(m.Inv()).Expand(strokeReach(st));
  if (!std::isfinite(b.X0) || !std::isfinite(b.Y0) || !std::isfinite(b.X1) || !std::isfinite(b.Y1)) return path;
  return cutFarTo(path, b);
}

}  // namespace

Path strokeOutline(const Path& path, const Style& st, const Matrix& m, const std::optional<Rect>& seen) {
  const double det = std::sqrt(std::abs(m.Det()));
  const double tol = det > 0 ? Tolerance / 10 / det : Tolerance;
  Path src = cutToSeen(path, st, m, seen);
  if (st.IsDashed()) {
    const auto [off, dashes] = ScaleDash(st.StrokeWidth, st.DashOffset, st.Dashes);
    src = Dash(src, off, dashes);
  }
  Path outline;
  {
    const ScopedSkipStrokeSettle skip(true);
    outline = Stroke(src, st.StrokeWidth, st.StrokeCapper, st.StrokeJoiner, tol);
  }
  // As built, the outline winds positively wherever the stroke covers, so
  // filled NonZero it is the stroke's area whether settled or not; settling
  // it costs a sweep over every crossing of the outline with itself, which
  // a stroke far wider than its curve's bends has without end. Past a
  // number of sweep events it is handed on as built. A caller that sweeps it
  // again bounds its own work.
  if (outline.Data().size() > kMaxSVGSweptValues) return outline;
  try {
    const ScopedSweepLimit limit(kMaxSVGSweepEvents);
    return Settle(outline, Positive);
  } catch (const SweepLimitExceeded&) {
    return outline;
  }
}

// A premultiplied colour with its opacity multiplied by k (channels
// limited to 255 and to the alpha).
RGBA scaledColor(RGBA c, double k) {
  auto ch = [k](uint8_t v) { return static_cast<uint8_t>(std::clamp(std::lround(v * k), 0L, 255L)); };
  const uint8_t a = ch(c.A);
  return RGBA{std::min(ch(c.R), a), std::min(ch(c.G), a), std::min(ch(c.B), a), a};
}

namespace {

// Gradients and patterns that reference others: at most this many links.
constexpr int kMaxHrefChain = 32;

bool similarity(const Matrix& g, double& scale) {
  const double a = g[0][0], b = g[0][1], d = g[1][0], e = g[1][1];
  scale = std::sqrt(std::abs(a * e - b * d));
  if (!(scale > 0) || !std::isfinite(scale)) return false;
  const double eps = 1e-9 * scale;
  return (std::abs(a - e) <= eps && std::abs(b + d) <= eps) || (std::abs(a + e) <= eps && std::abs(b - d) <= eps);
}

}  // namespace

// ---- gradients ---------------------------------------------------------------------------

namespace {

struct straightStop {
  double offset;
  RGBA color;  // straight, not premultiplied
};

// Pieces a ramp between stops of different opacity is cut into: the
// premultiplied ramp between two neighbouring pieces then strays from the
// straight one by at most 255 / (4 × 16²), well under a level. A gradient
// of many such ramps gets fewer pieces each, so that no gradient holds
// more than about kMaxRampStops stops (each pixel searches them).
constexpr int kStraightRampPieces = 16;
constexpr size_t kMaxRampStops = 256;
// How far apart the two stops of a hard step are placed.
constexpr double kHardStepWidth = 1e-6;

RGBA mixStraight(RGBA a, RGBA b, double f) {
  auto ch = [f](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(std::lround(std::clamp(x + (y - x) * f, 0.0, 255.0)));
  };
  return RGBA{ch(a.R, b.R), ch(a.G, b.G), ch(a.B, b.B), ch(a.A, b.A)};
}

// Stops in the gradient's premultiplied form, so that it draws what SVG
// draws: colour and opacity interpolated apart in straight colour (the
// premultiplied ramp between stops of different opacity is cut into short
// pieces), and stops sharing an offset as a hard step there, the first of
// them ending the ramp before it and the last starting the ramp after it.
void addStops(const std::vector<straightStop>& in, Grad& g) {
  std::vector<straightStop> stops;
  for (size_t i = 0; i < in.size();) {
    size_t j = i + 1;
    while (j < in.size() && in[j].offset == in[i].offset) ++j;
    if (j - i == 1) {
      stops.push_back(in[i]);
    } else {
      // The two ends of the step, kept apart by a sliver inside [0, 1].
      const double o = in[i].offset;
      const double lo = o + kHardStepWidth <= 1 ? o : o - kHardStepWidth;
      stops.push_back({lo, in[i].color});
      stops.push_back({lo + kHardStepWidth, in[j - 1].color});
    }
    i = j;
  }
  size_t ramps = 0;
  for (size_t i = 1; i < stops.size(); ++i) ramps += stops[i - 1].color.A != stops[i].color.A;
  const int pieces =
      ramps == 0 ? 1 : static_cast<int>(std::clamp<size_t>(kMaxRampStops / ramps, 1, kStraightRampPieces));
  for (size_t i = 0; i < stops.size(); ++i) {
    if (i > 0 && stops[i - 1].color.A != stops[i].color.A) {
      const straightStop& a = stops[i - 1];
      const straightStop& b = stops[i];
      for (int k = 1; k < pieces; ++k) {
        const double f = static_cast<double>(k) / pieces;
        g.Add(a.offset + (b.offset - a.offset) * f, premultiply(mixStraight(a.color, b.color, f)));
      }
    }
    g.Add(stops[i].offset, premultiply(stops[i].color));
  }
}

}  // namespace

void svgParser::readStops(int idx, Grad& g) {
  std::vector<straightStop> stops;
  for (int child : tags_[idx].content) {
    const svgTag& stop = tags_[child];
    if (stop.name != "stop") continue;
    double offset = parseNumber(stop.Attr("offset"));
    offset = std::isnan(offset) ? 0 : std::clamp(offset, 0.0, 1.0);
    // Offsets never go back: one below the offset before it counts as that
    // offset.
    if (!stops.empty()) offset = std::max(offset, stops.back().offset);
    RGBA c{0, 0, 0, 255};
    // stop-color and stop-opacity are not inherited: "inherit" takes the
    // parent's value, which is its own declaration (followed up while that
    // too says "inherit") or else the initial value.
    auto stopProperty = [&](std::string_view key) -> std::optional<std::string_view> {
      std::optional<std::string_view> d = stop.Decl(key);
      for (int p = stop.parent; d && base::TrimASCIISpace(*d) == "inherit"; p = tags_[p].parent) {
        if (p < 0) return std::nullopt;
        d = tags_[p].Decl(key);
      }
      return d;
    };
    if (const auto sc = stopProperty("stop-color")) {
      const std::string_view v = base::TrimASCIISpace(*sc);
      if (base::EqualFoldASCII(v, "currentcolor")) {
        // The stop's own colour property, inherited through the gradient
        // and its ancestors, never the referencing element's.
        c = RGBA{0, 0, 0, 255};
        if (const auto own = inherited(child, "color")) {
          if (const auto oc = readColor(*own)) c = *oc;
        }
      } else if (const auto rc = readColor(v)) {
        c = *rc;
      } else {
        parseColor(v);
      }
    }
    if (const auto so = stopProperty("stop-opacity")) {
      if (const std::optional<double> n = number(*so)) {
        const double o = std::isnan(*n) ? 0 : std::clamp(*n, 0.0, 1.0);
        c.A = static_cast<uint8_t>(std::lround(c.A * o));
      }
    }
    stops.push_back({offset, c});
  }
  addStops(stops, g);
}

std::shared_ptr<const svgDef> svgParser::gradientDef(int idx) {
  if (const auto it = defCache_.find(idx); it != defCache_.end()) return it->second;
  const bool radial = tags_[idx].name == "radialGradient";
  // The chain of gradients this one takes attributes and stops from.
  std::vector<int> chain{idx};
  for (int cur = idx; static_cast<int>(chain.size()) < kMaxHrefChain;) {
    const std::string_view h = hrefOf(tags_[cur]);
    if (h.size() < 2 || h[0] != '#') break;
    const int next = lookup(h.substr(1));
    if (next < 0 || std::find(chain.begin(), chain.end(), next) != chain.end()) break;
    const std::string& n = tags_[next].name;
    if (n != "linearGradient" && n != "radialGradient") break;
    chain.push_back(next);
    cur = next;
  }
  auto attr = [&](std::string_view k) -> std::optional<std::string_view> {
    for (int c : chain) {
      // Geometry comes only from gradients of the same kind.
      if (tags_[c].name != tags_[idx].name && k != "gradientUnits" && k != "gradientTransform" &&
          k != "spreadMethod") {
        continue;
      }
      if (tags_[c].Has(k)) return tags_[c].Attr(k);
    }
    return std::nullopt;
  };
  auto def = std::make_shared<svgDef>();
  def->kind = radial ? svgDef::Radial : svgDef::Linear;
  def->bbox = attr("gradientUnits").value_or("") != "userSpaceOnUse";
  if (const auto tr = attr("gradientTransform")) def->transform = transform(*tr, false).value_or(Identity);
  if (const auto sm = attr("spreadMethod")) {
    const std::string_view v = base::TrimASCIISpace(*sm);
    def->spread = v == "reflect" ? svgDef::Reflect : v == "repeat" ? svgDef::Repeat : svgDef::Pad;
  }
  const double W = def->bbox ? 1 : target_.width, H = def->bbox ? 1 : target_.height;
  const double D = def->bbox ? 1 : target_.diagonal;
  // An attribute that cannot be read counts as absent.
  auto len = [&](std::string_view k, std::string_view dflt, double ref) {
    if (const auto a = attr(k)) {
      if (const std::optional<double> v = length(*a, ref)) return *v;
    }
    return parseDimension(dflt, ref);
  };
  if (radial) {
    def->v[0] = len("cx", "50%", W);
    def->v[1] = len("cy", "50%", H);
    def->v[2] = len("r", "50%", D);
    const std::optional<double> fx = attr("fx") ? length(*attr("fx"), W) : std::nullopt;
    const std::optional<double> fy = attr("fy") ? length(*attr("fy"), H) : std::nullopt;
    def->v[3] = fx.value_or(def->v[0]);
    def->v[4] = fy.value_or(def->v[1]);
    def->v[5] = len("fr", "0%", D);
  } else {
    def->v[0] = len("x1", "0%", W);
    def->v[1] = len("y1", "0%", H);
    def->v[2] = len("x2", "100%", W);
    def->v[3] = len("y2", "0%", H);
  }
  for (int c : chain) {
    bool has = false;
    for (int k : tags_[c].content) has = has || tags_[k].name == "stop";
    if (has) {
      readStops(c, def->stops);
      break;
    }
  }
  defCache_[idx] = def;
  return def;
}

std::shared_ptr<const svgDef> svgParser::patternDef(int idx) {
  const svgTag& tag = tags_[idx];
  const double w = parseDimension(tag.Attr("width"), target_.width);
  const double h = parseDimension(tag.Attr("height"), target_.height);
  if (w == 0 || h == 0) return nullptr;
  // Only a pattern of one line is a line hatch.
  const svgTag* line = nullptr;
  for (int child : tag.content) {
    if (tags_[child].name == "line") {
      line = &tags_[child];
      break;
    }
  }
  if (!line) return nullptr;
  auto def = std::make_shared<svgDef>();
  def->kind = svgDef::Hatch;
  if (tag.Has("patternTransform")) {
    const Matrix t = parseTransform(tag.Attr("patternTransform"));
    def->angle = std::atan2(t[1][0], t[0][0]) * 180 / std::numbers::pi;
  }
  def->lineWidth = line->Has("stroke-width") ? parseDimension(line->Attr("stroke-width"), 0) : 1;
  const std::string_view stroke = line->Attr("stroke");
  if (stroke == "currentColor") def->useCurrentColor = true;
  else if (!stroke.empty()) def->color = parseColor(stroke);
  else def->color = RGBA{0, 0, 0, 255};
  def->opacity = line->Has("stroke-opacity") ? parseNumber(line->Attr("stroke-opacity")) : 1;
  def->spacing = std::max(w, h);
  return def;
}

Paint svgParser::hatchPaint(const svgDef& def, double opacity) {
  RGBA c = def.useCurrentColor ? premultiply(state_.currentColor) : def.color;
  const double o = std::clamp(std::min(def.opacity, 1.0) * opacity, 0.0, 1.0);
  if (o < 1) {
    auto ch = [&](uint8_t v) { return static_cast<uint8_t>(static_cast<int>(v * o)); };
    c = RGBA{ch(c.R), ch(c.G), ch(c.B), ch(c.A)};
  }
  return Paint::FromPattern(NewLineHatch(Paint::FromColor(c), def.angle, def.spacing, def.lineWidth));
}

namespace {

// Periods of a reflected or repeated gradient drawn; a shape reaching
// further is painted padded beyond them.
constexpr double kMaxSpreadPeriods = 64;
// How far the ends of the range may miss a period's end by rounding and
// still count as on it.
constexpr double kPeriodSlack = 1e-9;

// The stops of one gradient period repeated (or reflected every other
// period) over the gradient parameter t0..t1, mapped onto 0..1.
Grad spreadStops(const Grad& stops, double t0, double t1, bool reflect) {
  const std::vector<Stop>& list = stops.Stops();
  Grad out;
  const double span = t1 - t0;
  // A period's colours from 0 to 1: the end colours hold before the first
  // stop and after the last.
  std::vector<Stop> period;
  period.push_back({0, list.front().Color});
  for (const Stop& s : list) period.push_back(s);
  period.push_back({1, list.back().Color});
  // Where one period meets the next with another colour (repeat), the
  // step is kept a sliver wide.
  const double sliver = std::max(4 * Epsilon, span * 1e-7);
  for (double k = std::floor(t0); k < t1; ++k) {
    const bool mirrored = reflect && std::fmod(std::abs(k), 2) == 1;
    for (size_t i = 0; i < period.size(); ++i) {
      const Stop& s = mirrored ? period[period.size() - 1 - i] : period[i];
      const double local = mirrored ? 1 - s.Offset : s.Offset;
      double u = (k + local - t0) / span;
      // The step from the period before: its last colour stays at the
      // period's end, this one's first (the padding and a stop at 0) just
      // after it, rather than in its place. A period opening where the
      // range ends adds nothing.
      if (!reflect && (i == 0 || s.Offset <= Epsilon)) {
        if (u >= 1 - sliver) continue;
        u += sliver;
      }
      if (u < -sliver || u > 1 + sliver) continue;
      out.Add(std::clamp(u, 0.0, 1.0), s.Color);
    }
  }
  // The colours where the range starts and ends, inside some period: the
  // start in the period it opens, the end in the period it closes (a range
  // ending where a period ends shows that period's last colour there, not
  // the next one's first).
  auto colorAt = [&](double t, bool end) {
    const double k = end ? std::ceil(t - kPeriodSlack) - 1 : std::floor(t + kPeriodSlack);
    double local = t - k;
    if (reflect && std::fmod(std::abs(k), 2) == 1) local = 1 - local;
    return stops.At(local);
  };
  out.Add(0, colorAt(t0, false));
  out.Add(1, colorAt(t1, true));
  return out;
}

// The gradient of a definition in its own space, its stops scaled by alpha;
// the colour of its last stop when the gradient has no extent. box, when
// given, bounds what the paint covers in the gradient's space, so that a
// reflected or repeated gradient is laid out over it.
Paint gradientPaint(const svgDef& def, double alpha, const Rect* box = nullptr) {
  Grad stops;
  alpha = std::clamp(alpha, 0.0, 1.0);
  for (const Stop& s : def.stops.Stops()) stops.Add(s.Offset, scaledColor(s.Color, alpha));
  const std::vector<Stop>& list = stops.Stops();
  if (list.empty()) return Paint();
  Paint last;
  last.Color = list.back().Color;
  const bool spread = def.spread != svgDef::Pad && box != nullptr && list.size() > 1;
  const bool reflect = def.spread == svgDef::Reflect;
  if (def.kind == svgDef::Linear) {
    const Point a{def.v[0], def.v[1]}, b{def.v[2], def.v[3]};
    if (a.X == b.X && a.Y == b.Y) return last;
    if (spread) {
      // The parameter's range over the covered box.
      const Point d{b.X - a.X, b.Y - a.Y};
      const double d2 = d.X * d.X + d.Y * d.Y;
      double t0 = 0, t1 = 1;
      for (const Point p : {Point{box->X0, box->Y0}, Point{box->X1, box->Y0}, Point{box->X0, box->Y1},
                            Point{box->X1, box->Y1}}) {
        const double t = ((p.X - a.X) * d.X + (p.Y - a.Y) * d.Y) / d2;
        t0 = std::min(t0, t);
        t1 = std::max(t1, t);
      }
      t0 = std::max(t0, -kMaxSpreadPeriods / 2);
      t1 = std::min(t1, kMaxSpreadPeriods / 2);
      if (std::isfinite(t0) && std::isfinite(t1) && (t0 < 0 || t1 > 1)) {
        const Point from{a.X + d.X * t0, a.Y + d.Y * t0}, to{a.X + d.X * t1, a.Y + d.Y * t1};
        return Paint::FromGradient(spreadStops(stops, t0, t1, reflect).ToLinear(from, to));
      }
    }
    return Paint::FromGradient(stops.ToLinear(a, b));
  }
  if (!(def.v[2] > 0)) return last;
  // A focus outside the end circle stays where it is: the two circles
  // make a cone, and what lies outside it is left unpainted (as SVG 2 and
  // browsers draw it; the radial gradient paints no circle of negative
  // radius).
  const Point f{def.v[3], def.v[4]};
  const Point c{def.v[0], def.v[1]};
  const double r0 = std::max(0.0, def.v[5]), r1 = def.v[2];
  const double cd = std::hypot(c.X - f.X, c.Y - f.Y), dr = r1 - r0;
  if (spread && dr > cd) {
    // Circle t has its centre at f + t·(c − f) and radius r0 + t·dr: it
    // holds a point q once r0 + t·dr ≥ |q − f| + t·|c − f|. The circles
    // from radius 0 (t0) to the one holding the whole box (t1).
    double t1 = 1;
    for (const Point p : {Point{box->X0, box->Y0}, Point{box->X1, box->Y0}, Point{box->X0, box->Y1},
                          Point{box->X1, box->Y1}}) {
      t1 = std::max(t1, (std::hypot(p.X - f.X, p.Y - f.Y) - r0) / (dr - cd));
    }
    t1 = std::min(t1, kMaxSpreadPeriods);
    const double t0 = -r0 / dr;
    if (std::isfinite(t1) && (t1 > 1 || t0 < 0)) {
      auto at = [&](double t) { return Point{f.X + (c.X - f.X) * t, f.Y + (c.Y - f.Y) * t}; };
      return Paint::FromGradient(spreadStops(stops, t0, t1, reflect).ToRadial(at(t0), 0, at(t1), r0 + dr * t1));
    }
  }
  return Paint::FromGradient(stops.ToRadial(f, r0, c, r1));
}

}  // namespace

void svgParser::paintLayers(const Path& path, const Style& st, const Matrix& m,
                            const std::shared_ptr<const svgDef>& fillDef,
                            const std::shared_ptr<const svgDef>& strokeDef, double fillAlpha,
                            double strokeAlpha, const Paint& fillFallback, const Paint& strokeFallback) {
  std::vector<Layer>& sink = target_.rec->sink();
  const Rect b = Bounds(path);
  // The matrix from a gradient's own space to user space; false when the
  // gradient cannot paint this shape (a box of no width or height).
  auto space = [&](const svgDef& def, Matrix& g) {
    g = def.transform;
    if (def.bbox) {
      if (!(b.W() > 0) || !(b.H() > 0)) return false;
      g = Identity.Translate(b.X0, b.Y0).Scale(b.W(), b.H()).Mul(def.transform);
    }
    return std::abs(g.Det()) > 1e-12 && std::isfinite(g.Det());
  };
  auto push = [&](Path p, Style s, const Matrix& lm) {
    Layer l;
    l.path = std::move(p);
    l.style = std::move(s);
    // The element's mix-blend-mode, as the recorder gives every other path.
    if (target_.rec->blend != BlendMode::Normal) l.style.Blend = target_.rec->blend;
    if (target_.rec->crisp) l.style.Crisp = true;
    l.m = lm;
    sink.push_back(std::move(l));
  };
  if (st.HasFill()) {
    Style s = st;
    s.Stroke = Paint();
    Matrix g;
    if (!fillDef) {
      push(path, s, m);
    } else if (space(*fillDef, g)) {
      Path p = path;
      p.Transform(g.Inv());
      const Rect box = Bounds(p);
      s.Fill = gradientPaint(*fillDef, fillAlpha, &box);
      if (s.HasFill()) {
        push(std::move(p), s, m.Mul(g));
      }
    } else if (fillFallback.Has()) {
      s.Fill = fillFallback;
      push(path, s, m);
    }
  }
  if (st.HasStroke()) {
    Style s = st;
    s.Fill = Paint();
    Matrix g;
    double scale = 1;
    if (!strokeDef) {
      push(path, s, m);
    } else if (!space(*strokeDef, g)) {
      if (strokeFallback.Has()) {
        s.Stroke = strokeFallback;
        push(path, s, m);
      }
    } else {
      // What the stroke covers: the path's box widened by the stroke (by
      // the miter length at most), in the gradient's space.
      Rect box = b.Expand(st.StrokeWidth * 4).Transform(g.Inv());
      const Paint paint = gradientPaint(*strokeDef, strokeAlpha, &box);
      if (paint.Has()) {
        if (similarity(g, scale)) {
          // The outline keeps its shape in the gradient's space.
          s.Stroke = paint;
          s.StrokeWidth = st.StrokeWidth / scale;
          Path p = path;
          p.Transform(g.Inv());
          push(std::move(p), s, m.Mul(g));
        } else {
          // A stretched gradient space: the stroke's outline is filled.
          Path outline = strokeOutline(path, st, m, targetBox());
          outline.Transform(g.Inv());
          Style f;
          f.Fill = paint;
          push(std::move(outline), f, m.Mul(g));
        }
      }
    }
  }
}

// ---- markers -----------------------------------------------------------------------------

std::shared_ptr<const svgDef> svgParser::markerDef(int idx) {
  const svgTag& tag = tags_[idx];
  auto def = std::make_shared<svgDef>();
  def->kind = svgDef::Marker;
  double w = tag.Has("markerWidth") ? parseDimension(tag.Attr("markerWidth"), target_.width) : 3;
  double h = tag.Has("markerHeight") ? parseDimension(tag.Attr("markerHeight"), target_.height) : 3;
  if (!(w > 0)) w = 3;
  if (!(h > 0)) h = 3;
  if (const auto vb = numberList(tag.Attr("viewBox")); vb && vb->size() == 4) {
    std::copy(vb->begin(), vb->end(), def->viewBox);
  }
  def->h = h;
  def->userSpace = tag.Attr("markerUnits") == "userSpaceOnUse";
  const std::string_view refX = tag.Attr("refX"), refY = tag.Attr("refY");
  // Percentages count in the viewport the marker is used in.
  def->refX = refX == "left" ? 0 : refX == "center" ? w / 2 : refX == "right" ? w : parseDimension(refX, target_.width);
  def->refY = refY == "top" ? 0 : refY == "center" ? h / 2 : refY == "bottom" ? h : parseDimension(refY, target_.height);
  const std::string_view orient = tag.Attr("orient");
  if (orient == "auto") def->orient = svgDef::Auto;
  else if (orient == "auto-start-reverse") def->orient = svgDef::AutoStartReverse;
  else def->angle = parseDimension(orient, 0);

  // The marker's drawing, on a canvas of its own sized as its viewport, the
  // viewBox fitted into it.
  Matrix fit = Identity;
  if (def->viewBox[2] > 0 && def->viewBox[3] > 0) {
    fit = viewBoxTransform(def->viewBox, 0, 0, w, h, tag.Attr("preserveAspectRatio"));
  }
  const Point ref = fit.Dot(Point{def->refX, def->refY});
  def->refX = ref.X;
  def->refY = ref.Y;
  svgCanvas saved = std::move(target_);
  const svgState savedState = state_;
  {
    svgCanvas t;
    t.c = std::make_unique<Canvas>(w, h);
    t.rec = std::make_unique<svgRecorder>(*t.c);
    t.ctx = std::make_unique<Context>(*t.rec);
    t.ctx->SetCoordSystem(OriginTopLeft);
    t.ctx->SetView(fit);
    t.width = def->viewBox[2] > 0 ? def->viewBox[2] : w;
    t.height = def->viewBox[3] > 0 ? def->viewBox[3] : h;
    t.diagonal = std::sqrt((t.width * t.width + t.height * t.height) / 2);
    target_ = std::move(t);
  }
  state_ = svgState{};
  state_.alpha *= applyStyle(tag);
  renderChildren(idx);
  std::vector<Layer> layers = std::move(target_.rec->sinks.front());
  // The viewport cuts what overflows it, unless overflow is visible.
  if (!stop_ && clipsOverflow(tag)) clipToRegion(layers, Rectangle(w, h));
  flushSink(std::move(layers));
  def->canvas = std::make_shared<const Canvas>(std::move(*target_.c));
  target_ = std::move(saved);
  state_ = savedState;
  return stop_ ? nullptr : def;
}

void svgParser::placeMarker(const svgDef& def, const std::string& prop, const Path& path,
                            const Matrix& lm, double sw) {
  if (def.kind != svgDef::Marker || !def.canvas || path.Empty()) return;
  const std::vector<Point> P = path.Coords();
  const std::vector<Point> D = CoordDirections(path);
  if (P.empty() || D.size() != P.size()) return;
  size_t first = 0, last = 0;
  if (prop == "marker-start") {
    first = 0, last = 1;
  } else if (prop == "marker-end") {
    first = P.size() - 1, last = P.size();
  } else {
    if (P.size() < 3) return;
    first = 1, last = P.size() - 1;
  }
  size_t markerLayers = 0;
  for (const auto& [z, list] : def.canvas->Layers()) markerLayers += list.size();
  for (size_t i = first; i < last; ++i) {
    if (!addLayers(markerLayers)) return;
    double theta = def.angle;
    if (def.orient != svgDef::Fixed) {
      theta = D[i].Angle() * 180 / std::numbers::pi;
      if (def.orient == svgDef::AutoStartReverse && prop == "marker-start") theta += 180;
    }
    // The element's own matrix places the vertex.
    Matrix m = lm.Translate(P[i].X, P[i].Y).Rotate(theta);
    if (!def.userSpace) m = m.Scale(sw, sw);
    m = m.Translate(-def.refX, -def.refY).ReflectYAbout(def.h / 2);
    // The marker's layers as they are (its groups kept), under the
    // element's blend mode and opacity.
    std::vector<Layer>& sink = target_.rec->sink();
    const BlendMode blend = target_.rec->blend;
    for (const auto& [z, list] : def.canvas->Layers()) {
      for (const Layer& l : list) {
        std::vector<Layer> parts;
        if (l.group && blend != BlendMode::Normal) {
          appendFallback(parts, l, m);
        } else {
          parts.push_back(l);
          parts.back().m = m.Mul(l.m);
        }
        for (Layer& p : parts) {
          if (p.path && blend != BlendMode::Normal) p.style.Blend = blend;
          if (state_.alpha < 1) {
            Layer scaled = p;
            if (scaleAlpha(scaled, state_.alpha)) p = std::move(scaled);
          }
          sink.push_back(std::move(p));
        }
      }
    }
  }
}

}  // namespace folivant::canvas
