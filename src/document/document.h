// The importers' document model: the intermediate document that PDF import and
// IDML import build and hand to the interface as JSON, which then turns it
// into template pages. It is not the template model; only a form field's look
// is borrowed from there (`models::Style`).
//
// Shape of a document:
//   Document
//     meta, color_context
//     layers                      Layer (visibility, locking, blend, opacity)
//     pages                       Page (size, bleed, margins, grids)
//       nodes                     Node (transform, bounds) carrying one payload:
//                                 group (child nodes), text_frame (-> a story),
//                                 image_frame (-> an asset), shape, line,
//                                 table_frame (cells -> stories), form_field
//     stories                     Story -> Paragraph -> Run (text + CharAttrs)
//     paragraph_styles, character_styles, object_styles
//     assets (images, fonts, ICC profiles), swatches, fonts
//
// JSON rules the fields below follow (see document/json.h for the codec):
//   - an `std::optional<std::vector<T>>` is a list that is always written:
//     null when never set (nullopt), [] when set but empty;
//   - a plain `std::vector`/`std::map`, text, number or boolean documented as
//     "omitted when empty" is left out when it is empty, 0 or false;
//   - an `std::optional<T>` record or value is written exactly when present
//     (so an optional false or 0 is still written); a `Boxed<T>` is the same
//     kept on the heap, for the large parts most nodes and styles lack, and
//     an `OptionalNumber` the same for a number in a double's room;
//   - maps are written with their keys in byte order.
// Vocabularies (node types, blend modes, effect types, line-spacing types,
// form-field types, ...) are plain texts: a value this code does not know is
// carried unchanged.
//
// Ids come from GenerateID ("prefix-<unix nanoseconds>-<counter>"); the counter
// is process-wide and atomic, so concurrent imports never repeat an id.
//
// Thread safety: a Document and its parts are plain values owned by the one
// import job that builds them; GenerateID may be called from any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rfc3339.h"
#include "document/boxed.h"
#include "document/cow_boxed.h"
#include "document/color.h"
#include "document/compact_text.h"
#include "document/geometry.h"
#include "document/optional_number.h"
#include "document/shared_text.h"
#include "document/small_list.h"
#include "models/element.h"

