// SVG documents drawn the way previews and flattened effects draw them:
// read, rasterised into a small target (at most 48 pixels a side, so the
// work follows the pixels, whatever sizes the document gives its shapes),
// and written as a one-page PDF. This reaches what the reader's own entry
// does not: flattening and stroking for the rasteriser, the scan converter,
// group layers, gradient sampling, and the PDF writer's paths, gradients,
// group transparency and text (seeds by make_svg_raster_seeds.py, beside
// the svg fixtures).
//
// Checked: no fault reaches a guard (the one documented fault of a font
// family that cannot be loaded aside); the target has the size asked for;
// the PDF is one whole file.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/raster/rasterizer.h"
#include "canvas/svg/svg_reader.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

namespace {

constexpr double kMaxPixels = 48;

void checkGuarded(const base::Error& err) {
  const base::Panicked* p = base::As<base::Panicked>(err);
  if (p != nullptr && !p->what.starts_with("failed to find font ")) fuzz::Fail("a fault reached a guard", err.Message());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = base::Guard("svg reader", [&] { return canvas::ParseSVG(text); });
  if (!r) {
    checkGuarded(r.error());
    return 0;
  }
  if (r->err) fuzz::NoPanic(*r->err);
  if (!r->canvas) return 0;
  const canvas::Canvas& c = *r->canvas;
  // A resolution that makes the longer side at most kMaxPixels; a drawing
  // too thin for one pixel at it is not rasterised.
  const double longer = std::max(c.W, c.H), shorter = std::min(c.W, c.H);
  if (std::isfinite(longer) && longer > 0 && shorter * kMaxPixels / longer >= 1) {
    const canvas::Resolution res{kMaxPixels / longer};
    auto img = base::Guard("svg raster", [&] { return canvas::raster::Draw(c, res); });
    if (!img) {
      checkGuarded(img.error());
    } else if (img->Width() > kMaxPixels + 1 || img->Height() > kMaxPixels + 1) {
      fuzz::Fail("a target larger than asked for");
    }
  }
  std::ostringstream pdf;
  auto written = base::Guard("svg pdf", [&] { return c.Write(pdf, canvas::pdfwriter::CanvasWriter()); });
  if (!written) {
    checkGuarded(written.error());
    return 0;
  }
  const std::string out = pdf.str();
  if (!out.starts_with("%PDF-") || out.find("%%EOF", out.size() > 16 ? out.size() - 16 : 0) == std::string::npos) {
    fuzz::Fail("the PDF is not whole");
  }
  return 0;
}
