// lame files of sox tones for the MP3 tests, made once per program, and
// whole-sound decoding through the host's functions.
#ifndef TESTS_MEDIA_MP3_TEST_SUPPORT_H_
#define TESTS_MEDIA_MP3_TEST_SUPPORT_H_

#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "player/media/sound_decompressor.h"
#include "tests/support/sound_fixtures.h"

namespace mp3test {

struct Mp3Fixture {
  std::vector<int16_t> tone;  // what lame was given
  swftest::Bytes mp3;
  int rate = 0;
  int channels = 0;
  int frames = 0;             // MPEG frames in the file
  int samples_per_frame = 0;
};

// A 440 Hz tone (1000 Hz on the right) of `seconds`, as a lame file; cached
// by its parameters. Empty bytes when a tool failed.
inline const Mp3Fixture& LameTone(int rate, int channels, double seconds = 0.5) {
  static std::map<std::tuple<int, int, int>, Mp3Fixture> cache;
  const auto key = std::make_tuple(rate, channels, static_cast<int>(seconds * 1000));
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Mp3Fixture& f = cache[key];
  swftest::Tone tone_args;
  tone_args.rate = rate;
  tone_args.channels = channels;
  tone_args.seconds = seconds;
  tone_args.right_frequency = 1000;
  f.tone = swftest::MakeSoxTone(tone_args);
  f.rate = rate;
  f.channels = channels;
  if (!f.tone.empty()) f.mp3 = swftest::EncodeLameMp3(f.tone, rate, channels, channels == 2 ? 128 : 64);
  f.frames = swftest::CountMp3Frames(f.mp3, &f.samples_per_frame);
  return f;
}

inline uint16_t RateCodeOf(int rate) {
  switch (rate) {
    case 5512: return kSoundRate5512;
    case 11025: return kSoundRate11025;
    case 22050: return kSoundRate22050;
    case 8000: return kSoundRate8000;
    case 16000: return kSoundRate16000;
    case 32000: return kSoundRate32000;
    default: return kSoundRate44100;
  }
}

// Every frame the decompressor delivers, asked `piece` frames at a time
// through the host's functions, until a call delivers nothing.
inline std::vector<int16_t> DecodeAll(SoundDecompressor* d, int channels, int32_t piece = 1000) {
  std::vector<int16_t> all;
  std::vector<uint8_t> out(static_cast<size_t>(piece) * 2 * channels);
  for (int guard = 0; guard < 100000; ++guard) {
    const int32_t got = DecompressSoundFrames(d, out.data(), static_cast<uint32_t>(piece));
    if (got <= 0) break;
    const std::vector<int16_t> s = swftest::PcmSamples(out.data(), static_cast<size_t>(got), channels);
    all.insert(all.end(), s.begin(), s.end());
  }
  return all;
}

// The correlation of two equally long runs of one channel.
inline double Correlation(const std::vector<int16_t>& a, size_t a_first, const std::vector<int16_t>& b,
                          size_t b_first, size_t frames, int channels, int channel) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t f = 0; f < frames; ++f) {
    const double x = a[(a_first + f) * channels + channel];
    const double y = b[(b_first + f) * channels + channel];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

}  // namespace mp3test

#endif  // TESTS_MEDIA_MP3_TEST_SUPPORT_H_