namespace folivant::document {

// ---- vocabularies -------------------------------------------------------------

// `NodeType`: names the payload a node carries.
inline constexpr std::string_view kNodeGroup = "group";
inline constexpr std::string_view kNodeTextFrame = "text_frame";
inline constexpr std::string_view kNodeImageFrame = "image_frame";
inline constexpr std::string_view kNodeShape = "shape";
inline constexpr std::string_view kNodeLine = "line";
inline constexpr std::string_view kNodeFormField = "form_field";
inline constexpr std::string_view kNodeTableFrame = "table_frame";

// `BlendMode`
inline constexpr std::string_view kBlendNormal = "normal";
inline constexpr std::string_view kBlendMultiply = "multiply";
inline constexpr std::string_view kBlendScreen = "screen";
inline constexpr std::string_view kBlendOverlay = "overlay";
inline constexpr std::string_view kBlendDarken = "darken";
inline constexpr std::string_view kBlendLighten = "lighten";

// `FillRule`, `PaintType`, `GradientType`, `StrokeCap`, `StrokeJoin`
inline constexpr std::string_view kFillNonZero = "non_zero";
inline constexpr std::string_view kFillEvenOdd = "even_odd";
inline constexpr std::string_view kPaintSolid = "solid";
inline constexpr std::string_view kPaintGradient = "gradient";
inline constexpr std::string_view kGradientLinear = "linear";
inline constexpr std::string_view kGradientRadial = "radial";
inline constexpr std::string_view kCapButt = "butt";
inline constexpr std::string_view kCapRound = "round";
inline constexpr std::string_view kCapSquare = "square";
inline constexpr std::string_view kJoinMiter = "miter";
inline constexpr std::string_view kJoinRound = "round";
inline constexpr std::string_view kJoinBevel = "bevel";

// `FitMode`, `VerticalAlign`, `WrapMode`, `TextAlignment`
inline constexpr std::string_view kFitContain = "contain";
inline constexpr std::string_view kFitFill = "fill";
inline constexpr std::string_view kVerticalAlignTop = "top";
inline constexpr std::string_view kWrapNone = "none";
inline constexpr std::string_view kAlignLeft = "left";
inline constexpr std::string_view kAlignCenter = "center";
inline constexpr std::string_view kAlignRight = "right";
inline constexpr std::string_view kAlignJustify = "justify";

// `AssetType`, `RenderingIntent`
inline constexpr std::string_view kAssetRaster = "raster";
inline constexpr std::string_view kAssetVector = "vector";
inline constexpr std::string_view kAssetICC = "icc";
inline constexpr std::string_view kAssetFont = "font";
inline constexpr std::string_view kIntentRelativeColorimetric = "relative_colorimetric";

// The model's version written into Meta.
inline constexpr std::string_view kModelVersion = "1.0.0";

// ---- times ----------------------------------------------------------------------

// A moment and the UTC offset it is shown in; written in RFC 3339 with up to
// nine fraction digits ("Z" for offset 0). Reading keeps the offset read.
struct Timestamp {
  base::TimePoint at{};
  int utc_offset_seconds = 0;
  bool operator==(const Timestamp&) const = default;
};

// ---- records ----------------------------------------------------------------------

struct Meta {
  std::string title;                 // always
  std::string author;                // omitted when empty
  std::string language;              // omitted when empty
  std::string version;               // always
  Timestamp created, modified;       // always
};

struct Grid {
  int64_t columns = 0;       // always
  double column_gap = 0;     // always
  int64_t rows = 0;          // omitted when 0
  double row_gap = 0;        // omitted when 0
  bool margin_based = false; // always
};

struct BaselineGrid {
  double start = 0, interval = 0;  // always
};

struct Spread {
  std::string id;
  std::optional<std::vector<std::string>> page_ids;
};

struct Layer {
  std::string id, name;
  bool visible = false, locked = false, printable = false;
  std::string blend_mode;  // `BlendMode`
  double opacity = 0;      // 0..1
};

struct GradientStop {
  double position = 0;
  Color color;
  bool operator==(const GradientStop&) const = default;
};

struct Gradient {
  std::string type;  // `GradientType`
  std::optional<std::vector<GradientStop>> stops;
  // Each omitted when 0.
  double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0, angle = 0, center_x = 0, center_y = 0, radius = 0;
  bool operator==(const Gradient&) const = default;
};

struct Paint {
  std::string type;  // `PaintType`
  Color color;       // always written; a zero colour has an empty space
  Boxed<Gradient> gradient;  // on the heap: most paints are solid
  bool overprint_fill = false;  // omitted when false
  bool operator==(const Paint&) const = default;
};

struct Stroke {
  Paint paint;
  double width = 0;
  std::string cap;   // `StrokeCap`
  std::string join;  // `StrokeJoin`
  // Omitted when empty.
  double miter_limit = 0;
  std::vector<double> dash_array;
  double dash_offset = 0;
  bool overprint_stroke = false;
  bool operator==(const Stroke&) const = default;
};

struct Effect {
  std::string type;  // `EffectType`: named by the importer, carried unchanged
  bool enabled = false;
  Color color;
  double opacity = 0, size = 0, spread = 0, offset_x = 0, offset_y = 0;
  std::string blend_mode;  // omitted when empty
};

struct AnnotationData {
  std::string type;  // "comment" or "highlight"; always
  std::string contents, author;  // omitted when empty
  // Each marked area as its four corners x1, y1 ... x4, y4; omitted when empty.
  std::vector<std::array<double, 8>> quads;
};

struct Node;

struct GroupData {
  std::optional<std::vector<Node>> children;
};

// The frames before and after a text frame in its story's chain.
struct FrameThread {
  std::string next_frame_ref, prev_frame_ref;  // omitted when empty
};

// The room a text frame leaves inside its edges and between its columns.
struct FrameSpacing {
  Margins insets;
  double column_gap = 0;
};

// Kept small, as every imported PDF text line is a frame of its own: the
// vocabulary words are shared texts (an importer hands the same few to
// every frame, and copies of one text share its buffer), and the spacing
// and the chain, which such frames lack, are on the heap.
struct TextFrameData {
  Rect geometry;
  SharedText story_ref;  // key of Document::stories
  double shear_x = 0;     // omitted when 0
  int64_t columns = 0;
  SharedText vertical_align;  // `VerticalAlign`
  SharedText wrap_mode;       // `WrapMode`
  // Absent: no insets and no column gap. Its members are written as the
  // frame's own keys "insets" and "column_gap", always.
  Boxed<FrameSpacing> spacing;
  // Absent for a frame that stands alone. Its two members are written as
  // the frame's own keys.
  Boxed<FrameThread> thread;

