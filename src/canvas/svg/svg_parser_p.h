// Internals of the SVG reader (svg_reader.h), shared by its source files
// and its tests: the document tree, the parser object, its state and the
// definitions.
//
// The reader works in two passes. The first reads the whole document into
// a tree of svgTag records (one arena, indices for links) and collects the
// style sheets and the ids; the second computes each element's declarations
// (presentation attributes, then sheet rules by specificity, then the
// `style` attribute) and walks the tree from the root, drawing what is
// rendered. Definitions (gradients, patterns, markers, clip paths, symbols,
// use targets) are looked up in the tree by id when they are referenced, so
// they may stand anywhere in the document.
//
// Files: svg_reader.cpp (first pass, errors, root viewport, the walk),
// svg_style.cpp (cascade and properties), svg_values.cpp (lengths,
// numbers, transforms, viewBox, references), svg_colors.cpp (colours),
// svg_shapes.cpp (shapes), svg_text.cpp (text layout and drawing),
// svg_text_fonts.cpp (font choice and fallback faces), svg_defs.cpp (paint
// servers, markers), svg_clip.cpp (clip paths, cutting layers, blends),
// svg_groups.cpp (group opacity), svg_entities.cpp (HTML character
// references).
//
// Drawing goes through a Context whose target is an svgRecorder: layers
// collect in the recorder's current sink, so that paint servers can change
// a shape's layer and clip paths can cut every layer that a clipped element
// drew, before they reach the canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
#include "canvas/text.h"

