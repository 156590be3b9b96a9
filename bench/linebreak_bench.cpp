// Knuth-Plass line breaking of one long paragraph, n and 10n words in one
// run: the time must grow about linearly (the full search keeps nodes for
// every line count that reaches a position, which made it quadratic).
//
//   bin/bench_linebreak
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "canvas/text/linebreak.h"

namespace {

using namespace folivant::canvas::text;

// Words of 2 to 20 mm between spaces of 1.2 to 2 mm, as GlyphsToItems lays
// them out: ragged (a break opportunity with its own stretch at every
// space) or justified (one glue per space).
std::vector<Item> paragraph(int words, bool ragged) {
  std::mt19937_64 rng(42);
  auto unit = [&] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
  std::vector<Item> items{Box(0)};
  for (int w = 0; w < words; ++w) {
    if (w > 0) {
      const double sw = 1.2 + 0.8 * unit();
      if (ragged) {
        items.push_back(Glue(0, RaggedStretch, 0));
        items.push_back(Penalty(0, 0, false));
        items.push_back(Glue(sw, SpaceStretch * sw - RaggedStretch, SpaceShrink * sw));
      } else {
        items.push_back(Glue(sw, SpaceStretch * sw, SpaceShrink * sw));
      }
    }
    items.push_back(Box(2 + 18 * unit()));
  }
  items.push_back(Glue(0, Infinity, 0));
  items.push_back(Penalty(0, -Infinity, false));
  return items;
}

void breakParagraph(benchmark::State& state, bool ragged) {
  const int words = static_cast<int>(state.range(0));
  const std::vector<Item> items = paragraph(words, ragged);
  size_t lines = 0;
  for (auto _ : state) {
    std::vector<Break> breaks = KnuthLinebreak(items, 0, 120, 2);
    lines = breaks.size();
    benchmark::DoNotOptimize(breaks.data());
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetComplexityN(words);
}

void BM_LinebreakRagged(benchmark::State& state) { breakParagraph(state, true); }
void BM_LinebreakJustified(benchmark::State& state) { breakParagraph(state, false); }

// 9,600 words is a long text element; 160,000 words about 1 MiB of text.
BENCHMARK(BM_LinebreakRagged)->Arg(9600)->Arg(96000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_LinebreakJustified)->Arg(9600)->Arg(96000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
