// Plain QR codes as vector shapes (see qr_vector.h).
#include "pdf/render/qr_vector.h"

#include <algorithm>
#include <cmath>

#include "canvas/geom/shapes.h"
#include "pdf/render/color.h"
#include "pdf/render/image_paths.h"
#include "pdf/render/qr_style.h"

namespace folivant::pdf {
namespace {

// The colour with the opacity as the picture's pixels get it:
// trunc(255 × opacity + 0.5).
NRGBA translucent(NRGBA c, double opacity) {
  c.A = static_cast<uint8_t>(std::trunc(c.A * opacity + 0.5));
  return c;
}

// The light area and the dark modules, each filled once: the two do not
// overlap, so each point shows one colour at the given alpha, as a pixel of
// the translucent picture does. Drawn in picture pixels.
void drawApart(canvas::Context& ctx, const canvas::Path& modules, const QRGeometry& geo, NRGBA fg, NRGBA bg,
               double opacity) {
  const canvas::Matrix toPixels =
      canvas::Identity.Translate(geo.offset, geo.offset).Scale(geo.moduleSize, geo.moduleSize);
  canvas::Path dark = modules;
  dark.Transform(toPixels);
  canvas::Path light = canvas::Rectangle(geo.side, geo.side);
  light.Append(dark);
  ctx.SetFillRule(canvas::EvenOdd);
  ctx.SetFillColor(canvasColor(translucent(bg, opacity)));
  ctx.DrawPath(0, 0, light);
  ctx.SetFillRule(canvas::NonZero);
  ctx.SetFillColor(canvasColor(translucent(fg, opacity)));
  ctx.DrawPath(0, 0, dark);
}

// The background square, then the modules over it in module units.
void drawOpaque(canvas::Context& ctx, const canvas::Path& modules, const QRGeometry& geo, NRGBA fg, NRGBA bg) {
  ctx.SetFillColor(canvasColor(bg));
  ctx.DrawPath(0, 0, canvas::Rectangle(geo.side, geo.side));
  ctx.Push();
  ctx.Translate(geo.offset, geo.offset);
  ctx.Scale(geo.moduleSize, geo.moduleSize);
  ctx.SetFillColor(canvasColor(fg));
  ctx.SetOwnUnits(true);
  ctx.DrawPath(0, 0, modules);
  ctx.Pop();
}

}  // namespace

void drawQRVector(canvas::Context& ctx, const platform::image::Image& modules, int target,
                  const models::Element& element, double width, double height, double opacity) {
  const QRGeometry geo = qrGeometry(modules.Width(), target, element);
  const NRGBA fg = opaqueQRColor(element.Style.Color, NRGBA{0, 0, 0, 255});
  const NRGBA bg = opaqueQRColor(element.Style.FillColor, NRGBA{255, 255, 255, 255});
  const canvas::Path path = qrModulePath(modules);

  // Placed as drawRasterImage places the picture: natural size at 96 DPI,
  // the largest uniform scale that fits, centred; the same transforms in
  // the same order, so the square lands where the picture did.
  const double natural = geo.side / kNaturalPixelsPerMM;
  const double s = std::min(width / natural, height / natural);
  const double ox = (width - natural * s) / 2, oy = (height - natural * s) / 2;
  ctx.Push();
  ctx.SetStroke(canvas::Paint{});
  ctx.SetFillRule(canvas::NonZero);
  ctx.Translate(ox, oy);
  ctx.Scale(s, s);
  ctx.Scale(1 / kNaturalPixelsPerMM, 1 / kNaturalPixelsPerMM);
  // Picture pixels with y down the page, as the picture is drawn upright
  // whichever way the context's axes run.
  const int cs = ctx.GetCoordSystem();
  if (cs == canvas::OriginBottomLeft || cs == canvas::OriginBottomRight) ctx.ReflectYAbout(geo.side / 2.0);
  if (cs == canvas::OriginBottomRight || cs == canvas::OriginTopRight) ctx.ReflectXAbout(geo.side / 2.0);

  if (opacity >= 1) {
    drawOpaque(ctx, path, geo, fg, bg);
  } else {
    const canvas::Rect box = canvas::Rect{0, 0, static_cast<double>(geo.side), static_cast<double>(geo.side)}
                                 .Transform(ctx.DrawMatrix(0, 0));
    switch (ctx.BeginGroup(opacity, box)) {
      case canvas::GroupMode::Decline:
        drawApart(ctx, path, geo, fg, bg, opacity);
        break;
      case canvas::GroupMode::Composite:
        drawOpaque(ctx, path, geo, fg, bg);
        ctx.EndGroup();
        break;
      case canvas::GroupMode::Record:
        drawOpaque(ctx, path, geo, fg, bg);
        ctx.GroupFallback();
        drawApart(ctx, path, geo, fg, bg, opacity);
        ctx.EndGroup();
        break;
    }
  }
  ctx.Pop();
}

}  // namespace folivant::pdf
