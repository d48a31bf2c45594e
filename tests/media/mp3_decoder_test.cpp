// The MP3 frame decoder over libmad: its header parser, sample conversion,
// the first decode after a reset and frames cut between feeds.
#include "player/media/mp3_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/media/mp3_test_support.h"

namespace {

TEST(MP3DecoderTest, ParseHeaderOfEachVersionAndLayer) {
  struct Case {
    uint8_t b[4];
    int32_t bits, samples, version, rate_index, channels;
    float ms;
  };
  const Case cases[] = {
      // MPEG-1 layer III, 128 kbit/s, 44100 Hz, joint stereo: 417 bytes.
      {{0xFF, 0xFB, 0x90, 0x64}, 3336, 1152, 0, 0, 2, 26.1224f},
      // The same with padding, and single channel.
      {{0xFF, 0xFB, 0x92, 0xC4}, 3344, 1152, 0, 0, 1, 26.1224f},
      // MPEG-2 layer III, 80 kbit/s, 22050 Hz: 72 x 80000 / 22050 = 261 bytes.
      {{0xFF, 0xF3, 0x90, 0x64}, 2088, 576, 1, 0, 2, 26.1224f},
      // MPEG-2.5 layer III, 8 kbit/s, 8000 Hz (index 2): 72 bytes.
      {{0xFF, 0xE3, 0x18, 0xC0}, 576, 576, 2, 2, 1, 72.0f},
      // MPEG-1 layer I, 32 kbit/s at 32000 Hz: (12 + 0) x 4 = 48 bytes.
      {{0xFF, 0xFF, 0x18, 0x00}, 384, 384, 0, 2, 2, 12.0f},
      // MPEG-1 layer II, 192 kbit/s at 48000 Hz: 576 bytes.
      {{0xFF, 0xFD, 0xA4, 0x00}, 4608, 1152, 0, 1, 2, 24.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    MP3FrameInfo info;
    ASSERT_EQ(MP3Decoder::ParseHeader(c.b, &info), 1);
    EXPECT_EQ(info.frame_bits, c.bits);
    EXPECT_EQ(info.samples_per_frame, c.samples);
    EXPECT_EQ(info.version_index, c.version);
    EXPECT_EQ(info.rate_index, c.rate_index);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_NEAR(info.duration_ms, c.ms, 0.001f);
    int32_t bits = 0, samples = 0;
    EXPECT_EQ(MP3Decoder::PeekFrame(c.b, &bits, &samples), 1);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(samples, c.samples);
  }
}

TEST(MP3DecoderTest, ParseHeaderRejectsAndZeroesTheRecord) {
  const uint8_t rejected[][4] = {
      {0xFF, 0xFB, 0xF0, 0x64},  // bit-rate index 15
      {0xFF, 0xFB, 0x00, 0x64},  // free format
      {0xFF, 0xF9, 0x90, 0x64},  // layer bits 00
      {0xFF, 0xEB, 0x90, 0x64},  // version bits 01
      {0xFF, 0xFB, 0x9C, 0x64},  // sample-rate index 3
      {0xFE, 0xFB, 0x90, 0x64},  // no sync
      {0xFF, 0xDB, 0x90, 0x64},  // sync bits of the second byte incomplete
  };
  for (const auto& b : rejected) {
    SCOPED_TRACE(b[1] * 256 + b[2]);
    MP3FrameInfo info;
    memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(MP3Decoder::ParseHeader(b, &info), 0);
    EXPECT_EQ(info.frame_bits, 0);
    EXPECT_EQ(info.samples_per_frame, 0);
    EXPECT_EQ(info.channels, 0);
    EXPECT_EQ(info.duration_ms, 0.0f);
    int32_t bits = 7, samples = 7;
    EXPECT_EQ(MP3Decoder::PeekFrame(b, &bits, &samples), 0);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(samples, 0);
  }
}

TEST(MP3DecoderTest, ConvertsLibmadSamplesWithRoundingAndSaturation) {
  struct Case {
    mad_fixed_t in;
    int16_t want;
  };
  const Case cases[] = {
      {0x10000000, 32767},       {-0x10000000, -32768}, {0, 0},           {4095, 0},
      {4096, 1},                 {-4097, -1},           {0x7FFFFFFF, 32767}, {-0x7FFFFFFF - 1, -32768},
      {0x08000000, 16384},       {-0x08000000, -16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MP3Decoder::ConvertSample(c.in), c.want);
  }
}

TEST(MP3DecoderTest, FirstDecodeAfterResetAsksForInputEvenWhenFed) {
  const mp3test::Mp3Fixture& f = mp3test::LameTone(44100, 2);
  ASSERT_GT(f.frames, 4);
  MP3Decoder decoder;
  uint8_t out[8192];
  int32_t produced = -1;
  // Not yet initialised: no decoding.
  EXPECT_EQ(decoder.Decode(out, sizeof out, &produced), MP3Decoder::kError);
  EXPECT_EQ(decoder.Feed(static_cast<int32_t>(f.mp3.size()), f.mp3.data()), 0);
  decoder.Reset();
  EXPECT_EQ(decoder.Feed(static_cast<int32_t>(f.mp3.size()), f.mp3.data()), static_cast<int32_t>(f.mp3.size()));
  EXPECT_EQ(decoder.Decode(out, sizeof out, &produced), MP3Decoder::kNeedInput);
  EXPECT_EQ(produced, 0);
  EXPECT_EQ(decoder.Decode(out, sizeof out, &produced), MP3Decoder::kPcm);
  EXPECT_EQ(produced, 1152 * 4);
  EXPECT_EQ(decoder.frames_synthesised(), 1);
  // A small buffer takes the frame in parts without decoding another.
  EXPECT_EQ(decoder.Decode(out, 4000, &produced), MP3Decoder::kPcm);
  EXPECT_EQ(produced, 4000);
  EXPECT_EQ(decoder.Decode(out, 4000, &produced), MP3Decoder::kPcm);
  EXPECT_EQ(produced, 608);
  EXPECT_EQ(decoder.frames_synthesised(), 2);
  // A reset starts over with a question for input.
  decoder.Reset();
  EXPECT_EQ(decoder.frames_synthesised(), 0);
  EXPECT_EQ(decoder.Decode(out, sizeof out, &produced), MP3Decoder::kNeedInput);
}

// Decodes everything that the fed data holds; PCM bytes appended to *pcm.
int32_t DrainInto(MP3Decoder* decoder, std::vector<uint8_t>* pcm) {
  uint8_t out[8192];
  for (;;) {
    int32_t produced = 0;
    const int32_t result = decoder->Decode(out, sizeof out, &produced);
    pcm->insert(pcm->end(), out, out + produced);
    if (result != MP3Decoder::kPcm || produced == 0) return result;
  }
}

TEST(MP3DecoderTest, InputCutInsideAFrameCarriesTheTailToTheNextFeed) {
  const mp3test::Mp3Fixture& f = mp3test::LameTone(44100, 2);
  ASSERT_GT(f.frames, 6);
  const int32_t frame_bytes = 417;  // 128 kbit/s, lame pads some frames by one byte
  std::vector<uint8_t> whole_pcm;
  {
    MP3Decoder decoder;
    decoder.Reset();
    decoder.Feed(static_cast<int32_t>(f.mp3.size()), f.mp3.data());
    uint8_t out[16];
    int32_t produced;
    ASSERT_EQ(decoder.Decode(out, sizeof out, &produced), MP3Decoder::kNeedInput);
    EXPECT_EQ(DrainInto(&decoder, &whole_pcm), MP3Decoder::kNeedInput);
  }
  for (int32_t cut : {frame_bytes * 3 + 100, frame_bytes * 5 - 3, 2}) {
    SCOPED_TRACE(cut);
    MP3Decoder decoder;
    decoder.Reset();
    // Each piece in a buffer of its own, gone once it has been fed and read.
    std::vector<uint8_t> first(f.mp3.begin(), f.mp3.begin() + cut);
    EXPECT_EQ(decoder.Feed(cut, first.data()), cut);
    std::vector<uint8_t> pcm;
    uint8_t out[16];
    int32_t produced;
    ASSERT_EQ(decoder.Decode(out, sizeof out, &produced), MP3Decoder::kNeedInput);
    EXPECT_EQ(DrainInto(&decoder, &pcm), MP3Decoder::kNeedInput);
    EXPECT_GT(decoder.carried_bytes(), 0);
    const size_t before = pcm.size();
    std::fill(first.begin(), first.end(), 0xEE);
    std::vector<uint8_t> rest(f.mp3.begin() + cut, f.mp3.end());
    EXPECT_EQ(decoder.Feed(static_cast<int32_t>(rest.size()), rest.data()), static_cast<int32_t>(rest.size()));
    EXPECT_EQ(decoder.carried_bytes(), 0);
    EXPECT_EQ(DrainInto(&decoder, &pcm), MP3Decoder::kNeedInput);
    EXPECT_GT(pcm.size(), before);
    // The joined frame decodes as if it had never been cut: the same
    // decoder over the same bytes.
    EXPECT_EQ(pcm, whole_pcm);
  }
}

TEST(MP3DecoderTest, TheLastFrameDecodesOnlyWithGuardBytesAfterIt) {
  const mp3test::Mp3Fixture& f = mp3test::LameTone(44100, 1);
  ASSERT_GT(f.frames, 3);
  MP3Decoder decoder;
  decoder.Reset();
  decoder.Feed(static_cast<int32_t>(f.mp3.size()), f.mp3.data());
  std::vector<uint8_t> pcm;
  uint8_t out[16];
  int32_t produced;
  decoder.Decode(out, sizeof out, &produced);
  EXPECT_EQ(DrainInto(&decoder, &pcm), MP3Decoder::kNeedInput);
  // libmad held the last frame back.
  EXPECT_EQ(pcm.size(), static_cast<size_t>(f.frames - 1) * f.samples_per_frame * 2);
  EXPECT_GT(decoder.carried_bytes(), 0);
  EXPECT_EQ(decoder.FeedEnd(), MAD_BUFFER_GUARD);
  EXPECT_EQ(DrainInto(&decoder, &pcm), MP3Decoder::kNeedInput);
  EXPECT_EQ(pcm.size(), static_cast<size_t>(f.frames) * f.samples_per_frame * 2);
  // The zeros are no frame: the decoder only asks for more.
  EXPECT_EQ(DrainInto(&decoder, &pcm), MP3Decoder::kNeedInput);
  EXPECT_EQ(pcm.size(), static_cast<size_t>(f.frames) * f.samples_per_frame * 2);
}

}  // namespace
