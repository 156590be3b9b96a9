/*
 * Checks the matrix operations against small cases worked out by hand and against each other.
 * Points are pushed through composed transforms to pin the multiplication order, and inverses and
 * decompositions are multiplied back to recover their input. Exact comparison is used where the
 * arithmetic has no rounding, and a tolerance elsewhere.
 */
#include "canvas/geom/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/fault.h"

namespace folivant::canvas {
namespace {

// Expects Inv to throw with the exact message. The failure line is reached only when Inv returns
// normally; an exception of another type escapes and fails the calling test.
void ExpectFault(const Matrix& m) {
  try {
    (void)m.Inv();
    ADD_FAILURE() << "no fault for " << m.String();
  } catch (const base::Fault& f) {
    EXPECT_EQ(f.Message(), "determinant of affine transformation matrix is zero");
  }
}

TEST(Matrix, OrderOfTransforms) {
  // The rotation acts first: (1, 0) turns to (0, 1) and then moves to (10, 1). The opposite order
  // would give (0, 11).
  EXPECT_TRUE(Identity.Translate(10, 0).Rotate(90).Dot({1, 0}).Equals({10, 1}));
  EXPECT_TRUE(Identity.Rotate(90).Dot({1, 0}).Equals({0, 1}));
  EXPECT_TRUE(Identity.RotateAbout(180, 5, 5).Dot({0, 0}).Equals({10, 10}));
  // Relative to the centre (1, 1) the point is (1, 1), which scales to (2, 3) and moves back to
  // (3, 4).
  EXPECT_TRUE(Identity.ScaleAbout(2, 3, 1, 1).Dot({2, 2}).Equals({3, 4}));
  EXPECT_TRUE(Identity.Shear(1, 0).Dot({0, 1}).Equals({1, 1}));
  // The point lies on the line y = 1 about which the shear is taken, so it must stay put.
  EXPECT_TRUE(Identity.ShearAbout(1, 0, 0, 1).Dot({0, 1}).Equals({0, 1}));
  EXPECT_TRUE(Identity.ReflectXAbout(2).Dot({0, 1}).Equals({4, 1}));
  EXPECT_TRUE(Identity.ReflectYAbout(2).Dot({1, 0}).Equals({1, 4}));
  EXPECT_EQ((Point{1, 2}).Transform(Identity.Translate(1, 1)), (Point{2, 3}));
}

TEST(Matrix, ShortcutsAgreeWithPlainMultiplication) {
  // Every kind of step after every other equals the product of the matrices.
  const Matrix steps[] = {Identity.Translate(3, -2), Identity.Rotate(33), Identity.Scale(2, -0.5),
                          Identity.Shear(0.3, -0.2), Identity.ReflectX(), Identity.ReflectY()};
  for (const Matrix& a : steps) {
    for (const Matrix& b : steps) {
      const Matrix ab = a.Mul(b);
      for (Point p : {Point{1, 2}, Point{-3, 0.5}}) {
        EXPECT_TRUE(ab.Dot(p).Equals(a.Dot(b.Dot(p))));
      }
      // The determinants of the steps are about 1 or more in size, so no product comes near the
      // singular limit and Inv does not fault.
      const Matrix back = ab.Mul(ab.Inv());
      EXPECT_TRUE(back.Equals(Identity)) << back.String();
    }
  }
}

TEST(Matrix, Predicates) {
  EXPECT_FALSE(Identity.IsScaling());
  EXPECT_FALSE(Identity.Translate(3, 4).IsScaling());
  EXPECT_TRUE(Identity.IsTranslation());
  EXPECT_TRUE(Identity.Translate(3, 4).IsTranslation());
  EXPECT_TRUE(Identity.Scale(2, 1).IsScaling());
  // A mirror counts as rigid because the test looks at row lengths and their dot product, not at
  // the sign of the determinant.
  EXPECT_TRUE(Identity.Rotate(30).ReflectX().IsRigid());
  EXPECT_FALSE(Identity.Scale(2, 2).IsRigid());
  EXPECT_TRUE(Identity.Scale(2, 2).Rotate(10).IsSimilarity());
  EXPECT_FALSE(Identity.Scale(2, 1).IsSimilarity());
  EXPECT_EQ(Identity.Scale(2, 3).Det(), 6.0);
  // Transposing moves the 2 from m01 to m10, which is the shear along the other axis.
  EXPECT_EQ(Identity.Shear(2, 0).T(), Identity.Shear(0, 2));
  EXPECT_EQ(Identity.Translate(1, 2).Pos(), (Point{1, 2}));
}

TEST(Matrix, InverseFaultsOnSingular) {
  ExpectFault(Identity.Scale(0, 1));
  // The determinant is 1e-22. It is not zero, but it is below Epsilon, so the matrix is treated as
  // singular.
  ExpectFault(Identity.Scale(1e-11, 1e-11));
  const Matrix m = Identity.Translate(5, 6).Rotate(20).Scale(2, 3);
  EXPECT_TRUE(m.Inv().Dot(m.Dot({7, -1})).Equals({7, -1}));
}

// The expected parts show the conventions: a pure rotation lands in Theta, and Scale(2, 3) comes
// out as scales 3 and 2 between turns of 90 and -90 degrees, because the larger scale is put
// first.
TEST(Matrix, Decompose) {
  struct Case {
    Matrix m;
    Decomposition want;
  } cases[] = {
      {Identity.Rotate(30), {0, 0, 0, 1, 1, 30}},
      {Identity.Scale(2, 3), {0, 0, 90, 3, 2, -90}},
      {Identity.Translate(4, 5).Scale(2, 2), {4, 5, 0, 2, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m.String());
    const Decomposition d = c.m.Decompose();
    EXPECT_NEAR(d.Tx, c.want.Tx, 1e-9);
    EXPECT_NEAR(d.Ty, c.want.Ty, 1e-9);
    EXPECT_NEAR(d.Phi, c.want.Phi, 1e-9);
    EXPECT_NEAR(d.Sx, c.want.Sx, 1e-9);
    EXPECT_NEAR(d.Sy, c.want.Sy, 1e-9);
    EXPECT_NEAR(d.Theta, c.want.Theta, 1e-9);
  }
  // Composing the parts gives the matrix back, mirrors included.
  for (const Matrix& m : {Identity.Scale(2, 3), Identity.ReflectX(), Identity.Rotate(20).Shear(0.5, 0).Scale(1, -2)}) {
    const Decomposition d = m.Decompose();
    // The factors must be multiplied in this order, the one Decompose promises; comparing the
    // product avoids fixing angles that are not unique.
    const Matrix back = Identity.Translate(d.Tx, d.Ty).Rotate(d.Phi).Scale(d.Sx, d.Sy).Rotate(d.Theta);
    EXPECT_TRUE(back.Equals(m)) << m.String() << " vs " << back.String();
  }
  // Although x is mirrored, the negative scale appears in Sy: here Q is 0 and R is 1, so Sx is 1
  // and Sy is -1.
  EXPECT_LT(Identity.ReflectX().Decompose().Sy, 0.0);
}

TEST(Matrix, Eigen) {
  Eigen2 e = Identity.Scale(2, 3).Eigen();
  // Exact equality holds because a diagonal matrix returns its entries untouched.
  EXPECT_EQ(e.L1, 2.0);
  EXPECT_EQ(e.L2, 3.0);
  EXPECT_EQ(e.E1, (Point{1, 0}));
  EXPECT_EQ(e.E2, (Point{0, 1}));
  e = Matrix{{{2, 1, 0}, {1, 2, 0}}}.Eigen();
  EXPECT_NEAR(e.L1, 1.0, 1e-12);
  EXPECT_NEAR(e.L2, 3.0, 1e-12);
  // For the eigenvalue 3 the vector is (1, 1) scaled to unit length. Its sign is not part of the
  // contract, so the size is compared and then the equality of both coordinates.
  EXPECT_NEAR(std::fabs(e.E2.X), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(e.E2.X, e.E2.Y, 1e-12);
  e = Identity.Rotate(90).Eigen();  // complex eigenvalues
  EXPECT_TRUE(std::isnan(e.L1));
  EXPECT_TRUE(std::isnan(e.L2));
  EXPECT_EQ(e.E1, (Point{0, 0}));
  e = Identity.Shear(1, 0).Eigen();  // double root, only m01 off-diagonal
  EXPECT_NEAR(e.L1, 1.0, 1e-12);
  // Exact, since the second value is a copy of the first.
  EXPECT_EQ(e.L1, e.L2);
}

// Covers both results of ToSVG: steps where they are shorter, and the matrix form for the shear,
// which would otherwise need two rotations and a scale. With height 100, a y of 20 becomes 80.
TEST(Matrix, Texts) {
  struct Case {
    Matrix m;
    double h;
    const char* want;
  } cases[] = {
      {Identity, 0, ""},
      {Identity, 100, "translate(0,100)"},
      {Identity.Translate(10, 20), 100, "translate(10,80)"},
      {Identity.Scale(2, 2), 0, "scale(2,2)"},
      {Identity.Rotate(30), 0, "rotate(-30)"},
      {Identity.Shear(0.5, 0.25), 0, "matrix(1,-.25,-.5,1,0,0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m.String());
    EXPECT_EQ(c.m.ToSVG(c.h), c.want);
  }
  EXPECT_EQ(Identity.Translate(1.5, 2e6).String(), "(1 0; 0 1) + (1.5,2e+06)");
}

}  // namespace
}  // namespace folivant::canvas
