// The document model's records as JSON: one table per record, in the
// documented key order, with each key's omission rule (document.h).
#include "document/json_codec_p.h"

#include "base/bytes.h"
#include "models/models_json.h"

namespace folivant::document::codec {
namespace {

using base::jsonrec::Field;
using base::jsonrec::Inline;
using base::jsonrec::Member;
// For plain values such as Color's numbers, empty means 0 or no text. For attributes that may be
// absent, as in CharAttrs, it means absent, so a present 0 is still written. Rows without this
// argument are written whatever the value.
constexpr auto kEmpty = base::jsonrec::Omit::kEmpty;

// Bytes as base64 text.
struct Base64 {
  // The strings hold raw bytes, which need not be valid UTF-8 and so can't go into JSON text
  // directly. The three bytes "Man", for example, become the text "TWFu".
  static Json Write(const std::string& bytes) { return Json(base::Base64Encode(bytes)); }
  static base::Status Read(const Json& v, const Where& at, std::string& out) {
    std::string text;
    // Reads the value as ordinary text first, so a non-text value fails with the codec's own error
    // at this place and only real text reaches the decoder.
    FV_TRY(codec::Read(v, at, text));
    auto bytes = base::Base64Decode(text);
    if (!bytes) return Fail(at, "invalid base64: " + bytes.error().Message());
    // Assigned only after the decode has succeeded, so a bad value leaves the caller's bytes as
    // they were.
    out = std::move(*bytes);
    return base::Ok();
  }
};

// A form field's look: the template model's Style in that model's own keys,
// so the interface can hand it to a template element as is.
struct TemplateStyle {
  static Json Write(const models::Style& s) { return models::StyleToJson(s); }
  static base::Status Read(const Json& v, const Where& at, models::Style& out) {
    // StyleFromJson isn't given the place in the document, so its message is wrapped with "at" on
    // failure. Otherwise the error would not tell which form field was wrong.
    auto style = models::StyleFromJson(v);
    if (!style) return Fail(at, style.error().Message());
    out = std::move(*style);
    return base::Ok();
  }
};

}  // namespace

// These keys are spread into Color's own object by the Inline row in its table, not nested under a
// key. They must therefore stay different from Color's keys, which is why the name and tint carry
// a prefix here though the members don't.
Fields<SpotInk> JsonFields(Tag<SpotInk>) {
  // The array is static because the returned Fields is used after this function ends, as the loop
  // in readStyleBody does. Being constexpr, the table is built at compile time. Row order is the
  // order of the keys in the output, so moving a row changes the written JSON.
  static constexpr Field<Rules, SpotInk> k[] = {
      Member<&SpotInk::name>("spot_name", kEmpty),
      Member<&SpotInk::tint>("spot_tint", kEmpty),
      Member<&SpotInk::alternate>("alternate", kEmpty),
  };
  return k;
}

// "space" always, every other key only when it is not 0 or empty, so a
// missing key reads as 0 (alpha included).
Fields<Color> JsonFields(Tag<Color>) {
  // An opaque red with r = 1 and alpha = 1 writes only "space", "r" and "alpha". The Inline row
  // places the spot ink's keys between "ab" and "alpha", where its row stands.
  static constexpr Field<Rules, Color> k[] = {
      Member<&Color::space>("space"),
      Member<&Color::r>("r", kEmpty),
      Member<&Color::g>("g", kEmpty),
      Member<&Color::b>("b", kEmpty),
      Member<&Color::c>("c", kEmpty),
      Member<&Color::m>("m", kEmpty),
      Member<&Color::y>("y", kEmpty),
      Member<&Color::k>("k", kEmpty),
      Member<&Color::gray>("gray", kEmpty),
      Member<&Color::l>("l", kEmpty),
      Member<&Color::a>("a", kEmpty),
      Member<&Color::ab>("ab", kEmpty),
      Inline<&Color::spot>(),
      Member<&Color::alpha>("alpha", kEmpty),
  };
  return k;
}

// The keys are capital letters, and JSON keys are case-sensitive, so "x" would not be found as
// "X". All four are written even at 0.
Fields<Rect> JsonFields(Tag<Rect>) {
  static constexpr Field<Rules, Rect> k[] = {
      Member<&Rect::X>("X"),
      Member<&Rect::Y>("Y"),
      Member<&Rect::W>("W"),
      Member<&Rect::H>("H"),
  };
  return k;
}

Fields<Margins> JsonFields(Tag<Margins>) {
  static constexpr Field<Rules, Margins> k[] = {
      Member<&Margins::top>("top"),
      Member<&Margins::right>("right"),
      Member<&Margins::bottom>("bottom"),
      Member<&Margins::left>("left"),
  };
  return k;
}

// A command that carries no points writes "op" alone.
Fields<PathCommand> JsonFields(Tag<PathCommand>) {
  static constexpr Field<Rules, PathCommand> k[] = {
      Member<&PathCommand::op>("op"),
      Member<&PathCommand::pts>("pts", kEmpty),
  };
  return k;
}

// "closed" is written when false too, so an open path says so explicitly.
Fields<Path> JsonFields(Tag<Path>) {
  static constexpr Field<Rules, Path> k[] = {
      Member<&Path::commands>("commands"),
      Member<&Path::closed>("closed"),
  };
  return k;
}

// Only the author and language may drop out; an empty title still gets its key.
Fields<Meta> JsonFields(Tag<Meta>) {
  static constexpr Field<Rules, Meta> k[] = {
      Member<&Meta::title>("title"),
      Member<&Meta::author>("author", kEmpty),
      Member<&Meta::language>("language", kEmpty),
      Member<&Meta::version>("version"),
      Member<&Meta::created>("created"),
      Member<&Meta::modified>("modified"),
  };
  return k;
}

// A grid with columns but no rows writes just "columns", "column_gap" and "margin_based". The two
// row keys appear only when they hold something.
Fields<Grid> JsonFields(Tag<Grid>) {
  static constexpr Field<Rules, Grid> k[] = {
      Member<&Grid::columns>("columns"),
      Member<&Grid::column_gap>("column_gap"),
      Member<&Grid::rows>("rows", kEmpty),
      Member<&Grid::row_gap>("row_gap", kEmpty),
      Member<&Grid::margin_based>("margin_based"),
  };
  return k;
}

Fields<BaselineGrid> JsonFields(Tag<BaselineGrid>) {
  static constexpr Field<Rules, BaselineGrid> k[] = {
      Member<&BaselineGrid::start>("start"),
      Member<&BaselineGrid::interval>("interval"),
  };
  return k;
}

Fields<Spread> JsonFields(Tag<Spread>) {
  static constexpr Field<Rules, Spread> k[] = {
      Member<&Spread::id>("id"),
      Member<&Spread::page_ids>("page_ids"),
  };
  return k;
}

// No row has an omission rule, so a hidden, unlocked layer still writes its false flags, and an
// opacity of 0 stays visible in the file.
Fields<Layer> JsonFields(Tag<Layer>) {
  static constexpr Field<Rules, Layer> k[] = {
      Member<&Layer::id>("id"),
      Member<&Layer::name>("name"),
      Member<&Layer::visible>("visible"),
      Member<&Layer::locked>("locked"),
      Member<&Layer::printable>("printable"),
      Member<&Layer::blend_mode>("blend_mode"),
      Member<&Layer::opacity>("opacity"),
  };
  return k;
}

Fields<GradientStop> JsonFields(Tag<GradientStop>) {
  static constexpr Field<Rules, GradientStop> k[] = {
      Member<&GradientStop::position>("position"),
      Member<&GradientStop::color>("color"),
  };
  return k;
}

// One table serves the different gradient forms: the type and stops are always written, and the
// coordinates, angle, center and radius only when not empty. The table doesn't look at the type,
// so whatever geometry is set gets written.
Fields<Gradient> JsonFields(Tag<Gradient>) {
  static constexpr Field<Rules, Gradient> k[] = {
      Member<&Gradient::type>("type"),
      Member<&Gradient::stops>("stops"),
      Member<&Gradient::x0>("x0", kEmpty),
      Member<&Gradient::y0>("y0", kEmpty),
      Member<&Gradient::r0>("r0", kEmpty),
      Member<&Gradient::x1>("x1", kEmpty),
      Member<&Gradient::y1>("y1", kEmpty),
      Member<&Gradient::r1>("r1", kEmpty),
      Member<&Gradient::angle>("angle", kEmpty),
      Member<&Gradient::center_x>("center_x", kEmpty),
      Member<&Gradient::center_y>("center_y", kEmpty),
      Member<&Gradient::radius>("radius", kEmpty),
  };
  return k;
}

// "color" is written even when the paint has a gradient, so a reader must go by "type" and not by
// which keys are there.
Fields<Paint> JsonFields(Tag<Paint>) {
  static constexpr Field<Rules, Paint> k[] = {
      Member<&Paint::type>("type"),
      Member<&Paint::color>("color"),
      Member<&Paint::gradient>("gradient", kEmpty),
      Member<&Paint::overprint_fill>("overprint_fill", kEmpty),
  };
  return k;
}

// Paint, width, cap and join are always written; the miter limit, dash settings and overprint only
// when set. A plain solid stroke can thus be just four keys.
Fields<Stroke> JsonFields(Tag<Stroke>) {
  static constexpr Field<Rules, Stroke> k[] = {
      Member<&Stroke::paint>("paint"),
      Member<&Stroke::width>("width"),
      Member<&Stroke::cap>("cap"),
      Member<&Stroke::join>("join"),
      Member<&Stroke::miter_limit>("miter_limit", kEmpty),
      Member<&Stroke::dash_array>("dash_array", kEmpty),
      Member<&Stroke::dash_offset>("dash_offset", kEmpty),
      Member<&Stroke::overprint_stroke>("overprint_stroke", kEmpty),
  };
  return k;
}

// Apart from the blend mode, the settings are written whatever "enabled" says, so an effect that
// is switched off keeps its color, size and offsets through a save and load.
Fields<Effect> JsonFields(Tag<Effect>) {
  static constexpr Field<Rules, Effect> k[] = {
      Member<&Effect::type>("type"),
      Member<&Effect::enabled>("enabled"),
      Member<&Effect::color>("color"),
      Member<&Effect::opacity>("opacity"),
      Member<&Effect::size>("size"),
      Member<&Effect::spread>("spread"),
      Member<&Effect::offset_x>("offset_x"),
      Member<&Effect::offset_y>("offset_y"),
      Member<&Effect::blend_mode>("blend_mode", kEmpty),
  };
  return k;
}

Fields<AnnotationData> JsonFields(Tag<AnnotationData>) {
  static constexpr Field<Rules, AnnotationData> k[] = {
      Member<&AnnotationData::type>("type"),
      Member<&AnnotationData::contents>("contents", kEmpty),
      Member<&AnnotationData::author>("author", kEmpty),
      Member<&AnnotationData::quads>("quads", kEmpty),
  };
  return k;
}

Fields<GroupData> JsonFields(Tag<GroupData>) {
  static constexpr Field<Rules, GroupData> k[] = {
      Member<&GroupData::children>("children"),
  };
  return k;
}

namespace {

// A text frame's chain as two members of the frame's own, each omitted when
// empty; a frame read without a chain (or with empty names) gets no box.
template <std::string FrameThread::*Ref>
void writeThreadRef(const Field<Rules, TextFrameData>& f, const TextFrameData& tf, Json::object_t& out) {
  // The thread is tested before the name because it may be absent. The first frame of a chain,
  // with a next name but no previous one, writes "next_frame_ref" alone.
  if (tf.thread && !((*tf.thread).*Ref).empty()) out.emplace_back(f.key, Json((*tf.thread).*Ref));
}

// Counterpart of writeThreadRef. The two rows run separately on the same frame, so whichever finds
// a name first makes the thread and the other fills in its half.
template <std::string FrameThread::*Ref>
base::Status readThreadRef(const Field<Rules, TextFrameData>& f, base::jsonrec::Members<Rules>& in,
                           TextFrameData& tf) {
  const Json* v = in.Find(f.key);
  // A missing key and a null are treated alike: the frame is left untouched.
  if (v == nullptr || v->is_null()) return base::Ok();
  std::string ref;
  // Read into a local first, so that a failure returns before a thread has been made. The key is
  // added to the place so that the error names it.
  FV_TRY(codec::Read(*v, in.at().Key(f.key), ref));
  // An empty name alone doesn't make a thread. If the thread is already there, an empty name is
  // still stored, which clears an earlier value: next "f2" followed by previous "" gives a thread
  // with just the next name set.
  if (ref.empty() && !tf.thread) return base::Ok();
  if (!tf.thread) tf.thread.emplace();
  (*tf.thread).*Ref = std::move(ref);
  return base::Ok();
}

// Builds a row by hand in place of Member, since the name lies inside the optional thread and not
// in the frame itself. The writer tests for emptiness on its own; kEmpty states the same rule in
// the row.
template <std::string FrameThread::*Ref>
constexpr Field<Rules, TextFrameData> threadRef(std::string_view key) {
  return {key, kEmpty, &writeThreadRef<Ref>, &readThreadRef<Ref>};
}

// A text frame's spacing as two members of the frame's own, always written
// (zeros when the frame has none); read as zeros, it gets no box.
template <class V, V FrameSpacing::*M>
void writeSpacing(const Field<Rules, TextFrameData>& f, const TextFrameData& tf, Json::object_t& out) {
  // Default values shared by all calls of this instance, so a frame without spacing can be written
  // without making one for it.
  static const FrameSpacing kNone;
  // A frame with no spacing writes the same value as one whose spacing holds the defaults, for
  // example 0 for "column_gap". The reader folds both back into no spacing.
  out.emplace_back(f.key, ToJson(tf.spacing ? (*tf.spacing).*M : kNone.*M));
}

template <class V, V FrameSpacing::*M>
base::Status readSpacing(const Field<Rules, TextFrameData>& f, base::jsonrec::Members<Rules>& in,
                         TextFrameData& tf) {
  // Like the thread names, a missing or null key changes nothing, so spacing already set by the
  // other row survives.
  const Json* v = in.Find(f.key);
  if (v == nullptr || v->is_null()) return base::Ok();
  V value{};
  FV_TRY(codec::Read(*v, in.at().Key(f.key), value));
  // Zeros are dropped only while there is no spacing. With zero insets and a column gap of 12, the
  // insets row returns here and the gap row makes the spacing. Once spacing exists, a zero must be
  // stored, or it could not replace an older value.
  if (value == V{} && !tf.spacing) return base::Ok();
  tf.EditSpacing().*M = std::move(value);
  return base::Ok();
}

// V is named separately because it serves both as the type of the member pointer and as the type
// of the local value that is read: Margins for the insets, double for the gap.
template <class V, V FrameSpacing::*M>
constexpr Field<Rules, TextFrameData> spacingMember(std::string_view key) {
  return {key, base::jsonrec::Omit::kNever, &writeSpacing<V, M>, &readSpacing<V, M>};
}

}  // namespace

// The spacing and thread rows sit among the ordinary ones, so the JSON shows a flat frame although
// those values live in optional parts. Their place follows the key order: "insets" comes before
// "columns" and "column_gap" after it.
Fields<TextFrameData> JsonFields(Tag<TextFrameData>) {
  static constexpr Field<Rules, TextFrameData> k[] = {
      Member<&TextFrameData::geometry>("geometry"),
      Member<&TextFrameData::story_ref>("story_ref"),
      Member<&TextFrameData::shear_x>("shear_x", kEmpty),
      spacingMember<Margins, &FrameSpacing::insets>("insets"),
      Member<&TextFrameData::columns>("columns"),
      spacingMember<double, &FrameSpacing::column_gap>("column_gap"),
      Member<&TextFrameData::vertical_align>("vertical_align"),
      Member<&TextFrameData::wrap_mode>("wrap_mode"),
      threadRef<&FrameThread::next_frame_ref>("next_frame_ref"),
      threadRef<&FrameThread::prev_frame_ref>("prev_frame_ref"),
  };
  return k;
}

// The crop and clip belong to the image frame's own object. NodeExtras also has a "clip_path", but
// that one lands in the node's object, so the two don't clash.
Fields<ImageFrameData> JsonFields(Tag<ImageFrameData>) {
  static constexpr Field<Rules, ImageFrameData> k[] = {
      Member<&ImageFrameData::geometry>("geometry"),
      Member<&ImageFrameData::asset_ref>("asset_ref"),
      Member<&ImageFrameData::fit_mode>("fit_mode"),
      Member<&ImageFrameData::crop_rect>("crop_rect", kEmpty),
      Member<&ImageFrameData::clip_path>("clip_path", kEmpty),
  };
  return k;
}

Fields<ShapeData> JsonFields(Tag<ShapeData>) {
  static constexpr Field<Rules, ShapeData> k[] = {
      Member<&ShapeData::path>("path"),
      Member<&ShapeData::fill_rule>("fill_rule"),
      Member<&ShapeData::fill>("fill", kEmpty),
      Member<&ShapeData::stroke>("stroke", kEmpty),
  };
  return k;
}

Fields<LineData> JsonFields(Tag<LineData>) {
  static constexpr Field<Rules, LineData> k[] = {
      Member<&LineData::path>("path"),
      Member<&LineData::stroke>("stroke", kEmpty),
  };
  return k;
}

Fields<TableColumnDef> JsonFields(Tag<TableColumnDef>) {
  static constexpr Field<Rules, TableColumnDef> k[] = {
      Member<&TableColumnDef::width>("width"),
  };
  return k;
}

// All three keys can be left out, so a cell with no story and no spans writes none of them.
Fields<TableCell> JsonFields(Tag<TableCell>) {
  static constexpr Field<Rules, TableCell> k[] = {
      Member<&TableCell::story_ref>("story_ref", kEmpty),
      Member<&TableCell::col_span>("col_span", kEmpty),
      Member<&TableCell::row_span>("row_span", kEmpty),
  };
  return k;
}

Fields<TableRow> JsonFields(Tag<TableRow>) {
  static constexpr Field<Rules, TableRow> k[] = {
      Member<&TableRow::height>("height", kEmpty),
      Member<&TableRow::cells>("cells"),
  };
  return k;
}

Fields<TableStyle> JsonFields(Tag<TableStyle>) {
  static constexpr Field<Rules, TableStyle> k[] = {
      Member<&TableStyle::header_fill>("header_fill", kEmpty),
      Member<&TableStyle::body_fill>("body_fill", kEmpty),
      Member<&TableStyle::alt_body_fill>("alt_body_fill", kEmpty),
      Member<&TableStyle::border_color>("border_color", kEmpty),
      Member<&TableStyle::border_width>("border_width"),
  };
  return k;
}

Fields<TableFrameData> JsonFields(Tag<TableFrameData>) {
  static constexpr Field<Rules, TableFrameData> k[] = {
      Member<&TableFrameData::geometry>("geometry"),
      Member<&TableFrameData::columns>("columns"),
      Member<&TableFrameData::rows>("rows"),
      Member<&TableFrameData::style>("style"),
  };
  return k;
}

// The last row passes TemplateStyle as its codec, so the look is written in the template model's
// keys and not through a table here. It has no omission rule, whereas the value, options and flags
// above it do.
Fields<FormFieldData> JsonFields(Tag<FormFieldData>) {
  static constexpr Field<Rules, FormFieldData> k[] = {
      Member<&FormFieldData::type>("type"),
      Member<&FormFieldData::field_name>("field_name"),
      Member<&FormFieldData::alt_name>("alt_name", kEmpty),
      Member<&FormFieldData::value>("value", kEmpty),
      Member<&FormFieldData::default_value>("default_value", kEmpty),
      Member<&FormFieldData::options>("options", kEmpty),
      Member<&FormFieldData::required>("required", kEmpty),
      Member<&FormFieldData::read_only>("read_only", kEmpty),
      Member<&FormFieldData::checked>("checked", kEmpty),
      Member<&FormFieldData::multiline>("multiline", kEmpty),
      Member<&FormFieldData::rotation>("rotation", kEmpty),
      Member<&FormFieldData::style, TemplateStyle>("style"),
  };
  return k;
}

// Node takes these in with an Inline row, so they appear directly in the node's object. A new key
// here must not repeat one of Node's own, such as "name" or "type".
Fields<NodeExtras> JsonFields(Tag<NodeExtras>) {
  static constexpr Field<Rules, NodeExtras> k[] = {
      Member<&NodeExtras::link_target>("link_target", kEmpty),
      Member<&NodeExtras::annotation>("annotation", kEmpty),
      Member<&NodeExtras::clip_path>("clip_path", kEmpty),
      Member<&NodeExtras::effects>("effects", kEmpty),
      Member<&NodeExtras::flattened>("flattened", kEmpty),
      Member<&NodeExtras::provenance>("provenance", kEmpty),
  };
  return k;
}

// The content rows from "group" to "form_field" are each written when set; the table doesn't
// compare them with "type". The extras come before them, between "blend_mode" and "group".
Fields<Node> JsonFields(Tag<Node>) {
  static constexpr Field<Rules, Node> k[] = {
      Member<&Node::id>("id"),
      Member<&Node::name>("name", kEmpty),
      Member<&Node::type>("type"),
      Member<&Node::layer_id>("layer_id"),
      Member<&Node::z_index>("z_index"),
      Member<&Node::transform>("transform"),
      Member<&Node::bounds>("bounds"),
      Member<&Node::opacity>("opacity"),
      Member<&Node::blend_mode>("blend_mode", kEmpty),
      Inline<&Node::extras>(),
      Member<&Node::group>("group", kEmpty),
      Member<&Node::text_frame>("text_frame", kEmpty),
      Member<&Node::image_frame>("image_frame", kEmpty),
      Member<&Node::shape>("shape", kEmpty),
      Member<&Node::line>("line", kEmpty),
      Member<&Node::table_frame>("table_frame", kEmpty),
      Member<&Node::form_field>("form_field", kEmpty),
  };
  return k;
}

// The grids are optional, while "nodes" is written even for a blank page.
Fields<Page> JsonFields(Tag<Page>) {
  static constexpr Field<Rules, Page> k[] = {
      Member<&Page::id>("id"),
      Member<&Page::order>("order"),
      Member<&Page::width>("width"),
      Member<&Page::height>("height"),
      Member<&Page::bleed>("bleed"),
      Member<&Page::margins>("margins"),
      Member<&Page::grid>("grid", kEmpty),
      Member<&Page::baseline_grid>("baseline_grid", kEmpty),
      Member<&Page::nodes>("nodes"),
  };
  return k;
}

// Every attribute is written exactly when present, false and 0 included.
Fields<CharAttrs> JsonFields(Tag<CharAttrs>) {
  // Used in two ways: nested under "overrides" in a run, and spread into the object of a character
  // style. Because of the second use, no attribute may take the key "id", "name" or "based_on".
  // readStyleBody also walks this table, so a key added here is recognized there without further
  // work.
  static constexpr Field<Rules, CharAttrs> k[] = {
      Member<&CharAttrs::font_family>("font_family", kEmpty),
      Member<&CharAttrs::font_style>("font_style", kEmpty),
      Member<&CharAttrs::font_size>("font_size", kEmpty),
      Member<&CharAttrs::leading>("leading", kEmpty),
      Member<&CharAttrs::tracking>("tracking", kEmpty),
      Member<&CharAttrs::kerning>("kerning", kEmpty),
      Member<&CharAttrs::baseline_shift>("baseline_shift", kEmpty),
      Member<&CharAttrs::underline>("underline", kEmpty),
      Member<&CharAttrs::strikethrough>("strikethrough", kEmpty),
      Member<&CharAttrs::all_caps>("all_caps", kEmpty),
      Member<&CharAttrs::small_caps>("small_caps", kEmpty),
      Member<&CharAttrs::superscript>("superscript", kEmpty),
      Member<&CharAttrs::subscript>("subscript", kEmpty),
      Member<&CharAttrs::fill_color>("fill_color", kEmpty),
      Member<&CharAttrs::stroke_color>("stroke_color", kEmpty),
      Member<&CharAttrs::stroke_width>("stroke_width", kEmpty),
      Member<&CharAttrs::language>("language", kEmpty),
  };
  return k;
}

// "text" is written even when empty. The overrides form an object of their own, so their keys
// can't clash with the run's.
Fields<Run> JsonFields(Tag<Run>) {
  static constexpr Field<Rules, Run> k[] = {
      Member<&Run::text>("text"),
      Member<&Run::style_ref>("style_ref", kEmpty),
      Member<&Run::overrides>("overrides", kEmpty),
  };
  return k;
}

Fields<Paragraph> JsonFields(Tag<Paragraph>) {
  static constexpr Field<Rules, Paragraph> k[] = {
      Member<&Paragraph::style_ref>("style_ref", kEmpty),
      Member<&Paragraph::runs>("runs"),
  };
  return k;
}

Fields<Story> JsonFields(Tag<Story>) {
  static constexpr Field<Rules, Story> k[] = {
      Member<&Story::id>("id"),
      Member<&Story::paragraphs>("paragraphs"),
  };
  return k;
}

Fields<LineSpacing> JsonFields(Tag<LineSpacing>) {
  static constexpr Field<Rules, LineSpacing> k[] = {
      Member<&LineSpacing::type>("type"),
      Member<&LineSpacing::value>("value"),
  };
  return k;
}

// Only "id" and "name" are certain to be written; a setting left out says that this style doesn't
// set it.
Fields<ParagraphStyle> JsonFields(Tag<ParagraphStyle>) {
  static constexpr Field<Rules, ParagraphStyle> k[] = {
      Member<&ParagraphStyle::id>("id"),
      Member<&ParagraphStyle::name>("name"),
      Member<&ParagraphStyle::based_on>("based_on", kEmpty),
      Member<&ParagraphStyle::alignment>("alignment", kEmpty),
      Member<&ParagraphStyle::indent_left>("indent_left", kEmpty),
      Member<&ParagraphStyle::indent_right>("indent_right", kEmpty),
      Member<&ParagraphStyle::indent_first>("indent_first", kEmpty),
      Member<&ParagraphStyle::space_before>("space_before", kEmpty),
      Member<&ParagraphStyle::space_after>("space_after", kEmpty),
      Member<&ParagraphStyle::line_spacing>("line_spacing", kEmpty),
      Member<&ParagraphStyle::keep_together>("keep_together", kEmpty),
      Member<&ParagraphStyle::keep_with_next>("keep_with_next", kEmpty),
      Member<&ParagraphStyle::default_char>("default_char", kEmpty),
  };
  return k;
}

// The body's name is left out on purpose: writeStyleName and readStyleName handle it from the
// outer table. A row for it here would write "name" twice in the same object.
Fields<CharacterStyleBody> JsonFields(Tag<CharacterStyleBody>) {
  static constexpr Field<Rules, CharacterStyleBody> k[] = {
      Member<&CharacterStyleBody::based_on>("based_on", kEmpty),
      Inline<&CharacterStyleBody::attrs>(),
  };
  return k;
}

namespace {

// A style's name, always written ("" without a body); an empty one read
// makes no body.
void writeStyleName(const Field<Rules, CharacterStyle>& f, const CharacterStyle& cs, Json::object_t& out) {
  // Goes through Name() and not the body, so a style without a body still has something to write.
  out.emplace_back(f.key, ToJson(cs.Name()));
}

base::Status readStyleName(const Field<Rules, CharacterStyle>& f, base::jsonrec::Members<Rules>& in,
                           CharacterStyle& cs) {
  const Json* v = in.Find(f.key);
  if (v == nullptr || v->is_null()) return base::Ok();
  SharedText name;
  FV_TRY(codec::Read(*v, in.at().Key(f.key), name));
  // An empty name makes no body, but does replace the name of a body that is already there.
  if (name.empty() && !cs.body) return base::Ok();
  cs.Edit().name = std::move(name);
  return base::Ok();
}

// The rest of the body beside them; read only when the object names one
// of its keys, so a style of a name alone gets no more than that.
void writeStyleBody(const Field<Rules, CharacterStyle>&, const CharacterStyle& cs, Json::object_t& out) {
  // Appends to the same "out" as the id and name, which is what puts the body's keys beside them
  // and not in a nested object. Without a body nothing is added.
  if (cs.body) base::jsonrec::WriteMembers<Rules, CharacterStyleBody>(JsonFields(Tag<CharacterStyleBody>{}), *cs.body, out);
}

base::Status readStyleBody(const Field<Rules, CharacterStyle>&, base::jsonrec::Members<Rules>& in, CharacterStyle& cs) {
  // Tests for a key with a value other than null. The value isn't looked at further, so an empty
  // "based_on" counts as named and does make a body.
  const auto named = [&](std::string_view key) {
    const Json* j = in.Find(key);
    return j != nullptr && !j->is_null();
  };
  // A body may already exist, usually because the name row ran just before. It is then read into
  // whatever keys are present, and the search below stops at once.
  bool any = cs.body.has_value() || named("based_on");
  for (const Field<Rules, CharAttrs>& f : JsonFields(Tag<CharAttrs>{})) {
    if (any) break;
    // A row without a key, as Inline rows and the body row of CharacterStyle have, names nothing
    // to look up, so it is skipped.
    any = !f.key.empty() && named(f.key);
  }
  // Returning before Edit() is what keeps a bare style without a body: { "id": "a", "name": "" }
  // ends here, while adding "font_size": 12 goes on to the read.
  if (!any) return base::Ok();
  return base::jsonrec::ReadMembers<Rules, CharacterStyleBody>(JsonFields(Tag<CharacterStyleBody>{}), in, cs.Edit());
}

}  // namespace

// One object: the style's own keys, then its attributes beside them.
Fields<CharacterStyle> JsonFields(Tag<CharacterStyle>) {
  // The last two rows are written out by hand as key, omission rule, writer and reader. The body
  // row has no key since it covers many. Both are kNever and leave the decision to their writers.
  static constexpr Field<Rules, CharacterStyle> k[] = {
      Member<&CharacterStyle::id>("id"),
      {"name", base::jsonrec::Omit::kNever, &writeStyleName, &readStyleName},
      {{}, base::jsonrec::Omit::kNever, &writeStyleBody, &readStyleBody},
  };
  return k;
}

Fields<ObjectStyle> JsonFields(Tag<ObjectStyle>) {
  static constexpr Field<Rules, ObjectStyle> k[] = {
      Member<&ObjectStyle::id>("id"),
      Member<&ObjectStyle::name>("name"),
      Member<&ObjectStyle::based_on>("based_on", kEmpty),
      Member<&ObjectStyle::fill>("fill", kEmpty),
      Member<&ObjectStyle::stroke>("stroke", kEmpty),
      Member<&ObjectStyle::opacity>("opacity", kEmpty),
      Member<&ObjectStyle::effects>("effects", kEmpty),
      Member<&ObjectStyle::text_insets>("text_insets", kEmpty),
  };
  return k;
}

// The embedded data and the preview use the Base64 codec, as both hold raw bytes. An asset that is
// only linked has no embedded bytes and so writes no "embedded" key.
Fields<Asset> JsonFields(Tag<Asset>) {
  static constexpr Field<Rules, Asset> k[] = {
      Member<&Asset::id>("id"),
      Member<&Asset::name>("name"),
      Member<&Asset::type>("type"),
      Member<&Asset::mime_type>("mime_type", kEmpty),
      Member<&Asset::link_path>("link_path", kEmpty),
      Member<&Asset::embedded, Base64>("embedded", kEmpty),
      Member<&Asset::preview_mime_type>("preview_mime_type", kEmpty),
      Member<&Asset::preview, Base64>("preview", kEmpty),
      Member<&Asset::width_px>("width_px", kEmpty),
      Member<&Asset::height_px>("height_px", kEmpty),
      Member<&Asset::dpi>("dpi", kEmpty),
      Member<&Asset::profile_ref>("profile_ref", kEmpty),
  };
  return k;
}

// The tint is written even at 0, unlike a spot ink's "spot_tint", which is left out when empty.
Fields<Swatch> JsonFields(Tag<Swatch>) {
  static constexpr Field<Rules, Swatch> k[] = {
      Member<&Swatch::name>("name"),
      Member<&Swatch::color>("color"),
      Member<&Swatch::tint>("tint"),
  };
  return k;
}

Fields<FontRef> JsonFields(Tag<FontRef>) {
  static constexpr Field<Rules, FontRef> k[] = {
      Member<&FontRef::family>("family"),
      Member<&FontRef::postscript_name>("postscript_name"),
      Member<&FontRef::style>("style"),
      Member<&FontRef::asset_ref>("asset_ref", kEmpty),
  };
  return k;
}

Fields<ICCProfile> JsonFields(Tag<ICCProfile>) {
  static constexpr Field<Rules, ICCProfile> k[] = {
      Member<&ICCProfile::name>("name"),
      Member<&ICCProfile::description>("description", kEmpty),
      Member<&ICCProfile::asset_ref>("asset_ref", kEmpty),
      Member<&ICCProfile::file_path>("file_path", kEmpty),
      Member<&ICCProfile::color_space>("color_space"),
  };
  return k;
}

Fields<OutputIntent> JsonFields(Tag<OutputIntent>) {
  static constexpr Field<Rules, OutputIntent> k[] = {
      Member<&OutputIntent::subtype>("subtype"),
      Member<&OutputIntent::condition>("condition"),
      Member<&OutputIntent::info>("info", kEmpty),
      Member<&OutputIntent::registry_url>("registry_url", kEmpty),
      Member<&OutputIntent::profile>("profile", kEmpty),
  };
  return k;
}

// "rendering_intent" is the one key that is always there; the working spaces and output intent
// appear when set.
Fields<ColorContext> JsonFields(Tag<ColorContext>) {
  static constexpr Field<Rules, ColorContext> k[] = {
      Member<&ColorContext::working_rgb>("working_rgb", kEmpty),
      Member<&ColorContext::working_cmyk>("working_cmyk", kEmpty),
      Member<&ColorContext::working_gray>("working_gray", kEmpty),
      Member<&ColorContext::rendering_intent>("rendering_intent"),
      Member<&ColorContext::output_intent>("output_intent", kEmpty),
  };
  return k;
}

// StreamJSON (json.cpp) writes these keys itself, a member at a time, with
// the same rules: keep the two in step.
Fields<Document> JsonFields(Tag<Document>) {
  // Even an empty document writes "meta", "pages", "layers" and "color_context"; the other lists
  // disappear when they hold nothing.
  static constexpr Field<Rules, Document> k[] = {
      Member<&Document::meta>("meta"),
      Member<&Document::pages>("pages"),
      Member<&Document::spreads>("spreads", kEmpty),
      Member<&Document::layers>("layers"),
      Member<&Document::stories>("stories", kEmpty),
      Member<&Document::paragraph_styles>("paragraph_styles", kEmpty),
      Member<&Document::character_styles>("character_styles", kEmpty),
      Member<&Document::object_styles>("object_styles", kEmpty),
      Member<&Document::assets>("assets", kEmpty),
      Member<&Document::swatches>("swatches", kEmpty),
      Member<&Document::fonts>("fonts", kEmpty),
      Member<&Document::color_context>("color_context"),
  };
  return k;
}

}  // namespace folivant::document::codec
