// Decoding bitmap tags through the player, as a fill's first use does: a
// 1024 x 1024 DefineBitsLossless2 and a 640 x 480 DefineBitsJPEG2 (made by
// ImageMagick). Each iteration purges the pixels and decodes again; the
// counter per_mpixel (time per megapixel) is the figure to quote.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/display/character_entry.h"
#include "player/display/raster_bitmap.h"
#include "tests/core/bench_player.h"
#include "tests/media/jpeg_test_support.h"
#include "tests/support/swf_builder.h"

namespace {

// Times decoding of the bitmap with character id 1, which both benchmarks define in the movie's
// first frame. BenchPlayer has shown that frame, so the dictionary entry exists before the loop
// starts. Every pass purges the pixels first, since otherwise DecodeBitmap could hand back those
// already there. A missing entry or empty result marks the run as failed and returns, so no figure
// is reported for it.
void Run(benchmark::State& state, BenchPlayer* p, double megapixels) {
  CharacterEntry* entry = p->player().movies().level_zero()->dictionary.Find(1);
  if (!entry) {
    state.SkipWithError("no bitmap");
    return;
  }
  for (auto _ : state) {
    PurgeCharacterBitmap(entry);
    RasterBitmap* bm = p->player().DecodeBitmap(entry, 1);
    if (!bm || !bm->HasPixels()) {
      state.SkipWithError("no pixels");
      return;
    }
    benchmark::DoNotOptimize(bm->pixels);
  }
  // The inverted rate is time divided by megapixels decoded: 100 passes over 1.048576 megapixels
  // in one second give about 0.0095 seconds.
  state.counters["per_mpixel"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * megapixels,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DecodeLossless2_1024(benchmark::State& state) {
  std::vector<uint8_t> argb;
  argb.reserve(1024 * 1024 * 4);
  for (int y = 0; y < 1024; ++y) {
    for (int x = 0; x < 1024; ++x) {
      // Colours are derived from the alpha so that none exceeds it, as premultiplied data needs: x
      // 200, y 100 gives alpha 172, red 33, green 16 and blue 86.
      const uint8_t a = static_cast<uint8_t>(x ^ y);
      argb.push_back(a);
      argb.push_back(static_cast<uint8_t>(a * x / 1024));
      argb.push_back(static_cast<uint8_t>(a * y / 1024));
      argb.push_back(static_cast<uint8_t>(a / 2));
    }
  }
  swftest::Movie movie(8);
  movie.DefineBitsLossless2(1, 5, 1024, 1024, {}, argb);
  movie.ShowFrame();
  BenchPlayer p(&movie);
  Run(state, &p, 1024.0 * 1024.0 / 1e6);
}
BENCHMARK(BM_DecodeLossless2_1024)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg2_640x480(benchmark::State& state) {
  std::vector<uint8_t> jpeg;
  if (!jpegtest::MakeJpeg("bench_640x480.jpg", "logo:", "-resize 640x480! -quality 85", &jpeg)) {
    state.SkipWithError("ImageMagick made no JPEG");
    return;
  }
  swftest::Movie movie(8);
  movie.DefineBitsJPEG2(1, jpeg);
  movie.ShowFrame();
  BenchPlayer p(&movie);
  Run(state, &p, 640.0 * 480.0 / 1e6);
}
BENCHMARK(BM_DecodeJpeg2_640x480)->Unit(benchmark::kMillisecond);

}  // namespace
