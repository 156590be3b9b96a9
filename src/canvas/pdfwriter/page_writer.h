// pdfPageWriter: one page being drawn (internal to the module).
//
// The page's content stream is built in memory (`buf`) as a single line of
// operators, each group printed with one leading space; the page's initial
// transform (k = 72/25.4 in both directions) makes every later coordinate a
// millimetre. The writer remembers the graphics state it has written and
// prints an operator only when the value changes, so the remembered state
// always equals the state in force at that point of the stream.
//
// Resources made here live per page: opacity states "A0", "A1", ... (one per
// distinct opacity), shading patterns "P0", "P1", ... (one per distinct
// pattern dictionary) and groups "G0", "G1", ... (one form per group, in
// the order they end).
//
// A group is drawn into a buffer of its own and becomes a transparency
// group form, painted where it began with its opacity. The form's content
// starts as a transparency group starts (alpha 1, the rest of the state as
// at the painting), and the state after the painting is the one before
// it. Forms are written with the page, sharing its final resources, so a
// drafted page's forms name the same fonts and images as the page.
//
// Thread safety: one thread at a time, with its file writer.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "canvas/font.h"
#include "canvas/gradient.h"
#include "canvas/geom/matrix.h"
#include "canvas/geom/rect.h"
#include "canvas/paint.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/pdfwriter/pdf_text.h"
#include "canvas/pdfwriter/pdf_value.h"
#include "canvas/renderer.h"

namespace folivant::canvas {
class Capper;
class Joiner;
}  // namespace folivant::canvas

namespace folivant::canvas::pdfwriter {

// Millimetres to points: the double nearest 72/25.4.
inline constexpr double kPointsPerMM = 72.0 / 25.4;

class pdfWriter;

// A font's glyph codes on a page drafted apart from its document: the codes
// the document had given when drafting began (`base`, null for a font it
// had not used), then the glyphs new to it, numbered on from there in order
// of first use.
struct draftCodes {
  const FontSubsetter* base = nullptr;
  size_t baseSize = 1;  // a font's list starts with glyph 0
  std::map<uint16_t, uint16_t> added;
  std::vector<uint16_t> addedList;
  // The characters each added glyph first stood for.
  std::map<uint16_t, std::string> texts;
  uint16_t Get(uint16_t glyph);
};

// What a drafted page takes from its document once placed, in the order
// the page first used it: a font, as the page's "F<i>" resource, or an
// image object, as its "Im<i>" resource.
struct draftUse {
  std::string name;
  // A font.
  std::shared_ptr<const Font> font;
  bool vertical = false, standard = false;
  // An image: its object, soft mask and their digest.
  std::optional<Stream> image, mask;
  base::Sha256Digest digest{};
  // Or, for an image whose streams were reused from an equal one (the logo
  // of every page), those streams and its size: the object is built from
  // them only if the document has not written an equal one yet.
  std::optional<ImageStreams::Prepared> streams;
  int width = 0, height = 0;
  bool isImage() const { return image.has_value() || streams.has_value(); }
};

// The document side of a page drafted apart from any document.
struct pageDraft {
  std::shared_ptr<const GlyphCodes> codes;
  bool compress = true;
  ImageStreams* imageStreams = nullptr;
  std::map<const Font*, draftCodes> fonts;
  std::vector<draftUse> uses;
  int fontCount = 0, imageCount = 0;
  // The content stream once drafting ended, deflated when compress is set.
  std::string content;
};

class pdfPageWriter {
 public:
  pdfPageWriter(pdfWriter* pdf, double width, double height);

  // ---- content buffer -----------------------------------------------------------
  std::string buf;
  // Appends " " and the dec form of v.
  void num(double v);
  // Appends text as is.
  void put(std::string_view s) { buf += s; }

  // ---- document side -----------------------------------------------------------
  // The document; null while the page is drafted apart from one.
  pdfWriter* pdf;
  // While drafted apart, and once placed until written: what it takes from
  // the document and its finished content stream.
  std::unique_ptr<pageDraft> draft;
  double width, height;
  Dict resources;
  Array annots;

