// Reading the document model from parsed JSON. Unknown keys are ignored, a
// missing or null key leaves the field at its zero value, and a value of the
// wrong kind fails the whole read with its path.
#include <cctype>

#include "base/gotext.h"
#include "document/json_codec_p.h"

namespace folivant::document::codec {

// Takes an array with exactly as many entries as `m`, the same form ToJson(const Transform&)
// writes. The 6 in the message is fixed text, so it has to change together with the size of `m`.
// An array of five ends with "expected 6 numbers, got 5" before `out` is touched.
void Read(const Json& v, const Where& at, Transform& out) {
  ExpectArray(v, at);
  // This check must come before the loop, which indexes `v` up to the size of `m` without looking
  // at the length again.
  if (v.size() != out.m.size()) Fail(at, base::Sprintf("expected 6 numbers, got %d", v.size()));
  for (std::size_t i = 0; i < out.m.size(); ++i) {
    // Cleared first, so a null entry ends as 0 instead of keeping what the caller's object held:
    // [1, null, 0, 1, 5, 5] stores 0 in the second place.
    out[i] = 0;
    // at.Index(i) gives the entry a place of its own, so a string among the numbers is reported at
    // its index and not at the array as a whole.
    if (!v[i].is_null()) Read(v[i], at.Index(i), out[i]);
  }
}

// The keys are upper case here, unlike those of the other objects in this file, and must stay
// equal to the ones ToJson(const Rect&) writes.
void Read(const Json& v, const Where& at, Rect& out) {
  Fields f(v, at);
  f.Get("X", out.X);
  f.Get("Y", out.Y);
  f.Get("W", out.W);
  f.Get("H", out.H);
}

void Read(const Json& v, const Where& at, Margins& out) {
  Fields f(v, at);
  f.Get("top", out.top);
  f.Get("right", out.right);
  f.Get("bottom", out.bottom);
  f.Get("left", out.left);
}

// `pts` may be missing, because the writer drops the key for a command without points; the list
// then stays empty.
void Read(const Json& v, const Where& at, PathCommand& out) {
  Fields f(v, at);
  f.Get("op", out.op);
  f.Get("pts", out.pts);
}

void Read(const Json& v, const Where& at, Path& out) {
  Fields f(v, at);
  f.Get("commands", out.commands);
  f.Get("closed", out.closed);
}

namespace {

// The offset of an RFC 3339 text that already parsed: "Z" or ±hh:mm at the end.
int offsetOf(std::string_view s) {
  // The empty test comes first because back() needs a character. The size test guards the
  // subtraction below: it is unsigned, so with fewer than six characters it would wrap to a huge
  // position and substr would throw.
  if (s.empty() || s.back() == 'Z' || s.back() == 'z' || s.size() < 6) return 0;
  // An offset takes exactly six characters: "2024-05-01T10:00:00+05:30" leaves "+05:30", with the
  // sign at 0 and the colon at 3.
  std::string_view tail = s.substr(s.size() - 6);
  if ((tail[0] != '+' && tail[0] != '-') || tail[3] != ':') return 0;
  auto digit = [&](std::size_t i) { return tail[i] - '0'; };
  // "+05:30" gives 5 * 3600 + 30 * 60 = 19800, and "-03:30" gives -(3 * 3600 + 30 * 60) = -12600.
  // The characters are not tested for being digits, so the function relies on the text having been
  // parsed beforehand.
  int secs = (digit(1) * 10 + digit(2)) * 3600 + (digit(4) * 10 + digit(5)) * 60;
  return tail[0] == '-' ? -secs : secs;
}

}  // namespace

// Reads the value as a string first, so a number or object fails as a wrong kind, while a string
// that is no time fails with its quoted text. The moment and the offset are kept apart because the
// moment alone can't tell which offset it was written in, and the writer needs that to give back
// the same form.
void Read(const Json& v, const Where& at, Timestamp& out) {
  std::string text;
  Read(v, at, text);
  auto t = base::ParseRFC3339(text);
  // Fail must not return, since the next line dereferences `t`.
  if (!t) Fail(at, "invalid time " + base::Quote(text));
  // `at` is the moment in UTC, because ToJson(const Timestamp&) adds the offset back before
  // formatting. For 10:00 at +05:30 it holds 04:30, with 19800 beside it.
  out.at = *t;
  out.utc_offset_seconds = offsetOf(text);
}

// Both times go through the Timestamp overload, so one malformed date fails the read of the whole
// document.
void Read(const Json& v, const Where& at, Meta& out) {
  Fields f(v, at);
  f.Get("title", out.title);
  f.Get("author", out.author);
  f.Get("language", out.language);
  f.Get("version", out.version);
  f.Get("created", out.created);
  f.Get("modified", out.modified);
}

// The writer leaves out `rows` and `row_gap` when they are 0, and a missing key reads as 0, so
// both survive a round trip.
void Read(const Json& v, const Where& at, Grid& out) {
  Fields f(v, at);
  f.Get("columns", out.columns);
  f.Get("column_gap", out.column_gap);
  f.Get("rows", out.rows);
  f.Get("row_gap", out.row_gap);
  f.Get("margin_based", out.margin_based);
}

void Read(const Json& v, const Where& at, BaselineGrid& out) {
  Fields f(v, at);
  f.Get("start", out.start);
  f.Get("interval", out.interval);
}

// The page ids are taken as they stand and are not looked up among the document's pages.
void Read(const Json& v, const Where& at, Spread& out) {
  Fields f(v, at);
  f.Get("id", out.id);
  f.Get("page_ids", out.page_ids);
}

void Read(const Json& v, const Where& at, Layer& out) {
  Fields f(v, at);
  f.Get("id", out.id);
  f.Get("name", out.name);
  f.Get("visible", out.visible);
  f.Get("locked", out.locked);
  f.Get("printable", out.printable);
  f.Get("blend_mode", out.blend_mode);
  f.Get("opacity", out.opacity);
}

void Read(const Json& v, const Where& at, GradientStop& out) {
  Fields f(v, at);
  f.Get("position", out.position);
  f.Get("color", out.color);
}

// All geometry keys are read whatever `type` says. A coordinate of 0 and a missing one look the
// same afterwards, which suits the writer, since it omits zeros.
void Read(const Json& v, const Where& at, Gradient& out) {
  Fields f(v, at);
  f.Get("type", out.type);
  f.Get("stops", out.stops);
  f.Get("x0", out.x0);
  f.Get("y0", out.y0);
  f.Get("r0", out.r0);
  f.Get("x1", out.x1);
  f.Get("y1", out.y1);
  f.Get("r1", out.r1);
  f.Get("angle", out.angle);
  f.Get("center_x", out.center_x);
  f.Get("center_y", out.center_y);
  f.Get("radius", out.radius);
}

// `gradient` depends on its own key alone and not on `type`, so a paint can hold both a color and
// a gradient after reading.
void Read(const Json& v, const Where& at, Paint& out) {
  Fields f(v, at);
  f.Get("type", out.type);
  f.Get("color", out.color);
  f.Get("gradient", out.gradient);
  f.Get("overprint_fill", out.overprint_fill);
}

// A stroke without dash keys gets an empty dash list and an offset of 0, the state in which the
// writer drops them.
void Read(const Json& v, const Where& at, Stroke& out) {
  Fields f(v, at);
  f.Get("paint", out.paint);
  f.Get("width", out.width);
  f.Get("cap", out.cap);
  f.Get("join", out.join);
  f.Get("miter_limit", out.miter_limit);
  f.Get("dash_array", out.dash_array);
  f.Get("dash_offset", out.dash_offset);
  f.Get("overprint_stroke", out.overprint_stroke);
}

void Read(const Json& v, const Where& at, Effect& out) {
  Fields f(v, at);
  f.Get("type", out.type);
  f.Get("enabled", out.enabled);
  f.Get("color", out.color);
  f.Get("opacity", out.opacity);
  f.Get("size", out.size);
  f.Get("spread", out.spread);
  f.Get("offset_x", out.offset_x);
  f.Get("offset_y", out.offset_y);
  f.Get("blend_mode", out.blend_mode);
}

// Follows the rules of the Transform overload with a count of eight: a wrong length fails before
// the first entry is stored.
void Read(const Json& v, const Where& at, std::array<double, 8>& out) {
  ExpectArray(v, at);
  if (v.size() != out.size()) Fail(at, base::Sprintf("expected 8 numbers, got %d", v.size()));
  for (std::size_t i = 0; i < out.size(); ++i) {
    // As with a transform, a null entry must end as 0 and not as an old value.
    out[i] = 0;
    if (!v[i].is_null()) Read(v[i], at.Index(i), out[i]);
  }
}

void Read(const Json& v, const Where& at, AnnotationData& out) {
  Fields f(v, at);
  f.Get("type", out.type);
  f.Get("contents", out.contents);
  f.Get("author", out.author);
  f.Get("quads", out.quads);
}

void Read(const Json& v, const Where& at, GroupData& out) {
  Fields f(v, at);
  f.Get("children", out.children);
}

// The links to the next and previous frame are read independently; that two frames name each other
// is not checked here.
void Read(const Json& v, const Where& at, TextFrameData& out) {
  Fields f(v, at);
  f.Get("geometry", out.geometry);
  f.Get("story_ref", out.story_ref);
  f.Get("shear_x", out.shear_x);
  f.Get("insets", out.insets);
  f.Get("columns", out.columns);
  f.Get("column_gap", out.column_gap);
  f.Get("vertical_align", out.vertical_align);
  f.Get("wrap_mode", out.wrap_mode);
  f.Get("next_frame_ref", out.next_frame_ref);
  f.Get("prev_frame_ref", out.prev_frame_ref);
}

// Without its key `crop_rect` stays unset, which is not the same as a rectangle of zero size.
void Read(const Json& v, const Where& at, ImageFrameData& out) {
  Fields f(v, at);
  f.Get("geometry", out.geometry);
  f.Get("asset_ref", out.asset_ref);
  f.Get("fit_mode", out.fit_mode);
  f.Get("crop_rect", out.crop_rect);
  f.Get("clip_path", out.clip_path);
}

// `fill` and `stroke` are optional, so a shape without a fill can be told from one whose paint has
// zero fields.
void Read(const Json& v, const Where& at, ShapeData& out) {
  Fields f(v, at);
  f.Get("path", out.path);
  f.Get("fill_rule", out.fill_rule);
  f.Get("fill", out.fill);
  f.Get("stroke", out.stroke);
}

void Read(const Json& v, const Where& at, LineData& out) {
  Fields f(v, at);
  f.Get("path", out.path);
  f.Get("stroke", out.stroke);
}

// A column is an object with one key, so a bare number in the column list fails as a wrong kind.
void Read(const Json& v, const Where& at, TableColumnDef& out) {
  Fields f(v, at);
  f.Get("width", out.width);
}

// A missing span reads as 0, not 1, and the writer omits 0 again. Code that lays out cells has to
// expect that value.
void Read(const Json& v, const Where& at, TableCell& out) {
  Fields f(v, at);
  f.Get("story_ref", out.story_ref);
  f.Get("col_span", out.col_span);
  f.Get("row_span", out.row_span);
}

void Read(const Json& v, const Where& at, TableRow& out) {
  Fields f(v, at);
  f.Get("height", out.height);
  f.Get("cells", out.cells);
}

void Read(const Json& v, const Where& at, TableStyle& out) {
  Fields f(v, at);
  f.Get("header_fill", out.header_fill);
  f.Get("body_fill", out.body_fill);
  f.Get("alt_body_fill", out.alt_body_fill);
  f.Get("border_color", out.border_color);
  f.Get("border_width", out.border_width);
}

void Read(const Json& v, const Where& at, TableFrameData& out) {
  Fields f(v, at);
  f.Get("geometry", out.geometry);
  f.Get("columns", out.columns);
  f.Get("rows", out.rows);
  f.Get("style", out.style);
}

// The payloads from `group` to `form_field` are read by key, whatever `type` holds: a node of type
// "shape" that also carries a "line" object keeps both. A new payload needs a line here and one in
// ToJson(const Node&), or it is lost on a round trip.
void Read(const Json& v, const Where& at, Node& out) {
  Fields f(v, at);
  f.Get("id", out.id);
  f.Get("name", out.name);
  f.Get("type", out.type);
  f.Get("layer_id", out.layer_id);
  f.Get("z_index", out.z_index);
  f.Get("transform", out.transform);
  f.Get("bounds", out.bounds);
  f.Get("opacity", out.opacity);
  f.Get("blend_mode", out.blend_mode);
  f.Get("link_target", out.link_target);
  f.Get("annotation", out.annotation);
  f.Get("clip_path", out.clip_path);
  f.Get("effects", out.effects);
  f.Get("flattened", out.flattened);
  f.Get("provenance", out.provenance);
  f.Get("group", out.group);
  f.Get("text_frame", out.text_frame);
  f.Get("image_frame", out.image_frame);
  f.Get("shape", out.shape);
  f.Get("line", out.line);
  f.Get("table_frame", out.table_frame);
  f.Get("form_field", out.form_field);
}

// `nodes` can be unset as well as empty: a missing or null key leaves it unset, while [] gives a
// list that is present and empty.
void Read(const Json& v, const Where& at, Page& out) {
  Fields f(v, at);
  f.Get("id", out.id);
  f.Get("order", out.order);
  f.Get("width", out.width);
  f.Get("height", out.height);
  f.Get("bleed", out.bleed);
  f.Get("margins", out.margins);
  f.Get("grid", out.grid);
  f.Get("baseline_grid", out.baseline_grid);
  f.Get("nodes", out.nodes);
}

namespace {

// Works on Fields its caller has opened, so the same keys can be read from an object of their own
// or from one that holds other keys too. The attributes are optional values: "underline": false is
// a setting, while a missing key means none was made.
void getCharAttrs(const Fields& f, CharAttrs& out) {
  f.Get("font_family", out.font_family);
  f.Get("font_style", out.font_style);
  f.Get("font_size", out.font_size);
  f.Get("leading", out.leading);
  f.Get("tracking", out.tracking);
  f.Get("kerning", out.kerning);
  f.Get("baseline_shift", out.baseline_shift);
  f.Get("underline", out.underline);
  f.Get("strikethrough", out.strikethrough);
  f.Get("all_caps", out.all_caps);
  f.Get("small_caps", out.small_caps);
  f.Get("superscript", out.superscript);
  f.Get("subscript", out.subscript);
  f.Get("fill_color", out.fill_color);
  f.Get("stroke_color", out.stroke_color);
  f.Get("stroke_width", out.stroke_width);
  f.Get("language", out.language);
}

}  // namespace

void Read(const Json& v, const Where& at, CharAttrs& out) {
  Fields f(v, at);
  getCharAttrs(f, out);
}

void Read(const Json& v, const Where& at, Run& out) {
  Fields f(v, at);
  f.Get("text", out.text);
  f.Get("style_ref", out.style_ref);
  f.Get("overrides", out.overrides);
}

void Read(const Json& v, const Where& at, Paragraph& out) {
  Fields f(v, at);
  f.Get("style_ref", out.style_ref);
  f.Get("runs", out.runs);
}

// The story's own id is read from its body and is not compared with the key it is stored under in
// the document's map.
void Read(const Json& v, const Where& at, Story& out) {
  Fields f(v, at);
  f.Get("id", out.id);
  f.Get("paragraphs", out.paragraphs);
}

void Read(const Json& v, const Where& at, LineSpacing& out) {
  Fields f(v, at);
  f.Get("type", out.type);
  f.Get("value", out.value);
}

void Read(const Json& v, const Where& at, ParagraphStyle& out) {
  Fields f(v, at);
  f.Get("id", out.id);
  f.Get("name", out.name);
  f.Get("based_on", out.based_on);
  f.Get("alignment", out.alignment);
  f.Get("indent_left", out.indent_left);
  f.Get("indent_right", out.indent_right);
  f.Get("indent_first", out.indent_first);
  f.Get("space_before", out.space_before);
  f.Get("space_after", out.space_after);
  f.Get("line_spacing", out.line_spacing);
  // These two flags are plain booleans, unlike the optional settings above, so a missing key and
  // false can't be told apart after reading.
  f.Get("keep_together", out.keep_together);
  f.Get("keep_with_next", out.keep_with_next);
  f.Get("default_char", out.default_char);
}

void Read(const Json& v, const Where& at, CharacterStyle& out) {
  Fields f(v, at);
  f.Get("id", out.id);
  f.Get("name", out.name);
  f.Get("based_on", out.based_on);
  // The attributes lie flat beside `id` and `name`, so the same Fields is passed on; reading them
  // from a nested "attrs" object would not match what the writer produces.
  getCharAttrs(f, out.attrs);
}

void Read(const Json& v, const Where& at, ObjectStyle& out) {
  Fields f(v, at);
  f.Get("id", out.id);
  f.Get("name", out.name);
  f.Get("based_on", out.based_on);
  f.Get("fill", out.fill);
  f.Get("stroke", out.stroke);
  // Optional, unlike the opacity of a node or layer: a style that sets 0 differs from one that
  // says nothing.
  f.Get("opacity", out.opacity);
  f.Get("effects", out.effects);
  f.Get("text_insets", out.text_insets);
}

void Read(const Json& v, const Where& at, Asset& out) {
  Fields f(v, at);
  f.Get("id", out.id);
  f.Get("name", out.name);
  f.Get("type", out.type);
  f.Get("mime_type", out.mime_type);
  f.Get("link_path", out.link_path);
  // Bytes travel as base64 text, so the two binary fields use GetBytes while the rest use Get.
  f.GetBytes("embedded", out.embedded);
  f.Get("preview_mime_type", out.preview_mime_type);
  f.GetBytes("preview", out.preview);
  f.Get("width_px", out.width_px);
  f.Get("height_px", out.height_px);
  f.Get("dpi", out.dpi);
  f.Get("profile_ref", out.profile_ref);
}

// A missing tint reads as 0, not as full strength; the writer includes the key for each swatch.
void Read(const Json& v, const Where& at, Swatch& out) {
  Fields f(v, at);
  f.Get("name", out.name);
  f.Get("color", out.color);
  f.Get("tint", out.tint);
}

void Read(const Json& v, const Where& at, FontRef& out) {
  Fields f(v, at);
  f.Get("family", out.family);
  f.Get("postscript_name", out.postscript_name);
  f.Get("style", out.style);
  f.Get("asset_ref", out.asset_ref);
}

// `asset_ref` and `file_path` may both be given; both are kept, and neither is preferred here.
void Read(const Json& v, const Where& at, ICCProfile& out) {
  Fields f(v, at);
  f.Get("name", out.name);
  f.Get("description", out.description);
  f.Get("asset_ref", out.asset_ref);
  f.Get("file_path", out.file_path);
  f.Get("color_space", out.color_space);
}

void Read(const Json& v, const Where& at, OutputIntent& out) {
  Fields f(v, at);
  f.Get("subtype", out.subtype);
  f.Get("condition", out.condition);
  f.Get("info", out.info);
  f.Get("registry_url", out.registry_url);
  f.Get("profile", out.profile);
}

void Read(const Json& v, const Where& at, ColorContext& out) {
  Fields f(v, at);
  f.Get("working_rgb", out.working_rgb);
  f.Get("working_cmyk", out.working_cmyk);
  f.Get("working_gray", out.working_gray);
  f.Get("rendering_intent", out.rendering_intent);
  f.Get("output_intent", out.output_intent);
}

// The root of the read, from which the other overloads are reached key by key. The order decides
// which of two bad values is reported, since the first one ends the read. `out` may then be partly
// filled and should be thrown away.
void Read(const Json& v, const Where& at, Document& out) {
  Fields f(v, at);
  f.Get("meta", out.meta);
  f.Get("pages", out.pages);
  f.Get("spreads", out.spreads);
  f.Get("layers", out.layers);
  // The maps from here to `fonts` have no unset state, so a missing key gives an empty map;
  // `pages` and `layers` above can also be unset.
  f.Get("stories", out.stories);
  f.Get("paragraph_styles", out.paragraph_styles);
  f.Get("character_styles", out.character_styles);
  f.Get("object_styles", out.object_styles);
  f.Get("assets", out.assets);
  f.Get("swatches", out.swatches);
  f.Get("fonts", out.fonts);
  f.Get("color_context", out.color_context);
}

}  // namespace folivant::document::codec
