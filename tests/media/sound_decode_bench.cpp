// Decoding and conversion speed for one second of 44.1 kHz stereo output:
// an MP3 of a sox tone from lame (128 kbit/s), the same tone as 4-bit
// ADPCM from the test encoder, and an 8000 Hz stereo sound converted to a
// 44100 Hz output by ResampleStereo16 and by the 44 kHz to 8 kHz
// decimation. Each iteration is one second of audio, so the time per
// iteration is the cost per second of sound.
#include <benchmark/benchmark.h>

#include <vector>

#include "player/core/sound/platform_sound.h"
#include "player/core/sound/sound_mixer.h"
#include "player/media/sound_decompressor.h"
#include "tests/media/mp3_test_support.h"
#include "tests/support/adpcm_encoder.h"

namespace {

constexpr int32_t kSecond = 44100;

void DecodeSecond(benchmark::State& state, uint32_t codec, const std::vector<uint8_t>& data) {
  if (data.empty()) {
    state.SkipWithError("no test sound (sox or lame missing)");
    return;
  }
  const SoundFormat format = {kSoundRate44100, 2, 2};
  SoundDecompressor* d = CreateSoundDecompressor(&format, codec);
  std::vector<uint8_t> out(4 * 4096);
  for (auto _ : state) {
    const SoundInput in = {data.data(), static_cast<int32_t>(data.size()), 0, 1};
    ResetSoundDecompressor(d, &in);
    int32_t frames = 0;
    while (frames < kSecond) {
      const int32_t got = DecompressSoundFrames(d, out.data(), 4096);
      if (got <= 0) break;
      frames += got;
    }
    benchmark::DoNotOptimize(out.data());
    if (frames < kSecond) state.SkipWithError("the sound is shorter than a second");
  }
  DestroySoundDecompressor(d);
}

void BM_Mp3DecodeOneSecondStereo(benchmark::State& state) {
  DecodeSecond(state, kSoundCodecMP3, mp3test::LameTone(44100, 2, 1.2).mp3);
}
BENCHMARK(BM_Mp3DecodeOneSecondStereo)->Unit(benchmark::kMicrosecond);

void BM_AdpcmDecodeOneSecondStereo(benchmark::State& state) {
  const mp3test::Mp3Fixture& f = mp3test::LameTone(44100, 2, 1.2);
  static const swftest::Bytes data = f.tone.empty() ? swftest::Bytes() : swftest::EncodeSwfAdpcm(f.tone, 2, 4);
  DecodeSecond(state, kSoundCodecADPCM, data);
}
BENCHMARK(BM_AdpcmDecodeOneSecondStereo)->Unit(benchmark::kMicrosecond);

void ConvertSecond(benchmark::State& state, int32_t output_rate, uint16_t output_code, int32_t source_khz) {
  PlatformSound mixer;
  const SoundFormat format = {output_code, 2, 2};
  SoundMixer::FormatFlags(format, mixer.output_flags, &mixer.output_rate);
  mixer.output_samples = 8192;
  mixer.BuildRateTables(output_rate);
  const int32_t in_frames = source_khz * 8192 / (output_rate / 1000);
  std::vector<int16_t> in(2 * static_cast<size_t>(in_frames));
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>((i * 2654435761u) >> 18);
  std::vector<int16_t> out(2 * 8192);
  // The buffers of one second of output.
  const int buffers = (output_rate + 8191) / 8192;
  for (auto _ : state) {
    for (int b = 0; b < buffers; ++b) mixer.ResampleStereo16(in.data(), out.data(), in_frames, source_khz);
    benchmark::DoNotOptimize(out.data());
  }
  mixer.FreeRateTables();
}

void BM_ResampleStereo16From8kTo44k(benchmark::State& state) { ConvertSecond(state, 44100, kSoundRate44100, 8); }
BENCHMARK(BM_ResampleStereo16From8kTo44k)->Unit(benchmark::kMicrosecond);

void BM_ResampleStereo16From32kTo44k(benchmark::State& state) { ConvertSecond(state, 44100, kSoundRate44100, 32); }
BENCHMARK(BM_ResampleStereo16From32kTo44k)->Unit(benchmark::kMicrosecond);

void BM_DecimateStereo16From44kTo8k(benchmark::State& state) { ConvertSecond(state, 8000, kSoundRate8000, 44); }
BENCHMARK(BM_DecimateStereo16From44kTo8k)->Unit(benchmark::kMicrosecond);

}  // namespace
