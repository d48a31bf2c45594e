// The media-daemon link's pump runs on every main-loop pass: its cost with
// the link down (nothing open, nothing pending) and with the link up to a
// daemon that has nothing to say (one zero-time poll of the response pipe).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "dorvik/device/zorbeq_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "tests/support/temp_device_root.h"

namespace {

void BM_ZorbeqPumpIdle(benchmark::State& state) {
  TempDeviceRoot root;
  DorvikDebug::SetDisplayMask(0);
  ZorbeqObject::ResetForTest();
  int daemon_in = -1;
  int daemon_out = -1;
  if (state.range(0)) {
    // This process stands for the daemon: it holds both FIFOs open and
    // names itself in the pid file.
    if (!root.MakeFifo("/tmp/.zorbeq-cmdin") || !root.MakeFifo("/tmp/.zorbeq-cmdout") ||
        !root.WriteFile("/var/run/zorbeq.pid", std::to_string(getpid()) + "\n")) {
      state.SkipWithError("no device stand-in");
      return;
    }
    daemon_in = open(root.Path("/tmp/.zorbeq-cmdin").c_str(), O_RDWR | O_CLOEXEC);
    daemon_out = open(root.Path("/tmp/.zorbeq-cmdout").c_str(), O_RDWR | O_CLOEXEC);
    ZorbeqObject::GlobalInit(1);
    if (!ZorbeqObject::IsActive()) {
      state.SkipWithError("link not up");
      return;
    }
  }
  for (auto _ : state) ZorbeqObject::Pump();
  ZorbeqObject::ResetForTest();
  if (daemon_in >= 0) close(daemon_in);
  if (daemon_out >= 0) close(daemon_out);
}
BENCHMARK(BM_ZorbeqPumpIdle)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace
