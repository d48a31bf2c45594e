// Calls of a function defined by DefineFunction2 through the whole player:
// every frame of the movie defines add(a, b) with register parameters and
// calls it 100,000 times from a top-level loop (CallFunction, the frame of
// the call, its queue and block, Return, the caller resumed after the call
// action). One iteration is one frame; the counter reports calls per second.
// The function's name is pushed from a constant pool, as compilers write it
// (BM_DefineFunction2Calls/pool), and inline (.../inline).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/bench_movies.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"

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

// The same calls while a child in _level1 holds its own code to a call
// depth of 1 (its ScriptLimits tag): every call of the master then asks
// whose code makes it. Against the same movie beside a child without the
// tag.
void BM_CallsBesideALimitedChild(benchmark::State& state, bool limited) {
  enginetest::DriverOptions options;
  options.movie_url = "http://a.example/master.swf";
  enginetest::EngineDriver driver(options);
  const std::string child_url = "http://a.example/child.swf";
  swftest::ScriptMovie child = swftest::ScriptMovie::Frames({"trace(\"child up\");\n"});
  if (limited) child.Limits(1, 15);
  const std::vector<uint8_t> child_bytes = child.Finish();
  if (!driver.ok() ||
      !driver.Load(swftest::CallingMovieBeside(kCallsPerFrame, swftest::StringForm::kPool, child_url))) {
    state.SkipWithError("the movie did not load");
    return;
  }
  for (int step = 0; step < 3; ++step) {
    driver.ServeStreams({{child_url, child_bytes}});
    driver.Step();
  }
  const std::vector<std::string> traces = driver.TakeTraces();
  if (std::count(traces.begin(), traces.end(), "child up") != 1 ||
      std::count(traces.begin(), traces.end(), std::to_string(kCallsPerFrame)) < 3) {
    state.SkipWithError("the child or the calls did not run");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(driver.Step());
  if (!driver.host().errors.empty()) state.SkipWithError("the player reported an error");
  state.counters["calls/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kCallsPerFrame, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_CallsBesideALimitedChild, no_tag, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CallsBesideALimitedChild, depth_1, true)->Unit(benchmark::kMillisecond);

}  // namespace
