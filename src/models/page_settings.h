// Page geometry shared by all pages of a template: the paper (a named size of
// the page-size table or "Custom"), orientation, margins, background, header
// and footer, bleed and fold lines, and the questions rendering, guides,
// export and the validator ask of them.
//
// Lengths are millimetres. None of the operations fails: unknown page sizes
// fall back to A4, orientations other than "landscape" are portrait, unknown
// fold types give no folds and unknown axes measure along the width.
//
// Thread safety: plain values; the page-size table is immutable after its
// first use and may be read from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/element.h"

namespace folivant::models {

using PageSize = std::string;       // an id of the page-size table or "Custom"
using PageSizeGroup = std::string;  // "iso-a", "iso-b", "envelope", ...
using Orientation = std::string;    // "portrait" or "landscape"
using Unit = std::string;           // "mm" or "inch"
using FoldType = std::string;       // "", "bifold", "trifold", "zfold", "gatefold", "custom"
using FoldAxis = std::string;       // "" or "vertical" (along the width), "horizontal"

inline constexpr std::string_view kPageSizeCustom = "Custom";

struct Margins {
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
  double Left = 0;
};

// A page header or footer. The renderer fills "{{page.number}}",
// "{{page.count}}" and "{{template.name}}" in Content.
struct HeaderFooterBlock {
  bool Enabled = false;
  std::string Content;
  TextAlignment Alignment;
  double FontSize = 0;  // points
  std::string Color;
};

struct HeaderFooterSettings {
  HeaderFooterBlock Header;
  HeaderFooterBlock Footer;
};

struct FoldSettings {
  FoldType Type;
  FoldAxis Axis;
  std::vector<double> Positions;  // mm, for "custom"
};

struct PageSettings {
  models::PageSize PageSize;
  models::Orientation Orientation;
  models::Margins Margins;
  models::Unit Unit;  // stored geometry is mm whatever it says
  std::string BackgroundColor;
  HeaderFooterSettings HeaderFooter;
  double CustomWidth = 0;   // mm, when PageSize is "Custom"
  double CustomHeight = 0;  // mm, when PageSize is "Custom"
  models::Margins Bleed;    // per side beyond the trimmed page
  FoldSettings Folds;

  // The oriented page size in mm: "Custom" uses the custom width and height
  // (whatever they are), unknown ids A4; "landscape" swaps.
  std::pair<double, double> GetDimensions() const;
  struct Area {
    double X, Y, Width, Height;
  };
  // The area inside the margins; not clamped, may be negative.
  Area GetContentArea() const;
  // Each bleed side clamped to 0..50 mm.
  models::Margins NormalizedBleed() const;
  // True when a clamped bleed side is above 0.
  bool HasBleed() const;
  // Page size plus the clamped bleed.
  std::pair<double, double> GetBleedDimensions() const;
  // Fold lines in mm along the width (down the height for "horizontal"):
  // bifold w/2; trifold (w+2)/3 and 2(w+2)/3; zfold w/3, 2w/3; gatefold
  // f = w/4-1 and w-f; custom: the normalised positions, ascending.
  std::vector<double> FoldPositions() const;
  // HasBleed() or at least one fold line.
  bool HasGuides() const;
};

// One row of the page-size table (JSON keys in camelCase).
struct PageSizeDef {
  models::PageSize ID;
  PageSizeGroup Group;
  std::string DisplayName;
  double WidthMM = 0;   // portrait width
  double HeightMM = 0;  // portrait height
  models::Orientation DefaultOrientation;
  Unit NativeUnit;
  int RecognitionPriority = 0;  // lower is preferred
};

// The 39 rows in table order (38 named sizes, then "Custom").
const std::vector<PageSizeDef>& PageSizes();
// The row with that id, or nullopt.
std::optional<PageSizeDef> LookupPageSize(std::string_view id);
// Whether the id is in the table ("Custom" included).
bool IsKnownPageSize(std::string_view id);

// The settings of a new template: A4 portrait, 20 mm margins, "mm",
// "#ffffff", no bleed, no folds; header (disabled, left, 10 pt, "#666666")
// and footer (disabled, centred) texts from the locale's "page.header" and
// "page.footer" messages.
PageSettings DefaultPageSettingsFor(std::string_view locale);

// Custom fold positions: those strictly within (0.01, w-0.01), ascending,
// dropping any less than 0.01 mm beyond the last kept, at most 32.
std::vector<double> normalizeFoldPositions(const std::vector<double>& positions, double w);

}  // namespace folivant::models
