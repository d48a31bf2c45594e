// The interpreter's speed on a register loop: integer adds, a fused
// compare-and-branch, register stores, as tight script loops run them.
#include <benchmark/benchmark.h>

#include <memory>

#include "dorvik/dorvik_debug.h"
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

}  // namespace
