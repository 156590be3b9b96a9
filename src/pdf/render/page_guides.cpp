// Print guides of page previews: trim line, margin box and fold lines.
// Draws nothing yet.
#include "pdf/render/renderer.h"

namespace folivant::pdf {

void Renderer::drawPageGuides(canvas::Context& /*ctx*/, const models::PageSettings& /*settings*/) const {}

}  // namespace folivant::pdf
