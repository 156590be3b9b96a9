// IDML page items and spreads: the item records of a Spread or MasterSpread
// part, the builders that turn one item into one import-model node, and the
// spread import that makes pages and places the nodes on them.
//
// Lengths stay in points with y growing downwards; nothing is converted.
// A builder does not place its node: the node's Bounds are in spread space
// (GeometricBounds as written, else the box of the item's outline, curves
// included, mapped through its ItemTransform composed with those of the
// groups around it; a group's box is the union of its children's) and the
// spread import picks the page of largest overlap and moves Bounds and frame
// geometry, a group's children's too, into that page's coordinates. A page
// lies in its spread where its own ItemTransform puts its GeometricBounds,
// so facing pages are told apart. Transform and the paths of shapes and
// lines (relative to the bounds' top-left) are never moved.
//
// Master items are placed the same way on the pages of their master spread;
// a page that applies a master receives the items of the master page on its
// own side of the spine (the left master page for a left page), at the same
// place relative to the page.
//
// Items are built in document order, back to front, in spreads, master
// spreads and groups alike, and a page lists its nodes in the order they are
// drawn: the master copies, then the spread's items, the items anchored in
// a story right after the first frame of that story (on its page: where a
// custom anchoring relative to the page or the frame puts them, else at the
// frame's top-left corner with a warning). Every node's z_index is
// its position in its page's list or its group's children (assignZIndex).
// A hidden item (Visible false) is skipped with a warning: the node has no
// visibility of its own. Items pasted into a rectangle, oval or polygon
// become a group of the frame and its content, clipped to the frame. Text
// on a path is shown in a text frame at the path's bounds, with a warning.
//
//   masterMap masters;
//   importMasterSpread(doc, masterPart, layers, defaultLayer, stories, masters, options, report);
//   importSpread(doc, spreadPart, layers, defaultLayer, masterLayer, stories, masters, options, report);
//
// Thread safety: runs on the importing thread; the image frames ask the
// link resolver, whose prefetch has finished before any spread is converted.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "document/document.h"
#include "idml/import.h"
#include "idml/resources.h"
#include "idml/xml_record.h"

