// Blend-mode compositing of one page (see blend_compositing.h).
#include "pdf/render/blend_compositing.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/context.h"
#include "canvas/raster/rasterizer.h"
#include "platform/image/resample.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {

namespace img = platform::image;

namespace {

// At 4 bytes a pixel and two buffers a page this cap comes to 512,000,000 bytes, so two pages of
// the largest size fit the 1 GiB budget together.
constexpr double kMaxBlendPixels = 64'000'000.0;

// The process-wide pixel budget: a page waits until its bytes fit.
class PixelBudget {
 public:
  // The same number of bytes must go back through Release, or used_ never returns to 0 and later
  // pages can wait for good.
  void Acquire(uint64_t bytes) {
    std::unique_lock lock(mu_);
    // A single page larger than the whole budget still runs, alone.
    cv_.wait(lock, [&] { return used_ == 0 || used_ + bytes <= kBlendPixelBudgetBytes; });
    used_ += bytes;
  }
  void Release(uint64_t bytes) {
    {
      std::lock_guard lock(mu_);
      used_ -= bytes;
    }
    // Waiters need different amounts, so each has to recheck: waking just one could pick a page
    // that still does not fit while a smaller one sleeps on.
    cv_.notify_all();
  }
  uint64_t InUse() {
    std::lock_guard lock(mu_);
    return used_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t used_ = 0;
};

PixelBudget& budget() {
  // Created on first use and never deleted, so the mutex stays valid for a worker still releasing
  // bytes while the process exits.
  static PixelBudget* b = new PixelBudget();
  return *b;
}

// Ties the budget to a scope: the bytes go back on early error returns too. A copy would release
// the same bytes twice, hence no copying.
class Reservation {
 public:
  explicit Reservation(uint64_t bytes) : bytes_(bytes) { budget().Acquire(bytes_); }
  ~Reservation() { budget().Release(bytes_); }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

