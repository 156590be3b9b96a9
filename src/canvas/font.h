// Fonts, font families and font faces of the drawing engine.
//
// A `Font` is one loaded face of a font file with its shaper; a `FontFamily`
// is a named set of fonts keyed by `FontStyle`; a `FontFace` is a family (or
// a font) resolved at one size, style and variant, with a fill, optional
// decorations and synthetic ("faux") bold and italic. Faces answer in
// millimetres: font sizes are given in points (25.4/72 mm each) and glyph
// coordinates in font units are converted with `MmPerEm`.
//
//   auto family = NewFontFamily("DejaVu Sans");
//   FV_TRY(family->LoadFontFile("/usr/share/fonts/.../DejaVuSans.ttf", FontRegular));
//   FontFace face = family->Face(12, {FontBold});      // Regular with faux bold
//   auto [path, err, advance] = face.ToPath("Hello");
//
// Loading: `LoadFont` parses any container the font reader knows (TTF, OTF,
// collections by index, WOFF, WOFF2, EOT), builds the HarfBuzz shaper from
// the plain font file and names the font by its PostScript, full or family
// name record (the first of the IDs 6, 4, 1 that the font has), else "f0",
// "f1", ... from a process-wide atomic counter.
//
// Thread safety: a Font is configured (SetFeatures, SetVariations) before it
// is shared and is read-only afterwards; faces, shaping, metrics and
// outlines may then run on any number of threads. A FontFamily is loaded by
// one thread; once loaded, Face may be called from any thread. Its
// SetFeatures and SetVariations replace its fonts by configured copies, so
// faces made before keep their fonts unchanged. FontSubsetter: one thread at
// a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "canvas/paint.h"
#include "canvas/geom/path.h"
#include "canvas/text/glyph.h"
#include "canvas/text/script.h"
#include "canvas/text/shaper.h"
#include "platform/font/sfnt_font.h"

namespace folivant::canvas {

// Millimetres per point.
inline constexpr double MmPerPt = 0.3527777777777778;
// Text is shaped and measured at 96 dots per inch, in dots per millimetre.
inline constexpr double ShapingDotsPerMm = 3.779527559055118;
// Font files larger than this (128 MiB) are refused by the file loaders.
inline constexpr uint64_t kMaxFontFileSize = uint64_t{128} << 20;

// A weight in the low byte and the italic bit 256.
//
//   weight  name          CSS   faux weight (stroke width in ems)
//   0       "Regular"     400    0
//   1       "Thin"        100   -0.02
//   2       "ExtraLight"  200   -0.01
//   3       "Light"       300   -0.005
//   4       "Medium"      500    0.005
//   5       "SemiBold"    600    0.01
//   6       "Bold"        700    0.02
//   7       "ExtraBold"   800    0.03
//   8       "Black"       900    0.04
// Other weights: CSS 400, faux weight 0, name "Unknown".
struct FontStyle {
  int v = 0;
  constexpr FontStyle() = default;
  constexpr explicit FontStyle(int value) : v(value) {}

  constexpr int Weight() const { return v & 0xFF; }
  constexpr bool Italic() const { return (v & 256) != 0; }
  int CSS() const;
  double FauxWeight() const;
  // The weight's name, plus " Italic" when italic; "Unknown" above 8.
  std::string String() const;

