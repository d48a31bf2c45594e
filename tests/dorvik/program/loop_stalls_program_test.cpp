// Nothing a movie or a server does holds the main loop: a movie whose
// every frame traces its count and the player's clock keeps its frame rate
// while what it asked for hangs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/tcp_sockets.h"
#include "tests/support/run_queue_wait.h"

namespace {

constexpr int kRate = 12;

// DV_LOOP_BENCH_PLAYER names another build of the program to run (an
// earlier one, to see the stalls these tests catch).
std::string Player() {
  const char* other = getenv("DV_LOOP_BENCH_PLAYER");
  return other && *other ? other : dv::PlayerProgram();
}
constexpr double kInterval = 1000.0 / kRate;

class LoopStalls : public ProgramTest {
 protected:
  // A 12 fps movie of two frames that plays on: every frame runs `each`
  // and traces "frame <count> <ms> <wall ms>", the ms being the player's own
  // clock and the wall clock's (to find the wait samples of its moments);
  // the first frame of the first pass also runs `once`, then gives the
  // fscommand (with empty arguments) when there is one.
  static swftest::Bytes CounterMovie(const std::string& once, const std::string& each,
                                     const std::string& fscommand = "") {
    swftest::Movie movie(7);
    movie.SetFrameRate(kRate);
    for (int frame = 0; frame < 2; ++frame) {
      swftest::Actions& a = movie.DoAction();
      std::string error;
      EXPECT_TRUE(swftest::WriteScript(&a, "if (n == undefined) { n = 0; }\nn = n + 1;\n" + each, &error)) << error;
      a.Push("frame ").Push("n").GetVariable().Add2().Push(" ").Add2().GetTime().Add2().Push(" ").Add2();
      a.Push(0).Push(0).Push("Date").NewObject().Push("getTime").CallMethod().Add2().Trace();
      if (frame == 0) {
        swftest::Label later = a.NewLabel();
        a.Push("n").GetVariable().Push(1).Equals2().Not().If(later);
        EXPECT_TRUE(swftest::WriteScript(&a, once, &error)) << error;
        if (!fscommand.empty()) a.GetURL("FSCommand:" + fscommand, "");
        a.Bind(later);
      }
      movie.ShowFrame();
    }
    return movie.Finish();
  }

  ::testing::AssertionResult WriteMovie(const std::string& path, const swftest::Bytes& bytes) {
    if (!root_.WriteFile(path, bytes.data(), bytes.size())) return ::testing::AssertionFailure() << "no movie file";
    return ::testing::AssertionSuccess();
  }

  // The player's clock at frame `frame`, from its trace line; -1 when the
  // line did not come within 30 s.
  static long FrameTime(ChildProgram* child, int frame) {
    const std::string head = "TRACE: frame " + std::to_string(frame) + " ";
    if (!child->WaitForOutput(head, 30000, true)) return -1;
    const std::string err = child->Err();
    const size_t at = err.find(head);
    const size_t end = err.find('\n', at);
    if (at == std::string::npos || end == std::string::npos) return -1;
    return atol(err.substr(at + head.size(), end - at - head.size()).c_str());
  }

  // The number of the last frame whose whole line the log holds, 0 when
  // none.
  static int LastFrame(const std::string& log) {
    const size_t end = log.rfind('\n');
    const size_t at = end == std::string::npos ? end : log.rfind("TRACE: frame ", end);
    return at == std::string::npos ? 0 : atoi(log.c_str() + at + 13);
  }

