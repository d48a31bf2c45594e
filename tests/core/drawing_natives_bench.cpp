// The drawing natives through DrawingProc on a real player: 100,000 lineTo
// calls (pixels to twips, one command each) on an empty clip, then a clear.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "player/core/native_table_dispatchers.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/drawing_command_list.h"
#include "player/script/as_native_call.h"
#include "tests/core/bench_player.h"

namespace {

constexpr int kDrawCalls = 100000;
constexpr int32_t kLineTo = 4;
constexpr int32_t kClear = 8;

// Fills in one native call made on behalf of level zero. The argument array is only pointed to, so
// it has to live until the call is done; the result starts undefined and afterwards belongs to
// whoever reads it.
AsNativeCall NewCall(BenchPlayer* env, const AsValue& self, int32_t index, int argc,
                     AsValue* args) {
  AsNativeCall call{};
  call.player = &env->player();
  call.caller = env->player().movies().level_zero();
  call.argc = argc;
  call.args = args;
  call.result = AsValue::Undefined();
  call.self = self;
  call.index = index;
  return call;
}

void BM_DrawingLineTo(benchmark::State& state) {
  BenchPlayer env;
  Allocator* cells = env.cells();
  AsValue args[2] = {AsValue::Undefined(), AsValue::Undefined()};
  args[0].SetCString(cells, "d", 7, 1);
  args[1].SetInt(cells, 1);
  AsValue root = AsValue::Undefined();
  root.SetClip(cells, env.player().movies().level_zero());
  // Index 0 with a name and a depth creates the empty clip that the loop draws on.
  AsNativeCall make = NewCall(&env, root, 0, 2, args);
  DrawingProc(&make);
  AsValue clip = make.result;
  if (!clip.GetTimeline()) std::abort();
  int64_t calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < kDrawCalls; ++i) {
      // The point changes with each call: i = 300 gives x = 44 and y = 1.
      args[0].SetInt(cells, i & 255);
      args[1].SetInt(cells, (i >> 8) & 255);
      AsNativeCall call = NewCall(&env, clip, kLineTo, 2, args);
      DrawingProc(&call);
    }
    calls += kDrawCalls;
    // Stops the run if calls were ignored, which would otherwise look like a very fast result.
    if (clip.GetTimeline()->own_instance->drawing->count() < kDrawCalls) std::abort();
    // Part of the timed work. It also keeps the list from growing across iterations.
    AsNativeCall clear = NewCall(&env, clip, kClear, 0, nullptr);
    DrawingProc(&clear);
  }
  // The values came from the player's allocator, so they are released while env still exists.
  for (AsValue& a : args) a.Release(cells);
  clip.Release(cells);
  root.Release(cells);
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DrawingLineTo)->Unit(benchmark::kMillisecond);

}  // namespace
