// Full-frame updates of a 320 x 240 display surface into a frame-buffer
// file mapped under a private device root: mode 1 as one block copy (stride
// 640) and as 240 row copies (stride 0), and mode 3's half-size picture.
// The "per_frame" counter is the time of one update.
#include <benchmark/benchmark.h>

#include <memory>

#include "dorvik/instance/client_settings.h"
#include "dorvik/device/display_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "tests/support/temp_device_root.h"

namespace {

void UpdateFrames(benchmark::State& state, int stride, int mode) {
  TempDeviceRoot root;
  if (!root.ok() || !root.WriteFile("/dev/fb0", "")) {
    state.SkipWithError("no device root");
    return;
  }
  DorvikDebug::SetDisplayMask(0);
  ClientSettings settings;
  settings.screen_stride = stride;
  std::unique_ptr<DisplayObject> display(new DisplayObject(nullptr, &settings, nullptr));
  uint16_t* pixels = display->displayBuffer();
  for (int i = 0; i < 320 * 240; ++i) pixels[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
  const ScreenRect full = {0, 320, 0, 240};
  for (auto _ : state) {
    display->Update(full, mode);
    benchmark::DoNotOptimize(display->frameBuffer()->pixels()[1000]);
  }
  // Seconds per update, shown with its prefix ("3.4us").
  state.counters["per_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  display.reset();
  DorvikDebug::ResetForTest();
}

void BM_UpdateMode1BlockCopy(benchmark::State& state) { UpdateFrames(state, 640, 1); }
void BM_UpdateMode1RowCopies(benchmark::State& state) { UpdateFrames(state, 0, 1); }
void BM_UpdateMode3HalfSize(benchmark::State& state) { UpdateFrames(state, 0, 3); }

BENCHMARK(BM_UpdateMode1BlockCopy);
BENCHMARK(BM_UpdateMode1RowCopies);
BENCHMARK(BM_UpdateMode3HalfSize);

}  // namespace
