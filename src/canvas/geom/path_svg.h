// SVG path data read with what the builders leave out: the SVG reader
// strokes zero-length subpaths with round and square caps, though no
// segment of theirs is kept in the path. Thread safety: pure functions.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "canvas/geom/path.h"
#include "canvas/geom/point.h"

namespace folivant::canvas {

// ParseSVGPath, also giving the start of every subpath whose segments all
// have zero length ("M1 1 L1 1", "M1 1 Z"; not a lone MoveTo) in zeroLength
// (when not null), in order.
[[nodiscard]] base::Result<Path> ParseSVGPath(std::string_view d, std::vector<Point>* zeroLength);

}  // namespace folivant::canvas
