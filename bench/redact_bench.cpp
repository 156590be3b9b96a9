// Redaction of a document of n and 10n pages in one run (one rectangle on
// every page over text and a filled box): read once, every page's content
// rewritten, written and optimised.
//
//   bin/bench_redact
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pdf/output/redact.h"

namespace {

using namespace folivant;

// A PDF of `pages` A4 pages, each with 40 lines of Helvetica text and a
// filled rectangle, written by hand so that the benchmark reads only what
// it measures.
std::string textPDF(int pages) {
  std::vector<std::string> objects;  // object i + 1
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += "556 ";
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" +
                    widths + "] >>");
  for (int p = 0; p < pages; ++p) {
    std::string content = "0.2 0.4 0.6 rg 60 60 200 40 re f\nBT /F1 10 Tf 12 TL 56 780 Td\n";
    for (int line = 0; line < 40; ++line)
      content += "(Page " + std::to_string(p + 1) + " line " + std::to_string(line) +
                 ": the quick brown fox jumps over the lazy dog) '\n";
    content += "ET\n";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " +
                      std::to_string(5 + 2 * p) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    std::string n = std::to_string(o);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void BM_Redact(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const std::string pdf = textPDF(pages);
  std::vector<pdf::RedactRegion> regions;
  for (int p = 1; p <= pages; ++p) regions.push_back({p, 15, 20, 120, 40});
  pdf::RedactOptions options;
  options.DrawBox = true;
  int glyphs = 0;
  for (auto _ : state) {
    auto r = pdf::redactPDFBytes(pdf, regions, options, pdf::PDFConfig{});
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      break;
    }
    glyphs = r->second.GlyphsRemoved;
    benchmark::DoNotOptimize(r->first.data());
  }
  state.counters["glyphs_removed"] = glyphs;
  state.SetComplexityN(pages);
}

BENCHMARK(BM_Redact)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