  // Frames from+1 .. to each come within one frame interval of the
  // movie's rate after the one before (a gap of two intervals at most), and
  // on average at most dv::kFrameLateAtRestMs after their time, as the
  // player's own clock measures them. A busy machine delays a frame only
  // while the player waits for a processor or its processor is held: that
  // is allowed on top, over the gap and, for the average, in the moments
  // before each frame. So load cannot fail the check, while a loop held by
  // a command or a server sleeps through the hang, and one whose waits run
  // long is slow on average; both are caught. The frames judged begin with
  // the first that came once this test samples the waits (a frame before
  // may already be in the log when it begins: a busy machine may have kept
  // this test from the log meanwhile). Stops after the first frame for
  // which done() holds.
  template <typename Done>
  void ExpectTheCountKeepsItsRate(ChildProgram* child, int from, int to, Done done) {
    dv::WaitSampler sampler;
    const int sampled = sampler.Add(child->pid());
    sampler.Start();
    const int first_frame = std::max(from, LastFrame(child->Err()) + 1);
    int frame = first_frame;
    for (; frame <= to; ++frame) {
      ASSERT_GE(FrameTime(child, frame), 0) << "no frame " << frame << "\n" << child->Err();
      if (frame > first_frame && done()) break;
    }
    const int last_frame = std::min(frame, to);
    // The samples reach past the last frame.
    usleep(20000);
    sampler.Stop();
    const std::string log = child->Err();
    std::vector<dv::FrameCall> calls;
    size_t at = 0;
    for (int k = first_frame; k <= last_frame; ++k) {
      const std::string head = "TRACE: frame " + std::to_string(k) + " ";
      at = log.find(head, at);
      ASSERT_NE(at, std::string::npos) << "no frame " << k << "\n" << log;
      const std::vector<dv::FrameCall> one = dv::FrameCalls(log, head, at, log.find('\n', at) + 1);
      ASSERT_EQ(one.size(), 1u) << log.substr(at, 80);
      calls.push_back(one.front());
    }
    for (size_t k = 1; k < calls.size(); ++k) {
      const dv::FrameCall& before = calls[k - 1];
      const dv::FrameCall& call = calls[k];
      const double waited =
          sampler.WaitOver(sampled, static_cast<double>(before.at) + std::min(before.wall_offset, call.wall_offset) - 3,
                           static_cast<double>(call.at) + std::max(before.wall_offset, call.wall_offset) + 2);
      ASSERT_GE(waited, 0) << "the samples miss frame " << first_frame + static_cast<int>(k);
      ASSERT_LE(call.at - before.at, 2 * kInterval + waited)
          << "frame " << first_frame + static_cast<int>(k) << " came " << call.at - before.at
          << " ms after the one before; the player was kept from a processor " << waited << " ms meanwhile\n"
          << log;
    }
    const double waited = sampler.WaitBeforeFrames(sampled, calls, static_cast<long>(kInterval));
    ASSERT_GE(waited, 0) << "the samples miss the frames";
    const int frames = last_frame - first_frame;
    const long span = calls.back().at - calls.front().at;
    std::printf("frames %d..%d: %d in %ld ms, %.2f ms apart (the rate's %.2f); kept from a processor %.0f ms "
                "before them\n",
                first_frame, last_frame, frames, span, static_cast<double>(span) / frames, kInterval, waited);
    EXPECT_LE(span, frames * (kInterval + dv::kFrameLateAtRestMs) + waited)
        << "the player was kept from a processor " << waited << " ms before the frames\n"
        << log;
  }
  void ExpectTheCountKeepsItsRate(ChildProgram* child, int from, int to) {
    ExpectTheCountKeepsItsRate(child, from, to, [] { return false; });
  }

