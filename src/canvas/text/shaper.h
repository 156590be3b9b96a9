// Shaper: text to positioned glyphs with HarfBuzz, and glyph outlines from
// the same HarfBuzz font.
//
// A shaper holds one HarfBuzz font built from a plain font file. `Shape`
// runs one item of text (one script, one direction) through a fresh buffer:
// cluster level 1 (monotone characters), the direction, script and language
// given, the rest guessed from the text, the features parsed from the
// features text. Glyphs come out in HarfBuzz's order, which for backward
// directions is visual order.
//
// Features text: pieces separated by ","; empty pieces are skipped; each
// piece is one feature in HarfBuzz's syntax ("kern", "-liga", "aalt=2",
// "kern[3:5]=0"). A piece that does not parse is logged as the warning
// "error parsing feature '<piece>': <reason>" (the process logger) and is
// left out.
//
// Results of texts up to 256 bytes are kept per font (shared by the copies
// of a Shaper) and handed out again for the same text, direction, script,
// language and features; a bounded number of them, dropped in bulk.
//
// Thread safety: the HarfBuzz font is immutable once made; a Shaper is a
// cheap value sharing it, and Shape and DrawGlyph may run on any number of
// threads at once (the kept results are locked internally).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "canvas/text/glyph.h"
#include "canvas/text/script.h"
#include "platform/font/sfnt_font.h"

namespace folivant::canvas::text {

// One parsed feature: tag, value and the cluster range it applies to.
struct Feature {
  uint32_t Tag = 0;
  uint32_t Value = 0;
  uint32_t Start = 0;
  uint32_t End = 0xFFFFFFFF;
};

// The features of a features text (see above); unparsable pieces are
// reported on standard error and skipped.
std::vector<Feature> ParseFeatures(std::string_view features);

// The language tag as HarfBuzz canonicalises it ("en_US" -> "en-us"); "" for
// an empty text.
std::string CanonicalLanguage(std::string_view language);

// The result of one shaping call with the properties in force after the
// buffer's guessing.
struct ShapeResult {
  std::vector<Glyph> Glyphs;
  text::Direction Direction = DirectionInvalid;
  text::Script Script = ScriptInvalid;
  std::string Language;
  int Features = 0;
};

// Receives a glyph outline in font units, y up.
class OutlineSink {
 public:
  virtual ~OutlineSink() = default;
  virtual void MoveTo(double x, double y) = 0;
  virtual void LineTo(double x, double y) = 0;
  virtual void QuadTo(double cx, double cy, double x, double y) = 0;
  virtual void CubeTo(double c1x, double c1y, double c2x, double c2y, double x, double y) = 0;
  virtual void Close() = 0;
};

class Shaper {
 public:
  // An empty shaper: Shape gives no glyphs, DrawGlyph draws nothing.
  Shaper() = default;

  // A shaper over the font file `data`, read as one font file from its
  // start; `index` is accepted and not used. Fails when HarfBuzz finds no
  // glyphs in it. The shaper has no parsed font (SFNT() is null).
  [[nodiscard]] static base::Result<Shaper> New(std::string data, int index);
  // A shaper over the parsed font's own plain SFNT bytes, keeping the font.
  [[nodiscard]] static base::Result<Shaper> NewSFNT(std::shared_ptr<const platform::font::SfntFont> font);

  // Shapes `text` (UTF-8). ppem and variations are accepted and not used.
  std::vector<Glyph> Shape(std::string_view text, uint16_t ppem, Direction direction, text::Script script,
                           std::string_view language, std::string_view features,
                           std::string_view variations) const;
  // The same, with the buffer's final direction, script and language and
  // the number of features used.
  ShapeResult ShapeDetailed(std::string_view text, Direction direction, text::Script script,
                            std::string_view language, std::string_view features) const;

  // Draws the outline of `glyph` into the sink; false when the shaper is
  // empty.
  bool DrawGlyph(uint16_t glyph, OutlineSink& sink) const;

  // The parsed font this shaper was made from (null for New).
  const std::shared_ptr<const platform::font::SfntFont>& SFNT() const { return sfnt_; }
  // Does nothing (the HarfBuzz objects go with the last copy).
  void Destroy() {}

 private:
  struct impl;
  // One shaping through HarfBuzz; `clean` (may be null) is cleared when a
  // feature did not parse.
  ShapeResult shape(std::string_view text, Direction direction, text::Script script, std::string_view language,
                    std::string_view features, bool* clean) const;

  std::shared_ptr<const impl> impl_;
  std::shared_ptr<const platform::font::SfntFont> sfnt_;
};

// Package-level forms of the constructors.
[[nodiscard]] inline base::Result<Shaper> NewShaper(std::string data, int index) {
  return Shaper::New(std::move(data), index);
}
[[nodiscard]] inline base::Result<Shaper> NewShaperSFNT(std::shared_ptr<const platform::font::SfntFont> font) {
  return Shaper::NewSFNT(std::move(font));
}

}  // namespace folivant::canvas::text
