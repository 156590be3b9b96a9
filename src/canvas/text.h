// Text: laid-out text — lines of spans, each span a run of shaped glyphs in
// one face (or an inline drawing), placed in the text's own frame.
//
// The frame: x runs along a line from the box's left edge; a line's `y` is
// the distance of its baseline below the box's top edge. Everything the
// walkers and Bounds hand out is in drawing coordinates of the text's
// origin with y pointing up, so a line at `y` is reported at -y. Lengths
// are millimetres.
//
// A Text is made by the layout (rich_text.h) and not changed afterwards; it
// may be drawn any number of times. The PDF writer draws it through the
// walkers, the rasteriser through RenderAsPath, the recording canvas
// measures it with Bounds.
//
// Faults: OutlineBounds and RenderAsPath raise a base::Fault carrying the
// font reader's error when a glyph outline cannot be read.
//
// Thread safety: the operations only read the text; share a finished Text
// freely. The walkers call back on the caller's thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/font.h"
#include "canvas/geom/matrix.h"
#include "canvas/paint.h"
#include "canvas/geom/path.h"
#include "canvas/geom/rect.h"
#include "canvas/renderer.h"
#include "canvas/text/glyph.h"
#include "canvas/text/script.h"

namespace folivant::canvas {

// Lines run horizontally from the top (0), or vertically from the right (1)
// or the left (2).
struct WritingMode {
  int v = 0;
  constexpr WritingMode() = default;
  constexpr explicit WritingMode(int value) : v(value) {}
  // "HorizontalTB", "VerticalRL", "VerticalLR", else "Invalid(N)".
  std::string String() const;
  friend constexpr bool operator==(WritingMode, WritingMode) = default;
};
inline constexpr WritingMode HorizontalTB{0};
inline constexpr WritingMode VerticalRL{1};
inline constexpr WritingMode VerticalLR{2};

// How glyphs of horizontal scripts stand in vertical text: turned (0) or
// upright (1).
struct TextOrientation {
  int v = 0;
  constexpr TextOrientation() = default;
  constexpr explicit TextOrientation(int value) : v(value) {}
  // "Natural", "Upright", else "Invalid(N)".
  std::string String() const;
  friend constexpr bool operator==(TextOrientation, TextOrientation) = default;
};
inline constexpr TextOrientation Natural{0};
inline constexpr TextOrientation Upright{1};

// Where an inline object sits against the face of its span.
struct VerticalAlign {
  int v = 0;
  constexpr VerticalAlign() = default;
  constexpr explicit VerticalAlign(int value) : v(value) {}
  // "Baseline", "FontTop", "FontMiddle", "FontBottom", else "Invalid(N)".
  std::string String() const;
  friend constexpr bool operator==(VerticalAlign, VerticalAlign) = default;
};
inline constexpr VerticalAlign Baseline{0};
inline constexpr VerticalAlign FontTop{1};
inline constexpr VerticalAlign FontMiddle{2};
inline constexpr VerticalAlign FontBottom{3};

// A drawing placed in a line like a glyph. The canvas's own operations
// (Clip, Fit, RenderTo, ...) are reached through `Canvas`.
struct TextSpanObject {
  std::shared_ptr<canvas::Canvas> Canvas;
  // Offset of the object in its span, and its size.
  double X = 0, Y = 0;
  double Width = 0, Height = 0;
  canvas::VerticalAlign VAlign;

  // (above, below) the baseline against the face's ascent and descent.
  std::pair<double, double> Heights(const FontFace& face) const;
  // The object's placement in a span of `face` drawn at (x, y).
  Matrix View(const FontFace& face, double x, double y) const;
};

// A run of glyphs (or objects) in one face, direction and level.
struct TextSpan {
  // Start along the line and advance.
  double X = 0;
  double Width = 0;
  std::shared_ptr<const FontFace> Face;
  // The span's text, with trailing whitespace at a line end.
  std::string Text;
  // In visual order.
  std::vector<text::Glyph> Glyphs;
  text::Direction Direction = text::DirectionInvalid;
  text::Rotation Rotation = 0;
  // The bidi embedding level.
  int Level = 0;
  std::vector<TextSpanObject> Objects;

