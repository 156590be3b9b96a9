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

std::string lower(std::string_view s);

// ---- decoding ---------------------------------------------------------------------

constexpr std::string_view kLookNames[] = {
    "FillColor",          "FillTint",           "StrokeColor",           "StrokeWeight",
    "StrokeTint",         "StrokeType",         "StrokeDashAndGap",      "EndCap",
    "EndJoin",            "MiterLimit",         "TopLeftCornerOption",   "TopRightCornerOption",
    "BottomLeftCornerOption", "BottomRightCornerOption", "TopLeftCornerRadius", "TopRightCornerRadius",
    "BottomLeftCornerRadius", "BottomRightCornerRadius", "CornerOption", "CornerRadius",
    "Nonprinting"};

}  // namespace

void collectEffects(const xmlElement& ts, bool part, std::vector<std::string>& out) {
  auto note = [&](std::string_view kind) {
    if (std::find(out.begin(), out.end(), kind) == out.end()) out.emplace_back(kind);
  };
  for (const xmlElement& c : ts.children) {
    const xmlAttr* mode = c.attr("Mode");
    const xmlAttr* applied = c.attr("Applied");
    const bool on = (mode != nullptr && !mode->value.empty() && mode->value != "None") ||
                    (applied != nullptr && applied->value == "true");
    if (c.local == "BlendingSetting") {
      // The item's own opacity is kept; a separate one of its fill, stroke
      // or content is not.
      const xmlAttr* o = c.attr("Opacity");
      if (part && o != nullptr) {
        auto v = parseXMLNumber(o->value);
        if (v && *v != 100) note("a separate fill, stroke or content transparency");
      }
      continue;
    }
    if (!on) continue;
    if (c.local == "DropShadowSetting") {
      note("a drop shadow");
    } else if (c.local == "FeatherSetting") {
      note("a feather");
    } else if (c.local == "InnerShadowSetting") {
      note("an inner shadow");
    } else if (c.local == "OuterGlowSetting") {
      note("an outer glow");
    } else if (c.local == "InnerGlowSetting") {
      note("an inner glow");
    } else if (c.local == "BevelAndEmbossSetting") {
      note("a bevel or emboss");
    } else if (c.local == "SatinSetting") {
      note("a satin effect");
    } else if (c.local == "DirectionalFeatherSetting") {
      note("a directional feather");
    } else if (c.local == "GradientFeatherSetting") {
      note("a gradient feather");
    }
  }
}

namespace {

base::Status decodeBlending(const xmlElement& ts, idmlProperties& pr) {
  idmlTransparency& t = pr.Transparency.emplace();
  std::vector<const xmlElement*> bs = ts.childrenNamed("BlendingSetting");
  if (!bs.empty()) {
    idmlBlendingSetting& b = t.Blending.emplace();
    FV_TRY(attrReader(*bs.back()).text("BlendMode", &b.BlendMode).status());
    if (bs.back()->attr("Opacity") != nullptr) {
      double v = 0;
      FV_TRY(attrReader(*bs.back()).number("Opacity", &v).status());
      b.Opacity = v;
    }
  }
  return base::Ok();
}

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
  for (const xmlAttr& a : e.attrs) {
    for (std::string_view n : kLookNames) {
      if (a.local == n) out->Look[a.local] = a.value;
    }
  }
  for (const xmlElement* w : e.childrenNamed("TextWrapPreference")) {
    const xmlAttr* mode = w->attr("TextWrapMode");
    out->TextWrap = mode != nullptr && !mode->value.empty() && mode->value != "None";
    out->WritesTextWrap = mode != nullptr;
  }
  if (const xmlAttr* os = e.attr("AppliedObjectStyle")) out->AppliedObjectStyle = os->value;
  for (const xmlElement* a : e.childrenNamed("AnchoredObjectSetting")) {
    for (const xmlAttr& attr : a->attrs) out->Anchoring[attr.local] = attr.value;
  }
  for (const xmlElement* tp : e.childrenNamed("TextPath")) {
    idmlTextPath& t = out->TextPaths.emplace_back();
    FV_TRY(attrReader(*tp).text("Self", &t.Self).text("ParentStory", &t.ParentStory).status());
  }
  // Packages write an item's transparency as its own child; inside its
  // Properties is read too, the child winning.
  std::vector<const xmlElement*> direct = e.childrenNamed("TransparencySetting");
  out->WritesTransparency = !direct.empty();
  for (const xmlElement& c : e.children) {
    if (c.local == "TransparencySetting") collectEffects(c, false, out->Effects);
    if (c.local == "FillTransparencySetting" || c.local == "StrokeTransparencySetting" ||
        c.local == "ContentTransparencySetting") {
      collectEffects(c, true, out->Effects);
    }
  }
  std::vector<const xmlElement*> props = e.childrenNamed("Properties");
  if (props.empty()) {
    if (!direct.empty()) FV_TRY(decodeBlending(*direct.back(), out->Properties.emplace()));
    return base::Ok();
  }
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
  out->WritesTransparency = out->WritesTransparency || !ts.empty();
  for (const xmlElement& c : p.children) {
    if (c.local == "TransparencySetting") collectEffects(c, false, out->Effects);
    if (c.local == "FillTransparencySetting" || c.local == "StrokeTransparencySetting" ||
        c.local == "ContentTransparencySetting") {
      collectEffects(c, true, out->Effects);
    }
  }
  if (!direct.empty()) {
    FV_TRY(decodeBlending(*direct.back(), pr));
  } else if (!ts.empty()) {
    FV_TRY(decodeBlending(*ts.back(), pr));
  }
  return base::Ok();
}

