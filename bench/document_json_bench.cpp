// The document JSON codec's growth: one page of n text frames, each with its
// own story and character style (what a page of imported running text
// becomes), written and read back at n and 10n. The time for 10n should stay
// near ten times the time for n; a step per key of an ordered object made it
// a hundred.
//
// The first run of each size also pays the kernel's first touch of the
// memory it grows into (several times the codec's own work on a virtual
// machine); compare the later repetitions, with freed memory kept:
//
//   MALLOC_TRIM_THRESHOLD_=4000000000 bin/bench_document_json --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "document/document.h"
#include "document/json.h"

namespace {

using namespace folivant;

document::Document textPage(int64_t n) {
  document::Document d;
  d.meta.title = "bench";
  d.pages.emplace();
  document::Page& page = d.pages->emplace_back();
  page.id = "page-1";
  page.width = 595;
  page.height = 842;
  page.nodes.emplace();
  page.nodes->reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    document::Node node;
    node.id = "text-" + id;
    node.type = "text_frame";
    node.layer_id = "layer-1";
    node.z_index = i;
    node.opacity = 1;
    node.bounds = {static_cast<double>(i % 50) * 10, static_cast<double>(i / 50) * 0.7, 40, 12};
    node.text_frame.emplace();
    node.text_frame->story_ref = "story-" + id;
    page.nodes->push_back(std::move(node));
    document::Story story;
    story.id = "story-" + id;
    document::Paragraph para;
    para.runs.emplace().push_back({"word " + id, "cs-" + id, std::nullopt});
    story.paragraphs.emplace().push_back(std::move(para));
    d.stories.emplace(story.id, std::move(story));
    document::CharacterStyle cs;
    cs.id = cs.Edit().name = "cs-" + id;
    cs.EditAttrs().font_family = "Helvetica";
    cs.EditAttrs().font_size = 10;
    d.character_styles.emplace(cs.id, std::move(cs));
  }
  return d;
}

void BM_DocumentJSONWrite(benchmark::State& state) {
  const document::Document d = textPage(state.range(0));
  for (auto _ : state) {
    auto text = document::ToJSON(d);
    if (!text) std::abort();
    benchmark::DoNotOptimize(text->data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DocumentJSONWrite)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_DocumentJSONRead(benchmark::State& state) {
  auto text = document::ToJSON(textPage(state.range(0)));
  if (!text) std::abort();
  for (auto _ : state) {
    auto d = document::FromJSON<document::Document>(*text);
    if (!d) std::abort();
    benchmark::DoNotOptimize(d->stories.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DocumentJSONRead)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace
