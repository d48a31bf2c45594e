#include "fuzz/fuzz_host.h"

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
  // A device's memory ends: 16 MB of host units, so that a script that
  // doubles a string meets the end of memory, not the end of the machine's.
  options.host_unit_limit = 512;
  return options;
}

void PlayMovie(const std::vector<uint8_t>& movie) {
  enginetest::EngineDriver driver(Options());
  if (!driver.ok()) return;
  driver.ShortenTimeLimits();
  if (!driver.Load(movie)) return;
  driver.Run(kFrames);
}

}  // namespace fuzzhost
