// Page items: decoding of the item records, bounds and transforms, and the
// builders that turn one item into one node.
#include "idml/page_items.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "base/bytes.h"
#include "base/fields.h"
#include "base/gotext.h"
#include "idml/links.h"
#include "idml/page_items_p.h"

namespace folivant::idml {
namespace {

// ---- decoding ---------------------------------------------------------------------

base::Status decodeItemAttrs(const xmlElement& e, idmlItemTransform* out) {
  FV_TRY(attrReader(e)
             .text("Self", &out->Self)
             .text("Name", &out->Name)
             .text("ItemLayer", &out->ItemLayer)
             .boolean("Visible", &out->Visible)
             .text("ItemTransform", &out->ItemTransform)
             .text("GeometricBounds", &out->GeometricBounds)
             .status());
  out->Hidden = e.attr("Visible") != nullptr && !out->Visible;
  if (const xmlAttr* os = e.attr("AppliedObjectStyle")) out->AppliedObjectStyle = os->value;
  for (const xmlElement* a : e.childrenNamed("AnchoredObjectSetting")) {
    for (const xmlAttr& attr : a->attrs) out->Anchoring[attr.local] = attr.value;
  }
  for (const xmlElement* tp : e.childrenNamed("TextPath")) {
    idmlTextPath& t = out->TextPaths.emplace_back();
    FV_TRY(attrReader(*tp).text("Self", &t.Self).text("ParentStory", &t.ParentStory).status());
  }
  std::vector<const xmlElement*> props = e.childrenNamed("Properties");
  if (props.empty()) return base::Ok();
  // Like a record decoder filling one optional field, the last element wins.
  const xmlElement& p = *props.back();
  idmlProperties& pr = out->Properties.emplace();
  for (const xmlElement* g : p.path("PathGeometry", "GeometryPathType")) {
    idmlGeometryPath& path = pr.PathGeometry.emplace_back();
    FV_TRY(attrReader(*g).text("PathOpen", &path.PathOpen).status());
    for (const xmlElement* pt : g->path("PathPointArray", "PathPointType")) {
      idmlPathPoint& point = path.Points.emplace_back();
      FV_TRY(attrReader(*pt)
                 .text("Anchor", &point.Anchor)
                 .text("LeftDirection", &point.LeftDirection)
                 .text("RightDirection", &point.RightDirection)
                 .status());
    }
  }
  std::vector<const xmlElement*> ts = p.childrenNamed("TransparencySetting");
  if (!ts.empty()) {
    idmlTransparency& t = pr.Transparency.emplace();
    std::vector<const xmlElement*> bs = ts.back()->childrenNamed("BlendingSetting");
    if (!bs.empty()) {
      idmlBlendingSetting& b = t.Blending.emplace();
      FV_TRY(attrReader(*bs.back()).text("BlendMode", &b.BlendMode).status());
      if (bs.back()->attr("Opacity") != nullptr) {
        double v = 0;
        FV_TRY(attrReader(*bs.back()).number("Opacity", &v).status());
        b.Opacity = v;
      }
    }
  }
  return base::Ok();
}

base::Status decodeLists(const xmlElement& e, idmlItemLists* out, int depth);

bool isPageItem(std::string_view name) {
  return name == "Rectangle" || name == "Oval" || name == "Polygon" || name == "GraphicLine" || name == "TextFrame" ||
         name == "Group";
}

base::Status decodeShape(const xmlElement& e, idmlShapeItem* out, int depth) {
  FV_TRY(decodeItemAttrs(e, out));
  if (std::any_of(e.children.begin(), e.children.end(), [](const xmlElement& c) { return isPageItem(c.local); })) {
    if (depth + 1 > kMaxGroupDepth) return base::Errorf("idml: groups nested deeper than %d", kMaxGroupDepth);
    auto pasted = std::make_shared<idmlItemLists>();
    FV_TRY(decodeLists(e, pasted.get(), depth + 1));
    out->Pasted = std::move(pasted);
  }
  FV_TRY(attrReader(e)
             .text("FillColor", &out->FillColor)
             .text("StrokeColor", &out->StrokeColor)
             .number("StrokeWeight", &out->StrokeWeight)
             .status());
  for (const xmlElement* ie : e.childrenNamed("Image")) {
    idmlImage& img = out->Images.emplace_back();
    FV_TRY(attrReader(*ie).text("Self", &img.Self).status());
    std::vector<const xmlElement*> links = ie->childrenNamed("Link");
    if (!links.empty()) {
      idmlLink& l = img.Link.emplace();
      FV_TRY(attrReader(*links.back())
                 .text("LinkResourceURI", &l.LinkResourceURI)
                 .text("StoredState", &l.StoredState)
                 .status());
    }
  }
  return base::Ok();
}

base::Status decodeGroup(const xmlElement& e, idmlGroup* out, int depth) {
  if (depth > kMaxGroupDepth) return base::Errorf("idml: groups nested deeper than %d", kMaxGroupDepth);
  FV_TRY(decodeItemAttrs(e, out));
  return decodeLists(e, out, depth);
}

base::Status decodeLists(const xmlElement& e, idmlItemLists* out, int depth) {
  for (const xmlElement& c : e.children) FV_TRY(decodePageItem(c, out, depth));
  return base::Ok();
}

// Read leniently: an odd value is no reason to lose the spread.
std::optional<int64_t> bindingOf(const xmlElement& e) {
  const xmlAttr* a = e.attr("BindingLocation");
  if (a == nullptr) return std::nullopt;
  auto v = base::ParseFloat(a->value);
  if (!v || !std::isfinite(*v) || *v < 0 || *v > 1e6) return std::nullopt;
  return static_cast<int64_t>(*v);
}

base::Status decodePages(const xmlElement& e, std::vector<idmlPage>* out) {
  for (const xmlElement* pe : e.childrenNamed("Page")) {
    idmlPage& p = out->emplace_back();
    FV_TRY(attrReader(*pe)
               .text("Self", &p.Self)
               .text("GeometricBounds", &p.GeometricBounds)
               .text("ItemTransform", &p.ItemTransform)
               .text("AppliedMaster", &p.AppliedMaster)
               .status());
    std::vector<const xmlElement*> ms = pe->childrenNamed("MarginPreference");
    if (!ms.empty()) {
      idmlMargins& m = p.MarginPreferences.emplace();
      FV_TRY(attrReader(*ms.back())
                 .number("Top", &m.Top)
                 .number("Left", &m.Left)
                 .number("Bottom", &m.Bottom)
                 .number("Right", &m.Right)
                 .status());
    }
  }
  return base::Ok();
}

// ---- numbers ----------------------------------------------------------------------

double finiteOrZero(std::string_view field) {
  auto v = base::ParseFloat(field);
  if (!v || !std::isfinite(*v)) return 0;
  return *v;
}

bool allFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The first two numbers of an anchor or handle text, when it has two.
std::optional<std::pair<double, double>> pointOf(std::string_view text) {
  std::vector<double> v = parseFloatList(text);
  if (v.size() < 2) return std::nullopt;
  return std::pair{v[0], v[1]};
}

bool hasGeometry(const idmlItemTransform& item) {
  return item.Properties && !item.Properties->PathGeometry.empty();
}

std::pair<double, double> mapPoint(const std::array<double, 6>& t, double x, double y) {
  return {t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
}

std::string cleanIDMLName(std::string_view name) {
  if (name.empty() || name == "$ID/") return {};
  return std::string(name);
}

// IDML writes "n" for a reference to nothing.
bool isFrameRef(std::string_view ref) { return !ref.empty() && ref != "n"; }

document::Rect boundsFromArray(const idmlBounds& b) { return document::Rect{b[1], b[0], b[3] - b[1], b[2] - b[0]}; }

// The head every builder shares: id, name, transform, bounds.
document::Node commonHead(std::string_view type, const std::string& layerID, const idmlItemTransform& item,
                          const itemContext& ctx) {
  document::Node n = document::NewNode(std::string(type), layerID);
  n.name = cleanIDMLName(item.Name);
  n.transform.m = parseTransform(item.ItemTransform);
  n.bounds = boundsFromArray(spreadBounds(item, ctx.parent));
  return n;
}

std::optional<document::Paint> parseFillPaint(std::string_view fill, colorTable* colors, ImportReport& report) {
  if (fill.empty() || fill == "None") return std::nullopt;
  std::optional<document::Color> c = resolveColorRef(colors, fill, report);
  if (!c) return std::nullopt;
  document::Paint p;
  p.type = std::string(document::kPaintSolid);
  p.color = std::move(*c);
  return p;
}

std::optional<document::Stroke> strokeOf(std::string_view color, double weight, colorTable* colors,
                                         ImportReport& report) {
  if (color.empty() || color == "None") return std::nullopt;
  return parseStroke(color, weight, colors, report);
}

document::Node shapeNode(const std::string& layerID, const idmlShapeItem& item, document::Path path,
                         ImportReport& report, const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeShape, layerID, item, ctx);
  applyItemAppearance(n, item);
  document::ShapeData& s = n.shape.emplace();
  s.path = std::move(path);
  s.fill_rule = std::string(document::kFillNonZero);
  s.fill = parseFillPaint(item.FillColor, ctx.colors, report);
  s.stroke = strokeOf(item.StrokeColor, item.StrokeWeight, ctx.colors, report);
  return n;
}

// The extremes of one coordinate of a cubic curve p0..p3 over 0 < t < 1,
// widening [lo, hi].
void cubicExtremes(double p0, double p1, double p2, double p3, double& lo, double& hi) {
  // B'(t)/3 = a·t² + b·t + c
  const double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
  auto at = [&](double t) {
    if (!(t > 0 && t < 1)) return;
    const double u = 1 - t;
    const double v = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  const double scale = std::max({std::abs(a), std::abs(b), std::abs(c)});
  if (scale == 0) return;
  if (std::abs(a) <= 1e-12 * scale) {
    if (b != 0) at(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  const double r = std::sqrt(disc);
  at((-b + r) / (2 * a));
  at((-b - r) / (2 * a));
}

// One point of a polygon path, relative to the origin.
struct pathPoint {
  double ax = 0, ay = 0, lx = 0, ly = 0, rx = 0, ry = 0;
};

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

void appendPathSegment(std::vector<document::PathCommand>& cmds, const pathPoint& prev, const pathPoint& cur) {
  if (prev.rx == prev.ax && prev.ry == prev.ay && cur.lx == cur.ax && cur.ly == cur.ay) {
    cmds.push_back({std::string(document::kOpLine), {cur.ax, cur.ay}});
  } else {
    cmds.push_back({std::string(document::kOpCubic), {prev.rx, prev.ry, cur.lx, cur.ly, cur.ax, cur.ay}});
  }
}

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// ---- records ------------------------------------------------------------------------

base::Status decodePageItem(const xmlElement& c, idmlItemLists* out, int depth) {
  auto note = [&](itemKind kind, std::size_t size) { out->Order.push_back(itemRef{kind, size - 1}); };
  if (c.local == "Rectangle") {
    FV_TRY(decodeShape(c, &out->Rectangles.emplace_back(), depth));
    note(itemKind::kRectangle, out->Rectangles.size());
  } else if (c.local == "Oval") {
    FV_TRY(decodeShape(c, &out->Ovals.emplace_back(), depth));
    note(itemKind::kOval, out->Ovals.size());
  } else if (c.local == "Polygon") {
    FV_TRY(decodeShape(c, &out->Polygons.emplace_back(), depth));
    note(itemKind::kPolygon, out->Polygons.size());
  } else if (c.local == "GraphicLine") {
    idmlGLine& l = out->GraphicLines.emplace_back();
    FV_TRY(decodeItemAttrs(c, &l));
    FV_TRY(attrReader(c).text("StrokeColor", &l.StrokeColor).number("StrokeWeight", &l.StrokeWeight).status());
    note(itemKind::kGraphicLine, out->GraphicLines.size());
  } else if (c.local == "TextFrame") {
    idmlTFrame& f = out->TextFrames.emplace_back();
    FV_TRY(decodeItemAttrs(c, &f));
    FV_TRY(attrReader(c)
               .text("ParentStory", &f.ParentStory)
               .text("PreviousTextFrame", &f.PreviousTextFrame)
               .text("NextTextFrame", &f.NextTextFrame)
               .status());
    std::vector<const xmlElement*> prefs = c.childrenNamed("TextFramePreference");
    if (!prefs.empty()) {
      idmlTextFramePref& p = f.TextFramePref.emplace();
      FV_TRY(attrReader(*prefs.back())
                 .integer("TextColumnCount", &p.TextColumnCount)
                 .number("TextColumnGutter", &p.TextColumnGutter)
                 .status());
    }
    note(itemKind::kTextFrame, out->TextFrames.size());
  } else if (c.local == "Group") {
    FV_TRY(decodeGroup(c, &out->Groups.emplace_back(), depth + 1));
    note(itemKind::kGroup, out->Groups.size());
  }
  return base::Ok();
}

std::vector<itemRef> drawingOrder(const idmlItemLists& l) {
  const std::size_t total = l.Rectangles.size() + l.TextFrames.size() + l.Ovals.size() + l.Polygons.size() +
                            l.GraphicLines.size() + l.Groups.size();
  if (l.Order.size() == total) return l.Order;
  std::vector<itemRef> out;
  out.reserve(total);
  auto add = [&](itemKind kind, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(itemRef{kind, i});
  };
  add(itemKind::kRectangle, l.Rectangles.size());
  add(itemKind::kTextFrame, l.TextFrames.size());
  add(itemKind::kOval, l.Ovals.size());
  add(itemKind::kGraphicLine, l.GraphicLines.size());
  add(itemKind::kGroup, l.Groups.size());
  add(itemKind::kPolygon, l.Polygons.size());
  return out;
}

const idmlItemTransform& itemAt(const idmlItemLists& l, itemRef ref) {
  switch (ref.kind) {
    case itemKind::kRectangle:
      return l.Rectangles.at(ref.index);
    case itemKind::kTextFrame:
      return l.TextFrames.at(ref.index);
    case itemKind::kOval:
      return l.Ovals.at(ref.index);
    case itemKind::kGraphicLine:
      return l.GraphicLines.at(ref.index);
    case itemKind::kGroup:
      return l.Groups.at(ref.index);
    case itemKind::kPolygon:
      break;
  }
  return l.Polygons.at(ref.index);
}

base::Status decodeXMLRecord(const xmlElement& root, idmlSpreadRoot* out) {
  FV_TRY(expectRoot(root, "Spread", kPackagingNS));
  for (const xmlElement* se : root.childrenNamed("Spread")) {
    idmlSpread& s = out->Spreads.emplace_back();
    FV_TRY(attrReader(*se).text("Self", &s.Self).status());
    FV_TRY(decodePages(*se, &s.Pages));
    FV_TRY(decodeLists(*se, &s, 0));
    s.BindingLocation = bindingOf(*se);
  }
  return base::Ok();
}

base::Status decodeXMLRecord(const xmlElement& root, idmlMasterSpreadRoot* out) {
  FV_TRY(expectRoot(root, "MasterSpread", kPackagingNS));
  for (const xmlElement* se : root.childrenNamed("MasterSpread")) {
    idmlMasterSpreadEl& s = out->MasterSpreads.emplace_back();
    FV_TRY(attrReader(*se).text("Self", &s.Self).text("Name", &s.Name).status());
    FV_TRY(decodePages(*se, &s.Pages));
    FV_TRY(decodeLists(*se, &s, 0));
    s.BindingLocation = bindingOf(*se);
  }
  return base::Ok();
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
  if (f.size() < 6) return {1, 0, 0, 1, 0, 0};
  std::array<double, 6> t{};
  for (std::size_t i = 0; i < 6; ++i) t[i] = finiteOrZero(f[i]);
  return t;
}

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
      auto [ax, ay] = mapPoint(m, a->first, a->second);
      auto [lx, ly] = mapPoint(m, l.first, l.second);
      auto [rx, ry] = mapPoint(m, r.first, r.second);
      pts.push_back({ax, ay, lx, ly, rx, ry});
      widen(ax, ay);
    }
    for (std::size_t i = 1; i < pts.size(); ++i) segment(pts[i - 1], pts[i]);
    if (pts.size() > 1 && !equalFold(path.PathOpen, "true")) segment(pts.back(), pts.front());
  }
  if (!any) return std::nullopt;
  return b;
}

idmlBounds spreadBounds(const idmlItemTransform& item, const idmlMatrix& parent) {
  idmlBounds b{};
  if (!item.GeometricBounds.empty()) {
    b = parseBounds(item.GeometricBounds);
  } else if (auto o = outlineBounds(item, composeTransform(parent, parseTransform(item.ItemTransform)))) {
    b = *o;
  }
  // A box the document could not write (an overflowing side) is no box.
  if (!allFinite({b[0], b[1], b[2], b[3], b[2] - b[0], b[3] - b[1]})) return idmlBounds{};
  return b;
}

idmlBounds pageRegionBounds(std::string_view geometricBounds, std::string_view itemTransform) {
  const idmlBounds g = parseBounds(geometricBounds);
  const idmlMatrix t = parseTransform(itemTransform);
  std::array<std::pair<double, double>, 4> corners{mapPoint(t, g[1], g[0]), mapPoint(t, g[3], g[0]),
                                                   mapPoint(t, g[3], g[2]), mapPoint(t, g[1], g[2])};
  idmlBounds b{corners[0].second, corners[0].first, corners[0].second, corners[0].first};
  for (const auto& [x, y] : corners) {
    b[0] = std::min(b[0], y), b[1] = std::min(b[1], x), b[2] = std::max(b[2], y), b[3] = std::max(b[3], x);
  }
  if (!allFinite({b[0], b[1], b[2], b[3], b[2] - b[0], b[3] - b[1]})) return idmlBounds{};
  return b;
}

// ---- builders ---------------------------------------------------------------------------

void applyItemAppearance(document::Node& node, const idmlItemTransform& item) {
  node.opacity = 1;
  if (!item.Properties || !item.Properties->Transparency) return;
  const auto& blending = item.Properties->Transparency->Blending;
  if (blending && blending->Opacity && *blending->Opacity >= 0 && *blending->Opacity <= 100) {
    node.opacity = *blending->Opacity / 100;
  }
  std::string mode = blending ? lower(blending->BlendMode) : std::string();
  if (mode == document::kBlendDarken || mode == document::kBlendScreen || mode == document::kBlendLighten ||
      mode == document::kBlendOverlay || mode == document::kBlendMultiply) {
    node.blend_mode = mode;
  } else {
    node.blend_mode = std::string(document::kBlendNormal);
  }
}

document::Stroke parseStroke(std::string_view colorRef, double weight) {
  document::Stroke s;
  s.paint.type = std::string(document::kPaintSolid);
  s.paint.color = parseIDMLColorRef(colorRef);
  s.width = weight > 0 ? weight : 1;
  s.cap = std::string(document::kCapButt);
  s.join = std::string(document::kJoinMiter);
  s.miter_limit = 4;
  return s;
}

std::optional<document::Stroke> parseStroke(std::string_view colorRef, double weight, colorTable* colors,
                                            ImportReport& report) {
  std::optional<document::Color> c = resolveColorRef(colors, colorRef, report);
  if (!c) return std::nullopt;
  document::Stroke s = parseStroke("", weight);
  s.paint.color = std::move(*c);
  return s;
}

document::Node rectShapeFromIDML(const std::string& layerID, ImportReport& report, const idmlRect& item,
                                 const itemContext& ctx) {
  document::Rect b = boundsFromArray(spreadBounds(item, ctx.parent));
  return shapeNode(layerID, item, document::RectPath(0, 0, b.W, b.H), report, ctx);
}

document::Node ovalShapeFromIDML(const std::string& layerID, ImportReport& report, const idmlOval& item,
                                 const itemContext& ctx) {
  document::Rect b = boundsFromArray(spreadBounds(item, ctx.parent));
  return shapeNode(layerID, item, document::EllipsePath(b.W / 2, b.H / 2, b.W / 2, b.H / 2), report, ctx);
}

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
      appendPathSegment(out.commands, prev, *first);
      out.commands.push_back({std::string(document::kOpClose), {}});
      out.closed = true;
    }
  }
  out.usable = out.commands.size() > 1;
  return out;
}

