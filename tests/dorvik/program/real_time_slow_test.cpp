// The player program against time as a device keeps it: long sounds on a
// sound device that takes its data in real time, an MP3 loaded as an event
// sound on that device, and movies below the default frame rate. Each case
// lasts as long as its sound or its count, so the cases of a test run side
// by side, each player on a device root of its own.
//
// The sound device is a FIFO at /dev/dsp that a thread of the test reads at
// the device's byte rate (tests/support/paced_sound_device.h).
#include <fcntl.h>
#include <sys/syscall.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/paced_sound_device.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/run_queue_wait.h"
#include "tests/support/swf_builder.h"

namespace {

constexpr int kRate = 44100;

using dv::NowMs;
using dv::PacedDevice;

// A device root of its own for a player run beside others, made as the
// fixture makes its root.
std::unique_ptr<TempDeviceRoot> SideRoot() {
  auto root = std::make_unique<TempDeviceRoot>();
  if (!LayOutPlayerRoot(*root)) return nullptr;
  return root;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// A constant level in both channels, as 16-bit little-endian PCM.
swftest::Bytes Level(int frames, int channels, int16_t value) {
  return swftest::PcmBytes(std::vector<int16_t>(static_cast<size_t>(frames) * channels, value));
}

// One player on a root with a paced device: the movie at /usr/widgets/<name>.
struct PacedRun {
  std::unique_ptr<TempDeviceRoot> root;
  PacedDevice device;
  ChildProgram child;
  double started_ms = 0;

  bool Start(const std::string& name, const swftest::Bytes& movie) {
    if (!root || !root->WriteFile("/usr/widgets/" + name, movie.data(), movie.size()) || !device.Open(*root))
      return false;
    started_ms = NowMs();
    // Errors, warnings, information and traces: the discard lines are
    // information.
    if (!child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "39", "-i", "/usr/widgets/" + name},
                     {"DORVIK_ROOT=" + root->root()}))
      return false;
    device.Watch(&child);
    sampled = sampler.Add(child.pid());
    sampler.Start();
    return true;
  }
  // Waits for the text in the log until the deadline (NowMs), then for the
  // device to have gone quiet; ends the player. The log.
  std::string PlayUntilQuiet(const std::string& text, double deadline_ms, bool* seen) {
    *seen = child.WaitForOutput(text, static_cast<int>(std::max(1.0, deadline_ms - NowMs())), true);
    if (*seen) device.WaitQuiet(700, 10000);
    frames_to = child.Err().size();
    frames_waited_ms = device.PlayerWaitMs();
    waited_ms = device.SpanWaitMs();
    sampler.Stop();
    child.Signal(SIGTERM);
    child.Wait(20000);
    device.Stop();
    return child.Err();
  }
  // The frames a device may miss of `wanted`: 5%, and what the time the
  // player and the device's thread waited for a processor while the sound
  // played could have cost at the device's rate (a busy machine delays the
  // sound by that much, no more).
  long Allowed(long wanted) const { return wanted * 5 / 100 + static_cast<long>(waited_ms * kRate / 1000); }

  // The movie's frames while its sound played ("TRACE: frame" lines
  // written after the first data and before the device went quiet) keep its
  // rate: each at most dv::kFrameLateAtRestMs late on average, on top of
  // what the player waited for a processor in the moments before them. A
  // device that takes its data in real time wakes the loop as it wants
  // more; that costs no frame its time.
  ::testing::AssertionResult KeepsItsFrameRate(const std::string& log, int rate) const {
    const std::vector<dv::FrameCall> t = dv::FrameCalls(log, "TRACE: frame ", device.log_at_start(), frames_to);
    if (t.size() < 2) return ::testing::AssertionFailure() << "no frames while the sound played";
    double waited = sampler.WaitBeforeFrames(sampled, t, 1000 / rate);
    if (waited < 0) waited = frames_waited_ms;
    const double periods = static_cast<double>(t.size() - 1);
    const double span = static_cast<double>(t.back().at - t.front().at);
    const double interval = 1000.0 / rate;
    printf("%zu frames while the sound played, %.2f ms apart (the rate's %.2f); %.0f ms waiting for a processor, "
           "%.0f of it before frames\n",
           t.size(), span / periods, interval, frames_waited_ms, waited);
    if (span <= periods * (interval + dv::kFrameLateAtRestMs) + waited) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << t.size() << " frames came " << span / periods << " ms apart, the rate's "
                                         << interval << "; the player waited " << waited
                                         << " ms for a processor before them";
  }

  // How late the player may do at `done_ms` what it owes at `due_ms` (both
  // of the wall clock): a frame at `rate`, what a wake-up and the clocks'
  // whole milliseconds cost, and what the machine kept the player from a
  // processor from a frame before the due time on. No step of its own is
  // needed for it: the player wakes for it.
  double LateBound(int rate, double due_ms, double done_ms) const {
    double kept = sampler.WaitOver(sampled, due_ms - 1000.0 / rate, std::max(due_ms, done_ms));
    if (kept < 0) kept = waited_ms;
    return 1000.0 / rate + dv::kFrameLateAtRestMs + kept;
  }

