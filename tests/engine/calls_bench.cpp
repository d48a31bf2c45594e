// Calls of a function defined by DefineFunction2 through the whole player:
// every frame of the movie defines add(a, b) with register parameters and
// calls it 100,000 times from a top-level loop (CallFunction, the frame of
// the call, its queue and block, Return, the caller resumed after the call
// action). One iteration is one frame; the counter reports calls per second.
// The function's name is pushed from a constant pool, as compilers write it
// (BM_DefineFunction2Calls/pool), and inline (.../inline).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/support/bench_movies.h"
#include "tests/support/engine/engine_driver.h"

namespace {

constexpr int kCallsPerFrame = 100000;

void BM_DefineFunction2Calls(benchmark::State& state, swftest::StringForm strings) {
  enginetest::EngineDriver driver;
  if (!driver.ok() || !driver.Load(swftest::CallingMovie(kCallsPerFrame, strings))) {
    state.SkipWithError("the movie did not load");
    return;
  }
  driver.Step();
  const std::vector<std::string> first = driver.TakeTraces();
  if (first != std::vector<std::string>{std::to_string(kCallsPerFrame)}) {
    state.SkipWithError("the calls did not run");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(driver.Step());
  if (!driver.host().errors.empty()) state.SkipWithError("the player reported an error");
  state.counters["calls/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kCallsPerFrame, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_DefineFunction2Calls, pool, swftest::StringForm::kPool)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DefineFunction2Calls, inline, swftest::StringForm::kInline)
    ->Unit(benchmark::kMillisecond);

}  // namespace
