// The string loops of the script benchmarks through the whole player (the
// movies of tests/support/string_bench_movies): s += "ab", "p" + i, split
// and join. One iteration loads the movie and plays its first frame; the
// load is not timed. tests/tools/string_bench/run-string-bench gives their
// instruction counts and times beside Lua 5.4 and duktape. Each loop pushes
// its strings from a constant pool, as compilers write them
// (BM_StringLoop/pool/<loop>), and inline (BM_StringLoop/inline/<loop>).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/string_bench_movies.h"

namespace {

void BM_StringLoop(benchmark::State& state, const swftest::StringBenchCase& c) {
  for (auto _ : state) {
    state.PauseTiming();
    enginetest::EngineDriver driver;
    if (!driver.ok() || !driver.Load(c.movie)) {
      state.SkipWithError("the movie did not load");
      return;
    }
    state.ResumeTiming();
    driver.Step();
    state.PauseTiming();
    const std::vector<std::string> traces = driver.TakeTraces();
    if (traces != std::vector<std::string>{c.trace} || !driver.host().errors.empty()) {
      state.SkipWithError(("the loop did not run to its end: " +
                           (traces.empty() ? std::string("no trace") : traces.back()))
                              .c_str());
      return;
    }
    state.ResumeTiming();
  }
}

const bool kRegistered = [] {
  for (swftest::StringForm strings : {swftest::StringForm::kPool, swftest::StringForm::kInline}) {
    for (const swftest::StringBenchCase& c : swftest::StringBenchCases(7, strings)) {
      benchmark::RegisterBenchmark(
          (std::string("BM_StringLoop/") + swftest::StringsName(strings) + "/" + c.name).c_str(),
          BM_StringLoop, c)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
