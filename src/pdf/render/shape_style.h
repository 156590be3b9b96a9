// How an element style's stroke and fill words become the engine's caps,
// joins and fill rules. Unknown words fall back to the defaults, never fail.
//
// Thread safety: pure functions; the caps and joins are shared immutable values.
#pragma once

#include <memory>
#include <string_view>

#include "canvas/geom/path.h"
#include "canvas/geom/stroke.h"

namespace folivant::pdf {

// "round" → RoundCap, "square" → SquareCap, anything else ButtCap.
std::shared_ptr<const canvas::Capper> canvasStrokeCap(std::string_view cap);

// "bevel" → BevelJoin, "round" → RoundJoin, anything else a miter join with
// BevelJoin beyond the limit: `miter_limit`, or 4 when it is 0 or below.
std::shared_ptr<const canvas::Joiner> canvasStrokeJoin(std::string_view join, double miterLimit);

// "even_odd" → even-odd, anything else non-zero.
canvas::FillRule elementFillRule(std::string_view fillRule);

}  // namespace folivant::pdf