std::optional<document::Node> polygonShapeFromIDML(const std::string& layerID, ImportReport& report,
                                                   const idmlPolygon& item, const itemContext& ctx) {
  polygonPath pp = polygonPathFromIDML(item);
  if (!pp.usable) return std::nullopt;
  document::Path path;
  path.commands = std::move(pp.commands);
  path.closed = pp.closed;
  return shapeNode(layerID, item, std::move(path), report, ctx);
}

document::Node graphicLineFromIDML(const std::string& layerID, ImportReport& report, const idmlGLine& item,
                                   const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeLine, layerID, item, ctx);
  applyItemAppearance(n, item);
  idmlBounds b = spreadBounds(item, ctx.parent);
  // The line runs from its first anchor to its last, so a rising line stays
  // rising; the anchors are mapped the way the bounds were made (through the
  // transform only when the bounds come from the geometry). Without any
  // anchor, the box's diagonal is all there is.
  std::optional<std::pair<double, double>> first, last;
  if (hasGeometry(item)) {
    for (const idmlGeometryPath& path : item.Properties->PathGeometry) {
      for (const idmlPathPoint& p : path.Points) {
        auto a = pointOf(p.Anchor);
        if (!a) continue;
        if (!first) first = a;
        last = a;
      }
    }
  }
  std::vector<document::PathCommand> cmds;
  double x0 = 0, y0 = 0, x1 = n.bounds.W, y1 = n.bounds.H;
  if (first) {
    std::array<double, 6> t = item.GeometricBounds.empty()
                                  ? composeTransform(ctx.parent, parseTransform(item.ItemTransform))
                                  : kIdentityMatrix;
    auto [fx, fy] = mapPoint(t, first->first, first->second);
    auto [lx, ly] = mapPoint(t, last->first, last->second);
    double ax = fx - b[1], ay = fy - b[0], bx = lx - b[1], by = ly - b[0];
    if (allFinite({ax, ay, bx, by})) {
      x0 = ax, y0 = ay, x1 = bx, y1 = by;
    }
  }
  cmds.push_back({std::string(document::kOpMove), {x0, y0}});
  cmds.push_back({std::string(document::kOpLine), {x1, y1}});
  document::LineData& l = n.line.emplace();
  l.path.commands = std::move(cmds);
  l.path.closed = false;
  l.stroke = strokeOf(item.StrokeColor, item.StrokeWeight, ctx.colors, report);
  return n;
}

