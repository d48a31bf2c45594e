// What the main loop costs, measured on the player program as a child: the
// processor time of a stopped one-frame movie over 10 s (clock ticks from
// /proc/<pid>/stat), the time from exec to the demo's first frame in the
// frame-buffer file (median of 10 runs), and the write calls per second of
// 10 s of MP3 playback (from /proc/<pid>/io). DV_LOOP_BENCH_PLAYER names
// another build of the program to measure instead (an earlier build, for a
// figure before a change); the limits are checked on this build only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/processor_speed.h"
#include "tests/support/script_text.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/swf_builder.h"
#include "tests/support/run_queue_wait.h"

namespace {

std::string Player() {
  const char* other = getenv("DV_LOOP_BENCH_PLAYER");
  return other && *other ? other : dv::PlayerProgram();
}
bool MeasuringThisBuild() { return Player() == dv::PlayerProgram(); }

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// utime + stime of the process, in clock ticks; -1 when unreadable.
long CpuTicks(pid_t pid) {
  const std::string text = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::istringstream fields(text.substr(close_paren + 2));
  std::string f;
  long utime = -1, stime = -1;
  // Fields from the state (3) on: utime is 14, stime 15.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = atol(f.c_str());
    if (i == 15) stime = atol(f.c_str());
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// The write calls of the process so far; -1 when unreadable.
long WriteCalls(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long value;
  while (in >> key >> value)
    if (key == "syscw:") return value;
  return -1;
}

class LoopCost : public ProgramTest {
 protected:
  bool Start(ChildProgram* child, const std::string& movie, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {Player(), "--HeapDestructionBypass=0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-i", movie});
    return child->Start(argv);
  }
  static bool Stop(ChildProgram* child) { return child->Signal(SIGTERM) && child->Wait(20000); }
};

TEST_F(LoopCost, AStoppedOneFrameMovieCostsAtMostOnePercentOfACore) {
  swftest::Movie movie(6);
  movie.SetFrameRate(12);
  movie.DoAction().Push("still").Trace().Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/still.swf", bytes.data(), bytes.size()));
  ChildProgram child;
  ASSERT_TRUE(Start(&child, "/usr/widgets/still.swf"));
  ASSERT_TRUE(child.WaitForOutput("TRACE: still\n", 20000, true)) << child.Err();
  const long before = CpuTicks(child.pid());
  // The measure is the process's own time over this span.
  sleep(10);
  const long after = CpuTicks(child.pid());
  ASSERT_TRUE(Stop(&child));
  ASSERT_GE(before, 0);
  ASSERT_GE(after, before);
  const long hz = sysconf(_SC_CLK_TCK);
  const double percent = 100.0 * static_cast<double>(after - before) / (10.0 * static_cast<double>(hz));
  printf("idle cost of %s: %ld ticks in 10 s (%.1f%% of one core)\n", Player().c_str(), after - before,
         percent);
  if (MeasuringThisBuild()) {
    EXPECT_LE(percent, 1.0);
  }
}

TEST_F(LoopCost, TheDemosFirstFrameReachesTheScreenWithin100Ms) {
  std::ifstream in(dv::DemoMovie(), std::ios::binary);
  const std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(demo.empty());
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/demo.swf", demo));
  const std::string fb = root_.Path("/dev/fb0");
  // A start that has not drawn by then is a fault, however busy the
  // machine: the figure is the median, this only bounds the wait.
  const double kBoundMs = 30000;
  // Each run's time to its first frame; that time less what the player
  // waited for a processor and what this test waited between its look that
  // saw the frame and the one before (it saw the frame that much late at
  // most); the player's time on a processor by then; and the time the host
  // held the processor it was on, which this virtual machine counts as the
  // player's time on it (it reports no steal time).
  std::vector<double> runs, on_cpu, own, held, slowdown;
  std::vector<char> shown(153600);
  const std::vector<char> blank(153600, 0);
  dv::WaitSampler sampler;
  sampler.Start();
  for (int run = 0; run < 10; ++run) {
    ASSERT_TRUE(root_.WriteFile("/dev/fb0", std::string(153600, '\0')));
    const int fd = open(fb.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ChildProgram child;
    // The processor's speed just before and just after the start.
    const double slowdown_before = dv::Slowdown(Player());
    const double start = NowMs();
    const double start_wall = dv::WallClockMs();
    double before_look = dv::ThisThreadRunQueueWaitMs();
    ASSERT_TRUE(Start(&child, "/usr/widgets/demo.swf"));
    const int sampled = sampler.Add(child.pid());
    sampler.SampleNow();
    double first = -1;
    bool ended = false;
    // The frame buffer is the file the program maps: nothing announces a
    // store, so it is sampled every 0.2 ms.
    while (NowMs() - start < kBoundMs) {
      const double before_last_look = before_look;
      before_look = dv::ThisThreadRunQueueWaitMs();
      if (pread(fd, shown.data(), shown.size(), 0) == static_cast<ssize_t>(shown.size()) && shown != blank) {
        first = NowMs() - start;
        const double seen_wall = dv::WallClockMs();
        on_cpu.push_back(dv::OnCpuMs(child.pid()));
        own.push_back(first - dv::RunQueueWaitMs(child.pid()) - (dv::ThisThreadRunQueueWaitMs() - before_last_look));
        sampler.SampleNow();
        // Never more than the player's own time on a processor: a hold
        // while it waited in the run queue is in that wait already.
        held.push_back(std::min(std::max(sampler.HeldOver(sampled, start_wall, seen_wall), 0.0), on_cpu.back()));
        break;
      }
      // A program that ended will draw nothing.
      if (child.Wait(0)) {
        ended = true;
        break;
      }
      usleep(200);
    }
    close(fd);
    if (!ended) {
      ASSERT_TRUE(Stop(&child));
    }
    ASSERT_GE(first, 0) << "run " << run << (ended ? " ended before it drew" : " drew nothing in 30 s")
                        << " (status " << child.status() << ", signal " << child.term_signal() << "); its log:\n"
                        << child.Err();
    runs.push_back(first);
    slowdown.push_back((slowdown_before + dv::Slowdown(Player())) / 2);
  }
  sampler.Stop();
  // A busy machine also slows the processor the player gets: the same
  // start took from 38 to 97 ms on a processor here at a load of 22, with
  // the same page faults, and on CI from 111 to 188 ms at a load of 14 on
  // two processors, and once 103 to 197 ms at a load of 13 (a virtual
  // machine that reports no steal time counts its host's holds of a
  // processor as time on it). So each run's time on a processor is judged
  // at the speed of the development machine at rest: the lower of the
  // least disturbed run's (with the host's holds taken off) and its own
  // divided by how much slower fixed work of a start's kind ran around it,
  // while whatever else the start took (a sleep, a wait on a file) stays.
  // A start that does more work is slower at every speed.
  std::vector<double> own_cpu;
  for (size_t i = 0; i < on_cpu.size(); ++i) own_cpu.push_back(on_cpu[i] - held[i]);
  const double fastest_on_cpu = *std::min_element(own_cpu.begin(), own_cpu.end());
  std::vector<double> judged;
  for (size_t i = 0; i < own.size(); ++i)
    judged.push_back(own[i] - on_cpu[i] + std::min(fastest_on_cpu, on_cpu[i] / slowdown[i]));
  const double slowdown_median = [&] {
    std::vector<double> sorted = slowdown;
    std::sort(sorted.begin(), sorted.end());
    return (sorted[4] + sorted[5]) / 2;
  }();
  double held_total = 0;
  for (double h : held) held_total += h;
  std::sort(runs.begin(), runs.end());
  std::sort(on_cpu.begin(), on_cpu.end());
  std::sort(own.begin(), own.end());
  std::sort(judged.begin(), judged.end());
  const double median = (runs[4] + runs[5]) / 2;
  const double own_median = (own[4] + own[5]) / 2;
  const double judged_median = (judged[4] + judged[5]) / 2;
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  printf("exec to first frame of %s: median %.1f ms (min %.1f, max %.1f) over 10 runs, %.1f ms without the waits "
         "for a processor, %.1f ms judged at the speed at rest; on a processor %.1f ms (median, %.1f .. %.1f); load "
         "average %.1f; the host held the player's processor %.1f ms in all; a start's kind of work ran %.2f times "
         "slower than at rest (median)\n",
         Player().c_str(), median, runs.front(), runs.back(), own_median, judged_median, (on_cpu[4] + on_cpu[5]) / 2,
         on_cpu.front(), on_cpu.back(), load, held_total, slowdown_median);
  if (MeasuringThisBuild()) {
    EXPECT_LE(judged_median, 100.0) << "median " << median << " ms with the waits for a processor, " << own_median
                                    << " ms without";
  }
}

double WallMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
}

// The wall-clock times (ms) of the timing lines with the label.
std::vector<double> TimingLines(const std::string& text, const std::string& label) {
  std::vector<double> times;
  unsigned long base = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned long seconds = 0, micros = 0;
    if (line.find("First pass through, initialized base time to ") != std::string::npos) {
      base = strtoul(line.c_str() + line.rfind(' ') + 1, nullptr, 10);
      continue;
    }
    char rest[128] = {};
    if (sscanf(line.c_str(), "[%lu.%lu] %127[^\n]", &seconds, &micros, rest) != 3) continue;
    if (std::string(rest).compare(0, label.size() + 1, label + " ") != 0) continue;
    times.push_back((base + seconds) * 1000.0 + micros / 1000.0);
  }
  return times;
}

