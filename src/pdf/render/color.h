// Element colours for drawing: colour text read by the one colour reader
// (pdf/content/color.h) with the element's opacity applied, and the
// engine's form of a colour.
//
// Thread safety: pure functions; any thread.
#pragma once

#include <string_view>

#include "canvas/context.h"
#include "models/element.h"
#include "pdf/content/color.h"

namespace folivant::pdf {

// The style's opacity when it lies in (0, 1], else 1.
double elementOpacity(const models::Style& style);

// parseColor of the text with its alpha replaced by floor(alpha × opacity + 0.5).
NRGBA colorWithOpacity(std::string_view text, double opacity);

// The engine's premultiplied colour of c.
inline canvas::RGBA canvasColor(NRGBA c) { return canvas::rgbaColor(c); }

}  // namespace folivant::pdf
