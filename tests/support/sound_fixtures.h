// Test sounds made at test time: sine tones from sox, MP3 files from lame,
// and the measures that compare a decoded sound with its tone (energy,
// frequency, where the sound is heard). MP3 decoders differ in their last
// bits, so decoded MP3 is compared by these measures, never bit for bit.
#ifndef TESTS_SUPPORT_SOUND_FIXTURES_H_
#define TESTS_SUPPORT_SOUND_FIXTURES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/swf_bytes.h"

namespace swftest {

struct Tone {
  int rate = 44100;
  int channels = 1;
  double frequency = 440;        // left, or the only channel
  double right_frequency = 660;  // stereo only
  double seconds = 0.5;
  double volume = 0.5;           // of full scale
};

// 16-bit PCM (interleaved) of the tone from sox; empty when sox fails.
std::vector<int16_t> MakeSoxTone(const Tone& tone);
// The PCM as an MP3 file from lame at a constant bit rate (kbit/s), at the
// PCM's own rate; empty when lame fails.
Bytes EncodeLameMp3(const std::vector<int16_t>& pcm, int rate, int channels, int kbps);

// Little-endian bytes of 16-bit samples and back.
Bytes PcmBytes(const std::vector<int16_t>& pcm);
std::vector<int16_t> PcmSamples(const uint8_t* bytes, size_t frames, int channels);

// Measures of one channel over frames [first, last).
double ChannelRms(const std::vector<int16_t>& pcm, int channels, int channel, size_t first, size_t last);
// From the zero crossings of the channel.
double ChannelFrequency(const std::vector<int16_t>& pcm, int channels, int channel, size_t first,
                        size_t last, int rate);
// The first and one past the last frame where the channel's magnitude
// reaches `threshold`; false when it never does.
bool HeardSpan(const std::vector<int16_t>& pcm, int channels, int channel, int threshold, size_t* first,
               size_t* last);

// The MPEG audio frames of an MP3 file, walked header by header from its
// first frame: their count and samples per frame (0 when there are none).
int CountMp3Frames(const Bytes& mp3, int* samples_per_frame);

}  // namespace swftest

#endif  // TESTS_SUPPORT_SOUND_FIXTURES_H_