  friend constexpr FontStyle operator|(FontStyle a, FontStyle b) { return FontStyle(a.v | b.v); }
  friend constexpr auto operator<=>(FontStyle, FontStyle) = default;
};
inline constexpr FontStyle FontRegular{0};
inline constexpr FontStyle FontThin{1};
inline constexpr FontStyle FontExtraLight{2};
inline constexpr FontStyle FontLight{3};
inline constexpr FontStyle FontMedium{4};
inline constexpr FontStyle FontSemiBold{5};
inline constexpr FontStyle FontBold{6};
inline constexpr FontStyle FontExtraBold{7};
inline constexpr FontStyle FontBlack{8};
inline constexpr FontStyle FontItalic{256};

// 0 "Normal", 1 "Subscript", 2 "Superscript", 3 "Smallcaps" ("Unknown"
// otherwise). Only sub- and superscript change a face.
struct FontVariant {
  int v = 0;
  constexpr FontVariant() = default;
  constexpr explicit FontVariant(int value) : v(value) {}
  std::string String() const;
  friend constexpr auto operator<=>(FontVariant, FontVariant) = default;
};
inline constexpr FontVariant FontNormal{0};
inline constexpr FontVariant FontSubscript{1};
inline constexpr FontVariant FontSuperscript{2};
inline constexpr FontVariant FontSmallcaps{3};

// Ten lengths in millimetres; Ascent and Descent are both positive.
struct FontMetrics {
  double LineHeight = 0, Ascent = 0, Descent = 0, LineGap = 0, XHeight = 0, CapHeight = 0;
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  // "{LineHeight: %v, Ascent: %v, Descent: %v, LineGap: %v, XHeight: %v, CapHeight: %v}".
  std::string String() const;
};

class Font;
struct FontFace;

// A cache line of the processors we build for.
inline constexpr std::size_t kFontAlignment = 64;

// Draws a decoration (underline and the like) for a run of `width` mm.
class FontDecorator {
 public:
  virtual ~FontDecorator() = default;
  virtual Path Decorate(const FontFace& face, double width) const = 0;
};

// A fill given to a face: a paint, a pattern, a gradient or a colour.
using FaceFill = std::variant<Paint, std::shared_ptr<Pattern>, std::shared_ptr<Gradient>, RGBA>;
// An option of FontFamily::Face, applied by its type (see there).
using FaceOption = std::variant<platform::font::Hinting, FontStyle, FontVariant, Paint, std::shared_ptr<Pattern>,
                                std::shared_ptr<Gradient>, RGBA, std::shared_ptr<const FontDecorator>>;

// The outline of a text: the path, the error of a glyph that could not be
// drawn (the path then holds the glyphs before it and Advance is 0), and the
// advance in millimetres.
struct TextPath {
  canvas::Path Path;
  std::optional<base::Error> Err;
  double Advance = 0;
};

// The extents of a line (mm): top (with the line gap), ascent, descent and
// bottom (with the line gap).
struct LineExtents {
  double Top = 0, Ascent = 0, Descent = 0, Bottom = 0;
};

// A font's fields are read for every text by every thread drawing with it,
// so they take cache lines of their own: the shared count in front of them
// (make_shared) or a neighbouring allocation written by some thread would
// otherwise take the line from every reader at each write.
class alignas(kFontAlignment) Font : public std::enable_shared_from_this<Font> {
 public:
  // Use LoadFont and friends.
  Font(std::shared_ptr<const platform::font::SfntFont> sfnt, text::Shaper shaper, std::string name, FontStyle style);

  const std::string& Name() const { return name_; }
  FontStyle Style() const { return style_; }
  const std::string& Variations() const { return variations_; }
  const std::string& Features() const { return features_; }
  // Set before the font is shared (see the thread-safety note above).
  void SetName(std::string name) { name_ = std::move(name); }
  void SetVariations(std::string v) { variations_ = std::move(v); }
  void SetFeatures(std::string f) { features_ = std::move(f); }
  // Does nothing: the font's resources go with its last reference.
  void Destroy() {}

  // A face of this font at `size_pt` points: the font's style, variant
  // Normal, hinting 1, the fill (transparent when none) and the decorators.
  FontFace Face(double size_pt, std::optional<FaceFill> fill = std::nullopt,
                std::vector<std::shared_ptr<const FontDecorator>> deco = {}) const;

  // The parsed font and the shaper.
  const platform::font::SfntFont& SFNT() const { return *sfnt_; }
  const std::shared_ptr<const platform::font::SfntFont>& SFNTPtr() const { return sfnt_; }
  const text::Shaper& Shaper() const { return shaper_; }

