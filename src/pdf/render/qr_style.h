// Styled QR codes: a module matrix (one grey pixel per module, dark below
// 128, no quiet zone) turned into a square RGBA picture whose modules are
// squares, dots or rounded squares, whose three finder patterns are square,
// rounded or circular, in the element's colours, with an optional logo in
// the middle.
//
//   FV_ASSIGN_OR_RETURN(image::Image m, barcode::EncodeQR(text, level, version));
//   image::Image px = styleQRCode(m, 600, element);
//
// Every pixel written is opaque, so the picture reads the same whether taken
// as premultiplied or straight colour; only the logo is composited (source
// over). Shape tests take each pixel at its centre, in module units. Every
// division of the geometry is an integer division.
//
// Styling never fails: a logo that cannot be used is left out and unusable
// colours fall back to black on white.
//
// Thread safety: pure functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "models/element.h"
#include "pdf/content/color.h"
#include "pdf/render/renderer.h"
#include "platform/image/image.h"

namespace folivant::pdf {

// Logo data URLs longer than this (characters) are left out.
inline constexpr size_t kMaxQRIconSource = 3'145'728;
// Logos wider or higher than this (pixels) are left out.
inline constexpr int kMaxQRIconSide = 4096;

// Where the code sits in the picture.
struct QRGeometry {
  int modules = 0;     // n, modules per side
  int quietZone = 0;   // q, modules
  int moduleSize = 0;  // s, pixels
  int side = 0;        // picture side, pixels
  int offset = 0;      // pixels from the picture's edge to the first module
};

QRGeometry qrGeometry(int modules, int target, const models::Element& element);

// The styled picture of the module matrix at about `target` pixels a side
// (larger when the code needs more). The empty image only when the picture
// would exceed the image size limit.
platform::image::Image styleQRCode(const platform::image::Image& modules, int target,
                                   const models::Element& element);

// Whether the element's code is plain: square modules, square finders and
// no logo. Its picture is then two colours on whole modules, which the
// vector drawer (qr_vector.h) draws as shapes.
bool plainQRStyle(const models::Element& element);

// The dark modules of a plain code (its square finders are the matrix's
// own, as styleQRCode draws them) as one path in module units: row i
// from y = i to i + 1 (y grows down the code), one rectangle per run of
// dark modules in a row, all turning the same way, so the path filled with
// the nonzero rule covers exactly the dark modules.
canvas::Path qrModulePath(const platform::image::Image& modules);

// Sets every pixel of the s × s cell at (left, top) whose centre lies in the
// module shape.
void fillQRModule(platform::image::Image& img, int left, int top, int s, std::string_view shape,
                  int64_t radius, NRGBA color);
bool qrModuleContains(std::string_view shape, int64_t radius, double x, double y);

// Sets every pixel of the 7s × 7s finder at (left, top) that is dark.
void drawQRFinder(platform::image::Image& img, int left, int top, int s, const models::Element& element,
                  NRGBA color);
bool qrFinderContains(std::string_view style, int64_t outer, int64_t inner, int64_t core, double x, double y);

bool roundedRectContains(double x, double y, double left, double top, double width, double height,
                         double radius);

// The colour text made opaque; the default for "", "transparent" and a
// colour of alpha 0.
NRGBA opaqueQRColor(std::string_view text, NRGBA fallback);

// Draws the logo (a PNG or JPEG data URL) centred on its plate, or nothing
// when the logo cannot be used.
void addQRIcon(platform::image::Image& img, std::string_view source, int64_t sizePercent, NRGBA plate,
               int64_t plateRadiusPercent, bool transparentPlate);

}  // namespace folivant::pdf
