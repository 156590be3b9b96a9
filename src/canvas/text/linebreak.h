// Knuth-Plass line breaking: the breaks of a paragraph list that minimise
// the total demerits (adjustment ratios, fitness classes, flagged
// penalties, looseness).
//
// Thread safety: pure; call from any thread.
#pragma once

#include <vector>

#include "canvas/text/item.h"

namespace folivant::canvas::text {

// The breaks of every paragraph of `items`, in ascending Position. A
// paragraph ends at a penalty of exactly -Infinity (GlyphsToItems always
// ends its list with one); a glue right after such a break belongs to no
// line. The end of a list without a final forced break ends its last
// paragraph as a forced break would, so every Position lies inside the
// list. Lines that cannot be set within `tolerance` (a ratio above it or
// below -1) fall back to the least bad breaks and report Ratio 0. A
// non-zero `looseness` asks for that many more (or fewer) lines where the
// paragraph allows. An empty list gives no breaks.
std::vector<Break> KnuthLinebreak(const std::vector<Item>& items, int looseness, double width, double tolerance);
// The same written over `out`, whose room is reused.
void KnuthLinebreak(const std::vector<Item>& items, int looseness, double width, double tolerance,
                    std::vector<Break>& out);

}  // namespace folivant::canvas::text
