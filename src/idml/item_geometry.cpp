// Page item geometry: bounds, transforms and outlines. The builders that
// turn one item into one node are in the files of their kind
// (shape_items, text_frame_items, picture_items, group_items) over the
// looks they share (item_looks).
#include "idml/item_geometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "base/fields.h"
#include "base/float_parse.h"
#include "idml/page_item_looks_p.h"
#include "idml/resources.h"

namespace folivant::idml {
namespace {

// ---- numbers ----------------------------------------------------------------------

double finiteOrZero(std::string_view field) {
  // Text that does not parse and values that parse to infinity or NaN both become 0, so later
  // overflow can come only from arithmetic on finite numbers.
  auto v = base::ParseFloat(field);
  if (!v || !std::isfinite(*v)) return 0;
  return *v;
}

// The extremes of one coordinate of a cubic curve p0..p3 over 0 < t < 1,
// widening [lo, hi].
void cubicExtremes(double p0, double p1, double p2, double p3, double& lo, double& hi) {
  // B'(t)/3 = a·t² + b·t + c
  const double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
  // The end points t = 0 and t = 1 are left out, so the caller must already have widened the range
  // by p0 and p3. The negated test also rejects a NaN root.
  auto at = [&](double t) {
    if (!(t > 0 && t < 1)) return;
    const double u = 1 - t;
    const double v = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  const double scale = std::max({std::abs(a), std::abs(b), std::abs(c)});
  if (scale == 0) return;
  // With a close to 0 against the other coefficients, dividing by 2a would be unstable, so the
  // derivative is solved as a line. For 0, 10, 10, 0: a = 0, b = -20, c = 10, so t = 0.5 and the
  // extreme is 7.5.
  if (std::abs(a) <= 1e-12 * scale) {
    if (b != 0) at(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  // No real root means the coordinate runs one way along the curve, and its end points already
  // bound it.
  if (disc < 0) return;
  const double r = std::sqrt(disc);
  at((-b + r) / (2 * a));
  at((-b - r) / (2 * a));
}

// One point of a polygon path, relative to the origin.
struct pathPoint {
  double ax = 0, ay = 0, lx = 0, ly = 0, rx = 0, ry = 0;
};

// The anchor is required. A handle that cannot be read stays on its anchor, which is how
// appendPathSegment later recognises a straight side.
std::optional<pathPoint> parsePathPoint(const idmlPathPoint& p, double ox, double oy) {
  auto a = pointOf(p.Anchor);
  if (!a) return std::nullopt;
  pathPoint pt;
  pt.ax = pt.lx = pt.rx = a->first - ox;
  pt.ay = pt.ly = pt.ry = a->second - oy;
  if (auto l = pointOf(p.LeftDirection)) {
    pt.lx = l->first - ox;
    pt.ly = l->second - oy;
  }
  if (auto r = pointOf(p.RightDirection)) {
    pt.rx = r->first - ox;
    pt.ry = r->second - oy;
  }
  // Differences of huge values can overflow; such a point cannot be drawn.
  if (!allFinite({pt.ax, pt.ay, pt.lx, pt.ly, pt.rx, pt.ry})) return std::nullopt;
  return pt;
}

// A segment leaves `prev` by its right handle and enters `cur` by its left one. Exact comparison
// is enough here, because a missing handle is a copy of the anchor.
void appendPathSegment(document::PathCommands& cmds, const pathPoint& prev, const pathPoint& cur) {
  if (prev.rx == prev.ax && prev.ry == prev.ay && cur.lx == cur.ax && cur.ly == cur.ay) {
    cmds.push_back({std::string(document::kOpLine), {cur.ax, cur.ay}});
  } else {
    cmds.push_back({std::string(document::kOpCubic), {prev.rx, prev.ry, cur.lx, cur.ly, cur.ax, cur.ay}});
  }
}

// The sizes are compared first because std::equal reads as many characters of b as a has.
bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool allFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The first two numbers of an anchor or handle text, when it has two.
std::optional<std::pair<double, double>> pointOf(std::string_view text) {
  std::vector<double> v = parseFloatList(text);
  if (v.size() < 2) return std::nullopt;
  return std::pair{v[0], v[1]};
}

// outlineBounds and polygonPathFromIDML dereference Properties without a further test, relying on
// this check having passed.
bool hasGeometry(const idmlItemTransform& item) {
  return item.Properties && !item.Properties->PathGeometry.empty();
}

std::pair<double, double> mapPoint(const std::array<double, 6>& t, double x, double y) {
  return {t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
}

// ---- coordinates ----------------------------------------------------------------------

idmlBounds parseBounds(std::string_view text) {
  idmlBounds b{};
  std::vector<std::string_view> f = base::Fields(text);
  for (std::size_t i = 0; i < 4 && i < f.size(); ++i) b[i] = finiteOrZero(f[i]);
  return b;
}

std::array<double, 6> parseTransform(std::string_view text) {
  std::vector<std::string_view> f = base::Fields(text);
  // A short text falls back as a whole, unlike parseBounds, which fills in missing fields one by
  // one; a partly zero matrix would collapse the item.
  if (f.size() < 6) return {1, 0, 0, 1, 0, 0};
  std::array<double, 6> t{};
  for (std::size_t i = 0; i < 6; ++i) t[i] = finiteOrZero(f[i]);
  return t;
}

// Example: outer shifts x by 10, inner doubles and shifts x by 5. The product has tx = 5 + 10 =
// 15, so x = 1 maps to 2 + 15 = 17, the same as 7 and then 17 in two steps.
idmlMatrix composeTransform(const idmlMatrix& o, const idmlMatrix& i) {
  return {o[0] * i[0] + o[2] * i[1], o[1] * i[0] + o[3] * i[1], o[0] * i[2] + o[2] * i[3],
          o[1] * i[2] + o[3] * i[3], o[0] * i[4] + o[2] * i[5] + o[4], o[1] * i[4] + o[3] * i[5] + o[5]};
}

std::optional<idmlBounds> outlineBounds(const idmlItemTransform& item, const idmlMatrix& m) {
  if (!hasGeometry(item)) return std::nullopt;
  struct mapped {
    double ax, ay, lx, ly, rx, ry;
  };
  bool any = false;
  idmlBounds b{};  // top, left, bottom, right
  auto widen = [&](double x, double y) {
    // The first anchor seeds the box, so the origin is not drawn into an outline that lies away
    // from it.
    if (!any) {
      b = {y, x, y, x};
      any = true;
    }
    b[0] = std::min(b[0], y), b[1] = std::min(b[1], x), b[2] = std::max(b[2], y), b[3] = std::max(b[3], x);
  };
  auto segment = [&](const mapped& from, const mapped& to) {
    cubicExtremes(from.ax, from.rx, to.lx, to.ax, b[1], b[3]);
    cubicExtremes(from.ay, from.ry, to.ly, to.ay, b[0], b[2]);
  };
  std::vector<mapped> pts;
  for (const idmlGeometryPath& path : item.Properties->PathGeometry) {
    pts.clear();
    for (const idmlPathPoint& p : path.Points) {
      auto a = pointOf(p.Anchor);
      if (!a) continue;
      auto l = pointOf(p.LeftDirection).value_or(*a);
      auto r = pointOf(p.RightDirection).value_or(*a);
      // Anchors and handles are mapped before the extremes are taken: an affine map of a cubic is
      // the cubic of its mapped points. Mapping a finished box instead would give too large a
      // result under rotation.
      auto [ax, ay] = mapPoint(m, a->first, a->second);
      auto [lx, ly] = mapPoint(m, l.first, l.second);
      auto [rx, ry] = mapPoint(m, r.first, r.second);
      pts.push_back({ax, ay, lx, ly, rx, ry});
      widen(ax, ay);
    }
    for (std::size_t i = 1; i < pts.size(); ++i) segment(pts[i - 1], pts[i]);
    // Whatever is not "true" counts as closed, an empty PathOpen included, so the side back to the
    // start also widens the box.
    if (pts.size() > 1 && !equalFold(path.PathOpen, "true")) segment(pts.back(), pts.front());
  }
  if (!any) return std::nullopt;
  return b;
}

idmlBounds spreadBounds(const idmlItemTransform& item, const idmlMatrix& parent) {
  idmlBounds b{};
  // Written bounds are taken as they stand, with neither the item's transform nor `parent`
  // applied; both matter only when the outline is measured.
  if (!item.GeometricBounds.empty()) {
    b = parseBounds(item.GeometricBounds);
  } else if (auto o = outlineBounds(item, composeTransform(parent, parseTransform(item.ItemTransform)))) {
    b = *o;
  }
  // A box the document could not write (an overflowing side) is no box.
  if (!allFinite({b[0], b[1], b[2], b[3], b[2] - b[0], b[3] - b[1]})) return idmlBounds{};
  return b;
}

// All four corners are mapped, since a rotation changes which of them is outermost. Bounds 0 0 100
// 50 under 0 1 -1 0 0 0 send (x, y) to (-y, x), giving top 0, left -100, bottom 50, right 0.
idmlBounds pageRegionBounds(std::string_view geometricBounds, std::string_view itemTransform) {
  const idmlBounds g = parseBounds(geometricBounds);
  const idmlMatrix t = parseTransform(itemTransform);
  std::array<std::pair<double, double>, 4> corners{mapPoint(t, g[1], g[0]), mapPoint(t, g[3], g[0]),
                                                   mapPoint(t, g[3], g[2]), mapPoint(t, g[1], g[2])};
  idmlBounds b{corners[0].second, corners[0].first, corners[0].second, corners[0].first};
  for (const auto& [x, y] : corners) {
    b[0] = std::min(b[0], y), b[1] = std::min(b[1], x), b[2] = std::max(b[2], y), b[3] = std::max(b[3], x);
  }
  // Height and width are tested besides the edges: -1e308 and 1e308 are both finite, but their
  // difference is not.
  if (!allFinite({b[0], b[1], b[2], b[3], b[2] - b[0], b[3] - b[1]})) return idmlBounds{};
  return b;
}

// ---- outlines ---------------------------------------------------------------------------

polygonPath polygonPathFromIDML(const idmlItemTransform& item) {
  polygonPath out;
  // The origin is the top-left corner of the outline's box, curves
  // included, so the path lies within the node's bounds.
  std::optional<idmlBounds> box = outlineBounds(item);
  if (!box) return out;
  const double ox = (*box)[1], oy = (*box)[0];
  for (const idmlGeometryPath& path : item.Properties->PathGeometry) {
    if (path.Points.empty()) continue;
    std::optional<pathPoint> first = parsePathPoint(path.Points.front(), ox, oy);
    // The move and the closing segment both need the first point, so without it the whole contour
    // is skipped. A later unusable point just drops out and its neighbours are joined.
    if (!first) continue;
    out.commands.push_back({std::string(document::kOpMove), {first->ax, first->ay}});
    pathPoint prev = *first;
    for (std::size_t i = 1; i < path.Points.size(); ++i) {
      std::optional<pathPoint> cur = parsePathPoint(path.Points[i], ox, oy);
      if (!cur) continue;
      appendPathSegment(out.commands, prev, *cur);
      prev = *cur;
    }
    if (!equalFold(path.PathOpen, "true")) {
      // The side back to the start is written out before the close command so that a curved one
      // keeps its handles. polygonCorners removes the repeated vertex this leaves.
      appendPathSegment(out.commands, prev, *first);
      out.commands.push_back({std::string(document::kOpClose), {}});
      out.closed = true;
    }
  }
  // A single move draws nothing, so it does not make the path usable.
  out.usable = out.commands.size() > 1;
  return out;
}

}  // namespace folivant::idml
