/*
 * Supplies the style a drawing starts from and the conversion of dash patterns, reaching the
 * stroker's cap and join only through the seam.
 */
#include "canvas/style.h"

#include "canvas/stroke_seam.h"

namespace folivant::canvas {

const Style& DefaultDrawingStyle() {
  static const Style style = [] {
    Style s;
    s.Fill = Paint::FromColor({0, 0, 0, 255});
    s.StrokeWidth = 1.0;
    s.StrokeCapper = seam::DefaultCapper();
    s.StrokeJoiner = seam::DefaultJoiner();
    s.FillRule = NonZero;
    return s;
  }();
  return style;
}

// With scale 0.25, offset 1.5 and dashes {1, 3} become 0.375 and {0.25, 0.75}.
std::pair<double, std::vector<double>> ScaleDash(double scale, double offset,
                                                 const std::vector<double>& dashes) {
  std::vector<double> out(dashes.size());
  for (size_t i = 0; i < dashes.size(); ++i) out[i] = dashes[i] * scale;
  return {offset * scale, std::move(out)};
}

}  // namespace folivant::canvas
