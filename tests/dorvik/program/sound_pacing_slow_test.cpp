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

swftest::Bytes Level(int frames, int channels, int16_t level = kLevel) {
  return swftest::PcmBytes(std::vector<int16_t>(static_cast<size_t>(frames) * channels, level));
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


// The stream sound's format bytes: uncompressed little-endian 16-bit mono
// at 11,025 and 44,100 Hz.
constexpr uint8_t kStream11k = 0x36;
constexpr uint8_t kStream44k = 0x3E;
constexpr double kEndFps = 15;
constexpr double kEndInterval = 1000 / kEndFps;
// How early a frame may seem to come before the sound it waits for is
// heard: a tick of the device's reading thread, and a millisecond each of
// the two clocks.
constexpr double kHeardTickMs = 5 + 2;

// A 15 fps movie: frames 1 to `blocks` each carry a stream block of one
// frame's length, `tail` frames without blocks follow, and the last frame
// stops. Every frame traces "f <clock> <wall clock> <frame>". With `event`,
// frame 1 starts a looping event sound (12 s), and from then on
// onEnterFrame starts a 0.5-s sound every 5 s of the player's clock ("s
// <clock> <wall clock> n<n>" at the n-th, due n * 5000 ms after the first).
swftest::Bytes StreamEndMovie(uint8_t format, int blocks, int tail, bool event) {
  const int per_block = static_cast<int>((format == kStream44k ? 44100 : 11025) / kEndFps);
  swftest::Movie movie(6);
  movie.SetFrameRate(kEndFps);
  movie.SoundStreamHead(format, format, static_cast<uint16_t>(per_block));
  if (event) {
    movie.DefineSound(1, 3, 3, true, false, kRate / 4, Level(kRate / 4, 1, 3000));
    movie.DefineSound(2, 3, 3, true, false, kRate / 2, Level(kRate / 2, 1, 6000));
    movie.ExportAssets({{2, "half"}});
    movie.StartSound(1, 48);
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(),
                                     "half = new Sound(); half.attachSound(\"half\"); n = 0; first = -1;"
                                     "onEnterFrame = function () {"
                                     "  var t = getTimer();"
                                     "  if (first < 0) first = t;"
                                     "  if (t >= first + n * 5000) {"
                                     "    half.start();"
                                     "    trace(\"s \" + t + \" \" + new Date().getTime() + \" n\" + n);"
                                     "    n = n + 1;"
                                     "  }"
                                     "};",
                                     &error))
        << error;
  }
  const swftest::Bytes block = Level(per_block, 1);
  for (int i = 1; i <= blocks + tail; ++i) {
    if (i <= blocks) movie.SoundStreamBlock(block);
    swftest::Actions& a = movie.DoAction();
    a.Push("f ").GetTime().Add2().Push(" ").Add2();
    a.Push(0).Push(0).Push("Date").NewObject().Push("getTime").CallMethod().Add2();
    a.Push(" " + std::to_string(i)).Add2().Trace();
    if (i == blocks + tail) a.Stop();
    movie.ShowFrame();
  }
  return movie.Finish();
}

// A paced player whose waits for a processor are sampled: the player's and
// the device's reading thread's, and the time the device played late for
// it (the sound, and the frames it paces, come that much late).
struct SampledPacedPlayer {
  PacedPlayer run;
  dv::WaitSampler sampler;
  int player = -1;
  int device = -1;
  std::string log;
  bool seen = false;

  bool Start(const swftest::Bytes& movie) {
    if (!run.Start(movie)) return false;
    run.device.Watch(&run.child);
    player = sampler.Add(run.child.pid());
    device = sampler.AddSource([this] { return run.device.run_queue_wait_ms() + run.device.played_late_ms(); });
    sampler.Start();
    return true;
  }
  // Waits for the text in the log (seen) and, with `quiet`, for the device
  // to go quiet; then ends the sampling (its samples reach past what the
  // log holds and past the last sound) and the player (log).
  void PlayUntil(const std::string& text, bool quiet) {
    seen = run.child.WaitForOutput(text, 60000, true);
    if (quiet) run.device.WaitQuiet(700, 15000);
    usleep(20000);
    sampler.Stop();
    log = run.End();
  }
  // Both waits over [from_ms, to_ms] of the wall clock; -1 unsampled.
  double WaitOver(double from_ms, double to_ms) const {
    const double a = sampler.WaitOver(player, from_ms, to_ms);
    const double b = sampler.WaitOver(device, from_ms, to_ms);
    return a < 0 || b < 0 ? -1 : a + b;
  }
};

