#include "fuzz/fuzz_host.h"

#include "player/core/core_player.h"
#include "tests/support/temp_device_root.h"

namespace fuzzhost {

namespace {

TempDeviceRoot* SharedRoot() {
  // Made once per process and removed at exit.
  static TempDeviceRoot root;
  return &root;
}

}  // namespace

enginetest::DriverOptions Options() {
  enginetest::DriverOptions options;
  options.root = SharedRoot();
  options.frozen_clock = false;
  options.trace_log = false;
  // A smaller engine block than the tests' keeps each new player cheap; the
  // pool still grows in host units.
  options.engine_bytes = 2u << 20;
  return options;
}

void ShortenTimeLimits(enginetest::EngineDriver* driver) {
  if (!driver->player()) return;
  ScriptMachine::TimeLimits limits;
  limits.suspend_after_ms = 30;
  limits.stuck_after_ms = 60;
  limits.frame_ms = 30;
  limits.top_level_call_ms = 20;
  limits.nested_call_ms = 50;
  driver->player()->set_time_limits(limits);
}

void PlayMovie(const std::vector<uint8_t>& movie) {
  enginetest::EngineDriver driver(Options());
  if (!driver.ok()) return;
  ShortenTimeLimits(&driver);
  if (!driver.Load(movie)) return;
  driver.Run(kFrames);
}

}  // namespace fuzzhost
