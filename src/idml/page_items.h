// IDML page items: the builders that turn one item record (item_records.h)
// into one import-model node, with the appearance, frame contents and
// pictures they share.
//
// Lengths stay in points with y growing downwards; nothing is converted.
// A builder does not place its node: the node's Bounds are in spread space
// (GeometricBounds as written, else the box of the item's outline, curves
// included, mapped through its ItemTransform composed with those of the
// groups around it; a group's box is the union of its children's); the
// spread import (spreads.h) places it on its page.
//
// A hidden item (Visible false) is skipped with a warning: the node has no
// visibility of its own. Items pasted into a rectangle, oval or polygon
// become a group of the frame and its content, clipped to the frame. Text
// on a path is shown in a text frame at the path's bounds, with a warning.
//
// Thread safety: runs on the importing thread; the image frames ask the
// link resolver, whose prefetch has finished before any spread is converted.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/document.h"
#include "idml/import.h"
#include "idml/item_geometry.h"
#include "idml/item_records.h"
#include "idml/resources.h"

namespace folivant::idml {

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
inline constexpr std::string_view kLossArrowheads =
    "arrowheads and other line ends were left out: lines end plainly (items: %d)";
inline constexpr std::string_view kLossStrokeAlignment =
    "strokes aligned inside or outside their outline were centred on it (items: %d)";
inline constexpr std::string_view kLossGapColor =
    "the gaps of dashed and dotted strokes were left unpainted (items: %d)";
inline constexpr std::string_view kLossSVGUnread =
    "placed SVG graphics whose code is no well-formed SVG document were left out (graphics: %d)";
inline constexpr std::string_view kLossClippingPath =
    "pictures clipped by a path of their own were shown whole within their frames (pictures: %d)";
inline constexpr std::string_view kLossSizedColumns =
    "text frames with columns of a fixed or flexible width were set with columns dividing the frame (frames: %d)";
inline constexpr std::string_view kLossBalancedColumns =
    "text frames balancing their columns were filled column by column (frames: %d)";
inline constexpr std::string_view kLossColumnRules =
    "rules between the columns of text frames were left out (frames: %d)";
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

}  // namespace folivant::idml
