// The looks every kind of page item shares: the node's head, fill, stroke,
// corners and transparency, each its own attribute over its object style's.
#include "base/float_parse.h"
#include "base/utf8.h"
#include "idml/page_item_looks_p.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace folivant::idml {

// A bare "$ID/" prefix carries no name and is treated like an empty one; other names are kept
// unchanged, prefix included.
std::string cleanIDMLName(std::string_view name) {
  if (name.empty() || name == "$ID/") return {};
  return std::string(name);
}

// IDML writes "n" for a reference to nothing.
bool isFrameRef(std::string_view ref) { return !ref.empty() && ref != "n"; }

// Reorders top, left, bottom, right into x, y, width, height: {10, 20, 40, 100} becomes {20, 10,
// 80, 30}.
document::Rect boundsFromArray(const idmlBounds& b) { return document::Rect{b[1], b[0], b[3] - b[1], b[2] - b[0]}; }

// The head every builder shares: id, name, transform, bounds.
document::Node commonHead(std::string_view type, const std::string& layerID, const idmlItemTransform& item,
                          const itemContext& ctx) {
  document::Node n = document::NewNode(std::string(type), layerID);
  n.name = cleanIDMLName(item.Name);
  // The transform is the item's own alone, while the bounds below also take in ctx.parent when the
  // outline has to be measured. Composing the parent in here too would change what the node's
  // transform means.
  n.transform = document::Transform{parseTransform(item.ItemTransform)};
  n.bounds = boundsFromArray(spreadBounds(item, ctx.parent));
  return n;
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr std::string_view kLossDrawnSolid =
    "strokes of kinds the document cannot draw (stripes, hashes, waves or custom stroke styles) were drawn solid "
    "(items: %d)";
constexpr std::string_view kLossCorners =
    "corner effects that cannot be drawn (fancy corners, or corners of curved outlines) were left square (items: %d)";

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
  // Tints are percentages: 40 is passed on as 0.4, and 0 is a real tint. At 100 and above, or
  // below 0, the colour stays as it is.
  if (tint && *tint >= 0 && *tint < 100) return tintedColor(c, *tint / 100);
  return c;
}

std::optional<document::Paint> parseFillPaint(std::string_view fill, colorTable* colors, ImportReport& report) {
  if (fill.empty() || fill == "None") return std::nullopt;
  // A reference that does not resolve leaves the item without a fill; no substitute colour is put
  // in.
  std::optional<document::Color> c = resolveColorRef(colors, fill, report);
  if (!c) return std::nullopt;
  document::Paint p;
  p.type = std::string(document::kPaintSolid);
  p.color = std::move(*c);
  return p;
}

}  // namespace

// The fill of an item as it applies: its own FillColor and FillTint over
// its object style's.
std::optional<document::Paint> fillOf(const idmlItemTransform& item, std::string_view own, ImportReport& report,
                                      const itemContext& ctx) {
  std::optional<std::string> color = lookAttr(item, "FillColor", ctx, own);
  if (!color) return std::nullopt;
  std::optional<document::Paint> p = parseFillPaint(*color, ctx.colors, report);
  // The tint is looked up apart from the colour, so an item's own tint can apply to a colour that
  // comes from its object style.
  if (p) p->color = tinted(p->color, lookNumber(item, "FillTint", ctx));
  return p;
}

