/*
 * Exercises the conversion between SVG text and the flat value list in both directions:
 * ParseSVGPath reads, ToSVG and String write. In the list a segment is its command value, its
 * arguments and the command value again, so a line to (5, 0) is 2, 5, 0, 2. Expected lists also
 * reflect what building a path adds or merges, such as an implied MoveTo. The closing random round
 * trip ties reader and writer together, so a change to one has to suit the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "canvas/geom/path.h"

namespace folivant::canvas {
namespace {

using D = std::vector<double>;

// A smooth command mirrors the previous control point in the current point: after C1 1 2 1 3 0, S
// starts with (2·3 - 2, 2·0 - 1) = (4, -1), but after a line it starts with the current point (3,
// 0). Arc flags are single characters, so "0110 0" reads as 0, 1, 10, 0. The point (30, 40)
// vanishes because it lies on the line from (10, 20) to (50, 60).
TEST(ParseSVGPath, Reads) {
  struct Case {
    const char* in;
    D want;
  } cases[] = {
      {"", D{}},
      {"  M1 2", D{1, 1, 2, 1}},
      {"M10,20 30,40 50,60", D{1, 10, 20, 1, 2, 50, 60, 2}},
      {"m10 10 20 0", D{1, 10, 10, 1, 2, 30, 10, 2}},
      {"M0 0C1 1 2 1 3 0S5 -1 6 0", D{1, 0, 0, 1, 8, 1, 1, 2, 1, 3, 0, 8, 8, 4, -1, 5, -1, 6, 0, 8}},
      {"M0 0L3 0S5 -1 6 0", D{1, 0, 0, 1, 2, 3, 0, 2, 8, 3, 0, 5, -1, 6, 0, 8}},
      {"M1 1L5 1L5 5z l1 0", D{1, 1, 1, 1, 2, 5, 1, 2, 2, 5, 5, 2, 32, 1, 1, 32, 1, 1, 1, 1, 2, 2, 1, 2}},
      {"L5 0", D{1, 0, 0, 1, 2, 5, 0, 2}},
      {"M0 0a5 5 0 0110 0", D{1, 0, 0, 1, 16, 5, 5, 0, 2, 10, 0, 16}},
      {"M0 0Q1 1 2 0T4 0", D{1, 0, 0, 1, 4, 1, 1, 2, 0, 4, 4, 3, -1, 4, 0, 4}},
      {"M0 0q1 1 2 0t2 0", D{1, 0, 0, 1, 4, 1, 1, 2, 0, 4, 4, 3, -1, 4, 0, 4}},
      {"M1 1h2v3H0V0", D{1, 1, 1, 1, 2, 3, 1, 2, 2, 3, 4, 2, 2, 0, 4, 2, 2, 0, 0, 2}},
      {"M1.5.5", D{1, 1.5, 0.5, 1}},
      {"M1-2", D{1, 1, -2, 1}},
      {"M1e2 2E-1", D{1, 100, 0.2, 1}},
      {"M+1 2.", D{1, 1, 2, 1}},
      {"M0 0c1 0 1 1 0 1s-1 1 0 2", D{1, 0, 0, 1, 8, 1, 0, 1, 1, 0, 1, 8, 8, -1, 1, -1, 2, 0, 3, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto p = ParseSVGPath(c.in);
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_TRUE(p->Equals(Path::FromData(c.want))) << testing::PrintToString(p->Data());
  }
  // An exponent without digits is not part of the number: "1" ends before "e".
  auto bad = ParseSVGPath("M1e 2");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "bad path: sets of 2 numbers should follow command 'M' at position 3");
}

// Positions count from 1, and text that runs out reports one past its end: "M0 0L10" has 7
// characters and gives 8. Numbers repeated after M or m count as L or l, which is the letter the
// message names. The literal before "1" is split because a hex escape would otherwise take in the
// digit; its first byte, C3, is reported as the character U+00C3, hence two bytes in the message.
TEST(ParseSVGPath, Errors) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"M0 0L10", "bad path: sets of 2 numbers should follow command 'L' at position 8"},
      {"M0 0H", "bad path: number should follow command 'H' at position 6"},
      {"M0 0X1", "bad path: unknown command 'X' at position 6"},
      {"M0 0 -", "bad path: unknown command '-' at position 6"},
      {"M0 0A5 5 0 2 1 10 0", "bad path: largeArc and sweep flags should be 0 or 1 in command 'A' at position 12"},
      {"M0 0a5 5 0 1", "bad path: largeArc and sweep flags should be 0 or 1 in command 'a' at position 13"},
      {"5 5", "bad path: path should start with command"},
      {",M0 0", "bad path: path should start with command"},
      {"M0 0Z 5 5", "bad path: unknown command '5' at position 9"},
      {"M0 0\xc3\xa9" "1", "bad path: unknown command '\xc3\x83' at position 6"},
      {"M0 0 1", "bad path: sets of 2 numbers should follow command 'L' at position 7"},
      {"m0 0 1", "bad path: sets of 2 numbers should follow command 'l' at position 7"},
      {"M0 0C1 2 3", "bad path: sets of 6 numbers should follow command 'C' at position 11"},
      {"M0 0 .", "bad path: unknown command '.' at position 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto p = ParseSVGPath(c.in);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Message(), c.want);
  }
  EXPECT_TRUE(ParseSVGPath(" \t\n"));  // only separators: an empty path
}

TEST(ParseSVGPath, OverflowIsNotSane) {
  // Overflow is no parse error: the path is returned, and callers find out through Sane.
  auto p = ParseSVGPath("M0 0L1e999 5");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->Sane());
  EXPECT_EQ(p->ToSVG().find("Inf"), std::string::npos);
  auto tiny = ParseSVGPath("M0 0L1e-999 5");
  ASSERT_TRUE(tiny);
  EXPECT_TRUE(tiny->Sane());
  // Index 5 is the x of the LineTo, as the MoveTo fills 0 to 3 and the command stands at 4.
  EXPECT_EQ(tiny->Data()[5], 0.0);
}

// The writer drops each separator it can: a minus sign or a leading point starts a new number, as
// in "1-1" and "01.5".
TEST(PathSVG, Writes) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"M0 0L10 0L10 -5Z", "M0 0H10V-5z"},
      {"M1 .5L3 .5", "M1 .5H3"},
      {"M1 2", ""},
      {"", ""},
      {"M0 0L1 2", "M0 0L1 2"},
      {"M0 0Q1 1 2 0", "M0 0Q1 1 2 0"},
      {"M0 0C.5 .5 1 -1 2 0", "M0 0C.5 .5 1-1 2 0"},
      {"M0 0A5 5 0 0110 0", "M0 0A5 5 0 0110 0"},
      {"M0 0A1 2 0 0 1 .5 0", "M0 0A1 2 0 01.5 0"},  // stored rx 2 ry 1 phi π/2: written back swapped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto p = ParseSVGPath(c.in);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ToSVG(), c.want);
  }
  Path tiny;
  tiny.MoveTo(0, 0);
  tiny.LineTo(1, 0);
  // Inserted into the raw list so that no builder can merge or drop the short segment before ToSVG
  // sees it.
  tiny.MutableData().insert(tiny.MutableData().end(), {LineToCmd, 1 + 1e-11, 0, LineToCmd});
  EXPECT_EQ(tiny.ToSVG(), "M0 0H1");  // a LineTo within Epsilon writes nothing
}

TEST(PathSVG, String) {
  auto p = ParseSVGPath("M0 0L1000000 .5");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->String(), "M0 0L1e+06 0.5");
  auto arc = ParseSVGPath("M0 0A20 10 0 1 0 3 3Q1 2 5 5C1 1 2 2 3 1z");
  ASSERT_TRUE(arc);
  EXPECT_EQ(arc->String(), "M0 0A20 10 0 1 0 3 3Q1 2 5 5C1 1 2 2 3 1z");
  EXPECT_EQ(Path().String(), "");
}

TEST(PathSVG, RoundTripOfRandomPaths) {
  // The fixed seed repeats the same paths on a given standard library, so a failure can be
  // reproduced.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> coord(-100, 100);
  std::uniform_int_distribution<int> kind(0, 5);
  for (int n = 0; n < 300; ++n) {
    Path p;
    for (int k = 0; k < 8; ++k) {
      switch (kind(rng)) {
        case 0:
          p.MoveTo(coord(rng), coord(rng));
          break;
        case 1:
          p.LineTo(coord(rng), coord(rng));
          break;
        case 2:
          p.QuadTo(coord(rng), coord(rng), coord(rng), coord(rng));
          break;
        case 3:
          p.CubeTo(coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng));
          break;
        case 4:
          // Radii stay below about 50 and may be too small for the distance; the flags depend on
          // k, giving both at 0, neither at 1, large alone at 2 and sweep alone at 3.
          p.ArcTo(std::fabs(coord(rng)) / 2, std::fabs(coord(rng)) / 2, coord(rng) * 3, k % 2 == 0,
                  k % 3 == 0, coord(rng), coord(rng));
          break;
        default:
          p.Close();
      }
    }
    const std::string svg = p.ToSVG();
    auto back = ParseSVGPath(svg);
    ASSERT_TRUE(back) << svg << ": " << back.error().Message();
    const D& a = p.Data();
    const D& b = back->Data();
    // A path of lone MoveTos writes no text, so its list cannot match in size and only emptiness
    // is compared.
    if (p.Empty()) {
      EXPECT_TRUE(back->Empty());
      continue;
    }
    ASSERT_EQ(a.size(), b.size()) << svg;
    // Commands and arc flags go through the same comparison as coordinates; a coordinate of 100
    // may differ by 1e-4, one of 0.5 by 1e-6.
    for (size_t i = 0; i < a.size(); ++i) {
      // num keeps 8 significant digits; radii may grow slightly when the
      // rounded end points need it, and the rotation is recomputed.
      EXPECT_NEAR(a[i], b[i], 1e-6 * std::max(1.0, std::fabs(a[i]))) << svg << " at " << i;
    }
  }
}

}  // namespace
}  // namespace folivant::canvas