// The wall clock of a frame call.
double Wall(const dv::FrameCall& c) { return static_cast<double>(c.at) + c.wall_offset; }

// Each frame from the third on comes within one frame of the one before (a
// gap of two intervals at most) on top of what the player and the device's
// reading thread were kept from a processor meanwhile and the device played
// late. (The first two come as the player starts, the test's sampling of
// the waits perhaps after them.)
void ExpectGapsWithinAFrame(const SampledPacedPlayer& p, const std::vector<dv::FrameCall>& calls) {
  long longest = 0;
  std::string late;
  for (size_t k = 2; k < calls.size(); ++k) {
    const long gap = calls[k].at - calls[k - 1].at;
    longest = std::max(longest, gap);
    const double waited = p.WaitOver(Wall(calls[k - 1]) - 3, Wall(calls[k]) + 2);
    ASSERT_GE(waited, 0) << "the samples miss frame " << k + 1;
    if (gap <= 2 * kEndInterval + dv::kFrameLateAtRestMs + waited) continue;
    late += "frame " + std::to_string(k + 1) + " came " + std::to_string(gap) +
            " ms after the one before; kept from a processor or played late " + std::to_string(waited) +
            " ms meanwhile\n";
  }
  printf("  the longest gap between frames: %ld ms\n", longest);
  EXPECT_EQ(late, "") << LogTail(p.log);
}

// A 15 fps movie whose stream blocks end at frame 75 keeps its pace to its
// last frame, with or without frames after the blocks: the frame after the
// last block comes as that block is heard, and the frames without blocks
// keep the clock's time. When the stream still counted the silence mixed
// for those frames as its sound, and the mixer (a whole output queue, 3 s,
// ahead of the device) had read the stream's end before the timeline
// reached its last block, the timeline stood at frame 75 until the
// device had taken that silence too: 1.7 s with 30 frames after the
// blocks. Each frame also comes within one frame of the one before: the
// stream's position no longer stands still while the device plays a
// buffer and then leaps by the buffer (186 ms, three frames at once).
TEST_F(StreamPacing, AStreamsSilentEndKeepsTheFramePace) {
  struct Case {
    const char* name;
    uint8_t format;
    int blocks;
    int tail;
  } cases[] = {{"75 + 30 frames, 11,025 Hz", kStream11k, 75, 30},
               {"75 + 30 frames, 44,100 Hz", kStream44k, 75, 30},
               {"75 frames, no tail", kStream11k, 75, 0},
               {"75 + 60 frames (a 4-s tail)", kStream11k, 75, 60}};
  constexpr int kCases = sizeof cases / sizeof cases[0];
  SampledPacedPlayer runs[kCases];
  for (int i = 0; i < kCases; ++i) {
    ASSERT_TRUE(runs[i].Start(StreamEndMovie(cases[i].format, cases[i].blocks, cases[i].tail, false)))
        << cases[i].name;
  }
  for (int i = 0; i < kCases; ++i) runs[i].PlayUntil(" " + std::to_string(cases[i].blocks + cases[i].tail) + "\n", true);
  for (int i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    SampledPacedPlayer& p = runs[i];
    const int frames = c.blocks + c.tail;
    ASSERT_TRUE(p.seen) << LogTail(p.log);
    const std::vector<dv::FrameCall> calls = dv::FrameCalls(p.log, "TRACE: f ", 0);
    ASSERT_EQ(calls.size(), static_cast<size_t>(frames)) << LogTail(p.log);
    const double heard = p.run.device.last_sound_wall_ms();
    ASSERT_GT(heard, 0);
    const dv::FrameCall& last = calls.back();
    printf("%s: frame %d %.0f ms before the last sound was heard, the last frame %.0f ms after it; the device "
           "played %.0f ms late\n",
           c.name, c.blocks, heard - Wall(calls[static_cast<size_t>(c.blocks) - 1]), Wall(last) - heard,
           p.run.device.played_late_ms());
    ExpectGapsWithinAFrame(p, calls);
    // The device plays late by what its reading thread was kept from a
    // processor as it played the FIFO's last contents.
    const double early = kHeardTickMs + p.run.device.end_wait_ms();
    if (c.tail == 0) {
      // Its last frame is its last block's: it comes as that block plays.
      const double waited = p.WaitOver(std::min(heard, Wall(last)) - kEndInterval, Wall(last) + 2);
      ASSERT_GE(waited, 0);
      EXPECT_LE(Wall(last), heard + dv::kFrameLateAtRestMs + waited) << LogTail(p.log);
      EXPECT_GE(Wall(last), heard - 2 * kEndInterval - early) << LogTail(p.log);
      continue;
    }
    // The frame after the last block comes as that block is heard, not
    // before it begins to be heard, nor more than a frame after its end.
    const dv::FrameCall& after = calls[static_cast<size_t>(c.blocks)];
    const double waited_after = p.WaitOver(std::min(heard, Wall(after)) - kEndInterval, Wall(after) + 2);
    ASSERT_GE(waited_after, 0);
    EXPECT_LE(Wall(after) - heard, kEndInterval + dv::kFrameLateAtRestMs + waited_after) << LogTail(p.log);
    EXPECT_GE(Wall(after) - heard, -kEndInterval - early) << LogTail(p.log);
    // The last frame comes on time: the frames without blocks after that
    // one keep the movie's rate.
    const double due = Wall(after) + (c.tail - 1) * kEndInterval;
    const double waited_last = p.WaitOver(Wall(after) - 3, Wall(last) + 2);
    ASSERT_GE(waited_last, 0);
    EXPECT_LE(Wall(last) - due, kEndInterval + dv::kFrameLateAtRestMs + waited_last) << LogTail(p.log);
    EXPECT_GE(Wall(last) - due, -kEndInterval) << LogTail(p.log);
  }
}

