#include "pdf/output/cmyk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "exportjob/render_options.h"
#include "platform/pdf/document.h"
#include "platform/pdf/pdf_test_file.h"

namespace folivant::pdf {
namespace {

platform::pdf::ColorSpaceTable builtins() {
  return {{"DeviceRGB", 3}, {"RGB", 3}, {"CalRGB", 3}, {"DeviceGray", 1}, {"G", 1}, {"CalGray", 1}};
}

TEST(CMYKContent, Operators) {
  struct Case {
    const char* in;
    const char* want;
    int fills, strokes;
  };
  const Case cases[] = {
      {"1 0 0 rg", "0.0000 1.0000 1.0000 0.0000 k", 1, 0},
      {"0.25 G", "0.0000 0.0000 0.0000 0.7500 K", 0, 1},
      {"0 g", "0.0000 0.0000 0.0000 1.0000 k", 1, 0},
      {"1 g", "0.0000 0.0000 0.0000 0.0000 k", 1, 0},
      // A CMYK operator and a pattern selection stay.
      {"0.5 0.5 0.5 0.5 k /Pattern cs /P0 scn", "0.5 0.5 0.5 0.5 k /Pattern cs /P0 scn", 0, 0},
      // sc before any cs finds no entry.
      {"0.5 sc", "0.5 sc", 0, 0},
      // q ... Q restores the earlier fill space: the later sc is grey.
      {"/DeviceGray cs q /DeviceRGB cs Q 0.5 sc", "/DeviceGray cs q /DeviceRGB cs Q 0.0000 0.0000 0.0000 0.5000 k",
       1, 0},
      // An unmatched Q changes nothing; a name operand is no number.
      {"Q /A rg", "Q /A rg", 0, 0},
      {"0 0 1 RG % comment\n  0 0 m", "1.0000 1.0000 0.0000 0.0000 K 0 0 m", 0, 1},
  };
  for (const Case& c : cases) {
    ColorConversionReport r;
    auto out = convertContentToCMYK(c.in, builtins(), {}, r);
    ASSERT_TRUE(out) << c.in;
    EXPECT_EQ(*out, c.want) << c.in;
    EXPECT_EQ(r.FillsConverted, c.fills) << c.in;
    EXPECT_EQ(r.StrokesConverted, c.strokes) << c.in;
  }
}

TEST(CMYKContent, ResourceSpacesAndEmpty) {
  auto table = builtins();
  table["CS0"] = 3;
  ColorConversionReport r;
  EXPECT_EQ(*convertContentToCMYK("/CS0 cs 0.2 0.4 0.6 scn", table, {}, r), "/CS0 cs 0.6667 0.3333 0.0000 0.4000 k");
  // CS1 (CMYK ICC) is not in the table.
  EXPECT_EQ(*convertContentToCMYK("/CS1 cs 0.1 0.2 0.3 0.4 scn", table, {}, r), "/CS1 cs 0.1 0.2 0.3 0.4 scn");
  // No tokens: byte for byte.
  EXPECT_EQ(*convertContentToCMYK("  % only a comment\n", table, {}, r), "  % only a comment\n");
  EXPECT_EQ(*convertContentToCMYK("", table, {}, r), "");
}

TEST(CMYKContent, InlineImagesCopiedToTheConfirmedEnd) {
  // The image data " EI " would end a naive token early.
  const std::string content = "0 g BI /W 4 /H 1 /CS /G /BPC 8 ID  EI EI Q";
  auto check = [](std::string_view, std::string_view data) { return data.size() == 4; };
  ColorConversionReport r;
  auto out = convertContentToCMYK(content, builtins(), check, r);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "0.0000 0.0000 0.0000 1.0000 k BI /W 4 /H 1 /CS /G /BPC 8 ID  EI EI Q");
  EXPECT_EQ(r.Warnings, std::vector<std::string>{"inline image left in its original colour space"});
  // No candidate passes: the stream is refused.
  auto none = [](std::string_view, std::string_view) { return false; };
  EXPECT_FALSE(convertContentToCMYK(content, builtins(), none, r));
}

TEST(CMYKTextString, Escapes) {
  EXPECT_EQ(pdfTextString("A\xC3\xA9("), std::string("(\xFE\xFF\0A\0\xE9\0\\()", 11));
  // A character past the basic plane is a surrogate pair.
  EXPECT_EQ(pdfTextString("\xF0\x9F\x98\x80"), std::string("(\xFE\xFF\xD8\x3D\xDE\x00)", 8));
  // Line feed and carriage return bytes inside code units are escaped.
  EXPECT_EQ(pdfTextString("\n"), std::string("(\xFE\xFF\0\\n)", 7));
  EXPECT_EQ(pdfTextString(""), "(\xFE\xFF)");
}

TEST(CMYKIntent, Default) {
  exportjob::OutputIntent d = DefaultOutputIntent();
  EXPECT_EQ(d.Subtype, "GTS_PDFX");
  EXPECT_EQ(d.ConditionIdentifier, "CGATS TR 001");
  EXPECT_EQ(d.Condition, "U.S. Web Coated (SWOP) v2");
  EXPECT_EQ(d.Info, "U.S. Web Coated (SWOP) v2");
  EXPECT_FALSE(d.RegistryName.empty());
  EXPECT_TRUE(d.ProfilePath.empty());
}

}  // namespace
}  // namespace folivant::pdf

