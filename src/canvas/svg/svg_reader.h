// The SVG reader: an SVG document into a recording Canvas sized in
// millimetres.
//
//   SVGResult r = ParseSVG(bytes);
//   if (r.err) { ... r.err->Message() ... }   // r.canvas may hold a partial drawing
//   else       { r.canvas->RenderTo(renderer); }
//
// What is read: the root viewport (width, height, viewBox: one user unit is
// a CSS pixel, 96 per inch; without a viewBox one user unit is drawn as one
// millimetre), groups and nested svg elements as groups, rect, circle,
// ellipse, line, polyline, polygon, path, single-line text (HTML character
// references decoded), the presentation properties fill, stroke, color,
// stroke-width/-linecap/-linejoin/-miterlimit/-dasharray/-dashoffset,
// transform, font-size, font-family, text-anchor and the marker
// properties, `style` attributes and `<style>` sheets with simple selectors
// (type, *, .class, #id, [attr], [attr=v], [attr~=v], [attr|=v], descendant
// and child combinators), and in `defs`: linear and radial gradients, line
// hatch patterns and markers. Everything else is passed over without an
// error. Properties are inherited by content and undone at the end tag.
// Dash lengths from stroke-dasharray and stroke-dashoffset are divided by
// the stroke width in effect when the shape is drawn (the drawing style
// counts them in stroke widths).
//
// Errors: reading goes on to the end of the input and the first error
// recorded is returned, except that "bad viewBox", the "bad transform ..."
// texts, "invalid SVG" (an end tag with no element open) and the errors met
// while reading `defs` (a bad style tag, the end of input, a tokenizer
// fault) replace an earlier one. "expected SVG tag", "bad style tag" (a
// `<style>` not followed by text, such as a CDATA section), a tokenizer
// fault ("unexpected NULL character") and the limits below end the call at
// once. Every error but "expected SVG tag" and "bad style tag" is
// positioned where the reader stood when it noticed it:
//
//   bad viewBox on line 1 and column 26
//       1: <svg viewBox="0,0,10,10"><rect/></svg>
//                                   ^
//
// (the line number, the line itself, shortened around the column when it
// is longer than 60 code points, and a caret under the column).
//
// The input is untrusted: there is no DTD, no entity expansion and no
// external reference (a DOCTYPE is skipped whole); non-finite numbers are
// refused like out-of-range ones; the limits below bound memory and work.
// Callers bound the input size. A text whose font family cannot be loaded
// raises base::Fault with the loading error ("failed to find font 'X'"):
// callers run the reader under base::Guard.
//
// Thread safety: each call works on its own state and canvas and may run on
// any thread; calls share only the read-only colour keyword table and the
// system font lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "canvas/canvas.h"

namespace folivant::canvas {

// Elements open at once (nesting depth, markers included).
inline constexpr size_t kMaxSVGDepth = 512;
// Layers one canvas (the drawing, or one marker's) may hold; markers copy
// their layers at every vertex, so this bounds their growth.
inline constexpr size_t kMaxSVGLayers = size_t{1} << 18;
// Selector node tests spent styling the whole document.
inline constexpr uint64_t kMaxSVGSelectorWork = uint64_t{1} << 25;

// The texts of the limit errors (positioned like the others).
inline constexpr const char* kSVGTooDeep = "elements nested too deeply";
inline constexpr const char* kSVGTooManyLayers = "too many shapes";
inline constexpr const char* kSVGTooMuchStyle = "style sheets too costly to apply";

struct SVGResult {
  // The drawing; without an error, sized as the root says (or fitted to its
  // content when the root gives no size). With an error, what was drawn so
  // far, or none when no root element was met.
  std::optional<Canvas> canvas;
  std::optional<base::Error> err;
};

// Reads a whole SVG document held in memory.
SVGResult ParseSVG(std::string_view data);
// Reads the stream to its end first (a read failure is the error).
SVGResult ParseSVG(std::istream& in);

}  // namespace folivant::canvas
