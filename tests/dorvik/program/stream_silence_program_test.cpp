// The player program plays an 8-bit stream sound to a sound device that
// takes its data in real time (tests/dorvik/program/paced_player.h), and
// the device hears silence (0) after the stream's last sample: when the
// movie runs on without blocks and when it stops on its last block, alone
// and under an event sound. Unsigned 8-bit samples are silent at 128; a
// zero byte where a stream had no block was the lowest level, -32768, which
// an event sound playing meanwhile rode on.
//
// The four players play side by side, about 3 s each.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/dorvik/program/paced_player.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace streamsilence {

constexpr int kRate = dv::PacedDevice::kRate;
// 15 fps, each block 735 samples at 11,025 Hz: the blocks keep the frame
// rate. Level 152 widens to (152 - 128) << 8.
constexpr int kBlockSamples = 735;
constexpr int kBlocks = 15;
constexpr uint8_t kStreamByte = 152;
constexpr int kStreamLevel = (kStreamByte - 128) * 256;
// The event sound: 16-bit mono at 44.1 kHz, a quarter second looped so
// that it outlasts the stream and its silent frames.
constexpr int16_t kEventLevel = 3000;
constexpr int kEventFrames = kRate / 4;
constexpr int kEventLoops = 12;

// Frames 1 to 15 each carry a block (uncompressed little-endian 8-bit mono
// at 11,025 Hz); the 15th traces "last block". With `stops` it also stops
// there; else 15 frames without blocks follow and the last traces "end"
// and stops. With `event`, frame 1 starts the event sound.
swftest::Bytes StreamMovie(bool stops, bool event) {
  swftest::Movie movie(6);
  movie.SetFrameRate(15);
  movie.SoundStreamHead(0x34, 0x34, kBlockSamples);
  if (event) {
    movie.DefineSound(1, 3, 3, true, false, kEventFrames,
                      swftest::PcmBytes(std::vector<int16_t>(kEventFrames, kEventLevel)));
    movie.StartSound(1, kEventLoops);
  }
  const swftest::Bytes block(kBlockSamples, kStreamByte);
  for (int i = 1; i <= kBlocks; ++i) {
    movie.SoundStreamBlock(block);
    if (i == kBlocks) {
      swftest::Actions& a = movie.DoAction();
      a.Push("last block").Trace();
      if (stops) a.Stop();
    }
    movie.ShowFrame();
  }
  if (!stops) {
    for (int i = 1; i <= kBlocks; ++i) {
      if (i == kBlocks) movie.DoAction().Push("end").Trace().Stop();
      movie.ShowFrame();
    }
  }
  return movie.Finish();
}

class StreamSilenceProgram : public ProgramTest {};

TEST_F(StreamSilenceProgram, AnEightBitStreamIsFollowedBySilenceAloneAndUnderAnEventSound) {
  // The stream at the device's rate, of which the first quarter second
  // fades in; the 15 frames without blocks play as long.
  constexpr long kStreamFrames = static_cast<long>(kBlocks) * kBlockSamples * (kRate / 11025);
  struct Case {
    const char* name;
    bool stops;
    bool event;
    long least_after;  // frames heard after the stream's last sample
  } cases[] = {{"runs out of blocks", false, false, kStreamFrames * 9 / 10},
               {"stops on its last block", true, false, 1},
               {"runs out of blocks, under an event sound", false, true, kStreamFrames * 9 / 10},
               {"stops on its last block, under an event sound", true, true, 1}};
  constexpr int kCases = sizeof cases / sizeof cases[0];
  PacedPlayer runs[kCases];
  for (int i = 0; i < kCases; ++i) {
    runs[i].device.KeepSamples();
    ASSERT_TRUE(runs[i].Start(StreamMovie(cases[i].stops, cases[i].event))) << cases[i].name;
  }
  for (int i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string mark = c.stops ? "TRACE: last block\n" : "TRACE: end\n";
    const bool reached = runs[i].child.WaitForOutput(mark, 60000, true);
    const std::string log = runs[i].End();
    ASSERT_TRUE(reached) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    // The quiet level with the stream gone: the event sound's, or 0 once
    // it ended too.
    const int base = c.event ? kEventLevel : 0;
    const std::vector<int16_t>& s = runs[i].device.left_samples();
    long at_level = 0;
    long last = -1;  // the stream's last sample
    long negative = 0;
    for (size_t k = 0; k < s.size(); ++k) {
      at_level += s[k] == base + kStreamLevel;
      negative += s[k] < 0;
      if (s[k] > base) last = static_cast<long>(k);
    }
    long after = 0;
    long not_quiet = 0;
    int first_wrong = 0;
    for (size_t k = static_cast<size_t>(last + 1); k < s.size(); ++k) {
      ++after;
      if (s[k] != 0 && s[k] != base) {
        if (not_quiet++ == 0) first_wrong = s[k];
      }
    }
    printf("%s: %zu frames heard, %ld at the stream's level (%ld in the stream), %ld after its last sample, "
           "%ld of them neither 0 nor the event's level (the first %d), %ld below 0\n",
           c.name, s.size(), at_level, kStreamFrames, after, not_quiet, first_wrong, negative);
    // The stream was heard: all but its fade-in at its own level.
    EXPECT_GE(at_level, kStreamFrames - kRate / 4 - 8);
    EXPECT_LE(at_level, kStreamFrames);
    // Silence followed it, and nothing else.
    EXPECT_GE(after, c.least_after);
    EXPECT_EQ(not_quiet, 0);
    EXPECT_EQ(negative, 0);
  }
}

}  // namespace streamsilence
