// Every package of tests/fixtures/idml/losses shows one construct that
// packages write; each must reach the document, or, where the document
// cannot hold it, be named in a warning with its count, one warning per
// kind. One case per package; a package without a case fails, so none is
// left unchecked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/json_value.h"
#include "base/test_paths.h"
#include "document/color.h"
#include "document/json_value.h"
#include "base/files.h"
#include "idml/archive.h"
#include "idml/census.h"
#include "idml/importer.h"
#include "idml/xml_record.h"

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
  // Paragraph `i` of a story, its run `j`, and the paragraph's style.
  const Json& paragraph(const std::string& story, std::size_t i) const {
    return doc["stories"][story]["paragraphs"][i];
  }
  const Json& run(const std::string& story, std::size_t i, std::size_t j) const {
    return paragraph(story, i)["runs"][j];
  }
  const Json& paragraphStyle(const std::string& story, std::size_t i) const {
    return doc["paragraph_styles"][paragraph(story, i)["style_ref"].get<std::string>()];
  }
  // The node with this id on the first page.
  const Json& frame(const std::string& id) const {
    static const Json kNull;
    for (const Json& n : nodes(0)) {
      if (n["id"] == id) return n;
    }
    ADD_FAILURE() << "no node " << id;
    return kNull;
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

void expectCMYK(const Json& c, double cy, double m, double y, double k) {
  EXPECT_EQ(str(c, "space"), "cmyk") << c.dump();
  EXPECT_NEAR(num(c, "c"), cy, 1e-6);
  EXPECT_NEAR(num(c, "m"), m, 1e-6);
  EXPECT_NEAR(num(c, "y"), y, 1e-6);
  EXPECT_NEAR(num(c, "k"), k, 1e-6);
}

// Paragraph `i` of story u1 with each run that has a character style
// other than none as "{Style:text}".
std::string styled(const imported& r, std::size_t i) {
  std::string out;
  for (const Json& run : r.paragraph("u1", i)["runs"]) {
    const std::string style = str(run, "style_ref"), text = run["text"].get<std::string>();
    if (style.empty() || style == "CharacterStyle_No_character_style") {
      out += text;
    } else {
      out += "{" + style.substr(style.find('_') + 1) + ":" + text + "}";
    }
  }
  return out;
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
         EXPECT_TRUE(r.warned("tables were flattened into their stories' text, cells separated by tabs and rows by "
                              "lines (tables: 1)"));
         EXPECT_TRUE(r.warned("footnotes were set as paragraphs at the end of their stories, each after its number "
                              "(footnotes: 1)"));
       }},
      {"endnote.idml",
       [](const imported& r) {
         EXPECT_EQ(r.text("u143"), "Text with an endnote|1\tEndnote text");
         EXPECT_TRUE(r.warned("endnotes were set as paragraphs at the end of their stories, each after its number "
                              "(endnotes: 1)"));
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
      // Formatting a range sets over its style: a style of its own, based on it.
      {"para-center.idml",
       [](const imported& r) {
         const Json& ps = r.paragraphStyle("u143", 0);
         EXPECT_EQ(str(ps, "alignment"), "center");
         EXPECT_EQ(str(ps, "based_on"), "ParagraphStyle_NormalParagraphStyle");
       }},
      {"style-left-justified.idml",
       [](const imported& r) {
         EXPECT_EQ(str(r.doc["paragraph_styles"]["ParagraphStyle_Paragraph_Style_1"], "alignment"), "justify");
       }},
      {"leading-40.idml",
       [](const imported& r) { EXPECT_EQ(num(r.run("u143", 0, 0)["overrides"], "leading"), 40); }},
      {"valign-center.idml",
       [](const imported& r) { EXPECT_EQ(str(r.frame("u155")["text_frame"], "vertical_align"), "center"); }},
      {"inset-12pt.idml",
       [](const imported& r) {
         EXPECT_EQ(r.frame("u155")["text_frame"]["insets"],
                   Json::parse(R"({"top":12,"right":12,"bottom":12,"left":12})"));
       }},
      {"numbered-list-3-in-one-range.idml",
       [](const imported& r) {
         EXPECT_TRUE(r.text("u129").starts_with("1.\tfirst item\n2.\tsecond item\n3.\tthird item\n|4.\tfourth item\n"))
             << r.text("u129");
       }},
      {"idmltopdf-textframe.idml",
       [](const imported& r) {
         // "in red" by its paragraph style, "blue" by its character style.
         EXPECT_EQ(str(r.paragraphStyle("u129", 1), "id"), "ParagraphStyle_Paragraph_Style_2");
         expectCMYK(r.paragraphStyle("u129", 1)["default_char"]["fill_color"], 0.15, 1, 1, 0);
         EXPECT_EQ(str(r.run("u129", 2, 3), "style_ref"), "CharacterStyle_Character_Style_2");
         expectCMYK(r.doc["character_styles"]["CharacterStyle_Character_Style_2"]["fill_color"], 1, 0, 0, 0);
         // Bold by the character style's font style; the body in the root style's size.
         EXPECT_EQ(str(r.doc["character_styles"]["CharacterStyle_Character_Style_1"], "font_style"), "Bold");
         EXPECT_EQ(num(r.paragraphStyle("u129", 0)["default_char"], "font_size"), 10);
         // Bases written as properties, without their kind, name the style's id.
         EXPECT_EQ(str(r.paragraphStyle("u129", 0), "based_on"), "ParagraphStyle_No_paragraph_style");
         EXPECT_EQ(str(r.doc["character_styles"]["CharacterStyle_Character_Style_2"], "based_on"),
                   "CharacterStyle_Character_Style_1");
       }},
      {"picture-crop.idml",
       [](const imported& r) {
         std::vector<const Json*> frames;
         for (const Json& n : r.nodes(0)) {
           if (n["type"] == "image_frame") frames.push_back(&n);
         }
         ASSERT_EQ(frames.size(), 3u);
         // Twice the size, moved up and left: the frame crops it.
         const Json& crop = *frames[0];
         EXPECT_EQ(crop["bounds"], Json::parse(R"({"X":100,"Y":100,"W":100,"H":100})"));
         EXPECT_EQ(crop["image_frame"]["geometry"], Json::parse(R"({"X":70,"Y":80,"W":200,"H":200})"));
         EXPECT_EQ(str(crop["image_frame"], "fit_mode"), "fill");
         ASSERT_TRUE(crop.contains("clip_path"));
         EXPECT_EQ(crop["clip_path"]["commands"].front()["op"], "M");
         EXPECT_EQ(crop["clip_path"]["commands"].back()["op"], "Z");
         // Halved inside the frame: nothing to crop.
         const Json& inside = *frames[1];
         EXPECT_EQ(inside["image_frame"]["geometry"], Json::parse(R"({"X":310,"Y":110,"W":50,"H":50})"));
         EXPECT_EQ(str(inside["image_frame"], "fit_mode"), "fill");
         EXPECT_FALSE(inside.contains("clip_path"));
         // Turned inside the frame: fitted upright, and said so.
         EXPECT_EQ(str((*frames[2])["image_frame"], "fit_mode"), "contain");
         EXPECT_TRUE(r.warned("pictures rotated or skewed inside their frames were fitted upright into their frames "
                              "(pictures: 1)"));
       }},
      {"text-formats.idml",
       [](const imported& r) {
         const Json& styles = r.doc["paragraph_styles"];
         // Through the chain: the root's size and font, Body's own.
         const Json& body = styles["ParagraphStyle_Body"];
         EXPECT_EQ(str(body, "alignment"), "justify");
         EXPECT_EQ(num(body, "space_before"), 6);
         EXPECT_EQ(body["line_spacing"], Json::parse(R"({"type":"proportional","value":1.2})"));
         EXPECT_EQ(num(body["default_char"], "font_size"), 12);
         EXPECT_EQ(str(body["default_char"], "font_family"), "Demo Serif");
         EXPECT_EQ(num(body["default_char"], "tracking"), 20);
         EXPECT_EQ(body["default_char"]["all_caps"], true);
         expectCMYK(body["default_char"]["fill_color"], 0, 1, 0, 0);
         // Note resets the caps (written false) and fixes the leading.
         const Json& note = styles["ParagraphStyle_Note"];
         EXPECT_EQ(str(note, "based_on"), "ParagraphStyle_Body");
         EXPECT_EQ(note["default_char"]["all_caps"], false);
         EXPECT_EQ(num(note["default_char"], "leading"), 10);
         EXPECT_EQ(num(note["default_char"], "font_size"), 8);
         EXPECT_EQ(note["line_spacing"], Json::parse(R"({"type":"exact","value":10})"));
         EXPECT_EQ(num(note, "space_before"), 6);
         // Both Body ranges with the same formatting of their own share one style.
         const Json& local = r.paragraphStyle("u1", 0);
         EXPECT_EQ(str(local, "based_on"), "ParagraphStyle_Body");
         EXPECT_EQ(num(local, "indent_left"), 12);
         EXPECT_EQ(num(local, "space_after"), 4);
         EXPECT_EQ(num(local, "space_before"), 6);
         EXPECT_EQ(str(local, "alignment"), "justify");
         EXPECT_EQ(str(r.paragraphStyle("u1", 1), "id"), str(local, "id"));
         // Auto leading under Note's fixed 10 pt: 120 % of 8 pt.
         EXPECT_NEAR(num(r.run("u1", 2, 0)["overrides"], "leading"), 9.6, 1e-9);
         const Json& chars = r.doc["character_styles"];
         EXPECT_EQ(chars["CharacterStyle_Sup"]["superscript"], true);
         EXPECT_EQ(chars["CharacterStyle_Sup"]["underline"], true);
         EXPECT_EQ(chars["CharacterStyle_Sup2"]["superscript"], true);
         EXPECT_EQ(chars["CharacterStyle_Sup2"]["underline"], false);
         EXPECT_EQ(r.frame("t1")["text_frame"]["insets"], Json::parse(R"({"top":4,"right":10,"bottom":8,"left":6})"));
         // What the frame does not write, its object style gives.
         EXPECT_EQ(str(r.frame("t2")["text_frame"], "vertical_align"), "bottom");
         EXPECT_EQ(r.frame("t2")["text_frame"]["insets"], Json::parse(R"({"top":3,"right":3,"bottom":3,"left":3})"));
         for (const char* w :
              {"paragraph rules above or below were left out: the document has no paragraph rules (paragraphs: 4)",
               "drop caps were set at the size of their text: the document has no drop caps (paragraphs: 1)",
               "justified paragraphs whose last line is centred, right-aligned or justified were set with a "
               "flush-left last line: the document has one justified alignment (paragraphs: 1)",
               "text scaled horizontally or vertically was set at its normal width and height: the document has no "
               "text scaling (runs: 5)",
               "text frames that size themselves to their text were kept at their size: the document has no "
               "auto-sizing (frames: 1)",
               "text frames whose first baseline is not set by the ascent of the text were set by the ascent "
               "(frames: 1)"}) {
           EXPECT_TRUE(r.warned(w)) << w;
         }
       }},
      // Facing pages: MarginPreference Left and Right are inside and
      // outside, so the left-hand page p1 has them the other way round.
      {"facing-margins.idml",
       [](const imported& r) {
         EXPECT_EQ(r.page(0)["margins"], Json::parse(R"({"top":30,"right":20,"bottom":40,"left":50})"));
         EXPECT_EQ(r.page(1)["margins"], Json::parse(R"({"top":30,"right":50,"bottom":40,"left":20})"));
       }},
      // The same spread in a document without facing pages: as written.
      {"single-sided-margins.idml",
       [](const imported& r) {
         EXPECT_EQ(r.page(0)["margins"], Json::parse(R"({"top":30,"right":50,"bottom":40,"left":20})"));
         EXPECT_EQ(r.page(1)["margins"], Json::parse(R"({"top":30,"right":50,"bottom":40,"left":20})"));
       }},
      {"spine-align.idml",
       [](const imported& r) {
         // Each page's running head away from the spine, its folio towards it.
         struct want {
           const char* story;
           std::size_t paragraph;
           const char* alignment;
         };
         for (const want& w : {want{"u1", 0, "left"}, want{"u1", 1, "right"}, want{"u2", 0, "right"},
                               want{"u2", 1, "left"}}) {
           EXPECT_EQ(str(r.paragraphStyle(w.story, w.paragraph), "alignment"), w.alignment)
               << w.story << " " << w.paragraph;
         }
         // The left-hand page's styles are based on the package's.
         EXPECT_EQ(str(r.paragraphStyle("u1", 0), "based_on"), "ParagraphStyle_Away");
       }},
      // Single pages bound right to left have their spine on the right.
      {"spine-align-rtl.idml",
       [](const imported& r) {
         EXPECT_EQ(str(r.paragraphStyle("u1", 0), "alignment"), "left");
         EXPECT_EQ(str(r.paragraphStyle("u1", 1), "alignment"), "right");
       }},
      {"object-style-columns.idml",
       [](const imported& r) {
         // Silent on its columns: the object style's three, 12 pt apart.
         EXPECT_EQ(num(r.frame("t1")["text_frame"], "columns"), 3);
         EXPECT_EQ(num(r.frame("t1")["text_frame"], "column_gap"), 12);
         // Writing only its count: that count, the style's gap.
         EXPECT_EQ(num(r.frame("t2")["text_frame"], "columns"), 2);
         EXPECT_EQ(num(r.frame("t2")["text_frame"], "column_gap"), 12);
       }},
      {"tab-stops.idml",
       [](const imported& r) {
         EXPECT_EQ(r.text("u1"), "Chapter one\t5\nChapter two\t9");
         EXPECT_TRUE(r.warned("tab stops were left out: the document has no tab stops, so tabs go to the default "
                              "stops (paragraphs: 2)"));
       }},
      {"tint-only-run.idml",
       [](const imported& r) {
         // A tint of 0 on black is paper white; 100 % of the pink style's
         // colour is its full magenta.
         EXPECT_EQ(r.run("u1", 0, 0)["overrides"]["fill_color"],
                   Json::parse(R"({"space":"gray","gray":1.0,"alpha":1.0})"));
         expectCMYK(r.paragraphStyle("u1", 1)["default_char"]["fill_color"], 0, 0.6, 0, 0);
         expectCMYK(r.run("u1", 1, 0)["overrides"]["fill_color"], 0, 1, 0, 0);
         // A character style's tint alone tints the paragraph's colour.
         expectCMYK(r.run("u1", 2, 0)["overrides"]["fill_color"], 0, 0.5, 0, 0);
       }},
      {"char-style-reset.idml",
       [](const imported& r) {
         const Json& plain = r.doc["character_styles"]["CharacterStyle_Plain"];
         EXPECT_EQ(plain["tracking"], 0);
         EXPECT_EQ(plain["all_caps"], false);
         EXPECT_EQ(plain["underline"], false);
         EXPECT_EQ(str(r.run("u1", 0, 1), "style_ref"), "CharacterStyle_Plain");
         const Json& loud = r.paragraphStyle("u1", 0)["default_char"];
         EXPECT_EQ(loud["tracking"], -45);
         EXPECT_EQ(loud["all_caps"], true);
       }},
      {"nested-styles.idml",
       [](const imported& r) {
         EXPECT_EQ(r.text("u1"), "First word nested\n|Digits 123");
         EXPECT_EQ(styled(r, 0), "{Plain:First }word nested\n");
         EXPECT_EQ(styled(r, 1), "Digits {Plain:123}");
         for (const std::string& w : r.report.Warnings) EXPECT_EQ(w.find("GREP"), std::string::npos) << w;
       }},
      {"grep-styles.idml",
       [](const imported& r) {
         // One paragraph per GREP style, in the order the fixture writes them.
         const char* want[] = {
             "Digits {Math:123} and {Math:45}\n",
             "\uac00 {Math:abc} \ub098 {Math:DEF}\n",      // \l and \u: letters of any script's case
             "a{Math:\u2014}b\n",                            // ~_ the em dash
             "{Math:H\u00e9llo} world\n",                    // ^ the paragraph's start, \w over Unicode
             "x{Math:1}{Key:2}{Math:3}\n",                   // a later GREP style over an earlier
             "xy\n", "aa\n", "p 5\n", "[a\n",                // look-behind, back reference, marker, unreadable
             "first{Math:\u2028second}\n",                   // \n the forced line break
             "{Lead:n}{Lead:1}",                              // the run's own style kept
         };
         for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(styled(r, i), want[i]) << "paragraph " << i;
         // The run's own style stays, and the GREP style gives it nothing.
         EXPECT_FALSE(r.run("u1", 10, 1).contains("overrides")) << r.run("u1", 10, 1).dump();
         for (const char* w : {"GREP styles whose expression looks ahead or behind were not applied (expressions: 1)",
                               "GREP styles whose expression refers back to a group were not applied (expressions: 1)",
                               "GREP styles whose expression looks for markers the document's text does not hold (page "
                               "numbers, anchors, notes) were not applied (expressions: 1)",
                               "GREP styles whose expression could not be read were not applied (expressions: 1)"}) {
           EXPECT_TRUE(r.warned(w)) << w;
         }
       }},
      {"nested-style-cases.idml",
       [](const imported& r) {
         const char* want[] = {
             "{Key:One two }three\n",                 // through 2 words
             "{Key:Name}\tvalue\n",                   // up to 1 tab
             "{Key:a}{Math:b}{Key:c}{Math:d}\n",        // repeat the last 2
             "{Key:Term:} definition\n",              // through a character written as the delimiter
             "{Key:Lead}rest\n",                      // up to the end-nested-style marker
             "no graphic\n",                          // an inline graphic the text does not hold
             "{Key:One }two\n{Key:Three }four\n",      // each paragraph of a range afresh
             "1.\t{Key:First }item",                   // the list label is not the paragraph's text
         };
         for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(styled(r, i), want[i]) << "paragraph " << i;
         EXPECT_TRUE(r.warned("nested styles that end at a marker the document's text does not hold (inline graphic, "
                              "page number, section marker, indent to here, sentence) were not applied "
                              "(paragraphs: 1)"));
       }},
      {"kerning.idml",
       [](const imported& r) {
         EXPECT_EQ(str(r.paragraphStyle("u1", 0)["default_char"], "kerning"), "optical");
         // Metrics, what text has unless told otherwise, is not written.
         EXPECT_FALSE(r.doc["paragraph_styles"]["ParagraphStyle_No_paragraph_style"]["default_char"].contains(
             "kerning"));
         EXPECT_EQ(str(r.run("u1", 0, 1)["overrides"], "kerning"), "none");
         EXPECT_TRUE(r.warned("manual kerning between characters was left out: the document kerns by method only "
                              "(runs: 1)"));
       }},
      {"language.idml",
       [](const imported& r) {
         EXPECT_EQ(str(r.paragraphStyle("u1", 0)["default_char"], "language"), "de-DE");
         EXPECT_EQ(str(r.run("u1", 0, 1)["overrides"], "language"), "fr-FR");
         EXPECT_EQ(str(r.doc["paragraph_styles"]["ParagraphStyle_Body"]["default_char"], "language"), "en-US");
         // The root style's language is the document's.
         EXPECT_EQ(str(r.doc["meta"], "language"), "en-US");
       }},
      {"hyperlink.idml",
       [](const imported& r) {
         EXPECT_EQ(r.text("u1"), "See our site");
         EXPECT_TRUE(r.warned("hyperlinks in text were left out: the document has no links in text (links: 1)"));
       }},
      {"mixed-ink.idml",
       [](const imported& r) {
         std::vector<const Json*> shapes;
         for (const Json& n : r.nodes(0)) shapes.push_back(&n);
         ASSERT_EQ(shapes.size(), 4u);
         // 30 % black and 50 % of PANTONE 300 C (CMYK 100 44 0 0).
         expectCMYK((*shapes[0])["shape"]["fill"]["color"], 0.5, 0.22, 0, 0.3);
         // Process inks only: exact.
         expectCMYK((*shapes[1])["shape"]["fill"]["color"], 0.4, 0, 0, 0.2);
         // An ink the package does not define: black, as before, and said so.
         EXPECT_EQ((*shapes[2])["shape"]["fill"]["color"], Json::parse(R"({"space":"gray","alpha":1.0})"));
         // Full strength of both: held to full strength.
         expectCMYK((*shapes[3])["shape"]["fill"]["color"], 1, 0.44, 0, 0.1);
         EXPECT_EQ(r.doc["swatches"]["Blue grey"]["color"], (*shapes[0])["shape"]["fill"]["color"]);
         EXPECT_TRUE(r.warned("mixed-ink swatches with spot inks were set as process colours from their inks' "
                              "process values, which approximate how the inks print together (swatches: 2)"));
         EXPECT_TRUE(r.warned("mixed-ink swatches with inks the package does not define were set black (swatches: "
                              "1)"));
         for (const std::string& w : r.report.Warnings) EXPECT_FALSE(w.starts_with("unparseable color")) << w;
       }},
      {"master-overrides.idml",
       [](const imported& r) {
         // The names of a page's nodes, in drawing order.
         auto names = [&](std::size_t page) {
           std::string out;
           const Json& nodes = r.nodes(page);
           if (!nodes.is_array()) return out;
           for (const Json& n : nodes) out += (out.empty() ? "" : ",") + str(n, "name");
           return out;
         };
         EXPECT_EQ(names(0), "A,B here");  // B overridden by the page's copy, C removed
         EXPECT_EQ(names(1), "A,B,C");
         EXPECT_EQ(names(2), "B,C");  // through master m2, whose page removed A
         EXPECT_EQ(names(3), "");     // a spread that shows no master items
       }},
      {"mixed-ink-attributes.idml",
       [](const imported& r) {
         const Json& nodes = r.nodes(0);
         ASSERT_EQ(nodes.size(), 5u);
         auto fill = [&](std::size_t i) -> const Json& { return nodes[i]["shape"]["fill"]["color"]; };
         expectCMYK(fill(0), 0.4, 0, 0, 0.2);
         // 12 % of a LAB spot ink and 88 % of an RGB one, each by its CMYK.
         const auto lab = document::ColorLab(90, 1, 4).ToCMYK();
         const auto rgb = document::ColorRGB(102.0 / 255, 170.0 / 255, 230.0 / 255).ToCMYK();
         expectCMYK(fill(1), 0.12 * lab[0] + 0.88 * rgb[0], 0.12 * lab[1] + 0.88 * rgb[1],
                    0.12 * lab[2] + 0.88 * rgb[2], 0.12 * lab[3] + 0.88 * rgb[3]);
         // PANTONE 300 U prints as PANTONE 300 C (CMYK 100 44 0 0).
         expectCMYK(fill(2), 0.5, 0.22, 0, 0.3);
         EXPECT_EQ(fill(3), Json::parse(R"({"space":"gray","alpha":1.0})"));
         EXPECT_EQ(fill(4), Json::parse(R"({"space":"gray","alpha":1.0})"));
         EXPECT_TRUE(r.warned("mixed-ink swatches with spot inks were set as process colours from their inks' "
                              "process values, which approximate how the inks print together (swatches: 2)"));
         EXPECT_TRUE(r.warned("mixed-ink swatches with inks the package does not define were set black (swatches: "
                              "1)"));
         EXPECT_TRUE(r.warned("mixed-ink swatches whose list of inks or percentages could not be read were set "
                              "black (swatches: 1)"));
       }},
      {"breaks.idml",
       [](const imported& r) {
         EXPECT_EQ(r.text("u1"), "Before\n|New page\n|Chapter one\nChapter two\n|Column\nFrame\nAfter\n|Kept\n|"
                                 "Grid\n|fi\nNew York\nslant");
         for (const char* w : {
                  "page breaks were left out: the text goes on on the same page (paragraphs and breaks: 1)",
                  "breaks to the next odd or even page were left out: the text goes on on the same page (paragraphs "
                  "and breaks: 2)",
                  "column breaks were left out: the text goes on in the same column (paragraphs and breaks: 1)",
                  "frame breaks were left out: the text goes on in the same frame (paragraphs and breaks: 1)",
                  "paragraphs keeping their first or last lines together were set without: the document keeps all "
                  "lines of a paragraph together or none (paragraphs: 1)",
                  "paragraphs aligned to the baseline grid were set by their leading alone (paragraphs: 1)",
                  "paragraphs spanning or splitting the columns of their frame were set in one column (paragraphs: "
                  "1)",
                  "text with ligatures turned off may be set with ligatures: the document has no such switch (runs: "
                  "1)",
                  "text kept from breaking across lines may break: the document has no such switch (runs: 1)",
                  "slanted or rotated characters were set upright: the document has neither (runs: 1)"}) {
           EXPECT_TRUE(r.warned(w)) << w;
         }
         // Settings the document cannot hold make no paragraph style of their own.
         for (const auto& [id, style] : r.doc["paragraph_styles"].items()) {
           EXPECT_EQ(id.find("_local"), std::string::npos) << id;
         }
       }},
      {"style-precedence.idml",
       [](const imported& r) {
         // A run's own style wins over the GREP and nested styles: they give
         // it nothing, neither its weight nor its colour nor its size.
         EXPECT_EQ(styled(r, 0), "{Upright:v} = {Variable:x} {Upright:t}\n");
         const Json& x = r.run("u1", 0, 2);
         ASSERT_EQ(x["text"], "x");
         EXPECT_FALSE(x.contains("overrides")) << x.dump();
         EXPECT_EQ(styled(r, 1), "{NoteHead:Note:} read this\n");
         EXPECT_FALSE(r.run("u1", 1, 0).contains("overrides")) << r.run("u1", 1, 0).dump();
         EXPECT_EQ(styled(r, 2), "{Heavy:Plain:} text");
       }},
      {"placed-svg.idml",
       [](const imported& r) {
         const Json& nodes = r.nodes(0);
         ASSERT_EQ(nodes.size(), 3u);
         for (std::size_t i = 0; i < 2; ++i) {
           const std::string ref = str(nodes[i]["image_frame"], "asset_ref");
           const Json& asset = r.doc["assets"][ref];
           EXPECT_EQ(str(asset, "mime_type"), "image/svg+xml") << ref;
           EXPECT_EQ(str(asset, "type"), "vector");
           EXPECT_EQ(base::Base64Decode(str(asset, "embedded")).value_or(""),
                     R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50" viewBox="0 0 100 50">)"
                     R"(<rect width="100" height="50" fill="#ff0000"/></svg>)");
         }
         EXPECT_TRUE(
             r.warned("placed SVG graphics whose code is no well-formed SVG document were left out (graphics: 1)"));
       }},
      {"links-folder.idml",
       [](const imported& r) {
         const Json& nodes = r.nodes(0);
         ASSERT_EQ(nodes.size(), 2u);
         const char* want[] = {"/Links/beside.png", "/beside-loose.png"};
         for (std::size_t i = 0; i < 2; ++i) {
           const Json& asset = r.doc["assets"][str(nodes[i]["image_frame"], "asset_ref")];
           EXPECT_TRUE(str(asset, "link_path").ends_with(std::string("losses") + want[i])) << asset.dump();
         }
         EXPECT_TRUE(r.report.UnresolvedLinks.empty());
         EXPECT_TRUE(r.report.ExternalLinks.empty());
         EXPECT_TRUE(r.warned("pictures placed without a frame around them were left out (pictures: 1)"));
       }},
      {"mirrored-picture.idml",
       [](const imported& r) {
         const Json* frame = nodeOf(r.nodes(0), "image_frame");
         ASSERT_NE(frame, nullptr);
         EXPECT_EQ((*frame)["transform"], Json::parse("[-1,0,0,1,100,100]"));
         EXPECT_EQ((*frame)["image_frame"]["geometry"], Json::parse(R"({"X":100,"Y":100,"W":100,"H":100})"));
       }},
  };
  return kCases;
}

// A warning's kind: its text without its numbers.
std::string kindOf(const std::string& w) {
  std::string out;
  for (char c : w) {
    if (c < '0' || c > '9') out += c;
  }
  return out;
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
    // At most one warning of a kind, naming its count.
    std::map<std::string, int> kinds;
    for (const std::string& w : r->report.Warnings) EXPECT_EQ(++kinds[kindOf(w)], 1) << w;
  }
}

