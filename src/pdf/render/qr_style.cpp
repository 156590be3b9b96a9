// The QR styling as it stands until the element's QR look (module shapes,
// finders, colours, icon) is drawn: whole pixels per module, a four-module
// white quiet zone, black on white, centred in a square of at least the
// target size. Same signature as the styled form, so that one replaces this
// file and nothing else.
#include <algorithm>

#include "pdf/render/barcode_symbols.h"

namespace folivant::pdf {

platform::image::Image styleQRCode(const platform::image::Image& modules, int size,
                                   const models::Element& /*element*/) {
  constexpr int kQuiet = 4;
  const int n = modules.Width();
  const int total = n + 2 * kQuiet;
  const int s = std::max(1, size / total);
  const int side = std::max(size, total * s);
  auto made = platform::image::Image::New(side, side);
  // Only more than 2^28 pixels can fail, which the 2400-pixel target and the
  // 177-module QR limit rule out; an empty image then fails its PNG encoding.
  if (!made) return {};
  platform::image::Image img = *made;
  img.Fill({255, 255, 255, 255});
  const int o = kQuiet * s + (side - total * s) / 2;
  const platform::image::ImagePoint m = modules.Bounds().Min;
  for (int i = 0; i < modules.Height(); ++i) {
    for (int j = 0; j < n; ++j) {
      if (modules.At(m.X + j, m.Y + i).R >= 128) continue;
      for (int y = 0; y < s; ++y) {
        uint8_t* row = img.MutableRow(o + s * i + y) + 4 * (o + s * j);
        for (int x = 0; x < s; ++x) {
          row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0;
          row[4 * x + 3] = 255;
        }
      }
    }
  }
  return img;
}

}  // namespace folivant::pdf
