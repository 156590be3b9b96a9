// Resolution: a raster resolution in dots per millimetre (dots per inch
// divided by 25.4). The rasteriser feeds multiply millimetres by it to get
// pixels and divide PixelTolerance by it to get their flattening tolerance.
// Thread safety: a value type.
#pragma once

namespace folivant::canvas {

struct Resolution {
  double dpmm = 0.0;

  // A resolution of dpi dots per inch: dpi / 25.4 dots per millimetre.
  static Resolution DPI(double dpi) { return Resolution{dpi / 25.4}; }
  // The dots per millimetre, unchanged.
  double DPMM() const { return dpmm; }
  // The dots per inch: DPMM() × 25.4.
  double DPI() const { return dpmm * 25.4; }
};

}  // namespace folivant::canvas
