// Shape elements: outlines, fills, strokes and gradient fills.
// Draws nothing yet.
#include "pdf/render/renderer.h"

namespace folivant::pdf {

base::Status Renderer::renderShape(canvas::Context& /*ctx*/, const models::Element& /*element*/) const {
  return base::Ok();
}

}  // namespace folivant::pdf
