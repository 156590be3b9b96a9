/*
 * Checks how a drawing context turns its state into renderer calls. A test puts a Context on a
 * Recorder, changes paints, views or the coordinate system, draws, and reads back the matrix,
 * style, path or image that arrived. Nothing is rasterised, so results are compared as numbers on
 * a page of 100 × 50. The Recorder is declared before its Context and so outlives it.
 */
#include "canvas/context.h"

#include <gtest/gtest.h>

#include "canvas/canvas.h"
#include "canvas/geom/path_test_util.h"
#include "canvas/stroke_seam.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

// Takes the two rows in reading order: x' = a·x + b·y + c and y' = d·x + e·y + f, so c and f are
// the translation.
Matrix mat(double a, double b, double c, double d, double e, double f) {
  return Matrix{{{a, b, c}, {d, e, f}}};
}

// A failure is reported at this helper's line, so loops over cases add SCOPED_TRACE to tell which
// case it was.
void expectMatrix(const Matrix& got, const Matrix& want) {
  EXPECT_TRUE(got.Equals(want)) << got.String() << " want " << want.String();
}

// Records every call, in order, with nothing else.
class Recorder final : public Renderer {
 public:
  // Fields that a kind of call does not have stay at their defaults; `kind` is 'i', 'p' or 't'.
  struct Call {
    char kind;
    Matrix m;
    Style style;
    Path path;
    Image img;
  };
  std::vector<Call> calls;
  // The sides differ so that a swap of width and height shows up in the expected matrices.
  double w = 100, h = 50;

  void RenderImage(const Image& img, const Matrix& m) override {
    calls.push_back({'i', m, {}, {}, img});
  }
  void RenderPath(const Path& path, const Style& style, const Matrix& m) override {
    calls.push_back({'p', m, style, path, {}});
  }
  void RenderText(const std::shared_ptr<const Text>&, const Matrix& m) override {
    calls.push_back({'t', m, {}, {}, {}});
  }
  std::pair<double, double> Size() const override { return {w, h}; }
};

// A failed allocation is recorded as a test failure and yields an empty image, so the empty result
// is not dereferenced.
Image image(int w, int h) {
  auto img = Image::New(w, h);
  EXPECT_TRUE(img.has_value());
  return img ? *img : Image();
}

TEST(ContextTest, DefaultStyle) {
  Recorder r;
  Context ctx(r);
  const Style& s = ctx.CurrentStyle();
  EXPECT_TRUE(s.HasFill());
  EXPECT_EQ(s.Fill.Color, (RGBA{0, 0, 0, 255}));
  // `Stroke.Has()` asks for the paint alone; `HasStroke()`, used below, is also false when the
  // width is 0.
  EXPECT_FALSE(s.Stroke.Has());
  EXPECT_EQ(s.StrokeWidth, 1.0);
  EXPECT_TRUE(s.Dashes.empty());
  EXPECT_EQ(s.FillRule, NonZero);
  EXPECT_EQ(s.String(), "NonZero");
  // A stroke colour with width 0 draws no outline.
  ctx.SetStrokeColor({255, 0, 0, 255});
  ctx.SetStrokeWidth(0);
  EXPECT_FALSE(ctx.CurrentStyle().HasStroke());
  // Nothing to fill or stroke: nothing drawn.
  ctx.SetFillColor({0, 0, 0, 0});
  ctx.DrawPath(0, 0, ParsePath("M0 0H1V1z"));
  EXPECT_TRUE(r.calls.empty());
}

TEST(ContextTest, PushPop) {
  Recorder r;
  Context ctx(r);
  ctx.Push();
  ctx.SetFillColor({255, 0, 0, 255});
  ctx.Translate(5, 5);
  // The one draw after Pop proves both parts are restored: a kept translation would add (5, 5),
  // and a kept top-left origin would negate y.
  ctx.SetCoordSystem(OriginTopLeft);
  ctx.Pop();
  ctx.Pop();  // empty stack: nothing changes
  ctx.DrawPath(0, 0, ParsePath("M0 0H1V1z"));
  // ASSERT ends the test on a mismatch, so `calls[0]` is not read from an empty vector.
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].style.Fill.Color, (RGBA{0, 0, 0, 255}));
  expectMatrix(r.calls[0].m, Identity);
  EXPECT_EQ(ctx.StackDepth(), 0u);
}

