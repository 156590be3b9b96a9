// The SVG reader: an SVG document into a recording Canvas sized in
// millimetres.
//
//   SVGResult r = ParseSVG(bytes);
//   if (r.err) { ... r.err->Message() ... }   // r.canvas may hold a partial drawing
//   else       { r.canvas->RenderTo(renderer); }
//
// What is read: the root viewport (width, height, viewBox and
// preserveAspectRatio; one user unit is a CSS pixel, 96 per inch, and the
// canvas is sized in millimetres from the CSS lengths px, mm, cm, in, pt,
// pc, q, em, ex, ch, rem, vw, vh, vmin, vmax and %; viewport units count in
// the outermost viewport, rem in the root's font size), groups, nested svg
// viewports (cut to their box unless overflow is visible), `a`, `switch`
// and the conditional attributes (systemLanguage against the primary
// language of the process's locale, "en" for C and POSIX; requiredExtensions
// never holds; requiredFeatures always does, as SVG no longer tests it), rect
// (rx and ry), circle, ellipse, line, polyline, polygon, path (drawn up to
// the first fault of its data), text with tspan, `a` and tref runs (x, y,
// dx, dy and rotate lists placing character by character, the innermost
// element's value first; letter-spacing, word-spacing; text-decoration
// underline, overline and line-through in the paint of the element that
// declares it; vertical writing modes drawing each glyph turned a quarter
// clockwise down the line, but for wide and full-width characters
// (ideographs, kana, Hangul, CJK punctuation in the font's vertical forms),
// which stand upright, centred on the line, and advance by their vertical
// advance, one em in a font without vertical metrics; font-weight bolder and lighter stepping from the
// parent's weight; font-stretch choosing the family's faces of that width,
// found by the names fonts give them ("DejaVu Sans Condensed"), the nearest
// width in CSS's order when the family lacks it; white space collapsed and
// dropped at the text's ends, or kept as spaces under
// xml:space="preserve"; text filled by a gradient or pattern, stroked, or
// cut by a clip path drawn as its glyphs' outlines with the text itself
// unpainted above them, so that it stays text to find and copy; paint-order
// with the stroke first stroking text under its fill), `use` of shapes,
// groups and symbols, and
// the properties fill, stroke (colours in every CSS form, currentColor,
// transparent, url(#id) with a fallback), color, opacity, fill-opacity,
// stroke-opacity, fill-rule, clip-rule, clip-path, display, visibility,
// overflow, the stroke geometry properties (round and square caps also on
// zero-length subpaths and dashes), transform (the attribute, or the CSS
// property in a style), the font properties, text-anchor and the marker
// properties; declarations come from presentation attributes, `<style>`
// sheets with simple selectors (type, *, .class, #id, [attr], [attr=v],
// [attr~=v], [attr|=v], descendant and child combinators; by specificity)
// and `style` attributes, in that order of precedence from lowest,
// "!important" above all. Elements written with a prefix bound to the SVG
// namespace (`<svg:rect>`) are read as SVG. Referenced elements (linear and
// radial gradients with their href chains, href above xlink:href,
// gradientUnits, gradientTransform and spreadMethod (pad, reflect, repeat;
// at most 64 periods, padded beyond), stop-color and stop-opacity
// "inherit" taking the gradient's own value, a focal point outside the end
// circle making a cone outside which nothing is painted; line hatch patterns; markers, cut to their viewport; clip
// paths of shapes, uses and text; symbols) may stand anywhere in the
// document; of elements sharing an id, the first one is referenced. A
// `switch` draws its first child whose conditions hold (a child with
// display:none so chosen draws nothing). Content that is never rendered by itself (defs, symbol,
// clipPath, mask, marker, pattern, flowRoot, metadata, elements of other
// vocabularies) is not drawn. Filters, masks and embedded images are not
// read: such content draws unfiltered, unmasked, or not at all. A group
// whose opacity is below 1 (or a shape's, over its fill and stroke, and
// its markers) becomes a group layer of the canvas: drawn as one, then
// its opacity applied, by renderers that draw groups (the rasteriser,
// the PDF writer). Its fallback, for the other renderers, has the
// opacity multiplied into the paints of what the group holds, each shape
// cut to what the shapes above it in the group that are opaque there
// leave uncovered; there, texts, images and paints not opaque within the
// group still show through, and groups of more than 64 layers or 20,000
// path commands or with blended shapes keep each shape's own opacity. A
// group with blended shapes, or with paints whose opacity cannot be taken
// back out of them, or beyond kMaxSVGLayers layers kept in group layers
// of one document, is its fallback alone. Dash lengths from stroke-dasharray and stroke-dashoffset are
// divided by the stroke width in effect when the shape is drawn (the
// drawing style counts them in stroke widths). mix-blend-mode (all sixteen
// modes: the separable ones and hue, saturation, color, luminosity) marks
// every path an element draws, whatever its paint, each blending with what
// lies beneath it; a blended text is drawn as its glyphs' outlines; a value
// outside the sixteen draws as normal with a warning in the result; inside
// an isolated group (isolation:isolate, or opacity below 1) a path blends only where the group's earlier content lies beneath it
// and draws as normal elsewhere.
//
// Values: a value that cannot be read (an unknown unit, a unit where a plain
// number belongs, a keyword where a number belongs, a colour, transform or
// viewBox that does not parse) drops the one declaration or attribute that
// holds it, as CSS and SVG do, with a debug-level log note (at most 16 per
// document); the drawing goes on and the document is not refused for it.
//
// Errors: reading goes on to the end of the input and the first error
// recorded is returned, except that "invalid SVG" (an end tag with no
// element open) and "unexpected end-of-file" (the input ends with elements
// still open, positioned at its end; what was read is still drawn) replace
// an earlier one. "expected SVG tag", a tokenizer fault ("unexpected NULL
// character", which keeps what came before it drawn) and the limits below
// end the call. Every error but "expected SVG tag" is positioned at the
// element where the reader noticed it:
//
//   invalid SVG on line 1 and column 39
//       1: <svg width="10" height="10"></g></svg>
//                                                ^
//
// (the line number, the line itself, shortened around the column when it
// is longer than 60 code points, and a caret under the column).
//
// The input is untrusted: no DTD is applied and no external reference is
// followed; of a DOCTYPE only the internal entities are read, and expanded
// within a budget (at most 1 MiB of characters added to a document,
// references at most 16 deep; past either the document ends with an error,
// so entity bombs cost no more); non-finite numbers are
// refused like out-of-range ones; the limits below bound memory and work.
// Callers bound the input size.
//
// Fonts: each family of a text's font-family list is tried in order, each
// followed by the installed faces that stand in for it (metric-compatible
// ones for Arial, Helvetica, Times, Times New Roman, Courier, Courier New
// and the like; the generic names serif, sans-serif and monospace map to
// installed families), then sans-serif. A family that is not installed
// never fails the drawing; the substitution is logged once per document
// at debug level, and a text for which no font at all is installed is left
// out. Nothing a document reads stays behind in the process.
//
// Thread safety: each call works on its own state and canvas and may run on
// any thread; calls share only the read-only colour keyword table and the
// system font lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "canvas/canvas.h"