  double waited_ms = 0;
  double frames_waited_ms = 0;
  size_t frames_to = 0;
  dv::WaitSampler sampler;
  int sampled = -1;
};

// Every frame traces the player's clock.
void TraceEveryFrame(swftest::Movie* movie) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&movie->DoAction(), "onEnterFrame = function () { trace(\"frame \" + getTimer() + \" \" + new Date().getTime()); };",
                                   &error))
      << error;
}

class RealTimeSound : public ProgramTest {};

// 25 s of an attached event sound (a quarter second looped 100 times) and a
// 20 s stream sound reach a device that takes data in real time whole: the
// player mixes no buffer that the device cannot take, and throws none away.
TEST_F(RealTimeSound, LongSoundsArriveWholeOnADeviceThatTakesDataInRealTime) {
  constexpr int kLoopFrames = kRate / 4;
  constexpr int kLoops = 100;
  swftest::Movie event(6);
  event.SetFrameRate(12);
  TraceEveryFrame(&event);
  event.DefineSound(1, 3, 3, true, true, kLoopFrames, Level(kLoopFrames, 2, 10000));
  event.ExportAssets({{1, "dc"}});
  {
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&event.DoAction(),
                                     "s = new Sound(); s.attachSound(\"dc\");"
                                     "s.onSoundComplete = function () { trace(\"complete\"); };"
                                     "s.start(0, " + std::to_string(kLoops) + "); trace(\"started\"); stop();",
                                     &error))
        << error;
  }
  event.ShowFrame();

  // 20 s of stream blocks at 12 frames a second (44.1 kHz mono), then a
  // frame that says so.
  constexpr int kStreamFrames = 240;
  constexpr int kPerBlock = kRate / 12;
  swftest::Movie stream(6);
  stream.SetFrameRate(12);
  TraceEveryFrame(&stream);
  stream.SoundStreamHead(0x3E, 0x3E, kPerBlock);
  const swftest::Bytes block = Level(kPerBlock, 1, 10000);
  for (int i = 0; i < kStreamFrames; ++i) {
    stream.SoundStreamBlock(block);
    stream.ShowFrame();
  }
  stream.DoAction().Push("streamed").Trace().Stop();
  stream.ShowFrame();

  PacedRun runs[2];
  for (PacedRun& run : runs) {
    run.root = SideRoot();
    ASSERT_NE(run.root, nullptr);
  }
  const double start = NowMs();
  ASSERT_TRUE(runs[0].Start("event.swf", event.Finish()));
  ASSERT_TRUE(runs[1].Start("stream.swf", stream.Finish()));
  // Both end within their length and a margin for a busy machine.
  bool seen[2] = {false, false};
  const double deadline = start + 60000;
  const std::string logs[2] = {runs[0].PlayUntilQuiet("TRACE: complete\n", deadline, &seen[0]),
                               runs[1].PlayUntilQuiet("TRACE: streamed\n", deadline, &seen[1])};
  const double wall_s = (NowMs() - start) / 1000;
  const long wanted[2] = {static_cast<long>(kLoopFrames) * kLoops, static_cast<long>(kPerBlock) * kStreamFrames};
  const char* names[2] = {"event", "stream"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    const long heard = runs[i].device.heard_frames();
    printf("%s sound: %ld of %ld frames heard, %ld frames reached the device, %zu discard lines, %.0f ms waiting "
           "for a processor; %.1f s of wall time\n",
           names[i], heard, wanted[i], runs[i].device.frames(), Count(logs[i], "discarding buffer!"),
           runs[i].waited_ms, wall_s);
    EXPECT_LE(Count(logs[i], "discarding buffer!"), 1u);
    EXPECT_TRUE(seen[i]) << Tail(logs[i]);
    EXPECT_GE(heard, wanted[i] - runs[i].Allowed(wanted[i]))
        << "the player waited " << runs[i].waited_ms << " ms for a processor\n"
        << Tail(logs[i]);
    EXPECT_TRUE(runs[i].KeepsItsFrameRate(logs[i], 12));
  }
  EXPECT_EQ(Count(logs[0], "TRACE: complete\n"), seen[0] ? 1u : 0u);
}

