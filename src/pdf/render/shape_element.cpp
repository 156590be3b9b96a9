// Shape elements: outline, colour or gradient fill, stroke.
//
// Under element opacity below 1 a gradient fill becomes a raster image of the
// box (the output's gradients carry no opacity of their own); the stroke then
// stays a vector at the reduced alpha and the solid fill colour is dropped.
#include "pdf/render/color.h"
#include "pdf/render/gradient_fill.h"
#include "pdf/render/image_opacity.h"
#include "pdf/render/renderer.h"
#include "pdf/render/shape_paths.h"
#include "pdf/render/shape_style.h"

namespace folivant::pdf {

namespace {

bool hasColor(std::string_view text) { return !text.empty() && text != "transparent"; }

}  // namespace

base::Status Renderer::renderShape(canvas::Context& ctx, const models::Element& element) const {
  const models::Style& style = element.Style;
  const double w = element.Size.Width, h = element.Size.Height;
  ctx.SetFill(canvas::Paint{});
  ctx.SetStroke(canvas::Paint{});
  const double opacity = elementOpacity(style);
  const models::ElementGradient* gradient = element.FillGradient ? &*element.FillGradient : nullptr;

  if (gradient == nullptr || opacity < 1) {
    if (hasColor(style.FillColor)) ctx.SetFillColor(canvasColor(colorWithOpacity(style.FillColor, opacity)));
  } else if (auto g = canvasElementGradient(gradient, w, h, 1)) {
    ctx.SetFillGradient(std::move(g));
  }

  if (style.StrokeWidth > 0 && hasColor(style.StrokeColor)) {
    ctx.SetStrokeColor(canvasColor(colorWithOpacity(style.StrokeColor, opacity)));
    ctx.SetStrokeWidth(style.StrokeWidth);
    ctx.SetStrokeCapper(canvasStrokeCap(style.StrokeCap));
    ctx.SetStrokeJoiner(canvasStrokeJoin(style.StrokeJoin, style.MiterLimit));
  }
  ctx.SetFillRule(elementFillRule(element.FillRule));

  const canvas::Path outline = shapeOutline(element);

  if (opacity < 1 && gradient != nullptr) {
    if (auto img = translucentGradientImage(outline, *gradient, element.FillRule, w, h, opacity)) {
      drawImageAndRestoreOpacity(ctx, *img, kTranslucentGradientDPMM);
    }
    ctx.SetFill(canvas::Paint{});
  }
  ctx.DrawPath(0, 0, outline);
  return base::Ok();
}

}  // namespace folivant::pdf
