/*
 * Lays out short texts in DejaVu Sans and checks what the laid-out text reports: sizes, bounds,
 * fonts, walks over lines and spans, decorations and drawing as paths. A face made from one shared
 * family goes through a text box or a rich text into a `Text`, which a test then measures, walks
 * or renders into a recorder. Stored line positions grow downwards, while bounds, walkers and
 * rendering use upward coordinates, hence the negated y in the expectations. Several tests edit
 * spans or glyphs after layout to reach states they want to check.
 */
#include "canvas/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/fault.h"
#include "canvas/geom/path_queries.h"
#include "canvas/rich_text.h"
#include "platform/font/text_test_fonts.h"

namespace folivant::canvas {
namespace {

namespace tf = platform::font::testing;

std::shared_ptr<FontFamily> dejaVu() {
  // Built by the first test that asks for a face and shared afterwards. The load checks are not
  // fatal: a failed load is reported in that first test, and later tests still get the family,
  // without that style.
  static const std::shared_ptr<FontFamily> fam = [] {
    auto f = NewFontFamily("DejaVu Sans");
    EXPECT_TRUE(f->LoadFontFile(tf::kDejaVuSans, FontRegular).has_value());
    EXPECT_TRUE(f->LoadFontFile(tf::kDejaVuSansBold, FontBold).has_value());
    return f;
  }();
  return fam;
}

// Draws a bar of the run's width: the test's underline.
class barDecorator final : public FontDecorator {
 public:
  // One closed rectangle per call, so splitting a path counts the calls that built it. Its height
  // is a tenth of the face size and its width the run's, which lets a test read back both
  // arguments from the bounds.
  Path Decorate(const FontFace& face, double width) const override {
    Path p;
    const double h = face.Size / 10;
    p.MoveTo(0, -h);
    p.LineTo(width, -h);
    p.LineTo(width, 0);
    p.LineTo(0, 0);
    p.Close();
    return p;
  }
};

// Records what a renderer is given.
class recorder final : public Renderer {
 public:
  struct call {
    Path path;
    Style style;
    Matrix m;
  };
  // Images and texts are dropped, so the number of calls counts paths alone.
  void RenderImage(const Image&, const Matrix&) override {}
  void RenderPath(const Path& path, const Style& style, const Matrix& m) override { calls.push_back({path, style, m}); }
  void RenderText(const std::shared_ptr<const Text>&, const Matrix&) override {}
  std::pair<double, double> Size() const override { return {100, 100}; }
  std::vector<call> calls;
};

FaceRef face(double pt, std::vector<FaceOption> opts = {}) {
  return std::make_shared<const FontFace>(dejaVu()->Face(pt, opts));
}

Text box(const FaceRef& f, std::string_view s, double width = 0, TextAlign a = Left) {
  return NewTextBox(f, s, width, 0, a, Top, nullptr);
}

TEST(Text, Names) {
  EXPECT_EQ(HorizontalTB.String(), "HorizontalTB");
  EXPECT_EQ(VerticalLR.String(), "VerticalLR");
  // Values outside the named ones, negative ones included, must print as numbers and not be used
  // to look up a name.
  EXPECT_EQ(WritingMode(5).String(), "Invalid(5)");
  EXPECT_EQ(Upright.String(), "Upright");
  EXPECT_EQ(TextOrientation(-1).String(), "Invalid(-1)");
  EXPECT_EQ(FontMiddle.String(), "FontMiddle");
  EXPECT_EQ(VerticalAlign(9).String(), "Invalid(9)");
}

TEST(Text, WithoutLines) {
  const Text t;
  EXPECT_TRUE(t.Empty());
  EXPECT_EQ(t.Heights(), std::make_pair(0.0, 0.0));
  EXPECT_TRUE(t.Bounds().Zero());
  EXPECT_TRUE(t.OutlineBounds().Zero());
  EXPECT_TRUE(t.Fonts().empty());
  EXPECT_FALSE(t.MostCommonFontFace().has_value());
  int calls = 0;
  t.WalkLines([&](double, const std::vector<TextSpan>&) { ++calls; });
  t.WalkSpans([&](double, double, const TextSpan&) { ++calls; });
  t.WalkDecorations([&](const Paint&, const Path&) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(Text, HeightsAndBounds) {
  const FaceRef f = face(12);
  const FontMetrics m = f->Metrics();
  const Text t = box(f, "ab\ncd");
  ASSERT_EQ(t.Lines(), 2);
  const auto [above, below] = t.Heights();
  EXPECT_NEAR(above, 0, 1e-12);  // the first baseline sits one ascent down
  EXPECT_NEAR(below, t.lines[1].y + m.Descent, 1e-12);
  const Rect r = t.Bounds();
  EXPECT_NEAR(r.Y1, 0, 1e-12);
  EXPECT_NEAR(r.Y0, -t.lines[1].y - m.Descent, 1e-12);
  EXPECT_EQ(r.X0, 0);
  EXPECT_NEAR(r.X1, t.Width, 1e-12);

  // Outline bounds lie inside the span boxes for these letters.
  const Rect o = t.OutlineBounds();
  // A zero rectangle would pass the two checks below, since r runs from a negative Y0 up to 0;
  // this check rules it out.
  EXPECT_GT(o.X1, o.X0);
  EXPECT_GE(o.Y0, r.Y0 - 1e-9);
  EXPECT_LE(o.Y1, r.Y1 + 1e-9);

  // A coordinate that is not a number gives the zero rectangle.
  Text bad = t;
  // One bad span spoils the whole result: the second line is still good, yet no partial bounds may
  // come back.
  bad.lines[0].spans[0].X = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(bad.Bounds().Zero());
  EXPECT_TRUE(bad.OutlineBounds().Zero());
}

TEST(Text, UnreadableOutlineIsAFault) {
  Text t = box(face(12), "ab");
  // Changed after layout, so the fault has to come from reading the outline, not from shaping the
  // text.
  t.lines[0].spans[0].Glyphs[0].ID = 60000;
  EXPECT_THROW((void)t.OutlineBounds(), base::Fault);
  recorder r;
  try {
    t.RenderAsPath(r, Identity, 4);
    ADD_FAILURE() << "no fault";
  } catch (const base::Fault& f) {
    // The message must name the glyph, which is why this is a try block and not EXPECT_THROW.
    EXPECT_NE(std::string(f.what()).find("60000"), std::string::npos) << f.what();
  }
}

TEST(Text, FontsAndMostCommonFace) {
  const FaceRef regular = face(12);
  const FaceRef bold = face(12, {FontBold});
  const FaceRef big = face(20, {RGBA{255, 0, 0, 255}});
  RichText rt = NewRichText(regular);
  rt.Write("one ");
  rt.WriteFace(bold, "two ");
  rt.WriteFace(big, "three ");
  rt.Write("four");
  const Text t = rt.ToText(0, 0, Left, Top, nullptr);
  const auto fonts = t.Fonts();
  // Three faces give two fonts: the 12 and 20 point regular faces differ in size and fill but
  // share a font.
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_LE(fonts[0]->Name(), fonts[1]->Name());

  const auto common = t.MostCommonFontFace();
  ASSERT_TRUE(common.has_value());
  // The regular face leads by either measure: 8 characters against 6 and 4, and two spans against
  // one.
  EXPECT_EQ(common->Font, regular->Font);
  EXPECT_NEAR(common->Size, regular->Size, 1e-12);
  EXPECT_EQ(common->Style, FontRegular);
  EXPECT_EQ(common->Fill.Color.A, 255);
  EXPECT_EQ(common->Fill.Color.R, 0);
}

TEST(Text, WalkersReportDrawingCoordinates) {
  const Text t = box(face(12), "a\nb");
  std::vector<double> ys;
  t.WalkLines([&](double y, const std::vector<TextSpan>& spans) {
    ys.push_back(y);
    EXPECT_EQ(spans.size(), 1u);
  });
  ASSERT_EQ(ys.size(), 2u);
  // Compared exactly, since the walker should do no more than negate the stored y.
  EXPECT_EQ(ys[0], -t.lines[0].y);
  std::vector<std::pair<double, double>> at;
  t.WalkSpans([&](double x, double y, const TextSpan&) { at.emplace_back(x, y); });
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[1], std::make_pair(0.0, -t.lines[1].y));
}

TEST(Text, DecorationsRunAcrossSpans) {
  const auto bar = std::make_shared<const barDecorator>();
  const auto bar2 = std::make_shared<const barDecorator>();  // another object of the same kind
  const FaceRef plain = face(12, {bar});
  const FaceRef same = face(12, {FontBold, bar2});
  const FaceRef red = face(12, {RGBA{255, 0, 0, 255}, bar});
  const FaceRef large = face(24, {bar});

  // One underline per line across faces of one fill, a separate one in red.
  RichText rt = NewRichText(plain);
  rt.Write("aa ");
  rt.WriteFace(same, "bb ");
  rt.WriteFace(red, "cc");
  rt.Write(" dd\nee");
  const Text t = rt.ToText(0, 0, Left, Top, nullptr);
  std::vector<std::pair<Paint, Path>> got;
  t.WalkDecorations([&](const Paint& p, const Path& path) { got.emplace_back(p, path); });
  // Bars are gathered by fill over the whole text, so two lines and four faces give two calls,
  // black first because it is met first.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first.Color.R, 0);
  EXPECT_EQ(got[1].first.Color.R, 255);
  // Black: "aa bb " and "dd" on line 1 and "ee" on line 2: three bars.
  EXPECT_EQ(got[0].second.Split().size(), 3u);
  EXPECT_EQ(got[1].second.Split().size(), 1u);

  // A larger face inside the run gives the whole run its metrics.
  RichText rl = NewRichText(plain);
  rl.Write("aa ");
  rl.WriteFace(large, "BB");
  rl.Write(" cc");
  const Text tl = rl.ToText(0, 0, Left, Top, nullptr);
  int n = 0;
  tl.WalkDecorations([&](const Paint&, const Path& path) {
    ++n;
    // The height shows which face was handed to the decorator, the width that one bar covers all
    // three spans.
    EXPECT_NEAR(Bounds(path).H(), large->Size / 10, 1e-9);
    EXPECT_NEAR(Bounds(path).W(), tl.Width, 1e-9);
  });
  // Without this count the test would pass if the walker never called back.
  EXPECT_EQ(n, 1);
}

TEST(Text, RenderAsPathSnapsBaselines) {
  const Text t = box(face(12), "a");
  const double y = -t.lines[0].y;
  struct row {
    double resolution;
    platform::font::Hinting hinting;
    bool snapped;
  };
  // Snapping needs both vertical hinting and a resolution above zero; the second and third rows
  // each lack one.
  for (const row& r : {row{4, platform::font::VerticalHinting, true}, row{4, platform::font::NoHinting, false},
                       row{0, platform::font::VerticalHinting, false}}) {
    SCOPED_TRACE(r.resolution);
    Text h = t;
    // The copied text still points to the same const face as t, so hinting is set on a new face
    // and the span is pointed at it.
    auto f = std::make_shared<FontFace>(*h.lines[0].spans[0].Face);
    f->Hinting = r.hinting;
    h.lines[0].spans[0].Face = f;
    recorder rec;
    const Matrix m = Identity.Translate(0, 10.3);
    h.RenderAsPath(rec, m, r.resolution);
    ASSERT_EQ(rec.calls.size(), 1u);
    const double ty = rec.calls[0].m[1][2];
    if (r.snapped) {
      // At resolution 4 a snapped baseline lies on a multiple of 0.25, so ty times 4 is whole.
      EXPECT_NEAR(ty * r.resolution, std::round(ty * r.resolution), 1e-9);
    } else {
      EXPECT_NEAR(ty, 10.3 + y, 1e-12);
    }
    EXPECT_FALSE(rec.calls[0].path.Empty());
  }
}

TEST(TextSpanObject, HeightsAndView) {
  const FaceRef f = face(12);
  const FontMetrics m = f->Metrics();
  TextSpanObject o;
  o.Height = 10;
  o.X = 1;
  o.Y = 2;
  struct row {
    VerticalAlign va;
    double above, below;
  };
  // Above and below add up to the height of 10 in each row. FontMiddle centres the object halfway
  // between ascent and descent: with an ascent of 9 and a descent of 3 the centre is 3 up, giving
  // 8 above and 2 below. An unknown alignment acts as Baseline.
  for (const row& r : {row{Baseline, 10, 0}, row{FontTop, m.Ascent, 10 - m.Ascent},
                       row{FontMiddle, (m.Ascent - m.Descent + 10) / 2, (10 - (m.Ascent - m.Descent)) / 2},
                       row{FontBottom, 10 - m.Descent, m.Descent}, row{VerticalAlign(7), 10, 0}}) {
    SCOPED_TRACE(r.va.String());
    o.VAlign = r.va;
    const auto [above, below] = o.Heights(*f);
    EXPECT_NEAR(above, r.above, 1e-12);
    EXPECT_NEAR(below, r.below, 1e-12);
    const Matrix v = o.View(*f, 5, 6);
    // The object's own offset adds to the position, 5 + 1 across and 6 + 2 up, and the origin then
    // drops by the part below the baseline.
    EXPECT_NEAR(v[0][2], 6, 1e-12);
    EXPECT_NEAR(v[1][2], 8 - r.below, 1e-12);
  }
}

}  // namespace
}  // namespace folivant::canvas
