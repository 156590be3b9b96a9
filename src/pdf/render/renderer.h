// The page renderer: one page of a template, merged with one data record,
// drawn onto a drawing Context of the engine.
//
//   FontFamilies families;
//   Renderer r = Renderer(&families).forTemplate(tmpl);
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
// shared state reached is the font family cache (FontFamilies, fonts.h),
// which locks itself, and the faces the renderer made, which each thread
// keeps apart (faceOf).
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "canvas/context.h"
#include "canvas/font.h"
#include "canvas/geom/path.h"
#include "fontpkg/bundle.h"
#include "models/element.h"
#include "models/page.h"
#include "models/page_settings.h"
#include "pdf/render/fonts.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::pdf {

class FontFamilies;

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
  // When set, every element drawn (visible, its condition holding; form
  // fields too when they are skipped) whose link target is not blank is
  // added here in drawing order, so the caller writes the page's links
  // without walking the elements again.
  std::vector<const models::Element*>* Linked = nullptr;
};

// Whether the element carries a link target (one that is not blank).
bool hasLinkTarget(const models::Element& element);

// ---- the renderer ----------------------------------------------------------------------

class Renderer {
 public:
  // A base renderer: only `families` is set (none: every font lookup fails).
  Renderer() = default;
  explicit Renderer(FontFamilies* f) : families(f) {}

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

  // The one walk of a page's elements, whichever way the page is drawn
  // (vectors here, layers of a blend-mode composite): every visible element
  // whose condition holds, in drawing order, its link noted (Linked), form
  // fields left out with SkipFormFields, handed to `draw`. One error rule:
  // a failing element fails the page with Strict ("render element %q: %w"),
  // otherwise it is logged as a warning and the walk goes on.
  using ElementDraw = std::function<base::Status(const models::Element& element)>;
  [[nodiscard]] base::Status walkPageElements(const models::Page& page, const base::Record* record,
                                              const PageRenderOptions& options, const ElementDraw& draw) const;
  // Header and footer, then with DrawGuides the guides, under the same
  // rule: a failing header or footer fails the page with Strict only.
  [[nodiscard]] base::Status drawPageChrome(canvas::Context& ctx, int pageIndex, int pageCount,
                                            std::string_view templateName, const models::PageSettings& settings,
                                            const PageRenderOptions& options) const;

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
  // The face of `family` at `size` points in the style and colour. The
  // calling thread gets the same face object for the same family, size,
  // style and colour while this renderer or a copy of it lives (up to
  // kThreadFaces faces; then it starts over), so a text laid out in it on
  // one page is shared, not copied, on the next (see canvas::TextMemo).
  // Another renderer (forTemplate makes a new one), or another thread,
  // gets faces of its own; the faces go with the last copy of the renderer.
  std::shared_ptr<const canvas::FontFace> faceOf(const FontFamilyPtr& family, double size, canvas::FontStyle style,
                                                 canvas::RGBA color) const;
  static constexpr std::size_t kThreadFaces = 64;
  // Holds a text drawn in one of faceOf's faces until the thread's next
  // page after this one is walked (walkPageElements), up to kHeldTexts a
  // page: the next page finds the same text in the memo and shares it
  // instead of a copy. Held texts go with the faces.
  void holdText(const std::shared_ptr<const canvas::Text>& text) const;
  static constexpr std::size_t kHeldTexts = 4096;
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
  // What the drawing could not do as the document asks (a blend mode it
  // lacks) goes to `warnings` when given; characters of its texts no
  // installed font has are noted for `element` (glyph-missing) when given.
  [[nodiscard]] base::Status renderSVG(canvas::Context& ctx, std::string_view svg, std::string_view fit,
                                       double width, double height, double opacity,
                                       std::vector<std::string>* warnings = nullptr,
                                       const models::Element* element = nullptr) const;
  // Pixels come in sRGB: a picture with a colour profile of its own is
  // converted through it; a profile that cannot be used leaves the colours
  // as stored and says why in `profileNote` (when given).
  [[nodiscard]] base::Status renderRasterImage(canvas::Context& ctx, std::string_view bytes,
                                               std::string_view fit, double width, double height,
                                               double opacity, std::string* profileNote = nullptr) const;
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
  FontFamilies* families = nullptr;  // source of font families; not owned
  fontpkg::BundlePtr fonts;          // the template's font bundle, may be null
  std::string defaultFontRef;        // binding for styles that name no family
  std::string language;              // the template's locale
  std::string formatLocale;          // regional formatting of bindings

 private:
  struct faceTables;
  static std::shared_ptr<const faceTables> newFaceTables();
  // Starts the thread's next page: the texts held since the page before
  // the last are let go.
  void turnPage() const;
  std::shared_ptr<const faceTables> faces_ = newFaceTables();  // shared by the copies
};

// A page's elements in drawing order: ascending z-index, equal ones in list
// order. Every walk over a page in drawing order (drawing, compositing,
// links, annotations, form fields) uses this view.
std::vector<const models::Element*> orderedElements(const models::Page& page);

// The header and footer text: one left-to-right pass replacing the exact
// tokens "{{page.number}}", "{{page.count}}" and "{{template.name}}".
std::string fillHeaderFooterTokens(std::string_view content, int pageNumber, int pageCount,
                                   std::string_view templateName);

// True for the seven form-field element types.
bool isFormFieldType(std::string_view type);

}  // namespace folivant::pdf
