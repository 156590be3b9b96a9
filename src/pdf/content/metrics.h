// Font metrics: the glyph widths of a page's font resources, so that shown
// text can be measured (import places runs with them; redaction finds the
// glyphs inside a region).
//
// Nothing fails: an unreadable part of a font gives fewer entries, and a
// simple font without a usable Widths array has no metrics (its codes then
// measure 500 thousandths each).
//
// Thread safety: pure functions of their arguments and the reader.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "pdf/content/object_reader.h"

namespace folivant::pdf {

struct fontMetrics {
  // Bytes per character code: 1 for simple fonts, 2 for Type0 fonts.
  int codeLen = 1;
  // Code to advance width in thousandths of the text size; may be empty.
  std::unordered_map<uint32_t, double> widths;
  double defaultWidth = 0;

  // The entry when positive, else defaultWidth when positive, else 500.
  double widthOf(uint32_t code) const;
};

// Font resource name (without the slash) to its metrics.
using FontMetricsMap = std::map<std::string, fontMetrics, std::less<>>;

// Type0 fonts through compositeFontMetrics, others through
// simpleFontMetrics; none when nothing usable was found.
std::optional<FontMetricsMap> extractFontMetricsFromResources(const ObjectReader& doc, const Value& resources);
// Available only with a non-empty Widths array.
std::optional<fontMetrics> simpleFontMetrics(const ObjectReader& doc, const Value& font);
// Always available: code length 2, widths from the descendant's W array,
// default from its DW (1000 when missing or not positive).
fontMetrics compositeFontMetrics(const ObjectReader& doc, const Value& font);

}  // namespace folivant::pdf
