/*
 * Pins down the Path container: queries, comparison, copying, Append against Join, and the byte
 * form. Small paths are built with the builders or given as raw value lists, and results are
 * compared as whole paths, segment counts or stored values. Append keeps both operands as they
 * are, while Join fuses subpaths that meet at a point. The byte tests damage one valid
 * serialisation in chosen places and require the target path to survive each failed decode.
 */
#include "canvas/geom/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace folivant::canvas {
namespace {

using D = std::vector<double>;

// Encloses the triangle (0, 0), (1, 0), (1, 1) with four segments of four values each. The byte
// tests rely on those 16 values, which take 128 bytes.
Path Square() {
  Path p;
  p.MoveTo(0, 0);
  p.LineTo(1, 0);
  p.LineTo(1, 1);
  p.Close();
  return p;
}

Path Line(double x0, double y0, double x1, double y1) {
  Path p;
  p.MoveTo(x0, y0);
  p.LineTo(x1, y1);
  return p;
}

// The argument is a winding number, so the sign matters to Positive and Negative but not to
// EvenOdd or NonZero. A value outside the named rules fills nothing and prints its number.
TEST(FillRule, FillsAndString) {
  EXPECT_TRUE(EvenOdd.Fills(-1));
  EXPECT_FALSE(Positive.Fills(-1));
  EXPECT_TRUE(Negative.Fills(-1));
  EXPECT_TRUE(NonZero.Fills(-1));
  EXPECT_FALSE(EvenOdd.Fills(2));
  EXPECT_FALSE((FillRule{7}).Fills(1));
  EXPECT_EQ(EvenOdd.String(), "EvenOdd");
  EXPECT_EQ((FillRule{7}).String(), "FillRule(7)");
  EXPECT_EQ((FillRule{-1}).String(), "FillRule(-1)");
}

TEST(Path, Inspection) {
  const Path sq = Square();
  EXPECT_FALSE(sq.Empty());
  EXPECT_EQ(sq.Len(), 4);
  EXPECT_TRUE(sq.Closed());
  EXPECT_FALSE(sq.PointClosed());
  EXPECT_EQ(sq.Pos(), (Point{0, 0}));
  EXPECT_EQ(sq.StartPos(), (Point{0, 0}));
  EXPECT_FALSE(sq.HasSubpaths());
  EXPECT_EQ(sq.Coords(), (std::vector<Point>{{0, 0}, {1, 0}, {1, 1}, {0, 0}}));

  // Empty is about drawn segments, not stored ones: a lone MoveTo has Len 1 and still counts as
  // empty.
  Path lone;
  lone.MoveTo(3, 4);
  EXPECT_TRUE(lone.Empty());
  EXPECT_EQ(lone.Len(), 1);
  EXPECT_EQ(Path().Len(), 0);
  EXPECT_EQ(Path().Pos(), (Point{0, 0}));

  Path two = Square();
  two.MoveTo(5, 5);
  two.LineTo(6, 5);
  EXPECT_TRUE(two.HasSubpaths());
  EXPECT_EQ(two.StartPos(), (Point{5, 5}));
  EXPECT_EQ(two.Pos(), (Point{6, 5}));

  Path ellipse;  // a curve loop: the zero-length Close adds no point
  ellipse.MoveTo(2, 0);
  ellipse.ArcTo(2, 1, 0, false, true, -2, 0);
  ellipse.ArcTo(2, 1, 0, false, true, 2, 0);
  ellipse.Close();
  EXPECT_EQ(ellipse.Coords().size(), 3u);
  EXPECT_TRUE(ellipse.PointClosed());
}

TEST(Path, EqualsAndSane) {
  EXPECT_TRUE(Square().Equals(Square()));
  // Together with the 1e-9 case below, this brackets the tolerance of Equals: a difference of
  // 1e-11 passes, one of 1e-9 does not.
  Path near = Path::FromData(D{1, 0, 0, 1, 2, 1 + 1e-11, 0, 2});
  EXPECT_TRUE(near.Equals(Line(0, 0, 1, 0)));
  EXPECT_FALSE(Line(0, 0, 1, 0).Equals(Line(0, 0, 1, 1e-9)));
  EXPECT_FALSE(Square().Equals(Line(0, 0, 1, 0)));

  EXPECT_TRUE(Square().Sane());
  const double inf = std::numeric_limits<double>::infinity();
  Path bad;
  bad.MoveTo(0, 0);
  bad.LineTo(inf, 0);  // stored as given
  EXPECT_EQ(bad.Data()[5], inf);
  EXPECT_FALSE(bad.Sane());
  // The end points are finite here, so Sane has to look at control points too.
  Path badControl;
  badControl.MoveTo(0, 0);
  badControl.CubeTo(std::nan(""), 1, 2, 2, 3, 0);
  EXPECT_FALSE(badControl.Sane());
}

TEST(Path, CopyAppendReset) {
  Path a = Square();
  Path b = a.Copy();
  b.LineTo(9, 9);
  EXPECT_EQ(a, Square());  // copies are independent

  Path target = Line(0, 0, 5, 5);
  target.LineTo(7, 0);
  a.CopyTo(target);
  EXPECT_EQ(target, a);

  Path lone;
  lone.MoveTo(3, 3);
  lone.Append(Line(0, 0, 1, 0));
  EXPECT_EQ(lone, Line(0, 0, 1, 0));  // the lone MoveTo is dropped
  Path emptyAdd;
  emptyAdd.MoveTo(7, 7);
  Path l = Line(0, 0, 1, 0);
  l.Append(emptyAdd);
  EXPECT_EQ(l, Line(0, 0, 1, 0));
  // The first added line starts at (1, 0), where l ends, yet keeps its own MoveTo: 2 + 2 + 2
  // segments make 6.
  l.Append(Line(1, 0, 2, 0), Line(5, 5, 6, 6));  // nothing merged
  EXPECT_EQ(l.Len(), 6);
  // Source and destination are the same list, so Append must not read from storage that its own
  // growth has invalidated.
  l.Append(l);
  EXPECT_EQ(l.Len(), 12);

  l.Reset();
  EXPECT_TRUE(l.Data().empty());

  // A missing entry is skipped by Merge, leaving 4 + 2 segments.
  Paths list{Square(), std::nullopt, Line(5, 5, 6, 6)};
  EXPECT_FALSE(list.Empty());
  EXPECT_EQ(list.Merge().Len(), 6);
  EXPECT_TRUE((Paths{std::nullopt, Path()}).Empty());
  EXPECT_TRUE(Paths{}.Empty());
}

TEST(Path, Join) {
  Path a = Line(0, 0, 1, 0);
  // The first segment after the seam goes through the builder again, which merges the two
  // collinear lines into one.
  a.Join(Line(1, 0, 2, 0));
  EXPECT_EQ(a, Line(0, 0, 2, 0));

  Path b = Line(0, 0, 1, 0);
  Path q;
  q.MoveTo(1, 0);
  q.LineTo(1, 1);
  q.LineTo(0, 1);
  q.Close();
  // The Close of q pointed to (1, 0); after the join it must point to (0, 0), the start of the
  // combined subpath.
  b.Join(q);
  EXPECT_EQ(b.Data(), (D{1, 0, 0, 1, 2, 1, 0, 2, 2, 1, 1, 2, 2, 0, 1, 2, 32, 0, 0, 32}));

  Path c = Line(0, 0, 1, 0);
  c.Join(Line(5, 5, 6, 6));  // not at the seam: appended whole
  EXPECT_EQ(c.Len(), 4);
  Path empty;
  empty.Join(Line(1, 1, 2, 2));
  EXPECT_EQ(empty, Line(1, 1, 2, 2));
  Path d = Line(0, 0, 1, 0);
  d.Join(Path());
  EXPECT_EQ(d, Line(0, 0, 1, 0));
}

TEST(Path, BytesRoundTrip) {
  Path p = Square();
  p.ArcTo(2, 1, 30, true, false, 4, 4);
  Path back;
  ASSERT_TRUE(back.FromBytes(p.ToBytes()));
  EXPECT_EQ(back, p);
  Path none;
  ASSERT_TRUE(none.FromBytes(Path().ToBytes()));
  EXPECT_TRUE(none.Data().empty());
}

TEST(Path, CorruptBytesLeaveThePathUnchanged) {
  const std::string good = Square().ToBytes();
  // Overwrites one stored value, least significant byte first. Values begin at byte 16, after 8
  // bytes of marker and 8 of count, so index 4, the first LineTo's command, is at byte 48.
  auto withValue = [&](size_t index, double v) {
    std::string b = good;
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int k = 0; k < 8; ++k) b[16 + 8 * index + k] = static_cast<char>((bits >> (8 * k)) & 0xff);
    return b;
  };
  std::string countTooBig = good;
  // Byte 8 is the lowest of the count, so it becomes 100 and calls for 800 bytes.
  countTooBig[8] = 100;
  std::string hugeCount = good;
  // Byte 15 is the highest of the count; times 8 the result no longer fits in 64 bits, so a check
  // on the product alone could be fooled. Only failure is required here, not a particular message.
  hugeCount[15] = 0x7f;
  struct Case {
    const char* name;
    std::string bytes;
    const char* want;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 1), "decode path: expected 128 bytes of values, found 127"},
      {"no marker", "garbage", "decode path: not a serialised path"},
      {"count too big", countTooBig, "decode path: expected 800 bytes of values, found 128"},
      {"count beyond the limit", hugeCount, ""},
      {"unknown command", withValue(4, 3.0), "decode path: unknown command value 3 at index 4"},
      {"mismatched command", withValue(7, 4.0), "decode path: command values of the segment at index 4 do not match"},
      {"not starting with MoveTo", withValue(0, 2.0), "decode path: list does not start with MoveTo"},
      {"segment cut short", withValue(12, 8.0), "decode path: segment at index 12 is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a path unlike the encoded one, so that a partial decode would show in the last
    // comparison.
    Path p = Line(7, 7, 8, 8);
    const base::Status st = p.FromBytes(c.bytes);
    ASSERT_FALSE(st);
    if (*c.want) {
      EXPECT_EQ(st.error().Message(), c.want);
    }
    EXPECT_EQ(p, Line(7, 7, 8, 8));
  }
}

}  // namespace
}  // namespace folivant::canvas