namespace folivant::canvas {

// Decodes HTML character references in text as HTML does in text content:
// named references (the legacy ones also without ";"), decimal and
// hexadecimal ones; a reference that names nothing stays as written.
std::string DecodeHTMLEntities(std::string_view s);

// Internal entities (<!ENTITY name "value">) are expanded in text and
// attribute values: at most this many characters added in one document,
// and references at most this deep.
inline constexpr size_t kMaxSVGEntityChars = size_t{1} << 20;
inline constexpr int kMaxSVGEntityDepth = 16;

// The reader's own sweeps (a stroke's outline settled, a translucent
// group's shapes cut by those above): each handles at most this many
// events, and a path of more values than kMaxSVGSweptValues is not swept
// at all, since laying out a sweep costs by its size before a single
// event. A stroke that crosses itself without end (a wide stroke on a
// curve scaled up a million times) then gives up the sweep, not the time.
inline constexpr uint64_t kMaxSVGSweepEvents = uint64_t{1} << 16;
inline constexpr size_t kMaxSVGSweptValues = size_t{1} << 18;

// The internal entities of a document type declaration, by name: the
// values as written (<!ENTITY company "ACME Ltd">).
using SVGEntityMap = std::map<std::string, std::string, std::less<>>;
// Adds the general internal entities declared in a DOCTYPE token's text to
// out (the first declaration of a name wins). Parameter entities and
// external ones (SYSTEM, PUBLIC) are not read: nothing is fetched.
void ReadEntityDecls(std::string_view doctype, SVGEntityMap& out);
// s with its references to the entities of defs replaced by their values,
// themselves expanded, at most kMaxSVGEntityDepth references deep. The
// characters expansions add are taken from budget; past it, or past the
// depth (a self-reference), an error. Character references and undeclared
// names are left as written for DecodeHTMLEntities.
base::Result<std::string> ExpandEntities(std::string_view s, const SVGEntityMap& defs, size_t& budget);

// The value of a colour keyword of SVG 1.1 (lower-case name), opaque.
std::optional<RGBA> ColorKeyword(std::string_view lowerName);

// A straight (not premultiplied) colour in the engine's premultiplied form.
RGBA premultiply(RGBA c);

// A paint as written: none, a colour (straight, not premultiplied), the
// current colour, or a reference with its fallback.
struct svgPaint {
  enum Kind { None, Color, Current, Url } kind = None;
  RGBA color{0, 0, 0, 255};
  std::string id;
  // The fallback after url(...): none when absent.
  Kind fallback = None;
  RGBA fallbackColor{0, 0, 0, 255};
};

// The inherited properties, with the values a document starts from.
struct svgState {
  double strokeMiterLimit = 4;
  double textX = 0, textY = 0;
  std::string textAnchor = "start";
  std::string fontFamily = "serif";
  double fontSize = 16;
  int fontWeight = 400;
  bool italic = false;
  // font-variant small-caps: lower-case letters drawn as smaller capitals.
  bool smallCaps = false;
  // shape-rendering crispEdges or optimizeSpeed: shapes without smoothing.
  bool crisp = false;
  // direction rtl: a text chunk starts at its right end.
  bool rtl = false;
  // paint-order with the stroke before the fill (text's halo).
  bool strokeFirst = false;
  // font-stretch as a CSS width from 1 (ultra-condensed) to 9
  // (ultra-expanded), 5 normal.
  int fontStretch = 5;
  RGBA currentColor{0, 0, 0, 255};
  svgPaint fill = [] {
    svgPaint p;
    p.kind = svgPaint::Color;  // opaque black
    return p;
  }();
  svgPaint stroke;
  double fillOpacity = 1, strokeOpacity = 1;
  bool evenOdd = false, clipEvenOdd = false;
  double strokeWidth = 1;
  std::shared_ptr<const Capper> cap;
  std::shared_ptr<const Joiner> join;
  // stroke-dasharray and stroke-dashoffset in user units, turned into
  // stroke widths when a shape is drawn.
  std::vector<double> dashes;
  double dashOffset = 0;
  bool visible = true;
  // letter-spacing and word-spacing in user units.
  double letterSpacing = 0, wordSpacing = 0;
  std::string markerStart, markerMid, markerEnd;
  // The product of the opacities of the groups above, multiplied into
  // every paint drawn (what renderers without groups draw).
  double alpha = 1;
  // The part of alpha that the groups above apply themselves when they are
  // drawn as group layers.
  double groupAlpha = 1;
};

// Appends what layer l gives renderers without groups (a group's fallback
// layers, nested groups resolved), each placed through m.
void appendFallback(std::vector<Layer>& out, const Layer& l, const Matrix& m);
// The layers with every group layer replaced by its fallback.
std::vector<Layer> flattenGroups(const std::vector<Layer>& layers);
// The layers themselves when they hold no group layer, else their
// flattened form, kept in store.
const std::vector<Layer>& plainLayers(const std::vector<Layer>& layers, std::vector<Layer>& store);
// Multiplies the opacity of a layer's paints by k (a group layer's
// opacity and fallback, for k up to 1); false, the layer perhaps half
// changed, when it holds a paint, image or blend this cannot change.
bool scaleAlpha(Layer& l, double k);

// One element of the document (or a run of text inside text content);
// tags live in one arena and refer to each other by index, so deep trees
// cost no recursion to build.
struct svgTag {
  int parent = -1;
  std::string name;  // empty for a text run
  std::string text;  // a text run's raw text
  std::vector<std::string> attrNames;
  std::map<std::string, std::string, std::less<>> attrs;
  std::vector<int> content;
  // Prefixes this element binds to the SVG namespace (xmlns:p="...").
  std::vector<std::string> svgPrefixes;
  // The default namespace in force here is another vocabulary's.
  bool foreignDefault = false;
  size_t offset = 0;  // where the tokenizer stood after the start tag
  // The declarations in force, lowest precedence first.
  std::vector<cssProperty> decls;

