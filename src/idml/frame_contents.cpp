// How a frame shows what it holds: a text frame's insets and vertical
// justification, and a picture placed inside its frame by its own
// transform (scaled, moved, cropped by the frame).
#include <cmath>
#include <map>

#include "idml/page_items.h"

namespace folivant::idml {
namespace {

// Text that fails to parse and text that parses to infinity or NaN give the same empty result, so
// callers need one test.
std::optional<double> finiteNumber(std::string_view text) {
  auto v = parseXMLNumber(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return *v;
}

// Whether the matrix keeps a box's sides upright (no rotation, no skew).
bool upright(const idmlMatrix& m) {
  // The tolerance grows with the matrix: for a scale of 1 on both axes it is 2e-9. A quarter turn
  // has a zero diagonal and fails the scale > 0 test.
  const double scale = std::abs(m[0]) + std::abs(m[3]);
  return scale > 0 && std::abs(m[1]) <= 1e-9 * scale && std::abs(m[2]) <= 1e-9 * scale;
}

// The box of the four corners of `b` (top left bottom right) under `m`.
std::optional<document::Rect> mappedBox(const std::array<double, 4>& b, const idmlMatrix& m) {
  // The box starts inverted, so the first corner sets both ends of each axis.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  // Odd entries are x and even ones y. For b = {0, 0, 10, 20} under {2, 0, 0, 2, 5, 5}, x runs
  // from 5 to 45 and y from 5 to 25, giving Rect{5, 5, 40, 20}.
  for (auto [x, y] : {std::pair{b[1], b[0]}, std::pair{b[3], b[0]}, std::pair{b[3], b[2]}, std::pair{b[1], b[2]}}) {
    const double px = m[0] * x + m[2] * y + m[4], py = m[1] * x + m[3] * y + m[5];
    x0 = std::min(x0, px);
    x1 = std::max(x1, px);
    y0 = std::min(y0, py);
    y1 = std::max(y1, py);
  }
  // A NaN corner loses each comparison; if all four do, the infinite start values are still here
  // and the box is refused.
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return std::nullopt;
  return document::Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// A text setting the element lacks stays as it was in `out`, and framePreferences fills it from
// the object style while it is empty. The three column flags are set on each call, an absent
// attribute counting as false.
void readFramePreferences(const xmlElement& e, idmlTextFramePref& out) {
  if (const xmlAttr* a = e.attr("VerticalJustification")) out.VerticalJustification = a->value;
  if (const xmlAttr* a = e.attr("AutoSizingType")) out.AutoSizingType = a->value;
  if (const xmlAttr* a = e.attr("FirstBaselineOffset")) out.FirstBaselineOffset = a->value;
  if (const xmlAttr* a = e.attr("MinimumFirstBaselineOffset")) {
    out.MinimumFirstBaselineOffset = finiteNumber(a->value).value_or(0);
  }
  auto on = [&](std::string_view name) {
    const xmlAttr* a = e.attr(name);
    return a != nullptr && a->value == "true";
  };
  out.SizedColumns = on("UseFixedColumnWidth") || on("UseFlexibleColumnWidth");
  out.BalancedColumns = on("VerticalBalanceColumns");
  out.ColumnRules = on("ColumnRuleOverride");
  // The attribute wins: when it is present, the nested list below is not read.
  if (const xmlAttr* a = e.attr("InsetSpacing")) {
    out.InsetSpacing = parseFloatList(a->value);
    return;
  }
  // Written as a list of four lengths.
  for (const xmlElement* list : e.path("Properties", "InsetSpacing")) {
    out.InsetSpacing.clear();
    for (const xmlElement* item : list->childrenNamed("ListItem")) {
      // An item that is not a finite number is dropped, not stored as zero. If two or three values
      // are left, applyFramePreferences sets no insets.
      if (auto v = finiteNumber(item->text)) out.InsetSpacing.push_back(*v);
    }
  }
}

// Keeps the settings as unparsed text under their attribute names, the same seven that
// framePreferences looks up and parses itself.
void readObjectFramePreferences(const xmlElement& e, std::map<std::string, std::string>& attrs) {
  for (std::string_view name : {"InsetSpacing", "VerticalJustification", "AutoSizingType", "FirstBaselineOffset",
                                "MinimumFirstBaselineOffset", "TextColumnCount", "TextColumnGutter"}) {
    if (const xmlAttr* a = e.attr(name)) attrs[std::string(name)] = a->value;
  }
  for (const xmlElement* list : e.path("Properties", "InsetSpacing")) {
    // Items 1, 2, 3 and 4 become "1 2 3 4", a single string as in the attribute. Here the nested
    // list replaces an attribute read above.
    std::string joined;
    for (const xmlElement* item : list->childrenNamed("ListItem")) {
      if (!joined.empty()) joined += ' ';
      joined += item->text;
    }
    attrs["InsetSpacing"] = joined;
  }
}

// Works on a copy of the frame's own settings and fills the gaps from its object style. A gap is
// an empty string or list, a Has flag that is false, or a minimum of 0.
idmlTextFramePref framePreferences(const idmlTFrame& item, const itemContext& ctx) {
  idmlTextFramePref pref = item.TextFramePref.value_or(idmlTextFramePref{});
  if (ctx.objectStyles == nullptr) return pref;
  auto fromStyle = [&](std::string_view name, std::string& out) {
    if (!out.empty()) return;
    if (auto v = objectStyleAttr(ctx.objectStyles, item.AppliedObjectStyle, name)) out = *v;
  };
  fromStyle("VerticalJustification", pref.VerticalJustification);
  fromStyle("AutoSizingType", pref.AutoSizingType);
  fromStyle("FirstBaselineOffset", pref.FirstBaselineOffset);
  if (pref.InsetSpacing.empty()) {
    if (auto v = objectStyleAttr(ctx.objectStyles, item.AppliedObjectStyle, "InsetSpacing")) {
      pref.InsetSpacing = parseFloatList(*v);
    }
  }
  if (!pref.HasColumnCount) {
    if (auto v = objectStyleAttr(ctx.objectStyles, item.AppliedObjectStyle, "TextColumnCount")) {
      // The range is checked before the cast, because converting a double that int64_t cannot hold
      // is undefined. A fraction is cut off: 2.7 gives 2 columns.
      if (auto n = finiteNumber(*v); n && *n >= 1 && *n <= 1000) pref.TextColumnCount = static_cast<int64_t>(*n);
    }
  }
  if (!pref.HasColumnGutter) {
    if (auto v = objectStyleAttr(ctx.objectStyles, item.AppliedObjectStyle, "TextColumnGutter")) {
      if (auto n = finiteNumber(*v); n && *n >= 0) pref.TextColumnGutter = *n;
    }
  }
  if (pref.MinimumFirstBaselineOffset == 0) {
    if (auto v = objectStyleAttr(ctx.objectStyles, item.AppliedObjectStyle, "MinimumFirstBaselineOffset")) {
      pref.MinimumFirstBaselineOffset = finiteNumber(*v).value_or(0);
    }
  }
  return pref;
}

void readPicturePlacement(const xmlElement& e, idmlImage& out) {
  if (const xmlAttr* t = e.attr("ItemTransform")) out.ItemTransform = t->value;
  for (const xmlElement* g : e.path("Properties", "GraphicBounds")) {
    auto side = [&](std::string_view name) -> std::optional<double> {
      const xmlAttr* a = g->attr(name);
      return a != nullptr ? finiteNumber(a->value) : std::nullopt;
    };
    auto left = side("Left"), top = side("Top"), right = side("Right"), bottom = side("Bottom");
    // The bounds are set only when all four sides are finite numbers, in the top, left, bottom,
    // right order mappedBox expects. Without them placePicture leaves the node alone.
    if (left && top && right && bottom) out.GraphicBounds = std::array<double, 4>{*top, *left, *bottom, *right};
  }
}

void applyFramePreferences(document::TextFrameData& f, const idmlTextFramePref& pref, lossTally* losses) {
  const std::vector<double>& in = pref.InsetSpacing;
  // Negative and non-finite insets become 0.
  auto length = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
  if (in.size() >= 4) {
    // The second and fourth values change places: {1, 2, 3, 4} becomes Margins{1, 4, 3, 2}.
    f.EditSpacing().insets = document::Margins{length(in[0]), length(in[3]), length(in[2]), length(in[1])};
  } else if (in.size() == 1) {
    f.EditSpacing().insets = document::Margins{length(in[0]), length(in[0]), length(in[0]), length(in[0])};
  }
  const std::string& v = pref.VerticalJustification;
  if (v == "CenterAlign") {
    f.vertical_align = "center";
  } else if (v == "BottomAlign") {
    f.vertical_align = "bottom";
  } else if (v == "JustifyAlign") {
    f.vertical_align = "justify";
  }
  // An empty value means the setting was not stated, so neither it nor "Off" counts as a loss.
  if (!pref.AutoSizingType.empty() && pref.AutoSizingType != "Off") addLoss(losses, kLossAutoSize);
  if ((!pref.FirstBaselineOffset.empty() && pref.FirstBaselineOffset != "AscentOffset") ||
      pref.MinimumFirstBaselineOffset > 0) {
    addLoss(losses, kLossFirstBaseline);
  }
  if (pref.SizedColumns) addLoss(losses, kLossSizedColumns);
  if (pref.BalancedColumns) addLoss(losses, kLossBalancedColumns);
  if (pref.ColumnRules) addLoss(losses, kLossColumnRules);
}

// Maps the picture's bounds through its own matrix, the frame's and the parent's, then compares
// the result with the node's bounds to choose geometry and clip. Each early return before the
// mirror step leaves the node as it was.
void placePicture(document::Node& n, const idmlImage& img, const idmlItemTransform& frame, const itemContext& ctx) {
  if (!n.image_frame || !img.GraphicBounds) return;
  const std::array<double, 4>& gb = *img.GraphicBounds;
  // A frame with GeometricBounds has its box as written, not in the
  // coordinates its picture's transform refers to.
  if (!(gb[2] > gb[0] && gb[3] > gb[1]) || !frame.GeometricBounds.empty()) return;
  const idmlMatrix outer = composeTransform(ctx.parent, parseTransform(frame.ItemTransform));
  const idmlMatrix inner = parseTransform(img.ItemTransform);
  // An upright box cannot describe a turned or skewed picture, so that case is counted as a loss.
  if (!upright(outer) || !upright(inner)) {
    addLoss(ctx.losses, kLossPictureRotated);
    return;
  }
  std::optional<document::Rect> box = mappedBox(gb, composeTransform(outer, inner));
  if (!box || !(box->W > 0) || !(box->H > 0)) return;
  // A picture mirrored inside its frame: the node's transform carries the
  // mirror (an axis of the frame's own matrix turned over), so that the
  // picture is drawn mirrored within the box.
  if (inner[0] < 0) n.transform[0] = -n.transform[0], n.transform[1] = -n.transform[1];
  // mappedBox sorts the edges, so the box is the same with or without a mirror and the sign has to
  // be kept here.
  if (inner[3] < 0) n.transform[2] = -n.transform[2], n.transform[3] = -n.transform[3];
  document::ImageFrameData& f = *n.image_frame;
  f.fit_mode = std::string(document::kFitFill);
  const document::Rect& b = n.bounds;
  constexpr double kEps = 0.01;  // points: closer than any printer can show
  if (std::abs(box->X - b.X) < kEps && std::abs(box->Y - b.Y) < kEps && std::abs(box->W - b.W) < kEps &&
      std::abs(box->H - b.H) < kEps) {
    // Takes the bounds themselves, so rounding noise neither shifts the picture nor leads to a
    // clip path.
    f.geometry = b;
    return;
  }
  f.geometry = *box;
  // For bounds of 100 by 50 at the origin, a box at x = -10 with width 120 sticks out on both
  // sides and needs the clip; a smaller picture within the frame does not.
  const bool inside = box->X >= b.X - kEps && box->Y >= b.Y - kEps && box->X + box->W <= b.X + b.W + kEps &&
                      box->Y + box->H <= b.Y + b.H + kEps;
  if (inside) return;
  // The frame crops the picture: its outline, where its coordinates are
  // the bounds' own (a frame only moved), else its box.
  if (outer[0] == 1 && outer[3] == 1) {
    polygonPath outline = polygonPathFromIDML(frame);
    if (outline.usable && outline.closed) {
      n.EditExtras().clip_path = document::Path{std::move(outline.commands), true};
      return;
    }
  }
  // The clip starts at 0, 0 because its coordinates count from the node's own corner, not from the
  // page.
  n.EditExtras().clip_path = document::RectPath(0, 0, b.W, b.H);
}

}  // namespace folivant::idml
