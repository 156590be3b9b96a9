/*
 * Runs ValidateTemplate and CollectValidationErrors over templates that each break chosen rules,
 * and compares the complete findings text, so a missing, extra or reordered finding fails a case
 * as surely as a wrong one. The tables of named cases start from a fresh passing template, apply
 * one change or add one element, and hand the result to a shared runner. Both runners go through
 * one helper, which also checks that the error's typed detail and its message agree. Rules whose
 * wording comes from elsewhere, or whose findings are too many to spell out, are tested by prefix
 * or by position in the list instead.
 */
#include "template/validate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "template/template_json.h"

namespace folivant::tmpl {
namespace {

// Each ordered comparison with NaN is false, so a rule that only rejects "less than zero" lets it
// through, while a rule that demands a finite value refuses it. The cases below fix which rules
// are of which kind: margins and bleed accept NaN, line endpoints and chart values do not.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A one-page English invoice that passes every rule.
Template validTemplate() {
  // The page has to be added by hand: a template without pages gets the "at least one page"
  // finding, which would then turn up in every expected text.
  Template t = NewTemplateFor("t1", "Offer", "invoice", "en");
  t.AddPage();
  return t;
}

// Returns the whole message of a failed validation, or an empty string when the template passes,
// so a case can expect "" for success. On failure it also checks that the ValidationErrors detail
// is present and renders to the same text as the message. The checks are EXPECT and not ASSERT
// because gtest's ASSERT macros can only be used in functions returning void.
std::string findings(const Template& t) {
  auto st = ValidateTemplate(t);
  if (st) return "";
  const auto* list = base::As<ValidationErrors>(st.error());
  EXPECT_NE(list, nullptr);
  if (list != nullptr) {
    EXPECT_EQ(list->Error(), st.error().Message());
  }
  return st.error().Message();
}

// The cases rely on the defaults set by NewElement being free of faults, so that only the changed
// field shows up in the findings. Two elements on one page need their own ids, since the default
// would repeat.
models::Element element(std::string_view type, std::string_view id = "e1") {
  return models::NewElement(type, id);
}

TEST(ValidateTemplate, ValidTemplatePasses) {
  Template t = validTemplate();
  EXPECT_TRUE(ValidateTemplate(t));
  EXPECT_EQ(CollectValidationErrors(t).size(), 0u);
}

// Pins how empty fields are treated. An empty category breaks two rules and is reported twice,
// "required" and then "invalid". An empty format locale is quoted as nothing, which leaves the
// blank before the semicolon. An empty Locale gives no finding at all.
TEST(ValidateTemplate, EmptyRecordGivesEightFindingsInOrder) {
  Template t;
  auto list = CollectValidationErrors(t);
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(findings(t),
            "id: template ID is required; name: template name is required; category: template "
            "category is required; category: invalid template category; format_locale: "
            "unsupported formatting locale ; settings.page_size: invalid page size; "
            "settings.orientation: invalid orientation; pages: template must have at least one "
            "page");
  // The same from a parsed "{}".
  auto parsed = ParseTemplateJSON("{}");
  // Stops here on a parse failure, because the next line dereferences the result.
  ASSERT_TRUE(parsed) << parsed.error().Message();
  EXPECT_EQ(findings(*parsed), findings(t));
}

TEST(ValidationErrors, Texts) {
  ValidationErrors none;
  EXPECT_EQ(none.Error(), "");
  ValidationErrors two;
  two.push_back({"a", "x"});
  two.push_back({"b.c[1]", "y"});
  EXPECT_EQ(two[0].Error(), "a: x");
  EXPECT_EQ(two.Error(), "a: x; b.c[1]: y");
}

// One row of a table: the change is applied to a fresh valid template, and the wanted text must
// match in full, including the order of the findings.
struct Case {
  const char* name;
  std::function<void(Template&)> change;
  const char* want;  // the whole findings text; "" means the template passes
};

// The copy is taken after the change and before validation, so the JSON comparison shows only what
// the validator itself might have altered. The trace adds the case name to a failure, which would
// otherwise point only at this shared loop.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Template t = validTemplate();
    c.change(t);
    Template before = t;
    EXPECT_EQ(findings(t), c.want);
    // The validator never changes the record.
    EXPECT_EQ(TemplateJSON(t, false), TemplateJSON(before, false));
  }
}