namespace folivant::canvas {

// Elements open at once (nesting depth; uses and markers included).
inline constexpr size_t kMaxSVGDepth = 512;
// Layers one canvas (the drawing, or one marker's) may hold; markers copy
// their layers at every vertex, so this bounds their growth. The same text
// ends documents whose uses visit too many elements.
inline constexpr size_t kMaxSVGLayers = size_t{1} << 18;
// Selector node tests spent styling the whole document.
inline constexpr uint64_t kMaxSVGSelectorWork = uint64_t{1} << 25;
// Path values (coordinates and commands) given to the intersections of clip
// paths, viewports and blends with what they cut, for the whole document:
// nested clips over many shapes would otherwise cost their product.
inline constexpr uint64_t kMaxSVGClipWork = uint64_t{1} << 22;

// The texts of the limit errors (positioned like the others).
inline constexpr const char* kSVGTooDeep = "elements nested too deeply";
inline constexpr const char* kSVGTooManyLayers = "too many shapes";
inline constexpr const char* kSVGTooMuchStyle = "style sheets too costly to apply";
inline constexpr const char* kSVGTooMuchClipping = "clip paths too costly to apply";

struct SVGResult {
  // The drawing; without an error, sized as the root says (or fitted to its
  // content when the root gives no size). With an error, what was drawn so
  // far, or none when no root element was met.
  std::optional<Canvas> canvas;
  std::optional<base::Error> err;
  // What is drawn otherwise than the document asks (a blend mode beyond
  // the sixteen), each text once, in order of first occurrence.
  std::vector<std::string> warnings;
  // Characters of its texts no installed font has, left out of the
  // drawing: how many times, and which (each once, in the order met).
  std::size_t missingCount = 0;
  std::vector<char32_t> missing;
};

// The families tried for a font-family list, in order: each family of the
// list followed by the installed families that stand in for it, generic
// names (serif, sans-serif, monospace) given as the families they stand for.
// The reader tries them and then sans-serif; SVG import's text outlining
// tries the same list (without the final sans-serif).
std::vector<std::string> SVGFontFamilies(std::string_view familyList);

// The document as UTF-8 text: the encoding of its byte-order mark (UTF-8,
// UTF-16), else of its XML declaration, else UTF-8; text in another
// encoding (ISO-8859-1, windows-1252, UTF-16 and whatever else iconv knows)
// converted, its declaration then naming UTF-8. Fails with "unsupported
// encoding \"<name>\"" for an encoding iconv does not know (or one that
// cannot have been declared in ASCII), and for bytes that are no text of
// the encoding.
base::Result<std::string> SVGToUTF8(std::string_view data);

// Reads a whole SVG document held in memory, in the encoding it declares
// (SVGToUTF8; its error is the result's).
SVGResult ParseSVG(std::string_view data);
// Reads the stream to its end first (a read failure is the error).
SVGResult ParseSVG(std::istream& in);

}  // namespace folivant::canvas
