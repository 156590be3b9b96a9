// SEAM: stand-ins until the laid-out text exists (see text_seam.h).
#include "canvas/text_seam.h"

namespace folivant::canvas::seam {

bool TextEmpty(const Text& text) {
  (void)text;  // Wire: text.Empty().
  return false;
}

Rect TextBounds(const Text& text) {
  (void)text;  // Wire: text.Bounds().
  return {};
}

}  // namespace folivant::canvas::seam
