// Scaling a symbol to its raster: whole pixels per module, so every bar and
// module keeps exactly the same width and a reader sees clean edges.
#include "platform/barcode/barcode.h"

namespace folivant::platform::barcode {

base::Result<image::Image> Scale(const Symbol& symbol, int width, int height) {
  const int sw = symbol.Modules.Width();
  const int sh = symbol.Linear ? 1 : symbol.Modules.Height();
  if (sw <= 0 || sh <= 0 || width < sw || height < sh) {
    return base::Unexpected(
        base::Errorf("barcode of %dx%d modules does not fit %dx%d pixels", sw, sh, width, height));
  }
  const int f = symbol.Linear ? width / sw : std::min(width / sw, height / sh);
  const int x0 = (width - sw * f) / 2;
  const int y0 = symbol.Linear ? 0 : (height - sh * f) / 2;
  const int rows = symbol.Linear ? height : sh * f;
  FV_ASSIGN_OR_RETURN(image::Image out, image::Image::New(width, height));
  out.Fill({255, 255, 255, 255});
  const image::ImagePoint m = symbol.Modules.Bounds().Min;
  for (int y = 0; y < rows; ++y) {
    const int my = symbol.Linear ? 0 : y / f;
    uint8_t* row = out.MutableRow(y0 + y);
    for (int mx = 0; mx < sw; ++mx) {
      const image::Pixel p = symbol.Modules.At(m.X + mx, m.Y + my);
      if (p.R == 255 && p.G == 255 && p.B == 255) continue;
      for (int k = 0; k < f; ++k) {
        uint8_t* px = row + 4 * (x0 + mx * f + k);
        px[0] = p.R;
        px[1] = p.G;
        px[2] = p.B;
        px[3] = 255;
      }
    }
  }
  return out;
}

}  // namespace folivant::platform::barcode
