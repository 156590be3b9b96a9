// The page renderer: one page of a template, merged with one data record,
// drawn onto a drawing Context of the engine.
//
//   Renderer r = service.BaseRenderer().forTemplate(tmpl);
//   canvas::Canvas page(w, h);
//   canvas::Context ctx(page);
//   FV_TRY(r.RenderPage(ctx, tmpl.Pages[0], tmpl.Settings, 0, 1, tmpl.Name, &record, nullptr));
//
// `RenderPage` paints the background, then every visible element whose
// condition holds in ascending z-index (equal z-indices in page order), each
// in its own frame with its drop shadow, then the header and footer and, for
// previews, the print guides. The context's origin is the bottom-left corner
// of the trimmed page, one unit one millimetre.
//
// The element frame: an element's position is the top-left corner of its box
// in millimetres from the page's top-left corner; its rotation turns it
// clockwise about the box centre. Every drawer works in the local frame that
// `RenderElement` sets up: origin at the box's bottom-left corner, x to the
// right, y upwards, millimetres, rotation (and for text the horizontal shear)
// already applied.
//
// Drawing never writes into the template, its pages or its elements: the
// drawing order is the renderer's own view, built per call, and every drawer
// receives the element read-only. Several pages, also of one template object,
// may therefore be drawn at once on different threads.
//
// The element drawers are members of Renderer, each in a file of its own
// (shape_element.cpp, text_element.cpp, ...): `RenderElement` dispatches to
// them on the exact type text.
//
// Thread safety: a Renderer is a plain value that nothing changes after
// forTemplate; its operations are const and may run on any number of threads
// at once, each with its own Context (a Context is one thread's). The only
// shared state reached is the PDF service's font family cache, which locks
// itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "applog/applog.h"
#include "base/error.h"
#include "base/value.h"
#include "canvas/context.h"
#include "canvas/font.h"
#include "canvas/geom/path.h"
#include "fontpkg/bundle.h"
#include "models/element.h"
#include "models/page.h"
#include "models/page_settings.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::pdf {

class Service;

// A loaded font family, shared read-only by every drawing that uses it.
using FontFamilyPtr = std::shared_ptr<const canvas::FontFamily>;

// ---- options ---------------------------------------------------------------

// How one page is drawn; all false when the caller passes none.
struct PageRenderOptions {
  // The seven form-field types are not drawn at all (the PDF export turns
  // them into interactive fields later).
  bool SkipFormFields = false;
  // After header and footer the print guides are drawn (previews).
  bool DrawGuides = false;
  // A failing element, header or footer fails the page instead of being
  // logged as a warning.
  bool Strict = false;
};

// ---- colours ------------------------------------------------------------------

// An 8-bit colour that is not premultiplied. `RGBA()` gives the 16-bit
// premultiplied channels, so canvas::rgbaColor(c) turns it into the engine's
// premultiplied colour.
struct NRGBA {
  uint8_t R = 0, G = 0, B = 0, A = 0;

  std::array<uint32_t, 4> RGBA() const {
    const uint32_t a = uint32_t{A} * 0x101;
    return {uint32_t{R} * 0x101 * a / 0xffff, uint32_t{G} * 0x101 * a / 0xffff,
            uint32_t{B} * 0x101 * a / 0xffff, a};
  }
  friend bool operator==(const NRGBA&, const NRGBA&) = default;
};

// The one reader of colour text. "" and exactly "transparent" give the fully
// transparent colour; one leading "#" is dropped; 3 hex digits (each times
// 17), 6 or 8 (with alpha) are read, any other length gives opaque black.
// Reading stops at the first character that is not a hex digit: channels read
// so far keep their values, a pair cut after one digit takes that digit's
// value, later channels stay 0 (alpha 255 unless read). Never fails.
NRGBA parseColor(std::string_view text);

// The style's opacity when it lies in (0, 1], else 1.
double elementOpacity(const models::Style& style);

// parseColor of the text with its alpha replaced by floor(alpha × opacity + 0.5).
NRGBA colorWithOpacity(std::string_view text, double opacity);

// The engine's premultiplied colour of c.
inline canvas::RGBA canvasColor(NRGBA c) { return canvas::rgbaColor(c); }

// ---- font choice ----------------------------------------------------------------

