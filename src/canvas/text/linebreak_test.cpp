/*
 * Checks the line breaker on item lists small enough to work out by hand, together with the
 * printed form of items and the linked list that holds the search's nodes. The breaker is run from
 * outside, through the form that returns its breaks, and judged by positions, totals and ratios.
 * The list is tested on nodes that live on the stack, which works because it does not own them.
 */
#include "canvas/text/linebreak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "canvas/text/linebreak_p.h"

namespace folivant::canvas::text {
namespace {

TEST(Item, Strings) {
  EXPECT_EQ(BoxType.String(), "Box");
  EXPECT_EQ(GlueType.String(), "Glue");
  EXPECT_EQ(PenaltyType.String(), "Penalty");
  EXPECT_EQ(Type(7).String(), "Type(7)");
  // Numbers print with six significant digits. A penalty shows its cost but neither its width nor
  // its flag, and an item of unknown type prints as a question mark.
  EXPECT_EQ(Box(1.23456789).String(), "Box[w=1.23457]");
  EXPECT_EQ(Glue(2, 1, 0.5).String(), "Glue[w=2 y=1 z=0.5]");
  EXPECT_EQ(Penalty(3, -1000, true).String(), "Penalty[p=-1000]");
  Item odd;
  odd.Type = Type(7);
  EXPECT_EQ(odd.String(), "?");
}

TEST(Breakpoints, ListOperations) {
  Breakpoint a, b, c, d;
  Breakpoints l;
  EXPECT_FALSE(l.Has(&a));
  l.Push(&a);
  l.Push(&b);
  l.Push(&b);  // already in: nothing
  EXPECT_EQ(l.head, &a);
  EXPECT_EQ(l.tail, &b);
  // The list is a, b before this and a, c, b after it. With d put in front it becomes d, a, c, b,
  // and the two removals bring back a, b with their links joined.
  l.InsertBefore(&c, &b);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.next, &b);
  l.InsertBefore(&c, &a);  // c already in a list: nothing
  EXPECT_EQ(l.head, &a);
  l.InsertBefore(&d, &a);
  EXPECT_EQ(l.head, &d);
  l.Remove(&d);
  l.Remove(&c);
  EXPECT_EQ(l.head, &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.prev, &a);
  // Holds because Remove clears the neighbours: Has takes a node with a neighbour for one that is
  // in a list.
  EXPECT_FALSE(l.Has(&c));
  Breakpoint stranger;
  l.Remove(&stranger);  // not in the list: nothing
  l.Remove(&a);
  l.Remove(&b);
  EXPECT_TRUE(l.Empty());
  EXPECT_EQ(l.tail, nullptr);
}

struct breakCase {
  const char* name;
  std::vector<Item> items;
  double width;
  double tolerance;
  // The values are Position, Width, Stretch, Shrink and Ratio. The first case gives 3 because (25
  // - 10) / 5 = 3, within its tolerance of 5; under tolerance 2 the same items fall back to 0.
  std::vector<Break> want;
};

TEST(KnuthLinebreak, Cases) {
  const std::vector<breakCase> cases = {
      {"within tolerance 5", {Box(10), Glue(0, 5, 0), Penalty(0, -1000, false)}, 25, 5, {{2, 10, 5, 0, 3}}},
      {"tolerance 2 falls back", {Box(10), Glue(0, 5, 0), Penalty(0, -1000, false)}, 25, 2, {{2, 10, 5, 0, 0}}},
      {"overfull word", {Box(30), Glue(0, 1000, 0), Penalty(0, -1000, false)}, 20, 2, {{2, 30, 1000, 0, 0}}},
      {"fits with infinite stretch", {Box(5), Glue(0, 1000, 0), Penalty(0, -1000, false)}, 20, 2, {{2, 5, 1000, 0, 0}}},
      {"no final forced break", {Box(10), Glue(0, 1000, 0)}, 25, 2, {{1, 10, 0, 0, 0}}},
      {"ends with a box", {Box(10)}, 25, 2, {{0, 10, 0, 0, 0}}},
      {"two paragraphs",
       {Box(10), Glue(0, 1000, 0), Penalty(0, -1000, false), Glue(0, -1000, 0), Box(8), Glue(0, 1000, 0),
        Penalty(0, -1000, false)},
       25,
       2,
       {{2, 10, 1000, 0, 0}, {6, 8, 1000, 0, 0}}},
      {"trailing glue after the last break", {Box(10), Penalty(0, -1000, false), Glue(0, -1000, 0)}, 25, 2,
       {{1, 10, 0, 0, 0}}},
  };
  for (const breakCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KnuthLinebreak(c.items, 0, c.width, c.tolerance), c.want);
  }
  EXPECT_TRUE(KnuthLinebreak({}, 0, 10, 2).empty());
}