 private:
  uint64_t bytes_;
};

// The raster size rule of canvas::raster::Draw: round half up.
int64_t pixelsFor(double mm, canvas::Resolution res) {
  // 20 mm at 300 dpi is 236.22 dots and gives 236. The reservation is computed from this, so it
  // has to round as the rasteriser does.
  return static_cast<int64_t>(std::floor(mm * res.DPMM() + 0.5));
}

// Replays a canvas onto target after clearing it.
void drawInto(img::Image& target, const canvas::Canvas& c, canvas::Resolution res) {
  // The layer is reused, so without this the previous element's pixels would be blended a second
  // time.
  target.Fill(img::Pixel{});
  canvas::raster::Rasterizer r = canvas::raster::FromImage(target, res);
  c.RenderTo(r);
  r.Close();
}

}  // namespace

uint64_t blendBudgetInUse() { return budget().InUse(); }

base::Result<canvas::Resolution> boundedBlendResolution(double w, double h) {
  // The negated tests also catch NaN, for which w <= 0 would be false.
  if (!(w > 0) || !(h > 0)) {
    return base::Unexpected(base::Errorf("blend compositing requires positive page dimensions"));
  }
  // Pixel count at 300 dpi. It grows with the square of the dpi, hence the square root below: 1000
  // × 1000 mm gives about 139.5 million, sqrt(64 / 139.5) is about 0.677, and the page is drawn at
  // 203.2 dpi.
  const double p = ((h * (w * 300 / 25.4)) * 300) / 25.4;
  double dpi = 300;
  if (p > kMaxBlendPixels) dpi = std::sqrt(kMaxBlendPixels / p) * 300;
  if (dpi < 72) return base::Unexpected(base::Errorf("page is too large for bounded blend-mode compositing"));
  return canvas::Resolution{dpi * 0.03937007874015748};
}

base::Result<std::string> normalizedBlendMode(std::string_view mode) {
  if (mode.empty() || mode == "normal") return std::string("normal");
  for (std::string_view m : {"multiply", "screen", "overlay", "darken", "lighten"}) {
    if (mode == m) return std::string(m);
  }
  return base::Unexpected(base::Errorf("unsupported blend mode %q", mode));
}

double blendChannel(std::string_view mode, double cb, double cs) {
  if (mode == "multiply") return cb * cs;
  if (mode == "screen") return cs + cb - cb * cs;
  // The two halves meet at cb = 0.5, where both give cs, so there is no jump in tone.
  if (mode == "overlay") return cb <= 0.5 ? 2 * cb * cs : 1 - (1 - cs) * 2 * (1 - cb);
  if (mode == "darken") return std::min(cb, cs);
  if (mode == "lighten") return std::max(cb, cs);
  return cs;
}

uint8_t unitByte(double x) {
  const double v = std::round(x * 255);  // halves away from zero
  // Written this way NaN also ends as 0; converting it to an integer would be undefined.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

uint8_t blendChannelByte(std::string_view mode, double cb, double cs, double ab, double as, double ar) {
  if (ar == 0) return 0;
  // Three shares: where both cover, the blended colour; where only the source covers, cs; where
  // only the backdrop covers, cb. The weights hold the alphas, so the sum is already
  // premultiplied.
  const double co = blendChannel(mode, cb, cs) * as * ab + cs * as * (1 - ab) + cb * ab * (1 - as);
  return unitByte(co);
}

void blendLayer(img::Image& base, const img::Image& layer, std::string_view mode) {
  if (mode == "normal") {
    img::DrawOver(base, 0, 0, layer);
    return;
  }
  const int w = std::min(base.Width(), layer.Width());
  const int h = std::min(base.Height(), layer.Height());
  for (int y = 0; y < h; ++y) {
    uint8_t* b = base.MutableRow(base.Bounds().Min.Y + y);
    const uint8_t* l = layer.Row(layer.Bounds().Min.Y + y);
    for (int x = 0; x < w; ++x, b += 4, l += 4) {
      // Besides leaving the base as it is, this keeps the division by as below from dividing by
      // zero.
      if (l[3] == 0) continue;
      const double as = l[3] / 255.0;
      const double ab = b[3] / 255.0;
      const double ar = (1 - as) * ab + as;
      for (int c = 0; c < 3; ++c) {
        // Back to straight colour, which the blend functions expect: a stored 100 under alpha 200
        // is 0.5.
        const double cs = l[c] / (255.0 * as);
        // The 0 for an empty backdrop has no effect on the result, since each term that uses cb is
        // multiplied by ab.
        const double cb = ab == 0 ? 0.0 : b[c] / (255.0 * ab);
        b[c] = blendChannelByte(mode, cb, cs, ab, as, ar);
      }
      b[3] = unitByte(ar);
    }
  }
}

base::Result<CompositedPage> RenderPageWithBlendModes(const Renderer& r, const models::Page& page,
                                                      const models::PageSettings& settings, int pageIndex,
                                                      int pageCount, std::string_view templateName,
                                                      const base::Record* record, const PageRenderOptions& opts) {
  const auto [pw, ph] = settings.GetDimensions();
  FV_ASSIGN_OR_RETURN(canvas::Resolution res, boundedBlendResolution(pw, ph));

  const uint64_t pixels = static_cast<uint64_t>(pixelsFor(pw, res)) * static_cast<uint64_t>(pixelsFor(ph, res));
  // Two RGBA buffers of 4 bytes a pixel, reserved before either is allocated. A4 at 300 dpi is
  // 2480 × 3508 pixels, about 70 MB.
  Reservation reserved(8 * pixels);

  canvas::Canvas background(pw, ph);
  {
    canvas::Context ctx(background);
    r.drawBackground(ctx, settings);
  }
  FV_ASSIGN_OR_RETURN(img::Image picture, canvas::raster::Draw(background, res));
  FV_ASSIGN_OR_RETURN(img::Image layer, img::Image::New(picture.Bounds()));

  // The walk every page takes, each element drawn on a layer of its own
  // and blended with its mode. An element that fails is left out under the
  // same rule as on a page without blend modes.
  FV_TRY(r.walkPageElements(page, record, opts, [&](const models::Element& element) -> base::Status {
    // Mode and drawing are both settled before the picture is touched, so an element that fails
    // leaves no trace in it.
    FV_ASSIGN_OR_RETURN(std::string mode, normalizedBlendMode(element.Style.BlendMode));
    canvas::Canvas c(pw, ph);
    canvas::Context ctx(c);
    FV_TRY(r.RenderElement(ctx, element, ph, record));
    drawInto(layer, c, res);
    blendLayer(picture, layer, mode);
    return base::Ok();
  }));

  canvas::Canvas chrome(pw, ph);
  {
    canvas::Context ctx(chrome);
    FV_TRY(r.drawPageChrome(ctx, pageIndex, pageCount, templateName, settings, opts));
  }
  drawInto(layer, chrome, res);
  blendLayer(picture, layer, "normal");
  return CompositedPage{std::move(picture), res};
}

}  // namespace folivant::pdf
