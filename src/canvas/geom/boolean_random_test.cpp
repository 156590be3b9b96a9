// Seeded random paths with lines, Béziers and arcs through Stroke, Offset,
// Settle, And, Or, Xor and Not, in process and with exact doubles (the text
// form of fvdev rounds to 8 digits, which hides many sweep corner cases).
//
// No operation may fault, and the areas must agree among themselves:
// And + Or = A + B, Xor = Or - And, Not = A - And (A and B settled under
// NonZero), and Positive + Negative = NonZero for Settle. The shapely
// comparison of the same kinds of input lives in canvas_boolean_random_shapely_cli_test.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/fault.h"
#include "canvas/geom/boolean.h"
#include "canvas/geom/stroke.h"

namespace folivant::canvas {
namespace {

class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}

  // Uniform in [0, 1), the same on every platform.
  double U() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }
  double In(double a, double b) { return a + (b - a) * U(); }
  int Int(int n) { return static_cast<int>(U() * n); }
  bool Coin(double p = 0.5) { return U() < p; }

  // A coordinate: mostly two decimals (the kind of numbers a user types),
  // sometimes a whole number (so that edges overlap and vertices coincide),
  // sometimes any double.
  double Coord(int style) {
    if (style == 0) return std::round(In(-10, 10) * 100) / 100;
    if (style == 1) return std::round(In(-4, 4));
    return In(-10, 10);
  }

  // One subpath of n segments mixing lines, quadratic and cubic Béziers and
  // elliptic arcs; closed when asked.
  void Subpath(Path& p, int n, bool closed, bool linesOnly) {
    const int style = Int(3);
    p.MoveTo(Coord(style), Coord(style));
    for (int i = 0; i < n; ++i) {
      const int kind = linesOnly ? 0 : Int(4);
      const double x = Coord(style), y = Coord(style);
      if (kind == 0) {
        p.LineTo(x, y);
      } else if (kind == 1) {
        p.QuadTo(Coord(style), Coord(style), x, y);
      } else if (kind == 2) {
        p.CubeTo(Coord(style), Coord(style), Coord(style), Coord(style), x, y);
      } else {
        p.ArcTo(In(0.3, 8), In(0.3, 8), In(-90, 90), Coin(), Coin(), x, y);
      }
    }
    if (closed) p.Close();
  }

  Path Closed() {
    Path p;
    const int subpaths = 1 + (Coin(0.3) ? 1 : 0);
    const bool lines = Coin(0.3);
    for (int i = 0; i < subpaths; ++i) Subpath(p, 2 + Int(6), true, lines);
    return p;
  }

  Path Any() {
    Path p;
    Subpath(p, 1 + Int(6), Coin(), Coin(0.2));
    if (Coin(0.3)) Subpath(p, 1 + Int(4), Coin(), false);
    return p;
  }

 private:
  std::mt19937_64 rng_;
};

// Signed area of the closed subpaths of a flat path (outlines count up,
// holes down); open polylines enclose nothing.
double ClosedArea(const Path& p) {
  double a = 0;
  for (const Path& sp : p.Split()) {
    if (!sp.Closed()) continue;
    const auto c = sp.Coords();
    for (size_t i = 0; i < c.size(); ++i) {
      const Point q = c[i], r = c[(i + 1) % c.size()];
      a += q.X * r.Y - r.X * q.Y;
    }
  }
  return a / 2;
}

// The float list with every digit, for reproducing a failure exactly.
std::string Exact(const Path& p) {
  std::string o;
  char buf[32];
  for (double v : p.Data()) {
    std::snprintf(buf, sizeof buf, "%.17g,", v);
    o += buf;
  }
  return o;
}

template <class F>
Path Guarded(const char* what, const Path& a, const Path& b, F&& f) {
  auto r = base::Guard(what, std::forward<F>(f));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message()) << "\nA: " << a.ToSVG() << "\nB: " << b.ToSVG()
                             << "\nexact A: " << Exact(a) << "\nexact B: " << Exact(b);
  return r ? *r : Path{};
}

TEST(BooleanRandom, StrokeAndOffsetNeverFault) {
  Gen g(20240611);
  const std::shared_ptr<const Capper>* caps[] = {&ButtCap(), &RoundCap(), &SquareCap()};
  const std::shared_ptr<const Joiner>* joins[] = {&BevelJoin(), &RoundJoin(), &MiterJoin(),
                                                  &ArcsJoin()};
  for (int i = 0; i < 1000; ++i) {
    const Path p = g.Any();
    const double w = g.In(0.02, 2.0);
    const int ci = g.Int(3), ji = g.Int(4);
    const auto& cap = *caps[ci];
    const auto& join = *joins[ji];
    char label[96];
    std::snprintf(label, sizeof label, "case %d: width %.17g, cap %d, join %d", i, w, ci, ji);
    SCOPED_TRACE(label);
    const Path s = Guarded("stroke", p, Path{}, [&] { return Stroke(p, w, cap, join, Tolerance); });
    EXPECT_TRUE(s.IsFlat());
    const double ow = g.Coin() ? w / 2 : -w / 2;
    (void)Guarded("offset", p, Path{}, [&] { return Offset(p, ow, Tolerance); });
    if (HasFailure()) return;  // one reported case is enough to work on
  }
}

TEST(BooleanRandom, OperationsNeverFaultAndAreasAgree) {
  Gen g(777);
  for (int i = 0; i < 1000; ++i) {
    // Every fourth first operand may hold open polylines.
    const bool open = i % 4 == 3;
    const Path a = open ? g.Any() : g.Closed();
    const Path b = g.Closed();
    const Path sa = Guarded("settle", a, b, [&] { return Settle(a, NonZero); });
    const Path sb = Guarded("settle", b, a, [&] { return Settle(b, NonZero); });
    const Path pos = Guarded("settle", a, b, [&] { return Settle(a, Positive); });
    const Path neg = Guarded("settle", a, b, [&] { return Settle(a, Negative); });
    (void)Guarded("settle", a, b, [&] { return Settle(a, EvenOdd); });
    const Path andP = Guarded("and", a, b, [&] { return And(a, b); });
    const Path orP = Guarded("or", a, b, [&] { return Or(a, b); });
    const Path xorP = Guarded("xor", a, b, [&] { return Xor(a, b); });
    const Path notP = Guarded("not", a, b, [&] { return Not(a, b); });
    if (HasFailure()) return;
    // A polyline crossing itself can be traced back to its start, which
    // closes it into an outline: the identities below hold for closed
    // operands only.
    if (open) continue;

    const double A = ClosedArea(sa), B = ClosedArea(sb);
    const double And_ = ClosedArea(andP), Or_ = ClosedArea(orP);
    // Snapping moves each vertex by less than a grid step (1e-8).
    const double tol = 1e-6 * (1 + std::fabs(A) + std::fabs(B));
    SCOPED_TRACE("A: " + a.ToSVG() + "\nB: " + b.ToSVG());
    EXPECT_NEAR(And_ + Or_, A + B, tol);
    EXPECT_NEAR(ClosedArea(xorP), Or_ - And_, tol);
    EXPECT_NEAR(ClosedArea(notP), A - And_, tol);
    EXPECT_NEAR(ClosedArea(pos) + ClosedArea(neg), A, tol);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace folivant::canvas