  // Puts the initial transform to millimetres at the start of the content.
  void openContent();
  // Ends drafting: the content stream made final (and deflated).
  void finishDraft();
  // Writes the content stream and the page object; answers the page's number.
  int64_t writePage(int64_t parent);
  void AddLink(std::string_view target, double x0, double y0, double x1, double y1);
  void AddAnchor(std::string_view name, double x0, double y0, double x1, double y1);
  void AddOutline(std::string_view title, int level, double y);

  // ---- groups (groups.cpp) --------------------------------------------------------
  // A finished group: its content stream (deflated once a drafted page's
  // drafting ends) and box (mm).
  struct groupForm {
    std::string content;
    Rect box;
  };
  std::vector<groupForm> forms;  // "G<i>" is forms[i]
  // Starts a group of opacity (0..1) holding what is drawn until EndGroup;
  // box (mm) bounds what it draws.
  void BeginGroup(double opacity, const Rect& box);
  // Ends the group begun last and paints it.
  void EndGroup();
  // Inside a group: patterns map onto the form's space (millimetres)
  // rather than the page's default space.
  bool InGroup() const { return !openGroups_.empty(); }
  // Writes the forms under numbers entered in the resources as "G<i>", each
  // with a copy of the final resources.
  void writeForms();

  // ---- graphics state (remembered values; PDF's initial state) --------------------
  std::vector<std::pair<double, std::string>> graphicsStates;  // opacity -> "A%d"
  double alpha = 1.0;
  std::vector<std::pair<BlendMode, std::string>> blendStates;  // mode -> "B%d"
  BlendMode blend = BlendMode::Normal;
  Paint fill = Paint::FromColor({0, 0, 0, 255});
  Paint stroke = Paint::FromColor({0, 0, 0, 255});
  double lineWidth = 1.0;
  int lineCap = 0;
  int lineJoin = 0;
  double miterLimit = 10.0;
  std::vector<double> dashes{0.0};  // pattern with the phase appended

  // Sets the opacity, ending any soft mask in force.
  void SetAlpha(double a);
  // The blend mode of what is painted next (opacity.cpp).
  void SetBlend(BlendMode mode);
  void SetFill(const Paint& p, const Matrix& view);
  void SetStroke(const Paint& p, const Matrix& view);
  void SetLineWidth(double w);
  void SetLineCap(const std::shared_ptr<const Capper>& capper);
  void SetLineJoin(const std::shared_ptr<const Joiner>& joiner);
  void SetDashes(double phase, const std::vector<double>& pattern);

  std::string getOpacityGS(double a);
  std::string getPattern(const Gradient& g, const Matrix& view);
  // Whether the shadings of the patterns chosen next extend beyond their
  // last stop (false while the parts of a split gradient before its last
  // are painted; see gradientParts).
  bool shadeToEnd = true;

  // ---- soft masks for gradients whose stops differ in opacity (shading.cpp) ------
  // A mask is a luminosity group painting the gradient's opacities in gray
  // over the page; its state "M<i>" is entered with the page when written.
  struct maskForm {
    Dict shading;
    std::string content;
    friend bool operator==(const maskForm&, const maskForm&) = default;
  };
  std::vector<maskForm> masks;  // "M<i>" is masks[i]
  // The mask state in force ("" for none).
  std::string mask;
  // The state naming the mask of g under view.
  std::string getMask(const Gradient& g, const Matrix& view);
  // Ends the mask in force, if any.
  void clearMask();
  // Enters the masks' states in the resources and writes their forms.
  void writeMasks();

  // ---- text state and text objects (pdf_text.cpp) ---------------------------------
  pdfTextState textState;
  void StartTextObject();
  void EndTextObject();
  // standard: the font is shown as its standard PDF font (see pdf_fonts.h).
  void SetFont(const std::shared_ptr<const Font>& font, text::Direction dir, double size, bool standard);
  // The resource name of a font on a drafted page.
  std::string draftFontName(const std::shared_ptr<const Font>& font, bool vertical, bool standard);
  void SetTextPosition(const Matrix& n);
  void SetTextRenderMode(int r);
  void SetTextCharSpace(double c);
  void WriteText(WritingMode mode, const std::vector<TextItem>& items);
  // WriteText of the one item `glyphs`, without copying them into an item.
  void WriteGlyphs(WritingMode mode, const std::vector<text::Glyph>& glyphs);

