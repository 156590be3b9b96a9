// RenderImage: an image placed by a matrix, resampled into the target.
#include "canvas/raster/rasterizer.h"
#include "platform/image/resample.h"

namespace folivant::canvas::raster {

namespace pimg = platform::image;

namespace {

// The transparent border an image gets when it is turned or sheared, so the
// resampler smooths its edges instead of cutting them hard.
constexpr int kMargin = 4;

}  // namespace

void Rasterizer::RenderImage(const Image& img, const Matrix& im) {
  if (img.Bounds().Empty() || discard_ > 0) return;
  const Matrix m = offset_.Mul(im);
  Image src = img;
  int e = 0;
  if ((m[0][1] != 0 || m[1][0] != 0) && (m[0][0] != 0 || m[1][1] == 0)) {
    // Without room for the margin (an image at the size limit) the image is
    // drawn as it is, with hard edges.
    if (auto margined = Image::New(img.Width() + 2 * kMargin, img.Height() + 2 * kMargin)) {
      pimg::DrawOver(*margined, kMargin, kMargin, img);
      src = *margined;
      e = kMargin;
    }
  }
  if (!colorSpace_->IsLinear()) {
    // Converted on a copy: the caller's image is shared and stays as it is.
    if (e == 0) src = img.Copy();
    changeColorSpace(src, src, ToLinearFunc(*colorSpace_));
  }

  // Source pixel (sx, sy), counted from src's top-left, is the image point
  // (sx − e, v − sy) (y up, origin at the bottom-left corner without the
  // margin); m takes it to millimetres, and those map to target pixels.
  const double r = resolution_.DPMM();
  const double v = src.Height() - e;
  const double H = layer_.Height();
  pimg::Affine a;
  a.m[0] = m[0][0] * r;
  a.m[1] = -m[0][1] * r;
  a.m[2] = r * (m[0][0] * -e + m[0][1] * v + m[0][2]);
  a.m[3] = -m[1][0] * r;
  a.m[4] = m[1][1] * r;
  a.m[5] = H - r * (m[1][0] * -e + m[1][1] * v + m[1][2]);
  // Both images may have bounds away from the origin: shift the map from
  // src-relative to src-plane coordinates and to the target's plane.
  const pimg::ImagePoint so = src.Bounds().Min, to = layer_.Bounds().Min;
  a.m[2] += to.X - a.m[0] * so.X - a.m[1] * so.Y;
  a.m[5] += to.Y - a.m[3] * so.X - a.m[4] * so.Y;
  (void)pimg::DrawCatmullRom(layer_, a, src, src.Bounds());
}

}  // namespace folivant::canvas::raster
