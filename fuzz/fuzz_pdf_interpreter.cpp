// Content bytes interpreted at depth 0 under a page box, with a small
// synthetic resources record: a font with widths, a graphics state, a
// colour space, a shading, a shading and a colour pattern, hidden optional
// content, and a form "Fm0" whose content is the input itself (so the
// stream draws itself, nested up to the depth limit). Promises kept: no
// crash, order numbers unique, opacities within 0..1, commands well formed,
// text valid UTF-8; the flips and bounds run over every record.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "fuzz/fuzz_support.h"
#include "pdf/content/xobjects.h"
#include "pdf/import/interpreter.h"
#include "pdf/import/path_geometry.h"

using namespace folivant;

namespace {

pdf::contentResources baseResources() {
  pdf::contentResources r;
  auto fonts = std::make_shared<pdf::FontEncodings>();
  (*fonts)["F1"] = pdf::parseToUnicodeCMap("beginbfrange <20> <7E> <0020> endbfrange");
  r.fonts = fonts;
  auto metrics = std::make_shared<pdf::FontMetricsMap>();
  (*metrics)["F1"].widths = {{32, 250}, {65, 600}};
  r.metrics = metrics;
  auto gs = std::make_shared<pdf::ExtGStateMap>();
  (*gs)["G0"] = pdf::extGStateInfo{.FillAlpha = 0.5, .HasFillAlpha = true, .BlendMode = "multiply",
                                   .HasBlendMode = true, .SoftMaskAlpha = 2, .HasSoftMask = true};
  r.extGStates = gs;
  auto cs = std::make_shared<pdf::ColorSpaceMap>();
  (*cs)["CS0"] = pdf::colorSpaceInfo{3, [](const std::vector<double>& v) -> std::optional<pdf::RGBColor> {
                                       if (v.size() != 3) return std::nullopt;
                                       return pdf::RGBColor{v[0], v[1], v[2]};
                                     }};
  (*cs)["CS1"] = pdf::colorSpaceInfo{1, nullptr};
  r.colorSpaces = cs;
  auto sh = std::make_shared<pdf::ShadingMap>();
  (*sh)["Sh0"] = pdf::shadingInfo{"linear", {0, 0, 100, 0}, {}, pdf::PDFBox{0, 0, 50, 50}};
  (*sh)["Sh1"] = pdf::shadingInfo{"radial", {0, 0, 1, 0, 0, 10}, {}, std::nullopt};
  r.shadings = sh;
  auto pat = std::make_shared<pdf::PatternMap>();
  (*pat)["P0"].Shading = std::make_shared<pdf::shadingInfo>((*sh)["Sh0"]);
  (*pat)["P1"].Color = {0.1, 0.2, 0.3};
  (*pat)["P1"].HasColor = true;
  r.patterns = pat;
  auto oc = std::make_shared<pdf::optionalContent>();
  oc->properties = {"L1"};
  oc->xobjects = {"Hx"};
  r.oc = oc;
  r.defaultClip = r.pageBox = pdf::PDFBox{0, 0, 612, 792};
  return r;
}

void checkCommands(const document::PathCommands& cmds) {
  for (const document::PathCommandView c : cmds) {
    const size_t want = c.op == "M" || c.op == "L" ? 2 : c.op == "C" ? 6 : c.op == "Z" ? 0 : 99;
    if (c.pts.size() != want) fuzz::Fail("malformed command", c.op);
  }
}

void checkOpacity(double o) {
  if (!(o >= 0 && o <= 1)) fuzz::Fail("opacity out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto content = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
  // The tables are built once and shared, read only, as an import shares
  // them between the records of one file; each input gets its own budget
  // and resolver.
  static const pdf::contentResources kBase = baseResources();
  pdf::contentResources res = kBase;
  res.budget = std::make_shared<pdf::PageWorkBudget>();
  // Forms drawn per input stay few, so a stream drawing itself many times
  // per level ends quickly: every draw interprets the whole input again, so
  // the cap multiplies the cost of each input. Twice the depth limit still
  // reaches the deepest level by a straight chain, with draws to spare for
  // the levels' neighbours.
  constexpr int kMaxDrawnForms = 2 * pdf::kMaxFormDepth;
  auto drawn = std::make_shared<int>(0);
  pdf::XObjectResolver resolver;
  resolver = [content, drawn, budget = res.budget](std::string_view name) -> std::optional<pdf::XObjectInfo> {
    if ((name != "Fm0" && name != "Hx") || ++*drawn > kMaxDrawnForms) return std::nullopt;
    if (!budget->spendFormInvocation()) return std::nullopt;
    pdf::XObjectInfo info;
    info.Content = content;
    info.Matrix = {0.5, 0, 0, 0.5, 10, 10};
    info.BBox = pdf::PDFBox{0, 0, 100, 100};
    info.TransparencyGroup = name == "Hx";
    return info;
  };
  // The form resolves through the same function (its resources have no
  // resolver of their own, so the nested one is handed in below).
  res.resolver = [&resolver](std::string_view name) {
    auto info = resolver(name);
    if (info) info->Resources.resolver = [&resolver](std::string_view n) { return resolver(n); };
    return info;
  };
  int64_t order = 0;
  pdf::ContentRecords r = pdf::parseContentStreamCTM(*content, nullptr, order, 0, res, {1, 0, 0, 1, 0, 0});
  std::set<int64_t> orders;
  auto unique = [&](int64_t o) {
    if (o < 0 || o >= order || !orders.insert(o).second) fuzz::Fail("order number reused or out of range");
  };
  for (const auto& t : r.Texts) {
    unique(t.Order);
    checkOpacity(t.Opacity);
    if (!base::ValidUTF8(t.Text)) fuzz::Fail("text is not UTF-8");
  }
  for (const auto& p : r.Images) {
    unique(p.Order);
    checkOpacity(p.Opacity);
    (void)pdf::polygonsContainPoint(p.ClipMask, p.ClipMaskEvenOdd, 0.5, 0.5);
  }
  for (const auto& f : r.Rects) {
    unique(f.Order);
    checkOpacity(f.Opacity);
  }
  for (const auto& v : r.Paths) {
    unique(v.Order);
    checkOpacity(v.Opacity);
    checkCommands(v.Commands);
    (void)pdf::VectorPathBounds(v);
    (void)pdf::pathIsAxisAlignedRect(v.Commands);
    checkCommands(pdf::clipVectorPathToBox(v.Commands, true, false, 0, 0, 50, 50));
    checkCommands(pdf::clipVectorPathToBox(v.Commands, false, true, 0, 0, 50, 50));
  }
  (void)pdf::FlipImagePlacements(r.Images, 792);
  (void)pdf::FlipVectorPaths(r.Paths, 792);
  return 0;
}