  // ---- images (pdf_images.cpp) -------------------------------------------------------
  // enc is the document's ImageEncoding.
  void DrawImage(const Image& img, int enc, const Matrix& m);
  // The image object and soft mask of img as they will be written, and their
  // digest (which decides whether an equal object was written before).
  struct ImageObject {
    Stream image;
    std::optional<Stream> mask;
    base::Sha256Digest digest{};
  };
  ImageObject imageObject(const Image& img, int enc, ImageStreams* prepared);
  // The object of a W × H image written from lossless streams, with the
  // streams' digest when they carry one, else its own.
  static ImageObject losslessImage(int W, int H, ImageStreams::Prepared p);
  // The XObject resource name of img on this page.
  std::string imageName(const Image& img, int enc);

 private:
  // The page (or enclosing group) while a group is drawn: its buffer and
  // the remembered state the painting returns to.
  struct openGroup {
    std::string buf;
    double opacity = 1, alpha = 1;
    BlendMode blend = BlendMode::Normal;
    Paint fill, stroke;
    double lineWidth = 1, miterLimit = 10;
    int lineCap = 0, lineJoin = 0;
    std::vector<double> dashes;
    pdfTextState text;
    Rect box;
  };
  std::vector<openGroup> openGroups_;  // innermost last

  void setPaint(const Paint& p, const Matrix& view, bool isStroke);
  void setAlphaOnly(double a);
  void writeGlyphRun(const std::vector<text::Glyph>& glyphs, size_t from, size_t to, bool& first);
  // Shaped glyphs as runs, with an adjustment where an advance differs from the font's.
  void writeShapedGlyphs(WritingMode mode, const std::vector<text::Glyph>& glyphs, bool& first);
  // Turns the text matrix for sideways glyphs in vertical text.
  void turnSideways(WritingMode mode, const std::vector<text::Glyph>& glyphs);
};

// PDF's name of a blend mode ("Multiply", ...; "Normal").
std::string_view pdfBlendModeName(BlendMode mode);

// Whether a join can be left to PDF's own stroking: not the arcs join, not a
// miter join with a NaN limit or without the bevel as its gap joiner. A
// missing joiner is the default miter join.
bool nativeJoiner(const std::shared_ptr<const Joiner>& joiner);

// Writes path drawn with style under view to the page; r receives the
// hatch tiles (the PDF renderer itself).
void renderPath(Renderer& r, pdfPageWriter& pw, const Path& path, const Style& style,
                const Matrix& view);

// A paint the page can write: a gradient without stops paints nothing, a
// gradient with one stop paints that colour, a gradient of an unknown kind
// paints nothing. Patterns and colours come back unchanged.
Paint normalizePaint(const Paint& p);

// A gradient of many stops in parts of a few stops each, in the order
// they are painted: the last part first, then each part before it over
// what its last stop reaches, its shading not extended beyond that stop
// (each part is painted with shadeToEnd false but the first). Viewers
// sample a shading's colours at a fixed count over its whole range; a
// gradient of many periods (a repeated or reflected one) would lose its
// ramps to that sampling in one shading. Empty when g needs no parts:
// few stops, or stops that differ in opacity (painted through one mask).
std::vector<std::shared_ptr<Gradient>> gradientParts(const Gradient& g);

// The function dictionary over a stop list (at least two stops).
Dict patternGradFunction(const std::vector<Stop>& stops);
// The type 2 function between two stop colours.
Dict patternStopFunction(RGBA c0, RGBA c1);
// Whether the stops of g differ in opacity: such a gradient is painted
// opaque through a soft mask of its opacities.
bool stopsDifferInAlpha(const Gradient& g);
// (c / 255) / (A / 255) per colour channel; 0 0 0 for a transparent colour.
std::array<double, 3> unpremultiply(RGBA c);

}  // namespace folivant::canvas::pdfwriter
