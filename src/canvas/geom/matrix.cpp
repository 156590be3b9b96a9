/*
 * Implements the larger Matrix operations: inverse, eigenvalues, decomposition and the two text
 * forms. Decompose splits the linear part into rotation, scale, rotation, and ToSVG writes those
 * steps with y flipped unless a single matrix is shorter. Eigen relies on the quadratic solver and
 * its NaN convention for missing roots.
 */
#include "canvas/geom/matrix.h"

#include <cmath>
#include <limits>

#include "base/fault.h"
#include "base/float_format.h"
#include "canvas/geom/format.h"

namespace folivant::canvas {

Matrix Matrix::Inv() const {
  const double d = Det();
  if (std::fabs(d) <= Epsilon) base::Panic("determinant of affine transformation matrix is zero");
  Matrix r;
  r.m[0][0] = m[1][1] / d;
  r.m[0][1] = -m[0][1] / d;
  // The translation becomes minus the inverted linear part times the old one: for Translate(6,
  // 8).Scale(2, 4) this is -(4·6 - 0) / 8 = -3.
  r.m[0][2] = -(m[1][1] * m[0][2] - m[0][1] * m[1][2]) / d;
  r.m[1][0] = -m[1][0] / d;
  r.m[1][1] = m[0][0] / d;
  r.m[1][2] = -(m[0][0] * m[1][2] - m[1][0] * m[0][2]) / d;
  return r;
}

Eigen2 Matrix::Eigen() const {
  // A diagonal matrix is answered here because the vector formulas below need an off-diagonal
  // entry that is not zero.
  if (std::fabs(m[1][0]) <= Epsilon && std::fabs(m[0][1]) <= Epsilon) {
    return {m[0][0], m[1][1], {1, 0}, {0, 1}};
  }
  // The eigenvalues solve x² - trace·x + determinant = 0; rows (2 1) and (1 2) give x² - 4x + 3,
  // so 1 and 3.
  auto [l1, l2] = solveQuadraticFormula(1.0, -(m[0][0] + m[1][1]), m[0][0] * m[1][1] - m[0][1] * m[1][0]);
  if (std::isnan(l1) && std::isnan(l2)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan, {0, 0}, {0, 0}};
  }
  // The solver reports a double root once, with NaN second, so it is repeated here.
  if (std::isnan(l2)) l2 = l1;
  Point e1, e2;
  // Either row yields an eigenvector, but the row whose off-diagonal entry is near zero could
  // yield a zero vector.
  if (std::fabs(m[1][0]) > Epsilon) {
    e1 = Point{l1 - m[1][1], m[1][0]}.Norm(1.0);
    e2 = Point{l2 - m[1][1], m[1][0]}.Norm(1.0);
  } else {
    e1 = Point{m[0][1], l1 - m[0][0]}.Norm(1.0);
    e2 = Point{m[0][1], l2 - m[0][0]}.Norm(1.0);
  }
  return {l1, l2, e1, e2};
}

Decomposition Matrix::Decompose() const {
  const double E = (m[0][0] + m[1][1]) / 2.0;
  const double F = (m[0][0] - m[1][1]) / 2.0;
  const double G = (m[1][0] + m[0][1]) / 2.0;
  const double H = (m[1][0] - m[0][1]) / 2.0;
  const double Q = std::sqrt(E * E + H * H);
  const double R = std::sqrt(F * F + G * G);
  // sx is at least |sy|, and sy is negative exactly when the determinant Q² - R² is, so a mirror
  // shows up in sy.
  const double sx = Q + R, sy = Q - R;
  const double a1 = std::atan2(G, F), a2 = std::atan2(H, E);
  double phi = (a1 + a2) / 2.0 * 180.0 / std::numbers::pi;
  double theta = (a2 - a1) / 2.0 * 180.0 / std::numbers::pi;
  // With unit scales the two rotations are really one. R is then about zero and a1 arbitrary, so
  // the whole angle goes into theta to give a stable answer.
  if (Equal(sx, 1.0) && Equal(sy, 1.0)) {
    theta += phi;
    phi = 0.0;
  }
  return {m[0][2], m[1][2], phi, sx, sy, theta};
}

std::string Matrix::String() const {
  using base::FormatFloatV;
  return "(" + FormatFloatV(m[0][0]) + " " + FormatFloatV(m[0][1]) + "; " + FormatFloatV(m[1][0]) +
         " " + FormatFloatV(m[1][1]) + ") + (" + FormatFloatV(m[0][2]) + "," +
         FormatFloatV(m[1][2]) + ")";
}

std::string Matrix::ToSVG(double h) const {
  const Decomposition d = Decompose();
  std::string steps;
  // The flip measures y from the other edge, so even the identity needs translate(0,h) unless h is
  // zero.
  if (!Equal(d.Tx, 0.0) || !Equal(h - d.Ty, 0.0)) {
    steps += " translate(" + dec{d.Tx}.String() + "," + dec{h - d.Ty}.String() + ")";
  }
  // Flipping y reverses the sense of rotation, hence the negated angles here and the negated
  // off-diagonal entries in the matrix form.
  if (std::fabs(d.Phi) > Epsilon) steps += " rotate(" + dec{-d.Phi}.String() + ")";
  if (!Equal(d.Sx, 1.0) || !Equal(d.Sy, 1.0)) {
    steps += " scale(" + dec{d.Sx}.String() + "," + dec{d.Sy}.String() + ")";
  }
  if (std::fabs(d.Theta) > Epsilon) steps += " rotate(" + dec{-d.Theta}.String() + ")";
  if (steps.empty()) return steps;
  steps.erase(0, 1);
  const std::string matrix = "matrix(" + dec{m[0][0]}.String() + "," + dec{-m[1][0]}.String() +
                             "," + dec{-m[0][1]}.String() + "," + dec{m[1][1]}.String() + "," +
                             dec{m[0][2]}.String() + "," + dec{h - m[1][2]}.String() + ")";
  // On equal length the readable steps win.
  if (matrix.size() < steps.size()) return matrix;
  return steps;
}

}  // namespace folivant::canvas
