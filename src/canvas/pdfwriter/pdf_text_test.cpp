/*
 * Checks the PDF text operators byte for byte, at two levels. Some tests draw laid-out text into a
 * whole document and inspect the first page's content; the others drive a page writer directly
 * through a fixture and compare its buffer. Glyph codes are handed out in order of first use and
 * text state carries over between calls, so expected strings depend on the order of the calls
 * before them.
 */
#include "canvas/pdfwriter/pdf_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/fault.h"
#include "canvas/color.h"
#include "canvas/pdfwriter/file_writer.h"
#include "canvas/pdfwriter/pdf_test_util.h"
#include "canvas/rich_text.h"
#include "platform/font/text_test_fonts.h"

namespace folivant::canvas::pdfwriter {
namespace {

using testing::B;
using testing::FirstPageContent;

namespace ft = platform::font::testing;

// Page units are millimetres: 72 / 25.4 = 2.8346457 points each.
constexpr std::string_view kInit = "2.8346457 0 0 2.8346457 0 0 cm";

// A failed load is only a non-fatal expectation, so the family is still returned, without that
// face.
std::shared_ptr<FontFamily> family(const std::string& file, const std::string& name = "Test", int style = 0) {
  auto f = NewFontFamily(name);
  EXPECT_TRUE(f->LoadFontFile(file, FontStyle(style)).has_value()) << file;
  return f;
}

std::shared_ptr<const Text> line(const FaceRef& face, const std::string& s) {
  return std::make_shared<const Text>(NewTextLine(face, s, Left));
}

// The content after the initial transform of a document drawn by draw.
std::string ops(const std::function<void(PDF&)>& draw) {
  // The prefix is checked, then cut by length, so callers can match from the first operator drawn.
  const std::string c = FirstPageContent(testing::Document(draw));
  EXPECT_TRUE(c.starts_with(kInit)) << c;
  return c.substr(kInit.size());
}

size_t count(const std::string& s, std::string_view what) {
  size_t n = 0;
  // Resumes one byte after each hit, so overlapping matches would count too.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The 12 pt face appears as 12 * 25.4 / 72 = 4.2333333 mm. "Hello, world" has nine distinct
// characters, so its repeated l and o reuse codes 3 and 4.
TEST(PdfText, SpanIsOneTextObjectWithSubsetCodes) {
  auto fam = family(ft::kDejaVuSans);
  auto face = std::make_shared<const FontFace>(fam->Face(12));
  const std::string c = ops([&](PDF& p) {
    p.RenderText(line(face, "Hello, world"), Identity.Translate(10, 280));
    p.RenderText(line(face, "low"), Identity.Translate(10, 270));
  });
  // Codes from 1 in order of first use; code 9 ("d") is 00 and "\t".
  const std::string first =
      std::string(" BT /F0 4.2333333 Tf 10 280 Td[(") + B("\0\1\0\2\0\3\0\3\0\4\0\5\0\6\0\7\0\4\0\\b\0\3\0\\t") + ")]TJ ET";
  EXPECT_TRUE(c.starts_with(first)) << c;
  // The second span reuses the font and its codes: no second Tf.
  EXPECT_EQ(count(c, " Tf"), 1u);
  // BT resets the PDF text matrix to identity, so the move is written from the origin as 10 270,
  // not as 0 -10 from the first span. The letters l, o and w already hold codes 3, 4 and 7.
  EXPECT_TRUE(c.ends_with(B(" BT 10 270 Td[(\0\3\0\4\0\7)]TJ ET"))) << c;
  EXPECT_EQ(count(c, " Tr"), 0u);
}

// Only the regular face is loaded, so the bold request has to be synthesised. Mode 2 fills and
// then strokes the outlines; the expected pen is 0.04 of the font size: 0.04 * 4.2333333 =
// .16933333.
TEST(PdfText, FauxBoldStrokesWithAWidthScaledByTheSize) {
  auto fam = family(ft::kDejaVuSans);
  auto face = std::make_shared<const FontFace>(fam->Face(12, {FontBold}));
  ASSERT_GT(face->FauxBold, 0);
  const std::string c = ops([&](PDF& p) { p.RenderText(line(face, "Hi"), Identity.Translate(10, 280)); });
  EXPECT_NE(c.find(" 2 Tr"), std::string::npos) << c;
  EXPECT_NE(c.find(" .16933333 w"), std::string::npos) << c;
}

// One face yields two font resources: the Latin span is written as plain bytes in a Type1 standard
// font (F0), the Japanese span as codes in an embedded Type0 font (F1). The loaded file is DejaVu
// Sans Bold, so the Helvetica name in the output cannot come from the file.
TEST(PdfText, StandardFontOnlyWhenTheSpanFitsTheCodePage) {
  auto fam = family(ft::kDejaVuSansBold, "Helvetica", 262);
  ASSERT_TRUE(platform::font::testing::TextTestFonts().size() > 0);
  auto face = std::make_shared<const FontFace>(fam->Face(12, {FontStyle(262)}));
  const std::string doc = testing::Document([&](PDF& p) {
    p.RenderText(line(face, "Hello (x)"), Identity.Translate(10, 280));
    p.RenderText(line(face, "日本"), Identity.Translate(10, 270));
  });
  const std::string c = FirstPageContent(doc);
  EXPECT_NE(c.find(" BT /F0 4.2333333 Tf 10 280 Td[(Hello \\(x\\))]TJ ET"), std::string::npos) << c;
  EXPECT_NE(c.find(" BT /F1 4.2333333 Tf"), std::string::npos) << c;
  EXPECT_NE(doc.find("/Type/Font/Subtype/Type1/BaseFont/Helvetica-BoldOblique/Encoding/WinAnsiEncoding"),
            std::string::npos);
  EXPECT_NE(doc.find("/Subtype/Type0"), std::string::npos);
}

TEST(PdfText, Windows1252OfNormalisedText) {
  struct Case {
    std::string text;
    bool fits;
  };
  const Case cases[] = {
      {"Hello", true},      {"\u2009", true},  // thin space: NFKC gives a space
      {"\uFB01", true},                          // fi ligature: f and i
      {"\u20AC\u00E9", true}, {"日", false},
      {"\u3000", true},                          // ideographic space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    text::Glyph g;
    g.Text = c.text;
    EXPECT_EQ(fitsWindows1252({g}), c.fits);
  }
  EXPECT_EQ(nfkc("\uFB01"), U"fi");
  // The euro sign shows that this is not Latin-1, which has a control character at 0x80; é has the
  // same byte in both.
  EXPECT_EQ(windows1252Byte(U'\u20AC'), 0x80);
  EXPECT_EQ(windows1252Byte(U'\u00E9'), 0xE9);
  EXPECT_EQ(windows1252Byte(U'\u65E5'), -1);
}

// A page writer with DejaVu Sans selected at 10 mm inside a text object.
struct Fixture {
  // Declaration order matters: the writer is built on the output, and the page comes from the
  // writer, which must outlive this raw pointer.
  StringOutput out;
  pdfWriter w{out};
  pdfPageWriter* pw = w.NewPage(210, 297);
  std::shared_ptr<const Font> font;

  explicit Fixture(const std::string& file = ft::kDejaVuSans) {
    auto f = LoadFontFile(file, FontRegular);
    EXPECT_TRUE(f.has_value());
    font = *f;
    pw->buf.clear();
    pw->StartTextObject();
    pw->SetFont(font, text::LeftToRight, 10, false);
    // Drops the BT and Tf just written but keeps the state they set, so tests start inside a text
    // object with the font selected and see only their own operators.
    pw->buf.clear();
  }
  // The advance is the font's own plus extra, in font units; with extra 0 the glyph needs no
  // adjustment.
  text::Glyph glyph(char32_t r, int32_t extra = 0) const {
    text::Glyph g;
    g.ID = font->GlyphIndex(r);
    g.XAdvance = font->GlyphAdvance(g.ID) + extra;
    return g;
  }
};

// TJ numbers are thousandths of the font size and are subtracted from the position, so a wider
// advance gives a negative number. At 1000 units per em, 20 extra units become -20. An adjustment
// after a list's last glyph is followed by an empty string operand.
TEST(PdfText, AdjustmentsWhereShapedAdvancesDiffer) {
  Fixture fx(ft::TextTestFont("zero-os2.ttf"));  // 1000 units per em
  struct Case {
    const char* name;
    std::vector<text::Glyph> glyphs;
    std::string want;
  };
  const Case cases[] = {
      {"wider by 20", {fx.glyph('A', 20), fx.glyph(' ')}, B("[(\0\1) -20 (\0\2)]TJ")},
      {"narrower by 20", {fx.glyph('A', -20), fx.glyph(' ')}, B("[(\0\1) 19 (\0\2)]TJ")},
      {"last glyph adjusted", {fx.glyph('A'), fx.glyph(' ', 5)}, B("[(\0\1\0\2) -5 ()]TJ")},
      {"empty list", {}, "[()]TJ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the buffer is reset; the subset persists, so A and the space keep codes 1 and 2 in
    // later cases.
    fx.pw->buf.clear();
    fx.pw->WriteText(HorizontalTB, {c.glyphs});
    EXPECT_EQ(fx.pw->buf, c.want);
  }
}

TEST(PdfText, MissingGlyphsCarryTheirCharactersAsActualText) {
  // Every character without a glyph shows glyph 0, whose ToUnicode entry
  // is U+FFFD: each goes in a marked span whose actual text is its own.
  Fixture fx;
  text::Glyph a = fx.glyph('A'), missing, emoji;
  a.Text = "A";
  missing.Text = "\u0915";
  emoji.Text = "\U0001F600";
  // Using glyph 0's own advance keeps adjustments out of the expected arrays.
  missing.XAdvance = emoji.XAdvance = fx.font->GlyphAdvance(0);
  fx.pw->WriteGlyphs(HorizontalTB, {a, missing, a, emoji});
  // Marked-content operators cannot stand inside a TJ array, so the array is closed before each
  // span and reopened after it, leaving an empty one at the end. Actual text is UTF-16BE after the
  // FEFF mark, hence the surrogate pair D83D DE00 for U+1F600.
  EXPECT_EQ(fx.pw->buf, B("[(\0\1)]TJ /Span<</ActualText<FEFF0915>>>BDC[(\0\0)]TJ EMC[(\0\1)]TJ "
                          "/Span<</ActualText<FEFFD83DDE00>>>BDC[(\0\0)]TJ EMC[()]TJ"));
}

// Spacing past what an int64 holds (a huge value or a tiny font size)
// saturates; NaN moves by 0.
TEST(PdfText, AdjustmentsPastTheIntegerRangeSaturate) {
  // The sign flips because positive spacing moves forward while TJ subtracts. Both limits have
  // magnitude 2^63 - 1, one short of the int64 minimum, so negating either cannot overflow.
  Fixture fx(ft::TextTestFont("zero-os2.ttf"));
  const struct {
    double spacing;
    const char* want;
  } cases[] = {
      {1e300, "[ -9223372036854775807]TJ"},
      {-1e300, "[ 9223372036854775807]TJ"},
      {std::numeric_limits<double>::quiet_NaN(), "[ 0]TJ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    fx.pw->buf.clear();
    fx.pw->WriteText(HorizontalTB, {TextItem(c.spacing)});
    EXPECT_EQ(fx.pw->buf, c.want);
  }
}

TEST(PdfText, CodesAreEscapedInLiteralStrings) {
  Fixture fx;
  FontSubsetter& sub = fx.w.fonts.fontSubset.at(fx.font.get());
  // Uses up codes 1 to 0x0A27, so the next new glyph gets code 0x0A28. Its bytes are a line feed
  // and an opening parenthesis, and both need escaping.
  for (uint16_t g = 1; g < 0x0A28; ++g) sub.Get(g);
  text::Glyph g;
  g.ID = 0x0A28;
  g.XAdvance = fx.font->GlyphAdvance(g.ID);
  fx.pw->WriteText(HorizontalTB, {std::vector<text::Glyph>{g}});
  EXPECT_EQ(fx.pw->buf, "[(\\n\\()]TJ");
}

TEST(PdfText, TextPositionMovesAndDegenerateMatrices) {
  Fixture fx;
  fx.pw->SetTextPosition(Identity.Translate(10, 20));
  fx.pw->SetTextPosition(Identity.Translate(10, 20));  // unchanged: nothing
  fx.pw->SetTextPosition(Identity.Scale(2, 2).Translate(1, 1));
  fx.pw->SetTextPosition(Identity.Scale(2, 2).Translate(3, 1));  // same linear part: a relative move
  // The third call changes the linear part and needs a full Tm. The fourth moves the origin from
  // (2, 2) to (6, 2); Td operands are in the scaled text space, so the difference of 4 is written
  // as 2.
  EXPECT_EQ(fx.pw->buf, " 10 20 Td 2 0 0 2 2 2 Tm 2 0 Td");
  fx.pw->buf.clear();
  const Matrix flat{{{0, 0, 5}, {0, 0, 6}}};
  fx.pw->SetTextPosition(flat);
  fx.pw->SetTextPosition(Matrix{{{0, 0, 7}, {0, 0, 8}}});
  // No inverse to move relatively: the full matrix both times, no fault.
  EXPECT_EQ(fx.pw->buf, " 0 0 0 0 5 6 Tm 0 0 0 0 7 8 Tm");
}

// The fixture is already inside a text object, so starting another faults. Once it is ended, even
// writing an empty item list faults.
TEST(PdfText, TextObjectPreconditionsAreFaults) {
  Fixture fx;
  EXPECT_THROW(fx.pw->StartTextObject(), base::Fault);
  fx.pw->EndTextObject();
  try {
    fx.pw->SetTextRenderMode(2);
    FAIL();
  } catch (const base::Fault& f) {
    EXPECT_EQ(f.Message(), "must be in text object");
  }
  EXPECT_THROW(fx.pw->EndTextObject(), base::Fault);
  EXPECT_THROW(fx.pw->WriteText(HorizontalTB, {}), base::Fault);
}

TEST(PdfText, StringItemsUseTheCmapAndKerning) {
  Fixture fx;
  fx.pw->WriteText(HorizontalTB, {std::string("AV"), 2.5});
  // The expected output follows the font's kerning: a nonzero pair value splits A and V into
  // separate strings, otherwise they share one.
  const int k = fx.font->Kerning(fx.font->GlyphIndex('A'), fx.font->GlyphIndex('V'));
  if (k != 0) {
    EXPECT_TRUE(fx.pw->buf.starts_with(B("[(\0\1) "))) << fx.pw->buf;
  } else {
    EXPECT_TRUE(fx.pw->buf.starts_with(B("[(\0\1\0\2)"))) << fx.pw->buf;
  }
  // 2.5 mm at a size of 10 mm is 250 thousandths, negated. A bare number item ends the array
  // without the empty string that a glyph list adds.
  EXPECT_TRUE(fx.pw->buf.ends_with(" -250]TJ")) << fx.pw->buf;
}

TEST(PdfText, HorizontalAndVerticalUsesAreTwoFontObjectsWithOneGlyphList) {
  auto fam = family(ft::kDejaVuSans);
  auto face = std::make_shared<const FontFace>(fam->Face(12));
  auto h = std::make_shared<Text>(NewTextLine(face, "ab", Left));
  auto v = std::make_shared<Text>(NewTextLine(face, "ba", Left));
  // Only the direction of the finished layout changes, which is why these texts are not built with
  // the const helper. The vertical "ba" then shows codes 2 and 1, as assigned by the horizontal
  // "ab".
  for (auto& l : v->lines) {
    for (auto& s : l.spans) s.Direction = text::TopToBottom;
  }
  const std::string doc = testing::Document([&](PDF& p) {
    p.RenderText(h, Identity);
    p.RenderText(v, Identity);
  });
  EXPECT_EQ(count(doc, "/Subtype/Type0"), 2u);
  EXPECT_NE(doc.find("/Encoding/Identity-H"), std::string::npos);
  EXPECT_NE(doc.find("/Encoding/Identity-V"), std::string::npos);
  const std::string c = FirstPageContent(doc);
  EXPECT_NE(c.find(B("[(\0\1\0\2)]TJ")), std::string::npos);
  EXPECT_NE(c.find(B("[(\0\2\0\1)]TJ")), std::string::npos);
}

// The span has a face but no glyphs, only a canvas object, so having a face alone must not open a
// text object.
TEST(PdfText, InlineObjectsOnlyWriteNoTextObject) {
  auto fam = family(ft::kDejaVuSans);
  auto face = std::make_shared<const FontFace>(fam->Face(12));
  auto t = std::make_shared<Text>();
  Text::line l;
  TextSpan span;
  span.Face = face;
  auto inner = std::make_shared<Canvas>(5, 5);
  Path p;
  p.MoveTo(0, 0);
  p.LineTo(1, 0);
  p.LineTo(1, 1);
  p.Close();
  Style st;
  st.Fill = Paint::FromColor(Hex("#f00"));
  inner->RenderPath(p, st, Identity);
  TextSpanObject obj;
  obj.Canvas = inner;
  obj.Width = 5;
  obj.Height = 5;
  span.Objects.push_back(obj);
  l.spans.push_back(span);
  t->lines.push_back(l);
  const std::string c = ops([&](PDF& pdf) { pdf.RenderText(t, Identity); });
  EXPECT_EQ(c.find(" BT"), std::string::npos) << c;
  // The closed path needs no h operator here, since filling closes open subpaths implicitly.
  EXPECT_NE(c.find(" 1 0 0 rg 0 0 m 1 0 l 1 1 l f"), std::string::npos) << c;
}

}  // namespace
}  // namespace folivant::canvas::pdfwriter