  const Margins& Insets() const {
    static const Margins kNone;
    return spacing ? spacing->insets : kNone;
  }
  double ColumnGap() const { return spacing ? spacing->column_gap : 0; }
  // The spacing for changing, made (all 0) when absent.
  FrameSpacing& EditSpacing() { return spacing ? *spacing : spacing.emplace(); }

  // The frames before and after this one in its chain; empty at either end
  // and for a lone frame.
  const std::string& PrevFrameRef() const;
  const std::string& NextFrameRef() const;
};

struct ImageFrameData {
  Rect geometry;
  std::string asset_ref;  // key of Document::assets
  std::string fit_mode;   // `FitMode`
  std::optional<Rect> crop_rect;
  std::optional<Path> clip_path;
};

struct ShapeData {
  Path path;
  CompactText fill_rule;  // `FillRule`
  // Both on the heap, and shared between copies until one is changed: a
  // paint holds a whole colour, and a page of imported artwork holds tens of
  // thousands of shapes drawn with a few strokes and fills.
  CowBoxed<Paint> fill;
  CowBoxed<Stroke> stroke;
};

struct LineData {
  Path path;
  CowBoxed<Stroke> stroke;  // as a shape's
};

struct TableColumnDef {
  double width = 0;
};

struct TableCell {
  std::string story_ref;  // each omitted when empty or 0
  int64_t col_span = 0, row_span = 0;
};

struct TableRow {
  double height = 0;  // omitted when 0
  std::optional<std::vector<TableCell>> cells;
};

struct TableStyle {
  std::optional<Color> header_fill, body_fill, alt_body_fill, border_color;
  double border_width = 0;  // always
};

struct TableFrameData {
  Rect geometry;
  std::optional<std::vector<TableColumnDef>> columns;
  std::optional<std::vector<TableRow>> rows;
  TableStyle style;
};

struct FormFieldData {
  std::string type;  // the field's kind as the importer names it; carried unchanged
  std::string field_name;
  // Omitted when empty or false.
  std::string alt_name, value, default_value;
  std::vector<std::string> options;
  bool required = false, read_only = false, checked = false, multiline = false;
  double rotation = 0;
  // The field's look in the template model's keys; always written (a zero
  // Style, whose keys are all omitted when empty, writes {}).
  models::Style style;
};

// The parts of a node that few nodes carry, each omitted when empty. Their
// keys are written in the node's own object, between blend_mode and the
// payload.
struct NodeExtras {
  std::string link_target;
  Boxed<AnnotationData> annotation;
  Boxed<Path> clip_path;
  std::vector<Effect> effects;
  bool flattened = false;
  std::string provenance;  // e.g. "master spread: <name>" for flattened copies
};

// Its texts are CompactTexts (two words each, the short ones kept inside):
// a long page holds tens of thousands of nodes, all naming one layer.
struct Node {
  CompactText id;
  CompactText name;  // omitted when empty
  CompactText type;  // `NodeType`
  CompactText layer_id;
  int64_t z_index = 0;
  NodeTransform transform;
  Rect bounds;
  double opacity = 0;
  CompactText blend_mode;  // omitted when empty
  // On the heap, as the payloads are: most nodes carry none of these, and a
  // long page holds tens of thousands of nodes.
  Boxed<NodeExtras> extras;
  // At most one payload, the one `type` names; a shape that only marks a link
  // or an annotation may carry none.
  Boxed<GroupData> group;
  Boxed<TextFrameData> text_frame;
  Boxed<ImageFrameData> image_frame;
  Boxed<ShapeData> shape;
  Boxed<LineData> line;
  Boxed<TableFrameData> table_frame;
  Boxed<FormFieldData> form_field;