namespace folivant::idml {

// ---- records ----------------------------------------------------------------------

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
  // EndCap, EndJoin, MiterLimit, the corner options and radii, Nonprinting),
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
// A frame's placed graphic (an Image, PDF, EPS, ImportedPage, WMF or PICT
// element).
struct idmlImage {
  std::string Self;
  std::optional<idmlLink> Link;
  // The picture itself, base64 as written in Properties>Contents, when the
  // package embeds it (StoredState "Embedded").
  std::string Contents;
  // Where the picture lies in its frame: its own ItemTransform (into the
  // frame's coordinates) and its extent in its own coordinates
  // (Properties>GraphicBounds, top left bottom right), when written.
  std::string ItemTransform;
  std::optional<std::array<double, 4>> GraphicBounds;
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
};
// Page items the import does not read: interactive objects, media, text
// set in EPS artwork.
bool isUnreadItem(std::string_view name);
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
};
struct idmlSpread : idmlItemLists {
  std::string Self;
  std::vector<idmlPage> Pages;
  std::optional<int64_t> BindingLocation;  // pages left of the spine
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

// Groups (and frames with pasted content) nested deeper than this fail the
// part's decoding: each level costs stack in decoding, building and writing
// the document.
inline constexpr int kMaxGroupDepth = 256;

// ---- coordinates ------------------------------------------------------------------

// top, left, bottom, right
using idmlBounds = std::array<double, 4>;
// a b c d tx ty: (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty).
using idmlMatrix = std::array<double, 6>;
inline constexpr idmlMatrix kIdentityMatrix{1, 0, 0, 1, 0, 0};

// The matrix that applies `inner` first and then `outer` (an item's own
// transform inside its group's: composeTransform(group, item)).
idmlMatrix composeTransform(const idmlMatrix& outer, const idmlMatrix& inner);

// The first four white-space separated fields as numbers; missing or
// unreadable fields are 0. A field too large for a double is 0 as well (an
// infinite length could not be written to the document).
idmlBounds parseBounds(std::string_view text);
// Six numbers a b c d tx ty; the identity for an empty text or fewer than
// six fields; fields beyond six ignored; unreadable or infinite fields 0.
std::array<double, 6> parseTransform(std::string_view text);
// An item's box in spread space: GeometricBounds as written when present,
// else the box of its outline (anchors, and each segment's cubic curve with
// its exact extremes) mapped through its ItemTransform composed with
// `parent`, the transform of the groups around it; else 0 0 0 0. A box whose
// sides overflow to infinity is 0 0 0 0. A group node's box is the union of
// its children's (groupFromIDML).
idmlBounds spreadBounds(const idmlItemTransform& item, const idmlMatrix& parent = kIdentityMatrix);
// The box of the item's outline in its own coordinates (no transform), or
// nullopt without a usable anchor.
std::optional<idmlBounds> outlineBounds(const idmlItemTransform& item, const idmlMatrix& m = kIdentityMatrix);
// A page's region in spread space: its GeometricBounds mapped through its
// own ItemTransform.
idmlBounds pageRegionBounds(std::string_view geometricBounds, std::string_view itemTransform);

// What the builders need besides the item: the transform of the groups
// around it and the package's colours (none: references are read by their
// text, see resolveColorRef).
struct itemContext {
  idmlMatrix parent = kIdentityMatrix;
  colorTable* colors = nullptr;
  // The object styles, for the appearance an item does not write; may be null.
  const objectStyleMap* objectStyles = nullptr;
  // What the builders cannot keep is counted here; may be null.
  lossTally* losses = nullptr;
};

// An appearance attribute of the item: its own when written (Look, or for
// records filled by hand the non-empty `own` value), else its object
// style's (objectStyleAttr).
std::optional<std::string> lookAttr(const idmlItemTransform& item, std::string_view name, const itemContext& ctx,
                                    std::string_view own = {});
// The outline of a closed path of straight segments through `vertices`,
// with each corner shaped by its option ("RoundedCorner",
// "InverseRoundedCorner", "InsetCorner", "BevelCorner"; anything else keeps
// the corner) and size (the distance from the corner along each side, at
// most half the shorter side).
document::Path cornerPath(const std::vector<std::array<double, 2>>& vertices,
                          const std::vector<std::pair<std::string, double>>& corners);

// ---- frame contents -----------------------------------------------------------------

// The preferences of a TextFramePreference element beyond its columns:
// vertical justification, insets (attribute or Properties>InsetSpacing list),
// auto-sizing and first-baseline placement.
void readFramePreferences(const xmlElement& e, idmlTextFramePref& out);
// The placement of a frame's picture: its ItemTransform and GraphicBounds.
void readPicturePlacement(const xmlElement& e, idmlImage& out);
// A text frame's insets and vertical justification ("top", "center",
// "bottom", "justify"); auto-sizing and a first baseline not set by the
// ascent, which the document cannot hold, are counted in `losses`.
void applyFramePreferences(document::TextFrameData& f, const idmlTextFramePref& pref, lossTally* losses);
// The frame's own preferences, each one it does not write taken from its
// object style (objectStyleAttr).
idmlTextFramePref framePreferences(const idmlTFrame& item, const itemContext& ctx);
// Places a frame's picture by its own transform: the frame's geometry
// becomes the box the whole picture covers (in the node's coordinates, as
// its bounds), drawn to fill it, and where the picture reaches beyond the
// frame the node is clipped to the frame's outline (clip_path, relative to
// the bounds' top-left corner). A picture without GraphicBounds keeps
// "contain" in the frame; one rotated or skewed inside its frame too,
// counted in `ctx.losses`.
void placePicture(document::Node& n, const idmlImage& img, const idmlItemTransform& frame, const itemContext& ctx);

inline constexpr std::string_view kLossAutoSize =
    "text frames that size themselves to their text were kept at their size: the document has no auto-sizing "
    "(frames: %d)";
inline constexpr std::string_view kLossFirstBaseline =
    "text frames whose first baseline is not set by the ascent of the text were set by the ascent (frames: %d)";
inline constexpr std::string_view kLossPictureRotated =
    "pictures rotated or skewed inside their frames were fitted upright into their frames (pictures: %d)";

// ---- builders -----------------------------------------------------------------------

document::Node rectShapeFromIDML(const std::string& layerID, ImportReport& report, const idmlRect& item,
                                 const itemContext& ctx = {});
document::Node ovalShapeFromIDML(const std::string& layerID, ImportReport& report, const idmlOval& item,
                                 const itemContext& ctx = {});
// nullopt when the polygon has no usable path.
std::optional<document::Node> polygonShapeFromIDML(const std::string& layerID, ImportReport& report,
                                                   const idmlPolygon& item, const itemContext& ctx = {});
struct polygonPath {
  std::vector<document::PathCommand> commands;
  bool closed = false;
  bool usable = false;
};
// The path in the item's own coordinates, relative to the top-left corner
// of its outline's box (curves included).
polygonPath polygonPathFromIDML(const idmlItemTransform& item);
document::Node graphicLineFromIDML(const std::string& layerID, ImportReport& report, const idmlGLine& item,
                                   const itemContext& ctx = {});
document::Node textFrameFromIDML(const std::string& layerID, const storyMap& stories, ImportReport& report,
                                 const idmlTFrame& item, const itemContext& ctx = {});
document::Node imageFrameFromItem(const std::vector<idmlImage>& images, const std::string& layerID,
                                  document::Document* doc, ImportReport& report, const idmlItemTransform& item,
                                  const ImportOptions& options, const itemContext& ctx = {});
// The group's Bounds are the union of its children's (children without any
// extent do not count; with none left, the group's own box).
document::Node groupFromIDML(const std::string& layerID, document::Document* doc, const storyMap& stories,
                             ImportReport& report, const idmlGroup& group, const ImportOptions& options,
                             const itemContext& ctx = {});
document::Node flattenedNodeFromIDML(const std::string& layerID, std::string_view provenance,
                                     const idmlItemTransform& item, const itemContext& ctx = {});
void applyItemAppearance(document::Node& node, const idmlItemTransform& item);
// The same, counting in `ctx.losses` the item's transparency effects and
// text wrap, which the document cannot hold.
void applyItemAppearance(document::Node& node, const idmlItemTransform& item, const itemContext& ctx);
// The stroke of a colour reference, or nullopt when it is no paint.
std::optional<document::Stroke> parseStroke(std::string_view colorRef, double weight, colorTable* colors,
                                            ImportReport& report);
document::Stroke parseStroke(std::string_view colorRef, double weight);

// ---- spreads ----------------------------------------------------------------------

// What the spread import needs beyond the parts themselves.
struct spreadSupport {
  // The items anchored in each story (importStory fills it); may be null.
  const anchoredMap* anchored = nullptr;
  // The document's page size (PageWidth, PageHeight of its preferences),
  // asked for only when a page has no GeometricBounds; nullopt when unknown.
  std::function<std::optional<std::array<double, 2>>()> pageSize;
  // Set when a page could not be laid out; the import then fails with it.
  std::string failure;
  // Stories whose anchored items have been placed.
  std::map<std::string, bool> anchoredPlaced;
  // The object styles, for the anchoring of anchored items and the
  // appearance items do not write; may be null.
  const objectStyleMap* objectStyles = nullptr;
  // What the builders cannot keep is counted here; may be null.
  lossTally* losses = nullptr;
  // Each document page's Self and number as the package shows it (its
  // Name, else its position from 1), by page index; filled by importSpread.
  std::vector<std::pair<std::string, std::string>> pageNames;
  // The layers whose items are not shown or not printed: a master item on
  // one of them keeps its layer on the pages it is copied to.
  std::map<std::string, bool> quietLayers;
  // Whether the document has facing pages (FacingPages of its preferences;
  // true when not written), asked for only when a page lies left of its
  // spine. Null: facing.
  std::function<bool()> facingPages;
  // The document pages that lie left of their spine on facing pages (left-hand
  // pages), by page id; filled by importSpread.
  std::map<std::string, bool> leftPages;
};

// A page's margins in the document: MarginPreference Left and Right are the
// inside and outside margins on facing pages, so a left-hand page (one left
// of its spine) has them the other way round.
document::Margins pageMargins(const idmlMargins& m, bool leftHand);

// Where a custom anchored item goes when its place does not depend on the
// text: its top-left corner in spread coordinates, for an item of size
// `w` x `h` anchored in `frame` (spread coordinates, `columns` columns) on
// the page `page` (spread coordinates) with `margins`. Both reference
// points must be the page's edge or margins, or the text frame (its column
// edge when it has one column); nullopt otherwise (inline items, references
// to the line or the anchor's place).
std::optional<std::array<double, 2>> customAnchorPosition(const std::map<std::string, std::string>& anchoring,
                                                          double w, double h, const document::Rect& frame,
                                                          int64_t columns, const idmlBounds& page,
                                                          const document::Margins& margins);

// The page's GeometricBounds and ItemTransform as a later package writes
// them, for a page that has no GeometricBounds: the document's page size,
// the pages of the spread side by side with the spine (x 0) after the first
// `binding` of them, and y 0 at the middle of the page. A page that has
// GeometricBounds is returned as written.
idmlPage laidOutPage(const idmlPage& page, std::size_t position, int64_t binding, const std::array<double, 2>& size);
// Sets every node's z_index to its position in its page's list or its
// group's children.
void assignZIndex(document::Document& doc);

// Writes the page numbers and section markers of the stories (`marks`)
// into their text once every frame is on its page: `numbers[i]` and
// `sections[i]` are page i's number and its section's marker. A story
// shows the page where it starts (its first frame on a page, a frame that
// begins the thread preferred). A story shown by frames copied from a
// master gets, on each further page showing it, a copy of its own ("<story
// id>_<page id>") with that page's number, and those frames refer to it.
// A story on no page keeps no number.
void fillPageNumbers(document::Document& doc, const pageNumberMarks& marks, const std::vector<std::string>& numbers,
                     const std::vector<std::string>& sections);

// One page of a master spread: its region in the master spread, the nodes
// of the items that lie on it, in that page's coordinates, and the master
// it applies itself (drawn behind its own items).
struct masterPage {
  idmlBounds region{};
  std::vector<document::Node> nodes;
  std::string appliedMaster;
};
// A master spread's Self as written -> its pages.
using masterMap = std::map<std::string, std::vector<masterPage>>;
// An IDML layer's Self -> the import-model layer id.
using layerMap = std::map<std::string, std::string>;

struct pageRegion {
  std::size_t pageIdx = 0;
  idmlBounds bounds{};
};

document::Page pageFromIDML(std::string_view self, std::string_view geometricBounds, std::string_view appliedMaster,
                            const std::optional<idmlMargins>& margins, int64_t order);
// The page index of the region overlapping the box most; -1 when none. A box
// with area overlaps a region by a positive area (touching an edge is no
// overlap); a box with exactly one zero side overlaps when the closed
// intervals meet on that axis and the open ones on the other, measured by the
// overlap length; a box with both sides zero overlaps nothing. The first
// region wins a tie.
int64_t findPageForObject(const std::vector<pageRegion>& regions, const idmlBounds& bounds);
bool placeNode(document::Document& doc, const std::vector<pageRegion>& regions, document::Node node,
               const idmlBounds& bounds);
void translateNode(document::Node& node, double dx, double dy);
// Copies the nodes of the applied master's page on the same side of the
// spine as `pageRegion` (left of x 0 or not; a one-page master serves every
// page) onto the page, after those of the master that master page applies
// in turn (to any depth, each master once). A copy goes onto the master
// layer unless its own layer is in `quietLayers`.
void applyMasterNodes(document::Document& doc, std::size_t pageIndex, const std::string& masterLayerID,
                      const std::string& appliedMaster, const masterMap& masters, const idmlBounds& pageRegion,
                      const std::map<std::string, bool>* quietLayers = nullptr);

void importMasterSpread(document::Document& doc, std::string_view part, const layerMap& layers,
                        const std::string& defaultLayerID, const storyMap& stories, masterMap& masters,
                        const ImportOptions& options, ImportReport& report, colorTable* colors = nullptr,
                        spreadSupport* support = nullptr);
void importSpread(document::Document& doc, std::string_view part, const layerMap& layers,
                  const std::string& defaultLayerID, const std::string& masterLayerID, const storyMap& stories,
                  const masterMap& masters, const ImportOptions& options, ImportReport& report,
                  colorTable* colors = nullptr, spreadSupport* support = nullptr);

}  // namespace folivant::idml
