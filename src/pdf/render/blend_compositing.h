// Blend-mode compositing: a page on which some element blends with what lies
// beneath it ("multiply", "screen", ...) is drawn as one picture instead of
// vectors. Every drawn element is rasterised alone on a layer and blended
// onto the base picture with its mode; header, footer and guides go on top
// with ordinary source-over.
//
//   FV_ASSIGN_OR_RETURN(pdf::CompositedPage p,
//                       pdf::RenderPageWithBlendModes(r, page, settings, 0, 1, name, &rec, {}));
//   ctx.DrawImage(0, 0, p.image, p.resolution);
//
// Pixels are 8-bit premultiplied RGBA throughout.
//
// Memory: a page holds two full-page buffers (the base and one layer that is
// cleared and reused for every element and for the header layer). Before
// allocating them a page reserves 8 × width × height bytes from a
// process-wide budget (kBlendPixelBudgetBytes) and gives them back when it
// returns, so several export workers wait for one another instead of
// growing memory without bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "canvas/geom/resolution.h"
#include "canvas/renderer.h"
#include "models/page.h"
#include "models/page_settings.h"
#include "pdf/render/renderer.h"
#include "platform/image/image.h"

namespace folivant::pdf {

// The result of RenderPageWithBlendModes: the whole page as one picture and
// its resolution in dots per millimetre.
struct CompositedPage {
  canvas::Image image;
  canvas::Resolution resolution;
};

// The page as one picture: the background, then every visible element whose
// condition holds in ascending z-index (stable) on a layer of its own,
// blended onto it with its mode, then header, footer and (DrawGuides) the
// guides with "normal": the element walk and error rule of every page
// (Renderer::walkPageElements), so an element that fails (an unsupported
// mode among the causes) fails the page with Strict ("render element %q:
// %w") and is otherwise logged and left out. `record` may be null. Errors:
// the resolution errors, then those of Strict. The template is only read:
// one page may be composited on several threads at once.
[[nodiscard]] base::Result<CompositedPage> RenderPageWithBlendModes(
    const Renderer& r, const models::Page& page, const models::PageSettings& settings, int pageIndex,
    int pageCount, std::string_view templateName, const base::Record* record, const PageRenderOptions& options);

// Process-wide bytes all blended pages together may hold at once (two pages
// at the largest size).
inline constexpr uint64_t kBlendPixelBudgetBytes = uint64_t{1} << 30;

// 300 dpi, lowered so that the page holds at most 64 million pixels.
// Errors: "blend compositing requires positive page dimensions",
// "page is too large for bounded blend-mode compositing" (below 72 dpi).
[[nodiscard]] base::Result<canvas::Resolution> boundedBlendResolution(double widthMM, double heightMM);

// "" and "normal" give "normal"; "multiply", "screen", "overlay", "darken"
// and "lighten" themselves (exact case). Error: "unsupported blend mode %q".
[[nodiscard]] base::Result<std::string> normalizedBlendMode(std::string_view mode);

// The blend function of one straight colour channel in [0, 1]: backdrop cb,
// source cs. Any other mode gives cs.
double blendChannel(std::string_view mode, double cb, double cs);

// x × 255 rounded half away from zero, clamped to 0..255.
uint8_t unitByte(double x);

// One premultiplied result channel of a blended pixel from the straight
// colours and the two alphas; 0 when the result alpha is 0.
uint8_t blendChannelByte(std::string_view mode, double cb, double cs, double ab, double as, double ar);

// Composites layer onto base in place. "normal" is source-over across the
// base with the layer at its own origin; other modes blend every pixel of
// the common area, pixels where the layer is transparent left unchanged.
void blendLayer(platform::image::Image& base, const platform::image::Image& layer, std::string_view mode);

// Bytes currently reserved from the blend pixel budget (for tests).
uint64_t blendBudgetInUse();

}  // namespace folivant::pdf
