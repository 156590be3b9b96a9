// The result the rasterising operations (raster draw, render png) print.
#pragma once

#include <utility>
#include <vector>

#include "base/json_value.h"
#include "canvas/raster/rasterizer.h"

namespace folivant::fvdev {

// {"width","height"} of the image, with "at": the premultiplied [R,G,B,A] of
// each asked (column, row) when there are any.
inline base::Json RasterJson(const canvas::Image& img, const std::vector<std::pair<int, int>>& at) {
  base::Json o{{"width", img.Width()}, {"height", img.Height()}};
  if (!at.empty()) {
    base::Json list = base::Json::array();
    for (auto [x, y] : at) {
      const canvas::raster::Pixel p = img.At(x, y);
      list.push_back(base::Json::array({p.R, p.G, p.B, p.A}));
    }
    o["at"] = list;
  }
  return o;
}

}  // namespace folivant::fvdev