// Words of width 10 between spaces of width 3 that stretch 1.5 and shrink 1.
std::vector<Item> justified(int words) {
  std::vector<Item> items{Box(10)};
  for (int i = 1; i < words; ++i) {
    items.push_back(Glue(3, 1.5, 1));
    items.push_back(Box(10));
  }
  items.push_back(Glue(0, 1000, 0));
  items.push_back(Penalty(0, -1000, false));
  return items;
}

TEST(KnuthLinebreak, JustifiedParagraph) {
  const std::vector<Item> items = justified(9);
  // Four words measure 49 and stretch by 4.5, a ratio of about 0.22. Five need 58 even when
  // shrunk, and three would need a ratio of 14 / 3, above the tolerance, so the lines hold 4, 4
  // and 1 words.
  const auto lines = KnuthLinebreak(items, 0, 50, 2);
  ASSERT_GE(lines.size(), 2u);
  int prev = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(lines[i].Position, prev);
    prev = lines[i].Position;
    if (i + 1 < lines.size()) {
      // Lines break at spaces, and the breaks' ratio sets them to the width.
      EXPECT_EQ(items[lines[i].Position].Type, GlueType);
      const double set = lines[i].Width + (lines[i].Ratio < 0 ? lines[i].Shrink : lines[i].Stretch) * lines[i].Ratio;
      EXPECT_NEAR(set, 50, 1e-9);
    }
  }
  EXPECT_EQ(lines.back().Position, static_cast<int>(items.size()) - 1);
}

TEST(KnuthLinebreak, LoosenessAddsALine) {
  const std::vector<Item> items = justified(12);
  const auto tight = KnuthLinebreak(items, 0, 55, 10);
  // The tolerance of 10 makes room for the extra line: three words reach 55 at a ratio of 19 / 3,
  // about 6.3. Under tolerance 2 the lines before the last could hold nothing but four words.
  const auto loose = KnuthLinebreak(items, 1, 55, 10);
  EXPECT_EQ(loose.size(), tight.size() + 1);
  EXPECT_EQ(loose.back().Position, tight.back().Position);
}

TEST(KnuthLinebreak, NaNWidthKeepsEarlierParagraphs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Item> items = {Box(10), Glue(0, 1000, 0), Penalty(0, -1000, false), Glue(0, -1000, 0),
                                   Box(nan), Glue(0, 1000, 0), Penalty(0, -1000, false), Glue(0, -1000, 0),
                                   Box(7), Glue(0, 1000, 0), Penalty(0, -1000, false)};
  const auto lines = KnuthLinebreak(items, 0, 25, 2);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Position, 2);
  EXPECT_EQ(lines[1].Position, 6);
  // NaN is unequal to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(lines[1].Width));
  EXPECT_EQ(lines[2].Position, 10);
  // A sum that has taken in NaN stays NaN, so a width of 7 shows that the totals of the second
  // paragraph do not reach the third.
  EXPECT_EQ(lines[2].Width, 7);
}

TEST(KnuthLinebreak, FlaggedAndForcedPenaltiesInside) {
  // A forced break of -2000 inside a paragraph ends a line there too.
  const std::vector<Item> items = {Box(5), Penalty(0, -2000, false), Box(6), Glue(0, 1000, 0),
                                   Penalty(0, -1000, false)};
  const auto lines = KnuthLinebreak(items, 0, 25, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Position, 1);
  EXPECT_EQ(lines[1].Position, 4);
  // The width is 6 and not 11: the line after the forced break counts from zero.
  EXPECT_EQ(lines[1].Width, 6);
}

}  // namespace
}  // namespace folivant::canvas::text
