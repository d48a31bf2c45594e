// The SWF 4 clip-property actions in a script loop, through the whole
// player: each frame reads a clip's _x by path and writes it back one
// pixel further, 1,000 times (GetProperty and SetProperty with a path
// resolved from the frame's target each time). One iteration is one frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int kPairs = 1000;

// The loop of one frame.
void MoveByPath(swftest::Actions& a) {
  swftest::Label top = a.NewLabel();
  swftest::Label done = a.NewLabel();
  a.Push("i", 0).SetVariable();
  a.Bind(top);
  a.Push("i").GetVariable().Push(kPairs).Less2().Not().If(done);
  a.Push("a", 0, "a", 0).GetProperty().Push(1).Add2().SetProperty();
  a.Push("i", "i").GetVariable().Increment().SetVariable();
  a.Jump(top);
  a.Bind(done);
}

// Two frames, each running the loop; the movie loops.
std::vector<uint8_t> MovingClipMovie() {
  swftest::Movie movie(6);
  movie.DefineSprite(1).ShowFrame();
  movie.PlaceObject2(1, 1).SetName("a");
  MoveByPath(movie.DoAction());
  movie.ShowFrame();
  MoveByPath(movie.DoAction());
  movie.ShowFrame();
  return movie.Finish();
}

void BM_ClipPropertyActions(benchmark::State& state) {
  enginetest::EngineDriver driver;
  if (!driver.ok() || !driver.Load(MovingClipMovie())) {
    state.SkipWithError("the movie did not load");
    return;
  }
  driver.Step();
  CorePlayer* player = driver.player();
  char* x =
      player->GetClipPropertyText(player->FindTarget(player->movies().level_zero(), "a", false), 0);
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
BENCHMARK(BM_ClipPropertyActions)->Unit(benchmark::kMicrosecond);

}  // namespace