namespace {

// The dashes of a stroke type of `width`; false for a type the document
// cannot draw. "Dashed" takes its lengths from StrokeDashAndGap; the canned
// dashes name theirs in stroke widths ("Canned Dashed 3x2", "Dashed (4 and
// 4)"), three and two when they do not; dotted kinds are round dots.
bool dashesOf(std::string_view type, double width, const std::optional<std::string>& dashAndGap,
              document::Stroke& s) {
  std::string name = lower(type);
  // Only the part after the last slash names the type: "StrokeStyle/$ID/Canned Dashed 3x2" is
  // matched as "canned dashed 3x2".
  if (std::size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "solid") return true;
  if (name == "dashed" && dashAndGap) {
    for (double v : parseFloatList(*dashAndGap)) {
      if (v >= 0) s.dash_array.push_back(v);
    }
    // Dashes and gaps go in pairs, so an odd list repeats its last length: 6 3 2 becomes 6 3 2 2.
    if (s.dash_array.size() % 2 == 1) s.dash_array.push_back(s.dash_array.back());
    if (!s.dash_array.empty() && std::any_of(s.dash_array.begin(), s.dash_array.end(), [](double v) { return v > 0; })) {
      return true;
    }
    // A list with no positive length draws no dashes. It is cleared, and "dashed" goes on to the
    // name rule below, which gives it 3 and 2 stroke widths.
    s.dash_array.clear();
  }
  if (name.find("dash") != std::string::npos) {
    std::vector<double> v;
    std::string digits;
    // The added space ends a number standing last in the name. Keeping three digits at most stops
    // std::stoi from overflowing. "canned dashed 3x2" at width 2 yields 3 and 2, hence dashes of 6
    // and gaps of 4.
    for (char ch : name + " ") {
      if (std::isdigit(static_cast<unsigned char>(ch))) {
        if (digits.size() < 3) digits += ch;
      } else if (!digits.empty()) {
        v.push_back(static_cast<double>(std::stoi(digits)));
        digits.clear();
      }
    }
    // One number alone, or a first length of 0, is not a usable pair, so the default takes over.
    if (v.size() < 2 || v[0] == 0) v = {3, 2};
    s.dash_array = {v[0] * width, v[1] * width};
    return true;
  }
  if (name.find("dot") != std::string::npos) {
    // Round dots: no dash, round caps, one width plus a gap apart.
    s.dash_array = {0, 2 * width};
    // A dash of length 0 shows up only through its caps, so this must replace whatever EndCap
    // gave; strokeOf calls dashesOf last for that reason to hold. Dots one width across at a pitch
    // of two widths leave a gap of one width.
    s.cap = std::string(document::kCapRound);
    return true;
  }
  // The stroke has not been touched at this point, so it stays solid and the caller counts the
  // loss.
  return false;
}

}  // namespace