  // The font reader's operations (see platform/font/sfnt_font.h).
  uint16_t UnitsPerEm() const { return sfnt_->UnitsPerEm(); }
  uint16_t NumGlyphs() const { return sfnt_->NumGlyphs(); }
  uint16_t GlyphIndex(char32_t r) const { return sfnt_->GlyphIndex(r); }
  uint16_t GlyphAdvance(uint16_t g) const { return sfnt_->GlyphAdvance(g); }
  uint16_t GlyphVerticalAdvance(uint16_t g) const { return sfnt_->GlyphVerticalAdvance(g); }
  int16_t Kerning(uint16_t l, uint16_t r) const { return sfnt_->Kerning(l, r); }
  platform::font::VMetrics VerticalMetrics() const { return sfnt_->VerticalMetrics(); }
  // The font as one plain SFNT file.
  const std::string& Write() const { return sfnt_->Write(); }
  // Draws glyph `glyph` into `p`: each outline point (px, py) in font units
  // goes to (x + px·scale, y + py·scale). ppem and hinting are accepted; the
  // outline is not hinted. Fails for a glyph id the font does not have.
  [[nodiscard]] base::Status GlyphPath(Path& p, uint16_t glyph, uint16_t ppem, double x, double y, double scale,
                                       platform::font::Hinting hinting) const;

  // The same contents: name, style, features, variations and font bytes.
  bool Equals(const Font& other) const;

 private:
  std::shared_ptr<const platform::font::SfntFont> sfnt_;
  text::Shaper shaper_;
  std::string name_;
  FontStyle style_;
  std::string variations_;
  std::string features_;
};

// A face: one font at one size (see the header comment). Made by Face of a
// Font or a FontFamily. A value; the font is shared.
struct FontFace {
  std::shared_ptr<const canvas::Font> Font;
  double Size = 0;  // em size in mm, after sub/superscript scaling
  FontStyle Style;
  FontVariant Variant;
  Paint Fill;
  std::vector<std::shared_ptr<const FontDecorator>> Deco;
  platform::font::Hinting Hinting = platform::font::NoHinting;
  double FauxBold = 0;    // stroke width as a fraction of the em
  double FauxItalic = 0;  // shear factor: x grows by FauxItalic × y
  int32_t XOffset = 0, YOffset = 0;  // font units, y up
  std::string Language;
  text::Script Script = text::ScriptInvalid;
  text::Direction Direction = text::DirectionInvalid;
  double MmPerEm = 0;

  std::string Name() const;
  // Every field equal, the font's contents included.
  bool Equals(const FontFace& other) const;
  bool HasDecoration() const { return !Deco.empty(); }
  FontMetrics Metrics() const;
  // Ascent + Descent, without the line gap.
  double LineHeight() const;
  // The em size in dots at `dots_per_mm`, truncated.
  uint16_t PPEM(double dots_per_mm) const;
  // Shapes `text` with the face's direction, script and language and the
  // font's features.
  std::vector<text::Glyph> Glyphs(std::string_view text) const;
  // The summed advances of the shaped text in mm.
  double TextWidth(std::string_view text) const;
  // The decorations for a run of `width` mm, in order, in one path.
  Path Decorate(double width) const;
  // The outline of `text` (toPath of its glyphs at 96 dpi).
  TextPath ToPath(std::string_view text) const;

