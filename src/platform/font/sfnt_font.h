// SfntFont: one parsed face of a font file, owning its bytes as a plain
// single-face SFNT file, with the table values the drawing engine reads.
//
// `ParseFont` accepts every container the program meets: a TrueType or
// OpenType file (TrueType or CFF outlines), a collection (the face chosen by
// index is extracted into a file of its own), WOFF, WOFF2 and EOT (unpacked
// first; see font_file.h). The result is immutable and shared by reference
// count: the shaper, the faces of a family and the glyphs of a laid-out text
// all point at the same object.
//
// Parsing checks the tables it reads once ("head", "maxp", "hhea", "hmtx",
// "cmap", "OS/2", "post", "vhea", "vmtx", "kern"): every offset and count is
// bounds-checked here, so the accessors below never read outside the data.
// A table that is missing or damaged reads as absent (zeros), except "head"
// and "maxp", without which a face is refused.
//
// Outlines are not drawn here: the shaper (canvas/text) draws them from the
// same bytes, so both number the glyphs alike.
//
// Thread safety: immutable after parsing; share freely.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::platform::font {

// How a renderer may adjust outlines to the pixel grid: none, or the
// baseline and vertical extents only.
enum Hinting : int { NoHinting = 0, VerticalHinting = 1 };

// Vertical metrics in font units: ascender above the baseline, descender as
// a positive depth below it, and the line gap.
struct VMetrics {
  uint32_t Ascender = 0;
  uint32_t Descender = 0;
  uint32_t LineGap = 0;
};

// The OS/2 fields the faces use (zero when the font has no OS/2 table or a
// version too old to hold the field).
struct OS2Values {
  uint16_t WeightClass = 0;
  uint16_t WidthClass = 0;
  uint16_t FsSelection = 0;
  int16_t SubscriptXSize = 0, SubscriptYSize = 0, SubscriptXOffset = 0, SubscriptYOffset = 0;
  int16_t SuperscriptXSize = 0, SuperscriptYSize = 0, SuperscriptXOffset = 0, SuperscriptYOffset = 0;
  int16_t TypoAscender = 0, TypoDescender = 0, TypoLineGap = 0;
  uint16_t WinAscent = 0, WinDescent = 0;
  int16_t XHeight = 0, CapHeight = 0;
};

class SfntFont {
 public:
  // Parses a plain single-face SFNT file (no collection, no web font); the
  // font keeps `sfnt`. Fails when "head" or "maxp" is missing or damaged or
  // the units per em lie outside 16..16384.
  [[nodiscard]] static base::Result<std::shared_ptr<const SfntFont>> FromSfnt(std::string sfnt);

  // The font as one plain SFNT file (the bytes the shaper loads).
  const std::string& Write() const { return data_; }
  // True for CFF ("CFF " or "CFF2") outlines, false for TrueType ("glyf").
  bool IsCFF() const { return cff_; }
  // Whether the font has outlines ('glyf' with 'loca', 'CFF ' or 'CFF2'); a
  // colour bitmap font ('CBDT', 'sbix') may have none, and then draws
  // nothing a PDF can embed.
  bool HasOutlines() const { return outlines_; }

  // head: units per em and the bounding box of all glyphs.
  uint16_t UnitsPerEm() const { return units_per_em_; }
  int16_t XMin() const { return x_min_; }
  int16_t YMin() const { return y_min_; }
  int16_t XMax() const { return x_max_; }
  int16_t YMax() const { return y_max_; }
  // post: the italic angle in degrees (counter-clockwise from vertical; an
  // italic leaning right has a negative angle).
  double ItalicAngle() const { return italic_angle_; }
  const OS2Values& OS2() const { return os2_; }
  bool HasOS2() const { return has_os2_; }

  // Ascender, descender and line gap by the vertical-metrics rule: the OS/2
  // typographic values when USE_TYPO_METRICS (fsSelection bit 7) is set and
  // they are sane; else usWinAscent/usWinDescent when both are non-zero,
  // with the gap hhea would add; else hhea's values.
  VMetrics VerticalMetrics() const { return vmetrics_; }

  // maxp: the number of glyphs.
  uint16_t NumGlyphs() const { return num_glyphs_; }
  // The glyph of a character through the best Unicode cmap subtable
  // (format 12 before format 4); 0 when it has none.
  uint16_t GlyphIndex(char32_t r) const;
  // hmtx: the horizontal advance; a glyph beyond the long metrics takes the
  // last entry; 0 without hmtx.
  uint16_t GlyphAdvance(uint16_t glyph) const;
  // vmtx: the vertical advance, or the units per em without vertical metrics.
  uint16_t GlyphVerticalAdvance(uint16_t glyph) const;
  // kern (format 0 of the first horizontal subtable): the adjustment of a
  // pair; 0 when the font has no such table or pair.
  int16_t Kerning(uint16_t left, uint16_t right) const;

  // Decoded name record (see SfntFace::Name): fails when the font has no
  // usable record of that ID.
  [[nodiscard]] base::Result<std::string> Name(uint16_t name_id) const;
  // True when the name table holds any record (of any platform) of that ID.
  bool HasNameRecord(uint16_t name_id) const;

  // Deep equality of the bytes.
  bool Equals(const SfntFont& other) const { return data_ == other.data_; }

 private:
  struct tableView {
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  std::string_view table(const tableView& t) const { return std::string_view(data_).substr(t.offset, t.length); }
  void readCmap(std::string_view cmap);
  void readMetrics(std::string_view hhea, std::string_view hmtx);

  std::string data_;
  bool cff_ = false;
  bool outlines_ = false;
  uint16_t units_per_em_ = 0;
  int16_t x_min_ = 0, y_min_ = 0, x_max_ = 0, y_max_ = 0;
  double italic_angle_ = 0;
  bool has_os2_ = false;
  OS2Values os2_;
  VMetrics vmetrics_;
  uint16_t num_glyphs_ = 0;
  // cmap: the chosen subtable (format 4 or 12), as a view of data_.
  uint16_t cmap_format_ = 0;
  tableView cmap_sub_;
  // hmtx/vmtx long metrics: count and table views.
  uint16_t num_hmetrics_ = 0;
  tableView hmtx_;
  uint16_t num_vmetrics_ = 0;
  tableView vmtx_;
  // kern format 0 pairs: count and the view of the pair records.
  uint16_t kern_pairs_ = 0;
  tableView kern_;
  tableView name_;
};

}  // namespace folivant::platform::font