// An MP3 file loaded as an event sound (not streamed) plays when started
// from its onLoad: from a file into a SWF 6 movie and over HTTP into a SWF 8
// movie (a file with an ID3 tag in front), on the paced device. The whole
// sound arrives and onSoundComplete comes once.
TEST_F(RealTimeSound, AnMp3LoadedAsAnEventSoundPlaysWhole) {
  swftest::Tone tone;
  tone.rate = kRate;
  tone.channels = 2;
  tone.frequency = 440;
  tone.right_frequency = 660;
  tone.seconds = 4;
  const std::vector<int16_t> pcm = swftest::MakeSoxTone(tone);
  ASSERT_FALSE(pcm.empty());
  const swftest::Bytes mp3 = swftest::EncodeLameMp3(pcm, kRate, 2, 128);
  ASSERT_FALSE(mp3.empty());
  // The file served over HTTP begins with an ID3v2.3 tag (a title), as most
  // files do.
  const std::string title = "Tone";
  std::string tagged = std::string("ID3\x03\x00\x00", 6) + std::string(3, '\0') + static_cast<char>(10 + 1 + title.size());
  tagged += "TIT2" + std::string(3, '\0') + static_cast<char>(1 + title.size()) + std::string(3, '\0') + title;
  tagged.append(mp3.begin(), mp3.end());
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse("/t.mp3", httptest::MakeResponse("200 OK", {"Content-Type: audio/mpeg"}, tagged));
  struct Case {
    const char* name;
    int version;
    std::string url;
  } cases[] = {{"file, SWF 6", 6, "t.mp3"}, {"http, SWF 8", 8, server.Url("/t.mp3")}};
  PacedRun runs[2];
  const double start = NowMs();
  for (int i = 0; i < 2; ++i) {
    swftest::Movie movie(cases[i].version);
    movie.SetFrameRate(12);
    TraceEveryFrame(&movie);
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(),
                                     "s = new Sound();"
                                     "s.onSoundComplete = function () { trace(\"complete\"); };"
                                     "s.onLoad = function (ok) { trace(\"loaded \" + ok); s.start(); };"
                                     "s.loadSound(\"" + cases[i].url + "\", false); stop();",
                                     &error))
        << error;
    movie.ShowFrame();
    runs[i].root = SideRoot();
    ASSERT_NE(runs[i].root, nullptr);
    ASSERT_TRUE(runs[i].root->WriteFile("/usr/widgets/t.mp3", mp3.data(), mp3.size()));
    ASSERT_TRUE(runs[i].Start("load.swf", movie.Finish()));
  }
  std::string logs[2];
  bool seen[2] = {false, false};
  const double deadline = start + 40000;
  for (int i = 0; i < 2; ++i) logs[i] = runs[i].PlayUntilQuiet("TRACE: complete\n", deadline, &seen[i]);
  const double wall_s = (NowMs() - start) / 1000;
  const long wanted = static_cast<long>(pcm.size() / 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].name);
    const long heard = runs[i].device.heard_frames();
    printf("loaded MP3 (%s): %ld of %ld frames heard, %ld frames reached the device, %zu completions, %.0f ms "
           "waiting for a processor; %.1f s of wall time\n",
           cases[i].name, heard, wanted, runs[i].device.frames(), Count(logs[i], "TRACE: complete\n"),
           runs[i].waited_ms, wall_s);
    EXPECT_NE(logs[i].find("TRACE: loaded true\n"), std::string::npos) << Tail(logs[i]);
    EXPECT_EQ(Count(logs[i], "TRACE: complete\n"), seen[i] ? 1u : 0u);
    EXPECT_TRUE(seen[i]) << Tail(logs[i]);
    EXPECT_GE(heard, wanted - runs[i].Allowed(wanted))
        << "the player waited " << runs[i].waited_ms << " ms for a processor\n"
        << Tail(logs[i]);
    EXPECT_TRUE(runs[i].KeepsItsFrameRate(logs[i], 12));
  }
}

// ---- Sound while script runs long ----

// A sound of kLongSoundS seconds plays on the paced device while script runs
// long: the device never goes without data longer than its own buffer (the
// FIFO's time), the sound lasts its length, and its end (onSoundComplete,
// or the stream's last frame) is heard of within a frame of it.
constexpr int kLongSoundS = 7;
constexpr int kLongSoundRate = 12;

// What the master runs: at its start, and in each frame's onEnterFrame.
struct LongWork {
  std::string start;
  std::string each;
};

// An event sound (a quarter second looped) or a stream sound, kLongSoundS
// long, with the work; each frame traces "frame <getTimer> <Date>", the end
// traces "done <Date>".
swftest::Bytes LongSoundMovie(bool stream, const LongWork& work) {
  constexpr int kLoopFrames = kRate / 4;
  constexpr int kPerBlock = kRate / kLongSoundRate;
  swftest::Movie movie(6);
  movie.SetFrameRate(kLongSoundRate);
  std::string script =
      "n = 0;\n"
      "onEnterFrame = function () {\n"
      "  n = n + 1;\n"
      "  trace(\"frame \" + getTimer() + \" \" + new Date().getTime());\n" +
      work.each + "};\n" + work.start;
  if (!stream) {
    movie.DefineSound(1, 3, 3, true, true, kLoopFrames, Level(kLoopFrames, 2, 10000));
    movie.ExportAssets({{1, "dc"}});
    script += "s = new Sound(); s.attachSound(\"dc\");\n"
              "s.onSoundComplete = function () { trace(\"done \" + new Date().getTime()); };\n"
              "s.start(0, " + std::to_string(kLongSoundS * 4) + ");\nstop();\n";
  } else {
    movie.SoundStreamHead(0x3E, 0x3E, kPerBlock);
  }
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
  if (!stream) {
    movie.ShowFrame();
    return movie.Finish();
  }
  const swftest::Bytes block = Level(kPerBlock, 1, 10000);
  for (int i = 0; i < kLongSoundS * kLongSoundRate; ++i) {
    movie.SoundStreamBlock(block);
    movie.ShowFrame();
  }
  EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), "trace(\"done \" + new Date().getTime()); stop();", &error))
      << error;
  movie.ShowFrame();
  return movie.Finish();
}