  static void End(ChildProgram* child) {
    ASSERT_TRUE(child->Signal(SIGTERM) && child->Wait(20000));
    EXPECT_EQ(child->status(), 0);
  }
};

TEST_F(LoopStalls, GetSignalLevelWithAniwconfigThatSleeps30sHoldsNoFrame) {
  const std::string iwconfig = tools_.dir() + "/iwconfig";
  ASSERT_TRUE(root_.WriteFile(iwconfig.substr(root_.root().size()), std::string("#!/bin/sh\nsleep 30\n")));
  ASSERT_EQ(0, chmod(iwconfig.c_str(), 0755));
  ASSERT_TRUE(WriteMovie("/usr/widgets/counter.swf", CounterMovie("", "level = fscommand2(\"GetSignalLevel\");")));
  ChildProgram child;
  ASSERT_TRUE(child.Start({Player(), "--HeapDestructionBypass=0", "-i", "/usr/widgets/counter.swf"}));
  // Three seconds of frames while the first reading hangs.
  ExpectTheCountKeepsItsRate(&child, 2, 2 + 3 * kRate);
  End(&child);
}

// The slave's server answers after 20 s: the master keeps its rate the
// whole time, and the slave plays once its movie arrives.
TEST_F(LoopStalls, ASlaveFromAServerThatAnswersAfter20sHoldsNoFrameOfTheMaster) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  // The slave's screen.
  ASSERT_TRUE(root_.WriteFile("/dev/fb1", std::string(153600, '\0')));
  swftest::Movie slave(7);
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&slave.DoAction(), "trace(\"slave plays\");", &error)) << error;
  slave.DoAction().Stop();
  slave.ShowFrame();
  const swftest::Bytes slave_bytes = slave.Finish();
  httptest::Response late;
  late.Add("", 20000);
  const httptest::Response answer = httptest::MakeResponse(
      "200 OK", {"Content-Type: application/x-shockwave-flash"}, std::string(slave_bytes.begin(), slave_bytes.end()));
  for (const httptest::Piece& piece : answer.pieces) late.Add(piece.bytes, piece.pause_ms);
  server.SetResponse("/slave.swf", late);
  ASSERT_TRUE(WriteMovie("/usr/widgets/counter.swf",
                         CounterMovie("", "", "startSlave:" + server.Url("/slave.swf"))));
  ChildProgram child;
  ASSERT_TRUE(child.Start({Player(), "--HeapDestructionBypass=0", "-i", "/usr/widgets/counter.swf"}));
  dv::SpanWait run_wait(child.pid());
  run_wait.Begin();
  ASSERT_TRUE(server.WaitForRequests(1, 30000)) << child.Err();
  const long asked = FrameTime(&child, 1);
  // Every frame from the one after the start (which made the slave's
  // engine) until the slave plays, which is 20 s on.
  ExpectTheCountKeepsItsRate(&child, 2, 2 + 60 * kRate,
                             [&child] { return child.Err().find("TRACE: slave plays\n") != std::string::npos; });
  ASSERT_TRUE(child.WaitForOutput("TRACE: slave plays\n", 30000, true)) << child.Err();
  const double waited = run_wait.Ms();
  const std::string err = child.Err();
  const size_t slave_at = err.find("TRACE: slave plays\n");
  // The master's frames went on through the wait: far more than the
  // frames of a second came before the slave, less a frame for each
  // interval a busy machine kept the player from a processor.
  int frames = 0;
  for (size_t at = err.find("TRACE: frame "); at != std::string::npos && at < slave_at;
       at = err.find("TRACE: frame ", at + 1))
    ++frames;
  std::printf("%d frames before the slave; the player waited %.0f ms for a processor\n", frames, waited);
  EXPECT_GT(frames, 15 * kRate - waited / kInterval)
      << "the slave came " << frames << " frames after the request at " << asked << "; the player waited " << waited
      << " ms for a processor";
  End(&child);
}

// A plain-HTTP load (the socket transport, -H 8) to a server that takes the
// connection and never reads or answers: neither a GET nor a POST of 1 MB
// to a peer whose window is closed holds a frame.
TEST_F(LoopStalls, APlainHttpLoadToAServerThatNeverAnswersHoldsNoFrame) {
  struct Case {
    const char* name;
    const char* load;
  };
  const Case cases[] = {
      {"get", "lv = new LoadVars(); lv.load(URL);"},
      {"post of 1 MB",
       "lv = new LoadVars(); s = \"xxxxxxxxxxxxxxxx\"; "
       "s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; "
       "s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; s = s + s; lv.data = s; "
       "reply = new LoadVars(); lv.sendAndLoad(URL, reply, \"POST\");"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SilentTcpListener listener;
    ASSERT_TRUE(listener.Start());
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/never";
    ASSERT_TRUE(WriteMovie("/usr/widgets/counter.swf", CounterMovie("URL = \"" + url + "\"; " + c.load, "")));
    ChildProgram child;
    ASSERT_TRUE(child.Start(
        {Player(), "--HeapDestructionBypass=0", "-H", "8", "-i", "/usr/widgets/counter.swf"}));
    ASSERT_TRUE(listener.Accept(30000)) << child.Err();
    // The connection is taken: three seconds of frames from here on.
    const std::string err = child.Err();
    int seen = 0;
    for (size_t at = err.find("TRACE: frame "); at != std::string::npos; at = err.find("TRACE: frame ", at + 1)) ++seen;
    ExpectTheCountKeepsItsRate(&child, seen > 0 ? seen : 1, (seen > 0 ? seen : 1) + 3 * kRate);
    End(&child);
  }
}

}  // namespace
