// What the builders of every kind of page item share: the numbers of their
// outlines (page_items.cpp) and their looks (item_looks.cpp).
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/document.h"
#include "idml/page_items.h"

namespace folivant::idml {

bool allFinite(std::initializer_list<double> values);
// The first two numbers of an anchor or handle text, when it has two.
std::optional<std::pair<double, double>> pointOf(std::string_view text);
bool hasGeometry(const idmlItemTransform& item);
std::pair<double, double> mapPoint(const std::array<double, 6>& t, double x, double y);

std::string cleanIDMLName(std::string_view name);
// IDML writes "n" for a reference to nothing.
bool isFrameRef(std::string_view ref);
document::Rect boundsFromArray(const idmlBounds& b);
// The head every builder shares: id, name, transform, bounds.
document::Node commonHead(std::string_view type, const std::string& layerID, const idmlItemTransform& item,
                          const itemContext& ctx);

inline constexpr std::string_view kLossFramePaint =
    "the fill and stroke of image frames were left out: the document's image frames carry none (items: %d)";

// The fill of an item as it applies: its own FillColor and FillTint over
// its object style's.
std::optional<document::Paint> fillOf(const idmlItemTransform& item, std::string_view own, ImportReport& report,
                                      const itemContext& ctx);
// The stroke of an item as it applies: its own attributes over its object
// style's, tint, caps, joins and dashes included.
std::optional<document::Stroke> strokeOf(const idmlItemTransform& item, std::string_view ownColor, double ownWeight,
                                         ImportReport& report, const itemContext& ctx);
// The corner options of an item, top-left, top-right, bottom-right,
// bottom-left. Empty when every corner is plain.
std::vector<std::pair<std::string, double>> cornersOf(const idmlItemTransform& item, const itemContext& ctx);
// The rectangle W x H with the item's corners, or the plain one.
document::Path cornerRect(const idmlItemTransform& item, double w, double h, const itemContext& ctx);
// A polygon's outline with its corners.
document::Path polygonCorners(document::Path path, const std::vector<std::pair<std::string, double>>& corners,
                              const itemContext& ctx);
// A shape node of `path` with the item's head, fill, stroke and transparency.
document::Node shapeNode(const std::string& layerID, const idmlShapeItem& item, document::Path path,
                         ImportReport& report, const itemContext& ctx);

}  // namespace folivant::idml
