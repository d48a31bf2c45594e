// Full-screen gradient and bitmap fills of a 320 x 240 RGB565 surface: the
// per-pixel samplers behind a rectangle covering the screen, at factor 1 and
// at factor 4 (where edges sample single pixels and inner runs go through the
// same span samplers).
#include <benchmark/benchmark.h>

#include "player/display/bitmap_smoothing.h"
#include "tests/display/fill_test_support.h"

using namespace filltest;
using rastertest::Scene;
using rastertest::TestSurface;

namespace {

// Times repainting one rectangle that covers the whole surface, for each kind of fill, with the
// Arg value as the antialias factor. FullScreen builds the target, the bitmap and a prepared fill
// before the timed loop, so an iteration covers only resetting the context, adding the edges and
// painting the rows. Bitmap smoothing is set through a free function and outlives the call, so it
// is set before the fill is made and put back to 0 at the end.
constexpr int kWidth = 320, kHeight = 240;

enum Kind { kLinear, kRadial, kFocal, kNearest, kBilinear, kBilinear32 };

void FullScreen(benchmark::State& state, Kind kind) {
  const int factor = static_cast<int>(state.range(0));
  Environment env;
  TestSurface surface(kWidth, kHeight);
  RasterContext ctx(&env.env);
  ctx.SetTarget(surface.surface(), nullptr, factor);
  BitmapCache cache;
  RasterBitmap bitmap;
  bitmap.cache = &cache;
  const int format = kind == kBilinear32 ? kBitmap32 : kBitmap565;
  bitmap.Create(0, &env.allocator, format, 64, 64, nullptr);
  bitmap.LockData();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* row = bitmap.data_view + y * bitmap.row_bytes;
      if (format == kBitmap565) {
        // The sum reaches 63 * 977 + 63 * 131 = 69804, which the cast wraps to 4268.
        reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(x * 977 + y * 131);
      } else {
        reinterpret_cast<uint32_t*>(row)[x] = 0xFF000000u | (x * 4) << 16 | (y * 4) << 8 | ((x ^ y) * 4);
      }
    }
  bitmap.Unlock();
  SetBitmapSmoothing(kind == kNearest ? 0 : 1);
  {
    // The kit lives in an inner scope, so its fills are released before the bitmap they point to
    // is purged.
    FillKit kit(&env, &ctx);
    Scene scene(&ctx);
    const std::vector<Stop> stops = {{0, Rgba(200, 20, 20)}, {128, Rgba(30, 200, 60)}, {255, Rgba(40, 60, 220)}};
    RasterFill* fill = nullptr;
    switch (kind) {
      case kLinear: fill = kit.Gradient(kGradientLinear, kSpreadReflect, stops, GradientInverse(160, 120, 90, 20)); break;
      case kRadial: fill = kit.Gradient(kGradientRadial, 0, stops, GradientInverse(160, 120, 150)); break;
      case kFocal: fill = kit.Gradient(kGradientFocal, 0, stops, GradientInverse(160, 120, 150), 128); break;
      // A turn of 15 degrees makes v change along a row as well as u; the unturned nearest run
      // keeps v constant.
      default: fill = kit.Bitmap(&bitmap, 0x40, BitmapInverse(3, 5, 2.7, kind == kNearest ? 0 : 15)); break;
    }
    // Edges are in sub-pixels: at factor 4 the rectangle is 1280 x 960.
    RasterEdge* edges = scene.Rect(0, 0, kWidth * factor, kHeight * factor, fill);
    for (auto _ : state) {
      ctx.Reset();
      ctx.MarkDestinationValid();
      ctx.AddEdges(edges, fill, nullptr);
      ctx.PaintRows();
      benchmark::ClobberMemory();
    }
    // Counts screen pixels, not sub-pixels: 76800 an iteration at either factor, so the two rates
    // compare directly.
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight, benchmark::Counter::kIsRate);
  }
  SetBitmapSmoothing(0);
  bitmap.Purge();
}

void BM_LinearGradient(benchmark::State& s) { FullScreen(s, kLinear); }
void BM_RadialGradient(benchmark::State& s) { FullScreen(s, kRadial); }
void BM_FocalGradient(benchmark::State& s) { FullScreen(s, kFocal); }
void BM_NearestBitmap(benchmark::State& s) { FullScreen(s, kNearest); }
void BM_BilinearBitmap(benchmark::State& s) { FullScreen(s, kBilinear); }
void BM_BilinearBitmap32(benchmark::State& s) { FullScreen(s, kBilinear32); }

BENCHMARK(BM_LinearGradient)->Arg(1)->Arg(4);
BENCHMARK(BM_RadialGradient)->Arg(1)->Arg(4);
BENCHMARK(BM_FocalGradient)->Arg(1)->Arg(4);
BENCHMARK(BM_NearestBitmap)->Arg(1)->Arg(4);
BENCHMARK(BM_BilinearBitmap)->Arg(1)->Arg(4);
BENCHMARK(BM_BilinearBitmap32)->Arg(1)->Arg(4);

}  // namespace
