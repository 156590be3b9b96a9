/*
 * Checks the transforms, rectangles and packed paths of the geometry model through their public
 * operations. Transforms are tested both by exact bits, where storage must not alter a value, and
 * by tolerance, where sines and cosines round. The path tests build lists from literal commands
 * and read them back as owned copies, so that they cover the packing and the views together.
 */
#include "document/geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>

namespace folivant::document {
namespace {

// A node's transform keeps the zero and identity transforms without a block
// of its own, and every other one whole: copies stay apart when one is
// changed, and a moved-from one reads as zero.
TEST(NodeTransformTest, KeepsEveryValue) {
  // Equal to the identity under ==, yet different in its bits. It must therefore be stored whole
  // and not replaced by the shared identity.
  const Transform negativeZero{{1, -0.0, 0, 1, 0, 0}};
  const Transform cases[] = {Transform{}, Transform::Identity(), negativeZero, Rotate(0.5),
                             Transform{{2, 0, 0, 2, 10, -20}}};
  for (const Transform& t : cases) {
    SCOPED_TRACE(testing::PrintToString(t.m));
    NodeTransform n = t;
    EXPECT_EQ(std::memcmp(&n.get(), &t, sizeof t), 0);  // bit for bit: -0 stays -0
    NodeTransform copy = n;
    // The write must give copy a transform of its own. For the zero and identity cases, writing in
    // place would alter the constant that n also reads, which the next check would show.
    copy[4] += 1;
    EXPECT_EQ(std::memcmp(&n.get(), &t, sizeof t), 0);
    EXPECT_EQ(copy[4], t[4] + 1);
    // By now copy owns a block, so this assignment covers both ways out of that state: overwriting
    // the block, or freeing it for a shared constant.
    copy = n;
    EXPECT_EQ(copy, n);
    NodeTransform moved = std::move(copy);
    EXPECT_EQ(moved, t);
    EXPECT_EQ(copy, Transform{});  // NOLINT: a moved-from transform reads as zero
    // Replaces whichever kind of value the case left in moved, including an owned one that has to
    // be released.
    moved = Transform::Identity();
    EXPECT_TRUE(moved.IsIdentity());
    moved = moved;  // NOLINT: self-assignment keeps the value
    EXPECT_TRUE(moved.IsIdentity());
  }
  NodeTransform n;
  EXPECT_EQ(n, Transform{});
  n[0] = 3;  // an entry of the zero transform changed: only that one
  EXPECT_EQ(n, (Transform{{3, 0, 0, 0, 0, 0}}));
  NodeTransform id = Transform::Identity();
  // The other entries must come from the identity, not from zeros, when the first write makes the
  // copy.
  id[5] = 7;
  EXPECT_EQ(id, (Transform{{1, 0, 0, 1, 0, 7}}));
  EXPECT_TRUE(NodeTransform(Transform::Identity()).IsIdentity());
}

// The bound itself is excluded: an entry off by exactly 1e-9 fails. In doubles, 1 + 1e-9 - 1 comes
// out slightly above 1e-9, so the scale case fails too, while the full turn misses zero only by
// about 2e-16 and passes.
TEST(TransformTest, IsIdentityUsesStrictBound) {
  struct Case {
    const char* name;
    Transform t;
    bool identity;
  };
  const Case cases[] = {
      {"identity", Transform::Identity(), true},
      {"below bound", Transform{{1, 1e-10, 0, 1, 0, 0}}, true},
      {"at bound", Transform{{1, 1e-9, 0, 1, 0, 0}}, false},
      {"scale at bound", Transform{{1 + 1e-9, 0, 0, 1, 0, 0}}, false},
      {"translation", Transform{{1, 0, 0, 1, 0, 1e-3}}, false},
      {"zero", Transform{}, false},
      {"quarter turn", Rotate(std::numbers::pi / 2), false},
      {"full turn", Rotate(2 * std::numbers::pi), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.t.IsIdentity(), c.identity);
  }
}

TEST(TransformTest, MultiplyAppliesArgumentFirst) {
  Transform translate{{1, 0, 0, 1, 10, 0}};
  Transform scale{{2, 0, 0, 2, 0, 0}};
  // Scaling first takes (1, 1) to (2, 2), and the move then gives (12, 2). In the reverse order
  // below, (11, 1) is doubled to (22, 2).
  auto [x, y] = translate.Multiply(scale).Apply(1, 1);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 2);
  auto [x2, y2] = scale.Multiply(translate).Apply(1, 1);
  EXPECT_EQ(x2, 22);
  EXPECT_EQ(y2, 2);
}

// Cross the product with applying the two transforms one after the other.
TEST(TransformTest, MultiplyMatchesSuccessiveApply) {
  // The set mixes a rotation, a skewed matrix with an offset and a vertical flip, so many pairs do
  // not commute and a swapped order would show.
  const Transform ts[] = {Transform::Identity(), Rotate(0.3), Transform{{2, 0.5, -1, 3, 4, -7}},
                          Transform{{1, 0, 0, -1, 0, 792}}};
  for (const auto& t : ts) {
    for (const auto& o : ts) {
      auto [ox, oy] = o.Apply(3, -2);
      auto [ex, ey] = t.Apply(ox, oy);
      auto [gx, gy] = t.Multiply(o).Apply(3, -2);
      EXPECT_NEAR(gx, ex, 1e-12);
      EXPECT_NEAR(gy, ey, 1e-12);
    }
    // Multiplying by the identity only involves ones and zeros, so these results are exact and
    // need no tolerance.
    EXPECT_EQ(t.Multiply(Transform::Identity()), t);
    EXPECT_EQ(Transform::Identity().Multiply(t), t);
  }
}

TEST(TransformTest, RotateQuarterTurn) {
  auto [x, y] = Rotate(std::numbers::pi / 2).Apply(1, 0);
  // The cosine of the double nearest to a quarter turn is about 6e-17, not zero.
  EXPECT_NEAR(x, 0, 1e-15);
  EXPECT_NEAR(y, 1, 1e-15);
}

TEST(RectTest, ContainsEdges) {
  // The far edges lie at 10 + 30 = 40 and 20 + 40 = 60.
  Rect r{10, 20, 30, 40};
  const std::pair<double, double> inside[] = {{10, 20}, {40, 20}, {10, 60}, {40, 60}, {25, 20}, {10, 30}, {25, 40}};
  for (auto [x, y] : inside) EXPECT_TRUE(r.Contains(x, y)) << x << "," << y;
  const std::pair<double, double> outside[] = {{9.999, 30}, {40.001, 30}, {25, 19.999}, {25, 60.001}};
  for (auto [x, y] : outside) EXPECT_FALSE(r.Contains(x, y)) << x << "," << y;
}

TEST(RectTest, InsetDoesNotClamp) {
  EXPECT_EQ(Rect({0, 0, 15, 100}).Inset(10, 10, 10, 10), (Rect{10, 10, -5, 80}));
  // Four different insets catch a mixed-up side: the corner moves by left 4 and top 1, and the
  // size loses 4 + 2 across and 1 + 3 down.
  EXPECT_EQ(Rect({1, 2, 100, 50}).Inset(1, 2, 3, 4), (Rect{5, 3, 94, 46}));
}

// Each command owns the points between its start and the next command's,
// whatever the op; changes through a view land in that command only.
TEST(PathTest, PackedCommands) {
  // The points start at 0, 2, 2, 5, 5 and 7. "Z" and the empty op get none, as the next start
  // equals their own, and the last command ends at the total of 8.
  PathCommands cmds{{"M", {0, 1}}, {"Z", {}}, {"arc", {2, 3, 4}}, {"", {}}, {"L", {5, 6}}, {"arc", {7}}};
  ASSERT_EQ(cmds.size(), 6u);
  EXPECT_EQ(cmds.point_count(), 8u);
  const std::vector<PathCommand> want = {{"M", {0, 1}}, {"Z", {}},     {"arc", {2, 3, 4}},
                                         {"", {}},      {"L", {5, 6}}, {"arc", {7}}};
  std::vector<PathCommand> got;
  for (PathCommandView c : cmds) got.push_back(c.Owned());
  EXPECT_EQ(got, want);
  EXPECT_EQ(cmds.back().op, "arc");
  // The view is a copy, but its span refers to the list's own points, so the addition changes
  // cmds.
  for (PathCommandAt<double> c : cmds) {
    if (c.op == "arc") c.pts[0] += 10;
  }
  EXPECT_EQ(cmds[2].Owned(), (PathCommand{"arc", {12, 3, 4}}));
  EXPECT_EQ(cmds[5].Owned(), (PathCommand{"arc", {17}}));
  EXPECT_EQ(cmds[4].Owned(), (PathCommand{"L", {5, 6}}));
  // Equal by content: the same points split otherwise, or another op, differ.
  PathCommands copy = cmds;
  EXPECT_EQ(copy, cmds);
  // Both lists hold M and L with points 0 and 1; only the start of the second command differs, 2
  // against 1.
  EXPECT_NE((PathCommands{{"M", {0, 1}}, {"L", {}}}), (PathCommands{{"M", {0}}, {"L", {1}}}));
  // Each list gives its single unknown op the same code, so comparing codes alone would call them
  // equal.
  EXPECT_NE((PathCommands{{"x", {}}}), (PathCommands{{"y", {}}}));
  copy.clear();
  EXPECT_TRUE(copy.empty());
  // "y" takes the code that "arc" had before the clear, so a leftover text would come back here.
  copy.push_back("y", {1});
  EXPECT_EQ(copy[0].Owned(), (PathCommand{"y", {1}}));
}

TEST(PathTest, Ellipse) {
  Path p = EllipsePath(0, 0, 10, 5);
  ASSERT_TRUE(p.commands.has_value());
  ASSERT_EQ(p.commands->size(), 6u);
  EXPECT_TRUE(p.closed);
  const auto& c = *p.commands;
  EXPECT_EQ(c[0].op, "M");
  EXPECT_EQ(c[0].Owned().pts, (std::vector<double>{10, 0}));
  EXPECT_EQ(c[1].op, "C");
  ASSERT_EQ(c[1].pts.size(), 6u);
  EXPECT_EQ(c[1].pts[4], 0);
  EXPECT_EQ(c[1].pts[5], 5);
  // The first control point lies straight below the start, at ry times the circle constant.
  EXPECT_DOUBLE_EQ(c[1].pts[1], 0.5522847498 * 5);
  // The last curve must end on the starting point.
  EXPECT_EQ(c[4].pts[4], 10);
  EXPECT_EQ(c[4].pts[5], 0);
  EXPECT_EQ(c[5].op, "Z");
  EXPECT_TRUE(c[5].pts.empty());
}

TEST(PathTest, Rect) {
  Path p = RectPath(1, 2, 3, 4);
  ASSERT_TRUE(p.commands.has_value());
  EXPECT_TRUE(p.closed);
  // With x 1 and width 3 the right side is at 4; with y 2 and height 4 the bottom is at 6.
  const PathCommands want = {
      {"M", {1, 2}}, {"L", {4, 2}}, {"L", {4, 6}}, {"L", {1, 6}}, {"Z", {}},
  };
  EXPECT_EQ(*p.commands, want);
}

}  // namespace
}  // namespace folivant::document
