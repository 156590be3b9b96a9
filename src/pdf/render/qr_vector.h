// Plain QR codes (plainQRStyle) drawn as vector shapes: the picture
// styleQRCode would make, without making it. The code's square (the
// picture's side in qrGeometry) is placed as drawRasterImage places the
// picture with the fit "contain", then filled with the background colour,
// and the dark modules are filled over it as one path of whole numbers in
// module units (qrModulePath), which the PDF keeps in those units.
//
//   FV_ASSIGN_OR_RETURN(image::Image m, barcode::EncodeQR(text, level, version));
//   if (plainQRStyle(element)) drawQRVector(ctx, m, 271, element, 23, 23, 1);
//
// Under an opacity below 1 the two fills are drawn as one group with that
// opacity, as the picture's pixels each carry it; a renderer without groups
// gets the light area and the dark modules apart, side by side.
//
// Thread safety: pure function; any thread, one context at a time.
#pragma once

#include "canvas/context.h"
#include "models/element.h"
#include "platform/image/image.h"

namespace folivant::pdf {

// Draws the code of the module matrix for a picture of about `target`
// pixels a side into the width × height box at the context's origin, with
// the element's colours (opaqueQRColor of its colour and fill colour) and
// the given opacity (0, 1]. Nothing when the box has no extent.
void drawQRVector(canvas::Context& ctx, const platform::image::Image& modules, int target,
                  const models::Element& element, double width, double height, double opacity);

}  // namespace folivant::pdf
