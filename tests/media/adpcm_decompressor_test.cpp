// The SWF ADPCM decoder: code arithmetic, block headers, skips, a tone
// through the test encoder and hostile input.
#include "player/media/adpcm_decompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/adpcm_encoder.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/swf_bytes.h"

namespace {

using swftest::Bytes;
using swftest::Writer;

const SoundFormat kMono = {kSoundRate22050, 2, 1};
const SoundFormat kStereo = {kSoundRate22050, 2, 2};

// Decodes up to `frames` frames; the samples delivered.
std::vector<int16_t> DecodeFrames(ADPCMDecompressor* d, int32_t frames, int channels) {
  std::vector<uint8_t> out(static_cast<size_t>(frames) * 2 * channels);
  const int32_t got = d->Decompress(out.data(), frames);
  return swftest::PcmSamples(out.data(), got > 0 ? got : 0, channels);
}

TEST(ADPCMDecompressorTest, TwoBitCodesAtStepIndexZero) {
  struct Case {
    uint32_t code;
    int32_t want_sample;
    int32_t want_index;
  };
  const Case cases[] = {{0, 3, 0}, {1, 10, 2}, {2, -3, 0}, {3, -10, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Writer w;
    w.UBits(0, 2).UBits(0, 16).UBits(0, 6).UBits(c.code, 2);  // 2-bit codes, sample 0, index 0
    const Bytes data = w.Take();
    ADPCMDecompressor d(kMono);
    d.SetInput(data.data(), static_cast<int32_t>(data.size()), 0, true);
    const std::vector<int16_t> s = DecodeFrames(&d, 2, 1);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(d.code_bits(), 2);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], c.want_sample);
    EXPECT_EQ(d.step_index(0), c.want_index);
    // The arithmetic alone agrees.
    int32_t predictor = 0, index = 0;
    ADPCMDecompressor::ApplyCode(2, c.code, &predictor, &index);
    EXPECT_EQ(predictor, c.want_sample);
    EXPECT_EQ(index, c.want_index);
  }
}

TEST(ADPCMDecompressorTest, PredictorClampsAtBothEnds) {
  // 3-bit code 2 at step 80 (index 25) adds 80 + 20 = 100; code 6 takes it away.
  struct Case {
    int32_t start;
    uint32_t code;
    int32_t want;
  };
  const Case cases[] = {{32760, 2, 32767}, {32600, 2, 32700}, {-32760, 6, -32768}, {-32600, 6, -32700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Writer w;
    w.UBits(1, 2).UBits(static_cast<uint16_t>(c.start), 16).UBits(25, 6).UBits(c.code, 3);
    const Bytes data = w.Take();
    ADPCMDecompressor d(kMono);
    d.SetInput(data.data(), static_cast<int32_t>(data.size()), 0, true);
    const std::vector<int16_t> s = DecodeFrames(&d, 2, 1);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], c.start);
    EXPECT_EQ(s[1], c.want);
    EXPECT_EQ(d.step_index(0), 27);
  }
  // The step index stays within the table at the top too.
  int32_t predictor = 0, index = 88;
  ADPCMDecompressor::ApplyCode(5, 15, &predictor, &index);
  EXPECT_EQ(index, 88);
  EXPECT_EQ(predictor, 32767);
}

TEST(ADPCMDecompressorTest, EveryBlockOf4096FramesStartsWithAHeaderPerChannel) {
  Writer w;
  w.UBits(0, 2);
  w.UBits(1000, 16).UBits(10, 6).UBits(static_cast<uint16_t>(-2000), 16).UBits(20, 6);
  for (int f = 1; f < 4096; ++f) w.UBits(0, 2).UBits(2, 2);  // left creeps up, right down
  w.UBits(500, 16).UBits(5, 6).UBits(static_cast<uint16_t>(-700), 16).UBits(7, 6);
  w.UBits(1, 2).UBits(3, 2);
  const Bytes data = w.Take();
  ADPCMDecompressor d(kStereo);
  d.SetInput(data.data(), static_cast<int32_t>(data.size()), 0, true);
  // Asked in pieces that do not line up with the blocks.
  std::vector<int16_t> all;
  for (int32_t n : {1000, 3095, 1, 1, 1}) {
    const std::vector<int16_t> s = DecodeFrames(&d, n, 2);
    ASSERT_EQ(s.size(), static_cast<size_t>(n) * 2);
    all.insert(all.end(), s.begin(), s.end());
  }
  EXPECT_EQ(all[0], 1000);
  EXPECT_EQ(all[1], -2000);
  EXPECT_GT(all[2], 1000);
  EXPECT_LT(all[3], -2000);
  EXPECT_EQ(all[2 * 4096], 500);
  EXPECT_EQ(all[2 * 4096 + 1], -700);
  // Frame 4097 decodes from the new header: left code 1 and right code 3 at
  // steps 12 (index 5) and 14 (index 7), each with its remaining half step.
  EXPECT_EQ(all[2 * 4097], 500 + 12 + 6);
  EXPECT_EQ(all[2 * 4097 + 1], -700 - 14 - 7);
  EXPECT_EQ(d.step_index(0), 7);
  EXPECT_EQ(d.step_index(1), 9);
  // The six pad bits of the last byte hold one more frame, then nothing.
  EXPECT_EQ(DecodeFrames(&d, 2, 2).size(), 2u);
  EXPECT_TRUE(DecodeFrames(&d, 1, 2).empty());
  EXPECT_EQ(d.input_length(), 0);
}