namespace folivant::pdf {
namespace {

using platform::pdf::test_util::ClassicPDF;

std::string streamObj(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST(CMYKDocument, EntryErrors) {
  auto empty = convertToCMYKBytes("", nullptr, nullptr);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "no PDF data supplied");
  auto text = convertToCMYKBytes("just some text", nullptr, nullptr);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().Message().starts_with("read pdf: ")) << text.error().Message();
}

TEST(CMYKDocument, FailingPagesStillWrite) {
  // Both pages name a Contents that is no stream.
  std::string pdf = ClassicPDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 7 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 7 >>"});
  ColorConversionReport r;
  auto out = convertToCMYKBytes(pdf, nullptr, &r);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(r.PagesConverted, 0);
  ASSERT_EQ(r.Warnings.size(), 2u);
  EXPECT_TRUE(r.Warnings[0].starts_with("page 1: ")) << r.Warnings[0];
  EXPECT_TRUE(r.Warnings[1].starts_with("page 2: ")) << r.Warnings[1];
}

TEST(CMYKDocument, SelfDrawingFormOnceAndBlankIntent) {
  std::string pdf =
      ClassicPDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R "
                "/Resources << /XObject << /F 5 0 R >> >> >>",
                streamObj("", "/F Do"),
                streamObj("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /F 5 0 R >> >>",
                          "0.5 g /F Do")});
  exportjob::OutputIntent blank{.Subtype = "  ", .ConditionIdentifier = "", .Condition = " ", .Info = "",
                                  .RegistryName = "", .ProfilePath = "  "};
  ColorConversionReport r;
  auto out = convertToCMYKBytes(pdf, &blank, &r);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(r.FillsConverted, 1);
  EXPECT_EQ(r.PagesConverted, 1);
  EXPECT_FALSE(r.ProfileEmbedded);
  EXPECT_TRUE(r.Warnings.empty());
  auto doc = platform::pdf::Document::FromBytes(*out);
  ASSERT_TRUE(doc);
  auto cat = doc->Catalog();
  ASSERT_TRUE(cat);
  const platform::pdf::Value* intents = cat->Find("OutputIntents");
  ASSERT_NE(intents, nullptr);
  ASSERT_EQ(intents->Items().size(), 1u);
  platform::pdf::Value intent = doc->Resolve(intents->Items()[0]);
  EXPECT_EQ(intent.Entries().size(), 3u);  // Type, S, OutputConditionIdentifier
  EXPECT_EQ(intent.Find("S")->AsText(), "GTS_PDFX");
  EXPECT_EQ(intent.Find("OutputConditionIdentifier")->AsText(), std::string("\xFE\xFF\0C\0u\0s\0t\0o\0m", 14));
}

