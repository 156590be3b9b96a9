#include <cmath>
#include <string_view>

#include "pdf/render/color.h"
#include "pdf/content/color.h"

namespace folivant::pdf {

double elementOpacity(const models::Style& style) {
  const double o = style.Opacity;
  return (o > 0 && o <= 1) ? o : 1;
}

NRGBA colorWithOpacity(std::string_view text, double opacity) {
  NRGBA c = parseColor(text);
  const double a = std::floor(static_cast<double>(c.A) * opacity + 0.5);
  // Callers pass elementOpacity (0..1]; anything else is kept in range.
  c.A = static_cast<uint8_t>(a >= 255 ? 255 : (a > 0 ? a : 0));
  return c;
}

}  // namespace folivant::pdf
