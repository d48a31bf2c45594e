// The player program on a sound device that takes its data in real time
// (tests/support/paced_sound_device.h): a stream sound paces its timeline
// until its last block has been heard, and a long sound reaches the device
// whole whatever number of sound buffers -n gives. Each case lasts as long
// as its sound, so the players of a case run side by side, each on a device
// root of its own.
//
// A busy machine delays the player and the thread that plays the device by
// the time each waited for a processor (tests/support/run_queue_wait.h,
// read at the start and the end of the span measured), and by no more: the
// bounds allow that much on top.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/dorvik/program/paced_player.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/paced_sound_device.h"
#include "tests/support/run_queue_wait.h"
#include "tests/support/script_text.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int kRate = dv::PacedDevice::kRate;
constexpr int16_t kLevel = 10000;

swftest::Bytes Level(int frames, int channels) {
  return swftest::PcmBytes(std::vector<int16_t>(static_cast<size_t>(frames) * channels, kLevel));
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string LogTail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// The number after the text in the log ("TRACE: f 60 1234": the player's
// clock at frame 60); -1 when the log lacks the text.
long TracedClock(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  return at == std::string::npos ? -1 : atol(log.c_str() + at + text.size());
}

// A movie of stream blocks at 44.1 kHz (16-bit mono): each of `frames`
// frames holds a block of `per_block` frames and traces "f <frame> <clock>";
// the last one also traces "last <clock>" and stops.
swftest::Bytes StreamMovie(double fps, int per_block, int frames) {
  swftest::Movie movie(6);
  movie.SetFrameRate(fps);
  movie.SoundStreamHead(0x3E, 0x3E, static_cast<uint16_t>(per_block));
  const swftest::Bytes block = Level(per_block, 1);
  for (int i = 1; i <= frames; ++i) {
    movie.SoundStreamBlock(block);
    swftest::Actions& a = movie.DoAction();
    a.Push("f " + std::to_string(i) + " ").GetTime().Add2().Trace();
    if (i == frames) a.Push("last ").GetTime().Add2().Trace().Stop();
    movie.ShowFrame();
  }
  return movie.Finish();
}

class StreamPacing : public ProgramTest {};

// A 10 fps movie whose stream blocks last 0.05 s runs at 20 fps, the
// sound's pace, to its last block: the 60 frames of its second half (3 s of
// sound) take 3 s of the player's clock. When the stream no longer paced
// the timeline once its data had all been read (one output queue, 2.8 s,
// before it was heard), those frames came at 10 fps, in about 5.6 s.
TEST_F(StreamPacing, TheFrameRateFollowsTheSoundToItsLastBlock) {
  constexpr int kFrames = 120;
  constexpr int kPerBlock = kRate / 20;
  constexpr int kFrom = 60;
  PacedPlayer run;
  ASSERT_TRUE(run.Start(StreamMovie(10, kPerBlock, kFrames)));
  const std::string from = "TRACE: f " + std::to_string(kFrom) + " ";
  // The wait is read from a second of sound before the span: a player held
  // up just before the span catches up with its sound in the span, which
  // shortens it.
  const std::string before = "TRACE: f " + std::to_string(kFrom - 20) + " ";
  ASSERT_TRUE(run.child.WaitForOutput(before, 60000, true)) << LogTail(run.child.Err());
  const double waited_before = run.Waited();
  ASSERT_TRUE(run.child.WaitForOutput(from, 60000, true)) << LogTail(run.child.Err());
  const bool ended = run.child.WaitForOutput("TRACE: last ", 60000, true);
  const double waited = run.Waited() - waited_before;
  const std::string log = run.End();
  ASSERT_TRUE(ended) << LogTail(log);
  const long first = TracedClock(log, from);
  const long last = TracedClock(log, "TRACE: last ");
  const double expected_ms = (kFrames - kFrom) * 1000.0 * kPerBlock / kRate;
  printf("frames %d to %d: %ld ms of the player's clock (the sound's pace: %.0f ms); %.0f ms waiting for a "
         "processor; %ld of %ld sound frames reached the device\n",
         kFrom, kFrames, last - first, expected_ms, waited, run.device.sounding_frames(),
         static_cast<long>(kFrames) * kPerBlock);
  EXPECT_LE(last - first, expected_ms * 1.2 + waited) << LogTail(log);
  EXPECT_GE(last - first, expected_ms * 0.8 - waited) << LogTail(log);
}

// A 20 fps movie with stream blocks of 0.1 s that stops on its frame 80 (its
// last block) gets there as its sound does, after about 7.9 s, not at 6.3 s,
// and its whole sound (352,800 frames) reaches the device. The device's own
// buffer (the FIFO's, 64 KB or 0.37 s) is counted as heard once written,
// and a player that is called late runs ahead of its sound by as much.
TEST_F(StreamPacing, AMovieThatStopsOnItsLastBlockHasItsWholeSoundHeard) {
  constexpr int kFrames = 80;
  constexpr int kPerBlock = kRate / 10;
  PacedPlayer run;
  ASSERT_TRUE(run.Start(StreamMovie(20, kPerBlock, kFrames)));
  ASSERT_TRUE(run.child.WaitForOutput("TRACE: f 1 ", 60000, true)) << LogTail(run.child.Err());
  const double waited_before = run.Waited();
  const bool ended = run.child.WaitForOutput("TRACE: last ", 60000, true);
  const double waited = run.Waited() - waited_before;
  // What the device had played when the frame came (read a little later).
  const long played_at_last = run.device.frames();
  const std::string log = run.End();
  ASSERT_TRUE(ended) << LogTail(log);
  const long took = TracedClock(log, "TRACE: last ") - TracedClock(log, "TRACE: f 1 ");
  const long wanted = static_cast<long>(kFrames) * kPerBlock;
  // The sound of frames 1 to 79, less what the device's buffer holds.
  const double expected_ms = (kFrames - 1) * 100.0;
  const double buffered_ms = run.device.buffer_bytes() * 1000.0 / dv::PacedDevice::kBytesPerSecond;
  const double least_ms = expected_ms - buffered_ms - 300 - waited;
  printf("frame %d after %ld ms of the player's clock (the sound's pace: %.0f ms), the device had played %ld "
         "frames; %.0f ms waiting for a processor; %ld of %ld sound frames reached the device\n",
         kFrames, took, expected_ms, played_at_last, waited, run.device.sounding_frames(), wanted);
  EXPECT_GE(took, least_ms) << LogTail(log);
  // The device had played the sound of frames 1 to 79 but for its buffer:
  // the frame came as its sound did.
  EXPECT_GE(played_at_last, static_cast<long>(least_ms * kRate / 1000)) << LogTail(log);
  EXPECT_LE(took, expected_ms * 1.1 + waited) << LogTail(log);
  EXPECT_GE(run.device.sounding_frames(), wanted - kRate / 100) << LogTail(log);
  EXPECT_EQ(CountOf(log, "discarding buffer!"), 0u);
}

class SoundBuffers : public ProgramTest {};

// 8 s of an attached event sound (a quarter second looped 32 times) reach
// the paced device whole with 2 and 3 sound buffers and with the default
// 16: the engine may hold as many buffers as the queue takes, so every
// count carries sound, and none is mixed only to be thrown away. With 2,
// the engine was told of one and played nothing. 1 gets the two buffers
// the engine plays with.
TEST_F(SoundBuffers, ALongSoundReachesThePacedDeviceWholeWithAnyBufferCount) {
  constexpr int kLoopFrames = kRate / 4;
  constexpr int kLoops = 32;
  swftest::Movie movie(6);
  movie.SetFrameRate(12);
  movie.DefineSound(1, 3, 3, true, true, kLoopFrames, Level(kLoopFrames, 2));
  movie.ExportAssets({{1, "dc"}});
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(),
                                   "s = new Sound(); s.attachSound(\"dc\");"
                                   "s.onSoundComplete = function () { trace(\"complete\"); };"
                                   "s.start(0, " + std::to_string(kLoops) + "); stop();",
                                   &error))
      << error;
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  struct Case {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {{"-n 1", {"-n", "1"}}, {"-n 2", {"-n", "2"}}, {"-n 3", {"-n", "3"}}, {"default (16)", {}}};
  constexpr int kCases = sizeof cases / sizeof cases[0];
  PacedPlayer runs[kCases];
  for (int i = 0; i < kCases; ++i) ASSERT_TRUE(runs[i].Start(bytes, cases[i].options)) << cases[i].name;
  const long wanted = static_cast<long>(kLoopFrames) * kLoops;
  // The sound's length and a margin for a busy machine.
  const double deadline = dv::NowMs() + 40000;
  for (int i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].name);
    const bool complete =
        runs[i].child.WaitForOutput("TRACE: complete\n", static_cast<int>(std::max(1.0, deadline - dv::NowMs())), true);
    const std::string log = runs[i].End();
    printf("%s: %ld of %ld sound frames reached the device, %zu discard lines\n", cases[i].name,
           runs[i].device.sounding_frames(), wanted, CountOf(log, "discarding buffer!"));
    EXPECT_TRUE(complete) << LogTail(log);
    EXPECT_EQ(runs[i].device.sounding_frames(), wanted) << LogTail(log);
    EXPECT_EQ(CountOf(log, "discarding buffer!"), 0u);
  }
}

}  // namespace
