// Format flags, samples per buffer, the cross-family tables and the
// resamplers and decimators of the mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/core/sound/platform_sound.h"
#include "player/core/sound/sound_mixer.h"
#include "player/display/character_entry.h"
#include "player/media/sound_decompressor.h"
#include "player/media/sound_signal.h"
#include "tests/support/sound_fixtures.h"

namespace {

// A mixer whose output is `rate` with `samples` samples per buffer.
class MixerAt {
 public:
  // The rate code chooses the flags and the rate. `rate` only checks that choice and feeds the
  // tables, so a mismatched pair is reported but the mixer is still built. The two 2s stand for 16
  // bits and stereo.
  MixerAt(int32_t rate, int32_t samples, uint16_t rate_code) {
    const SoundFormat format = {rate_code, 2, 2};
    EXPECT_EQ(SoundMixer::FormatFlags(format, mixer.output_flags, &mixer.output_rate), 1);
    EXPECT_EQ(mixer.output_rate, rate);
    mixer.output_samples = samples;
    mixer.BuildRateTables(rate);
  }
  // Pairs with the BuildRateTables call in the constructor, so the tables go before the mixer that
  // points to them.
  ~MixerAt() { mixer.FreeRateTables(); }
  PlatformSound mixer;
};

// The flags pack the rate bits from bit 2 up, 16-bit samples in bit 1 and stereo in bit 0. Format
// {3, 1, 2} gives rate bits 2, 8-bit and stereo: 2 << 2 | 0 | 1 = 0x9. Codes 5, 6 and 7 reuse rate
// bits 0, 1 and 2, so the flags alone cannot tell 8000 Hz from 5512 Hz; the rate has to travel
// beside them.
TEST(SoundRateConversionTest, FormatFlagsOfEveryRateCode) {
  struct Case {
    SoundFormat format;
    int32_t flags, rate;
  };
  const Case cases[] = {
      {{1, 1, 1}, 0x0, 5512},  {{2, 2, 1}, 0x6, 11025}, {{3, 1, 2}, 0x9, 22050}, {{4, 2, 2}, 0xF, 44100},
      {{5, 2, 2}, 0x3, 8000},  {{6, 1, 1}, 0x4, 16000}, {{7, 2, 1}, 0xA, 32000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    int32_t flags[2] = {-1, -1};
    int32_t rate = -1;
    EXPECT_EQ(SoundMixer::FormatFlags(c.format, flags, &rate), 1);
    EXPECT_EQ(flags[0], c.flags);
    EXPECT_EQ(flags[1], c.flags);
    EXPECT_EQ(rate, c.rate);
  }
  // 32000 Hz has rate bits 2: shift 1.
  EXPECT_EQ(SoundRateShift(0xA), 1);
  for (SoundFormat bad : {SoundFormat{0, 2, 2}, SoundFormat{8, 2, 2}, SoundFormat{4, 3, 2}, SoundFormat{4, 0, 2},
                          SoundFormat{4, 2, 0}, SoundFormat{4, 2, 3}}) {
    // The -1 values show that a refused format writes neither flag nor the rate, so a caller's
    // earlier choice survives the failure.
    int32_t flags[2] = {-1, -1};
    int32_t rate = -1;
    EXPECT_EQ(SoundMixer::FormatFlags(bad, flags, &rate), 0);
    EXPECT_EQ(flags[0], -1);
    EXPECT_EQ(flags[1], -1);
    EXPECT_EQ(rate, -1);
  }
}

TEST(SoundRateConversionTest, RateFamilies) {
  struct Case {
    int32_t a, b;
    bool other;
  };
  // 8000, 16000, 32000 and 48000 form one family, and 5512, 11025, 22050 and 44100 the other. The
  // answer does not depend on the order of the arguments.
  const Case cases[] = {{8000, 44100, true},  {44100, 8000, true},  {5512, 32000, true}, {16000, 22050, true},
                        {8000, 32000, false}, {11025, 44100, false}, {44100, 44100, false}, {48000, 8000, false}};
  for (const Case& c : cases) EXPECT_EQ(IsOtherRateFamily(c.a, c.b), c.other) << c.a << " " << c.b;
}

TEST(SoundRateConversionTest, ChannelSampleCountWithinAndAcrossFamilies) {
  struct Case {
    int32_t output_rate;
    uint16_t output_code;
    int32_t units;
    int32_t sound_rate;
    uint8_t sound_flags;
    int32_t want;
  };
  // Units are frames on a 44100 Hz scale. Within a family they are shifted by the sound's own rate
  // bits: 8192 units of a 5512 Hz sound are 8192 >> 3 = 1024 frames. Across families they first
  // become output frames and are then scaled by the whole kHz values: 16384 units at 32000 Hz are
  // 8192 frames, and 22 * 8192 / 32 = 5632.
  const Case cases[] = {
      {44100, 4, 8192, 8000, 0x02, 8 * 8192 / 44},  // 1489
      {44100, 4, 8192, 22050, 0x0A, 4096},
      {44100, 4, 8192, 5512, 0x02, 1024},
      {44100, 4, 8192, 44100, 0x0E, 8192},
      {22050, 3, 8192, 44100, 0x0E, 8192},          // same family: the sound's own shift
      {32000, 7, 16384, 22050, 0x0A, 22 * 8192 / 32},
      {8000, 5, 32768, 44100, 0x0E, 44 * 4096 / 8},
      {32000, 7, 16384, 5512, 0x02, 11 * 8192 / 64},  // 5.5 frames a millisecond
      {8000, 5, 32768, 5512, 0x02, 11 * 4096 / 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    MixerAt m(c.output_rate, 0, c.output_code);
    SoundRecord sound = {};
    sound.current_format = c.sound_flags;
    SoundChannel channel;
    channel.sound = &sound;
    EXPECT_EQ(m.mixer.ChannelSampleCount(&channel, c.units, c.output_rate, c.sound_rate), c.want);
  }
}

TEST(SoundRateConversionTest, TablesFor44100HzOutput) {
  MixerAt m(44100, 8192, kSoundRate44100);
  // With 44100 Hz output one period is a millisecond, 44 output frames. Slots 0 to 2 serve the 8,
  // 16 and 32 kHz sources.
  ASSERT_EQ(m.mixer.rate_table_length, 44);
  ASSERT_NE(m.mixer.rate_step[0], nullptr);
  EXPECT_EQ(m.mixer.rate_step[3], nullptr);  // no 44 kHz source of the other family
  const uint8_t* step = m.mixer.rate_step[0];
  const uint8_t* fraction = m.mixer.rate_fraction[0];
  // An accumulator grows by 8 for each output frame and wraps at 44. After five frames it is 40
  // with no input frame passed; the sixth makes 48, which steps one frame and keeps 4.
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(step[j], 0) << j;
    EXPECT_EQ(fraction[j], 8 * (j + 1)) << j;
  }
  EXPECT_EQ(step[5], 1);
  EXPECT_EQ(fraction[5], 4);
  // Over one period each table advances by its source's kHz.
  const int sources[3] = {8, 16, 32};
  // Because the steps add up to the source's kHz, a period ends exactly on an input frame and the
  // same table serves the next period. A fraction of 44 or more would point past the neighbouring
  // frame.
  for (int k = 0; k < 3; ++k) {
    int sum = 0;
    for (int j = 0; j < 44; ++j) {
      sum += m.mixer.rate_step[k][j];
      EXPECT_LT(m.mixer.rate_fraction[k][j], 44);
    }
    EXPECT_EQ(sum, sources[k]) << k;
  }
  // Rebuilding for another rate replaces them.
  m.mixer.BuildRateTables(32000);
  EXPECT_EQ(m.mixer.rate_table_length, 32);
  // On 32000 Hz output the fourth slot is the 44 kHz source. Its 32 steps must cover 44 input
  // frames, so some of them are greater than 1.
  ASSERT_NE(m.mixer.rate_step[3], nullptr);
  int sum = 0;
  for (int j = 0; j < 32; ++j) sum += m.mixer.rate_step[3][j];
  EXPECT_EQ(sum, 44);
}

TEST(SoundRateConversionTest, A5512HzSourceOn8kFamilyOutputTakesElevenFramesEveryTwoMilliseconds) {
  MixerAt m(32000, 0, kSoundRate32000);
  const uint8_t* step = m.mixer.rate_step[0];
  const uint8_t* fraction = m.mixer.rate_fraction[0];
  ASSERT_NE(step, nullptr);
  // 5.5 input frames per 32 output frames is not a whole number, so this slot's period is doubled
  // to 11 in and 64 out. Loops over it must use its own rate_period_out, not the 32 of
  // rate_table_length.
  EXPECT_EQ(m.mixer.rate_period_in[0], 11);
  EXPECT_EQ(m.mixer.rate_period_out[0], 64);
  // acc 11, 22, 33, 44, 55 over 64 output frames; at 66 one input frame
  // passes and acc wraps to 2.
  const uint8_t want_fraction[6] = {11, 22, 33, 44, 55, 2};
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(step[j], j == 5 ? 1 : 0) << j;
    EXPECT_EQ(fraction[j], want_fraction[j]) << j;
  }
  int sum = 0;
  for (int j = 0; j < 64; ++j) {
    sum += step[j];
    EXPECT_LT(fraction[j], 64) << j;
  }
  EXPECT_EQ(sum, 11);
  // 11 kHz sources keep a one-millisecond period: acc 11, 22, then 33
  // steps once and keeps 1.
  EXPECT_EQ(m.mixer.rate_period_in[1], 11);
  EXPECT_EQ(m.mixer.rate_period_out[1], 32);
  EXPECT_EQ(m.mixer.rate_step[1][2], 1);
  EXPECT_EQ(m.mixer.rate_fraction[1][2], 1);
}

TEST(SoundRateConversionTest, EightKilohertzToFortyFourFillsPeriodsThenARamp) {
  MixerAt m(44100, 8192, kSoundRate44100);
  SoundRecord sound = {};
  sound.current_format = 0x02;
  SoundChannel channel;
  channel.sound = &sound;
  const int32_t h = m.mixer.ChannelSampleCount(&channel, 8192, 44100, 8000);
  ASSERT_EQ(h, 1489);
  std::vector<int16_t> in(h);
  // Neighbouring frames differ and both signs occur, so a value taken from the wrong frame shows
  // up. The 0x5555 fill below does the same for output never written.
  for (int32_t i = 0; i < h; ++i) in[i] = static_cast<int16_t>((i * 977) % 20000 - 10000);
  std::vector<int16_t> out(8192, 0x5555);
  m.mixer.ResampleMono16(in.data(), out.data(), h, 8);
  // 186 periods of 8 input frames give 44 output frames each.
  for (int p = 0; p < 186; ++p) ASSERT_EQ(out[44 * p], in[8 * p]) << p;
  // Samples are widened to 16.16 fixed point, in 64 bits because a full-range difference would
  // overflow 32. Dividing by 44 before multiplying by the fraction fixes the rounding, so swapping
  // the two could change the result. Table entry j describes output frame j + 1: frame 1 uses
  // fraction 8, and frame 6 lies 4/44 past input frame 1.
  const int64_t a = int64_t{in[0]} * 65536, b = int64_t{in[1]} * 65536;
  EXPECT_EQ(out[1], static_cast<int16_t>((a + (b - a) / 44 * 8) >> 16));
  const int64_t c = int64_t{in[1]} * 65536, d = int64_t{in[2]} * 65536;
  EXPECT_EQ(out[6], static_cast<int16_t>((c + (d - c) / 44 * 4) >> 16));
  // The last 8 frames lead from frame 8183 towards input frame 1488 in
  // equal steps.
  const int64_t last = int64_t{out[8183]} * 65536;
  // 186 periods fill 186 * 44 = 8184 frames and leave 8 of the 8192. Dividing by 9 rather than 8
  // places the target one frame past the buffer, so the ramp stops a step short of it.
  const int64_t step = ((int64_t{in[1488]} * 65536) - last) / 9;
  for (int r = 1; r <= 8; ++r) EXPECT_EQ(out[8183 + r], static_cast<int16_t>((last + step * r) >> 16)) << r;
}

TEST(SoundRateConversionTest, ResampledToneKeepsItsPitch) {
  struct Case {
    int32_t source_rate;
    int32_t output_rate;
    uint16_t output_code;
    bool stereo;
  };
  const Case cases[] = {{8000, 44100, kSoundRate44100, false},  {16000, 22050, kSoundRate22050, true},
                        {11025, 32000, kSoundRate32000, true},  {22050, 16000, kSoundRate16000, false},
                        {44100, 8000, kSoundRate8000, true},    {5512, 8000, kSoundRate8000, false},
                        {5512, 16000, kSoundRate16000, true},   {5512, 32000, kSoundRate32000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source_rate) + " to " + std::to_string(c.output_rate));
    const int channels = c.stereo ? 2 : 1;
    swftest::Tone tone_args;
    tone_args.rate = c.source_rate;
    tone_args.channels = channels;
    // Different pitches left and right reveal swapped or mixed channels.
    tone_args.frequency = 300;
    tone_args.right_frequency = 500;
    tone_args.seconds = 1.0;
    const std::vector<int16_t> tone = swftest::MakeSoxTone(tone_args);
    ASSERT_FALSE(tone.empty());
    const int32_t out_frames = c.output_rate / 2;
    MixerAt m(c.output_rate, out_frames, c.output_code);
    // The format can stay zero because each pair here crosses families, where the count comes from
    // the two rates. A pair within one family would need current_format for its shift.
    SoundRecord sound = {};
    SoundChannel channel;
    channel.sound = &sound;
    // The shift turns output frames into units: 4000 frames at 8000 Hz become 4000 << 3 = 32000.
    const int32_t in_frames = m.mixer.ChannelSampleCount(
        &channel, out_frames << SoundRateShift(m.mixer.output_flags[0]), c.output_rate, c.source_rate);
    ASSERT_LE(static_cast<size_t>(in_frames) * channels, tone.size());
    std::vector<int16_t> out(static_cast<size_t>(out_frames) * channels);
    if (c.stereo) {
      // Integer division makes 5512 into 5, which is how the 5.5 kHz source is named to the
      // resampler.
      m.mixer.ResampleStereo16(tone.data(), out.data(), in_frames, c.source_rate / 1000);
    } else {
      m.mixer.ResampleMono16(tone.data(), out.data(), in_frames, c.source_rate / 1000);
    }
    for (int ch = 0; ch < channels; ++ch) {
      // Reading 11025 as 11000 shifts the pitch by about 0.23 percent, well within the 1 percent
      // allowed. The last 50 frames are not measured, since a ramp may stand there instead of the
      // tone.
      const double want = ch ? 500 : 300;
      // Rates are read as whole kHz (5512 as 5.5): 11025 and 44100 are a
      // little off.
      EXPECT_NEAR(swftest::ChannelFrequency(out, channels, ch, 0, out_frames - 50, c.output_rate), want, want * 0.01);
      EXPECT_NEAR(swftest::ChannelRms(out, channels, ch, 0, out_frames - 50),
                  swftest::ChannelRms(tone, channels, ch, 0, in_frames), 400);
    }
  }
}

