// Pages drawn apart from their document and placed into it give the file
// that drawing them into the document gives, byte for byte; a page whose
// glyph codes went stale is refused and changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "canvas/color.h"
#include "canvas/gradient.h"
#include "canvas/hatch.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/pdfwriter/pdf_test_util.h"
#include "canvas/rich_text.h"
#include "canvas/text.h"
#include "platform/font/text_test_fonts.h"

namespace folivant::canvas::pdfwriter {
namespace {

namespace ft = platform::font::testing;
using platform::image::Pixel;

using testing::Rect;

Image image(int w, int h, Pixel fill) {
  auto img = Image::New(w, h);
  EXPECT_TRUE(img.has_value());
  img->Fill(fill);
  return *img;
}

// The fonts of the pages: an embedded one and one written as the standard
// Helvetica (same program, another name).
struct Fonts {
  std::shared_ptr<FontFamily> embedded = NewFontFamily("Test");
  std::shared_ptr<const FontFace> face, helvetica;
  Fonts() {
    EXPECT_TRUE(embedded->LoadFontFile(ft::kDejaVuSans, FontRegular).has_value());
    face = std::make_shared<const FontFace>(embedded->Face(12));
    const Font& f = *embedded->Fonts().at(FontRegular);
    FontFace h = *face;
    h.Font = std::make_shared<Font>(f.SFNTPtr(), f.Shaper(), "Helvetica", FontRegular);
    helvetica = std::make_shared<const FontFace>(h);
  }
};

std::shared_ptr<Text> line(const std::shared_ptr<const FontFace>& face, const std::string& s,
                           text::Direction dir = text::LeftToRight) {
  auto t = std::make_shared<Text>(NewTextLine(face, s, Left));
  for (auto& l : t->lines) {
    for (auto& span : l.spans) span.Direction = dir;
  }
  return t;
}

// What one page shows, drawn onto a canvas.
using PageDrawing = std::function<void(Canvas&, const Fonts&)>;

std::unique_ptr<Canvas> draw(const PageDrawing& d, const Fonts& fonts) {
  auto c = std::make_unique<Canvas>(100, 100);
  d(*c, fonts);
  return c;
}

// The file of the pages drawn into the document one after the other.
std::string drawnIn(const std::vector<PageDrawing>& pages, const Fonts& fonts) {
  StringOutput out;
  PDF pdf(out, nullptr, 100, 100);
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) pdf.NewPage(100, 100);
    draw(pages[i], fonts)->RenderTo(pdf);
  }
  EXPECT_TRUE(pdf.Close());
  return testing::MaskCreationDate(out.Take());
}

// The file of the pages prepared apart and placed. ahead: every page is
// prepared before any is placed (with the codes of the empty document),
// else each just before it is placed. Pages refused are drawn in. With
// streams, each page's images are deflated ahead there, as a batch does.
std::string placed(const std::vector<PageDrawing>& pages, const Fonts& fonts, bool ahead, int* refused,
                   ImageStreams* streams = nullptr) {
  StringOutput out;
  PDF pdf(out, nullptr, 100, 100);
  if (streams != nullptr) pdf.SetImageStreams(streams);
  std::vector<std::unique_ptr<Canvas>> canvases;
  std::vector<PreparedPage> prepared;
  for (const PageDrawing& d : pages) canvases.push_back(draw(d, fonts));
  auto prepare = [&](const Canvas& c, std::shared_ptr<const GlyphCodes> codes) {
    if (streams != nullptr) streams->Prepare(c);
    return PreparePage(c, std::move(codes), DefaultOptions(), streams);
  };
  if (ahead) {
    const auto codes = pdf.GlyphCodesNow();
    for (const auto& c : canvases) prepared.push_back(prepare(*c, codes));
  }
  *refused = 0;
  // Placed pages come back once written: all but the open one, then that
  // one after Close; a page drawn in never does.
  std::vector<bool> placedPages;
  size_t back = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) pdf.NewPage(100, 100);
    back += pdf.TakeWrittenPages().size();
    EXPECT_EQ(back, static_cast<size_t>(std::count(placedPages.begin(), placedPages.end(), true)));
    if (!ahead) prepared.push_back(prepare(*canvases[i], pdf.GlyphCodesNow()));
    placedPages.push_back(pdf.SetPage(prepared[i]));
    if (!placedPages.back()) {
      ++*refused;
      canvases[i]->RenderTo(pdf);
    }
  }
  EXPECT_TRUE(pdf.Close());
  back += pdf.TakeWrittenPages().size();
  EXPECT_EQ(back, pages.size() - static_cast<size_t>(*refused));
  EXPECT_TRUE(pdf.TakeWrittenPages().empty());
  return testing::MaskCreationDate(out.Take());
}

