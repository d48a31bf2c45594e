// The sound pump's cost: a stream object's buffers of 8192 frames of
// 44.1 kHz 16-bit stereo, alone and mixed with a second source, queued and
// written to a device that takes everything (/dev/dsp leads to /dev/null).
// The counter us_per_second is the cost per second of output.
#include <benchmark/benchmark.h>
#include <unistd.h>


#include "dorvik/instance/client_settings.h"
#include "dorvik/device/sound_object.h"
#include "tests/support/temp_device_root.h"

namespace {

void BM_PumpBuffers(benchmark::State& state) {
  TempDeviceRoot root;
  root.MakeDir("/dev");
  if (symlink("/dev/null", root.Path("/dev/dsp").c_str()) != 0) {
    state.SkipWithError("no device stand-in");
    return;
  }
  SoundObject::ResetForTest();
  ClientSettings settings;
  StreamSoundObject stream(nullptr, &settings);
  StreamSoundObject second(reinterpret_cast<ZQ_Object*>(&settings), &settings);
  const int sources = static_cast<int>(state.range(0));
  stream.Start();
  if (sources > 1) second.Start();
  // 8192 frames of 16-bit stereo, the default buffer.
  static uint8_t buffer[8192 * 4];
  for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    if (sources > 1) second.Play(buffer);
    stream.Play(buffer);
  }
  SoundObject::ResetForTest();
  state.counters["us_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * settings.sound_samples_per_buffer / 44100.0 * 1e-6,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PumpBuffers)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
