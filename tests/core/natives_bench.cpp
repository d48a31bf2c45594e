// The Array sort and the Math table through their dispatchers on a real
// player: sorting 10,000 numbers (NUMERIC) and 10,000 texts (the built-in
// text order) through Array.sort, and 100,000 calls each of Math.sin,
// Math.log and Math.pow through MathProc. The clock is the machine's own,
// so the sort's clock check before every comparison costs what it costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/core/natives/array_natives.h"
#include "player/core/natives/array_sorter.h"
#include "player/core/native_table_dispatchers.h"
#include "player/runtime/random.h"
#include "player/script/as_native_call.h"
#include "player/script/as_object.h"
#include "tests/core/bench_player.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int32_t kSortCount = 10000;
constexpr int kMathCalls = 100000;

// A new array of kSortCount values made by make(env, i).
template <typename Make>
AsValue MakeArray(BenchPlayer* env, Make make) {
  AsValue value = AsValue::Undefined();
  AsObject* array = value.NewArray(&env->player());
  for (int32_t i = 0; i < kSortCount; ++i) {
    AsValue v = make(env, i);
    array->ArrayPush(&v, 0, true);
  }
  return value;
}

void SortOnce(BenchPlayer* env, const AsValue& array, int32_t options) {
  CorePlayer& p = env->player();
  AsValue option = AsValue::Undefined();
  option.SetInt(env->cells(), options);
  AsNativeCall call{};
  call.player = &p;
  call.argc = 1;
  call.args = &option;
  call.result = AsValue::Undefined();
  call.self = AsValue::Undefined();
  call.self.Copy(env->cells(), &array);
  call.index = kArraySort;
  // The sort checks the frame's time: each sort has a frame of its own.
  p.frameStartTime = ClockMillis31();
  ArrayProc(&call);
  if (call.result.GetObject() != array.GetObject()) std::abort();
  call.result.Release(env->cells());
  call.self.Release(env->cells());
}

// Each iteration sorts a fresh array; making it is not timed.
template <typename Make>
void SortBench(benchmark::State& state, int32_t options, Make make) {
  BenchPlayer env;
  int64_t sorted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AsValue array = MakeArray(&env, make);
    state.ResumeTiming();
    SortOnce(&env, array, options);
    state.PauseTiming();
    array.Release(env.cells());
    state.ResumeTiming();
    sorted += kSortCount;
  }
  state.counters["elements/s"] =
      benchmark::Counter(static_cast<double>(sorted), benchmark::Counter::kIsRate);
}

void BM_SortNumbers(benchmark::State& state) {
  RandomGenerator g{};
  g.SeedWith(2024);
  std::vector<int32_t> numbers(kSortCount);
  for (int32_t& n : numbers) n = g.Next() % 1000000;
  SortBench(state, ArraySorter::kNumeric, [&](BenchPlayer* env, int32_t i) {
    AsValue v = AsValue::Undefined();
    v.SetInt(env->cells(), numbers[i]);
    return v;
  });
}

void BM_SortTexts(benchmark::State& state) {
  RandomGenerator g{};
  g.SeedWith(7);
  std::vector<std::string> texts(kSortCount);
  for (std::string& t : texts) {
    for (int k = 0; k < 8; ++k) t += static_cast<char>('a' + g.Next() % 26);
  }
  SortBench(state, 0, [&](BenchPlayer* env, int32_t i) {
    AsValue v = AsValue::Undefined();
    v.SetCString(env->cells(), texts[i].c_str(), 7, 1);
    return v;
  });
}

void MathBench(benchmark::State& state, int32_t index, int argc) {
  BenchPlayer env;
  Allocator* cells = env.cells();
  AsValue args[2] = {AsValue::Undefined(), AsValue::Undefined()};
  FixedNumber y(0, 0x80000000u);  // 0.5
  args[1].SetNumber(cells, y);
  int64_t calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < kMathCalls; ++i) {
      // x from 0.25 upwards in steps of 1/64.
      FixedNumber x(i >> 6, static_cast<uint32_t>(i & 63) << 26);
      x.Add(FixedNumber(0, 0x40000000u));
      args[0].SetNumber(cells, x);
      AsNativeCall call{};
      call.player = &env.player();
      call.argc = argc;
      call.args = args;
      call.result = AsValue::Undefined();
      call.self = AsValue::Undefined();
      call.index = index;
      MathProc(&call);
      benchmark::DoNotOptimize(call.result.word);
      call.result.Release(cells);
    }
    calls += kMathCalls;
  }
  for (AsValue& a : args) a.Release(cells);
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}

void BM_MathSin(benchmark::State& state) { MathBench(state, 3, 1); }
void BM_MathLog(benchmark::State& state) { MathBench(state, 8, 1); }
void BM_MathPow(benchmark::State& state) { MathBench(state, 17, 2); }

BENCHMARK(BM_SortNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MathSin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MathLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MathPow)->Unit(benchmark::kMillisecond);

}  // namespace