// The locale is compared with regard to case: "en-GB" passes, but "EN" is refused and quoted back
// as it was written.
TEST(ValidateTemplate, TemplateFields) {
  runCases({
      {"en-GB locale", [](Template& t) { t.Locale = "en-GB"; }, ""},
      {"EN in capitals", [](Template& t) { t.Locale = "EN"; }, "locale: unsupported locale EN"},
      {"unknown locale", [](Template& t) { t.Locale = "xx"; }, "locale: unsupported locale xx"},
      {"format locale", [](Template& t) { t.FormatLocale = "de"; },
       "format_locale: unsupported formatting locale de"},
      {"category", [](Template& t) { t.Category = "poster"; },
       "category: invalid template category"},
  });
}

// Names are compared trimmed and without regard to case, so "  bRAND " repeats "Brand", and the
// finding goes to the later swatch. The length limit counts bytes: 160 pass, 161 do not. A blank
// name is reported as invalid only; a second blank one is not called a duplicate as well.
TEST(ValidateTemplate, Palette) {
  runCases({
      {"valid colours either case, 6 or 8 digits",
       [](Template& t) { t.Palette = {{"A", "#aabbcc"}, {"B", "#AABBCCDD"}}; }, ""},
      {"case and blanks make a duplicate",
       [](Template& t) { t.Palette = {{"Brand", "#112233"}, {"  bRAND ", "#112233"}}; },
       "palette[1].name: duplicate color name"},
      {"161-byte name", [](Template& t) { t.Palette = {{std::string(161, 'n'), "#112233"}}; },
       "palette[0].name: invalid color name"},
      {"160-byte name", [](Template& t) { t.Palette = {{std::string(160, 'n'), "#112233"}}; }, ""},
      {"blank name and a duplicate of it",
       [](Template& t) { t.Palette = {{"  ", "#112233"}, {"", "#112233"}}; },
       "palette[0].name: invalid color name; palette[1].name: invalid color name"},
      {"three digits are no palette colour", [](Template& t) { t.Palette = {{"A", "#abc"}}; },
       "palette[0].color: color must be hex RGB or RGBA"},
      {"swatch rules run past the count limit",
       [](Template& t) {
         // The loop fills positions 0 to 128 with c0 to c128, and the swatch pushed after it lands
         // at 129, where "C0" repeats the c0 at position 0. Its two findings show that exceeding
         // the count limit adds a finding but does not end the walk over the swatches.
         for (int i = 0; i < 129; ++i) t.Palette.push_back({"c" + std::to_string(i), "#000000"});
         t.Palette.push_back({"C0", "red"});
       },
       "palette: too many template colors; palette[129].name: duplicate color name; "
       "palette[129].color: color must be hex RGB or RGBA"},
  });
}

// Margins and bleed are reported per kind of fault and not per side. Custom dimensions must be
// above zero, so a width of 0 is refused just like a height of -1.
TEST(ValidateTemplate, PageSettings) {
  runCases({
      {"custom size", [](Template& t) {
         t.Settings.PageSize = "Custom";
         t.Settings.CustomWidth = 0;
         t.Settings.CustomHeight = -1;
       },
       "settings.custom_width: custom width must be positive; settings.custom_height: custom "
       "height must be positive"},
      {"margins once for all four", [](Template& t) {
         t.Settings.Margins = {-1, -1, 0, -2};
       },
       "settings.margins: margins cannot be negative"},
      {"bleed of 60", [](Template& t) { t.Settings.Bleed.Top = 60; },
       "settings.bleed: bleed cannot exceed 50mm per side"},
      {"bleed of -1", [](Template& t) { t.Settings.Bleed.Left = -1; },
       "settings.bleed: bleed cannot be negative"},
      {"bleed of both kinds", [](Template& t) { t.Settings.Bleed = {60, -1, 70, -2}; },
       "settings.bleed: bleed cannot be negative; settings.bleed: bleed cannot exceed 50mm per "
       "side"},
      {"not-a-number margins and bleed pass", [](Template& t) {
         // Neither "negative" nor "above 50" is true of NaN, so both rules stay silent.
         t.Settings.Margins.Top = kNaN;
         t.Settings.Bleed.Top = kNaN;
       },
       ""},
      {"orientation", [](Template& t) { t.Settings.Orientation = "Portrait"; },
       "settings.orientation: invalid orientation"},
      {"trifold positions are not examined", [](Template& t) {
         // Positions are examined only for the "custom" fold type; for "trifold" even -5 and 1000
         // go unreported.
         t.Settings.Folds.Type = "trifold";
         t.Settings.Folds.Positions = {-5, 1000};
       },
       ""},
      {"custom positions at the edges", [](Template& t) {
         // Both edges are excluded. Position 0 and position 210, the width of an A4 page in
         // millimetres, are reported, while 100 passes and leaves the index gap between [0] and
         // [2].
         t.Settings.Folds.Type = "custom";
         t.Settings.Folds.Positions = {0, 100, 210};
       },
       "settings.folds.positions[0]: fold position must fall inside the page; "
       "settings.folds.positions[2]: fold position must fall inside the page"},
      {"horizontal axis measures the height", [](Template& t) {
         // 250 would lie beyond the 210 width, yet it passes, because the horizontal axis measures
         // against the height; 297 is that height and so falls on the excluded edge.
         t.Settings.Folds = {"custom", "horizontal", {250, 297}};
       },
       "settings.folds.positions[1]: fold position must fall inside the page"},
      {"bad type stops the fold rules", [](Template& t) {
         // The axis and the position are wrong here too, but an unknown fold type ends the fold
         // rules after its own finding.
         t.Settings.Folds = {"quadfold", "diagonal", {-1}};
       },
       "settings.folds.type: invalid fold type"},
      {"bad axis", [](Template& t) { t.Settings.Folds = {"bifold", "diagonal", {}}; },
       "settings.folds.axis: invalid fold axis"},
  });
}

