// Page items: decoding of the item records, bounds, transforms and outlines.
// The builders that turn one item into one node are in the files of their
// kind (shape_items, text_frame_items, picture_items, group_items) over the
// looks they share (item_looks).
#include "idml/page_items.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "base/bytes.h"
#include "base/fields.h"
#include "idml/page_item_looks_p.h"

namespace folivant::idml {
namespace {

// ---- decoding ---------------------------------------------------------------------

constexpr std::string_view kLookNames[] = {
    "FillColor",          "FillTint",           "StrokeColor",           "StrokeWeight",
    "StrokeTint",         "StrokeType",         "StrokeDashAndGap",      "EndCap",
    "EndJoin",            "MiterLimit",         "TopLeftCornerOption",   "TopRightCornerOption",
    "BottomLeftCornerOption", "BottomRightCornerOption", "TopLeftCornerRadius", "TopRightCornerRadius",
    "BottomLeftCornerRadius", "BottomRightCornerRadius", "CornerOption", "CornerRadius",
    "Nonprinting"};

}  // namespace

// Adds a phrase to `out` for each effect of one transparency setting that is switched on. `part`
// is true when `ts` covers just the fill, stroke or content of the item. The caller passes the
// same `out` for several settings, so the phrases gather there, each one once.
void collectEffects(const xmlElement& ts, bool part, std::vector<std::string>& out) {
  auto note = [&](std::string_view kind) {
    if (std::find(out.begin(), out.end(), kind) == out.end()) out.emplace_back(kind);
  };
  for (const xmlElement& c : ts.children) {
    const xmlAttr* mode = c.attr("Mode");
    const xmlAttr* applied = c.attr("Applied");
    // An effect is on when its Mode is written, non-empty and not "None", or when Applied is
    // exactly "true". An element with neither attribute counts as off.
    const bool on = (mode != nullptr && !mode->value.empty() && mode->value != "None") ||
                    (applied != nullptr && applied->value == "true");
    if (c.local == "BlendingSetting") {
      // The item's own opacity is kept; a separate one of its fill, stroke
      // or content is not.
      const xmlAttr* o = c.attr("Opacity");
      if (part && o != nullptr) {
        auto v = parseXMLNumber(o->value);
        // A value that does not parse is passed over, and 100 loses nothing: Opacity "60" adds the
        // phrase, "100" does not.
        if (v && *v != 100) note("a separate fill, stroke or content transparency");
      }
      // Leaves before the test of `on`, so a blending setting is judged by its opacity alone.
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

// Sets Transparency even when `ts` has no BlendingSetting, so a present Transparency may hold an
// empty Blending. Of several BlendingSetting elements the last one counts.
base::Status decodeBlending(const xmlElement& ts, idmlProperties& pr) {
  idmlTransparency& t = pr.Transparency.emplace();
  std::vector<const xmlElement*> bs = ts.childrenNamed("BlendingSetting");
  if (!bs.empty()) {
    idmlBlendingSetting& b = t.Blending.emplace();
    FV_TRY(attrReader(*bs.back()).text("BlendMode", &b.BlendMode).status());
    // b.Opacity is set only when the attribute is written, which keeps a written 0 apart from no
    // opacity at all.
    if (bs.back()->attr("Opacity") != nullptr) {
      double v = 0;
      FV_TRY(attrReader(*bs.back()).number("Opacity", &v).status());
      b.Opacity = v;
    }
  }
  return base::Ok();
}

// Reads what all kinds of page item have in common; the decoder of each kind calls it first and
// then reads its own attributes from the same element. A malformed value ends it with an error,
// and `out` then stays partly filled.
base::Status decodeItemAttrs(const xmlElement& e, idmlItemTransform* out) {
  FV_TRY(attrReader(e)
             .text("Self", &out->Self)
             .text("Name", &out->Name)
             .text("ItemLayer", &out->ItemLayer)
             .boolean("Visible", &out->Visible)
             .text("ItemTransform", &out->ItemTransform)
             .text("GeometricBounds", &out->GeometricBounds)
             .status());
  // Needs the attribute itself: an item that does not write Visible is not hidden, whatever value
  // out->Visible holds.
  out->Hidden = e.attr("Visible") != nullptr && !out->Visible;
  for (const xmlAttr& a : e.attrs) {
    for (std::string_view n : kLookNames) {
      // The raw text is kept, and only for names that are written. A missing key is what tells a
      // later lookup that the value has to come from the object style.
      if (a.local == n) out->Look[a.local] = a.value;
    }
  }
  // Both flags are overwritten for each element, so the last one decides. If it has no
  // TextWrapMode, the item counts as neither wrapping nor writing a wrap.
  for (const xmlElement* w : e.childrenNamed("TextWrapPreference")) {
    const xmlAttr* mode = w->attr("TextWrapMode");
    out->TextWrap = mode != nullptr && !mode->value.empty() && mode->value != "None";
    out->WritesTextWrap = mode != nullptr;
  }
  if (const xmlAttr* os = e.attr("AppliedObjectStyle")) out->AppliedObjectStyle = os->value;
  // Attributes of several settings merge into one map; where a name repeats, the later value
  // replaces the earlier one.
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
  // Tells an item that writes its own transparency from one that leaves it open, even if the
  // setting is empty. A setting inside Properties turns it on too, further down.
  out->WritesTransparency = !direct.empty();
  for (const xmlElement& c : e.children) {
    if (c.local == "TransparencySetting") collectEffects(c, false, out->Effects);
    if (c.local == "FillTransparencySetting" || c.local == "StrokeTransparencySetting" ||
        c.local == "ContentTransparencySetting") {
      collectEffects(c, true, out->Effects);
    }
  }
  std::vector<const xmlElement*> props = e.childrenNamed("Properties");
  // Without a Properties element there is no path geometry to read. Properties is still created
  // when a direct transparency setting needs a place, so its presence alone does not mean that the
  // item has an outline.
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
  // The direct child replaces the one in Properties as a whole; the two are not merged field by
  // field. The effects differ: they were collected from both places above.
  if (!direct.empty()) {
    FV_TRY(decodeBlending(*direct.back(), pr));
  } else if (!ts.empty()) {
    FV_TRY(decodeBlending(*ts.back(), pr));
  }
  return base::Ok();
}

// Declared ahead because the decoders call each other: a list decodes its items, and a shape or
// group decodes the list inside it.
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

// The names match the kinds that decodePageItem turns into records. A kind added there but not
// here would be missed when it is the only thing pasted into a shape.
bool isPageItem(std::string_view name) {
  return name == "Rectangle" || name == "Oval" || name == "Polygon" || name == "GraphicLine" || name == "TextFrame" ||
         name == "Group";
}

// Reads a rectangle, oval or polygon: the common attributes, then the items pasted into it, its
// own paint and its placed graphics.
base::Status decodeShape(const xmlElement& e, idmlShapeItem* out, int depth) {
  FV_TRY(decodeItemAttrs(e, out));
  if (std::any_of(e.children.begin(), e.children.end(), [](const xmlElement& c) { return isPageItem(c.local); })) {
    // Pasted content counts as one more level, like a group. The test comes before the recursion,
    // so deeply nested input ends in an error instead of using up the stack.
    if (depth + 1 > kMaxGroupDepth) return base::Errorf("idml: groups nested deeper than %d", kMaxGroupDepth);
    // The list is filled before it is attached, so out->Pasted stays empty when decoding fails and
    // when the shape has no page items inside.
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
    // With several Contents elements the text of the last one is kept.
    for (const xmlElement* c : ie->path("Properties", "Contents")) img.Contents = c->text;
    readPicturePlacement(*ie, img);
    std::vector<const xmlElement*> links = ie->childrenNamed("Link");
    // Link stays empty for a graphic without a Link element, so its absence can be told from a
    // link with empty fields. The last of several links is used.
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
  // `depth` is the level of this group itself: items of a spread are decoded at 0, and
  // decodePageItem passes depth + 1, so an outermost group arrives with 1. Exactly kMaxGroupDepth
  // levels are accepted.
  if (depth > kMaxGroupDepth) return base::Errorf("idml: groups nested deeper than %d", kMaxGroupDepth);
  FV_TRY(decodeItemAttrs(e, out));
  return decodeLists(e, out, depth);
}

base::Status decodeLists(const xmlElement& e, idmlItemLists* out, int depth) {
  // Children are taken in document order, which decodePageItem records in Order. The first error
  // stops the loop and is returned.
  for (const xmlElement& c : e.children) FV_TRY(decodePageItem(c, out, depth));
  return base::Ok();
}

// Read leniently: an odd value is no reason to lose the spread.
std::optional<int64_t> bindingOf(const xmlElement& e) {
  const xmlAttr* a = e.attr("BindingLocation");
  if (a == nullptr) return std::nullopt;
  auto v = base::ParseFloat(a->value);
  // The range is checked before the cast, because converting a NaN or a value too large for
  // int64_t is undefined. A fraction is cut off: "2.7" gives 2.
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
    // A page without a MarginPreference keeps MarginPreferences empty rather than getting margins
    // of zero.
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
  // Text that is no number, an infinity and a NaN all become 0, so the boxes and matrices parsed
  // from text hold finite numbers only.
  if (!v || !std::isfinite(*v)) return 0;
  return *v;
}

// The extremes of one coordinate of a cubic curve p0..p3 over 0 < t < 1,
// widening [lo, hi].
void cubicExtremes(double p0, double p1, double p2, double p3, double& lo, double& hi) {
  // B'(t)/3 = a·t² + b·t + c
  const double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
  // Evaluates the curve at `t` and widens the range. The ends are left out here: the caller has to
  // have counted both anchors already.
  auto at = [&](double t) {
    if (!(t > 0 && t < 1)) return;
    const double u = 1 - t;
    const double v = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  const double scale = std::max({std::abs(a), std::abs(b), std::abs(c)});
  // All three coefficients are 0 only when the four values are equal, so the coordinate does not
  // change along the curve.
  if (scale == 0) return;
  // Treats the derivative as linear when `a` is tiny beside the other coefficients, since dividing
  // by 2a would be useless then. For the values 0, 10, 10, 0 it finds a = 0, b = -20 and c = 10,
  // so t = 0.5 and the extreme is 7.5.
  if (std::abs(a) <= 1e-12 * scale) {
    if (b != 0) at(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  // No real root means that the coordinate only rises or only falls, so its extremes are at the
  // ends.
  if (disc < 0) return;
  const double r = std::sqrt(disc);
  at((-b + r) / (2 * a));
  at((-b - r) / (2 * a));
}

// One point of a polygon path, relative to the origin.
struct pathPoint {
  // The anchor (a), the handle of the segment arriving at it (l) and the handle of the segment
  // leaving it (r).
  double ax = 0, ay = 0, lx = 0, ly = 0, rx = 0, ry = 0;
};

std::optional<pathPoint> parsePathPoint(const idmlPathPoint& p, double ox, double oy) {
  auto a = pointOf(p.Anchor);
  if (!a) return std::nullopt;
  pathPoint pt;
  // Both handles start out on the anchor, so a handle that is missing or unreadable leaves that
  // side of the point straight.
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
  // A segment is straight when the leaving handle of `prev` and the arriving handle of `cur` lie
  // on their anchors. Exact comparison works because absent handles are copies of the anchor, and
  // equal written ones had the same origin subtracted.
  if (prev.rx == prev.ax && prev.ry == prev.ay && cur.lx == cur.ax && cur.ly == cur.ay) {
    cmds.push_back({std::string(document::kOpLine), {cur.ax, cur.ay}});
  } else {
    cmds.push_back({std::string(document::kOpCubic), {prev.rx, prev.ry, cur.lx, cur.ly, cur.ax, cur.ay}});
  }
}

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast to unsigned char is needed: std::tolower is undefined for negative values,
           // which a plain char can have for bytes outside ASCII.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Callers also pass differences such as right minus left, since two finite numbers can be so far
// apart that their difference overflows to infinity.
bool allFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The first two numbers of an anchor or handle text, when it has two.
std::optional<std::pair<double, double>> pointOf(std::string_view text) {
  std::vector<double> v = parseFloatList(text);
  if (v.size() < 2) return std::nullopt;
  return std::pair{v[0], v[1]};
}

// Both tests are needed, as Properties may have been created for a transparency setting alone,
// with no path in it.
bool hasGeometry(const idmlItemTransform& item) {
  return item.Properties && !item.Properties->PathGeometry.empty();
}

// The matrix is stored column by column, with the translation last: {1, 0, 0, 1, 10, 20} maps (5,
// 5) to (15, 25).
std::pair<double, double> mapPoint(const std::array<double, 6>& t, double x, double y) {
  return {t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
}

// ---- records ------------------------------------------------------------------------

base::Status decodePageItem(const xmlElement& c, idmlItemLists* out, int depth) {
  // Must run after the record has been appended, since the index is the new size minus one. Each
  // kind has its own vector, so Order is the one place that keeps how the kinds were mixed in the
  // document.
  auto note = [&](itemKind kind, std::size_t size) { out->Order.push_back(itemRef{kind, size - 1}); };
  if (c.local == "Rectangle") {
    // The decoder holds a pointer into the vector while it works. That holds because nested items
    // go into lists of their own, so this vector does not grow until the call returns.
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
      // These flags separate a written value from a default, so that framePreferences can take
      // just the unwritten ones from the object style.
      p.HasColumnCount = prefs.back()->attr("TextColumnCount") != nullptr;
      p.HasColumnGutter = prefs.back()->attr("TextColumnGutter") != nullptr;
      readFramePreferences(*prefs.back(), p);
    }
    note(itemKind::kTextFrame, out->TextFrames.size());
  } else if (c.local == "Group") {
    FV_TRY(decodeGroup(c, &out->Groups.emplace_back(), depth + 1));
    note(itemKind::kGroup, out->Groups.size());
  } else if (isUnreadItem(c.local)) {
    // Only counted: no record and no Order entry is made, so Order still matches the number of
    // records. Other unknown elements, such as Properties, are passed over without a count.
    ++out->Unread;
  }
  return base::Ok();
}

std::vector<itemRef> drawingOrder(const idmlItemLists& l) {
  const std::size_t total = l.Rectangles.size() + l.TextFrames.size() + l.Ovals.size() + l.Polygons.size() +
                            l.GraphicLines.size() + l.Groups.size();
  // Order is used only when it covers all records. Lists filled by hand without it fall back to a
  // fixed sequence of kinds, each kind in the order of its vector. Just the number of entries is
  // compared, not what they refer to.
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

// The reference points into `l` and lasts only as long as that list is unchanged. An index out of
// range throws std::out_of_range, because `at` is used.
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
      // Polygons are returned after the switch, so the function ends in a return for any value of
      // `kind`.
      break;
  }
  return l.Polygons.at(ref.index);
}

base::Status decodeXMLRecord(const xmlElement& root, idmlSpreadRoot* out) {
  // The outer element must be a Spread in the packaging namespace; the spreads themselves are the
  // Spread elements inside it.
  FV_TRY(expectRoot(root, "Spread", kPackagingNS));
  for (const xmlElement* se : root.childrenNamed("Spread")) {
    idmlSpread& s = out->Spreads.emplace_back();
    FV_TRY(attrReader(*se).text("Self", &s.Self).status());
    FV_TRY(decodePages(*se, &s.Pages));
    // Depth 0 is the level of items lying directly on the spread, from which the nesting limit is
    // counted.
    FV_TRY(decodeLists(*se, &s, 0));
    s.BindingLocation = bindingOf(*se);
  }
  return base::Ok();
}

// Works like the overload for spreads, but also reads the name of each master spread.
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
  // Fields that are missing or unreadable stay 0 and further ones are ignored: "10 x 30" gives
  // {10, 0, 30, 0}.
  for (std::size_t i = 0; i < 4 && i < f.size(); ++i) b[i] = finiteOrZero(f[i]);
  return b;
}

std::array<double, 6> parseTransform(std::string_view text) {
  std::vector<std::string_view> f = base::Fields(text);
  // A text with fewer than six fields gives the identity, so an item without a transform stays
  // where it is. With six fields, one that cannot be read becomes 0 on its own.
  if (f.size() < 6) return {1, 0, 0, 1, 0, 0};
  std::array<double, 6> t{};
  for (std::size_t i = 0; i < 6; ++i) t[i] = finiteOrZero(f[i]);
  return t;
}

// Applies `i` first and `o` second, so the outer transform goes first in the call. With `o`
// scaling by 2 and `i` moving x by 5, the result moves x by 10; the other way round it would be 5.
idmlMatrix composeTransform(const idmlMatrix& o, const idmlMatrix& i) {
  return {o[0] * i[0] + o[2] * i[1], o[1] * i[0] + o[3] * i[1], o[0] * i[2] + o[2] * i[3],
          o[1] * i[2] + o[3] * i[3], o[0] * i[4] + o[2] * i[5] + o[4], o[1] * i[4] + o[3] * i[5] + o[5]};
}

// Maps anchors and handles through `m` first and measures the curves afterwards. An affine map of
// a cubic curve is the curve of its mapped points, so the box stays tight under rotation, where
// mapping a finished box would make it too large. Empty when no anchor can be read.
std::optional<idmlBounds> outlineBounds(const idmlItemTransform& item, const idmlMatrix& m) {
  if (!hasGeometry(item)) return std::nullopt;
  struct mapped {
    double ax, ay, lx, ly, rx, ry;
  };
  bool any = false;
  idmlBounds b{};  // top, left, bottom, right
  auto widen = [&](double x, double y) {
    // The first anchor sets the box. Starting from the zeros in `b` would draw the origin into it.
    if (!any) {
      b = {y, x, y, x};
      any = true;
    }
    b[0] = std::min(b[0], y), b[1] = std::min(b[1], x), b[2] = std::max(b[2], y), b[3] = std::max(b[3], x);
  };
  // Adds only the bulge between two anchors, whose own positions `widen` has already counted. The
  // handles themselves are not counted, as a curve seldom reaches them.
  auto segment = [&](const mapped& from, const mapped& to) {
    cubicExtremes(from.ax, from.rx, to.lx, to.ax, b[1], b[3]);
    cubicExtremes(from.ay, from.ry, to.ly, to.ay, b[0], b[2]);
  };
  std::vector<mapped> pts;
  for (const idmlGeometryPath& path : item.Properties->PathGeometry) {
    pts.clear();
    for (const idmlPathPoint& p : path.Points) {
      auto a = pointOf(p.Anchor);
      // A point without a readable anchor is dropped, and its neighbours are joined directly.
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
    // Anything but "true" closes the path, a missing PathOpen included, so the curve from the last
    // point back to the first counts as well.
    if (pts.size() > 1 && !equalFold(path.PathOpen, "true")) segment(pts.back(), pts.front());
  }
  if (!any) return std::nullopt;
  return b;
}

idmlBounds spreadBounds(const idmlItemTransform& item, const idmlMatrix& parent) {
  idmlBounds b{};
  // Written bounds are taken without any transform; only a box derived from the outline passes
  // through the item's and the parent's matrices. With neither of them the box stays all zeros.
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
  // All four corners are mapped because a rotation can make any of them the extreme one. The
  // bounds "0 0 100 200" under "0 1 -1 0 0 0" give top 0, left -100, bottom 200, right 0.
  std::array<std::pair<double, double>, 4> corners{mapPoint(t, g[1], g[0]), mapPoint(t, g[3], g[0]),
                                                   mapPoint(t, g[3], g[2]), mapPoint(t, g[1], g[2])};
  idmlBounds b{corners[0].second, corners[0].first, corners[0].second, corners[0].first};
  for (const auto& [x, y] : corners) {
    b[0] = std::min(b[0], y), b[1] = std::min(b[1], x), b[2] = std::max(b[2], y), b[3] = std::max(b[3], x);
  }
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
  // The box is stored as top, left, bottom, right, so x comes from index 1 and y from index 0.
  const double ox = (*box)[1], oy = (*box)[0];
  for (const idmlGeometryPath& path : item.Properties->PathGeometry) {
    if (path.Points.empty()) continue;
    std::optional<pathPoint> first = parsePathPoint(path.Points.front(), ox, oy);
    // Without a usable first point there is nowhere to start, so the whole path is left out. Later
    // points that cannot be used are skipped one by one.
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
      // The way back to the first point is written out before the close command, because closing
      // alone would draw a straight line and lose a curved last segment. A closed triangle gives a
      // move, three lines and a close.
      appendPathSegment(out.commands, prev, *first);
      out.commands.push_back({std::string(document::kOpClose), {}});
      // One closed path is enough to set this for the whole outline, even if others are open.
      out.closed = true;
    }
  }
  // A single command can only be a move, which draws nothing.
  out.usable = out.commands.size() > 1;
  return out;
}

}  // namespace folivant::idml
