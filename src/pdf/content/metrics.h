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

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pdf/content/cmap.h"
#include "pdf/content/object_reader.h"

namespace folivant::pdf {

struct fontMetrics {
  // Bytes per character code: 1 for simple fonts, 2 for Type0 fonts.
  int codeLen = 1;
  // Code to advance width in thousandths of the text size; may be empty.
  std::unordered_map<uint32_t, double> widths;
  // A one-byte font's widths by code (0: none), shared: the standard
  // metrics, built once per font and encoding. Consulted before `widths`.
  std::shared_ptr<const std::array<double, 256>> byteWidths;
  double defaultWidth = 0;
  // Type0 fonts: the Encoding's CMap, which splits the bytes into codes and
  // gives the CIDs `widths` is keyed by. Null: codeLen bytes a code, the
  // code being the key.
  std::shared_ptr<const CMap> cmap;

  // Vertical writing (Type0 fonts, W2 and DW2): the advance down a column
  // by CID, in thousandths of the text size (positive down), and the
  // default for other CIDs. The position vectors are not kept: a column is
  // placed by its origins, centred on them.
  std::unordered_map<uint32_t, double> verticalAdvances;
  double defaultVerticalAdvance = 1000;

  // The byteWidths or widths entry when positive, else defaultWidth when
  // positive, else 500.
  double widthOf(uint32_t code) const;
  // The verticalAdvances entry, else defaultVerticalAdvance.
  double verticalAdvanceOf(uint32_t cid) const;
};

// Font resource name (without the slash) to its metrics.
using FontMetricsMap = std::map<std::string, fontMetrics, std::less<>>;

// Type0 fonts through compositeFontMetrics, others through
// simpleFontMetrics; none when nothing usable was found.
std::optional<FontMetricsMap> extractFontMetricsFromResources(const ObjectReader& doc, const Value& resources);
// Available with a non-empty Widths array, else with the standard metrics
// of a font that names a standard font.
std::optional<fontMetrics> simpleFontMetrics(const ObjectReader& doc, const Value& font);
// The index (0 to 13) of the standard font a BaseFont names, also by the
// names writers give their metric twins ("Arial,Bold", "TimesNewRomanPSMT");
// none for any other font.
std::optional<int> standard14Font(std::string_view baseFont);
// The standard metrics of a font that names a standard font: its codes'
// widths by its encoding (the standard encoding without one; Symbol and
// ZapfDingbats by their own). None for other fonts.
std::optional<fontMetrics> standard14Metrics(const ObjectReader& doc, const Value& font);
// Always available: the Encoding's CMap (code length its longest code, 2
// without one), widths by CID from the descendant's W array, default from
// its DW (1000 when missing or not positive); vertical advances from W2
// and DW2 (1000 down by default).
fontMetrics compositeFontMetrics(const ObjectReader& doc, const Value& font);

}  // namespace folivant::pdf