// How early a completion may seem to come before its sound's last sample
// is heard: a tick of the device's reading thread, and a millisecond each
// of the two clocks.
constexpr double kHeardTickMs = 5 + 2;

// The number after the text in the log's first such line; -1 when none.
double TracedNumber(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  return at == std::string::npos ? -1 : std::atof(log.c_str() + at + text.size());
}

// Plays an event sound and a stream sound side by side with the work, and
// checks what the devices took.
void PlayLongSoundsThrough(const LongWork& work, const std::string& busy_trace, int least_busy) {
  PacedRun runs[2];
  const char* names[2] = {"event", "stream"};
  const double start = NowMs();
  for (int i = 0; i < 2; ++i) {
    runs[i].root = SideRoot();
    ASSERT_NE(runs[i].root, nullptr);
    ASSERT_TRUE(runs[i].Start(std::string(names[i]) + ".swf", LongSoundMovie(i == 1, work)));
  }
  std::string logs[2];
  bool seen[2] = {false, false};
  for (int i = 0; i < 2; ++i) logs[i] = runs[i].PlayUntilQuiet("TRACE: done ", start + 60000, &seen[i]);
  const double length_ms = kLongSoundS * 1000.0;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    const PacedDevice& d = runs[i].device;
    const double played = d.last_sound_wall_ms() - d.first_sound_wall_ms();
    const double done = TracedNumber(logs[i], "TRACE: done ");
    const double after_end = done - d.last_sound_wall_ms();
    // And after the end the sound has when it plays from its start without
    // gaps.
    const double after_due = done - (d.first_sound_wall_ms() + length_ms);
    // Heard of within a frame of its last sample, on top of what the
    // machine kept the player from a processor then; and of its due end,
    // on top of what it kept the player and the device's reading thread
    // from one while the sound played (which may have delayed the sound).
    const double end_bound = runs[i].LateBound(kLongSoundRate, d.last_sound_wall_ms(), done);
    const double frame_bound = 1000.0 / kLongSoundRate + dv::kFrameLateAtRestMs + runs[i].waited_ms;
    // Never before its last sample is heard: early by no more than the
    // reading thread's 5 ms ticks, a whole millisecond of the clocks, and
    // what the machine kept the reading thread from a processor while the
    // FIFO's last contents played (the device plays that much late).
    const double early_bound = kHeardTickMs + runs[i].device.end_wait_ms();
    printf("%s sound through %s: %zu times; the device went %.0f ms without data at most (%.0f ms with the "
           "waits for a processor; its buffer %.0f ms); the sound played %.0f ms of its %.0f; its end was heard "
           "of %.0f ms after it (bound %.0f), %.0f ms after its due end (bound %.0f); %.0f ms waiting for a processor\n",
           names[i], busy_trace.c_str(), Count(logs[i], "TRACE: " + busy_trace), d.longest_gap_ms(),
           d.longest_raw_gap_ms(), d.buffer_ms(), played, length_ms, after_end, end_bound, after_due, frame_bound, runs[i].waited_ms);
    EXPECT_TRUE(seen[i]) << Tail(logs[i]);
    EXPECT_GE(Count(logs[i], "TRACE: " + busy_trace), static_cast<size_t>(least_busy)) << Tail(logs[i]);
    EXPECT_GT(d.first_sound_wall_ms(), 0);
    EXPECT_LE(d.longest_gap_ms(), d.buffer_ms());
    // Without gaps the sound lasts its length: what the device's buffer
    // and the player's waits may shift, no more.
    EXPECT_LE(played, length_ms + d.buffer_ms() + runs[i].waited_ms);
    EXPECT_GE(done, 0) << Tail(logs[i]);
    EXPECT_LE(after_end, end_bound);
    EXPECT_LE(after_due, frame_bound);
    EXPECT_GE(after_end, -early_bound);
    // The first read that took sound may have taken up to the 20 ms the
    // stand-in keeps: the sound began up to that much before it.
    EXPECT_GE(after_due, -early_bound - 20);
  }
}

