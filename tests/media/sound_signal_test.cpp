// Halving, doubling, gain ramps, envelopes and the volume-and-pan transform.
#include "player/media/sound_signal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(SoundSignalTest, HalvingKeepsMonoSamplesAndAveragesStereo) {
  std::vector<int16_t> mono = {10, 20, 30, 40, 50};
  HalveRate16(mono.data(), 5, false);
  EXPECT_EQ(std::vector<int16_t>(mono.begin(), mono.begin() + 3), (std::vector<int16_t>{10, 30, 50}));

  std::vector<int16_t> stereo = {0, 100, 10, 110, -3, -2, -2, 7, 40, 41};
  HalveRate16(stereo.data(), 5, true);
  // (-3 + -2) / 2 truncates toward zero; the odd last frame stands alone.
  EXPECT_EQ(std::vector<int16_t>(stereo.begin(), stereo.begin() + 6), (std::vector<int16_t>{5, 105, -2, 2, 40, 41}));

  std::vector<uint8_t> mono8 = {1, 2, 3, 4};
  HalveRate8(mono8.data(), 4, false);
  EXPECT_EQ(mono8[0], 1);
  EXPECT_EQ(mono8[1], 3);
  std::vector<uint8_t> stereo8 = {255, 0, 254, 1};
  HalveRate8(stereo8.data(), 2, true);
  EXPECT_EQ(stereo8[0], 254);
  EXPECT_EQ(stereo8[1], 0);
}

TEST(SoundSignalTest, DoublingInterpolatesFromThePreviousFrame) {
  std::vector<int16_t> mono = {100, 200, 0, 0};
  const int16_t zero = 0;
  DoubleRate16(mono.data(), 2, false, reinterpret_cast<const uint8_t*>(&zero));
  EXPECT_EQ(mono, (std::vector<int16_t>{50, 100, 150, 200}));

  std::vector<int16_t> stereo = {100, -100, 201, -201, 0, 0, 0, 0};
  const int16_t previous[2] = {-1, 2};
  DoubleRate16(stereo.data(), 2, true, reinterpret_cast<const uint8_t*>(previous));
  EXPECT_EQ(stereo, (std::vector<int16_t>{49, -49, 100, -100, 150, -150, 201, -201}));

  std::vector<uint8_t> eight = {200, 255, 0, 0};
  const uint8_t prev8 = 128;
  DoubleRate8(eight.data(), 2, false, &prev8);
  EXPECT_EQ(eight, (std::vector<uint8_t>{164, 200, 227, 255}));
}

TEST(SoundSignalTest, GainLevelsAndRamps) {
  const int32_t half = 16384 << 15;
  std::vector<int16_t> s = {1000, -1000, 32767, -32768};
  ApplyGain16(s.data(), 4, 1, half, 0);
  EXPECT_EQ(s, (std::vector<int16_t>{500, -500, 16383, -16384}));

  s = {1000, -1000, 32767, -32768};
  ApplyGain16(s.data(), 4, 1, 32768 << 15, 0);
  EXPECT_EQ(s, (std::vector<int16_t>{1000, -1000, 32767, -32768}));
  ApplyGain16(s.data(), 4, 1, 0, 0);
  EXPECT_EQ(s, (std::vector<int16_t>{0, 0, 0, 0}));

  std::vector<uint8_t> b = {200, 56, 128, 255};
  ApplyGain8(b.data(), 4, 1, half, 0);
  EXPECT_EQ(b, (std::vector<uint8_t>{164, 92, 128, 191}));
  ApplyGain8(b.data(), 4, 1, 0, 0);
  EXPECT_EQ(b, (std::vector<uint8_t>{128, 128, 128, 128}));

  // A ramp on every second sample only: 0, a quarter, a half, ...
  std::vector<int16_t> r = {8000, 1, 8000, 1, 8000, 1, 8000, 1};
  ApplyGain16(r.data(), 4, 2, 0, 8192 << 15);
  EXPECT_EQ(r, (std::vector<int16_t>{0, 1, 2000, 1, 4000, 1, 6000, 1}));
  // Levels above unity (envelope levels come from the movie) saturate.
  std::vector<int16_t> loud = {30000, -30000};
  ApplyGain16(loud.data(), 2, 1, 65535 << 15, 0);
  EXPECT_EQ(loud, (std::vector<int16_t>{32767, -32768}));
  std::vector<uint8_t> loud8 = {250, 5};
  ApplyGain8(loud8.data(), 2, 1, 65535 << 15, 0);
  EXPECT_EQ(loud8, (std::vector<uint8_t>{255, 0}));
}

