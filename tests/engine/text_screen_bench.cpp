// A screen of text against a screen of shapes, through the whole player: a
// field of about 700 glyphs of an embedded font that its timeline moves
// every frame (so its glyph edges are built again each frame), stepped and
// rendered into a 320 x 240 display buffer at quality (antialias level) 0,
// 1 and 2. One iteration is one frame; BM_StepAndRenderHundredMovingShapes
// (engine_bench.cpp) is the shapes frame to compare with.
#include <benchmark/benchmark.h>

#include "player/core/core_player.h"
#include "tests/engine/text_screen_movie.h"
#include "tests/support/engine/engine_driver.h"

namespace {

void BM_StepAndRenderScreenOfText(benchmark::State& state) {
  enginetest::DriverOptions options;
  options.antialias_level = static_cast<int>(state.range(0));
  enginetest::EngineDriver driver(options);
  if (!driver.ok() || !driver.Load(textscreen::TextScreenMovie())) {
    state.SkipWithError("the movie did not load");
    return;
  }
  driver.Run(2);
  // The text reaches the screen: some pixels are not the background.
  int inked = 0;
  for (uint16_t p : driver.pixels()) inked += p != driver.pixels()[0];
  if (inked < driver.width() * driver.height() / 10) {
    state.SkipWithError("the text was not drawn");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(driver.Step());
  if (!driver.host().errors.empty()) state.SkipWithError("the player reported an error");
  state.counters["glyphs"] = textscreen::kGlyphs;
}
BENCHMARK(BM_StepAndRenderScreenOfText)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
