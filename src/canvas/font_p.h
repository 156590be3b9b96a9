// Internals shared by the font files of this module.
#pragma once

#include "canvas/font.h"

namespace folivant::canvas {

// The paint of a face fill: a paint as given, a pattern or gradient held by
// a paint, a colour limited to its alpha.
Paint fillPaint(const FaceFill& fill);

}  // namespace folivant::canvas
