// The raster renderer: turns a recorded Canvas (or single drawing calls)
// into an anti-aliased, premultiplied 8-bit RGBA image.
//
//   base::Result<Image> img = raster::Draw(canvas, Resolution::DPI(300));
//
// Millimetres (y up, origin bottom-left) map to pixels (y down, origin
// top-left): the point (x, y) lands at pixel position (x·r, H − y·r), r the
// resolution in dots per millimetre and H the image height in pixels, so
// pixel (i, j) is sampled at its centre ((i + 0.5)/r, (H − j − 0.5)/r).
//
// Paths are filled and stroked by our own cell scanner (platform/scan):
// the fill under the style's fill rule, then the stroke on top. The stroke
// outline is built in the path's own units (dashes and offset multiplied by
// the stroke width, then Dash, then Stroke at PixelTolerance/r) and then
// transformed; it is always filled NonZero, so a thick stroke crossing
// itself never gets holes, whatever rule the fill uses. A hatch paints its
// own fill over its Tile lines; other patterns draw themselves. A gradient
// is sampled per pixel through the inverse of the drawing matrix; when that
// matrix cannot be inverted the paint is skipped (nothing drawn for it)
// and the rest of the canvas is still drawn. Images are resampled with
// Catmull-Rom (platform/image) and composited source over; an image turned
// or sheared first gets a transparent 4-pixel margin so its edges come
// out smooth.
//
// Colour spaces: paints are blended in the given space (none means
// DefaultColorSpace, the linear space, which converts nothing: an opaque
// red fill gives exactly (255, 0, 0, 255)). With another space the colours
// and images are converted to it on the way in and the whole target back on
// Close. The caller's images are never written: conversions work on copies.
//
// Faults (base::Fault, raised, not returned): a target of no pixel in
// either direction, "raster size is zero, increase resolution"; more than
// 2^31 − 1 pixels, "raster size overflow, decrease resolution".
//
// Blend modes: a path whose style names another mode than normal mixes its
// paint with the pixels beneath by that separable blend function (multiply,
// screen, overlay, darken, lighten), then composites as source-over does:
// where nothing lies beneath, it draws as normal.
//
// Text: drawn as filled glyph outlines of the laid-out text; until the
// text layout exists, RenderText draws nothing (see render_text.cpp).
//
// Groups: drawn on a transparent layer of their own over the part of the
// target that the group's box covers (a pixel more on each side), which
// is then composited source over with the group's opacity. Blend modes
// inside a group mix with the group's own content. A group whose layer
// would take the open groups' layers past kMaxGroupPixels pixels together
// is declined (its caller draws the fallback).
//
// Thread safety: a Rasterizer is used by one thread at a time; Draw works
// on its own image and may run on many threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/error.h"
#include "canvas/canvas.h"
#include "canvas/color.h"
#include "canvas/renderer.h"
#include "canvas/geom/resolution.h"
#include "platform/image/image.h"
#include "platform/scan/scanner.h"
#include "platform/scan/span_painter.h"

namespace folivant::canvas::raster {

using platform::image::ImageRect;
using platform::image::Pixel;

// The fault texts of the two size checks.
inline constexpr const char* kSizeZero = "raster size is zero, increase resolution";
inline constexpr const char* kSizeOverflow = "raster size overflow, decrease resolution";
// Pixels the layers of the open groups may hold together (64 MiB).
inline constexpr int64_t kMaxGroupPixels = int64_t{1} << 24;
// A path that flattens into more than kMaxPathSegments lines is not drawn.
inline const base::Error ErrTooComplex =
    base::NewSentinel("a path is too complex to draw (more than 8388608 segments)");

class Rasterizer final : public Renderer {
 public:
  // The target's pixel operations, forwarded unchanged.
  Pixel At(int x, int y) const { return image_.At(x, y); }
  void Set(int x, int y, Pixel p) { image_.Set(x, y, p); }
  ImageRect Bounds() const { return image_.Bounds(); }
  // The target (a handle sharing its pixels).
  const Image& Target() const { return image_; }
  Resolution Res() const { return resolution_; }