// Element ids must be unique within a page, not within the template. Of two equal ids the first
// stays unreported and the finding names the later element.
TEST(ValidateTemplate, PagesAndElementIds) {
  runCases({
      {"page id", [](Template& t) { t.Pages[0].ID = ""; }, "pages[0].id: page ID is required"},
      {"duplicate element id on one page", [](Template& t) {
         t.Pages[0].AddElement(element("text", "a"));
         t.Pages[0].AddElement(element("text", "a"));
       },
       "pages[0].elements[1].id: duplicate element ID"},
      {"same element id on two pages", [](Template& t) {
         t.AddPage();
         t.Pages[0].AddElement(element("text", "a"));
         t.Pages[1].AddElement(element("text", "a"));
       },
       ""},
      {"empty element id on the second page", [](Template& t) {
         t.AddPage();
         t.Pages[1].AddElement(element("text", ""));
       },
       "pages[1].elements[0].id: element ID is required"},
  });
}

// Runs element cases on a template whose only element is made by `make`.
struct ElementCase {
  // One row of an element table. The element is built by a function so that each case can adjust
  // several fields before it is placed on the page.
  const char* name;
  std::function<models::Element()> make;
  const char* want;
};

// The element is the only one on the first page, which is why the expected paths begin with
// "pages[0].elements[0]".
void runElementCases(const std::vector<ElementCase>& cases) {
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    Template t = validTemplate();
    t.Pages[0].AddElement(c.make());
    EXPECT_EQ(findings(t), c.want);
  }
}

