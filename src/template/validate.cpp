/*
 * Checks a whole template and gathers every finding in one list instead of stopping at the first.
 * Each helper returns its own findings, which the caller appends, so the list runs in a fixed
 * order: template fields, palette, page settings, then pages with their elements. Paths are handed
 * down as prefixes, which lets a nested rule name its exact place, such as
 * "pages[0].elements[2].size.width". The helpers only read the template; ValidateTemplate turns a
 * non-empty list into one error.
 */
#include "template/validate.h"

#include <cmath>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/fmt.h"
#include "base/utf8.h"
#include "expr/expr.h"
#include "i18n/locale.h"
#include "models/element.h"
#include "models/page_settings.h"
#include "template/package_values.h"

namespace folivant::tmpl {

std::string ValidationError::Error() const { return Field + ": " + Message; }

// Joins the findings with "; " in the order they were found; an empty list gives an empty text.
std::string ValidationErrors::Error() const {
  std::string out;
  for (std::size_t i = 0; i < size(); ++i) {
    if (i > 0) out += "; ";
    out += (*this)[i].Error();
  }
  return out;
}

namespace {

constexpr std::size_t kMaxPaletteSwatches = 128;
constexpr std::size_t kMaxColorNameBytes = 160;
constexpr int kMaxBleedMM = 50;
constexpr std::size_t kMaxTextRuns = 4096;
constexpr std::size_t kMaxChartPoints = 24;
constexpr std::size_t kMaxChartColors = 12;
// The two limits below follow from this span. A full grid has 64 * 64 = 4096 cells, and 64 * 65
// line segments in each of two directions, together 8320.
constexpr int64_t kMaxGridSpan = 64;
constexpr std::size_t kMaxGridCells = 4096;
constexpr std::size_t kMaxGridLines = 8320;

using Findings = ValidationErrors;

void add(Findings& out, std::string field, std::string message) {
  out.push_back(ValidationError{std::move(field), std::move(message)});
}

void append(Findings& out, Findings more) {
  for (auto& f : more) out.push_back(std::move(f));
}

// Builds the path of a list entry: base "pages[0].elements[2]", list "grid_cells" and index 3 give
// "pages[0].elements[2].grid_cells[3]".
std::string at(std::string_view base, std::string_view list, std::size_t i) {
  return base::Sprintf("%s.%s[%d]", base, list, i);
}

// Not a number, infinite or below 0.
bool badNonNegative(double v) { return std::isnan(v) || std::isinf(v) || v < 0; }

// Trims '{', '}' and spaces from both ends: the condition may be written bare
// or as one placeholder.
std::string_view trimBracesAndBlanks(std::string_view s) {
  auto cut = [](char c) { return c == '{' || c == '}' || c == ' '; };
  while (!s.empty() && cut(s.front())) s.remove_prefix(1);
  while (!s.empty() && cut(s.back())) s.remove_suffix(1);
  return s;
}

// An empty color and the word "transparent" are accepted before the pattern is tried, so callers
// need no test of their own for an unset color.
bool validGridColor(std::string_view c) {
  return c.empty() || c == "transparent" || MatchesGridColor(c);
}

Findings validateBleed(const models::Margins& b) {
  Findings out;
  const double sides[] = {b.Top, b.Right, b.Bottom, b.Left};
  // Flags gather the result over the four sides, so each rule is reported at most once however
  // many sides break it. Exactly 50 is still allowed.
  bool negative = false, tooWide = false;
  for (double s : sides) {
    if (s < 0) negative = true;
    if (s > kMaxBleedMM) tooWide = true;
  }
  if (negative) add(out, "settings.bleed", "bleed cannot be negative");
  if (tooWide) {
    add(out, "settings.bleed", base::Sprintf("bleed cannot exceed %dmm per side", kMaxBleedMM));
  }
  return out;
}

Findings validateFolds(const models::PageSettings& s) {
  Findings out;
  const std::string& type = s.Folds.Type;
  if (!(type.empty() || type == "bifold" || type == "trifold" || type == "zfold" ||
        type == "gatefold" || type == "custom")) {
    // An unknown type ends the check here, so the axis and the positions are not looked at.
    add(out, "settings.folds.type", "invalid fold type");
    return out;
  }
  const std::string& axis = s.Folds.Axis;
  if (!axis.empty() && axis != "vertical" && axis != "horizontal") {
    add(out, "settings.folds.axis", "invalid fold axis");
  }
  if (type == "custom") {
    auto [w, h] = s.GetDimensions();
    // Positions run across the page unless the axis is horizontal, so an empty axis counts like a
    // vertical one. On a page 210 wide and 297 high, position 250 passes only with the horizontal
    // axis. Both page edges are excluded.
    double length = axis == "horizontal" ? h : w;
    for (std::size_t i = 0; i < s.Folds.Positions.size(); ++i) {
      double p = s.Folds.Positions[i];
      // Written so that a position that is not a number passes, as the other
      // "below/above" comparisons do.
      if (p <= 0 || p >= length) {
        add(out, base::Sprintf("settings.folds.positions[%d]", i),
            "fold position must fall inside the page");
      }
    }
  }
  return out;
}

Findings validatePageSettings(const models::PageSettings& s) {
  Findings out;
  if (!models::IsKnownPageSize(s.PageSize)) add(out, "settings.page_size", "invalid page size");
  if (s.Orientation != "portrait" && s.Orientation != "landscape") {
    add(out, "settings.orientation", "invalid orientation");
  }
  const models::Margins& m = s.Margins;
  if (m.Top < 0 || m.Right < 0 || m.Bottom < 0 || m.Left < 0) {
    add(out, "settings.margins", "margins cannot be negative");
  }
  // The custom sizes matter only for the custom page size; with another size, values left in these
  // fields are not checked.
  if (s.PageSize == models::kPageSizeCustom) {
    if (s.CustomWidth <= 0) add(out, "settings.custom_width", "custom width must be positive");
    if (s.CustomHeight <= 0) add(out, "settings.custom_height", "custom height must be positive");
  }
  append(out, validateBleed(s.Bleed));
  append(out, validateFolds(s));
  return out;
}

// Every "{{...}}" of the text must parse.
Findings validateExpressions(std::string_view text, const std::string& field) {
  Findings out;
  if (!expr::HasPlaceholder(text)) return out;
  std::size_t pos = 0;
  while (true) {
    std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    // Searching from open + 2 keeps the length of the inner text from going below zero; "{{}}"
    // gives an empty inner text. An opening pair without a closing one ends the scan without a
    // finding.
    std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    std::string_view inner = base::TrimSpace(text.substr(open + 2, close - open - 2));
    auto parsed = expr::Parse(inner);
    if (!parsed) add(out, field, base::Sprintf("{{%s}}: %v", inner, parsed.error()));
    // Goes on behind the closing braces, so several broken placeholders in one text each give a
    // finding under the same field.
    pos = close + 2;
  }
  return out;
}

Findings validateGrid(const models::Element& e, const std::string& E) {
  Findings out;
  // Out-of-range sizes do not end the check: the cell and line rules below still compare against
  // the stored values, so one wrong size can bring findings for many cells.
  if (e.GridRows < 1 || e.GridRows > kMaxGridSpan) {
    add(out, E + ".grid_rows", "grid rows must be between 1 and 64");
  }
  if (e.GridColumns < 1 || e.GridColumns > kMaxGridSpan) {
    add(out, E + ".grid_columns", "grid columns must be between 1 and 64");
  }
  if (!validGridColor(e.GridInnerStrokeColor)) {
    add(out, E + ".grid_inner_stroke_color", "invalid grid stroke color");
  }
  if (badNonNegative(e.GridInnerStrokeWidth)) {
    add(out, E + ".grid_inner_stroke_width", "grid stroke width must be finite and non-negative");
  }
  if (!validGridColor(e.GridOuterStrokeColor)) {
    add(out, E + ".grid_outer_stroke_color", "invalid grid stroke color");
  }
  if (badNonNegative(e.GridOuterStrokeWidth)) {
    add(out, E + ".grid_outer_stroke_width", "grid stroke width must be finite and non-negative");
  }
  if (e.GridCells.size() > kMaxGridCells) add(out, E + ".grid_cells", "too many grid cell colors");
  if (e.GridLines.size() > kMaxGridLines) {
    add(out, E + ".grid_lines", "too many grid line overrides");
  }

  // The count limits above do not stop the per-cell and per-line rules.
  std::set<std::pair<int64_t, int64_t>> cells;
  for (std::size_t n = 0; n < e.GridCells.size(); ++n) {
    const models::GridCell& c = e.GridCells[n];
    std::string path = at(E, "grid_cells", n);
    if (c.Row < 0 || c.Row >= e.GridRows || c.Column < 0 || c.Column >= e.GridColumns) {
      add(out, path, "grid cell is outside the grid");
    }
    if (!validGridColor(c.FillColor)) add(out, path + ".fill_color", "invalid grid cell color");
    // The first entry for a row and column is kept in the set and each later one is reported.
    // Cells outside the grid take part too, so one entry can get both findings.
    if (!cells.emplace(c.Row, c.Column).second) add(out, path, "duplicate grid cell color");
  }

  std::set<std::tuple<std::string, int64_t, int64_t>> lines;
  for (std::size_t n = 0; n < e.GridLines.size(); ++n) {
    const models::GridLine& l = e.GridLines[n];
    std::string path = at(E, "grid_lines", n);
    if (l.Orientation == "vertical") {
      // Lines lie on cell borders, so there is one more vertical line than there are columns,
      // while the row still names a cell. With 2 rows and 3 columns, vertical lines take columns
      // 0..3 and rows 0..1; horizontal ones take rows 0..2 and columns 0..2.
      if (l.Row < 0 || l.Row > e.GridRows - 1 || l.Column < 0 || l.Column > e.GridColumns) {
        add(out, path, "vertical grid line is outside the grid");
      }
    } else if (l.Orientation == "horizontal") {
      if (l.Row < 0 || l.Row > e.GridRows || l.Column < 0 || l.Column > e.GridColumns - 1) {
        add(out, path, "horizontal grid line is outside the grid");
      }
    } else {
      add(out, path + ".orientation", "grid line orientation must be horizontal or vertical");
    }
    if (!validGridColor(l.Color)) add(out, path + ".color", "invalid grid line color");
    // The width is optional; an override without one has nothing to check.
    if (l.Width && badNonNegative(*l.Width)) {
      add(out, path + ".width", "grid line width must be finite and non-negative");
    }
    // The orientation is part of the key, because a vertical and a horizontal line may share the
    // same row and column.
    if (!lines.emplace(l.Orientation, l.Row, l.Column).second) {
      add(out, path, "duplicate grid line override");
    }
  }
  return out;
}

bool isFormField(std::string_view type) {
  return type == models::kElementTextField || type == models::kElementTextareaField ||
         type == models::kElementCheckboxField || type == models::kElementRadioGroup ||
         type == models::kElementDropdownField || type == models::kElementDateField ||
         type == models::kElementSignatureField;
}

bool badFraction(double v) { return std::isnan(v) || std::isinf(v) || v < 0 || v > 1; }

// Applies the general rules first and then those tied to a type. No rule returns early, so an
// element of unknown type is still checked for size, condition, link and expressions. E is the
// element's path and starts the field name of its findings.
Findings validateElement(const models::Element& e, const std::string& E) {
  Findings out;
  const std::string& type = e.Type;
  bool known = false;
  for (const std::string& t : models::ElementTypes()) known = known || t == type;
  if (!known) add(out, E + ".type", "invalid element type");
  if (e.Size.Width <= 0) add(out, E + ".size.width", "width must be positive");
  // Tables are exempt from the height rule, but not from the width rule above.
  if (e.Size.Height <= 0 && type != models::kElementTable) {
    add(out, E + ".size.height", "height must be positive");
  }
  if (type == models::kElementText && badNonNegative(e.Style.LineHeight)) {
    add(out, E + ".style.line_height", "line height must be a finite, non-negative multiplier");
  }

  // Past the limit only the count is reported; the runs are neither examined nor joined.
  if (e.TextRuns.size() > kMaxTextRuns) {
    add(out, E + ".text_runs", "text cannot contain more than 4096 formatted runs");
  } else if (!e.TextRuns.empty()) {
    if (type != models::kElementText) {
      add(out, E + ".text_runs", "formatted runs are only supported on text elements");
    }
    std::string joined;
    for (std::size_t n = 0; n < e.TextRuns.size(); ++n) {
      if (e.TextRuns[n].Text.empty()) {
        add(out, at(E, "text_runs", n) + ".text", "formatted runs cannot be empty");
      }
      joined += e.TextRuns[n].Text;
    }
    // The runs repeat the content cut into pieces, so joined in order they must equal it byte for
    // byte: "Total: " and "12" fit the content "Total: 12". Code that changes one must change the
    // other.
    if (joined != e.Content) add(out, E + ".text_runs", "formatted run text must match content");
  }

  if (e.LinePoints) {
    if (type != models::kElementShape || e.ShapeType != "line") {
      add(out, E + ".line_points", "line endpoints are only supported on line shapes");
    }
    // Both ends are tested, so two bad ends give two findings with the same field and message.
    for (const models::LinePoint* p : {&e.LinePoints->Start, &e.LinePoints->End}) {
      if (badFraction(p->X) || badFraction(p->Y)) {
        add(out, E + ".line_points", "line endpoints must be finite fractions between 0 and 1");
      }
    }
    // Only a line of no length is refused; sharing just X or just Y is a vertical or horizontal
    // line and passes. A coordinate that is not a number never compares equal, so it is reported
    // by the range rule alone.
    if (e.LinePoints->Start.X == e.LinePoints->End.X &&
        e.LinePoints->Start.Y == e.LinePoints->End.Y) {
      add(out, E + ".line_points", "line endpoints must be distinct");
    }
  }

  if (type == models::kElementGrid) append(out, validateGrid(e, E));

  if (type == models::kElementChart) {
    const std::string& ct = e.ChartType;
    if (!ct.empty() && ct != "bar" && ct != "line" && ct != "pie" && ct != "donut") {
      add(out, E + ".chart_type", "unsupported chart type");
    }
    if (e.ChartData.size() > kMaxChartPoints) {
      add(out, E + ".chart_data", "chart cannot contain more than 24 points");
    }
    // Runs over all points, including those past the count limit.
    for (std::size_t n = 0; n < e.ChartData.size(); ++n) {
      if (badNonNegative(e.ChartData[n].Value)) {
        add(out, at(E, "chart_data", n) + ".value", "chart values must be finite and non-negative");
      }
    }
    if (e.ChartColors.size() > kMaxChartColors) {
      add(out, E + ".chart_colors", "chart cannot contain more than 12 colors");
    }
  }

  if (type == models::kElementTable && e.Columns.empty()) {
    add(out, E + ".columns", "table must have at least one column");
  }
  if ((type == models::kElementRadioGroup || type == models::kElementDropdownField) &&
      e.Options.empty()) {
    add(out, E + ".options", "form field must have at least one option");
  }
  // The name is trimmed first, so one made of blanks counts as missing.
  if (isFormField(type) && base::TrimSpace(e.FieldName).empty()) {
    add(out, E + ".field_name", "form field name is required");
  }

  std::string_view condition = base::TrimSpace(e.Condition);
  if (!condition.empty()) {
    // "{{ total > 5 }}" and "total > 5" both reach the parser as "total > 5". The outer trim comes
    // first because trimBracesAndBlanks does not cut tabs or line breaks, which would shield the
    // braces.
    auto parsed = expr::Parse(trimBracesAndBlanks(condition));
    if (!parsed) add(out, E + ".condition", parsed.error().Message());
  }

  if (auto st = models::ValidateLinkTarget(e.LinkTarget); !st) {
    add(out, E + ".link_target", st.error().Message());
  }

  const std::string& at_type = e.AnnotationType;
  if (!at_type.empty() && at_type != "comment" && at_type != "highlight") {
    add(out, E + ".annotation_type", "invalid annotation type");
  }
  // Only a highlight needs quadrilaterals; a comment passes without them.
  if (at_type == "highlight" && e.AnnotationQuads.empty()) {
    add(out, E + ".annotation_quads", "highlight requires at least one quadrilateral");
  }

  // Content and column fields are checked for every element type, not only for text and tables.
  append(out, validateExpressions(e.Content, E + ".content"));
  for (std::size_t n = 0; n < e.Columns.size(); ++n) {
    append(out, validateExpressions(e.Columns[n].Field, at(E, "columns", n) + ".field"));
  }
  return out;
}

Findings validatePage(const models::Page& page, std::size_t i) {
  Findings out;
  std::string P = base::Sprintf("pages[%d]", i);
  if (page.ID.empty()) add(out, P + ".id", "page ID is required");
  // The set is new for each page, so an ID must be unique within its page but may return on
  // another. It holds views into the elements' own IDs, which must stay unchanged while it lives.
  std::set<std::string_view> seen;
  for (std::size_t k = 0; k < page.Elements.size(); ++k) {
    const models::Element& e = page.Elements[k];
    std::string E = base::Sprintf("%s.elements[%d]", P, k);
    // An empty ID is reported as missing and not entered in the set, so two of them are not also
    // called duplicates.
    if (e.ID.empty()) {
      add(out, E + ".id", "element ID is required");
    } else if (!seen.insert(e.ID).second) {
      add(out, E + ".id", "duplicate element ID");
    }
    append(out, validateElement(e, E));
  }
  return out;
}

}  // namespace

ValidationErrors CollectValidationErrors(const Template& t) {
  Findings out;
  if (t.ID.empty()) add(out, "id", "template ID is required");
  if (t.Name.empty()) add(out, "name", "template name is required");
  if (t.Category.empty()) add(out, "category", "template category is required");
  // Not an else branch: an empty category is tested against the known ones as well.
  if (t.Category != kCategoryInvoice && t.Category != kCategoryLetter &&
      t.Category != kCategoryBrochure && t.Category != kCategoryForm &&
      t.Category != kCategoryCustom) {
    add(out, "category", "invalid template category");
  }
  // An empty locale is accepted, and "en-GB" passes without asking i18n. The formatting locale
  // below has no such exceptions here; its value goes to i18n even when empty.
  if (!t.Locale.empty() && t.Locale != "en-GB" && !i18n::IsSupported(t.Locale)) {
    add(out, "locale", "unsupported locale " + t.Locale);
  }
  if (!i18n::IsFormattingSupported(t.FormatLocale)) {
    add(out, "format_locale", "unsupported formatting locale " + t.FormatLocale);
  }

  if (t.Palette.size() > kMaxPaletteSwatches) add(out, "palette", "too many template colors");
  // Rules per swatch run for all of them, also past the count limit.
  std::set<std::string> names;
  for (std::size_t n = 0; n < t.Palette.size(); ++n) {
    const PaletteSwatch& s = t.Palette[n];
    std::string path = base::Sprintf("palette[%d]", n);
    std::string_view name = base::TrimSpace(s.Name);
    // The length is counted in bytes after trimming, so a name with letters outside ASCII reaches
    // the limit with fewer characters.
    if (name.empty() || name.size() > kMaxColorNameBytes) {
      add(out, path + ".name", "invalid color name");
    } else if (!names.insert(base::ToLower(name)).second) {
      add(out, path + ".name", "duplicate color name");
    }
    if (!MatchesPaletteColor(s.Color)) add(out, path + ".color", "color must be hex RGB or RGBA");
  }

  append(out, validatePageSettings(t.Settings));
  if (t.Pages.empty()) add(out, "pages", "template must have at least one page");
  for (std::size_t i = 0; i < t.Pages.size(); ++i) append(out, validatePage(t.Pages[i], i));
  return out;
}

// Success means an empty list. Otherwise the whole list is moved into a single typed error, so no
// finding is dropped.
base::Status ValidateTemplate(const Template& t) {
  ValidationErrors list = CollectValidationErrors(t);
  if (list.empty()) return base::Ok();
  return base::Unexpected(base::MakeTyped(std::move(list)));
}

}  // namespace folivant::tmpl
