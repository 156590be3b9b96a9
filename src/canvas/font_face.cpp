// FontFace: metrics, shaping, widths, decorations and outlines of one face.
#include <algorithm>
#include <cmath>

#include "canvas/font.h"
#include "canvas/geom/numeric.h"
#include "canvas/geom/stroke.h"

namespace folivant::canvas {

namespace pf = platform::font;

std::string FontFace::Name() const { return Font ? Font->Name() : std::string(); }

// Pointers are compared first and contents only when both sides are set, so two null gradients are
// equal while null against set is not. Decorators must be the same objects in the same order.
bool FontFace::Equals(const FontFace& o) const {
  const bool fonts = Font == o.Font || (Font && o.Font && Font->Equals(*o.Font));
  const bool fills = Fill.Color == o.Fill.Color &&
                     (Fill.Gradient == o.Fill.Gradient ||
                      (Fill.Gradient && o.Fill.Gradient && Fill.Gradient->Equals(*o.Fill.Gradient))) &&
                     (Fill.Pattern == o.Fill.Pattern ||
                      (Fill.Pattern && o.Fill.Pattern && Fill.Pattern->Equals(*o.Fill.Pattern)));
  return fonts && fills && Size == o.Size && Style == o.Style && Variant == o.Variant && Deco == o.Deco &&
         Hinting == o.Hinting && FauxBold == o.FauxBold && FauxItalic == o.FauxItalic && XOffset == o.XOffset &&
         YOffset == o.YOffset && Language == o.Language && Script == o.Script && Direction == o.Direction &&
         MmPerEm == o.MmPerEm;
}

FontMetrics FontFace::Metrics() const {
  const pf::SfntFont& f = Font->SFNT();
  const pf::VMetrics v = f.VerticalMetrics();
  const double a = v.Ascender, d = v.Descender, g = v.LineGap;
  FontMetrics m;
  // The line gap is part of LineHeight here, while the method LineHeight() below leaves it out.
  m.LineHeight = (a + d + g) * MmPerEm;
  m.Ascent = a * MmPerEm;
  m.Descent = d * MmPerEm;
  m.LineGap = g * MmPerEm;
  m.XHeight = f.OS2().XHeight * MmPerEm;
  m.CapHeight = f.OS2().CapHeight * MmPerEm;
  m.XMin = f.XMin() * MmPerEm;
  m.YMin = f.YMin() * MmPerEm;
  m.XMax = f.XMax() * MmPerEm;
  m.YMax = f.YMax() * MmPerEm;
  return m;
}

double FontFace::LineHeight() const {
  const FontMetrics m = Metrics();
  return m.Ascent + m.Descent;
}

// At 12 pt an em is 4.2333 mm, which at 96 dpi (3.7795 dots per mm) gives 16. The negated test
// also turns NaN into 0, and the cap keeps the cast within uint16_t.
uint16_t FontFace::PPEM(double dots_per_mm) const {
  const double ppem = Font->UnitsPerEm() * dots_per_mm * MmPerEm;
  if (!(ppem > 0)) return 0;
  return static_cast<uint16_t>(std::min(std::trunc(ppem), 65535.0));
}

std::vector<text::Glyph> FontFace::Glyphs(std::string_view text) const {
  return Font->Shaper().Shape(text, PPEM(ShapingDotsPerMm), Direction, Script, Language, Font->Features(),
                              Font->Variations());
}

double FontFace::TextWidth(std::string_view text) const {
  int64_t sum = 0;
  // Vertical glyphs advance downwards, with negative y, so the sign is flipped to give a positive
  // width. Widening before the negation keeps the smallest 32-bit value from overflowing.
  for (const text::Glyph& g : Glyphs(text)) sum += g.Vertical ? -int64_t{g.YAdvance} : int64_t{g.XAdvance};
  return static_cast<double>(sum) * MmPerEm;
}

Path FontFace::Decorate(double width) const {
  Path p;
  for (const auto& d : Deco) {
    // Null entries are skipped, and a face without decorators gives an empty path.
    if (d) p.Append(d->Decorate(*this, width));
  }
  return p;
}

TextPath FontFace::ToPath(std::string_view text) const { return toPath(Glyphs(text), PPEM(ShapingDotsPerMm)); }

LineExtents FontFace::heights(int writing_mode) const {
  const FontMetrics m = Metrics();
  if (writing_mode == 0) return {m.Ascent + m.LineGap, m.Ascent, m.Descent, m.Descent + m.LineGap};
  // Vertical modes measure from half the x-height instead of the baseline. Ascent 10, descent 2
  // and x-height 6 give 7 and 5, and mode 2 swaps them to 5 and 7. Other nonzero modes behave like
  // mode 1.
  const double h = m.XHeight / 2;
  double a = m.Ascent - h, d = m.Descent + h;
  if (writing_mode == 2) std::swap(a, d);
  return {a + m.LineGap, a, d, d + m.LineGap};
}

TextPath FontFace::toPath(const std::vector<text::Glyph>& glyphs, uint16_t ppem) const {
  TextPath out;
  // The pen stays in integer font units and is scaled per glyph, so rounding does not build up
  // along the text.
  int64_t x = XOffset, y = YOffset;
  for (const text::Glyph& g : glyphs) {
    auto st = Font->GlyphPath(out.Path, g.ID, ppem, static_cast<double>(x + g.XOffset) * MmPerEm,
                              static_cast<double>(y + g.YOffset) * MmPerEm, MmPerEm, pf::NoHinting);
    if (!st) {
      // The glyphs outlined so far stay in the path, without faux bold or italic, because this
      // returns before both steps.
      out.Err = st.error();
      out.Advance = 0;
      return out;
    }
    x += g.XAdvance;
    y += g.YAdvance;
  }
  if (FauxBold != 0) {
    // TrueType contours run the other way round from CFF ones, so the same
    // growth needs the opposite sign.
    double d = FauxBold * Size;
    if (!Font->SFNT().IsCFF()) d = -d;
    // The grown outline is not settled: settling is skipped on this thread
    // for this one call, so strokes on other threads are unaffected.
    const ScopedSkipStrokeSettle skip(true);
    out.Path = Offset(out.Path, d, Tolerance);
  }
  // The shear pivots on the baseline: at 0.3 a point 2 mm up moves 0.6 mm right. The advance is
  // unchanged.
  if (FauxItalic != 0) out.Path.Transform(Identity.Shear(FauxItalic, 0));
  out.Advance = static_cast<double>(x) * MmPerEm;
  return out;
}

}  // namespace folivant::canvas
