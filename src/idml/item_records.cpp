// Page item records: decoding of the items, pages and spreads of a Spread
// or MasterSpread part.
#include "idml/item_records.h"

#include <algorithm>
#include <cmath>

#include "base/fields.h"
#include "base/float_parse.h"
#include "idml/resources.h"

namespace folivant::idml {
namespace {

// ---- decoding ---------------------------------------------------------------------

constexpr std::string_view kLookNames[] = {
    "FillColor",          "FillTint",           "StrokeColor",           "StrokeWeight",
    "StrokeTint",         "StrokeType",         "StrokeDashAndGap",      "EndCap",
    "EndJoin",            "MiterLimit",         "TopLeftCornerOption",   "TopRightCornerOption",
    "BottomLeftCornerOption", "BottomRightCornerOption", "TopLeftCornerRadius", "TopRightCornerRadius",
    "BottomLeftCornerRadius", "BottomRightCornerRadius", "CornerOption", "CornerRadius",
    "Nonprinting",        "LeftLineEnd",        "RightLineEnd",          "StrokeAlignment",
    "GapColor"};

}  // namespace

// Walks the children of one transparency element and appends a phrase for each effect switched on.
// `out` may already hold phrases from earlier calls: decodeItemAttrs passes the same Effects list
// for the item, its fill, stroke and content, so the duplicate check spans them all and two drop
// shadows give one entry. `part` is true for the fill, stroke and content elements.
void collectEffects(const xmlElement& ts, bool part, std::vector<std::string>& out) {
  auto note = [&](std::string_view kind) {
    if (std::find(out.begin(), out.end(), kind) == out.end()) out.emplace_back(kind);
  };
  for (const xmlElement& c : ts.children) {
    const xmlAttr* mode = c.attr("Mode");
    const xmlAttr* applied = c.attr("Applied");
    // An effect counts as on through either switch: a Mode that is neither empty nor "None", or an
    // Applied that is exactly "true". With neither attribute it is off.
    const bool on = (mode != nullptr && !mode->value.empty() && mode->value != "None") ||
                    (applied != nullptr && applied->value == "true");
    if (c.local == "BlendingSetting") {
      // The item's own opacity is kept; a separate one of its fill, stroke
      // or content is not.
      const xmlAttr* o = c.attr("Opacity");
      if (part && o != nullptr) {
        // A value that does not parse as a number is passed over, and 100 is full opacity, so
        // neither is noted; "60" is.
        auto v = parseXMLNumber(o->value);
        if (v && *v != 100) note("a separate fill, stroke or content transparency");
      }
      // A BlendingSetting is finished here, before the on/off test, because it is judged by its
      // opacity and not by Mode or Applied.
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

// Replaces pr.Transparency, so a call discards what an earlier one stored. With no BlendingSetting
// child, Transparency is still set but its Blending stays empty; with several, the last one
// counts.
base::Status decodeBlending(const xmlElement& ts, idmlProperties& pr) {
  idmlTransparency& t = pr.Transparency.emplace();
  std::vector<const xmlElement*> bs = ts.childrenNamed("BlendingSetting");
  if (!bs.empty()) {
    idmlBlendingSetting& b = t.Blending.emplace();
    FV_TRY(attrReader(*bs.back()).text("BlendMode", &b.BlendMode).status());
    // Opacity is filled only when the attribute is there, so an absent one stays nullopt and is
    // not mistaken for a written 0, which is fully transparent.
    if (bs.back()->attr("Opacity") != nullptr) {
      double v = 0;
      FV_TRY(attrReader(*bs.back()).number("Opacity", &v).status());
      b.Opacity = v;
    }
  }
  return base::Ok();
}

// Fills the part that all page item kinds share; decodeShape, decodeGroup and decodePageItem call
// it before reading their own attributes. Values such as transforms and bounds stay as text. The
// first strict read that fails ends the decoding with its error, leaving `out` partly filled.
base::Status decodeItemAttrs(const xmlElement& e, idmlItemTransform* out) {
  FV_TRY(attrReader(e)
             .text("Self", &out->Self)
             .text("Name", &out->Name)
             .text("ItemLayer", &out->ItemLayer)
             .boolean("Visible", &out->Visible)
             .text("ItemTransform", &out->ItemTransform)
             .text("GeometricBounds", &out->GeometricBounds)
             .status());
  // Visible reads false both when absent and when written false, so the attribute's presence is
  // checked too: no Visible gives Hidden = false, Visible="false" gives Hidden = true.
  out->Hidden = e.attr("Visible") != nullptr && !out->Visible;
  // Look receives an entry only for attributes the element carries, which keeps a written "0"
  // apart from a value left to the object style.
  for (const xmlAttr& a : e.attrs) {
    for (std::string_view n : kLookNames) {
      if (a.local == n) out->Look[a.local] = a.value;
    }
  }
  // Each element overwrites both flags, so the last one decides. A written "None" gives TextWrap =
  // false with WritesTextWrap = true: the item itself asks for no wrap, and its object style's
  // wrap must not replace that.
  for (const xmlElement* w : e.childrenNamed("TextWrapPreference")) {
    const xmlAttr* mode = w->attr("TextWrapMode");
    out->TextWrap = mode != nullptr && !mode->value.empty() && mode->value != "None";
    out->WritesTextWrap = mode != nullptr;
  }
  if (const xmlAttr* os = e.attr("AppliedObjectStyle")) out->AppliedObjectStyle = os->value;
  // Attributes of several elements merge into one map, a later one replacing an earlier one of the
  // same name.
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
  // Taken from the direct children here and widened below once Properties is read, since the early
  // return for an item without Properties must leave it set already.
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
    // Properties is created just to hold the transparency, so a present Properties does not imply
    // that the item has a path.
    if (!direct.empty()) FV_TRY(decodeBlending(*direct.back(), out->Properties.emplace()));
    return base::Ok();
  }
  // Like a record decoder filling one optional field, the last element wins.
  const xmlElement& p = *props.back();
  idmlProperties& pr = out->Properties.emplace();
  // Paths and their points are appended in written order, with coordinates left as text for later
  // conversion.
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
  // Effects found inside Properties are added to those of the direct children, while the blending
  // below comes from one source alone.
  for (const xmlElement& c : p.children) {
    if (c.local == "TransparencySetting") collectEffects(c, false, out->Effects);
    if (c.local == "FillTransparencySetting" || c.local == "StrokeTransparencySetting" ||
        c.local == "ContentTransparencySetting") {
      collectEffects(c, true, out->Effects);
    }
  }
  // The two sources are not merged: if a direct TransparencySetting exists, the one in Properties
  // contributes no opacity or blend mode, even where the direct one lacks them.
  if (!direct.empty()) {
    FV_TRY(decodeBlending(*direct.back(), pr));
  } else if (!ts.empty()) {
    FV_TRY(decodeBlending(*ts.back(), pr));
  }
  return base::Ok();
}

// Declared ahead because the decoders are mutually recursive: decodePageItem calls decodeShape and
// decodeGroup, which come back to it through these two.
base::Status decodeLists(const xmlElement& e, idmlItemLists* out, int depth);
base::Status decodeListsWithLoose(const xmlElement& e, idmlItemLists* out, int depth);

bool isGraphic(std::string_view name) {
  return name == "Image" || name == "PDF" || name == "EPS" || name == "ImportedPage" || name == "WMF" ||
         name == "PICT" || name == "SVG";
}

}  // namespace

// Defined outside the unnamed namespace because the header declares it for other callers.
// decodePageItem uses it to count such items instead of dropping them silently.
bool isUnreadItem(std::string_view name) {
  return name == "Button" || name == "MultiStateObject" || name == "CheckBox" || name == "ComboBox" ||
         name == "ListBox" || name == "RadioButton" || name == "TextBox" || name == "SignatureField" ||
         name == "EPSText" || name == "Movie" || name == "Sound" || name == "HtmlItem" || name == "FormField";
}

namespace {

// Must name the same kinds that decodePageItem decodes: decodeShape looks here to decide whether a
// frame has pasted content, so a kind missing from this list would be lost when it is the sole
// item in a frame.
bool isPageItem(std::string_view name) {
  return name == "Rectangle" || name == "Oval" || name == "Polygon" || name == "GraphicLine" || name == "TextFrame" ||
         name == "Group";
}

// Decodes a rectangle, oval or polygon: shared attributes, then pasted items, then its own colours
// and pictures. `depth` is the number of groups and frames around this shape, not counting itself.
base::Status decodeShape(const xmlElement& e, idmlShapeItem* out, int depth) {
  FV_TRY(decodeItemAttrs(e, out));
  if (std::any_of(e.children.begin(), e.children.end(), [](const xmlElement& c) { return isPageItem(c.local); })) {
    // The shape becomes one more level only if it holds items. A shape at depth 255 may have
    // content, decoded at 256; one at depth 256 may not, though an empty one there is fine. The
    // check comes before the recursion so that nesting cannot exhaust the stack.
    if (depth + 1 > kMaxGroupDepth) return base::Errorf("idml: groups nested deeper than %d", kMaxGroupDepth);
    auto pasted = std::make_shared<idmlItemLists>();
    // Uses decodeLists and not decodeListsWithLoose, since a picture directly in a frame is the
    // frame's own and is read below; counting it as loose would report a loss that did not happen.
    FV_TRY(decodeLists(e, pasted.get(), depth + 1));
    // Stored after the decoding succeeded, and as a pointer to const: copies of the shape share
    // one list, which must not be changed through them.
    out->Pasted = std::move(pasted);
  }
  // These also appear in Look as raw text. Here an unwritten StrokeWeight keeps its default 0, so
  // Look is what tells a written 0 from none.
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
    img.Kind = child.local;
    for (const xmlElement* clip : ie->childrenNamed("ClippingPathSettings")) {
      const xmlAttr* type = clip->attr("ClippingType");
      // Set anew for each ClippingPathSettings, so the last one decides; a missing or empty
      // ClippingType means no clipping.
      img.Clipped = type != nullptr && !type->value.empty() && type->value != "None";
    }
    for (const xmlElement* c : ie->path("Properties", "Contents")) img.Contents = c->text;
    readPicturePlacement(*ie, img);
    std::vector<const xmlElement*> links = ie->childrenNamed("Link");
    // Link stays nullopt when the graphic has no Link child, which differs from a link with empty
    // fields.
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

// Unlike in decodeShape, `depth` already includes this group, as decodePageItem passes depth + 1.
// The 256th nested level is accepted and the 257th fails, even if that group is empty. `out`
// serves twice, as the shared item attributes and as the lists of its members.
base::Status decodeGroup(const xmlElement& e, idmlGroup* out, int depth) {
  if (depth > kMaxGroupDepth) return base::Errorf("idml: groups nested deeper than %d", kMaxGroupDepth);
  FV_TRY(decodeItemAttrs(e, out));
  return decodeListsWithLoose(e, out, depth);
}

// Children are visited in document order, which is what makes Order run back to front. Elements
// that are not page items pass through decodePageItem without effect.
base::Status decodeLists(const xmlElement& e, idmlItemLists* out, int depth) {
  for (const xmlElement& c : e.children) FV_TRY(decodePageItem(c, out, depth));
  return base::Ok();
}

// The same for a spread or group, where a picture can lie with no frame
// around it (in a frame, it is the frame's own picture).
base::Status decodeListsWithLoose(const xmlElement& e, idmlItemLists* out, int depth) {
  // Counted in a pass of its own because decodePageItem ignores graphic elements; they get no
  // entry in Order.
  for (const xmlElement& c : e.children) {
    if (isGraphic(c.local)) ++out->Loose;
  }
  return decodeLists(e, out, depth);
}

// Read leniently: an odd value is no reason to lose the spread.
std::optional<int64_t> bindingOf(const xmlElement& e) {
  const xmlAttr* a = e.attr("BindingLocation");
  if (a == nullptr) return std::nullopt;
  auto v = base::ParseFloat(a->value);
  // The finite test is needed for NaN, which passes both comparisons. The range keeps the cast
  // below defined, as converting a double outside int64_t is undefined behaviour. "2.7" gives 2,
  // while "-1" and "2000000" give nullopt.
  if (!v || !std::isfinite(*v) || *v < 0 || *v > 1e6) return std::nullopt;
  return static_cast<int64_t>(*v);
}

// Appends the Page children in written order; spreads and master spreads both use it.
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
    // Pairs as written; every Self named is left out of the master copies,
    // so an odd list or one naming only copies loses nothing it should keep.
    if (const xmlAttr* o = pe->attr("OverrideList")) {
      // The pairing is dropped: "u12 u40 u15 n" gives u12, u40 and u15, with both the master items
      // and the page's copy in one flat list.
      for (std::string_view f : base::Fields(o->value)) {
        if (f != "n") p.Overrides.emplace_back(f);
      }
    }
    std::vector<const xmlElement*> ms = pe->childrenNamed("MarginPreference");
    // Without a MarginPreference child the margins stay unset, so callers can tell that from
    // margins written as 0.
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

}  // namespace

// ---- records ------------------------------------------------------------------------

base::Status decodePageItem(const xmlElement& c, idmlItemLists* out, int depth) {
  // Called after the record was appended, so the list's size minus one is its index: the third
  // rectangle is noted with size 3 and index 2.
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
      // Recorded apart from the values because a column count or gutter of 0 may be either written
      // or just the default.
      p.HasColumnCount = prefs.back()->attr("TextColumnCount") != nullptr;
      p.HasColumnGutter = prefs.back()->attr("TextColumnGutter") != nullptr;
      readFramePreferences(*prefs.back(), p);
    }
    note(itemKind::kTextFrame, out->TextFrames.size());
  } else if (c.local == "Group") {
    // The group counts itself here, whereas decodeShape receives the plain depth and adds its own
    // level when it finds pasted items.
    FV_TRY(decodeGroup(c, &out->Groups.emplace_back(), depth + 1));
    note(itemKind::kGroup, out->Groups.size());
  } else if (isUnreadItem(c.local)) {
    // Counted without an Order entry. Order must match the total of the six lists, or drawingOrder
    // would abandon the written order.
    ++out->Unread;
  }
  return base::Ok();
}

// Compares sizes only and does not check that the entries are valid or distinct. For lists filled
// by hand with two rectangles, one text frame and no Order, the result is rectangle 0, rectangle
// 1, text frame 0. A partly filled Order is ignored as a whole.
std::vector<itemRef> drawingOrder(const idmlItemLists& l) {
  const std::size_t total = l.Rectangles.size() + l.TextFrames.size() + l.Ovals.size() + l.Polygons.size() +
                            l.GraphicLines.size() + l.Groups.size();
  if (l.Order.size() == total) return l.Order;
  std::vector<itemRef> out;
  out.reserve(total);
  auto add = [&](itemKind kind, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(itemRef{kind, i});
  };
  // The sequence of these calls is the stacking for hand-filled lists: rectangles end up at the
  // back and polygons in front. A new item kind must be added both here and in the total above.
  add(itemKind::kRectangle, l.Rectangles.size());
  add(itemKind::kTextFrame, l.TextFrames.size());
  add(itemKind::kOval, l.Ovals.size());
  add(itemKind::kGraphicLine, l.GraphicLines.size());
  add(itemKind::kGroup, l.Groups.size());
  add(itemKind::kPolygon, l.Polygons.size());
  return out;
}

// Returns a reference into `l`, valid until that list is changed or destroyed. An index outside
// the list throws std::out_of_range from at().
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
    // Leaves the switch for the return below it, so that each path returns a value while the
    // switch has no default and compilers can warn about an unhandled kind.
    case itemKind::kPolygon:
      break;
  }
  return l.Polygons.at(ref.index);
}

