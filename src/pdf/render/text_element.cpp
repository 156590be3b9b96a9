// Plain and rich text elements.
// Draws nothing yet.
#include "pdf/render/renderer.h"

namespace folivant::pdf {

base::Status Renderer::renderText(canvas::Context& /*ctx*/, const models::Element& /*element*/,
                                  const base::Record* /*record*/) const {
  return base::Ok();
}

base::Status Renderer::renderRichText(canvas::Context& /*ctx*/, const models::Element& /*element*/,
                                      const base::Record* /*record*/) const {
  return base::Ok();
}

}  // namespace folivant::pdf