base::Status decodeLists(const xmlElement& e, idmlItemLists* out, int depth);

bool isGraphic(std::string_view name) {
  return name == "Image" || name == "PDF" || name == "EPS" || name == "ImportedPage" || name == "WMF" ||
         name == "PICT";
}

}  // namespace

bool isUnreadItem(std::string_view name) {
  return name == "Button" || name == "MultiStateObject" || name == "CheckBox" || name == "ComboBox" ||
         name == "ListBox" || name == "RadioButton" || name == "TextBox" || name == "SignatureField" ||
         name == "EPSText" || name == "Movie" || name == "Sound" || name == "HtmlItem" || name == "FormField";
}

namespace {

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
  for (const xmlElement& child : e.children) {
    // A frame's placed graphic: a picture, or a PDF, EPS, Illustrator or
    // InDesign page, or a metafile, each with its link.
    if (!isGraphic(child.local)) continue;
    const xmlElement* ie = &child;
    idmlImage& img = out->Images.emplace_back();
    FV_TRY(attrReader(*ie).text("Self", &img.Self).status());
    for (const xmlElement* c : ie->path("Properties", "Contents")) img.Contents = c->text;
    readPicturePlacement(*ie, img);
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
               .text("Name", &p.Name)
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

constexpr std::string_view kLossDrawnSolid =
    "strokes of kinds the document cannot draw (stripes, hashes, waves or custom stroke styles) were drawn solid "
    "(items: %d)";
constexpr std::string_view kLossCorners =
    "corner effects that cannot be drawn (fancy corners, or corners of curved outlines) were left square (items: %d)";
constexpr std::string_view kLossFramePaint =
    "the fill and stroke of image frames were left out: the document's image frames carry none (items: %d)";

// A number of an appearance attribute; nullopt when absent or unreadable.
std::optional<double> lookNumber(const idmlItemTransform& item, std::string_view name, const itemContext& ctx) {
  std::optional<std::string> v = lookAttr(item, name, ctx);
  if (!v) return std::nullopt;
  auto n = base::ParseFloat(base::TrimSpace(*v));
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return *n;
}

// A colour at the tint an item gives it: -1 (or nothing) is full strength.
document::Color tinted(document::Color c, std::optional<double> tint) {
  if (tint && *tint >= 0 && *tint < 100) return tintedColor(c, *tint / 100);
  return c;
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

// The fill of an item as it applies: its own FillColor and FillTint over
// its object style's.
std::optional<document::Paint> fillOf(const idmlItemTransform& item, std::string_view own, ImportReport& report,
                                      const itemContext& ctx) {
  std::optional<std::string> color = lookAttr(item, "FillColor", ctx, own);
  if (!color) return std::nullopt;
  std::optional<document::Paint> p = parseFillPaint(*color, ctx.colors, report);
  if (p) p->color = tinted(p->color, lookNumber(item, "FillTint", ctx));
  return p;
}

// The dashes of a stroke type of `width`; false for a type the document
// cannot draw. "Dashed" takes its lengths from StrokeDashAndGap; the canned
// dashes name theirs in stroke widths ("Canned Dashed 3x2", "Dashed (4 and
// 4)"), three and two when they do not; dotted kinds are round dots.
bool dashesOf(std::string_view type, double width, const std::optional<std::string>& dashAndGap,
              document::Stroke& s) {
  std::string name = lower(type);
  if (std::size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "solid") return true;
  if (name == "dashed" && dashAndGap) {
    for (double v : parseFloatList(*dashAndGap)) {
      if (v >= 0) s.dash_array.push_back(v);
    }
    if (s.dash_array.size() % 2 == 1) s.dash_array.push_back(s.dash_array.back());
    if (!s.dash_array.empty() && std::any_of(s.dash_array.begin(), s.dash_array.end(), [](double v) { return v > 0; })) {
      return true;
    }
    s.dash_array.clear();
  }
  if (name.find("dash") != std::string::npos) {
    std::vector<double> v;
    std::string digits;
    for (char ch : name + " ") {
      if (std::isdigit(static_cast<unsigned char>(ch))) {
        if (digits.size() < 3) digits += ch;
      } else if (!digits.empty()) {
        v.push_back(static_cast<double>(std::stoi(digits)));
        digits.clear();
      }
    }
    if (v.size() < 2 || v[0] == 0) v = {3, 2};
    s.dash_array = {v[0] * width, v[1] * width};
    return true;
  }
  if (name.find("dot") != std::string::npos) {
    // Round dots: no dash, round caps, one width plus a gap apart.
    s.dash_array = {0, 2 * width};
    s.cap = std::string(document::kCapRound);
    return true;
  }
  return false;
}

// The stroke of an item as it applies: its own attributes over its object
// style's, tint, caps, joins and dashes included.
std::optional<document::Stroke> strokeOf(const idmlItemTransform& item, std::string_view ownColor, double ownWeight,
                                         ImportReport& report, const itemContext& ctx) {
  std::optional<std::string> color = lookAttr(item, "StrokeColor", ctx, ownColor);
  if (!color || color->empty() || *color == "None") return std::nullopt;
  double weight = ownWeight;
  if (item.Look.contains("StrokeWeight") || ownWeight == 0) weight = lookNumber(item, "StrokeWeight", ctx).value_or(0);
  std::optional<document::Stroke> s = parseStroke(*color, weight, ctx.colors, report);
  if (!s) return s;
  s->paint.color = tinted(s->paint.color, lookNumber(item, "StrokeTint", ctx));
  if (std::optional<std::string> cap = lookAttr(item, "EndCap", ctx)) {
    if (*cap == "RoundEndCap") s->cap = std::string(document::kCapRound);
    if (*cap == "ProjectingEndCap") s->cap = std::string(document::kCapSquare);
  }
  if (std::optional<std::string> join = lookAttr(item, "EndJoin", ctx)) {
    if (*join == "RoundEndJoin") s->join = std::string(document::kJoinRound);
    if (*join == "BevelEndJoin") s->join = std::string(document::kJoinBevel);
  }
  if (std::optional<double> limit = lookNumber(item, "MiterLimit", ctx); limit && *limit >= 1) s->miter_limit = *limit;
  if (std::optional<std::string> type = lookAttr(item, "StrokeType", ctx)) {
    if (!dashesOf(*type, s->width, lookAttr(item, "StrokeDashAndGap", ctx), *s)) {
      addLoss(ctx.losses, kLossDrawnSolid);
    }
  }
  return s;
}

// The corner options of an item, top-left, top-right, bottom-right,
// bottom-left: its own per-corner or all-corner attributes, else its object
// style's. Empty when every corner is plain.
std::vector<std::pair<std::string, double>> cornersOf(const idmlItemTransform& item, const itemContext& ctx) {
  static constexpr std::string_view kCorners[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft"};
  std::vector<std::pair<std::string, double>> out;
  bool any = false;
  for (std::string_view c : kCorners) {
    const std::string option = std::string(c) + "CornerOption", radius = std::string(c) + "CornerRadius";
    auto own = [&](const std::string& name) -> std::optional<std::string> {
      auto it = item.Look.find(name);
      return it == item.Look.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    std::optional<std::string> o = own(option);
    if (!o) o = own("CornerOption");
    if (!o) o = lookAttr(item, option, ctx);
    if (!o) o = lookAttr(item, "CornerOption", ctx);
    std::optional<std::string> r = own(radius);
    if (!r) r = own("CornerRadius");
    if (!r) r = lookAttr(item, radius, ctx);
    if (!r) r = lookAttr(item, "CornerRadius", ctx);
    double size = 12;
    if (r) {
      auto v = base::ParseFloat(base::TrimSpace(*r));
      if (v && std::isfinite(*v) && *v >= 0) size = *v;
    }
    std::string opt = o.value_or("None");
    if (opt != "None" && !opt.empty() && size > 0) any = true;
    out.emplace_back(std::move(opt), size);
  }
  if (!any) out.clear();
  return out;
}

bool drawableCorner(std::string_view option) {
  return option == "None" || option.empty() || option == "RoundedCorner" || option == "InverseRoundedCorner" ||
         option == "InsetCorner" || option == "BevelCorner";
}

bool allDrawable(const std::vector<std::pair<std::string, double>>& corners) {
  return std::all_of(corners.begin(), corners.end(), [](const auto& c) { return drawableCorner(c.first); });
}

// The rectangle W x H with the item's corners, or the plain one.
document::Path cornerRect(const idmlItemTransform& item, double w, double h, const itemContext& ctx) {
  std::vector<std::pair<std::string, double>> corners = cornersOf(item, ctx);
  if (corners.empty()) return document::RectPath(0, 0, w, h);
  if (!allDrawable(corners)) addLoss(ctx.losses, kLossCorners);
  return cornerPath({{{0, 0}}, {{w, 0}}, {{w, h}}, {{0, h}}}, corners);
}

// A polygon's outline with its corners: when it is one closed run of
// straight segments, each vertex takes the option of the box corner it is
// nearest to (all the same for other than four vertices); a curved or
// open outline keeps its corners, counted as not drawn.
document::Path polygonCorners(document::Path path, const std::vector<std::pair<std::string, double>>& corners,
                              const itemContext& ctx) {
  std::vector<std::array<double, 2>> v;
  static const std::vector<document::PathCommand> kNone;
  const std::vector<document::PathCommand>& cmds = path.commands ? *path.commands : kNone;
  bool straight = path.closed && !cmds.empty() && cmds.back().op == document::kOpClose;
  for (std::size_t i = 0; straight && i + 1 < cmds.size(); ++i) {
    const document::PathCommand& c = cmds[i];
    const bool ok = (i == 0 ? c.op == document::kOpMove : c.op == document::kOpLine) && c.pts.size() == 2;
    if (!ok) {
      straight = false;
      break;
    }
    v.push_back({c.pts[0], c.pts[1]});
  }
  // The closing segment written out returns to the start.
  if (v.size() > 1 && v.back() == v.front()) v.pop_back();
  const bool same = std::all_of(corners.begin(), corners.end(), [&](const auto& c) { return c == corners.front(); });
  if (!straight || v.size() < 3 || (v.size() != 4 && !same) || !allDrawable(corners)) {
    addLoss(ctx.losses, kLossCorners);
    return path;
  }
  double minX = v[0][0], maxX = v[0][0], minY = v[0][1], maxY = v[0][1];
  for (const auto& p : v) {
    minX = std::min(minX, p[0]), maxX = std::max(maxX, p[0]), minY = std::min(minY, p[1]), maxY = std::max(maxY, p[1]);
  }
  std::vector<std::pair<std::string, double>> per;
  for (const auto& p : v) {
    const bool left = p[0] < (minX + maxX) / 2, top = p[1] < (minY + maxY) / 2;
    per.push_back(corners[top ? (left ? 0 : 1) : (left ? 3 : 2)]);
  }
  return cornerPath(v, per);
}

document::Node shapeNode(const std::string& layerID, const idmlShapeItem& item, document::Path path,
                         ImportReport& report, const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeShape, layerID, item, ctx);
  applyItemAppearance(n, item, ctx);
  document::ShapeData& s = n.shape.emplace();
  s.path = std::move(path);
  s.fill_rule = std::string(document::kFillNonZero);
  s.fill = fillOf(item, item.FillColor, report, ctx);
  s.stroke = strokeOf(item, item.StrokeColor, item.StrokeWeight, report, ctx);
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
      readFramePreferences(*prefs.back(), p);
    }
    note(itemKind::kTextFrame, out->TextFrames.size());
  } else if (c.local == "Group") {
    FV_TRY(decodeGroup(c, &out->Groups.emplace_back(), depth + 1));
    note(itemKind::kGroup, out->Groups.size());
  } else if (isUnreadItem(c.local)) {
    ++out->Unread;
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

std::optional<std::string> lookAttr(const idmlItemTransform& item, std::string_view name, const itemContext& ctx,
                                    std::string_view own) {
  if (auto it = item.Look.find(std::string(name)); it != item.Look.end()) return it->second;
  if (!own.empty()) return std::string(own);
  return objectStyleAttr(ctx.objectStyles, item.AppliedObjectStyle, name);
}

document::Path cornerPath(const std::vector<std::array<double, 2>>& v,
                          const std::vector<std::pair<std::string, double>>& corners) {
  // Circle constant: the handle length of a quarter circle, per radius.
  constexpr double k = 0.5522847498;
  const std::size_t n = v.size();
  document::Path path;
  path.closed = true;
  std::vector<document::PathCommand>& cmds = path.commands.emplace();
  if (n < 3) return path;
  struct corner {
    std::array<double, 2> in, out, p, u, w;  // entry, exit, the vertex, unit vectors to the neighbours
    double d = 0;
    std::string_view option;
  };
  std::vector<corner> cs(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = v[i];
    const auto& a = v[(i + n - 1) % n];
    const auto& b = v[(i + 1) % n];
    const double la = std::hypot(a[0] - p[0], a[1] - p[1]), lb = std::hypot(b[0] - p[0], b[1] - p[1]);
    corner& c = cs[i];
    c.p = c.in = c.out = p;
    if (i >= corners.size() || la == 0 || lb == 0) continue;
    c.option = corners[i].first;
    if (!drawableCorner(c.option) || c.option == "None") continue;
    c.d = std::min({corners[i].second, la / 2, lb / 2});
    if (!(c.d > 0)) continue;
    c.u = {(a[0] - p[0]) / la, (a[1] - p[1]) / la};
    c.w = {(b[0] - p[0]) / lb, (b[1] - p[1]) / lb};
    c.in = {p[0] + c.u[0] * c.d, p[1] + c.u[1] * c.d};
    c.out = {p[0] + c.w[0] * c.d, p[1] + c.w[1] * c.d};
  }
  auto pt = [](const std::array<double, 2>& q) { return std::vector<double>{q[0], q[1]}; };
  auto shape = [&](const corner& c) {
    if (c.d <= 0) return;
    if (c.option == "RoundedCorner") {
      cmds.push_back({std::string(document::kOpCubic),
                               {c.in[0] + (c.p[0] - c.in[0]) * k, c.in[1] + (c.p[1] - c.in[1]) * k,
                                c.out[0] + (c.p[0] - c.out[0]) * k, c.out[1] + (c.p[1] - c.out[1]) * k, c.out[0],
                                c.out[1]}});
    } else if (c.option == "InverseRoundedCorner") {
      // An arc about the corner itself, bulging inwards.
      cmds.push_back({std::string(document::kOpCubic),
                               {c.in[0] + c.w[0] * c.d * k, c.in[1] + c.w[1] * c.d * k, c.out[0] + c.u[0] * c.d * k,
                                c.out[1] + c.u[1] * c.d * k, c.out[0], c.out[1]}});
    } else if (c.option == "InsetCorner") {
      cmds.push_back({std::string(document::kOpLine),
                               {c.p[0] + (c.u[0] + c.w[0]) * c.d, c.p[1] + (c.u[1] + c.w[1]) * c.d}});
      cmds.push_back({std::string(document::kOpLine), pt(c.out)});
    } else {
      cmds.push_back({std::string(document::kOpLine), pt(c.out)});
    }
  };
  cmds.push_back({std::string(document::kOpMove), pt(cs[0].out)});
  for (std::size_t i = 1; i < n; ++i) {
    cmds.push_back({std::string(document::kOpLine), pt(cs[i].in)});
    shape(cs[i]);
  }
  if (cs[0].d > 0) {
    cmds.push_back({std::string(document::kOpLine), pt(cs[0].in)});
    shape(cs[0]);
  }
  cmds.push_back({std::string(document::kOpClose), {}});
  return path;
}

void applyItemAppearance(document::Node& node, const idmlItemTransform& item, const itemContext& ctx) {
  applyItemAppearance(node, item);
  // What the item does not write, its object style gives.
  const idmlObjectStyle* style =
      item.WritesTransparency ? nullptr : objectStyleTransparency(ctx.objectStyles, item.AppliedObjectStyle);
  if (style != nullptr) {
    if (std::optional<double> o = style->Opacity; o && *o >= 0 && *o <= 100) node.opacity = *o / 100;
    const std::string mode = lower(style->BlendMode);
    if (mode == document::kBlendDarken || mode == document::kBlendScreen || mode == document::kBlendLighten ||
        mode == document::kBlendOverlay || mode == document::kBlendMultiply) {
      node.blend_mode = mode;
    }
  }
  for (const std::string& effect : style != nullptr ? style->Effects : item.Effects) {
    addLoss(ctx.losses, effect + " was left out: the document holds no such effect (items: %d)");
  }
  bool wrap = item.TextWrap;
  if (!item.WritesTextWrap) {
    std::optional<std::string> mode = objectStyleAttr(ctx.objectStyles, item.AppliedObjectStyle, "TextWrapMode");
    wrap = mode && !mode->empty() && *mode != "None";
  }
  if (wrap) addLoss(ctx.losses, "text wrap was left out: the document has no text wrap (items: %d)");
}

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
  return shapeNode(layerID, item, cornerRect(item, b.W, b.H, ctx), report, ctx);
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
  if (std::vector<std::pair<std::string, double>> corners = cornersOf(item, ctx); !corners.empty()) {
    path = polygonCorners(std::move(path), corners, ctx);
  }
  return shapeNode(layerID, item, std::move(path), report, ctx);
}

document::Node graphicLineFromIDML(const std::string& layerID, ImportReport& report, const idmlGLine& item,
                                   const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeLine, layerID, item, ctx);
  applyItemAppearance(n, item, ctx);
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
  l.stroke = strokeOf(item, item.StrokeColor, item.StrokeWeight, report, ctx);
  return n;
}

document::Node textFrameFromIDML(const std::string& layerID, const storyMap& stories, ImportReport& report,
                                 const idmlTFrame& item, const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeTextFrame, layerID, item, ctx);
  n.id = sanitizeID(item.Self);
  applyItemAppearance(n, item, ctx);
  document::TextFrameData& f = n.text_frame.emplace();
  if (auto it = stories.find(item.ParentStory); it != stories.end()) {
    f.story_ref = it->second;
  } else {
    f.story_ref = sanitizeID(item.ParentStory);
    countOrWarn(ctx.losses, kNoteStoryMissing, report, "story %s not found for text frame %s", item.ParentStory,
                item.Self);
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
  applyFramePreferences(f, framePreferences(item, ctx), ctx.losses);
  if (isFrameRef(item.PreviousTextFrame)) f.prev_frame_ref = sanitizeID(item.PreviousTextFrame);
  if (isFrameRef(item.NextTextFrame)) f.next_frame_ref = sanitizeID(item.NextTextFrame);
  return n;
}

document::Node imageFrameFromItem(const std::vector<idmlImage>& images, const std::string& layerID,
                                  document::Document* doc, ImportReport& report, const idmlItemTransform& item,
                                  const ImportOptions& options, const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeImageFrame, layerID, item, ctx);
  applyItemAppearance(n, item, ctx);
  if (ctx.losses != nullptr) {
    std::optional<std::string> stroke = lookAttr(item, "StrokeColor", ctx);
    const bool stroked = stroke && !stroke->empty() && *stroke != "None" &&
                         resolveColorRef(ctx.colors, *stroke, report).has_value();
    if (stroked || fillOf(item, {}, report, ctx)) addLoss(ctx.losses, kLossFramePaint);
  }
  document::ImageFrameData& f = n.image_frame.emplace();
  f.geometry = n.bounds;
  f.fit_mode = std::string(document::kFitContain);
  if (images.empty() || !images.front().Link) return n;
  const idmlImage& img = images.front();
  placePicture(n, img, item, ctx);
  const std::string& uri = img.Link->LinkResourceURI;
  if (doc != nullptr && img.Link->StoredState == "Embedded" && !img.Contents.empty()) {
    if (std::optional<std::string> id = embeddedImageAsset(img, doc, report)) {
      f.asset_ref = *id;
      return n;
    }
  }
  if (doc != nullptr && !uri.empty() && options.ResolveLinks && options.links) {
    f.asset_ref = options.links->resolve(uri, doc, report, options);
    if (f.asset_ref.empty()) f.asset_ref = sanitizeID(img.Self);
    return n;
  }
  f.asset_ref = sanitizeID(img.Self);
  if (!uri.empty()) {
    countOrWarn(ctx.losses, kNoteLinksOff, report, "linked image not resolved (resolve=%v): %s", options.ResolveLinks,
                uri);
  }
  return n;
}

std::optional<std::string> embeddedImageAsset(const idmlImage& img, document::Document* doc, ImportReport& report) {
  auto bytes = base::Base64Decode(base::TrimSpace(img.Contents));
  if (!bytes) {
    // Line breaks inside the data are common; read it without them.
    std::string compact;
    for (char c : img.Contents) {
      if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    }
    bytes = base::Base64Decode(compact);
  }
  const std::string& uri = img.Link->LinkResourceURI;
  if (!bytes || bytes->empty()) {
    report.warn("embedded image of %s could not be read: its data is not base64", img.Self);
    return std::nullopt;
  }
  // The file name of the link gives the kind of image; its path is no file.
  std::string name = uri;
  if (std::size_t slash = name.find_last_of("/\\:"); slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty()) name = img.Self;
  linkResult r = imageAssetResult(std::move(*bytes), name, "");
  for (const std::string& w : r.warnings) report.Warnings.push_back(w);
  if (!r.asset) return std::nullopt;
  r.asset->name = name;
  for (document::Asset& extra : r.extraAssets) {
    std::string id = extra.id;
    doc->assets[id] = std::move(extra);
  }
  std::string id = r.asset->id;
  doc->assets[id] = std::move(*r.asset);
  return id;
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

std::optional<document::Node> framePaintNode(const std::string& layerID, const idmlTFrame& item,
                                             const document::Node& frame, ImportReport& report,
                                             const itemContext& ctx) {
  std::optional<document::Paint> fill = fillOf(item, {}, report, ctx);
  std::optional<document::Stroke> stroke = strokeOf(item, {}, 0, report, ctx);
  if (!fill && !stroke) return std::nullopt;
  document::Node n = document::NewNode(std::string(document::kNodeShape), layerID);
  n.name = frame.name;
  n.transform = frame.transform;
  n.bounds = frame.bounds;
  n.opacity = frame.opacity;
  n.blend_mode = frame.blend_mode;
  n.provenance = base::Sprintf("fill and stroke of text frame %s", item.Self);
  document::ShapeData& s = n.shape.emplace();
  s.path = cornerRect(item, n.bounds.W, n.bounds.H, ctx);
  s.fill_rule = std::string(document::kFillNonZero);
  s.fill = std::move(fill);
  s.stroke = std::move(stroke);
  return n;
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
    countOrWarn(ctx.losses, kNoteHidden, report, "hidden item %q (%s) was skipped", name.empty() ? item.Self : name,
                item.Self);
    return itemOutcome::kHidden;
  }
  if (auto np = item.Look.find("Nonprinting"); np != item.Look.end() && parseXMLBool(np->second).value_or(false)) {
    // The document marks no print visibility of its own: an item that
    // would print is no copy of it.
    addLoss(ctx.losses, "non-printing items were left out: the document cannot mark an item as not printing (items: %d)");
    return itemOutcome::kHidden;
  }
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
    case itemKind::kTextFrame: {
      const idmlTFrame& frame = lists.TextFrames[ref.index];
      document::Node node = textFrameFromIDML(layerID, stories, report, frame, ctx);
      // A text frame's own fill and stroke: a shape of its outline behind it.
      if (std::optional<document::Node> paint = framePaintNode(layerID, frame, node, report, ctx)) {
        out.push_back(std::move(*paint));
        afterItemBuilt(out.back());
      }
      out.push_back(std::move(node));
      break;
    }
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
  afterItemBuilt(out.back());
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
    countOrWarn(ctx.losses, kNoteTextPath, report,
                "the text of story %s follows the path of %s; it is shown in a text frame at the path's bounds",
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
  applyItemAppearance(n, group, ctx);
  itemContext inner = ctx;
  inner.parent = composeTransform(ctx.parent, parseTransform(group.ItemTransform));
  std::vector<document::Node> children;
  addLoss(ctx.losses, kLossUnreadItems, group.Unread);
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
  addLoss(ctx.losses, kLossUnreadItems, pasted.Unread);
  for (itemRef ref : drawingOrder(pasted)) {
    appendItemNodes(children, pasted, ref, layerID, doc, stories, report, options, inner, true);
  }
  n.group.emplace().children = std::move(children);
  return n;
}

}  // namespace

}  // namespace folivant::idml
