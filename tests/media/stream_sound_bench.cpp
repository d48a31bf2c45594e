// Stream sound's two hot paths: the conversion of a streaming MP3 load into
// SWF chunks (5 s of 44.1 kHz mono from lame, fed in receive-buffer pieces;
// the counter mb_per_second is MP3 bytes converted a second), and one step
// of the stream pump over a movie of PCM stream blocks (2205 samples a
// block; the time per iteration is the figure).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/sound/platform_sound.h"
#include "player/core/sound/sound_stream_loader.h"
#include "player/host/entry_points.h"
#include "player/host/platform_player.h"
#include "player/script/engine_context.h"
#include "tests/media/mp3_test_support.h"
#include "tests/media/sound_host_double.h"
#include "tests/support/recording_host.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

namespace {

// Fixture that builds a player over the recording host and the sound double inside one
// caller-owned memory block. The destructor body runs before any member is destroyed, so the
// player goes while its block, host, clock and movie bytes still exist. A null handle means
// creation failed, and each benchmark checks it before use.
struct SoundBench {
  TempDeviceRoot root;
  TestClock clock{root, 100000};
  RecordingHost host;
  SoundHostDouble sound{&host};
  std::unique_ptr<char, decltype(&std::free)> block{nullptr, &std::free};
  ZQ_Object* handle = nullptr;
  swftest::Bytes movie;

  SoundBench() {
    host.clock = &clock;
    // 16 MiB, a multiple of the 64-byte alignment, as aligned_alloc requires.
    const uint32_t size = 16u << 20;
    block.reset(static_cast<char*>(std::aligned_alloc(64, size)));
    handle = EI_CreatePlayer(block.get(), size, host.context(), host.root(), kPortCreationFlags);
  }
  // Sounds are stopped first, while the player and its mixer still exist; afterwards neither may
  // be touched.
  ~SoundBench() {
    if (handle) {
      PlatformSound* m = PlatformSound::Of(PlayerOf(handle)->GetEngineContext()->sound_mixer());
      if (m) m->StopAllSounds();
      EI_DestroyPlayer(handle);
    }
  }
  EngineContext* context() { return PlayerOf(handle)->GetEngineContext(); }
};

void BM_ConvertMp3Stream(benchmark::State& state) {
  SoundBench b;
  const mp3test::Mp3Fixture& mp3 = mp3test::LameTone(44100, 1, 5.0);
  if (!b.handle || mp3.mp3.empty()) {
    state.SkipWithError("no player or no MP3");
    return;
  }
  // Declared after the fixture, so it is destroyed before the player whose context it uses.
  Movie movie(b.context(), false);
  movie.load_flags = kLoadStreamingSound | kLoadSoundObject;
  int32_t capacity = 0;
  // The loader is fetched only once the receive buffer is prepared; the short circuit keeps that
  // order.
  if (!movie.PrepareReceiveBuffer(static_cast<int32_t>(mp3.mp3.size()), &capacity) ||
      !movie.GetSoundStreamLoader()) {
    state.SkipWithError("no loader");
    return;
  }
  SoundStreamLoader* loader = movie.GetSoundStreamLoader();
  const int32_t total = static_cast<int32_t>(mp3.mp3.size());
  for (auto _ : state) {
    // Each iteration converts the whole file afresh, so earlier passes leave no partial state
    // behind.
    loader->Reset();
    for (int32_t at = 0; at < total; at += ReceiveRing::kBufferSize) {
      // The last piece is only what remains, so the reads stay within the MP3 data.
      const int32_t n = total - at < ReceiveRing::kBufferSize ? total - at : ReceiveRing::kBufferSize;
      loader->ConvertMp3(mp3.mp3.data() + at, n);
    }
    benchmark::DoNotOptimize(loader->frames_converted());
  }
  state.counters["frames"] = loader->frames_converted();
  // kIsRate divides by the measured time: 10 passes over 80,000 bytes are 0.8 MB, and in 0.1 s
  // that shows as 8.
  state.counters["mb_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * total / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertMp3Stream)->Unit(benchmark::kMillisecond);

void BM_PumpStep(benchmark::State& state) {
  SoundBench b;
  if (!b.handle) {
    state.SkipWithError("no player");
    return;
  }
  static const int32_t kCodecs[4] = {0x01010001, 0x01020000, 0x01030000, 0x01030001};
  const SoundFormat format = {kSoundRate44100, 2, 2};
  const StreamSoundLayout layout = {8192 * 4, 4, 4, kCodecs};
  EI_SetStreamSoundFormat(b.handle, &format, &layout);
  swftest::Movie m(6);
  m.SetFrameRate(10);
  // 2205 samples a block at 10 frames a second make 22050 a second, the rate in 0x3A; a 16-bit
  // mono block is thus 4410 bytes.
  m.SoundStreamHead(0x3A, 0x3A, 2205);
  const swftest::Bytes block(2205 * 2, 0x11);
  for (int i = 0; i < 100; ++i) m.SoundStreamBlock(block).ShowFrame();
  // Stored in the fixture so the bytes outlive the player that is given a pointer to them.
  b.movie = m.Finish();
  const EI_Text url = {"", kTextCodePage, 0};
  if (EI_SetSWFBuffer(b.handle, &url, b.movie.data(), static_cast<uint32_t>(b.movie.size()), 0, 1,
                      kLocationURL) != 1) {
    state.SkipWithError("movie refused");
    return;
  }
  std::vector<uint16_t> pixels(320 * 240);
  EI_SetDisplayBuffer(b.handle, reinterpret_cast<uint8_t*>(pixels.data()), 320, 240, 640);
  EI_PlayAndUpdate(b.handle, 1);
  Movie* level = PlayerOf(b.handle)->movies().level_zero();
  if (!level->stream_channel) {
    state.SkipWithError("no stream channel");
    return;
  }
  // With this flag set the pump may return false while it waits for enough loaded frames, and the
  // loop would time that wait.
  level->SetFlag(kTimelineRootStream, false);
  for (auto _ : state) {
    // The pump sets the pending flag at the movie's end, after the 100 blocks. Going back to the
    // first block keeps later iterations reading sound instead of returning at once; the rewind
    // itself is part of the measured time.
    if (level->TestFlag(kTimelineStreamBlockPending) || level->TestFlag(kTimelineRootStream)) {
      level->SetFlag(kTimelineStreamBlockPending | kTimelineRootStream, false);
      level->stream.pump_position = level->stream_block_position;
    }
    benchmark::DoNotOptimize(level->PumpStreamSound());
  }
}
BENCHMARK(BM_PumpStep)->Unit(benchmark::kNanosecond);

}  // namespace
