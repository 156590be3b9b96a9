// The image drawing paths and their helpers.
//
// Two drawing paths sit on Renderer (declared in renderer.h, written in
// image_element.cpp) and serve every drawer that places a picture:
//
//   Renderer::renderRasterImage(ctx, bytes, fit, w, h, opacity)
//       decodes raster bytes (header check first, then the general decoder
//       with the TIFF and PSD fallbacks), turns JPEG data upright by its EXIF
//       orientation and draws the image into the w × h box at the current
//       origin: natural size at 96 DPI, then the fit ("fill", "contain" (also
//       any unknown text), "cover", "none"). Barcodes draw their PNG this way.
//   Renderer::renderSVG(ctx, svg, fit, w, h, opacity)
//       rewrites the SVG for the opacity, reads it into a recorded drawing and
//       replays that into the box with the same fits. Charts draw through it
//       with "fill".
//
// Both expect the opacity already clamped to (0, 1]. "cover" and "none" are
// cut at the box (0, 0)-(w, h), so a picture never paints over its
// neighbours. An image that cannot be decoded, and SVG that cannot be read,
// leave the light grey placeholder in the box before the error is returned.
//
// Nothing here opens a file or the network: SVG bytes are read with external
// references ignored, and image bytes come only from the caller.
//
// Thread safety: pure functions and const members; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "canvas/canvas.h"
#include "canvas/context.h"
#include "pdf/content/data_url.h"
#include "pdf/content/psd_composite.h"
#include "platform/image/image.h"

namespace folivant::pdf {

// ---- SVG ------------------------------------------------------------------------

// The document with its root's whole content wrapped in
// <g opacity="OPACITY"> (%.6g); unchanged for an opacity of 1 or more.
// Errors: "missing svg root element", "unterminated svg root element".
[[nodiscard]] base::Result<std::string> svgWithOpacity(std::string_view svg, double opacity);

// Replays a recorded drawing through the context: under its coordinate
// system's matrix times its current view.
void renderCanvasThroughContext(const canvas::Canvas& c, canvas::Context& ctx);
// The same, with everything cut at the box (0, 0)-(width, height) whose
// page placement is boxToPage (the context's coordinate-system matrix times
// its view when the box was current).
void renderCanvasClipped(const canvas::Canvas& c, canvas::Context& ctx, double width, double height,
                         const canvas::Matrix& boxToPage);

// ---- raster images -----------------------------------------------------------------

// Side and area limits of an image that is drawn.
inline constexpr int kMaxRasterSide = 20'000;
inline constexpr int64_t kMaxRasterPixels = 33'554'432;
// 96 DPI in pixels per millimetre: an image's natural size.
inline constexpr double kNaturalPixelsPerMM = 3.779527559055118;
// The placeholder colour, light grey.
inline constexpr uint8_t kPlaceholderGrey = 211;

// Refuses an image whose header announces more than the limits above, before
// any pixel is decoded: "image dimensions %dx%d exceed the 32 megapixel
// render limit". An unreadable header (read as 0 × 0) passes.
[[nodiscard]] base::Status checkRasterImageDimensions(std::string_view bytes);

// A copy of img whose every alpha is trunc(A × opacity + 0.5), the colours
// kept (0 < opacity < 1). The image type stores premultiplied pixels, so the
// view the drawing needs is materialised once here.
platform::image::Image opacityImage(const platform::image::Image& img, double opacity);

// Fills the box (0, 0)-(w, h) with the placeholder grey; only the fill colour
// of the context changes.
void drawImagePlaceholder(canvas::Context& ctx, double width, double height);

// ---- orientation ------------------------------------------------------------------------

// The EXIF orientation (1..8) of JPEG bytes; 1 when absent, unreadable or out
// of range, and for anything that is not a JPEG.
int jpegEXIFOrientation(std::string_view bytes);
// The orientation tag (274, SHORT) of the first directory of a TIFF structure.
int tiffOrientation(std::string_view tiff);
// For orientation o and a W × H source, the source pixel shown at upright (x, y).
platform::image::ImagePoint orientedSourcePoint(int o, int W, int H, int x, int y);
// The image turned upright by the JPEG orientation of bytes; img itself when
// no turn is needed.
platform::image::Image normalizeImageOrientation(std::string_view bytes, const platform::image::Image& img);

}  // namespace folivant::pdf
