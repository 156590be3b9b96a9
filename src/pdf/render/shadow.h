// Drop shadows: the shadow a style asks for, the outline it follows and its
// drawing.
//
// A shadow is the element's outline shifted right and down by the offset and
// filled in the shadow colour, drawn just before the element in the element's
// own frame (so it turns with the element). A blurred shadow is seven vector
// passes whose strokes narrow from 2 × blur to 0, each at a seventh of the
// shadow alpha: the inside gets all seven, the edge fades outwards. The
// element's opacity never reaches the shadow.
//
// `drawShadow` (a Renderer member, renderer.h) and `elementShadowPath` are
// called by the element frame for every type but text; the text drawers use
// `resolveShadow` for their own glyph shadow.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "canvas/geom/path.h"
#include "models/element.h"
#include "pdf/content/color.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {

// What a style's shadow fields resolve to.
struct ResolvedShadow {
  NRGBA Color;         // not premultiplied; the element's opacity is not applied
  double Offset = 0;   // mm, to the right and down
  double Blur = 0;     // mm, 0 for a hard shadow
  bool Draw = false;   // false: no shadow at all (the other fields are then unused)
};

// The shadow colour of a style's text: black at alpha 90 for text that is
// empty after trimming blanks, otherwise parseColor of the text as written.
NRGBA shadowTint(std::string_view text);

// The shadow of a style: none unless `shadow` is set and the colour's alpha
// is above 0. A negative blur counts as 0; an offset of exactly 0 becomes
// 1 mm, and then a blur of 0 becomes 1.5 mm. Non-zero offsets (negative
// ones too) are used unchanged.
ResolvedShadow resolveShadow(const models::Style& style);

// The rectangle (0, 0)-(w, h) for a radius of 0 or below, otherwise the
// rounded rectangle with corner radius min(radius, min(w, h)/2).
canvas::Path boxPath(double w, double h, double radius);

// The alpha of one of the seven passes of a blurred shadow: alpha / 7
// rounded half away from zero, at least 1.
uint8_t shadowPassAlpha(uint8_t alpha);

// The outline a drop shadow follows for an element, or none.
std::optional<canvas::Path> elementShadowPath(const models::Element& element);

}  // namespace folivant::pdf
