// Image elements and the raster and SVG image paths.
// Draws nothing yet.
#include "pdf/render/renderer.h"

namespace folivant::pdf {

base::Status Renderer::renderImage(canvas::Context& /*ctx*/, const models::Element& /*element*/,
                                   const base::Record* /*record*/) const {
  return base::Ok();
}

base::Status Renderer::renderSVG(canvas::Context& /*ctx*/, std::string_view /*svg*/, std::string_view /*fit*/,
                                 double /*width*/, double /*height*/, double /*opacity*/) const {
  return base::Ok();
}

base::Status Renderer::renderRasterImage(canvas::Context& /*ctx*/, std::string_view /*bytes*/,
                                         std::string_view /*fit*/, double /*width*/, double /*height*/,
                                         double /*opacity*/) const {
  return base::Ok();
}

}  // namespace folivant::pdf
