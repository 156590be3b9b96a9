/*
 * Builds paragraph items and renders items and their kinds as short text for people to read. A
 * field a factory is not given keeps its default.
 */
#include "canvas/text/item.h"

#include "base/error.h"
#include "base/fmt.h"

namespace folivant::canvas::text {

std::string Type::String() const {
  switch (v) {
    case 0:
      return "Box";
    case 1:
      return "Glue";
    case 2:
      return "Penalty";
    default:
      return base::Sprintf("Type(%d)", v);
  }
}

std::string Item::String() const {
  // Six significant digits are kept, so widths 1.0000001 and 1 both print as 1. A penalty's width
  // and flag do not show.
  if (Type == BoxType) return base::Sprintf("Box[w=%.6g]", Width);
  if (Type == GlueType) return base::Sprintf("Glue[w=%.6g y=%.6g z=%.6g]", Width, Stretch, Shrink);
  if (Type == PenaltyType) return base::Sprintf("Penalty[p=%.6g]", Penalty);
  return "?";
}

// Size stays 0 here, so whoever knows the glyph count sets it afterwards.
Item Box(double width) { return Item{.Type = BoxType, .Width = width}; }

Item Glue(double width, double stretch, double shrink) {
  return Item{.Type = GlueType, .Width = width, .Stretch = stretch, .Shrink = shrink};
}

Item Penalty(double width, double penalty, bool flagged) {
  return Item{.Type = PenaltyType, .Width = width, .Penalty = penalty, .Flagged = flagged};
}

}  // namespace folivant::canvas::text
