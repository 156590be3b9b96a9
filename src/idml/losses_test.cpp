// Every package of tests/fixtures/idml/losses shows one construct that
// packages write; each must reach the document, or, where the document
// cannot hold it, be named in a warning with its count. One case per
// package; a package without a case fails, so none is left unchecked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "base/test_paths.h"
#include "document/json_value.h"
#include "idml/importer.h"

namespace folivant::idml {
namespace {

namespace fs = std::filesystem;
using base::Json;

const fs::path kLosses = fs::path(base::test_paths::SourceDir()) / "tests/fixtures/idml/losses";

// What one import gave: the document's JSON and the report.
struct imported {
  Json doc;
  ImportReport report;

  const Json& page(std::size_t i) const { return doc["pages"][i]; }
  const Json& nodes(std::size_t page) const { return doc["pages"][page]["nodes"]; }
  // The text of a story, paragraphs joined by "|".
  std::string text(const std::string& story) const {
    std::string out;
    for (const Json& p : doc["stories"][story]["paragraphs"]) {
      if (!out.empty()) out += "|";
      for (const Json& r : p["runs"]) out += r["text"].get<std::string>();
    }
    return out;
  }
  bool warned(std::string_view text) const {
    return std::any_of(report.Warnings.begin(), report.Warnings.end(),
                       [&](const std::string& w) { return w == text; });
  }
};

// The first node of a page with this type (and, when given, provenance).
const Json* nodeOf(const Json& nodes, std::string_view type) {
  for (const Json& n : nodes) {
    if (n["type"] == type) return &n;
  }
  return nullptr;
}

std::string str(const Json& o, const char* key) {
  return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}
double num(const Json& o, const char* key) { return o.contains(key) && o[key].is_number() ? o[key].get<double>() : 0; }

// The fill of the rectangle packages' one shape: Color/ue3 is CMYK 72 0 100 0.
void expectBaseFill(const Json& shape, double tint = 1) {
  const Json& c = shape["shape"]["fill"]["color"];
  EXPECT_EQ(str(c, "space"), "cmyk");
  EXPECT_NEAR(num(c, "c"), 0.72 * tint, 1e-9);
  EXPECT_NEAR(num(c, "y"), 1.0 * tint, 1e-9);
}

using check = std::function<void(const imported&)>;

const std::map<std::string, check>& cases() {
  static const std::map<std::string, check> kCases = {
      {"opacity-50.idml",
       [](const imported& r) {
         const Json* s = nodeOf(r.nodes(0), "shape");
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(num(*s, "opacity"), 0.5);
         EXPECT_EQ(str(*s, "blend_mode"), "multiply");
       }},
      {"opacity-50-inside-properties.idml",
       [](const imported& r) {
         const Json* s = nodeOf(r.nodes(0), "shape");
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(num(*s, "opacity"), 0.5);
         EXPECT_EQ(str(*s, "blend_mode"), "multiply");
       }},
      {"drop-shadow.idml",
       [](const imported& r) {
         EXPECT_TRUE(r.warned("a drop shadow was left out: the document holds no such effect (items: 1)"));
       }},
      {"more-effects.idml",
       [](const imported& r) {
         EXPECT_TRUE(r.warned("an outer glow was left out: the document holds no such effect (items: 1)"));
         EXPECT_TRUE(r.warned("a feather was left out: the document holds no such effect (items: 1)"));
         EXPECT_TRUE(r.warned("strokes of kinds the document cannot draw (stripes, hashes, waves or custom stroke "
                              "styles) were drawn solid (items: 1)"));
         EXPECT_TRUE(r.warned("corner effects that cannot be drawn (fancy corners, or corners of curved outlines) "
                              "were left square (items: 1)"));
         // What the object style gives counts as the item's own.
         EXPECT_TRUE(r.warned("a drop shadow was left out: the document holds no such effect (items: 1)"));
         EXPECT_TRUE(r.warned("text wrap was left out: the document has no text wrap (items: 1)"));
         ASSERT_EQ(r.nodes(0).size(), 4u);
         EXPECT_EQ(num(r.nodes(0)[3], "opacity"), 0.4);
       }},
      {"object-style-fill.idml",
       [](const imported& r) {
         const Json* s = nodeOf(r.nodes(0), "shape");
         ASSERT_NE(s, nullptr);
         expectBaseFill(*s);
         // The style's stroke is None.
         EXPECT_FALSE((*s)["shape"].contains("stroke"));
       }},
      {"fill-tint-30.idml",
       [](const imported& r) {
         const Json* s = nodeOf(r.nodes(0), "shape");
         ASSERT_NE(s, nullptr);
         expectBaseFill(*s, 0.3);
       }},
      {"rounded-corners.idml",
       [](const imported& r) {
         const Json* s = nodeOf(r.nodes(0), "shape");
         ASSERT_NE(s, nullptr);
         const Json& cmds = (*s)["shape"]["path"]["commands"];
         EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](const Json& c) { return c["op"] == "C"; }), 4);
       }},
      {"dashed-stroke.idml",
       [](const imported& r) {
         const Json* s = nodeOf(r.nodes(0), "shape");
         ASSERT_NE(s, nullptr);
         // No lengths written: dashes of three and gaps of two stroke widths (11 pt).
         EXPECT_EQ((*s)["shape"]["stroke"]["dash_array"], Json::parse("[33,22]"));
       }},
      {"nonprinting.idml",
       [](const imported& r) {
         EXPECT_EQ(nodeOf(r.nodes(0), "shape"), nullptr);
         EXPECT_TRUE(r.warned(
             "non-printing items were left out: the document cannot mark an item as not printing (items: 1)"));
       }},
      {"text-wrap.idml",
       [](const imported& r) {
         EXPECT_TRUE(r.warned("text wrap was left out: the document has no text wrap (items: 1)"));
       }},
      {"page-number.idml",
       [](const imported& r) {
         EXPECT_EQ(r.text("u143"), "Page 1 of the test");
         // The same package's text frame u105 has a fill and a stroke of its
         // own: a shape right behind it carries them.
         const Json& nodes = r.nodes(0);
         auto frame = std::find_if(nodes.begin(), nodes.end(), [](const Json& n) { return n["id"] == "u105"; });
         ASSERT_NE(frame, nodes.end());
         ASSERT_NE(frame, nodes.begin());
         const Json& paint = *(frame - 1);
         EXPECT_EQ(str(paint, "provenance"), "fill and stroke of text frame u105");
         EXPECT_EQ(paint["bounds"], (*frame)["bounds"]);
         EXPECT_TRUE(paint["shape"].contains("fill"));
         EXPECT_TRUE(paint["shape"].contains("stroke"));
       }},
      {"master-page-numbers.idml",
       [](const imported& r) {
         // Each page shows the master's frame with its own number.
         EXPECT_EQ(r.text("u9"), "Page 1 in Intro");
         EXPECT_EQ(r.text("u9_p2"), "Page 2 in Intro");
         EXPECT_EQ(nodeOf(r.nodes(0), "text_frame")->at("text_frame")["story_ref"], "u9");
         EXPECT_EQ(nodeOf(r.nodes(1), "text_frame")->at("text_frame")["story_ref"], "u9_p2");
       }},
      {"numbered-list.idml",
       [](const imported& r) { EXPECT_TRUE(r.text("u129").starts_with("1.\tParagraph style 1:")) << r.text("u129"); }},
      {"bullet-list.idml",
       [](const imported& r) {
         EXPECT_TRUE(r.text("u129").starts_with("\u2022\tParagraph style 1:")) << r.text("u129");
       }},
      {"list-levels.idml",
       [](const imported& r) {
         EXPECT_EQ(r.text("u1"),
                   "1.\tone\n|1.a)\tone a\n|1.b)\tone b\n|2.\ttwo\n|2.a)\ttwo a\n|plain\n|7.\tagain\n|"
                   "\u25a0\tboxed\n|Step 8:\tfirst step\n|Step 9:\tsecond step\n");
       }},
      {"footnote-in-table-cell.idml",
       [](const imported& r) {
         EXPECT_EQ(r.text("u143"), "Before the table\nCell A1\tCell B|1\tNote text in a cell");
         EXPECT_TRUE(r.warned("story u143: 1 tables and 1 footnotes flattened into its text (cells by tabs and rows "
                              "by line, footnotes as paragraphs at its end)"));
       }},
      {"endnote.idml",
       [](const imported& r) {
         EXPECT_EQ(r.text("u143"), "Text with an endnote|1\tEndnote text");
         EXPECT_TRUE(r.warned("story u143: 1 endnotes set as paragraphs at its end, each after its number"));
       }},
      {"content-outside-ranges.idml",
       [](const imported& r) { EXPECT_EQ(r.text("u143"), "Text straight in the paragraph range"); }},
      {"anchored-in-table-cell.idml",
       [](const imported& r) {
         // The 30 x 20 rectangle in the cell, at its frame's top-left corner.
         const Json& nodes = r.nodes(0);
         ASSERT_FALSE(nodes.empty());
         const Json& last = nodes.back();
         EXPECT_EQ(last["type"], "shape");
         const Json& b = last["bounds"];
         EXPECT_NEAR(num(b, "X"), 36, 1e-6);
         EXPECT_NEAR(num(b, "Y"), 36, 1e-6);
         EXPECT_NEAR(num(b, "W"), 30, 1e-6);
         EXPECT_NEAR(num(b, "H"), 20, 1e-6);
       }},
      {"master-based-on-master.idml",
       [](const imported& r) {
         // The page applies B, whose pages apply A: A's items come first.
         const Json* copy = nodeOf(r.nodes(0), "text_frame");
         ASSERT_NE(copy, nullptr);
         EXPECT_EQ(str(*copy, "provenance"), "master spread: ud5");
       }},
      {"master-item-on-hidden-layer.idml",
       [](const imported& r) {
         // Its copy stays on the hidden layer "Layer 1", not on "Master Items".
         const Json& layers = r.doc["layers"];
         const Json* copy = nodeOf(r.nodes(0), "text_frame");
         ASSERT_NE(copy, nullptr);
         ASSERT_EQ(str(*copy, "provenance"), "master spread: ud5");
         auto layer = std::find_if(layers.begin(), layers.end(), [&](const Json& l) { return l["id"] == (*copy)["layer_id"]; });
         ASSERT_NE(layer, layers.end());
         EXPECT_EQ((*layer)["name"], "Layer 1");
         EXPECT_EQ((*layer)["visible"], false);
       }},
      {"across-spine.idml",
       [](const imported& r) {
         // Most of it lies on the right page; the left page shows its part.
         ASSERT_EQ(r.nodes(0).size(), 1u);
         ASSERT_EQ(r.nodes(1).size(), 1u);
         EXPECT_EQ(r.nodes(1)[0]["bounds"], Json::parse(R"({"X":-212,"Y":100,"W":500,"H":200})"));
         EXPECT_EQ(r.nodes(0)[0]["bounds"], Json::parse(R"({"X":400,"Y":100,"W":500,"H":200})"));
         EXPECT_EQ(str(r.nodes(0)[0], "provenance"), "crosses onto this page from page p2");
         EXPECT_NE(r.nodes(0)[0]["id"], r.nodes(1)[0]["id"]);
       }},
      {"placed-pdf-and-button.idml",
       [](const imported& r) {
         const Json* frame = nodeOf(r.nodes(0), "image_frame");
         ASSERT_NE(frame, nullptr);
         const Json& asset = r.doc["assets"][(*frame)["image_frame"]["asset_ref"].get<std::string>()];
         EXPECT_EQ(str(asset, "mime_type"), "application/pdf");
         EXPECT_EQ(str(asset, "type"), "vector");
         EXPECT_EQ(r.nodes(0).size(), 1u);
         EXPECT_TRUE(r.warned("page items of kinds the document cannot hold (buttons, form fields, multi-state "
                              "objects, media) were left out (items: 1)"));
       }},
      {"embedded-image.idml",
       [](const imported& r) {
         const Json* frame = nodeOf(r.nodes(0), "image_frame");
         ASSERT_NE(frame, nullptr);
         const std::string id = (*frame)["image_frame"]["asset_ref"].get<std::string>();
         ASSERT_TRUE(r.doc["assets"].contains(id));
         const Json& asset = r.doc["assets"][id];
         EXPECT_EQ(str(asset, "mime_type"), "image/png");
         EXPECT_EQ(num(asset, "width_px"), 1);
         EXPECT_FALSE(str(asset, "embedded").empty());
         EXPECT_TRUE(r.report.UnresolvedLinks.empty());
       }},
  };
  return kCases;
}

TEST(IdmlLosses, EveryConstructKeptOrNamed) {
  std::vector<fs::path> packages;
  for (const auto& e : fs::directory_iterator(kLosses)) {
    if (e.path().extension() == ".idml") packages.push_back(e.path());
  }
  std::sort(packages.begin(), packages.end());
  // And every case has its package.
  ASSERT_EQ(packages.size(), cases().size());
  for (const fs::path& package : packages) {
    const std::string name = package.filename().string();
    SCOPED_TRACE(name);
    auto c = cases().find(name);
    ASSERT_NE(c, cases().end()) << "no case for " << name;
    ImportOptions options;
    options.FlattenUnsupported = options.ResolveLinks = true;
    auto r = ImportFile(package.string(), options);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    imported got{document::ToJsonValue(r->document), r->report};
    c->second(got);
  }
}

}  // namespace
}  // namespace folivant::idml