// Each wanted text lists the findings in the order in which the element rules run. Where one
// element breaks several rules, the case also shows whether an earlier fault stops the later ones.
TEST(ValidateTemplate, ElementRules) {
  runElementCases({
      {"an image with defaults",
       [] { return element("image"); }, ""},
      {"unknown type", [] { return element("video"); }, "pages[0].elements[0].type: invalid element type"},
      {"size", [] {
         auto e = element("shape");
         e.Size = {0, -1};
         return e;
       },
       "pages[0].elements[0].size.width: width must be positive; pages[0].elements[0].size.height: "
       "height must be positive"},
      {"table of height 0 needs only columns", [] {
         // A height of 0 is reported for the shape above but not for a table; the missing columns
         // are the only finding.
         auto e = element("table");
         e.Size.Height = 0;
         return e;
       },
       "pages[0].elements[0].columns: table must have at least one column"},
      {"line height", [] {
         // Infinity is not negative, so only a separate test for finiteness can catch it.
         auto e = element("text");
         e.Style.LineHeight = kInf;
         return e;
       },
       "pages[0].elements[0].style.line_height: line height must be a finite, non-negative "
       "multiplier"},
      {"runs joined equal content", [] {
         // The runs are joined without a separator: "Hello " and "world" give "Hello world", which
         // equals the content. The blank has to be inside a run.
         auto e = element("text");
         e.Content = "Hello world";
         e.TextRuns = {{"Hello ", true, {}}, {"world", {}, true}};
         return e;
       },
       ""},
      {"runs differ by one character", [] {
         auto e = element("text");
         e.Content = "Hello world!";
         e.TextRuns = {{"Hello ", {}, {}}, {"world", {}, {}}};
         return e;
       },
       "pages[0].elements[0].text_runs: formatted run text must match content"},
      {"runs on a shape, one empty", [] {
         // The joined runs, "ab" and "", equal the content, so no mismatch is added. What remains
         // is the finding for the wrong element type and then the one for the empty run, which
         // carries its index.
         auto e = element("shape");
         e.Content = "ab";
         e.TextRuns = {{"ab", {}, {}}, {"", {}, {}}};
         return e;
       },
       "pages[0].elements[0].text_runs: formatted runs are only supported on text elements; "
       "pages[0].elements[0].text_runs[1].text: formatted runs cannot be empty"},
      {"too many runs skip the run rules", [] {
         // The 4097 runs are all empty and sit on a shape, yet neither fault is reported: passing
         // the run limit skips the other run rules. The palette and grid limits behave differently
         // and let the item rules go on.
         auto e = element("shape");
         e.TextRuns.resize(4097);
         return e;
       },
       "pages[0].elements[0].text_runs: text cannot contain more than 4096 formatted runs"},
      {"line points on a rectangle, out of range and equal", [] {
         // The range finding appears twice because each endpoint is checked by itself, and both
         // have 1.5. The comparison of the two points still follows, although they are already out
         // of range.
         auto e = element("shape");
         e.ShapeType = "rectangle";
         e.LinePoints = models::LinePoints{{1.5, 0}, {1.5, 0}};
         return e;
       },
       "pages[0].elements[0].line_points: line endpoints are only supported on line shapes; "
       "pages[0].elements[0].line_points: line endpoints must be finite fractions between 0 and "
       "1; pages[0].elements[0].line_points: line endpoints must be finite fractions between 0 "
       "and 1; pages[0].elements[0].line_points: line endpoints must be distinct"},
      {"line points on a line", [] {
         // The bounds 0 and 1 are allowed, so the first endpoint passes; the second gives one
         // finding for its NaN.
         auto e = element("shape");
         e.ShapeType = "line";
         e.LinePoints = models::LinePoints{{0, 1}, {1, kNaN}};
         return e;
       },
       "pages[0].elements[0].line_points: line endpoints must be finite fractions between 0 and 1"},
      {"chart", [] {
         // Position 24 is the 25th point, just past the limit of 24, and its NaN is still
         // reported, so the values are checked beyond the limit. The points left untouched give no
         // finding.
         auto e = element("chart");
         e.ChartType = "radar";
         e.ChartData.resize(25);
         e.ChartData[3].Value = -1;
         e.ChartData[24].Value = kNaN;
         e.ChartColors.resize(13);
         return e;
       },
       "pages[0].elements[0].chart_type: unsupported chart type; pages[0].elements[0].chart_data: "
       "chart cannot contain more than 24 points; pages[0].elements[0].chart_data[3].value: chart "
       "values must be finite and non-negative; pages[0].elements[0].chart_data[24].value: chart "
       "values must be finite and non-negative; pages[0].elements[0].chart_colors: chart cannot "
       "contain more than 12 colors"},
      {"radio group without options or name", [] {
         // A name made up of blanks counts as missing.
         auto e = element("radio_group");
         e.FieldName = "  ";
         return e;
       },
       "pages[0].elements[0].options: form field must have at least one option; "
       "pages[0].elements[0].field_name: form field name is required"},
      {"checkbox with a name", [] {
         auto e = element("checkbox_field");
         e.FieldName = "agree";
         return e;
       },
       ""},
      {"condition bare and wrapped parse the same", [] {
         // Blanks outside the braces do not matter: the expression between them is what has to
         // parse.
         auto e = element("text");
         e.Condition = "  {{ qty > 0 }} ";
         return e;
       },
       ""},
      {"condition that fails", [] {
         // The parser's message follows the path directly, without the quoted "{{...}}" that
         // findings on content placeholders carry.
         auto e = element("text");
         e.Condition = "{{ qty > }}";
         return e;
       },
       "pages[0].elements[0].condition: unexpected end of expression"},
      {"annotations", [] {
         auto e = element("text");
         e.AnnotationType = "highlight";
         return e;
       },
       "pages[0].elements[0].annotation_quads: highlight requires at least one quadrilateral"},
      {"annotation type", [] {
         auto e = element("text");
         e.AnnotationType = "note";
         return e;
       },
       "pages[0].elements[0].annotation_type: invalid annotation type"},
  });
}