document::Node textFrameFromIDML(const std::string& layerID, const storyMap& stories, ImportReport& report,
                                 const idmlTFrame& item, const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeTextFrame, layerID, item, ctx);
  n.id = sanitizeID(item.Self);
  applyItemAppearance(n, item);
  document::TextFrameData& f = n.text_frame.emplace();
  if (auto it = stories.find(item.ParentStory); it != stories.end()) {
    f.story_ref = it->second;
  } else {
    f.story_ref = sanitizeID(item.ParentStory);
    report.warn("story %s not found for text frame %s", item.ParentStory, item.Self);
  }
  f.columns = 1;
  if (item.TextFramePref) {
    f.columns = std::max<int64_t>(item.TextFramePref->TextColumnCount, 1);
    f.column_gap = item.TextFramePref->TextColumnGutter;
  }
  f.geometry = n.bounds;
  f.shear_x = 0;
  f.vertical_align = std::string(document::kVerticalAlignTop);
  f.wrap_mode = std::string(document::kWrapNone);
  if (isFrameRef(item.PreviousTextFrame)) f.prev_frame_ref = sanitizeID(item.PreviousTextFrame);
  if (isFrameRef(item.NextTextFrame)) f.next_frame_ref = sanitizeID(item.NextTextFrame);
  return n;
}

