// The SWF 4 clip-property actions in a script loop, through the whole
// player: each frame reads a clip's _x by path and writes it back one
// pixel further, 1,000 times (GetProperty and SetProperty with a path
// resolved from the frame's target each time). One iteration is one frame.
// The names are pushed from a constant pool, as compilers write them
// (BM_ClipPropertyActions/pool), and inline (.../inline).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "tests/support/bench_movies.h"
#include "tests/support/engine/engine_driver.h"

namespace {

constexpr int kPairs = 1000;

void BM_ClipPropertyActions(benchmark::State& state, swftest::StringForm strings) {
  enginetest::EngineDriver driver;
  if (!driver.ok() || !driver.Load(swftest::MovingClipMovie(kPairs, strings))) {
    state.SkipWithError("the movie did not load");
    return;
  }
  driver.Step();
  CorePlayer* player = driver.player();
  char* x = player->GetClipPropertyText(player->FindTarget(player->level_zero(), "a", false), 0);
  const bool moved = x && std::string(x) == std::to_string(kPairs);
  if (x) player->ScriptAllocator()->Free(x);
  if (!moved) {
    state.SkipWithError("the loop did not move the clip");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(driver.Step());
  if (!driver.host().errors.empty()) state.SkipWithError("the player reported an error");
  state.counters["pairs/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kPairs, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_ClipPropertyActions, pool, swftest::StringForm::kPool)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ClipPropertyActions, inline, swftest::StringForm::kInline)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
