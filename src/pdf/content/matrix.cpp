/*
 * Composes and inverts six-number affine transforms under the row-vector convention, passing
 * results by value.
 */
#include "pdf/content/matrix.h"

#include <cmath>

namespace folivant::pdf {

PDFMatrix multiplyMatrix(const PDFMatrix& m1, const PDFMatrix& m2) {
  const auto [a1, b1, c1, d1, e1, f1] = m1;
  const auto [a2, b2, c2, d2, e2, f2] = m2;
  return {a1 * a2 + b1 * c2,      a1 * b2 + b1 * d2,      c1 * a2 + d1 * c2,
          c1 * b2 + d1 * d2,      e1 * a2 + f1 * c2 + e2, e1 * b2 + f1 * d2 + f2};
}

InvertedMatrix invertMatrix(const PDFMatrix& m) {
  const auto [a, b, c, d, e, f] = m;
  const double det = a * d - b * c;
  // Also refuses NaN determinants, which no comparison admits.
  if (!(std::fabs(det) >= 1e-12)) return {};
  // The translation is -(e, f) put through the inverted linear part, so {2, 0, 0, 4, 10, 20} ends
  // in -40/8 = -5 twice.
  return {{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (e * b - f * a) / det}, true};
}

}  // namespace folivant::pdf