// The same movie (75 + 30 frames) with a looping event sound beside the
// stream and a 0.5-s sound started every 5 s by onEnterFrame: the frames
// keep their pace, and the sounds due at 5 and 10 s start on time. With
// the timeline standing at the stream's last block, onEnterFrame stopped
// for 1.9 s, and the sound due at 5 s started that much late.
TEST_F(StreamPacing, AnEventSoundBesideAStreamsSilentEndStartsOnTime) {
  constexpr int kBlocks = 75;
  constexpr int kTail = 30;
  SampledPacedPlayer p;
  ASSERT_TRUE(p.Start(StreamEndMovie(kStream11k, kBlocks, kTail, true)));
  p.PlayUntil(" n2\n", false);
  ASSERT_TRUE(p.seen) << LogTail(p.log);
  const std::vector<dv::FrameCall> calls = dv::FrameCalls(p.log, "TRACE: f ", 0);
  ASSERT_EQ(calls.size(), static_cast<size_t>(kBlocks + kTail)) << LogTail(p.log);
  const std::vector<dv::FrameCall> starts = dv::FrameCalls(p.log, "TRACE: s ", 0);
  ASSERT_EQ(starts.size(), 3u) << LogTail(p.log);
  printf("frames 1 to %d in %ld ms; the sounds started %ld and %ld ms after the first\n", kBlocks + kTail,
         calls.back().at - calls.front().at, starts[1].at - starts[0].at, starts[2].at - starts[0].at);
  ExpectGapsWithinAFrame(p, calls);
  for (size_t n = 1; n < starts.size(); ++n) {
    SCOPED_TRACE(n);
    // Due n * 5 s after the first by the player's clock; onEnterFrame sees
    // it at the first frame from then on.
    const double due = static_cast<double>(starts[0].at) + 5000.0 * static_cast<double>(n);
    const double late = static_cast<double>(starts[n].at) - due;
    const double waited = p.WaitOver(due + starts[n].wall_offset - kEndInterval, Wall(starts[n]) + 2);
    ASSERT_GE(waited, 0);
    EXPECT_GE(late, 0);
    EXPECT_LE(late, kEndInterval + dv::kFrameLateAtRestMs + waited)
        << "kept from a processor " << waited << " ms before it\n"
        << LogTail(p.log);
  }
}

}  // namespace