  std::string_view Attr(std::string_view key) const {
    const auto it = attrs.find(key);
    return it == attrs.end() ? std::string_view{} : std::string_view(it->second);
  }
  bool Has(std::string_view key) const { return attrs.find(key) != attrs.end(); }
  // The last declaration of a property, or empty.
  std::optional<std::string_view> Decl(std::string_view key) const {
    for (auto it = decls.rbegin(); it != decls.rend(); ++it)
      if (it->key == key) return std::string_view(it->val);
    return std::nullopt;
  }
};

struct svgDef {
  enum Kind { Linear, Radial, Hatch, Marker } kind = Linear;
  // Gradients: x1 y1 x2 y2, or cx cy r fx fy fr.
  double v[6] = {0, 0, 0, 0, 0, 0};
  bool bbox = true;  // gradientUnits objectBoundingBox
  enum Spread { Pad, Reflect, Repeat } spread = Pad;
  Matrix transform = Identity;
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

// Shared by the definitions' files (svg_defs.cpp, svg_clip.cpp,
// svg_groups.cpp).
// The element's href, the plain one winning over the older xlink:href.
std::string_view hrefOf(const svgTag& t);
// The outline a path's stroke covers (dashed as the style says), in the
// path's own coordinates, flattened finely enough for drawing through m.
// `seen`: the box of the canvas it is drawn on (its coordinates, those m
// maps into); a path reaching far beyond it is first cut to it, so the
// outline costs what the box shows, not what the path spans.
Path strokeOutline(const Path& path, const Style& st, const Matrix& m, const std::optional<Rect>& seen);
// The path cut to box (CutToBox) when it reaches far beyond it, else as it
// is: a path within a few box sizes keeps, say, its dash pattern's phase.
Path cutFarTo(Path p, const Rect& box);
// How far a layer's stroke reaches from its path: a square cap's corner, or
// a miter's tip up to its limit (infinite for a miter never cut).
double strokeReach(const Style& st);
// A premultiplied colour with its opacity multiplied by k (channels
// limited to 255 and to the alpha).
RGBA scaledColor(RGBA c, double k);

// The drawing target's renderer: layers go to the current sink.
class svgRecorder final : public Renderer {
 public:
  explicit svgRecorder(Canvas& c) : c_(c) {}
  void RenderImage(const Image& img, const Matrix& m) override {
    Layer l;
    l.img = img;
    l.m = m;
    sink().push_back(std::move(l));
  }
  void RenderPath(const Path& path, const Style& style, const Matrix& m) override {
    Layer l;
    l.path = path;
    l.style = style;
    if (blend != BlendMode::Normal) l.style.Blend = blend;
    if (crisp) l.style.Crisp = true;
    l.m = m;
    sink().push_back(std::move(l));
  }
  void RenderText(const std::shared_ptr<const Text>& text, const Matrix& m) override {
    // Blended text is drawn as its glyphs' outlines, which blend as every
    // other path does (and are no longer text to select).
    if (blend != BlendMode::Normal) {
      text->RenderAsPath(*this, m, 0);
      return;
    }
    Layer l;
    l.text = text;
    l.m = m;
    sink().push_back(std::move(l));
  }
  std::pair<double, double> Size() const override { return c_.Size(); }
  void SetZIndex(int z) override { c_.SetZIndex(z); }

  std::vector<Layer>& sink() { return sinks.back(); }
  // The bottom sink holds what goes to the canvas.
  std::vector<std::vector<Layer>> sinks{1};
  // The mix-blend-mode of the element being drawn, given to every path
  // layer it draws (text as outlines).
  BlendMode blend = BlendMode::Normal;
  // The shape being drawn has crisp edges (shape-rendering).
  bool crisp = false;

 private:
  Canvas& c_;
};

struct svgCanvas {
  std::unique_ptr<Canvas> c;
  std::unique_ptr<svgRecorder> rec;
  std::unique_ptr<Context> ctx;
  size_t layers = 0;  // recorded so far
  double width = 0, height = 0, diagonal = 0;
};

class svgParser {
 public:
  explicit svgParser(std::string_view data) : data_(data), z_(data) {}
  SVGResult Run();

  // ---- values (svg_values.cpp, svg_colors.cpp) ------------------------------------
  // A value that cannot be read is noted (note, below) and answered as
  // absent, so that the declaration or attribute holding it is dropped.
  //
  // A length in user units, or none for an empty text or one that cannot be
  // read; em, ex and ch count in the current font size, rem in the root's,
  // vw, vh, vmin and vmax in the outermost viewport.
  std::optional<double> length(std::string_view s, double ref);
  // length, 0 when absent.
  double parseDimension(std::string_view s, double ref);
  // A number or percentage (as a fraction), or none.
  std::optional<double> number(std::string_view s);
  double parseNumber(std::string_view s);
  // Numbers separated by white space and/or one comma; signs and a second
  // decimal point also start a new number. Reading stops at the first
  // fault (recorded), keeping the numbers before it.
  std::vector<double> parsePoints(std::string_view s);
  // The same without recording: nullopt on a fault.
  static std::optional<std::vector<double>> numberList(std::string_view s);
  RGBA parseColor(std::string_view s);
  // A colour text in straight (not premultiplied) form, or nullopt when it
  // is no colour; currentColor is not handled here.
  std::optional<RGBA> readColor(std::string_view s);
  // A transform list of the attribute form, or with css of the CSS
  // property (comma-separated arguments with units, translateX and the
  // like, "none"); none when it cannot be read.
  std::optional<Matrix> transform(std::string_view s, bool css);
  // The attribute form; the identity when it cannot be read.
  Matrix parseTransform(std::string_view s);
  struct ViewBox {
    double w = 0, h = 0;  // millimetres
    double vb[4] = {0, 0, 0, 0};
    bool has = false;
  };
  ViewBox parseViewBox(std::string_view w, std::string_view h, std::string_view viewBox);
  // The matrix that fits the viewBox into a viewport of w × h placed at
  // (x, y), as preserveAspectRatio says.
  static Matrix viewBoxTransform(const double* vb, double x, double y, double w, double h,
                                 std::string_view preserveAspectRatio);
  static std::string parseUrlID(std::string_view s);

