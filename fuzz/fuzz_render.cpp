// Template JSON drawn by the page renderer: every page of a template that
// reads, in preview and export mode, onto recording canvases. The renderer
// is called directly (not through the service's guard), so a fault ends the
// run and the input is kept. Fonts come from an empty folder: font loading
// fails fast and the header and footer take their error paths.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "applog/applog.h"
#include "canvas/canvas.h"
#include "canvas/context.h"
#include "fontpkg/index.h"
#include "fuzz/fuzz_support.h"
#include "pdf/content/color.h"
#include "pdf/render/color.h"
#include "pdf/render/fonts.h"
#include "pdf/render/record_values.h"
#include "pdf/render/renderer.h"
#include "template/template_json.h"

using namespace folivant;

namespace {

// Pages drawn per input, and the page size drawn at most (mm per side).
constexpr size_t kMaxPages = 4;

const pdf::Renderer& baseRenderer() {
  static fontpkg::FontIndex* index = new fontpkg::FontIndex(std::vector<std::filesystem::path>{});
  static pdf::FontFamilies* families = [] {
    applog::Configure(applog::DiscardWriter());
    return new pdf::FontFamilies(index);
  }();
  static const pdf::Renderer renderer(families);
  return renderer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto t = tmpl::ParseTemplateJSON(text);
  if (!t) return 0;
  const pdf::Renderer r = baseRenderer().forTemplate(*t);
  const base::Record record{{"n", base::Value(2.0)}, {"s", base::Value("x")}};
  const auto [w, h] = t->Settings.GetDimensions();
  for (size_t p = 0; p < t->Pages.size() && p < kMaxPages; ++p) {
    for (bool strict : {false, true}) {
      canvas::Canvas c(w, h);
      canvas::Context ctx(c);
      const pdf::PageRenderOptions opts{.SkipFormFields = strict, .DrawGuides = !strict, .Strict = strict};
      (void)r.RenderPage(ctx, t->Pages[p], t->Settings, static_cast<int>(p), static_cast<int>(t->Pages.size()),
                         t->Name, &record, &opts);
      if (ctx.StackDepth() != 0) fuzz::Fail("drawing state left saved", "after a page");
    }
    for (const models::Element& e : t->Pages[p].Elements) {
      (void)pdf::parseColor(e.Style.Color);
      (void)pdf::colorWithOpacity(e.Style.FillColor, pdf::elementOpacity(e.Style));
      (void)pdf::fontStyleFor(e.Style);
      if (e.Binding) (void)pdf::getFieldValue(&record, e.Binding->Field);
    }
  }
  return 0;
}
