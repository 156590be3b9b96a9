// Internals of the SVG reader (svg_reader.h), shared by its source files
// and its tests: the parser object, its state and the definitions.
//
// Files: svg_reader.cpp (document walk, styling, errors, root), svg_values.cpp
// (lengths, numbers, transforms, viewBox, references), svg_colors.cpp
// (colour keywords and colour functions), svg_shapes.cpp (shapes and text),
// svg_defs.cpp (definitions and markers), svg_entities.cpp (HTML character
// references).
//
// Drawing goes through a Context whose target is an svgRecorder: a path the
// element draws is held back as the pending layer, so that its fill and
// stroke definitions can change it, and is recorded on the canvas only then,
// before its markers.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "canvas/canvas.h"
#include "canvas/context.h"
#include "canvas/font.h"
#include "canvas/gradient.h"
#include "canvas/svg/svg_css.h"
#include "canvas/svg/svg_reader.h"
#include "canvas/svg/svg_xml_tokenizer.h"

namespace folivant::canvas {

// Decodes HTML character references in text as HTML does in text content:
// named references (the legacy ones also without ";"), decimal and
// hexadecimal ones; a reference that names nothing stays as written.
std::string DecodeHTMLEntities(std::string_view s);

// The value of a colour keyword of SVG 1.1 (lower-case name), opaque.
std::optional<RGBA> ColorKeyword(std::string_view lowerName);

struct svgState {
  double strokeMiterLimit = 4;
  double textX = 0, textY = 0;
  std::string textAnchor = "start";
  std::string fontFamily = "serif";
  double fontSize = 16;
  RGBA currentColor{0, 0, 0, 255};
  // stroke-dasharray and stroke-dashoffset in user units, turned into
  // stroke widths when a shape is drawn.
  std::vector<double> dashes;
  double dashOffset = 0;
};

// An element read inside defs; tags live in one arena and refer to each other
// by index, so deep trees cost no recursion.
struct svgTag {
  int parent = -1;
  std::string name;
  std::vector<std::string> attrNames;
  std::map<std::string, std::string, std::less<>> attrs;
  std::vector<int> content;

  std::string_view Attr(std::string_view key) const {
    const auto it = attrs.find(key);
    return it == attrs.end() ? std::string_view{} : std::string_view(it->second);
  }
  bool Has(std::string_view key) const { return attrs.find(key) != attrs.end(); }
};

struct svgDef {
  enum Kind { Linear, Radial, Hatch, Marker } kind = Linear;
  // Gradients: x1 y1 x2 y2, or cx cy r fx fy fr, each with its relative flag.
  double v[6] = {0, 0, 0, 0, 0, 0};
  bool rel[6] = {false, false, false, false, false, false};
  Grad stops;
  // Line hatch.
  RGBA color;
  bool useCurrentColor = false;
  double opacity = 1, angle = 0, spacing = 0, lineWidth = 1;
  // Marker (angle above is its fixed orientation).
  enum Orient { Fixed, Auto, AutoStartReverse } orient = Fixed;
  std::shared_ptr<const Canvas> canvas;
  bool userSpace = false;
  double viewBox[4] = {0, 0, 0, 0};
  double h = 0, refX = 0, refY = 0;
};

// The drawing target's renderer: paths wait as the pending layer.
class svgRecorder final : public Renderer {
 public:
  explicit svgRecorder(Canvas& c) : c_(c) {}
  void RenderImage(const Image& img, const Matrix& m) override { c_.RenderImage(img, m); }
  void RenderPath(const Path& path, const Style& style, const Matrix& m) override {
    Layer l;
    l.path = path;
    l.style = style;
    l.m = m;
    pending.push_back(std::move(l));
  }
  void RenderText(const std::shared_ptr<const Text>& text, const Matrix& m) override {
    c_.RenderText(text, m);
  }
  std::pair<double, double> Size() const override { return c_.Size(); }
  void SetZIndex(int z) override { c_.SetZIndex(z); }