  // ---- errors -----------------------------------------------------------------------
  // Records msg at the current position: when none is recorded yet, or
  // always with replace.
  void record(const base::Error& msg, bool replace = false);
  // Ends the call with msg at the current position.
  void fatal(const base::Error& msg);
  // A value that cannot be read: never an error of the document, only a
  // debug-level note (at most kMaxNotes per document).
  void note(const base::Error& msg);
  const std::optional<base::Error>& Err() const { return err_; }

  // The canvas made for tests of the value readers: W × H millimetres, the
  // viewBox (when given) fitted into it.
  void initTarget(double W, double H, const double* viewBox);
  svgState& State() { return state_; }
  Context& Ctx() { return *target_.ctx; }

 private:
  // ---- first pass (svg_reader.cpp) -------------------------------------------------
  bool readAttributes(std::vector<std::string>& names,
                      std::map<std::string, std::string, std::less<>>& attrs);
  // After a <style> start tag: the sheet, up to and including its end tag.
  void readStyle(bool css);
  // A text or attribute value with the document's entities expanded and
  // character references decoded; "" after a fatal error past an entity limit.
  std::string decodeText(std::string_view v);
  bool buildTree();
  // Elements whose character data is drawn as text.
  bool textContent(int idx) const;
  // Gives an element written as prefix:name, with the prefix bound to the
  // SVG namespace here or on an ancestor, its local name.
  void resolvePrefix(svgTag& tag, int parent) const;

  // ---- styling (svg_style.cpp) -----------------------------------------------------
  void cascade();
  // Sets the element's inherited properties (and its transform on the
  // context) from its declarations; gives its opacity.
  double applyStyle(const svgTag& t);
  // The element's own transform (attribute, or the property in a style).
  std::optional<Matrix> elementTransform(const svgTag& t);
  void setProperty(std::string_view key, std::string_view val);
  bool readPaint(std::string_view val, svgPaint& out);
  double readFontSize(std::string_view val);

  // ---- the walk (svg_reader.cpp) ---------------------------------------------------
  void renderChildren(int idx);
  void renderElement(int idx);
  // The ends of renderElement's clip path and of a blend split inside an
  // isolated group: each takes the sink the element drew into, applies
  // itself, and passes the layers on. `backdropStart` is where the
  // group's own content begins in the sink beneath.
  void endClip(std::string_view clipRef, int idx);
  void endBlend(BlendMode mode, size_t backdropStart);
  // An element drawn in place of a `use`, with the use's style above it.
  void renderUse(int idx);
  // Not display:none, and its conditional attributes hold.
  bool rendered(const svgTag& t) const;
  bool conditionsHold(const svgTag& t) const;
  void flushSink(std::vector<Layer>&& layers);
  // Viewports (nested svg, symbol, marker): whether overflow cuts, the box
  // x, y, w, h of the current user space in canvas coordinates, and the
  // cut of layers to such a region.
  bool clipsOverflow(const svgTag& t) const;
  Path viewportRegion(double x, double y, double w, double h);
  void clipToRegion(std::vector<Layer>& layers, const Path& region);
  bool addLayers(size_t n);