  // ---- Renderer ---------------------------------------------------------------------
  void RenderImage(const Image& img, const Matrix& m) override;
  void RenderPath(const Path& path, const Style& style, const Matrix& m) override;
  void RenderText(const std::shared_ptr<const Text>& text, const Matrix& m) override;
  // The target's pixel width and height divided by the resolution (mm).
  std::pair<double, double> Size() const override;
  // Composites groups (declines one whose layer would pass the pixel limit).
  GroupMode BeginGroup(double opacity, const Rect& box) override;
  void EndGroup() override;

  // The closing colour conversion: every target pixel back from the linear
  // working space (nothing for the linear space). Draw calls it itself.
  void Close();
  // The error kTooComplex when a path was left out for flattening into more
  // than kMaxPathSegments lines (Draw returns it); Ok otherwise.
  base::Status DrawStatus() const;

 private:
  friend Rasterizer FromImage(Image target, Resolution resolution, const ColorSpace* colorSpace);
  Rasterizer(Image target, Resolution resolution, const ColorSpace& colorSpace);

  // Fills path (renderer space, mm) with paint; m is the drawing matrix the
  // path went through (gradients are sampled through its inverse).
  void paintPath(Paint paint, Path path, const Matrix& m, platform::scan::FillRule rule);
  // Feeds path to the scanner (after a reset) and paints what it covers
  // through sink (spanner_, or a blending painter when blend_ is not normal).
  void fill(const Path& path, platform::scan::FillRule rule, platform::scan::SpanSink& sink);

  // A path was left out for having too many segments.
  bool tooComplex_ = false;
  // The blend mode of the path being drawn.
  BlendMode blend_ = BlendMode::Normal;
  bool crisp_ = false;  // the path being drawn has crisp edges

  Image image_;  // the target
  Resolution resolution_;
  const ColorSpace* colorSpace_;
  // What is drawn into: the target, or the innermost open group's layer,
  // whose top-left pixel lies at origin_ in the target; offset_ maps this
  // renderer's space onto the layer's (the identity for the target).
  Image layer_;
  platform::image::ImagePoint origin_{0, 0};
  Matrix offset_ = Identity;
  platform::scan::SpanPainter spanner_;
  platform::scan::Scanner scanner_;
  // The state beneath each open group, innermost last.
  struct groupFrame {
    Image layer;
    platform::image::ImagePoint origin;
    Matrix offset;
    platform::scan::SpanPainter spanner;
    platform::scan::Scanner scanner;
    double opacity;
  };
  std::vector<groupFrame> groups_;
  int64_t groupPixels_ = 0;
  // Open groups that lie wholly outside the layer beneath them: nothing
  // they hold is drawn.
  int discard_ = 0;
};

// A renderer drawing into target (shared, written in place). colorSpace
// must outlive the renderer; nullptr means DefaultColorSpace(). Faults as
// described above for a target of no pixel or of too many.
Rasterizer FromImage(Image target, Resolution resolution, const ColorSpace* colorSpace = nullptr);

// Rasterises the whole canvas: an image of round-half-up(W·r) ×
// round-half-up(H·r) pixels, transparent at first, every layer replayed in
// canvas order with the canvas's top-left corner at the image's (when a
// side is rounded, the slack lies at the right and bottom edges), then the
// closing conversion. Faults for the two size
// limits; an error when the image is larger than the image type allows
// (platform/image kMaxImagePixels).
[[nodiscard]] base::Result<Image> Draw(const Canvas& c, Resolution resolution,
                                       const ColorSpace* colorSpace = nullptr);

// Rewrites every pixel: dst(x, y) = convert(src(x, y)) for x, y counted from
// each image's top-left over src's size. dst may be src itself.
void changeColorSpace(Image& dst, const Image& src, const ColorConversion& convert);

}  // namespace folivant::canvas::raster