std::vector<int16_t> Tone(int rate, int channels, double seconds) {
  swftest::Tone tone_args;
  tone_args.rate = rate;
  tone_args.channels = channels;
  tone_args.seconds = seconds;
  tone_args.frequency = 440;
  tone_args.right_frequency = 1000;
  return swftest::MakeSoxTone(tone_args);
}

TEST(ADPCMDecompressorTest, SkippingDropsWholeBlocksAndDecodesTheRest) {
  const std::vector<int16_t> tone = Tone(22050, 1, 0.6);
  ASSERT_GE(tone.size(), 13000u);
  const Bytes data = swftest::EncodeSwfAdpcm(tone, 1, 4);
  const int32_t length = static_cast<int32_t>(data.size());

  ADPCMDecompressor whole(kMono);
  whole.SetInput(data.data(), length, 0, true);
  const std::vector<int16_t> reference = DecodeFrames(&whole, static_cast<int32_t>(tone.size()), 1);
  ASSERT_EQ(reference.size(), tone.size());

  ADPCMDecompressor d(kMono);
  d.SetInput(data.data(), length, 0, true);
  EXPECT_EQ(d.Decompress(nullptr, 10000), 0);
  // 2 code-size bits, 2 blocks of 4 x 4095 + 22 bits, then frames 8192 to
  // 9999: one header and 1807 codes. The reader takes bytes only as needed.
  const int64_t bits = 2 + 2 * (4 * 4095 + 22) + 22 + 1807 * 4;
  EXPECT_EQ(d.input_length(), length - (bits + 7) / 8);
  const std::vector<int16_t> next = DecodeFrames(&d, 2000, 1);
  ASSERT_EQ(next.size(), 2000u);
  EXPECT_TRUE(std::equal(next.begin(), next.end(), reference.begin() + 10000));

  // Stereo lands on the right frame too, and so does a skip from inside a
  // block (which callers never ask for).
  const std::vector<int16_t> stereo = Tone(22050, 2, 0.6);
  const Bytes sdata = swftest::EncodeSwfAdpcm(stereo, 2, 3);
  ADPCMDecompressor s_whole(kStereo), s(kStereo);
  s_whole.SetInput(sdata.data(), static_cast<int32_t>(sdata.size()), 0, true);
  s.SetInput(sdata.data(), static_cast<int32_t>(sdata.size()), 0, true);
  const std::vector<int16_t> sref = DecodeFrames(&s_whole, 13000, 2);
  ASSERT_EQ(DecodeFrames(&s, 100, 2).size(), 200u);
  EXPECT_EQ(s.Decompress(nullptr, 9000), 0);
  const std::vector<int16_t> snext = DecodeFrames(&s, 500, 2);
  ASSERT_EQ(snext.size(), 1000u);
  EXPECT_TRUE(std::equal(snext.begin(), snext.end(), sref.begin() + 2 * 9100));
}

TEST(ADPCMDecompressorTest, SkipsNeverPassTheEndOfTheInput) {
  const std::vector<int16_t> tone = Tone(22050, 1, 0.3);
  const Bytes data = swftest::EncodeSwfAdpcm(tone, 1, 5);
  for (int32_t cut : {0, 1, 3, 100, 2000, static_cast<int32_t>(data.size()) - 1}) {
    SCOPED_TRACE(cut);
    // The cut copy lives on the heap alone, so that a read beyond it shows.
    std::vector<uint8_t> part(data.begin(), data.begin() + cut);
    ADPCMDecompressor d(kMono);
    d.SetInput(part.data(), cut, 0, true);
    EXPECT_EQ(d.Decompress(nullptr, 50000), 0);
    EXPECT_EQ(d.input_length(), 0);
    EXPECT_TRUE(DecodeFrames(&d, 10, 1).empty());
  }
}