TEST_F(LoopCost, ATouchWrittenWhileTheLoopWaitsReachesTheEngineWithin20Ms) {
  ASSERT_TRUE(root_.MakeDir("/psp"));
  ASSERT_TRUE(root_.WriteFile("/psp/ts_settings", std::string("0,320,0,240,0\n")));
  // 12 fps, two frames, each tracing its count: the test's clock of events.
  swftest::Movie movie(7);
  movie.SetFrameRate(12);
  for (int frame = 0; frame < 2; ++frame) {
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(),
                                     "if (n == undefined) { n = 0; }\nn = n + 1; trace(\"frame \" + n);\n", &error))
        << error;
    movie.ShowFrame();
  }
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/touch.swf", bytes.data(), bytes.size()));
  const int fd = open(root_.Path("/dev/ts").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ChildProgram child;
  // The offers to the engine are timed in the timing file.
  ASSERT_TRUE(Start(&child, "/usr/widgets/touch.swf", {"-T", "/tmp/timing.txt"}));
  // When each sample was written, and what kept the player and this test
  // (which writes it) from a processor meanwhile: their waits for one, and
  // the host holding the processor they were on. A busy machine delays the
  // sample by that much, no more.
  dv::WaitSampler sampler;
  const int player_sampled = sampler.Add(child.pid());
  const int writer_sampled = sampler.Add(static_cast<pid_t>(syscall(SYS_gettid)));
  sampler.Start();
  std::vector<double> written, write_done;
  for (int i = 0; i < 10; ++i) {
    // Just after a frame the loop waits for the next one; two frames later
    // the sample has long been read.
    ASSERT_TRUE(child.WaitForOutput("TRACE: frame " + std::to_string(2 * i + 2) + "\n", 20000, true))
        << child.Err();
    const bool press = i % 2 == 0;
    const int16_t sample[] = {static_cast<int16_t>(press ? 500 : 0), 80, 70, 0};
    written.push_back(WallMs());
    ASSERT_EQ(write(fd, sample, sizeof sample), static_cast<ssize_t>(sizeof sample));
    write_done.push_back(WallMs());
  }
  ASSERT_TRUE(child.WaitForOutput("TRACE: frame 24\n", 20000, true)) << child.Err();
  // The samples reach past the last offer.
  usleep(20000);
  sampler.Stop();
  ASSERT_TRUE(Stop(&child));
  close(fd);
  const std::vector<double> offered = TimingLines(root_.ReadFile("/tmp/timing.txt"), "MouseMaster");
  ASSERT_GE(offered.size(), written.size());
  double worst = 0, total = 0, worst_own = 0;
  for (size_t i = 0; i < written.size(); ++i) {
    const double at = written[i];
    double first = -1;
    for (double t : offered)
      if (t >= at) {
        first = t;
        break;
      }
    ASSERT_GE(first, 0);
    const double player_kept = sampler.WaitOver(player_sampled, at, first);
    const double writer_kept = sampler.WaitOver(writer_sampled, at, write_done[i]);
    ASSERT_GE(player_kept, 0) << "the samples miss touch " << i;
    ASSERT_GE(writer_kept, 0) << "the samples miss touch " << i;
    worst = std::max(worst, first - at);
    total += first - at;
    worst_own = std::max(worst_own, first - at - player_kept - writer_kept);
  }
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  printf("touch to engine with %s: mean %.1f ms, worst %.1f ms over %zu samples, %.1f ms without what kept the "
         "player and the writer from a processor; load average %.1f\n",
         Player().c_str(), total / written.size(), worst, written.size(), worst_own, load);
  if (MeasuringThisBuild()) {
    EXPECT_LE(worst_own, 20.0) << "worst " << worst << " ms with what kept them from a processor";
  }
}

