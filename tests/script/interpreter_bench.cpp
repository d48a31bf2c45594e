// The interpreter's speed on register loops: integer adds, fused and plain
// conditions, register stores, as tight script loops run them.
#include <benchmark/benchmark.h>

#include <memory>

#include "dorvik/process/dorvik_debug.h"
#include "player/runtime/random.h"
#include "tests/script/test_machine.h"
#include "tests/support/swf_actions.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

namespace {

void BM_RegisterLoop(benchmark::State& state) {
  TempDeviceRoot root;
  TestClock clock(root, 100000);
  DorvikDebug::SetDisplayMask(0);
  auto m = std::make_unique<TestMachine>();
  const int rounds = static_cast<int>(state.range(0));
  swftest::Actions a;
  a.Push(0).StoreRegister(1).Pop().Push(0).StoreRegister(2).Pop();
  swftest::Label top = a.Here();
  a.Push(swftest::Reg{2}, swftest::Reg{1}).Add2().StoreRegister(2).Pop();
  a.Push(swftest::Reg{1}).Increment().StoreRegister(1).Pop();
  a.Push(swftest::Reg{1}, rounds).Less2().If(top);
  a.Push(swftest::Reg{2}).Trace();
  std::vector<uint8_t> code = a.Assemble();
  for (auto _ : state) {
    m->frameStartTime = ClockMillis31();
    m->Queue(code);
    m->Run();
    m->root.data.clear();
  }
  // Nine actions a round.
  state.SetItemsProcessed(state.iterations() * rounds * 9);
  m.reset();
  DorvikDebug::ResetForTest();
}
BENCHMARK(BM_RegisterLoop)->Arg(10000);

// Conditions that are not comparisons: a truth value negated and branched
// on, and a logical and, as `if (!done && flag)` compiles.
void BM_ConditionLoop(benchmark::State& state) {
  TempDeviceRoot root;
  TestClock clock(root, 100000);
  DorvikDebug::SetDisplayMask(0);
  auto m = std::make_unique<TestMachine>();
  const int rounds = static_cast<int>(state.range(0));
  swftest::Actions a;
  a.Push(0).StoreRegister(1).Pop().Push(true).StoreRegister(2).Pop();
  swftest::Label top = a.Here();
  swftest::Label skip = a.NewLabel();
  a.Push(swftest::Reg{2}).Not().If(skip);
  a.Push(swftest::Reg{2}, swftest::Reg{2}).And().Pop();
  a.Bind(skip);
  a.Push(swftest::Reg{1}).Increment().StoreRegister(1).Pop();
  a.Push(swftest::Reg{1}, rounds).Less2().If(top);
  a.Push(swftest::Reg{1}).Trace();
  std::vector<uint8_t> code = a.Assemble();
  for (auto _ : state) {
    m->frameStartTime = ClockMillis31();
    m->Queue(code);
    m->Run();
    m->root.data.clear();
  }
  // Thirteen actions a round.
  state.SetItemsProcessed(state.iterations() * rounds * 13);
  m.reset();
  DorvikDebug::ResetForTest();
}
BENCHMARK(BM_ConditionLoop)->Arg(10000);

}  // namespace