TEST(ADPCMDecompressorTest, CutInputStopsAtTheLastWholeFrame) {
  const std::vector<int16_t> tone = Tone(22050, 2, 0.1);
  const Bytes data = swftest::EncodeSwfAdpcm(tone, 2, 4);
  // 2 bits + 2 headers, then 8 bits a frame: 100 frames after the first
  // take 46 + 800 bits, so 106 bytes hold 101 frames and a half.
  std::vector<uint8_t> part(data.begin(), data.begin() + 106);
  ADPCMDecompressor d(kStereo);
  d.SetInput(part.data(), 106, 0, true);
  std::vector<uint8_t> out(4 * 200);
  EXPECT_EQ(d.Decompress(out.data(), 200), 101);
  EXPECT_EQ(d.Decompress(out.data(), 200), 0);
}

TEST(ADPCMDecompressorTest, RewindKeepsTheReadPositionAndSetInputRestarts) {
  const std::vector<int16_t> tone = Tone(22050, 1, 0.2);
  const Bytes data = swftest::EncodeSwfAdpcm(tone, 1, 4);
  ADPCMDecompressor d(kMono);
  d.SetInput(data.data(), static_cast<int32_t>(data.size()), 0, true);
  const std::vector<int16_t> first = DecodeFrames(&d, 1000, 1);
  const int32_t left = d.input_length();
  d.Rewind(true);
  EXPECT_EQ(d.input_length(), left);  // the input pointer stays
  EXPECT_EQ(d.code_bits(), 0);        // the code size is read again
  const std::vector<int16_t> after = DecodeFrames(&d, 1000, 1);
  EXPECT_NE(after, first);
  d.SetInput(data.data(), static_cast<int32_t>(data.size()), 0, false);
  EXPECT_EQ(DecodeFrames(&d, 1000, 1), first);
}

TEST(ADPCMDecompressorTest, ToneRoundTripsThroughTheEncoder) {
  struct Case {
    int channels;
    int code_bits;
    double max_error;  // RMS error over the tone's RMS
  };
  const Case cases[] = {{1, 2, 0.45}, {1, 3, 0.15}, {1, 4, 0.06}, {1, 5, 0.03}, {2, 4, 0.06}, {2, 5, 0.03}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels * 10 + c.code_bits);
    const std::vector<int16_t> tone = Tone(22050, c.channels, 0.5);
    ASSERT_FALSE(tone.empty());
    const size_t frames = tone.size() / c.channels;
    const Bytes data = swftest::EncodeSwfAdpcm(tone, c.channels, c.code_bits);
    EXPECT_EQ(static_cast<int64_t>(data.size()), (swftest::SwfAdpcmBits(frames, c.channels, c.code_bits) + 7) / 8);
    ADPCMDecompressor d(c.channels == 2 ? kStereo : kMono);
    d.SetInput(data.data(), static_cast<int32_t>(data.size()), 0, true);
    const std::vector<int16_t> back = DecodeFrames(&d, static_cast<int32_t>(frames), c.channels);
    ASSERT_EQ(back.size(), tone.size());
    for (int ch = 0; ch < c.channels; ++ch) {
      double error = 0;
      for (size_t f = 0; f < frames; ++f) {
        const double e = back[f * c.channels + ch] - tone[f * c.channels + ch];
        error += e * e;
      }
      error = std::sqrt(error / frames);
      const double rms = swftest::ChannelRms(tone, c.channels, ch, 0, frames);
      EXPECT_LT(error / rms, c.max_error) << "channel " << ch;
      EXPECT_NEAR(swftest::ChannelFrequency(back, c.channels, ch, 0, frames, 22050), ch ? 1000 : 440, 5);
    }
  }
}

TEST(ADPCMDecompressorTest, RandomAndCutInputNeverReadsOutside) {
  std::mt19937 random(34);
  const std::vector<int16_t> tone = Tone(11025, 2, 0.5);
  const Bytes good = swftest::EncodeSwfAdpcm(tone, 2, 3);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> data;
    if (round % 2) {
      data.assign(good.begin(), good.begin() + random() % good.size());
      for (int flips = random() % 8; flips > 0 && !data.empty(); --flips) data[random() % data.size()] ^= 1 << (random() % 8);
    } else {
      data.resize(random() % 4000);
      for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    }
    ADPCMDecompressor d(round % 3 ? kStereo : kMono);
    d.SetInput(data.data(), static_cast<int32_t>(data.size()), 0, true);
    std::vector<uint8_t> out(4 * 3000);
    int64_t total = 0;
    for (int step = 0; step < 12; ++step) {
      const int32_t n = static_cast<int32_t>(random() % 3000);
      const int32_t got = (random() % 4 == 0) ? d.Decompress(nullptr, n * 4) : d.Decompress(out.data(), n);
      ASSERT_GE(got, 0);
      ASSERT_LE(got, n);
      total += got;
    }
    // Never more frames than the bits can hold.
    EXPECT_LE(total, static_cast<int64_t>(data.size()) * 8 / 2 + 1);
    EXPECT_GE(d.input_length(), 0);
  }
}

}  // namespace