  // A glyph span (no objects).
  bool IsText() const { return Objects.empty(); }
};

class Text {
 public:
  // One line: the baseline's distance below the box top and its spans in
  // visual order.
  struct line {
    double y = 0;
    std::vector<TextSpan> spans;
    // How the breaker set the line: the adjustment ratio its spaces are
    // drawn with (negative: shrunk; 0: natural), whether it is justified
    // (justified text, ending inside a paragraph) and whether it ends at a
    // soft hyphen drawn as "-".
    double Ratio = 0;
    bool Justified = false;
    bool Hyphenated = false;
    // (top, ascent, descent, bottom) over the spans, for the writing mode.
    LineExtents Heights(canvas::WritingMode mode) const;
  };

  // ---- fields, filled by the layout -----------------------------------------
  std::vector<line> lines;
  // Every font whose glyphs appear in a span, each once, in the order met;
  // a layout cut before its first line keeps the fonts it had shaped with.
  // Not owning: the spans' faces keep their fonts alive, so a listed font
  // lives as long as the text's faces do (a fonts-only entry, as long as the
  // face the text was laid out in). Holding no reference spares every
  // thread drawing texts of one process-wide font a write to that font's
  // shared count per text made, copied or freed.
  std::vector<const Font*> fonts;
  canvas::WritingMode WritingMode;
  canvas::TextOrientation TextOrientation;
  // The widest line, and the height from the box top to the last descent.
  double Width = 0;
  double Height = 0;
  // The text that was laid out (shortened when the layout was cut).
  std::string Content;
  // A line is wider than the box; the text did not fit the height.
  bool OverflowsX = false;
  bool OverflowsY = false;
  // The characters no installed face has a glyph for, left out of the
  // spans, one entry each time one occurs.
  std::vector<char32_t> Missing;

  // ---- measuring -------------------------------------------------------------
  // Content.
  const std::string& String() const { return Content; }
  int Lines() const { return static_cast<int>(lines.size()); }
  std::pair<double, double> Size() const { return {Width, Height}; }
  // No line holds a span.
  bool Empty() const;
  // (above, below): the first line's ascent above the box top and the last
  // line's descent below; (0, 0) without lines.
  std::pair<double, double> Heights() const;
  // The span boxes (ascent to descent of each span's face); the zero
  // rectangle for an empty text or coordinates that are not numbers.
  Rect Bounds() const;
  // The glyph outlines and decorations; zero as Bounds. Faults when an
  // outline cannot be read.
  Rect OutlineBounds() const;
  // The glyph outlines of the text spans, placed as RenderAsPath places
  // them (unhinted), in drawing coordinates; no decorations or inline
  // drawings. Faults as OutlineBounds.
  Path Outline() const;
  // The fonts used (`fonts`), ordered by name; the caller's to keep.
  std::vector<std::shared_ptr<const Font>> Fonts() const;
  // A face of the most common font, size, style, variant and colour over
  // the spans (each span counts once); none for a text without spans.
  std::optional<FontFace> MostCommonFontFace() const;

  // ---- walking ---------------------------------------------------------------
  // Once per line, in order, with -y and the spans.
  void WalkLines(const std::function<void(double y, const std::vector<TextSpan>& spans)>& fn) const;
  // Once per span, with its drawing position (face offsets applied).
  void WalkSpans(const std::function<void(double x, double y, const TextSpan& span)>& fn) const;
  // Once per distinct decoration paint, with every decoration of that paint
  // joined into one path. A decoration runs across adjacent spans of a line
  // with the same decorator and fill and is made once per run.
  void WalkDecorations(const std::function<void(const Paint& fill, const Path& path)>& fn) const;

  // ---- drawing ---------------------------------------------------------------
  // Draws the text as filled outlines under m: decorations first, then the
  // spans. With a resolution (dots per mm) other than 0, hinted unrotated
  // spans have their baselines snapped to the device grid. Faults when an
  // outline cannot be read.
  void RenderAsPath(Renderer& r, const Matrix& m, double resolution) const;
};

}  // namespace folivant::canvas