// A web child in _level1 sorts an array each frame with a comparator that
// runs 0.9 s (code that cannot wait aside, under its 1 s bound): the
// comparator's loop ends by the clock, so it is 0.9 s on any machine. The
// child is stopped once its site's allowance is spent; the sound plays on.
TEST_F(RealTimeSound, ASoundPlaysOnWhileAWebChildsComparatorRunsEachFrame) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string child =
      swftest::ScriptMovie::Looping({"calls = 0;\na = [2, 1];\n"
                                     "a.sort(function (x, y) {\n"
                                     "  calls = calls + 1;\n"
                                     "  var t = getTimer();\n"
                                     "  while (getTimer() - t < 900) {}\n"
                                     "  return x - y;\n"
                                     "});\n"
                                     "trace(\"sorted \" + calls);\n"})
          .Rate(kLongSoundRate)
          .Text();
  server.SetResponse("/child.swf",
                     httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, child));
  LongWork work;
  work.start = "loadMovieNum(\"" + server.Url("/child.swf") + "\", 1);\n";
  // At least three sorts while the sound plays.
  PlayLongSoundsThrough(work, "sorted 1", 3);
}

// The device's own movie runs a 3 s loop in its sixth frame.
TEST_F(RealTimeSound, ASoundPlaysOnThroughTheDevicesOwnLongLoop) {
  LongWork work;
  work.each = "  if (n == 6) {\n    var t = getTimer();\n    while (getTimer() - t < 3000) {}\n"
              "    trace(\"looped\");\n  }\n";
  PlayLongSoundsThrough(work, "looped", 1);
}

// ---- A completion that waits to be heard ----

// An event sound of 1 s is mixed whole at once and then waits for the
// device to play it; a second sound starts 4 frames later, while the first
// waits, and removes its finished channel. The first still hears
// onSoundComplete once, when its last sample is heard: within a frame of
// its end, and not before. In a second player a child movie's sound waits
// the same way when the master unloads the child: no completion comes,
// and the player plays on.
TEST_F(RealTimeSound, AnEventSoundCompletesOnceHeardWhateverStartsOrGoesMeanwhile) {
  constexpr int kFirstFrames = kRate;  // 1 s
  constexpr int kSecondFrames = 2 * kRate;
  swftest::Movie two(6);
  two.SetFrameRate(12);
  two.DefineSound(1, 3, 3, true, true, kFirstFrames, Level(kFirstFrames, 2, 10000));
  two.DefineSound(2, 3, 3, true, true, kSecondFrames, Level(kSecondFrames, 2, 3000));
  two.ExportAssets({{1, "first"}, {2, "second"}});
  {
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&two.DoAction(),
                                     "n = 0;\n"
                                     "a = new Sound(); a.attachSound(\"first\");\n"
                                     "a.onSoundComplete = function () { trace(\"complete first \" + new Date().getTime()); };\n"
                                     "b = new Sound(); b.attachSound(\"second\");\n"
                                     "b.onSoundComplete = function () { trace(\"complete second \" + new Date().getTime()); };\n"
                                     "a.start();\n"
                                     "onEnterFrame = function () {\n"
                                     "  n = n + 1;\n"
                                     "  if (n == 4) { b.start(); trace(\"second started \" + new Date().getTime()); }\n"
                                     "};\nstop();\n",
                                     &error))
        << error;
  }
  two.ShowFrame();

  swftest::Movie child(6);
  child.SetFrameRate(12);
  child.DefineSound(1, 3, 3, true, true, kFirstFrames, Level(kFirstFrames, 2, 10000));
  child.ExportAssets({{1, "first"}});
  {
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&child.DoAction(),
                                     "s = new Sound(this); s.attachSound(\"first\");\n"
                                     "s.onSoundComplete = function () { trace(\"complete child\"); };\n"
                                     "s.start(); trace(\"child started\"); stop();\n",
                                     &error))
        << error;
  }
  child.ShowFrame();
  swftest::Movie master(6);
  master.SetFrameRate(12);
  {
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&master.DoAction(),
                                     "n = 0;\nloadMovieNum(\"child.swf\", 1);\n"
                                     "onEnterFrame = function () {\n"
                                     "  n = n + 1;\n"
                                     "  if (n == 6) { unloadMovieNum(1); trace(\"unloaded\"); }\n"
                                     "  if (n == 30) trace(\"alive\");\n"
                                     "};\nstop();\n",
                                     &error))
        << error;
  }
  master.ShowFrame();

  PacedRun runs[2];
  for (PacedRun& run : runs) {
    run.root = SideRoot();
    ASSERT_NE(run.root, nullptr);
  }
  const swftest::Bytes child_bytes = child.Finish();
  ASSERT_TRUE(runs[1].root->WriteFile("/usr/widgets/child.swf", child_bytes.data(), child_bytes.size()));
  const double start = NowMs();
  ASSERT_TRUE(runs[0].Start("two.swf", two.Finish()));
  ASSERT_TRUE(runs[1].Start("master.swf", master.Finish()));
  bool seen[2] = {false, false};
  const std::string logs[2] = {runs[0].PlayUntilQuiet("TRACE: complete second ", start + 30000, &seen[0]),
                               runs[1].PlayUntilQuiet("TRACE: alive\n", start + 30000, &seen[1])};
  {
    SCOPED_TRACE("a second sound starts");
    const PacedDevice& d = runs[0].device;
    EXPECT_TRUE(seen[0]) << Tail(logs[0]);
    ASSERT_EQ(Count(logs[0], "TRACE: complete first "), 1u) << Tail(logs[0]);
    const double done = TracedNumber(logs[0], "TRACE: complete first ");
    const double second = TracedNumber(logs[0], "TRACE: second started ");
    // The first sound began with the device's first sound and lasts 1 s.
    const double after_due = done - (d.first_sound_wall_ms() + 1000.0);
    // The device's first read of sound may have taken up to the 20 ms the
    // stand-in keeps: the sound began up to that much before it.
    const double frame_bound = runs[0].LateBound(12, d.first_sound_wall_ms() + 1000.0, done);
    const double early_bound = kHeardTickMs + d.end_wait_ms() + 20;
    printf("the first sound completed %.0f ms after its end (bounds -%.0f, %.0f), %.0f ms after the second "
           "started; %.0f ms waiting for a processor\n",
           after_due, early_bound, frame_bound, done - second, runs[0].waited_ms);
    EXPECT_GT(second, 0) << Tail(logs[0]);
    EXPECT_LT(second, done) << "the second sound started while the first waited to be heard";
    EXPECT_LE(after_due, frame_bound);
    EXPECT_GE(after_due, -early_bound);
    EXPECT_EQ(Count(logs[0], "TRACE: complete second "), seen[0] ? 1u : 0u);
  }
  {
    SCOPED_TRACE("its movie is unloaded");
    EXPECT_TRUE(seen[1]) << Tail(logs[1]);
    EXPECT_NE(logs[1].find("TRACE: child started\n"), std::string::npos) << Tail(logs[1]);
    EXPECT_NE(logs[1].find("TRACE: unloaded\n"), std::string::npos) << Tail(logs[1]);
    EXPECT_EQ(logs[1].find("TRACE: complete child"), std::string::npos) << Tail(logs[1]);
    EXPECT_GT(runs[1].device.heard_frames(), 0);
  }
}