document::Node imageFrameFromItem(const std::vector<idmlImage>& images, const std::string& layerID,
                                  document::Document* doc, ImportReport& report, const idmlItemTransform& item,
                                  const ImportOptions& options, const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeImageFrame, layerID, item, ctx);
  applyItemAppearance(n, item);
  document::ImageFrameData& f = n.image_frame.emplace();
  f.geometry = n.bounds;
  f.fit_mode = std::string(document::kFitContain);
  if (images.empty() || !images.front().Link) return n;
  const idmlImage& img = images.front();
  const std::string& uri = img.Link->LinkResourceURI;
  if (doc != nullptr && !uri.empty() && options.ResolveLinks && options.links) {
    f.asset_ref = options.links->resolve(uri, doc, report, options);
    if (f.asset_ref.empty()) f.asset_ref = sanitizeID(img.Self);
    return n;
  }
  f.asset_ref = sanitizeID(img.Self);
  if (!uri.empty()) report.warn("linked image not resolved (resolve=%v): %s", options.ResolveLinks, uri);
  return n;
}

document::Node flattenedNodeFromIDML(const std::string& layerID, std::string_view provenance,
                                     const idmlItemTransform& item, const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeShape, layerID, item, ctx);
  n.flattened = true;
  n.provenance = std::string(provenance);
  n.opacity = 1;
  n.blend_mode = std::string(document::kBlendNormal);
  document::ShapeData& s = n.shape.emplace();
  s.path = document::RectPath(0, 0, n.bounds.W, n.bounds.H);
  s.fill_rule = std::string(document::kFillNonZero);
  return n;
}

