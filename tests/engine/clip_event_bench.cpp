// A frame of 1,000 clips that each handle onClipEvent(enterFrame), through
// the whole player: the frame entry's advance fires the event on every
// running timeline (the once-per-frame check, the walk of the clip's
// records, the queued block) and the interpreter runs each block (a push
// and a pop). One iteration is one host step; the clock is the test's.
// The same for 1,000 clips whose onEnterFrame a script set to one empty
// function: each event is a call, made as the clip's movie.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/script/action_queue.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int kClips = 1000;
constexpr uint32_t kEnterFrame = 0x2;

std::vector<uint8_t> ThousandClips() {
  swftest::Movie movie(6);
  swftest::Sprite& sprite = movie.DefineSprite(1);
  sprite.ShowFrame();
  for (int i = 0; i < kClips; ++i) {
    movie.PlaceObject2(1, static_cast<uint16_t>(i + 1)).OnClipEvent(kEnterFrame).Push(1).Pop();
  }
  movie.ShowFrame();
  return movie.Finish();
}

void BM_EnterFrameOfThousandClips(benchmark::State& state) {
  enginetest::EngineDriver driver;
  if (!driver.ok() || !driver.Load(ThousandClips())) {
    state.SkipWithError("the movie did not load");
    return;
  }
  driver.Step();
  driver.Step();
  int running = 0;
  for (Timeline* t = driver.display_list()->timelines(); t; t = t->next_timeline) ++running;
  if (running < kClips) {
    state.SkipWithError("the clips were not placed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(driver.Step());
  if (!driver.host().errors.empty()) state.SkipWithError("the player reported an error");
  state.counters["clips"] = kClips;
}

BENCHMARK(BM_EnterFrameOfThousandClips)->Unit(benchmark::kMicrosecond);

void BM_OnEnterFrameHandlersOfThousandClips(benchmark::State& state) {
  enginetest::EngineDriver driver;
  const swftest::Bytes movie = swftest::ScriptMovie(
                                   "var f = function () {};\n"
                                   "var i = 0;\n"
                                   "while (i < " + std::to_string(kClips) + ") {\n"
                                   "  var c = createEmptyMovieClip(\"c\" + i, i + 1);\n"
                                   "  c.onEnterFrame = f;\n"
                                   "  i = i + 1;\n"
                                   "}\n")
                                   .Finish();
  if (!driver.ok() || !driver.Load(movie)) {
    state.SkipWithError("the movie did not load");
    return;
  }
  driver.Step();
  driver.Step();
  int running = 0;
  for (Timeline* t = driver.display_list()->timelines(); t; t = t->next_timeline) ++running;
  if (running < kClips) {
    state.SkipWithError("the clips were not made");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(driver.Step());
  if (!driver.host().errors.empty()) state.SkipWithError("the player reported an error");
  state.counters["clips"] = kClips;
}

BENCHMARK(BM_OnEnterFrameHandlersOfThousandClips)->Unit(benchmark::kMicrosecond);

}  // namespace
