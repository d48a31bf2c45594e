// Script bitmaps on a real player: fillRect, copyPixels and colorTransform
// over 512 x 512 pixels, and draw of a clip of 100 shapes into a
// transparent 320 x 240 bitmap.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "player/core/bitmaps/bitmap_data.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "tests/core/bench_player.h"

namespace {

// Measures how fast bitmaps made by a real player are filled, copied, colour-transformed and drawn
// into. Each benchmark builds a BenchPlayer, makes its bitmaps with that player, runs the timed
// loop, reports a rate and releases the bitmaps while the player is still alive. The pixel
// benchmarks share this side length and count 262144 pixels an iteration, while the clip benchmark
// counts whole draws. A bitmap that can't be made aborts the process, so it can't be timed as a
// fast one.
constexpr int32_t kSide = 512;

BitmapData* NewBitmap(BenchPlayer* env, int32_t w, int32_t h, bool transparent, uint32_t fill) {
  BitmapData* b = BitmapData::New(&env->player(), transparent);
  if (!b) std::abort();
  b->Init(w, h, transparent, fill);
  if (!b->IsValid()) std::abort();
  return b;
}

void Report(benchmark::State& state, int64_t pixels) {
  // kIsRate divides by the run's time, so the caller passes the total over all iterations: 100
  // iterations of 262144 pixels count as 26.2 megapixels.
  state.counters["Mpixels/s"] =
      benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void BM_BitmapFillRect(benchmark::State& state) {
  BenchPlayer env;
  BitmapData* b = NewBitmap(&env, kSide, kSide, true, 0);
  int64_t pixels = 0;
  uint32_t color = 0x80FF8040;
  for (auto _ : state) {
    // PremultiplyColor takes the alpha apart from the colour and scales the top byte too, so that
    // byte goes in as 0xFF: 0x80FF8040 is passed as 0xFFFF8040 with alpha 0x80.
    SurfaceFillRect32(b->surface, b->Bounds(), PremultiplyColor(color | 0xFF000000u, color >> 24));
    color += 0x01010101;
    pixels += int64_t{kSide} * kSide;
  }
  Report(state, pixels);
  BitmapData::Release(b, nullptr);
}

void BM_BitmapCopyPixels(benchmark::State& state) {
  BenchPlayer env;
  const bool blend = state.range(0) != 0;
  BitmapData* source = NewBitmap(&env, kSide, kSide, true, 0x80FF8040);
  BitmapData* target = NewBitmap(&env, kSide, kSide, !blend, 0xFFFFFFFF);
  // The copy mode follows from the two kinds: 1 - 1 = 0 between two transparent bitmaps, 1 - 0 = 1
  // when the target is opaque and the source must be blended.
  const int mode = source->transparent - target->transparent;
  int64_t pixels = 0;
  for (auto _ : state) {
    SurfaceCopy(source->surface, target->surface, source->Bounds(), IntPoint{0, 0}, nullptr, mode);
    pixels += int64_t{kSide} * kSide;
  }
  Report(state, pixels);
  BitmapData::Release(source, nullptr);
  BitmapData::Release(target, nullptr);
}

void BM_BitmapColorTransform(benchmark::State& state) {
  BenchPlayer env;
  BitmapData* b = NewBitmap(&env, kSide, kSide, true, 0xC0804020);
  CxForm cx;
  cx.SetIdentity();
  cx.red_multiplier = 200;
  cx.alpha_offset = 1;
  cx.blue_offset = -3;
  // The fields above are written directly, so the flags have to be brought up to date after the
  // last of them and before the transform is used.
  cx.UpdateFlags();
  int64_t pixels = 0;
  for (auto _ : state) {
    b->ApplyColorTransform(b->Bounds(), cx);
    pixels += int64_t{kSide} * kSide;
  }
  Report(state, pixels);
  BitmapData::Release(b, nullptr);
}

// A sprite "mc" of 100 overlapping filled squares.
void AddShapes(swftest::Movie& movie) {
  swftest::Sprite& sprite = movie.DefineSprite(200);
  for (int i = 0; i < 100; ++i) {
    // Ten columns 28 pixels apart and ten rows 21 apart, each shape 40 by 30, so neighbours
    // overlap by 12 and 9 pixels. The last one ends at 292 x 219, inside the 320 x 240 target.
    const int32_t x = (i % 10) * 28 * swftest::kTwips, y = (i / 10) * 21 * swftest::kTwips;
    movie.DefineShape(static_cast<uint16_t>(i + 1),
                      swftest::Shape::FilledRect(x, y, x + 40 * swftest::kTwips, y + 30 * swftest::kTwips,
                                                 {static_cast<uint8_t>(i * 2), 128, 255}));
    sprite.PlaceObject2(static_cast<uint16_t>(i + 1), i + 1);
  }
  sprite.ShowFrame();
  movie.PlaceObject2(200, 1).SetName("mc");
  movie.ShowFrame();
}

void BM_BitmapDrawClip(benchmark::State& state) {
  swftest::Movie movie(8);
  AddShapes(movie);
  BenchPlayer env(&movie);
  Timeline* clip = env.player().FindTargetFrom(env.player().movies().level_zero(), "mc");
  if (!clip || !clip->own_instance) std::abort();
  BitmapData* b = NewBitmap(&env, 320, 240, true, 0);
  DrawTransform transform;
  transform.matrix.SetIdentity();
  const int32_t factor = env.player().display_list()->AntialiasFactor();
  FixedMatrix& m = transform.matrix;
  // Shapes are in twips, 20 to a pixel, and the antialias factor scales that up again. Multiplying
  // first keeps precision in the integer division; a factor of 4 leaves one fifth of the scale.
  m.a = m.a * factor / 20;
  m.d = m.d * factor / 20;
  transform.cxform.SetIdentity();
  int64_t draws = 0;
  for (auto _ : state) {
    if (b->DrawClip(nullptr, clip->own_instance, transform, b->Bounds()) != 0) std::abort();
    ++draws;
  }
  // Pixel (5, 5) lies in the first shape and began clear, so full alpha here proves that the timed
  // draws reached the bitmap.
  if (BitmapData::ReadPixel(b->surface, 5, 5, true) >> 24 != 255) std::abort();
  state.counters["draws/s"] = benchmark::Counter(static_cast<double>(draws), benchmark::Counter::kIsRate);
  BitmapData::Release(b, nullptr);
}

BENCHMARK(BM_BitmapFillRect)->Unit(benchmark::kMicrosecond);
// Argument 0 copies onto a transparent target, argument 1 blends onto an opaque one.
BENCHMARK(BM_BitmapCopyPixels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitmapColorTransform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapDrawClip)->Unit(benchmark::kMillisecond);

}  // namespace
