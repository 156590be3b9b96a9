// PDF matrices as content streams write them: six doubles [a b c d e f] in
// the row-vector convention, a point (x, y) mapping to
// (a·x + c·y + e, b·x + d·y + f). These are not the drawing engine's Matrix.
//
// Thread safety: pure functions.
#pragma once

#include <array>

namespace folivant::pdf {

// The page-geometry header names the same type (an alias may be repeated)
// and the identity matrix.
using PDFMatrix = std::array<double, 6>;

// The product m1 × m2: m1 acts first, then m2 ("cm" computes
// multiplyMatrix(operand, ctm)).
PDFMatrix multiplyMatrix(const PDFMatrix& m1, const PDFMatrix& m2);

// The inverse and true; six zeros and false when |a·d − b·c| < 1e-12.
struct InvertedMatrix {
  PDFMatrix M{};
  bool OK = false;
};
InvertedMatrix invertMatrix(const PDFMatrix& m);

}  // namespace folivant::pdf
