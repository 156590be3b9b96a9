// The raster renderer's speed: the cell scanner on its own, whole pages of
// shapes, gradients (a colour function per pixel) and image resampling.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "canvas/raster/rasterizer.h"
#include "canvas/scene.h"
#include "platform/image/resample.h"
#include "platform/scan/scanner.h"
#include "platform/scan/span_painter.h"

namespace {

using namespace folivant;

canvas::Canvas scene(const std::string& json) {
  auto c = canvas::ReadScene(json);
  if (!c) std::abort();
  return *c;
}

// A filled polygon of n corners (a circle) over a 2000 × 2000 grid.
void BM_ScannerCircle(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto img = platform::image::Image::New(2000, 2000);
  platform::scan::Scanner s(2000, 2000);
  platform::scan::SpanPainter p(*img);
  p.SetColor({255, 0, 0, 255});
  for (auto _ : state) {
    s.Reset();
    for (int i = 0; i <= n; ++i) {
      const double a = 2 * M_PI * i / n;
      const auto x = static_cast<int32_t>((1000 + 900 * std::cos(a)) * 64);
      const auto y = static_cast<int32_t>((1000 + 900 * std::sin(a)) * 64);
      i == 0 ? s.Start(x, y) : s.Line(x, y);
    }
    s.Draw(p);
  }
  state.SetItemsProcessed(state.iterations() * 2000 * 2000);
}
BENCHMARK(BM_ScannerCircle)->Arg(64)->Arg(4096);

// An A4 page at 300 dpi with one full-page fill and a grid of small squares.
void BM_DrawA4Shapes(benchmark::State& state) {
  std::string ops = R"([["SetFillColor","#eee"],["DrawPath",0,0,"M0 0H210V297H0z"],["SetFillColor","#36c"])";
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 21; ++x)
      ops += R"(,["DrawPath",)" + std::to_string(x * 10 + 1) + "," + std::to_string(y * 10 + 1) +
             R"(,"M0 0H8V8H0z"])";
  const canvas::Canvas c = scene(R"({"width":210,"height":297,"ops":)" + ops + "]}");
  for (auto _ : state) benchmark::DoNotOptimize(canvas::raster::Draw(c, canvas::Resolution::DPI(300)));
}
BENCHMARK(BM_DrawA4Shapes)->Unit(benchmark::kMillisecond);

// A circle of radius 12e12 mm, filled and stroked, seen through a 40 × 30 mm
// drawing at 150 dpi (a preview): the path is cut to the target before it
// is flattened, so the work follows the pixels, not the radius. Arg 0: the
// whole target inside the circle; arg 1: its rim across the target.
void BM_DrawHugeCircle(benchmark::State& state) {
  const std::string cx = state.range(0) == 0 ? "20" : "-11999999999980";
  const canvas::Canvas c = scene(R"({"width":40,"height":30,"ops":[["SetFillColor","#f00"],)"
                                 R"(["SetStrokeColor","#00f"],["SetStrokeWidth",4],["DrawPath",)" +
                                 cx + R"(,15,"M12e12 0A12e12 12e12 0 0 1 -12e12 0A12e12 12e12 0 0 1 12e12 0z"]]})");
  for (auto _ : state) {
    auto img = canvas::raster::Draw(c, canvas::Resolution::DPI(150));
    if (!img) std::abort();
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(BM_DrawHugeCircle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A full-page linear gradient at 144 dpi (the page renderer's flattening resolution).
void BM_DrawGradientPage(benchmark::State& state) {
  const canvas::Canvas c = scene(R"({"width":210,"height":297,"ops":[
      ["SetFillGradient",{"linear":[0,0,210,297],"stops":[[0,"#f00"],[0.5,"#0f0"],[1,"#00f"]]}],
      ["DrawPath",0,0,"M0 0H210V297H0z"]]})");
  for (auto _ : state) benchmark::DoNotOptimize(canvas::raster::Draw(c, canvas::Resolution::DPI(144)));
}
BENCHMARK(BM_DrawGradientPage)->Unit(benchmark::kMillisecond);

// A stroked polyline of a million vertices in a 40 × 30 mm drawing at 150
// dpi, 0.3 mm wide, its steps far shorter than that: arg 0 a smooth wave
// (steps of 40 nm along x), arg 1 a zigzag sweeping the drawing back and
// forth, crossing itself everywhere. Its outline overlaps itself millions
// of times; it is scanned as built once settling it would cost more than
// scanning it.
void BM_DrawLongPolyline(benchmark::State& state) {
  std::string d = "M0 15";
  d.reserve(20 << 20);
  uint32_t seed = 1;
  auto rnd = [&seed] {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % 1000 / 1000.0;
  };
  double x = 0;
  int dir = 1;
  for (int i = 1; i < 1000000; ++i) {
    double y = 0;
    if (state.range(0) == 0) {
      x = i * 40.0 / 1e6;
      y = 15 + 12 * std::sin(i * 2 * M_PI / 20000);
    } else {
      if (x + dir * 0.1 > 40 || x + dir * 0.1 < 0) dir = -dir;
      x += dir * (0.01 + 0.08 * rnd());
      y = 1 + 28 * rnd();
    }
    d += "L" + std::to_string(x) + " " + std::to_string(y);
  }
  const canvas::Canvas c = scene(R"({"width":40,"height":30,"ops":[["SetStrokeColor","#000"],)"
                                 R"(["SetStrokeWidth",0.3],["DrawPath",0,0,")" + d + R"("]]})");
  for (auto _ : state) {
    auto img = canvas::raster::Draw(c, canvas::Resolution::DPI(150));
    if (!img) std::abort();
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(BM_DrawLongPolyline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// A 400 × 300 image enlarged 3× and turned 30° into a 1600 × 1600 target.
void BM_ResampleRotated(benchmark::State& state) {
  auto src = platform::image::Image::New(400, 300);
  src->Fill({200, 100, 50, 255});
  auto dst = platform::image::Image::New(1600, 1600);
  const double c = std::cos(M_PI / 6) * 3, s = std::sin(M_PI / 6) * 3;
  const platform::image::Affine m{{c, -s, 500, s, c, 100}};
  for (auto _ : state) platform::image::DrawCatmullRom(*dst, m, *src, src->Bounds());
}
BENCHMARK(BM_ResampleRotated)->Unit(benchmark::kMillisecond);

}  // namespace
