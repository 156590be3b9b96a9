/*
 * Compares two paints by the kind that shows, and hands pattern drawing on to the pattern.
 */
#include "canvas/paint.h"

namespace folivant::canvas {

bool Paint::Equal(const Paint& q) const {
  if (IsColor() && q.IsColor()) return Color == q.Color;
  if (IsGradient() && q.IsGradient()) {
    // The pointer test comes first, so a shared gradient skips the virtual comparison.
    return Gradient == q.Gradient || Gradient->Equals(*q.Gradient);
  }
  if (IsPattern() && q.IsPattern()) return Pattern == q.Pattern || Pattern->Equals(*q.Pattern);
  return false;
}

void Paint::RenderTo(Renderer& r, const Path& path) const { Pattern->RenderTo(r, path); }

}  // namespace folivant::canvas
