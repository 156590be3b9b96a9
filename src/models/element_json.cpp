// The JSON form of Element and Style: one table per record, in the
// documented key order, walked by the writer and the reader alike.
#include "models/models_json.h"

#include "models/json_decode.h"

namespace folivant::models {
namespace jd = jsondecode;
using base::Json;
using base::jsonrec::Member;
using base::jsonrec::Omit;
using Rules = jd::Rules;
using base::jsonrec::Field;

// The tables, found by argument-dependent lookup.
jd::Fields<Position> JsonFields(base::jsonrec::Tag<Rules, Position>);
// Each overload is picked by its Tag argument alone, and the record type inside the Tag leads
// argument-dependent lookup into folivant::models. They therefore have to stay outside the unnamed
// namespace below, which that lookup does not enter.
jd::Fields<Size> JsonFields(base::jsonrec::Tag<Rules, Size>);
jd::Fields<Binding> JsonFields(base::jsonrec::Tag<Rules, Binding>);
jd::Fields<TextRun> JsonFields(base::jsonrec::Tag<Rules, TextRun>);
jd::Fields<AnnotationQuad> JsonFields(base::jsonrec::Tag<Rules, AnnotationQuad>);
jd::Fields<TableColumn> JsonFields(base::jsonrec::Tag<Rules, TableColumn>);
jd::Fields<GridCell> JsonFields(base::jsonrec::Tag<Rules, GridCell>);
jd::Fields<GridLine> JsonFields(base::jsonrec::Tag<Rules, GridLine>);
jd::Fields<ChartPoint> JsonFields(base::jsonrec::Tag<Rules, ChartPoint>);
jd::Fields<LinePoint> JsonFields(base::jsonrec::Tag<Rules, LinePoint>);
jd::Fields<LinePoints> JsonFields(base::jsonrec::Tag<Rules, LinePoints>);
jd::Fields<ElementPathCommand> JsonFields(base::jsonrec::Tag<Rules, ElementPathCommand>);
jd::Fields<ElementGradientStop> JsonFields(base::jsonrec::Tag<Rules, ElementGradientStop>);
jd::Fields<ElementGradient> JsonFields(base::jsonrec::Tag<Rules, ElementGradient>);
jd::Fields<Style> JsonFields(base::jsonrec::Tag<Rules, Style>);
jd::Fields<Element> JsonFields(base::jsonrec::Tag<Rules, Element>);

namespace {

// With this flag a key is left out while its member is 0, false, "", an empty list or an absent
// optional. An optional that holds false or 0 is not empty and is written. For a plain member, set
// to 0 and never set look the same after a round trip: both come back as 0.
constexpr Omit kOmit = Omit::kEmpty;

// A quad's eight numbers as a list: extra numbers are dropped, missing ones
// stay 0.
struct QuadPoints {
  static Json Write(const std::array<double, 8>& points) { return base::jsonrec::Write<Rules>(points); }
  // Reads into a vector first because the list may have any length, and copies only after the
  // whole list has been read; a value of the wrong kind returns the error with `out` untouched.
  static base::Status Read(const Json& v, const jd::At& at, std::array<double, 8>& out) {
    std::vector<double> pts;
    FV_TRY(base::jsonrec::Read<Rules>(v, at, pts));
    // Stops at the shorter of the two: [1,2,3] sets the first three and leaves the other five as
    // they were, 0 in a fresh AnnotationQuad, while a list of ten fills all eight and loses its
    // last two.
    for (std::size_t i = 0; i < out.size() && i < pts.size(); ++i) out[i] = pts[i];
    return base::Ok();
  }
};

// Neither key has kOmit, so the origin is still written in full as {"x":0,"y":0}.
constexpr Field<Rules, Position> kPosition[] = {
    Member<&Position::X>("x"),
    Member<&Position::Y>("y"),
};

constexpr Field<Rules, Size> kSize[] = {
    Member<&Size::Width>("width"),
    Member<&Size::Height>("height"),
};

constexpr Field<Rules, Binding> kBinding[] = {
    Member<&Binding::Field>("field"),
    Member<&Binding::Type>("type", kOmit),
    Member<&Binding::Fallback>("fallback", kOmit),
};

// The flags are optionals, so "italic":false is written and overrides the style, whereas a missing
// key hands the choice back to the style. Turning them into plain bools would lose that third
// state.
constexpr Field<Rules, TextRun> kTextRun[] = {
    Member<&TextRun::Text>("text"),
    Member<&TextRun::Bold>("bold", kOmit),
    Member<&TextRun::Italic>("italic", kOmit),
};

// QuadPoints as second argument supplies the Read and Write for this member, with its handling of
// short and long lists.
constexpr Field<Rules, AnnotationQuad> kAnnotationQuad[] = {
    Member<&AnnotationQuad::Points, QuadPoints>("points"),
};

constexpr Field<Rules, TableColumn> kTableColumn[] = {
    Member<&TableColumn::Header>("header"),
    Member<&TableColumn::Field>("field"),
    Member<&TableColumn::Width>("width"),
    Member<&TableColumn::Format>("format", kOmit),
};

// Row 0 and column 0 name a real cell, so both keys are written even at 0.
constexpr Field<Rules, GridCell> kGridCell[] = {
    Member<&GridCell::Row>("row"),
    Member<&GridCell::Column>("column"),
    Member<&GridCell::FillColor>("fill_color"),
};

// Orientation, row and column locate the segment and are always written; the other three are
// overrides and appear only when set. {"horizontal", 0, 0, {}, "", {}} thus becomes
// {"orientation":"horizontal","row":0,"column":0}.
constexpr Field<Rules, GridLine> kGridLine[] = {
    Member<&GridLine::Orientation>("orientation"),
    Member<&GridLine::Row>("row"),
    Member<&GridLine::Column>("column"),
    Member<&GridLine::Enabled>("enabled", kOmit),
    Member<&GridLine::Color>("color", kOmit),
    Member<&GridLine::Width>("width", kOmit),
};

constexpr Field<Rules, ChartPoint> kChartPoint[] = {
    Member<&ChartPoint::Label>("label"),
    Member<&ChartPoint::Value>("value"),
};

constexpr Field<Rules, LinePoint> kLinePoint[] = {
    Member<&LinePoint::X>("x"),
    Member<&LinePoint::Y>("y"),
};

constexpr Field<Rules, LinePoints> kLinePoints[] = {
    Member<&LinePoints::Start>("start"),
    Member<&LinePoints::End>("end"),
};

// A command without numbers, such as the closing Z, is written as {"op":"Z"} and reads back with
// an empty Pts.
constexpr Field<Rules, ElementPathCommand> kPathCommand[] = {
    Member<&ElementPathCommand::Op>("op"),
    Member<&ElementPathCommand::Pts>("pts", kOmit),
};

constexpr Field<Rules, ElementGradientStop> kGradientStop[] = {
    Member<&ElementGradientStop::Position>("position"),
    Member<&ElementGradientStop::Color>("color"),
};

// The six coordinates are plain doubles: a 0 is dropped and comes back as the member's default 0,
// so nothing is lost. Angle is an optional, so an angle of 0 degrees is written and stays distinct
// from no angle at all.
constexpr Field<Rules, ElementGradient> kGradient[] = {
    Member<&ElementGradient::Type>("type"),
    Member<&ElementGradient::Stops>("stops"),
    Member<&ElementGradient::Units>("units", kOmit),
    Member<&ElementGradient::Angle>("angle", kOmit),
    Member<&ElementGradient::X0>("x0", kOmit),
    Member<&ElementGradient::Y0>("y0", kOmit),
    Member<&ElementGradient::R0>("r0", kOmit),
    Member<&ElementGradient::X1>("x1", kOmit),
    Member<&ElementGradient::Y1>("y1", kOmit),
    Member<&ElementGradient::R1>("r1", kOmit),
};

// Every style key is left out when empty.
constexpr Field<Rules, Style> kStyle[] = {
    Member<&Style::FontFamily>("font_family", kOmit),
    Member<&Style::FontRef>("font_ref", kOmit),
    Member<&Style::FontSize>("font_size", kOmit),
    Member<&Style::FontWeight>("font_weight", kOmit),
    Member<&Style::FontStyle>("font_style", kOmit),
    Member<&Style::Color>("color", kOmit),
    Member<&Style::Alignment>("alignment", kOmit),
    Member<&Style::LineHeight>("line_height", kOmit),
    Member<&Style::LetterSpace>("letter_spacing", kOmit),
    Member<&Style::TextShearX>("text_shear_x", kOmit),
    Member<&Style::Language>("language", kOmit),
    Member<&Style::Hyphenation>("hyphenation", kOmit),
    Member<&Style::FillColor>("fill_color", kOmit),
    Member<&Style::StrokeColor>("stroke_color", kOmit),
    Member<&Style::StrokeWidth>("stroke_width", kOmit),
    Member<&Style::StrokeCap>("stroke_cap", kOmit),
    Member<&Style::StrokeJoin>("stroke_join", kOmit),
    Member<&Style::MiterLimit>("miter_limit", kOmit),
    Member<&Style::ObjectFit>("object_fit", kOmit),
    Member<&Style::BorderRadius>("border_radius", kOmit),
    Member<&Style::Opacity>("opacity", kOmit),
    Member<&Style::BlendMode>("blend_mode", kOmit),
    Member<&Style::HeaderBackground>("header_background", kOmit),
    Member<&Style::HeaderColor>("header_color", kOmit),
    Member<&Style::RowBackground>("row_background", kOmit),
    Member<&Style::AlternateRowBackground>("alternate_row_background", kOmit),
    Member<&Style::BorderColor>("border_color", kOmit),
    Member<&Style::CellPadding>("cell_padding", kOmit),
    Member<&Style::Border>("border", kOmit),
    Member<&Style::BorderTop>("border_top", kOmit),
    Member<&Style::BorderRight>("border_right", kOmit),
    Member<&Style::BorderBottom>("border_bottom", kOmit),
    Member<&Style::BorderLeft>("border_left", kOmit),
    Member<&Style::Shadow>("shadow", kOmit),
    Member<&Style::ShadowColor>("shadow_color", kOmit),
    Member<&Style::ShadowBlur>("shadow_blur", kOmit),
    Member<&Style::ShadowOffset>("shadow_offset", kOmit),
};

// The row order is the key order of the output, so moving a row changes the text produced. A
// member of Element without a row here is neither written nor read, so a new field needs one. The
// ten rows without kOmit appear in every element, style even when it is {}. Visible has to be
// among them: a missing key reads as true, so a dropped false would come back as a visible
// element.
constexpr Field<Rules, Element> kElement[] = {
    Member<&Element::ID>("id"),
    Member<&Element::Type>("type"),
    Member<&Element::Name>("name"),
    Member<&Element::Position>("position"),
    Member<&Element::Size>("size"),
    Member<&Element::Rotation>("rotation"),
    Member<&Element::Locked>("locked"),
    Member<&Element::Visible>("visible"),
    Member<&Element::ZIndex>("zIndex"),
    Member<&Element::GroupID>("group_id", kOmit),
    Member<&Element::Binding>("binding", kOmit),
    Member<&Element::Style>("style"),
    Member<&Element::Content>("content", kOmit),
    Member<&Element::TextRuns>("text_runs", kOmit),
    Member<&Element::Source>("source", kOmit),
    Member<&Element::LinkTarget>("link_target", kOmit),
    Member<&Element::AnnotationType>("annotation_type", kOmit),
    Member<&Element::AnnotationContents>("annotation_contents", kOmit),
    Member<&Element::AnnotationAuthor>("annotation_author", kOmit),
    Member<&Element::AnnotationQuads>("annotation_quads", kOmit),
    Member<&Element::Condition>("condition", kOmit),
    Member<&Element::Columns>("columns", kOmit),
    Member<&Element::Rows>("rows", kOmit),
    Member<&Element::GridRows>("grid_rows", kOmit),
    Member<&Element::GridColumns>("grid_columns", kOmit),
    Member<&Element::GridInnerStrokeColor>("grid_inner_stroke_color", kOmit),
    Member<&Element::GridInnerStrokeWidth>("grid_inner_stroke_width", kOmit),
    Member<&Element::GridOuterStrokeColor>("grid_outer_stroke_color", kOmit),
    Member<&Element::GridOuterStrokeWidth>("grid_outer_stroke_width", kOmit),
    Member<&Element::GridInnerStrokeEnabled>("grid_inner_stroke_enabled", kOmit),
    Member<&Element::GridOuterStrokeEnabled>("grid_outer_stroke_enabled", kOmit),
    Member<&Element::GridCells>("grid_cells", kOmit),
    Member<&Element::GridLines>("grid_lines", kOmit),
    Member<&Element::ChartType>("chart_type", kOmit),
    Member<&Element::ChartData>("chart_data", kOmit),
    Member<&Element::ChartLabelField>("chart_label_field", kOmit),
    Member<&Element::ChartValueField>("chart_value_field", kOmit),
    Member<&Element::ChartColors>("chart_colors", kOmit),
    Member<&Element::ChartShowLegend>("chart_show_legend", kOmit),
    Member<&Element::ChartShowValues>("chart_show_values", kOmit),
    Member<&Element::LinePoints>("line_points", kOmit),
    Member<&Element::ShapeType>("shape_type", kOmit),
    Member<&Element::PathCommands>("path_commands", kOmit),
    Member<&Element::FillRule>("fill_rule", kOmit),
    Member<&Element::FillGradient>("fill_gradient", kOmit),
    Member<&Element::ShapeSides>("shape_sides", kOmit),
    Member<&Element::ShapePoints>("shape_points", kOmit),
    Member<&Element::ShapeInnerRadius>("shape_inner_radius", kOmit),
    Member<&Element::BarcodeType>("barcode_type", kOmit),
    Member<&Element::QRErrorCorrection>("qr_error_correction", kOmit),
    Member<&Element::QRModuleShape>("qr_module_shape", kOmit),
    Member<&Element::QRModuleRadius>("qr_module_radius", kOmit),
    Member<&Element::QRFinderStyle>("qr_finder_style", kOmit),
    Member<&Element::QRFinderOuterRadius>("qr_finder_outer_radius", kOmit),
    Member<&Element::QRFinderInnerRadius>("qr_finder_inner_radius", kOmit),
    Member<&Element::QRFinderCoreRadius>("qr_finder_core_radius", kOmit),
    Member<&Element::QRVersion>("qr_version", kOmit),
    Member<&Element::QRQuietZone>("qr_quiet_zone", kOmit),
    Member<&Element::QRIconSource>("qr_icon_source", kOmit),
    Member<&Element::QRIconSize>("qr_icon_size", kOmit),
    Member<&Element::QRIconBackgroundRadius>("qr_icon_background_radius", kOmit),
    Member<&Element::QRIconBackgroundTransparent>("qr_icon_background_transparent", kOmit),
    Member<&Element::FieldName>("field_name", kOmit),
    Member<&Element::Placeholder>("placeholder", kOmit),
    Member<&Element::Required>("required", kOmit),
    Member<&Element::ReadOnly>("read_only", kOmit),
    Member<&Element::Options>("options", kOmit),
    Member<&Element::DefaultValue>("default_value", kOmit),
    Member<&Element::Checked>("checked", kOmit),
    Member<&Element::Multiline>("multiline", kOmit),
};

}  // namespace

// Defined after the unnamed namespace because each one returns a table from it. The tables have
// static storage, so what is returned here may refer to them for the whole run.
jd::Fields<Position> JsonFields(base::jsonrec::Tag<Rules, Position>) { return kPosition; }
jd::Fields<Size> JsonFields(base::jsonrec::Tag<Rules, Size>) { return kSize; }
jd::Fields<Binding> JsonFields(base::jsonrec::Tag<Rules, Binding>) { return kBinding; }
jd::Fields<TextRun> JsonFields(base::jsonrec::Tag<Rules, TextRun>) { return kTextRun; }
jd::Fields<AnnotationQuad> JsonFields(base::jsonrec::Tag<Rules, AnnotationQuad>) { return kAnnotationQuad; }
jd::Fields<TableColumn> JsonFields(base::jsonrec::Tag<Rules, TableColumn>) { return kTableColumn; }
jd::Fields<GridCell> JsonFields(base::jsonrec::Tag<Rules, GridCell>) { return kGridCell; }
jd::Fields<GridLine> JsonFields(base::jsonrec::Tag<Rules, GridLine>) { return kGridLine; }
jd::Fields<ChartPoint> JsonFields(base::jsonrec::Tag<Rules, ChartPoint>) { return kChartPoint; }
jd::Fields<LinePoint> JsonFields(base::jsonrec::Tag<Rules, LinePoint>) { return kLinePoint; }
jd::Fields<LinePoints> JsonFields(base::jsonrec::Tag<Rules, LinePoints>) { return kLinePoints; }
jd::Fields<ElementPathCommand> JsonFields(base::jsonrec::Tag<Rules, ElementPathCommand>) { return kPathCommand; }
jd::Fields<ElementGradientStop> JsonFields(base::jsonrec::Tag<Rules, ElementGradientStop>) { return kGradientStop; }
jd::Fields<ElementGradient> JsonFields(base::jsonrec::Tag<Rules, ElementGradient>) { return kGradient; }
jd::Fields<Style> JsonFields(base::jsonrec::Tag<Rules, Style>) { return kStyle; }
jd::Fields<Element> JsonFields(base::jsonrec::Tag<Rules, Element>) { return kElement; }

// Yields only the filled keys, in table order; DefaultStyle gives eleven, DefaultShapeStyle twelve
// because its stroke width is no longer 0.
Json StyleToJson(const Style& s) { return base::jsonrec::Write<Rules>(s); }

// Starts from an empty Style, not from DefaultStyle: a key missing in the input ends as "" or 0,
// so {} gives font size 0 rather than 12. A caller wanting the defaults has to apply them itself.
base::Result<Style> StyleFromJson(const Json& v) {
  Style s;
  // "Style" is the first part of the path in error texts, as "Element" is in "Element.rotation".
  // On an error the partly filled record is dropped and only the error is returned.
  FV_TRY(jd::ReadRoot<Rules>(v, "Style", s));
  return s;
}

Json ElementToJson(const Element& e) { return base::jsonrec::Write<Rules>(e); }

// Differs from StyleFromJson in one step: Visible starts as false in a fresh Element, and the
// table row for it states no default of true, so the value is settled after the read.
base::Result<Element> ElementFromJson(const Json& v) {
  Element e;
  FV_TRY(jd::ReadRoot<Rules>(v, "Element", e));
  // "visible" absent or null means visible; an explicit false stays false.
  auto visible = v.is_object() ? v.find("visible") : v.end();
  // Has to look at the JSON again, since after the read a false member may mean either a missing
  // key or an explicit false. {"id":"a"} and {"visible":null} become true here; {"visible":false}
  // finds a non-null value and is left alone.
  if (visible == v.end() || visible->is_null()) e.Visible = true;
  return e;
}

// The fixed key order makes the text comparable: two elements with equal members give the same
// string, which the round-trip test relies on.
std::string ElementJSON(const Element& e) { return base::JsonCompact(ElementToJson(e)); }

// Works in two stages: text that is not JSON fails in the parser before a record is touched, while
// valid JSON with values of the wrong kind fails in ElementFromJson.
base::Result<Element> ParseElementJSON(std::string_view text) {
  FV_ASSIGN_OR_RETURN(Json v, base::ParseJson(text, kMaxElementJSONBytes));
  return ElementFromJson(v);
}

}  // namespace folivant::models