  // For the layout: the line extents in writing mode 0 (horizontal), 1
  // (vertical right to left; any other value too) or 2 (vertical left to
  // right), where vertical lines centre on the middle of the x height.
  LineExtents heights(int writing_mode) const;
  // The outline of shaped glyphs from (XOffset, YOffset), with faux bold
  // and italic applied.
  TextPath toPath(const std::vector<text::Glyph>& glyphs, uint16_t ppem) const;
};

class FontFamily {
 public:
  // An empty family (NewFontFamily).
  explicit FontFamily(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  // The fonts by style.
  const std::map<FontStyle, std::shared_ptr<const Font>>& Fonts() const { return fonts_; }
  // Set the text on every font already in the family (by configured copies).
  void SetVariations(const std::string& v);
  void SetFeatures(const std::string& f);
  // Calls Destroy of every font.
  void Destroy() {}

  // Load a font and store it under `style` (replacing one already there),
  // named after the family. On failure the family is unchanged.
  [[nodiscard]] base::Status LoadSystemFont(std::string_view name, FontStyle style);
  [[nodiscard]] base::Status LoadFontFile(const std::string& path, FontStyle style);
  [[nodiscard]] base::Status LoadFontCollection(const std::string& path, int index, FontStyle style);
  [[nodiscard]] base::Status LoadFont(std::string_view data, int index, FontStyle style);
  // The same, raising a fault that carries the error.
  void MustLoadSystemFont(std::string_view name, FontStyle style);
  void MustLoadFontFile(const std::string& path, FontStyle style);
  void MustLoadFontCollection(const std::string& path, int index, FontStyle style);
  void MustLoadFont(std::string_view data, int index, FontStyle style);
  // Old names: write a deprecation line, then behave as LoadSystemFont and
  // MustLoadSystemFont.
  [[nodiscard]] base::Status LoadLocalFont(std::string_view name, FontStyle style);
  void MustLoadLocalFont(std::string_view name, FontStyle style);

  // A face at `size_pt` points. Options by type: a Hinting sets the hinting,
  // a FontStyle the style, a FontVariant the variant, a Paint, Pattern,
  // Gradient or colour the fill (later ones replace earlier ones); each
  // decorator is appended. Without options: Regular, Normal, opaque black,
  // hinting 1. Sub- and superscript take the next heavier weight first and
  // then scale and displace the face; a missing style is synthesised from
  // the nearest font (faux bold and italic). Faults with "font family is
  // empty" when the family has no font.
  FontFace Face(double size_pt, const std::vector<FaceOption>& options = {}) const;

 private:
  void store(std::shared_ptr<Font> font, FontStyle style);

  std::string name_;
  std::map<FontStyle, std::shared_ptr<const Font>> fonts_;
};

std::shared_ptr<FontFamily> NewFontFamily(std::string name);

// The loaders. LoadFont parses `data` (face `index`), builds the shaper and
// names the font; LoadFontFile and LoadFontCollection read the file first
// ("failed to load font file '<path>': <cause>"); LoadSystemFont finds the
// file with FindSystemFont ("failed to find font '<name>'").
[[nodiscard]] base::Result<std::shared_ptr<Font>> LoadFont(std::string_view data, int index, FontStyle style);
[[nodiscard]] base::Result<std::shared_ptr<Font>> LoadFontFile(const std::string& path, FontStyle style);
[[nodiscard]] base::Result<std::shared_ptr<Font>> LoadFontCollection(const std::string& path, int index,
                                                                      FontStyle style);
[[nodiscard]] base::Result<std::shared_ptr<Font>> LoadSystemFont(std::string_view name, FontStyle style);

// The installed font file for a family list ("Name, sans-serif") and style,
// through the process-wide system font index (see system_font.h); found is
// false when no family of the list has the style.
struct FoundFont {
  std::string Path;
  bool Found = false;
};
FoundFont FindSystemFont(std::string_view name, FontStyle style);

// Which glyphs a document uses: the font's glyph ids in subset order and
// the map back. Glyph 0 is always subset id 0.
class FontSubsetter {
 public:
  FontSubsetter() : IDs{0} {}
  // The subset id of `glyph`, appending it on first use.
  uint16_t Get(uint16_t glyph);
  // The subset id of `glyph`, or -1 while it is not used.
  int Find(uint16_t glyph) const {
    if (glyph == 0) return 0;
    return glyph < idOf_.size() && idOf_[glyph] != 0 ? idOf_[glyph] : -1;
  }
  // The ids in subset order.
  const std::vector<uint16_t>& List() const { return IDs; }

  std::vector<uint16_t> IDs;

 private:
  // By glyph id: its subset id, 0 for a glyph not used (only glyph 0 has
  // subset id 0). Looked up for every glyph a page shows.
  std::vector<uint16_t> idOf_;
};
inline FontSubsetter NewFontSubsetter() { return FontSubsetter(); }

}  // namespace folivant::canvas