TEST(SoundRateConversionTest, DecimationAveragesTwoAndThreeQuartersOrFiveAndAHalfFrames) {
  std::vector<int16_t> ramp(200);
  for (int i = 0; i < 200; ++i) ramp[i] = static_cast<int16_t>(i);
  int16_t out[100];
  // Ratio 2 (22 kHz to 8): groups of 2, 3, 3, 3 frames.
  ASSERT_EQ(DecimateMono16(ramp.data(), 14, out, 100, 22, 8), 5);
  const int16_t two[5] = {0, 3, 6, 9, 11};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], two[i]) << i;
  // Any other ratio (44 kHz to 8, or 32 to 5): groups of 5 and 6 frames.
  for (int32_t source : {44, 32}) {
    // 44 / 8 is 5 and 32 / 5 is 6, yet both use the same groups, 11 input frames for 2 outputs.
    ASSERT_EQ(DecimateMono16(ramp.data(), 22, out, 100, source, source == 44 ? 8 : 5), 4);
    EXPECT_EQ(out[0], 2);   // 0..4
    EXPECT_EQ(out[1], 7);   // 5..10: 7.5 truncated
    EXPECT_EQ(out[2], 13);  // 11..15
    EXPECT_EQ(out[3], 18);  // 16..21: 18.5 truncated
  }
  // Negative sums truncate toward zero; stereo keeps its channels apart.
  const int16_t stereo[8] = {-1, 10, -2, 20, 0, 0, 0, 0};
  // Left is (-1 - 2) / 2 = -1.5, cut to -1 where rounding down would give -2; right is 30 / 2 =
  // 15.
  ASSERT_EQ(DecimateStereo16(stereo, 2, out, 10, 22, 11), 1);
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[1], 15);
  // The output capacity holds.
  EXPECT_EQ(DecimateMono16(ramp.data(), 200, out, 3, 44, 8), 3);
  // Through the resampler: a 44 kHz source on an 8000 Hz output.
  MixerAt m(8000, 4, kSoundRate8000);
  int16_t via[4] = {0, 0, 0, 0};
  m.mixer.ResampleMono16(ramp.data(), via, 22, 44);
  // 7 is the average of frames 5 to 10. Interpolating at input position 5.5 would give 5, so this
  // shows that the mixer decimates here.
  EXPECT_EQ(via[1], 7);
  EXPECT_EQ(via[3], 18);
}

