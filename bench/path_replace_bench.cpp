// Segment replacement on one long subpath, n and 10n segments in one run:
// ReplaceArcs of a chain of arcs and Flatten of a chain of cubic curves. The
// walk once copied the rest of the path at every replacement (quadratic).
//
//   bin/bench_path_replace
#include <benchmark/benchmark.h>

#include "canvas/geom/path.h"

namespace {

using folivant::canvas::Path;

// One subpath of n half circles of radius 1 along the x axis.
Path arcChain(int n) {
  Path p;
  p.MoveTo(0, 0);
  for (int i = 1; i <= n; ++i) p.ArcTo(1, 1, 0, false, i % 2 == 0, 2.0 * i, 0);
  return p;
}

// One subpath of n S-shaped cubic curves along the x axis.
Path cubicChain(int n) {
  Path p;
  p.MoveTo(0, 0);
  for (int i = 1; i <= n; ++i) p.CubeTo(2.0 * i - 1.5, 1, 2.0 * i - 0.5, -1, 2.0 * i, 0);
  return p;
}

void BM_ReplaceArcs(benchmark::State& state) {
  const Path p = arcChain(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Path r = p.ReplaceArcs();
    benchmark::DoNotOptimize(r.Data().data());
  }
  state.SetComplexityN(state.range(0));
}

void BM_FlattenCubics(benchmark::State& state) {
  const Path p = cubicChain(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Path r = p.Flatten(0.01);
    benchmark::DoNotOptimize(r.Data().data());
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ReplaceArcs)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_FlattenCubics)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