  // The rare parts, made (empty) when first needed.
  NodeExtras& EditExtras() { return extras ? *extras : extras.emplace(); }
  // The rare parts; an empty set when the node has none.
  const NodeExtras& Extras() const {
    static const NodeExtras kNone;
    return extras ? *extras : kNone;
  }
};

struct Page {
  std::string id;
  int64_t order = 0;  // 0-based position in the document
  double width = 0, height = 0;
  Margins bleed;    // always written
  Margins margins;  // always written
  std::optional<Grid> grid;
  std::optional<BaselineGrid> baseline_grid;
  std::optional<std::vector<Node>> nodes;

  // The area inside the margins.
  Rect ContentRect() const;
};

// Character attributes; every one is optional: absent means inherited, and a
// present false or 0 is written.
//
// Kept small, as an imported text run has a character style of its own: the
// numbers are OptionalNumbers (a double's room each), and the texts most
// styles lack (style word, kerning, language) and the colours are on the
// heap, so a style that sets none of them pays a pointer for each. The font
// family is a shared text: an import names a few families on thousands of
// styles, and those may share one buffer.
struct CharAttrs {
  std::optional<SharedText> font_family;
  Boxed<std::string> font_style;
  OptionalNumber font_size, leading, tracking;
  Boxed<std::string> kerning;
  OptionalNumber baseline_shift;
  std::optional<bool> underline, strikethrough, all_caps, small_caps, superscript, subscript;
  Boxed<Color> fill_color, stroke_color;
  OptionalNumber stroke_width;
  Boxed<std::string> language;
};

struct Run {
  std::string text;            // always
  SharedText style_ref;        // omitted when empty
  Boxed<CharAttrs> overrides;  // absent: no "overrides" key
};

// The lists of a story are SmallLists (optional lists, written as a list or
// null, that keep their first element in place): an imported line is a
// story of one paragraph of one run, and with them it takes no heap block
// for either list. The style_ref is a SharedText for the same reason: it
// is half the size of a std::string in every story's paragraph.
struct Paragraph {
  SharedText style_ref;  // omitted when empty
  SmallList<Run> runs;
};

struct Story {
  SharedText id;
  SmallList<Paragraph> paragraphs;
};

struct LineSpacing {
  std::string type;  // `LineSpacingType`: named by the importer, carried unchanged
  double value = 0;
};

struct ParagraphStyle {
  std::string id, name;
  std::string based_on;  // omitted when empty
  std::optional<std::string> alignment;  // `TextAlignment`
  std::optional<double> indent_left, indent_right, indent_first, space_before, space_after;
  std::optional<LineSpacing> line_spacing;
  bool keep_together = false, keep_with_next = false;  // omitted when false
  std::optional<CharAttrs> default_char;
};

// A character style's parts besides its id.
struct CharacterStyleBody {
  SharedText name;
  SharedText based_on;  // omitted when empty
  CharAttrs attrs;
};

// Written as one object: id, name, based_on and the attributes side by side.
// An imported line has a style of its own, and the lines set alike (a few
// fonts and sizes over thousands of lines) differ only in their styles'
// ids: the rest is one copy-on-write block, shared between copies and
// between the styles an importer made alike. An absent body reads as an
// empty name and no attributes, and is written so.
struct CharacterStyle {
  SharedText id;
  CowBoxed<CharacterStyleBody> body;

