// The mixer's cost: one output buffer of 8192 frames of 44.1 kHz 16-bit
// stereo mixed from N channels of mixed rates and codecs (PCM at 44100,
// 22050 stereo, 8-bit 11025 and 5512, ADPCM at 22050, MP3 at 22050 and an
// 8 kHz MP3 that crosses rate families), all looping, through a real player
// and the host's decompressors. The counter us_per_second is the cost per
// second of output.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "player/core/sound/platform_sound.h"
#include "player/display/character_entry.h"
#include "player/host/entry_points.h"
#include "player/host/host_context.h"
#include "player/host/platform_player.h"
#include "player/script/engine_context.h"
#include "tests/media/mp3_test_support.h"
#include "tests/media/sound_host_double.h"
#include "tests/support/adpcm_encoder.h"
#include "tests/support/recording_host.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

namespace {

constexpr int32_t kFrames = 8192;

// Owns a player and all that it borrows. Members are built in this order, so root exists before
// clock and host before sound, and they are destroyed in reverse after the destructor body has
// ended the player.
struct Bench {
  TempDeviceRoot root;
  TestClock clock{root, 100000};
  RecordingHost host;
  SoundHostDouble sound{&host};
  std::unique_ptr<char, decltype(&std::free)> block{nullptr, &std::free};
  ZQ_Object* handle = nullptr;
  std::vector<swftest::Bytes> data;
  // Channels hold plain pointers to the records, so each record is allocated on its own and stays
  // in place when the vector grows.
  std::vector<std::unique_ptr<SoundRecord>> records;
  std::vector<SoundChannel*> channels;

  Bench() {
    host.clock = &clock;
    const uint32_t size = 8u << 20;
    // aligned_alloc wants a size that is a multiple of the alignment, which 8 MiB is for 64. The
    // player is made inside this block, so it must be freed only after EI_DestroyPlayer.
    block.reset(static_cast<char*>(std::aligned_alloc(64, size)));
    handle = EI_CreatePlayer(block.get(), size, host.context(), host.root(), kPortCreationFlags);
  }
  ~Bench() {
    // Sounds stop first, then the channel references go, and the player they were created for goes
    // last.
    if (PlatformSound* m = mixer()) m->StopAllSounds();
    for (SoundChannel* c : channels) SoundChannel::Release(c);
    if (handle) EI_DestroyPlayer(handle);
  }
  PlatformSound* mixer() {
    return handle ? PlatformSound::Of(PlayerOf(handle)->GetEngineContext()->sound_mixer()) : nullptr;
  }
  // Stores a copy of the bytes, wraps it in a looping channel and starts it. Returns false for
  // empty bytes, which is how a tone that could not be made shows up, or when the mixer does not
  // start the channel.
  bool Add(uint8_t format, const swftest::Bytes& bytes, uint32_t samples, int32_t seek = 0) {
    if (bytes.empty()) return false;
    data.push_back(bytes);
    auto r = std::make_unique<SoundRecord>();
    // Clears the fields that are not set below, so it has to come before the assignments.
    memset(r.get(), 0, sizeof(SoundRecord));
    r->format = r->current_format = format;
    r->sample_count = samples;
    // Points at the stored copy, since the argument is often a temporary that dies after the call.
    r->data = data.back().data();
    r->data_length = static_cast<int32_t>(data.back().size());
    r->latency_seek = seek;
    SoundChannel* c = SoundChannel::Create(PlayerOf(handle));
    c->sound = r.get();
    // Enough repeats to keep the channel sounding for the whole measurement.
    c->loop_count = 1 << 30;
    records.push_back(std::move(r));
    // Kept before the start is tried, so the destructor releases the channel even if starting
    // fails.
    channels.push_back(c);
    return mixer()->StartChannel(c, nullptr) == 1;
  }
};

swftest::Bytes Tone16(int rate, int channels) {
  return swftest::PcmBytes(mp3test::LameTone(rate, channels, 1.0).tone);
}

swftest::Bytes Tone8(int rate) {
  swftest::Tone tone_args;
  tone_args.rate = rate;
  const std::vector<int16_t> t = swftest::MakeSoxTone(tone_args);
  swftest::Bytes out;
  // Turns signed 16-bit samples into unsigned 8-bit ones centred on 128: -32768 becomes 0, 0
  // becomes 128 and 32767 becomes 255.
  for (int16_t s : t) out.push_back(static_cast<uint8_t>((s >> 8) + 128));
  return out;
}

void BM_MixBuffer(benchmark::State& state) {
  Bench b;
  if (!b.handle) {
    state.SkipWithError("no player");
    return;
  }
  static const int32_t kCodecs[4] = {0x01010001, 0x01020000, 0x01030000, 0x01030001};
  const SoundFormat format = {kSoundRate44100, 2, 2};
  // One buffer is 8192 frames of 4 bytes, or 32768 bytes; there are four buffers, and the second 4
  // is the length of kCodecs.
  const StreamSoundLayout layout = {kFrames * 4, 4, 4, kCodecs};
  EI_SetStreamSoundFormat(b.handle, &format, &layout);
  const mp3test::Mp3Fixture& mp3 = mp3test::LameTone(22050, 1, 1.0);
  const mp3test::Mp3Fixture& mp3_8k = mp3test::LameTone(8000, 1, 1.0);
  const int n = static_cast<int>(state.range(0));
  bool ok = true;
  // Stops at the first sound that fails, so a run with fewer channels than asked for is never
  // timed.
  for (int i = 0; i < n && ok; ++i) {
    switch (i) {
      case 0: ok = b.Add(0x3E, Tone16(44100, 1), 44100); break;                 // PCMI 44100
      case 1: ok = b.Add(0x3B, Tone16(22050, 2), 22050); break;                 // 22050 stereo
      case 2: ok = b.Add(0x34, Tone8(11025), 5512); break;                      // 8-bit 11025
      case 3: ok = b.Add(0x30, Tone8(5512), 2756); break;                       // 8-bit 5512
      case 4:
        // The tone is mono, so its number of samples is also its number of frames.
        ok = b.Add(0x1A, swftest::EncodeSwfAdpcm(mp3.tone, 1, 4),
                   static_cast<uint32_t>(mp3.tone.size()));
        break;
      case 5: ok = b.Add(0x2A, mp3.mp3, static_cast<uint32_t>(mp3.tone.size())); break;
      case 6: ok = b.Add(0xE2, mp3_8k.mp3, static_cast<uint32_t>(mp3_8k.tone.size())); break;
      default: ok = b.Add(0x3E, Tone16(44100, 1), 44100); break;
    }
  }
  if (!ok) {
    state.SkipWithError("a test sound could not be made or started");
    return;
  }
  PlatformSound* m = b.mixer();
  // A buffer lasts 8192 / 44100 = 0.186 seconds, so an iteration of 100 microseconds shows as
  // about 538 in the counter.
  for (auto _ : state) {
    benchmark::DoNotOptimize(m->MixBuffer(0));
  }
  // Seconds of output, scaled so that the inverted rate reads as
  // microseconds of work per second of sound.
  state.counters["us_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrames / 44100.0 * 1e-6,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// One channel is a single 44100 Hz PCM sound and four are PCM only. Eight add ADPCM, both MP3
// sounds and a second 44100 Hz PCM from the default case.
BENCHMARK(BM_MixBuffer)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