// MP3 files of 1 and 2 s at each MPEG rate the player takes (11025 Hz of
// MPEG-2.5, 22050 Hz of MPEG-2, 44100 Hz of MPEG-1), mono and stereo, made
// by lame without tags, each loaded as a streamed sound and as an event
// sound started from its onLoad, play whole on the paced device, with
// onSoundComplete once, within a frame of its last sample, and no error
// line. A streamed sound reaches the device through the mixer (44.1 kHz
// stereo); an event MP3 is the device's own sound, written in the file's
// rate and channels (the stand-in plays the format asked for), so the
// sound is counted in the device's bytes.
// The 24 cases run side by side, each player on a root of its own.
TEST_F(RealTimeSound, Mp3FilesOfEveryRateStreamedOrNotPlayWholeAndCompleteOnce) {
  struct Case {
    int rate;
    int channels;
    int seconds;
    bool streamed;
    long wanted = 0;
    PacedRun run;
    std::string log;
    bool seen = false;
  };
  std::vector<std::unique_ptr<Case>> cases;
  for (int rate : {11025, 22050, 44100}) {
    for (int channels : {1, 2}) {
      for (int seconds : {1, 2}) {
        swftest::Tone tone;
        tone.rate = rate;
        tone.channels = channels;
        tone.frequency = 440;
        tone.right_frequency = 660;
        tone.seconds = seconds;
        const std::vector<int16_t> pcm = swftest::MakeSoxTone(tone);
        ASSERT_FALSE(pcm.empty());
        const swftest::Bytes mp3 = swftest::EncodeLameMp3(pcm, rate, channels, rate == kRate ? 128 : 32);
        ASSERT_FALSE(mp3.empty());
        for (bool streamed : {true, false}) {
          auto c = std::make_unique<Case>();
          c->rate = rate;
          c->channels = channels;
          c->seconds = seconds;
          c->streamed = streamed;
          // The file's bytes as the device gets them.
          c->wanted = streamed ? static_cast<long>(pcm.size() / channels) * (kRate / rate) * 4
                               : static_cast<long>(pcm.size()) * 2;
          swftest::Movie movie(6);
          movie.SetFrameRate(12);
          std::string error;
          ASSERT_TRUE(swftest::WriteScript(
              &movie.DoAction(),
              std::string("s = new Sound();"
                          "s.onSoundComplete = function () { trace(\"complete \" + new Date().getTime()); };") +
                  (streamed ? "s.loadSound(\"t.mp3\", true);"
                            : "s.onLoad = function (ok) { trace(\"loaded \" + ok); s.start(); };"
                              "s.loadSound(\"t.mp3\", false);") +
                  "stop();",
              &error))
              << error;
          movie.ShowFrame();
          c->run.root = SideRoot();
          ASSERT_NE(c->run.root, nullptr);
          ASSERT_TRUE(c->run.root->WriteFile("/usr/widgets/t.mp3", mp3.data(), mp3.size()));
          // The device plays an event MP3 in the file's rate and channels,
          // as the player sets it.
          if (!streamed) c->run.device.SetBytesPerSecond(rate * channels * 2);
          cases.push_back(std::move(c));
          ASSERT_TRUE(cases.back()->run.Start("load.swf", movie.Finish()));
        }
      }
    }
  }
  const double start = NowMs();
  const double deadline = start + 60000;
  for (auto& c : cases) c->log = c->run.PlayUntilQuiet("TRACE: complete ", deadline, &c->seen);
  const double wall_s = (NowMs() - start) / 1000;
  for (auto& c : cases) {
    const std::string name = std::to_string(c->rate) + " Hz, " + (c->channels == 2 ? "stereo" : "mono") + ", " +
                             std::to_string(c->seconds) + " s, " + (c->streamed ? "streamed" : "event sound");
    SCOPED_TRACE(name);
    // Bytes of the 10-ms blocks (of 4-byte frames) in which it is heard.
    const long heard = c->run.device.heard_frames() * 4;
    // onSoundComplete comes once the last sample is heard: early by no
    // more than the device's tick and the clocks' milliseconds
    // (kHeardTickMs), and what the machine kept the device's reading thread
    // from a processor as it played the FIFO's last contents; and within a
    // frame (12 fps) of it, streamed or not (the stand-in plays an event
    // MP3 in the file's rate and channels, as the player set the device).
    const double after_end = TracedNumber(c->log, "TRACE: complete ") - c->run.device.last_sound_wall_ms();
    const double frame_bound =
        c->run.LateBound(12, c->run.device.last_sound_wall_ms(), TracedNumber(c->log, "TRACE: complete "));
    const double early_bound = kHeardTickMs + c->run.device.end_wait_ms();
    printf("MP3 %s: %ld of %ld bytes heard, %zu completions %.0f ms after the last sound was heard (bounds -%.0f, "
           "%.0f), %.0f ms waiting for a processor; %.1f s of wall time\n",
           name.c_str(), heard, c->wanted, Count(c->log, "TRACE: complete "), after_end, early_bound, frame_bound,
           c->run.waited_ms, wall_s);
    EXPECT_TRUE(c->seen) << Tail(c->log);
    EXPECT_EQ(Count(c->log, "TRACE: complete "), c->seen ? 1u : 0u);
    if (c->seen) {
      EXPECT_GE(after_end, -early_bound);
      EXPECT_LE(after_end, frame_bound);
    }
    EXPECT_EQ(c->log.find("corrupt movie data"), std::string::npos) << Tail(c->log);
    if (!c->streamed) EXPECT_NE(c->log.find("TRACE: loaded true\n"), std::string::npos) << Tail(c->log);
    EXPECT_GE(heard, c->wanted - c->run.Allowed(c->wanted / 4) * 4)
        << "the player waited " << c->run.waited_ms << " ms for a processor\n"
        << Tail(c->log);
    // Nothing is heard twice: on top, at most the blocks the sound's ends
    // share with silence and what the codec rings past them.
    EXPECT_LE(heard, c->wanted * 21 / 20 + 3 * dv::PacedDevice::kBlockFrames * 4) << Tail(c->log);
  }
}

