// One build of a _global object: the bare object, then both class-library
// movies run against it. Each iteration makes a fresh engine and player
// (not timed) and builds once. The counters give the movies' sizes, the
// script objects the build leaves and the engine pool bytes they take.
#include <benchmark/benchmark.h>

#include <memory>

#include "class_library_movies_data.h"
#include "player/data/security_context_scope.h"
#include "player/script/object_list.h"
#include "player/script/security_context.h"
#include "tests/core/core_test_env.h"

namespace {

void BM_BuildGlobalObject(benchmark::State& state) {
  SecurityDomain domain{0};
  SecurityContext* context = new SecurityContext(&domain, &domain, 7);
  int32_t objects = 0;
  double pool_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto env = std::make_unique<PlayerEnv>();
    TestPlatformPlayer& player = env->player;
    player.inFrame = 1;
    const size_t free_before = env->engine.context()->heap_allocator().FreeBytes();
    const int32_t objects_before = player.GetObjectList()->count();
    state.ResumeTiming();
    {
      SecurityContextScope scope(&player);
      scope.Enter(context);
      benchmark::DoNotOptimize(player.GetGlobalObject(true));
    }
    state.PauseTiming();
    if (!context->GetGlobalObject() || !player.errors.empty()) {
      state.SkipWithError("the build failed");
      break;
    }
    objects = player.GetObjectList()->count() - objects_before;
    pool_bytes = static_cast<double>(free_before) -
                 static_cast<double>(env->engine.context()->heap_allocator().FreeBytes());
    env.reset();
    state.ResumeTiming();
  }
  SecurityContext::Release(context);
  state.counters["movie7_bytes"] = sizeof kClassLibraryMovie7Bytes;
  state.counters["movie8_bytes"] = sizeof kClassLibraryMovie8Bytes;
  state.counters["objects"] = objects;
  state.counters["pool_bytes"] = pool_bytes;
}

BENCHMARK(BM_BuildGlobalObject)->Unit(benchmark::kMicrosecond);

}  // namespace
