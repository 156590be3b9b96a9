// RenderText: a laid-out text is drawn as filled glyph outlines.
#include "canvas/raster/rasterizer.h"

namespace folivant::canvas::raster {

// SEAM (to be wired to the laid-out text): the text layout's `Text` does not
// exist yet, so a text layer draws nothing here. Wire this body to
// `text->RenderAsPath(*this, m, resolution_)` once it does: the glyphs become
// filled paths drawn through RenderPath of this renderer, at its resolution.
void Rasterizer::RenderText(const std::shared_ptr<const Text>& text, const Matrix& m) {
  (void)text;
  (void)m;
}

}  // namespace folivant::canvas::raster
