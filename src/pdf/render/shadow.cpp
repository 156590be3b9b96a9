// Drop shadows of element outlines (see shadow.h).
#include "pdf/render/shadow.h"

#include <algorithm>
#include <cmath>

#include "canvas/geom/shapes.h"
#include "pdf/content/color.h"
#include "pdf/render/color.h"
#include "pdf/render/shape_paths.h"

namespace folivant::pdf {

namespace {

// Returns a view into the caller's text without copying, so it is valid only as long as that text
// is.
std::string_view trimBlanks(std::string_view s) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Both the number of passes and the divisor of their alpha. The stroke widths divide by this less
// one, so it must stay above 1.
constexpr int kShadowPasses = 7;

}  // namespace

NRGBA shadowTint(std::string_view text) {
  if (trimBlanks(text).empty()) return NRGBA{0, 0, 0, 90};
  return parseColor(text);
}

ResolvedShadow resolveShadow(const models::Style& style) {
  ResolvedShadow s;
  if (!style.Shadow) return s;
  s.Color = shadowTint(style.ShadowColor);
  // Leaves before the offset and blur are filled in; `Draw` is still false, so callers ignore
  // them.
  if (s.Color.A == 0) return s;
  s.Blur = style.ShadowBlur < 0 ? 0 : style.ShadowBlur;
  s.Offset = style.ShadowOffset;
  if (s.Offset == 0) {
    s.Offset = 1;
    if (s.Blur == 0) s.Blur = 1.5;
  }
  s.Draw = true;
  return s;
}

canvas::Path boxPath(double w, double h, double radius) {
  // Written as a negation so that a NaN radius also gives the plain rectangle.
  if (!(radius > 0)) return canvas::Rectangle(w, h);
  return canvas::RoundedRectangle(w, h, std::min(radius, std::min(w, h) / 2));
}

uint8_t shadowPassAlpha(uint8_t alpha) {
  // For example 90 / 7 = 12.86 gives 13, while 3 / 7 = 0.43 would round to 0 and the shadow would
  // vanish without the lower bound.
  const double a = std::round(static_cast<double>(alpha) / kShadowPasses);
  return static_cast<uint8_t>(std::max(a, 1.0));
}

std::optional<canvas::Path> elementShadowPath(const models::Element& element) {
  const double w = element.Size.Width, h = element.Size.Height;
  // Also turns away NaN sizes, for which each comparison is false.
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  const std::string& type = element.Type;
  if (type == models::kElementImage || type == models::kElementTable || type == models::kElementGrid ||
      type == models::kElementChart || type == models::kElementBarcode) {
    return boxPath(w, h, element.Style.BorderRadius);
  }
  if (type != models::kElementShape) return std::nullopt;
  const std::string& shape = element.ShapeType;
  if (shape == "line") return std::nullopt;
  if (shape == "star" || shape == "circle" || shape == "diamond" || shape == "ellipse" ||
      shape == "polygon" || shape == "triangle" || shape == "custom") {
    return shapeOutline(element);
  }
  // Rectangles (and unknown shape types) take the style's corner radius
  // here, though the shape itself is drawn with square corners.
  return boxPath(w, h, element.Style.BorderRadius);
}

void Renderer::drawShadow(canvas::Context& ctx, const std::optional<canvas::Path>& outline,
                          const models::Style& style) const {
  const ResolvedShadow s = resolveShadow(style);
  // Tested before `Push`, so a shadow with nothing to draw leaves the context untouched.
  if (!s.Draw || !outline || pathHasNoSegment(*outline)) return;
  ctx.Push();
  // Parts the outline winds round twice in the same direction are filled too, not left as holes.
  ctx.SetFillRule(canvas::NonZero);
  if (s.Blur > 0) {
    NRGBA pass = s.Color;
    pass.A = shadowPassAlpha(s.Color.A);
    ctx.SetFillColor(canvasColor(pass));
    ctx.SetStrokeColor(canvasColor(pass));
    for (int n = kShadowPasses - 1; n >= 0; --n) {
      // Half of a stroke lies outside the outline, so the widest pass reaches out by exactly the
      // blur. A blur of 1.5 gives widths 3, 2.5, 2 and so on down to 0.
      ctx.SetStrokeWidth(2 * s.Blur * n / (kShadowPasses - 1));
      // The y axis points up, so moving down takes a negative offset.
      ctx.DrawPath(s.Offset, -s.Offset, *outline);
    }
  } else {
    ctx.SetFillColor(canvasColor(s.Color));
    // Clears a stroke the context may still hold, which would otherwise widen the hard shadow.
    ctx.SetStroke(canvas::Paint{});
    ctx.SetStrokeWidth(0);
    ctx.DrawPath(s.Offset, -s.Offset, *outline);
  }
  ctx.Pop();
}

}  // namespace folivant::pdf
