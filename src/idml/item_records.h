// IDML page item records: what a Spread or MasterSpread part writes for its
// pages and page items (rectangles, ovals, polygons, lines, text frames,
// groups), decoded as written, with the order in which they were drawn.
// Nothing is converted; the builders (page_items.h) and the spread import
// (spreads.h) turn them into document nodes and pages.
//
// Thread safety: plain values; decoding runs on the calling thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "idml/xml_record.h"

namespace folivant::idml {

struct idmlPathPoint {
  std::string Anchor, LeftDirection, RightDirection;
};
struct idmlGeometryPath {
  std::string PathOpen;
  std::vector<idmlPathPoint> Points;  // PathPointArray>PathPointType
};
struct idmlBlendingSetting {
  std::optional<double> Opacity;  // absent is distinct from 0
  std::string BlendMode;
};
struct idmlTransparency {
  std::optional<idmlBlendingSetting> Blending;
};
struct idmlProperties {
  std::vector<idmlGeometryPath> PathGeometry;  // PathGeometry>GeometryPathType
  std::optional<idmlTransparency> Transparency;
};
// The attributes every page item shares.
struct idmlItemLists;
// A TextPath child: a story set along the item's path.
struct idmlTextPath {
  std::string Self, ParentStory;
};
struct idmlItemTransform {
  std::string Self, Name, ItemLayer;
  bool Visible = false;  // as read: absent reads as false
  bool Hidden = false;   // Visible written and false
  std::string ItemTransform, GeometricBounds;
  std::optional<idmlProperties> Properties;
  std::vector<idmlTextPath> TextPaths;
  // For an item anchored in text: its object style and the attributes of its
  // own AnchoredObjectSetting (see anchoringOf).
  std::string AppliedObjectStyle;
  std::map<std::string, std::string> Anchoring;
  // The appearance attributes the item writes itself (FillColor, FillTint,
  // StrokeColor, StrokeWeight, StrokeTint, StrokeType, StrokeDashAndGap,
  // EndCap, EndJoin, MiterLimit, the corner options and radii, Nonprinting,
  // the line ends, StrokeAlignment, GapColor),
  // as written; those it does not write come from its object style
  // (lookAttr).
  std::map<std::string, std::string> Look;
  // The transparency effects it applies, by kind ("drop shadow", ...).
  std::vector<std::string> Effects;
  bool TextWrap = false;  // TextWrapPreference with a TextWrapMode other than None
  // Whether the item writes its transparency and its text wrap itself;
  // else its object style's apply.
  bool WritesTransparency = false, WritesTextWrap = false;
};
struct idmlLink {
  std::string LinkResourceURI, StoredState;
};
// A frame's placed graphic (an Image, PDF, EPS, ImportedPage, WMF, PICT or
// SVG element).
struct idmlImage {
  std::string Self;
  // The element's name ("Image", "SVG", ...).
  std::string Kind;
  std::optional<idmlLink> Link;
  // The picture itself, base64 as written in Properties>Contents, when the
  // package embeds it (StoredState "Embedded").
  std::string Contents;
  // Where the picture lies in its frame: its own ItemTransform (into the
  // frame's coordinates) and its extent in its own coordinates
  // (Properties>GraphicBounds, top left bottom right), when written.
  std::string ItemTransform;
  std::optional<std::array<double, 4>> GraphicBounds;
  // A clipping path of its own (ClippingPathSettings ClippingType other
  // than None), which the document cannot hold.
  bool Clipped = false;
};
// Rectangle, Oval and Polygon carry the same fields.
struct idmlShapeItem : idmlItemTransform {
  std::string FillColor, StrokeColor;
  double StrokeWeight = 0;
  std::vector<idmlImage> Images;
  // Page items pasted into the frame; null when there are none.
  std::shared_ptr<const idmlItemLists> Pasted;
};
using idmlRect = idmlShapeItem;
using idmlOval = idmlShapeItem;
using idmlPolygon = idmlShapeItem;
struct idmlGLine : idmlItemTransform {
  std::string StrokeColor;
  double StrokeWeight = 0;
};
struct idmlTextFramePref {
  int64_t TextColumnCount = 0;
  double TextColumnGutter = 0;
  // Whether the frame writes them: where it does not, its object style may.
  bool HasColumnCount = false, HasColumnGutter = false;
  // Read leniently (readFramePreferences): an odd value loses only itself.
  std::string VerticalJustification, AutoSizingType, FirstBaselineOffset;
  std::vector<double> InsetSpacing;  // top left bottom right, or one for all
  double MinimumFirstBaselineOffset = 0;
  // Column settings the document cannot hold: fixed or flexible column
  // widths, balanced columns, rules between columns.
  bool SizedColumns = false, BalancedColumns = false, ColumnRules = false;
};
struct idmlTFrame : idmlItemTransform {
  std::string ParentStory, PreviousTextFrame, NextTextFrame;
  std::optional<idmlTextFramePref> TextFramePref;
};
struct idmlGroup;
enum class itemKind { kRectangle, kTextFrame, kOval, kGraphicLine, kGroup, kPolygon };
// One item of the lists: its kind and its index in that kind's list.
struct itemRef {
  itemKind kind = itemKind::kRectangle;
  std::size_t index = 0;
};
// The six item lists of a spread, master spread, group or frame, and the
// order in which the items were written (back to front).
struct idmlItemLists {
  std::vector<idmlRect> Rectangles;
  std::vector<idmlTFrame> TextFrames;
  std::vector<idmlOval> Ovals;
  std::vector<idmlPolygon> Polygons;
  std::vector<idmlGLine> GraphicLines;
  std::vector<idmlGroup> Groups;
  std::vector<itemRef> Order;
  // Page items of kinds the import does not read (buttons, form fields,
  // multi-state objects, media), counted.
  int64_t Unread = 0;
  // Pictures placed straight on the spread or in a group, with no frame
  // around them, counted.
  int64_t Loose = 0;
};
// Page items the import does not read: interactive objects, media, text
// set in EPS artwork.
bool isUnreadItem(std::string_view name);
inline constexpr std::string_view kLossLoosePictures =
    "pictures placed without a frame around them were left out (pictures: %d)";
inline constexpr std::string_view kLossUnreadItems =
    "page items of kinds the document cannot hold (buttons, form fields, multi-state objects, media) were left out "
    "(items: %d)";
// The items back to front: Order when it covers every item (as decoded),
// else kind by kind (lists filled by hand).
std::vector<itemRef> drawingOrder(const idmlItemLists& lists);
// The item an entry of the order names.
const idmlItemTransform& itemAt(const idmlItemLists& lists, itemRef ref);
// Decodes one page item element (Rectangle, TextFrame, Oval, Polygon,
// GraphicLine, Group; anything else is ignored) into `out`; `depth` counts
// the groups and frames around it.
base::Status decodePageItem(const xmlElement& e, idmlItemLists* out, int depth);
struct idmlGroup : idmlItemTransform, idmlItemLists {};

struct idmlMargins {
  double Top = 0, Left = 0, Bottom = 0, Right = 0;
};
struct idmlPage {
  std::string Self, Name, GeometricBounds, ItemTransform, AppliedMaster;
  std::optional<idmlMargins> MarginPreferences;
  // The master items the page does not take from its master (OverrideList:
  // pairs of a master item's Self and the page's own copy of it, or "n" where
  // the page removed the item), by the master item's Self.
  std::vector<std::string> Overrides;
};
struct idmlSpread : idmlItemLists {
  std::string Self;
  std::vector<idmlPage> Pages;
  std::optional<int64_t> BindingLocation;  // pages left of the spine
  bool ShowMasterItems = true;             // false: its pages show none of their masters' items
};
struct idmlMasterSpreadEl : idmlItemLists {
  std::string Self, Name;
  std::vector<idmlPage> Pages;
  std::optional<int64_t> BindingLocation;
};
// Root Spread in the packaging namespace; its Spread children.
struct idmlSpreadRoot {
  std::vector<idmlSpread> Spreads;
};
// Root MasterSpread in the packaging namespace; its MasterSpread children.
struct idmlMasterSpreadRoot {
  std::vector<idmlMasterSpreadEl> MasterSpreads;
};
base::Status decodeXMLRecord(const xmlElement& root, idmlSpreadRoot* out);
base::Status decodeXMLRecord(const xmlElement& root, idmlMasterSpreadRoot* out);

// Element readers the decoding uses for frames (frame_contents.cpp).
// The preferences of a TextFramePreference element beyond its columns:
// vertical justification, insets (attribute or Properties>InsetSpacing list),
// auto-sizing and first-baseline placement.
void readFramePreferences(const xmlElement& e, idmlTextFramePref& out);
// The placement of a frame's picture: its ItemTransform and GraphicBounds.
void readPicturePlacement(const xmlElement& e, idmlImage& out);

// Groups (and frames with pasted content) nested deeper than this fail the
// part's decoding: each level costs stack in decoding, building and writing
// the document.
inline constexpr int kMaxGroupDepth = 256;

}  // namespace folivant::idml