TEST(SoundSignalTest, EnvelopeRampsOverItsSegmentAtTheBuffersRate) {
  const SoundEnvelopePoint ramp[2] = {{0, 0, 0}, {44100, 32768, 32768}};
  const int32_t flags22 = (2 << 2) | kSoundFlag16Bit;  // 22050 Hz mono
  std::vector<int16_t> s(1000, 10000);
  ApplyEnvelope(flags22, s.data(), 1000, 0, 2, ramp);
  const int64_t delta = (int64_t{32768} << 15) / 22050;
  for (int k = 0; k < 1000; ++k) {
    ASSERT_EQ(s[k], static_cast<int16_t>((10000 * ((k * delta) >> 15)) >> 15)) << k;
  }
  // A later buffer continues the ramp: position in 44.1 kHz units.
  std::vector<int16_t> t(10, 10000);
  ApplyEnvelope(flags22, t.data(), 10, 2000, 2, ramp);
  EXPECT_EQ(t[0], static_cast<int16_t>((10000 * ((1000 * delta) >> 15)) >> 15));
  // Past the last point its levels hold; before the first, the first's.
  const SoundEnvelopePoint late[2] = {{1000, 16384, 32768}, {2000, 32768, 0}};
  const int32_t flags44s = (3 << 2) | kSoundFlag16Bit | kSoundFlagStereo;
  std::vector<int16_t> st = {1000, 1000, 1000, 1000};
  ApplyEnvelope(flags44s, st.data(), 2, 0, 2, late);
  EXPECT_EQ(st, (std::vector<int16_t>{500, 1000, 500, 1000}));
  st = {1000, 1000, 1000, 1000};
  ApplyEnvelope(flags44s, st.data(), 2, 5000, 2, late);
  EXPECT_EQ(st, (std::vector<int16_t>{1000, 0, 1000, 0}));
  // Mono takes the mean of left and right.
  std::vector<int16_t> m = {1000};
  ApplyEnvelope((3 << 2) | kSoundFlag16Bit, m.data(), 1, 5000, 2, late);
  EXPECT_EQ(m[0], 500);
}

TEST(SoundSignalTest, EnvelopeCrossesPointsWithinABuffer) {
  // Up over 4 samples, down over 4, then silent.
  const SoundEnvelopePoint points[3] = {{0, 0, 32768}, {4, 32768, 32768}, {8, 0, 0}};
  const int32_t flags = (3 << 2) | kSoundFlag16Bit | kSoundFlagStereo;
  std::vector<int16_t> s(2 * 10, 16000);
  ApplyEnvelope(flags, s.data(), 10, 0, 3, points);
  const int16_t left[10] = {0, 4000, 8000, 12000, 16000, 12000, 8000, 4000, 0, 0};
  const int16_t right[10] = {16000, 16000, 16000, 16000, 16000, 12000, 8000, 4000, 0, 0};
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(s[2 * k], left[k]) << k;
    EXPECT_EQ(s[2 * k + 1], right[k]) << k;
  }
  // 8-bit output ramps around 128.
  std::vector<uint8_t> b(10, 228);
  ApplyEnvelope((3 << 2), b.data(), 10, 0, 3, points);
  EXPECT_EQ(b[0], 128 + 50);  // mono: the mean of 0 and full
  EXPECT_EQ(b[9], 128);
}