TEST(ContextTest, ResetStyleKeepsViews) {
  Recorder r;
  Context ctx(r);
  ctx.SetFillColor({255, 0, 0, 255});
  ctx.Translate(1, 2);
  ctx.ResetStyle();
  EXPECT_EQ(ctx.CurrentStyle().Fill.Color, (RGBA{0, 0, 0, 255}));
  expectMatrix(ctx.View(), Identity.Translate(1, 2));
}

TEST(ContextTest, DrawMatrixPerCoordinateSystem) {
  // A mirrored axis gets scale -1 and its position is counted from the far edge: x = 100 - 10 =
  // 90, y = 50 - 10 = 40.
  struct Case {
    int cs;
    Matrix want;  // at (10, 10) on 100 × 50
  } cases[] = {
      {OriginBottomLeft, mat(1, 0, 10, 0, 1, 10)},
      {OriginBottomRight, mat(-1, 0, 90, 0, 1, 10)},
      {OriginTopRight, mat(-1, 0, 90, 0, -1, 40)},
      {OriginTopLeft, mat(1, 0, 10, 0, -1, 40)},
      {7, mat(1, 0, 10, 0, 1, 10)},  // other values act as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cs);
    Recorder r;
    Context ctx(r);
    ctx.SetCoordSystem(c.cs);
    ctx.DrawPath(10, 10, ParsePath("M0 0H1V1z"));
    ASSERT_EQ(r.calls.size(), 1u);
    expectMatrix(r.calls[0].m, c.want);
  }
}

TEST(ContextTest, ViewComposesNewestFirst) {
  Recorder r;
  Context ctx(r);
  ctx.Translate(10, 0);
  // The newest view acts on the path first: (1, 0) is scaled to (2, 0), then moved to (12, 0). The
  // opposite order would give 2 · (1 + 10) = 22.
  ctx.Scale(2, 2);
  ctx.DrawPath(0, 0, ParsePath("M0 0H1"));
  ASSERT_EQ(r.calls.size(), 1u);
  expectMatrix(r.calls[0].m, mat(2, 0, 10, 0, 2, 0));
  const Point p = r.calls[0].m.Dot({1, 0});
  EXPECT_DOUBLE_EQ(p.X, 12);
  EXPECT_DOUBLE_EQ(p.Y, 0);
  // The path is passed untransformed.
  EXPECT_EQ(r.calls[0].path.ToSVG(), "M0 0H1");
}

TEST(ContextTest, CoordViewMapsOnlyPositions) {
  Recorder r;
  Context ctx(r);
  // The rectangle is given by two corners: 20 wide for 2 units and 40 high for 4. Position (1, 1)
  // becomes (10 + 10, 20 + 10) = (20, 30), while the path itself keeps scale 1.
  ctx.SetCoordRect(Rect{10, 20, 30, 60}, 2, 4);  // scale 10 × 10, origin (10, 20)
  ctx.DrawPath(1, 1, ParsePath("M0 0H1"));
  ASSERT_EQ(r.calls.size(), 1u);
  expectMatrix(r.calls[0].m, mat(1, 0, 20, 0, 1, 30));
}

