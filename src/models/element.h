// The element and style model: every object on a template page is one
// `Element`, a flat record carrying the geometry and `Style` common to all
// kinds plus the fields of every kind (text, image, shape, table, grid,
// barcode, chart and seven form-field types); an element uses those of its
// own kind.
//
// Units: positions, sizes, stroke widths, radii and shadow distances in
// millimetres (origin top-left, y down); font sizes and letter spacing in
// points; rotations in degrees. Colours are colour texts ("transparent" or
// empty is no colour); images are data URLs.
//
// Optional booleans and numbers (`std::optional`) are absent rather than
// false or 0 when not set; the JSON form (element_json.h) omits them then.
//
// Thread safety: plain values without locks; owned by the template holding
// them. Reading (and Clone) from several threads is fine, changing is not.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::models {

// The kind of an element; any text is accepted, the fourteen below are known.
using ElementType = std::string;
inline constexpr std::string_view kElementText = "text";
inline constexpr std::string_view kElementImage = "image";
inline constexpr std::string_view kElementShape = "shape";
inline constexpr std::string_view kElementTable = "table";
inline constexpr std::string_view kElementGrid = "grid";
inline constexpr std::string_view kElementBarcode = "barcode";
inline constexpr std::string_view kElementChart = "chart";
inline constexpr std::string_view kElementTextField = "text_field";
inline constexpr std::string_view kElementTextareaField = "textarea_field";
inline constexpr std::string_view kElementCheckboxField = "checkbox_field";
inline constexpr std::string_view kElementRadioGroup = "radio_group";
inline constexpr std::string_view kElementDropdownField = "dropdown_field";
inline constexpr std::string_view kElementDateField = "date_field";
inline constexpr std::string_view kElementSignatureField = "signature_field";
// The fourteen known kinds, in the order above.
const std::vector<std::string>& ElementTypes();

// "left", "center", "right", "justify"; anything else aligns left.
using TextAlignment = std::string;
// "contain" (also when empty), "cover", "fill", "none".
using ObjectFit = std::string;
// "normal" (also when empty), "multiply", "screen", "overlay", "darken",
// "lighten"; drawing refuses others.
using BlendMode = std::string;
// "comment" or "highlight".
using AnnotationType = std::string;

struct Position {
  double X = 0;
  double Y = 0;
};

struct Size {
  double Width = 0;
  double Height = 0;
};

// Data binding of an element: `Field` is a dotted path into the merge record.
struct Binding {
  std::string Field;
  std::string Type;      // kind of value expected ("array" for bound tables)
  std::string Fallback;  // shown when the bound value is empty
};

// One formatted run; an absent flag takes the style's weight or slant.
struct TextRun {
  std::string Text;
  std::optional<bool> Bold;
  std::optional<bool> Italic;
};

struct TableColumn {
  std::string Header;
  std::string Field;  // row key or record path; may hold placeholders
  double Width = 0;   // mm
  std::string Format; // e.g. "currency"
};

// A cell fill of a grid; rows and columns count from 0.
struct GridCell {
  int64_t Row = 0;
  int64_t Column = 0;
  std::string FillColor;
};

// An override of one grid line segment. A vertical segment lies in row `Row`
// on the boundary `Column` (0..columns); a horizontal one on the boundary
// `Row` (0..rows) in column `Column`.
struct GridLine {
  std::string Orientation;  // "horizontal" or "vertical"
  int64_t Row = 0;
  int64_t Column = 0;
  std::optional<bool> Enabled;
  std::string Color;
  std::optional<double> Width;
};

struct ChartPoint {
  std::string Label;
  double Value = 0;
};

// A point as fractions 0..1 of the element box (0, 0 top-left).
struct LinePoint {
  double X = 0;
  double Y = 0;
};

// End points of a line shape; without them a line runs bottom-left to top-right.
struct LinePoints {
  LinePoint Start;
  LinePoint End;
};

// One outline command of a "custom" shape: "M", "L" (x, y), "Q" (4 numbers),
// "C" (6 numbers), "Z"; lower case is relative. Millimetres in the box.
struct ElementPathCommand {
  std::string Op;
  std::vector<double> Pts;
};

struct ElementGradientStop {
  double Position = 0;  // 0..1
  std::string Color;
};

// A gradient fill; fewer than two stops means no gradient fill.
struct ElementGradient {
  std::string Type;   // "radial", anything else linear
  std::vector<ElementGradientStop> Stops;
  std::string Units;  // "object": fractions of the box; otherwise mm in the box
  std::optional<double> Angle;  // linear: line through the centre at this angle
  double X0 = 0, Y0 = 0, R0 = 0, X1 = 0, Y1 = 0, R1 = 0;
};

// The four corners x1, y1, ..., x4, y4 of a highlighted area, mm on the page.
struct AnnotationQuad {
  std::array<double, 8> Points{};
};

// The visual properties of an element. Every JSON key is omitted when empty.
struct Style {
  std::string FontFamily;  // family name or font stack
  std::string FontRef;     // ref of one of the template's font bindings
  double FontSize = 0;     // points
  std::string FontWeight;  // see FontWeightValue
  std::string FontStyle;   // "italic"/"oblique" slant; anything else upright
  std::string Color;       // text colour; dark QR modules
  TextAlignment Alignment;
  double LineHeight = 0;    // multiple of the font size
  double LetterSpace = 0;   // points ("letter_spacing")
  double TextShearX = 0;    // applied only when |value| <= 0.5
  std::string Language;     // hyphenation language; empty: the template's
  std::string Hyphenation;  // "none" turns hyphenation off
  std::string FillColor;    // fill of shapes and boxes; light QR modules
  std::string StrokeColor;
  double StrokeWidth = 0;   // 0 draws no outline
  std::string StrokeCap;    // "round", "square", else butt
  std::string StrokeJoin;   // "round", "bevel", else mitre
  double MiterLimit = 0;    // <= 0 means 4
  models::ObjectFit ObjectFit;
  double BorderRadius = 0;
  double Opacity = 0;       // 0..1; <= 0 or > 1 counts as 1 when drawing
  models::BlendMode BlendMode;
  std::string HeaderBackground;
  std::string HeaderColor;
  std::string RowBackground;
  std::string AlternateRowBackground;
  std::string BorderColor;
  double CellPadding = 0;
  std::string Border;
  double BorderTop = 0;
  double BorderRight = 0;
  double BorderBottom = 0;
  double BorderLeft = 0;
  bool Shadow = false;
  std::string ShadowColor;
  double ShadowBlur = 0;
  double ShadowOffset = 0;
};

