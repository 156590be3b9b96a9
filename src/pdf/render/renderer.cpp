/*
 * Draws one template page onto a context by painting the background, walking the elements and then
 * adding the header, footer and optional guides. The walk sorts pointers to the elements, filters
 * them by visibility, condition and form-field option, and hands each one that is left to a
 * callback; for a page that callback is the single-element drawer. That drawer moves the origin to
 * the element's box, applies rotation and shear, draws the shadow and picks a drawer by type.
 * Failures travel back as a status, and the walk and the chrome step each decide whether it ends
 * the page or becomes a warning. Per-thread text caching relies on the walk starting a new page
 * before its first element.
 */
#include "pdf/render/renderer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "applog/applog.h"
#include "base/ascii.h"
#include "base/fmt.h"
#include "canvas/geom/path.h"
#include "canvas/geom/shapes.h"
#include "expr/expr.h"
#include "i18n/locale.h"
#include "pdf/content/color.h"
#include "pdf/content/debug_log.h"
#include "pdf/render/color.h"
#include "pdf/render/shadow.h"
#include "template/template.h"

namespace folivant::pdf {

namespace {

std::string matrixText(const canvas::Matrix& m) {
  return base::Sprintf("[[%.4f, %.4f, %.4f], [%.4f, %.4f, %.4f]]", m[0][0], m[0][1], m[0][2], m[1][0],
                       m[1][1], m[1][2]);
}

// Saves the context's state and restores it on every way out.
class StateGuard {
 public:
  // Each guard pairs one Push with one Pop, so an early return in the middle of drawing cannot
  // leave a transform behind for the next element.
  explicit StateGuard(canvas::Context& ctx) : ctx_(ctx) { ctx_.Push(); }
  ~StateGuard() { ctx_.Pop(); }
  // Copying is ruled out because a copy would pop a second time for a single push.
  StateGuard(const StateGuard&) = delete;
  StateGuard& operator=(const StateGuard&) = delete;