TEST(SoundRateConversionTest, EightBitSamplesAbove128InterpolateWithoutOverflow) {
  MixerAt m(44100, 88, kSoundRate44100);
  // The call is told of 16 frames; the 17th value only gives the bounds check below an upper
  // neighbour for the last one. Taking 250 as a signed byte would push results outside their two
  // neighbours.
  std::vector<uint8_t> in = {250, 255, 200, 128, 129, 255, 0, 255, 240, 241, 242, 243, 244, 245, 246, 247, 248};
  std::vector<uint8_t> out(88, 0);
  m.mixer.ResampleMono8(in.data(), out.data(), 16, 8);
  for (int p = 0; p < 2; ++p) {
    for (int j = 0; j < 44; ++j) {
      const int i = p * 8 + j * 8 / 44;
      const int lo = std::min(in[i], in[i + 1]);
      const int hi = std::max(in[i], in[i + 1]);
      EXPECT_GE(out[44 * p + j], lo) << p << " " << j;
      EXPECT_LE(out[44 * p + j], hi) << p << " " << j;
    }
  }
  // Stereo, high values in both channels.
  std::vector<uint8_t> sin(2 * 9), sout(2 * 44);
  // Left rises and right falls, so each output channel must be monotonic in its own direction.
  for (int i = 0; i < 9; ++i) {
    sin[2 * i] = static_cast<uint8_t>(200 + i * 6);
    sin[2 * i + 1] = static_cast<uint8_t>(255 - i * 3);
  }
  MixerAt s(44100, 44, kSoundRate44100);
  s.mixer.ResampleStereo8(sin.data(), sout.data(), 8, 8);
  for (int j = 1; j < 44; ++j) {
    EXPECT_GE(sout[2 * j], sout[2 * j - 2]) << j;
    EXPECT_LE(sout[2 * j + 1], sout[2 * j - 1]) << j;
    EXPECT_GE(sout[2 * j], 200);
    EXPECT_GE(sout[2 * j + 1], 231);
  }
}