// Indexed images over grey or RGB keep their indices and get a CMYK lookup
// table; other bases are left and said. Two-colour pictures, QR codes and
// barcodes are written this way, so none stays RGB in a CMYK export.
TEST(CMYKDocument, IndexedImagesGetACMYKTable) {
  struct Case {
    std::string name;
    std::string space;  // the image's /ColorSpace
    std::string extra;  // more objects (6 0 R on)
    std::string wantTable;  // the CMYK lookup table's bytes, or "" when left
    std::string wantWarning;
  };
  // White is no ink; black the converter's full black.
  const std::string kWhiteBlack = std::string(4, '\0') + std::string("\0\0\0\xFF", 4);
  const Case cases[] = {
      {"rgb base, string table", "[/Indexed /DeviceRGB 1 <FFFFFF000000>]", "",
       kWhiteBlack, ""},
      {"grey base", "[/Indexed /DeviceGray 1 <FF00>]", "", kWhiteBlack, ""},
      {"stream table", "[/Indexed /DeviceRGB 1 6 0 R]", streamObj("", std::string("\xFF\xFF\xFF\0\0\0", 6)),
       kWhiteBlack, ""},
      {"short table", "[/Indexed /DeviceRGB 1 <FFFFFF>]", "", "",
       "image 5: lookup table shorter than its 2 entries left unconverted"},
      {"lab base", "[/Indexed [/Lab << /WhitePoint [1 1 1] >>] 1 <000000FFFFFF>]", "", "",
       "image 5: colour space left unconverted"},
      {"cmyk base", "[/Indexed /DeviceCMYK 1 <0000000000000000>]", "", std::string(8, '\0'), ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R "
        "/Resources << /XObject << /Im0 5 0 R >> >> >>",
        streamObj("", "q 10 0 0 10 0 0 cm /Im0 Do Q"),
        streamObj("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace " + c.space,
                  std::string("\0\1", 2))};
    if (!c.extra.empty()) objects.push_back(c.extra);
    ColorConversionReport r;
    auto out = convertToCMYKBytes(ClassicPDF(objects), nullptr, &r);
    ASSERT_TRUE(out) << c.name << ": " << out.error().Message();
    auto doc = platform::pdf::Document::FromBytes(*out);
    ASSERT_TRUE(doc) << c.name;
    auto image = doc->Object({5, 0});
    ASSERT_TRUE(image) << c.name;
    const platform::pdf::Value* found = image->Find("ColorSpace");
    ASSERT_NE(found, nullptr) << c.name;
    const platform::pdf::Value space = doc->Resolve(*found);
    ASSERT_EQ(space.Items().size(), 4u) << c.name;
    if (!c.wantTable.empty()) {
      EXPECT_EQ(space.Items()[1].AsText(), "DeviceCMYK") << c.name;
      EXPECT_EQ(space.Items()[2].AsInteger(), 1) << c.name;
      EXPECT_EQ(space.Items()[3].AsText(), c.wantTable) << c.name;
    } else {
      EXPECT_NE(space.Items()[1].AsText(), "DeviceCMYK") << c.name;
    }
    auto data = doc->DecodeStream({5, 0}, 1 << 20);
    ASSERT_TRUE(data) << c.name;
    EXPECT_EQ(*data, std::string("\0\1", 2)) << c.name << ": the indices stay";
    if (c.wantWarning.empty()) {
      EXPECT_TRUE(r.Warnings.empty()) << c.name << ": " << r.Warnings[0];
    } else {
      EXPECT_EQ(r.Warnings, std::vector<std::string>{c.wantWarning}) << c.name;
    }
  }
}

