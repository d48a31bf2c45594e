#include "fuzz/fuzz_host.h"

#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"

namespace fuzzhost {

using enginetest::EngineDriver;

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
  // The device's memory: the 64 MB board in host units, so that a script
  // that doubles a string meets the end the device has, not the machine's.
  options.host_unit_limit = 2048;
  return options;
}

void PlayMovie(const std::vector<uint8_t>& movie) {
  enginetest::EngineDriver driver(Options());
  if (!driver.ok()) return;
  driver.ShortenTimeLimits();
  if (!driver.Load(movie)) return;
  driver.Run(kFrames);
}

EngineDriver* SharedDriver(int version, const char* script) {
  static EngineDriver* driver = nullptr;
  static bool tried = false;
  static int inputs = 0;
  if (driver) {
    if (++inputs % kInputsPerFrame == 0) {
      driver->Step();
      driver->ForgetHistory();
    }
    return driver;
  }
  if (tried) return nullptr;
  tried = true;
  enginetest::DriverOptions options = Options();
  // The test clock: every step plays a frame (on the running clock a step
  // inside the frame interval plays none, and the input would go unread).
  // The scripts are the target's own, so no time limit is needed.
  options.frozen_clock = true;
  auto* made = new EngineDriver(options);
  if (!made->ok()) return nullptr;
  made->ShortenTimeLimits();
  swftest::Movie movie(version);
  if (*script && !swftest::WriteScript(&movie.DoAction(), script)) __builtin_trap();
  movie.ShowFrame().ShowFrame();
  if (!made->Load(movie.Finish())) return nullptr;
  made->Step();
  driver = made;
  return driver;
}

CorePlayer* SharedPlayer(int version) {
  EngineDriver* driver = SharedDriver(version);
  return driver ? driver->player() : nullptr;
}

std::string Text(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  return std::string(text.c_str());
}

}  // namespace fuzzhost
