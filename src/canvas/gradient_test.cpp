#include "canvas/gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.h"

namespace folivant::canvas {
namespace {

constexpr RGBA kBlack{0, 0, 0, 255};
constexpr RGBA kWhite{255, 255, 255, 255};
constexpr RGBA kRed{255, 0, 0, 255};

TEST(GradTest, AddKeepsOrderAndReplaces) {
  Grad g;
  g.Add(0.5, kRed);
  g.Add(0, kBlack);
  g.Add(1, kWhite);
  ASSERT_EQ(g.Len(), 3u);
  EXPECT_EQ(g.Stops()[0].Offset, 0.0);
  EXPECT_EQ(g.Stops()[1].Offset, 0.5);
  EXPECT_EQ(g.Stops()[2].Offset, 1.0);
  g.Add(0.5 + 1e-11, kWhite);  // within Epsilon: replaces
  ASSERT_EQ(g.Len(), 3u);
  EXPECT_EQ(g.Stops()[1].Color, kWhite);
  g.Add(1.7, kRed);  // clamped to 1: replaces the last
  ASSERT_EQ(g.Len(), 3u);
  EXPECT_EQ(g.Stops()[2].Offset, 1.0);
  EXPECT_EQ(g.Stops()[2].Color, kRed);
  g.Add(-3, kRed);
  EXPECT_EQ(g.Stops()[0].Color, kRed);
  // A NaN offset counts as 0 rather than breaking the order.
  g.Add(std::numeric_limits<double>::quiet_NaN(), kBlack);
  ASSERT_EQ(g.Len(), 3u);
  EXPECT_EQ(g.Stops()[0].Color, kBlack);
  // Colours are limited to their alpha.
  g.Add(0.25, {200, 10, 10, 100});
  EXPECT_EQ(g.Stops()[1].Color, (RGBA{100, 10, 10, 100}));
}

TEST(GradTest, At) {
  Grad g;
  EXPECT_EQ(g.At(0.5), RGBA{});
  g.Add(0, kBlack);
  EXPECT_EQ(g.At(0.9), kBlack);  // one stop
  g.Add(1, kWhite);
  struct Case {
    double t;
    RGBA want;
  } cases[] = {
      {0.5, {127, 127, 127, 255}},  // w1 = 32768, truncated
      {-1, kBlack},
      {0, kBlack},
      {1, kWhite},
      {2, kWhite},
      {std::numeric_limits<double>::quiet_NaN(), kWhite},
      {std::numeric_limits<double>::infinity(), kWhite},
      {-std::numeric_limits<double>::infinity(), kBlack},
      {0.25, {63, 63, 63, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(g.At(c.t), c.want);
  }
}

TEST(GradTest, InterpolationIsIntegerMixing) {
  // Alpha mixes like the colour channels.
  EXPECT_EQ(interpolateColor({0, 0, 0, 0}, {255, 255, 255, 255}, 0.5), (RGBA{127, 127, 127, 127}));
  // Equal colours come back unchanged (the weights sum to 65535).
  EXPECT_EQ(interpolateColor({10, 20, 30, 40}, {10, 20, 30, 40}, 0.3), (RGBA{10, 20, 30, 40}));
  EXPECT_EQ(interpolateColor(kRed, kRed, 0.0), kRed);
  EXPECT_EQ(interpolateColor(kBlack, kRed, 1.0), kRed);
}

TEST(LinearGradientTest, Directions) {
  Grad g;
  g.Add(0, kBlack);
  g.Add(1, kWhite);
  auto h = g.ToLinear({0, 0}, {10, 0});
  EXPECT_EQ(h->At(-3, 100), kBlack);
  EXPECT_EQ(h->At(12, -7), kWhite);
  EXPECT_EQ(h->At(5, 42), (RGBA{127, 127, 127, 255}));
  auto v = g.ToLinear({0, 0}, {0, 10});
  EXPECT_EQ(v->At(99, 5), (RGBA{127, 127, 127, 255}));
  auto d = g.ToLinear({0, 0}, {10, 10});
  EXPECT_EQ(d->At(10, 0), (RGBA{127, 127, 127, 255}));  // projection onto the diagonal
  // Start equal to end: an infinite or NaN position, end colours only.
  auto z = g.ToLinear({1, 1}, {1, 1});
  EXPECT_EQ(z->At(1, 1), kWhite);  // 0/0 is NaN: the last stop
  EXPECT_EQ(z->At(0, 0), kWhite);
  // No stops: transparent.
  EXPECT_EQ(NewLinearGradient({0, 0}, {1, 0})->At(0.5, 0), RGBA{});
}

TEST(LinearGradientTest, StopsAreCopiedAtConstruction) {
  Grad g;
  g.Add(0, kBlack);
  auto h = g.ToLinear({0, 0}, {1, 0});
  g.Add(0, kWhite);
  EXPECT_EQ(h->At(0, 0), kBlack);
  h->Add(1, kWhite);  // the gradient's own list
  EXPECT_EQ(h->At(1, 0), kWhite);
}

TEST(RadialGradientTest, At) {
  Grad g;
  g.Add(0, kBlack);
  g.Add(1, kWhite);
  auto r = g.ToRadial({0, 0}, 0, {0, 0}, 10);
  EXPECT_EQ(r->At(5, 0), g.At(0.5));
  EXPECT_EQ(r->At(0, -5), g.At(0.5));
  EXPECT_EQ(r->At(0, 0), kBlack);
  EXPECT_EQ(r->At(30, 0), kWhite);
  // Two circles side by side: the focal cone leaves points with no circle.
  auto cone = g.ToRadial({0, 0}, 1, {10, 0}, 1);
  EXPECT_EQ(cone->At(5, 50), RGBA{});
  // Circles at t = 0.4 and 0.6 pass through (5, 0): the larger t wins.
  EXPECT_EQ(cone->At(5, 0), g.At(0.6));
  EXPECT_EQ(NewRadialGradient({0, 0}, 0, {0, 0}, 1)->At(0, 0), RGBA{});
}

class HalfColorSpace final : public ColorSpace {
 public:
  RGBA FromLinear(RGBA c) const override { return c; }
  RGBA ToLinear(RGBA c) const override {
    return {static_cast<uint8_t>(c.R / 2), static_cast<uint8_t>(c.G / 2),
            static_cast<uint8_t>(c.B / 2), c.A};
  }
};

TEST(GradientTest, SetColorSpace) {
  Grad g;
  g.Add(0, kWhite);
  auto a = g.ToLinear({0, 0}, {1, 0});
  auto b = g.ToRadial({0, 0}, 0, {0, 0}, 1);
  EXPECT_EQ(a->SetColorSpace(DefaultColorSpace()).get(), a.get());
  EXPECT_EQ(a->At(0, 0), kWhite);
  HalfColorSpace half;
  EXPECT_EQ(a->SetColorSpace(half).get(), a.get());
  EXPECT_EQ(a->At(0, 0), (RGBA{127, 127, 127, 255}));
  EXPECT_EQ(b->At(0, 0), kWhite);  // others unaffected
  a->SetColorSpace(half);          // converts again
  EXPECT_EQ(a->At(0, 0), (RGBA{63, 63, 63, 255}));
}

TEST(GradientTest, EqualsIsStructural) {
  Grad g;
  g.Add(0, kBlack);
  auto a = g.ToLinear({0, 0}, {1, 0});
  auto b = g.ToLinear({0, 0}, {1, 0});
  auto c = g.ToLinear({0, 0}, {2, 0});
  auto r = g.ToRadial({0, 0}, 0, {1, 0}, 1);
  EXPECT_TRUE(a->Equals(*b));
  EXPECT_FALSE(a->Equals(*c));
  EXPECT_FALSE(a->Equals(*r));
  EXPECT_TRUE(r->Equals(*g.ToRadial({0, 0}, 0, {1, 0}, 1)));
}

}  // namespace
}  // namespace folivant::canvas