TEST(PreparedPage, PlacedPagesGiveTheFileDrawingThemGives) {
  const Fonts fonts;
  const PageDrawing text = [](Canvas& c, const Fonts& f) {
    c.RenderText(line(f.face, "Hello"), Identity.Translate(10, 80));
    c.RenderText(line(f.helvetica, "Plain"), Identity.Translate(10, 70));
    c.RenderText(line(f.face, "Vertical", text::TopToBottom), Identity.Translate(50, 90));
  };
  const PageDrawing moreText = [](Canvas& c, const Fonts& f) {
    c.RenderText(line(f.helvetica, "Plain again"), Identity.Translate(10, 70));
    c.RenderText(line(f.face, "World, hello"), Identity.Translate(10, 80));
  };
  const PageDrawing oldGlyphs = [](Canvas& c, const Fonts& f) {
    c.RenderText(line(f.face, "Hell"), Identity.Translate(10, 80));
  };
  const Image logo = image(3, 2, {10, 20, 30, 0xFF});
  const Image veil = image(2, 2, {0, 0x40, 0, 0x80});
  const PageDrawing images = [&](Canvas& c, const Fonts&) {
    c.RenderImage(logo, Identity);
    c.RenderImage(veil, Identity.Translate(5, 5));
    c.RenderImage(image(3, 2, {10, 20, 30, 0xFF}), Identity.Translate(20, 20));
  };
  const PageDrawing paint = [](Canvas& c, const Fonts&) {
    Style translucent;
    translucent.Fill = Paint::FromColor(Hex("#ff000080"));
    c.RenderPath(Rect(0, 0, 10, 10), translucent, Identity);
    Grad g;
    g.Add(0, Hex("#f00"));
    g.Add(1, Hex("#00f"));
    Style shaded;
    shaded.Fill = Paint::FromGradient(g.ToLinear({0, 0}, {10, 0}));
    c.RenderPath(Rect(20, 0, 30, 10), shaded, Identity);
    Style hatched;
    hatched.Fill = Paint::FromPattern(NewLineHatch(Paint::FromColor(Hex("#0f0")), 0, 2, 0.5));
    c.RenderPath(Rect(40, 0, 50, 10), hatched, Identity);
  };
  // A group holding text, an image, a shading and a nested group.
  const PageDrawing groups = [&](Canvas& c, const Fonts& f) {
    c.RenderPath(Rect(0, 0, 5, 5), Style{}, Identity);
    c.BeginGroup(0.5, {0, 0, 100, 100});
    c.RenderText(line(f.face, "Grouped"), Identity.Translate(10, 60));
    c.RenderImage(logo, Identity.Translate(30, 30));
    c.BeginGroup(0.25, {0, 0, 50, 50});
    paint(c, f);
    c.GroupFallback();
    c.EndGroup();
    c.GroupFallback();
    c.EndGroup();
  };

  struct Case {
    const char* name;
    std::vector<PageDrawing> pages;
    int refusedAhead;  // prepared before any was placed
  };
  const Case cases[] = {
      {"text in both font kinds and directions", {text}, 0},
      {"images: an equal one twice, a transparent one; again on page 2", {images, images}, 0},
      {"opacity, shading and hatch", {paint}, 0},
      {"new glyphs on page 2 go stale when prepared ahead", {text, moreText}, 1},
      {"pages without text are never refused", {text, oldGlyphs, paint, images}, 1},
      {"groups among other pages", {images, groups, paint, groups}, 1},
      {"everything mixed", {images, text, groups, paint, moreText, images}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string want = drawnIn(c.pages, fonts);
    int refused = -1;
    EXPECT_EQ(placed(c.pages, fonts, false, &refused), want);
    EXPECT_EQ(refused, 0) << "prepared with the codes of the moment";
    EXPECT_EQ(placed(c.pages, fonts, true, &refused), want);
    EXPECT_EQ(refused, c.refusedAhead);
    // Images deflated ahead, an equal one's streams reused from page to
    // page, give the same file.
    for (const bool ahead : {false, true}) {
      SCOPED_TRACE(ahead ? "streams, ahead" : "streams");
      ImageStreams streams;
      EXPECT_EQ(placed(c.pages, fonts, ahead, &refused, &streams), want);
    }
  }
}

TEST(PreparedPage, StaleOrForeignCodesAreRefusedWithoutChange) {
  const Fonts fonts;
  Canvas a(100, 100), b(100, 100);
  a.RenderText(line(fonts.face, "ab"), Identity);
  b.RenderText(line(fonts.face, "cd"), Identity);

  StringOutput otherOut;
  PDF other(otherOut, nullptr, 100, 100);
  other.RenderText(line(fonts.face, "x"), Identity);

  StringOutput out;
  PDF pdf(out, nullptr, 100, 100);
  const auto codes = pdf.GlyphCodesNow();
  PreparedPage pa = PreparePage(a, codes, DefaultOptions());
  PreparedPage pb = PreparePage(b, codes, DefaultOptions());
  PreparedPage foreign = PreparePage(a, other.GlyphCodesNow(), DefaultOptions());
  EXPECT_FALSE(pdf.SetPage(foreign));
  ASSERT_TRUE(pdf.SetPage(pa));
  EXPECT_EQ(pdf.GlyphCodesNow(), pdf.GlyphCodesNow()) << "unchanged codes are one object";
  EXPECT_NE(pdf.GlyphCodesNow(), codes);
  pdf.NewPage(100, 100);
  EXPECT_FALSE(pdf.SetPage(pb)) << "c and d were numbered as a and b are now";
  EXPECT_FALSE(pdf.SetPage(pa)) << "a placed page is empty";
  b.RenderTo(pdf);
  ASSERT_TRUE(pdf.Close());

  // The same as drawing both pages in.
  StringOutput directOut;
  PDF direct(directOut, nullptr, 100, 100);
  a.RenderTo(direct);
  direct.NewPage(100, 100);
  b.RenderTo(direct);
  ASSERT_TRUE(direct.Close());
  EXPECT_EQ(testing::MaskCreationDate(out.Take()), testing::MaskCreationDate(directOut.Take()));
}

}  // namespace
}  // namespace folivant::canvas::pdfwriter