 private:
  canvas::Context& ctx_;
};

}  // namespace

std::vector<const models::Element*> orderedElements(const models::Page& page) {
  // The pointers refer into page.Elements, so they hold only while that list is neither resized
  // nor destroyed.
  std::vector<const models::Element*> order;
  order.reserve(page.Elements.size());
  for (const models::Element& e : page.Elements) order.push_back(&e);
  // Stability keeps list order among equal z-indices: z-values 2, 0, 2 give the second element,
  // then the first, then the third.
  std::stable_sort(order.begin(), order.end(),
                   [](const models::Element* a, const models::Element* b) { return a->ZIndex < b->ZIndex; });
  return order;
}

bool isFormFieldType(std::string_view type) {
  // This list decides both what SkipFormFields leaves out and what RenderElement sends to
  // renderFormElement, so a new field type has to be added here to get either.
  return type == models::kElementTextField || type == models::kElementTextareaField ||
         type == models::kElementCheckboxField || type == models::kElementRadioGroup ||
         type == models::kElementDropdownField || type == models::kElementDateField ||
         type == models::kElementSignatureField;
}

Renderer Renderer::forTemplate(const tmpl::Template& t) const {
  Renderer r = *this;
  // The plain copy above still shares the source renderer's face tables; new ones keep this
  // template's faces and held texts apart from it.
  r.faces_ = newFaceTables();
  r.fonts = t.FontBundle();
  r.defaultFontRef = t.DefaultFontRef;
  r.language = t.Locale;
  r.formatLocale = t.FormatLocale.empty() ? i18n::DefaultFormattingTag(t.Locale) : t.FormatLocale;
  return r;
}

void Renderer::drawBackground(canvas::Context& ctx, const models::PageSettings& settings) const {
  const auto [w, h] = settings.GetDimensions();
  ctx.SetFillColor(canvasColor(parseColor(settings.BackgroundColor)));
  ctx.DrawPath(0, 0, canvas::Rectangle(w, h));
}

bool Renderer::elementPasses(const models::Element& element, const base::Record* record) const {
  if (base::TrimASCIISpace(element.Condition).empty()) return true;
  const expr::ConditionResult r = expr::EvalCondition(element.Condition, record);
  // The error is checked before the visible flag, so a broken condition shows the element rather
  // than silently dropping content.
  if (r.error) {
    DebugLog("[Render] element %s condition %q: %v", element.ID, element.Condition, *r.error);
    return true;
  }
  return r.visible;
}

bool hasLinkTarget(const models::Element& element) {
  for (char c : element.LinkTarget) {
    // The cast matters for UTF-8 text: bytes above 127 may be negative as char, which isspace does
    // not accept.
    if (!std::isspace(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

base::Status Renderer::RenderPage(canvas::Context& ctx, const models::Page& page,
                                  const models::PageSettings& settings, int pageIndex, int pageCount,
                                  std::string_view templateName, const base::Record* record,
                                  const PageRenderOptions* options) const {
  const PageRenderOptions opts = options ? *options : PageRenderOptions{};
  drawBackground(ctx, settings);
  const double pageHeight = settings.GetDimensions().second;
  // A failed walk returns here, so neither header, footer nor guides are drawn, while whatever was
  // already painted stays on the context.
  FV_TRY(walkPageElements(page, record, opts, [&](const models::Element& element) {
    return RenderElement(ctx, element, pageHeight, record);
  }));
  return drawPageChrome(ctx, pageIndex, pageCount, templateName, settings, opts);
}

base::Status Renderer::walkPageElements(const models::Page& page, const base::Record* record,
                                        const PageRenderOptions& opts, const ElementDraw& draw) const {
  // Once per walk and ahead of all drawing, so that texts held by the drawers count towards this
  // page.
  turnPage();
  // The drawing order is our own view: the page (shared with other drawings
  // of the same template) is never reordered.
  for (const models::Element* element : orderedElements(page)) {
    if (!element->Visible) continue;
    if (!elementPasses(*element, record)) continue;
    // Noted before drawing, so an element whose drawing then fails is still listed. The pointers
    // lead into the page, which must outlive the list.
    if (opts.Linked != nullptr && hasLinkTarget(*element)) opts.Linked->push_back(element);
    if (opts.SkipFormFields && isFormFieldType(element->Type)) continue;
    base::Status st = draw(*element);
    if (!st) {
      // Leaves the walk at once; elements later in the order are not visited.
      if (opts.Strict) return base::Unexpected(base::Errorf("render element %q: %w", element->ID, st.error()));
      applog::Default().Warn("element render failed",
                             {{"element_id", element->ID}, applog::Err(st.error())});
    }
  }
  return base::Ok();
}

base::Status Renderer::drawPageChrome(canvas::Context& ctx, int pageIndex, int pageCount,
                                      std::string_view templateName, const models::PageSettings& settings,
                                      const PageRenderOptions& opts) const {
  base::Status chrome = renderHeaderFooter(ctx, pageIndex, pageCount, templateName, settings);
  if (!chrome) {
    if (opts.Strict) return chrome;
    applog::Default().Warn("page chrome render failed", {{"page", pageIndex + 1}, applog::Err(chrome.error())});
  }
  // Reached after a tolerated header or footer failure too, so a preview keeps its guides.
  if (opts.DrawGuides) drawPageGuides(ctx, settings);
  return base::Ok();
}

base::Status Renderer::RenderElement(canvas::Context& ctx, const models::Element& element, double pageHeight,
                                     const base::Record* record) const {
  StateGuard state(ctx);
  const double x = element.Position.X, y = element.Position.Y;
  const double w = element.Size.Width, h = element.Size.Height;
  // Asked once, so the matrix texts below are not built when logging is off.
  const bool debug = DebugLogEnabled();
  if (debug) {
    DebugLog("RenderElement: Element '%s' type=%s", element.Name, element.Type);
    DebugLog("  Position (mm): x=%.2f, y=%.2f", x, y);
    DebugLog("  Size (mm): width=%.2f, height=%.2f", w, h);
    DebugLog("  PageHeight (mm): %.2f", pageHeight);
    DebugLog("  Canvas Position (mm): x=%.2f, y=%.2f", x, pageHeight - y - h);
    DebugLog("  Rotation: %.2f degrees", element.Rotation);
  }
  // Flips from the template's top-down y to the page's bottom-up y. With a page height of 297, y =
  // 20 and h = 30, the box's bottom edge lies at 297 - 20 - 30 = 247.
  ctx.Translate(x, pageHeight - y - h);
  if (debug) DebugLog("  View before rotation: %s", matrixText(ctx.View()));

  if (element.Rotation != 0) {
    if (debug) {
      DebugLog("  Applying rotation: %.2f deg (negated to %.2f for CSS clockwise)", element.Rotation,
               -element.Rotation);
      DebugLog("  Rotation center: (%.2f, %.2f)", w / 2, h / 2);
    }
    // The engine turns counter-clockwise for positive angles with y up; the
    // template's rotation is clockwise on the page.
    ctx.Translate(w / 2, h / 2);
    ctx.Rotate(-element.Rotation);
    // Points pass through these calls last to first: centre to origin, turn, back again. In a 40 ×
    // 20 box turned by 90, the corner (0, 0) goes to (-20, -10), then (-10, 20), then (10, 30),
    // the top-left of the turned box.
    ctx.Translate(-w / 2, -h / 2);
    if (debug) {
      DebugLog("  View after rotation: %s", matrixText(ctx.View()));
      DebugLog("  Rotation transforms applied");
    }
  }

  const std::string& type = element.Type;
  if (type == models::kElementText) {
    const double s = element.Style.TextShearX;
    // Applied after the rotation, so the slant follows the box's own axes. Zero, NaN, infinities
    // and values beyond 0.5 either way leave the text unslanted.
    if (s != 0 && std::isfinite(s) && std::fabs(s) <= 0.5) ctx.Shear(s, 0);
  } else {
    // Text draws its own shadow.
    drawShadow(ctx, elementShadowPath(element), element.Style);
  }

  // Dispatch comes after the shadow, so the element paints over it; the guard restores the state
  // once the chosen drawer has returned.
  if (type == models::kElementText) return renderText(ctx, element, record);
  if (type == models::kElementShape) return renderShape(ctx, element);
  if (type == models::kElementImage) return renderImage(ctx, element, record);
  if (type == models::kElementTable) return renderTable(ctx, element, record);
  if (type == models::kElementGrid) return renderGrid(ctx, element);
  if (type == models::kElementBarcode) return renderBarcode(ctx, element, record);
  if (type == models::kElementChart) return renderChart(ctx, element, record);
  if (isFormFieldType(type)) return renderFormElement(ctx, element, record);
  return base::Unexpected(base::Errorf("unknown element type: %s", type));
}

}  // namespace folivant::pdf