  std::vector<Layer> pending;

 private:
  Canvas& c_;
};

struct svgCanvas {
  std::unique_ptr<Canvas> c;
  std::unique_ptr<svgRecorder> rec;
  std::unique_ptr<Context> ctx;
  size_t layers = 0;  // recorded on c so far
  double width = 0, height = 0, diagonal = 0;
};

class svgParser {
 public:
  explicit svgParser(std::string_view data) : data_(data), z_(data) {}
  SVGResult Run();

  // ---- values (svg_values.cpp, svg_colors.cpp) ------------------------------------
  double parseDimension(std::string_view s, double ref);
  double parseNumber(std::string_view s);
  std::vector<double> parsePoints(std::string_view s);
  RGBA parseColor(std::string_view s);
  Matrix parseTransform(std::string_view s);
  struct ViewBox {
    double w = 0, h = 0;
    double vb[4] = {0, 0, 0, 0};
  };
  ViewBox parseViewBox(std::string_view w, std::string_view h, std::string_view viewBox);
  static std::string parseUrlID(std::string_view s);

  // ---- errors -----------------------------------------------------------------------
  // Records msg at the tokenizer's position: when none is recorded yet, or
  // always with replace.
  void record(const base::Error& msg, bool replace = false);
  // Ends the call with msg at the tokenizer's position.
  void fatal(const base::Error& msg);
  const std::optional<base::Error>& Err() const { return err_; }

  // The canvas made for tests of the value readers.
  void initTarget(double W, double H, const double* viewBox);
  svgState& State() { return state_; }
  Context& Ctx() { return *target_.ctx; }

 private:
  // Reads the attributes of the start tag just taken; gives whether it
  // closed itself.
  bool readAttributes(std::vector<std::string>& names,
                      std::map<std::string, std::string, std::less<>>& attrs);
  // After a <style> start tag: the sheet, up to and including its end tag;
  // false when the next token is not text.
  bool readStyle();
  void push(std::string_view tag, const std::map<std::string, std::string, std::less<>>& attrs);
  void pop();
  void setStyling(const std::vector<std::string>& names,
                  const std::map<std::string, std::string, std::less<>>& attrs);
  void setAttribute(std::string_view key, std::string_view val);
  void activate(const std::string& prop, std::string_view val);
  void drawShape(std::string_view tag, const std::map<std::string, std::string, std::less<>>& attrs);
  void drawText(std::string_view text);
  // Applies the activated definitions to the pending layer, records it and
  // places the markers; clears every activation.
  void applyDefs();
  void placeMarker(const svgDef& def, const std::string& prop, const Layer& l);
  bool addLayers(size_t n);

  // svg_defs.cpp
  void parseDefs();
  int parseTag(std::vector<svgTag>& arena);
  std::shared_ptr<const svgDef> readGradient(const std::vector<svgTag>& arena, int root, bool radial);
  std::shared_ptr<const svgDef> readPattern(const std::vector<svgTag>& arena, int root);
  std::shared_ptr<const svgDef> readMarker(const std::vector<svgTag>& arena, int root);
  void readStops(const std::vector<svgTag>& arena, int root, Grad& g);
  void applyPaintDef(const svgDef& def, const std::string& prop, Layer& l);

  std::string_view data_;
  XMLTokenizer z_;
  std::optional<base::Error> err_;
  bool stop_ = false;  // a fatal error ends the walk
  svgCanvas target_;
  std::vector<svgElem> elemStack_;
  std::vector<svgState> stateStack_;
  svgState state_;
  std::vector<cssRule> cssRules_;
  uint64_t selectorWork_ = 0;
  std::map<std::string, std::shared_ptr<const svgDef>> defs_;
  std::map<std::string, std::shared_ptr<FontFamily>> fonts_;
  std::map<std::string, std::shared_ptr<const svgDef>> activeDefs_;
};

}  // namespace folivant::canvas