TEST(SoundRateConversionTest, MissingTablesAndShortInputLeaveTheOutputAlone) {
  // Only the rate and buffer size are set. BuildRateTables was not called, so there is no table to
  // step through and the output keeps its 7s.
  PlatformSound bare;
  bare.output_rate = 44100;
  bare.output_samples = 16;
  std::vector<int16_t> in(32, 1000), out(16, 7);
  bare.ResampleMono16(in.data(), out.data(), 32, 8);
  for (int16_t s : out) EXPECT_EQ(s, 7);
  // An input shorter than one period: only the ramp, from its first frame.
  MixerAt m(44100, 16, kSoundRate44100);
  m.mixer.ResampleMono16(in.data(), out.data(), 3, 8);
  for (int16_t s : out) EXPECT_EQ(s, 1000);
  // A source rate without a table.
  std::fill(out.begin(), out.end(), 7);
  m.mixer.ResampleMono16(in.data(), out.data(), 32, 12);
  for (int16_t s : out) EXPECT_EQ(s, 7);
  // Reads stop at the last input frame even when the periods use it all.
  std::vector<int16_t> exact(8, -500);
  std::vector<int16_t> room(44 + 16, 0);
  // 60 frames are one full period of 44 plus a ramp of 16. The period's last stretch has no ninth
  // input frame to lead to, and with constant input a stray value read there would probably break
  // the -500.
  m.mixer.output_samples = 60;
  m.mixer.ResampleMono16(exact.data(), room.data(), 8, 8);
  for (int16_t s : room) EXPECT_EQ(s, -500);
}

}  // namespace
