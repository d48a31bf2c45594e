// The player program against time as a device keeps it: long sounds on a
// sound device that takes its data in real time, an MP3 loaded as an event
// sound on that device, and movies below the default frame rate. Each case
// lasts as long as its sound or its count, so the cases of a test run side
// by side, each player on a device root of its own.
//
// The sound device is a FIFO at /dev/dsp that a thread of the test reads at
// the device's byte rate (tests/support/paced_sound_device.h).
#include <fcntl.h>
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
#include "tests/support/script_text.h"
#include "tests/support/sound_fixtures.h"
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

// The time the process waited for a processor so far (ms, from the second
// field of /proc/<pid>/schedstat); -1 when unreadable.
double RunQueueMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long on_cpu = 0, waiting = 0;
  return in >> on_cpu >> waiting ? static_cast<double>(waiting) / 1e6 : -1;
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
    return child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "39", "-i", "/usr/widgets/" + name},
                       {"DORVIK_ROOT=" + root->root()});
  }
  // Waits for the text in the log until the deadline (NowMs), then for the
  // device to have gone quiet; ends the player. The log.
  std::string PlayUntilQuiet(const std::string& text, double deadline_ms, bool* seen) {
    *seen = child.WaitForOutput(text, static_cast<int>(std::max(1.0, deadline_ms - NowMs())), true);
    if (*seen) device.WaitQuiet(700, 10000);
    waited_ms = RunQueueMs(child.pid());
    child.Signal(SIGTERM);
    child.Wait(20000);
    device.Stop();
    return child.Err();
  }
  // The frames a device may miss of `wanted`: 5%, and what the time the
  // player waited for a processor could have cost at the device's rate (a
  // busy machine delays the player by that much, no more).
  long Allowed(long wanted) const { return wanted * 5 / 100 + static_cast<long>(waited_ms * kRate / 1000); }

  double waited_ms = 0;
};

class RealTimeSound : public ProgramTest {};

// 25 s of an attached event sound (a quarter second looped 100 times) and a
// 20 s stream sound reach a device that takes data in real time whole: the
// player mixes no buffer that the device cannot take, and throws none away.
TEST_F(RealTimeSound, LongSoundsArriveWholeOnADeviceThatTakesDataInRealTime) {
  constexpr int kLoopFrames = kRate / 4;
  constexpr int kLoops = 100;
  swftest::Movie event(6);
  event.SetFrameRate(12);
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
  }
}

class FrameRates : public ProgramTest {};

// onEnterFrame is called at the movie's own rate, below the default rate as
// well as at and above it: counted over 5 s of the player's clock, within
// 10%. The rates run side by side.
TEST_F(FrameRates, OnEnterFrameComesAtTheMoviesOwnRate) {
  const int rates[] = {1, 2, 6, 10, 12, 24};
  constexpr int kWindowMs = 5000;
  struct Run {
    std::unique_ptr<TempDeviceRoot> root;
    ChildProgram child;
    std::string log;
    double waited_ms = 0;
  };
  Run runs[6];
  for (int i = 0; i < 6; ++i) {
    swftest::Movie movie(6);
    movie.SetFrameRate(rates[i]);
    // Each call traces the player's clock.
    swftest::Actions& a = movie.DoAction();
    a.Push("onEnterFrame");
    a.DefineFunction("", {}, [](swftest::Actions& f) { f.Push("f ").GetTime().Add2().Trace(); });
    a.SetVariable();
    a.Stop();
    movie.ShowFrame();
    const swftest::Bytes bytes = movie.Finish();
    runs[i].root = SideRoot();
    ASSERT_NE(runs[i].root, nullptr);
    ASSERT_TRUE(runs[i].root->WriteFile("/usr/widgets/rate.swf", bytes.data(), bytes.size()));
  }
  for (Run& run : runs)
    ASSERT_TRUE(run.child.Start({dv::PlayerProgram(), "-i", "/usr/widgets/rate.swf"}, {"DORVIK_ROOT=" + run.root->root()}));
  // The first call's time, then a call at or after the window's end.
  auto times = [](const std::string& log) {
    std::vector<long> out;
    for (size_t at = log.find("TRACE: f "); at != std::string::npos; at = log.find("TRACE: f ", at + 1))
      out.push_back(atol(log.c_str() + at + 9));
    return out;
  };
  const double start = NowMs();
  for (Run& run : runs) {
    const double until = NowMs() + 30000;
    while (NowMs() < until) {
      const std::vector<long> t = times(run.child.Err());
      if (t.size() >= 2 && t.back() - t.front() >= kWindowMs) break;
      usleep(50000);
    }
    run.waited_ms = RunQueueMs(run.child.pid());
    run.child.Signal(SIGTERM);
    run.child.Wait(20000);
    run.log = run.child.Err();
  }
  printf("frame rates measured side by side in %.1f s of wall time\n", (NowMs() - start) / 1000);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(rates[i]);
    const std::vector<long> t = times(runs[i].log);
    ASSERT_GE(t.size(), 2u) << Tail(runs[i].log);
    ASSERT_GE(t.back() - t.front(), kWindowMs) << Tail(runs[i].log);
    // The calls that start the window's frames: a call due at the window's
    // end may come a millisecond early, so the window's edge is half a
    // frame before it.
    const double edge = kWindowMs - 500.0 / rates[i];
    const long calls = std::count_if(t.begin(), t.end(), [&](long ms) { return ms - t.front() < edge; });
    const double expected = rates[i] * kWindowMs / 1000.0;
    printf("%2d fps: %ld calls in %d ms (expected %.0f); %.0f ms waiting for a processor\n", rates[i], calls,
           kWindowMs, expected, runs[i].waited_ms);
    // A busy machine can cost the calls of the time the player waited for
    // a processor, and no more.
    const double lost = runs[i].waited_ms * rates[i] / 1000.0;
    EXPECT_GE(calls, expected * 0.9 - lost) << "the player waited " << runs[i].waited_ms << " ms for a processor";
    EXPECT_LE(calls, expected * 1.1);
  }
}

}  // namespace
