/*
 * Checks Color's conversions against known values, and its JSON form in both directions. Most
 * tests walk a table of named cases, with SCOPED_TRACE putting the case's name into any failure.
 * Comparisons are exact where a value is passed through untouched and use a tolerance where
 * arithmetic lies between. The JSON tests compare whole texts and error messages, so key order and
 * wording are part of what they fix.
 */
#include "document/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "document/json.h"

namespace folivant::document {
namespace {

struct HexCase {
  const char* name;
  Color color;
  const char* hex;
};

TEST(ColorTest, ToHex) {
  // White components under an unknown space: a black result proves that they are not read.
  Color unknown = ColorRGB(1, 1, 1);
  unknown.space = "hsv";
  Color empty;  // zero colour: empty space
  // Worked values: 0.5 * 255 = 127.5 rounds up to 128 (80), gray 0.25 gives 63.75 and so 64 (40),
  // and L* 50 comes to about 118.9, so 119 (77).
  const HexCase cases[] = {
      {"half rounds away from zero", ColorRGB(1, 0.5, 0), "#ff8000"},
      {"out of range clamps", ColorRGB(-0.5, 1.5, 2), "#00ffff"},
      {"lab mid gray", ColorLab(50, 0, 0), "#777777"},
      {"lab white", ColorLab(100, 0, 0), "#ffffff"},
      {"cmyk black", ColorCMYK(0, 0, 0, 1), "#000000"},
      {"gray", ColorGray(0.25), "#404040"},
      {"spot without alternate", ColorSpotColor("Pantone 123"), "#000000"},
      {"spot with alternate ignores tint", ColorSpotColor("X", ColorCMYK(0, 1, 0, 0)), "#ff00ff"},
      {"unknown space", unknown, "#000000"},
      {"empty space", empty, "#000000"},
      {"not a number", ColorRGB(std::nan(""), 1, 0), "#00ff00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.color.ToHex(), c.hex);
  }
}

TEST(ColorTest, ToSRGBKeepsRGBUnclamped) {
  auto rgb = ColorRGB(-0.5, 1.5, 0.25).ToSRGB();
  // Exact equality is right here, since an RGB colour returns its stored numbers without
  // arithmetic.
  EXPECT_EQ(rgb[0], -0.5);
  EXPECT_EQ(rgb[1], 1.5);
  EXPECT_EQ(rgb[2], 0.25);
}

TEST(ColorTest, ToCMYK) {
  struct Case {
    const char* name;
    Color color;
    std::array<double, 4> cmyk;
  };
  Color tinted = ColorSpotColor("X", ColorCMYK(0, 1, 0, 0));
  // Were the tint applied, m would not stay at 1 in the last case.
  tinted.EditSpot().tint = 0.3;
  const Case cases[] = {
      {"red", ColorRGB(1, 0, 0), {0, 1, 1, 0}},
      {"black", ColorRGB(0, 0, 0), {0, 0, 0, 1}},
      {"white", ColorRGB(1, 1, 1), {0, 0, 0, 0}},
      {"gray keeps its level as k", ColorGray(0.25), {0, 0, 0, 0.75}},
      {"cmyk as stored", ColorCMYK(0.1, 0.2, 0.3, 0.4), {0.1, 0.2, 0.3, 0.4}},
      {"spot without alternate", ColorSpotColor("X"), {0, 0, 0, 1}},
      {"spot through its alternate (sRGB round trip)", tinted, {0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = c.color.ToCMYK();
    // The spot case goes from CMYK (0, 1, 0, 0) to sRGB (1, 0, 1) and back. The small tolerance
    // allows for rounding in the subtractions and divisions.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.cmyk[i], 1e-12) << i;
  }
}

TEST(ColorTest, ToSRGBBySpace) {
  auto cmykBlack = ColorCMYK(0, 0, 0, 1).ToSRGB();
  EXPECT_EQ(cmykBlack, (std::array<double, 3>{0, 0, 0}));
  auto gray = ColorGray(0.25).ToSRGB();
  EXPECT_EQ(gray, (std::array<double, 3>{0.25, 0.25, 0.25}));
  auto spot = ColorSpotColor("X").ToSRGB();
  EXPECT_EQ(spot, (std::array<double, 3>{0, 0, 0}));
  // Lab goes out clamped to 0..1.
  for (double v : ColorLab(50, 120, -120).ToSRGB()) {
    // This Lab colour is too saturated for sRGB, so without the clamp a channel would leave the
    // range.
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 1);
  }
}

TEST(ColorTest, ToLab) {
  auto red = ColorRGB(1, 0, 0).ToLab();
  // Half a unit of the second decimal, as the expected values are given to two.
  EXPECT_NEAR(red[0], 54.29, 0.005);
  EXPECT_NEAR(red[1], 80.81, 0.005);
  EXPECT_NEAR(red[2], 69.89, 0.005);
  auto white = ColorRGB(1, 1, 1).ToLab();
  // The matrices and the white point are rounded constants, so white comes close to (100, 0, 0)
  // without hitting it exactly.
  EXPECT_NEAR(white[0], 100, 0.00005);
  EXPECT_NEAR(white[1], 0, 0.00005);
  EXPECT_NEAR(white[2], 0, 0.00005);
  // A Lab colour answers its own values, even out of gamut.
  EXPECT_EQ(ColorLab(50, 120, -120).ToLab(), (std::array<double, 3>{50, 120, -120}));
}

// sRGB -> Lab -> sRGB returns to the start for in-gamut colours.
TEST(ColorTest, LabRoundTrip) {
  // Steps of 0.25 are exact in binary, so each loop reaches 1 itself: five values per channel, 125
  // colours. A step such as 0.1 would gather rounding errors and could miss the end.
  for (double r = 0; r <= 1; r += 0.25) {
    for (double g = 0; g <= 1; g += 0.25) {
      for (double b = 0; b <= 1; b += 0.25) {
        SCOPED_TRACE(testing::Message() << r << "," << g << "," << b);
        auto lab = ColorRGB(r, g, b).ToLab();
        auto back = ColorLab(lab[0], lab[1], lab[2]).ToSRGB();
        // Leaves room for the rounded matrices, yet stays far below half a byte step (1/510, about
        // 0.002), so an error of this size could hardly show in the hex form.
        EXPECT_NEAR(back[0], r, 1e-5);
        EXPECT_NEAR(back[1], g, 1e-5);
        EXPECT_NEAR(back[2], b, 1e-5);
      }
    }
  }
}

TEST(ColorTest, Constructors) {
  // Equality covers the space and alpha as well, so this also fixes black as a gray colour that is
  // opaque.
  EXPECT_EQ(ColorBlack(), ColorGray(0));
  EXPECT_EQ(ColorWhite(), ColorGray(1));
  Color spot = ColorSpotColor("Gold", ColorCMYK(0, 0.2, 1, 0));
  EXPECT_EQ(spot.space, "spot");
  EXPECT_EQ(spot.Spot().name, "Gold");
  EXPECT_EQ(spot.Spot().tint, 1);
  EXPECT_EQ(spot.alpha, 1);
  // Must stop the test here, because the next line follows the pointer.
  ASSERT_NE(spot.Spot().alternate, nullptr);
  // Compares the colours themselves; comparing the pointers would only compare addresses.
  EXPECT_EQ(*spot.Spot().alternate, ColorCMYK(0, 0.2, 1, 0));
  Color lab = ColorLab(1, 2, 3);
  EXPECT_EQ(lab.ab, 3);
  EXPECT_EQ(lab.alpha, 1);
}

TEST(ColorJSONTest, WritesOnlyNonZeroKeys) {
  struct Case {
    const char* name;
    Color color;
    const char* json;
  };
  // A component of 0 leaves no key: the rgb case has no "b" and black has no "gray". The alternate
  // is written as a whole colour with its own space and alpha.
  const Case cases[] = {
      {"black", ColorBlack(), R"({"space":"gray","alpha":1})"},
      {"zero colour", Color{}, R"({"space":""})"},
      {"rgb", ColorRGB(1, 0.5, 0), R"({"space":"rgb","r":1,"g":0.5,"alpha":1})"},
      {"lab", ColorLab(50, -3, 7), R"({"space":"lab","l":50,"a":-3,"ab":7,"alpha":1})"},
      {"spot", ColorSpotColor("P", ColorCMYK(0, 1, 0, 0)),
       R"({"space":"spot","spot_name":"P","spot_tint":1,"alternate":{"space":"cmyk","m":1,"alpha":1},"alpha":1})"},
      {"spot without alternate", ColorSpotColor("Q"), R"({"space":"spot","spot_name":"Q","spot_tint":1,"alpha":1})"},
      // The spot keys of a colour of another space are kept, in their place.
      {"tint on rgb", [] {
         Color c = ColorRGB(1, 0, 0);
         // Makes the spot parts on an RGB colour, leaving name and alternate empty, so only the
         // tint may appear in the text.
         c.EditSpot().tint = 0.5;
         return c;
       }(),
       R"({"space":"rgb","r":1,"spot_tint":0.5,"alpha":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = ToJSON(c.color);
    ASSERT_TRUE(text.has_value()) << text.error().Message();
    EXPECT_EQ(*text, c.json);
    // Reading the text back must give an equal colour, which shows that the keys left out lose
    // nothing.
    auto back = FromJSON<Color>(*text);
    ASSERT_TRUE(back.has_value()) << back.error().Message();
    EXPECT_EQ(*back, c.color);
  }
}

TEST(ColorJSONTest, MissingAlphaReadsAsZero) {
  auto c = FromJSON<Color>(R"({"space":"rgb","r":1})");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->alpha, 0);
  // Alpha plays no part in the hex form, so a fully transparent colour still gives its red.
  EXPECT_EQ(c->ToHex(), "#ff0000");
}

TEST(ColorJSONTest, BadInput) {
  struct Case {
    const char* name;
    const char* json;
    const char* error;
  };
  // The message names the place of the fault, with a dotted path for nested colours:
  // "alternate.space" is the space of the alternate.
  const Case cases[] = {
      {"wrong kind", R"({"space":"rgb","r":"1"})", "decode color: r: expected a number, got string"},
      {"not an object", R"([1,2])", "decode color: expected an object, got array"},
      {"bad alternate", R"({"space":"spot","alternate":{"space":3}})",
       "decode color: alternate.space: expected a text, got number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = FromJSON<Color>(c.json);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.error);
  }
  // Text that is cut off must fail too; its wording is left open here.
  EXPECT_FALSE(FromJSON<Color>("{").has_value());
}

// JSON has no way to write NaN or infinity, so the writer must return an error instead of text
// that could not be read back.
TEST(ColorJSONTest, NonFiniteNumbersAreRefused) {
  auto text = ToJSON(ColorRGB(std::nan(""), 0, 0));
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().Message(), "json: unsupported value: NaN");
  text = ToJSON(ColorRGB(INFINITY, 0, 0));
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().Message(), "json: unsupported value: +Inf");
}

// Alternates nest one level each: at the depth limit reading works, one past
// it fails with a clear error instead of recursing on.
TEST(ColorJSONTest, NestingLimit) {
  // Wraps an opaque white gray in `depth` spot colours. nested(1) is one spot colour whose
  // alternate is the gray, so nested(n) holds n + 1 objects, and the limit counts the wrappers
  // around the innermost one.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += R"({"space":"spot","alternate":)";
    s += R"({"space":"gray","gray":1,"alpha":1})";
    for (int i = 0; i < depth; ++i) s += "}";
    return s;
  };
  auto ok = FromJSON<Color>(nested(kMaxJSONDepth));
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  // White can only come from the innermost colour, so ToHex has followed the whole chain of
  // alternates; a break in it would give black.
  EXPECT_EQ(ok->ToHex(), "#ffffff");
  auto deep = FromJSON<Color>(nested(kMaxJSONDepth + 1));
  ASSERT_FALSE(deep.has_value());
  EXPECT_NE(deep.error().Message().find("nested deeper than 512 levels"), std::string::npos)
      << deep.error().Message();
}

}  // namespace
}  // namespace folivant::document
