// Grid elements.
// Draws nothing yet.
#include "pdf/render/renderer.h"

namespace folivant::pdf {

base::Status Renderer::renderGrid(canvas::Context& /*ctx*/, const models::Element& /*element*/) const {
  return base::Ok();
}

}  // namespace folivant::pdf
