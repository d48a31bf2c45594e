// The decompressor factory, the host's four functions and the PCM class.
#include "player/media/sound_decompressor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/media/adpcm_decompressor.h"
#include "player/media/mp3_decompressor.h"

namespace {

// The step of 7 repeats only after 256 bytes, so output taken from a wrong nearby offset does not
// match.
std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

// The result only points into data, so the vector has to outlive the decoding that follows the
// reset.
SoundInput InputOf(const std::vector<uint8_t>& data, int32_t skip = 0) {
  return SoundInput{data.data(), static_cast<int32_t>(data.size()), skip, 1};
}

TEST(SoundDecompressorTest, FactoryMakesTheClassOfEachCodecAndNothingForOthers) {
  const SoundFormat format = {kSoundRate44100, 2, 2};
  struct Case {
    uint32_t id;
    int kind;  // 0 none, 1 PCM, 2 ADPCM, 3 MP3
  };
  // Both PCM ids must give the PCM behaviour, and ids outside the four known ones must give null
  // instead of some default class.
  const Case cases[] = {{kSoundCodecPCM, 1},     {kSoundCodecPCMI, 1}, {kSoundCodecADPCM, 2},
                        {kSoundCodecMP3, 3},     {0, 0},               {0x01030002, 0},
                        {0x01010000, 0},         {0x02010001, 0},      {0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SoundDecompressor* d = CreateSoundDecompressor(&format, c.id);
    EXPECT_EQ(d != nullptr, c.kind != 0);
    // Each class answers an empty input in its own way; only the PCM class
    // copies a raw byte pattern through unchanged.
    if (d) {
      // 16 bytes are exactly four frames of 16-bit stereo, so the PCM class can deliver the full
      // request.
      const std::vector<uint8_t> data = Ramp(16);
      SoundInput in = InputOf(data);
      ResetSoundDecompressor(d, &in);
      uint8_t out[16] = {};
      const int32_t got = DecompressSoundFrames(d, out, 4);
      if (c.kind == 1) {
        EXPECT_EQ(got, 4);
        EXPECT_EQ(memcmp(out, data.data(), 16), 0);
      } else {
        EXPECT_NE(memcmp(out, data.data(), 16), 0);
      }
      EXPECT_EQ(d->rate_code(), kSoundRate44100);
    }
    // Also runs with null for the unknown ids, which the destroy function has to accept.
    DestroySoundDecompressor(d);
  }
  EXPECT_EQ(CreateSoundDecompressor(nullptr, kSoundCodecPCM), nullptr);
}

TEST(SoundDecompressorTest, PcmAndPcmiGiveIdenticalOutput) {
  // At 4 bytes a frame this is 250 frames: the first call of 150 is filled, while the second finds
  // only 100 and reaches the end of the input.
  const std::vector<uint8_t> data = Ramp(1000);
  for (SoundFormat format : {SoundFormat{kSoundRate5512, 1, 1}, SoundFormat{kSoundRate22050, 2, 1},
                             SoundFormat{kSoundRate44100, 1, 2}, SoundFormat{kSoundRate8000, 2, 2}}) {
    SCOPED_TRACE(format.bytes_per_sample * 10 + format.channels);
    SoundDecompressor* pcm = CreateSoundDecompressor(&format, kSoundCodecPCM);
    SoundDecompressor* pcmi = CreateSoundDecompressor(&format, kSoundCodecPCMI);
    SoundInput in = InputOf(data);
    ResetSoundDecompressor(pcm, &in);
    ResetSoundDecompressor(pcmi, &in);
    // 150 frames take at most 600 bytes, so two calls fit into 1200. The equal fill lets the whole
    // buffers be compared, including bytes that neither decoder wrote.
    std::vector<uint8_t> a(1200, 0xEE), b(1200, 0xEE);
    EXPECT_EQ(DecompressSoundFrames(pcm, a.data(), 150), DecompressSoundFrames(pcmi, b.data(), 150));
    EXPECT_EQ(DecompressSoundFrames(pcm, a.data() + 600, 150),
              DecompressSoundFrames(pcmi, b.data() + 600, 150));
    EXPECT_EQ(a, b);
    DestroySoundDecompressor(pcm);
    DestroySoundDecompressor(pcmi);
  }
}

TEST(SoundDecompressorTest, ShortInputDeliversWhatItHoldsAndTheHostFunctionZeroFillsTheRest) {
  const SoundFormat format = {kSoundRate44100, 2, 2};
  const std::vector<uint8_t> data = Ramp(240);  // 60 frames of 16-bit stereo
  // The class is driven directly first, because the zero fill belongs to DecompressSoundFrames and
  // would hide how far the class itself writes.
  PCMDecompressor direct(format);
  direct.SetInput(data.data(), 240, 0, true);
  std::vector<uint8_t> out(400, 0xAA);
  EXPECT_EQ(direct.Decompress(out.data(), 100), 60);
  EXPECT_EQ(out[239], data[239]);
  EXPECT_EQ(out[240], 0xAA);  // the class itself writes only what it has
  EXPECT_EQ(direct.Decompress(out.data(), 100), 0);

  SoundDecompressor* d = CreateSoundDecompressor(&format, kSoundCodecPCM);
  SoundInput in = InputOf(data);
  ResetSoundDecompressor(d, &in);
  // The fill is renewed so that zeros found after byte 240 must come from this call.
  std::fill(out.begin(), out.end(), 0xAA);
  EXPECT_EQ(DecompressSoundFrames(d, out.data(), 100), 60);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  for (size_t i = 240; i < 400; ++i) ASSERT_EQ(out[i], 0) << i;
  // At the end: nothing delivered, the whole area silent.
  std::fill(out.begin(), out.end(), 0xAA);
  EXPECT_EQ(DecompressSoundFrames(d, out.data(), 100), 0);
  for (uint8_t b : out) ASSERT_EQ(b, 0);
  DestroySoundDecompressor(d);
}

TEST(SoundDecompressorTest, NullHandleAndNullOutput) {
  // A missing decompressor gives -1, which a caller can tell from the 0 that means the input has
  // ended.
  EXPECT_EQ(DecompressSoundFrames(nullptr, nullptr, 10), -1);
  uint8_t out[8] = {};
  EXPECT_EQ(DecompressSoundFrames(nullptr, out, 2), -1);
  // These two calls have no result to check; they pass by returning.
  ResetSoundDecompressor(nullptr, nullptr);
  DestroySoundDecompressor(nullptr);

  // A null output area skips: the count comes back, nothing is written, and
  // the next frames follow the skipped ones.
  const SoundFormat format = {kSoundRate11025, 1, 1};
  const std::vector<uint8_t> data = Ramp(50);
  SoundDecompressor* d = CreateSoundDecompressor(&format, kSoundCodecPCM);
  SoundInput in = InputOf(data);
  ResetSoundDecompressor(d, &in);
  EXPECT_EQ(DecompressSoundFrames(d, nullptr, 20), 20);
  // 20 of the 50 one-byte frames are already skipped, so a request for 100 can only count the
  // other 30.
  EXPECT_EQ(DecompressSoundFrames(d, nullptr, 100), 30);
  in.length = 50;
  ResetSoundDecompressor(d, &in);  // SetInput rewinds
  EXPECT_EQ(DecompressSoundFrames(d, nullptr, 45), 45);
  // After 45 skipped frames 5 remain: they start at data[45], and the other 3 of the 8 requested
  // are silence.
  EXPECT_EQ(DecompressSoundFrames(d, out, 8), 5);
  EXPECT_EQ(out[0], data[45]);
  EXPECT_EQ(out[5], 0);
  DestroySoundDecompressor(d);
}

TEST(SoundDecompressorTest, BytesPerFrameOfEveryFormatRecord) {
  struct Case {
    uint16_t bytes_per_sample;
    uint16_t channels;
    uint16_t want;
  };
  // Only 1 or 2 bytes per sample with 1 or 2 channels are multiplied out, as in 2 * 2 = 4. Other
  // combinations, zero included, fall back to 2 bytes, which keeps the frame size from becoming
  // zero.
  const Case cases[] = {{1, 1, 1}, {2, 1, 2}, {1, 2, 2}, {2, 2, 4}, {3, 1, 2},
                        {3, 2, 2}, {2, 0, 2}, {1, 0, 2}, {0, 1, 2}, {2, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes_per_sample * 10 + c.channels);
    const SoundFormat format = {kSoundRate22050, c.bytes_per_sample, c.channels};
    for (uint32_t id : {kSoundCodecPCM, kSoundCodecADPCM, kSoundCodecMP3}) {
      SoundDecompressor* d = CreateSoundDecompressor(&format, id);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->bytes_per_frame(), c.want);
      DestroySoundDecompressor(d);
    }
    // The PCM class reads frames of that size too.
    const std::vector<uint8_t> data = Ramp(12);
    PCMDecompressor pcm(format);
    pcm.SetInput(data.data(), 12, 0, true);
    // Asking for more than the input holds makes the returned count show the frame size in use: 12
    // bytes give 12, 6 or 3 frames for sizes 1, 2 and 4.
    EXPECT_EQ(pcm.Decompress(nullptr, 100), 12 / c.want);
  }
}

TEST(SoundDecompressorTest, OddLengthsAndHostileCounts) {
  const SoundFormat format = {kSoundRate44100, 2, 2};
  const std::vector<uint8_t> data = Ramp(10);  // two whole frames and 2 bytes
  SoundDecompressor* d = CreateSoundDecompressor(&format, kSoundCodecPCM);
  SoundInput in = {data.data(), 10, 0, 1};
  ResetSoundDecompressor(d, &in);
  std::vector<uint8_t> out(16, 0xAA);
  EXPECT_EQ(DecompressSoundFrames(d, out.data(), 4), 2);
  // Two frames fill bytes 0 to 7. Byte 8 is 0 and neither 0xAA nor data[8], so the two leftover
  // bytes are dropped and the rest is silenced.
  EXPECT_EQ(out[8], 0);  // the broken frame is not played
  // A negative length or null data is no input.
  for (SoundInput bad : {SoundInput{data.data(), -5, 0, 1}, SoundInput{nullptr, 10, 0, 1}}) {
    // Each reset replaces the earlier input, so nothing of the good data may still be played after
    // a bad one.
    ResetSoundDecompressor(d, &bad);
    EXPECT_EQ(DecompressSoundFrames(d, out.data(), 4), 0);
  }
  ResetSoundDecompressor(d, &in);
  EXPECT_EQ(DecompressSoundFrames(d, out.data(), 0), 0);
  // As a signed 32-bit number this count is negative. It must deliver nothing and must not move
  // the position, as the next call still finds a frame.
  EXPECT_EQ(DecompressSoundFrames(d, nullptr, 0x80000000u), 0);
  EXPECT_EQ(DecompressSoundFrames(d, out.data(), 1), 1);
  DestroySoundDecompressor(d);
}

}  // namespace
