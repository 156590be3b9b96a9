/*
 * Works out a page's measures in millimetres from its settings: size, content area, bleed and fold
 * lines. A page-size id is looked up through an index into one fixed table, GetDimensions applies
 * the orientation, and the area, bleed and fold methods build on that result. The table and index
 * are built on first use and only read afterwards; the calculations leave the settings unchanged.
 */
#include "models/page_settings.h"

#include <algorithm>
#include <map>

#include "i18n/locale.h"

namespace folivant::models {
namespace {

constexpr double kMaxBleed = 50;
// Serves both as the distance a fold must keep from the page edges and as the gap below which two
// folds count as one.
constexpr double kFoldEpsilon = 0.01;
constexpr std::size_t kMaxFolds = 32;

const std::vector<PageSizeDef>& table() {
  static const std::vector<PageSizeDef> rows = {
      {"A0", "iso-a", "A0", 841, 1189, "portrait", "mm", 20},
      {"A1", "iso-a", "A1", 594, 841, "portrait", "mm", 20},
      {"A2", "iso-a", "A2", 420, 594, "portrait", "mm", 20},
      {"A3", "iso-a", "A3", 297, 420, "portrait", "mm", 10},
      {"A4", "iso-a", "A4", 210, 297, "portrait", "mm", 0},
      {"A5", "iso-a", "A5", 148, 210, "portrait", "mm", 10},
      {"A6", "iso-a", "A6", 105, 148, "portrait", "mm", 20},
      {"A7", "iso-a", "A7", 74, 105, "portrait", "mm", 30},
      {"B3", "iso-b", "B3", 353, 500, "portrait", "mm", 30},
      {"B4", "iso-b", "B4", 250, 353, "portrait", "mm", 30},
      {"B5", "iso-b", "B5", 176, 250, "portrait", "mm", 30},
      {"B6", "iso-b", "B6", 125, 176, "portrait", "mm", 30},
      {"Env_DL", "envelope", "DL", 110, 220, "portrait", "mm", 40},
      {"Env_C4", "envelope", "C4", 229, 324, "portrait", "mm", 40},
      {"Env_C5", "envelope", "C5", 162, 229, "portrait", "mm", 40},
      {"Env_C6", "envelope", "C6", 114, 162, "portrait", "mm", 40},
      {"Env_No10", "envelope", "No. 10", 104.775, 241.3, "portrait", "inch", 40},
      {"Env_Monarch", "envelope", "Monarch", 98.425, 190.5, "portrait", "inch", 40},
      {"Letter", "north-american", "Letter", 215.9, 279.4, "portrait", "inch", 0},
      {"Legal", "north-american", "Legal", 215.9, 355.6, "portrait", "inch", 0},
      {"Tabloid", "north-american", "Tabloid", 279.4, 431.8, "portrait", "inch", 10},
      {"Executive", "north-american", "Executive", 184.15, 266.7, "portrait", "inch", 20},
      {"Statement", "north-american", "Statement", 139.7, 215.9, "portrait", "inch", 20},
      {"JuniorLegal", "north-american", "Junior Legal", 127, 203.2, "portrait", "inch", 20},
      {"ANSI_C", "ansi", "ANSI C", 431.8, 558.8, "portrait", "inch", 50},
      {"ANSI_D", "ansi", "ANSI D", 558.8, 863.6, "portrait", "inch", 50},
      {"ANSI_E", "ansi", "ANSI E", 863.6, 1117.6, "portrait", "inch", 50},
      {"Arch_A", "architectural", "Arch A", 228.6, 304.8, "portrait", "inch", 60},
      {"Arch_B", "architectural", "Arch B", 304.8, 457.2, "portrait", "inch", 60},
      {"Arch_C", "architectural", "Arch C", 457.2, 609.6, "portrait", "inch", 60},
      {"Arch_D", "architectural", "Arch D", 609.6, 914.4, "portrait", "inch", 60},
      {"Arch_E", "architectural", "Arch E", 762, 1016, "portrait", "inch", 60},
      {"BusinessCard_EU", "card-photo", "Business Card (EU)", 55, 85, "landscape", "mm", 70},
      {"BusinessCard_FoldOpen_EU", "card-photo", "Fold-Open Business Card (EU)", 55, 170,
       "landscape", "mm", 70},
      {"BusinessCard_US", "card-photo", "Business Card (US)", 50.8, 88.9, "landscape", "inch", 70},
      {"Photo_4x6", "card-photo", "Photo 4 × 6", 101.6, 152.4, "portrait", "inch", 70},
      {"Photo_5x7", "card-photo", "Photo 5 × 7", 127, 177.8, "portrait", "inch", 70},
      {"Photo_8x10", "card-photo", "Photo 8 × 10", 203.2, 254, "portrait", "inch", 70},
      {"Custom", "custom", "Custom", 0, 0, "portrait", "mm", 1000},
  };
  return rows;
}

// The lookup by id, built once before first use.
const std::map<std::string, std::size_t, std::less<>>& index() {
  // The map holds positions in the table, and std::less<> lets it be searched with a string_view
  // without building a string.
  static const auto idx = [] {
    std::map<std::string, std::size_t, std::less<>> m;
    const auto& rows = table();
    // emplace keeps the first row if an id occurs twice.
    for (std::size_t i = 0; i < rows.size(); ++i) m.emplace(rows[i].ID, i);
    return m;
  }();
  return idx;
}

double clampBleed(double v) { return std::clamp(v, 0.0, kMaxBleed); }

}  // namespace

const std::vector<PageSizeDef>& PageSizes() { return table(); }

// The match is exact and case-sensitive, so "a4" is not found. The caller gets a copy of the row.
std::optional<PageSizeDef> LookupPageSize(std::string_view id) {
  const auto& idx = index();
  if (auto it = idx.find(id); it != idx.end()) return table()[it->second];
  return std::nullopt;
}

bool IsKnownPageSize(std::string_view id) { return index().contains(id); }

std::pair<double, double> PageSettings::GetDimensions() const {
  double w = 0, h = 0;
  // Custom sizes are taken before the table is consulted, because the "Custom" row there holds 0 ×
  // 0.
  if (PageSize == kPageSizeCustom) {
    w = CustomWidth;
    h = CustomHeight;
  } else {
    std::optional<PageSizeDef> def = LookupPageSize(PageSize);
    // An unknown id is measured as A4. The dereference below relies on the A4 row staying in the
    // table.
    if (!def) def = LookupPageSize("A4");
    w = def->WidthMM;
    h = def->HeightMM;
  }
  // The swap applies to custom sizes too: 100 × 200 set to landscape becomes 200 × 100. Any other
  // orientation text leaves the size as it is.
  if (Orientation == "landscape") std::swap(w, h);
  return {w, h};
}

PageSettings::Area PageSettings::GetContentArea() const {
  auto [w, h] = GetDimensions();
  // Upright A4 with margins of 20 gives an area at (20, 20) of 170 × 257.
  return {Margins.Left, Margins.Top, w - Margins.Left - Margins.Right,
          h - Margins.Top - Margins.Bottom};
}

// Each side is limited on its own to 0..50, so -3 becomes 0 and 60 becomes 50. The type is written
// models::Margins because inside the class the plain name means the member.
models::Margins PageSettings::NormalizedBleed() const {
  return {clampBleed(Bleed.Top), clampBleed(Bleed.Right), clampBleed(Bleed.Bottom),
          clampBleed(Bleed.Left)};
}

bool PageSettings::HasBleed() const {
  models::Margins b = NormalizedBleed();
  return b.Top > 0 || b.Right > 0 || b.Bottom > 0 || b.Left > 0;
}

std::pair<double, double> PageSettings::GetBleedDimensions() const {
  auto [w, h] = GetDimensions();
  models::Margins b = NormalizedBleed();
  // A bleed of 3 on every side turns A4 into 216 × 303.
  return {w + b.Left + b.Right, h + b.Top + b.Bottom};
}

std::vector<double> normalizeFoldPositions(const std::vector<double>& positions, double w) {
  std::vector<double> kept;
  for (double p : positions) {
    // NaN fails both comparisons and is dropped here, which matters because the sort below needs
    // values it can order.
    if (p > kFoldEpsilon && p < w - kFoldEpsilon) kept.push_back(p);
  }
  std::sort(kept.begin(), kept.end());
  std::vector<double> out;
  for (double p : kept) {
    if (out.size() >= kMaxFolds) break;
    // Sorting first lets one comparison with the last kept fold find near duplicates: for w = 210,
    // {140, 70, 70.005, 0} becomes {70, 140}. The limit counts folds after this merging, so the
    // largest positions are the ones cut off.
    if (!out.empty() && p - out.back() < kFoldEpsilon) continue;
    out.push_back(p);
  }
  return out;
}

std::vector<double> PageSettings::FoldPositions() const {
  auto [pw, ph] = GetDimensions();
  // Positions run along the height for a horizontal axis and along the width otherwise, both taken
  // after the orientation swap.
  double w = Folds.Axis == "horizontal" ? ph : pw;
  if (!(w > 0)) return {};
  const std::string& t = Folds.Type;
  if (t == "bifold") return {w / 2};
  if (t == "trifold") {
    // The first two panels are each 2 mm wider than the last: a width of 210 folds at about 70.67
    // and 141.33, leaving 68.67.
    double panel = (w + 2) / 3;
    return {panel, 2 * panel};
  }
  if (t == "zfold") return {w / 3, 2 * w / 3};
  if (t == "gatefold") {
    // Each flap is 1 mm short of a quarter: a width of 210 folds at 51.5 and 158.5, around a
    // middle of 107. Widths of 4 or less leave no flap and give no folds.
    double f = w / 4 - 1;
    if (f <= 0) return {};
    return {f, w - f};
  }
  if (t == "custom") return normalizeFoldPositions(Folds.Positions, w);
  return {};
}

bool PageSettings::HasGuides() const { return HasBleed() || !FoldPositions().empty(); }

// The locale affects only the header and footer texts; the size is A4 for every locale. Both
// blocks start disabled but already hold their text and style.
PageSettings DefaultPageSettingsFor(std::string_view locale) {
  i18n::Locale l = i18n::Get(locale);
  PageSettings s;
  s.PageSize = "A4";
  s.Orientation = "portrait";
  s.Margins = {20, 20, 20, 20};
  s.Unit = "mm";
  s.BackgroundColor = "#ffffff";
  s.HeaderFooter.Header = {false, l.Message("page.header"), "left", 10, "#666666"};
  s.HeaderFooter.Footer = {false, l.Message("page.footer"), "center", 10, "#666666"};
  return s;
}

}  // namespace folivant::models
