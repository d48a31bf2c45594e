// What the input natives cost a script: each frame's onEnterFrame reads
// Key.getCode, Key.getAscii, Key.isDown and _xmouse 1,000 times each. One
// iteration is one frame. The readers look for a held block's input first.
#include <benchmark/benchmark.h>

#include <string>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int kReads = 1000;

void BM_InputReadsInAScriptLoop(benchmark::State& state) {
  swftest::Movie movie(8);
  std::string error;
  if (!swftest::WriteScript(&movie.DoAction(),
                            "onEnterFrame = function () {\n"
                            "  var s = 0;\n"
                            "  var i = 0;\n"
                            "  while (i < " + std::to_string(kReads) + ") {\n"
                            "    s = s + Key.getCode() + Key.getAscii() + Key.isDown(65) + _xmouse;\n"
                            "    i = i + 1;\n"
                            "  }\n"
                            "  reads = s;\n"
                            "};\n"
                            "stop();\n",
                            &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  movie.ShowFrame();
  enginetest::EngineDriver driver;
  if (!driver.ok() || !driver.Load(movie.Finish())) {
    state.SkipWithError("the movie did not load");
    return;
  }
  driver.Step();
  for (auto _ : state) benchmark::DoNotOptimize(driver.Step());
  if (!driver.host().errors.empty()) state.SkipWithError("the player reported an error");
  state.counters["reads/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kReads * 4, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InputReadsInAScriptLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
