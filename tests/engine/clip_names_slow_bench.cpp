// Clips made by name through the whole player: one frame whose script
// calls attachMovie (of an exported sprite) or duplicateMovieClip (of a
// placed clip) n times, each clip named "c" + i at its own depth. One
// iteration is that frame played from a fresh engine driver; the driver's
// making and the movie's load are outside the timing. n = 0 is the empty
// movie to subtract (the driver's teardown of the clips counts too). For
// instruction counts, one iteration of a size under callgrind, less the
// same for size 0 (collecting RunFrame alone misses the engine's work):
//   valgrind --tool=callgrind bench_engine_slow
//     --benchmark_filter='AttachMovie/4000$' --benchmark_min_time=0.000001
// (one command line)
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr uint16_t kItemId = 1;

// i = 0; while (i < n) { <call>; i = i + 1 }
void CallLoop(swftest::Actions& a, int n, bool attach) {
  swftest::Label top = a.NewLabel();
  swftest::Label done = a.NewLabel();
  a.Push("i", 0).SetVariable();
  a.Bind(top);
  a.Push("i").GetVariable().Push(n).Less2().Not().If(done);
  // Arguments last to first: depth, name, then the symbol for attachMovie.
  a.Push("i").GetVariable().Push(16).Add2();
  a.Push("c").Push("i").GetVariable().Add2();
  if (attach) {
    a.Push("item", 3, "_root").GetVariable().Push("attachMovie");
  } else {
    a.Push(2, "a").GetVariable().Push("duplicateMovieClip");
  }
  a.CallMethod().Pop();
  a.Push("i", "i").GetVariable().Increment().SetVariable();
  a.Jump(top);
  a.Bind(done);
  a.Stop();
}

std::vector<uint8_t> CallsMovie(int n, bool attach) {
  swftest::Movie movie(6);
  movie.DefineSprite(kItemId).ShowFrame();
  movie.ExportAssets({{kItemId, "item"}});
  movie.PlaceObject2(kItemId, 1).SetName("a");
  CallLoop(movie.DoAction(), n, attach);
  movie.ShowFrame();
  return movie.Finish();
}

uint16_t RunFrame(enginetest::EngineDriver* driver) {
  return driver->Step();
}

int CountChildren(enginetest::EngineDriver* driver) {
  int n = 0;
  const CharacterInstance* level = driver->player()->movies().level_zero()->own_instance;
  for (const CharacterInstance* c = level ? level->first_child : nullptr; c; c = c->next_sibling) ++n;
  return n;
}

void RunCalls(benchmark::State& state, bool attach) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<uint8_t> movie = CallsMovie(n, attach);
  for (auto _ : state) {
    state.PauseTiming();
    enginetest::EngineDriver driver;
    if (!driver.ok() || !driver.Load(movie)) {
      state.SkipWithError("the movie did not load");
      return;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(RunFrame(&driver));
    state.PauseTiming();
    // "a" and the n new clips.
    if (CountChildren(&driver) != n + 1 || !driver.host().errors.empty()) {
      state.SkipWithError("the clips were not all made");
      return;
    }
    state.ResumeTiming();
  }
  state.counters["calls"] = n;
}

void BM_AttachMovie(benchmark::State& state) { RunCalls(state, true); }
void BM_DuplicateMovieClip(benchmark::State& state) { RunCalls(state, false); }

BENCHMARK(BM_AttachMovie)->Arg(0)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuplicateMovieClip)->Arg(0)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