TEST(ContextTest, DrawImageStaysUpright) {
  Recorder r;
  Context ctx(r);
  ctx.SetCoordSystem(OriginTopLeft);
  const Image img = image(20, 10);
  // At 2 pixels per mm the 20 × 10 pixels cover 10 × 5 mm.
  ctx.DrawImage(10, 10, img, Resolution{2});
  ASSERT_EQ(r.calls.size(), 1u);
  const Matrix& m = r.calls[0].m;
  // Pixel (0, 0), the top-left corner, lands at 10 mm from the left and
  // 10 mm below the top; the image runs right and down, unmirrored.
  const Point tl = m.Dot({0, 10});  // top-left in pixel space (y up)
  EXPECT_NEAR(tl.X, 10, 1e-12);
  EXPECT_NEAR(tl.Y, 40, 1e-12);
  // The bottom-right corner is at x = 10 + 20/2 = 20 and y = 40 - 10/2 = 35.
  const Point br = m.Dot({20, 0});
  EXPECT_NEAR(br.X, 20, 1e-12);
  EXPECT_NEAR(br.Y, 35, 1e-12);
  EXPECT_GT(m.Det(), 0);  // not mirrored
  // A zero-size image draws nothing.
  ctx.DrawImage(0, 0, Image(), Resolution{1});
  EXPECT_EQ(r.calls.size(), 1u);
}

TEST(ContextTest, DrawImageMirroredSystemsStayUnmirrored) {
  for (int cs : {0, 1, 2, 3}) {
    SCOPED_TRACE(cs);
    Recorder r;
    Context ctx(r);
    ctx.SetCoordSystem(cs);
    ctx.DrawImage(0, 0, image(4, 2), Resolution{1});
    ASSERT_EQ(r.calls.size(), 1u);
    // A negative determinant would mean that one axis is flipped.
    EXPECT_GT(r.calls[0].m.Det(), 0);
  }
}

TEST(ContextTest, FitImage) {
  // The image is 200 × 100 and the box 50 × 50. Contain takes the smaller scale, 50/200 = 0.25,
  // and centres the 25 high result with (50 - 25)/2 = 12.5 below it. Cover takes the larger,
  // 50/100 = 0.5, and shows 50/0.5 = 100 columns, cutting 50 on each side. Fill scales each axis
  // by itself, as does the unknown value 9.
  struct Case {
    int fit;
    Rect rect;
    platform::image::ImagePoint subMin, subMax;
    // For Cover the translation is 0 although the crop starts at column 50: the matrix counts
    // pixels from the crop's own corner.
    Matrix m;
  } cases[] = {
      {ImageContain, {0, 12.5, 50, 37.5}, {0, 0}, {200, 100}, mat(0.25, 0, 0, 0, 0.25, 12.5)},
      {ImageCover, {0, 0, 50, 50}, {50, 0}, {150, 100}, mat(0.5, 0, 0, 0, 0.5, 0)},
      {ImageFill, {0, 0, 50, 50}, {0, 0}, {200, 100}, mat(0.25, 0, 0, 0, 0.5, 0)},
      {9, {0, 0, 50, 50}, {0, 0}, {200, 100}, mat(0.25, 0, 0, 0, 0.5, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fit);
    Recorder r;
    Context ctx(r);
    const Rect got = ctx.FitImage(image(200, 100), Rect{0, 0, 50, 50}, c.fit);
    EXPECT_TRUE(got.Equals(c.rect)) << got.String();
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].img.Bounds().Min, c.subMin);
    EXPECT_EQ(r.calls[0].img.Bounds().Max, c.subMax);
    expectMatrix(r.calls[0].m, c.m);
  }
}

TEST(ContextTest, FitImageDegenerate) {
  Recorder r;
  Context ctx(r);
  // An empty box or an empty image gives a zero rectangle and never reaches the renderer.
  EXPECT_TRUE(ctx.FitImage(image(2, 2), Rect{0, 0, 0, 5}, ImageFill).Zero());
  EXPECT_TRUE(ctx.FitImage(Image(), Rect{0, 0, 5, 5}, ImageFill).Zero());
  EXPECT_TRUE(r.calls.empty());
  // A thin image covering a wide box keeps at least one pixel column.
  ctx.FitImage(image(2, 1), Rect{0, 0, 1, 1000}, ImageCover);
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].img.Width(), 2);
  EXPECT_TRUE(std::isfinite(r.calls[0].m[0][0]));
}