// The shared packages: beside the checkout, or where FOLIVANT_SHARED_FIXTURES
// says.
fs::path sharedFixtures() {
  if (const char* env = std::getenv("FOLIVANT_SHARED_FIXTURES"); env != nullptr && *env != '\0') return env;
  return fs::path(base::test_paths::SourceDir()) / "../shared/fixtures";
}

// Every element and attribute of every XML part of the shared packages is
// read, warned about, or passed over with a reason (census.h): a kind in
// none of the three is named here, with a package that writes it.
TEST(IdmlCensus, EveryKindReadWarnedOrPassedOver) {
  std::vector<fs::path> packages;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(sharedFixtures(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().extension() == ".idml") packages.push_back(it->path());
  }
  if (packages.empty()) {
    // CI always has them beside the checkout.
    if (std::getenv("CI") != nullptr) FAIL() << "no shared packages at " << sharedFixtures();
    GTEST_SKIP() << "no shared packages at " << sharedFixtures();
  }
  for (const auto& e : fs::directory_iterator(kLosses)) {
    if (e.path().extension() == ".idml") packages.push_back(e.path());
  }
  std::sort(packages.begin(), packages.end());
  std::map<std::string, std::string> unknown;  // kind -> a package writing it
  std::map<std::string, std::string> reasonless;
  for (const fs::path& package : packages) {
    auto bytes = base::ReadFile(package.string());
    ASSERT_TRUE(bytes.has_value()) << package;
    auto zip = platform::zip::Archive::OpenMemory(*bytes);
    ASSERT_TRUE(zip.has_value()) << package;
    auto archive = newArchive(std::move(*zip));
    ASSERT_TRUE(archive.has_value()) << package;
    for (const std::string& name : archive->names()) {
      const censusPart part = censusPartOf(name);
      if (part == censusPart::kNone) continue;
      auto data = archive->readFile(name);
      if (!data || data->empty()) continue;
      auto root = parseXML(*data);
      if (!root) continue;  // a part that does not parse is warned as a whole
      auto note = [&](const std::string& kind, const std::optional<censusVerdict>& v) {
        if (!v) {
          unknown.emplace(kind, package.filename().string());
        } else if (v->fate == censusFate::kPassedOver && v->why.empty()) {
          reasonless.emplace(kind, package.filename().string());
        }
      };
      auto visit = [&](const xmlElement& e) {
        if (e.local.starts_with('?')) return false;
        note(name.substr(0, name.find('/')) + ": <" + e.local + ">", censusElement(part, e.local));
        if (censusPassesOverSubtree(part, e.local)) return false;
        for (const xmlAttr& a : e.attrs) {
          if (a.space == "http://www.w3.org/2000/xmlns/" || a.local == "xmlns") continue;
          note(name.substr(0, name.find('/')) + ": <" + e.local + " " + a.local + ">",
               censusAttribute(part, e.local, a.local));
        }
        return true;
      };
      if (visit(*root)) walkXMLElements(*root, visit);
    }
  }
  std::string list;
  for (const auto& [kind, package] : unknown) list += "\n  " + kind + " (" + package + ")";
  EXPECT_TRUE(unknown.empty()) << unknown.size() << " kinds neither read, warned, nor passed over:" << list;
  list.clear();
  for (const auto& [kind, package] : reasonless) list += "\n  " + kind + " (" + package + ")";
  EXPECT_TRUE(reasonless.empty()) << "kinds passed over without a reason:" << list;
}

}  // namespace
}  // namespace folivant::idml