// The drawing engine's style of the style's `font_weight` and `font_style`
// (trimmed, any case): weight words and numbers 100..900 to the weight
// indexes 1..8 (400, empty and unknown words regular 0), plus the italic bit
// 256 for "italic" or "oblique".
canvas::FontStyle fontStyleFor(const models::Style& style);

// ---- record values ------------------------------------------------------------------

// The value at a dotted path: each part a key of the current record; a value
// met before the last part must itself be a record (lists are not indexed).
// Not found: std::nullopt. A found null is a present null Value.
std::optional<base::Value> getFieldValueRaw(const base::Record* record, std::string_view path);

// The value text form of the value at the path; "" when not found or null.
std::string getFieldValue(const base::Record* record, std::string_view path);

// The value text form: text unchanged, booleans "true"/"false", integers in
// decimal, floats in the shortest %v form (1e+06, 123456, 0.0001), lists
// "[a b]", records "map[k:v ...]" in key order, null "" at every depth.
std::string valueText(const base::Value& v);

// The chart points of a bound list of records: per record the field
// `chart_value_field` ("value" when empty) as a finite number not below 0
// (a number, or text that trimmed reads as one), else the record is skipped;
// the label is the field `chart_label_field` ("label") in the value text
// form, "" when missing or null. Items that are not records are skipped.
std::vector<models::ChartPoint> chartPointsFromRecords(const base::ValueList& records,
                                                       const models::Element& element);

// ---- diagnostics ----------------------------------------------------------------------

// Whether DebugLog writes anything (the process logger takes debug records).
bool DebugLogEnabled();
// Writes the detail text as the debug record "PDF diagnostic" with the one
// attribute "detail" to the process logger.
void debugLogText(std::string detail);

// The debug diagnostic of all PDF code: printf-style formatting (Go's verbs,
// base::Sprintf), written only when debug logging is on.
template <class... A>
void DebugLog(std::string_view format, const A&... args) {
  if (!DebugLogEnabled()) return;
  debugLogText(base::Sprintf(format, args...));
}

// The outline a drop shadow follows for an element (shadow.cpp), or none.
std::optional<canvas::Path> elementShadowPath(const models::Element& element);

// ---- the renderer ----------------------------------------------------------------------

class Renderer {
 public:
  // The base renderer of a service: only `service` is set.
  Renderer() = default;
  explicit Renderer(Service* svc) : service(svc) {}

  // A copy of this renderer bound to one template: its font bundle, default
  // font reference, language (locale) and formatting locale (format_locale,
  // else the locale's default formatting tag).
  Renderer forTemplate(const tmpl::Template& t) const;

  // Draws the whole page (see the top of this file). `record` and `options`
  // may be null. Errors: with Strict, "render element %q: %w" or the header/
  // footer error; otherwise failures are logged as warnings and the page
  // goes on.
  [[nodiscard]] base::Status RenderPage(canvas::Context& ctx, const models::Page& page,
                                        const models::PageSettings& settings, int pageIndex,
                                        int pageCount, std::string_view templateName,
                                        const base::Record* record,
                                        const PageRenderOptions* options) const;

  // Draws one element in its frame; the context's state is saved before and
  // restored after, whatever happens. Unknown types fail with
  // "unknown element type: %s".
  [[nodiscard]] base::Status RenderElement(canvas::Context& ctx, const models::Element& element,
                                           double pageHeight, const base::Record* record) const;

  // Whether the element's condition lets it appear: empty (trimmed) passes;
  // a condition that cannot be evaluated passes too (and is logged).
  bool elementPasses(const models::Element& element, const base::Record* record) const;

  // The page header and footer in the template's default family.
  // Errors: "render page header font: %w", "render page footer font: %w".
  [[nodiscard]] base::Status renderHeaderFooter(canvas::Context& ctx, int pageIndex, int pageCount,
                                                std::string_view templateName,
                                                const models::PageSettings& settings) const;

  // Fills the page rectangle with the background colour (a transparent fill
  // for an empty or "transparent" colour); leaves it as the current fill.
  void drawBackground(canvas::Context& ctx, const models::PageSettings& settings) const;

  // The element text bound to the record: with empty content and a binding,
  // the bound field's value text (else the binding's fallback); otherwise the
  // content's placeholders evaluated in the formatting locale.
  std::string resolveBindings(std::string_view content, const models::Binding* binding,
                              const base::Record* record) const;

