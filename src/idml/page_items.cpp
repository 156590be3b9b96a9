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

base::Status decodeShape(const xmlElement& e, idmlShapeItem* out) {
  FV_TRY(decodeItemAttrs(e, out));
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

base::Status decodeLists(const xmlElement& e, idmlItemLists* out, int depth);

base::Status decodeGroup(const xmlElement& e, idmlGroup* out, int depth) {
  if (depth > kMaxGroupDepth) return base::Errorf("idml: groups nested deeper than %d", kMaxGroupDepth);
  FV_TRY(decodeItemAttrs(e, out));
  return decodeLists(e, out, depth);
}

base::Status decodeLists(const xmlElement& e, idmlItemLists* out, int depth) {
  for (const xmlElement& c : e.children) {
    if (c.local == "Rectangle") {
      FV_TRY(decodeShape(c, &out->Rectangles.emplace_back()));
    } else if (c.local == "Oval") {
      FV_TRY(decodeShape(c, &out->Ovals.emplace_back()));
    } else if (c.local == "Polygon") {
      FV_TRY(decodeShape(c, &out->Polygons.emplace_back()));
    } else if (c.local == "GraphicLine") {
      idmlGLine& l = out->GraphicLines.emplace_back();
      FV_TRY(decodeItemAttrs(c, &l));
      FV_TRY(attrReader(c).text("StrokeColor", &l.StrokeColor).number("StrokeWeight", &l.StrokeWeight).status());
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
    } else if (c.local == "Group") {
      FV_TRY(decodeGroup(c, &out->Groups.emplace_back(), depth + 1));
    }
  }
  return base::Ok();
}

base::Status decodePages(const xmlElement& e, std::vector<idmlPage>* out) {
  for (const xmlElement* pe : e.childrenNamed("Page")) {
    idmlPage& p = out->emplace_back();
    FV_TRY(attrReader(*pe)
               .text("Self", &p.Self)
               .text("GeometricBounds", &p.GeometricBounds)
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

document::Rect boundsFromArray(const idmlBounds& b) { return document::Rect{b[1], b[0], b[3] - b[1], b[2] - b[0]}; }

// The head every builder shares: id, name, transform, bounds.
document::Node commonHead(std::string_view type, const std::string& layerID, const idmlItemTransform& item) {
  document::Node n = document::NewNode(std::string(type), layerID);
  n.name = cleanIDMLName(item.Name);
  n.transform.m = parseTransform(item.ItemTransform);
  n.bounds = boundsFromArray(spreadBounds(item));
  return n;
}

std::optional<document::Paint> parseFillPaint(std::string_view fill) {
  if (fill.empty() || fill == "None") return std::nullopt;
  document::Paint p;
  p.type = std::string(document::kPaintSolid);
  p.color = parseIDMLColorRef(fill);
  return p;
}

std::optional<document::Stroke> strokeOf(std::string_view color, double weight) {
  if (color.empty() || color == "None") return std::nullopt;
  return parseStroke(color, weight);
}

document::Node shapeNode(const std::string& layerID, const idmlShapeItem& item, document::Path path) {
  document::Node n = commonHead(document::kNodeShape, layerID, item);
  applyItemAppearance(n, item);
  document::ShapeData& s = n.shape.emplace();
  s.path = std::move(path);
  s.fill_rule = std::string(document::kFillNonZero);
  s.fill = parseFillPaint(item.FillColor);
  s.stroke = strokeOf(item.StrokeColor, item.StrokeWeight);
  return n;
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

base::Status decodeXMLRecord(const xmlElement& root, idmlSpreadRoot* out) {
  FV_TRY(expectRoot(root, "Spread", kPackagingNS));
  for (const xmlElement* se : root.childrenNamed("Spread")) {
    idmlSpread& s = out->Spreads.emplace_back();
    FV_TRY(attrReader(*se).text("Self", &s.Self).status());
    FV_TRY(decodePages(*se, &s.Pages));
    FV_TRY(decodeLists(*se, &s, 0));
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

idmlBounds spreadBounds(const idmlItemTransform& item) {
  idmlBounds b{};
  if (!item.GeometricBounds.empty()) {
    b = parseBounds(item.GeometricBounds);
  } else if (hasGeometry(item)) {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    for (const idmlGeometryPath& path : item.Properties->PathGeometry) {
      for (const idmlPathPoint& p : path.Points) {
        auto a = pointOf(p.Anchor);
        if (!a) continue;
        if (!any) {
          minX = maxX = a->first;
          minY = maxY = a->second;
          any = true;
        }
        minX = std::min(minX, a->first);
        maxX = std::max(maxX, a->first);
        minY = std::min(minY, a->second);
        maxY = std::max(maxY, a->second);
      }
    }
    if (!any) return b;
    std::array<double, 6> t = parseTransform(item.ItemTransform);
    std::array<std::pair<double, double>, 4> corners{mapPoint(t, minX, minY), mapPoint(t, maxX, minY),
                                                     mapPoint(t, maxX, maxY), mapPoint(t, minX, maxY)};
    b = {corners[0].second, corners[0].first, corners[0].second, corners[0].first};
    for (const auto& [x, y] : corners) {
      b[0] = std::min(b[0], y);
      b[1] = std::min(b[1], x);
      b[2] = std::max(b[2], y);
      b[3] = std::max(b[3], x);
    }
  }
  // A box the document could not write (an overflowing side) is no box.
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

document::Node rectShapeFromIDML(const std::string& layerID, ImportReport& /*report*/, const idmlRect& item) {
  document::Rect b = boundsFromArray(spreadBounds(item));
  return shapeNode(layerID, item, document::RectPath(0, 0, b.W, b.H));
}

document::Node ovalShapeFromIDML(const std::string& layerID, ImportReport& /*report*/, const idmlOval& item) {
  document::Rect b = boundsFromArray(spreadBounds(item));
  return shapeNode(layerID, item, document::EllipsePath(b.W / 2, b.H / 2, b.W / 2, b.H / 2));
}

polygonPath polygonPathFromIDML(const idmlItemTransform& item) {
  polygonPath out;
  if (!hasGeometry(item)) return out;
  bool any = false;
  double ox = 0, oy = 0;
  for (const idmlGeometryPath& path : item.Properties->PathGeometry) {
    for (const idmlPathPoint& p : path.Points) {
      auto a = pointOf(p.Anchor);
      if (!a) continue;
      ox = any ? std::min(ox, a->first) : a->first;
      oy = any ? std::min(oy, a->second) : a->second;
      any = true;
    }
  }
  if (!any) return out;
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

std::optional<document::Node> polygonShapeFromIDML(const std::string& layerID, ImportReport& /*report*/,
                                                   const idmlPolygon& item) {
  polygonPath pp = polygonPathFromIDML(item);
  if (!pp.usable) return std::nullopt;
  document::Path path;
  path.commands = std::move(pp.commands);
  path.closed = pp.closed;
  return shapeNode(layerID, item, std::move(path));
}

document::Node graphicLineFromIDML(const std::string& layerID, ImportReport& /*report*/, const idmlGLine& item) {
  document::Node n = commonHead(document::kNodeLine, layerID, item);
  applyItemAppearance(n, item);
  idmlBounds b = spreadBounds(item);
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
    std::array<double, 6> t = item.GeometricBounds.empty() ? parseTransform(item.ItemTransform)
                                                           : std::array<double, 6>{1, 0, 0, 1, 0, 0};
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
  l.stroke = strokeOf(item.StrokeColor, item.StrokeWeight);
  return n;
}

document::Node textFrameFromIDML(const std::string& layerID, const storyMap& stories, ImportReport& report,
                                 const idmlTFrame& item) {
  document::Node n = commonHead(document::kNodeTextFrame, layerID, item);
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
  if (!item.PreviousTextFrame.empty()) f.prev_frame_ref = sanitizeID(item.PreviousTextFrame);
  if (!item.NextTextFrame.empty()) f.next_frame_ref = sanitizeID(item.NextTextFrame);
  return n;
}

document::Node imageFrameFromItem(const std::vector<idmlImage>& images, const std::string& layerID,
                                  document::Document* doc, ImportReport& report, const idmlItemTransform& item,
                                  const ImportOptions& options) {
  document::Node n = commonHead(document::kNodeImageFrame, layerID, item);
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
                                     const idmlItemTransform& item) {
  document::Node n = commonHead(document::kNodeShape, layerID, item);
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
                                 document::Document* doc, ImportReport& report, const ImportOptions& options) {
  if (!item.Images.empty()) return imageFrameFromItem(item.Images, layerID, doc, report, item, options);
  return oval ? ovalShapeFromIDML(layerID, report, item) : rectShapeFromIDML(layerID, report, item);
}

void afterItemBuilt(const document::Node& node) {
  if (itemBuiltHookForTest) itemBuiltHookForTest(node);
}

// The items of a group other than its groups, in the fixed kind order: those
// before the nested groups, then those after. Kept out of groupFromIDML, and
// out of line, so that each nesting level's stack frame holds no built node
// but its own and one child's: groups may nest hundreds deep.
[[gnu::noinline]] void appendItemsBeforeGroups(std::vector<document::Node>& children, const std::string& layerID,
                                               document::Document* doc, const storyMap& stories,
                                               ImportReport& report, const idmlGroup& group,
                                               const ImportOptions& options) {
  for (const idmlRect& r : group.Rectangles) {
    children.push_back(shapeOrImageFrame(r, false, layerID, doc, report, options));
    afterItemBuilt(children.back());
  }
  for (const idmlTFrame& t : group.TextFrames) {
    children.push_back(textFrameFromIDML(layerID, stories, report, t));
    afterItemBuilt(children.back());
  }
  for (const idmlOval& o : group.Ovals) {
    children.push_back(shapeOrImageFrame(o, true, layerID, doc, report, options));
    afterItemBuilt(children.back());
  }
  for (const idmlGLine& l : group.GraphicLines) {
    children.push_back(graphicLineFromIDML(layerID, report, l));
    afterItemBuilt(children.back());
  }
}

[[gnu::noinline]] void appendItemsAfterGroups(std::vector<document::Node>& children, const std::string& layerID,
                                              document::Document* doc, ImportReport& report, const idmlGroup& group,
                                              const ImportOptions& options) {
  for (const idmlPolygon& p : group.Polygons) {
    if (!p.Images.empty()) {
      children.push_back(imageFrameFromItem(p.Images, layerID, doc, report, p, options));
    } else if (auto node = polygonShapeFromIDML(layerID, report, p)) {
      children.push_back(std::move(*node));
    } else if (options.FlattenUnsupported) {
      children.push_back(flattenedNodeFromIDML(layerID, "Polygon path geometry unavailable", p));
      report.flatten("Group polygon %s flattened because it has no usable path geometry", p.Self);
    } else {
      continue;
    }
    afterItemBuilt(children.back());
  }
}

document::Node groupFromIDML(const std::string& layerID, document::Document* doc, const storyMap& stories,
                             ImportReport& report, const idmlGroup& group, const ImportOptions& options) {
  document::Node n = commonHead(document::kNodeGroup, layerID, group);
  applyItemAppearance(n, group);
  std::vector<document::Node> children;
  appendItemsBeforeGroups(children, layerID, doc, stories, report, group, options);
  for (const idmlGroup& g : group.Groups) {
    children.push_back(groupFromIDML(layerID, doc, stories, report, g, options));
    afterItemBuilt(children.back());
  }
  appendItemsAfterGroups(children, layerID, doc, report, group, options);
  n.group.emplace().children = std::move(children);
  return n;
}

}  // namespace folivant::idml
