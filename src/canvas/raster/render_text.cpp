// RenderText: a laid-out text is drawn as filled glyph outlines, through this
// renderer's own RenderPath, snapped to its pixel grid.
#include "canvas/raster/rasterizer.h"

#include "canvas/text.h"

namespace folivant::canvas::raster {

void Rasterizer::RenderText(const std::shared_ptr<const Text>& text, const Matrix& m) {
  // Through RenderPath, which places the outlines on the group's layer.
  if (!text || discard_ > 0) return;
  text->RenderAsPath(*this, m, resolution_.DPMM());
}

}  // namespace folivant::canvas::raster
