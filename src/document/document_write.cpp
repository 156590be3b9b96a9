// Writing the document model as JSON, key by key in the documented order.
// "Always" keys are set unconditionally; omit-empty keys go through the
// base::SetIf* helpers or SetList/SetMap/SetOptional.
#include <cstdlib>

#include "base/bytes.h"
#include "base/gotext.h"
#include "document/json_codec_p.h"

namespace folivant::document::codec {

using base::SetIfNonZero;
using base::SetIfNotEmpty;
using base::SetIfTrue;

// Writes the numbers of `m` in their stored order, without names, so Read can rely only on
// position and count.
Json ToJson(const Transform& t) {
  Json a = Json::array();
  for (double v : t.m) a.push_back(v);
  return a;
}

// The four upper-case keys are part of the format; Read looks for the same spelling.
Json ToJson(const Rect& r) { return Json{{"X", r.X}, {"Y", r.Y}, {"W", r.W}, {"H", r.H}}; }

Json ToJson(const Margins& m) {
  return Json{{"top", m.top}, {"right", m.right}, {"bottom", m.bottom}, {"left", m.left}};
}

// A command without points has only "op", and Read then leaves its list empty.
Json ToJson(const PathCommand& c) {
  Json o = Json::object();
  o["op"] = c.op;
  SetList(o, "pts", c.pts);
  return o;
}

Json ToJson(const Path& p) {
  Json o = Json::object();
  // This key is written in either case: a list that isn't set becomes null, and one that is set
  // but empty stays an array. SetList would drop the key instead, so the two are not
  // interchangeable.
  o["commands"] = ListOrNull(p.commands);
  o["closed"] = p.closed;
  return o;
}

// RFC 3339 in the moment's own offset: "Z" for 0, else ±hh:mm.
Json ToJson(const Timestamp& t) {
  // The offset is added first, so the formatter, which treats its input as UTC, prints the local
  // clock time with a "Z" behind it. A moment of 04:30:00 with offset 19800 comes out as 10:00:00
  // followed by "Z".
  std::string text = base::FormatRFC3339Nano(t.at + std::chrono::seconds(t.utc_offset_seconds), true);
  // For offset 0 the "Z" is already right. The test of the last character makes sure that only a
  // "Z" is removed and not a digit of the time.
  if (t.utc_offset_seconds != 0 && !text.empty() && text.back() == 'Z') {
    int off = t.utc_offset_seconds;
    char sign = off < 0 ? '-' : '+';
    // The sign is taken before abs, so the divisions below work on a positive number. 19800
    // becomes 330 minutes, then 5 and 30, giving "+05:30"; -12600 becomes 210, then 3 and 30,
    // giving "-03:30". Seconds beyond a full minute are dropped.
    off = std::abs(off) / 60;
    text.pop_back();
    int hh = off / 60, mm = off % 60;
    text += sign;
    // The hour must fill two places even below 10, because offsetOf in the reader expects the
    // colon at a fixed position.
    text += static_cast<char>('0' + hh / 10 % 10);
    text += static_cast<char>('0' + hh % 10);
    text += ':';
    text += static_cast<char>('0' + mm / 10);
    text += static_cast<char>('0' + mm % 10);
  }
  return Json(text);
}

// Author and language are left out when empty. A missing key reads as an empty string, so nothing
// is lost; the other four keys appear even when their value is empty or zero.
Json ToJson(const Meta& m) {
  Json o = Json::object();
  o["title"] = m.title;
  SetIfNotEmpty(o, "author", m.author);
  SetIfNotEmpty(o, "language", m.language);
  o["version"] = m.version;
  o["created"] = ToJson(m.created);
  o["modified"] = ToJson(m.modified);
  return o;
}

Json ToJson(const Grid& g) {
  Json o = Json::object();
  o["columns"] = g.columns;
  o["column_gap"] = g.column_gap;
  // 0 leaves the key out, and Read gives back 0 for a missing key.
  if (g.rows != 0) o["rows"] = g.rows;
  SetIfNonZero(o, "row_gap", g.row_gap);
  o["margin_based"] = g.margin_based;
  return o;
}

Json ToJson(const BaselineGrid& g) { return Json{{"start", g.start}, {"interval", g.interval}}; }

Json ToJson(const Spread& s) {
  Json o = Json::object();
  o["id"] = s.id;
  o["page_ids"] = ListOrNull(s.page_ids);
  return o;
}

// All settings are written, false and 0 included, so a layer's state can be seen in the JSON
// without knowing the defaults.
Json ToJson(const Layer& l) {
  Json o = Json::object();
  o["id"] = l.id;
  o["name"] = l.name;
  o["visible"] = l.visible;
  o["locked"] = l.locked;
  o["printable"] = l.printable;
  o["blend_mode"] = l.blend_mode;
  o["opacity"] = l.opacity;
  return o;
}

Json ToJson(const GradientStop& s) {
  Json o = Json::object();
  o["position"] = s.position;
  o["color"] = ToJson(s.color);
  return o;
}

// A coordinate that is really 0 is dropped as well, since Read makes the missing key 0 again. The
// same holds for the angle and the radii.
Json ToJson(const Gradient& g) {
  Json o = Json::object();
  o["type"] = g.type;
  o["stops"] = ListOrNull(g.stops);
  SetIfNonZero(o, "x0", g.x0);
  SetIfNonZero(o, "y0", g.y0);
  SetIfNonZero(o, "r0", g.r0);
  SetIfNonZero(o, "x1", g.x1);
  SetIfNonZero(o, "y1", g.y1);
  SetIfNonZero(o, "r1", g.r1);
  SetIfNonZero(o, "angle", g.angle);
  SetIfNonZero(o, "center_x", g.center_x);
  SetIfNonZero(o, "center_y", g.center_y);
  SetIfNonZero(o, "radius", g.radius);
  return o;
}

// The color is written even when a gradient is set, and the gradient follows its own presence, not
// `type`.
Json ToJson(const Paint& p) {
  Json o = Json::object();
  o["type"] = p.type;
  o["color"] = ToJson(p.color);
  SetOptional(o, "gradient", p.gradient);
  SetIfTrue(o, "overprint_fill", p.overprint_fill);
  return o;
}

// A width of 0 is kept in the output, while a miter limit or dash offset of 0 is not.
Json ToJson(const Stroke& s) {
  Json o = Json::object();
  o["paint"] = ToJson(s.paint);
  o["width"] = s.width;
  o["cap"] = s.cap;
  o["join"] = s.join;
  SetIfNonZero(o, "miter_limit", s.miter_limit);
  SetList(o, "dash_array", s.dash_array);
  SetIfNonZero(o, "dash_offset", s.dash_offset);
  SetIfTrue(o, "overprint_stroke", s.overprint_stroke);
  return o;
}

// The numbers here are written even when 0, unlike those of a gradient; only an empty blend mode
// leaves its key out.
Json ToJson(const Effect& e) {
  Json o = Json::object();
  o["type"] = e.type;
  o["enabled"] = e.enabled;
  o["color"] = ToJson(e.color);
  o["opacity"] = e.opacity;
  o["size"] = e.size;
  o["spread"] = e.spread;
  o["offset_x"] = e.offset_x;
  o["offset_y"] = e.offset_y;
  SetIfNotEmpty(o, "blend_mode", e.blend_mode);
  return o;
}

// The length is fixed by the array type, so the output has the eight entries Read insists on.
Json ToJson(const std::array<double, 8>& q) {
  Json a = Json::array();
  for (double v : q) a.push_back(v);
  return a;
}

Json ToJson(const AnnotationData& a) {
  Json o = Json::object();
  o["type"] = a.type;
  SetIfNotEmpty(o, "contents", a.contents);
  SetIfNotEmpty(o, "author", a.author);
  SetList(o, "quads", a.quads);
  return o;
}

Json ToJson(const GroupData& g) {
  Json o = Json::object();
  o["children"] = ListOrNull(g.children);
  return o;
}

// Most keys are present in any text frame; only the shear and the two links to neighboring frames
// disappear when they are 0 or empty.
Json ToJson(const TextFrameData& t) {
  Json o = Json::object();
  o["geometry"] = ToJson(t.geometry);
  o["story_ref"] = t.story_ref;
  SetIfNonZero(o, "shear_x", t.shear_x);
  o["insets"] = ToJson(t.insets);
  o["columns"] = t.columns;
  o["column_gap"] = t.column_gap;
  o["vertical_align"] = t.vertical_align;
  o["wrap_mode"] = t.wrap_mode;
  SetIfNotEmpty(o, "next_frame_ref", t.next_frame_ref);
  SetIfNotEmpty(o, "prev_frame_ref", t.prev_frame_ref);
  return o;
}

Json ToJson(const ImageFrameData& i) {
  Json o = Json::object();
  o["geometry"] = ToJson(i.geometry);
  o["asset_ref"] = i.asset_ref;
  o["fit_mode"] = i.fit_mode;
  // Presence decides, not the value: a crop rectangle that is set but zero in size is still
  // written, so it doesn't turn into "no crop" on the next read.
  SetOptional(o, "crop_rect", i.crop_rect);
  SetOptional(o, "clip_path", i.clip_path);
  return o;
}

Json ToJson(const ShapeData& s) {
  Json o = Json::object();
  o["path"] = ToJson(s.path);
  o["fill_rule"] = s.fill_rule;
  SetOptional(o, "fill", s.fill);
  SetOptional(o, "stroke", s.stroke);
  return o;
}

Json ToJson(const LineData& l) {
  Json o = Json::object();
  o["path"] = ToJson(l.path);
  SetOptional(o, "stroke", l.stroke);
  return o;
}

Json ToJson(const TableColumnDef& c) { return Json{{"width", c.width}}; }

// A cell with no story and both spans at 0 becomes an empty object. It still takes its place in
// the row, so the cells after it keep their positions.
Json ToJson(const TableCell& c) {
  Json o = Json::object();
  SetIfNotEmpty(o, "story_ref", c.story_ref);
  if (c.col_span != 0) o["col_span"] = c.col_span;
  if (c.row_span != 0) o["row_span"] = c.row_span;
  return o;
}

// A height of 0 is omitted, but the cell list has its key even in an empty row.
Json ToJson(const TableRow& r) {
  Json o = Json::object();
  SetIfNonZero(o, "height", r.height);
  o["cells"] = ListOrNull(r.cells);
  return o;
}

// The four colors are optional and vanish when unset; the border width is written even when it is
// 0.
Json ToJson(const TableStyle& s) {
  Json o = Json::object();
  SetOptional(o, "header_fill", s.header_fill);
  SetOptional(o, "body_fill", s.body_fill);
  SetOptional(o, "alt_body_fill", s.alt_body_fill);
  SetOptional(o, "border_color", s.border_color);
  o["border_width"] = s.border_width;
  return o;
}

Json ToJson(const TableFrameData& t) {
  Json o = Json::object();
  o["geometry"] = ToJson(t.geometry);
  o["columns"] = ListOrNull(t.columns);
  o["rows"] = ListOrNull(t.rows);
  o["style"] = ToJson(t.style);
  return o;
}

// Seven keys are in the output of any node; the other fifteen depend on their values, so up to 22
// can follow.
Json ToJson(const Node& n) {
  Json o = ObjectWithRoom(16);
  o["id"] = n.id;
  SetIfNotEmpty(o, "name", n.name);
  o["type"] = n.type;
  o["layer_id"] = n.layer_id;
  o["z_index"] = n.z_index;
  o["transform"] = ToJson(n.transform);
  o["bounds"] = ToJson(n.bounds);
  o["opacity"] = n.opacity;
  // Can be left out here, while a layer writes its blend mode even when it is empty.
  SetIfNotEmpty(o, "blend_mode", n.blend_mode);
  SetIfNotEmpty(o, "link_target", n.link_target);
  SetOptional(o, "annotation", n.annotation);
  SetOptional(o, "clip_path", n.clip_path);
  SetList(o, "effects", n.effects);
  SetIfTrue(o, "flattened", n.flattened);
  SetIfNotEmpty(o, "provenance", n.provenance);
  // From here on each payload that is present is written, whatever `type` says, which mirrors the
  // reader. A node that by mistake holds two payloads therefore keeps both in the output.
  SetOptional(o, "group", n.group);
  SetOptional(o, "text_frame", n.text_frame);
  SetOptional(o, "image_frame", n.image_frame);
  SetOptional(o, "shape", n.shape);
  SetOptional(o, "line", n.line);
  SetOptional(o, "table_frame", n.table_frame);
  SetOptional(o, "form_field", n.form_field);
  return o;
}

Json ToJson(const Page& p) {
  // Nine is the number of keys a page can have; a new key should raise it.
  Json o = ObjectWithRoom(9);
  o["id"] = p.id;
  o["order"] = p.order;
  o["width"] = p.width;
  o["height"] = p.height;
  o["bleed"] = ToJson(p.bleed);
  o["margins"] = ToJson(p.margins);
  SetOptional(o, "grid", p.grid);
  SetOptional(o, "baseline_grid", p.baseline_grid);
  // A page whose node list was never set gets the key with null, so it can still be told from a
  // page with an empty list.
  o["nodes"] = ListOrNull(p.nodes);
  return o;
}

namespace {

// The attributes into an object that may already hold other keys (a
// character style keeps them beside its id and name).
void putCharAttrs(Json& o, const CharAttrs& a) {
  // The attributes are optional values, so an underline of false or a tracking of 0 is written
  // when it was set. Dropping such values would turn a deliberate "off" into "not set".
  SetOptional(o, "font_family", a.font_family);
  SetOptional(o, "font_style", a.font_style);
  SetOptional(o, "font_size", a.font_size);
  SetOptional(o, "leading", a.leading);
  SetOptional(o, "tracking", a.tracking);
  SetOptional(o, "kerning", a.kerning);
  SetOptional(o, "baseline_shift", a.baseline_shift);
  SetOptional(o, "underline", a.underline);
  SetOptional(o, "strikethrough", a.strikethrough);
  SetOptional(o, "all_caps", a.all_caps);
  SetOptional(o, "small_caps", a.small_caps);
  SetOptional(o, "superscript", a.superscript);
  SetOptional(o, "subscript", a.subscript);
  SetOptional(o, "fill_color", a.fill_color);
  SetOptional(o, "stroke_color", a.stroke_color);
  SetOptional(o, "stroke_width", a.stroke_width);
  SetOptional(o, "language", a.language);
}

}  // namespace

// The form for attributes in an object of their own. With none set, the result is an empty object,
// not null.
Json ToJson(const CharAttrs& a) {
  Json o = Json::object();
  putCharAttrs(o, a);
  return o;
}

// The text is written even when empty. Overrides that are absent leave no key.
Json ToJson(const Run& r) {
  Json o = Json::object();
  o["text"] = r.text;
  SetIfNotEmpty(o, "style_ref", r.style_ref);
  SetOptional(o, "overrides", r.overrides);
  return o;
}

Json ToJson(const Paragraph& p) {
  Json o = Json::object();
  SetIfNotEmpty(o, "style_ref", p.style_ref);
  o["runs"] = ListOrNull(p.runs);
  return o;
}

Json ToJson(const Story& s) {
  Json o = Json::object();
  o["id"] = s.id;
  o["paragraphs"] = ListOrNull(s.paragraphs);
  return o;
}

Json ToJson(const LineSpacing& l) { return Json{{"type", l.type}, {"value", l.value}}; }

// The settings a style may leave open use SetOptional, so 0 or an empty value that was set is kept
// and stays distinct from an unset one.
Json ToJson(const ParagraphStyle& s) {
  Json o = Json::object();
  o["id"] = s.id;
  o["name"] = s.name;
  SetIfNotEmpty(o, "based_on", s.based_on);
  SetOptional(o, "alignment", s.alignment);
  SetOptional(o, "indent_left", s.indent_left);
  SetOptional(o, "indent_right", s.indent_right);
  SetOptional(o, "indent_first", s.indent_first);
  SetOptional(o, "space_before", s.space_before);
  SetOptional(o, "space_after", s.space_after);
  SetOptional(o, "line_spacing", s.line_spacing);
  // Plain flags: false is not written, and the reader returns false for the missing key.
  SetIfTrue(o, "keep_together", s.keep_together);
  SetIfTrue(o, "keep_with_next", s.keep_with_next);
  SetOptional(o, "default_char", s.default_char);
  return o;
}

Json ToJson(const CharacterStyle& s) {
  Json o = Json::object();
  o["id"] = s.id;
  o["name"] = s.name;
  SetIfNotEmpty(o, "based_on", s.based_on);
  // The attributes go into the same object as the keys above. An attribute named "id", "name" or
  // "based_on" would therefore overwrite the style's own value, so new attribute keys must avoid
  // these names.
  putCharAttrs(o, s.attrs);
  return o;
}

Json ToJson(const ObjectStyle& s) {
  Json o = Json::object();
  o["id"] = s.id;
  o["name"] = s.name;
  SetIfNotEmpty(o, "based_on", s.based_on);
  SetOptional(o, "fill", s.fill);
  SetOptional(o, "stroke", s.stroke);
  // An opacity of 0 that was set is kept, since only an unset one drops the key.
  SetOptional(o, "opacity", s.opacity);
  SetList(o, "effects", s.effects);
  SetOptional(o, "text_insets", s.text_insets);
  return o;
}

Json ToJson(const Asset& a) {
  Json o = Json::object();
  o["id"] = a.id;
  o["name"] = a.name;
  o["type"] = a.type;
  SetIfNotEmpty(o, "mime_type", a.mime_type);
  SetIfNotEmpty(o, "link_path", a.link_path);
  // JSON strings can't hold arbitrary bytes, so they are encoded as base64: the two bytes of "Hi"
  // become "SGk=". Empty data leaves no key, which means that embedded data of zero length and no
  // embedded data are the same.
  if (!a.embedded.empty()) o["embedded"] = base::Base64Encode(a.embedded);
  SetIfNotEmpty(o, "preview_mime_type", a.preview_mime_type);
  if (!a.preview.empty()) o["preview"] = base::Base64Encode(a.preview);
  // A pixel size of 0 counts as not known to the file: the key is left out and Read returns 0.
  if (a.width_px != 0) o["width_px"] = a.width_px;
  if (a.height_px != 0) o["height_px"] = a.height_px;
  SetIfNonZero(o, "dpi", a.dpi);
  SetIfNotEmpty(o, "profile_ref", a.profile_ref);
  return o;
}

// Tint needs its key in each swatch, since Read takes a missing one for 0.
Json ToJson(const Swatch& s) {
  Json o = Json::object();
  o["name"] = s.name;
  o["color"] = ToJson(s.color);
  o["tint"] = s.tint;
  return o;
}

Json ToJson(const FontRef& f) {
  Json o = Json::object();
  o["family"] = f.family;
  o["postscript_name"] = f.postscript_name;
  o["style"] = f.style;
  SetIfNotEmpty(o, "asset_ref", f.asset_ref);
  return o;
}

// Name and color space are written even when empty; the description and the two places a profile
// can come from appear only when filled.
Json ToJson(const ICCProfile& p) {
  Json o = Json::object();
  o["name"] = p.name;
  SetIfNotEmpty(o, "description", p.description);
  SetIfNotEmpty(o, "asset_ref", p.asset_ref);
  SetIfNotEmpty(o, "file_path", p.file_path);
  o["color_space"] = p.color_space;
  return o;
}

// The profile is nested as a whole object when present, not as a reference by name.
Json ToJson(const OutputIntent& i) {
  Json o = Json::object();
  o["subtype"] = i.subtype;
  o["condition"] = i.condition;
  SetIfNotEmpty(o, "info", i.info);
  SetIfNotEmpty(o, "registry_url", i.registry_url);
  SetOptional(o, "profile", i.profile);
  return o;
}

// The three working spaces are independent, so an unset gray space leaves no trace while the other
// two are written.
Json ToJson(const ColorContext& c) {
  Json o = Json::object();
  SetOptional(o, "working_rgb", c.working_rgb);
  SetOptional(o, "working_cmyk", c.working_cmyk);
  SetOptional(o, "working_gray", c.working_gray);
  o["rendering_intent"] = c.rendering_intent;
  SetOptional(o, "output_intent", c.output_intent);
  return o;
}

// The root of the output, which calls the other overloads down the tree. Twelve is the number of
// keys a document can have and should follow when one is added here and in Read.
Json ToJson(const Document& d) {
  Json o = ObjectWithRoom(12);
  o["meta"] = ToJson(d.meta);
  // `pages` and `layers` keep their keys even when unset, while an empty spread list or map is
  // dropped. For a document fresh from NewDocument, "pages" is therefore null and "spreads" is
  // missing.
  o["pages"] = ListOrNull(d.pages);
  SetList(o, "spreads", d.spreads);
  o["layers"] = ListOrNull(d.layers);
  SetMap(o, "stories", d.stories);
  SetMap(o, "paragraph_styles", d.paragraph_styles);
  SetMap(o, "character_styles", d.character_styles);
  SetMap(o, "object_styles", d.object_styles);
  SetMap(o, "assets", d.assets);
  SetMap(o, "swatches", d.swatches);
  SetMap(o, "fonts", d.fonts);
  o["color_context"] = ToJson(d.color_context);
  return o;
}

}  // namespace folivant::document::codec