  const SharedText& Name() const { return Body().name; }
  const SharedText& BasedOn() const { return Body().based_on; }
  // The attributes; an empty set when the style has none.
  const CharAttrs& Attrs() const { return Body().attrs; }
  const CharacterStyleBody& Body() const {
    static const CharacterStyleBody kNone;
    return body ? *body : kNone;
  }
  // The body for changing, made (empty) when absent; a block shared with
  // other styles is copied first.
  CharacterStyleBody& Edit() { return body ? *body : body.emplace(); }
  CharAttrs& EditAttrs() { return Edit().attrs; }
};

struct ObjectStyle {
  std::string id, name;
  std::string based_on;  // omitted when empty
  std::optional<Paint> fill;
  std::optional<Stroke> stroke;
  std::optional<double> opacity;
  std::vector<Effect> effects;  // omitted when empty
  std::optional<Margins> text_insets;
};

struct Asset {
  std::string id, name;
  std::string type;  // `AssetType`
  // Omitted when empty or 0.
  std::string mime_type;
  std::string link_path;  // a linked file outside the document
  std::string embedded;   // the data (bytes; base64 in JSON)
  std::string preview_mime_type;
  std::string preview;  // bytes
  int64_t width_px = 0, height_px = 0;
  double dpi = 0;
  std::string profile_ref;  // id of an ICC profile asset

  // True when the asset names a linked file.
  bool IsLinked() const { return !link_path.empty(); }
};

struct Swatch {
  std::string name;
  Color color;
  double tint = 0;
};

struct FontRef {
  std::string family, postscript_name, style;
  std::string asset_ref;  // omitted when empty: the asset holding the embedded font
};

struct ICCProfile {
  std::string name;
  std::string description, asset_ref, file_path;  // omitted when empty
  ColorSpace color_space;                         // always
};

struct OutputIntent {
  std::string subtype, condition;
  std::string info, registry_url;  // omitted when empty
  std::optional<ICCProfile> profile;
};

struct ColorContext {
  std::optional<ICCProfile> working_rgb, working_cmyk, working_gray;
  std::string rendering_intent;  // `RenderingIntent`
  std::optional<OutputIntent> output_intent;
};

struct Document {
  Meta meta;
  std::optional<std::vector<Page>> pages;
  std::vector<Spread> spreads;  // omitted when empty
  std::optional<std::vector<Layer>> layers;
  // Omitted when empty. Stories and character styles are keyed by shared
  // texts: an imported line has one of each, and its key, its id and the
  // references to it (a frame's story_ref, a run's style_ref) are one
  // buffer. They are looked up by any text (std::less<>).
  std::map<SharedText, Story, std::less<>> stories;
  std::map<std::string, ParagraphStyle> paragraph_styles;
  std::map<SharedText, CharacterStyle, std::less<>> character_styles;
  std::map<std::string, ObjectStyle> object_styles;
  std::map<std::string, Asset> assets;
  std::map<std::string, Swatch> swatches;  // keyed by swatch name
  std::map<std::string, FontRef> fonts;    // keyed by a name the importer chooses
  ColorContext color_context;

  // Appends NewPage(<number of pages so far>, width, height) and returns it
  // for filling in place; the reference stays valid until the next AddPage.
  Page& AddPage(double width, double height);
};

// ---- constructors -------------------------------------------------------------------

// A document titled `title`: language "en", version "1.0.0", created and
// modified now, one layer "Layer 1", no pages (null), empty maps and the
// default colour context.
Document NewDocument(std::string title);
// A page: a "page" id, bleed 0 and margins 36 on every side, no grids and an
// empty (not null) list of nodes.
Page NewPage(int64_t order, double width, double height);
// A node: a "node" id, identity transform, opacity 1, blend mode "normal",
// no payload.
Node NewNode(CompactText type, CompactText layer_id);
// A visible, printable, unlocked layer with a "layer" id, blend mode
// "normal" and opacity 1.
Layer NewLayer(std::string name);
// Working RGB "sRGB IEC61966-2.1", working CMYK "US Web Coated (SWOP) v2",
// rendering intent "relative_colorimetric"; no gray profile, no output intent.
ColorContext DefaultColorContext();

// "<prefix>-<Unix time in nanoseconds>-<counter>", the counter being a
// process-wide atomic that starts at 1. Thread-safe.
std::string GenerateID(std::string_view prefix);

}  // namespace folivant::document