  // The family of a style's `font_family` / `font_ref`: the template's
  // packaged binding when one applies, else the system family of that name,
  // else the template's default family. Error: "failed to load font: %w", or
  // a packaged binding's error unchanged.
  [[nodiscard]] base::Result<FontFamilyPtr> fontFor(const models::Style& style) const;
  // The binding ref to use for a family: the default font ref for an empty
  // family; the given ref when the bundle binds it for a family of the same
  // NormalizeName key; else "".
  std::string packagedRef(std::string_view family, std::string_view ref) const;
  // fontFor of an empty style: the template's default family.
  [[nodiscard]] base::Result<FontFamilyPtr> defaultFont() const;
  // "Noto Sans JP" for a language that normalises to "ja", else "Helvetica".
  std::string defaultFamilyName() const;

  // ---- element drawers (one file each); all draw in the element's frame ----

  // "shape" (shape_element.cpp); never fails.
  [[nodiscard]] base::Status renderShape(canvas::Context& ctx, const models::Element& element) const;
  // The drop shadow of an outline with the style's shadow fields
  // (shadow.cpp); saves and restores the drawing state; never fails.
  void drawShadow(canvas::Context& ctx, const std::optional<canvas::Path>& outline,
                  const models::Style& style) const;
  // The seven form-field types' on-page look (form_field_look.cpp); never
  // fails. The record is used only for bound values.
  [[nodiscard]] base::Status renderFormElement(canvas::Context& ctx, const models::Element& element,
                                               const base::Record* record) const;
  // Trim line, margin box and fold lines of a preview (page_guides.cpp).
  void drawPageGuides(canvas::Context& ctx, const models::PageSettings& settings) const;
  // "text" (text_element.cpp); an element with text runs goes to renderRichText.
  [[nodiscard]] base::Status renderText(canvas::Context& ctx, const models::Element& element,
                                        const base::Record* record) const;
  [[nodiscard]] base::Status renderRichText(canvas::Context& ctx, const models::Element& element,
                                            const base::Record* record) const;
  // "image" and the two image paths also used by barcodes and charts
  // (image_element.cpp). The opacity handed to the paths is already clamped.
  [[nodiscard]] base::Status renderImage(canvas::Context& ctx, const models::Element& element,
                                         const base::Record* record) const;
  [[nodiscard]] base::Status renderSVG(canvas::Context& ctx, std::string_view svg, std::string_view fit,
                                       double width, double height, double opacity) const;
  [[nodiscard]] base::Status renderRasterImage(canvas::Context& ctx, std::string_view bytes,
                                               std::string_view fit, double width, double height,
                                               double opacity) const;
  // The drawing half of renderRasterImage: decoded, upright pixels placed
  // into the box with the fit. Barcodes hand their raster in directly.
  [[nodiscard]] base::Status drawRasterImage(canvas::Context& ctx, platform::image::Image img,
                                             std::string_view fit, double width, double height,
                                             double opacity) const;
  // "table" (table_element.cpp).
  [[nodiscard]] base::Status renderTable(canvas::Context& ctx, const models::Element& element,
                                         const base::Record* record) const;
  // "grid" (grid_element.cpp).
  [[nodiscard]] base::Status renderGrid(canvas::Context& ctx, const models::Element& element) const;
  // "barcode" (barcode_element.cpp).
  [[nodiscard]] base::Status renderBarcode(canvas::Context& ctx, const models::Element& element,
                                           const base::Record* record) const;
  // "chart" (chart_element.cpp).
  [[nodiscard]] base::Status renderChart(canvas::Context& ctx, const models::Element& element,
                                         const base::Record* record) const;

  // ---- fields (set by the constructor and forTemplate only) ----
  Service* service = nullptr;      // source of font families; not owned
  fontpkg::BundlePtr fonts;        // the template's font bundle, may be null
  std::string defaultFontRef;      // binding for styles that name no family
  std::string language;            // the template's locale
  std::string formatLocale;        // regional formatting of bindings
};

// The header and footer text: one left-to-right pass replacing the exact
// tokens "{{page.number}}", "{{page.count}}" and "{{template.name}}".
std::string fillHeaderFooterTokens(std::string_view content, int pageNumber, int pageCount,
                                   std::string_view templateName);

// True for the seven form-field element types.
bool isFormFieldType(std::string_view type);

}  // namespace folivant::pdf