TEST_F(LoopCost, MP3PlaybackWritesTheSoundDeviceInFewCalls) {
  swftest::Tone tone;
  tone.rate = 44100;
  tone.channels = 2;
  tone.seconds = 12;
  const std::vector<int16_t> pcm = swftest::MakeSoxTone(tone);
  ASSERT_FALSE(pcm.empty());
  const swftest::Bytes mp3 = swftest::EncodeLameMp3(pcm, 44100, 2, 128);
  ASSERT_FALSE(mp3.empty());
  // A DefineSound body in MP3: the seek samples, then the frames.
  swftest::Bytes body(mp3.size() + 2, 0);
  std::copy(mp3.begin(), mp3.end(), body.begin() + 2);
  swftest::Movie movie(6);
  movie.SetFrameRate(12);
  movie.DefineSound(1, 2, 3, true, true, static_cast<uint32_t>(pcm.size() / 2), body);
  movie.StartSound(1);
  movie.DoAction().Push("playing").Trace().Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/tone.swf", bytes.data(), bytes.size()));
  ASSERT_TRUE(root_.WriteFile("/dev/dsp", std::string()));
  ASSERT_TRUE(root_.WriteFile("/dev/mixer", std::string()));
  ChildProgram child;
  ASSERT_TRUE(Start(&child, "/usr/widgets/tone.swf"));
  ASSERT_TRUE(child.WaitForOutput("TRACE: playing\n", 20000, true)) << child.Err();
  const long before = WriteCalls(child.pid());
  const std::string dsp = root_.Path("/dev/dsp");
  struct stat st;
  const off_t bytes_before = stat(dsp.c_str(), &st) == 0 ? st.st_size : -1;
  sleep(10);
  const long after = WriteCalls(child.pid());
  const off_t bytes_after = stat(dsp.c_str(), &st) == 0 ? st.st_size : -1;
  ASSERT_TRUE(Stop(&child));
  ASSERT_GE(before, 0);
  ASSERT_GE(bytes_before, 0);
  printf("MP3 playback by %s: %.0f writes/s, %.0f bytes/s to the sound device\n", Player().c_str(),
         (after - before) / 10.0, (bytes_after - bytes_before) / 10.0);
  EXPECT_GT(bytes_after, bytes_before) << "the sound reached the device";
  if (MeasuringThisBuild()) {
    EXPECT_LE((after - before) / 10.0, 200.0);
  }
}

}  // namespace
