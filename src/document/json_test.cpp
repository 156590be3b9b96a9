/*
 * Pins the JSON form of the document model, mostly by comparing exact text. Two helpers carry many
 * of the tests: one writes a value through ToJSON, the other parses text so that single keys can
 * be looked at. Round trips start from text, read it into the model and expect the same bytes
 * back, or a stated normal form where empty and null parts are dropped. The remaining tests cover
 * streaming with and without release, tolerant reading, the exact error messages with their paths,
 * and the limits on size, nesting and non-finite numbers.
 */
#include "document/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/json_value.h"
#include "document/json_value.h"

namespace folivant::document {
namespace {

using base::Json;

// A parse failure is recorded but does not stop the test; the caller gets a null value. The
// streamed message is evaluated only when the expectation fails, so v.error() is not touched on
// success.
Json parse(const std::string& text) {
  auto v = base::ParseJson(text, kMaxDocumentJSONBytes);
  EXPECT_TRUE(v.has_value()) << v.error().Message();
  return v ? *v : Json();
}

// Goes through ToJSON, so a Document takes the streaming path and other types are written as one
// value. A failed write yields an empty text besides the recorded failure.
std::string write(const auto& value) {
  auto text = ToJSON(value);
  EXPECT_TRUE(text.has_value()) << text.error().Message();
  return text ? *text : std::string();
}

TEST(DocumentJSONTest, NewDocumentShape) {
  Json j = parse(write(NewDocument("Report")));
  EXPECT_EQ(j["meta"]["title"], "Report");
  EXPECT_EQ(j["meta"]["language"], "en");
  EXPECT_EQ(j["meta"]["version"], "1.0.0");
  // An empty author is left out, unlike the title and version, which stay even when empty.
  EXPECT_FALSE(j["meta"].contains("author"));
  EXPECT_TRUE(j["meta"]["created"].is_string());
  // Both times come from one moment, so their texts must be identical.
  EXPECT_EQ(j["meta"]["created"], j["meta"]["modified"]);
  ASSERT_TRUE(j.contains("pages"));
  // A new document has no page list at all, which is written as null under a key that is still
  // present. An empty list would give [].
  EXPECT_TRUE(j["pages"].is_null());
  ASSERT_EQ(j["layers"].size(), 1u);
  const Json& layer = j["layers"][0];
  EXPECT_EQ(layer["name"], "Layer 1");
  EXPECT_EQ(layer["visible"], true);
  EXPECT_EQ(layer["printable"], true);
  EXPECT_EQ(layer["locked"], false);
  EXPECT_EQ(layer["opacity"], 1.0);
  EXPECT_EQ(layer["blend_mode"], "normal");
  // Empty lists and maps in this group lose their key entirely, in contrast to "pages" above.
  for (const char* key : {"spreads", "stories", "paragraph_styles", "character_styles", "object_styles", "assets",
                          "swatches", "fonts"}) {
    EXPECT_FALSE(j.contains(key)) << key;
  }
  // dump() keeps the members in text order, so this checks key order as well as values. The gray
  // profile and the output intent are unset and therefore missing.
  EXPECT_EQ(j["color_context"].dump(),
            R"({"working_rgb":{"name":"sRGB IEC61966-2.1","color_space":"rgb"},)"
            R"("working_cmyk":{"name":"US Web Coated (SWOP) v2","color_space":"cmyk"},)"
            R"("rendering_intent":"relative_colorimetric"})");
  // Keys in documented order.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Comparing the whole list also catches a key that should have been omitted.
  EXPECT_EQ(keys, (std::vector<std::string>{"meta", "pages", "layers", "color_context"}));
}

TEST(DocumentJSONTest, NewPageShape) {
  Page p = NewPage(0, 612, 792);
  // Set by hand so that the expected text below can be fixed.
  p.id = "page-1-1";
  EXPECT_EQ(write(p),
            R"({"id":"page-1-1","order":0,"width":612,"height":792,)"
            R"("bleed":{"top":0,"right":0,"bottom":0,"left":0},)"
            R"("margins":{"top":36,"right":36,"bottom":36,"left":36},"nodes":[]})");
  // The page less its margins of 36 on each side: 612 - 72 = 540 wide and 792 - 72 = 720 high.
  EXPECT_EQ(write(p.ContentRect()), R"({"X":36,"Y":36,"W":540,"H":720})");
}

// A path's commands are kept packed; the JSON must come back as it was
// read: ops outside the vocabulary (an empty one included) unchanged, an op
// without points with no "pts", a null command as an empty op, and an op
// met again after others mapped to the same text.
TEST(DocumentJSONTest, PathCommandsRoundTrip) {
  // `out` is the expected text, or null when the path must come back exactly as `in`. Just the
  // last case differs: its null command turns into an empty op, and its empty "pts" disappears.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"commands":[],"closed":false})", nullptr},
      {R"({"commands":[{"op":"M","pts":[1,2]},{"op":"Z"}],"closed":true})", nullptr},
      {R"({"commands":[{"op":"Q","pts":[1,2,3,4]},{"op":"","pts":[5]},{"op":"Q"},{"op":"L","pts":[6,7]}],"closed":false})",
       nullptr},
      {R"({"commands":[{"op":"Z"},{"op":"C","pts":[1,2,3,4,5,6]},{"op":"Z"}],"closed":true})", nullptr},
      {R"({"commands":[null,{"op":"M","pts":[]}],"closed":false})",
       R"({"commands":[{"op":""},{"op":"M"}],"closed":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto p = FromJSON<Path>(c.in);
    ASSERT_TRUE(p.has_value()) << p.error().Message();
    EXPECT_EQ(write(*p), c.out ? c.out : c.in);
  }
  // The second command has one good and one bad point, so the path in the message must count both
  // the command and the point from 0.
  auto bad = FromJSON<Path>(R"({"commands":[{"op":"M","pts":[0,0]},{"op":"L","pts":[1,"x"]}]})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "decode path: commands[1].pts[1]: expected a number, got string");
}

TEST(DocumentJSONTest, SmallValues) {
  // A transform is a bare list of numbers, not an object with named keys.
  EXPECT_EQ(write(Transform::Identity()), "[1,0,0,1,0,0]");
  // The corners run (0,0), (1,0), (1,2), (0,2), and the closing "Z" carries no points.
  EXPECT_EQ(write(RectPath(0, 0, 1, 2)),
            R"({"commands":[{"op":"M","pts":[0,0]},{"op":"L","pts":[1,0]},{"op":"L","pts":[1,2]},)"
            R"({"op":"L","pts":[0,2]},{"op":"Z"}],"closed":true})");
  // A path that never got commands writes null, which differs from the [] of a path with an empty
  // list.
  EXPECT_EQ(write(Path{}), R"({"commands":null,"closed":false})");
  // Shows which keys a node writes even when nothing is set. The name, the blend mode and the
  // per-type data are left out, and the transform is all zeros, not the identity.
  Node n;
  EXPECT_EQ(write(n),
            R"({"id":"","type":"","layer_id":"","z_index":0,"transform":[0,0,0,0,0,0],)"
            R"("bounds":{"X":0,"Y":0,"W":0,"H":0},"opacity":0})");
}

// A node's transform comes back as it was read, whichever way it is kept.
TEST(DocumentJSONTest, NodeTransformRoundTrip) {
  // All zeros and the identity are the likely special cases. The third entry compares equal to the
  // identity, since -0.0 == 0.0, although its bits differ.
  const char* transforms[] = {"[0,0,0,0,0,0]", "[1,0,0,1,0,0]", "[1,-0.0,0,1,0,0]", "[2,0.5,-0.5,2,10,-20]"};
  for (const char* t : transforms) {
    SCOPED_TRACE(t);
    const std::string in = std::string(R"({"id":"n","type":"shape","layer_id":"l","z_index":0,"transform":)") + t +
                           R"(,"bounds":{"X":0,"Y":0,"W":1,"H":1},"opacity":1})";
    auto n = FromJSON<Node>(in);
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    const std::string written = write(*n);
    // The expected text comes from sending the same transform through on its own, so the test does
    // not depend on how a number such as -0.0 is spelled. The trailing comma makes sure the list
    // ends where it should.
    EXPECT_NE(written.find(R"("transform":)" + write(FromJSON<Transform>(t).value()) + ","), std::string::npos)
        << written;
  }
  // A transform nested in a node needs its six numbers just as a bare one does.
  auto bad = FromJSON<Node>(R"({"transform":[1,0,0,1]})");
  ASSERT_FALSE(bad.has_value());
}

// A node's rare keys live in one record made only when the node names one
// of them: each alone comes back alone and in its place, a node with none
// gets no record, and one naming only empty values writes none of them.
TEST(DocumentJSONTest, NodeRareKeysAlone) {
  // The rare keys belong between `head` and `tail`, so joining the three parts also fixes their
  // place in the key order.
  const std::string head = R"({"id":"n","type":"shape","layer_id":"l","z_index":0,"transform":[1,0,0,1,0,0],)"
                           R"("bounds":{"X":0,"Y":0,"W":1,"H":1},"opacity":1,"blend_mode":"normal")";
  const std::string tail = R"(,"shape":{"path":{"commands":[],"closed":false},"fill_rule":"non_zero"}})";
  const char* alone[] = {
      "",
      R"(,"link_target":"https://example.org")",
      R"(,"annotation":{"type":"comment"})",
      R"(,"clip_path":{"commands":null,"closed":false})",
      R"(,"effects":[{"type":"shadow","enabled":false,"color":{"space":""},"opacity":0,"size":0,"spread":0,)"
      R"("offset_x":0,"offset_y":0}])",
      R"(,"flattened":true)",
      R"(,"provenance":"master spread: B")",
  };
  for (const char* key : alone) {
    SCOPED_TRACE(key);
    auto n = FromJSON<Node>(head + key + tail);
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    // The first entry is the empty string, the one case where *key is 0 and no extras record may
    // exist.
    EXPECT_EQ(n->extras.has_value(), *key != 0);
    EXPECT_EQ(write(*n), head + key + tail);
  }
  // Both keys are named but hold their empty values, so the text comes back as if they had not
  // been there.
  auto empty = FromJSON<Node>(head + R"(,"flattened":false,"link_target":"")" + tail);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(write(*empty), head + tail);
}

// Every record kind, written in documented key order; reading and writing it
// back gives the same bytes.
constexpr const char* kFullDocument =
    R"({"meta":{"title":"Brochure","author":"Ann","language":"de","version":"1.0.0",)"
    R"("created":"2024-05-06T07:08:09.123456789+02:00","modified":"2024-05-06T05:08:09Z"},)"
    R"("pages":[{"id":"page-1-2","order":0,"width":595.28,"height":841.89,)"
    R"("bleed":{"top":3,"right":3,"bottom":3,"left":3},"margins":{"top":36,"right":36,"bottom":36,"left":36},)"
    R"("grid":{"columns":2,"column_gap":12,"rows":3,"row_gap":6.5,"margin_based":true},)"
    R"("baseline_grid":{"start":36,"interval":12},"nodes":[)"
    R"({"id":"n1","name":"Group 1","type":"group","layer_id":"l1","z_index":3,"transform":[1,0,0,1,10.5,-2],)"
    R"("bounds":{"X":1,"Y":2,"W":3,"H":4},"opacity":0.5,"blend_mode":"multiply","link_target":"https://example.org",)"
    R"("annotation":{"type":"highlight","contents":"note","author":"Bo","quads":[[1,2,3,4,5,6,7,8]]},)"
    R"("clip_path":{"commands":[{"op":"M","pts":[0,0]},{"op":"Z"}],"closed":true},)"
    R"("effects":[{"type":"glow-x","enabled":true,"color":{"space":"rgb","r":1,"alpha":1},"opacity":0.75,)"
    R"("size":4,"spread":0,"offset_x":1,"offset_y":-1,"blend_mode":"screen"}],"flattened":true,)"
    R"("provenance":"master spread: A-Master","group":{"children":[)"
    R"({"id":"n2","type":"text_frame","layer_id":"l1","z_index":0,"transform":[1,0,0,1,0,0],)"
    R"("bounds":{"X":0,"Y":0,"W":100,"H":50},"opacity":1,"text_frame":{"geometry":{"X":0,"Y":0,"W":100,"H":50},)"
    R"("story_ref":"story-1","shear_x":0.2,"insets":{"top":1,"right":2,"bottom":3,"left":4},"columns":2,)"
    R"("column_gap":6,"vertical_align":"top","wrap_mode":"none","next_frame_ref":"n3","prev_frame_ref":"n0"}},)"
    R"({"id":"n3","type":"image_frame","layer_id":"l1","z_index":1,"transform":[1,0,0,1,0,0],)"
    R"("bounds":{"X":0,"Y":0,"W":10,"H":10},"opacity":1,"image_frame":{"geometry":{"X":0,"Y":0,"W":10,"H":10},)"
    R"("asset_ref":"asset-1","fit_mode":"contain","crop_rect":{"X":1,"Y":1,"W":8,"H":8},)"
    R"("clip_path":{"commands":[],"closed":false}}}]}},)"
    R"({"id":"n4","type":"shape","layer_id":"l1","z_index":4,"transform":[1,0,0,1,0,0],)"
    R"("bounds":{"X":0,"Y":0,"W":10,"H":10},"opacity":1,"shape":{"path":{"commands":null,"closed":false},)"
    R"("fill_rule":"even_odd","fill":{"type":"gradient","color":{"space":""},"gradient":{"type":"radial",)"
    R"("stops":[{"position":0,"color":{"space":"gray","alpha":1}},{"position":1,"color":{"space":"gray","gray":1,"alpha":1}}],)"
    R"("x0":1,"y0":2,"r0":3,"x1":4,"y1":5,"r1":6,"angle":45,"center_x":7,"center_y":8,"radius":9},)"
    R"("overprint_fill":true},"stroke":{"paint":{"type":"solid","color":{"space":"cmyk","k":1,"alpha":1}},)"
    R"("width":0.5,"cap":"round","join":"bevel","miter_limit":4,"dash_array":[3,1.5],"dash_offset":1,)"
    R"("overprint_stroke":true}}},)"
    R"({"id":"n5","type":"line","layer_id":"l1","z_index":5,"transform":[1,0,0,1,0,0],)"
    R"("bounds":{"X":0,"Y":0,"W":10,"H":0},"opacity":1,"line":{"path":{"commands":[{"op":"M","pts":[0,0]},)"
    R"({"op":"L","pts":[10,0]}],"closed":false}}},)"
    R"({"id":"n6","type":"table_frame","layer_id":"l1","z_index":6,"transform":[1,0,0,1,0,0],)"
    R"("bounds":{"X":0,"Y":0,"W":10,"H":10},"opacity":1,"table_frame":{"geometry":{"X":0,"Y":0,"W":10,"H":10},)"
    R"("columns":[{"width":5},{"width":5}],"rows":[{"height":5,"cells":[{"story_ref":"story-2","col_span":2},{}]},)"
    R"({"cells":null}],"style":{"header_fill":{"space":"rgb","b":1,"alpha":1},"border_color":{"space":"gray","alpha":1},)"
    R"("border_width":0.25}}},)"
    R"({"id":"n7","type":"form_field","layer_id":"l1","z_index":7,"transform":[1,0,0,1,0,0],)"
    R"("bounds":{"X":0,"Y":0,"W":10,"H":10},"opacity":1,"form_field":{"type":"barcode","field_name":"code",)"
    R"("alt_name":"Code","value":"42","default_value":"0","options":["a","b"],"required":true,"read_only":true,)"
    R"("checked":true,"multiline":true,"rotation":90,"style":{"font_size":10,"color":"#112233"}}}]}],)"
    R"("spreads":[{"id":"spread-1","page_ids":["page-1-2"]},{"id":"spread-2","page_ids":null}],)"
    R"("layers":[{"id":"l1","name":"Layer 1","visible":true,"locked":false,"printable":true,"blend_mode":"normal",)"
    R"("opacity":1}],)"
    R"("stories":{"story-1":{"id":"story-1","paragraphs":[{"style_ref":"p","runs":[{"text":"Hi","style_ref":"c",)"
    R"("overrides":{"font_size":0,"underline":false,"fill_color":{"space":"rgb","alpha":1}}},{"text":" there"}]},)"
    R"({"runs":[]}]},"story-2":{"id":"story-2","paragraphs":null}},)"
    R"("paragraph_styles":{"p":{"id":"p","name":"Body","based_on":"base","alignment":"justify","indent_left":0,)"
    R"("indent_right":1,"indent_first":2,"space_before":3,"space_after":4,"line_spacing":{"type":"exactly-ish",)"
    R"("value":14},"keep_together":true,"keep_with_next":true,"default_char":{"font_family":"Noto Sans",)"
    R"("font_style":"Bold","font_size":9,"leading":11,"tracking":-10,"kerning":"metrics","baseline_shift":0,)"
    R"("underline":true,"strikethrough":false,"all_caps":false,"small_caps":true,"superscript":false,)"
    R"("subscript":false,"fill_color":{"space":"gray","alpha":1},"stroke_color":{"space":"lab","l":50,"alpha":1},)"
    R"("stroke_width":0.1,"language":"de"}}},)"
    R"("character_styles":{"c":{"id":"c","name":"n","font_size":9,"underline":false}},)"
    R"("object_styles":{"o":{"id":"o","name":"Frame","based_on":"none","fill":{"type":"solid",)"
    R"("color":{"space":"rgb","g":1,"alpha":1}},"opacity":0,"effects":[{"type":"drop_shadow","enabled":false,)"
    R"("color":{"space":""},"opacity":0,"size":0,"spread":0,"offset_x":0,"offset_y":0}],)"
    R"("text_insets":{"top":0,"right":0,"bottom":0,"left":0}}},)"
    R"("assets":{"asset-1":{"id":"asset-1","name":"a.png","type":"raster","mime_type":"image/png",)"
    R"("link_path":"Links/a.png","embedded":"AAEC/w==","preview_mime_type":"image/jpeg","preview":"YWJj",)"
    R"("width_px":640,"height_px":480,"dpi":300,"profile_ref":"asset-2"}},)"
    R"("swatches":{"Gold":{"name":"Gold","color":{"space":"spot","spot_name":"Gold","spot_tint":0.5,)"
    R"("alternate":{"space":"cmyk","m":0.2,"y":1,"alpha":1},"alpha":1},"tint":0.5}},)"
    R"("fonts":{"NotoSans-Bold":{"family":"Noto Sans","postscript_name":"NotoSans-Bold","style":"Bold",)"
    R"("asset_ref":"asset-3"}},)"
    R"("color_context":{"working_rgb":{"name":"sRGB IEC61966-2.1","color_space":"rgb"},)"
    R"("working_gray":{"name":"Dot Gain 20%","description":"d","asset_ref":"asset-4","file_path":"/p.icc",)"
    R"("color_space":"gray"},"rendering_intent":"perceptual","output_intent":{"subtype":"GTS_PDFX",)"
    R"("condition":"FOGRA39","info":"Coated","registry_url":"http://www.color.org",)"
    R"("profile":{"name":"Coated FOGRA39","color_space":"cmyk"}}}})";

TEST(DocumentJSONTest, RoundTripKeepsEveryByte) {
  auto doc = FromJSON<Document>(kFullDocument);
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  // An exact comparison: a changed key order, number form or omission anywhere in the document
  // fails here.
  EXPECT_EQ(write(*doc), kFullDocument);

  // A few values checked on the model itself.
  EXPECT_EQ(doc->meta.created.utc_offset_seconds, 7200);
  // 07:08:09.123456789 at +02:00 is 05:08:09.123456789 in UTC, and the modified time is 05:08:09Z,
  // so the two instants differ by just the fraction. This needs the model to keep nanoseconds.
  EXPECT_EQ(doc->meta.created.at, doc->meta.modified.at + std::chrono::nanoseconds(123456789));
  // The explicit length is needed because the data starts with a zero byte, where a plain C string
  // would end.
  EXPECT_EQ(doc->assets["asset-1"].embedded, std::string("\x00\x01\x02\xff", 4));
  const Node& group = (*doc->pages)[0].nodes->front();
  ASSERT_TRUE(group.group.has_value());
  EXPECT_EQ(group.group->children->size(), 2u);
  // A type outside the known vocabulary is kept as text and not rejected or replaced. The barcode
  // field and the line spacing below check the same for other records.
  EXPECT_EQ(group.Extras().effects[0].type, "glow-x");
  EXPECT_EQ((*doc->pages)[0].nodes->back().form_field->type, "barcode");
  EXPECT_EQ(doc->paragraph_styles["p"].line_spacing->type, "exactly-ish");
  const CharacterStyle& cs = doc->character_styles["c"];
  EXPECT_EQ(cs.Attrs().font_size, 9);
  // An attribute has three states: set to true, set to false, or not set. Here underline is
  // present as false, while strikethrough on the next line was never named.
  EXPECT_EQ(cs.Attrs().underline, false);
  EXPECT_FALSE(cs.Attrs().strikethrough.has_value());
  const Story& s2 = doc->stories["story-2"];
  // "paragraphs":null reads as no list, which is what lets it be written as null again.
  EXPECT_FALSE(s2.paragraphs.has_value());
  const Story& s1 = doc->stories["story-1"];
  EXPECT_FALSE((*s1.paragraphs)[0].runs->back().overrides.has_value());
  // "runs":[] reads as a list that is present and empty, distinct from the missing one above.
  EXPECT_TRUE((*s1.paragraphs)[1].runs->empty());
}

// The text written in pieces is the text of the document's JSON value; when
// released, the pages, stories and assets are gone once written.
TEST(DocumentJSONTest, StreamedTextEqualsTheValue) {
  auto doc = FromJSON<Document>(kFullDocument);
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  // Builds the document as one JSON value, the route that ToJSON avoids for documents, to get an
  // independent text to compare with.
  const std::string whole = base::JsonCompact(ToJsonValue(*doc));
  EXPECT_EQ(whole, kFullDocument);
  for (bool release : {false, true}) {
    SCOPED_TRACE(release);
    // A fresh copy for each round, because the releasing run empties the document it writes.
    Document d = *doc;
    std::string text;
    int pieces = 0;
    ASSERT_TRUE(StreamJSON(d, [&](std::string_view s) {
      text.append(s);
      ++pieces;
    }, {.release = release}));
    EXPECT_EQ(text, whole);
    // A single call with the finished text would satisfy the comparison above, so the number of
    // calls is checked as well.
    EXPECT_GT(pieces, 10);
    // Releasing empties the page list but leaves the optional set, so it can still be dereferenced
    // here.
    EXPECT_EQ(d.pages->empty(), release);
    EXPECT_EQ(d.stories.empty(), release);
    EXPECT_EQ(d.assets.empty(), release);
  }

  // A page of many nodes comes in pieces of about a node each, never whole.
  Document many = NewDocument("many");
  Page& page = many.AddPage(100, 100);
  page.nodes.emplace();
  for (int i = 0; i < 500; ++i) {
    // Each node gets its own name, so a node lost, repeated or moved would change the text.
    Node n = NewNode(std::string(kNodeShape), "layer");
    n.name = "Shape " + std::to_string(i);
    page.nodes->push_back(std::move(n));
  }
  const std::string manyWhole = base::JsonCompact(ToJsonValue(many));
  std::string manyText;
  std::size_t largest = 0;
  ASSERT_TRUE(StreamJSON(many, [&](std::string_view s) {
    manyText.append(s);
    largest = std::max(largest, s.size());
  }, {.release = true}));
  EXPECT_EQ(manyText, manyWhole);
  // With 500 nodes of similar size, one node is about a 500th of the text, so a limit of a
  // hundredth leaves roughly fivefold room. A page written as one piece would be nearly the whole
  // text and fail.
  EXPECT_LT(largest, manyWhole.size() / 100);

  Document bad = NewDocument("x");
  // Width 10 is fine and the height is infinite, so the page fails partway through its members.
  bad.AddPage(10, INFINITY);
  std::string text;
  // Hides the helper function of the same name for the rest of this test.
  auto write = [&text](std::string_view s) { text.append(s); };
  auto st = StreamJSON(bad, write);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "json: unsupported value: +Inf");
  // The failed run has already handed over the start of the document, so the text must be emptied
  // before the second run.
  text.clear();
  ASSERT_TRUE(StreamJSON(bad, write, {.non_finite_as_null = true}));
  // The infinite height becomes null while the width beside it is unaffected.
  EXPECT_NE(text.find(R"("width":10,"height":null)"), std::string::npos) << text;
}

// Readers take null as empty; tolerant reading keeps unknown keys out and
// missing keys at zero.
TEST(DocumentJSONTest, TolerantReading) {
  // Mixes null in place of a record, a list item, a map and a form field's style with one unknown
  // key. None of them may fail the read.
  auto doc = FromJSON<Document>(
      R"({"meta":null,"pages":[{"id":"p","nodes":[null,{"type":"form_field","future_key":{"x":1},)"
      R"("form_field":{"type":"signature-v2","style":null}}]}],"stories":null,"layers":[]})");
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  // A null list item becomes a default node and is not skipped, so the positions of later nodes
  // stay the same.
  ASSERT_EQ((*doc->pages)[0].nodes->size(), 2u);
  EXPECT_EQ((*doc->pages)[0].nodes->at(1).form_field->type, "signature-v2");
  EXPECT_TRUE(doc->stories.empty());
  // The empty list in the input must stay apart from a missing one, both in the model and in the
  // text written below.
  ASSERT_TRUE(doc->layers.has_value());
  EXPECT_TRUE(doc->layers->empty());
  Json j = parse(write(*doc));
  EXPECT_EQ(j["layers"], Json::array());
  // Unknown keys are dropped on reading, so they cannot reappear when the document is written.
  EXPECT_FALSE(j["pages"][0]["nodes"][1].contains("future_key"));
}

// A frame's chain is written as the frame's own keys, each left out when
// empty; empty names read make no chain. A text attribute kept on the heap
// is still written when present and empty, as an optional one is.
TEST(DocumentJSONTest, SmallKeptPartsReadAndWriteAsBefore) {
  // Stops inside the text frame, right after "wrap_mode". Each case adds its keys and then "}}" to
  // close the frame and the node.
  constexpr const char* kNode =
      R"({"id":"","type":"","layer_id":"","z_index":0,"transform":[0,0,0,0,0,0],)"
      R"("bounds":{"X":0,"Y":0,"W":0,"H":0},"opacity":0,"text_frame":{"geometry":{"X":0,"Y":0,"W":0,"H":0},)"
      R"("story_ref":"s","insets":{"top":0,"right":0,"bottom":0,"left":0},"columns":1,"column_gap":0,)"
      R"("vertical_align":"top","wrap_mode":"")";
  struct Case {
    const char* extra;  // the frame's keys after wrap_mode
    const char* written;
    bool chained;
  };
  // Covers no keys, two empty names, one name alone, a null beside a name, and both names. The
  // last case gives them in reverse, and they must come back in the table's order with
  // "next_frame_ref" first.
  for (const Case& c : {
           Case{"", "", false},
           Case{R"(,"next_frame_ref":"","prev_frame_ref":"")", "", false},
           Case{R"(,"prev_frame_ref":"a")", R"(,"prev_frame_ref":"a")", true},
           Case{R"(,"next_frame_ref":"b","prev_frame_ref":null)", R"(,"next_frame_ref":"b")", true},
           Case{R"(,"prev_frame_ref":"a","next_frame_ref":"b")", R"(,"next_frame_ref":"b","prev_frame_ref":"a")",
                true},
       }) {
    SCOPED_TRACE(c.extra);
    auto n = FromJSON<Node>(std::string(kNode) + c.extra + "}}");
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    // The thread record exists only when at least one of the two names is not empty.
    EXPECT_EQ(n->text_frame->thread.has_value(), c.chained);
    EXPECT_EQ(write(*n), std::string(kNode) + c.written + "}}");
  }

  // Style "c" names attributes whose values are empty or zero, and "d" names none. An attribute
  // that is present must be kept whatever its value.
  auto d = FromJSON<Document>(
      R"({"character_styles":{"c":{"id":"c","name":"","font_style":"","font_size":0,"kerning":"none",)"
      R"("language":""},"d":{"id":"d","name":""}}})");
  ASSERT_TRUE(d.has_value()) << d.error().Message();
  // A style that names no attribute holds none.
  EXPECT_TRUE(d->character_styles["c"].body.has_value());
  // Without any attribute the style has no body, unlike "c", whose body exists even though most of
  // its values are empty.
  EXPECT_FALSE(d->character_styles["d"].body.has_value());
  const CharAttrs& a = d->character_styles["c"].Attrs();
  // Present with an empty text, where leading below is not present at all.
  EXPECT_EQ(a.font_style, "");
  EXPECT_EQ(a.font_size, 0);
  EXPECT_FALSE(a.leading.has_value());
  const std::string text = write(*d);
  // Searches for just this part, since the rest of the text is the defaults of an otherwise empty
  // document.
  EXPECT_NE(text.find(R"("character_styles":{"c":{"id":"c","name":"","font_style":"","font_size":0,)"
                      R"("kerning":"none","language":""},"d":{"id":"d","name":""}})"),
            std::string::npos)
      << text;
}

// A frame's insets and column gap are always written, zeros for a frame
// without them; zeros (or nothing) read make no box, anything else does.
TEST(DocumentJSONTest, FrameSpacingReadAndWritten) {
  // Stops inside the text frame before the insets, so each case can add or leave out the two
  // spacing keys.
  constexpr const char* kHead =
      R"({"id":"","type":"","layer_id":"","z_index":0,"transform":[0,0,0,0,0,0],)"
      R"("bounds":{"X":0,"Y":0,"W":0,"H":0},"opacity":0,"text_frame":{"geometry":{"X":0,"Y":0,"W":0,"H":0},)"
      R"("story_ref":"s",)";
  constexpr const char* kZeros = R"({"top":0,"right":0,"bottom":0,"left":0})";
  constexpr const char* kSome = R"({"top":1,"right":2,"bottom":0,"left":4.5})";
  struct Case {
    const char* insets;  // null: the key left out
    const char* gap;
    bool boxed;
    const char* insetsWritten;
    const char* gapWritten;
  };
  // Zeros, missing keys and nulls all lead to the same written zeros without a box. A non-zero
  // inset or a non-zero gap is enough on its own to make one.
  for (const Case& c : {
           Case{kZeros, "0", false, kZeros, "0"},
           Case{nullptr, nullptr, false, kZeros, "0"},
           Case{"null", "null", false, kZeros, "0"},
           Case{kSome, "0", true, kSome, "0"},
           Case{kZeros, "6", true, kZeros, "6"},
           Case{kSome, "0.25", true, kSome, "0.25"},
       }) {
    std::string in = kHead;
    // The key is left out altogether for a null pointer, whereas the string "null" writes an
    // explicit JSON null. The gap below is handled the same way.
    if (c.insets) in += std::string(R"("insets":)") + c.insets + ",";
    in += R"("columns":2,)";
    if (c.gap) in += std::string(R"("column_gap":)") + c.gap + ",";
    in += R"("vertical_align":"top","wrap_mode":"none"}})";
    SCOPED_TRACE(in);
    auto n = FromJSON<Node>(in);
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    // The spacing box may exist only for values that differ from zero, while the written text
    // shows the numbers either way.
    EXPECT_EQ(n->text_frame->spacing.has_value(), c.boxed);
    EXPECT_EQ(write(*n), std::string(kHead) + R"("insets":)" + c.insetsWritten + R"(,"columns":2,"column_gap":)" +
                             c.gapWritten + R"(,"vertical_align":"top","wrap_mode":"none"}})");
  }
  for (const char* bad : {R"("insets":{"top":"x"}}})", R"("column_gap":"x"}})"}) {
    auto n = FromJSON<Node>(std::string(kHead) + bad);
    ASSERT_FALSE(n.has_value()) << bad;
    // Takes the six characters after the opening quote, "insets" or "column", and expects them in
    // the message, so the error must name the key that was wrong.
    EXPECT_NE(n.error().Message().find(std::string_view(bad).substr(1, 6)), std::string::npos) << n.error().Message();
  }
}

TEST(DocumentJSONTest, MapsAreWrittenInKeyOrder) {
  Document d;
  // Inserted out of order on purpose. The order is by bytes: "B" comes before the small letters,
  // "a" before the longer "aa", and the two-byte UTF-8 letter after all ASCII ones.
  for (const char* id : {"b", "a", "B", "\xc3\xa9", "aa"}) d.stories[id] = Story{id, std::nullopt};
  Json j = parse(write(d));
  std::vector<std::string> keys;
  // Parsing keeps the members in text order, so these keys show what was written and not an order
  // imposed by the parser.
  for (auto it = j["stories"].begin(); it != j["stories"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "aa", "b", "\xc3\xa9"}));
}

TEST(DocumentJSONTest, MalformedInputFails) {
  struct Case {
    const char* name;
    const char* json;
    const char* error;  // empty: only the failure is checked
  };
  // Each case breaks one value, and its expected message gives the full path with list positions
  // counted from 0 and map keys by name. Where the detail comes from the JSON or base64 parser,
  // the text is left empty and just the prefix is checked.
  const Case cases[] = {
      {"syntax", R"({"pages":[)", ""},
      {"root not an object", "[]", "decode document: expected an object, got array"},
      {"pages not a list", R"({"pages":{}})", "decode document: pages: expected a list, got object"},
      {"fractional integer", R"({"pages":[{"order":1.5}]})",
       "decode document: pages[0].order: expected an integer, got 1.5"},
      {"integer out of range", R"({"pages":[{"order":1e19}]})", "decode document: pages[0].order: integer out of range"},
      {"short transform", R"({"pages":[{"nodes":[{"transform":[1,0,0,1]}]}]})",
       "decode document: pages[0].nodes[0].transform: expected 6 numbers, got 4"},
      {"bad bounds", R"({"pages":[{"nodes":[{"bounds":{"X":"1"}}]}]})",
       "decode document: pages[0].nodes[0].bounds.X: expected a number, got string"},
      {"bad base64", R"({"assets":{"a":{"embedded":"!!"}}})", ""},
      {"bad time", R"({"meta":{"created":"yesterday"}})", R"(decode document: meta.created: invalid time "yesterday")"},
      {"bad quad", R"({"pages":[{"nodes":[{"annotation":{"quads":[[1,2]]}}]}]})",
       "decode document: pages[0].nodes[0].annotation.quads[0]: expected 8 numbers, got 2"},
      {"paragraphs not a list", R"({"stories":{"s":{"paragraphs":{}}}})",
       "decode document: stories.s.paragraphs: expected a list, got object"},
      {"runs not a list", R"({"stories":{"s":{"paragraphs":[null,{"runs":"x"}]}}})",
       "decode document: stories.s.paragraphs[1].runs: expected a list, got string"},
      {"bad run", R"({"stories":{"s":{"paragraphs":[{"runs":[{"text":"a"},{"text":2}]}]}}})",
       "decode document: stories.s.paragraphs[0].runs[1].text: expected a text, got number"},
      {"bad boolean", R"({"layers":[{"visible":1}]})", "decode document: layers[0].visible: expected a boolean, got number"},
      {"bad form-field style", R"({"pages":[{"nodes":[{"form_field":{"style":{"font_size":"x"}}}]}]})",
       "decode document: pages[0].nodes[0].form_field.style: json: cannot unmarshal string into Style.font_size of "
       "type float64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = FromJSON<Document>(c.json);
    ASSERT_FALSE(doc.has_value());
    // An empty string marks a case whose exact message is not pinned.
    if (*c.error) {
      EXPECT_EQ(doc.error().Message(), c.error);
    }
    // Holds for every case, whether the text failed to parse or a value was of the wrong kind.
    EXPECT_TRUE(doc.error().Message().starts_with("decode document")) << doc.error().Message();
  }
}

// Groups nest four JSON levels per group; far past the limit the reader stops
// with an error instead of running out of stack.
TEST(DocumentJSONTest, DeeplyNestedGroupsFail) {
  // Each closing part is the same, so the two strings can simply grow side by side and still match
  // up.
  std::string open, close;
  for (int i = 0; i < 2000; ++i) {  // 8000 levels: within the parser's cap, past ours
    open += R"({"type":"group","group":{"children":[)";
    close += "]}}";
  }
  auto node = FromJSON<Node>(open + close);
  ASSERT_FALSE(node.has_value());
  // The message begins with the very long path of the node where reading stopped, so just the
  // reason is looked for.
  EXPECT_NE(node.error().Message().find("nested deeper than"), std::string::npos) << node.error().Message();
}

// The size limit is checked before parsing: at the limit the text is read,
// one byte past it is refused.
TEST(DocumentJSONTest, SizeLimit) {
  // Spaces before the value are legal JSON, so the text reaches the limit of 268,435,456 bytes
  // without a document of that size: two bytes are kept for the braces.
  std::string text(kMaxDocumentJSONBytes - 2, ' ');
  text += "{}";
  // Makes sure the text sits exactly on the limit, as the one-byte difference below depends on it.
  ASSERT_EQ(text.size(), kMaxDocumentJSONBytes);
  auto doc = FromJSON<Document>(text);
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  // One more space leaves the JSON valid, so the size is the one thing that can make the read
  // fail.
  text.insert(0, " ");
  doc = FromJSON<Document>(text);
  ASSERT_FALSE(doc.has_value());
  // Checks the kind of the error and not its text, which also shows that the "decode document"
  // prefix keeps the original error recognisable.
  EXPECT_TRUE(base::Is(doc.error(), base::ErrJSONTooLarge)) << doc.error().Message();
}

TEST(DocumentJSONTest, NonFiniteNumbersFailTheWrite) {
  Document d = NewDocument("x");
  // The width is NaN. ToJSON streams with default options, so it has to fail here and not write
  // null.
  d.AddPage(NAN, 10);
  auto text = ToJSON(d);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().Message(), "json: unsupported value: NaN");
}

TEST(DocumentJSONTest, TimesKeepTheirOffset) {
  // Covers UTC, a negative offset with a half hour, and a large positive offset with a single
  // nanosecond. The fraction must come back as short as it was given, so ".5" may not grow zeros.
  for (const char* t : {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05.5-05:30", "2024-01-02T03:04:05.000000001+14:00"}) {
    SCOPED_TRACE(t);
    // The rest of the document is reduced to the keys that are always written, in their written
    // order, so the result can be compared with the input byte for byte.
    std::string doc = std::string(R"({"meta":{"title":"","version":"","created":")") + t +
                      R"(","modified":")" + t + R"("},"pages":null,"layers":null,"color_context":{"rendering_intent":""}})";
    auto d = FromJSON<Document>(doc);
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    EXPECT_EQ(write(*d), doc);
  }
}

}  // namespace
}  // namespace folivant::document
