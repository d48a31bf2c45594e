// Clips made by name through the whole player: one frame whose script
// calls attachMovie (of an exported sprite) or duplicateMovieClip (of a
// placed clip) n times, each clip named "c" + i at its own depth. One
// iteration is that frame played from a fresh engine driver; the driver's
// making and the movie's load are outside the timing. n = 0 is the empty
// movie to subtract (the driver's teardown of the clips counts too). For
// instruction counts, one iteration of a size under callgrind, less the
// same for size 0 (collecting RunFrame alone misses the engine's work):
//   valgrind --tool=callgrind bench_engine_slow
//     --benchmark_filter='AttachMovie/pool/4000$' --benchmark_min_time=0.000001
// (one command line). The names are pushed from a constant pool, as
// compilers write them (.../pool/n), and inline (.../inline/n).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "tests/support/bench_movies.h"
#include "tests/support/engine/engine_driver.h"

namespace {

uint16_t RunFrame(enginetest::EngineDriver* driver) {
  return driver->Step();
}

int CountChildren(enginetest::EngineDriver* driver) {
  int n = 0;
  const CharacterInstance* level = driver->player()->level_zero()->own_instance;
  for (const CharacterInstance* c = level ? level->first_child : nullptr; c; c = c->next_sibling) ++n;
  return n;
}

void RunCalls(benchmark::State& state, bool attach, swftest::StringForm strings) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<uint8_t> movie = swftest::ClipCallsMovie(n, attach, strings);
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

void BM_AttachMovie(benchmark::State& state, swftest::StringForm strings) {
  RunCalls(state, true, strings);
}
void BM_DuplicateMovieClip(benchmark::State& state, swftest::StringForm strings) {
  RunCalls(state, false, strings);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_AttachMovie, pool, swftest::StringForm::kPool)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_AttachMovie, inline, swftest::StringForm::kInline)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_DuplicateMovieClip, pool, swftest::StringForm::kPool)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_DuplicateMovieClip, inline, swftest::StringForm::kInline)->Apply(Sizes);

}  // namespace