// The expected text is built from what models::ValidateLinkTarget says about the same target, so
// the test pins the path and the passing on of the message but not its wording. The ASSERT guards
// the later call to st.error().
TEST(ValidateTemplate, LinkTargetFindingCarriesItsText) {
  Template t = validTemplate();
  auto e = element("text");
  e.LinkTarget = "#page-0";
  t.Pages[0].AddElement(e);
  auto st = models::ValidateLinkTarget("#page-0");
  ASSERT_FALSE(st);
  EXPECT_EQ(findings(t), "pages[0].elements[0].link_target: " + st.error().Message());
}

// Findings on placeholders quote the expression trimmed of its outer blanks: "{{ 2 * }}" in the
// content becomes "{{2 *}}" in the message.
TEST(ValidateTemplate, Expressions) {
  runElementCases({
      {"missing right operand", [] {
         auto e = element("text");
         e.Content = "Total: {{ 2 * }}";
         return e;
       },
       "pages[0].elements[0].content: {{2 *}}: unexpected end of expression"},
      {"closing braces without opening ones", [] {
         // Closing braces before any opening pair are plain text, and an opening pair that is
         // never closed is no placeholder either, so neither gives a finding.
         auto e = element("text");
         e.Content = "a }} b {{";
         return e;
       },
       ""},
      {"table column fields", [] {
         // A field may be a bare name such as "qty" or a braced expression; only the broken
         // expression in the second column is reported, with the column's index in the path.
         auto e = element("table");
         e.Columns = {{"A", "qty", 10, ""}, {"B", "{{ a + }}", 10, ""}};
         return e;
       },
       "pages[0].elements[0].columns[1].field: {{a +}}: unexpected end of expression"},
  });
}

// The content holds three placeholders: a lone operator, an empty one and a valid name. Two
// findings in text order show that the scan goes on after a faulty placeholder. Here rfind(prefix,
// 0) == 0 means "starts with"; the parser's wording after the quoted expression is left open.
TEST(ValidateTemplate, PlaceholderScanContinuesAfterEachClose) {
  Template t = validTemplate();
  auto e = element("text");
  e.Content = "{{ + }} and {{}} then {{ name }}";
  t.Pages[0].AddElement(e);
  auto list = CollectValidationErrors(t);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Field, "pages[0].elements[0].content");
  EXPECT_EQ(list[0].Message.rfind("{{+}}: ", 0), 0u) << list[0].Message;
  EXPECT_EQ(list[1].Message.rfind("{{}}: ", 0), 0u) << list[1].Message;
}

models::Element grid(int64_t rows, int64_t columns) {
  auto e = element("grid");
  e.GridRows = rows;
  e.GridColumns = columns;
  return e;
}

// Colour and width keep the defaults of GridLine, which pass the line rules, so a case sets them
// only when they are what it tests.
models::GridLine line(const char* orientation, int64_t row, int64_t column) {
  models::GridLine l;
  l.Orientation = orientation;
  l.Row = row;
  l.Column = column;
  return l;
}

