/*
 * Checks the MPEG frame-header parsers and the sample-count estimate against hand-made bytes. The
 * table test puts the same four bytes through ParseMpegAudioFrameHeader and GetMpegFrameInfo, so
 * both must agree on success, frame size and samples. Two more tests read the remaining frame
 * fields, and the last one builds whole streams with Frames and AppendTagBlock for
 * EstimateMp3SampleCount. On failure the checked outputs must come back as zero instead of keeping
 * what they held.
 */
#include "player/media/mpeg_audio_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct HeaderCase {
  const char* name;
  uint8_t b[4];
  bool ok;
  uint32_t bits;
  uint32_t samples;
  uint16_t bitrate;
};

TEST(MpegAudioHeader, ParsesFrameHeaders) {
  const HeaderCase cases[] = {
      {"MPEG-1 Layer III 128k 44.1k", {0xFF, 0xFB, 0x90, 0xC4}, true, 3336, 1152, 62464},
      {"padding adds a byte", {0xFF, 0xFB, 0x92, 0x00}, true, 3344, 1152, 62464},
      {"MPEG-2 Layer III 24k 22.05k", {0xFF, 0xF3, 0x30, 0x00}, true, 624, 576, 24000},
      {"MPEG-2.5 Layer III 8k 8k", {0xFF, 0xE3, 0x18, 0x00}, true, 576, 576, 8000},
      {"MPEG-1 Layer I 32k padded", {0xFF, 0xFF, 0x12, 0x00}, true, 288, 384, 32000},
      {"MPEG-1 Layer II 128k 48k", {0xFF, 0xFD, 0x84, 0x00}, true, 3072, 1152, 62464},
      {"MPEG-2 Layer I 256k 24k", {0xFF, 0xF7, 0xE4, 0x00}, true, (12 * 256000 / 24000) * 32, 384,
       static_cast<uint16_t>(256000)},
      {"layer bits 00", {0xFF, 0xF9, 0x90, 0x00}, false, 0, 0, 0},
      {"version bits 01", {0xFF, 0xEB, 0x90, 0x00}, false, 0, 0, 0},
      {"bitrate index 0", {0xFF, 0xFB, 0x00, 0x00}, false, 0, 0, 0},
      {"bitrate index 15", {0xFF, 0xFB, 0xF0, 0x00}, false, 0, 0, 0},
      {"sample-rate index 3", {0xFF, 0xFB, 0x9C, 0x00}, false, 0, 0, 0},
      {"no sync byte", {0xFE, 0xFB, 0x90, 0x00}, false, 0, 0, 0},
      {"sync bits of the second byte", {0xFF, 0xDB, 0x90, 0x00}, false, 0, 0, 0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from 7 shows that a refused header writes zeros.
    uint32_t bits = 7, samples = 7;
    uint16_t bitrate = 7;
    EXPECT_EQ(c.ok, ParseMpegAudioFrameHeader(c.b, &bits, &samples, &bitrate));
    EXPECT_EQ(c.bits, bits);
    EXPECT_EQ(c.samples, samples);
    EXPECT_EQ(c.bitrate, bitrate);
    MpegFrameInfo info;
    EXPECT_EQ(c.ok, GetMpegFrameInfo(c.b, &info));
    EXPECT_EQ(c.bits, info.frame_bits);
    EXPECT_EQ(c.samples, info.samples_per_frame);
  }
}

TEST(MpegAudioHeader, FrameInfoOfAMonoFrame) {
  // The top two bits of 0xC4 are 11, the single-channel mode, hence one channel below.
  const uint8_t b[4] = {0xFF, 0xFB, 0x90, 0xC4};
  MpegFrameInfo info;
  ASSERT_TRUE(GetMpegFrameInfo(b, &info));
  EXPECT_EQ(3336u, info.frame_bits);
  EXPECT_EQ(1152u, info.samples_per_frame);
  EXPECT_EQ(0u, info.version_index);
  EXPECT_EQ(0u, info.rate_index);
  EXPECT_EQ(1u, info.channels);
  // 1152000 / 44100 = 26.1224...
  FixedNumber scaled(info.duration_ms);
  // Scaling by 10000 brings four decimals of the fraction into the integer that is compared.
  scaled.Mul(FixedNumber(int64_t{10000}));
  EXPECT_EQ(261224, scaled.ToInt());
}

TEST(MpegAudioHeader, FrameInfoOfOtherVersions) {
  const uint8_t stereo_mpeg2[4] = {0xFF, 0xF3, 0x38, 0x40};  // 16 kHz, joint stereo
  MpegFrameInfo info;
  ASSERT_TRUE(GetMpegFrameInfo(stereo_mpeg2, &info));
  EXPECT_EQ(1u, info.version_index);
  EXPECT_EQ(2u, info.rate_index);
  EXPECT_EQ(2u, info.channels);
  EXPECT_EQ(36, info.duration_ms.ToInt());  // 576 * 1000 / 16000 = 36
  const uint8_t bad[4] = {0xFF, 0xF9, 0x90, 0xC4};
  // A stale value, like the duration left by the good header, must be cleared by the failing call.
  info.channels = 9;
  EXPECT_FALSE(GetMpegFrameInfo(bad, &info));
  EXPECT_EQ(0u, info.channels);
  EXPECT_TRUE(info.duration_ms.IsZero());
}

// Frames of 417 bytes (MPEG-1 Layer III, 128 kbit/s, 44.1 kHz).
std::vector<uint8_t> Frames(int count) {
  std::vector<uint8_t> v;
  for (int i = 0; i < count; ++i) {
    const size_t at = v.size();
    // The filler 0x11 cannot be taken for a sync byte, so headers stand only at multiples of 417.
    v.resize(at + 417, 0x11);
    v[at] = 0xFF;
    v[at + 1] = 0xFB;
    v[at + 2] = 0x90;
    v[at + 3] = 0x44;
  }
  return v;
}

void AppendTagBlock(std::vector<uint8_t>* v) {
  const size_t at = v->size();
  v->resize(at + 128, ' ');
  memcpy(v->data() + at, "TAG", 3);
}

TEST(MpegAudioHeader, EstimatesSampleCounts) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool ok;
    uint32_t samples;
  };
  std::vector<Case> cases;
  cases.push_back({"one frame", Frames(1), true, 1152});
  std::vector<uint8_t> one_with_tag = Frames(1);
  // The tag overwrites the frame's last 128 bytes and leaves 289, less than one frame of 417, so
  // the call succeeds with a count of 0.
  memcpy(one_with_tag.data() + 417 - 128, "TAG", 3);
  cases.push_back({"one frame ending in a TAG block", one_with_tag, true, 0});
  cases.push_back({"ten frames", Frames(10), true, 11520});
  std::vector<uint8_t> tagged = Frames(10);
  AppendTagBlock(&tagged);
  cases.push_back({"ten frames and a TAG block", tagged, true, 11520});
  std::vector<uint8_t> junk = {0x00, 0xFF, 0x12, 0xFF, 0xFB, 0x90};  // a lone header first
  const std::vector<uint8_t> three = Frames(3);
  junk.insert(junk.end(), three.begin(), three.end());
  cases.push_back({"junk and a false header first", junk, true, 3456});
  cases.push_back({"RIFF", {'R', 'i', 'f', 'F', 0xFF, 0xFB, 0x90, 0x44}, false, 0});
  cases.push_back({"three bytes", {0xFF, 0xFB, 0x90}, false, 0});
  // Sync bits match at each offset here, but the third byte then holds bitrate index 15, which is
  // refused.
  cases.push_back({"no frame", std::vector<uint8_t>(500, 0xFF), false, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy so that a read past the end shows up.
    std::unique_ptr<uint8_t[]> data(new uint8_t[c.data.size()]);
    memcpy(data.get(), c.data.data(), c.data.size());
    uint32_t samples = 99;
    uint16_t bitrate = 0;
    EXPECT_EQ(c.ok, EstimateMp3SampleCount(data.get(), static_cast<int32_t>(c.data.size()),
                                           &samples, &bitrate));
    EXPECT_EQ(c.samples, samples);
    if (c.ok) {
      EXPECT_EQ(62464, bitrate);
    }
  }
}

}  // namespace
