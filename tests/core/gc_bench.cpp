// The script collector on a real player: one collection over 100,000 live
// objects (a chain held by the engine) and 10,000 dead cycles of two.
#include <benchmark/benchmark.h>

#include "player/script/as_object.h"
#include "player/script/engine_context.h"
#include "player/script/object_list.h"
#include "tests/core/bench_player.h"

namespace {

// The root counts towards the 100,000: the building loop starts at 1 and adds 99,999 objects
// behind it.
constexpr int kLive = 100000;
constexpr int kDeadCycles = 10000;

// object.name = target
void Refer(CorePlayer& player, AsObject* object, const char* name, AsObject* target) {
  Allocator* cells = player.ScriptAllocator();
  AsValue value = AsValue::Undefined();
  value.InitObject(cells, target, &player);
  object->SetPropertyByName(name, &value, 0, 0, false);
  // Drops only the reference of the temporary value. The property set above keeps the target alive
  // from here on.
  value.Release(cells);
}

void BM_CollectLiveAndDead(benchmark::State& state) {
  BenchPlayer env;
  CorePlayer& player = env.player();
  Allocator* cells = player.ScriptAllocator();
  player.GetEngineContext()->set_creation_flags(CorePlayer::kCreateGcOnDemand |
                                                CorePlayer::kCreateExtendedClient);
  AsObject* root = AsObject::New(&player, false);
  root->Hold();
  AsObject* last = root;
  for (int i = 1; i < kLive; ++i) {
    AsObject* next = AsObject::New(&player, false);
    Refer(player, last, "next", next);
    // Leaves the property "next" of the previous object as the new one's holder, so the whole
    // chain hangs on the Hold of the root, and the bare pointer in last stays valid.
    next->Release(cells);
    last = next;
  }
  for (auto _ : state) {
    // The cycles are garbage that a collection uses up, so each iteration builds them anew,
    // outside the measured time.
    state.PauseTiming();
    for (int i = 0; i < kDeadCycles; ++i) {
      AsObject* a = AsObject::New(&player, false);
      AsObject* b = AsObject::New(&player, false);
      Refer(player, a, "peer", b);
      Refer(player, b, "peer", a);
      // After these two releases a and b are held only by each other. Their counts cannot reach
      // zero, which leaves them to the collector.
      a->Release(cells);
      b->Release(cells);
    }
    player.collector().StartFrame();
    player.collector().set_demanded(true);
    player.frameStartTime = ClockMillis31();
    state.ResumeTiming();
    player.ScriptGarbageCollection();
  }
  if (player.GetObjectList()->count() < kLive) state.SkipWithError("live objects were freed");
  root->Unhold();
  // One iteration counts 100,000 + 2 * 10,000 = 120,000 objects, as a dead cycle has two.
  state.SetItemsProcessed(state.iterations() * (kLive + 2 * kDeadCycles));
}
BENCHMARK(BM_CollectLiveAndDead)->Unit(benchmark::kMillisecond);

}  // namespace
