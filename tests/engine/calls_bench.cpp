// Calls of a function defined by DefineFunction2 through the whole player:
// every frame of the movie defines add(a, b) with register parameters and
// calls it 100,000 times from a top-level loop (CallFunction, the frame of
// the call, its queue and block, Return, the caller resumed after the call
// action). One iteration is one frame; the counter reports calls per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int kCallsPerFrame = 100000;

void CallLoop(swftest::Actions& a) {
  using swftest::Reg;
  swftest::Function2Def add;
  add.name = "add";
  add.params = {{1, "a"}, {2, "b"}};
  add.flags = swftest::kSuppressThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
  a.DefineFunction2(add, [](swftest::Actions& b) { b.Push(Reg{1}, Reg{2}).Add2().Return(); });
  a.Push(0).StoreRegister(0).Pop();
  swftest::Label loop = a.Here();
  swftest::Label done = a.NewLabel();
  a.Push(Reg{0}, kCallsPerFrame).Less2().Not().If(done);
  a.Push(1, Reg{0}, 2, "add").CallFunction().StoreRegister(1).Pop();
  a.Push(Reg{0}).Increment().StoreRegister(0).Pop();
  a.Jump(loop);
  a.Bind(done);
  a.Push(Reg{1}).Trace();
}

std::vector<uint8_t> CallingMovie() {
  swftest::Movie movie(7);
  for (int frame = 0; frame < 2; ++frame) {
    CallLoop(movie.DoAction());
    movie.ShowFrame();
  }
  return movie.Finish();
}

void BM_DefineFunction2Calls(benchmark::State& state) {
  enginetest::EngineDriver driver;
  if (!driver.ok() || !driver.Load(CallingMovie())) {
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

BENCHMARK(BM_DefineFunction2Calls)->Unit(benchmark::kMillisecond);

}  // namespace