TEST(SoundSignalTest, EnvelopePointsBetweenSamplesStillEnd) {
  // At 11025 Hz (shift 2) points 1 unit apart have segments of length 0,
  // and a point between two samples leaves less than a sample to its end.
  const SoundEnvelopePoint points[4] = {{0, 0, 0}, {1, 32768, 32768}, {4001, 0, 0}, {4003, 32768, 32768}};
  const int32_t flags = (1 << 2) | kSoundFlag16Bit;
  std::vector<int16_t> s(3000, 1000);
  ApplyEnvelope(flags, s.data(), 3000, 0, 4, points);
  EXPECT_EQ(s[0], 1000);     // the length-0 segment takes the far point's level
  EXPECT_EQ(s[2999], 1000);  // past the last point: full
  EXPECT_LT(s[990], 100);    // near the point at 4001: almost silent
  // An empty envelope changes nothing; more than 8 points use 8.
  std::vector<int16_t> u(4, 7);
  ApplyEnvelope(flags, u.data(), 4, 0, 0, points);
  EXPECT_EQ(u, (std::vector<int16_t>(4, 7)));
  SoundEnvelopePoint many[9];
  for (int i = 0; i < 9; ++i) many[i] = {i * 10, static_cast<uint16_t>(i == 8 ? 0 : 32768), 32768};
  std::vector<int16_t> v(100, 1000);
  ApplyEnvelope((3 << 2) | kSoundFlag16Bit, v.data(), 100, 0, 9, many);
  EXPECT_EQ(v[99], 1000);  // the ninth point (left 0) is not used
}

TEST(SoundSignalTest, TransformVolumePanAndSaturation) {
  struct Case {
    SoundTransform t;
    int16_t in_l, in_r;
    int16_t want_l, want_r;
  };
  const Case cases[] = {
      {{100, 100, 0, 0, 100}, 1234, -77, 1234, -77},
      {{50, 100, 0, 0, 100}, 1001, -1001, 500, -500},
      {{100, 0, 100, 100, 0}, 1000, 2000, 2000, 1000},     // swap
      {{100, 50, 50, 50, 50}, 1000, 3000, 2000, 2000},     // centre
      {{300, 100, 0, 0, 100}, 20000, -20000, 32767, -32768},
      {{100, 100, 100, 0, 100}, 30000, 30000, 32767, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t.volume * 1000 + c.t.ll);
    int16_t s[2] = {c.in_l, c.in_r};
    ApplySoundTransform(s, 1, kSoundFlag16Bit | kSoundFlagStereo, &c.t);
    EXPECT_EQ(s[0], c.want_l);
    EXPECT_EQ(s[1], c.want_r);
  }
  const SoundTransform half = {50, 100, 0, 0, 100};
  int16_t mono[2] = {1001, -3};
  ApplySoundTransform(mono, 2, kSoundFlag16Bit, &half);
  EXPECT_EQ(mono[0], 500);
  EXPECT_EQ(mono[1], -1);
  // 8-bit output is left as it is.
  uint8_t eight[2] = {200, 10};
  ApplySoundTransform(eight, 1, kSoundFlagStereo, &half);
  EXPECT_EQ(eight[0], 200);
  EXPECT_EQ(eight[1], 10);
}

TEST(SoundSignalTest, ComposeAppliesTheNextTransformAfterTheAccumulated) {
  const SoundTransform swap = {100, 0, 100, 100, 0};
  const SoundTransform left_only = {80, 100, 0, 0, 0};
  SoundTransform r;
  ComposeSoundTransform(&r, &swap, &left_only);
  // Swap first, then keep the left: the right input ends on the left.
  int16_t s[2] = {1000, 3000};
  ApplySoundTransform(s, 1, kSoundFlag16Bit | kSoundFlagStereo, &r);
  EXPECT_EQ(s[0], 2400);
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(r.volume, 80);
  // The other order keeps the left input and moves it right.
  SoundTransform o;
  ComposeSoundTransform(&o, &left_only, &swap);
  int16_t t[2] = {1000, 3000};
  ApplySoundTransform(t, 1, kSoundFlag16Bit | kSoundFlagStereo, &o);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 800);
  // The result may be the accumulated record itself.
  SoundTransform a = swap;
  ComposeSoundTransform(&a, &a, &left_only);
  EXPECT_EQ(memcmp(&a, &r, sizeof a), 0);
  // Identity on either side changes nothing.
  SoundTransform id = kIdentitySoundTransform;
  ComposeSoundTransform(&id, &id, &left_only);
  EXPECT_EQ(memcmp(&id, &left_only, sizeof id), 0);
}

}  // namespace
