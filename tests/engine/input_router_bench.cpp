// The input router's work on a movie of 1,000 clips: building the list of
// focusable objects (every clip has a tabIndex, so every one is listed),
// and the notices the display list sends as objects go and come, with a
// few watched holders (each removed or placed instance walks them once).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int kClips = 1000;
constexpr int kHolders = 8;

std::vector<uint8_t> ThousandClips() {
  swftest::Movie movie(6);
  swftest::Sprite& sprite = movie.DefineSprite(1);
  sprite.ShowFrame();
  for (int i = 0; i < kClips; ++i) movie.PlaceObject2(1, static_cast<uint16_t>(i + 1));
  movie.ShowFrame();
  return movie.Finish();
}

std::vector<CharacterInstance*> Clips(enginetest::EngineDriver* driver) {
  std::vector<CharacterInstance*> out;
  CharacterInstance* level = driver->player()->level_zero()->own_instance;
  for (CharacterInstance* c = level ? level->first_child : nullptr; c; c = c->next_sibling) {
    out.push_back(c);
  }
  return out;
}

void Ignore(InstanceHolder*, intptr_t, CharacterInstance*, int) {}

void BM_FocusableListOfThousandClips(benchmark::State& state) {
  enginetest::EngineDriver driver;
  if (!driver.ok() || !driver.Load(ThousandClips())) {
    state.SkipWithError("the movie did not load");
    return;
  }
  driver.Step();
  std::vector<CharacterInstance*> clips = Clips(&driver);
  for (CharacterInstance* c : clips) c->SetTabIndex(1);
  InputRouter* router = &driver.player()->input().router();
  if (static_cast<int>(clips.size()) != kClips || router->GetFocusableList()->count() != kClips) {
    state.SkipWithError("the clips were not listed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(router->GetFocusableList()->count());
  state.counters["clips"] = kClips;
}

void BM_NoticesOfThousandClips(benchmark::State& state) {
  enginetest::EngineDriver driver;
  if (!driver.ok() || !driver.Load(ThousandClips())) {
    state.SkipWithError("the movie did not load");
    return;
  }
  driver.Step();
  std::vector<CharacterInstance*> clips = Clips(&driver);
  InputRouter* router = &driver.player()->input().router();
  std::vector<std::unique_ptr<InstanceHolder>> holders;
  for (int i = 0; i < kHolders; ++i) {
    holders.push_back(std::make_unique<InstanceHolder>(router, clips[static_cast<size_t>(i)]));
    holders.back()->Watch(&Ignore, 0);
  }
  // Each removal clears a holder that names the clip; its appearance binds
  // the holder again.
  for (auto _ : state) {
    for (CharacterInstance* c : clips) {
      router->OnInstanceRemoved(c);
      router->OnInstanceAppeared(c);
    }
  }
  state.counters["clips"] = kClips;
  state.counters["holders"] = kHolders + 2;
}

BENCHMARK(BM_FocusableListOfThousandClips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoticesOfThousandClips)->Unit(benchmark::kMicrosecond);

}  // namespace
