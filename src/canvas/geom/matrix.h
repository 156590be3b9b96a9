// Matrix: a 2×3 affine transform of the y-up plane.
//
// Rows (m00 m01 m02 / m10 m11 m12) map (x, y) to (m00·x + m01·y + m02,
// m10·x + m11·y + m12). Every operation that adds a transform multiplies on
// the right and returns m·T, so the newly added T acts on points first:
// Identity.Translate(10, 0).Rotate(90) maps (1, 0) to (10, 1). Angles given
// to matrices are in degrees, counter-clockwise. A default-made (all-zero)
// matrix is not the identity; start from `Identity`.
//
// `Inv` of a matrix whose |determinant| <= Epsilon throws base::Fault
// ("determinant of affine transformation matrix is zero"); nothing else fails.
// Thread safety: a value type (six doubles); share copies freely.
#pragma once

#include <cmath>
#include <numbers>
#include <string>

#include "canvas/geom/numeric.h"
#include "canvas/geom/point.h"

namespace folivant::canvas {

struct Eigen2 {
  double L1, L2;  // eigenvalues (NaN when complex)
  Point E1, E2;   // unit eigenvectors ((0, 0) when complex)
};

struct Decomposition {
  double Tx, Ty, Phi, Sx, Sy, Theta;  // angles in degrees
};

struct Matrix {
  double m[2][3] = {{0, 0, 0}, {0, 0, 0}};

  const double* operator[](int row) const { return m[row]; }
  double* operator[](int row) { return m[row]; }

  // The product m·q.
  Matrix Mul(const Matrix& q) const {
    Matrix r;
    r.m[0][0] = m[0][0] * q.m[0][0] + m[0][1] * q.m[1][0];
    r.m[0][1] = m[0][0] * q.m[0][1] + m[0][1] * q.m[1][1];
    r.m[0][2] = m[0][0] * q.m[0][2] + m[0][1] * q.m[1][2] + m[0][2];
    r.m[1][0] = m[1][0] * q.m[0][0] + m[1][1] * q.m[1][0];
    r.m[1][1] = m[1][0] * q.m[0][1] + m[1][1] * q.m[1][1];
    r.m[1][2] = m[1][0] * q.m[0][2] + m[1][1] * q.m[1][2] + m[1][2];
    return r;
  }
  // m applied to p.
  Point Dot(Point p) const {
    return {m[0][0] * p.X + m[0][1] * p.Y + m[0][2], m[1][0] * p.X + m[1][1] * p.Y + m[1][2]};
  }
  Matrix Translate(double x, double y) const { return Mul(Matrix{{{1, 0, x}, {0, 1, y}}}); }
  // Counter-clockwise by degrees (radians = degrees·π/180, multiplied first).
  Matrix Rotate(double degrees) const {
    const double th = degrees * std::numbers::pi / 180.0;
    const double s = std::sin(th), c = std::cos(th);
    return Mul(Matrix{{{c, -s, 0}, {s, c, 0}}});
  }
  Matrix RotateAbout(double degrees, double x, double y) const {
    return Translate(x, y).Rotate(degrees).Translate(-x, -y);
  }
  Matrix Scale(double sx, double sy) const { return Mul(Matrix{{{sx, 0, 0}, {0, sy, 0}}}); }
  Matrix ScaleAbout(double sx, double sy, double x, double y) const {
    return Translate(x, y).Scale(sx, sy).Translate(-x, -y);
  }
  // x' = x + sx·y, y' = sy·x + y.
  Matrix Shear(double sx, double sy) const { return Mul(Matrix{{{1, sx, 0}, {sy, 1, 0}}}); }
  Matrix ShearAbout(double sx, double sy, double x, double y) const {
    return Translate(x, y).Shear(sx, sy).Translate(-x, -y);
  }
  // x mirrored; about the vertical line at x.
  Matrix ReflectX() const { return Mul(Matrix{{{-1, 0, 0}, {0, 1, 0}}}); }
  Matrix ReflectXAbout(double x) const { return Translate(x, 0).ReflectX().Translate(-x, 0); }
  // y mirrored; about the horizontal line at y.
  Matrix ReflectY() const { return Mul(Matrix{{{1, 0, 0}, {0, -1, 0}}}); }
  Matrix ReflectYAbout(double y) const { return Translate(0, y).ReflectY().Translate(0, -y); }
  // The linear part transposed, translation kept.
  Matrix T() const { return Matrix{{{m[0][0], m[1][0], m[0][2]}, {m[0][1], m[1][1], m[1][2]}}}; }
  double Det() const { return m[0][0] * m[1][1] - m[0][1] * m[1][0]; }
  // The inverse; faults when |Det| <= Epsilon.
  Matrix Inv() const;
  // Eigenvalues and unit eigenvectors of the linear part.
  Eigen2 Eigen() const;
  // The translation (m02, m12).
  Point Pos() const { return {m[0][2], m[1][2]}; }
  // m = Translate(tx, ty)·Rotate(phi)·Scale(sx, sy)·Rotate(theta).
  Decomposition Decompose() const;
  bool IsTranslation() const {
    return Equal(m[0][0], 1.0) && Equal(m[1][1], 1.0) && Equal(m[0][1], 0.0) &&
           Equal(m[1][0], 0.0);
  }
  // A diagonal linear part other than the identity.
  bool IsScaling() const {
    return Equal(m[0][1], 0.0) && Equal(m[1][0], 0.0) &&
           !(Equal(m[0][0], 1.0) && Equal(m[1][1], 1.0));
  }
  // Rotation or mirror plus translation.
  bool IsRigid() const {
    const double a = m[0][0] * m[0][0] + m[0][1] * m[0][1];
    const double b = m[1][0] * m[1][0] + m[1][1] * m[1][1];
    const double d = m[0][0] * m[1][0] + m[0][1] * m[1][1];
    return Equal(a, 1.0) && Equal(b, 1.0) && Equal(d, 0.0);
  }
  // Uniform scale, rotation, mirror and translation only.
  bool IsSimilarity() const {
    const double a = m[0][0] * m[0][0] + m[0][1] * m[0][1];
    const double b = m[1][0] * m[1][0] + m[1][1] * m[1][1];
    const double d = m[0][0] * m[1][0] + m[0][1] * m[1][1];
    return Equal(a, b) && Equal(d, 0.0);
  }
  // All six entries within Epsilon.
  bool Equals(const Matrix& q) const {
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j)
        if (!Equal(m[i][j], q.m[i][j])) return false;
    return true;
  }
  // "(%g %g; %g %g) + (%g,%g)" with m00, m01, m10, m11, m02, m12.
  std::string String() const;
  // The transform as an SVG transform attribute for a document of height h
  // (y flipped); empty when no transform is needed.
  std::string ToSVG(double h) const;

  friend bool operator==(const Matrix& a, const Matrix& b) {
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j)
        if (a.m[i][j] != b.m[i][j]) return false;
    return true;
  }
};

inline constexpr Matrix Identity{{{1, 0, 0}, {0, 1, 0}}};

inline Point Point::Transform(const Matrix& mx) const { return mx.Dot(*this); }

}  // namespace folivant::canvas
