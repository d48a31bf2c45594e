// Full-screen fills of a 320 x 240 RGB565 surface at each antialias factor:
// pixel-aligned solid and translucent rectangles, and a slanted solid quad
// whose every row goes through edge stepping (and, antialiased, coverage runs).
#include <benchmark/benchmark.h>

#include "tests/display/raster_test_support.h"

using namespace rastertest;

namespace {

constexpr int kRasterWidth = 320, kRasterHeight = 240;

enum FillKind { kSolid, kTranslucent, kSlanted };

void Fill(benchmark::State& state, FillKind kind) {
  const int factor = static_cast<int>(state.range(0));
  Environment env;
  TestSurface surface(kRasterWidth, kRasterHeight);
  RasterContext ctx(&env.env);
  Scene scene(&ctx);
  ctx.SetTarget(surface.surface(), nullptr, factor);
  RasterFill* fill = kind == kTranslucent ? scene.Solid(30, 120, 200, 128) : scene.Solid(30, 120, 200, 255);
  // Edges are given in sub-pixels, so at factor 2 the shape spans 640 x 480 while the surface
  // stays 320 x 240.
  const int w = kRasterWidth * factor, h = kRasterHeight * factor;
  // The slanted left side runs from -3 to 1, crossing column 0 three quarters of the way down.
  // Edges and fill are built once, outside the timed loop.
  RasterEdge* edges = kind == kSlanted
                          ? scene.Polygon({{-3, 0}, {w + 1, 0}, {w + 3, h}, {1, h}}, fill, kRuleEvenOdd)
                          : scene.Rect(0, 0, w, h, fill);
  for (auto _ : state) {
    // Each pass starts from a reset context and adds the edges again, so their setup is part of
    // the measured time.
    ctx.Reset();
    ctx.MarkDestinationValid();
    ctx.AddEdges(edges, fill, nullptr);
    ctx.PaintRows();
    // Makes the compiler treat the written pixels as observed, so it cannot drop the stores.
    benchmark::ClobberMemory();
  }
  // Counts surface pixels, 76800 a pass, rather than sub-pixels, so rates compare directly across
  // factors.
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRasterWidth * kRasterHeight,
                                                  benchmark::Counter::kIsRate);
}

void BM_FullScreenSolid(benchmark::State& s) { Fill(s, kSolid); }
void BM_FullScreenTranslucent(benchmark::State& s) { Fill(s, kTranslucent); }
void BM_FullScreenSlanted(benchmark::State& s) { Fill(s, kSlanted); }

BENCHMARK(BM_FullScreenSolid)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_FullScreenTranslucent)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_FullScreenSlanted)->Arg(1)->Arg(2)->Arg(4);

}  // namespace
