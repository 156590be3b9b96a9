// Internals of the SVG importer shared by its files and its tests.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "canvas/canvas.h"
#include "canvas/renderer.h"
#include "canvas/svg/svg_reader.h"
#include "models/element.h"
#include "svgimport/svgimport.h"

namespace folivant::svgimport {

inline constexpr std::string_view kSVGNamespace = "http://www.w3.org/2000/svg";

// The package tables, built on first use and only read afterwards.
struct svgTables {
  RE2 svgViewBoxPattern{R"re(\sviewBox\s*=\s*(?:"([^"]*)"|'([^']*)'))re"};
  RE2 svgLengthPattern{R"re(^([+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)(px|mm|cm|in|pt|pc|q)?$)re"};
  RE2 svgHexPaintPattern{R"re(^#[0-9a-fA-F]+$)re"};
  RE2 svgNamedPaintPattern{R"re(^[a-zA-Z]+$)re"};
  RE2 svgStrokeLinejoinPattern{R"re((?i)\s+stroke-linejoin\s*=\s*(?:"[^"]*"|'[^']*'))re"};
  RE2 svgSignedLengthPattern{
      R"re(^([+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)(px|mm|cm|in|pt|pc|q)?$)re"};
  std::set<std::string, std::less<>> svgAllowedElements{
      "svg", "g", "path", "rect", "circle", "ellipse", "line", "polygon", "polyline",
      "text", "tspan", "title", "desc", "metadata", "style", "defs"};
  std::set<std::string, std::less<>> svgShapeElements{"path", "rect", "circle", "ellipse",
                                                      "line", "polygon", "polyline"};
  // Refused wherever they appear; the first that matches names the refusal.
  std::vector<std::string> svgUnsupportedProperties{
      "clip-path", "mask", "filter", "stroke-dasharray", "stroke-dashoffset", "marker-start",
      "marker-mid", "marker-end", "vector-effect", "paint-order", "display", "visibility",
      "opacity", "fill-opacity", "stroke-opacity", "mix-blend-mode", "overflow"};
};
const svgTables& tables();

// ---- small helpers -------------------------------------------------------------
bool positiveFinite(double x);
// Case-insensitive equality, rune by rune after simple Unicode lower-casing.
bool equalFold(std::string_view a, std::string_view b);
std::string lowerASCII(std::string_view s);
// Code points in UTF-8 text.
size_t runeCount(std::string_view s);
// The first match of `re` in `text` that does not start inside a quoted
// attribute value of a start tag (`text` is one well-formed tag), as the
// whole match and its submatches; nothing when none.
std::optional<std::vector<std::string_view>> matchInTag(const RE2& re, std::string_view tag, int groups);

// ---- preflight pieces -------------------------------------------------------------
int svgPathCommandArity(char command);
size_t svgPathNumberEnd(std::string_view text, size_t pos);
int64_t svgPathNumberCount(std::string_view text);
int64_t svgPathCommandCount(std::string_view text);
bool cssHasProperty(std::string_view css, std::string_view name);
// Whether value (trimmed, any case, "!important" aside) is the property's
// initial value, which states nothing the import would have to keep:
// "none" for clip-path, mask, filter, the markers, stroke-dasharray and
// vector-effect; 1 for the opacities; 0 for stroke-dashoffset; "nonzero",
// "inline", "visible", "normal" and the like for the others it refuses.
bool isInitialValue(std::string_view property, std::string_view value);
// Whether a declaration of the property in css sets anything but its
// initial value.
bool cssSetsProperty(std::string_view css, std::string_view name);
[[nodiscard]] base::Status validateCSSPaint(std::string_view css);
[[nodiscard]] base::Status validatePaint(std::string_view value);
bool validRGBPaint(std::string_view lower);

// The drawing engine's SVG reader under a guard: a fault inside it becomes
// "SVG parser rejected the artwork" with no canvas.
canvas::SVGResult parseCanvas(std::string_view document);

// Records the fill colour of the last path drawn.
class paintProbe final : public canvas::Renderer {
 public:
  void RenderImage(const canvas::Image&, const canvas::Matrix&) override {}
  void RenderPath(const canvas::Path&, const canvas::Style& style, const canvas::Matrix&) override {
    seen = true;
    color = style.Fill.Color;
  }
  void RenderText(const std::shared_ptr<const canvas::Text>&, const canvas::Matrix&) override {}
  std::pair<double, double> Size() const override { return {1, 1}; }

  bool seen = false;
  canvas::RGBA color{};
};

// ---- rewrites ------------------------------------------------------------------------
struct svgReplacement {
  size_t start = 0;  // byte offsets, end exclusive
  size_t end = 0;
  std::string value;
};
// The document with each range replaced (ranges in order, not overlapping).
std::string applySVGReplacements(std::string_view document, const std::vector<svgReplacement>& replacements);
// Text safe inside a double-quoted attribute value.
std::string escapedSVGAttribute(std::string_view text);
// The stroke-linejoin a style attribute declares, or empty.
std::string inlineStrokeJoin(std::string_view style);

// ---- conversion -----------------------------------------------------------------------
struct svgMetricsResult {
  bool preserveNone = false;
  double width = 0;   // mm
  double height = 0;  // mm
  double aspect = 0;  // viewBox width / height; 0 without a usable viewBox
};
[[nodiscard]] base::Result<svgMetricsResult> svgMetrics(std::string_view document);
// Premultiplied 8-bit channels to "#rrggbb", "#rrggbbaa" or "transparent".
std::string cssColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
[[nodiscard]] base::Result<std::vector<models::ElementPathCommand>> commandsFromPath(const canvas::Path& path,
                                                                                     double ox, double oy);

// Turns every drawn path into one element (see import.cpp).
class shapeCollector final : public canvas::Renderer {
 public:
  shapeCollector(double w, double h) : width(w), height(h) {}
  void RenderImage(const canvas::Image& img, const canvas::Matrix& m) override;
  void RenderPath(const canvas::Path& path, const canvas::Style& style, const canvas::Matrix& m) override;
  void RenderText(const std::shared_ptr<const canvas::Text>& text, const canvas::Matrix& m) override;
  std::pair<double, double> Size() const override { return {width, height}; }

  double width = 0;
  double height = 0;
  std::vector<models::Element> elements;
  int64_t commands = 0;
  std::optional<base::Error> err;

 private:
  void renderPath(const canvas::Path& path, const canvas::Style& style, const canvas::Matrix& m);
};

}  // namespace folivant::svgimport