// The root and its children share the name Spread; the namespace checked by expectRoot marks the
// outer one as the package wrapper. An error ends the whole part, with the spreads read so far
// left in `out`.
base::Status decodeXMLRecord(const xmlElement& root, idmlSpreadRoot* out) {
  FV_TRY(expectRoot(root, "Spread", kPackagingNS));
  for (const xmlElement* se : root.childrenNamed("Spread")) {
    idmlSpread& s = out->Spreads.emplace_back();
    FV_TRY(attrReader(*se).text("Self", &s.Self).status());
    // Anything other than exactly "false" shows the master items, and an absent attribute keeps
    // the default of true.
    if (const xmlAttr* show = se->attr("ShowMasterItems")) s.ShowMasterItems = show->value != "false";
    FV_TRY(decodePages(*se, &s.Pages));
    // Starts at depth 0, as the spread itself is not a nesting level.
    FV_TRY(decodeListsWithLoose(*se, &s, 0));
    s.BindingLocation = bindingOf(*se);
  }
  return base::Ok();
}

// The counterpart for master spreads, chosen by the type of `out`. It also reads the Name, and has
// no ShowMasterItems to read.
base::Status decodeXMLRecord(const xmlElement& root, idmlMasterSpreadRoot* out) {
  FV_TRY(expectRoot(root, "MasterSpread", kPackagingNS));
  for (const xmlElement* se : root.childrenNamed("MasterSpread")) {
    idmlMasterSpreadEl& s = out->MasterSpreads.emplace_back();
    FV_TRY(attrReader(*se).text("Self", &s.Self).text("Name", &s.Name).status());
    FV_TRY(decodePages(*se, &s.Pages));
    FV_TRY(decodeListsWithLoose(*se, &s, 0));
    s.BindingLocation = bindingOf(*se);
  }
  return base::Ok();
}

}  // namespace folivant::idml