  // ---- shapes and text (svg_shapes.cpp, svg_text.cpp) ------------------------------
  // The element's outline in user units; false when it has none.
  // With dots, also the points of its zero-length subpaths.
  bool shapePath(const svgTag& t, Path& out, std::vector<Point>* dots = nullptr);
  void drawShape(int idx);
  // Paints path (a shape's outline, m its drawing matrix) with the fill
  // (when withFill) and stroke in force; dots are the points of its
  // zero-length subpaths, which round and square caps draw.
  void paintShape(const Path& path, const std::vector<Point>& dots, const Matrix& m, bool withFill);
  // Whether a paint names a paint server that paints (a gradient with
  // stops, a line hatch pattern).
  bool paintServer(const svgPaint& p);
  // A text element: its runs laid out (textLayout), then drawn chunk by
  // chunk (textPainter).
  void drawText(int idx);
  class textLayout;
  class textPainter;
  // The character data within element idx, entities expanded, as a tref
  // draws it; read again from the document for elements whose character
  // data the tree does not keep.
  const std::string& characterData(int idx);
  // ---- fonts of text (svg_text_fonts.cpp) ------------------------------------------
  std::shared_ptr<FontFamily> fontFamily();
  // s cut where the face changes: face for what its font draws, the first
  // installed face that has a character for what it lacks (made at size
  // with opts and style); a character no face has stays with face, with a
  // warning.
  std::vector<std::pair<std::string, std::shared_ptr<const FontFace>>> fallbackPieces(
      const std::string& s, const std::shared_ptr<const FontFace>& face, double size,
      const std::vector<FaceOption>& opts, int style);
  std::shared_ptr<const Font> verticalForms(const std::shared_ptr<const Font>& font);

  // ---- definitions (svg_defs.cpp, svg_clip.cpp, svg_groups.cpp) --------------------
  int lookup(std::string_view id) const;
  // An inherited property's declared value for element idx: its own, else
  // the nearest ancestor's ("inherit" passed over).
  std::optional<std::string_view> inherited(int idx, std::string_view key) const;
  // A line hatch's paint, its colour scaled by opacity.
  Paint hatchPaint(const svgDef& def, double opacity);
  std::shared_ptr<const svgDef> gradientDef(int idx);
  std::shared_ptr<const svgDef> patternDef(int idx);
  std::shared_ptr<const svgDef> markerDef(int idx);
  void readStops(int idx, Grad& g);
  // Layers for a path drawn with gradient paints: each paint in its own
  // gradient space; the fallback paints where a gradient in bounding-box
  // units meets a shape without width or height.
  void paintLayers(const Path& path, const Style& style, const Matrix& m,
                   const std::shared_ptr<const svgDef>& fillDef,
                   const std::shared_ptr<const svgDef>& strokeDef, double fillAlpha,
                   double strokeAlpha, const Paint& fillFallback, const Paint& strokeFallback);
  void placeMarker(const svgDef& def, const std::string& prop, const Path& path, const Matrix& m,
                   double sw);
  // The box (canvas coordinates) in which a clip of the layers can show
  // anything, or none when it cannot be bounded.
  std::optional<Rect> clipSeen(const std::vector<Layer>& layers) const;
  // The box of the canvas drawn on now, in its own coordinates; none for
  // a canvas without a size.
  std::optional<Rect> targetBox() const;
  // The clip region of a clip-path reference, in canvas coordinates, for
  // element idx, whose user space maps to the canvas through m and which
  // drew layers; nullopt when the reference names no clip path. Children
  // reaching far beyond clipSeen's box are cut to it first.
  std::optional<Path> clipRegion(std::string_view ref, const Matrix& m, const std::vector<Layer>& layers,
                                 int idx);
  // Adds to box the bounds through m of the shapes of element idx and of
  // its groups' rendered children, painted or not.
  void geometryBounds(int idx, const Matrix& m, Rect& box, bool& any, size_t depth);
  // A translucent group's layers (their paints carrying its cumulative
  // opacity alpha) made to composite as the group drawn as one layer.
  void composeGroup(std::vector<Layer>& layers, double alpha);
  // A translucent element's layers (state_ still the element's) made into
  // one group layer of the given opacity, its fallback from composeGroup;
  // or into that fallback alone when the content cannot overlap, holds
  // what cannot take its own opacity back, or the layers kept for groups
  // would pass kMaxSVGLayers.
  void groupLayer(std::vector<Layer>& layers, double opacity);
  // Cuts layers to region, or with outside to what lies outside it.
  // Cuts a text layer l to region as its glyphs' outlines, adding them and
  // the text unpainted to out; false, nothing added, when the text lies
  // wholly inside the region or cannot be cut.
  bool cutText(const Layer& l, const Path& region, std::vector<Layer>& out);
  void clipLayers(std::vector<Layer>& layers, const Path& region, bool outside = false);
  // Counts values path values of clip work: false, the drawing ended with
  // kSVGTooMuchClipping, once the document's clips spent more than
  // kMaxSVGClipWork.
  bool spendClipWork(uint64_t values);
  // A blended element's layers inside an isolated group: blended where the
  // group's content drawn before (backdrop) lies beneath them, drawn as
  // normal elsewhere, where the group has nothing to blend with.
  void splitBlend(std::vector<Layer>& layers, BlendMode mode, const std::vector<Layer>& backdrop);