// One object on a page. Field order is the JSON key order.
struct Element {
  std::string ID;  // unique within its page
  ElementType Type;
  std::string Name;
  models::Position Position;
  models::Size Size;
  double Rotation = 0;
  bool Locked = false;
  bool Visible = false;  // NewElement and the JSON reader default it to true
  int64_t ZIndex = 0;    // stacking order, lower first
  std::string GroupID;
  std::optional<models::Binding> Binding;
  models::Style Style;
  std::string Content;  // text with {{...}} placeholders; barcode data
  std::vector<TextRun> TextRuns;
  std::string Source;  // image data URL
  std::string LinkTarget;
  models::AnnotationType AnnotationType;
  std::string AnnotationContents;
  std::string AnnotationAuthor;
  std::vector<AnnotationQuad> AnnotationQuads;
  std::string Condition;  // visibility condition; empty: always shown
  std::vector<TableColumn> Columns;
  std::vector<std::map<std::string, std::string>> Rows;  // static table rows
  int64_t GridRows = 0;
  int64_t GridColumns = 0;
  std::string GridInnerStrokeColor;
  double GridInnerStrokeWidth = 0;
  std::string GridOuterStrokeColor;
  double GridOuterStrokeWidth = 0;
  std::optional<bool> GridInnerStrokeEnabled;  // absent means on
  std::optional<bool> GridOuterStrokeEnabled;  // absent means on
  std::vector<GridCell> GridCells;
  std::vector<GridLine> GridLines;
  std::string ChartType;  // "bar" (also empty), "line", "pie", "donut"
  std::vector<ChartPoint> ChartData;
  std::string ChartLabelField;  // empty means "label"
  std::string ChartValueField;  // empty means "value"
  std::vector<std::string> ChartColors;  // at most 12
  bool ChartShowLegend = false;
  bool ChartShowValues = false;
  std::optional<models::LinePoints> LinePoints;
  std::string ShapeType;
  std::vector<ElementPathCommand> PathCommands;
  std::string FillRule;  // "even_odd"; anything else non-zero
  std::optional<ElementGradient> FillGradient;
  int64_t ShapeSides = 0;        // polygon corners; < 3 means 6
  int64_t ShapePoints = 0;       // star points; < 3 means 5
  double ShapeInnerRadius = 0;   // star inner radius fraction; outside (0,1) means 0.5
  std::string BarcodeType;       // empty means "qr"
  std::string QRErrorCorrection; // "L", "M", "Q", "H"; else "M"
  std::string QRModuleShape;     // "square", "dots", "rounded"
  int64_t QRModuleRadius = 0;
  std::string QRFinderStyle;     // "square", "circle", "rounded"
  int64_t QRFinderOuterRadius = 0;
  int64_t QRFinderInnerRadius = 0;
  int64_t QRFinderCoreRadius = 0;
  int64_t QRVersion = 0;
  int64_t QRQuietZone = 0;
  std::string QRIconSource;
  int64_t QRIconSize = 0;
  int64_t QRIconBackgroundRadius = 0;
  bool QRIconBackgroundTransparent = false;
  std::string FieldName;
  std::string Placeholder;
  bool Required = false;
  bool ReadOnly = false;
  std::vector<std::string> Options;
  std::string DefaultValue;
  bool Checked = false;
  bool Multiline = false;

  // A deep copy with ID replaced by new_id. Every container and optional is
  // a value member here, so the copy shares nothing with the source.
  Element Clone(std::string_view new_id) const;
};

// The default style: Helvetica 12 pt normal, colour "#333333", left aligned,
// line height 1.2, fill "#ffffff", stroke "transparent", fit "contain",
// opacity 1; everything else empty.
Style DefaultStyle();
// DefaultStyle with fill "#e5e7eb", stroke "#9ca3af" of 1 mm (imported SVG art).
Style DefaultShapeStyle();

// A new element of any type text: the id, the type, name = type, position
// (0, 0), size 100 x 50, visible, DefaultStyle. A "grid" also gets 4 x 4
// cells, inner lines "#94a3b8" 0.3 mm and outer frame "#334155" 0.6 mm.
Element NewElement(std::string_view element_type, std::string_view id);

// The height in mm of one row of a table element: its font size (10 pt when
// unset) plus the cell padding above and below (1.4 mm when unset), both
// given in points.
double TableRowHeight(const Style& style);
// How many data rows a table element holds in its box below the header row
// (0 when not even the header fits). Rows beyond it run on below the box.
int64_t TableRowCapacity(const Element& e);

// The step (100..900) of the nine-step weight scale a font_weight text names
// (trimmed, any case; unknown texts are 400).
int FontWeightValue(std::string_view weight);

// Checks a link target: empty (after trimming) is fine; "#page-N" needs N > 0;
// otherwise an absolute URI (http/https with a host, mailto with a recipient)
// or the error that says why not.
[[nodiscard]] base::Status ValidateLinkTarget(std::string_view target);

}  // namespace folivant::models