class FrameRates : public ProgramTest {};

// onEnterFrame is called at the movie's own rate, below the default rate as
// well as at and above it: over 10 s of the player's clock, each frame comes
// at most 2.5 ms after its time on average, on top of what the player was
// kept from a processor (waiting for one, or its processor held by the
// virtual machine's host) in the moments before each frame (from its time
// less a few milliseconds to when it came: a wait earlier in the frame's
// interval cannot make it late, and a loop that wakes a dozen times a frame
// at 1 fps would otherwise be forgiven a dozen waits). The rates run side by
// side. A wait that runs a quarter long costs a frame at least 4 ms at every
// rate (about 20 ms at 1 fps, where the wait is cut into slices), so 10 s of
// it shows.
TEST_F(FrameRates, OnEnterFrameComesAtTheMoviesOwnRate) {
  const int rates[] = {1, 2, 6, 10, 12, 24};
  constexpr int kRates = sizeof(rates) / sizeof(rates[0]);
  constexpr int kWindowMs = 10000;
  struct Run {
    std::unique_ptr<TempDeviceRoot> root;
    ChildProgram child;
    int sampled = -1;
    std::unique_ptr<dv::SpanWait> wait;
    // The log's bytes that the span covers: written after its start was
    // read and before its end was.
    size_t from = 0, to = 0;
    double waited_ms = 0;
    bool done = false;
    std::string log;
  };
  Run runs[kRates];
  for (int i = 0; i < kRates; ++i) {
    swftest::Movie movie(6);
    movie.SetFrameRate(rates[i]);
    // Each call traces the player's clock, and the wall clock (to find the
    // wait samples of its moments): "f <getTimer()> <new Date().getTime()>".
    swftest::Actions& a = movie.DoAction();
    a.Push("onEnterFrame");
    a.DefineFunction("", {}, [](swftest::Actions& f) {
      f.Push("f ").GetTime().Add2().Push(" ").Add2();
      f.Push(0).Push(0).Push("Date").NewObject().Push("getTime").CallMethod().Add2().Trace();
    });
    a.SetVariable();
    a.Stop();
    movie.ShowFrame();
    const swftest::Bytes bytes = movie.Finish();
    runs[i].root = SideRoot();
    ASSERT_NE(runs[i].root, nullptr);
    ASSERT_TRUE(runs[i].root->WriteFile("/usr/widgets/rate.swf", bytes.data(), bytes.size()));
  }
  dv::WaitSampler sampler;
  for (Run& run : runs) {
    ASSERT_TRUE(run.child.Start({dv::PlayerProgram(), "-i", "/usr/widgets/rate.swf"}, {"DORVIK_ROOT=" + run.root->root()}));
    run.wait = std::make_unique<dv::SpanWait>(run.child.pid());
    run.sampled = sampler.Add(run.child.pid());
  }
  sampler.Start();
  auto calls = [](const std::string& log, size_t from, size_t to) { return dv::FrameCalls(log, "TRACE: f ", from, to); };
  // The span of each run begins once it plays (two calls came: its start is
  // no part of it) and ends with the first call at or past the window. Its
  // first call after that stands before it: the wait from there to the
  // span's first call is counted too.
  const double start = NowMs();
  for (int left = kRates; left > 0 && NowMs() < start + 60000;) {
    for (Run& run : runs) {
      if (run.done) continue;
      if (!run.wait->begun()) {
        if (calls(run.child.Err(), 0, std::string::npos).size() < 2) continue;
        run.wait->Begin();
        run.from = run.child.Err().size();
        continue;
      }
      const std::string log = run.child.Err();
      const std::vector<dv::FrameCall> c = calls(log, run.from, log.size());
      if (c.size() < 3 || c.back().at - c[1].at < kWindowMs) continue;
      run.to = log.size();
      run.waited_ms = run.wait->Ms();
      run.done = true;
      --left;
    }
    usleep(10000);
  }
  // The samples reach past every span's end.
  usleep(20000);
  sampler.Stop();
  for (Run& run : runs) {
    run.child.Signal(SIGTERM);
    run.child.Wait(20000);
    run.log = run.child.Err();
  }
  printf("frame rates measured side by side in %.1f s of wall time\n", (NowMs() - start) / 1000);
  for (int i = 0; i < kRates; ++i) {
    SCOPED_TRACE(rates[i]);
    ASSERT_TRUE(runs[i].done) << Tail(runs[i].log);
    std::vector<dv::FrameCall> c = calls(runs[i].log, runs[i].from, runs[i].to);
    ASSERT_GE(c.size(), 3u) << Tail(runs[i].log);
    const dv::FrameCall before = c.front();
    c.erase(c.begin());
    const double interval = 1000.0 / rates[i];
    // The player keeps whole milliseconds: a frame is due that long after
    // the one before at the earliest.
    const long whole_interval = 1000 / rates[i];
    // What the player was kept from a processor in the moments before its
    // frames; unsampled, the whole span's wait stands in.
    double waited_before_frames = sampler.WaitBeforeFrames(runs[i].sampled, c, whole_interval);
    if (waited_before_frames < 0) waited_before_frames = runs[i].waited_ms;
    const double periods = static_cast<double>(c.size() - 1);
    const double span = static_cast<double>(c.back().at - c.front().at);
    std::vector<long> gaps;
    for (size_t k = 1; k < c.size(); ++k) gaps.push_back(c[k].at - c[k - 1].at);
    std::sort(gaps.begin(), gaps.end());
    // A frame is due a whole interval after the one before began, not
    // after its call: a first call that a wait inside its frame made late
    // is followed by frames on time, and a span that begins with it is
    // short by that wait (what kept the player from a processor in the
    // first frame's moments).
    const double first_waited = sampler.WaitBeforeFrames(runs[i].sampled, {before, c.front()}, whole_interval);
    ASSERT_GE(first_waited, 0) << "the samples miss the first frame";
    printf("%2d fps: %zu calls in %.0f ms, %.2f ms apart (the rate's %.2f; gaps %ld..%ld, median %ld); %.0f ms "
           "waiting for a processor; kept from one %.0f ms before frames, %.0f before the first\n",
           rates[i], c.size(), span, span / periods, interval, gaps.front(), gaps.back(), gaps[gaps.size() / 2],
           runs[i].waited_ms, waited_before_frames, first_waited);
    // Late by the wake-ups' millisecond at most, and by what a busy machine
    // kept the player from a processor when its frames were due.
    EXPECT_LE(span, periods * (interval + dv::kFrameLateAtRestMs) + waited_before_frames)
        << "the player was kept from a processor " << waited_before_frames << " ms before its frames";
    // Never early: the frame interval is whole milliseconds.
    EXPECT_GE(span, periods * (interval - 1) - first_waited)
        << "the player was kept from a processor " << first_waited << " ms before the first frame";
  }
}

}  // namespace
