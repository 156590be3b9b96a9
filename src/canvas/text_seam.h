// SEAM (to be wired to the laid-out text, `Text`): the two questions the
// drawing core asks of a text. Until the text layout exists, the stand-ins
// in text_seam.cpp answer "not empty" and the zero rectangle (so Fit skips
// texts). Wiring replaces those bodies with text.Empty() and text.Bounds().
// Thread safety: pure functions of the text.
#pragma once

#include "canvas/rect.h"

namespace folivant::canvas {

class Text;

namespace seam {

// No line of the text holds a span.
bool TextEmpty(const Text& text);
// The text's bounds in its own coordinate space.
Rect TextBounds(const Text& text);

}  // namespace seam
}  // namespace folivant::canvas