document::Node shapeOrImageFrame(const idmlShapeItem& item, bool oval, const std::string& layerID,
                                 document::Document* doc, ImportReport& report, const ImportOptions& options,
                                 const itemContext& ctx) {
  if (!item.Images.empty()) return imageFrameFromItem(item.Images, layerID, doc, report, item, options, ctx);
  return oval ? ovalShapeFromIDML(layerID, report, item, ctx) : rectShapeFromIDML(layerID, report, item, ctx);
}

void afterItemBuilt(const document::Node& node) {
  if (itemBuiltHookForTest) itemBuiltHookForTest(node);
}

namespace {

document::Node pastedGroup(document::Node frame, const idmlShapeItem& item, const std::string& layerID,
                           document::Document* doc, const storyMap& stories, ImportReport& report,
                           const ImportOptions& options, const itemContext& ctx);

}  // namespace

// One item's nodes, appended to `out`. Out of line so that each nesting
// level's stack frame holds little: groups may nest hundreds deep.
[[gnu::noinline]] itemOutcome appendItemNodes(std::vector<document::Node>& out, const idmlItemLists& lists,
                                              itemRef ref, const std::string& layerID, document::Document* doc,
                                              const storyMap& stories, ImportReport& report,
                                              const ImportOptions& options, const itemContext& ctx,
                                              bool flattenPolygons) {
  const idmlItemTransform& item = itemAt(lists, ref);
  if (item.Hidden) {
    std::string name = cleanIDMLName(item.Name);
    report.warn("hidden item %q (%s) was skipped", name.empty() ? item.Self : name, item.Self);
    return itemOutcome::kHidden;
  }
  const std::size_t first = out.size();
  switch (ref.kind) {
    case itemKind::kRectangle:
    case itemKind::kOval: {
      const idmlShapeItem& shape = ref.kind == itemKind::kOval ? lists.Ovals[ref.index] : lists.Rectangles[ref.index];
      document::Node node =
          shapeOrImageFrame(shape, ref.kind == itemKind::kOval, layerID, doc, report, options, ctx);
      if (shape.Pasted) node = pastedGroup(std::move(node), shape, layerID, doc, stories, report, options, ctx);
      out.push_back(std::move(node));
      break;
    }
    case itemKind::kTextFrame:
      out.push_back(textFrameFromIDML(layerID, stories, report, lists.TextFrames[ref.index], ctx));
      break;
    case itemKind::kGraphicLine:
      out.push_back(graphicLineFromIDML(layerID, report, lists.GraphicLines[ref.index], ctx));
      break;
    case itemKind::kGroup:
      out.push_back(groupFromIDML(layerID, doc, stories, report, lists.Groups[ref.index], options, ctx));
      break;
    case itemKind::kPolygon: {
      const idmlPolygon& p = lists.Polygons[ref.index];
      std::optional<document::Node> node;
      if (!p.Images.empty()) {
        node = imageFrameFromItem(p.Images, layerID, doc, report, p, options, ctx);
      } else {
        node = polygonShapeFromIDML(layerID, report, p, ctx);
      }
      if (!node) {
        if (!flattenPolygons) return itemOutcome::kUnusablePolygon;
        if (!options.FlattenUnsupported) return itemOutcome::kHidden;
        node = flattenedNodeFromIDML(layerID, "Polygon path geometry unavailable", p, ctx);
        report.flatten("Group polygon %s flattened because it has no usable path geometry", p.Self);
      }
      if (p.Pasted) node = pastedGroup(std::move(*node), p, layerID, doc, stories, report, options, ctx);
      out.push_back(std::move(*node));
      break;
    }
  }
  afterItemBuilt(out[first]);
  for (const idmlTextPath& tp : item.TextPaths) {
    idmlTFrame frame;
    static_cast<idmlItemTransform&>(frame) = item;
    frame.Self = tp.Self.empty() ? item.Self : tp.Self;
    frame.Name.clear();
    frame.Properties = item.Properties;
    frame.ParentStory = tp.ParentStory;
    frame.TextPaths.clear();
    out.push_back(textFrameFromIDML(layerID, stories, report, frame, ctx));
    out.back().opacity = 1;
    out.back().blend_mode = std::string(document::kBlendNormal);
    afterItemBuilt(out.back());
    report.warn("the text of story %s follows the path of %s; it is shown in a text frame at the path's bounds",
                tp.ParentStory, item.Self);
  }
  return itemOutcome::kBuilt;
}

