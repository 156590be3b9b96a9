// Content-stream bytes through the redaction walker: two rectangles, a font
// with widths, an unmeasurable font, a Type 3-like scale, image and form
// names, inline images confirmed by data length. Promises kept: the walk
// never faults; content without tokens comes back unchanged; the output
// tokenizes; a covered part handed to the image rewriter lies in the unit
// square; no count goes negative.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "pdf/content/tokenizer.h"
#include "pdf/output/redact_walker.h"

using namespace folivant;

namespace {

const pdf::FontMetricsMap& metrics() {
  static const pdf::FontMetricsMap m = [] {
    pdf::FontMetricsMap mm;
    mm["F1"].codeLen = 1;
    mm["F1"].widths = {{32, 250}, {65, 600}, {66, 0}};
    mm["F2"].codeLen = 2;
    mm["F2"].defaultWidth = 1000;
    mm["F3"].codeLen = 1;
    return mm;
  }();
  return m;
}

const pdf::RedactFontInfoMap& fontInfo() {
  static const pdf::RedactFontInfoMap m = [] {
    pdf::RedactFontInfoMap i;
    i["F1"] = {};
    i["F2"] = {};
    i["F3"].scale = 0.01;
    i["F4"].uncertain = true;
    return i;
  }();
  return m;
}

std::string walk(std::string_view in, const std::vector<pdf::redactRect>& rects, pdf::redactStats& stats) {
  pdf::redactWalker w;
  w.regions = rects;
  w.metrics = &metrics();
  w.fontInfo = &fontInfo();
  w.stats = &stats;
  w.resolver = [](std::string_view name) -> std::optional<pdf::XObjectInfo> {
    if (!name.starts_with("Fm")) return std::nullopt;
    pdf::XObjectInfo x;
    x.Matrix = {2, 0, 0, 2, 5, 5};
    if (name != "Fm9") x.BBox = pdf::PDFBox{0, 0, 50, 50};
    return x;
  };
  w.rewriteForm = [](std::string_view name, const pdf::XObjectInfo&, const std::vector<pdf::redactRect>&,
                     int) -> base::Result<std::string> { return std::string(name) + "Rdct1"; };
  w.rewriteImage = [](std::string_view name, const std::vector<pdf::redactRect>& covered) -> base::Result<std::string> {
    if (!name.starts_with("Im")) return base::Unexpected(base::Error("not an image"));
    for (const pdf::redactRect& c : covered)
      if (c.X0 < 0 || c.X1 > 1 || c.Y0 < 0 || c.Y1 > 1) fuzz::Fail("covered part outside the unit square");
    return std::string(name) + "Rdct1";
  };
  w.checkInline = [](std::string_view, std::string_view data) { return data.size() % 3 == 0; };
  auto out = pdf::redactContentStream(in, w, {1, 0, 0, 1, 0, 0});
  return out ? *out : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::vector<pdf::redactRect> rects = {{100, 100, 200, 150}, {0, 300, 612, 320}};
  pdf::redactStats stats;
  std::string out = walk(in, rects, stats);
  if (pdf::tokenize(in).empty() && out != in) fuzz::Fail("content without tokens changed");
  if (stats.glyphs < 0 || stats.paths < 0 || stats.images < 0 || stats.textRuns < 0) fuzz::Fail("negative count");
  (void)pdf::tokenize(out);
  return 0;
}