TEST(ContextTest, FillStrokeAndCurrentPath) {
  Recorder r;
  Context ctx(r);
  ctx.SetStrokeColor({0, 0, 255, 255});
  ctx.Fill();  // empty path: nothing
  EXPECT_TRUE(r.calls.empty());
  ctx.MoveTo(0, 0);
  ctx.LineTo(1, 0);
  ctx.LineTo(1, 1);
  ctx.Close();
  ctx.Fill();
  ctx.MoveTo(0, 0);
  ctx.LineTo(2, 0);
  ctx.Stroke();
  ctx.MoveTo(0, 0);
  ctx.LineTo(3, 0);
  ctx.FillStroke();
  ASSERT_EQ(r.calls.size(), 3u);
  // The stroke colour was set at the start, so Fill must hide it for its own call only.
  EXPECT_FALSE(r.calls[0].style.Stroke.Has());
  EXPECT_TRUE(r.calls[0].style.HasFill());
  EXPECT_EQ(r.calls[0].path.ToSVG(), "M0 0H1V1z");
  EXPECT_FALSE(r.calls[1].style.HasFill());
  EXPECT_TRUE(r.calls[1].style.HasStroke());
  // Both paints are present here only if Fill and Stroke each put back the one they had hidden.
  EXPECT_TRUE(r.calls[2].style.HasFill());
  EXPECT_TRUE(r.calls[2].style.HasStroke());
  // The paints are back and the path is new.
  EXPECT_TRUE(ctx.CurrentStyle().HasFill());
  EXPECT_TRUE(ctx.CurrentStyle().HasStroke());
  // A path that was kept would still end at (3, 0).
  EXPECT_EQ(ctx.Pos(), (Point{0, 0}));
}

TEST(ContextTest, DashesKeptInStrokeWidths) {
  Recorder r;
  Context ctx(r);
  ctx.SetStrokeColor({0, 0, 0, 255});
  ctx.SetStrokeWidth(0.25);
  // Values scaled by the width of 0.25 would arrive as {0.25, 0.75} with offset 0.375.
  ctx.SetDashes(1.5, {1, 3});
  ctx.DrawPath(0, 0, ParsePath("M0 0H1"));
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_TRUE(r.calls[0].style.HasStroke());
  EXPECT_EQ(r.calls[0].style.Dashes, (std::vector<double>{1, 3}));
  EXPECT_EQ(r.calls[0].style.DashOffset, 1.5);
  // The context's own style is untouched.
  EXPECT_EQ(ctx.CurrentStyle().Dashes, (std::vector<double>{1, 3}));
}

TEST(ContextTest, DashCheckHidesOnlyTheShortPath) {
  if (!seam::StrokerWired()) GTEST_SKIP() << "stroker not wired yet";
  Recorder r;
  Context ctx(r);
  ctx.SetFillColor({0, 0, 0, 0});
  ctx.SetStrokeColor({0, 0, 0, 255});
  ctx.SetStrokeWidth(1);
  ctx.SetDashes(1.5, {1, 3});  // the offset starts in a gap ending at 4
  // Measured along the pattern, the first path runs from 1.5 to 2.5, wholly inside the gap from 1
  // to 4. The second runs to 11.5 and meets the dash from 4 to 5.
  ctx.DrawPath(0, 0, std::vector<Path>{ParsePath("M0 0H1"), ParsePath("M0 0H10")});
  // The short path is still passed on, with its stroke removed; the next path gets the full style
  // again.
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_FALSE(r.calls[0].style.HasStroke());
  EXPECT_TRUE(r.calls[1].style.HasStroke());
  EXPECT_EQ(r.calls[1].style.Dashes, (std::vector<double>{1, 3}));
}

TEST(ContextTest, ZIndexForwardedWhenOffered) {
  Canvas c(10, 10);
  Context ctx(c);
  ctx.SetZIndex(4);
  EXPECT_EQ(c.ZIndex(), 4);
  Recorder r;
  Context plain(r);
  // The Recorder has no z-index to set, and the context must still work with it afterwards.
  plain.SetZIndex(4);  // no layers: ignored
  EXPECT_EQ(plain.Width(), 100);
  EXPECT_EQ(plain.Height(), 50);
}

}  // namespace
}  // namespace folivant::canvas