// The union of the children's boxes; a child without any extent (a
// placeholder with no geometry) adds nothing.
[[gnu::noinline]] std::optional<document::Rect> childrenBox(const std::vector<document::Node>& children) {
  std::optional<document::Rect> box;
  for (const document::Node& c : children) {
    const document::Rect& b = c.bounds;
    if (b.W == 0 && b.H == 0) continue;
    if (!box) {
      box = b;
      continue;
    }
    const double left = std::min(box->X, b.X), top = std::min(box->Y, b.Y);
    const double right = std::max(box->X + box->W, b.X + b.W), bottom = std::max(box->Y + box->H, b.Y + b.H);
    box = document::Rect{left, top, right - left, bottom - top};
  }
  if (box && !allFinite({box->W, box->H})) return std::nullopt;
  return box;
}

document::Node groupFromIDML(const std::string& layerID, document::Document* doc, const storyMap& stories,
                             ImportReport& report, const idmlGroup& group, const ImportOptions& options,
                             const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeGroup, layerID, group, ctx);
  applyItemAppearance(n, group);
  itemContext inner = ctx;
  inner.parent = composeTransform(ctx.parent, parseTransform(group.ItemTransform));
  std::vector<document::Node> children;
  for (itemRef ref : drawingOrder(group)) {
    appendItemNodes(children, group, ref, layerID, doc, stories, report, options, inner, true);
  }
  if (std::optional<document::Rect> box = childrenBox(children)) n.bounds = *box;
  n.group.emplace().children = std::move(children);
  return n;
}

namespace {

// A frame with items pasted into it: a group of the frame and its content,
// clipped to the frame's outline, with the frame's box.
document::Node pastedGroup(document::Node frame, const idmlShapeItem& item, const std::string& layerID,
                           document::Document* doc, const storyMap& stories, ImportReport& report,
                           const ImportOptions& options, const itemContext& ctx) {
  document::Node n = document::NewNode(std::string(document::kNodeGroup), layerID);
  n.bounds = frame.bounds;
  n.opacity = 1;
  n.blend_mode = std::string(document::kBlendNormal);
  n.clip_path = frame.shape ? frame.shape->path : document::RectPath(0, 0, frame.bounds.W, frame.bounds.H);
  itemContext inner = ctx;
  inner.parent = composeTransform(ctx.parent, parseTransform(item.ItemTransform));
  std::vector<document::Node> children;
  children.push_back(std::move(frame));
  const idmlItemLists& pasted = *item.Pasted;
  for (itemRef ref : drawingOrder(pasted)) {
    appendItemNodes(children, pasted, ref, layerID, doc, stories, report, options, inner, true);
  }
  n.group.emplace().children = std::move(children);
  return n;
}

}  // namespace

}  // namespace folivant::idml
