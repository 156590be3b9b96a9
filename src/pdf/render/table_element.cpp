// Table elements.
// Draws nothing yet.
#include "pdf/render/renderer.h"

namespace folivant::pdf {

base::Status Renderer::renderTable(canvas::Context& /*ctx*/, const models::Element& /*element*/,
                                   const base::Record* /*record*/) const {
  return base::Ok();
}

}  // namespace folivant::pdf