// The colours a viewer draws a form field with when it builds the field's
// look itself are CMYK too: the form's and each field's /DA, and the
// widget's border and background (/MK).
TEST(CMYKDocument, FormFieldColours) {
  std::string pdf = ClassicPDF({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Annots [6 0 R] >>",
      streamObj("", "0 0 m"),
      // A field whose widget is its kid; a viewer takes the field's /DA.
      "<< /FT /Tx /T (name) /DA (/Helv 12 Tf 1 0 0 rg) /Kids [6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 10 10] /P 3 0 R "
      "/DA (/Helv 9 Tf 0.5 G 0 0 1 rg) /MK << /BC [0.5 0.5 0.5] /BG [1] /CA (x) >> >>",
  });
  ColorConversionReport r;
  auto out = convertToCMYKBytes(pdf, nullptr, &r);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_TRUE(r.Warnings.empty()) << r.Warnings[0];
  auto doc = platform::pdf::Document::FromBytes(*out);
  ASSERT_TRUE(doc);
  auto cat = doc->Catalog();
  ASSERT_TRUE(cat);
  auto text = [&](const platform::pdf::Value& dict, const char* key) -> std::string {
    const platform::pdf::Value* v = dict.Find(key);
    return v == nullptr ? "(none)" : doc->Resolve(*v).AsText();
  };
  const platform::pdf::Value* found = cat->Find("AcroForm");
  ASSERT_NE(found, nullptr);
  const platform::pdf::Value form = doc->Resolve(*found);
  EXPECT_EQ(text(form, "DA"), "/Helv 0 Tf 0.0000 0.0000 0.0000 1.0000 k");
  // The writer numbers objects anew: the field and its widget are found
  // from the form.
  ASSERT_NE(form.Find("Fields"), nullptr);
  const platform::pdf::Value field = doc->Resolve(doc->Resolve(*form.Find("Fields")).Items().at(0));
  EXPECT_EQ(text(field, "DA"), "/Helv 12 Tf 0.0000 1.0000 1.0000 0.0000 k");
  ASSERT_NE(field.Find("Kids"), nullptr);
  const platform::pdf::Value widget = doc->Resolve(doc->Resolve(*field.Find("Kids")).Items().at(0));
  EXPECT_EQ(text(widget, "DA"), "/Helv 9 Tf 0.0000 0.0000 0.0000 0.5000 K 1.0000 1.0000 0.0000 0.0000 k");
  ASSERT_NE(widget.Find("MK"), nullptr);
  const platform::pdf::Value mk = doc->Resolve(*widget.Find("MK"));
  auto numbers = [&](const char* key) {
    std::vector<double> v;
    const platform::pdf::Value items = doc->Resolve(*mk.Find(key));
    for (const platform::pdf::Value& n : items.Items()) {
      v.push_back(n.kind() == platform::pdf::Value::Kind::Integer ? static_cast<double>(n.AsInteger()) : n.AsReal());
    }
    return v;
  };
  EXPECT_EQ(numbers("BC"), (std::vector<double>{0, 0, 0, 0.5}));
  EXPECT_EQ(numbers("BG"), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(text(mk, "CA"), "x") << "what is no colour stays";
}

// A group whose content blends composites in sRGB, as the screen shows it
// (one ICC-based space for the document); a group that does not blend
// composites in CMYK.
TEST(CMYKDocument, BlendingGroupsKeepTheScreensSpace) {
  const std::string group = "/Group << /S /Transparency /CS /DeviceRGB >>";
  std::string pdf = ClassicPDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 6 0 R " + group +
          " /Resources << /ExtGState << /B0 << /BM /Darken >> >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 6 0 R " + group +
          " /Resources << /ExtGState << /A0 << /ca 0.5 /BM /Normal >> >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 6 0 R " + group +
          " /Resources << /ExtGState << /B0 << /BM [/Luminosity /Normal] >> >> >> >>",
      streamObj("", "0 0 m"),
  });
  auto out = convertToCMYKBytes(pdf, nullptr, nullptr);
  ASSERT_TRUE(out) << out.error().Message();
  auto doc = platform::pdf::Document::FromBytes(*out);
  ASSERT_TRUE(doc);
  // The pages in order, from the catalog: the writer numbers objects anew.
  auto cat = doc->Catalog();
  ASSERT_TRUE(cat);
  const platform::pdf::Value pages = doc->Resolve(*cat->Find("Pages"));
  std::vector<std::string> spaces;
  std::vector<platform::pdf::Ref> spaceObjects;
  const platform::pdf::Value kids = doc->Resolve(*pages.Find("Kids"));
  for (const platform::pdf::Value& ref : kids.Items()) {
    const platform::pdf::Value page = doc->Resolve(ref);
    ASSERT_NE(page.Find("Group"), nullptr);
    const platform::pdf::Value group = doc->Resolve(*page.Find("Group"));
    const platform::pdf::Value* space = group.Find("CS");
    ASSERT_NE(space, nullptr);
    const platform::pdf::Value cs = doc->Resolve(*space);
    if (cs.Items().size() == 2) {
      spaces.push_back(cs.Items()[0].AsText());
      spaceObjects.push_back(space->AsRef());
      EXPECT_EQ(doc->Resolve(cs.Items()[1]).Find("N")->AsInteger(), 3);
    } else {
      spaces.push_back(cs.AsText());
    }
  }
  EXPECT_EQ(spaces, (std::vector<std::string>{"ICCBased", "DeviceCMYK", "ICCBased"}));
  // Both blending pages name the one space object.
  ASSERT_EQ(spaceObjects.size(), 2u);
  EXPECT_EQ(spaceObjects[0], spaceObjects[1]);
}

}  // namespace
}  // namespace folivant::pdf
