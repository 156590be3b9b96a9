// IDML page item geometry: bounds and transforms as written, their
// composition, the boxes of items and pages in spread space, and an item's
// outline as a document path. Lengths stay in points with y growing
// downwards; nothing is converted.
//
// Thread safety: pure functions.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "idml/item_records.h"

namespace folivant::idml {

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

struct polygonPath {
  document::PathCommands commands;
  bool closed = false;
  bool usable = false;
};
// The path in the item's own coordinates, relative to the top-left corner
// of its outline's box (curves included).
polygonPath polygonPathFromIDML(const idmlItemTransform& item);

}  // namespace folivant::idml
