// Drop shadows of element outlines.
// Draws nothing yet.
#include "pdf/render/renderer.h"

namespace folivant::pdf {

std::optional<canvas::Path> elementShadowPath(const models::Element& /*element*/) { return std::nullopt; }

void Renderer::drawShadow(canvas::Context& /*ctx*/, const std::optional<canvas::Path>& /*outline*/,
                          const models::Style& /*style*/) const {}

}  // namespace folivant::pdf
