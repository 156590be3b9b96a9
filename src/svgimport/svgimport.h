// SVG import: the bytes of one SVG document into editable custom-shape
// elements of the template model, in millimetres from the artwork's
// top-left corner.
//
//   auto elements = svgimport::Import(bytes);
//   if (!elements) show(elements.error().Message());   // the reason, one sentence
//
// The importer accepts a narrow subset of SVG: flat-colour vector artwork
// whose every drawn shape becomes one path element with a plain fill colour
// and a plain stroke. It refuses and never repairs: the first refusal ends
// the import, its text is the reason shown to the user, and no element
// comes back with it. The only thing it rewrites is what it needs to hand
// the drawing engine's SVG reader a document it reads exactly:
//
//   1. size limit (1 byte to kMaxImportBytes), and the text read in the
//      encoding it declares (canvas::SVGToUTF8: an unknown encoding is
//      refused), the size limit holding again for its UTF-8 form;
//   2. preflight: one streaming pass refusing everything outside the subset,
//      counting shapes, path commands and text characters, and writing the
//      root viewBox as four numbers separated by single spaces;
//   3. text outlining: each `text` element becomes a `g` of `path`s drawn
//      with glyph outlines of an installed font;
//   4. miter normalisation: every element with a stroke-miterlimit states
//      its effective stroke-linejoin explicitly;
//   5. preflight again on the rewritten text;
//   6. the document's size in millimetres, parsing by the drawing engine's
//      reader, and one element per visible drawn path; finally the elements
//      are moved so their common top-left corner is the origin.
//
// Steps 2 to 4 and `lengthMM` are exposed below for the developer tool and
// the tests; the application calls `Import`.
//
// Thread safety: no shared mutable state (the pattern tables are built once
// and read-only), so imports may run on several threads at once. The font
// index handed in is locked internally by its owner.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "models/element.h"

namespace folivant::fontpkg {
class FontIndex;
}

namespace folivant::svgimport {

// ---- limits -----------------------------------------------------------------
// Input, outlined and normalised document, each: 8 MiB.
inline constexpr size_t kMaxImportBytes = 8388608;
// Shapes (drawing elements, text and tspan) in the document, and visible
// paths collected.
inline constexpr int kMaxShapes = 1000;
// Path commands in "d" and "points" data, and in the collected elements.
inline constexpr int kMaxPathCommands = 50000;
// Code points inside text elements (preflight) and per text element (outlining).
inline constexpr int kMaxTextCharacters = 4096;
// One paint value, trimmed.
inline constexpr size_t kMaxPaintValueBytes = 128;
// The document's width and height.
inline constexpr double kMaxDimensionMM = 5000;
// Text outlining: font size (user units), coordinate magnitude, markup per
// text element.
inline constexpr double kMaxTextFontSize = 100000;
inline constexpr double kMaxTextCoordinate = 1e9;
inline constexpr size_t kMaxOutlineMarkupBytes = 8388608;

struct ImportOptions {
  // Where font family names are looked up for text outlining; null: the
  // process-wide system index.
  fontpkg::FontIndex* fonts = nullptr;
  // What the import leaves out without refusing the document (characters
  // of its texts no installed font has) is described here, one line each
  // kind, when given.
  std::vector<std::string>* warnings = nullptr;
};

// The elements, in drawing order, or the first refusal.
[[nodiscard]] base::Result<std::vector<models::Element>> Import(std::string_view document,
                                                                const ImportOptions& options = {});

// ---- steps ------------------------------------------------------------------------
// The document, or a copy with the root viewBox normalised; or the first refusal.
[[nodiscard]] base::Result<std::string> preflight(std::string_view document);
// The document with every text element replaced by outlines (unchanged when
// it has none); fonts and warnings as in ImportOptions.
[[nodiscard]] base::Result<std::string> outlineText(std::string_view document,
                                                    fontpkg::FontIndex* fonts = nullptr,
                                                    std::vector<std::string>* warnings = nullptr);
// The document with an explicit stroke-linejoin on every element that has a
// stroke-miterlimit attribute (unchanged when none has).
[[nodiscard]] base::Result<std::string> normalizeMiterLimits(std::string_view document);
// A width or height text in millimetres.
[[nodiscard]] base::Result<double> lengthMM(std::string_view length);

}  // namespace folivant::svgimport