  static constexpr size_t kMaxNotes = 16;
  std::string_view data_;
  XMLTokenizer z_;
  size_t notes_ = 0;
  // What rem and the viewport units count in.
  double rootFontSize_ = 16;
  double viewportW_ = 0, viewportH_ = 0;
  // The document's own canvas (not a marker's), whose box is all that shows.
  const Canvas* root_ = nullptr;
  size_t pos_ = 0;  // where errors are placed
  std::optional<base::Error> err_;
  bool stop_ = false;  // a fatal error ends the walk
  // What was drawn otherwise than the document asks, each text once.
  std::vector<std::string> warnings_;
  void warn(std::string text) {
    for (const std::string& w : warnings_) {
      if (w == text) return;
    }
    warnings_.push_back(std::move(text));
  }
  svgCanvas target_;
  svgState state_;
  std::vector<svgTag> tags_;
  std::vector<cssRule> cssRules_;
  uint64_t selectorWork_ = 0;
  std::map<std::string, int, std::less<>> ids_;
  // The document's internal entities, and the characters their expansion
  // may still add to the whole document.
  SVGEntityMap entities_;
  size_t entityBudget_ = kMaxSVGEntityChars;
  std::map<int, std::shared_ptr<const svgDef>> defCache_;
  // Family lists to the family chosen for them (null: no font at all), and
  // single families to what loading them gave, so each loads once.
  std::map<std::string, std::shared_ptr<FontFamily>> fonts_;
  std::map<std::string, std::shared_ptr<FontFamily>> families_;
  std::set<std::string> styled_;  // family/style pairs tried
  // Families of the faces drawing characters the chosen ones lack, by
  // file, face and style; characters no face has (each warned once, in
  // the order met) and how many times one was left out.
  std::map<std::string, std::shared_ptr<FontFamily>> fallbacks_;
  std::set<char32_t> missing_;
  std::vector<char32_t> missingOrder_;
  std::size_t missingCount_ = 0;
  // The character data of elements referenced by tref, and how many more
  // bytes of the document may be read again for it (its size in all).
  std::map<int, std::string> characterData_;
  size_t rereadBudget_ = data_.size();
  // Each font's copy shaping the vertical forms of upright characters
  // (keyed by the font itself, which the key keeps alive).
  std::map<std::shared_ptr<const Font>, std::shared_ptr<const Font>> verticalForms_;
  std::set<int> active_;  // uses, markers and clip paths being drawn: no cycles
  size_t depth_ = 0;
  size_t visits_ = 0;
  // Where the innermost isolated group (isolation:isolate, or opacity
  // below 1) began: the layer count, and the sink depth and position its
  // content goes to; none outside such groups.
  struct svgIsolation {
    size_t layers = 0, depth = 0, start = 0;
  };
  std::optional<svgIsolation> isolated_;
  size_t backdropWork_ = 0;  // backdrop layers merged for blends so far
  uint64_t clipWork_ = 0;    // path values given to clip intersections so far
  size_t groupStored_ = 0;   // layers kept in group layers so far
  // A use's width and height, given to the nested svg it draws.
  struct svgUseSize {
    int target = -1;
    std::string_view w, h;
  };
  std::optional<svgUseSize> useSize_;
};

}  // namespace folivant::canvas