// The stroke of an item as it applies: its own attributes over its object
// style's, tint, caps, joins and dashes included.
std::optional<document::Stroke> strokeOf(const idmlItemTransform& item, std::string_view ownColor, double ownWeight,
                                         ImportReport& report, const itemContext& ctx) {
  std::optional<std::string> color = lookAttr(item, "StrokeColor", ctx, ownColor);
  if (!color || color->empty() || *color == "None") return std::nullopt;
  double weight = ownWeight;
  // The record's weight counts when it is not 0 and Look has no StrokeWeight; otherwise Look is
  // asked, then the object style. With 0 in the record and "3" in the style the result is 3. A
  // weight found nowhere becomes 0, which parseStroke turns into a width of 1.
  if (item.Look.contains("StrokeWeight") || ownWeight == 0) weight = lookNumber(item, "StrokeWeight", ctx).value_or(0);
  std::optional<document::Stroke> s = parseStroke(*color, weight, ctx.colors, report);
  if (!s) return s;
  s->paint.color = tinted(s->paint.color, lookNumber(item, "StrokeTint", ctx));
  // Values other than the two named here keep the butt cap that parseStroke set; joins below keep
  // the miter in the same way.
  if (std::optional<std::string> cap = lookAttr(item, "EndCap", ctx)) {
    if (*cap == "RoundEndCap") s->cap = std::string(document::kCapRound);
    if (*cap == "ProjectingEndCap") s->cap = std::string(document::kCapSquare);
  }
  if (std::optional<std::string> join = lookAttr(item, "EndJoin", ctx)) {
    if (*join == "RoundEndJoin") s->join = std::string(document::kJoinRound);
    if (*join == "BevelEndJoin") s->join = std::string(document::kJoinBevel);
  }
  // A miter length is at least the stroke width, so a limit below 1 has no meaning and the default
  // of 4 stays.
  if (std::optional<double> limit = lookNumber(item, "MiterLimit", ctx); limit && *limit >= 1) s->miter_limit = *limit;
  if (std::optional<std::string> type = lookAttr(item, "StrokeType", ctx)) {
    // The width passed is the one in the stroke, after parseStroke has replaced a weight of 0, so
    // dashes scale with the line as it is drawn.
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
  // This order is an index shared with others: cornerRect lists its vertices in it, and
  // polygonCorners picks entries 0 to 3 by it.
  static constexpr std::string_view kCorners[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft"};
  std::vector<std::pair<std::string, double>> out;
  bool any = false;
  for (std::string_view c : kCorners) {
    const std::string option = std::string(c) + "CornerOption", radius = std::string(c) + "CornerRadius";
    auto own = [&](const std::string& name) -> std::optional<std::string> {
      auto it = item.Look.find(name);
      return it == item.Look.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // Both of the item's own attributes are tried before the style's. An item with CornerOption
    // "None" therefore stays plain even where its style sets TopLeftCornerOption; asking lookAttr
    // first would let the style's corner win.
    std::optional<std::string> o = own(option);
    if (!o) o = own("CornerOption");
    if (!o) o = lookAttr(item, option, ctx);
    if (!o) o = lookAttr(item, "CornerOption", ctx);
    std::optional<std::string> r = own(radius);
    if (!r) r = own("CornerRadius");
    if (!r) r = lookAttr(item, radius, ctx);
    if (!r) r = lookAttr(item, "CornerRadius", ctx);
    // The size stays 12 when no radius is given, or when it is unreadable or negative. A written 0
    // is kept and makes the corner plain.
    double size = 12;
    if (r) {
      auto v = base::ParseFloat(base::TrimSpace(*r));
      if (v && std::isfinite(*v) && *v >= 0) size = *v;
    }
    std::string opt = o.value_or("None");
    if (opt != "None" && !opt.empty() && size > 0) any = true;
    out.emplace_back(std::move(opt), size);
  }
  // Callers get either four entries or none, so an empty result is enough to choose the plain
  // rectangle.
  if (!any) out.clear();
  return out;
}

namespace {

bool drawableCorner(std::string_view option) {
  return option == "None" || option.empty() || option == "RoundedCorner" || option == "InverseRoundedCorner" ||
         option == "InsetCorner" || option == "BevelCorner";
}

bool allDrawable(const std::vector<std::pair<std::string, double>>& corners) {
  return std::all_of(corners.begin(), corners.end(), [](const auto& c) { return drawableCorner(c.first); });
}

}  // namespace

// The rectangle W x H with the item's corners, or the plain one.
document::Path cornerRect(const idmlItemTransform& item, double w, double h, const itemContext& ctx) {
  std::vector<std::pair<std::string, double>> corners = cornersOf(item, ctx);
  if (corners.empty()) return document::RectPath(0, 0, w, h);
  // The loss is counted but the path is still built: cornerPath leaves the corners it cannot draw
  // square and shapes the others. polygonCorners, by contrast, gives the outline back unchanged.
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
  static const document::PathCommands kNone;
  const document::PathCommands& cmds = path.commands ? *path.commands : kNone;
  bool straight = path.closed && !cmds.empty() && cmds.back().op == document::kOpClose;
  // The last command, the close, is left out of the walk. A move is accepted only in first place,
  // so an outline of several contours fails the test and is returned as it was.
  for (std::size_t i = 0; straight && i + 1 < cmds.size(); ++i) {
    const document::PathCommandView c = cmds[i];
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
  // Four vertices can be matched to the corners of a box; with another count, different options
  // per corner would have no clear owner, so they must all be equal.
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
    // Each vertex is placed by the middle of the box, a point exactly on it counting as right or
    // bottom. In a box from (0, 0) to (100, 50), the vertex (100, 0) is top and not left and takes
    // entry 1, top-right. The four entries of cornersOf must be present.
    const bool left = p[0] < (minX + maxX) / 2, top = p[1] < (minY + maxY) / 2;
    per.push_back(corners[top ? (left ? 0 : 1) : (left ? 3 : 2)]);
  }
  return cornerPath(v, per);
}

// `path` is expected in the item's own coordinates, and corners must already be worked into it.
// Losses come from two places: applyItemAppearance counts effects, wrap and line details, strokeOf
// the stroke types that cannot be drawn.
document::Node shapeNode(const std::string& layerID, const idmlShapeItem& item, document::Path path,
                         ImportReport& report, const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeShape, layerID, item, ctx);
  applyItemAppearance(n, item, ctx);
  document::ShapeData& s = n.shape.emplace();
  s.path = std::move(path);
  s.fill_rule = document::kFillNonZero;
  s.fill = fillOf(item, item.FillColor, report, ctx);
  s.stroke = strokeOf(item, item.StrokeColor, item.StrokeWeight, report, ctx);
  return n;
}

std::optional<std::string> lookAttr(const idmlItemTransform& item, std::string_view name, const itemContext& ctx,
                                    std::string_view own) {
  // An attribute present in Look wins even when its text is empty, which lets an item override its
  // style with nothing. `own`, the value from the item's record, counts only when it is not empty,
  // and the object style comes last.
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
  document::PathCommands& cmds = path.commands.emplace();
  // Fewer than three vertices enclose no area; the result is a closed path with an empty command
  // list.
  if (n < 3) return path;
  struct corner {
    std::array<double, 2> in, out, p, u, w;  // entry, exit, the vertex, unit vectors to the neighbours
    double d = 0;
    std::string_view option;
  };
  std::vector<corner> cs(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = v[i];
    // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero at the first
    // vertex.
    const auto& a = v[(i + n - 1) % n];
    const auto& b = v[(i + 1) % n];
    const double la = std::hypot(a[0] - p[0], a[1] - p[1]), lb = std::hypot(b[0] - p[0], b[1] - p[1]);
    corner& c = cs[i];
    // Entry and exit start on the vertex and d at 0. A corner that leaves the loop early thus
    // stays square, and the drawing code below needs no special case for it.
    c.p = c.in = c.out = p;
    // A vertex that coincides with a neighbour has no direction along that side, and the divisions
    // below would be by zero.
    if (i >= corners.size() || la == 0 || lb == 0) continue;
    c.option = corners[i].first;
    if (!drawableCorner(c.option) || c.option == "None") continue;
    // Half of each adjoining side is the limit, so the corners at its two ends cannot overlap: on
    // a side of 10, two corners of size 12 are cut to 5 and meet in the middle.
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
    // Both handles point at the vertex, so the curve leaves and joins the sides smoothly. For a
    // 100 x 100 square with size 10 at (0, 0), it runs from (0, 10) to (10, 0) with handles at
    // about (0, 4.48) and (4.48, 0).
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
      // The step goes through the point d along both sides from the vertex: with size 10 at the
      // square corner (0, 0), from (0, 10) to (10, 10) and then to (10, 0).
      cmds.push_back({std::string(document::kOpLine),
                               {c.p[0] + (c.u[0] + c.w[0]) * c.d, c.p[1] + (c.u[1] + c.w[1]) * c.d}});
      cmds.push_back({std::string(document::kOpLine), pt(c.out)});
    } else {
      cmds.push_back({std::string(document::kOpLine), pt(c.out)});
    }
  };
  // The path starts where the first corner ends, so that corner has to be drawn last, once the
  // other vertices have led back to it.
  cmds.push_back({std::string(document::kOpMove), pt(cs[0].out)});
  for (std::size_t i = 1; i < n; ++i) {
    cmds.push_back({std::string(document::kOpLine), pt(cs[i].in)});
    shape(cs[i]);
  }
  // Drawing this corner ends on its exit, the starting point. For a square first corner entry and
  // exit are the same point, and the close command draws the last side.
  if (cs[0].d > 0) {
    cmds.push_back({std::string(document::kOpLine), pt(cs[0].in)});
    shape(cs[0]);
  }
  cmds.push_back({std::string(document::kOpClose), {}});
  return path;
}

void applyItemAppearance(document::Node& node, const idmlItemTransform& item, const itemContext& ctx) {
  // The item's own values and the defaults must be set first, as the style below replaces just
  // those parts it can supply.
  applyItemAppearance(node, item);
  // What the item does not write, its object style gives.
  const idmlObjectStyle* style =
      item.WritesTransparency ? nullptr : objectStyleTransparency(ctx.objectStyles, item.AppliedObjectStyle);
  if (style != nullptr) {
    // An opacity outside 0 to 100 is ignored, as is a blend mode the document lacks, and what the
    // first call set remains.
    if (std::optional<double> o = style->Opacity; o && *o >= 0 && *o <= 100) node.opacity = *o / 100;
    const std::string mode = lower(style->BlendMode);
    if (mode == document::kBlendDarken || mode == document::kBlendScreen || mode == document::kBlendLighten ||
        mode == document::kBlendOverlay || mode == document::kBlendMultiply) {
      node.blend_mode = mode;
    }
  }
  // Effects follow the same source as transparency: the style's list when the style supplies it,
  // otherwise the item's, so the two lists are not both counted.
  for (const std::string& effect : style != nullptr ? style->Effects : item.Effects) {
    addLoss(ctx.losses, effect + " was left out: the document holds no such effect (items: %d)");
  }
  bool wrap = item.TextWrap;
  // TextWrap is believed only if the item wrote the attribute; otherwise the style's mode decides,
  // and a missing or empty mode means no wrap.
  if (!item.WritesTextWrap) {
    std::optional<std::string> mode = objectStyleAttr(ctx.objectStyles, item.AppliedObjectStyle, "TextWrapMode");
    wrap = mode && !mode->empty() && *mode != "None";
  }
  if (wrap) addLoss(ctx.losses, "text wrap was left out: the document has no text wrap (items: %d)");
  // What follows does nothing but count losses, so the lookups are skipped when there is no list
  // to count into.
  if (ctx.losses == nullptr) return;
  // One test serves line ends, colours and alignment. "CenterAlignment" counts as unset because a
  // centred stroke loses nothing.
  auto set = [&](std::string_view name) {
    std::optional<std::string> v = lookAttr(item, name, ctx);
    return v && !v->empty() && *v != "None" && *v != "Swatch/None" && *v != "CenterAlignment";
  };
  if (set("LeftLineEnd") || set("RightLineEnd")) addLoss(ctx.losses, kLossArrowheads);
  std::optional<std::string> weight = lookAttr(item, "StrokeWeight", ctx);
  // Alignment and gap colour are a loss only where a stroke is drawn. A missing weight still
  // counts as stroked, in line with strokeOf, which then draws a width of 1.
  const bool stroked = set("StrokeColor") && (!weight || (*weight != "0" && !weight->empty()));
  if (stroked && set("StrokeAlignment")) addLoss(ctx.losses, kLossStrokeAlignment);
  if (stroked && set("GapColor")) addLoss(ctx.losses, kLossGapColor);
}

void applyItemAppearance(document::Node& node, const idmlItemTransform& item) {
  node.opacity = 1;
  // Without a Transparency record the blend mode is left as the caller's node had it; just the
  // opacity has been reset.
  if (!item.Properties || !item.Properties->Transparency) return;
  const auto& blending = item.Properties->Transparency->Blending;
  if (blending && blending->Opacity && *blending->Opacity >= 0 && *blending->Opacity <= 100) {
    // Percent becomes a fraction: 50 is stored as 0.5. Out-of-range values leave the node opaque.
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
  // A weight that is 0, negative or NaN fails the comparison and gives a width of 1.
  s.width = weight > 0 ? weight : 1;
  s.cap = std::string(document::kCapButt);
  s.join = std::string(document::kJoinMiter);
  s.miter_limit = 4;
  return s;
}

std::optional<document::Stroke> parseStroke(std::string_view colorRef, double weight, colorTable* colors,
                                            ImportReport& report) {
  std::optional<document::Color> c = resolveColorRef(colors, colorRef, report);
  // An unresolved colour means no stroke, so strokeOf returns before tint, caps or dashes are
  // looked at.
  if (!c) return std::nullopt;
  // The colour reference is left empty here because the resolved colour replaces whatever the
  // plain overload stores.
  document::Stroke s = parseStroke("", weight);
  s.paint.color = std::move(*c);
  return s;
}

}  // namespace folivant::idml