// A grid of 64 columns has 65 vertical edges, so a vertical line may have column 0 to 64 but only
// row 0 to 63. For horizontal lines the two ranges swap: row up to 64, column up to 63.
TEST(ValidateTemplate, GridBoundaries) {
  runElementCases({
      {"vertical at row 63, column 64", [] {
         auto e = grid(64, 64);
         e.GridLines = {line("vertical", 63, 64)};
         return e;
       },
       ""},
      {"vertical at row 64", [] {
         auto e = grid(64, 64);
         e.GridLines = {line("vertical", 64, 64)};
         return e;
       },
       "pages[0].elements[0].grid_lines[0]: vertical grid line is outside the grid"},
      {"horizontal at row 64, column 63", [] {
         auto e = grid(64, 64);
         e.GridLines = {line("horizontal", 64, 63)};
         return e;
       },
       ""},
      {"horizontal at column 64", [] {
         auto e = grid(64, 64);
         e.GridLines = {line("horizontal", 64, 64)};
         return e;
       },
       "pages[0].elements[0].grid_lines[0]: horizontal grid line is outside the grid"},
      {"rows and columns", [] { return grid(0, 65); },
       "pages[0].elements[0].grid_rows: grid rows must be between 1 and 64; "
       "pages[0].elements[0].grid_columns: grid columns must be between 1 and 64"},
      {"strokes", [] {
         // Only three of the four stroke fields are reported, because "transparent" is an accepted
         // colour while "#12" is not.
         auto e = grid(2, 2);
         e.GridInnerStrokeColor = "#12";
         e.GridInnerStrokeWidth = -1;
         e.GridOuterStrokeColor = "transparent";
         e.GridOuterStrokeWidth = kInf;
         return e;
       },
       "pages[0].elements[0].grid_inner_stroke_color: invalid grid stroke color; "
       "pages[0].elements[0].grid_inner_stroke_width: grid stroke width must be finite and "
       "non-negative; pages[0].elements[0].grid_outer_stroke_width: grid stroke width must be "
       "finite and non-negative"},
      {"cells", [] {
         // Three-digit hex is fine for a cell, unlike for a palette colour, and an empty colour is
         // not reported. The third cell repeats position (0, 0) and has a bad colour, and the
         // colour finding comes before the duplicate.
         auto e = grid(2, 2);
         e.GridCells = {{0, 0, "#abc"}, {2, 0, ""}, {0, 0, "blue"}};
         return e;
       },
       "pages[0].elements[0].grid_cells[1]: grid cell is outside the grid; "
       "pages[0].elements[0].grid_cells[2].fill_color: invalid grid cell color; "
       "pages[0].elements[0].grid_cells[2]: duplicate grid cell color"},
      {"lines", [] {
         // Line b sits on the right edge of the two-column grid with width 0, and both are
         // allowed. The third line is its duplicate because orientation, row and column are the
         // same.
         auto e = grid(2, 2);
         auto a = line("diagonal", 0, 0);
         a.Color = "#1234";
         a.Width = -1;
         auto b = line("vertical", 1, 2);
         b.Width = 0;
         e.GridLines = {a, b, line("vertical", 1, 2)};
         return e;
       },
       "pages[0].elements[0].grid_lines[0].orientation: grid line orientation must be horizontal "
       "or vertical; pages[0].elements[0].grid_lines[0].color: invalid grid line color; "
       "pages[0].elements[0].grid_lines[0].width: grid line width must be finite and "
       "non-negative; pages[0].elements[0].grid_lines[2]: duplicate grid line override"},
  });
}

TEST(ValidateTemplate, GridCountLimitsDoNotStopPerItemRules) {
  Template t = validTemplate();
  auto e = grid(64, 64);
  // Cells 0 to 4095 fill the 64 by 64 grid exactly once; cell 4096 becomes row 64, column 0, the
  // first one outside.
  for (int i = 0; i < 4097; ++i) e.GridCells.push_back({i / 64, i % 64, ""});
  for (int i = 0; i < 8321; ++i) {
    // Orientation, row and column run through 2 * 64 * 64 = 8192 distinct lines, all inside the
    // grid. From i = 8192 on the values start again at horizontal (0, 0), so the last 129 lines
    // are duplicates.
    e.GridLines.push_back(line(i % 2 ? "vertical" : "horizontal", (i / 2) % 64, (i / 128) % 64));
  }
  t.Pages[0].AddElement(e);
  auto list = CollectValidationErrors(t);
  // Only a lower bound, enough to index the first three findings; the many duplicate lines add
  // further ones. Both count findings come before those of single cells and lines.
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list[0].Message, "too many grid cell colors");
  EXPECT_EQ(list[1].Message, "too many grid line overrides");
  // Cell 4096 repeats row 64 -> outside; lines past the distinct ones repeat.
  EXPECT_EQ(list[2].Error(), "pages[0].elements[0].grid_cells[4096]: grid cell is outside the grid");
  bool duplicateLine = false;
  for (const auto& f : list) duplicateLine = duplicateLine || f.Message == "duplicate grid line override";
  EXPECT_TRUE(duplicateLine);
}

// The faults are set on two pages to show that the rules finish one page, elements included,
// before the next: the bad element type on page 0 precedes the missing id of page 1.
TEST(ValidateTemplate, FindingsFollowRuleOrderAcrossPages) {
  Template t = validTemplate();
  t.ID = "";
  t.Palette = {{"", "x"}};
  t.Settings.Margins.Left = -1;
  t.AddPage();
  t.Pages[0].AddElement(element("video", "a"));
  t.Pages[1].ID = "";
  EXPECT_EQ(findings(t),
            "id: template ID is required; palette[0].name: invalid color name; "
            "palette[0].color: color must be hex RGB or RGBA; settings.margins: margins cannot "
            "be negative; pages[0].elements[0].type: invalid element type; pages[1].id: page ID "
            "is required");
}

}  // namespace
}  // namespace folivant::tmpl
